/*
 * Builds, loads, sorts and gives typed access to the application's option list, and reads the
 * older preferences record. LoadAppOptions appends each stored option, then fills gaps with
 * defaults and sorts by name, so options must be looked up by id and not by position. The typed
 * accessors raise on a wrong type instead of returning an unrelated field. Both readers work on
 * the instance's one open store, and reading preferences moves its position.
 */
#include "server/kb/store/app_options.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/text_case.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/block_fields.h"

namespace kq::kb {
namespace {

constexpr size_t kOptionNameMax = 40;
constexpr size_t kChoiceTextMax = 255;

[[noreturn]] void WrongType(const tAppOption& option, const char* what) {
  throw std::runtime_error(option.name + what);
}

void CheckType(const tAppOption& option, uint8_t type, const char* what) {
  if (option.type != type) WrongType(option, what);
}

// Appends the option with the given id with its default value.
void AddDefaultOption(tAppOptions& options, int32_t id) {
  // An id without a case appends nothing. Values not set here keep the empty value of their type,
  // so SilentODBCconnections starts false and HelpFile empty.
  switch (id) {
    case kOptInvalidColor:
      AddAppOption(options, id, "InvalidColor", kOptionColor).number = 255;
      break;
    case kOptIncompleteColor:
      AddAppOption(options, id, "IncompleteColor", kOptionColor).number = 0xFF0000;
      break;
    case kOptShowCloseConfirmation:
      AddAppOption(options, id, "ShowCloseConfirmation", kOptionBoolean).flag = true;
      break;
    case kOptCloseConfirmationText:
      AddAppOption(options, id, "CloseConfirmationText", kOptionString).text = "Close Application?";
      break;
    case kOptHelpFile:
      AddAppOption(options, id, "HelpFile", kOptionString);
      break;
    case kOptRaiseUnassignedErrors:
      AddAppOption(options, id, "RaiseUnassignedErrors", kOptionBoolean).flag = true;
      break;
    case kOptShowLastSelectionMarkers:
      AddAppOption(options, id, "ShowLastSelectionMarkers", kOptionBoolean).flag = true;
      break;
    case kOptSilentODBCconnections:
      AddAppOption(options, id, "SilentODBCconnections", kOptionBoolean);
      break;
    case kOptVersionInfo:
      AddAppOption(options, id, "VersionInfo", kOptionString).text = "1,0,0,0";
      break;
    case kOptFinalURL:
      AddAppOption(options, id, "FinalURL", kOptionString);
      break;
    case kOptDebugMode: {
      tAppOption& o = AddAppOption(options, id, "DebugMode", kOptionEnum);
      AddEnumChoice(o, "Standard", 1);
      AddEnumChoice(o, "Windowed", 2);
      AddEnumChoice(o, "None", 3);
      // The current value is a choice's id, not its index: 1 selects "Standard", the choice at
      // index 0.
      o.enumValue.current = 1;
      break;
    }
    case kOptDecimalPrecision: {
      tAppOption& o = AddAppOption(options, id, "Use decimal precision for", kOptionEnum);
      AddEnumChoice(o, "Calculate & Display", 1);
      AddEnumChoice(o, "Display Only", 2);
      o.enumValue.current = 1;
      break;
    }
  }
}

// Reads the value in the form its type dictates. False means a short read or a type without a
// case; a failed enumeration keeps the choices read so far.
bool ReadOptionValue(TRecordSource& src, tAppOption& option) {
  switch (option.type) {
    case kOptionString:
      return ReadLongText(src, option.text);
    case kOptionInteger:
    case kOptionColor:
      return ReadI32(src, option.number);
    case kOptionBoolean:
      return ReadBool32(src, option.flag);
    case kOptionEnum: {
      uint32_t count;
      // The current id is stored ahead of the choices, so it cannot be checked against them at
      // this point; GetOptionEnumText copes with an id that matches none.
      if (!ReadI32(src, option.enumValue.current) || !ReadU32(src, count)) return false;
      // No reservation by the stored count: each choice is read before it is kept.
      for (uint32_t i = 0; i < count; ++i) {
        int32_t id;
        std::string text;
        if (!ReadI32(src, id) || !ReadShortText(src, text, kChoiceTextMax)) return false;
        // When an id is repeated in the file, the first text wins, but the later one has still
        // been read, which keeps the source aligned.
        AddEnumChoice(option, text, id);
      }
      return true;
    }
  }
  return false;
}

}  // namespace

void SetDefaultAppOptions(tAppOptions& options) {
  for (int32_t id = kOptInvalidColor; id <= kOptDecimalPrecision; ++id)
    AddDefaultOption(options, id);
}

// Options 2 to 6 are not filled in, so after loading a stored list FindAppOption can return
// nullptr for them and callers must check.
void AddMissingAppOptions(tAppOptions& options) {
  for (int32_t id = kOptRaiseUnassignedErrors; id <= kOptDecimalPrecision; ++id)
    if (!FindAppOption(options, id)) AddDefaultOption(options, id);
}

// Sorting moves the elements, so a reference or pointer to an option taken earlier may afterwards
// name a different one.
void SortAppOptions(tAppOptions& options) {
  std::stable_sort(options.begin(), options.end(), [](const tAppOption& x, const tAppOption& y) {
    return platform::CompareNoCase(x.name, y.name) < 0;
  });
}

// Appends to whatever the list holds, so the caller empties it first; otherwise an old option with
// the same id would come first and hide the loaded one. A false return skips both the filling of
// gaps and the sort.
bool LoadAppOptions(TRecordSource& src, tAppOptions& options) {
  uint32_t count;
  if (!ReadU32(src, count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t id;
    std::string name;
    uint32_t type;
    if (!ReadI32(src, id) || !ReadShortText(src, name, kOptionNameMax) || !ReadU32(src, type))
      return false;
    // The type is checked at its full 32 bits before it is narrowed: 256 cast to a byte would
    // become 0 and pass as a string.
    if (type > kOptionEnum)
      throw std::runtime_error("Unknown option type : " + std::to_string(type));
    // The option joins the list before its value is read, so a short read leaves it there with an
    // incomplete value. The reference holds because nothing else is appended to the list
    // meanwhile.
    tAppOption& option = AddAppOption(options, id, name, static_cast<uint8_t>(type));
    if (!ReadOptionValue(src, option)) return false;
  }
  AddMissingAppOptions(options);
  SortAppOptions(options);
  return true;
}

// Reads from wherever the store stands, so the caller must have positioned it at the list's count.
// Without a store the options are left untouched.
bool ReadAppOptions(tKqinstance& kq, tAppOptions& options) {
  if (!AppFile(kq).store) return false;
  TRecordSource src = TRecordSource::FromStore(*AppFile(kq).store);
  return LoadAppOptions(src, options);
}

// Linear search; among options with the same id the first in the list is found. The pointer lasts
// only until the list grows, is sorted or is freed.
const tAppOption* FindAppOption(const tAppOptions& options, int32_t id) {
  auto it = std::find_if(options.begin(), options.end(),
                         [id](const tAppOption& o) { return o.id == id; });
  return it == options.end() ? nullptr : &*it;
}

tAppOption* FindAppOption(tAppOptions& options, int32_t id) {
  // as_const picks the const overload; without it this function would call itself without end.
  // Casting the const away is valid because the list itself is not const.
  return const_cast<tAppOption*>(FindAppOption(std::as_const(options), id));
}

// The returned reference is valid only until the next append, which may move the whole list. The
// name is cut by bytes, not by characters.
tAppOption& AddAppOption(tAppOptions& options, int32_t id, const std::string& name, uint8_t type) {
  tAppOption& option = options.emplace_back();
  option.id = id;
  option.name = name.substr(0, kOptionNameMax);
  option.type = type;
  return option;
}

int32_t GetOptionColor(const tAppOption& option) {
  CheckType(option, kOptionColor, " is not a color");
  return option.number;
}

void SetOptionColor(tAppOption& option, int32_t color) {
  CheckType(option, kOptionColor, " is not a color");
  option.number = color;
}

std::string GetOptionString(const tAppOption& option) {
  CheckType(option, kOptionString, " is not a string");
  return option.text;
}

void SetOptionString(tAppOption& option, const std::string& text) {
  CheckType(option, kOptionString, " is not a string");
  option.text = text;
}

bool GetOptionBoolean(const tAppOption& option) {
  CheckType(option, kOptionBoolean, " is not a boolean");
  return option.flag;
}

void SetOptionBoolean(tAppOption& option, bool value) {
  CheckType(option, kOptionBoolean, " is not a boolean");
  option.flag = value;
}

int32_t GetOptionEnum(const tAppOption& option) {
  CheckType(option, kOptionEnum, " is not an enum");
  return option.enumValue.current;
}

// An id that no choice has is accepted, and GetOptionEnumText then gives "<None>".
void SetOptionEnum(tAppOption& option, int32_t id) {
  CheckType(option, kOptionEnum, " is not an enum");
  option.enumValue.current = id;
}

std::string GetOptionEnumText(const tAppOption& option) {
  CheckType(option, kOptionEnum, " is not an enum");
  for (const tEnumChoice& c : option.enumValue.choices)
    if (c.id == option.enumValue.current) return c.text;
  return "<None>";
}

void AddEnumChoice(tAppOption& option, const std::string& text, int32_t id) {
  CheckType(option, kOptionEnum, " is not an enum");
  auto& choices = option.enumValue.choices;
  if (std::any_of(choices.begin(), choices.end(),
                  [id](const tEnumChoice& c) { return c.id == id; }))
    return;
  choices.push_back({id, text.substr(0, kChoiceTextMax)});
}

// Raises if option 13 is present but is not an enumeration, since a stored list may give it any
// known type.
std::string GetPrecisionOption(const tAppOptions& options) {
  const tAppOption* option = FindAppOption(options, kOptDecimalPrecision);
  return option ? GetOptionEnumText(*option) : std::string();
}

// Compares the choice's text rather than its id, as a stored list brings its own ids and texts.
// The match is exact, and a missing option gives false.
bool IsDisplayOnlyPrecision(const tAppOptions& options) {
  return GetPrecisionOption(options) == "Display Only";
}

// Drops only the text and the choices; id, name, type, number and flag stay.
void FreeAppOption(tAppOption& option) {
  option.text.clear();
  option.enumValue = {};
}

void FreeAppOptions(tAppOptions& options) {
  options.clear();
  options.shrink_to_fit();
}

bool ReadAppPreferences(tKqinstance& kq, int32_t recordId, tAppPreferences& preferences) {
  preferences = tAppPreferences();
  // Succeeds before the store is looked at, so the defaults are available even with no store open.
  if (recordId == 0) return true;
  if (!AppFile(kq).store || !SeekRecord(*AppFile(kq).store, recordId)) return false;
  TRecordSource src = TRecordSource::FromStore(*AppFile(kq).store);
  tAppPreferences& p = preferences;
  if (!ReadU16(src, p.version)) return false;
  for (uint32_t& v : p.values)
    if (!ReadU32(src, v)) return false;
  // Each version adds to the end of the record: 257 the name, 258 the flag, 259 two colours and
  // 260 the third. A version 258 record thus ends after the flag and gets the fixed colours set
  // below.
  if (p.version >= 257 && !ReadCountedText(src, p.name, 40)) return false;
  if (p.version >= 258 && !ReadU8(src, p.flag)) return false;
  p.colors[0] = 255;
  p.colors[1] = 0xFF0000;
  p.colors[2] = 0xFF0000;
  if (p.version >= 259 && !(ReadI32(src, p.colors[0]) && ReadI32(src, p.colors[1]))) return false;
  if (p.version >= 260 && !ReadI32(src, p.colors[2])) return false;
  return true;
}

}  // namespace kq::kb
