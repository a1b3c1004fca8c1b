/*
 * Turns the hierarchy log into three text forms and reads two of them back. HierarchyLogText picks
 * the writer: the XML writer nests elements by recursing over the flat entry list, while the line
 * and table writers share one walk that visits the selected entries in order. ReadHierarchyLogText
 * picks the reader, which adds entries to the instance's log and fills them with property records
 * grouped by value number. Number 0 belongs to the object itself, 1 and up to its values, and an
 * empty name marks a value's own text. Entry and property indexes are 1-based.
 */
#include "server/inference/hierarchy_exchange.h"

#include <algorithm>
#include <cctype>

#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/host_info.h"
#include "platform/locale_settings.h"
#include "platform/text_case.h"
#include "platform/variant.h"
#include "platform/xml.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/values/item_values_read.h"
#include "server/proclang/expression_common.h"

namespace kq::inference {

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr size_t kNameMax = 40;
constexpr size_t kBaseClassMax = 50;
constexpr size_t kAttributeMax = 255;
constexpr size_t kLineMax = 255;
constexpr int32_t kValueNumberLimit = 1000;  // value groups 1 to 999 are written
// Upper bound for the decimals that ParseLoggedNumber counts; further digits after the point still
// belong to the number but no longer raise the count.
constexpr uint8_t kDecimalsMax = 18;

const char* ValueTypeWord(uint8_t valueType) {
  // The position in the table is the value type's code, so the order must match ValueTypeOfWord,
  // which maps the words back. A code of 4 or more gives an empty word.
  static constexpr const char* kWords[] = {"list", "numeric", "date", "boolean"};
  return valueType < 4 ? kWords[valueType] : "";
}

const char* PropertyTypeWord(uint8_t type) {
  // Indexed by the logged type code: the order must follow the kLogged... codes, and a new code
  // needs its word here as well as a wider bound than kLoggedList.
  static constexpr const char* kWords[] = {"int", "float", "bool", "date", "str", "list"};
  return type <= kLoggedList ? kWords[type] : "";
}

// "LIST", "NUMERIC", "DATE", "BOOLEAN" (upper-cased and trimmed by the
// caller); false for any other word, which leaves the type as it was.
bool ValueTypeOfWord(std::string_view word, uint8_t& valueType) {
  // Same order as in ValueTypeWord, in capitals because the callers upper-case the word before the
  // comparison.
  static constexpr const char* kWords[] = {"LIST", "NUMERIC", "DATE", "BOOLEAN"};
  for (uint8_t t = 0; t < 4; ++t)
    if (word == kWords[t]) {
      valueType = t;
      return true;
    }
  return false;
}

// All three writers take their value texts from here, so a value reads the same in each form.
std::string Canonical(const tLoggedProperty& p) {
  std::string text;
  FormatLoggedValue(p, true, text);
  return text;
}

// An attribute's text: the XML entities, and the line breaks and tabs as
// character references, since a parser turns those into blanks otherwise.
std::string AttributeText(std::string_view s) {
  // The entities have to be encoded first. Were the character references put in before, the
  // ampersand of "&#13;" would be encoded in turn and the reference would come back as plain text.
  const std::string encoded = kb::EncodeXmlEntities(s);
  std::string out;
  out.reserve(encoded.size());
  for (char c : encoded) {
    switch (c) {
      case '\r':
        out += "&#13;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\t':
        out += "&#9;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The value numbers of the entry's value groups, 1 to 999, ascending.
std::vector<int32_t> ValueNumbers(const tHierarchyLogEntry& e) {
  // Records of one value need not stand together, so the numbers are gathered from all of them.
  // Records numbered 2, 0, 1, 2 give 1, 2: the 0 is the object's own, and the sort brings equal
  // numbers together, which std::unique needs to drop the repeats.
  std::vector<int32_t> numbers;
  for (const tLoggedProperty& p : e.props)
    if (p.valueNumber >= 1 && p.valueNumber < kValueNumberLimit) numbers.push_back(p.valueNumber);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

// The value's own text: its last record with an empty name.
std::string ValueName(const tHierarchyLogEntry& e, int32_t valueNumber) {
  // Stays empty when the value has no such record or its text is empty; the XML and line writers
  // then leave out the whole group, its named properties included.
  std::string name;
  for (const tLoggedProperty& p : e.props)
    if (p.valueNumber == valueNumber && p.name.empty()) name = Canonical(p);
  return name;
}

// The name of the node object's base class. An entry read from an exchange
// text for a node the application lacks keeps the name it was given, so
// that it is written out again.
bool BaseClassOf(tKqinstance& kq, const tHierarchyLogEntry& e, std::string& name) {
  name.clear();
  kb::TItemRef ref;
  // The application's own object decides when the item is found: without a base class there the
  // answer is false, even if the entry carries a name. The entry's name counts only for an empty
  // id or an item that is no longer found.
  if (!kb::IsEmptyItemId(e.nodeItem) && kb::FindItemById(kq, e.nodeItem, ref)) {
    kb::ScopedObjectData obj(kq, ref);
    if (obj && !kb::IsEmptyItemId(obj->baseClass)) {
      kb::GetItemNameById(kq, obj->baseClass, name);
      return true;
    }
    return false;
  }
  name = e.baseClassName;
  return !name.empty();
}

void WritePropLine(const tLoggedProperty& p, int32_t level, std::string& text) {
  std::string type;
  // The type attribute is joined directly to "value=", so the text filled in here has to bring its
  // own closing blank.
  LoggedValueTypeAttribute(p, type);
  text += IndentText(level);
  text += "<prop name=\"" + AttributeText(p.name) + "\" " + type + "value=\"" +
          AttributeText(Canonical(p)) + "\"/>" + kCrLf;
}

// Walks the entries that the line and table forms write: those of the
// hierarchy and every entry below one of them (all with an empty name).
template <typename Visit>
void ForSelectedEntries(const tHierarchyLog& log, std::string_view hierarchyName, Visit visit) {
  bool inside = false;
  int32_t startDepth = -1;
  for (int32_t i = 1; i <= log.count(); ++i) {
    const tHierarchyLogEntry& e = log.entries[i - 1];
    // Leaving comes before entering, so an entry that ends one selected subtree can start the
    // next. With depths 0, 1, 2, 1, 0 and the name only on the second entry, startDepth is 1, the
    // third entry (2) is visited, and the fourth (1) ends the selection.
    if (inside && e.depth <= startDepth) inside = false;
    if (!inside && (hierarchyName.empty() || e.hierarchyName == hierarchyName)) {
      inside = true;
      startDepth = e.depth;
    }
    if (inside) visit(i, e);
  }
}

std::string TrimmedName(std::string_view s) {
  return std::string(kb::TrimBlanks(s));
}

}  // namespace

// ---- writers ----------------------------------------------------------------

int32_t CountChildEntries(const tHierarchyLog& log, int32_t index) {
  if (index < 1 || index > log.count()) return 0;
  const int32_t depth = log.entries[index - 1].depth;
  int32_t count = 0;
  for (int32_t i = index + 1; i <= log.count(); ++i) {
    // Depths 0, 1, 2, 1, 0 give 2 for the first entry: both entries of depth 1 count, the one of
    // depth 2 is a grandchild, and the last 0 ends the subtree.
    const int32_t d = log.entries[i - 1].depth;
    if (d <= depth) break;
    if (d == depth + 1) ++count;
  }
  return count;
}

std::string IndentText(int32_t level) {
  // A negative level must be caught before the cast, which would turn it into a huge length.
  return std::string(level > 0 ? 2 * static_cast<size_t>(level) : 0, ' ');
}

void WriteHierarchyXmlNode(tKqinstance& kq, const tHierarchyLog& log,
                           std::string_view hierarchyName, int32_t& index, int32_t depth,
                           bool inside, std::string& text) {
  // Also covers an empty log, where the document's start entry 1 does not exist.
  if (index < 1 || index > log.count()) return;
  const tHierarchyLogEntry& e = log.entries[index - 1];
  // The flag is a copy, so setting it reaches the descendants through the recursive call but not
  // the siblings, which are tested by their own name.
  if (!inside && (hierarchyName.empty() || e.hierarchyName == hierarchyName)) inside = true;
  // Opening and closing tag depend on the same flag. An entry that is not written adds no tags,
  // yet its children are still visited, and their indentation counts its level.
  const bool written = inside;
  if (written) {
    text += IndentText(depth);
    text += "<node name=\"" + AttributeText(e.nodeName) + "\" hierarchy=\"" +
            AttributeText(e.hierarchyName) + "\" type=\"" + ValueTypeWord(e.valueType) + "\"";
    std::string baseClass;
    if (BaseClassOf(kq, e, baseClass)) text += " baseClass=\"" + AttributeText(baseClass) + "\"";
    text += ">";
    text += kCrLf;
    // Object-level properties come first, directly under the node; the named properties of a value
    // go one level deeper, inside its value element.
    for (const tLoggedProperty& p : e.props)
      if (p.valueNumber == 0) WritePropLine(p, depth + 1, text);
    for (int32_t n : ValueNumbers(e)) {
      const std::string valueName = ValueName(e, n);
      if (valueName.empty()) continue;
      text += IndentText(depth + 1) + "<value name=\"" + AttributeText(valueName) + "\">" + kCrLf;
      for (const tLoggedProperty& p : e.props)
        if (p.valueNumber == n && !p.name.empty()) WritePropLine(p, depth + 2, text);
      text += IndentText(depth + 1) + "</value>" + kCrLf;
    }
  }
  // Each child's call moves the index past that child's subtree. A child is
  // always deeper than its parent, so the calls nest no deeper than the
  // log's depths range.
  const int32_t children = CountChildEntries(log, index);
  ++index;
  for (int32_t k = 0; k < children; ++k)
    WriteHierarchyXmlNode(kq, log, hierarchyName, index, depth + 1, inside, text);
  if (written) text += IndentText(depth) + "</node>" + kCrLf;
}

void WriteHierarchyXml(tKqinstance& kq, const tHierarchyLog& log, std::string_view hierarchyName,
                       std::string& text) {
  text = "<?xml version=\"1.0\"?>\r\n<log>\r\n";
  // Only one subtree is written, from the first entry whose hierarchy name equals the given one.
  // Without a match the walk starts at entry 1 and writes just what matches below it. An empty log
  // gives an empty log element.
  int32_t start = 1;
  for (int32_t i = 1; i <= log.count(); ++i)
    if (log.entries[i - 1].hierarchyName == hierarchyName) {
      start = i;
      break;
    }
  WriteHierarchyXmlNode(kq, log, hierarchyName, start, 1, false, text);
  text += "</log>";
}

void WriteHierarchyLines(tKqinstance& kq, const tHierarchyLog& log, std::string_view hierarchyName,
                         std::string& text) {
  std::string version;
  platform::GetHostVersionString(false, version);
  // ReadHierarchyLines refuses a text whose first line lacks "*Version", so this line has to stay
  // first.
  text = "*Version=" + version + kCrLf + "*****" + kCrLf;
  ForSelectedEntries(log, hierarchyName, [&](int32_t i, const tHierarchyLogEntry& e) {
    // This is the entry's position in the whole log, so the numbers of a single hierarchy need not
    // start at 1. The reader takes the line only as the start of a new record and ignores the
    // number.
    text += "LineNo=" + std::to_string(i) + kCrLf;
    // Widened before the addition, so that the largest depth cannot overflow.
    text += "Indent=" + std::to_string(static_cast<int64_t>(e.depth) + 1) + kCrLf;
    text += "Hierarchy=" + e.hierarchyName + kCrLf;
    std::string baseClass;
    if (BaseClassOf(kq, e, baseClass)) text += "BaseClass=" + baseClass + kCrLf;
    text += "Name=" + e.nodeName + kCrLf;
    // The type has to stand before the value lines, because the reader converts each value by the
    // type it has read so far.
    if (e.valueType < 4) text += std::string("Type=") + ValueTypeWord(e.valueType) + kCrLf;
    // The groups start at number 1, so object-level properties do not appear in this form.
    for (int32_t n : ValueNumbers(e)) {
      const std::string valueName = ValueName(e, n);
      if (valueName.empty()) continue;
      text += "1Prop_Value=" + valueName + kCrLf;
      for (const tLoggedProperty& p : e.props) {
        if (p.valueNumber != n || p.name.empty()) continue;
        // Gives lines such as "Prop_Type=str,Note=abc". The reader splits at the first equals sign
        // into the key and "str,Note=abc", which ReadPropertyLine takes apart further.
        if (p.type <= kLoggedList)
          text += std::string("Prop_Type=") + PropertyTypeWord(p.type) + ",";
        text += p.name + "=" + Canonical(p) + kCrLf;
      }
    }
    text += std::string("*****") + kCrLf;
  });
}

void InitTableColumns(tTableColumns& columns) {
  columns.clear();
}

void AddTableColumn(tTableColumns& columns, std::string_view name, int32_t kind) {
  tTableColumn column;
  // Trimmed before the cut, so leading blanks do not use up the 40 characters. Repeated names are
  // not checked here; WriteHierarchyTable looks a property name up before adding it.
  column.name = TrimmedName(name).substr(0, kNameMax);
  column.kind = kind;
  columns.push_back(std::move(column));
}

int32_t FindTableColumn(const tTableColumns& columns, std::string_view text) {
  const std::string wanted = platform::UpperCase(TrimmedName(text));
  for (size_t i = 0; i < columns.size(); ++i)
    if (platform::UpperCase(columns[i].name) == wanted) return static_cast<int32_t>(i + 1);
  // Positions start at 1 so that 0 can mean "not found" and callers can test the result directly.
  return 0;
}

void WriteHierarchyTable(const tHierarchyLog& log, std::string_view hierarchyName,
                         std::string& text) {
  tTableColumns columns;
  InitTableColumns(columns);
  AddTableColumn(columns, "LineNo", kColumnLineNo);
  AddTableColumn(columns, "Indent", kColumnIndent);
  AddTableColumn(columns, "Name", kColumnName);
  AddTableColumn(columns, "Value", kColumnValue);
  // Columns come from every entry of the log, not just the selected hierarchy, so a table of one
  // hierarchy can have columns that stay blank. Properties are added in the order they are first
  // met, and names differing only in letter case share a column.
  for (const tHierarchyLogEntry& e : log.entries)
    for (const tLoggedProperty& p : e.props)
      if (!TrimmedName(p.name).empty() && !FindTableColumn(columns, p.name))
        AddTableColumn(columns, p.name, kColumnProperty);
  // Upper-cased once per column, since the names are compared for every property of every row.
  std::vector<std::string> upperNames;
  text.clear();
  for (size_t c = 0; c < columns.size(); ++c) {
    if (c) text += '\t';
    text += columns[c].name;
    upperNames.push_back(platform::UpperCase(columns[c].name));
  }
  text += kCrLf;
  ForSelectedEntries(log, hierarchyName, [&](int32_t i, const tHierarchyLogEntry& e) {
    // One row per value: an entry at position 3 with depth 0 and two values gives two rows, both
    // with LineNo 3 and Indent 1. An entry without values gives no row.
    for (int32_t n : ValueNumbers(e)) {
      for (size_t c = 0; c < columns.size(); ++c) {
        if (c) text += '\t';
        switch (columns[c].kind) {
          case kColumnLineNo:
            text += std::to_string(i);
            break;
          case kColumnIndent:
            text += std::to_string(static_cast<int64_t>(e.depth) + 1);
            break;
          case kColumnName:
            text += e.nodeName;
            break;
          case kColumnValue:
            for (const tLoggedProperty& p : e.props)
              if (p.valueNumber == n && p.name.empty()) text += Canonical(p);
            break;
          default:
            // Several properties of one value with the same name end up joined in one cell; a
            // value without the property leaves the cell empty but keeps its tab.
            for (const tLoggedProperty& p : e.props)
              if (p.valueNumber == n && !p.name.empty() &&
                  platform::UpperCase(TrimmedName(p.name)) == upperNames[c])
                text += Canonical(p);
        }
      }
      text += kCrLf;
    }
  });
}

std::string HierarchyLogText(tKqinstance& kq, bool xml, bool extended,
                             std::string_view hierarchyName) {
  const tHierarchyLog& log = GetHierarchyLog(kq);
  std::string text;
  // `xml` wins over `extended`, which here chooses between the key-per-line form and the table.
  // The table has no reader.
  if (xml)
    WriteHierarchyXml(kq, log, hierarchyName, text);
  else if (extended)
    WriteHierarchyLines(kq, log, hierarchyName, text);
  else
    WriteHierarchyTable(log, hierarchyName, text);
  return text;
}

// ---- value texts ------------------------------------------------------------

bool ParseLoggedBoolean(std::string_view text) {
  const std::string upper = platform::UpperCase(text);
  // Whatever is not one of these words, an empty text included, counts as false; a boolean value
  // therefore cannot make a read fail.
  return upper == "1" || upper == "TRUE" || upper == "YES" || upper == "ON";
}

bool ParseIsoDate(std::string_view text, double& date) {
  int32_t year = 0, month = 0, day = 0;
  // The length is tested first, so the fixed positions exist. A text of the right shape whose
  // parts are not numbers falls through to today's date, like any other shape.
  if (text.size() == 10 && text[4] == '-' && text[7] == '-' &&
      kb::TryParseInt32(text.substr(0, 4), year) && kb::TryParseInt32(text.substr(5, 2), month) &&
      kb::TryParseInt32(text.substr(8, 2), day)) {
    // The month is checked before DaysInMonth is asked about it. "2023-02-29" fails here, as that
    // February has 28 days, while "29.02.2023" never gets this far and gives today.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        static_cast<unsigned>(day) > platform::DaysInMonth(year, static_cast<unsigned>(month)))
      return false;
    date = platform::EncodeOleDate(year, month, day);
    return true;
  }
  date = platform::Today();
  return true;
}

bool ParseLoggedNumber(std::string_view text, double& number, uint8_t& decimals) {
  std::string standard(text);
  if (!proclang::ParseStandardNumber(standard, number)) {
    // Older texts may carry the locale's separator.
    const char separator = platform::CurrentLocale().decimalSeparator;
    const size_t at = standard.find(separator);
    // A locale that uses the point itself would only repeat the failed attempt. With a comma as
    // separator, "3,25" becomes "3.25", giving 3.25 with 2 decimals; only the first separator is
    // replaced.
    if (separator == '.' || at == std::string::npos) return false;
    standard[at] = '.';
    if (!proclang::ParseStandardNumber(standard, number)) return false;
  }
  // The written decimals come back, so that the value is written again as it
  // was read rather than rounded to a whole number.
  decimals = 0;
  const size_t point = standard.find('.');
  if (point != std::string::npos)
    for (size_t i = point + 1;
         i < standard.size() && std::isdigit(static_cast<unsigned char>(standard[i])) &&
         decimals < kDecimalsMax;
         ++i)
      ++decimals;
  return true;
}

// ---- the XML reader ---------------------------------------------------------

namespace {

// The trimmed value of the attribute, found without regard to letter case,
// cut to 255 characters; empty when the element has none.
std::string GetXmlAttribute(const platform::XmlElement& element, std::string_view name) {
  std::string value;
  // A missing attribute and an empty one look the same to the callers.
  if (!element.Attribute(name, value, true)) return {};
  return std::string(kb::TrimBlanks(value).substr(0, kAttributeMax));
}

tLoggedProperty& NewProperty(tHierarchyLogEntry& e, int32_t valueNumber, const std::string& name,
                             uint8_t type) {
  // The callers fill in the record through this reference at once, before another one is added to
  // the entry.
  tLoggedProperty& p = e.props[AddLoggedProperty(e, valueNumber, name) - 1];
  p.type = type;
  return p;
}

// The prop children of a value element as texts; a date in the extended
// reading becomes the locale's short date.
bool ReadValueProps(const platform::XmlElement& value, tHierarchyLogEntry& e, int32_t n,
                    bool datesAsShortDates) {
  for (const platform::XmlElement& prop : value.Children("PROP", true)) {
    // Each property is kept as text whatever its type attribute says; that attribute matters only
    // for the date conversion, where an impossible date ends the read.
    std::string text = GetXmlAttribute(prop, "value");
    if (datesAsShortDates && platform::UpperCase(GetXmlAttribute(prop, "type")) == "DATE") {
      double date = 0;
      if (!ParseIsoDate(text, date)) return false;
      text = kb::FormatShortDate(date);
    }
    NewProperty(e, n, GetXmlAttribute(prop, "name"), kLoggedText).text = std::move(text);
  }
  return true;
}

}  // namespace

bool ReadHierarchyXmlNode(tKqinstance& kq, const platform::XmlElement& element, bool extended) {
  // The entry is added before its content is checked, so it stays in the log when a value fails.
  // The reference is used only within this call, and nested nodes are added after it returns.
  tHierarchyLogEntry& e = GetHierarchyLog(kq).entries[AddHierarchyLogEntry(kq) - 1];
  const std::string name = GetXmlAttribute(element, "name");
  kb::TItemRef ref;
  // The lookup uses the name before it is cut to 40 characters. An item that is found supplies its
  // base class itself, so the text's base class is kept only for an unknown node, where
  // BaseClassOf returns it to the writers.
  if (!name.empty() && kb::FindItemByName(kq, nullptr, name, ref))
    kb::GetRefItemId(kq, ref, e.nodeItem);
  else
    e.baseClassName = GetXmlAttribute(element, "baseclass").substr(0, kBaseClassMax);
  e.hierarchyName = GetXmlAttribute(element, "hierarchy").substr(0, kNameMax);
  e.nodeName = name.substr(0, kNameMax);
  // A missing or unknown type word leaves the new entry's initial type, and that type decides how
  // the values below are read.
  ValueTypeOfWord(platform::UpperCase(GetXmlAttribute(element, "type")), e.valueType);
  for (const platform::XmlElement& prop : element.Children("PROP", true))
    NewProperty(e, 0, GetXmlAttribute(prop, "name"), kLoggedText).text =
        GetXmlAttribute(prop, "value");
  int32_t n = 0;
  for (const platform::XmlElement& value : element.Children("VALUE", true)) {
    // Values are numbered by their place among the value elements, and their properties are tied
    // to them by this number.
    ++n;
    const std::string text = GetXmlAttribute(value, "name");
    switch (e.valueType) {
      case 0:
        NewProperty(e, n, std::string(), kLoggedText).text = text;
        // List values take their properties in both readings; `extended` only turns their dates
        // into short dates. Boolean values take properties in the extended reading alone, with
        // dates left as written.
        if (!ReadValueProps(value, e, n, extended)) return false;
        break;
      case 3:
        NewProperty(e, n, std::string(), kLoggedBool).boolValue = ParseLoggedBoolean(text);
        if (extended && !ReadValueProps(value, e, n, false)) return false;
        break;
      case 1: {
        double number = 0;
        uint8_t decimals = 0;
        // Converted before the record is added, so a failed number leaves no half-filled record
        // behind. The decimals are stored so that a later write can give the same digits.
        if (!ParseLoggedNumber(text, number, decimals)) return false;
        tLoggedProperty& p = NewProperty(e, n, std::string(), kLoggedFloat);
        p.number = number;
        p.decimals = decimals;
        break;
      }
      case 2: {
        double date = 0;
        if (!ParseIsoDate(text, date)) return false;
        NewProperty(e, n, std::string(), kLoggedDate).number = date;
        break;
      }
      default:
        break;
    }
  }
  return true;
}

bool ReadHierarchyXmlNodes(tKqinstance& kq, const std::vector<platform::XmlElement>& elements,
                           bool extended, int32_t nesting) {
  for (const platform::XmlElement& element : elements) {
    // Property and value elements are among the children too; ReadHierarchyXmlNode has already
    // taken them, so they are passed over here.
    if (!platform::EqualsNoCase(element.Name(), "NODE")) continue;
    // Tested only when a node is really found: nesting 0 to 255 is accepted, which makes 256
    // levels, and the deepest node may still have its property and value children.
    if (nesting >= kHierarchyMaxNesting) return false;
    if (!ReadHierarchyXmlNode(kq, element, extended)) return false;
    EnterHierarchyLevel(kq);
    const bool read = ReadHierarchyXmlNodes(kq, element.Children(), extended, nesting + 1);
    // The level is left before the result is looked at, so a failed read below does not leave the
    // log's current depth raised.
    LeaveHierarchyLevel(kq);
    if (!read) return false;
  }
  return true;
}

bool ReadHierarchyXml(tKqinstance& kq, std::string_view text, bool fileBytes, bool extended) {
  platform::XmlDocument doc;
  std::string error;
  const bool parsed = fileBytes ? doc.ParseFileBytes(text, error, kHierarchyTextMaxBytes, true)
                                : doc.ParseText(text, error, kHierarchyTextMaxBytes);
  // The document is parsed in full before the log is touched, which keeps the old log when the
  // text is refused.
  if (!parsed) return false;
  for (const platform::XmlElement& top : doc.TopElements()) {
    if (!platform::EqualsNoCase(top.Name(), "LOG")) continue;
    // Emptied only once a LOG element is met; a well-formed document without one succeeds and
    // leaves the log as it was.
    FreeHierarchyLog(GetHierarchyLog(kq));
    if (!ReadHierarchyXmlNodes(kq, top.Children(), extended, 0)) return false;
  }
  return true;
}

// ---- the key-per-line reader ------------------------------------------------

namespace {

// The lines of the text, ended by CR LF, LF or CR.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // The lines are views into the text, which must outlive them. "a", CR LF, LF, "b" gives "a", an
  // empty line and "b"; a line break at the very end adds no further line.
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

// A value's own record, typed by the entry's value type.
bool ReadValueLine(tHierarchyLogEntry& e, int32_t valueNumber, std::string_view text) {
  // The record is added before the conversion, so it remains in the entry even when a number or
  // date is refused and the read ends.
  tLoggedProperty& p = e.props[AddLoggedProperty(e, valueNumber, std::string()) - 1];
  switch (e.valueType) {
    case 0:
      p.type = kLoggedText;
      p.text = std::string(text);
      return true;
    case 3:
      p.type = kLoggedBool;
      p.boolValue = ParseLoggedBoolean(text);
      return true;
    case 1:
      p.type = kLoggedFloat;
      return ParseLoggedNumber(text, p.number, p.decimals);
    case 2:
      p.type = kLoggedDate;
      return ParseIsoDate(text, p.number);
    default:
      return true;
  }
}

// "type,name=text": a property of the value.
bool ReadPropertyLine(tHierarchyLogEntry& e, int32_t valueNumber, std::string_view value) {
  // Only the first comma and the first equals sign after it divide the text, so the property's
  // value may hold both characters. "int,Rank=3" gives the word INT, the name Rank and the text 3.
  const size_t comma = value.find(',');
  const std::string word =
      platform::UpperCase(comma == std::string_view::npos ? value : value.substr(0, comma));
  const std::string_view rest =
      comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
  const size_t equals = rest.find('=');
  const std::string name(rest.substr(0, equals));
  const std::string_view text =
      equals == std::string_view::npos ? std::string_view() : rest.substr(equals + 1);
  tLoggedProperty& p = e.props[AddLoggedProperty(e, valueNumber, name) - 1];
  // Whole numbers and dates are converted and can end the read with false. Floats, strings and
  // lists stay as text, so they cannot fail; an unknown word adds a record that has only its name.
  if (word == "INT") {
    p.type = kLoggedInt;
    return kb::TryParseInt32(text, p.intValue);
  }
  if (word == "DATE") {
    p.type = kLoggedDate;
    return ParseIsoDate(text, p.number);
  }
  if (word == "FLOAT" || word == "STR" || word == "LIST") {
    p.type = kLoggedText;
    p.text = std::string(text);
  } else if (word == "BOOL") {
    p.type = kLoggedBool;
    p.boolValue = ParseLoggedBoolean(text);
  }
  return true;
}

}  // namespace

bool ReadHierarchyLines(tKqinstance& kq, std::string_view text) {
  tHierarchyLog& log = GetHierarchyLog(kq);
  // Emptied ahead of all checks: unlike the XML reader, this one leaves an empty log behind when
  // the text is too large or lacks the version line. An empty text is a success with an empty log.
  FreeHierarchyLog(log);
  if (text.size() > kHierarchyTextMaxBytes) return false;
  const std::vector<std::string_view> lines = SplitLines(text);
  if (lines.empty()) return true;
  if (platform::UpperCase(lines[0]).find("*VERSION") == std::string::npos) return false;
  // The writer leaves out the base-class and type lines where there is
  // nothing to say, so a record's lines are told apart by their keys, not by
  // their places. A value's properties follow its own text.
  int32_t entry = 0;
  int32_t valueNumber = 0;
  for (std::string_view raw : lines) {
    // The cut applies to the whole line, key included, so the key's length reduces what is left
    // for the value.
    const std::string_view line = kb::TrimBlanks(raw).substr(0, kLineMax);
    const size_t equals = line.find('=');
    const std::string key = platform::UpperCase(
        equals == std::string_view::npos ? std::string_view() : line.substr(0, equals));
    const std::string_view value =
        equals == std::string_view::npos ? line : line.substr(equals + 1);
    // The rows of stars are skipped, not used as separators; a record begins at its "LineNo="
    // line. A line without an equals sign has an empty key and matches none of the branches below.
    if (line.empty() || line == "*****" || key == "*VERSION") continue;
    if (key == "LINENO") {
      entry = AddHierarchyLogEntry(kq);
      valueNumber = 0;
      continue;
    }
    // Lines before the first record have no entry to go to.
    if (!entry) continue;
    tHierarchyLogEntry& e = log.entries[entry - 1];
    if (key == "INDENT") {
      int32_t indent = 0;
      if (!kb::TryParseInt32(value, indent) || indent < 1 || indent > kHierarchyMaxNesting)
        return false;
      // The writer gives the depth + 1.
      e.depth = indent - 1;
    } else if (key == "HIERARCHY") {
      e.hierarchyName = std::string(value.substr(0, kNameMax));
    } else if (key == "NAME") {
      e.nodeName = std::string(value.substr(0, kNameMax));
      kb::TItemRef ref;
      // Cleared first, so that a second name line in the same record cannot keep the item found
      // for the first.
      e.nodeItem = kb::TItemId{};
      if (!e.nodeName.empty() && kb::FindItemByName(kq, nullptr, e.nodeName, ref))
        kb::GetRefItemId(kq, ref, e.nodeItem);
    } else if (key == "TYPE") {
      ValueTypeOfWord(platform::UpperCase(value), e.valueType);
    } else if (key == "1PROP_VALUE") {
      // The number goes up before the value is stored, so the property lines that follow belong to
      // this value. Properties ahead of the first value get number 0, that of the object itself.
      if (!ReadValueLine(e, ++valueNumber, value)) return false;
    } else if (key == "PROP_TYPE") {
      if (!ReadPropertyLine(e, valueNumber, value)) return false;
    }
  }
  return true;
}

bool ReadHierarchyLogText(tKqinstance& kq, std::string_view text, bool xml, bool fileBytes,
                          bool extended) {
  // `fileBytes` and `extended` matter only to the XML form.
  return xml ? ReadHierarchyXml(kq, text, fileBytes, extended) : ReadHierarchyLines(kq, text);
}

}  // namespace kq::inference
