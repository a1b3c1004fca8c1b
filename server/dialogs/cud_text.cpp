/*
 * Writes configuration-data lists as comma-separated name=value text and reads such text back into
 * a list. WriteCudText walks the entries through WriteEntries and ValueText, quoting texts so that
 * their commas, line breaks and apostrophes survive. ReadCudText does the reverse: TakeCudToken
 * cuts off one value at a time, CudEntryResolver finds or adds the entry that fixes the type, and
 * the value is converted by that type and stored with AddCudEntry. Bad numbers, dates and cells
 * throw ConversionError inside the reader, which turns it into false and a message. Writer and
 * reader must agree on the quoting and on array cells going row by row.
 */
#include "server/dialogs/cud_text.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include "platform/calendar.h"
#include "platform/text_case.h"
#include "platform/variant.h"
#include "server/commands/upcalls.h"
#include "server/dialogs/cud_apply.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/values/item_values_read.h"

namespace kq::dialogs {

// ---- shared pieces ----------------------------------------------------------

std::string_view TrimCud(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

bool ParseCudBoolean(std::string_view text) {
  const std::string u = platform::UpperCase(text);
  return u == "1" || u == "TRUE" || u == "YES" || u == "ON";
}

// Infinity and NaN have no written form. Fifteen significant digits hide binary rounding: 0.1 +
// 0.2 comes out as "0.3".
std::optional<std::string> FormatCudNumber(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  // Catches negative zero too, which would otherwise be written as "-0".
  if (x == 0) return std::string("0");
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 15);
  std::string s(buffer, r.ptr);
  const size_t e = s.find('e');
  if (e == std::string::npos) return s;
  // "1.5e+20" -> "1.5E20", "1e-05" -> "1E-5"
  std::string out = s.substr(0, e) + "E";
  size_t i = e + 1;
  if (s[i] == '-') out += '-';
  if (s[i] == '-' || s[i] == '+') ++i;
  while (i + 1 < s.size() && s[i] == '0') ++i;
  return out + s.substr(i);
}

// The time of day is dropped. Years outside 1 to 9999 are refused, which keeps the text at the ten
// characters IsCudDateShape expects.
std::optional<std::string> FormatCudDate(double date, char separator) {
  int y, mo, d, h, mi, sec;
  if (!platform::DecodeOleDate(date, y, mo, d, h, mi, sec) || y < 1 || y > 9999)
    return std::nullopt;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d%c%02d%c%02d", y, separator, mo, separator, d);
  return std::string(buffer);
}

// from_chars takes no leading plus, so one is removed first. The text must be used up to its end,
// so "12abc" gives nothing rather than 12, and the words for infinity and NaN, which from_chars
// reads, are turned away.
std::optional<double> ParseCudNumber(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double x = 0;
  const auto r =
      std::from_chars(text.data(), text.data() + text.size(), x, std::chars_format::general);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() ||
      !std::isfinite(x))
    return std::nullopt;
  return x;
}

// Checks the form alone: "2024/02/31" passes here and is refused by ParseCudDateParts, which in
// turn reads fixed positions and so needs this test made first.
bool IsCudDateShape(std::string_view t, char separator) {
  if (t.size() != 10 || t[4] != separator || t[7] != separator) return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

std::optional<double> ParseCudDateParts(std::string_view t) {
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  const int y = num(0, 4), m = num(5, 2), d = num(8, 2);
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > static_cast<int>(platform::DaysInMonth(y, m)))
    return std::nullopt;
  return platform::EncodeOleDate(y, m, d);
}

std::string QuoteCudText(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Text not enclosed in a pair of apostrophes comes back as it is. For four apostrophes the inner
// two give one; for two the result is empty.
std::string UnquoteCudText(std::string_view text) {
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return std::string(text);
  std::string out;
  const std::string_view inner = text.substr(1, text.size() - 2);
  for (size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
  }
  return out;
}

std::string UndoubleQuotes(std::string_view text) {
  std::string_view core = text;
  if (core.size() >= 2 && core.front() == '(' && core.back() == ')')
    core = core.substr(1, core.size() - 2);
  // Two apostrophes alone mean an empty text, bare or in parentheses; the loop below would make a
  // single apostrophe of them.
  if (core == "''") return text.size() == 2 ? std::string() : std::string("()");
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'') ++i;
  }
  return out;
}

