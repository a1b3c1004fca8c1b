/*
 * Reads and writes property values held as raw bytes in value blocks, and converts them to and
 * from text. Each typed accessor checks the property's type, finds its bounds-checked slot and
 * copies the bytes. An enum slot holds a signed code: 0 for nothing, a negative number for one
 * chosen entry, a positive number for a selection set kept in the object, so block and object have
 * to change together. The text functions at the end build on these accessors and follow the
 * locale's decimal separator and date order.
 */
#include "server/kb/model/usc_access.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/locale_settings.h"
#include "platform/text_case.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_property.h"

namespace kq::kb {
namespace {

// The suffix brings the closing quote of the name, giving for example: Property "decPlaces" is not
// integer.
void CheckType(const TUSCProperty& p, uint8_t type, const char* suffix) {
  if (p.propType != type) throw std::runtime_error("Property \"" + p.name + suffix);
}

// The property's slot in the block. Loaded and built records keep every slot
// inside its block; a slot that is not is a programming error, never a read
// past the block.
uint8_t* Slot(TValueBlock block, const TUSCProperty& p, size_t size) {
  // The sign is tested first, because -1 turned into size_t plus 4 wraps round to 3 and would pass
  // the size test. With a block of 100 bytes, a 4-byte value fits at offset 96 but not at 97.
  if (p.valueOffset < 0 || static_cast<size_t>(p.valueOffset) + size > block.size())
    throw std::out_of_range("Property \"" + p.name + "\" lies outside its value block");
  return block.data() + p.valueOffset;
}

template <typename T>
T Load(TValueBlock block, const TUSCProperty& p) {
  T v;
  // Copied bytewise because an offset need not be aligned for T; reading through a cast pointer
  // would then be undefined.
  std::memcpy(&v, Slot(block, p, sizeof v), sizeof v);
  return v;
}

template <typename T>
void Store(TValueBlock block, const TUSCProperty& p, T v) {
  std::memcpy(Slot(block, p, sizeof v), &v, sizeof v);
}

}  // namespace

int32_t GetUSCInt(TValueBlock block, const TUSCProperty& p) {
  CheckType(p, kPropInteger, "\" is not integer");
  return Load<int32_t>(block, p);
}
void SetUSCInt(TValueBlock block, const TUSCProperty& p, int32_t value) {
  CheckType(p, kPropInteger, "\" is not integer");
  Store(block, p, value);
}

double GetUSCFloat(TValueBlock block, const TUSCProperty& p) {
  CheckType(p, kPropFloat, "\" is not float");
  return Load<double>(block, p);
}
void SetUSCFloat(TValueBlock block, const TUSCProperty& p, double value) {
  CheckType(p, kPropFloat, "\" is not float");
  Store(block, p, value);
}

bool GetUSCBool(TValueBlock block, const TUSCProperty& p) {
  CheckType(p, kPropBoolean, "\" is not boolean");
  // Any non-zero byte reads as true, though the setter writes only 0 or 1.
  return Load<uint8_t>(block, p) != 0;
}
void SetUSCBool(TValueBlock block, const TUSCProperty& p, bool value) {
  CheckType(p, kPropBoolean, "\" is not boolean");
  Store<uint8_t>(block, p, value ? 1 : 0);
}

double GetUSCDate(TValueBlock block, const TUSCProperty& p) {
  CheckType(p, kPropDate, "\" is not date");
  // The day the value falls on: rounding would move afternoons to the next day.
  return std::trunc(Load<double>(block, p));
}
void SetUSCDate(TValueBlock block, const TUSCProperty& p, double value) {
  CheckType(p, kPropDate, "\" is not date");
  // The time of day is stored as given and dropped on reading: 45000.75 comes back as 45000.
  Store(block, p, value);
}

std::string GetUSCString(TValueBlock block, const TUSCProperty& p) {
  CheckType(p, kPropString, "\" is not string");
  const char* s = reinterpret_cast<const char*>(Slot(block, p, p.maxLength + 1));
  // The search for the NUL stops at the end of the slot, so text without one cannot run into the
  // next property.
  return std::string(s, strnlen(s, static_cast<size_t>(p.maxLength) + 1));
}
void SetUSCString(TValueBlock block, const TUSCProperty& p, std::string_view value) {
  CheckType(p, kPropString, "\" is not string");
  char* s = reinterpret_cast<char*>(Slot(block, p, p.maxLength + 1));
  // Longer text is cut by bytes without an error, keeping room for the NUL: with maxLength 3,
  // "abcdef" becomes "abc". Bytes behind the NUL keep their old content.
  size_t n = std::min(value.size(), static_cast<size_t>(p.maxLength));
  std::memcpy(s, value.data(), n);
  s[n] = '\0';
}
// Hands out a pointer into the block itself, usable only while the block's storage stays in place.
// A writer has maxLength + 1 bytes, NUL included.
char* GetUSCStringAddress(TValueBlock block, const TUSCProperty& p) {
  CheckType(p, kPropString, "\" is not string");
  return reinterpret_cast<char*>(Slot(block, p, p.maxLength + 1));
}

TItemId GetUSCTiedItem(TValueBlock block, const TUSCProperty& p) {
  CheckType(p, kPropTiedItem, "\" is not tied item");
  // The three words of the id lie in the order a, b, c, 12 bytes in all; the setter must use the
  // same order.
  int32_t w[3];
  std::memcpy(w, Slot(block, p, sizeof w), sizeof w);
  return TItemId{w[0], w[1], w[2]};
}
void SetUSCTiedItem(TValueBlock block, const TUSCProperty& p, const TItemId& value) {
  CheckType(p, kPropTiedItem, "\" is not tied item");
  int32_t w[3] = {value.a, value.b, value.c};
  std::memcpy(Slot(block, p, sizeof w), w, sizeof w);
}

int32_t GetUSCPropRef(TValueBlock block, const TUSCProperty& p) {
  CheckType(p, kPropPropRef, "\" is not property reference");
  return Load<int32_t>(block, p);
}
void SetUSCPropRef(TValueBlock block, const TUSCProperty& p, int32_t value) {
  CheckType(p, kPropPropRef, "\" is not property reference");
  Store(block, p, value);
}

int32_t GetUSCEnumRaw(TValueBlock block, const TUSCProperty& p, bool& single) {
  CheckType(p, kPropEnum, "\" is not an enum");
  int32_t raw = Load<int32_t>(block, p);
  // The sign tells the two forms apart: -3 is entry 3 alone, while 3 is the selection set with id
  // 3.
  single = raw < 0;
  // -INT32_MIN does not exist; such a value names no entry either way.
  return single ? (raw == INT32_MIN ? INT32_MAX : -raw) : raw;
}
void SetUSCEnumRaw(TValueBlock block, const TUSCProperty& p, int32_t value, bool single) {
  CheckType(p, kPropEnum, "\" is not an enum");
  // Needs a positive entry id when single is set: -3 would be stored as 3 and read back as a set.
  Store<int32_t>(block, p, single ? -value : value);
}

std::optional<TEnumSelection> GetUSCEnumSelection(TUSCObject& obj, TValueBlock block,
                                                  const TUSCProperty& p) {
  CheckType(p, kPropEnum, "\" is not enum");
  bool single = false;
  int32_t raw = GetUSCEnumRaw(block, p, single);
  if (raw == 0) return std::nullopt;
  // A single choice has no set in the object, so it is returned as a selection with id 0 and one
  // entry.
  if (single) return TEnumSelection{0, {raw}};
  // Returns a copy, so changing it does not change the object. A set id that is not found looks
  // the same as no choice.
  if (TEnumSelection* set = FindEnumSelection(obj, raw)) return *set;
  return std::nullopt;
}

// Up to one id is kept in the block itself, more go into a set in the object. Example: from -2,
// the ids {1, 3} create a set, say number 5, and the block holds 5. The ids {1} then remove set 5
// and leave -1.
void SetUSCEnumSelection(TUSCObject& obj, TValueBlock block, const TUSCProperty& p,
                         const std::vector<int32_t>& ids) {
  CheckType(p, kPropEnum, "\" is not enum");
  bool single = false;
  int32_t raw = GetUSCEnumRaw(block, p, single);
  bool hasSet = raw != 0 && !single;
  if (ids.size() <= 1) {
    // The old set goes before the block is overwritten, as its id is stored nowhere else in the
    // block and the set would stay behind unused.
    if (hasSet) RemoveEnumSelection(obj, raw);
    if (ids.empty()) {
      if (raw != 0) SetUSCEnumRaw(block, p, 0, false);
    } else {
      SetUSCEnumRaw(block, p, ids[0], true);
    }
    return;
  }
  if (hasSet) {
    TEnumSelection* set = FindEnumSelection(obj, raw);
    if (!set) throw std::runtime_error("Invalid enum prop ID : " + std::to_string(raw));
    // The set is refilled in place and keeps its id, so the block needs no change.
    set->ids = ids;
    return;
  }
  TEnumSelection* set = nullptr;
  int32_t id = AddEnumSelection(obj, &set);
  // The ids are filled in before the block gets the set's id, so the block never points to an
  // unfinished set.
  set->ids = ids;
  SetUSCEnumRaw(block, p, id, false);
}

int32_t GetUSCEnum(TUSCObject& obj, TValueBlock block, const TUSCProperty& p) {
  // Another property type gives 0 here instead of the exception the other enum accessors throw.
  if (p.propType != kPropEnum) return 0;
  bool single = false;
  int32_t raw = GetUSCEnumRaw(block, p, single);
  if (raw == 0 || single) return raw;
  TEnumSelection* set = FindEnumSelection(obj, raw);
  // A set with several entries has no single answer and gives 0, just like no choice;
  // GetUSCEnumSelection tells them apart.
  return set && set->ids.size() == 1 ? set->ids[0] : 0;
}

void SetUSCEnum(TUSCObject& obj, TValueBlock block, const TUSCProperty& p, int32_t id) {
  if (id == 0)
    SetUSCEnumSelection(obj, block, p, {});
  else
    SetUSCEnumSelection(obj, block, p, {id});
}

// ---- numbers and dates as text ------------------------------------------

std::string FormatFixedNumber(double value, int decimals) {
  char buffer[512];
  // Fixed notation of a huge double could need over 300 digits. Below 1e18 even 255 decimals fit
  // the buffer; from there on the exponent form keeps 18 significant digits.
  if (std::fabs(value) >= 1e18)
    kq::platform::SnprintfC(buffer, sizeof buffer, "%.17E", value);
  else
    kq::platform::SnprintfC(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string s = buffer;
  // The text is built with a point, which is then replaced by the locale's separator.
  char sep = platform::CurrentLocale().decimalSeparator;
  for (char& c : s)
    if (c == '.') c = sep;
  return s;
}

namespace {

// A number in the locale's notation: sign, digits, decimal separator, exponent.
bool ParseNumber(std::string_view text, double& value) {
  std::string s(TrimBlanks(text));
  // A point is accepted as well as the locale's separator. With a comma locale, "2,5" and "2.5"
  // both read as 2.5, while "1.234,5" turns into "1.234.5" and is refused.
  char sep = platform::CurrentLocale().decimalSeparator;
  for (char& c : s)
    if (c == sep) c = '.';
  const char* first = s.data();
  const char* last = s.data() + s.size();
  // from_chars takes no leading plus sign, so it is skipped by hand.
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  auto [end, ec] = std::from_chars(first, last, value);
  // The whole text has to be used up, so "12 kg" fails. The last test refuses "inf" and "nan",
  // which from_chars would accept.
  return ec == std::errc() && end == last && std::isfinite(value);
}

// Day numbers count from 30 December 1899, which is 25569 days before 1970.
constexpr int64_t kUnixEpochDay = 25569;

}  // namespace

double CurrentDateTime() {
  return platform::Now();
}

std::string FormatShortDate(double dayNumber) {
  // The limit also keeps the conversion to a whole number below within range.
  if (!std::isfinite(dayNumber) || std::fabs(dayNumber) > 1e9) return "";
  int64_t y;
  unsigned m, d;
  // Shifts to days since 1970: day 25569 gives 1 January 1970, and day 0 gives 30 December 1899.
  platform::CivilFromDays(static_cast<int64_t>(std::trunc(dayNumber)) - kUnixEpochDay, y, m, d);
  const std::string format = platform::CurrentLocale().shortDateFormat;
  std::string out;
  char buffer[32];
  // Works on runs of the same letter, whatever their case. "d" gives 1 and "dd" gives 01; longer
  // runs of D or M also give two digits. One or two Y give the last two digits of the year, more
  // give four.
  for (size_t i = 0; i < format.size();) {
    char c = platform::UpperChar(format[i]);
    size_t run = 1;
    while (i + run < format.size() && platform::UpperChar(format[i + run]) == c) ++run;
    if (c == 'D' || c == 'M') {
      std::snprintf(buffer, sizeof buffer, run >= 2 ? "%02u" : "%u", c == 'D' ? d : m);
      out += buffer;
    } else if (c == 'Y') {
      if (run <= 2)
        std::snprintf(buffer, sizeof buffer, "%02lld", static_cast<long long>(y % 100));
      else
        std::snprintf(buffer, sizeof buffer, "%04lld", static_cast<long long>(y));
      out += buffer;
    } else {
      out.append(run, format[i]);
    }
    i += run;
  }
  return out;
}

bool ParseShortDate(std::string_view text, double& dayNumber) {
  // Day, month and year come in the order the short date format names them;
  // any non-digit separates the numbers. Without a year the current one holds.
  std::string order;
  // Takes each letter at its first appearance: "yyyy-MM-dd" gives YMD. A format that lacks one of
  // the three falls back to DMY.
  for (char ch : platform::CurrentLocale().shortDateFormat) {
    char c = platform::UpperChar(ch);
    if ((c == 'D' || c == 'M' || c == 'Y') && order.find(c) == std::string::npos) order += c;
  }
  if (order.size() != 3) order = "DMY";
  std::vector<int64_t> numbers;
  std::string_view s = TrimBlanks(text);
  for (size_t i = 0; i < s.size();) {
    if (s[i] >= '0' && s[i] <= '9') {
      int64_t n = 0;
      size_t digits = 0;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // The digit limit rules out overflow and also refuses dates written without separators,
        // such as 20240131.
        if (++digits > 6) return false;
        n = n * 10 + (s[i++] - '0');
      }
      numbers.push_back(n);
    } else {
      ++i;
    }
  }
  if (numbers.size() < 2 || numbers.size() > 3) return false;
  int64_t y = -1, m = 0, d = 0;
  size_t k = 0;
  for (char c : order) {
    // With two numbers the year is passed over without using one up: in the order YMD, "3-15" is
    // 15 March.
    if (c == 'Y' && numbers.size() == 2) continue;
    int64_t n = numbers[k++];
    if (c == 'D') d = n;
    if (c == 'M') m = n;
    if (c == 'Y') y = n;
  }
  // -1 can only mean that no year was given, since a minus sign in the text counts as a separator.
  if (y < 0) {
    int64_t cy;
    unsigned cm, cd;
    platform::CivilFromDays(static_cast<int64_t>(CurrentDateTime()) - kUnixEpochDay, cy, cm, cd);
    y = cy;
  } else if (y < 100) {
    // Two-digit years fall between 1950 and 2049: 49 becomes 2049 and 50 becomes 1950.
    y += y < 50 ? 2000 : 1900;
  }
  // The month is checked first, because DaysInMonth is called with it on the next line.
  if (m < 1 || m > 12 || y < 1 || y > 9999) return false;
  if (d < 1 || d > platform::DaysInMonth(y, static_cast<unsigned>(m))) return false;
  // The reverse of the shift in FormatShortDate. The result is written only here, so a refused
  // text leaves the caller's number as it was.
  dayNumber = static_cast<double>(
      platform::DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) +
      kUnixEpochDay);
  return true;
}

