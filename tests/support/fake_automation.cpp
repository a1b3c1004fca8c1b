/*
 * Provides automation objects whose use and release a test can check. FakeAutomationObject and
 * FakeCallbackObject are built directly and keep what they record in a FreeRecord or in
 * themselves. The others are reached through the class registry: ScopedFakeAutomationClasses
 * empties the shared FakeWorld and registers a factory, the factory makes FakeApplication objects,
 * and these hand out FakeCollection objects. Their members and the Counted base write calls,
 * creations and frees into that world under its mutex, and the Fake... functions read it back.
 * Those helpers take the mutex themselves, so a caller must not already hold it.
 */
#include "tests/support/fake_automation.h"

#include <cctype>
#include <map>

#include "platform/class_registry.h"

namespace kq::testing {

using platform::Variant;

// The record may be null; the destructor then reports nothing.
FakeAutomationObject::FakeAutomationObject(std::shared_ptr<FreeRecord> record)
    : record_(std::move(record)) {
  AddProperty(
      "Value", [this](std::vector<Variant>&) { return value_; },
      [this](std::vector<Variant>&, const Variant& v) { value_ = v; });
  // Add(a, b): the sum as a number.
  AddMethod("Add", [](std::vector<Variant>& args) {
    if (args.size() != 2)
      throw platform::OleException(platform::DISP_E_BADPARAMCOUNT, "Add takes two numbers");
    return Variant::FromDouble(platform::VariantToDouble(args[0]) +
                               platform::VariantToDouble(args[1]));
  });
  // Upper(text by reference): writes the text back in upper case.
  AddMethod("Upper", [](std::vector<Variant>& args) {
    if (args.size() != 1) throw platform::OleException(platform::DISP_E_BADPARAMCOUNT, "one");
    // Works on a copy of the text, so the argument changes only through AssignByRef. An argument
    // passed by value makes that call fail, and the failure is raised to the caller.
    std::string s = platform::VariantToString(args[0]);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    platform::HRESULT hr = platform::AssignByRef(args[0], Variant::FromString(s));
    if (platform::Failed(hr)) throw platform::OleException(hr, "not by reference");
    return Variant();
  });
  // The return type is spelled out because a body that only throws would be deduced as void.
  AddMethod("Fail", [](std::vector<Variant>&) -> Variant {
    throw platform::OleException(platform::E_FAIL, "The object refused");
  });
}

// The thread is stored before the count goes up, so a reader that sees the new count finds the
// thread already written. The lock ends with this body, before record_ is released, so the mutex
// is never destroyed while held.
FakeAutomationObject::~FakeAutomationObject() {
  if (!record_) return;
  std::lock_guard lock(record_->mutex);
  record_->thread = std::this_thread::get_id();
  record_->frees.fetch_add(1);
}

FakeCallbackObject::FakeCallbackObject() {
  AddMethod("RunCallBack", [this](std::vector<Variant>& args) {
    if (args.size() != 2) throw platform::OleException(platform::DISP_E_BADPARAMCOUNT, "two");
    std::lock_guard lock(mutex_);
    // Both arguments are converted before the entry is added, so a call that fails in conversion
    // leaves no record. The kind passes through a double and loses any fraction.
    calls_.push_back({static_cast<int32_t>(platform::VariantToDouble(args[0])),
                      platform::VariantToString(args[1])});
    return Variant();
  });
}

// Returns a copy taken under the lock, so the caller can read it while further calls arrive.
std::vector<CallbackCall> FakeCallbackObject::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace kq::testing

namespace kq::testing {

namespace {

using platform::Variant;

// Gives type and value as text. The copy follows a reference to the value behind it, so the switch
// sees the plain type and only the "&" tells that it came by reference: a 32-bit 5 gives "I4:5",
// by reference "&I4:5". Objects show no identity, and types not listed show only their number.
std::string Describe(const Variant& v) {
  Variant value;
  platform::VariantCopyInd(value, v);
  const std::string ref = v.IsByRef() ? "&" : "";
  switch (value.vt()) {
    case platform::VT_EMPTY:
      return ref + "EMPTY";
    case platform::VT_I4:
      return ref + "I4:" + std::to_string(value.int32());
    case platform::VT_R8:
      return ref + "R8:" + platform::VariantToString(value);
    case platform::VT_BSTR:
      return ref + "BSTR:" + platform::VariantToString(value);
    case platform::VT_BOOL:
      return ref + "BOOL:" + (value.boolean() ? std::string("1") : std::string("0"));
    case platform::VT_DISPATCH:
      return ref + "OBJ";
    default:
      return ref + "VT" + std::to_string(value.vt());
  }
}

// Builds the whole line before locking, for instance "Add(I4:2,I4:3)", and then appends it in one
// step, so lines from several threads do not mix.
void Log(const std::string& member, const std::vector<Variant>& args) {
  std::string line = member + "(";
  for (size_t i = 0; i < args.size(); ++i) line += (i ? "," : "") + Describe(args[i]);
  std::lock_guard lock(Fakes().mutex);
  Fakes().calls.push_back(line + ")");
}

// Counts every object of the registered classes. As a base class its destructor runs after the
// derived members are gone, on the thread that dropped the last reference.
class Counted : public platform::DispatchObject {
 public:
  Counted() {
    std::lock_guard lock(Fakes().mutex);
    ++Fakes().created;
  }
  ~Counted() override {
    std::lock_guard lock(Fakes().mutex);
    Fakes().freeThreads.push_back(std::this_thread::get_id());
  }
};

// Each access to Item makes a new collection named after its path and index values: item 1 of
// "Books" is "Books/1", and indexes 1 and 2 together give "Books/1|2". Nothing is cached, so
// asking twice for the same item counts as two created objects.
class FakeCollection : public Counted {
 public:
  explicit FakeCollection(std::string name) : name_(std::move(name)) {
    AddProperty("Name", [this](std::vector<Variant>&) { return Variant::FromString(name_); });
    AddProperty("Count", [](std::vector<Variant>&) { return Variant::FromInt32(3); });
    // An indexed property, as collections publish it.
    AddProperty("Item", [this](std::vector<Variant>& args) {
      Log("Item", args);
      std::string name = name_ + "/";
      for (size_t i = 0; i < args.size(); ++i)
        name += (i ? "|" : "") + platform::VariantToString(args[i]);
      return Variant::FromDispatch(new FakeCollection(name));
    });
  }

