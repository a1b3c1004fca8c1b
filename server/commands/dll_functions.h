// The external library functions that a running application has declared
// with DLLOPEN: the list of declarations, loading a library and finding the
// entry point, the call with typed arguments and the write-back of arguments
// passed by address. The commands that declare, call and drop functions are
// in dll_commands.h.
//
// The library is opened with dlopen and the function called through libffi.
// x86-64 has one calling convention, so the convention letter is kept in the
// call flags but every call passes the arguments in declaration order; a
// 16-bit value ("I") is passed as a C short.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native_calls.h"
#include "server/kb/items/item_ref.h"
#include "server/proclang/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::commands {

inline constexpr size_t kDllLibraryNameMax = 400;
inline constexpr size_t kDllFunctionNameMax = 40;

// Type codes of parameters and results (0: no result).
enum : uint16_t {
  kDllNoResult = 0,
  kDllText = 1,       // "S": address of a NUL-terminated text
  kDllDoubleRef = 2,  // "*N": address of an 8-byte float
  kDllShort = 3,      // "I": 16-bit integer by value
  kDllShortRef = 4,   // "*I"
  kDllLong = 5,       // "L": 32-bit integer by value
  kDllLongRef = 6,    // "*L"
};

// Call flags as the convention letter gives them: "P" (or none) 1, "S" 0,
// "C" 2. Only recorded: the call itself has one convention here.
enum : uint16_t {
  kDllCallInOrder = 1,
  kDllCallerCleans = 2,
};

// A text argument's buffer: the callee may write this many bytes, whatever
// the argument's own length, and a guard NUL follows them so that the text
// read back always ends inside the buffer.
inline constexpr size_t kDllTextArea = 65536;
inline constexpr size_t kDllTextBufferSize = kDllTextArea + 1;

struct tDllParam {
  uint16_t type = 0;
  kb::TItemRef boundItem;  // written back after the call; kind 0 for none
  std::unique_ptr<char[]> value;
  size_t valueSize = 0;  // 0: no buffer
};

struct tDllFunction {
  std::string libraryName;        // at most 400
  std::string functionName;       // at most 40; also the name procedures call it by
  std::vector<tDllParam> params;  // in declaration order
  uint16_t resultType = kDllNoResult;
  kb::TItemRef resultItem;  // set for one call by the calling statement
  uint16_t callFlags = 0;
  platform::NativeLibrary module;
  void* entry = nullptr;
  // Prepared when the function is loaded, once for every call.
  platform::NativeCallInterface callInterface;
  std::unique_ptr<tDllFunction> next;
};

// Empties the list.
void InitDllFunctions(tKqinstance& kq);
// A new record with empty names at the front of the list.
tDllFunction& NewDllFunction(tKqinstance& kq);
// Appends a parameter of type 1..6 with no bound item and no buffer.
void AddDllParam(tKqinstance& kq, tDllFunction& function, uint16_t type);
void SetDllResultType(tDllFunction& function, uint16_t type);
void SetDllCallFlags(tDllFunction& function, uint16_t flags);
// Opens the library and finds the function under its exact spelling, then
// prepares the call interface from the parameter and result types, so those
// must be set first. False, with nothing held, when a name is too long or
// holds NUL, the library does not load or does not export the function. A
// library name with a "\" or "/" goes through the path layer; a bare name is
// searched for as the system loader searches.
bool LoadDllFunction(tDllFunction& function);
// FindDllFunction, the look-up by name, is declared in
// server/proclang/upcalls.h.

// One call. Every parameter's buffer must be filled (kDllTextBufferSize bytes
// at least for a text). After the call the buffers of text and by-address
// parameters are written back into their bound items; the result comes back
// as text (type 1; a null address is empty text, the read is bounded) or as
// a number (the others; a null address reads as 0). False, calling nothing,
// when the function is not loaded or a buffer is missing.
bool CallDllFunction(tKqinstance& kq, tDllFunction& function, std::string& text, double& number);
// Frees every parameter's buffer and clears the bound items and the result
// item: an item bound for one call (a procedure's variable among them) may
// not outlive it.
void ReleaseDllBuffers(tDllFunction& function);
// Removes the record from the list and frees it with its library load and
// buffers; a record not in the list is left alone.
void FreeDllFunction(tKqinstance& kq, tDllFunction* function);
// The lifecycle's reset and free: the declarations of a run are forgotten.
void FreeDllFunctions(tKqinstance& kq);

// A number read from an item or an expression as the 16- and 32-bit
// parameters take it: NaN is 0, the value is held in the type's range, then
// truncated toward zero.
int16_t ClampToShort(double value);
int32_t ClampToLong(double value);

}  // namespace kq::commands
