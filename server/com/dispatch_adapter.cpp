#include "server/com/dispatch_adapter.h"

#include <exception>
#include <unordered_map>
#include <vector>

#include "platform/paths.h"
#include "platform/text_case.h"
#include "platform/text_encoding.h"
#include "server/com/interface_members.h"

namespace kq::com {

using namespace platform;

namespace {

// The families of members; each file adds its list here.
std::span<const MemberBinding> (*const kFamilies[])() = {
    &LoadingMembers,  &RunMembers,     &EmbeddedMembers,   &DialogMembers, &PropertyMembers,
    &TextMembers,     &ObjectMembers,  &ValueMembers,      &SystemMembers, &ThinClientMembers,
    &StateLogMembers, &SessionMembers, &WhyInvalidMembers, &XmlMembers,
};

VARTYPE VarTypeOf(ArgType type) {
  switch (type) {
    case ArgType::String:
      return VT_BSTR;
    case ArgType::Int16:
      return VT_I2;
    case ArgType::Int32:
      return VT_I4;
    case ArgType::Double:
      return VT_R8;
    case ArgType::Bool:
      return VT_BOOL;
    case ArgType::Variant:
    case ArgType::None:
      break;
  }
  return VT_VARIANT;
}

// True when storage of type `storage` can take every value of `type`: the
// same type, a Variant, a wider number, or a text (every number and flag has
// one). A by-reference argument is checked against this before the member
// runs, so that a call refused for it has done nothing.
bool StorageHolds(VARTYPE storage, ArgType type) {
  const VARTYPE vt = VarTypeOf(type);
  if (storage == vt || storage == VT_VARIANT) return true;
  switch (storage) {
    case VT_BSTR:
      return vt != VT_VARIANT;
    case VT_R8:
      return vt == VT_I2 || vt == VT_I4;
    case VT_I4:
      return vt == VT_I2;
    default:
      return false;
  }
}

}  // namespace

Variant CallFrame::Slot::Value() const {
  switch (type) {
    case ArgType::String:
      return Variant::FromString(text);
    case ArgType::Int16:
      return Variant::FromInt16(static_cast<int16_t>(number));
    case ArgType::Int32:
      return Variant::FromInt32(number);
    case ArgType::Double:
      return Variant::FromDouble(real);
    case ArgType::Bool:
      return Variant::FromBool(flag);
    case ArgType::Variant:
    case ArgType::None:
      break;
  }
  return variant;
}

const std::string& CallFrame::Path(size_t i) const {
  const Slot& slot = slots_[i];
  std::string exact;
  if (slot.mayDiffer && !WideToStringExact(slot.given, exact)) throw UnfitFileName(slot.given);
  return slot.text;
}

std::string CallFrame::LoadPath(size_t i, platform::HeldFolder& through) const {
  const Slot& slot = slots_[i];
  if (!slot.mayDiffer) return slot.text;
  // A lone surrogate names no file: as UTF-8 it would become U+FFFD, which
  // a folder of another name may hold.
  for (size_t c = 0; c < slot.given.size(); ++c) {
    const char16_t u = slot.given[c];
    const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
    if (low || (high && (c + 1 == slot.given.size() || slot.given[c + 1] < 0xDC00 ||
                         slot.given[c + 1] > 0xDFFF)))
      throw UnfitFileName(slot.given);
    if (high) ++c;
  }
  const std::string utf8 = Utf16ToUtf8(slot.given);
  std::string text, folder;
  switch (ReachFromEngine(utf8, text, folder)) {
    case EngineReach::kWhole:
      return text;
    case EngineReach::kUnfit:
      throw UnfitFileName(slot.given);
    case EngineReach::kThroughFolder:
      break;
  }
  if (through.Open(folder)) return through.name() + text;
  // No descriptor has a negative number: the load finds no file there (-10),
  // and a message that names the file shows the path after it.
  return JoinPath("/proc/self/fd/-1", NativePathForMessage(utf8));
}

std::string CallFrame::Utf8(size_t i) const {
  const Slot& slot = slots_[i];
  return slot.mayDiffer ? Utf16ToUtf8(slot.given) : Cp1252ToUtf8(slot.text);
}

struct DispatchAdapter::Entry {
  const MemberSpec* spec = nullptr;
  const MemberBinding* binding = nullptr;
};

struct DispatchAdapter::Impl {
  std::vector<Entry> byId;                         // index = dispid
  std::unordered_map<std::string, DISPID> byName;  // upper-cased names
  std::vector<std::string> mismatches;
};

const DispatchAdapter& DispatchAdapter::Instance() {
  static const DispatchAdapter adapter;
  return adapter;
}

DispatchAdapter::DispatchAdapter() {
  auto* impl = new Impl;  // lives as long as the process, like the table it indexes
  impl->byId.resize(kDispatchOrderLength + 1);
  std::unordered_map<std::string_view, const MemberBinding*> bindings;
  for (auto family : kFamilies)
    for (const MemberBinding& b : family()) {
      if (!bindings.emplace(b.name, &b).second)
        impl->mismatches.push_back(std::string(b.name) + ": bound twice");
    }
  for (const MemberSpec& spec : kDescribedMembers) {
    auto found = bindings.find(spec.name);
    if (found == bindings.end()) {
      impl->mismatches.push_back(std::string(spec.name) + ": described but not bound");
      continue;
    }
    const MemberBinding* b = found->second;
    bindings.erase(found);
    if (!b->get || (spec.access == Access::PropertyReadWrite) != (b->put != nullptr)) {
      impl->mismatches.push_back(std::string(spec.name) + ": access differs from the description");
      continue;
    }
    impl->byId[spec.dispid] = {&spec, b};
    impl->byName.emplace(UpperCase(spec.name), spec.dispid);
  }
  for (const auto& [name, b] : bindings)
    impl->mismatches.push_back(std::string(name) + ": bound but not described");
  impl_ = impl;
}

const MemberSpec* DispatchAdapter::Find(DISPID id) const {
  if (id < 1 || static_cast<size_t>(id) >= impl_->byId.size()) return nullptr;
  return impl_->byId[id].spec;
}

std::span<const MemberSpec> DispatchAdapter::Members() const {
  return kDescribedMembers;
}

const ParamSpec& DispatchAdapter::Param(const MemberSpec& member, size_t i) const {
  return kDescribedParams[member.firstParam + i];
}

std::vector<std::string> DispatchAdapter::Mismatches() const {
  return impl_->mismatches;
}

HRESULT DispatchAdapter::GetIDsOfNames(const std::u16string* names, uint32_t count,
                                       DISPID* ids) const {
  if (!names || !ids) return E_POINTER;
  HRESULT hr = S_OK;
  for (uint32_t i = 0; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    // Argument names are not published: only the member name (the first) is
    // looked up.
    if (i == 0) {
      auto found = impl_->byName.find(UpperCase(WideToString(names[0])));
      if (found != impl_->byName.end()) ids[0] = found->second;
    }
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispatchAdapter::Invoke(XServer& server, DISPID id, uint16_t flags, DispParams& params,
                                Variant* result, ExcepInfo* excep, uint32_t* argErr) const {
  if (id < 1 || static_cast<size_t>(id) >= impl_->byId.size() || !impl_->byId[id].spec)
    return DISP_E_MEMBERNOTFOUND;
  const Entry& entry = impl_->byId[id];
  const MemberSpec& spec = *entry.spec;

  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  MemberHandler handler = nullptr;
  if (put) {
    if (params.namedArgs.size() != 1 || params.namedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_PARAMNOTFOUND;
    handler = entry.binding->put;
  } else {
    if (!params.namedArgs.empty()) return DISP_E_NONAMEDARGS;
    // Automation callers may read a property with the method flag and call a
    // method with the get flag; both reach the same code.
    if (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) handler = entry.binding->get;
  }
  if (!handler) return DISP_E_MEMBERNOTFOUND;

  const size_t given = params.args.size();
  const size_t expected = spec.paramCount + (put ? 1u : 0u);
  if (given != expected) return DISP_E_BADPARAMCOUNT;

  CallFrame frame;
  frame.count_ = expected;
  // Arguments arrive last first: args[given - 1 - i] is parameter i.
  for (size_t i = 0; i < expected; ++i) {
    const bool isValue = put && i == spec.paramCount;
    const ParamSpec* p = isValue ? nullptr : &kDescribedParams[spec.firstParam + i];
    CallFrame::Slot& slot = frame.slots_[i];
    slot.type = isValue ? spec.type : p->type;
    slot.dir = isValue ? ArgDir::In : p->dir;
    const Variant& arg = params.args[given - 1 - i];
    // Storage the member writes into is checked before it runs: a call that
    // could not be written back is refused whole, not after the engine acted
    // on it. A plain value in that place is only read.
    if (slot.dir != ArgDir::In && arg.IsByRef()) {
      HRESULT fit = !arg.byref()                                      ? E_POINTER
                    : StorageHolds(arg.vt() & VT_TYPEMASK, slot.type) ? S_OK
                                                                      : DISP_E_TYPEMISMATCH;
      if (Failed(fit)) {
        if (argErr) *argErr = static_cast<uint32_t>(given - 1 - i);
        return fit;
      }
    }
    if (slot.dir == ArgDir::Out) continue;  // its value on the way in is not read
    Variant value;
    HRESULT hr = VariantCopyInd(value, arg);
    // A value already of the parameter's type is used as it is; converting
    // it would only copy it (a whole text) once more.
    if (Succeeded(hr) && slot.type != ArgType::Variant && value.vt() != VarTypeOf(slot.type)) {
      Variant converted;
      hr = VariantChangeType(converted, value, 0, VarTypeOf(slot.type));
      value = std::move(converted);
    }
    if (Failed(hr)) {
      if (argErr) *argErr = static_cast<uint32_t>(given - 1 - i);
      return hr == E_INVALIDARG ? DISP_E_TYPEMISMATCH : hr;
    }
    switch (slot.type) {
      case ArgType::String:
        slot.text = WideToString(value.text());
        // '?' stands for a character with no Windows-1252 form; a shorter
        // text was cut at a NUL or lost a surrogate pair. Only then is the
        // text kept for a file name to be checked.
        slot.mayDiffer =
            slot.text.size() != value.text().size() || slot.text.find('?') != std::string::npos;
        if (slot.mayDiffer) slot.given = value.text();
        break;
      case ArgType::Int16:
        slot.number = value.int16();
        break;
      case ArgType::Int32:
        slot.number = value.int32();
        break;
      case ArgType::Double:
        slot.real = value.dbl();
        break;
      case ArgType::Bool:
        slot.flag = value.boolean();
        break;
      case ArgType::Variant:
      case ArgType::None:
        slot.variant = std::move(value);
        break;
    }
  }

  HRESULT hr = S_OK;
  try {
    handler(server, frame);
  } catch (const UnfitFileName& e) {
    hr = DISP_E_EXCEPTION;
    if (excep) *excep = {u"KqServer", StringToWide(e.what()) + u": " + e.shownName(), E_INVALIDARG};
  } catch (const OleException& e) {
    hr = DISP_E_EXCEPTION;
    if (excep) *excep = {u"KqServer", StringToWide(e.what()), Failed(e.code()) ? e.code() : E_FAIL};
  } catch (const std::exception& e) {
    hr = DISP_E_EXCEPTION;
    if (excep) *excep = {u"KqServer", StringToWide(e.what()), E_FAIL};
  } catch (...) {
    hr = DISP_E_EXCEPTION;
    if (excep) *excep = {u"KqServer", u"Unexpected failure in the server", E_UNEXPECTED};
  }

  // What a member wrote stays written, also when it failed afterwards.
  for (size_t i = 0; i < expected; ++i) {
    const CallFrame::Slot& slot = frame.slots_[i];
    const Variant& arg = params.args[given - 1 - i];
    if (!slot.written || !arg.IsByRef()) continue;
    HRESULT written = AssignByRef(arg, slot.Value());
    if (Failed(written) && Succeeded(hr)) {
      if (argErr) *argErr = static_cast<uint32_t>(given - 1 - i);
      hr = written;
    }
  }
  if (Succeeded(hr) && result && !put) *result = std::move(frame.result_);
  return hr;
}

}  // namespace kq::com
