#include "tests/support/fake_automation.h"

namespace kq::testing {

using platform::Variant;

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
    std::string s = platform::VariantToString(args[0]);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    platform::HRESULT hr = platform::AssignByRef(args[0], Variant::FromString(s));
    if (platform::Failed(hr)) throw platform::OleException(hr, "not by reference");
    return Variant();
  });
  AddMethod("Fail", [](std::vector<Variant>&) -> Variant {
    throw platform::OleException(platform::E_FAIL, "The object refused");
  });
}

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
    calls_.push_back({static_cast<int32_t>(platform::VariantToDouble(args[0])),
                      platform::VariantToString(args[1])});
    return Variant();
  });
}

std::vector<CallbackCall> FakeCallbackObject::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace kq::testing
