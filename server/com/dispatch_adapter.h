// The dispatch boundary of the server object. The interface description
// (interfaces/kqserver.json) states every member's id, arguments and result;
// the adapter checks a call against it, converts the automation arguments to
// engine values (UTF-16 texts to Windows-1252 here and nowhere else), calls
// the typed member of XServer, writes by-reference arguments back in the
// caller's storage type and turns every exception into a failed HRESULT with
// error information.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dispatch.h"
#include "platform/held_folder.h"
#include "server/com/member_spec.h"

namespace kq::com {

class XServer;

// A file name argument that engine text cannot hold. The call fails with
// DISP_E_EXCEPTION and says so, naming the file as the caller gave it, since
// a name changed on the way would name another file or none. A NUL is named
// as such: it would end the name early, and it cannot be seen in the name.
class UnfitFileName : public std::exception {
 public:
  explicit UnfitFileName(std::u16string given) : given_(std::move(given)) {}
  const char* what() const noexcept override {
    return given_.find(u'\0') != std::u16string::npos
               ? "The file name holds a NUL character, which no file name can hold"
               : "The file name holds characters the engine cannot take";
  }
  const std::u16string& given() const { return given_; }
  // The name as the caller gave it, each NUL shown as "\0".
  std::u16string shownName() const {
    std::u16string shown;
    for (char16_t c : given_) shown += c == u'\0' ? std::u16string(u"\\0") : std::u16string(1, c);
    return shown;
  }

 private:
  std::u16string given_;
};

// The converted arguments of one call. A member reads its in-arguments,
// takes the in-out and out ones it writes with Out...(), and sets its result.
// Only arguments taken with Out...() are written back to the caller.
class CallFrame {
 public:
  static constexpr size_t kMaxArgs = 9;  // eight parameters and a property's value

  const std::string& Str(size_t i) const { return slots_[i].text; }
  // A text argument that names a file; throws UnfitFileName when engine text
  // cannot hold it.
  const std::string& Path(size_t i) const;
  // A text argument that names an application file to load, as engine text.
  // A file whose folder engine text cannot hold is named through that
  // folder, which `through` opens and holds for the call (the object takes
  // a hold of its own at the load); a folder that cannot be opened gives a
  // name under which nothing lies. Throws UnfitFileName when engine text
  // cannot hold the file's own name.
  std::string LoadPath(size_t i, platform::HeldFolder& through) const;
  // A text argument as the caller gave it, UTF-8: a text whose conversion
  // may lose something (a request naming a file) is looked at whole first.
  std::string Utf8(size_t i) const;
  int16_t Short(size_t i) const { return static_cast<int16_t>(slots_[i].number); }
  int32_t Int(size_t i) const { return slots_[i].number; }
  double Dbl(size_t i) const { return slots_[i].real; }
  bool Bool(size_t i) const { return slots_[i].flag; }
  const platform::Variant& Var(size_t i) const { return slots_[i].variant; }

  std::string& OutStr(size_t i) { return Take(i).text; }
  int32_t& OutInt(size_t i) { return Take(i).number; }
  double& OutDbl(size_t i) { return Take(i).real; }
  bool& OutBool(size_t i) { return Take(i).flag; }
  platform::Variant& OutVar(size_t i) { return Take(i).variant; }

  // A property put's value follows its indexes.
  size_t ValueIndex() const { return count_ - 1; }

  void Return(int16_t v) { result_ = platform::Variant::FromInt16(v); }
  void Return(int32_t v) { result_ = platform::Variant::FromInt32(v); }
  void Return(double v) { result_ = platform::Variant::FromDouble(v); }
  void Return(bool v) { result_ = platform::Variant::FromBool(v); }
  void Return(const std::string& v) { result_ = platform::Variant::FromString(v); }
  void Return(platform::Variant v) { result_ = std::move(v); }

 private:
  friend class DispatchAdapter;
  struct Slot {
    ArgType type = ArgType::None;
    ArgDir dir = ArgDir::In;
    std::string text;
    // The text as given, kept only when its conversion may have lost
    // something: Path() looks at it.
    std::u16string given;
    bool mayDiffer = false;
    int32_t number = 0;
    double real = 0;
    bool flag = false;
    platform::Variant variant;
    bool written = false;
    // The slot's value as a Variant of its declared type.
    platform::Variant Value() const;
  };
  Slot& Take(size_t i) {
    slots_[i].written = true;
    return slots_[i];
  }

  std::array<Slot, kMaxArgs> slots_;
  size_t count_ = 0;
  platform::Variant result_;
};

using MemberHandler = void (*)(XServer&, CallFrame&);

// The code behind one described member: get serves a method call or a
// property read, put a property write.
struct MemberBinding {
  std::string_view name;
  MemberHandler get;
  MemberHandler put = nullptr;
};

// Every member the server object implements, one list per family
// (members_*.cpp).
std::span<const MemberBinding> LoadingMembers();
std::span<const MemberBinding> RunMembers();
std::span<const MemberBinding> EmbeddedMembers();
std::span<const MemberBinding> DialogMembers();
std::span<const MemberBinding> PropertyMembers();
std::span<const MemberBinding> TextMembers();
std::span<const MemberBinding> ObjectMembers();
std::span<const MemberBinding> ValueMembers();
std::span<const MemberBinding> SystemMembers();
std::span<const MemberBinding> ThinClientMembers();
std::span<const MemberBinding> StateLogMembers();
std::span<const MemberBinding> SessionMembers();
std::span<const MemberBinding> WhyInvalidMembers();
std::span<const MemberBinding> XmlMembers();

class DispatchAdapter {
 public:
  // The one adapter of the described interface; built on first use.
  static const DispatchAdapter& Instance();

  // Unknown names get DISPID_UNKNOWN and DISP_E_UNKNOWNNAME; names compare
  // without regard to letter case.
  platform::HRESULT GetIDsOfNames(const std::u16string* names, uint32_t count,
                                  platform::DISPID* ids) const;
  platform::HRESULT Invoke(XServer& server, platform::DISPID id, uint16_t flags,
                           platform::DispParams& params, platform::Variant* result,
                           platform::ExcepInfo* excep, uint32_t* argErr) const;

  // The described member with this id, or none (for tests and tools).
  const MemberSpec* Find(platform::DISPID id) const;
  std::span<const MemberSpec> Members() const;
  const ParamSpec& Param(const MemberSpec& member, size_t i) const;
  // Bindings without a description and descriptions without a binding; both
  // empty in a sound build.
  std::vector<std::string> Mismatches() const;

 private:
  DispatchAdapter();
  struct Entry;
  struct Impl;
  const Impl* impl_;
};

}  // namespace kq::com
