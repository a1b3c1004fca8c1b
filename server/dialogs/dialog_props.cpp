/*
 * Stores the settings of dialogs, controls and tab pages as a vector of property records, each
 * found by a linear search on its one-byte key. A record has a field for each kind of value, and
 * its type says which one counts. Typed access goes through Typed, which checks key and type
 * together, so a caller naming another type gets a default or no change. Several calls hand out
 * pointers into the vector; adding or deleting a property can leave those dangling.
 */
#include "server/dialogs/dialog_props.h"

#include <algorithm>

#include "platform/text_case.h"
#include "server/dialogs/dialog_picture.h"

namespace kq::dialogs {
namespace {

// Looks only at the first property with the key: if its type differs the result is null, even when
// a later duplicate has the wanted type.
TDialogProp* Typed(TDialogPropList& list, uint8_t key, uint8_t type) {
  TDialogProp* p = FindProperty(list, key);
  return p && p->type == type ? p : nullptr;
}

// Bytes of the value block of each type, as stored in valueSize.
uint32_t ValueSizeOf(uint8_t type) {
  switch (type) {
    case kDlgPropInteger:
    case kDlgPropColour:
    case kDlgPropImage:
      return 4;
    case kDlgPropReal:
    case kDlgPropControlList:
    case kDlgPropTabPages:
      return 8;
    // 1 is also what SetStringProp computes for empty text, its length plus one.
    case kDlgPropString:
    case kDlgPropBoolean:
      return 1;
    case kDlgPropFont:
      return 60;
    case kDlgPropChoice:
    case kDlgPropTiedItem:
      return 12;
    case kDlgPropValue:
      return 272;
    default:
      return 0;
  }
}

}  // namespace

bool TDialogProp::operator==(const TDialogProp& o) const {
  // Compares fields the type does not use as well, so two integer properties with different
  // leftover text are unequal. A field added to the struct must be added here too, or differences
  // in it go unnoticed.
  return id == o.id && name == o.name && key == o.key && type == o.type &&
         valueSize == o.valueSize && shown == o.shown && isEvent == o.isEvent &&
         kindMask == o.kindMask && integer == o.integer && real == o.real && text == o.text &&
         boolean == o.boolean && font == o.font && choices == o.choices &&
         selectedChoice == o.selectedChoice && picture == o.picture && tiedItem.a == o.tiedItem.a &&
         tiedItem.b == o.tiedItem.b && tiedItem.c == o.tiedItem.c && controls == o.controls &&
         pages == o.pages;
}

TDialogProp* FindProperty(TDialogPropList& list, uint8_t key) {
  for (TDialogProp& p : list)
    if (p.key == key) return &p;
  return nullptr;
}

void InitPropList(TDialogPropList& list) {
  list.clear();
}

int32_t AddProperty(TDialogPropList& list, std::string_view name, uint8_t key, uint8_t type,
                    bool shown, bool isEvent) {
  TDialogProp& p = list.emplace_back();
  p.name = std::string(name.substr(0, kDialogTextMax));
  p.key = key;
  p.type = type;
  p.valueSize = ValueSizeOf(type);
  p.shown = shown ? 1 : 0;
  p.isEvent = isEvent ? 1 : 0;
  p.kindMask = isEvent ? 32 : 0;
  if (type == kDlgPropImage) p.picture = BlankPicture();
  return static_cast<int32_t>(list.size());
}

int32_t FindPropertyIndex(const TDialogPropList& list, uint8_t key) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].key == key) return static_cast<int32_t>(i + 1);
  return 0;
}

void DeleteProperty(TDialogPropList& list, uint8_t key) {
  // Position 1 erases begin() + 0, and 0 means there is nothing to erase. When the key is
  // duplicated, the next property with it becomes the one found from then on.
  if (int32_t n = FindPropertyIndex(list, key)) list.erase(list.begin() + (n - 1));
}

void FreePropertyList(TDialogPropList& list) {
  // Swapping with an empty temporary hands the storage to it, and it is released at the end of the
  // statement; clear() may keep it.
  TDialogPropList().swap(list);
}

void SetShownFlag(TDialogPropList& list, uint8_t key, bool shown) {
  if (TDialogProp* p = FindProperty(list, key)) p->shown = shown ? 1 : 0;
}

void SetKindMask(TDialogPropList& list, uint8_t key, uint8_t mask) {
  // Replaces the whole mask, including the 32 that AddProperty gives an event.
  if (TDialogProp* p = Typed(list, key, kDlgPropTiedItem)) p->kindMask = mask;
}

// ---- getters ---------------------------------------------------------------------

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
  // The caller's text is overwritten in either case, so nothing from an earlier call remains in
  // it.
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

TDialogFont GetFontProp(TDialogPropList& list, uint8_t key) {
  TDialogProp* p = Typed(list, key, kDlgPropFont);
  return p ? p->font : TDialogFont{};
}

uint32_t GetChoiceIndex(TDialogPropList& list, uint8_t key) {
  TDialogProp* p = Typed(list, key, kDlgPropChoice);
  // 0 is also the index of the first choice; GetChoiceProp tells an absent property from that.
  return p ? p->selectedChoice : 0;
}

TDialogProp* GetChoiceProp(TDialogPropList& list, uint8_t key) {
  return Typed(list, key, kDlgPropChoice);
}

TDialogPicture* GetImageProp(TDialogPropList& list, uint8_t key) {
  TDialogProp* p = Typed(list, key, kDlgPropImage);
  return p ? &p->picture : nullptr;
}

std::vector<TDialogControl>* GetControlListProp(TDialogPropList& list, uint8_t key) {
  TDialogProp* p = Typed(list, key, kDlgPropControlList);
  return p ? &p->controls : nullptr;
}