 private:
  std::string name_;
};

// Members that log do so before checking their arguments, so a refused call is recorded too.
// Reading Name, Count or Workbooks and calling Fail leave no line.
class FakeApplication : public Counted {
 public:
  FakeApplication() {
    AddProperty(
        "Name", [this](std::vector<Variant>&) { return Variant::FromString(name_); },
        [this](std::vector<Variant>& index, const Variant& v) {
          // The logged line lists the index values first and the new value last.
          std::vector<Variant> all = index;
          all.push_back(v);
          Log("Name=", all);
          name_ = platform::VariantToString(v);
        });
    AddMethod("Add", [](std::vector<Variant>& args) {
      Log("Add", args);
      if (args.size() != 2) throw platform::OleException(platform::DISP_E_BADPARAMCOUNT, "two");
      return Variant::FromDouble(platform::VariantToDouble(args[0]) +
                                 platform::VariantToDouble(args[1]));
    });
    AddMethod("Quit", [](std::vector<Variant>& args) {
      Log("Quit", args);
      // Taken only after Log has returned, because Log locks the same mutex and it is not
      // recursive.
      std::lock_guard lock(Fakes().mutex);
      ++Fakes().quits;
      return Variant();
    });
    AddMethod("Reset", [this](std::vector<Variant>& args) {
      Log("Reset", args);
      // Leaves the name empty rather than back at "fake", and keeps the cells.
      name_.clear();
      return Variant();
    });
    AddMethod("Fail", [](std::vector<Variant>&) -> Variant {
      throw platform::OleException(platform::E_FAIL, "The object refused");
    });
    AddMethod("Upper", [](std::vector<Variant>& args) {
      Log("Upper", args);
      if (args.size() != 1) throw platform::OleException(platform::DISP_E_BADPARAMCOUNT, "one");
      std::string s = platform::VariantToString(args[0]);
      for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      platform::HRESULT hr = platform::AssignByRef(args[0], Variant::FromString(s));
      if (platform::Failed(hr)) throw platform::OleException(hr, "not by reference");
      // Returns the text as well as writing it back, so a caller can check both ways.
      return Variant::FromString(s);
    });
    AddMethod("Twice", [](std::vector<Variant>& args) {
      Log("Twice", args);
      if (args.size() != 1) throw platform::OleException(platform::DISP_E_BADPARAMCOUNT, "one");
      platform::AssignByRef(args[0], Variant::FromDouble(2 * platform::VariantToDouble(args[0])));
      return Variant();
    });
    AddMethod("Echo", [](std::vector<Variant>& args) {
      Log("Echo", args);
      std::string s;
      for (size_t i = 0; i < args.size(); ++i) s += (i ? "," : "") + Describe(args[i]);
      return Variant::FromString(s);
    });
    AddProperty(
        "Cells",
        [this](std::vector<Variant>& index) {
          Log("Cells", index);
          // A cell that was never written reads as an empty string; the lookup adds it to the map.
          return Variant::FromString(cells_[Key(index)]);
        },
        [this](std::vector<Variant>& index, const Variant& v) {
          std::vector<Variant> all = index;
          all.push_back(v);
          Log("Cells=", all);
          cells_[Key(index)] = platform::VariantToString(v);
        });
    AddProperty("Workbooks", [](std::vector<Variant>&) {
      return Variant::FromDispatch(new FakeCollection("Books"));
    });
    AddProperty("Count", [](std::vector<Variant>&) { return Variant::FromInt32(7); });
  }

