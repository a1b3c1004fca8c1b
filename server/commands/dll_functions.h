// The external library functions that a running application has declared
// with DLLOPEN. Only the list and its look-up by name are here so far; the
// parameters, the loading of the library and the call come with the external
// call back end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "server/proclang/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::commands {

inline constexpr size_t kDllLibraryNameMax = 400;
inline constexpr size_t kDllFunctionNameMax = 40;

struct tDllFunction {
  std::string libraryName;   // at most 400
  std::string functionName;  // at most 40; also the name procedures call it by
  uint16_t resultType = 0;
  uint16_t callFlags = 0;
  std::unique_ptr<tDllFunction> next;
};

// Empties the list.
void InitDllFunctions(tKqinstance& kq);
// A new record with empty names at the front of the list.
tDllFunction& NewDllFunction(tKqinstance& kq);
// FindDllFunction, the look-up by name, is declared in
// server/proclang/upcalls.h.
// Removes the record from the list; a record not in the list is left alone.
void FreeDllFunction(tKqinstance& kq, tDllFunction* function);
// The lifecycle's reset and free: the declarations of a run are forgotten.
void FreeDllFunctions(tKqinstance& kq);

}  // namespace kq::commands