void GetTiedItemProp(TDialogPropList& list, uint8_t key, kb::TItemId& id) {
  TDialogProp* p = Typed(list, key, kDlgPropTiedItem);
  id = p ? p->tiedItem : kb::TItemId{};
}

TDialogProp* GetValuePropRecord(TDialogPropList& list, uint8_t key) {
  return Typed(list, key, kDlgPropValue);
}

void GetValueTextProp(TDialogPropList& list, uint8_t key, std::string& text) {
  TDialogProp* p = Typed(list, key, kDlgPropValue);
  text = p ? p->text : std::string();
}

int32_t GetValueNumberProp(TDialogPropList& list, uint8_t key) {
  TDialogProp* p = Typed(list, key, kDlgPropValue);
  return p ? p->integer : 0;
}

std::vector<TDialogTabPage>* GetTabSheetsProp(TDialogPropList& list, uint8_t key) {
  TDialogProp* p = Typed(list, key, kDlgPropTabPages);
  return p ? &p->pages : nullptr;
}

// ---- setters ---------------------------------------------------------------------

void SetIntegerProp(TDialogPropList& list, uint8_t key, int32_t value) {
  if (TDialogProp* p = Typed(list, key, kDlgPropInteger)) p->integer = value;
}

void SetRealProp(TDialogPropList& list, uint8_t key, double value) {
  if (TDialogProp* p = Typed(list, key, kDlgPropReal)) p->real = value;
}

void SetStringProp(TDialogPropList& list, uint8_t key, std::string_view text) {
  TDialogProp* p = Typed(list, key, kDlgPropString);
  if (!p) return;
  p->text = std::string(text);
  // Kept in step with the text: "abc" gives 4. The text itself is not cut here, unlike a value's
  // text or a choice.
  p->valueSize = static_cast<uint32_t>(p->text.size() + 1);
}

void SetBooleanProp(TDialogPropList& list, uint8_t key, bool value) {
  if (TDialogProp* p = Typed(list, key, kDlgPropBoolean)) p->boolean = value;
}

void SetColourProp(TDialogPropList& list, uint8_t key, int32_t value) {
  TDialogProp* p = Typed(list, key, kDlgPropColour);
  if (!p) return;
  // 0x80000005 is -2147483643, below the limit, and becomes 0xFF000005, which is -16777211. That
  // is above the limit, so storing a colour already converted leaves it alone. The sum is done
  // unsigned, where wrapping is defined.
  if (value < -2147400000) value = static_cast<int32_t>(static_cast<uint32_t>(value) + 0x7F000000u);
  p->integer = value;
}

void SetFontProp(TDialogPropList& list, uint8_t key, const TDialogFont& font) {
  TDialogProp* p = Typed(list, key, kDlgPropFont);
  if (!p) return;
  p->font = font;
  // The min keeps resize from padding a shorter name with null characters; a longer one is cut to
  // kFontFaceMax.
  p->font.faceName.resize(std::min(p->font.faceName.size(), kFontFaceMax));
}

void SetChoiceIndex(TDialogPropList& list, uint8_t key, uint32_t index) {
  TDialogProp* p = Typed(list, key, kDlgPropChoice);
  // An index out of range leaves the earlier selection; with no choices at all every index is
  // refused.
  if (p && index < p->choices.size()) p->selectedChoice = index;
}

void SetTiedItemProp(TDialogPropList& list, uint8_t key, const kb::TItemId& id) {
  TDialogProp* p = Typed(list, key, kDlgPropTiedItem);
  if (!p) return;
  p->tiedItem = id;
  // The value property is looked up under its own fixed key, not under key. Its text and number
  // stay as they were, and it is not reached when the tied-item property is absent.
  if (TDialogProp* value = Typed(list, kKeyValue, kDlgPropValue)) value->tiedItem = id;
}

void SetValueProp(TDialogPropList& list, uint8_t key, std::string_view text, int32_t number) {
  TDialogProp* p = Typed(list, key, kDlgPropValue);
  if (!p) return;
  p->text = std::string(text.substr(0, kDialogTextMax));
  p->integer = number;
}

// ---- choices ---------------------------------------------------------------------

bool ChoiceText(TDialogPropList& list, uint8_t key, std::string& text) {
  TDialogProp* p = Typed(list, key, kDlgPropChoice);
  // False means there is no choice property, so an out-of-range index still gives true with empty
  // text.
  if (!p) return false;
  // A stored index may lie beyond the choices; it names none.
  text = p->selectedChoice < p->choices.size() ? p->choices[p->selectedChoice] : std::string();
  return true;
}

bool SelectChoiceByText(TDialogPropList& list, uint8_t key, std::string_view text) {
  TDialogProp* p = Typed(list, key, kDlgPropChoice);
  if (!p) return false;
  const std::string wanted = platform::UpperCase(text);
  for (size_t i = 0; i < p->choices.size(); ++i)
    if (platform::UpperCase(p->choices[i]) == wanted) {
      SetChoiceIndex(list, key, static_cast<uint32_t>(i));
      return true;
    }
  return false;
}

int32_t AddChoice(TDialogProp& choiceProp, std::string_view text) {
  choiceProp.choices.emplace_back(text.substr(0, kDialogTextMax));
  return static_cast<int32_t>(choiceProp.choices.size());
}

void FreeChoices(TDialogProp& choiceProp) {
  // selectedChoice keeps its number, so until choices are added again ChoiceText gives empty text.
  std::vector<std::string>().swap(choiceProp.choices);
}

}  // namespace kq::dialogs
