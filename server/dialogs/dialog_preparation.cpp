/*
 * Fills a dialog definition that asks one item, then handles the items tied to a definition before
 * and after it is shown. PrepareDialogState first tries to copy a default dialog named in the
 * preferences and lays out a new one only when that fails. The two passes that supply default
 * answers share one recursive walk over the controls and one filter that lets through only items
 * without a value. The last functions gather a definition's tied items, or hand the definition on,
 * for the inference code.
 */
#include "server/dialogs/dialog_preparation.h"

#include <string>

#include "platform/display_metrics.h"
#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"
#include "server/dialogs/upcalls.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/value_list.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/app_options.h"
#include "server/kb/store/messages.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"

namespace kq::dialogs {

namespace {

// The generated dialog's grid.
constexpr int32_t kDialogWidth = 296;
constexpr int32_t kMargin = 8;
constexpr int32_t kRowWidth = kDialogWidth - 2 * kMargin;  // 280
constexpr int32_t kLabelHeight = 40;
constexpr int32_t kListHeight = 80;
constexpr int32_t kEntryHeight = 24;
constexpr int32_t kButtonWidth = 48;
constexpr int32_t kButtonHeight = 24;
constexpr int32_t kBottomSpace = 20;
// Tall enough while laying out that no control is pushed up to fit.
constexpr int32_t kLayoutHeight = 2000;

// Captions of the generated buttons in the message catalogue.
constexpr int kMsgOK = 65121;
constexpr int kMsgBack = 65122;
constexpr int kMsgExit = 65123;

// ButtonType choices.
constexpr uint32_t kButtonOk = 1;
constexpr uint32_t kButtonBack = 2;
constexpr uint32_t kButtonExit = 3;

// The control kind that suits an item asked through a default dialog, by
// the item's type flags.
bool ControlSuitsItem(uint8_t kind, uint32_t typeFlags) {
  switch (kind) {
    case kControlKindList:
      return (typeFlags & kb::kTypeSelectionKind) != 0;
    case kControlKindNumeric:
      return (typeFlags & kb::kTypeNumeric) != 0;
    case kControlKindDate:
      return (typeFlags & kb::kTypeDate) != 0;
    case kControlKindCheckBox:
      return (typeFlags & kb::kTypeBoolean) != 0;
    // Labels, buttons and other kinds never suit an item, so UseDefaultItemDialog leaves their
    // empty ties as they are.
    default:
      return false;
  }
}

// The question text of an object: its property -1000 (the one
// "questionTextProp" names) when that is a text that is not blank.
std::string QuestionText(kb::TUSCObject& obj) {
  const kb::TUSCProperty* p = kb::FindUSCProperty(obj, kb::kQuestionTextPropertyAlias);
  if (p && p->propType == kb::kPropString) {
    const std::string text(kb::TrimBlanks(kb::GetUSCString(kb::ObjectBlock(obj), *p)));
    if (!text.empty()) return text;
  }
  // Reached when the property is absent, is not a text or holds only blanks.
  return obj.name;
}

// Calls `apply` with the reference and type flags of each item tied to the
// control that is found and has no value yet.
template <typename Apply>
void ForEachUnknownTiedItem(tKqinstance& kq, const TDialogControl& control, Apply apply) {
  for (const TDialogProp& p : control.props) {
    if (p.type != kDlgPropTiedItem) continue;
    kb::TItemRef ref;
    // The lookup has to come first, since it fills the `ref` that the second test reads. The test
    // is made afresh for each property, right before `apply`.
    if (!kb::FindItemById(kq, p.tiedItem, ref) || kb::IsItemKnown(kq, ref)) continue;
    apply(ref, kb::GetItemTypeFlags(kq, ref));
  }
}

// Runs `visit` on each control of the list and, for tab controls, on the
// controls of each page in page order, down to kMaxControlNesting levels.
template <typename Visit>
void WalkControls(std::vector<TDialogControl>& controls, Visit& visit, int depth) {
  // The callers start at depth 0, so a list at depth kMaxControlNesting is still visited and
  // anything deeper is skipped without an error. Tab controls themselves are not given to `visit`,
  // only what their pages hold.
  if (depth > kMaxControlNesting) return;
  for (TDialogControl& c : controls) {
    if (c.kind == kControlKindTab) {
      if (std::vector<TDialogTabPage>* pages = TabPagesOf(c))
        for (TDialogTabPage& page : *pages) WalkControls(page.controls, visit, depth + 1);
    } else {
      visit(c);
    }
  }
}

}  // namespace

bool PrepareDialogState(tKqinstance& kq, const kb::TItemId& item, TDialogDef& def) {
  kb::TItemRef ref;
  if (!kb::FindItemById(kq, item, ref)) return false;
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  // This is tried before the object data is opened, so an item without object data can still be
  // asked through a default dialog.
  if (UseDefaultItemDialog(kq, flags, def, item)) return true;
  kb::ScopedObjectData obj(kq, ref);
  // Only objects are asked through a generated dialog.
  if (!obj) return false;
  // The definition must be set up before the layout, which looks up the control list in it and
  // adds no controls when there is none.
  InitDialogDefinition(def);
  BuildSingleItemDialog(*obj.get(), item, def);
  return true;
}

bool UseDefaultItemDialog(tKqinstance& kq, uint32_t typeFlags, TDialogDef& def,
                          const kb::TItemId& item) {
  kb::tAppPreferences preferences;
  if (!kb::ReadAppPreferences(kq, kb::AppFile(kq).header.preferencesRecord, preferences))
    return false;
  // A multiple-selection list is asked by its own dialog before the one of
  // lists.
  static constexpr struct {
    uint32_t flag;
    size_t position;
  } kOrder[] = {{kb::kTypeMultiSelect, kb::kPrefDialogMultiSelect},
                {kb::kTypeList, kb::kPrefDialogList},
                {kb::kTypeNumeric, kb::kPrefDialogNumeric},
                {kb::kTypeDate, kb::kPrefDialogDate},
                {kb::kTypeBoolean, kb::kPrefDialogBoolean}};
  const TDialogDef* source = nullptr;
  // The first flag that matches settles the choice, even when its preference names no dialog. An
  // item with both the multiple-selection and the list flag, but no multiple-selection dialog set,
  // does not get the list dialog; the function returns false.
  for (const auto& o : kOrder) {
    if (!(typeFlags & o.flag)) continue;
    const kb::TItemId dialogId{0, static_cast<int32_t>(preferences.values[o.position]), 0};
    if (!kb::IsEmptyItemId(dialogId)) source = kb::GetDialogById(kq, dialogId);
    break;
  }
  if (!source) return false;
  // The ties below are written into this copy, so the application's own dialog stays untied for
  // the next item.
  CopyDialogDefinition(*source, def);

  std::vector<TDialogControl>* controls = GetControlListProp(def.props, kKeyControls);
  if (!controls) return true;
  for (TDialogControl& c : *controls) {
    if (!ControlSuitsItem(c.kind, typeFlags)) continue;
    // Going by index and fetching `p` anew each round means that no iterator is held across
    // SetTiedItemProp, which works on the same list.
    for (size_t i = 0; i < c.props.size(); ++i) {
      const TDialogProp& p = c.props[i];
      // Only empty ties are filled, so a control that the default dialog ties to some other item
      // keeps that tie.
      if (p.type == kDlgPropTiedItem && kb::IsEmptyItemId(p.tiedItem))
        SetTiedItemProp(c.props, p.key, item);
    }
  }
  return true;
}

void BuildSingleItemDialog(kb::TUSCObject& obj, const kb::TItemId& item, TDialogDef& def) {
  TDialogPropList& root = def.props;
  SetIntegerProp(root, kKeyWidth, kDialogWidth);
  SetIntegerProp(root, kKeyHeight, kLayoutHeight);
  SetStringProp(root, kKeyCaption, obj.name);
  // Adding controls grows this list, never the dialog's own properties.
  std::vector<TDialogControl>* controls = GetControlListProp(root, kKeyControls);
  // The properties are looked up by id after the control is added. The pointer is good only until
  // the next call, because a growing vector can move its controls, so each caller finishes with it
  // at once. On null the caller skips the properties but still advances the layout.
  auto create = [&](uint8_t kind, int32_t left, int32_t top, int32_t width,
                    int32_t height) -> TDialogPropList* {
    if (!controls) return nullptr;
    const int32_t id = CreateControl(root, root, *controls, kind, 0, left, top, width, height);
    return id < 0 ? nullptr : FindControlProps(*controls, id);
  };

  int32_t row = kMargin;
  if (TDialogPropList* label = create(kControlKindLabel, kMargin, row, kRowWidth, kLabelHeight))
    SetStringProp(*label, kKeyCaption, QuestionText(obj));
  row += kLabelHeight + kMargin;

  // Another value type gets no entry control, but the room of one.
  struct {
    uint8_t kind = 0;
    uint8_t tiedKey = 0;
    int32_t height = kLabelHeight;
  } entry;
  switch (obj.valueKind) {
    case kb::kValueList:
    case kb::kValueBoolean:
      entry = {kControlKindList, kKeyTiedItem, kListHeight};
      break;
    case kb::kValueNumeric:
      entry = {kControlKindNumeric, kKeyNumericTiedItem, kEntryHeight};
      break;
    case kb::kValueDate:
      entry = {kControlKindDate, kKeyDateTiedItem, kEntryHeight};
      break;
    default:
      break;
  }
  if (entry.kind != 0)
    if (TDialogPropList* control = create(entry.kind, kMargin, row, kRowWidth, entry.height))
      SetTiedItemProp(*control, entry.tiedKey, item);
  row += entry.height + kMargin;

  const struct {
    int caption;
    uint32_t type;
  } kButtons[] = {{kMsgOK, kButtonOk}, {kMsgBack, kButtonBack}, {kMsgExit, kButtonExit}};
  // The three buttons and two gaps take 160 of the 296, so `left` starts at 68 and the buttons
  // stand at 68, 124 and 180, with 68 left over on the right.
  int32_t left = (kDialogWidth - (2 * kMargin + 3 * kButtonWidth)) / 2;
  for (const auto& b : kButtons) {
    if (TDialogPropList* button =
            create(kControlKindButton, left, row, kButtonWidth, kButtonHeight)) {
      SetStringProp(*button, kKeyCaption, kb::Message(b.caption));
      SetChoiceIndex(*button, kKeyButtonType, b.type);
    }
    left += kButtonWidth + kMargin;
  }
  row += kButtonHeight + kMargin;

  // With a list, `row` goes 8, 56, 144, 176 and the height is 196; with a numeric or date entry it
  // is 140, and without an entry control 156. This replaces the layout height set at the start,
  // and the vertical centring needs it.
  const int32_t dialogHeight = row + kBottomSpace;
  SetIntegerProp(root, kKeyHeight, dialogHeight);
  const platform::DisplayMetrics metrics = platform::CurrentDisplayMetrics();
  // Subtracting in 64 bits lets a screen narrower than the dialog give a negative position: 1920
  // gives 812, and 200 gives -48.
  SetIntegerProp(root, kKeyLeft,
                 static_cast<int32_t>((int64_t{metrics.screenWidth} - kDialogWidth) / 2));
  SetIntegerProp(root, kKeyTop,
                 static_cast<int32_t>((int64_t{metrics.screenHeight} - dialogHeight) / 2));
}

void DefaultUncheckedBooleans(tKqinstance& kq, std::vector<TDialogControl>& controls) {
  auto visit = [&kq](TDialogControl& c) {
    // A check box without this property counts as false here, so its unknown boolean does get an
    // answer.
    if (c.kind != kControlKindCheckBox || GetBooleanProp(c.props, kKeyCheckBoxExtra, false)) return;
    ForEachUnknownTiedItem(kq, c, [&kq](const kb::TItemRef& ref, uint32_t flags) {
      // A check box can also be tied to an item that is not boolean; DefaultEmptyMultiSelections
      // deals with it if it is a multiple selection.
      if (flags & kb::kTypeBoolean) kb::SetBooleanValue(kq, ref, false, true);
    });
  };
  WalkControls(controls, visit, 0);
}

void DefaultEmptyMultiSelections(tKqinstance& kq, std::vector<TDialogControl>& controls) {
  auto visit = [&kq](TDialogControl& c) {
    switch (c.kind) {
      case kControlKindList:
      case kControlKindCheckBox:
      case kControlKindRadio:
      case kControlKindHotSpot:
      case kControlKindUSCList:
        break;
      default:
        return;
    }
    ForEachUnknownTiedItem(kq, c, [&kq](const kb::TItemRef& ref, uint32_t flags) {
      if (!(flags & kb::kTypeMultiSelect)) return;
      kb::TValueList none;
      none.mode = kb::kValueListNames;
      kb::AssignUSCValues(kq, ref, none, true);
    });
  };
  WalkControls(controls, visit, 0);
}

void RegisterDisplayedItems(tKqinstance& kq, const TDialogDef& def) {
  kb::TItemIdList ids;
  CollectDialogTiedItems(def, ids);
  // The third part of the id is dropped, so a tie to {5, 7, 3} is added as {5, 7, 0}.
  for (const kb::TItemId& id : ids) inference::AddDisplayedItem(kq, {id.a, id.b, 0});
}

void ComputeItemValidValues(tKqinstance& kq, const kb::TItemId& item, const TDialogDef* def) {
  inference::ComputeValidValues(kq, item, def, nullptr);
}

void RefreshDialogValidValues(tKqinstance& kq, const kb::TItemId& dialogItem, const TDialogDef* def,
                              const kb::TItemId& askedItem, bool useDialog) {
  // Each branch ignores the other's arguments: `askedItem` is not read with the dialog, and
  // `dialogItem` and `def` are not read without it.
  if (useDialog)
    inference::ComputeValidValues(kq, dialogItem, def, nullptr);
  else
    inference::ComputeValidValues(kq, askedItem, nullptr, nullptr);
}

void RecordDialogAnswers(tKqinstance& kq, const TDialogDef& def) {
  kb::TItemIdList ids;
  CollectDialogTiedItems(def, ids);
  // The id is passed whole, unlike in RegisterDisplayedItems, so ties that differ only in the
  // third part stay distinct.
  for (const kb::TItemId& id : ids) inference::PushBackStackHeldAnswer(kq, id);
}

}  // namespace kq::dialogs
