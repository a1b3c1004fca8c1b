/*
 * Carries calls by name between a caller and an object that holds its members as callables. The
 * client helpers turn a name into an id with GetIDsOfNames, pack the arguments last first and call
 * Invoke, which puts them back in written order and runs the member. A C++ exception from the
 * member becomes a status and an ExcepInfo there, and the client side turns these back into an
 * OleException.
 */
#include "platform/dispatch.h"

#include <exception>

#include "platform/text_case.h"
#include "platform/text_encoding.h"

namespace kq::platform {

// The id is the list's new size, so the first member gets 1. Members are only appended, which
// keeps ids already given out valid.
DISPID DispatchObject::AddMethod(std::string_view name, Method method) {
  members_.push_back({std::string(name), std::move(method), nullptr, nullptr});
  return static_cast<DISPID>(members_.size());
}

DISPID DispatchObject::AddProperty(std::string_view name, Getter get, Setter put) {
  members_.push_back({std::string(name), nullptr, std::move(get), std::move(put)});
  return static_cast<DISPID>(members_.size());
}

HRESULT DispatchObject::GetIDsOfNames(const std::u16string* names, uint32_t count, uint32_t,
                                      DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  HRESULT hr = S_OK;
  for (uint32_t i = 0; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    // Only the member name (the first) is looked up; argument names are not
    // published by these objects.
    if (i > 0) {
      hr = DISP_E_UNKNOWNNAME;
      continue;
    }
    std::string wanted = WideToString(names[i]);
    // The scan runs on after a match, so of two members with equal names the one added later is
    // found.
    for (size_t m = 0; m < members_.size(); ++m)
      if (EqualsNoCase(members_[m].name, wanted)) ids[i] = static_cast<DISPID>(m + 1);
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispatchObject::Invoke(DISPID id, uint32_t, uint16_t flags, DispParams& params,
                               Variant* result, ExcepInfo* excep, uint32_t* argErr) {
  if (id < 1 || static_cast<size_t>(id) > members_.size()) return DISP_E_MEMBERNOTFOUND;
  // This refers into members_, so a running member must not add members: growth could move the
  // callable being executed.
  Member& m = members_[id - 1];
  bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  size_t named = params.namedArgs.size();
  if (named > params.args.size()) return E_INVALIDARG;
  if (put) {
    // The value travels as the one named argument; the rest are indexes.
    if (named != 1 || params.namedArgs[0] != DISPID_PROPERTYPUT) return DISP_E_PARAMNOTFOUND;
    if (!m.put) return DISP_E_MEMBERNOTFOUND;
  } else {
    if (named != 0) return DISP_E_NONAMEDARGS;
    // A call may carry both the method and the get flag; the kind of member then decides which
    // applies.
    bool method = (flags & DISPATCH_METHOD) && m.method;
    bool get = (flags & DISPATCH_PROPERTYGET) && m.get;
    if (!method && !get) return DISP_E_MEMBERNOTFOUND;
  }
  // Restores written order and leaves out a put's value, which is args[0]. For a put with indexes
  // i, j and value v, params.args is {v, j, i} and this gives {i, j}. The check above for one
  // named argument guarantees that args[0] exists.
  std::vector<Variant> args(params.args.rbegin(), params.args.rend() - (put ? 1 : 0));
  try {
    Variant out;
    if (put) {
      m.put(args, params.args[0]);
    } else if ((flags & DISPATCH_METHOD) && m.method) {
      out = m.method(args);
    } else {
      out = m.get(args);
    }
    // A by-reference argument the member changed is written back by the
    // member itself through AssignByRef.
    if (result) *result = std::move(out);
    return S_OK;
  } catch (const OleException& e) {
    // This handler comes before the general one so that the exception's own code reaches the
    // caller; other exceptions are reported as E_FAIL.
    if (excep) *excep = {u"", StringToWide(e.what()), e.code()};
  } catch (const std::exception& e) {
    if (excep) *excep = {u"", StringToWide(e.what()), E_FAIL};
  }
  if (argErr) *argErr = 0;
  return DISP_E_EXCEPTION;
}

namespace {
// Uses the object's text only for DISP_E_EXCEPTION with a description; other failures get the text
// for the status. If the object left scode at S_OK, the exception carries hr instead, so a failure
// never travels with a success code.
[[noreturn]] void RaiseCallFailure(HRESULT hr, const ExcepInfo& excep) {
  if (hr == DISP_E_EXCEPTION && !excep.description.empty())
    throw OleException(Failed(excep.scode) ? excep.scode : hr, WideToString(excep.description),
                       excep.description);
  throw OleException(hr, HResultText(hr));
}

DISPID FindMember(IDispatch* object, std::string_view name) {
  if (!object) throw OleException(E_POINTER, "Variant does not reference an OLE object");
  std::u16string wide = StringToWide(name);
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(&wide, 1, LOCALE_SYSTEM_DEFAULT, &id);
  if (Failed(hr)) throw OleException(hr, "Unknown name: " + std::string(name));
  return id;
}
}  // namespace

Variant InvokeByName(IDispatch* object, std::string_view name, uint16_t flags,
                     std::vector<Variant> args) {
  DISPID id = FindMember(object, name);
  DispParams params;
  // Written arguments a, b, c go out as c, b, a. They can be moved because args is this function's
  // own copy.
  params.args.assign(std::make_move_iterator(args.rbegin()), std::make_move_iterator(args.rend()));
  // A property put names its value, the last argument written, as every
  // dispatch caller must; without it the object finds no value to put.
  if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && !params.args.empty())
    params.namedArgs.push_back(DISPID_PROPERTYPUT);
  Variant result;
  ExcepInfo excep;
  uint32_t argErr = 0;
  HRESULT hr = object->Invoke(id, 0, flags, params, &result, &excep, &argErr);
  if (Failed(hr)) RaiseCallFailure(hr, excep);
  return result;
}

void PutByName(IDispatch* object, std::string_view name, const Variant& value) {
  DISPID id = FindMember(object, name);
  DispParams params;
  // The value is the sole argument, so a property that needs indexes has to be put through
  // InvokeByName.
  params.args.push_back(value);
  params.namedArgs.push_back(DISPID_PROPERTYPUT);
  ExcepInfo excep;
  HRESULT hr = object->Invoke(id, 0, DISPATCH_PROPERTYPUT, params, nullptr, &excep, nullptr);
  if (Failed(hr)) RaiseCallFailure(hr, excep);
}

}  // namespace kq::platform