namespace {

// NextCudToken over a view that moves on, so that reading a long text
// copies nothing but the tokens.
std::string TakeCudToken(std::string_view& text, bool brackets) {
  bool quoted = false;
  int parens = 0, squares = 0;
  size_t i = 0;
  size_t end = text.size();
  for (; i < text.size(); ++i) {
    const char c = text[i];
    // An apostrophe doubled inside quotes flips the state twice and so leaves it as it was: in
    // 'a'',b' the comma is still quoted.
    if (c == '\'') {
      quoted = !quoted;
    } else if (!quoted && brackets) {
      if (c == '(') ++parens;
      if (c == ')') --parens;
      if (c == '[') ++squares;
      if (c == ']') --squares;
    }
    // With `brackets` off the counts stay 0, so any unquoted comma separates. With it on,
    // "(1,2),B=3" is cut after the closing parenthesis.
    if (!quoted && c == ',' && parens == 0 && squares == 0) {
      end = i;
      ++i;
      break;
    }
    // Lines of a CUD file, joined by their line ends, are entries too; a line
    // break inside a value is always inside quotes.
    if (!quoted && (c == '\r' || c == '\n') && parens == 0 && squares == 0) {
      end = i;
      while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
      break;
    }
  }
  const std::string_view t = TrimCud(text.substr(0, std::min(end, i)));
  text = TrimCud(text.substr(i));
  // What the writer quoted comes back exactly: a lone apostrophe, written
  // as four, and blanks at the ends included.
  return UnquoteCudText(t);
}

}  // namespace

std::string NextCudToken(std::string& text, bool brackets) {
  std::string_view rest = text;
  std::string token = TakeCudToken(rest, brackets);
  text = std::string(rest);
  return token;
}

// "A[2,3]" gives row 2 and column 3, and "A[2]" gives column 1. "A" and "A[]" return before
// `whole` is cleared, so they name the whole array. A part that is not a full integer, as in
// "A[2x]", clears `valid`; checking the range is left to the caller.
CudCellLine ParseCudCellLine(std::string_view line) {
  CudCellLine c;
  const size_t open = line.find('[');
  c.name = std::string(TrimCud(line.substr(0, open)));
  if (open == std::string_view::npos) return c;
  std::string_view inner = line.substr(open + 1);
  const size_t close = inner.find(']');
  inner = TrimCud(inner.substr(0, close));
  if (inner.empty()) return c;
  c.whole = false;
  const size_t comma = inner.find(',');
  auto toInt = [](std::string_view s, int64_t& v) {
    s = TrimCud(s);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
  };
  c.valid = toInt(inner.substr(0, comma), c.row);
  c.column = 1;
  if (comma != std::string_view::npos)
    c.valid = c.valid && toInt(inner.substr(comma + 1), c.column);
  return c;
}

// ---- writing ----------------------------------------------------------------

