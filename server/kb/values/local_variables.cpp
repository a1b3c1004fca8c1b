/*
 * Implements the linked list of a procedure run's variables. AddVariable puts each new one in
 * front with a fresh serial, and lookups walk from the head. Getters and setters first compare
 * `varType` and refuse a mismatch; for a text, Boolean or number variable a write also reaches the
 * storage LinkVariable attached. Variants can hold objects, so replacing or freeing one goes
 * through ReleaseOleVariable, which depends on the calling thread.
 */
#include "server/kb/values/local_variables.h"

#include <atomic>

#include "server/kb/items/text_scan.h"
#include "server/kb/runtime/thread_handoff.h"

namespace kq::kb {
namespace {

// Names are counted strings of at most 40 characters: longer ones are cut.
std::string_view Counted(std::string_view s) {
  // `substr` clamps the length, so a shorter name passes through unchanged.
  return s.substr(0, kVariableNameMax);
}

}  // namespace

tVariableList NewVariableList() {
  return nullptr;
}

bool AddVariable(tVariableList& list, std::string_view name, uint8_t type) {
  // Trimming comes before the cut, so leading blanks do not use up the 40 characters. Two names
  // that differ only after the 40th character count as the same variable.
  std::string_view trimmed = Counted(TrimBlanks(name));
  for (tLocalVariable* v = list; v; v = v->next)
    if (v->name == trimmed) return false;
  auto* v = new tLocalVariable;
  v->name = std::string(trimmed);
  v->varType = type;
  // One counter serves all lists, so a serial is not repeated between them. The + 1 makes the
  // first serial 1 and keeps 0 for variables made elsewhere. Relaxed order suffices because only
  // uniqueness matters.
  static std::atomic<uint64_t> lastSerial{0};
  v->serial = lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  v->next = list;
  list = v;
  return true;
}

bool FindVariable(tVariableList list, std::string_view name, tLocalVariable*& variable) {
  // Cut as in AddVariable, so an overlong name still finds its variable.
  std::string_view wanted = Counted(name);
  for (tLocalVariable* v = list; v; v = v->next)
    if (v->name == wanted) {
      variable = v;
      return true;
    }
  return false;
}

void RememberVariable(tVariableList list, std::string_view name, tVariableMemo& memo) {
  tLocalVariable* found = nullptr;
  FindVariable(list, name, found);
  memo.head = list;
  // The head is read unchecked: the list must not be empty. A miss is remembered too, as a null
  // variable.
  memo.headSerial = list->serial;
  memo.variable = found;
}

bool LinkVariable(tLocalVariable& variable, double* storage) {
  if (variable.varType != kVarNumber) return false;
  // Linking copies nothing; the storage gets its first value with the next write.
  variable.linkNumber = storage;
  return true;
}

bool LinkVariable(tLocalVariable& variable, bool* storage) {
  if (variable.varType != kVarBoolean) return false;
  variable.linkBoolean = storage;
  return true;
}

bool LinkVariable(tLocalVariable& variable, OptionalText* storage) {
  if (variable.varType != kVarText) return false;
  variable.linkText = storage;
  return true;
}

bool GetNumberVariable(const tLocalVariable& variable, double& value) {
  if (variable.varType != kVarNumber) return false;
  value = variable.number;
  return true;
}

bool GetBooleanVariable(const tLocalVariable& variable, bool& value) {
  if (variable.varType != kVarBoolean) return false;
  value = variable.boolean;
  return true;
}

bool SetBooleanVariable(tLocalVariable& variable, bool value) {
  if (variable.varType != kVarBoolean) return false;
  variable.boolean = value;
  if (variable.linkBoolean) *variable.linkBoolean = value;
  return true;
}

bool GetStringVariable(const tLocalVariable& variable, std::string& value) {
  if (variable.varType != kVarText) {
    value.clear();
    return false;
  }
  value = variable.text.value_or(std::string());
  return true;
}

bool SetStringVariable(tLocalVariable& variable, std::string_view value) {
  if (variable.varType != kVarText) return false;
  variable.text = std::string(value);
  if (variable.linkText) *variable.linkText = std::string(value);  // its own copy
  return true;
}

bool GetVariantVariable(const tLocalVariable& variable, platform::Variant& value) {
  if (variable.varType != kVarVariant) return false;
  value = variable.variant;
  return true;
}

bool SetVariantVariable(tKqinstance& kq, tLocalVariable& variable, const platform::Variant& value) {
  if (variable.varType != kVarVariant) return false;
  platform::Variant copy = value;  // taken first: the value may be the variable's own
  if (variable.variant.HoldsObject()) ReleaseOleVariable(kq, variable);
  variable.variant = std::move(copy);
  return true;
}

bool GetStringVariableField(tLocalVariable& variable, OptionalText*& field) {
  if (variable.varType != kVarText) return false;
  field = &variable.text;
  return true;
}

void ReleaseOleVariable(tKqinstance& kq, tLocalVariable& variable) {
  if (variable.varType != kVarVariant || variable.variant.IsEmpty()) return;
  // The engine thread hands the release to the caller's thread; any other
  // thread is the caller's and releases it itself.
  if (kb::RequestOleRelease(kq, variable.variant)) return;
  variable.variant.Clear();
}

void FreeVariableList(tKqinstance& kq, tVariableList& list) {
  while (tLocalVariable* v = list) {
    // The head moves on before the node is deleted, since `next` lies in the node.
    list = v->next;
    if (v->varType == kVarVariant) ReleaseOleVariable(kq, *v);
    delete v;
  }
}

}  // namespace kq::kb
