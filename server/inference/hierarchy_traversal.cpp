/*
 * Runs a hierarchy depth first, deciding node by node whether it is selected. RunHierarchy cuts
 * the tree back to its root and starts the walk; a visit runs the enter event, infers the value if
 * needed, logs the node, visits its children, runs the exit event and tests the selection again. A
 * child that ends up unselected is erased from the tree by its parent, and a non-zero status from
 * any step ends the whole walk. Events can move nodes in memory, so the walk holds serials along
 * its path and looks the node up again after them. Scope objects undo the path step, the log level
 * and the saved instances on every way out.
 */
#include "server/inference/hierarchy_traversal.h"

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/text_case.h"
#include "server/dialogs/upcalls.h"
#include "server/inference/breakpoints.h"
#include "server/inference/hierarchy_log.h"
#include "server/inference/runtime_errors.h"
#include "server/inference/upcalls.h"
#include "server/kb/items/hierarchy_tree.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/module_index.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/runtime/trace_log.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/error_handler.h"
#include "server/proclang/proc_context.h"

namespace kq::inference {

namespace {

constexpr int16_t kFailed = 1;
constexpr int16_t kNotAllowedToAsk = 7;  // the value stays unknown; not a failure
// Codes of the is-selected property. IsNodeSelected takes any other value as not selected,
// including the 0 that stands for a missing property.
constexpr int32_t kSelectedYes = 1;
constexpr int32_t kSelectedKnowledge = 3;

// A missing property, or one that is not an enumeration, gives 0 and so leaves the node
// unselected.
int32_t IsSelectedValue(kb::TUSCObject& obj) {
  const kb::TUSCProperty* p = kb::FindUSCProperty(obj, kb::kPropIsSelected);
  if (!p || p->propType != kb::kPropEnum) return 0;
  return kb::GetUSCEnum(obj, kb::ObjectBlock(obj), *p);
}

bool IsMultiSelect(kb::TUSCObject& obj) {
  const kb::TUSCProperty* p = kb::FindUSCProperty(obj, kb::kPropMultiSelect);
  return p && p->propType == kb::kPropBoolean && kb::GetUSCBool(kb::ObjectBlock(obj), *p);
}

void TraceHierarchy(tKqinstance& kq, const std::string& name, const char* phase) {
  kb::WriteTraceLine(platform::TickCount(), kb::AppFile(kq).appFileName, name, "Hierarchy", phase);
}

// Gives the saved current instances back however a visit ends.
class ContextScope {
 public:
  // The list is initialised here because the destructor hands it to RestoreItemContexts even when
  // the visit ends before anything was saved.
  explicit ContextScope(tKqinstance& kq) : kq_(kq) { kb::InitContextList(list_); }
  ~ContextScope() { kb::RestoreItemContexts(kq_, list_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
  kb::TContextList& list() { return list_; }

 private:
  tKqinstance& kq_;
  kb::TContextList list_;
};

// The log's level of a node's children, left however the visit ends.
class LevelScope {
 public:
  explicit LevelScope(tKqinstance& kq) : kq_(kq) { EnterHierarchyLevel(kq_); }
  ~LevelScope() { LeaveHierarchyLevel(kq_); }
  LevelScope(const LevelScope&) = delete;
  LevelScope& operator=(const LevelScope&) = delete;

 private:
  tKqinstance& kq_;
};

// One run of a hierarchy. Nodes are found again from the root through the
// serials of the current path after anything that runs application code:
// an event may insert or delete nodes and so move them in memory.
class HierarchyWalk {
 public:
  // The root is kept as a plain pointer for the whole walk, so it must stay at its address and
  // outlive the walk. Only the nodes below it are looked up again.
  HierarchyWalk(tKqinstance& kq, const kb::TItemId& top, kb::THierarchyNode* root, bool* replayFlag)
      : kq_(kq), top_(top), root_(root), replayFlag_(replayFlag) {}

  int16_t Visit(kb::TItemId hierarchy, int32_t serial, bool& selected);

 private:
  struct PathStep {
    int32_t serial = 0;
    // Item, instance and hierarchy stay empty until Visit has resolved the node and passed the
    // check for repeats.
    kb::TItemId item;
    int32_t instance = 0;
    kb::TItemId hierarchy;  // set on a node that stands for a nested hierarchy
  };

  // Pops the visited node's step however the visit ends.
  class PathScope {
   public:
    PathScope(std::vector<PathStep>& path, int32_t serial) : path_(path) {
      path_.push_back({serial, {}, 0, {}});
    }
    ~PathScope() { path_.pop_back(); }
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;

   private:
    std::vector<PathStep>& path_;
  };

  kb::THierarchyNode* Current();
  bool OnPath(const kb::TItemId& item, int32_t instance, const kb::TItemId& hierarchy) const;
  int16_t Chain(const kb::TItemId& module);
  int16_t VisitChildren(const kb::TItemId& hierarchy);
  int16_t Enter(int32_t serial, bool& selected);
  int16_t Exit(int32_t serial, bool& selected);
  int16_t RunNodeEvent(const kb::TItemRef& ref, uint8_t number, int32_t serial, bool* doSelf);

  tKqinstance& kq_;
  kb::TItemId top_;
  kb::THierarchyNode* root_;
  bool* replayFlag_;
  std::vector<PathStep> path_;  // the root first, the node being visited last
};

// Follows the path down from the root: with serials 1, 4 and 9 it finds 4 among the root's
// children, then 9 among the children of 4. Null means that a node on the path was deleted or the
// root's serial changed. The pointer is good only until application code runs or the tree is
// altered.
kb::THierarchyNode* HierarchyWalk::Current() {
  kb::THierarchyNode* node = root_;
  if (!node || path_.empty() || node->serial != path_.front().serial) return nullptr;
  for (size_t k = 1; k < path_.size(); ++k) {
    kb::THierarchyNode* next = nullptr;
    for (kb::THierarchyNode& child : node->children)
      if (child.serial == path_[k].serial) {
        next = &child;
        break;
      }
    if (!next) return nullptr;
    node = next;
  }
  return node;
}

// Whether an ancestor of the node being visited stands for the same item
// instance, or entered the same nested hierarchy.
bool HierarchyWalk::OnPath(const kb::TItemId& item, int32_t instance,
                           const kb::TItemId& hierarchy) const {
  // Leaves out the last step, which is the node being visited. Writing k + 1 on the left avoids
  // subtracting from an unsigned size.
  for (size_t k = 0; k + 1 < path_.size(); ++k) {
    const PathStep& step = path_[k];
    if (kb::SameItemId(step.item, item) && step.instance == instance) return true;
    // Ordinary nodes have an empty hierarchy id, so without the test for empty any two of them
    // would count as the same hierarchy.
    if (!kb::IsEmptyItemId(hierarchy) && kb::SameItemId(step.hierarchy, hierarchy)) return true;
  }
  // The top hierarchy is entered through its root and not through a node that names it, so no step
  // carries its id and it is compared separately.
  return !kb::IsEmptyItemId(hierarchy) && kb::SameItemId(top_, hierarchy);
}

// A node that names a knowledge module runs it as a sub-application.
int16_t HierarchyWalk::Chain(const kb::TItemId& module) {
  std::string file;
  std::string message;
  if (!kb::FindModuleFile(kq_, module, file))
    message = "Chain error : sub KQA not exported";
  else if (com::ChainToApplication(kq_, file, {}) != 0)
    message = "Error chaining to : " + file;
  else
    return 0;
  // The message goes either to the application's error handler or to a dialog. The walk ends in
  // both cases, as the return value does not depend on what the handler did.
  if (proclang::HasErrorHandler(kq_))
    proclang::CallErrorHandler(kq_, std::string(), message, std::string());
  else
    dialogs::SendErrorStop(kq_, message);
  return kFailed;
}

// The hierarchy id is taken by value because a nested hierarchy replaces it for this node and its
// children. selected starts as true, so a node that chained successfully stays in the tree, though
// it gets no log entry and no children are visited.
int16_t HierarchyWalk::Visit(kb::TItemId hierarchy, int32_t serial, bool& selected) {
  selected = true;
  PathScope pathStep(path_, serial);
  kb::THierarchyNode* node = Current();
  if (!node) return kFailed;
  kb::TItemId item = node->item;
  if (kb::IsEmptyItemId(item)) return kNodeWithoutItem;
  if (kb::IsFullItemId(item)) return Chain(item);

  kb::TItemRef ref;
  if (!kb::MakeHierarchyNodeRef(kq_, top_, *node, ref)) return kFailed;
  kb::TItemId nested;
  if (kb::GetItemTypeFlags(kq_, ref) & kb::kTypeHierarchy) {
    // The other hierarchy's root object is visited in place of the node, and
    // its children become this node's. The node's instance was one of the
    // hierarchy item's; the object gets one of its own.
    const kb::THierarchyNode* other = kb::GetHierarchyById(kq_, item);
    if (!other) return kFailed;
    // The hierarchy's id is kept apart, as item moves on to the root object below, and OnPath
    // needs both to notice a repeat.
    nested = item;
    hierarchy = item;
    item = other->item;
    node->item = item;
    node->instance = kb::AddItemInstance(kq_, item);
    // The first reference still names the hierarchy item, so it is built again from the changed
    // node.
    if (!kb::MakeHierarchyNodeRef(kq_, top_, *node, ref)) return kFailed;
  }
  // Stops endless nesting: if hierarchy A holds B and B holds A, the inner A equals the top
  // hierarchy and is dropped without running its events. The test comes before the step is filled
  // in.
  if (OnPath(item, node->instance, nested)) {
    selected = false;  // pruned by the parent, as an unselected node
    return 0;
  }
  path_.back().item = item;
  path_.back().instance = node->instance;
  path_.back().hierarchy = nested;
  // The path includes the node being visited, so a node at exactly kHierarchyDepthMax levels still
  // runs and the next deeper one fails.
  if (path_.size() > kHierarchyDepthMax) {
    std::string name;
    kb::GetItemNameById(kq_, item, name);
    ReportRuntimeError(kq_, kRtInvalidObject, name, "");
    return kFailed;
  }

  ContextScope contexts(kq_);
  // The current instance must be saved before it is replaced in the next line. contexts lives to
  // the end of Visit, so the children and both events run with this node's instance current.
  kb::SaveItemContext(kq_, contexts.list(), item);
  kb::SetCurrentInstance(kq_, item, node->instance);
  {
    kb::ScopedObjectData obj(kq_, ref);
    if (!obj) return kFailed;
    if (kb::SetsChildContexts(kq_, ref))
      kb::SetChildContexts(kq_, top_, root_, contexts.list(), serial);
    // Set before the enter event runs; a visit that completes with the node still selected puts it
    // back to 0.
    obj->hierarchyState = 1;
  }

  int16_t status;
  {
    ScopedStepReference step(kq_, StepReference::kObject, item);
    NotifyBreakpoint(kq_, {}, item);
    status = Enter(serial, selected);
  }
  if (status != 0) return status;
  // Leaves before the log entry is made, so a node rejected on entry has nothing to remove from
  // the log, and its children are not visited.
  if (!selected) return 0;

  // Enter ran events and perhaps inference, so the old pointer may be stale.
  if (!(node = Current())) return kFailed;
  // Logged before the children, which puts a parent in front of them in the log. The serial is
  // kept because it still finds the entry for the second filling or the removal.
  const int32_t logSerial = LogHierarchyNode(kq_, top_, hierarchy, *node);
  kb::ExpandHierarchyNode(kq_, *node);
  status = VisitChildren(hierarchy);
  if (status != 0) return status;

  {
    ScopedStepReference step(kq_, StepReference::kObject, item);
    // The breakpoint check is made a second time, now ahead of the exit event.
    NotifyBreakpoint(kq_, {}, item);
    status = Exit(serial, selected);
  }
  if (status != 0) return status;
  if (!selected) {
    // The children got later serials, so they go too: if this node is 4 and its children are 5 and
    // 6, entries up to 3 remain. The parent then erases the node from the tree.
    TruncateHierarchyLog(kq_, logSerial);
    return 0;
  }
  if (!(node = Current())) return kFailed;
  LogNodeProperties(kq_, top_, hierarchy, logSerial, *node);
  kb::ScopedObjectData obj(kq_, ref);
  if (obj) obj->hierarchyState = 0;
  return 0;
}

// Visits the current node's children in order and prunes those that end up
// unselected.
int16_t HierarchyWalk::VisitChildren(const kb::TItemId& hierarchy) {
  LevelScope level(kq_);
  size_t i = 0;
  for (;;) {
    kb::THierarchyNode* node = Current();
    if (!node) return kFailed;
    if (i >= node->children.size()) return 0;
    // The serial is copied before the visit, since both the index and the node's address may
    // change during it.
    const int32_t childSerial = node->children[i].serial;
    bool childSelected = true;
    const int16_t status = Visit(hierarchy, childSerial, childSelected);
    if (status != 0) return status;
    if (!(node = Current())) return kFailed;
    // The child's events may have inserted or deleted siblings: go on from
    // where the child is now; a child deleted meanwhile leaves i at its
    // follower.
    std::vector<kb::THierarchyNode>& children = node->children;
    // Suppose the children are 5, 7, 9 and 7 is being visited at index 1. If an event inserts 8
    // before it, 7 is found at index 2 and the walk goes on with 9 at index 3; 8 is not visited.
    size_t at = 0;
    while (at < children.size() && children[at].serial != childSerial) ++at;
    if (at == children.size()) continue;
    if (childSelected) {
      i = at + 1;
    } else {
      kb::ClearHierarchyNode(children[at]);
      children.erase(children.begin() + static_cast<std::ptrdiff_t>(at));
      children.shrink_to_fit();
      // Erasing moves the next sibling into this place, so the index must not advance or that
      // sibling would be skipped.
      i = at;
    }
  }
}

// An object without the event counts as success with status 0. In that case doSelf is not written,
// so the caller has to initialise it.
int16_t HierarchyWalk::RunNodeEvent(const kb::TItemRef& ref, uint8_t number, int32_t serial,
                                    bool* doSelf) {
  kb::ScopedObjectData obj(kq_, ref);
  if (!obj) return kFailed;
  if (!kb::HasEvents(*obj.get())) return 0;
  kb::TEventEntry* event = kb::FindUSCEvent(*obj.get(), number);
  if (!event) return 0;
  const kb::TItemId item = path_.back().item;
  proclang::tProcContext context;
  proclang::InitProcContext(context, item, number, replayFlag_);
  // The top hierarchy is given even for a node below a nested one, because the serial passed with
  // it belongs to the tree under the top root.
  context.hierarchyId = top_;
  context.nodeSerial = static_cast<uint32_t>(serial);
  // Read from the event's text before it runs; Enter passes the result on to the inference.
  if (doSelf) *doSelf = HasDoSelf(event->code);
  return commands::RunEventCode(kq_, item, *event, nullptr, context);
}

int16_t HierarchyWalk::Enter(int32_t serial, bool& selected) {
  kb::THierarchyNode* node = Current();
  kb::TItemRef ref;
  if (!node || !kb::MakeHierarchyNodeRef(kq_, top_, *node, ref)) return kFailed;
  selected = true;
  if (kb::IsItemDynamic(kq_, ref)) kb::SetPromptForFlag(kq_, ref, true);
  bool doSelf = false;
  const int16_t status = RunNodeEvent(ref, kb::kEventOnHierarchyEnter, serial, &doSelf);
  if (status != 0) return status;

  bool infer = false;
  {
    kb::ScopedObjectData obj(kq_, ref);
    if (!obj) return kFailed;
    // A node selected by knowledge needs its value to decide, so it is inferred whatever its kind.
    // One that is plainly selected is inferred too unless it is boolean, because a boolean without
    // a known value takes it from the selection at the end of this method.
    infer = IsSelectedByKnowledge(*obj.get()) ||
            (IsNodeSelected(kq_, *obj.get(), ref, false) && obj->valueKind != kb::kValueBoolean);
  }
  if (infer) {
    int16_t inferred = 0;
    InferAttribute(kq_, ref, doSelf, replayFlag_, inferred);
    // A value that may not be asked for stays unknown and the walk goes on. The test below then
    // decides: a boolean or a list selected by knowledge counts as unselected while unknown.
    if (inferred != 0 && inferred != kNotAllowedToAsk) return inferred;
  }
  // The object is fetched again, as the inference may have changed it since the block above.
  kb::ScopedObjectData obj(kq_, ref);
  if (!obj) return kFailed;
  selected = IsNodeSelected(kq_, *obj.get(), ref, infer);
  // An unknown boolean takes the outcome as its value, true for a selected node and false for an
  // unselected one. A value that is already known is not overwritten.
  if (obj->valueKind == kb::kValueBoolean && !kb::IsItemKnown(kq_, ref))
    kb::SetBooleanValue(kq_, ref, selected, true);
  return 0;
}

int16_t HierarchyWalk::Exit(int32_t serial, bool& selected) {
  selected = true;
  kb::THierarchyNode* node = Current();
  kb::TItemRef ref;
  if (!node || !kb::MakeHierarchyNodeRef(kq_, top_, *node, ref)) return kFailed;
  const int16_t status = RunNodeEvent(ref, kb::kEventOnHierarchyExit, serial, nullptr);
  kb::ScopedObjectData obj(kq_, ref);
  if (!obj) return kFailed;
  // Tested even when the event failed, but Visit looks at the status first, so a failure takes
  // precedence over a deselection. The value counts here, since the children or the exit event may
  // have changed it.
  selected = IsNodeSelected(kq_, *obj.get(), ref, true);
  return status;
}

}  // namespace

// A plain yes selects the node without looking at its value. Selection by knowledge depends on the
// value only when checkValue is set; without it, the answer says that the node may still be
// selected once its value is inferred.
bool IsNodeSelected(tKqinstance& kq, kb::TUSCObject& obj, const kb::TItemRef& ref,
                    bool checkValue) {
  const int32_t value = IsSelectedValue(obj);
  if (value == kSelectedYes) return true;
  if (value != kSelectedKnowledge) return false;
  if (!checkValue) return true;
  switch (obj.valueKind) {
    case kb::kValueBoolean: {
      bool b = false;
      // An unknown boolean counts as unselected, just like a known false.
      return kb::IsItemKnown(kq, ref) && kb::GetBooleanValue(kq, ref, b) && b;
    }
    case kb::kValueList: {
      // A single-select list selects the node as soon as its value is known, whichever it is; a
      // multi-select list needs at least one selected value.
      if (!IsMultiSelect(obj)) return kb::IsItemKnown(kq, ref);
      kb::TValueList selectedValues;
      return kb::GetSelectedValues(kq, ref, selectedValues) && selectedValues.count() > 0;
    }
    default:
      // Other kinds, such as numbers and dates, do not need a known value.
      return true;
  }
}

bool IsSelectedByKnowledge(kb::TUSCObject& obj) {
  return IsSelectedValue(obj) == kSelectedKnowledge;
}

// Blanks and tabs are dropped and the case is ignored, so "@DoSelf , 1" is found as "@DOSELF,1".
// Line breaks are kept, so a call split over two lines does not match.
bool HasDoSelf(std::string_view code) {
  std::string squeezed;
  squeezed.reserve(code.size());
  for (char c : code)
    if (c != ' ' && c != '\t') squeezed += c;
  return platform::UpperCase(squeezed).find("@DOSELF,1") != std::string::npos;
}

int16_t RunHierarchy(tKqinstance& kq, const kb::TItemId& hierarchy, bool* replayFlag) {
  std::string name;
  kb::GetItemNameById(kq, hierarchy, name);
  TraceHierarchy(kq, name, "Entered");
  kb::THierarchyNode* root = kb::GetHierarchyById(kq, hierarchy);
  if (!root) return kFailed;
  // A fresh tree: the last run's expansion and pruning are forgotten.
  const int32_t serial = root->serial;
  const kb::TItemId item = root->item;
  kb::ClearHierarchyNode(*root);
  root->serial = serial;
  root->item = item;
  root->expanded = false;
  root->instance = 1;
  root->children.clear();

  HierarchyWalk walk(kq, hierarchy, root, replayFlag);
  bool selected = true;
  // The root has no parent to prune it, so its selected flag is not used: an unselected root just
  // ends the run with status 0.
  const int16_t status = walk.Visit(hierarchy, serial, selected);
  TraceHierarchy(kq, name, "Left");
  return status;
}

}  // namespace kq::inference