namespace {

std::string NumberOrEmpty(double x) {
  return FormatCudNumber(x).value_or("");
}

// One cell of an array entry as written (quoted text cells when `quote`).
std::string CellText(const TCudEntry& e, size_t index, bool quote) {
  if (e.valueType == cvNumberArray)
    return index < e.numberCells.size() ? NumberOrEmpty(e.numberCells[index]) : "";
  const std::string cell = index < e.textCells.size() ? e.textCells[index] : "";
  return quote ? QuoteCudText(cell) : cell;
}

// Every cell, rows outer and columns inner, joined by ",".
std::string AllCells(const TCudEntry& e, bool quote) {
  std::string out;
  if (e.valueType == cvTextArray && e.textLength == kCudWholeText) return CellText(e, 0, quote);
  if (CudCellCount(e.dim1, e.dim2) == 0) return out;
  for (uint32_t i = 1; i <= e.dim1; ++i)
    for (uint32_t j = 1; j <= e.dim2; ++j) {
      if (i != 1 || j != 1) out += ',';
      // Cells are stored by column but written by row: a 2 by 3 array is written from the indexes
      // 0, 2, 4, 1, 3, 5. ParseCudArrayValue reads them back in the same order.
      out += CellText(e, static_cast<size_t>(j - 1) * e.dim1 + (i - 1), quote);
    }
  return out;
}

// The value of an entry; `quote` for the list form, not for a value alone.
std::string ValueText(const TCudEntry& e, bool quote) {
  // No value is written as two apostrophes, as are a number or date that cannot be formatted
  // below; ReadCudText sees them as an empty token.
  if (!e.hasValue) return "''";
  switch (e.valueType) {
    case cvValue:
    case cvText:
      return quote ? QuoteCudText(e.text) : e.text;
    case cvValues: {
      std::string out = "[";
      for (int32_t k = 0; k < e.values.count(); ++k) {
        if (k) out += ',';
        out += quote ? QuoteCudText(e.values.entries[k].name) : e.values.entries[k].name;
      }
      return out + "]";
    }
    case cvBoolean:
      return e.boolean ? "TRUE" : "FALSE";
    case cvNumber:
      return FormatCudNumber(e.number).value_or("''");
    case cvDate:
      return FormatCudDate(e.number, '/').value_or("''");
    case cvNumberArray:
    case cvTextArray:
      return "(" + AllCells(e, quote) + ")";
    default:
      return {};
  }
}

// An array entry restricted by the cells list; `head` (name and "=") is already
// in `out`.
void WriteArrayWithCells(const TCudEntry& e, const std::string& head,
                         const std::vector<std::string>& cells, std::string& out) {
  out += '(';
  // Where the head begins, so that it can be taken back: for "A=(" the size 3, less 2 for "A=" and
  // 1 for the parenthesis, gives 0.
  const size_t headStart = out.size() - head.size() - 1;
  bool wrote = false;
  bool named = false;
  for (const std::string& line : cells) {
    const CudCellLine c = ParseCudCellLine(line);
    if (c.name != e.name) continue;
    named = true;
    if (!c.valid) continue;
    if (c.whole) {
      if (wrote) out += "," + head + "(";
      out += AllCells(e, true) + ")";
      wrote = true;
      continue;
    }
    if (c.row < 1 || c.column < 1 || c.row > e.dim1 || c.column > e.dim2) continue;
    // The first single cell replaces the pending head. For a text array with x in cell (1,2) and y
    // in cell (2,1), naming both gives A[1,2]=('x'),A[2,1]=('y').
    if (!wrote) {
      out.erase(headStart);  // the pending name and "=(" go
      wrote = true;
    } else if (!out.empty() && out.back() != ',') {
      out += ',';
    }

    const size_t index =
        static_cast<size_t>(c.column - 1) * e.dim1 + static_cast<size_t>(c.row - 1);
    out += e.name + "[" + std::to_string(c.row) + "," + std::to_string(c.column) + "]=(" +
           CellText(e, index, true) + ")";
  }
  if (wrote) return;
  if (named) {
    // Only cells outside the array were named: nothing is written.
    out.erase(headStart);
    if (!out.empty() && out.back() == ',') out.pop_back();
    return;
  }
  // An array the list does not name is written whole rather than left open.
  out += AllCells(e, true) + ")";
}

// Recurses into the sub-entries with the object's name as prefix. Where a property is listed for
// two selected values the instance tells them apart, as in "Obj.Price[1]=5,Obj.Price[2]=7".
void WriteEntries(std::string_view prefix, const TCudList& list,
                  const std::vector<std::string>* cells, std::string& out) {
  for (const TCudEntry& e : list.entries) {
    if (!out.empty()) out += ',';
    std::string head;
    if (!prefix.empty()) head.append(prefix).append(".");
    head += e.name;
    if (HasCudNameTwice(list, e.name)) head += "[" + std::to_string(e.instance) + "]";
    head += '=';
    out += head;
    const bool isArray = e.valueType == cvNumberArray || e.valueType == cvTextArray;
    if (isArray && e.hasValue && cells) {
      WriteArrayWithCells(e, head, *cells, out);
    } else {
      out += ValueText(e, true);
    }
    std::string props;
    WriteEntries(e.name, e.properties, nullptr, props);
    if (!props.empty()) {
      if (!out.empty()) out += ',';
      out += props;
    }
  }
}

}  // namespace

