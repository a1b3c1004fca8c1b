/*
 * Keeps an object's list of events and tells stock event code from code somebody wrote. Adding
 * appends without looking for an entry of the same number, while lookup returns the first match,
 * so a second entry with that number is never reached through it. The display words for true and
 * false come from the engine's INI settings, not from the object.
 */
#include "server/kb/model/usc_events.h"

#include "platform/config_folder.h"
#include "server/kb/items/text_scan.h"

namespace kq::kb {

std::string_view DefaultEventCode(uint8_t eventNumber) {
  switch (eventNumber) {
    case kEventOnCapture:
      return "@REM This code is executed when the Object is encountered in tree inference";
    case kEventOnLeave:
      return "@REM This code is executed when the Object has obtained a value in tree inference";
    case kEventOnUpdate:
      return "@REM This code is executed when the Object selection is changed via a dialog";
    case kEventOnHierarchyEnter:
      return "@REM This code is executed when the Object is encountered in a hierarchy";
    case kEventOnHierarchyExit:
      return "@REM This code is executed when the Object is exited in a hierarchy";
    default:
      return "";
  }
}

// The reference points into obj.events, so adding another event may invalidate it.
TEventEntry& AddUSCEvent(TUSCObject& obj, std::string_view name, uint8_t eventNumber,
                         std::string_view text) {
  TEventEntry e;
  // Longer names are cut to 40 characters, the limit ReadEvents also passes when loading.
  e.name = std::string(name.substr(0, 40));
  e.eventNumber = eventNumber;
  e.eventText = std::string(text);
  obj.events.push_back(std::move(e));
  return obj.events.back();
}

TEventEntry* FindUSCEvent(TUSCObject& obj, uint8_t eventNumber) {
  for (auto& e : obj.events)
    if (e.eventNumber == eventNumber) return &e;
  return nullptr;
}

// Does nothing when the object has no entry with this number.
void SetUSCEventCode(TUSCObject& obj, uint8_t eventNumber, std::string_view code) {
  if (TEventEntry* e = FindUSCEvent(obj, eventNumber)) e->code = std::string(code);
}

bool IsDefaultEventCode(uint8_t eventNumber, std::string_view code) {
  std::string_view trimmed = TrimBlanks(code);
  if (trimmed.empty()) return true;
  std::string_view standard = DefaultEventCode(eventNumber);
  // Number 3 has no standard text, so code there that is not blank counts as custom.
  return !standard.empty() && trimmed == standard;
}

bool IsEventCodeEmpty(const TEventEntry& event) {
  return IsDefaultEventCode(event.eventNumber, event.code);
}

std::string GetBooleanWord(bool value) {
  const platform::IniFile ini = platform::ReadEngineIni().value_or(platform::IniFile(""));
  return value ? ini.ReadString("BOOLEAN_VALUES", "TRUE", "Yes")
               : ini.ReadString("BOOLEAN_VALUES", "FALSE", "No");
}

}  // namespace kq::kb
