// The variables that a command procedure declares with DIM. They sit with
// the values because item references name them and the value readers and
// writers reach them like any other item.
//
// Variables live in a singly linked list owned by one run of a procedure; new
// ones go to the front. A variable may be linked to storage outside the list,
// which then receives every write: a parameter declared by reference writes
// back into the caller's argument that way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/variant.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

inline constexpr size_t kVariableNameMax = 40;

enum : uint8_t {
  kVarNumber = 0,
  kVarText = 1,
  kVarVariant = 2,
  kVarBoolean = 3,
};

// A text that may be absent ("nil"): variables and arguments hold their texts
// this way, and linked text storage is one of these.
using OptionalText = std::optional<std::string>;

struct tLocalVariable {
  std::string name;  // as declared, trimmed, at most 40 characters, case kept
  tLocalVariable* next = nullptr;
  // Unique to each variable AddVariable makes (0 for any other): a list whose
  // head still has the serial it had is the same list, whatever memory the
  // allocator handed out since, so a name found in it once is found again.
  uint64_t serial = 0;
  // Outside storage of the variable's type that receives every write; only
  // one of them is set, and only for number, Boolean and text variables.
  double* linkNumber = nullptr;
  bool* linkBoolean = nullptr;
  OptionalText* linkText = nullptr;
  uint8_t varType = kVarNumber;
  double number = 0;
  OptionalText text;  // nullopt is the empty text
  platform::Variant variant;
  bool boolean = false;
};

// The head of a list: nullptr when empty.
using tVariableList = tLocalVariable*;

tVariableList NewVariableList();
// False when a variable of that name (exactly, after trimming) exists.
bool AddVariable(tVariableList& list, std::string_view name, uint8_t type);
// Exact match, letter case counting; the name is not trimmed here.
bool FindVariable(tVariableList list, std::string_view name, tLocalVariable*& variable);

// What a name found in a list the last time it was looked up. Variables are
// only ever added in front, so while the list's head is the same variable
// (its serial) the name finds the same one again: evaluators that meet one
// name over and over look it up only when the list has changed.
struct tVariableMemo {
  const tLocalVariable* head = nullptr;
  uint64_t headSerial = 0;
  tLocalVariable* variable = nullptr;  // null: the name found none
};

void RememberVariable(tVariableList list, std::string_view name, tVariableMemo& memo);

// FindVariable through `memo`; the list must be one AddVariable made (its
// head has a serial). Null when no variable has that name.
inline tLocalVariable* FindRememberedVariable(tVariableList list, std::string_view name,
                                              tVariableMemo& memo) {
  if (memo.head != list || memo.headSerial != list->serial) RememberVariable(list, name, memo);
  return memo.variable;
}

// Link the variable to outside storage of its own type. False when the
// storage's type is not the variable's (Variant variables are never linked).
bool LinkVariable(tLocalVariable& variable, double* storage);
bool LinkVariable(tLocalVariable& variable, bool* storage);
bool LinkVariable(tLocalVariable& variable, OptionalText* storage);

// Getters and setters return false and do nothing when the variable has
// another type (a string getter then gives the empty text).
bool GetNumberVariable(const tLocalVariable& variable, double& value);
// Inline: loops of command procedures write numbers all the time.
inline bool SetNumberVariable(tLocalVariable& variable, double value) {
  if (variable.varType != kVarNumber) return false;
  variable.number = value;
  if (variable.linkNumber) *variable.linkNumber = value;
  return true;
}
bool GetBooleanVariable(const tLocalVariable& variable, bool& value);
bool SetBooleanVariable(tLocalVariable& variable, bool value);
bool GetStringVariable(const tLocalVariable& variable, std::string& value);
bool SetStringVariable(tLocalVariable& variable, std::string_view value);
bool GetVariantVariable(const tLocalVariable& variable, platform::Variant& value);  // a copy
// Releases the object the variable held (through ReleaseOleVariable) first.
bool SetVariantVariable(tKqinstance& kq, tLocalVariable& variable, const platform::Variant& value);
// The address of a text variable's text, for replacing it in place.
bool GetStringVariableField(tLocalVariable& variable, OptionalText*& field);

// Releases what a Variant variable holds. Objects may be released only on the
// thread that serves the server object's calls: on the engine thread the
// release is handed to that thread as an "OLE" request.
void ReleaseOleVariable(tKqinstance& kq, tLocalVariable& variable);

// Frees every variable (texts, objects through ReleaseOleVariable); linked
// storage is not touched. The head ends empty.
void FreeVariableList(tKqinstance& kq, tVariableList& list);

}  // namespace kq::kb