// Index 0 writes the list as quoted entries; an index from 1 gives one value without name or
// sub-entries. `out` is cleared first, so an index out of range leaves it empty.
void WriteCudText(std::string_view prefix, const TCudList& list, int32_t index,
                  const std::vector<std::string>* cells, std::string& out) {
  out.clear();
  if (index == 0) {
    WriteEntries(prefix, list, cells, out);
    return;
  }
  if (index < 1 || index > list.count()) return;
  out = ValueText(list.entries[index - 1], false);
}

std::string WriteCudValue(const TCudEntry& entry) {
  return ValueText(entry, true);
}

// ---- reading ----------------------------------------------------------------

uint64_t StartCudArrayCells(const TCudEntry& e, std::string_view cellSpec,
                            std::vector<double>& numbers, std::vector<std::string>& texts) {
  const bool numeric = e.valueType == cvNumberArray;
  const uint64_t n = numeric || e.textLength != kCudWholeText ? CudCellCount(e.dim1, e.dim2) : 1;
  numbers.assign(numeric ? n : 0, 0.0);
  texts.assign(numeric ? 0 : n, std::string());
  // When one cell is named, the entry's present cells are the starting point, so that the others
  // survive the change. If their number does not fit the dimensions they are not used, and the
  // cells stay zero or empty.
  if (!cellSpec.empty()) {
    if (numeric && e.numberCells.size() == n) numbers = e.numberCells;
    if (!numeric && e.textCells.size() == n) texts = e.textCells;
  }
  return n;
}

namespace {

// Thrown by CellNumber, ParseCudArrayValue and ReadCudText, and caught at the end of ReadCudText,
// which hands `what` to its caller as the failure.
struct ConversionError {
  std::string what;
};

bool IsDigitOrDot(char c) {
  return (c >= '0' && c <= '9') || c == '.';
}

// An empty cell counts as 0, so "(1,,3)" reads as 1, 0, 3.
double CellNumber(std::string_view text) {
  if (text.empty()) return 0;
  const auto x = ParseCudNumber(text);
  if (!x) throw ConversionError{"'" + std::string(text) + "' is not a valid floating point value"};
  return *x;
}

void CutToLength(const TCudEntry& e, std::string& text) {
  if (e.textLength != kCudWholeText && text.size() > e.textLength) text.resize(e.textLength);
}

// A cell the writer quoted reads back as written; one without quotes, as
// older texts give it, only has its doubled apostrophes made single.
std::string QuotedOrUndoubled(std::string_view t) {
  if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'') return UnquoteCudText(t);
  return UndoubleQuotes(t);
}

