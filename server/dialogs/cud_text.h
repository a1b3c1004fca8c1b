// CUD text: the one-line form of a configuration-data list, name "=" value
// items joined by ",", with an object's properties following it as
// "object.property" items. Numbers use "." and dates "yyyy/mm/dd" whatever
// the locale settings say; nothing process-wide is switched for that.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/dialogs/cud_list.h"
#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// Writes the list (index 0) or the value of entry `index` alone (texts not
// quoted; the empty text outside 1..count) into `out`, cleared first. The
// cells list, when given, restricts array entries to the arrays and cells
// it names ("Grid", "Grid[2,1]", "Grid[2]").
void WriteCudText(std::string_view prefix, const TCudList& list, int32_t index,
                  const std::vector<std::string>* cells, std::string& out);

// The value of one entry as the list form writes it after its name and "="
// ("(1,2)", "('a','b')", "'text'"), which ReadCudText reads back.
std::string WriteCudValue(const TCudEntry& entry);

// Reads the text into the list, adding or replacing one entry per item.
// Names already in the list are taken; others must name an item (with
// `restrict`, one of `ids`), else they are collected in `errorText`, joined
// by ",". False when a part has no "=" or a value cannot be converted (the
// reason in `failure` when given); entries read before stay.
bool ReadCudText(tKqinstance& kq, TCudList& list, const kb::TItemIdList& ids, std::string_view text,
                 std::string& errorText, bool restrict, std::string* failure = nullptr);

// Finds or makes the entry for a name read from CUD text or XML: an entry
// already in the list, else a new one (without a value, or for one array
// cell with the item's current cells) for the item the name names. A name
// that is no item (with `restrict`, none of `ids`) is added to `errorText`
// and gives 0; so does an item that cannot be listed, silently.
class CudEntryResolver {
 public:
  CudEntryResolver(tKqinstance& kq, TCudList& list, const kb::TItemIdList& ids, bool restrict,
                   std::string& errorText);
  int32_t Resolve(const std::string& name, std::string_view cellSpec);

 private:
  bool FindItem(const std::string& name, kb::TItemRef& ref);
  tKqinstance& kq_;
  TCudList& list_;
  const kb::TItemIdList& ids_;
  bool restrict_;
  std::string& errorText_;
  bool namesBuilt_ = false;
  std::unordered_map<std::string, kb::TItemId> idsByName_;
};

// True for "1", "TRUE", "YES" and "ON" in any letter case.
bool ParseCudBoolean(std::string_view text);

// Pieces shared with the XML form.
// The number with at most 15 significant digits ("2.5", "1E-5", "1.5E20");
// nothing for a number that is not finite.
std::optional<std::string> FormatCudNumber(double x);
// A date's day as year, month and day joined by `separator`; nothing for a
// day outside the years 1 to 9999 or not finite.
std::optional<std::string> FormatCudDate(double date, char separator);
// A whole text read as a number with "."; nothing when it is not one.
std::optional<double> ParseCudNumber(std::string_view text);
// Ten characters: four digits, the separator, two digits, the separator,
// two digits. The date when they make one of the years 1 to 9999.
bool IsCudDateShape(std::string_view text, char separator);
std::optional<double> ParseCudDateParts(std::string_view text);
// A line of a cells list: an array's name, and for one cell its indices
// ("Grid[2,1]", "Grid[2]" for column 1). `valid` is false when the indices
// are not integers.
struct CudCellLine {
  std::string name;
  bool whole = true;
  bool valid = true;
  int64_t row = 0;
  int64_t column = 0;
};
CudCellLine ParseCudCellLine(std::string_view line);
std::string QuoteCudText(std::string_view text);
// A text between apostrophes with its doubled apostrophes made single, exactly
// as QuoteCudText had it; any other text as it is.
std::string UnquoteCudText(std::string_view text);
std::string UndoubleQuotes(std::string_view text);
// Cuts the first token (up to a "," outside quotes and, with `brackets`,
// outside parentheses and square brackets) off `text`.
std::string NextCudToken(std::string& text, bool brackets);
std::string_view TrimCud(std::string_view s);

// Sizes the cells an array value is read into: all of them, or one
// (`cellSpec` not empty) over the entry's current cells; returns how many.
uint64_t StartCudArrayCells(const TCudEntry& e, std::string_view cellSpec,
                            std::vector<double>& numbers, std::vector<std::string>& texts);

}  // namespace kq::dialogs
