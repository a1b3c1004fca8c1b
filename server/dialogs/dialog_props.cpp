#include "server/dialogs/dialog_props.h"

#include "server/dialogs/dialog_def.h"

namespace kq::dialogs {
namespace {

TDialogProp* Typed(TDialogPropList& list, uint8_t key, uint8_t type) {
  TDialogProp* p = FindProperty(list, key);
  return p && p->type == type ? p : nullptr;
}

}  // namespace

int32_t GetIntegerProp(TDialogPropList& list, uint8_t key) {
  TDialogProp* p = Typed(list, key, kDlgPropInteger);
  return p ? p->integer : 0;
}

double GetRealProp(TDialogPropList& list, uint8_t key) {
  TDialogProp* p = Typed(list, key, kDlgPropReal);
  return p ? p->real : 0;
}

void GetStringProp(TDialogPropList& list, uint8_t key, std::string& text) {
  TDialogProp* p = Typed(list, key, kDlgPropString);
  text = p ? p->text : std::string();
}

bool GetBooleanProp(TDialogPropList& list, uint8_t key, bool defaultValue) {
  TDialogProp* p = Typed(list, key, kDlgPropBoolean);
  return p ? p->boolean : defaultValue;
}

int32_t GetColourProp(TDialogPropList& list, uint8_t key) {
  TDialogProp* p = Typed(list, key, kDlgPropColour);
  return p ? p->integer : 0xFFFFFF;
}

void GetTiedItemProp(TDialogPropList& list, uint8_t key, kb::TItemId& id) {
  TDialogProp* p = Typed(list, key, kDlgPropTiedItem);
  id = p ? p->tiedItem : kb::TItemId{};
}

void GetValueTextProp(TDialogPropList& list, uint8_t key, std::string& text) {
  TDialogProp* p = Typed(list, key, kDlgPropValue);
  text = p ? p->text : std::string();
}

void SetIntegerProp(TDialogPropList& list, uint8_t key, int32_t value) {
  if (TDialogProp* p = Typed(list, key, kDlgPropInteger)) p->integer = value;
}

void SetRealProp(TDialogPropList& list, uint8_t key, double value) {
  if (TDialogProp* p = Typed(list, key, kDlgPropReal)) p->real = value;
}

void SetStringProp(TDialogPropList& list, uint8_t key, std::string_view text) {
  if (TDialogProp* p = Typed(list, key, kDlgPropString)) p->text = std::string(text);
}

void SetBooleanProp(TDialogPropList& list, uint8_t key, bool value) {
  if (TDialogProp* p = Typed(list, key, kDlgPropBoolean)) p->boolean = value;
}

void SetColourProp(TDialogPropList& list, uint8_t key, int32_t value) {
  TDialogProp* p = Typed(list, key, kDlgPropColour);
  if (!p) return;
  if (value < -2147400000) value = static_cast<int32_t>(static_cast<uint32_t>(value) + 0x7F000000u);
  p->integer = value;
}

void SetChoiceIndex(TDialogPropList& list, uint8_t key, int32_t n) {
  // Numbers count from 1, so the last choice is the choice count itself.
  TDialogProp* p = Typed(list, key, kDlgPropChoice);
  if (p && n >= 0 && n <= static_cast<int32_t>(p->choices.size())) p->selectedChoice = n;
}

void SetTiedItemProp(TDialogPropList& list, uint8_t key, const kb::TItemId& id) {
  TDialogProp* p = Typed(list, key, kDlgPropTiedItem);
  if (!p) return;
  p->tiedItem = id;
  if (TDialogProp* value = Typed(list, kKeyValue, kDlgPropValue)) value->tiedItem = id;
}

void SetValueProp(TDialogPropList& list, uint8_t key, std::string_view text, int32_t number) {
  TDialogProp* p = Typed(list, key, kDlgPropValue);
  if (!p) return;
  p->text = std::string(text.substr(0, 255));
  p->integer = number;
}

}  // namespace kq::dialogs
