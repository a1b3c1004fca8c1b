#include "server/inference/inference_state.h"

namespace kq::inference {

void ClearStepReferences(tKqinstance& kq) {
  InferenceState& inference = Inference(kq);
  kb::ClearItemId(inference.stepTask);
  kb::ClearItemId(inference.stepAttribute);
  kb::ClearItemId(inference.stepObject);
}

void InitDisplayedItems(tKqinstance& kq) {
  kb::InitItemIdList(Inference(kq).displayedItems);
}

void FreeDisplayedItems(tKqinstance& kq) {
  kb::FreeItemIdList(Inference(kq).displayedItems);
}

}  // namespace kq::inference
