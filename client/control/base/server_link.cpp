/*
 * Turns typed calls on the engine into late-bound calls through its dispatch interface. A method
 * wraps its arguments in small carriers, Call lists them last first, and Dispatch finds the
 * member's id, invokes it and turns a failed HRESULT into an OleException; Status then reads a
 * 16-bit answer from the result. Text answers pass through a TextArg, whose storage must outlive
 * the call and is copied back after it. The record behind a link holds the server, the ids, the
 * counts, a reusable argument list and the picture folder, and it has to survive calls that nest
 * or that drop the last link.
 */
#include "client/control/base/server_link.h"

#include <fcntl.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string_view>
#include <type_traits>

#include "client/widgets/qt_text.h"
#include "platform/class_registry.h"
#include "platform/text_encoding.h"
#include "platform/whole_files.h"

namespace bremox::control {

using kq::platform::DISPID;
using kq::platform::DispParams;
using kq::platform::ExcepInfo;
using kq::platform::HRESULT;
using kq::platform::OleException;
using kq::platform::Ref;
using kq::platform::StringToWide;
using kq::platform::Variant;
using kq::platform::WideToString;

namespace {

// A call's argument made where the call's list keeps it, rather than made
// apart, moved there and dropped: a refresh makes calls for every control.
template <class T>
struct In {
  // Nothing is converted when the carrier is built: the factory and its input are only remembered
  // until the list asks for a Variant.
  Variant (*make)(T);
  T value;
  // Implicit on purpose of use: emplace_back constructs the Variant in its slot from this
  // conversion.
  operator Variant() const { return make(value); }
};
// Holds a view, not a copy, so the caller's string has to live until the list is filled, which
// happens inside Call.
In<std::string_view> Text(std::string_view text) {
  return {Variant::FromString, text};
}
In<bool> Bool(bool b) {
  return {Variant::FromBool, b};
}
In<int16_t> Int16(int16_t n) {
  return {Variant::FromInt16, n};
}
In<int32_t> Int32(int32_t n) {
  return {Variant::FromInt32, n};
}
// The Variant refers to the caller's own variable, so the server writes the answer straight into
// it and nothing is copied back afterwards.
In<int32_t*> RefInt32(int32_t* p) {
  return {Variant::RefInt32, p};
}
In<double*> RefDouble(double* p) {
  return {Variant::RefDouble, p};
}
// Refers to a 16-bit boolean, not to a C++ bool: callers pass a separate int16_t holding -1 or 0
// and translate it back after the call.
In<int16_t*> RefBool(int16_t* p) {
  return {Variant::RefBool, p};
}

// Puts the arguments into `list` last first, as the interface orders them.
void PutReversed(std::vector<Variant>&) {}
// Recurses into the rest before adding the first argument, so the first one ends up at the back.
// For (name, index, &text) the list becomes &text, index, name.
template <class First, class... Rest>
void PutReversed(std::vector<Variant>& list, First&& first, Rest&&... rest) {
  PutReversed(list, std::forward<Rest>(rest)...);
  list.emplace_back(std::forward<First>(first));
}

// An in-out text argument: the Variant refers to storage that the server
// writes; the text is read back after the call.
struct TextArg {
  // Most in-out texts go in empty (an answer is asked for): nothing to widen.
  explicit TextArg(const std::string& text) {
    if (!text.empty()) StringToWide(text, wide);
  }
  // Hands out the address of the member `wide`, so the TextArg has to be a named local that
  // neither moves nor dies before the call returns.
  In<std::u16string*> Arg() { return {Variant::RefText, &wide}; }
  // The answer written over `out` as WideToString gives it, in the room `out`
  // has when every character is Latin-1's (as nearly every answer's are): a
  // refresh reads several answers for each control.
  void CopyTo(std::string& out) const {
    const size_t n = wide.size();
    // Sized before the pointer is taken, since a resize may move the characters. One UTF-16 unit
    // becomes one byte here, so the lengths match.
    out.resize(n);
    char* o = out.data();
    for (size_t i = 0; i < n; ++i) {
      // The subtractions wrap in 16 bits, so one comparison covers each range: 0 becomes 0xFFFF
      // and 0x100 becomes 0xFF, both refused, while 0xFF becomes 0xFE and passes. Likewise 0x80 to
      // 0x9F become 0 to 0x1F and are refused, but 0x7F wraps to 0xFFFF and 0xA0 gives 0x20.
      const char16_t u = wide[i];
      // A NUL, a code beyond Latin-1 or a C1 code: the full conversion.
      if (static_cast<char16_t>(u - 1) >= 0xFF || static_cast<char16_t>(u - 0x80) < 0x20) {
        // Replaces the whole text, including the characters already written by the loop.
        out = WideToString(wide);
        return;
      }
      o[i] = static_cast<char>(u);
    }
  }
  std::u16string wide;
};

}  // namespace

// The deleter of the shared pointer, run when the last link lets go. During a call it only leaves
// a mark, and the guard in Dispatch deletes the record once the count is back to zero.
void ServerLink::Shared::Drop(Shared* s) {
  if (s->callsUnderWay > 0)
    s->lastHoldEnded = true;
  else
    delete s;
}

// A null server is accepted here; the link then counts as unassigned and its first call raises.
ServerLink::ServerLink(Ref<kq::platform::IDispatch> server) : shared_(new Shared, &Shared::Drop) {
  shared_->server = std::move(server);
}

// Success without an object is treated as a failure too: the exception then carries E_FAIL,
// because a success code could not tell the catcher anything went wrong.
ServerLink ServerLink::CreateByProgId() {
  Ref<kq::platform::IDispatch> object;
  HRESULT hr = kq::platform::CreateObjectByProgID(kServerProgId, object);
  if (kq::platform::Failed(hr) || !object)
    throw OleException(
        kq::platform::Failed(hr) ? hr : kq::platform::E_FAIL,
        std::string("Cannot create ") + kServerProgId + ": " + kq::platform::HResultText(hr));
  return ServerLink(std::move(object));
}

// Every call passes through here first, so a default-made link, one that was Reset and one with a
// null server all raise E_POINTER instead of following a null pointer.
ServerLink::Shared& ServerLink::shared() {
  if (!IsAssigned())
    throw OleException(kq::platform::E_POINTER, "Variant does not reference an OLE object");
  return *shared_;
}

// Only the argument list depends on the types, so this part stays small and the shared work is
// left to Dispatch.
template <class... Args>
Variant ServerLink::Call(std::string_view member, uint16_t flags, Args&&... args) {
  // A named variable passed as an argument would deduce an lvalue reference and stop the build;
  // arguments have to be temporaries or moved.
  static_assert((!std::is_lvalue_reference_v<Args> && ...), "arguments are moved into the call");
  Shared& s = shared();
  DispParams params;
  // The list of the call before, when no call is under way: its room is
  // used again.
  params.args.swap(s.spareArgs);
  // Room for all arguments at once, so that the list does not grow while it is filled. A call
  // nested in another finds the spare list already taken and starts with an empty one.
  params.args.reserve(sizeof...(Args));
  PutReversed(params.args, std::forward<Args>(args)...);
  return Dispatch(s, member, flags, params);
}

// Finds the member's id, asking the server only the first time, then invokes it and translates
// failures. `params.args` comes in filled and goes back to the record emptied.
Variant ServerLink::Dispatch(Shared& s, std::string_view member, uint16_t flags,
                             DispParams& params) {
  // Each member is named by a literal of this file: the entry its text found
  // last is tried first, its name compared, before the table is searched.
  Shared::Seen& seen = s.seen[(reinterpret_cast<uintptr_t>(member.data()) >> 3) % s.seen.size()];
  // Address and text both have to match, because a slot is shared: names standing 512 bytes apart,
  // such as at 0x1000 and 0x1200, both give slot 0. An unused slot has a null address and never
  // matches a name.
  Shared::Member* found = seen.text == member.data() && seen.name == member ? seen.member : nullptr;
  if (!found) {
    // The map's comparator takes a string_view, so looking up a known name builds no string.
    auto entry = s.members.find(member);
    if (entry == s.members.end()) {
      std::u16string wide = StringToWide(member);
      DISPID known = kq::platform::DISPID_UNKNOWN;
      HRESULT hr = s.server->GetIDsOfNames(&wide, 1, kq::platform::LOCALE_SYSTEM_DEFAULT, &known);
      // Raised before anything is stored or counted, so an unknown name leaves no entry and is
      // asked of the server again next time.
      if (kq::platform::Failed(hr)) throw OleException(hr, "Unknown name: " + std::string(member));
      // The dispatch id is kept for the life of the record; the count starts at zero and is raised
      // below, just before the call.
      entry = s.members.emplace(std::string(member), Shared::Member{known, 0}).first;
    }
    // The table's entries stay where they are as it grows.
    seen = {member.data(), entry->first, &entry->second};
    // The slot's name views the map's own key, which outlives the caller's text.
    found = &entry->second;
  }
  const DISPID id = found->id;
  // The record and the server object stay while the call is under way, even
  // when a member ends their last hold.
  struct UnderWay {
    Shared& s;
    explicit UnderWay(Shared& shared) : s(shared) { ++s.callsUnderWay; }
    // Runs on a return and on an exception alike. The guard is made before the result and the
    // exception record, so it is destroyed after them, and nothing may touch the record once it
    // has run.
    ~UnderWay() {
      if (--s.callsUnderWay == 0 && s.lastHoldEnded) delete &s;
    }
  } underWay(s);
  bool put = flags == kq::platform::DISPATCH_PROPERTYPUT;
  // A property put has to name its value argument with this reserved id; automation servers tell
  // the new value from index arguments by it.
  if (put) params.namedArgs.push_back(kq::platform::DISPID_PROPERTYPUT);
  // Counted before the call, so a call that the server fails counts as well.
  ++s.total;
  ++found->calls;
  Variant result;
  ExcepInfo excep;
  uint32_t argErr = 0;
  // A put has no result to receive, so the server gets a null pointer and the returned Variant
  // stays as it was made.
  HRESULT hr = s.server->Invoke(id, 0, flags, params, put ? nullptr : &result, &excep, &argErr);
  // Emptied first, so that no Variant kept in the spare list still refers to a caller's variable;
  // clearing leaves the capacity for the next call.
  params.args.clear();
  params.args.swap(s.spareArgs);
  if (kq::platform::Failed(hr)) {
    // The server's own description is the most useful text, so it is passed on unchanged, with the
    // server's code when that is itself a failure and the general one otherwise.
    if (hr == kq::platform::DISP_E_EXCEPTION && !excep.description.empty())
      throw OleException(kq::platform::Failed(excep.scode) ? excep.scode : hr,
                         WideToString(excep.description));
    // Other failures have only a code, so the member's name is put in front of its text, as in
    // "GetValue: ...".
    throw OleException(hr, std::string(member) + ": " + kq::platform::HResultText(hr));
  }
  return result;
}

// A failed HRESULT leaves through Call, outside the try below, and so keeps its own code and text.
// Only a result that cannot be read as a number becomes a type mismatch.
template <class... Args>
int16_t ServerLink::Status(std::string_view member, Args&&... args) {
  Variant r = Call(member, kq::platform::DISPATCH_METHOD, std::forward<Args>(args)...);
  // The engine answers a 16-bit status: read as it stands, without a conversion.
  if (r.vt() == kq::platform::VT_I2) return r.int16();
  try {
    return static_cast<int16_t>(kq::platform::VariantToInt32(r));
  } catch (const std::exception& e) {
    throw OleException(kq::platform::DISP_E_TYPEMISMATCH,
                       std::string(member) + " answered no status: " + e.what());
  }
}

// Read as a property, not called as a method, and wider than a status, so it goes around Status.
int32_t ServerLink::InterfaceVersion() {
  return kq::platform::VariantToInt32(Call("InterfaceVersion", kq::platform::DISPATCH_PROPERTYGET));
}

int32_t ServerLink::ClientVersion() {
  return kq::platform::VariantToInt32(Call("ClientVersion", kq::platform::DISPATCH_PROPERTYGET));
}

void ServerLink::SetClientVersion(int32_t version) {
  Call("ClientVersion", kq::platform::DISPATCH_PROPERTYPUT, Int32(version));
}

int16_t ServerLink::LoadApplication(const std::string& clientKind, const std::string& fileName,
                                    bool singleStep) {
  // Dropped before the call, so the old folder is gone even when loading fails. The check for a
  // null record leaves an unassigned link to raise its usual exception in the next line.
  if (shared_) shared_->pictures.reset();  // another application's pictures
  return Status("LoadApplication", Text(clientKind), Text(fileName), Bool(singleStep));
}

int16_t ServerLink::UnloadApplication() {
  if (shared_) shared_->pictures.reset();
  return Status("UnloadApplication");
}

int16_t ServerLink::SetPostString(const std::string& post) {
  return Status("SetPostString", Text(post));
}

// The pattern of the text members: the current text goes in, and what the server left is copied
// back whatever the status says. If the call raises, the copy is never reached and the caller's
// text stays unchanged.
int16_t ServerLink::GetPostString(std::string& post) {
  TextArg a(post);
  int16_t st = Status("GetPostString", a.Arg());
  a.CopyTo(post);
  return st;
}

int16_t ServerLink::LoadConfig(const std::string& name) {
  return Status("LoadConfig", Text(name));
}

int16_t ServerLink::SaveConfig(const std::string& name) {
  return Status("SaveConfig", Text(name));
}

int16_t ServerLink::DoProcedure2(const std::string& command) {
  return Status("DoProcedure2", Text(command));
}

int16_t ServerLink::Run(const std::string& parameters, std::string& returnParams) {
  TextArg a(returnParams);
  int16_t st = Status("Run", Text(parameters), a.Arg());
  a.CopyTo(returnParams);
  return st;
}

int16_t ServerLink::GetValue(const std::string& name, std::string& value) {
  TextArg a(value);
  int16_t st = Status("GetValue", Text(name), a.Arg());
  a.CopyTo(value);
  return st;
}

int16_t ServerLink::SetValue(const std::string& name, const std::string& value) {
  return Status("SetValue", Text(name), Text(value));
}

int16_t ServerLink::GetAttributeValues(const std::string& attribute, bool descriptions,
                                       std::string& values) {
  TextArg a(values);
  int16_t st = Status("GetAttributeValues", Text(attribute), Bool(descriptions), a.Arg());
  a.CopyTo(values);
  return st;
}

int16_t ServerLink::GetAttributeParam(const std::string& item, int32_t param, std::string& value) {
  TextArg a(value);
  int16_t st = Status("GetAttributeParam", Text(item), Int32(param), a.Arg());
  a.CopyTo(value);
  return st;
}

// Both numbers are written by the server during the call, so unlike texts they may already have
// changed when the call raises.
int16_t ServerLink::GetItemType(const std::string& name, int32_t& type, int32_t& extra) {
  int16_t st = Status("GetItemType", Text(name), RefInt32(&type), RefInt32(&extra));
  return st;
}

// The text is the member's result itself; there is no status to look at, and failure shows only as
// an exception.
std::string ServerLink::GetDialogKQA() {
  return kq::platform::VariantToString(Call("GetDialogKQA", kq::platform::DISPATCH_METHOD));
}

int16_t ServerLink::GetSystemItem(const std::string& name, std::string& value) {
  TextArg a(value);
  int16_t st = Status("GetSystemItem", Text(name), a.Arg());
  a.CopyTo(value);
  return st;
}

int16_t ServerLink::GetRuntimeMenu(std::string& menu) {
  TextArg a(menu);
  int16_t st = Status("GetRuntimeMenu", a.Arg());
  a.CopyTo(menu);
  return st;
}

int16_t ServerLink::GetConfigReport(std::string& report) {
  TextArg a(report);
  int16_t st = Status("GetConfigReport", a.Arg());
  a.CopyTo(report);
  return st;
}

int16_t ServerLink::GetDictionaryItem(int32_t entry, std::string& name) {
  TextArg a(name);
  int16_t st = Status("GetDictionaryItem", Int32(entry), a.Arg());
  a.CopyTo(name);
  return st;
}

int16_t ServerLink::AddBreakpoint(const std::string& item) {
  return Status("AddBreakpoint", Text(item));
}

int16_t ServerLink::GetHowText(std::string& text, bool brief) {
  TextArg a(text);
  int16_t st = Status("GetHowText", a.Arg(), Bool(brief));
  a.CopyTo(text);
  return st;
}

int16_t ServerLink::GetCUDstring(std::string& cud, bool shortCud) {
  TextArg a(cud);
  int16_t st = Status("GetCUDstring", a.Arg(), Bool(shortCud));
  a.CopyTo(cud);
  return st;
}

int16_t ServerLink::ExpandEmbeddedString(std::string& text) {
  TextArg a(text);
  int16_t st = Status("ExpandEmbeddedString", a.Arg());
  a.CopyTo(text);
  return st;
}

int16_t ServerLink::GetConfigLines(bool onlySelected, int32_t& count) {
  return Status("GetConfigLines", Bool(onlySelected), RefInt32(&count));
}

int16_t ServerLink::GetConfigLineIndent(bool onlySelected, int32_t line, int32_t& indent) {
  return Status("GetConfigLineIndent", Bool(onlySelected), Int32(line), RefInt32(&indent));
}

int16_t ServerLink::GetConfigLineType(bool onlySelected, int32_t line, int32_t& type) {
  return Status("GetConfigLineType", Bool(onlySelected), Int32(line), RefInt32(&type));
}

int16_t ServerLink::GetConfigLineName(bool onlySelected, int32_t line, std::string& name) {
  TextArg a(name);
  int16_t st = Status("GetConfigLineName", Bool(onlySelected), Int32(line), a.Arg());
  a.CopyTo(name);
  return st;
}

// Each text has storage of its own, and none of the caller's strings changes until the call has
// returned.
int16_t ServerLink::GetReportInfo(const std::string& name, std::string& text, std::string& title,
                                  std::string& params) {
  TextArg t(text), ti(title), p(params);
  int16_t st = Status("GetReportInfo", Text(name), t.Arg(), ti.Arg(), p.Arg());
  t.CopyTo(text);
  ti.CopyTo(title);
  p.CopyTo(params);
  return st;
}

int16_t ServerLink::GetDialogInfo(const std::string& name, bool returnHandles,
                                  std::string& design) {
  TextArg a(design);
  int16_t st = Status("GetDialogInfo", Text(name), Bool(returnHandles), a.Arg());
  a.CopyTo(design);
  return st;
}

int16_t ServerLink::GetDialogInfo2(const std::string& name, bool returnHandles, bool onlyDirty,
                                   std::string& design) {
  TextArg a(design);
  int16_t st = Status("GetDialogInfo2", Text(name), Bool(returnHandles), Bool(onlyDirty), a.Arg());
  a.CopyTo(design);
  return st;
}

// Any result the server gives is dropped; a failed HRESULT still raises.
void ServerLink::SetTabInfo(const std::string& dialogName, int32_t value) {
  Call("SetTabInfo", kq::platform::DISPATCH_METHOD, Text(dialogName), Int32(value));
}

int16_t ServerLink::GetLogicalInfo(const std::string& name, std::string& values,
                                   std::string& valids, std::string& selection) {
  TextArg v(values), va(valids), se(selection);
  int16_t st = Status("GetLogicalInfo", Text(name), v.Arg(), va.Arg(), se.Arg());
  v.CopyTo(values);
  va.CopyTo(valids);
  se.CopyTo(selection);
  return st;
}

int16_t ServerLink::GetValidValues(const std::string& attribute, std::string& validValues) {
  TextArg a(validValues);
  int16_t st = Status("GetValidValues", Text(attribute), a.Arg());
  a.CopyTo(validValues);
  return st;
}

// The flag goes in as -1 for true, and any nonzero value coming back counts as true. If the server
// writes nothing, the caller's value survives the round trip.
int16_t ServerLink::GetValidState(const std::string& name, bool& isValid) {
  int16_t valid = isValid ? -1 : 0;
  int16_t st = Status("GetValidState", Text(name), RefBool(&valid));
  isValid = valid != 0;
  return st;
}

int16_t ServerLink::EvaluateAttribute(const std::string& attribute) {
  return Status("EvaluateAttribute", Text(attribute));
}

int16_t ServerLink::GetUSCdata(const std::string& name, int16_t selector, std::string& data) {
  TextArg a(data);
  int16_t st = Status("GetUSCdata", Text(name), Int16(selector), a.Arg());
  a.CopyTo(data);
  return st;
}

int16_t ServerLink::GetUSClink(const std::string& name, int32_t valueId, std::string& data) {
  TextArg a(data);
  int16_t st = Status("GetUSClink", Text(name), Int32(valueId), a.Arg());
  a.CopyTo(data);
  return st;
}

int16_t ServerLink::GetUSCprop(const std::string& name, const std::string& property,
                               std::string& data) {
  TextArg a(data);
  int16_t st = Status("GetUSCprop", Text(name), Text(property), a.Arg());
  a.CopyTo(data);
  return st;
}

int16_t ServerLink::SetUSCselections(const std::string& name, const std::string& indexes) {
  return Status("SetUSCselections", Text(name), Text(indexes));
}

int16_t ServerLink::SetUSCselection(const std::string& name, int32_t index) {
  return Status("SetUSCselection", Text(name), Int32(index));
}

int16_t ServerLink::GetUSCValueFromIndex(const std::string& name, int16_t index,
                                         std::string& valueName) {
  TextArg a(valueName);
  int16_t st = Status("GetUSCValueFromIndex", Text(name), Int16(index), a.Arg());
  a.CopyTo(valueName);
  return st;
}

int16_t ServerLink::DoProcedure(const std::string& item, int32_t runMode, double& returnValue) {
  return Status("DoProcedure", Text(item), Int32(runMode), RefDouble(&returnValue));
}

void ServerLink::SetSelectionStatusData(const std::string& status) {
  Call("SetSelectionStatusData", kq::platform::DISPATCH_METHOD, Text(status));
}

// The result is the answer to the question and not a status, so zero means "not visible" here, not
// success. The second answer comes back through the 16-bit flag.
bool ServerLink::IsDlgControlVisible(const std::string& controlName, bool& multiLine) {
  int16_t multi = multiLine ? -1 : 0;
  Variant r = Call("IsDlgControlVisible", kq::platform::DISPATCH_METHOD, Text(controlName),
                   RefBool(&multi));
  multiLine = multi != 0;
  return kq::platform::VariantToBool(r);
}

bool ServerLink::GetPrecisionType() {
  return kq::platform::VariantToBool(Call("GetPrecisionType", kq::platform::DISPATCH_METHOD));
}

// Returns a yes or no, while `decimals` is written directly by the server.
bool ServerLink::CheckForDisplay(const std::string& item, int32_t& decimals) {
  Variant r =
      Call("CheckForDisplay", kq::platform::DISPATCH_METHOD, Text(item), RefInt32(&decimals));
  return kq::platform::VariantToBool(r);
}

// Named by a prefix of its own and held while it lives, so that the next
// control sweeps what a killed one left, as deployment sweeps its staging
// folders.
class PictureFolder {
 public:
  const QTemporaryDir& dir() const { return dir_; }

