#include "server/inference/inference_state.h"

namespace kq::inference {

void InitDisplayedItems(tKqinstance& kq) {
  kb::InitItemIdList(Inference(kq).displayedItems);
}

// An item is listed once, whatever identity A it was placed with.
void AddDisplayedItem(tKqinstance& kq, const kb::TItemId& item) {
  kb::AddItemId(Inference(kq).displayedItems, item, true);
}

void FreeDisplayedItems(tKqinstance& kq) {
  kb::FreeItemIdList(Inference(kq).displayedItems);
}

}  // namespace kq::inference
