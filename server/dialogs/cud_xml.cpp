/*
 * Turns a configuration-data list into XML text and fills such a list from XML. Writing walks the
 * entries, formats each value by its type and calls itself once per entry for the properties.
 * Reading parses a text or a file, resolves each item's name to a list entry first, and then lets
 * that entry's value type decide how the VALUE text is understood. The two halves mirror each
 * other: what the writer quotes, parenthesises or orders in a certain way is undone by the
 * matching token function in the reader, so a change on one side needs its counterpart on the
 * other.
 */
#include "server/dialogs/cud_xml.h"

#include "platform/paths.h"
#include "platform/text_case.h"
#include "platform/xml.h"
#include "server/dialogs/cud_text.h"
#include "server/kb/items/text_scan.h"

namespace kq::dialogs {

// An XML parser turns a raw line break or tab inside an attribute into a space, so these three go
// out as character references. They are put in after the entity encoding, which would otherwise
// work on their ampersands too.
std::string EscapeCudXmlValue(std::string_view text) {
  const std::string escaped = kb::EncodeXmlEntities(text);
  std::string out;
  out.reserve(escaped.size());
  for (char c : escaped) {
    if (c == '\r')
      out += "&#13;";
    else if (c == '\n')
      out += "&#10;";
    else if (c == '\t')
      out += "&#9;";
    else
      out += c;
  }
  return out;
}

// ---- writing ----------------------------------------------------------------

namespace {

// A cell of a text array of several cells is quoted (apostrophes doubled)
// when it could not be read back as written: it holds an apostrophe or a
// parenthesis, or starts or ends with a blank.
std::string XmlTextCell(const std::string& cell, bool several) {
  // A comma needs no quotes here, because the parentheses around each cell already keep
  // NextXmlCudToken from splitting there. The empty check must come before front() and back(), and
  // the casts keep bytes above 127 from counting as negative and so as blanks.
  const bool quote = several && !cell.empty() &&
                     (cell.find_first_of("'()") != std::string::npos ||
                      static_cast<unsigned char>(cell.front()) <= ' ' ||
                      static_cast<unsigned char>(cell.back()) <= ' ');
  return EscapeCudXmlValue(quote ? QuoteCudText(cell) : cell);
}

// A value name in a list value is quoted (apostrophes doubled) when it holds
// a comma, which would otherwise split it in two, or begins with an
// apostrophe; every other name keeps the plain form older readers expect.
std::string XmlValueName(const std::string& name) {
  // A leading apostrophe has to be quoted because NextXmlValueName takes one as the start of a
  // quoted name; an apostrophe further in, as in it's, does no harm.
  const bool quote = name.find(',') != std::string::npos || (!name.empty() && name.front() == '\'');
  return EscapeCudXmlValue(quote ? QuoteCudText(name) : name);
}

// A cell missing from the vector, or a number that is not finite, becomes empty text; the reader
// turns an empty number cell into 0.
std::string XmlCell(const TCudEntry& e, size_t index, bool several) {
  if (e.valueType == cvNumberArray)
    return index < e.numberCells.size() ? FormatCudNumber(e.numberCells[index]).value_or("") : "";
  return XmlTextCell(index < e.textCells.size() ? e.textCells[index] : "", several);
}

// Numbers come out as (1,2), several text cells as ((a),(b)), and a single text cell as (a)
// without quoting. A text array of length kCudWholeText counts as one cell whatever its
// dimensions.
std::string XmlArrayValue(const TCudEntry& e) {
  const bool whole = e.valueType == cvTextArray && e.textLength == kCudWholeText;
  const uint64_t n = whole ? 1 : CudCellCount(e.dim1, e.dim2);
  if (e.valueType == cvTextArray && n == 1) return "(" + XmlCell(e, 0, false) + ")";
  std::string out = e.valueType == cvTextArray ? "((" : "(";
  const char* separator = e.valueType == cvTextArray ? "),(" : ",";
  if (n > 0)
    for (uint32_t i = 1; i <= e.dim1; ++i)
      for (uint32_t j = 1; j <= e.dim2; ++j) {
        if (i != 1 || j != 1) out += separator;
        // The text runs row by row while the cells are stored column by column. For 2 rows and 3
        // columns the indices are therefore written in the order 0, 2, 4, 1, 3, 5.
        out += XmlCell(e, static_cast<size_t>(j - 1) * e.dim1 + (i - 1), true);
      }
  return out + (e.valueType == cvTextArray ? "))" : ")");
}

// The result goes between the quotes of a VALUE attribute, so free text and names must be escaped
// here. A number or date that cannot be formatted gives an empty VALUE, which the reader treats as
// no value.
std::string XmlValue(const TCudEntry& e) {
  switch (e.valueType) {
    case cvValue:
    case cvText:
      return EscapeCudXmlValue(e.text);
    case cvValues: {
      std::string out = "[";
      for (int32_t k = 0; k < e.values.count(); ++k) {
        if (k) out += ',';
        out += XmlValueName(e.values.entries[k].name);
      }
      return out + "]";
    }
    case cvBoolean:
      return e.boolean ? "TRUE" : "FALSE";
    case cvNumber:
      return FormatCudNumber(e.number).value_or("");
    case cvDate:
      return FormatCudDate(e.number, '-').value_or("");
    case cvNumberArray:
    case cvTextArray:
      return XmlArrayValue(e);
    default:
      return {};
  }
}

// An array entry restricted by the cells list; `open` (the element up to
// its VALUE's opening quote) is already in `out`. False when nothing was
// written (only cells outside the array were named): the opening is gone.
bool WriteXmlArrayWithCells(const TCudEntry& e, const std::string& open, const std::string& suffix,
                            const std::vector<std::string>& cells, std::string& out) {
  // This relies on `open` being the very end of `out`, so that erasing from here removes exactly
  // the unfinished element.
  const size_t openStart = out.size() - open.size();
  const std::string lead = open.substr(0, open.find("NAME=\"") + 6);
  bool wrote = false;
  bool named = false;
  for (const std::string& line : cells) {
    const CudCellLine c = ParseCudCellLine(line);
    if (c.name != e.name) continue;
    // Set even for a line whose indices are invalid or out of range: an array named only by such
    // lines is left out, whereas one that no line names is written whole at the end.
    named = true;
    if (!c.valid) continue;
    if (c.whole) {
      // Something was written before, so that element is closed and a fresh one opened. The last
      // element stays open, because the caller adds its closing quote.
      if (wrote) out += "\"/>\r\n" + open;
      out += XmlArrayValue(e);
      wrote = true;
      continue;
    }
    if (c.row < 1 || c.column < 1 || c.row > e.dim1 || c.column > e.dim2) continue;
    // The prepared opening carries the bare array name, but a single cell needs its indices in the
    // name, so the first cell replaces the opening. Later cells only close the element before
    // them.
    if (!wrote)
      out.erase(openStart);
    else
      out += "\"/>\r\n";
    wrote = true;
    const size_t index =
        static_cast<size_t>(c.column - 1) * e.dim1 + static_cast<size_t>(c.row - 1);
    // The cell is written unquoted, since the reader takes the inside of the parentheses as it
    // stands when the name carries a cell. Cell 2,1 holding 5 gives NAME="Grid[2,1]" VALUE="(5).
    out += lead + EscapeCudXmlValue(e.name) + "[" + std::to_string(c.row) + "," +
           std::to_string(c.column) + "]" + suffix + "\" VALUE=\"(" + XmlCell(e, index, false) +
           ")";
  }
  if (wrote) return true;
  if (named) {
    out.erase(openStart);
    return false;
  }
  out += XmlArrayValue(e);
  return true;
}

}  // namespace

// The indent also selects the mode: empty writes a whole document with ITEM elements, anything
// else writes bare PROP lines for one entry's properties. The inner call passes an indent, which
// is what ends the recursion after one level.
void WriteCudXml(std::string_view indent, const TCudList& list,
                 const std::vector<std::string>* cells, std::string& out) {
  out.clear();
  if (indent.empty()) out = "<?xml version=\"1.0\"?>\r\n<CUD>\r\n";
  for (const TCudEntry& e : list.entries) {
    // Entries sharing a name are told apart by their instance number in brackets; a name that
    // occurs once stays plain.
    const std::string suffix =
        HasCudNameTwice(list, e.name) ? "[" + std::to_string(e.instance) + "]" : "";
    const std::string open =
        (indent.empty() ? std::string("  <ITEM NAME=\"") : std::string(indent) + "<PROP NAME=\"") +
        EscapeCudXmlValue(e.name) + suffix + "\" VALUE=\"";
    out += open;
    const bool isArray = e.valueType == cvNumberArray || e.valueType == cvTextArray;
    if (e.hasValue && isArray && cells) {
      // On false the opening has been erased, so the closing quote and the properties must be
      // skipped too.
      if (!WriteXmlArrayWithCells(e, open, suffix, *cells, out)) continue;
    } else if (e.hasValue) {
      out += XmlValue(e);
    }
    if (!indent.empty()) {
      out += "\"/>\r\n";  // properties of a property are not written
      continue;
    }
    std::string props;
    // The properties are built before the tag is finished, because their presence decides between
    // a self-closing element and one with an end tag. The cells list is not passed on, so arrays
    // among them are written whole.
    WriteCudXml("    ", e.properties, nullptr, props);
    out += '"';
    if (props.empty())
      out += "/>\r\n";
    else
      out += ">\r\n" + props + "  </ITEM>\r\n";
  }
  if (indent.empty()) out += "</CUD>";
}

// ---- reading ----------------------------------------------------------------

namespace {

// Thrown from deep inside the value parsing and caught in ReadCudXml, which passes the text on as
// the failure reason.
struct ConversionError {
  std::string what;
};

bool IsDigitOrDot(char c) {
  return (c >= '0' && c <= '9') || c == '.';
}

double XmlCellNumber(std::string_view text) {
  const auto x = ParseCudNumber(TrimCud(text));
  if (!x) throw ConversionError{"'" + std::string(text) + "' is not a valid floating point value"};
  return *x;
}

// The next cell of an array value: up to a "," outside apostrophes and
// parentheses; trimmed.
std::string NextXmlCudToken(std::string_view& text) {
  // A doubled apostrophe flips this twice and so leaves the quoted state unchanged. For (a,b),(c)
  // the first call returns (a,b) and leaves (c).
  bool quoted = false;
  int depth = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == '(') ++depth;
    if (!quoted && c == ')') --depth;
    if (!quoted && depth == 0 && c == ',') break;
  }
  std::string token(TrimCud(text.substr(0, i)));
  // Without a comma `i` equals the size, and substr would throw for a start beyond the end, hence
  // the min. Calls on the emptied text then return empty tokens.
  text = TrimCud(text.substr(std::min(i + 1, text.size())));
  return token;
}