 private:
  static constexpr char kPrefix[] = "kqpictures-";
  // Longer than any dialog stays open unchanged in a control that is alive
  // and yet, against all odds, lost its hold.
  static constexpr long long kAbandonedSeconds = 60 * 60;
  // The length is checked along with the prefix, so that only names of the shape made below are
  // swept: 11 characters of prefix plus the 6 that replace the X's, 17 in all.
  static bool IsPictureFolderName(std::string_view name) {
    return name.starts_with(kPrefix) && name.size() == sizeof kPrefix - 1 + 6;
  }
  // The result carries no news: it is there so that the sweep can be a member's initializer. A
  // temporary folder that cannot be opened just means no sweep.
  static bool RemoveAbandoned() {
    const kq::platform::UniqueFd parent(::open(QFile::encodeName(QDir::tempPath()).constData(),
                                               O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() >= 0)
      kq::platform::RemoveAbandonedFolders(parent.get(), IsPictureFolderName, kAbandonedSeconds, 0);
    return true;
  }

  // In this order: what killed controls left goes before this one is made.
  [[maybe_unused]] bool swept_ = RemoveAbandoned();
  // Qt replaces the six X's with characters of its own to get a new name, and removes the folder
  // with its contents when this object goes.
  QTemporaryDir dir_{QDir::tempPath() + "/" + kPrefix + "XXXXXX"};
  // Declared after the folder, so it is made once the folder exists and let go before the folder
  // is removed.
  kq::platform::UniqueFd hold_{
      dir_.isValid() ? kq::platform::HoldFolder(QFile::encodeName(dir_.path()).toStdString()) : -1};
};

// Made at the first request and then reused, so every dialog gets the same path until an
// application is loaded or unloaded. A folder that could not be made is remembered as well, and
// the answer stays empty until then.
std::string ServerLink::DialogPictureFolder() {
  Shared& s = shared();
  if (!s.pictures) s.pictures = std::make_shared<PictureFolder>();
  // The engine writes there by an engine-text name: a temporary folder that
  // engine text cannot hold gives the dialog no picture files.
  const QString path = s.pictures->dir().path();
  return s.pictures->dir().isValid() && bremox::widgets::IsCp1252Text(path)
             ? bremox::widgets::FromQString(path)
             : std::string();
}

int16_t ServerLink::MaterializeDialogImages(const std::string& dialogName,
                                            const std::string& basePath) {
  return Status("MaterializeDialogImages", Text(dialogName), Text(basePath));
}

// Three texts go in and three come back; the latter are copied even when the status reports a
// failure.
int16_t ServerLink::GetInvalidOutcomeExplanation(const std::string& dialog, const std::string& item,
                                                 const std::string& value, std::string& suggested,
                                                 std::string& selected, std::string& description) {
  TextArg su(suggested), se(selected), de(description);
  int16_t st = Status("GetInvalidOutcomeExplanation", Text(dialog), Text(item), Text(value),
                      su.Arg(), se.Arg(), de.Arg());
  su.CopyTo(suggested);
  se.CopyTo(selected);
  de.CopyTo(description);
  return st;
}

uint64_t ServerLink::CallCount() const {
  return shared_ ? shared_->total : 0;
}

// A member that was never called, or whose name the server did not know, has no entry and counts
// as zero. Asking adds none.
uint64_t ServerLink::CallCount(std::string_view member) const {
  if (!shared_) return 0;
  auto it = shared_->members.find(member);
  return it == shared_->members.end() ? 0 : it->second.calls;
}

}  // namespace bremox::control
