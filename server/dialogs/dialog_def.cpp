/*
 * Adds, finds, copies and marks the controls and tab pages of a dialog, and collects the items
 * they refer to. Searches through a whole definition start at its Controls property and go depth
 * first through the pages of tab controls, so of two controls with the same id or name the first
 * in that order wins. Pointers handed out lead into the vectors that own the controls; growing or
 * freeing such a vector makes them invalid.
 */
#include "server/dialogs/dialog_def.h"

#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/text_case.h"
#include "server/dialogs/dialog_props.h"

namespace kq::dialogs {
namespace {

// Visits every control, tab pages included (depth first, a control before
// its pages), until `visit` returns true; gives that control back.
// `List` is a control list, const or not.
template <typename List, typename Visit>
auto WalkControls(List& controls, Visit& visit, int depth) -> decltype(controls.data()) {
  if (depth > kMaxControlNesting) return nullptr;
  for (auto& c : controls) {
    // A visitor that returns false throughout turns the search into a plain pass over the
    // controls, as AddControl and ClearControlMarks use it.
    if (visit(c)) return &c;
    if (auto* pages = TabPagesOf(c))
      for (auto& page : *pages)
        if (auto* found = WalkControls(page.controls, visit, depth + 1)) return found;
  }
  return nullptr;
}

// nullptr means either that the dialog has no control list or that no control matched.
template <typename Visit>
TDialogControl* FindControlWhere(TDialogDef& def, Visit visit) {
  std::vector<TDialogControl>* list = GetControlListProp(def.props, kKeyControls);
  return list ? WalkControls(*list, visit, 0) : nullptr;
}

// A control name as names are compared: trimmed of blanks and control
// characters, upper-cased.
std::string NameKey(std::string_view name) {
  // The cut comes before the trimming, so leading blanks use up places: two blanks and 40 letters
  // leave 38 letters to compare.
  name = name.substr(0, kControlNameMax);
  while (!name.empty() && static_cast<uint8_t>(name.front()) <= ' ') name.remove_prefix(1);
  while (!name.empty() && static_cast<uint8_t>(name.back()) <= ' ') name.remove_suffix(1);
  return platform::UpperCase(name);
}

// Goes in the same order as WalkControls, but keeps the list that holds the control, which a
// pointer to the control alone does not tell.
TControlSlot FindSlotIn(std::vector<TDialogControl>& controls, int32_t id, int depth) {
  if (depth > kMaxControlNesting) return {};
  for (size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].id == id) return {&controls, static_cast<int32_t>(i + 1)};
    if (auto* pages = TabPagesOf(controls[i]))
      for (TDialogTabPage& page : *pages)
        if (TControlSlot slot = FindSlotIn(page.controls, id, depth + 1); slot.list) return slot;
  }
  return {};
}

// Collects tied items once each; `seen` holds what SameItemId compares, so
// the walk stays linear in the size of the dialog.
struct TiedItemCollector {
  kb::TItemIdList& ids;
  std::set<std::pair<int32_t, int32_t>> seen;

  void Add(const kb::TItemId& id) {
    if (id.b == 0) return;  // untied, or no item
    // Identities that differ only in `a` count as the same item; the first one met is kept.
    if (seen.emplace(id.b, id.c).second) ids.push_back(id);
  }

  // Depth 0 is the dialog's own list, so controls go one level deeper than
  // in WalkControls.
  void Walk(const TDialogPropList& list, int depth) {
    if (depth > kMaxControlNesting + 1) return;
    for (const TDialogProp& p : list) {
      switch (p.type) {
        case kDlgPropTiedItem:
        case kDlgPropValue:
          Add(p.tiedItem);
          break;
        case kDlgPropControlList:
          for (const TDialogControl& c : p.controls) Walk(c.props, depth + 1);
          break;
        case kDlgPropTabPages:
          for (const TDialogTabPage& page : p.pages) {
            // A page's own properties come before those of its controls, which fixes the order of
            // the collected ids.
            Walk(page.props, depth + 1);
            for (const TDialogControl& c : page.controls) Walk(c.props, depth + 1);
          }
          break;
        default:
          break;
      }
    }
  }
};

}  // namespace

