// The slice accessors that the slice headers declare. Out of line, so that a
// module needs only its own slice's header, never the whole record.
#include "server/engine/instance.h"

namespace kq::com {
ServerObjectState& Server(tKqinstance& kq) {
  return kq.server;
}
const ServerObjectState& Server(const tKqinstance& kq) {
  return kq.server;
}
}  // namespace kq::com

namespace kq::kb {
AppFileState& AppFile(tKqinstance& kq) {
  return kq.app;
}
const AppFileState& AppFile(const tKqinstance& kq) {
  return kq.app;
}
ItemTableState& Items(tKqinstance& kq) {
  return kq.items;
}
const ItemTableState& Items(const tKqinstance& kq) {
  return kq.items;
}
DatabaseState& Database(tKqinstance& kq) {
  return kq.database;
}
const DatabaseState& Database(const tKqinstance& kq) {
  return kq.database;
}
tThreadParams& Thread(tKqinstance& kq) {
  return kq.sharedThread ? *kq.sharedThread : kq.thread;
}
const tThreadParams& Thread(const tKqinstance& kq) {
  return kq.sharedThread ? *kq.sharedThread : kq.thread;
}
void ChainThreadBlock(tKqinstance& to, const tKqinstance& from) {
  // Shared, not read: the caller's block is the one both records write.
  to.sharedThread = const_cast<tThreadParams*>(&Thread(from));
}
void UnshareThreadBlock(tKqinstance& kq) {
  kq.sharedThread = nullptr;
  kq.thread = tThreadParams();
}
CallbackStack& Callbacks(tKqinstance& kq) {
  return kq.callbackStack;
}
const CallbackStack& Callbacks(const tKqinstance& kq) {
  return kq.callbackStack;
}
OdbcBinding& Odbc(tKqinstance& kq) {
  return kq.odbc;
}
const OdbcBinding& Odbc(const tKqinstance& kq) {
  return kq.odbc;
}
}  // namespace kq::kb

namespace kq::proclang {
LanguageState& Language(tKqinstance& kq) {
  return kq.language;
}
const LanguageState& Language(const tKqinstance& kq) {
  return kq.language;
}
}  // namespace kq::proclang

namespace kq::inference {
InferenceState& Inference(tKqinstance& kq) {
  return kq.inference;
}
const InferenceState& Inference(const tKqinstance& kq) {
  return kq.inference;
}
}  // namespace kq::inference

namespace kq::commands {
BackendState& Backends(tKqinstance& kq) {
  return kq.backends;
}
const BackendState& Backends(const tKqinstance& kq) {
  return kq.backends;
}
}  // namespace kq::commands

namespace kq::dialogs {
DialogState& Dialogs(tKqinstance& kq) {
  return kq.dialogs;
}
const DialogState& Dialogs(const tKqinstance& kq) {
  return kq.dialogs;
}
}  // namespace kq::dialogs
