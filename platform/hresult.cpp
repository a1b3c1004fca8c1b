/*
 * Keeps at most one pending error record per thread and turns status codes into English text.
 * SetErrorInfo replaces the record that is there, and GetErrorInfo hands it out and empties the
 * slot. HResultText works from the code alone and does not touch the record.
 */
#include "platform/hresult.h"

#include <cstdio>

namespace kq::platform {
namespace {
// Thread-local, so a record must be fetched on the thread that set it.
thread_local std::optional<ErrorInfo> t_errorInfo;
}

void SetErrorInfo(ErrorInfo info) {
  t_errorInfo = std::move(info);
}

std::optional<ErrorInfo> GetErrorInfo() {
  std::optional<ErrorInfo> out = std::move(t_errorInfo);
  // Moving out of an optional leaves it engaged; without the reset a second call would return a
  // moved-from record instead of nothing.
  t_errorInfo.reset();
  return out;
}

std::string HResultText(HRESULT hr) {
  switch (hr) {
    case S_OK:
      return "The operation completed successfully.";
    case E_NOTIMPL:
      return "Not implemented.";
    case E_NOINTERFACE:
      return "No such interface supported.";
    case E_POINTER:
      return "Invalid pointer.";
    case E_FAIL:
      return "Unspecified error.";
    case E_UNEXPECTED:
      return "Catastrophic failure.";
    case E_OUTOFMEMORY:
      return "Not enough storage is available to complete this operation.";
    case E_INVALIDARG:
      return "The parameter is incorrect.";
    case DISP_E_MEMBERNOTFOUND:
      return "Member not found.";
    case DISP_E_PARAMNOTFOUND:
      return "Parameter not found.";
    case DISP_E_TYPEMISMATCH:
      return "Type mismatch.";
    case DISP_E_UNKNOWNNAME:
      return "Unknown name.";
    case DISP_E_BADVARTYPE:
      return "Bad variable type.";
    case DISP_E_EXCEPTION:
      return "Exception occurred.";
    case DISP_E_OVERFLOW:
      return "Out of present range.";
    case DISP_E_BADPARAMCOUNT:
      return "Invalid number of parameters.";
    case DISP_E_PARAMNOTOPTIONAL:
      return "Parameter not optional.";
    case CLASS_E_NOAGGREGATION:
      return "Class does not support aggregation.";
    case CLASS_E_CLASSNOTAVAILABLE:
      return "ClassFactory cannot supply requested class.";
    case REGDB_E_CLASSNOTREG:
      return "Class not registered.";
    case CO_E_CLASSSTRING:
      return "Invalid class string.";
    case CO_E_DLLNOTFOUND:
      return "DLL for class not found.";
    case CO_E_ERRORINDLL:
      return "Error in the DLL.";
    // Codes without a case, S_FALSE among them, are shown by number: S_FALSE gives "Error
    // 0x00000001."
    default:
      break;
  }
  char buf[48];
  // Failure codes are negative as int32_t; the cast gives %X the unsigned value it expects, with
  // the same 32 bits.
  std::snprintf(buf, sizeof buf, "Error 0x%08X.", static_cast<unsigned>(hr));
  return buf;
}

}  // namespace kq::platform
