// Calling functions of other shared libraries whose signature is known only
// at run time: the library is opened with dlopen (every symbol bound at once,
// nothing added to the global namespace), the function found with dlsym, and
// called through libffi. x86-64 has one C calling convention, so a call
// interface is the result type and the argument types in order; it is
// prepared once and used for any number of calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kq::platform {

// dlopen (RTLD_NOW | RTLD_LOCAL) of a name that may come from outside (an
// environment setting, the registry file, an application). A name with a "/"
// is loaded only when it is a regular file: a FIFO would block the loader and
// a device feed it without end. A name with no "/" is searched for as the
// loader searches. Null when refused or not loaded; `why`, when given, then
// says why ("not a regular file", or the loader's own text).
void* OpenSharedLibrary(const std::string& file, std::string* why = nullptr);

// An open shared library; closed (dlclose) when the object goes. The loader
// counts opens of the same file, so each object holds one count.
class NativeLibrary {
 public:
  NativeLibrary() = default;
  ~NativeLibrary() { Close(); }
  NativeLibrary(NativeLibrary&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
  }
  NativeLibrary& operator=(NativeLibrary&& other) noexcept;
  NativeLibrary(const NativeLibrary&) = delete;
  NativeLibrary& operator=(const NativeLibrary&) = delete;

  // False when the file does not load (a name holding NUL never does). A
  // name with no "/" is searched for as the loader searches.
  bool Open(const std::string& file);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  // The address of the exported symbol; nullptr when there is none.
  void* Find(const std::string& symbol) const;

 private:
  void* handle_ = nullptr;
};

// The C types an argument or result can have here.
enum class NativeType : uint8_t { kVoid, kInt16, kInt32, kPointer };

// A prepared call interface (libffi's cif and its argument type list).
class NativeCallInterface {
 public:
  NativeCallInterface();
  ~NativeCallInterface();
  NativeCallInterface(NativeCallInterface&&) noexcept;
  NativeCallInterface& operator=(NativeCallInterface&&) noexcept;

  // False when libffi refuses the signature (kVoid is no argument type).
  bool Prepare(NativeType result, const std::vector<NativeType>& arguments);
  bool IsPrepared() const;
  size_t ArgumentCount() const;

  // Calls `function` with one pointer per argument to its value (an int16_t
  // for kInt16, an int32_t for kInt32, a void* for kPointer). The result
  // comes back in `raw`: an integer sign-extended, a pointer whole; 0 when the
  // interface is not prepared.
  void Call(void* function, void** argumentValues, uint64_t& raw) const;

 private:
  struct Prepared;
  std::unique_ptr<Prepared> prepared_;
};

}  // namespace kq::platform
