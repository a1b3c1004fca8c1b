#include "server/inference/inference_state.h"

namespace kq::inference {

void InitDisplayedItems(tKqinstance& kq) {
  kb::InitItemIdList(Inference(kq).displayedItems);
}

void FreeDisplayedItems(tKqinstance& kq) {
  kb::FreeItemIdList(Inference(kq).displayedItems);
}

}  // namespace kq::inference
