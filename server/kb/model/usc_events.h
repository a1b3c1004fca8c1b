// Events of objects (named procedure texts with default comments) and the
// display words of a boolean object's two values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/kb/model/usc_types.h"

namespace kq::kb {

enum : uint8_t {
  kEventOnCapture = 0,
  kEventOnLeave = 1,
  kEventOnUpdate = 2,
  kEventOnHierarchyEnter = 4,
  kEventOnHierarchyExit = 5,
};

// The default code of an event number; empty for 3 and above 5.
std::string_view DefaultEventCode(uint8_t eventNumber);

TEventEntry& AddUSCEvent(TUSCObject& obj, std::string_view name, uint8_t eventNumber,
                         std::string_view text);
TEventEntry* FindUSCEvent(TUSCObject& obj, uint8_t eventNumber);
void SetUSCEventCode(TUSCObject& obj, uint8_t eventNumber, std::string_view code);
bool IsDefaultEventCode(uint8_t eventNumber, std::string_view code);
bool IsEventCodeEmpty(const TEventEntry& event);

// Key "TRUE" (default "Yes") or "FALSE" (default "No") of section
// "BOOLEAN_VALUES" in the engine's "KqKB.INI" (platform/config_folder.h); read
// on every call.
std::string GetBooleanWord(bool value);

}  // namespace kq::kb