// A text cell of an array of several cells: its parentheses go, and a cell
// the writer quoted loses its apostrophes, doubled ones becoming one.
std::string XmlTextCellValue(std::string_view token) {
  // Blanks just inside the parentheses are trimmed away before unquoting, which is why the writer
  // quotes cells that begin or end with one.
  if (token.size() >= 2 && token.front() == '(' && token.back() == ')')
    token = TrimCud(token.substr(1, token.size() - 2));
  return UnquoteCudText(token);
}

// The next value name of a list value. A name the writer quoted runs to
// its closing apostrophe (doubled ones inside); any other runs to the next
// comma, so older lists of plain names, apostrophes inside names included,
// read as before.
std::string NextXmlValueName(std::string_view& text) {
  // For 'a,b',c the first call returns a,b and leaves c. Each call consumes its name and the comma
  // after it, so the caller's loop ends; a trailing comma adds no empty name.
  text = TrimCud(text);
  if (!text.empty() && text.front() == '\'') {
    for (size_t i = 1; i < text.size(); ++i) {
      if (text[i] != '\'') continue;
      if (i + 1 < text.size() && text[i + 1] == '\'') {
        ++i;
        continue;
      }
      const std::string_view after = TrimCud(text.substr(i + 1));
      // An apostrophe followed by anything but a comma or the end did not close a quoted name. The
      // text is then read as a plain name, so 'x'y,z gives 'x'y.
      if (!after.empty() && after.front() != ',') break;
      const std::string name = UnquoteCudText(text.substr(0, i + 1));
      text = after.empty() ? after : TrimCud(after.substr(1));
      return name;
    }
  }
  const size_t comma = text.find(',');
  const std::string name(TrimCud(text.substr(0, comma)));
  text = comma == std::string_view::npos ? std::string_view() : TrimCud(text.substr(comma + 1));
  return name;
}

