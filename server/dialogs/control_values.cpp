/*
 * Reads and writes single properties of dialog controls, and single fields of tab pages, through a
 * kb reference. A shared lookup turns the reference into a property and its list; the readers and
 * writers then choose by the property's stored type and use the typed accessors by key, while page
 * fields are reached directly by row and subMember. Writers use a form of the lookup that also
 * marks the change. When the property's type does not suit the call, readers answer false or 0 and
 * writers drop the value.
 */
#include "server/dialogs/control_values.h"

#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"
#include "server/kb/items/item_table.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"

namespace kq::dialogs {
namespace {

// The control property a kind-7 reference selects, or nullptr.
TDialogProp* DialogProperty(tKqinstance& kq, const kb::TItemRef& ref, TDialogPropList*& list,
                            TDialogDef** dialog = nullptr) {
  // The node selects the control and the member its property key; -1 in either means the reference
  // stops short of a property. Callers must test the returned pointer, not the list, because the
  // list is also set when the control exists but lacks the property.
  if (ref.kind != kb::kRefDialog || ref.node == -1 || ref.member == -1) return nullptr;
  kb::TItemEntry* e = kb::GetItemEntry(kq, ref.item);
  if (!e) return nullptr;
  TDialogDef* def = kb::GetDialogById(kq, e->id);
  if (!def) return nullptr;
  TDialogPropList* props = GetControlProps(*def, ref.node);
  if (!props) return nullptr;
  TDialogProp* p = FindProperty(*props, static_cast<uint8_t>(ref.member));
  list = props;
  if (dialog) *dialog = def;
  return p;
}

// The control property a reference selects, for writing: when there is one,
// the dialog, the control and the item are marked changed first.
TDialogProp* DialogWriteTarget(tKqinstance& kq, const kb::TItemRef& ref, TDialogPropList*& list) {
  TDialogDef* def = nullptr;
  TDialogProp* p = DialogProperty(kq, ref, list, &def);
  if (!p) return nullptr;
  // The marks are set before the writer looks at the property's type, so they record an attempted
  // write: a number sent to a Boolean property is dropped, yet the dialog counts as changed.
  def->changed = true;
  MarkControlChanged(*def, ref.node);
  kb::MarkItemChanged(kq, ref);
  return p;
}

// Rows count from 1: with 3 pages, row 1 gives pages[0], row 3 gives pages[2], and rows 0 and 4
// give nullptr. Another property type gives nullptr too, so callers may pass whatever property
// they found.
TDialogTabPage* TabPage(TDialogProp& p, int32_t row) {
  if (p.type != kDlgPropTabPages || row < 1 || row > static_cast<int32_t>(p.pages.size()))
    return nullptr;
  return &p.pages[row - 1];
}

}  // namespace

// ---- readers ---------------------------------------------------------------------

bool GetControlNumericValue(tKqinstance& kq, const kb::TItemRef& ref, double& number) {
  TDialogPropList* list = nullptr;
  TDialogProp* p = DialogProperty(kq, ref, list);
  if (!p) return false;
  switch (p->type) {
    case kDlgPropInteger:
      number = GetIntegerProp(*list, p->key);
      return true;
    case kDlgPropReal:
      number = GetRealProp(*list, p->key);
      return true;
    case kDlgPropColour:
      number = GetColourProp(*list, p->key);
      return true;
    default:
      return false;
  }
}

// For tab pages the row picks the page and subMember one of its three flags, where any nonzero
// value reads as true. The output is left alone when the result is false.
bool GetControlBooleanValue(tKqinstance& kq, const kb::TItemRef& ref, bool& value) {
  TDialogPropList* list = nullptr;
  TDialogProp* p = DialogProperty(kq, ref, list);
  if (!p) return false;
  if (p->type == kDlgPropBoolean) {
    value = GetBooleanProp(*list, p->key, false);
    return true;
  }
  TDialogTabPage* page = TabPage(*p, ref.row);
  if (!page) return false;
  switch (ref.subMember) {
    case kb::kControlVisible:
      value = page->pageFlag != 0;
      return true;
    case kb::kControlAllowBlank:
      value = page->pageState1 != 0;
      return true;
    case kb::kControlAllowInvalid:
      value = page->pageState2 != 0;
      return true;
    default:
      return false;
  }
}

bool GetControlValueText(tKqinstance& kq, const kb::TItemRef& ref, std::string& text) {
  TDialogPropList* list = nullptr;
  TDialogProp* p = DialogProperty(kq, ref, list);
  if (!p) return false;
  switch (p->type) {
    case kDlgPropString:
      GetStringProp(*list, p->key, text);
      return true;
    case kDlgPropChoice:
      return ChoiceText(*list, p->key, text);
    case kDlgPropTiedItem: {
      // The property holds an id, not a name, so the text is looked up anew at each read.
      kb::TItemId id;
      GetTiedItemProp(*list, p->key, id);
      kb::GetItemNameById(kq, id, text);
      return true;
    }
    case kDlgPropValue:
      GetValueTextProp(*list, p->key, text);
      return true;
    case kDlgPropTabPages: {
      TDialogTabPage* page = TabPage(*p, ref.row);
      if (!page || ref.subMember != kb::kControlCaption) return false;
      text = page->caption;
      return true;
    }
    default:
      return false;
  }
}

// For tab pages the answer rests on subMember alone; the row is not checked here, only when a
// value is read or written.
uint32_t GetControlPropertyTypeFlags(tKqinstance& kq, const kb::TItemRef& ref) {
  TDialogPropList* list = nullptr;
  TDialogProp* p = DialogProperty(kq, ref, list);
  if (!p) return 0;
  switch (p->type) {
    case kDlgPropInteger:
    case kDlgPropReal:
    case kDlgPropColour:
      return kb::kTypeNumericKind;
    case kDlgPropString:
    case kDlgPropChoice:
    case kDlgPropTiedItem:
    case kDlgPropValue:
      return kb::kTypeTextKind;
    case kDlgPropBoolean:
      return kb::kTypeBoolean;
    case kDlgPropTabPages:
      switch (ref.subMember) {
        case kb::kControlVisible:
        case kb::kControlAllowBlank:
        case kb::kControlAllowInvalid:
          return kb::kTypeBoolean;
        case kb::kControlCaption:
          return kb::kTypeTextKind;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

// ---- writers ---------------------------------------------------------------------

void SetControlNumericValue(tKqinstance& kq, const kb::TItemRef& ref, double value) {
  TDialogPropList* list = nullptr;
  TDialogProp* p = DialogWriteTarget(kq, ref, list);
  if (!p) return;
  int32_t i = 0;
  // For integers and colours, a value that NearestInt32 turns down leaves the property as it was;
  // reals take the double unrounded.
  if (p->type == kDlgPropInteger && kb::NearestInt32(value, i))
    SetIntegerProp(*list, p->key, i);
  else if (p->type == kDlgPropReal)
    SetRealProp(*list, p->key, value);
  else if (p->type == kDlgPropColour && kb::NearestInt32(value, i))
    SetColourProp(*list, p->key, i);
}

void SetControlBooleanValue(tKqinstance& kq, const kb::TItemRef& ref, bool value) {
  TDialogPropList* list = nullptr;
  TDialogProp* p = DialogWriteTarget(kq, ref, list);
  if (!p) return;
  if (p->type == kDlgPropBoolean) {
    SetBooleanProp(*list, p->key, value);
  } else if (TDialogTabPage* page = TabPage(*p, ref.row)) {
    const uint8_t flag = value ? 1 : 0;
    if (ref.subMember == kb::kControlVisible) page->pageFlag = flag;
    if (ref.subMember == kb::kControlAllowBlank) page->pageState1 = flag;
    if (ref.subMember == kb::kControlAllowInvalid) page->pageState2 = flag;
  }
}

void SetControlValueFromText(tKqinstance& kq, const kb::TItemRef& ref, std::string_view text) {
  TDialogPropList* list = nullptr;
  TDialogProp* p = DialogWriteTarget(kq, ref, list);
  if (!p) return;
  switch (p->type) {
    case kDlgPropString:
      SetStringProp(*list, p->key, text);
      break;
    case kDlgPropChoice:
      SelectChoiceByText(*list, p->key, text);
      break;
    case kDlgPropTiedItem: {
      // The text must name an existing item to become an id; when no item is found, the present
      // tie stays.
      kb::TItemRef found;
      if (kb::FindItemByName(kq, nullptr, text, found)) {
        kb::TItemId id;
        kb::GetRefItemId(kq, found, id);
        SetTiedItemProp(*list, p->key, id);
      }
      break;
    }
    case kDlgPropValue:
      SetValueProp(*list, p->key, text, 0);
      break;
    case kDlgPropTabPages:
      // A caption keeps its first 255 bytes, so a text of 300 loses the last 45. Other page fields
      // take no text.
      if (TDialogTabPage* page = TabPage(*p, ref.row))
        if (ref.subMember == kb::kControlCaption) page->caption = std::string(text.substr(0, 255));
      break;
    default:
      break;
  }
}

}  // namespace kq::dialogs
