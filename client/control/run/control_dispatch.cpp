/*
 * Lets automation clients drive the client control through late-bound calls. A name is first
 * turned into a dispatch id through the member table; Invoke then checks the thread, puts the
 * arguments in written order and hands them to Call, which unpacks them and runs the matching
 * member of the control. Members signal failure by throwing, and Invoke turns what they throw into
 * result codes and exception details. The factory makes a widget together with the dispatch object
 * that owns it.
 */
#include "client/control/run/control_dispatch.h"

#include <QApplication>
#include <QThread>
#include <new>

#include "client/control/run/active_kq_client.h"
#include "platform/text_case.h"
#include "platform/text_encoding.h"

namespace bremox::control {

namespace kp = kq::platform;
using kp::Variant;

namespace {

// Call switches on the ids as literal numbers, so a member added here also needs a case there,
// under the same id.
struct MemberId {
  const char* name;
  kp::DISPID id;
};

// The interface's members and their fixed dispatch ids.
constexpr MemberId kMembers[] = {
    {"Visible", 0x0E},
    {"Enabled", 0x0F},
    {"KQA_File", 0x11},
    {"CUD", 0x13},
    {"Restart", 0x14},
    {"KQA_Location", 0x15},
    {"DoProcedure", 0x16},
    {"Continue", 0x17},
    {"Get_NodeCount", 0x18},
    {"Get_NodeLevel", 0x19},
    {"AutoStart", 0x1A},
    {"Items", 0x1B},
    {"Get_NodeType", 0x1C},
    {"State", 0x1D},
    {"Get_NodeName", 0x1E},
    {"DoMenu", 0x1F},
    {"GetAttributeValues", 0x20},
    {"ConfigLoad", 0x21},
    {"ConfigSave", 0x22},
    {"LastError", 0x23},
    {"VersionNumber", 0x24},
    {"KqServer", 0x26},
    {"RefreshDialog", 0x01},
    {"DoStart", 0x02},
};

// A by-reference argument is resolved into a local copy before conversion, so the caller's variant
// stays unchanged. A failed copy throws, and Invoke reports it as an exception.
std::string Text(const Variant& v) {
  Variant value;
  kp::HRESULT hr = kp::VariantCopyInd(value, v);
  if (kp::Failed(hr)) throw kp::OleException(hr, "Invalid argument");
  return kp::VariantToString(value);
}

int32_t Int(const Variant& v) {
  Variant value;
  kp::HRESULT hr = kp::VariantCopyInd(value, v);
  if (kp::Failed(hr)) throw kp::OleException(hr, "Invalid argument");
  return kp::VariantToInt32(value);
}

bool Bool(const Variant& v) {
  Variant value;
  kp::HRESULT hr = kp::VariantCopyInd(value, v);
  if (kp::Failed(hr)) throw kp::OleException(hr, "Invalid argument");
  return kp::VariantToBool(value);
}

}  // namespace

ControlDispatch::ControlDispatch(TActiveKqClient* control, bool owned)
    : control_(control), owned_(owned) {}

// An owned control is deleted later by its event loop, not at once, so a release made from inside
// one of its handlers does not destroy it under running code.
ControlDispatch::~ControlDispatch() {
  if (owned_ && control_) control_->deleteLater();
}

// Only names[0] is looked up, ignoring case. Any further names would be parameter names, and none
// are known here: asking for "Items" plus one parameter sets ids[0] to 0x1B but still answers
// DISP_E_UNKNOWNNAME.
kp::HRESULT ControlDispatch::GetIDsOfNames(const std::u16string* names, uint32_t count, uint32_t,
                                           kp::DISPID* ids) {
  if (!names || !ids || count == 0) return kp::E_POINTER;
  std::string wanted = kp::WideToString(names[0]);
  for (const auto& m : kMembers) {
    if (kp::EqualsNoCase(m.name, wanted)) {
      ids[0] = m.id;
      return count == 1 ? kp::S_OK : kp::DISP_E_UNKNOWNNAME;
    }
  }
  ids[0] = kp::DISPID_UNKNOWN;
  return kp::DISP_E_UNKNOWNNAME;
}

kp::HRESULT ControlDispatch::Invoke(kp::DISPID id, uint32_t, uint16_t flags, kp::DispParams& params,
                                    Variant* result, kp::ExcepInfo* excep, uint32_t*) {
  if (!control_) return kp::E_UNEXPECTED;
  // Widgets may be touched only on their own thread, so this check comes before any member runs.
  if (QThread::currentThread() != control_->thread()) return RPC_E_WRONG_THREAD;
  bool put = (flags & (kp::DISPATCH_PROPERTYPUT | kp::DISPATCH_PROPERTYPUTREF)) != 0;
  const Variant* value = nullptr;
  // Automation passes arguments last first; Call expects them as written. For Items("a") = "b" the
  // incoming list is "b", "a"; reversed it is "a", "b", and removing the value leaves "a" as the
  // only index.
  std::vector<Variant> args(params.args.rbegin(), params.args.rend());
  if (put) {
    // A property put must carry exactly one named argument, the put marker, and at least the value
    // itself.
    if (params.namedArgs.size() != 1 || params.namedArgs[0] != kp::DISPID_PROPERTYPUT ||
        params.args.empty())
      return kp::DISP_E_PARAMNOTFOUND;
    value = &params.args[0];
    args.pop_back();  // the value travels first, so it is last in written order
  } else if (!params.namedArgs.empty()) {
    return kp::DISP_E_NONAMEDARGS;
  }
  try {
    Variant out = Call(id, flags, args, value);
    if (result && !put) *result = std::move(out);
    return kp::S_OK;
  } catch (const kp::OleException& e) {
    // An unknown member or a wrong argument count goes back as the plain result code. Other
    // failures answer DISP_E_EXCEPTION, with their text and code in excep if the caller supplied
    // one.
    if (e.code() == kp::DISP_E_MEMBERNOTFOUND || e.code() == kp::DISP_E_BADPARAMCOUNT)
      return e.code();
    if (excep) *excep = {u"BremoX", kp::StringToWide(e.what()), e.code()};
  } catch (const std::exception& e) {
    if (excep) *excep = {u"BremoX", kp::StringToWide(e.what()), kp::E_FAIL};
  }
  return kp::DISP_E_EXCEPTION;
}

// Properties come first: a non-null value means write, otherwise the property is read, even when
// the flags say method call. Ids not matched there fall through to the methods.
Variant ControlDispatch::Call(kp::DISPID id, uint16_t flags, std::vector<Variant>& args,
                              const Variant* value) {
  TActiveKqClient& c = *control_;
  bool get = (flags & kp::DISPATCH_PROPERTYGET) != 0;
  bool method = (flags & kp::DISPATCH_METHOD) != 0;
  // The value of a put is not counted, so a plain property needs 0 arguments for both reading and
  // writing, and Items needs 1.
  auto need = [&](size_t n) {
    if (args.size() != n) throw kp::OleException(kp::DISP_E_BADPARAMCOUNT, "argument count");
  };
  auto notFound = []() -> Variant {
    throw kp::OleException(kp::DISP_E_MEMBERNOTFOUND, "member not found");
  };
  switch (id) {
    case 0x0E:
      need(0);
      if (value) return c.setVisible(Bool(*value)), Variant();
      // Qt reports effective visibility: this reads false while a parent is hidden, even after
      // Visible was set to true. Enabled likewise follows the parents.
      return Variant::FromBool(c.isVisible());
    case 0x0F:
      need(0);
      if (value) return c.setEnabled(Bool(*value)), Variant();
      return Variant::FromBool(c.isEnabled());
    case 0x11:
      need(0);
      if (value) return c.SetFileName(Text(*value)), Variant();
      return Variant::FromString(c.fileName());
    case 0x13:
      need(0);
      if (value) return notFound();
      return Variant::FromString(c.CudText());
    case 0x14:
      need(0);
      if (value) return c.setRestart(Bool(*value)), Variant();
      return Variant::FromBool(c.Restart());
    case 0x15:
      need(0);
      if (value) return c.SetLocation(Text(*value)), Variant();
      return Variant::FromString(c.location());
    case 0x1A:
      need(0);
      if (value) return c.setAutoStart(Bool(*value)), Variant();
      return Variant::FromBool(c.AutoStart());
    case 0x1B:
      need(1);
      if (value) return c.SetItemsText(Text(args[0]), Text(*value)), Variant();
      return Variant::FromString(c.ItemsText(Text(args[0])));
    case 0x1D:
      need(0);
      if (value) return notFound();
      return Variant::FromString(c.StateText());
    case 0x23:
      need(0);
      if (value) return notFound();
      return Variant::FromString(c.lastErrorText());
    case 0x24:
      need(0);
      if (value) return notFound();
      return Variant::FromString(c.VersionText());
    case 0x26: {
      need(0);
      if (value) return notFound();
      ServerLink server = c.server();
      // Without an engine the caller gets an empty variant, not an error.
      return server.IsAssigned() ? Variant::FromDispatch(server.object()) : Variant();
    }
    default:
      break;
  }
  // Methods cannot be assigned to, and need a method or property-get flag; some clients send both
  // for a call.
  if (value || !(method || get)) return notFound();
  switch (id) {
    case 0x16:
      need(1);
      return Variant::FromInt32(c.DoProcedureText(Text(args[0])));
    case 0x17:
      need(0);
      return Variant::FromInt32(c.ContinueRun());
    case 0x18:
      need(1);
      return Variant::FromInt32(c.NodeCount(Int(args[0])));
    case 0x19:
      need(1);
      return Variant::FromInt32(c.NodeLevel(Text(args[0])));
    case 0x1C:
      need(1);
      return Variant::FromInt32(c.NodeType(Text(args[0])));
    case 0x1E:
      need(1);
      return Variant::FromString(c.NodeName(Text(args[0])));
    case 0x1F:
      need(1);
      // The number Menu returns is dropped; the caller gets an empty variant.
      c.Menu(Int(args[0]));
      return Variant();
    case 0x20:
      need(1);
      return Variant::FromString(c.AttributeValues(Text(args[0])));
    case 0x21:
      need(1);
      return Variant::FromBool(c.LoadConfiguration(Text(args[0])));
    case 0x22:
      need(1);
      return Variant::FromBool(c.SaveConfiguration(Text(args[0])));
    case 0x01:
      need(0);
      return Variant::FromInt32(c.RefreshDialogs());
    case 0x02:
      need(0);
      return Variant::FromInt32(c.Start());
    default:
      return notFound();
  }
}

// The checks run before anything is built, because a widget can be created only on the
// application's thread. The new control has no parent, so the dispatch object is made its owner.
kp::HRESULT ControlFactory::CreateInstance(kp::IUnknown* outer, kp::Ref<kp::IDispatch>& object) {
  if (outer) return kp::CLASS_E_NOAGGREGATION;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return kp::E_UNEXPECTED;  // a widget needs a QApplication
  if (QThread::currentThread() != app->thread()) return RPC_E_WRONG_THREAD;
  object = kp::Ref<kp::IDispatch>(new (std::nothrow)
                                      ControlDispatch(new TActiveKqClient(nullptr), true));
  return object ? kp::S_OK : kp::E_OUTOFMEMORY;
}

// Keeps no lock count; both locking and unlocking just succeed.
kp::HRESULT ControlFactory::LockServer(bool) {
  return kp::S_OK;
}

}  // namespace bremox::control
