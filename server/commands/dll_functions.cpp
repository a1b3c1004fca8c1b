/*
 * Keeps the declared library functions as a singly linked list in the instance's backend state,
 * newest first, and carries calls through them. A record is made empty, given its parameter types,
 * result type and flags, and then loaded, which turns the type codes into a prepared call
 * interface. For a call the parameter buffers are filled by the caller, CallDllFunction passes
 * them on and writes by-address values back, and ReleaseDllBuffers drops them while the
 * declaration stays usable. The type codes steer several switches here (argument, result, buffer
 * size, write-back, reading the result), which have to agree with each other.
 */
#include "server/commands/dll_functions.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/paths.h"
#include "server/commands/backend_state.h"
#include "server/kb/values/item_values_write.h"

namespace kq::commands {

namespace {

// Folds only a to z, whatever the locale: "beep1" equals "BEEP1", while letters outside ASCII must
// match byte for byte.
bool SameAsciiName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// A std::string may carry a NUL in its middle, where a C interface would stop reading: "a", NUL,
// "b" would be taken as "a".
bool HoldsNul(std::string_view s) {
  return s.find('\0') != std::string_view::npos;
}

// Text and the by-address types travel as pointers, so they share the default.
platform::NativeType ArgumentType(uint16_t type) {
  switch (type) {
    case kDllShort:
      return platform::NativeType::kInt16;
    case kDllLong:
      return platform::NativeType::kInt32;
    default:
      return platform::NativeType::kPointer;
  }
}

platform::NativeType ResultType(uint16_t type) {
  switch (type) {
    case kDllNoResult:
      return platform::NativeType::kVoid;
    // A 16-bit result is the low half of the 32-bit return value.
    case kDllShort:
    case kDllLong:
      return platform::NativeType::kInt32;
    default:
      return platform::NativeType::kPointer;
  }
}

// The least size CallDllFunction accepts for a parameter's buffer. An unknown type gives 0, so
// that only a missing buffer is refused.
size_t BufferSizeOf(uint16_t type) {
  switch (type) {
    case kDllText:
      return kDllTextBufferSize;
    case kDllDoubleRef:
      return sizeof(double);
    case kDllShort:
    case kDllShortRef:
      return sizeof(int16_t);
    case kDllLong:
    case kDllLongRef:
      return sizeof(int32_t);
    default:
      return 0;
  }
}

// A number a library hands back becomes an item's value; items never hold
// NaN or an infinity.
double FiniteNumber(double value) {
  if (std::isnan(value)) return 0;
  if (std::isinf(value)) return value > 0 ? DBL_MAX : -DBL_MAX;
  return value;
}

// Copies the bytes because an address that comes from a library need not be aligned for T. A null
// address yields 0.
template <typename T>
T ReadAt(const void* address) {
  T value{};
  if (address) std::memcpy(&value, address, sizeof value);
  return value;
}

// By-value types end in the default branch: the callee had only a copy, so a bound item keeps its
// value.
void WriteBack(tKqinstance& kq, const tDllParam& p) {
  if (p.boundItem.kind == 0 || !p.value) return;
  switch (p.type) {
    case kDllText:
      // The text ends at the first NUL or, without one, at the buffer's size, so the read stays
      // inside the buffer.
      kb::SetValueFromText(kq, p.boundItem,
                           std::string(p.value.get(), ::strnlen(p.value.get(), p.valueSize)),
                           false);
      break;
    case kDllDoubleRef:
      kb::SetNumericValue(kq, p.boundItem, true, false,
                          FiniteNumber(ReadAt<double>(p.value.get())));
      break;
    case kDllShortRef:
      kb::SetNumericValue(kq, p.boundItem, true, false, ReadAt<int16_t>(p.value.get()));
      break;
    case kDllLongRef:
      kb::SetNumericValue(kq, p.boundItem, true, false, ReadAt<int32_t>(p.value.get()));
      break;
    default:
      break;
  }
}

}  // namespace

// The limits are tested before the cast because converting a double outside the target range is
// undefined. 40000 gives 32767, -1.9 gives -1.
int16_t ClampToShort(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -32768.0) return -32768;
  if (value >= 32767.0) return 32767;
  return static_cast<int16_t>(std::trunc(value));
}

// Both limits are exact as doubles, so 2147483646.9 still reaches the cast and gives 2147483646.
int32_t ClampToLong(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0) return INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(std::trunc(value));
}

void InitDllFunctions(tKqinstance& kq) {
  FreeDllFunctions(kq);
}

// The record takes over the old head as its successor. It lives on the heap, so the returned
// reference stays valid until the record is freed, however many are added later.
tDllFunction& NewDllFunction(tKqinstance& kq) {
  auto record = std::make_unique<tDllFunction>();
  std::unique_ptr<tDllFunction>& list = Backends(kq).dllFunctions;
  record->next = std::move(list);
  list = std::move(record);
  return *list;
}

// A parameter added after loading makes the count differ from the prepared interface, and
// CallDllFunction refuses until the function is loaded again.
void AddDllParam(tKqinstance&, tDllFunction& function, uint16_t type) {
  tDllParam p;
  p.type = type;
  function.params.push_back(std::move(p));
}

void SetDllResultType(tDllFunction& function, uint16_t type) {
  function.resultType = type;
}

void SetDllCallFlags(tDllFunction& function, uint16_t flags) {
  function.callFlags = flags;
}