// Fills `numbers` or `texts`, whichever suits the entry's type, from the whole array value or from
// the one cell that `cellSpec` names. Throws ConversionError for a number that cannot be read.
void ParseXmlCudArrayValue(std::string_view value, const TCudEntry& e, std::string_view cellSpec,
                           std::vector<double>& numbers, std::vector<std::string>& texts) {
  const bool numeric = e.valueType == cvNumberArray;
  cellSpec = TrimCud(cellSpec);
  const uint64_t n = StartCudArrayCells(e, cellSpec, numbers, texts);
  if (n == 0) return;
  auto setCell = [&](size_t index, std::string text) {
    if (numeric) {
      numbers[index] = text.empty() ? 0 : XmlCellNumber(text);
    } else {
      // Text longer than the declared cell length is cut to it; kCudWholeText means there is no
      // such limit.
      if (e.textLength != kCudWholeText && text.size() > e.textLength) text.resize(e.textLength);
      texts[index] = std::move(text);
    }
  };
  const std::string v(TrimCud(value));
  if (v.size() < 2) {
    if (v.empty()) return;
    if (!numeric) {
      if (v != "(" && v != ")") setCell(0, v);
      return;
    }
    if (n > 1) throw ConversionError{"'" + v + "' does not fill the array"};
    setCell(0, v);
    return;
  }
  if (v.front() == '(' && v.back() == ')') {
    std::string_view inner = TrimCud(std::string_view(v).substr(1, v.size() - 2));
    if (cellSpec.empty()) {
      // With one cell there is nothing to split, so commas and apostrophes in it are kept,
      // matching the unquoted form XmlArrayValue writes.
      if (n == 1) {
        setCell(0, std::string(inner));
        return;
      }
      // Tokens are taken row by row, as the writer puts them out. When the value has too few, the
      // remaining cells become 0 or empty text; tokens beyond the last cell are ignored.
      for (uint32_t i = 1; i <= e.dim1; ++i)
        for (uint32_t j = 1; j <= e.dim2; ++j) {
          const std::string token = NextXmlCudToken(inner);
          setCell(static_cast<size_t>(j - 1) * e.dim1 + (i - 1),
                  numeric ? token : XmlTextCellValue(token));
        }
      return;
    }
    // A dummy name makes the indices a line ParseCudCellLine understands. The comma is required
    // because that function also accepts a lone row index, which is refused here.
    const CudCellLine c = ParseCudCellLine("x[" + std::string(cellSpec) + "]");
    if (!c.valid || cellSpec.find(',') == std::string_view::npos)
      throw ConversionError{"'" + std::string(cellSpec) + "' is not a cell"};
    // A cell outside the array changes nothing: the vectors still hold the entry's current cells.
    if (c.row < 1 || c.column < 1 || c.row > e.dim1 || c.column > e.dim2) return;
    setCell(static_cast<size_t>(c.column - 1) * e.dim1 + static_cast<size_t>(c.row - 1),
            std::string(inner));
    return;
  }
  if (n == 1) setCell(0, v);
}