// The cells of an array entry read from a value; `cellSpec` names one cell.
void ParseCudArrayValue(std::string_view value, const TCudEntry& e, std::string_view cellSpec,
                        std::vector<double>& numbers, std::vector<std::string>& texts) {
  const bool numeric = e.valueType == cvNumberArray;
  cellSpec = TrimCud(cellSpec);
  const uint64_t n = StartCudArrayCells(e, cellSpec, numbers, texts);
  if (n == 0) return;
  auto setCell = [&](size_t index, std::string text) {
    if (numeric) {
      numbers[index] = CellNumber(TrimCud(text));
    } else {
      CutToLength(e, text);
      texts[index] = std::move(text);
    }
  };
  std::string v(TrimCud(value));
  if (!cellSpec.empty() && !(v.size() >= 2 && v.front() == '(' && v.back() == ')'))
    v = "(" + v + ")";
  if (v.size() < 2) {
    if (v.size() == 1 && v != "(" && v != ")") setCell(0, v);
    return;
  }
  if (v.front() == '(' && v.back() == ')') {
    std::string_view inner = TrimCud(std::string_view(v).substr(1, v.size() - 2));
    if (cellSpec.empty()) {
      if (n == 1) {
        setCell(0, numeric ? std::string(inner) : QuotedOrUndoubled(inner));
        return;
      }
      // Row by row, as AllCells writes: in a 2 by 3 array the second value goes to cell (1,2) at
      // index 2. When the values run out, the remaining cells get 0 or an empty text; surplus
      // values are ignored.
      for (uint32_t i = 1; i <= e.dim1; ++i)
        for (uint32_t j = 1; j <= e.dim2; ++j)
          setCell(static_cast<size_t>(j - 1) * e.dim1 + (i - 1), TakeCudToken(inner, true));
      return;
    }
    // The name x is a filler so that ParseCudCellLine can split row and column. It would take
    // "[2]" as column 1, so the comma is demanded here.
    const CudCellLine c = ParseCudCellLine("x[" + std::string(cellSpec) + "]");
    if (!c.valid || cellSpec.find(',') == std::string_view::npos)
      throw ConversionError{"'" + std::string(cellSpec) + "' is not a cell"};
    // A cell outside the array is passed over.
    if (c.row < 1 || c.column < 1 || c.row > e.dim1 || c.column > e.dim2) return;
    const size_t index =
        static_cast<size_t>(c.column - 1) * e.dim1 + static_cast<size_t>(c.row - 1);
    setCell(index, numeric ? std::string(inner) : QuotedOrUndoubled(inner));
    return;
  }
  if (n == 1) setCell(0, numeric ? v : UndoubleQuotes(v));
}

}  // namespace

CudEntryResolver::CudEntryResolver(tKqinstance& kq, TCudList& list, const kb::TItemIdList& ids,
                                   bool restrict, std::string& errorText)
    : kq_(kq), list_(list), ids_(ids), restrict_(restrict), errorText_(errorText) {}

bool CudEntryResolver::FindItem(const std::string& name, kb::TItemRef& ref) {
  if (!restrict_) return kb::FindItemByName(kq_, nullptr, name, ref);
  if (!namesBuilt_) {
    namesBuilt_ = true;
    for (const kb::TItemId& id : ids_) {
      std::string n;
      kb::GetItemNameById(kq_, id, n);
      idsByName_.emplace(n, id);  // the first id of a name wins
    }
  }
  const auto it = idsByName_.find(name.substr(0, kCudNameMax));
  return it != idsByName_.end() && kb::FindItemById(kq_, it->second, ref);
}

// Returns the entry's position, or 0 when the value is to be skipped. A name already in the list
// is taken from there without asking FindItem, even when `restrict` is set. A name that is not
// found joins the comma-separated errorText_; an item that cannot be listed is skipped without a
// note.
int32_t CudEntryResolver::Resolve(const std::string& name, std::string_view cellSpec) {
  if (const int32_t position = FindCudEntry(list_, name)) return position;
  kb::TItemRef ref;
  if (!FindItem(name, ref)) {
    if (!errorText_.empty()) errorText_ += ',';
    errorText_ += name;
    return 0;
  }
  TCudValue v;
  std::vector<double> numbers;
  std::vector<std::string> texts;
  if (!CudValueOfItem(kq_, ref, v, numbers, texts, false)) return 0;
  const bool isArray = v.valueType == cvNumberArray || v.valueType == cvTextArray;
  if (isArray && !TrimCud(cellSpec).empty()) {
    // One cell changes; the others keep the item's current cells.
    CudValueOfItem(kq_, ref, v, numbers, texts, true);
  } else {
    // The entry is added for its type, length and dimensions, which the reader needs before it can
    // convert the text. CudValueOfItem marks arrays as having a value even when none was asked
    // for, hence the reset.
    v.hasValue = false;
  }
  return AddCudEntry(list_, name, 0, v);
}

