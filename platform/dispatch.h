// Late-bound dispatch: objects whose members are found by name and called
// through one entry point, as automation clients call them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hresult.h"
#include "platform/unknown.h"
#include "platform/variant.h"

namespace kq::platform {

using DISPID = int32_t;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

inline constexpr uint16_t DISPATCH_METHOD = 1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
inline constexpr uint16_t DISPATCH_PROPERTYPUTREF = 8;

inline constexpr uint32_t LOCALE_SYSTEM_DEFAULT = 0x800;
inline constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007);

// The arguments of one call, last argument first (args[0] is the last one);
// namedArgs names the first namedArgs.size() entries of args.
struct DispParams {
  std::vector<Variant> args;
  std::vector<DISPID> namedArgs;
};

// What a member that raised an error tells its caller (with DISP_E_EXCEPTION).
struct ExcepInfo {
  std::u16string source;
  std::u16string description;
  HRESULT scode = S_OK;
};

class IDispatch : public IUnknown {
 public:
  // Names compare without regard to letter case. Unknown names get
  // DISPID_UNKNOWN and the call gives DISP_E_UNKNOWNNAME.
  virtual HRESULT GetIDsOfNames(const std::u16string* names, uint32_t count, uint32_t lcid,
                                DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, uint32_t lcid, uint16_t flags, DispParams& params,
                         Variant* result, ExcepInfo* excep, uint32_t* argErr) = 0;
};

// Base of objects that publish named members. A property put must carry its
// value as the named argument DISPID_PROPERTYPUT, as automation requires.
class DispatchObject : public RefCounted<IDispatch> {
 public:
  // Arguments in the order the caller wrote them.
  using Method = std::function<Variant(std::vector<Variant>& args)>;
  using Getter = std::function<Variant(std::vector<Variant>& index)>;
  using Setter = std::function<void(std::vector<Variant>& index, const Variant& value)>;

  HRESULT GetIDsOfNames(const std::u16string* names, uint32_t count, uint32_t lcid,
                        DISPID* ids) override;
  HRESULT Invoke(DISPID id, uint32_t lcid, uint16_t flags, DispParams& params, Variant* result,
                 ExcepInfo* excep, uint32_t* argErr) override;

 protected:
  // Members raise OleException (or any std::exception) to fail; the text
  // reaches the caller through ExcepInfo.
  DISPID AddMethod(std::string_view name, Method method);
  DISPID AddProperty(std::string_view name, Getter get, Setter put = nullptr);

 private:
  struct Member {
    std::string name;
    Method method;
    Getter get;
    Setter put;
  };
  std::vector<Member> members_;  // DISPID = index + 1; 0 stays the default member
};

// Client side: finds the member by name and invokes it with the arguments in
// written order (a property put's value last, named as the put's value).
// Failures raise OleException with the object's own text when it gave one,
// else the system's text for the status.
Variant InvokeByName(IDispatch* object, std::string_view name, uint16_t flags,
                     std::vector<Variant> args = {});
void PutByName(IDispatch* object, std::string_view name, const Variant& value);

}  // namespace kq::platform