void ReadXmlCudItem(const platform::XmlElement& item, TCudList& list, CudEntryResolver& resolver) {
  std::string name, value;
  item.Attribute("name", name, true);
  item.Attribute("value", value, true);
  name = std::string(TrimCud(name));
  value = std::string(TrimCud(value));
  std::string cellSpec;
  if (const size_t b = name.find('['); b != std::string::npos) {
    // Takes what lies between the bracket and the name's last character: Grid[2,1] has its bracket
    // at 4 and 9 characters, so 3 are taken, giving 2,1.
    cellSpec = name.substr(b + 1, name.size() - b - 2);
    name.erase(b);
  }
  // Must come before the value is looked at, since the entry's type decides how to read it.
  // Positions count from 1, and 0 means the item is skipped.
  const int32_t position = resolver.Resolve(name, cellSpec);
  if (!position) return;
  // This reference is into the list's own entries, so it must not be used once AddCudEntry has
  // changed the list.
  const TCudEntry& e = list.entries[position - 1];
  TCudValue v;
  std::vector<double> numbers;
  std::vector<std::string> texts;
  switch (e.valueType) {
    case cvValue:
      v.text = value;
      v.hasValue = !value.empty();
      break;
    case cvValues:
      v.values.mode = kb::kValueListNames;
      if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
        std::string_view inner = TrimCud(std::string_view(value).substr(1, value.size() - 2));
        while (!inner.empty()) kb::AddToValueList(v.values, 0, NextXmlValueName(inner), 0);
      }
      break;
    case cvBoolean: {
      v.hasValue = !value.empty();  // an empty VALUE is no value, not false
      const std::string u = platform::UpperCase(value);
      // ParseCudBoolean only recognises the true words, so the false ones are listed here as well;
      // otherwise any other word would silently become false instead of being kept as upper-case
      // text.
      if (u == "TRUE" || u == "FALSE" || u == "1" || u == "0" || u == "YES" || u == "NO" ||
          u == "ON" || u == "OFF")
        v.boolean = ParseCudBoolean(u);
      else
        v.text = u;
      break;
    }
    case cvNumber:
      if (value.empty()) {
        v.hasValue = false;
      } else if (IsDigitOrDot(value.back())) {
        const auto x = ParseCudNumber(value);
        if (!x) throw ConversionError{"'" + value + "' is not a valid floating point value"};
        v.number = *x;
      } else {
        v.text = value;
      }
      break;
    case cvText:
      v.text = value;
      break;
    case cvDate: {
      // The zero date and an empty value are no value; a date-shaped text
      // that makes no date stays text like any other.
      // (The day read through value_or: g++ -Os took a read of the engaged
      // optional for one of an empty one.)
      const std::optional<double> d =
          IsCudDateShape(value, '-') ? ParseCudDateParts(value) : std::nullopt;
      const double day = d.value_or(0);
      if (value.empty() || (d && day == 0))
        v.hasValue = false;
      else if (d)
        v.number = day;
      else
        v.text = value;
      break;
    }
    case cvNumberArray: {
      std::string a = value;
      // A one-cell array loses its parentheses first, so that the test on the last character below
      // sees the content: (5) becomes 5, while (abc) becomes abc and is kept as text.
      if (CudCellCount(e.dim1, e.dim2) == 1 && a.size() >= 2 && a.front() == '(')
        a = std::string(TrimCud(std::string_view(a).substr(1, a.size() - 2)));
      if (!a.empty() && (IsDigitOrDot(a.back()) || a.back() == ')')) {
        ParseXmlCudArrayValue(a, e, cellSpec, numbers, texts);
        // `v` only points at the local vector, which must outlive the AddCudEntry call at the end.
        v.numberCells = &numbers;
      } else if (!a.empty()) {
        v.text = a;
      }
      break;
    }
    case cvTextArray:
      ParseXmlCudArrayValue(value, e, cellSpec, numbers, texts);
      v.textCells = &texts;
      break;
    default:
      break;
  }
  AddCudEntry(list, name, 0, v);
}

}  // namespace

