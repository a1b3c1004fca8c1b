// `kqrun call SCRIPT`: drives the server object by member name, one call a
// script line, as a late-binding client does (GetIDsOfNames, then Invoke).
//
//   Member<TAB>arg...                     a method (DISPATCH_METHOD)
//   get<TAB>Property[<TAB>index...]        a property read
//   put<TAB>Property[<TAB>index...]<TAB>value
//
// Each argument is one JSON value; `&` before it passes it by reference. A
// field that begins with `#` starts a comment to the end of the line; blank
// lines are skipped. Each call prints
//   Member<TAB>ok<TAB>result[<TAB>by-reference value...]   or
//   Member<TAB>error<TAB>"0xHHHHHHHH"<TAB>"description"
// with the values as JSON, and the script goes on after a failed call.
#pragma once

#include <string>

namespace kq::kqrun {

// SCRIPT is a file, or "-" for standard input. Exit status 0 when every line
// ran; 1 when the script cannot be read, a line cannot be parsed
// ("error<TAB>line N<TAB>message", and the script stops there) or the server
// object cannot be created.
int CommandCall(const std::string& script);

}  // namespace kq::kqrun
