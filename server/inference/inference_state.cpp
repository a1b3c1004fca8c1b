#include "server/inference/inference_state.h"

#include "server/commands/backend_state.h"
#include "server/dialogs/dialog_state.h"
#include "server/kb/instance.h"
#include "server/proclang/language_state.h"

namespace kq::inference {

void InitInferenceState(kb::tKqinstance& kq) {
  kb::ClearItemId(kq.inference.stepTask);
  kb::ClearItemId(kq.inference.stepAttribute);
  kb::ClearItemId(kq.inference.stepObject);
  kb::InitItemIdList(kq.inference.displayedItems);
}

void ResetInferenceState(kb::tKqinstance& kq) { kb::FreeItemIdList(kq.inference.displayedItems); }

void FreeInferenceState(kb::tKqinstance& kq) {
  kb::FreeItemIdList(kq.inference.displayedItems);
  kb::ClearItemId(kq.inference.stepTask);
  kb::ClearItemId(kq.inference.stepAttribute);
  kb::ClearItemId(kq.inference.stepObject);
}

void InitEngineModules(kb::tKqinstance& kq) {
  proclang::InitLanguageState(kq);
  InitInferenceState(kq);
  commands::InitBackendState(kq);
  dialogs::InitDialogState(kq);
}

void ResetEngineModules(kb::tKqinstance& kq) {
  proclang::ResetLanguageState(kq);
  ResetInferenceState(kq);
  commands::ResetBackendState(kq);
  dialogs::ResetDialogState(kq);
}

void FreeEngineModules(kb::tKqinstance& kq) {
  dialogs::FreeDialogState(kq);
  commands::FreeBackendState(kq);
  FreeInferenceState(kq);
  proclang::FreeLanguageState(kq);
}

}  // namespace kq::inference