// True does not mean that every name was found: unknown names are only gathered in `errorText`, so
// callers need to look at both. An empty text returns false without setting `failure`.
bool ReadCudXml(tKqinstance& kq, TCudList& list, const kb::TItemIdList& ids, std::string_view text,
                bool isFile, std::string& errorText, bool restrict, std::string* failure) {
  if (!isFile && text.empty()) return false;
  platform::XmlDocument doc;
  std::string error;
  std::string native;
  bool parsed = false;
  if (!isFile) {
    parsed = doc.ParseText(text, error);
  } else if (!platform::ApplicationFilePath(text, native)) {
    error = "Cannot read file " + std::string(text);
  } else {
    parsed = doc.ParseFile(native, error);
  }
  if (!parsed) {
    if (failure) *failure = error;
    return false;
  }
  // One resolver serves the whole document, so its name lookup can be kept from item to item.
  CudEntryResolver resolver(kq, list, ids, restrict, errorText);
  try {
    for (const platform::XmlElement& root : doc.TopElements()) {
      if (platform::UpperCase(root.Name()) != "CUD") continue;
      for (const platform::XmlElement& item : root.Children("ITEM", true))
        ReadXmlCudItem(item, list, resolver);
    }
  } catch (const ConversionError& e) {
    if (failure) *failure = e.what;
    return false;
  }
  return true;
}

}  // namespace kq::dialogs