std::vector<TDialogTabPage>* TabPagesOf(TDialogControl& control) {
  // The kind is tested first, so a tab-sheets property on another kind of control is ignored.
  return control.kind == kControlKindTab ? GetTabSheetsProp(control.props, kKeyTabSheets) : nullptr;
}

const std::vector<TDialogTabPage>* TabPagesOf(const TDialogControl& control) {
  return TabPagesOf(const_cast<TDialogControl&>(control));
}

int32_t AddControl(TDialogPropList* rootProps, std::vector<TDialogControl>& list, int32_t id,
                   std::string_view name, uint8_t kind) {
  name = name.substr(0, kControlNameMax);
  // Needed only to generate an id or a name. An id and name given by the caller are taken without
  // a check that they are unique.
  const std::vector<TDialogControl>* dialogControls =
      rootProps ? GetControlListProp(*rootProps, kKeyControls) : nullptr;
  if (id == 0) {
    if (!rootProps)
      throw std::invalid_argument("Cannot assign control ID if parent props not specified");
    if (!dialogControls) return -1;
  }
  // An empty name without root properties is no error, unlike id 0: the control is simply left
  // unnamed.
  const bool makeName = name.empty() && rootProps;
  if (makeName && !dialogControls) return -1;
  if (id == 0 || makeName) {
    // Collect what the dialog uses once rather than walking it per candidate.
    std::set<int32_t> ids;
    std::set<std::string> names;
    auto collect = [&](const TDialogControl& c) {
      ids.insert(c.id);
      // Stored in compared form, so an existing "CONTROL1" also rules out "control1".
      names.insert(NameKey(c.name));
      return false;
    };
    // The list cannot be null here, as both cases that need it have returned -1 otherwise. The
    // walk comes before the append, or the new record would be counted too.
    WalkControls(*dialogControls, collect, 0);
    // Gaps are filled: with 1, 2 and 4 in use the new id is 3.
    if (id == 0)
      for (id = 1; ids.count(id); ++id) {
      }
    std::string generated;
    if (makeName) {
      // With "control1" and "Control2" in use this stops at "control3".
      for (int n = 1;; ++n) {
        generated = "control" + std::to_string(n);
        if (!names.count(NameKey(generated))) break;
      }
    }
    // `list` may belong to the dialog just walked; growing it can move its controls, so earlier
    // pointers to them must not be used afterwards.
    TDialogControl& c = list.emplace_back();
    c.id = id;
    c.name = makeName ? generated : std::string(name);
    c.kind = kind;
    return id;
  }
  TDialogControl& c = list.emplace_back();
  c.id = id;
  c.name = std::string(name);
  c.kind = kind;
  return id;
}

bool ControlIdExists(const std::vector<TDialogControl>& controls, int32_t id) {
  return FindControlRecord(const_cast<std::vector<TDialogControl>&>(controls), id) != nullptr;
}

TDialogControl* FindControlRecord(std::vector<TDialogControl>& controls, int32_t id) {
  auto visit = [&](TDialogControl& c) { return c.id == id; };
  return WalkControls(controls, visit, 0);
}

int32_t FindControlIdByNameInList(const std::vector<TDialogControl>& controls,
                                  std::string_view name) {
  const std::string wanted = NameKey(name);
  // Without this test a blank name would match the first unnamed control.
  if (wanted.empty()) return -1;
  auto visit = [&](const TDialogControl& c) { return NameKey(c.name) == wanted; };
  const TDialogControl* found = WalkControls(controls, visit, 0);
  return found ? found->id : -1;
}

void FreeControlList(std::vector<TDialogControl>& controls) {
  // clear() would keep the capacity; the swap hands the storage to a temporary that frees it at
  // once.
  std::vector<TDialogControl>().swap(controls);
}