// Returns 1 when the entry stands in a written form and was accepted, 0 when it is of another
// form, and -1 with `failure` set when the form is right but the data is not. For a date item D,
// "D=2024/05/01" gives 1 and "D=2024/02/31" gives -1; for a number item N, "N=5" gives 0 and
// "N=''" gives 1.
int32_t AssignWrittenCudEntry(tKqinstance& kq, std::string_view entry, bool apply,
                              std::string& failure) {
  const size_t equals = entry.find('=');
  if (equals == std::string_view::npos) return 0;
  const std::string name(TrimCud(entry.substr(0, equals)));
  const std::string_view value = TrimCud(entry.substr(equals + 1));
  // One cell of an array is an expression like any other value.
  if (name.empty() || name.find('[') != std::string::npos) return 0;
  kb::TItemRef ref;
  if (!kb::FindItemByName(kq, nullptr, name, ref)) return 0;
  TCudValue v;
  std::vector<double> numbers;
  std::vector<std::string> texts;
  if (!CudValueOfItem(kq, ref, v, numbers, texts, false)) return 0;
  const bool none = value == "''";
  bool written = false;
  switch (v.valueType) {
    case cvDate:
      written = none || IsCudDateShape(value, '/');
      break;
    case cvNumberArray:
    case cvTextArray:
      written = none || (value.size() >= 2 && value.front() == '(' && value.back() == ')');
      break;
    case cvValue:
    case cvBoolean:
    case cvNumber:
      written = none;
      break;
    default:
      break;
  }
  if (!written) return 0;
  TCudList list;
  std::string unknown;
  failure.clear();
  // Reading goes into a list of its own and must yield exactly one entry: with two known arrays,
  // "A=(1),B=(2)" passes the test of its outer parentheses but reads as two entries and is
  // refused.
  if (!ReadCudText(kq, list, {}, entry, unknown, false, &failure) || list.count() != 1 ||
      !unknown.empty()) {
    if (failure.empty()) failure = std::string(entry);
    return -1;
  }
  const TCudEntry& e = list.entries[0];
  // A value the reader kept as text is one the item cannot take.
  if (e.hasValue && !e.text.empty() && e.valueType != cvValue && e.valueType != cvText) {
    failure = "'" + e.text + "' is not a valid value";
    return -1;
  }
  if (apply) ApplyCudList(kq, list, {}, false);
  return 1;
}

