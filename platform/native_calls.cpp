/*
 * Loads shared libraries and calls their functions through signatures built at run time. A caller
 * opens a NativeLibrary, gets an address from Find, describes the signature once with Prepare and
 * then uses Call as often as needed. The library must stay open while addresses found in it are in
 * use.
 */
#include "platform/native_calls.h"

#include <dlfcn.h>
#include <ffi.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/whole_files.h"

namespace kq::platform {

void* OpenSharedLibrary(const std::string& file, std::string* why) {
  const auto refuse = [&](std::string text) -> void* {
    if (why) *why = std::move(text);
    return nullptr;
  };
  // A name cut at an embedded NUL would load another library.
  if (file.empty() || file.find('\0') != std::string::npos) return refuse("no library named");
  // stat follows symbolic links, so a link to a regular file passes. A bare name skips the check
  // because only the loader knows which file it will find.
  if (file.find('/') != std::string::npos) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return refuse(file + ": " + ErrnoText(errno));
    if (!S_ISREG(info.st_mode))
      return refuse(file + ": " + (S_ISDIR(info.st_mode) ? "is a folder" : "not a regular file"));
  }
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = ::dlerror();
    return refuse(error ? error : "cannot be loaded");
  }
  return handle;
}

NativeLibrary& NativeLibrary::operator=(NativeLibrary&& other) noexcept {
  if (this != &other) {
    // Gives back the count held so far before taking over the other's; the self check above keeps
    // an object from closing the handle it is about to keep.
    Close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

bool NativeLibrary::Open(const std::string& file) {
  // The old library goes first, so a failed Open leaves the object closed and not on its former
  // library.
  Close();
  handle_ = OpenSharedLibrary(file);
  return handle_ != nullptr;
}

void NativeLibrary::Close() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

void* NativeLibrary::Find(const std::string& symbol) const {
  if (!handle_ || symbol.empty() || symbol.find('\0') != std::string::npos) return nullptr;
  return ::dlsym(handle_, symbol.c_str());
}

namespace {

ffi_type* FfiType(NativeType type) {
  switch (type) {
    case NativeType::kVoid:
      return &ffi_type_void;
    case NativeType::kInt16:
      return &ffi_type_sint16;
    case NativeType::kInt32:
      return &ffi_type_sint32;
    case NativeType::kPointer:
      return &ffi_type_pointer;
  }
  return nullptr;
}

}  // namespace

// Lives on the heap, so moving the interface leaves the cif and the type list it points into where
// they are.
struct NativeCallInterface::Prepared {
  ffi_cif cif{};
  std::vector<ffi_type*> argumentTypes;  // the cif points into it
  NativeType result = NativeType::kVoid;
};

// Defaulted here and not in the header because unique_ptr needs the complete Prepared to destroy
// it.
NativeCallInterface::NativeCallInterface() = default;
NativeCallInterface::~NativeCallInterface() = default;
NativeCallInterface::NativeCallInterface(NativeCallInterface&&) noexcept = default;
NativeCallInterface& NativeCallInterface::operator=(NativeCallInterface&&) noexcept = default;

bool NativeCallInterface::Prepare(NativeType result, const std::vector<NativeType>& arguments) {
  // Dropped first and replaced only on full success: after a false return the interface is
  // unprepared, even if it was prepared before.
  prepared_.reset();
  auto p = std::make_unique<Prepared>();
  p->result = result;
  p->argumentTypes.reserve(arguments.size());
  for (NativeType t : arguments) {
    if (t == NativeType::kVoid) return false;
    p->argumentTypes.push_back(FfiType(t));
  }
  if (ffi_prep_cif(&p->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(p->argumentTypes.size()),
                   FfiType(result),
                   p->argumentTypes.empty() ? nullptr : p->argumentTypes.data()) != FFI_OK)
    return false;
  prepared_ = std::move(p);
  return true;
}

bool NativeCallInterface::IsPrepared() const {
  return prepared_ != nullptr;
}

size_t NativeCallInterface::ArgumentCount() const {
  // Zero also when unprepared; IsPrepared tells that apart from a signature without arguments.
  return prepared_ ? prepared_->argumentTypes.size() : 0;
}

// argumentValues needs ArgumentCount entries in the prepared order, as nothing here can check
// them. An int16_t result of -1 arrives as 0xFFFFFFFFFFFFFFFF; a void function leaves raw at 0.
void NativeCallInterface::Call(void* function, void** argumentValues, uint64_t& raw) const {
  // libffi writes a full register (ffi_arg) for integer and pointer results.
  static_assert(sizeof(ffi_arg) <= sizeof(uint64_t));
  raw = 0;
  if (!prepared_ || !function) return;
  ffi_arg value = 0;
  ffi_call(&prepared_->cif, FFI_FN(function), &value, argumentValues);
  raw = static_cast<uint64_t>(value);
}

}  // namespace kq::platform