int32_t AddTabPage(std::vector<TDialogTabPage>& pages, std::string_view caption) {
  TDialogTabPage& page = pages.emplace_back();
  page.caption = std::string(caption.substr(0, kDialogTextMax));
  AddProperty(page.props, "OnEnter", kKeyPageOnEnter, kDlgPropTiedItem, true, false);
  AddProperty(page.props, "OnExit", kKeyPageOnExit, kDlgPropTiedItem, true, false);
  // Masks are set by key, so both properties have to be in the list already.
  SetKindMask(page.props, kKeyPageOnEnter, 32);
  SetKindMask(page.props, kKeyPageOnExit, 32);
  return static_cast<int32_t>(pages.size());
}

void FreeTabPages(std::vector<TDialogTabPage>& pages) {
  std::vector<TDialogTabPage>().swap(pages);
}

// The records own their values, so a copy is a deep copy.
void CopyPropertyList(const TDialogPropList& source, TDialogPropList& target) {
  target = source;
}

void CopyControlList(const std::vector<TDialogControl>& source,
                     std::vector<TDialogControl>& target) {
  target = source;
}

void CopyDialogDefinition(const TDialogDef& source, TDialogDef& target) {
  target = source;
}

void FreeDialogDefinition(TDialogDef& def) {
  def = TDialogDef{};
}

TDialogControl* FindControl(TDialogDef& def, int32_t controlId) {
  return FindControlWhere(def, [&](TDialogControl& c) { return c.id == controlId; });
}

TDialogPropList* FindControlProps(std::vector<TDialogControl>& controls, int32_t id) {
  TDialogControl* c = FindControlRecord(controls, id);
  return c ? &c->props : nullptr;
}

TDialogPropList* GetControlProps(TDialogDef& def, int32_t controlId) {
  // Id 0 stands for the dialog itself, so this needs no control list. FindControlSlot gives an
  // empty slot for 0 instead, because the dialog sits in no list.
  if (controlId == 0) return &def.props;
  std::vector<TDialogControl>* controls = GetControlListProp(def.props, kKeyControls);
  return controls ? FindControlProps(*controls, controlId) : nullptr;
}

int32_t FindControlIdByName(TDialogDef& def, std::string_view name) {
  std::vector<TDialogControl>* controls = GetControlListProp(def.props, kKeyControls);
  return controls ? FindControlIdByNameInList(*controls, name) : -1;
}

TControlSlot FindControlSlot(TDialogDef& def, int32_t controlId) {
  std::vector<TDialogControl>* controls = GetControlListProp(def.props, kKeyControls);
  if (controlId == 0 || !controls) return {};
  return FindSlotIn(*controls, controlId, 0);
}

void CollectTiedItemIds(const TDialogPropList& list, kb::TItemIdList& ids) {
  TiedItemCollector collector{ids, {}};
  // Items already in `ids` count as seen, so calls for several lists can add to one result without
  // repeating an item.
  for (const kb::TItemId& id : ids) collector.seen.emplace(id.b, id.c);
  collector.Walk(list, 0);
}

void CollectDialogTiedItems(const TDialogDef& def, kb::TItemIdList& ids) {
  // Starts afresh, whereas CollectTiedItemIds adds to what is there.
  ids.clear();
  CollectTiedItemIds(def.props, ids);
}

void MarkControlChanged(TDialogDef& def, int32_t controlId) {
  TControlSlot slot = FindControlSlot(def, controlId);
  // An id that is 0 or not found marks nothing and is not reported.
  if (slot.list) (*slot.list)[static_cast<size_t>(slot.position - 1)].changed = true;
}

void ClearControlMarks(std::vector<TDialogControl>& controls) {
  // Returning true would end the walk at the first control and leave the other marks set.
  auto clear = [](TDialogControl& c) {
    c.changed = false;
    return false;
  };
  WalkControls(controls, clear, 0);
}

void ClearDialogChangedMarks(TDialogDef& def) {
  // Only the marks of controls are cleared; the definition's own changed field stays as it is.
  if (std::vector<TDialogControl>* controls = GetControlListProp(def.props, kKeyControls))
    ClearControlMarks(*controls);
}

}  // namespace kq::dialogs