bool LoadDllFunction(tDllFunction& function) {
  // A repeated load starts by dropping the earlier one, so a refusal further down leaves nothing
  // of it behind.
  function.module.Close();
  function.entry = nullptr;
  function.callInterface = platform::NativeCallInterface();
  // A name the record cannot hold is refused, never cut: a cut name would
  // load another library or find another function.
  const std::string& library = function.libraryName;
  if (library.empty() || library.size() > kDllLibraryNameMax || HoldsNul(library) ||
      function.functionName.empty() || function.functionName.size() > kDllFunctionNameMax ||
      HoldsNul(function.functionName))
    return false;
  std::string file = library;
  if (library.find_first_of("\\/") != std::string::npos &&
      !platform::ApplicationFilePath(library, file))
    return false;
  std::vector<platform::NativeType> arguments;
  for (const tDllParam& p : function.params) arguments.push_back(ArgumentType(p.type));
  // The order is fixed: Find needs the open module, and Prepare comes last. When any step fails,
  // entry is cleared too, since it would point into a closed library.
  if (!function.module.Open(file) ||
      !(function.entry = function.module.Find(function.functionName)) ||
      !function.callInterface.Prepare(ResultType(function.resultType), arguments)) {
    function.entry = nullptr;
    function.module.Close();
    return false;
  }
  return true;
}

// The search starts at the newest record, so of two declarations with the same name the later one
// is found.
tDllFunction* FindDllFunction(tKqinstance& kq, std::string_view name) {
  for (tDllFunction* f = Backends(kq).dllFunctions.get(); f; f = f->next.get())
    if (SameAsciiName(f->functionName, name)) return f;
  return nullptr;
}

// Both outputs are cleared first, so a refused call leaves an empty text and 0.
bool CallDllFunction(tKqinstance& kq, tDllFunction& function, std::string& text, double& number) {
  text.clear();
  number = 0;
  const size_t n = function.params.size();
  if (!function.entry || !function.callInterface.IsPrepared() ||
      function.callInterface.ArgumentCount() != n)
    return false;
  // libffi wants pointers to the argument values. For a by-value integer that is the buffer
  // itself; for the other types the value is the buffer's address, which needs a slot of its own
  // to point at. The vectors get their full size here, so &addresses[i] stays valid.
  std::vector<void*> addresses(n), values(n);
  for (size_t i = 0; i < n; ++i) {
    tDllParam& p = function.params[i];
    if (!p.value || p.valueSize < BufferSizeOf(p.type)) return false;
    if (p.type == kDllShort || p.type == kDllLong) {
      values[i] = p.value.get();
    } else {
      addresses[i] = p.value.get();
      values[i] = &addresses[i];
    }
  }
  uint64_t raw = 0;
  function.callInterface.Call(function.entry, values.data(), raw);

  // Runs in declaration order: if two parameters are bound to one item, the later one's value
  // remains.
  for (const tDllParam& p : function.params) WriteBack(kq, p);

  const auto address = reinterpret_cast<const char*>(static_cast<uintptr_t>(raw));
  switch (function.resultType) {
    case kDllText:
      // Copied at once, because the address may lie in one of the parameter buffers, which
      // ReleaseDllBuffers frees.
      if (address) text.assign(address, ::strnlen(address, kDllTextArea));
      break;
    case kDllDoubleRef:
      number = FiniteNumber(ReadAt<double>(address));
      break;
    case kDllShort:
      // Only the low 16 bits count and their top bit is the sign: 0x1FFFF gives 0xFFFF, that is
      // -1.
      number = static_cast<int16_t>(static_cast<uint16_t>(raw & 0xFFFF));
      break;
    case kDllShortRef:
      number = ReadAt<int16_t>(address);
      break;
    case kDllLong:
      number = static_cast<int32_t>(static_cast<uint32_t>(raw & 0xFFFFFFFF));
      break;
    case kDllLongRef:
      number = ReadAt<int32_t>(address);
      break;
    default:
      break;
  }
  return true;
}

// Parameter types, the loaded library and the entry point stay, so the next call only has to fill
// new buffers.
void ReleaseDllBuffers(tDllFunction& function) {
  for (tDllParam& p : function.params) {
    p.value.reset();
    p.valueSize = 0;
    p.boundItem = kb::TItemRef();
  }
  function.resultItem = kb::TItemRef();
}

// `link` walks over the owning pointers rather than the records, so the head and a record further
// down are unhooked in the same way.
void FreeDllFunction(tKqinstance& kq, tDllFunction* function) {
  for (std::unique_ptr<tDllFunction>* link = &Backends(kq).dllFunctions; *link;
       link = &(*link)->next) {
    if (link->get() == function) {
      // Holds the record while its successor moves into its place; otherwise the rest of the list
      // would be freed with it.
      std::unique_ptr<tDllFunction> gone = std::move(*link);
      *link = std::move(gone->next);
      return;
    }
  }
}

void FreeDllFunctions(tKqinstance& kq) {
  // One at a time, so that a long list is not freed by deep recursion.
  std::unique_ptr<tDllFunction>& list = Backends(kq).dllFunctions;
  while (list) {
    // Taking the head out empties `list`, and the next line puts the remainder back. The head then
    // dies with no successor attached.
    std::unique_ptr<tDllFunction> head = std::move(list);
    list = std::move(head->next);
  }
}

}  // namespace kq::commands
