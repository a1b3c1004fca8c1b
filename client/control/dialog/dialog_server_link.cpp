/*
 * Passes the calls of a dialog window and its widgets on to the ServerLink held here, wrapping
 * each engine call in Guard. Under kRaise an exception goes through to the caller; under kTellOnce
 * it becomes a failed result: -1 for a status, false for a yes or no, an empty string for the
 * picture folder. Display flags are also kept in a map by item, filled only while a KeptFlags
 * object lives. SetValue, EvaluateAttribute and DoProcedure empty that map before they call the
 * engine, so a later read asks again.
 */
#include "client/control/dialog/dialog_server_link.h"

#include "client/control/base/services.h"

namespace bremox::control {

// With an owner given, Qt deletes this object along with it, so pointers to the link must not be
// used after the owner is gone.
TDialogServerLink::TDialogServerLink(ServerLink link, Failure failure, QObject* owner)
    : QObject(owner), link_(std::move(link)), failure_(failure) {}

// Reached only from Guard under kTellOnce. The flag is set before the message is given, so a
// further failure that arrives while the message is being told returns at once; nothing sets it
// back.
void TDialogServerLink::TellOnce(const std::exception& e) {
  if (told_) return;
  told_ = true;
  TellServerFailure(e.what());
}

int16_t TDialogServerLink::GetValue(const std::string& name, std::string& value) {
  return Guard<int16_t>(-1, [&] { return link_.GetValue(name, value); });
}
int16_t TDialogServerLink::SetValue(const std::string& name, const std::string& value) {
  // Emptied ahead of the call, so old flags are gone even when the call fails part way.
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
// A text without an opening brace, an empty one included, gives status 0 even when the engine
// cannot be reached: "Age" returns at once, while "{Age}" makes the call.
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
  // Only selector 8 is kept, and only inside a KeptFlags scope; other reads go to the engine each
  // time.
  if (!keepFlags_ || selector != 8)
    return Guard<int16_t>(-1, [&] { return link_.GetUSCdata(item, selector, data); });
  auto kept = keptFlags_.find(item);
  if (kept == keptFlags_.end()) {
    // The engine leaves the text of a failed call as it was: so does its kept answer.
    Flags f{0, {}};
    // Under kRaise an exception leaves here before anything is stored, so the next read asks
    // again. Under kTellOnce the -1 is stored like any answer, and later reads of the item return
    // it without a call until the map is emptied.
    f.status = Guard<int16_t>(-1, [&] { return link_.GetUSCdata(item, selector, f.words); });
    kept = keptFlags_.emplace(item, std::move(f)).first;
  }
  // The caller's text is replaced only on status 0; with a kept status of -1 it stays as passed
  // in.
  if (kept->second.status == 0) data = kept->second.words;
  return kept->second.status;
}
int16_t TDialogServerLink::DoProcedure(const std::string& item, int32_t runMode, double& value) {
  keptFlags_.clear();  // the engine may change
  return Guard<int16_t>(-1, [&] { return link_.DoProcedure(item, runMode, value); });
}
// Under kTellOnce a failed call reads the same as a control that is not visible.
bool TDialogServerLink::IsDlgControlVisible(const std::string& controlName, bool& multiLine) {
  return Guard<bool>(false, [&] { return link_.IsDlgControlVisible(controlName, multiLine); });
}
bool TDialogServerLink::GetPrecisionType() {
  return Guard<bool>(false, [&] { return link_.GetPrecisionType(); });
}
bool TDialogServerLink::CheckForDisplay(const std::string& item, int32_t& decimals) {
  return Guard<bool>(false, [&] { return link_.CheckForDisplay(item, decimals); });
}

int16_t TDialogServerLink::GetSystemItem(const std::string& name, std::string& value) {
  return Guard<int16_t>(-1, [&] { return link_.GetSystemItem(name, value); });
}
int16_t TDialogServerLink::GetDialogInfo(const std::string& name, bool returnHandles,
                                         std::string& design) {
  return Guard<int16_t>(-1, [&] { return link_.GetDialogInfo(name, returnHandles, design); });
}
int16_t TDialogServerLink::GetDialogInfo2(const std::string& name, bool returnHandles,
                                          bool onlyDirty, std::string& design) {
  return Guard<int16_t>(
      -1, [&] { return link_.GetDialogInfo2(name, returnHandles, onlyDirty, design); });
}
// Guard must return something, so the lambda gives a true that is dropped. Under kTellOnce the
// caller gets no sign of a failure.
void TDialogServerLink::SetTabInfo(const std::string& dialogName, int32_t value) {
  Guard<bool>(false, [&] {
    link_.SetTabInfo(dialogName, value);
    return true;
  });
}
void TDialogServerLink::SetSelectionStatusData(const std::string& status) {
  Guard<bool>(false, [&] {
    link_.SetSelectionStatusData(status);
    return true;
  });
}
int16_t TDialogServerLink::GetCUDstring(std::string& cud, bool shortCud) {
  return Guard<int16_t>(-1, [&] { return link_.GetCUDstring(cud, shortCud); });
}
int16_t TDialogServerLink::GetUSCprop(const std::string& item, const std::string& property,
                                      std::string& data) {
  return Guard<int16_t>(-1, [&] { return link_.GetUSCprop(item, property, data); });
}
int16_t TDialogServerLink::GetUSClink(const std::string& item, int32_t valueId, std::string& data) {
  return Guard<int16_t>(-1, [&] { return link_.GetUSClink(item, valueId, data); });
}
// Guard does not restore the three output texts after a failure, so the status must be checked
// before they are used.
int16_t TDialogServerLink::GetInvalidOutcomeExplanation(
    const std::string& dialog, const std::string& item, const std::string& value,
    std::string& suggested, std::string& selected, std::string& description) {
  return Guard<int16_t>(-1, [&] {
    return link_.GetInvalidOutcomeExplanation(dialog, item, value, suggested, selected,
                                              description);
  });
}
// Under kTellOnce an empty result can mean a failed call.
std::string TDialogServerLink::DialogPictureFolder() {
  return Guard<std::string>({}, [&] { return link_.DialogPictureFolder(); });
}
int16_t TDialogServerLink::MaterializeDialogImages(const std::string& dialogName,
                                                   const std::string& basePath) {
  return Guard<int16_t>(-1, [&] { return link_.MaterializeDialogImages(dialogName, basePath); });
}

}  // namespace bremox::control
