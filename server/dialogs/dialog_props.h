// Typed access to the properties of a dialog or control property list, by
// key. Getters give a fixed default for an absent property; setters change a
// property only when it exists with the type they name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/dialogs/dialog_definition_model.h"

namespace kq::dialogs {

int32_t GetIntegerProp(TDialogPropList& list, uint8_t key);
double GetRealProp(TDialogPropList& list, uint8_t key);
void GetStringProp(TDialogPropList& list, uint8_t key, std::string& text);
bool GetBooleanProp(TDialogPropList& list, uint8_t key, bool defaultValue);
int32_t GetColourProp(TDialogPropList& list, uint8_t key);  // 0xFFFFFF when absent
void GetTiedItemProp(TDialogPropList& list, uint8_t key, kb::TItemId& id);
void GetValueTextProp(TDialogPropList& list, uint8_t key, std::string& text);

void SetIntegerProp(TDialogPropList& list, uint8_t key, int32_t value);
void SetRealProp(TDialogPropList& list, uint8_t key, double value);
void SetStringProp(TDialogPropList& list, uint8_t key, std::string_view text);
void SetBooleanProp(TDialogPropList& list, uint8_t key, bool value);
// A system colour (below -2147400000) is stored plus 0x7F000000.
void SetColourProp(TDialogPropList& list, uint8_t key, int32_t value);
// Choice numbers count from 1; 0 selects none. Numbers above the choice count
// are refused.
void SetChoiceIndex(TDialogPropList& list, uint8_t key, int32_t n);
// Also stores the identity into the value property (key 47) when there is one.
void SetTiedItemProp(TDialogPropList& list, uint8_t key, const kb::TItemId& id);
void SetValueProp(TDialogPropList& list, uint8_t key, std::string_view text, int32_t number);

}  // namespace kq::dialogs
