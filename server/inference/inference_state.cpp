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

const kb::TItemIdList& DisplayedItems(tKqinstance& kq) {
  return Inference(kq).displayedItems;
}

uint64_t ValueChangeCount(const tKqinstance& kq) {
  return Inference(kq).valueChanges;
}

}  // namespace kq::inference
