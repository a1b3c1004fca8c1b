#include "server/com/app_loader.h"

#include <filesystem>

#include "platform/paths.h"
#include "server/engine/instance.h"
#include "server/inference/change_journal.h"
#include "server/inference/inference_state.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/callback_stack.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/store/app_options.h"
#include "server/kb/store/record_reader.h"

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
  int32_t record = kq.app.header.defaultItemRecord;
  if (record != 0 && kq.app.store && kb::SeekRecord(*kq.app.store, record)) {
    auto src = kb::TRecordSource::FromStore(*kq.app.store);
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
  kq.server.configFileName.clear();
  kq.app.appFileName.clear();
  const std::string name = kq.thread.appFile;
  if (!name.empty() && !IsExistingFile(name)) return kLoadNoSuchFile;

  inference::InitChangeJournal(kq);
  kq.dialogs.dialogExitProc.clear();
  kq.database.odbcCompletion = kb::kOdbcCompleteRequired;
  kb::ClearItemId(kq.language.errorHandlerId);
  kb::EmptyCallbackStack(kq);

  if (name.empty()) return kLoadNoFileName;
  int16_t status = LoadStatusOf(kb::OpenApplicationFile(kq, name, true));
  if (status != kLoadOk) return status;
  kb::InitItemTable(kq);
  kq.app.appFileName = name;

  if (const kb::tAppOption* silent =
          kb::FindAppOption(kq.app.header.options, kb::kOptSilentODBCconnections))
    kq.database.odbcCompletion =
        kb::GetOptionBoolean(*silent) ? kb::kOdbcNoPrompt : kb::kOdbcCompleteRequired;

  try {
    kb::BuildItemTable(kq);
  } catch (...) {
    kb::FreeItemTable(kq);
    kb::CloseApplicationFile(kq);
    throw;
  }
  kq.server.defaultItemId = ComputeDefaultItem(kq);
  inference::InitEngineModules(kq);
  kq.server.cudInRun = false;
  kq.server.cudText.clear();
  kq.server.loaded = true;
  if (const kb::tAppOption* raise =
          kb::FindAppOption(kq.app.header.options, kb::kOptRaiseUnassignedErrors))
    kq.language.raiseUnassigned = kb::GetOptionBoolean(*raise);
  return kLoadOk;
}

void UnloadApplicationCore(tKqinstance& kq) {
  kq.server.loaded = false;
  inference::FreeEngineModules(kq);
  kb::FreeItemTable(kq);
  kb::CloseApplicationFile(kq);
  inference::FreeChangeJournal(kq);
  kb::EmptyCallbackStack(kq);
  kb::ResetThreadBlockAtUnload(kq);
}

}  // namespace kq::com