 private:
  // The types are part of the key: index 1, 2 as 32-bit integers gives "I4:1;I4:2;", while the
  // same numbers as doubles, or by reference, name another cell.
  static std::string Key(const std::vector<Variant>& index) {
    std::string k;
    for (const Variant& v : index) k += Describe(v) + ";";
    return k;
  }
  std::string name_ = "fake";
  std::map<std::string, std::string> cells_;
};

class FakeFactory : public platform::RefCounted<platform::IClassFactory> {
 public:
  platform::HRESULT CreateInstance(platform::IUnknown* outer,
                                   platform::Ref<platform::IDispatch>& object) override {
    // These objects cannot be part of an outer object, so a request for aggregation is refused
    // before anything is created.
    if (outer) return platform::CLASS_E_NOAGGREGATION;
    object = platform::Ref<platform::IDispatch>(new FakeApplication);
    return platform::S_OK;
  }
  platform::HRESULT LockServer(bool) override { return platform::S_OK; }
};

}  // namespace

// Created on first use and kept until the program ends, so the records can still be read after the
// scope is gone.
FakeWorld& Fakes() {
  static FakeWorld world;
  return world;
}

std::vector<std::string> FakeCalls() {
  std::lock_guard lock(Fakes().mutex);
  return Fakes().calls;
}

// Also true when nothing has been freed yet; FakeFrees tells the two cases apart.
bool AllFreedOn(std::thread::id thread) {
  std::lock_guard lock(Fakes().mutex);
  for (std::thread::id t : Fakes().freeThreads)
    if (t != thread) return false;
  return true;
}

int FakeFrees() {
  std::lock_guard lock(Fakes().mutex);
  return static_cast<int>(Fakes().freeThreads.size());
}

// Created minus freed: 3 created and 2 freed leaves 1. Objects must be released before the next
// scope resets the counts; one freed after that would be counted as freed but not as created,
// giving -1.
int FakeLive() {
  std::lock_guard lock(Fakes().mutex);
  return Fakes().created - static_cast<int>(Fakes().freeThreads.size());
}

ScopedFakeAutomationClasses::ScopedFakeAutomationClasses() {
  {
    // The inner block releases the mutex before the class is registered, so the registry is never
    // called with it held.
    std::lock_guard lock(Fakes().mutex);
    Fakes().calls.clear();
    Fakes().freeThreads.clear();
    Fakes().created = 0;
    Fakes().quits = 0;
  }
  platform::Ref<platform::IClassFactory> factory(new FakeFactory);
  platform::RegisterClassObject(kFakeClassId, kFakeProgId, factory.get(), "Free");
}

// Only withdraws the class; calls and counts stay until the next scope clears them.
ScopedFakeAutomationClasses::~ScopedFakeAutomationClasses() {
  platform::RevokeClassObject(kFakeClassId);
}

}  // namespace kq::testing