// ---- text form -----------------------------------------------------------

namespace {

std::vector<TUSCProperty>& RefList(TUSCObject& obj, const TUSCProperty& p) {
  return p.refLevel == 1 ? obj.valueProps : obj.objectProps;
}

std::string EntryName(const TUSCProperty& p, int32_t id) {
  const TEnumEntry* e = FindEnumEntry(p.enumeration, id);
  return e ? e->name : "<err>";
}

}  // namespace

std::string FormatUSCProperty(TUSCObject& obj, TValueBlock block, const TUSCProperty& p) {
  switch (p.propType) {
    case kPropInteger:
      return std::to_string(GetUSCInt(block, p));
    case kPropFloat:
      return FormatFixedNumber(GetUSCFloat(block, p), p.decimals);
    case kPropBoolean:
      return GetUSCBool(block, p) ? "True" : "False";
    case kPropDate:
      return FormatShortDate(GetUSCDate(block, p));
    case kPropString:
      return GetUSCString(block, p);
    case kPropEnum: {
      bool single = false;
      int32_t raw = GetUSCEnumRaw(block, p, single);
      // The same word is understood by SetUSCPropertyFromText, where it clears the choice.
      if (raw == 0) return "(none)";
      if (single) return EntryName(p, raw);
      TEnumSelection* set = FindEnumSelection(obj, raw);
      if (!set) return "(none)";
      std::string out;
      for (size_t i = 0; i < set->ids.size(); ++i) {
        // The tab is what TakeTabField splits at when the text is read back, so an entry name must
        // not contain one.
        if (i) out += '\t';
        out += EntryName(p, set->ids[i]);
      }
      return out;
    }
    case kPropTiedItem:
      // The text tells only whether an item is tied, not which, so it cannot restore the id.
      return IsEmptyItemId(GetUSCTiedItem(block, p)) ? "(none)" : "err";
    case kPropPropRef: {
      int32_t id = GetUSCPropRef(block, p);
      if (id == 0) return "(none)";
      for (const auto& q : RefList(obj, p))
        if (q.id == id) return q.name;
      return "Unknown property";
    }
    default:
      return "";
  }
}

