// Whether a run of a compiled Basic-like form is a function of its variables'
// values alone, so that whoever runs it the same way may keep its outcomes.
#pragma once

#include "server/proclang/basic_types.h"

namespace kq::proclang {

// True when running the form reads nothing but its variables (bound or not),
// its constants and its parameters, and changes nothing but its unbound
// variables and its result: it assigns no bound variable, calls no procedure
// or method, reads no item element by index and uses no built-in that reads
// the clock, the random generator or the locale, or opens a message box.
// Decided from the statement trees with an allow-list, so that anything not
// known to be harmless counts as not self-contained. Kept in the form's run
// memo once decided.
bool RunsOnVariablesAlone(tTokenisation& rec);

// The run memo of the form, made on first use.
tRunMemo& RunMemoOf(tTokenisation& rec);

// The values of every variable of the form, in stack order, as one key;
// false when a variable holds an array (no key is made for those).
bool EncodeVariableValues(const tTokenisation& rec, std::string& key);

}  // namespace kq::proclang
