// The application's named, typed options (colours, exit confirmation, help
// file, debug mode, decimal precision and others) and the older preferences
// record that files before the stored option list carry instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/kb/store/record_reader.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

// Option types.
enum : uint8_t {
  kOptionString = 0,
  kOptionInteger = 1,
  kOptionBoolean = 2,
  kOptionColor = 3,
  kOptionEnum = 4,
};

// Ids of the options the engine knows.
enum : int32_t {
  kOptInvalidColor = 2,
  kOptIncompleteColor = 3,
  kOptShowCloseConfirmation = 4,
  kOptCloseConfirmationText = 5,
  kOptHelpFile = 6,
  kOptRaiseUnassignedErrors = 7,
  kOptShowLastSelectionMarkers = 8,
  kOptSilentODBCconnections = 9,
  kOptVersionInfo = 10,
  kOptFinalURL = 11,
  kOptDebugMode = 12,
  kOptDecimalPrecision = 13,
  // What a dialog tells the user when OK is refused because an entry is
  // missing or holds an invalid value; "$1" stands for the entry's name. Only
  // an application that words them stores them: none are added when missing.
  kOptIncompleteMessage = 14,
  kOptInvalidMessage = 15,
};

struct tEnumChoice {
  int32_t id = 0;
  std::string text;  // at most 255
};

struct tEnumOption {
  std::vector<tEnumChoice> choices;
  int32_t current = 0;
};

// One option; `type` says which value field holds its value.
struct tAppOption {
  int32_t id = 0;
  std::string name;  // at most 40
  uint8_t type = kOptionString;
  std::string text;       // string
  int32_t number = 0;     // integer and colour
  bool flag = false;      // boolean
  tEnumOption enumValue;  // enumeration
};

using tAppOptions = std::vector<tAppOption>;

// Positions in tAppPreferences::values: the dialog item that asks an item
// without a dialog of its own, by the kind of that item.
enum : size_t {
  kPrefDialogList = 0,         // type flag 0x2
  kPrefDialogNumeric = 1,      // 0x8
  kPrefDialogDate = 2,         // 0x10
  kPrefDialogBoolean = 3,      // 0x4
  kPrefDialogMultiSelect = 4,  // 0x20
};

// The preferences record of files older than the stored option list; newer
// files keep it for the default dialogs.
struct tAppPreferences {
  uint16_t version = 256;
  uint32_t values[5] = {};  // dialog item ids (kPrefDialog*); 0 for none
  std::string name;         // at most 40
  uint8_t flag = 0;
  int32_t colors[3] = {255, 0xFF0000, 0x800000};
};

// Appends options 2 to 13 with their defaults, in id order.
void SetDefaultAppOptions(tAppOptions& options);
// Appends each of options 7 to 13 that the list lacks, with its default.
void AddMissingAppOptions(tAppOptions& options);
// Orders by name compared upper-cased; equal names keep their order.
void SortAppOptions(tAppOptions& options);
// Reads the stored list, then adds the missing options and sorts. False on a
// short read (what was read stays in the list); raises std::runtime_error
// "Unknown option type : <n>" for a type above 4.
bool LoadAppOptions(TRecordSource& src, tAppOptions& options);
bool ReadAppOptions(tKqinstance& kq, tAppOptions& options);

const tAppOption* FindAppOption(const tAppOptions& options, int32_t id);
tAppOption* FindAppOption(tAppOptions& options, int32_t id);
// Appends an option with the name cut to 40 and an empty value of its type.
// Ids are not checked for duplicates.
tAppOption& AddAppOption(tAppOptions& options, int32_t id, const std::string& name, uint8_t type);

// Typed access: each raises std::runtime_error "<name> is not a ..." when the
// option has another type; nothing is converted.
int32_t GetOptionColor(const tAppOption& option);
void SetOptionColor(tAppOption& option, int32_t color);
std::string GetOptionString(const tAppOption& option);
void SetOptionString(tAppOption& option, const std::string& text);
bool GetOptionBoolean(const tAppOption& option);
void SetOptionBoolean(tAppOption& option, bool value);
int32_t GetOptionEnum(const tAppOption& option);
// The current id is not checked against the choices.
void SetOptionEnum(tAppOption& option, int32_t id);
// The text of the current choice; "<None>" when no choice has the current id.
std::string GetOptionEnumText(const tAppOption& option);
// Adds a choice unless one with that id exists.
void AddEnumChoice(tAppOption& option, const std::string& text, int32_t id);
// The enumeration text of option 13; empty when the list lacks it.
std::string GetPrecisionOption(const tAppOptions& options);
// Precision "Display Only": stored numbers keep their full precision and only
// what is displayed is rounded.
bool IsDisplayOnlyPrecision(const tAppOptions& options);

void FreeAppOption(tAppOption& option);
void FreeAppOptions(tAppOptions& options);

// Record id 0 gives the defaults. Otherwise reads the record; false when it is
// missing or a read is short. The store's position is not restored.
bool ReadAppPreferences(tKqinstance& kq, int32_t recordId, tAppPreferences& preferences);

}  // namespace kq::kb
