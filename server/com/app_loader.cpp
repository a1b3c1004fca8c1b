#include "server/com/app_loader.h"

#include <filesystem>

#include "platform/paths.h"
#include "server/com/server_state.h"
#include "server/dialogs/dialog_state.h"
#include "server/engine/lifecycle.h"
#include "server/inference/change_journal.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/callback_stack.h"
#include "server/kb/runtime/odbc_binding.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/app_options.h"
#include "server/kb/store/record_reader.h"
#include "server/proclang/language_state.h"

namespace kq::com {
namespace {

bool IsExistingFile(const std::string& name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::FindExistingFile(name), ec);
}

int16_t LoadStatusOf(int openResult) {
  if (openResult == kb::kAppFileOpened) return kLoadOk;
  if (openResult == kb::kStoreBadMagic) return kLoadNotApplication;
  return kLoadDamaged;
}

}  // namespace

kb::TItemId ComputeDefaultItem(tKqinstance& kq) {
  kb::TItemId id;
  const kb::AppFileState& app = kb::AppFile(kq);
  int32_t record = app.header.defaultItemRecord;
  if (record != 0 && app.store && kb::SeekRecord(*app.store, record)) {
    auto src = kb::TRecordSource::FromStore(*app.store);
    uint16_t version;
    int32_t itemId;
    if (kb::ReadU16(src, version) && kb::ReadI32(src, itemId)) id = {0, itemId, 0};
  }
  if (!kb::IsEmptyItemId(id)) return id;
  for (int32_t pos = kb::GetItemCount(kq); pos >= 1; --pos) {
    kb::TItemRef ref;
    if (kb::MakeItemRef(kq, pos, ref) && kb::IsDefaultItemCandidate(kq, ref))
      return kb::GetItemEntry(kq, pos)->id;
  }
  return id;
}

int16_t LoadApplicationCore(tKqinstance& kq) {
  Server(kq).configFileName.clear();
  kb::SetAppFileName(kq, "");
  const std::string name = kb::Thread(kq).appFile;
  if (!name.empty() && !IsExistingFile(name)) return kLoadNoSuchFile;

  inference::InitChangeJournal(kq);
  dialogs::ClearDialogExitProc(kq);
  kb::ResetDatabaseState(kq);
  proclang::ClearErrorHandler(kq);
  kb::EmptyCallbackStack(kq);

  if (name.empty()) return kLoadNoFileName;
  int16_t status = LoadStatusOf(kb::OpenApplicationFile(kq, name, true));
  if (status != kLoadOk) return status;
  kb::InitItemTable(kq);
  kb::SetAppFileName(kq, name);
  kb::ApplyDatabaseOptions(kq);

  try {
    kb::BuildItemTable(kq);
  } catch (...) {
    kb::FreeItemTable(kq);
    kb::CloseApplicationFile(kq);
    throw;
  }
  ServerObjectState& server = Server(kq);
  server.defaultItemId = ComputeDefaultItem(kq);
  // The application path starts as the host's current folder; the server
  // object's KQApath property replaces it.
  std::error_code ignored;
  server.kqaPath = std::filesystem::current_path(ignored).string() + "/";
  InitEngineModules(kq);
  server.cudInRun = false;
  server.cudText.clear();
  server.loaded = true;
  proclang::ApplyLanguageOptions(kq);
  return kLoadOk;
}

int16_t LoadApplicationFile(tKqinstance& kq, const std::string& name) {
  kb::SetThreadAppFile(kq, name);
  return LoadApplicationCore(kq);
}

void UnloadApplicationCore(tKqinstance& kq) {
  Server(kq).loaded = false;
  FreeEngineModules(kq);
  kb::FreeItemTable(kq);
  kb::CloseApplicationFile(kq);
  inference::FreeChangeJournal(kq);
  kb::EmptyCallbackStack(kq);
  kb::ResetThreadBlockAtUnload(kq);
}

}  // namespace kq::com
