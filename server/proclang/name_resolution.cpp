/*
 * Turns the text of a name such as "A[2].B" into an item reference by walking it from left to
 * right. The first segment is looked up among the run's variables and the items, and each later
 * one as a member of what the reference names so far; a bracket after a segment narrows the
 * reference further. Brackets and "!" parts go through the expression evaluators, which may
 * resolve names in turn, so a nesting count and a budget per thread bound the work. On failure the
 * reference may be left halfway along the path and must not be used.
 */
#include "server/proclang/name_resolution.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "platform/text_case.h"
#include "server/kb/items/dialog_definition_model.h"
#include "server/kb/items/hierarchy_tree.h"
#include "server/kb/items/item_id.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/store/array_record.h"
#include "server/kb/upcalls.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_evaluators.h"

namespace kq::proclang {

// Walks in progress on this thread. Zero marks an outermost name, which is when the budget of
// computed parts is refilled.
thread_local constinit int detail::tNameNesting = 0;

namespace {

// Computed names can put text in front of what is left and can nest through
// the evaluators; both are bounded so that no name loops or recurses forever.
// Each evaluator may try a computed name more than once (as a term, then as a
// display value), so depth alone still allows work exponential in the depth:
// one outermost name may compute at most kMaxComputedNames parts in all.
constexpr int kMaxPasses = 1000;
// The largest length the evaluators' uint16_t parameter can carry. Text is checked against it
// before the casts below, which would otherwise cut the length silently.
constexpr size_t kMaxNameText = 65535;
constexpr int kMaxComputedNames = 100;
// Limits the lookup of a first name only; later segments are compared at full length.
constexpr size_t kFirstNameMax = 255;

// Shared by all names nested inside one outermost name, so a nested name spends from the same
// budget instead of getting its own.
thread_local int computedNamesLeft = 0;

// Takes the count back on every return path; a missed decrement would keep the budget from ever
// being refilled on this thread.
struct NestingGuard {
  NestingGuard() { ++detail::tNameNesting; }
  ~NestingGuard() { --detail::tNameNesting; }
};

// Names that applications give their items may hold any Windows-1252 letter.
bool IsIdentChar(char c) {
  return platform::IsLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

void Trim(std::string& s) {
  std::string_view t = kb::TrimBlanks(s);
  // The view points into s itself, so its text is copied to a new string before s is replaced.
  s = std::string(t);
}

const kb::TItemEntry* EntryOf(tKqinstance& kq, const kb::TItemRef& ref) {
  return kb::GetItemEntry(kq, ref.item);
}

bool ItemIdOf(tKqinstance& kq, const kb::TItemRef& ref, kb::TItemId& id) {
  const kb::TItemEntry* e = EntryOf(kq, ref);
  if (!e) return false;
  id = e->id;
  return true;
}

bool ItemNameOf(tKqinstance& kq, const kb::TItemId& id, std::string& name) {
  kb::TItemRef ref;
  if (!kb::FindItemById(kq, id, ref)) return false;
  const kb::TItemEntry* e = EntryOf(kq, ref);
  if (!e) return false;
  name = e->name;
  return true;
}

// Nearest integer, halves to even; false for what no 32-bit index can be.
bool ToIndex(double value, int32_t& index) {
  if (!std::isfinite(value)) return false;
  const double r = std::nearbyint(value);
  // Tested before the cast, because converting a double outside the range of int32_t is undefined.
  if (r < -2147483648.0 || r > 2147483647.0) return false;
  index = static_cast<int32_t>(r);
  return true;
}

bool EvaluateIndex(tKqinstance& kq, tProcContext& context, const std::string& text,
                   int32_t& index) {
  if (text.size() > kMaxNameText) return false;
  kb::tError scratch;  // errors inside a name are not reported
  double value = 0;
  // The false passed for allowText means that a text or list item whose value merely reads as a
  // number is not taken as an index.
  if (!EvaluateNumericExpression(kq, text.data(), static_cast<uint16_t>(text.size()), context,
                                 value, false, scratch))
    return false;
  return ToIndex(value, index);
}

dialogs::TDialogDef* DialogOf(tKqinstance& kq, const kb::TItemRef& ref) {
  kb::TItemId id;
  if (!ItemIdOf(kq, ref, id)) return nullptr;
  return kb::GetDialogById(kq, id);
}

// Ignores case, unlike the exact comparisons for object members and array events. The first match
// wins.
const dialogs::TDialogProp* PropertyByName(const dialogs::TDialogPropList& list,
                                           std::string_view name) {
  for (const dialogs::TDialogProp& p : list)
    if (platform::EqualsNoCase(p.name, name)) return &p;
  return nullptr;
}

// The selected tab-pages property of a dialog reference, or nullptr.
dialogs::TDialogProp* SelectedTabPages(tKqinstance& kq, const kb::TItemRef& ref) {
  dialogs::TDialogDef* def = DialogOf(kq, ref);
  // The member becomes a uint8_t key below; without this test 256 would wrap to 0 and find another
  // property. It also turns away -1, a control with no property chosen yet.
  if (!def || ref.member < 0 || ref.member > 255) return nullptr;
  dialogs::TDialogPropList* props = dialogs::GetControlProps(*def, ref.node);
  if (!props) return nullptr;
  dialogs::TDialogProp* p = dialogs::FindProperty(*props, static_cast<uint8_t>(ref.member));
  return (p && p->type == dialogs::kDlgPropTabPages) ? p : nullptr;
}

// Searches in a fixed order and stops at the first match: the object's own properties, value
// properties and events, the methods LookupUSCMethod knows, the object's own methods, the
// properties LookupUSCProperty knows, and last the child nodes. Changing the order changes what an
// ambiguous name means.
bool ObjectMember(tKqinstance& kq, kb::TItemRef& ref, uint32_t flags, const std::string& segment) {
  // Success is judged by the kind of the reference: a setter that leaves it as it was counts as a
  // failure.
  const uint8_t before = ref.kind;
  {
    // The object data is held only within this block and is released before the hierarchy is
    // searched.
    kb::ScopedObjectData obj(kq, ref);
    if (!obj) return false;
    for (const kb::TUSCProperty& p : obj->objectProps)
      if (p.name == segment) {
        kb::SetRefObjectProperty(kq, ref, p.id);
        return ref.kind != before;
      }
    for (const kb::TUSCProperty& p : obj->valueProps)
      if (p.name == segment) {
        kb::SetRefValueProperty(kq, ref, p.id);
        return ref.kind != before;
      }
    for (size_t i = 0; i < obj->events.size(); ++i)
      if (obj->events[i].name == segment) {
        // Events are numbered from 1, so the one at i = 0 is stored as 1; the object's own methods
        // below are numbered the same way.
        kb::SetRefObjectEvent(kq, ref, static_cast<int32_t>(i + 1));
        return ref.kind != before;
      }
    int32_t code = 0;
    if (kb::LookupUSCMethod(segment, code)) {
      kb::SetRefObjectMethod(kq, ref, code);
      return ref.kind != before;
    }
    for (size_t i = 0; i < obj->methods.size(); ++i)
      if (obj->methods[i].name == segment) {
        kb::SetRefObjectMethod(kq, ref, static_cast<int32_t>(i + 1));
        return ref.kind != before;
      }
    bool objectLevel = true;
    if (kb::LookupUSCProperty(segment, code, objectLevel)) {
      if (objectLevel)
        kb::SetRefObjectProperty(kq, ref, code);
      else
        kb::SetRefValueProperty(kq, ref, code);
      return ref.kind != before;
    }
  }
  if (!(flags & kb::kTypeViaHierarchyNode)) return false;
  // A child of the object's node in the hierarchy, by its item's name.
  kb::THierarchyNode* root = kb::GetHierarchyById(kq, ref.hierarchy);
  kb::THierarchyNode* node = root ? kb::FindHierarchyNode(kq, root, ref.node) : nullptr;
  if (!node) return false;
  kb::ExpandHierarchyNode(kq, *node);
  // A copy, because the id lives in ref, which MakeHierarchyNodeRef fills.
  const kb::TItemId hierarchy = ref.hierarchy;
  // Among children with the same name the first is taken; a following "[n]" can then move to
  // another node of the same item, see ResolveIndex.
  for (const kb::THierarchyNode& child : node->children) {
    std::string name;
    if (ItemNameOf(kq, child.item, name) && name == segment)
      return kb::MakeHierarchyNodeRef(kq, hierarchy, child, ref);
  }
  return false;
}

bool ArrayMember(tKqinstance& kq, kb::TItemRef& ref, const std::string& segment) {
  kb::TItemId id;
  if (!ItemIdOf(kq, ref, id)) return false;
  kb::TArrayRecord record;
  if (!kb::LoadArrayRecord(kq, id.b, record)) return false;
  // Zero stands for no match, as places count from 1. The loop runs to the end, so of two events
  // with one name the later is taken.
  int32_t event = 0;
  for (size_t i = 0; i < record.events.size(); ++i)
    if (record.events[i].name == segment) event = static_cast<int32_t>(i + 1);
  if (event != 0) {
    ref.kind = kb::kRefArrayEvent;
    ref.subMember = event;
    return true;
  }
  int32_t code = 0;
  bool objectLevel = true;
  if (kb::LookupUSCProperty(segment, code, objectLevel) && code == kb::kPropCodeName) {
    ref.kind = kb::kRefObjectProperty;
    ref.member = kb::kMemberName;
  }
  // Any other member leaves the reference on the array.
  return true;
}

// Goes one level deeper per call, and the fields still at -1 tell which level is next: a control
// or property of the dialog, then a property of the control, then a member of its selected tab
// pages.
bool DialogMember(tKqinstance& kq, kb::TItemRef& ref, const std::string& segment) {
  dialogs::TDialogDef* def = DialogOf(kq, ref);
  if (!def) return false;
  if (ref.node == -1) {
    // A property of the dialog itself is stored under control 0 and hides a control of the same
    // name.
    if (const dialogs::TDialogProp* p = PropertyByName(def->props, segment))
      return kb::SetRefDialogControl(ref, 0) && kb::SetRefDialogPropertyKey(ref, p->key);
    const int32_t control = dialogs::FindControlIdByName(*def, segment);
    return control != -1 && kb::SetRefDialogControl(ref, control);
  }
  if (ref.member == -1) {
    dialogs::TDialogPropList* props = dialogs::GetControlProps(*def, ref.node);
    if (!props) return false;
    const dialogs::TDialogProp* p = PropertyByName(*props, segment);
    return p && kb::SetRefDialogPropertyKey(ref, p->key);
  }
  int32_t code = 0;
  return SelectedTabPages(kq, ref) && kb::LookupDialogControlMember(segment, code) &&
         kb::SetRefDialogMember(ref, code);
}

// Step of a pass that finds the segment as a member of what `ref` names.
bool ResolveMember(tKqinstance& kq, kb::TItemRef& ref, const std::string& segment) {
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  // Directly after a hierarchy only the name of its root's item is accepted; deeper nodes are
  // reached from there through ObjectMember.
  if (flags & kb::kTypeHierarchy) {
    kb::TItemId hierarchy;
    if (!ItemIdOf(kq, ref, hierarchy)) return false;
    kb::THierarchyNode* root = kb::GetHierarchyById(kq, hierarchy);
    std::string name;
    if (!root || !ItemNameOf(kq, root->item, name) || name != segment) return false;
    return kb::MakeHierarchyNodeRef(kq, hierarchy, *root, ref);
  }
  if (flags & kb::kTypeValueProperty) {
    int32_t code = 0;
    if (!kb::LookupValuePropertyMember(segment, code)) return false;
    kb::SetRefPropertyMember(ref, code);
    return ref.kind == kb::kRefPropertyMember;
  }
  if (flags & kb::kTypeObject) return ObjectMember(kq, ref, flags, segment);
  if (flags & kb::kTypeArray) return ArrayMember(kq, ref, segment);
  if (flags & kb::kTypeDBTable) {
    int32_t code = 0;
    return kb::LookupDatabaseTableMember(segment, code) && kb::SetRefTableMember(ref, code);
  }
  if (flags & kb::kTypeDialog) return DialogMember(kq, ref, segment);
  return false;
}

// Step of a pass that reads "[...]" after what `ref` names.
bool ResolveIndex(tKqinstance& kq, tProcContext& context, kb::TItemRef& ref, std::string& rest,
                  bool* indexGiven) {
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  std::string inner;
  if (flags & kb::kTypeArray) {
    TakeBracketed(rest, inner, '[', ']');
    if (inner.empty()) return false;
    std::string first;
    TakeListElement(inner, first);
    // The column may be left out: "[3]" means row 3, column 1, and "[3, 2]" means row 3, column 2.
    int32_t row = 0, column = 1;
    if (!EvaluateIndex(kq, context, first, row)) return false;
    if (!inner.empty() && !EvaluateIndex(kq, context, inner, column)) return false;
    kb::SetRefArrayCell(ref, row, column);
    // Set for array cells only; the other kinds of index leave the caller's flag alone.
    if (indexGiven) *indexGiven = true;
    return true;
  }
  if (flags & kb::kTypeValueProperty) {
    TakeBracketed(rest, inner, '[', ']');
    if (inner.empty()) return false;
    int32_t value = 0, extra = 0;
    // With "[4, 2]" the value is 4 and extra is 2; with "[4]" extra stays 0. The second part is
    // evaluated first, then inner is cut down to the first.
    if (inner.find(',') != std::string::npos) {
      std::string first;
      TakeListElement(inner, first);
      if (!inner.empty() && !EvaluateIndex(kq, context, inner, extra)) return false;
      inner = first;
    }
    if (!EvaluateIndex(kq, context, inner, value)) return false;
    return kb::SetRefPropertyValue(kq, ref, value, extra);
  }
  if (flags & kb::kTypeViaHierarchyNode) {
    kb::TItemId hierarchy;
    int32_t serial = 0;
    // Without a node the bracket stays unread and fails the name at the end.
    if (!kb::GetRefHierarchyNode(ref, hierarchy, serial)) return true;
    kb::THierarchyNode* root = kb::GetHierarchyById(kq, hierarchy);
    kb::THierarchyNode* node = root ? kb::FindHierarchyNode(kq, root, serial) : nullptr;
    int32_t position = 0;
    kb::THierarchyNode* parent =
        node ? kb::FindHierarchyParent(kq, root, serial, position) : nullptr;
    if (!parent) return false;
    TakeBracketed(rest, inner, '[', ']');
    if (inner.empty()) return false;
    int32_t n = 0;
    if (!EvaluateIndex(kq, context, inner, n) || n < 1) return false;
    const kb::TItemId item = node->item;
    // Counts only siblings that hold the same item. With children A, B, A and the reference on an
    // A, "[2]" skips the first A and selects the third child, while "[3]" runs out and fails.
    for (const kb::THierarchyNode& sibling : parent->children) {
      if (!kb::SameItemId(sibling.item, item)) continue;
      if (--n == 0) return kb::SetRefHierarchyNode(kq, ref, hierarchy, sibling.serial);
    }
    return false;
  }
  if (flags & kb::kTypePropertySelected) {
    dialogs::TDialogProp* pages = SelectedTabPages(kq, ref);
    if (!pages) return false;
    TakeBracketed(rest, inner, '[', ']');
    if (inner.empty()) return false;
    int32_t n = 0;
    if (!EvaluateIndex(kq, context, inner, n)) return false;
    // Pages count from 1, so with three pages 0 and 4 both fail.
    if (n < 1 || n > static_cast<int32_t>(pages->pages.size())) return false;
    return kb::SetRefDialogElement(ref, n);
  }
  return false;
}

}  // namespace

bool ResolveItemName(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                     kb::TItemRef& ref, bool* indexGiven) {
  kb::ClearItemRef(ref);
  if (indexGiven) *indexGiven = false;
  if (NameResolutionAtLimit()) return false;
  // Has to come before the guard below raises the count, or no call would ever see zero here.
  if (detail::tNameNesting == 0) computedNamesLeft = kMaxComputedNames;
  // A lone first name (the common case) is looked up without the copies the
  // general walk makes; a member of the item the procedure runs for, and
  // SELF, take the walk.
  const std::string_view plain = text ? kb::TrimBlanks(std::string_view(text, length)) : "";
  // A dot, bracket, "!" or inner blank fails this test and sends the name to the walk.
  if (!plain.empty() && std::all_of(plain.begin(), plain.end(), IsIdentChar)) {
    const bool hasItem = !kb::IsEmptyItemId(context.itemId);
    if (!hasItem || !platform::EqualsNoCase(plain, "SELF")) {
      if (kb::FindItemByName(kq, context.variables, plain.substr(0, kFirstNameMax), ref))
        return true;
      // Without an item to search for members the walk could only repeat this lookup, so the
      // answer is final.
      if (!hasItem) return false;
    }
  }
  NestingGuard guard;
  std::string rest = text ? std::string(text, length) : std::string();
  Trim(rest);

  std::string segment;
  bool again = false;  // the segment of the last pass is used once more, as a member
  // Each pass uses up one segment with its bracket and the dot after it. For "A[2].B" the first
  // pass takes A and "[2]" and drops the dot; the second looks B up as a member.
  for (int pass = 0;; ++pass) {
    if (pass == kMaxPasses) return false;
    if (!again) {
      if (rest.empty()) return false;
      if (rest[0] == '!') {
        rest.erase(0, 1);
        Trim(rest);
        if (rest.empty()) return false;
        std::string piece;
        if (rest[0] == '(')
          TakeBracketed(rest, piece, '(', ')');
        else
          TakeIdentifier(rest, piece);
        if (piece.empty() || piece.size() > kMaxNameText) return false;
        if (computedNamesLeft <= 0) return false;
        // Spent before the evaluation, so names computed inside it already see the smaller budget.
        --computedNamesLeft;
        kb::tError scratch;
        std::string computed;
        if (!EvaluateStringExpression(kq, piece.data(), static_cast<uint16_t>(piece.size()),
                                      context, computed, 65530, scratch))
          return false;
        Trim(computed);
        // The computed text is read as if it had been written here: in "!(X).Name", an X that
        // yields "Sheet" leaves "Sheet.Name". It may bring several segments, so the length is
        // checked again after joining.
        rest = computed + rest;
        if (rest.size() > kMaxNameText) return false;
      }
      TakeIdentifier(rest, segment);
      if (segment.empty()) return false;
    }
    const bool reused = again;
    again = false;

    if (!reused && !kb::IsItemRefSet(ref)) {
      // The first name.
      const bool hasItem = !kb::IsEmptyItemId(context.itemId);
      if (hasItem && platform::UpperCase(segment) == "SELF") {
        if (!kb::FindItemById(kq, context.itemId, ref)) return false;
        // SELF moves on to the node only when the context has both a hierarchy and a serial;
        // otherwise it stays on the item.
        if (!kb::IsEmptyItemId(context.hierarchyId) && context.nodeSerial != 0 &&
            !kb::SetRefHierarchyNode(kq, ref, context.hierarchyId,
                                     static_cast<int32_t>(context.nodeSerial)))
          return false;
      } else if (kb::FindItemByName(kq, context.variables,
                                    std::string_view(segment).substr(0, kFirstNameMax), ref)) {
      } else if (hasItem) {
        // A member of the item the procedure runs for, written without SELF.
        if (!kb::FindItemById(kq, context.itemId, ref)) return false;
        // Only a serial without a hierarchy skips the node step here. With both missing
        // SetRefHierarchyNode is still called, and its false ends the name.
        const bool serialOnly = kb::IsEmptyItemId(context.hierarchyId) && context.nodeSerial != 0;
        if (!serialOnly && !kb::SetRefHierarchyNode(kq, ref, context.hierarchyId,
                                                    static_cast<int32_t>(context.nodeSerial)))
          return false;
        // Now ref names the running item, and the next pass looks the same segment up as its
        // member. The continue leaves a bracket or dot in rest until that member is found.
        again = true;
        continue;
      } else {
        return false;
      }
    } else if (!ResolveMember(kq, ref, segment)) {
      return false;
    }

    // ResolveIndex may succeed with the bracket still unread; rest then does not start with a dot,
    // the loop ends and the leftover text fails the name.
    if (!rest.empty() && rest[0] == '[' && !ResolveIndex(kq, context, ref, rest, indexGiven))
      return false;
    // This return accepts the name whatever is left in rest, so true does not prove that the whole
    // text was read.
    if (kb::GetItemTypeFlags(kq, ref) & kb::kTypeVariant)
      return true;  // an OLE member path follows
    if (rest.empty() || rest[0] != '.') break;
    // A name that ends in a dot leaves rest empty, which fails at the start of the next pass.
    rest.erase(0, 1);
    Trim(rest);
  }
  Trim(rest);
  return rest.empty();
}

}  // namespace kq::proclang
