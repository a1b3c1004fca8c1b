#include "server/com/app_loader.h"

#include <filesystem>
#include <memory>

#include "platform/clock.h"
#include "platform/paths.h"
#include "server/com/server_state.h"
#include "server/dialogs/cud_apply.h"
#include "server/dialogs/dialog_state.h"
#include "server/engine/instance.h"
#include "server/engine/lifecycle.h"
#include "server/inference/change_journal.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/callback_stack.h"
#include "server/kb/runtime/odbc_binding.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/app_options.h"
#include "server/kb/store/messages.h"
#include "server/kb/store/record_reader.h"
#include "server/proclang/language_state.h"

namespace kq::com {
namespace {

// Catalogue texts of the default extensions of configuration files.
constexpr int kMsgFstExtension = 65160;
constexpr int kMsgSaveExtension = 65161;

// A folder is not a file; a name holding a NUL names nothing. The name is
// the one given, read the Windows way only when no file has it exactly.
bool IsExistingFile(const std::string& name) {
  std::string native;
  if (!platform::GivenFilePath(name, native)) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(native, ec);
}

// The folder of the file with a closing separator, as engine text, absolute
// so that it stays right when the host changes its current folder. Under a
// current folder that engine text cannot hold, the folder stays as the name
// gives it, relative to the current folder.
std::string FolderOf(const std::string& name) {
  std::string native;
  platform::GivenFilePath(name, native);
  std::error_code ec;
  std::filesystem::path file = std::filesystem::absolute(native, ec);
  std::string folder;
  if (ec || !platform::FromNativePath(file.parent_path().string(), folder)) {
    folder = platform::ExtractFilePath(name);
    if (folder.empty()) folder = "./";
  }
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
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
  ServerObjectState& server = Server(kq);
  server.configFileName.clear();
  kb::SetAppFileName(kq, "");
  const std::string name = kb::Thread(kq).appFile;
  if (!name.empty() && !IsExistingFile(name)) return kLoadNoSuchFile;

  if (!name.empty()) {
    server.kqaPath = FolderOf(name);
    kb::AppFile(kq).mapPath = server.kqaPath;
  }
  server.saveExtension = std::string(kb::Message(kMsgSaveExtension));
  server.fstExtension = std::string(kb::Message(kMsgFstExtension));
  inference::InitChangeJournal(kq);
  dialogs::ClearDialogExitProc(kq);
  kb::ResetDatabaseState(kq);
  proclang::ClearErrorHandler(kq);
  kb::EmptyCallbackStack(kq);

  if (name.empty()) return kLoadNoFileName;
  int16_t status = LoadStatusOf(kb::OpenApplicationFile(kq, name, true));
  if (status != kLoadOk) return status;
  kb::InitItemTable(kq);
  if (!kb::AllowsInternetUse(kb::AppFile(kq).header) && server.webClient && server.activeX) {
    kb::FreeItemTable(kq);
    kb::CloseApplicationFile(kq);
    return kLoadNotForInternet;
  }
  kb::SetAppFileName(kq, name);
  kb::ApplyDatabaseOptions(kq);

  try {
    kb::BuildItemTable(kq);
  } catch (...) {
    kb::FreeItemTable(kq);
    kb::CloseApplicationFile(kq);
    throw;
  }
  server.defaultItemId = ComputeDefaultItem(kq);
  InitEngineModules(kq);
  // Configuration data of an earlier run or load of this object become the
  // exposed items' values.
  kb::TItemIdList& exposed = kb::AppFile(kq).header.exposedItems;
  dialogs::ExpandDialogItemIds(kq, exposed);
  dialogs::ApplyCudList(kq, dialogs::ServerCudList(kq), exposed, true);
  server.cudInRun = false;
  server.cudText.clear();
  server.savedAnswersPending = false;
  server.loadTick = platform::TickCount();
  server.loaded = true;
  proclang::ApplyLanguageOptions(kq);
  return kLoadOk;
}

int16_t LoadApplicationFile(tKqinstance& kq, const std::string& name) {
  kb::SetThreadAppFile(kq, name);
  return LoadApplicationCore(kq);
}

int16_t ProbeApplicationFile(const std::string& name, bool webClient, bool activeX) {
  if (!name.empty() && !IsExistingFile(name)) return kLoadNoSuchFile;
  if (name.empty()) return kLoadNoFileName;
  std::unique_ptr<tKqinstance> probe = ConstructEngineRecord(nullptr);
  const int16_t status = LoadStatusOf(kb::OpenApplicationFile(*probe, name, true));
  if (status != kLoadOk) return status;
  const bool refused = !kb::AllowsInternetUse(kb::AppFile(*probe).header) && webClient && activeX;
  kb::CloseApplicationFile(*probe);
  return refused ? kLoadNotForInternet : kLoadOk;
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
