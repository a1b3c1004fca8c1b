// The family of command-procedure variables (kind 4): the reference holds
// the variable itself. The only file of kb that knows the variable record.
#include "server/kb/items/item_table.h"
#include "server/kb/values/local_variables.h"
#include "server/kb/values/value_families.h"

namespace kq::kb::detail {

// The && stops before the pointer is followed, so a reference without a variable answers false and
// leaves `number` alone. The boolean and variant readers work the same way.
bool ReadVariableNumber(const TItemRef& ref, double& number) {
  return ref.variable && kb::GetNumberVariable(*ref.variable, number);
}

bool ReadVariableBoolean(const TItemRef& ref, bool& value) {
  return ref.variable && kb::GetBooleanVariable(*ref.variable, value);
}

bool ReadVariableText(const TItemRef& ref, std::string& text) {
  if (!ref.variable) return false;
  // Emptied before the getter runs, so a getter that fails without writing does not leave the
  // caller's earlier text behind. With no variable the function has already returned and the text
  // is untouched.
  text.clear();
  return kb::GetStringVariable(*ref.variable, text);
}

bool ReadVariableVariant(const TItemRef& ref, platform::Variant& value) {
  return ref.variable && kb::GetVariantVariable(*ref.variable, value);
}

bool ReadVariableTextField(const TItemRef& ref, std::optional<std::string>*& field) {
  return ref.variable && kb::GetStringVariableField(*ref.variable, field);
}

void ReadVariableName(const TItemRef& ref, std::string& name) {
  if (ref.variable) name = ref.variable->name;
}

// A write through a reference without a variable is dropped silently; the caller gets no sign of
// it.
void WriteVariableBoolean(const TItemRef& ref, bool value) {
  if (ref.variable) kb::SetBooleanVariable(*ref.variable, value);
}

void WriteVariableText(const TItemRef& ref, std::string_view text) {
  if (ref.variable) kb::SetStringVariable(*ref.variable, text);
}

void WriteVariableVariant(tKqinstance& kq, const TItemRef& ref, const platform::Variant& value) {
  if (ref.variable) kb::SetVariantVariable(kq, *ref.variable, value);
}

void ReleaseVariableVariant(tKqinstance& kq, const TItemRef& ref) {
  if (ref.variable) kb::ReleaseOleVariable(kq, *ref.variable);
}

uint32_t VariableTypeFlags(const TItemRef& ref) {
  if (!ref.variable) return kTypeVariable;
  switch (ref.variable->varType) {
    case kb::kVarNumber:
      // Returned as a complete mask, while the other cases add their type bits to kTypeVariable or
      // return it alone.
      return 0x26000000;
    case kb::kVarText:
      return kTypeVariable | 0x48000000;
    case kb::kVarVariant:
      return kTypeVariable | kTypeVariant;
    case kb::kVarBoolean:
      return kTypeVariable | kTypeBoolean;
    default:
      return kTypeVariable;
  }
}

bool FindVariableByName(kb::tLocalVariable* variables, std::string_view name, TItemRef& ref) {
  kb::tLocalVariable* v = nullptr;
  if (!variables || !kb::FindVariable(variables, name, v)) return false;
  // The reference points at the list's own variable, so writes through it change that variable and
  // it must not outlive it. When the name is not found, `ref` keeps its old contents.
  MakeVariableRef(v, ref);
  return true;
}

}  // namespace kq::kb::detail
