// HRESULT values and the per-thread error information that an interface
// method leaves for its caller. The numbers are those of Windows, so that a
// status that crosses the dispatch boundary means what the caller expects.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace kq::platform {

using HRESULT = int32_t;

inline constexpr bool Succeeded(HRESULT hr) {
  return hr >= 0;
}
inline constexpr bool Failed(HRESULT hr) {
  return hr < 0;
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006);
inline constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000A);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x8002000F);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9);

// The error information a failing method leaves on its thread (what
// SetErrorInfo/GetErrorInfo carry on Windows).
struct ErrorInfo {
  std::u16string source;
  std::u16string description;
};

void SetErrorInfo(ErrorInfo info);
// Takes the thread's error information; a second call gives nothing.
std::optional<ErrorInfo> GetErrorInfo();

// The system's text for a status, as shown when an object gave none.
std::string HResultText(HRESULT hr);

// A failed automation call, carried as an exception on the caller's side.
// what() is engine text; the object's own description, when it gave one,
// stays whole in described() (it may name a file engine text cannot hold).
class OleException : public std::runtime_error {
 public:
  OleException(HRESULT hr, const std::string& message) : std::runtime_error(message), hr_(hr) {}
  OleException(HRESULT hr, const std::string& message, std::u16string described)
      : std::runtime_error(message), hr_(hr), described_(std::move(described)) {}
  HRESULT code() const { return hr_; }
  // Empty when the failure carried no description of the object's.
  const std::u16string& described() const { return described_; }

 private:
  HRESULT hr_;
  std::u16string described_;
};

}  // namespace kq::platform
