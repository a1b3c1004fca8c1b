#include "server/com/chaining.h"

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "server/com/app_loader.h"
#include "server/com/run_driver.h"
#include "server/com/server_state.h"
#include "server/com/step_debugger.h"
#include "server/com/wrapped_file.h"
#include "server/com/xserver.h"
#include "server/commands/upcalls.h"
#include "server/dialogs/cud_apply.h"
#include "server/dialogs/cud_list.h"
#include "server/engine/instance.h"
#include "server/engine/lifecycle.h"
#include "server/inference/inference_state.h"
#include "server/inference/upcalls.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/module_index.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/runtime/trace_log.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/app_store.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"

namespace kq::com {
namespace {

constexpr size_t kItemNameMax = 255;

struct Transfer {
  std::string name;
  std::optional<std::string> value;
};

void TakeValues(tKqinstance& kq, std::vector<Transfer>& transfers) {
  for (Transfer& t : transfers) t.value = GetItemValuePChar(kq, t.name);
}

void GiveValues(tKqinstance& kq, std::vector<Transfer>& transfers) {
  for (Transfer& t : transfers) {
    SetItemFromPChar(kq, t.name, t.value);
    t.value.reset();
  }
}

bool HasFolder(const std::string& file) {
  return file.find_first_of("\\/") != std::string::npos;
}

// The sub-application's record, current for the server object while it
// lives: pushed on the owner's chain of records when there is an owner, and
// put back however the chain ends.
class ChainedRecord {
 public:
  explicit ChainedRecord(tKqinstance& caller) : caller_(caller) {
    auto record = std::make_unique<tKqinstance>();
    ChainEngineRecord(*record, caller);
    Server(*record).chainDepth = Server(caller).chainDepth + 1;
    sub_ = record.get();
    if (XServer* owner = Server(caller).owner) {
      owner->PushChainedRecord(std::move(record));
    } else {
      owned_ = std::move(record);
    }
  }
  ~ChainedRecord() { Release(); }
  ChainedRecord(const ChainedRecord&) = delete;
  ChainedRecord& operator=(const ChainedRecord&) = delete;

  tKqinstance& sub() { return *sub_; }

  // Unloads the sub-application on a block of its own, so that the engine
  // thread both records run on is left alone, then makes the caller current
  // again. The emptied record shares the block again: a Run that began on it
  // goes on serving the caller's requests through it.
  void Release() noexcept {
    if (!sub_) return;
    kb::UnshareThreadBlock(*sub_);
    try {
      if (Server(*sub_).loaded) UnloadApplicationCore(*sub_);
    } catch (...) {
      // Unloading frees only this record's state; what failed is gone with it.
    }
    kb::ChainThreadBlock(*sub_, caller_);
    if (XServer* owner = Server(caller_).owner) {
      owner->PopChainedRecord();
    } else {
      owned_.reset();
    }
    sub_ = nullptr;
  }

 private:
  tKqinstance& caller_;
  tKqinstance* sub_ = nullptr;
  std::unique_ptr<tKqinstance> owned_;  // without a server object (tests of lower layers)
};

// The caller's store file is closed while the sub-application runs and
// reopened (for reading only, as every store is) on every way out.
class StoreFileClosed {
 public:
  explicit StoreFileClosed(tKqinstance& kq) : store_(kb::AppFile(kq).store.get()) {
    if (store_) kb::CloseStoreFile(*store_);
  }
  ~StoreFileClosed() {
    if (store_) kb::ReopenAppStore(*store_);
  }
  StoreFileClosed(const StoreFileClosed&) = delete;
  StoreFileClosed& operator=(const StoreFileClosed&) = delete;

