#include "client/control/dialog/dialog_server_link.h"

#include "client/control/base/services.h"

namespace bremox::control {

TDialogServerLink::TDialogServerLink(ServerLink link, Failure failure, QObject* owner)
    : QObject(owner), link_(std::move(link)), failure_(failure) {}

void TDialogServerLink::TellOnce(const std::exception& e) {
  if (told_) return;
  told_ = true;
  TellServerFailure(e.what());
}

int16_t TDialogServerLink::GetValue(const std::string& name, std::string& value) {
  return Guard<int16_t>(-1, [&] { return link_.GetValue(name, value); });
}
int16_t TDialogServerLink::SetValue(const std::string& name, const std::string& value) {
  keptFlags_.clear();  // the engine may change
  return Guard<int16_t>(-1, [&] { return link_.SetValue(name, value); });
}
int16_t TDialogServerLink::GetItemType(const std::string& name, int32_t& type, int32_t& extra) {
  return Guard<int16_t>(-1, [&] { return link_.GetItemType(name, type, extra); });
}
int16_t TDialogServerLink::GetAttributeValues(const std::string& item, bool descriptions,
                                              std::string& values) {
  return Guard<int16_t>(-1, [&] { return link_.GetAttributeValues(item, descriptions, values); });
}
int16_t TDialogServerLink::ExpandEmbeddedString(std::string& text) {
  // The engine copies a text without braces unchanged: no round trip for it.
  if (text.find('{') == std::string::npos) return 0;
  return Guard<int16_t>(-1, [&] { return link_.ExpandEmbeddedString(text); });
}
int16_t TDialogServerLink::GetLogicalInfo(const std::string& item, std::string& values,
                                          std::string& valids, std::string& selection) {
  return Guard<int16_t>(-1, [&] { return link_.GetLogicalInfo(item, values, valids, selection); });
}
int16_t TDialogServerLink::GetValidValues(const std::string& attribute, std::string& valids) {
  return Guard<int16_t>(-1, [&] { return link_.GetValidValues(attribute, valids); });
}
int16_t TDialogServerLink::GetValidState(const std::string& item, bool& valid) {
  return Guard<int16_t>(-1, [&] { return link_.GetValidState(item, valid); });
}
int16_t TDialogServerLink::EvaluateAttribute(const std::string& attribute) {
  keptFlags_.clear();  // the engine may change
  return Guard<int16_t>(-1, [&] { return link_.EvaluateAttribute(attribute); });
}
int16_t TDialogServerLink::GetUSCdata(const std::string& item, int16_t selector,
                                      std::string& data) {
  if (!keepFlags_ || selector != 8)
    return Guard<int16_t>(-1, [&] { return link_.GetUSCdata(item, selector, data); });
  auto kept = keptFlags_.find(item);
  if (kept == keptFlags_.end()) {
    // The engine leaves the text of a failed call as it was: so does its kept answer.
    Flags f{0, {}};
    f.status = Guard<int16_t>(-1, [&] { return link_.GetUSCdata(item, selector, f.words); });
    kept = keptFlags_.emplace(item, std::move(f)).first;
  }
  if (kept->second.status == 0) data = kept->second.words;
  return kept->second.status;
}
int16_t TDialogServerLink::DoProcedure(const std::string& item, int32_t runMode, double& value) {
  keptFlags_.clear();  // the engine may change
  return Guard<int16_t>(-1, [&] { return link_.DoProcedure(item, runMode, value); });
}
bool TDialogServerLink::IsDlgControlVisible(const std::string& controlName, bool& multiLine) {
  return Guard<bool>(false, [&] { return link_.IsDlgControlVisible(controlName, multiLine); });
}
bool TDialogServerLink::GetPrecisionType() {
  return Guard<bool>(false, [&] { return link_.GetPrecisionType(); });
}
bool TDialogServerLink::CheckForDisplay(const std::string& item, int32_t& decimals) {
  return Guard<bool>(false, [&] { return link_.CheckForDisplay(item, decimals); });
}

}  // namespace bremox::control