bool TakeTabField(std::string& text, std::string& field) {
  // Removes one field from the front on each call: "a, tab, b" gives "a", then "b", then false
  // with an empty field.
  text = std::string(TrimBlanks(text));
  field.clear();
  if (text.empty()) return false;
  size_t tab = text.find('\t');
  if (tab == std::string::npos) {
    field = text;
    text.clear();
  } else {
    field = std::string(TrimBlanks(std::string_view(text).substr(0, tab)));
    text.erase(0, tab + 1);
  }
  return true;
}

// The property is not const because an unknown enum name is added to its entries. What unreadable
// text does depends on the type: numbers become 0, booleans false, while dates and property
// references return false and keep the old value.
bool SetUSCPropertyFromText(TUSCObject& obj, TValueBlock block, std::string_view rawText,
                            TUSCProperty& p) {
  try {
    std::string text(TrimBlanks(rawText));
    switch (p.propType) {
      case kPropInteger: {
        double n = 0;
        if (!ParseNumber(text, n)) n = 0;
        // Rounds to the nearest whole number, halves to the even one in the default mode: 2.5
        // gives 2 and 3.5 gives 4.
        n = std::nearbyint(n);
        // Tested before the conversion, since turning a double beyond the int32_t range into an
        // integer is undefined.
        if (n < INT32_MIN || n > INT32_MAX) return false;
        SetUSCInt(block, p, static_cast<int32_t>(n));
        return true;
      }
      case kPropFloat: {
        double n = 0;
        // Example: with 2 decimals, 3.14159 is written as "3.14" and read back as 3.14, so the
        // stored value equals what is shown.
        if (ParseNumber(text, n)) {
          // Round to the property's decimals through its own text form.
          std::string formatted = FormatFixedNumber(n, p.decimals);
          char sep = platform::CurrentLocale().decimalSeparator;
          // From 1e18 on the text has an exponent, whose letter and sign must stay as they are.
          if (std::fabs(n) < 1e18) {
            for (size_t i = 0; i < formatted.size(); ++i) {
              char c = formatted[i];
              if ((c >= '0' && c <= '9') || c == sep || (i == 0 && c == '-')) continue;
              formatted[i] = sep;
              break;
            }
          }
          if (!ParseNumber(formatted, n)) n = 0;
        } else {
          n = 0;
        }
        SetUSCFloat(block, p, n);
        return true;
      }
      case kPropBoolean:
        // Only the word true, in any case, counts; "1", "yes" and empty text all store false.
        SetUSCBool(block, p, platform::UpperCase(text) == "TRUE");
        return true;
      case kPropDate: {
        double day = 0;
        if (!ParseShortDate(text, day)) return false;
        SetUSCDate(block, p, day);
        return true;
      }
      case kPropString:
        SetUSCString(block, p, text);
        return true;
      case kPropEnum: {
        if (platform::EqualsNoCase(text, "(none)")) {
          SetUSCEnumSelection(obj, block, p, {});
          return true;
        }
        std::vector<int32_t> ids;
        std::string field;
        // Empty text gives no ids and so clears the choice. One field ends as a single choice,
        // several as a set.
        while (TakeTabField(text, field)) {
          int32_t id = 0;
          for (const auto& e : p.enumeration.entries)
            if (e.name == field) {
              id = e.id;
              break;
            }
          // 0 stands for "not found", so no entry may use it as its id. Names are compared
          // exactly: a different case adds a new entry.
          if (id == 0) id = AddEnumEntry(p.enumeration, field, 0, 0);
          ids.push_back(id);
        }
        SetUSCEnumSelection(obj, block, p, ids);
        return true;
      }
      case kPropTiedItem:
        // The text is not read at all: whatever it says, the property ends up with the empty id.
        SetUSCTiedItem(block, p, TItemId{});
        return true;
      case kPropPropRef: {
        if (platform::EqualsNoCase(text, "(none)")) {
          SetUSCPropRef(block, p, 0);
          return true;
        }
        std::string wanted = platform::UpperCase(text);
        for (const auto& q : RefList(obj, p)) {
          // Unlike enum entries, property names match in any case and without surrounding blanks;
          // the first match wins.
          if (platform::UpperCase(TrimBlanks(q.name)) == wanted) {
            SetUSCPropRef(block, p, q.id);
            return true;
          }
        }
        return false;
      }
      default:
        return false;
    }
  } catch (const std::exception&) {
    // Exceptions from the accessors, such as a slot outside the block, end here as a plain false.
    // Enum entries added before the failure remain.
    return false;
  }
}

}  // namespace kq::kb