// Each round cuts off a name up to "=" and then a value, resolves the entry and converts the value
// by its type. On false the entries read before the bad one stay in the list, so a caller must not
// take the list as complete.
bool ReadCudText(tKqinstance& kq, TCudList& list, const kb::TItemIdList& ids, std::string_view text,
                 std::string& errorText, bool restrict, std::string* failure) {
  errorText.clear();
  std::string_view rest = TrimCud(text);
  // A closing double quote is dropped here and, further down, whatever precedes an opening one in
  // a name, so that Cmd "A=1,B=2" reads as A=1 and B=2.
  if (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
  CudEntryResolver resolver(kq, list, ids, restrict, errorText);
  try {
    while (!rest.empty()) {
      const size_t eq = rest.find('=');
      if (eq == std::string_view::npos) {
        if (failure) *failure = "No \"=\" in '" + std::string(rest) + "'";
        return false;
      }
      std::string name(TrimCud(rest.substr(0, eq)));
      rest.remove_prefix(eq + 1);
      const std::string value = TakeCudToken(rest, true);
      if (const size_t q = name.find('"'); q != std::string::npos) name.erase(0, q + 1);
      std::string cellSpec;
      if (const size_t b = name.find('['); b != std::string::npos) {
        // The last character is taken to be the closing bracket: in "A[1,2]" the opening one is at
        // 1, and the length 6 - 1 - 2 = 3 leaves "1,2".
        cellSpec = name.substr(b + 1, name.size() - b - 2);
        name.erase(b);
      }
      const int32_t position = resolver.Resolve(name, cellSpec);
      if (!position) continue;
      const TCudEntry& e = list.entries[position - 1];
      TCudValue v;
      std::vector<double> numbers;
      std::vector<std::string> texts;
      // Only a text keeps blanks at its ends: any other value is read trimmed.
      std::string val = e.valueType == cvText ? value : std::string(TrimCud(value));
      // An empty value resets the array: the first cell is set from this text and the others
      // follow as 0 or empty. With a cell named, just that cell is reset.
      if (val.empty() && e.valueType == cvNumberArray) val = "(0)";
      if (val.empty() && e.valueType == cvTextArray) val = "('')";
      // A boolean or a date without value is written "''": it reads back as
      // none, not as false or the zero date.
      if (val.empty() && (e.valueType == cvBoolean || e.valueType == cvDate)) v.hasValue = false;
      if (!val.empty()) {
        switch (e.valueType) {
          case cvValue:
          case cvText:
            v.text = val;
            break;
          case cvValues:
            v.values.mode = kb::kValueListNames;
            if (std::string_view t = TrimCud(val);
                t.size() >= 2 && t.front() == '[' && t.back() == ']') {
              std::string_view inner = TrimCud(t.substr(1, t.size() - 2));
              while (!inner.empty())
                kb::AddToValueList(v.values, 0, TrimCud(TakeCudToken(inner, false)), 0);
            }
            break;
          case cvBoolean: {
            const std::string u = platform::UpperCase(val);
            if (u == "TRUE" || u == "FALSE" || u == "1" || u == "0" || u == "YES" || u == "NO" ||
                u == "ON" || u == "OFF")
              v.boolean = ParseCudBoolean(u);
            else
              v.text = u;
            break;
          }
          case cvNumber:
            // The last character decides: "n/a" is kept as text, while "12x5" looks like a number,
            // fails to parse and ends the reading.
            if (IsDigitOrDot(val.back())) {
              const auto x = ParseCudNumber(val);
              if (!x) throw ConversionError{"'" + val + "' is not a valid floating point value"};
              v.number = *x;
            } else {
              v.text = val;  // kept for the report; the item is left as it is
            }
            break;
          case cvDate:
            if (IsCudDateShape(val, '/')) {
              const auto d = ParseCudDateParts(val);
              if (!d) throw ConversionError{"'" + val + "' is not a valid date"};
              v.number = *d;
              // 1899/12/30 is day 0, the written form of no date, so it clears the value.
              if (*d == 0) v.hasValue = false;
            } else if (!kb::ParseShortDate(val, v.number)) {
              v.number = 0;
              v.text = val;
            }
            break;
          case cvNumberArray: {
            std::string a = val;
            if (CudCellCount(e.dim1, e.dim2) == 1) {
              a = std::string(TrimCud(a));
              if (a.size() >= 2 && a.front() == '(') a = a.substr(1, a.size() - 2);
            }
            bool plain = true;
            for (char c : a) plain = plain && IsDigitOrDot(c);
            // What ends in neither a digit, a point nor a closing parenthesis is kept as text,
            // such as "abc" for a one-cell array; the rest is parsed and may throw.
            if (a.empty() || (!plain && a.back() != ')' && !IsDigitOrDot(a.back()))) {
              v.text = a;
            } else {
              ParseCudArrayValue(a, e, cellSpec, numbers, texts);
              v.numberCells = &numbers;
            }
            break;
          }
          case cvTextArray:
            ParseCudArrayValue(val, e, cellSpec, numbers, texts);
            v.textCells = &texts;
            break;
          default:
            break;
        }
      }
      // The cells that v points at are copies, as AddCudEntry clears the entry before it fills it
      // again. `e` refers to the entry being replaced, so its old value is gone after this call.
      const int32_t stored = AddCudEntry(list, name, 0, v);
      // Set after the add, which clears the flag on an entry it replaces. The number itself is
      // stored as 0, so this is what tells "N=" from "N=0".
      if (list.entries[stored - 1].valueType == cvNumber && value.empty())
        list.entries[stored - 1].emptyNumber = 1;
    }
  } catch (const ConversionError& error) {
    if (failure) *failure = error.what;
    return false;
  }
  return true;
}

}  // namespace kq::dialogs
