#include "server/inference/inference_state.h"

#include "server/commands/backend_state.h"
#include "server/dialogs/dialog_state.h"
#include "server/engine/instance.h"
#include "server/proclang/language_state.h"

namespace kq::inference {

void InitInferenceState(tKqinstance& kq) {
  kb::ClearItemId(kq.inference.stepTask);
  kb::ClearItemId(kq.inference.stepAttribute);
  kb::ClearItemId(kq.inference.stepObject);
  kb::InitItemIdList(kq.inference.displayedItems);
}

void ResetInferenceState(tKqinstance& kq) {
  kb::FreeItemIdList(kq.inference.displayedItems);
}

void FreeInferenceState(tKqinstance& kq) {
  kb::FreeItemIdList(kq.inference.displayedItems);
  kb::ClearItemId(kq.inference.stepTask);
  kb::ClearItemId(kq.inference.stepAttribute);
  kb::ClearItemId(kq.inference.stepObject);
}

void InitEngineModules(tKqinstance& kq) {
  proclang::InitLanguageState(kq);
  InitInferenceState(kq);
  commands::InitBackendState(kq);
  dialogs::InitDialogState(kq);
}

void ResetEngineModules(tKqinstance& kq) {
  proclang::ResetLanguageState(kq);
  ResetInferenceState(kq);
  commands::ResetBackendState(kq);
  dialogs::ResetDialogState(kq);
}

void FreeEngineModules(tKqinstance& kq) {
  dialogs::FreeDialogState(kq);
  commands::FreeBackendState(kq);
  FreeInferenceState(kq);
  proclang::FreeLanguageState(kq);
}

}  // namespace kq::inference