 private:
  kb::TAppStore* store_;
};

// Loads the file into the sub-application's record with the caller's client
// kind and single-step flag; a wrapped file is read from a copy that lives
// as long as the chained run.
int16_t LoadSubApplication(tKqinstance& caller, tKqinstance& sub, const std::string& file,
                           std::string& unwrappedCopy) {
  const ServerObjectState& from = Server(caller);
  ServerObjectState& to = Server(sub);
  to.clientKindText = from.clientKindText;
  to.clientKind = from.clientKind;
  to.webClient = from.webClient;
  to.activeX = from.activeX;
  const std::string loadName = LoadNameOf(file, unwrappedCopy);
  inference::Inference(sub).debugging = inference::Inference(caller).singleStep;
  inference::Inference(sub).singleStep = inference::Inference(caller).singleStep;
  // The block is the caller's: its file name is put back after the load.
  kb::tThreadParams& thread = kb::Thread(sub);
  const std::string callerFile = thread.appFile;
  int16_t status;
  try {
    status = LoadApplicationFile(sub, loadName);
  } catch (...) {
    thread.appFile = callerFile;
    throw;
  }
  thread.appFile = callerFile;
  return status;
}

}  // namespace

std::optional<std::string> GetItemValuePChar(tKqinstance& kq, std::string_view itemName) {
  const std::string_view name = kb::TrimBlanks(itemName).substr(0, kItemNameMax);
  if (name.empty()) return std::nullopt;
  kb::TItemRef ref;
  if (!kb::FindItemByName(kq, nullptr, name, ref)) return std::nullopt;
  std::string text;
  try {
    if (!kb::GetValueText(kq, ref, text)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return text;
}

void SetItemFromPChar(tKqinstance& kq, std::string_view itemName,
                      const std::optional<std::string>& value) {
  const std::string_view name = kb::TrimBlanks(itemName).substr(0, kItemNameMax);
  if (name.empty() || !value) return;
  kb::TItemRef ref;
  if (!kb::FindItemByName(kq, nullptr, name, ref)) return;
  try {
    kb::SetValueFromText(kq, ref, *value, true);
  } catch (const std::exception&) {
    // A value this application's item cannot take is passed over.
  }
}

int32_t ChainToApplication(tKqinstance& kq, const std::string& fileName,
                           const std::vector<std::string>& itemNames) {
  ServerObjectState& server = Server(kq);
  // An application that chains itself would push records without end.
  if (server.chainDepth >= kMaxChainDepth) return kChainTooDeep;
  server.dialogApplication = fileName;

  std::vector<Transfer> transfers;
  transfers.reserve(itemNames.size());
  for (const std::string& name : itemNames) transfers.push_back({name, std::nullopt});
  TakeValues(kq, transfers);
  dialogs::BuildCudList(kq, dialogs::ServerCudList(kq), kb::AppFile(kq).header.exposedItems);

  std::string file = fileName;
  if (!HasFolder(file)) file = kb::AppFile(kq).mapPath + file;

  int16_t status = kLoadFailed;
  std::string unwrappedCopy;
  {
    StoreFileClosed closed(kq);
    ChainedRecord chained(kq);
    tKqinstance& sub = chained.sub();
    // The caller's configuration data go to the sub-application's load,
    // which applies them to its exposed items.
    std::swap(dialogs::ServerCudList(sub), dialogs::ServerCudList(kq));
    try {
      status = LoadSubApplication(kq, sub, file, unwrappedCopy);
      Server(sub).kqaPath = server.kqaPath;
      kb::AppFile(sub).mapPath = kb::AppFile(kq).mapPath;
      std::string module;
      kb::GetModuleName(sub, module);
      kb::AddTraceModule(file, module);
      if (status == kLoadOk) {
        GiveValues(sub, transfers);
        dialogs::FreeCudList(dialogs::ServerCudList(sub));
        RunApplication(sub);  // a normal end leaves its exposed values in its list
        TakeValues(sub, transfers);
      }
      std::swap(dialogs::ServerCudList(sub), dialogs::ServerCudList(kq));
    } catch (...) {
      std::swap(dialogs::ServerCudList(sub), dialogs::ServerCudList(kq));
      DeleteUnwrappedCopy(unwrappedCopy);
      throw;
    }
    chained.Release();
  }
  DeleteUnwrappedCopy(unwrappedCopy);

  dialogs::ApplyCudList(kq, dialogs::ServerCudList(kq), kb::AppFile(kq).header.exposedItems, true);
  GiveValues(kq, transfers);
  dialogs::FreeCudList(dialogs::ServerCudList(kq));
  return status;
}

}  // namespace kq::com
