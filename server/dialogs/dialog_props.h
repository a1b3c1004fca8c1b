// Property lists of dialogs, controls and tab pages: adding, finding and
// deleting properties by key (the first property with a key wins), and typed
// access. Getters give a fixed default for an absent property or one of
// another type; setters change a property only when it exists with the type
// they name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/kb/items/dialog_definition_model.h"
#include "server/kb/upcalls.h"

namespace kq::dialogs {

// FindProperty is declared with the calls from below (server/kb/upcalls.h).

void InitPropList(TDialogPropList& list);
// Appends a property with the value its type starts with (zero, empty text,
// a 1 x 1 picture); kindMask 32 for an event. Returns its 1-based position.
// Duplicate keys are not checked.
int32_t AddProperty(TDialogPropList& list, std::string_view name, uint8_t key, uint8_t type,
                    bool shown, bool isEvent);
// 1-based position of the first property with the key; 0 when none.
int32_t FindPropertyIndex(const TDialogPropList& list, uint8_t key);
void DeleteProperty(TDialogPropList& list, uint8_t key);
void FreePropertyList(TDialogPropList& list);
void SetShownFlag(TDialogPropList& list, uint8_t key, bool shown);
// Only for a tied-item property.
void SetKindMask(TDialogPropList& list, uint8_t key, uint8_t mask);

int32_t GetIntegerProp(TDialogPropList& list, uint8_t key);
double GetRealProp(TDialogPropList& list, uint8_t key);
void GetStringProp(TDialogPropList& list, uint8_t key, std::string& text);
bool GetBooleanProp(TDialogPropList& list, uint8_t key, bool defaultValue);
int32_t GetColourProp(TDialogPropList& list, uint8_t key);    // 0xFFFFFF when absent
TDialogFont GetFontProp(TDialogPropList& list, uint8_t key);  // all zero when absent
uint32_t GetChoiceIndex(TDialogPropList& list, uint8_t key);  // 0 when absent
TDialogProp* GetChoiceProp(TDialogPropList& list, uint8_t key);
TDialogPicture* GetImageProp(TDialogPropList& list, uint8_t key);
std::vector<TDialogControl>* GetControlListProp(TDialogPropList& list, uint8_t key);
void GetTiedItemProp(TDialogPropList& list, uint8_t key, kb::TItemId& id);
// A tied-item property counts as tied unless it holds 0,0,0.
inline bool IsTiedItem(const kb::TItemId& id) {
  return id.a != 0 || id.b != 0 || id.c != 0;
}
TDialogProp* GetValuePropRecord(TDialogPropList& list, uint8_t key);
void GetValueTextProp(TDialogPropList& list, uint8_t key, std::string& text);
int32_t GetValueNumberProp(TDialogPropList& list, uint8_t key);
std::vector<TDialogTabPage>* GetTabSheetsProp(TDialogPropList& list, uint8_t key);

void SetIntegerProp(TDialogPropList& list, uint8_t key, int32_t value);
void SetRealProp(TDialogPropList& list, uint8_t key, double value);
void SetStringProp(TDialogPropList& list, uint8_t key, std::string_view text);
void SetBooleanProp(TDialogPropList& list, uint8_t key, bool value);
// A system colour (below -2147400000, i.e. 0x800000nn) is stored plus
// 0x7F000000, giving 0xFF0000nn.
void SetColourProp(TDialogPropList& list, uint8_t key, int32_t value);
void SetFontProp(TDialogPropList& list, uint8_t key, const TDialogFont& font);
// The 0-based index of the selected choice; refused unless below the choice
// count.
void SetChoiceIndex(TDialogPropList& list, uint8_t key, uint32_t index);
// Also stores the identity into the value property (key 47) when there is one.
void SetTiedItemProp(TDialogPropList& list, uint8_t key, const kb::TItemId& id);
void SetValueProp(TDialogPropList& list, uint8_t key, std::string_view text, int32_t number);

// Choices as the value readers and writers see them: the text of the
// selected choice (empty when the stored index is out of range), and the
// selection of the first choice whose text equals `text` without regard to
// case (false when none does). Every choice, the last included, can be chosen.
bool ChoiceText(TDialogPropList& list, uint8_t key, std::string& text);
bool SelectChoiceByText(TDialogPropList& list, uint8_t key, std::string_view text);

// Appends a choice (255 characters kept); returns its 1-based position.
int32_t AddChoice(TDialogProp& choiceProp, std::string_view text);
void FreeChoices(TDialogProp& choiceProp);

}  // namespace kq::dialogs
