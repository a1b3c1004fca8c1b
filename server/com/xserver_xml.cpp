// The XML entry points of the server object: RunXML runs an application in
// one call, ValidateConfig checks a configuration against one. Both drive the
// object through its own members (emb_Load, emb_Go, emb_UnLoad,
// ResetApplication, SetValue and the value queries), so they leave what those
// leave. Neither touches process-wide settings: the application is opened by
// the name given (the current folder is never changed) and output dates are
// formatted under a locale of this thread only.
#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/locale_settings.h"
#include "platform/text_case.h"
#include "platform/text_encoding.h"
#include "platform/xml.h"
#include "server/com/server_state.h"
#include "server/com/value_texts.h"
#include "server/com/xml_entry_points.h"
#include "server/com/xml_requests.h"
#include "server/com/xserver.h"
#include "server/dialogs/cud_list.h"
#include "server/dialogs/cud_text.h"
#include "server/dialogs/cud_xml.h"
#include "server/dialogs/stops.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/store/error_record.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/proc_context.h"

namespace kq::com {

// ---- replies and request text -----------------------------------------------

namespace {

constexpr char kCrLf[] = "\r\n";

bool IsElement(const platform::XmlElement& e, std::string_view name) {
  return platform::EqualsNoCase(e.Name(), name);
}

void AddInputLines(const NameValueList& inputs, std::string& out) {
  const std::vector<std::string_view> values = FirstValues(inputs);
  for (size_t i = 0; i < values.size(); ++i)
    out += "    <ITEM NAME=\"" + kb::EncodeXmlEntities(NameValueList::NameOf(inputs.Entries()[i])) +
           "\" VALUE=\"" + kb::EncodeXmlEntities(values[i]) + "\"/>" + kCrLf;
}

std::string RunXmlHead(const RunXmlRequest& request) {
  std::string out = std::string("<?xml version=\"1.0\" ?>") + kCrLf + "<KqKB>" + kCrLf +
                    "  <APPLICATION NAME=\"" + kb::EncodeXmlEntities(request.application) + "\"/>" +
                    kCrLf + "  <INPUTS>" + kCrLf;
  AddInputLines(request.inputs, out);
  out += std::string("  </INPUTS>") + kCrLf;
  return out;
}

bool StartsReference(std::string_view text, size_t at) {
  static constexpr std::string_view kRefs[] = {"&amp;",  "&lt;",   "&gt;",
                                               "&quot;", "&apos;", "&#37;"};
  for (std::string_view ref : kRefs)
    if (text.substr(at, ref.size()) == ref) return true;
  return false;
}

}  // namespace

std::vector<std::string_view> FirstValues(const NameValueList& list) {
  std::unordered_map<std::string, std::string_view> first;
  std::vector<std::string_view> values;
  values.reserve(list.size());
  for (const std::string& entry : list.Entries()) {
    const auto [at, added] = first.try_emplace(platform::UpperCase(NameValueList::NameOf(entry)),
                                               NameValueList::ValueOf(entry));
    values.push_back(at->second);
  }
  return values;
}

std::string StopLimitMessage(int32_t limit) {
  return "Error running application. No end after " + std::to_string(limit) + " stops";
}

std::string EscapeXmlKeepingEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '%':
        out += "&#37;";
        break;
      case '&':
        out += StartsReference(text, i) ? "&" : "&amp;";
        break;
      default:
        out += text[i];
    }
  }
  return out;
}

void ReadRunXmlRequest(const platform::XmlDocument& document, RunXmlRequest& request) {
  for (const platform::XmlElement& root : document.TopElements()) {
    if (!IsElement(root, "KqKB")) continue;
    for (const platform::XmlElement& child : root.Children()) {
      if (IsElement(child, "LAZYRELEASE")) {
        request.lazyRelease = true;
      } else if (IsElement(child, "APPLICATION")) {
        request.application = GetXmlAttribute(child, "NAME");
      } else if (IsElement(child, "INPUTS")) {
        for (const platform::XmlElement& item : child.Children("ITEM", true))
          request.inputs.Add(GetXmlAttribute(item, "NAME"), GetXmlAttribute(item, "VALUE"));
      } else if (IsElement(child, "OUTPUTS")) {
        for (const platform::XmlElement& item : child.Children("ITEM", true))
          request.outputs.push_back(GetXmlAttribute(item, "NAME"));
      }
    }
  }
}

std::string RunXmlApplicationUtf8(std::string_view utf8Request) {
  platform::XmlDocument document;
  std::string error, name;
  if (!document.ParseUtf8Text(utf8Request, error)) return {};
  for (const platform::XmlElement& root : document.TopElements()) {
    if (!IsElement(root, "KqKB")) continue;
    for (const platform::XmlElement& child : root.Children("APPLICATION", true)) {
      std::string value;
      child.AttributeUtf8("NAME", value, /*ignoreCase=*/true);
      name = std::string(kb::TrimBlanks(DecodeXmlEntities(value)));
    }
  }
  return name;
}

std::string RunXmlReply(const RunXmlRequest& request,
                        const std::vector<std::pair<std::string, std::string>>& outputs) {
  std::string out = RunXmlHead(request) + "  <OUTPUTS>" + kCrLf;
  for (const auto& [name, value] : outputs)
    out +=
        "    <ITEM NAME=\"" + kb::EncodeXmlEntities(name) + "\" VALUE=\"" + value + "\"/>" + kCrLf;
  out += std::string("  </OUTPUTS>") + kCrLf + "</KqKB>";
  return out;
}

std::string RunXmlErrorReply(const RunXmlRequest& request, const std::string& message) {
  return RunXmlHead(request) + "  <ERROR DESCRIPTION=\"" + kb::EncodeXmlEntities(message) + "\"/>" +
         kCrLf + "</KqKB>";
}

std::string ValidConfigReport(const std::vector<ConfigEntry>& entries) {
  std::string out = std::string("<?xml version=\"1.0\"?>") + kCrLf + " <ValidConfig>" + kCrLf;
  for (const ConfigEntry& e : entries)
    out += " <ITEM NAME=\"" + kb::EncodeXmlEntities(e.name) + "\" VALUE=\"" +
           kb::EncodeXmlEntities(e.value) + "\" STATUS=\"" + kb::EncodeXmlEntities(e.status) +
           "\"/>" + kCrLf;
  out += std::string("  </ValidConfig>") + kCrLf;
  return out;
}

std::string ValidConfigErrorReply(const std::vector<ConfigEntry>& entries,
                                  const std::string& message) {
  std::string out = std::string("<?xml version=\"1.0\"?>") + kCrLf + "<CUD>" + kCrLf;
  for (const ConfigEntry& e : entries)
    out += "    <ITEM NAME=\"" + kb::EncodeXmlEntities(e.name) + "\" VALUE=\"" +
           kb::EncodeXmlEntities(e.value) + "\"/>" + kCrLf;
  out += "  <ERROR DESCRIPTION=\"" + kb::EncodeXmlEntities(message) + "\"/>" + kCrLf + "</CUD>" +
         kCrLf;
  return out;
}

std::vector<std::string> SplitQuotedNames(std::string_view list) {
  std::vector<std::string> names;
  while (!kb::IsBlank(list)) {
    const size_t comma = PosOutsideQuotes(",", list);
    const std::string_view piece = comma ? list.substr(0, comma - 1) : list;
    names.push_back(UnquoteValue(kb::TrimBlanks(piece)));
    if (!comma) break;
    list.remove_prefix(comma);
  }
  return names;
}

std::string SelectionStatus(std::string_view validValues, std::string_view selection) {
  std::vector<std::string> selected = SplitQuotedNames(selection);
  std::erase_if(selected, [](const std::string& s) { return s.empty(); });
  if (selected.empty()) return "Unknown Value";
  const std::vector<std::string> valid = SplitQuotedNames(validValues);
  for (const std::string& name : selected)
    if (std::find(valid.begin(), valid.end(), name) == valid.end()) return "Invalid";
  return "Valid";
}

// ---- the members ------------------------------------------------------------

namespace {

std::string Text(const platform::Variant& v) {
  return v.vt() == platform::VT_BSTR ? platform::WideToString(v.text()) : std::string();
}

// An error that ends the work of an entry point with its error reply.
struct XmlRunFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& message) {
  throw XmlRunFailure(message);
}

// Dates of output values read year-month-day with hyphens, on this thread only.
platform::LocaleSettings OutputDateLocale() {
  platform::LocaleSettings settings = platform::CurrentLocale();
  settings.shortDateFormat = "yyyy-MM-dd";
  return settings;
}

// The output value of an item or expression, escaped for the reply; -1 for a
// blank name or one longer than an expression the value members take.
int16_t FormatOutputValue(tKqinstance& kq, const std::string& name, std::string& valueText) {
  if (kb::IsBlank(name) || name.size() > kValueExpressionMax) return -1;
  std::string text;
  // A list of quoted elements keeps its doubled quotes: made single, an
  // element holding a quote or a comma, or an empty one, could no longer be
  // told from its neighbours.
  const bool list = FormatMultiValue(kq, name, text);
  if (!list) {
    platform::ScopedThreadLocale dates(OutputDateLocale());
    proclang::tProcContext context;
    proclang::InitProcContext(context, kb::TItemId{}, proclang::kPlainCallEvent);
    kb::tError error;
    if (!proclang::EvaluateStringExpression(kq, name.c_str(), static_cast<uint16_t>(name.size()),
                                            context, text, 65530, error))
      text.clear();
  }
  if (!list && text.size() > 2) {
    std::string single;
    for (size_t i = 0; i < text.size(); ++i) {
      single += text[i];
      if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') ++i;
    }
    text = std::move(single);
  }
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  valueText = EscapeXmlKeepingEntities(text);
  return 0;
}

// How a configured value reads for its item. A number, date or boolean that
// its reader could not read (kept as text) is unreadable; an empty one, and
// the zero date (how an unknown date is written), is none. Neither is
// applied: the item is not to get a 0, FALSE or 30 December 1899 that the
// configuration never gave.
enum class Reading { kValue, kNone, kUnreadable };

Reading ReadingOf(const dialogs::TCudEntry& e) {
  if (e.valueType != dialogs::cvNumber && e.valueType != dialogs::cvBoolean &&
      e.valueType != dialogs::cvDate)
    return Reading::kValue;
  if (!e.text.empty()) return Reading::kUnreadable;
  if (!e.hasValue || e.emptyNumber || (e.valueType == dialogs::cvDate && e.number == 0))
    return Reading::kNone;
  return Reading::kValue;
}

// One ITEM of configuration XML read as the CUD XML reader reads it.
bool ReadOneXmlEntry(tKqinstance& kq, const std::string& name, const std::string& value,
                     dialogs::TCudEntry& entry) {
  dialogs::TCudList list;
  std::string unknown, why;
  if (!dialogs::ReadCudXml(kq, list, {},
                           "<CUD><ITEM NAME=\"" + dialogs::EscapeCudXmlValue(name) + "\" VALUE=\"" +
                               dialogs::EscapeCudXmlValue(value) + "\"/></CUD>",
                           false, unknown, false, &why) ||
      list.count() != 1)
    return false;
  entry = std::move(list.entries[0]);
  return true;
}

// An XML entry's value read for a number, date or boolean item the way the
// configuration's XML reader reads it; any other item's value is SetValue's
// to judge.
Reading ReadXmlEntry(tKqinstance& kq, const std::string& name, const std::string& value) {
  if (value.empty()) return Reading::kNone;
  kb::TItemRef ref;
  if (!kb::FindItemByName(kq, nullptr, kb::TrimBlanks(name), ref)) return Reading::kValue;
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  if ((flags & (kb::kTypeList | kb::kTypeArray)) ||
      !(flags & (kb::kTypeNumeric | kb::kTypeDate | kb::kTypeBoolean)))
    return Reading::kValue;
  dialogs::TCudEntry entry;
  if (!ReadOneXmlEntry(kq, name, value, entry)) return Reading::kUnreadable;
  return ReadingOf(entry);
}

// Whether the item of that name is a list (single or multiple choice).
bool IsListItem(tKqinstance& kq, const std::string& name) {
  kb::TItemRef ref;
  return kb::FindItemByName(kq, nullptr, kb::TrimBlanks(name), ref) &&
         (kb::GetItemTypeFlags(kq, ref) & (kb::kTypeList | kb::kTypeMultiSelect)) &&
         !(kb::GetItemTypeFlags(kq, ref) & kb::kTypeArray);
}

// A selection read from configuration data as SetValue takes it: each name
// in double quotes, so that a name holding a comma stays one name.
std::string QuotedSelection(const dialogs::TCudEntry& e) {
  std::vector<std::string_view> names;
  if (e.valueType == dialogs::cvValues) {
    for (const kb::TValueListEntry& v : e.values.entries) names.push_back(v.name);
  } else {
    names.push_back(e.text);
  }
  std::string out;
  for (std::string_view name : names) {
    if (!out.empty()) out += ',';
    out += '"';
    for (char c : name) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

// What a list entry of a ValidateConfig XML request applies: its names as the
// CUD XML reader takes them (a name with a comma is quoted there). Any other
// entry, or one that does not read, goes as given.
std::string XmlSelectionText(tKqinstance& kq, const std::string& name, const std::string& value) {
  // Only the writer's bracketed list; "A,B" goes to SetValue as it is.
  if (value.size() < 2 || value.front() != '[' || value.back() != ']' || !IsListItem(kq, name))
    return value;
  dialogs::TCudEntry entry;
  if (!ReadOneXmlEntry(kq, name, value, entry) ||
      (entry.valueType != dialogs::cvValues && entry.valueType != dialogs::cvValue))
    return value;
  return QuotedSelection(entry);
}

// The value text of a configuration-data entry, for applying and listing:
// empty for none, the text as read for an unreadable value.
std::string CudEntryValueText(const dialogs::TCudList& list, const std::string& name) {
  for (const dialogs::TCudEntry& e : list.entries) {
    if (e.name != name) continue;
    switch (ReadingOf(e)) {
      case Reading::kNone:
        return {};
      case Reading::kUnreadable:
        return e.text;
      case Reading::kValue:
        break;
    }
    switch (e.valueType) {
      case dialogs::cvValue:
      case dialogs::cvText:
        return e.text;
      case dialogs::cvValues: {
        std::string joined;
        for (const kb::TValueListEntry& v : e.values.entries) {
          if (!joined.empty()) joined += ',';
          joined += v.name;
        }
        return joined;
      }
      case dialogs::cvBoolean:
        return e.boolean ? "TRUE" : "FALSE";
      case dialogs::cvNumber: {
        std::string number = dialogs::FormatCudNumber(e.number).value_or("");
        const char separator = platform::CurrentLocale().decimalSeparator;
        for (char& c : number)
          if (c == '.') c = separator;
        return number;
      }
      case dialogs::cvDate:
        // As year, month and day, the form SetValue reads: a day number
        // would be refused as a malformed date.
        return dialogs::FormatCudDate(e.number, '/').value_or("");
      case dialogs::cvNumberArray:
      case dialogs::cvTextArray:
        // As the text form writes it, which reads back the same cells.
        return dialogs::WriteCudValue(e);
      default:
        return {};
    }
  }
  return {};
}

// ---- arrays in a configuration --------------------------------------------
//
// An array's value is written as the configuration's writer writes it: in
// the text form "(1,2,3,4)" or "('a','b')", in the XML form as the XML writer
// gives it; a name with indices ("Grid[2,1]") names one cell. Such a value
// goes to SetValue as the quoted cells it reads, and an array is valid when
// it still holds the cells the configuration gave it.

// The array a configuration name names, whole or one cell.
bool FindConfiguredArray(tKqinstance& kq, const std::string& name, kb::TItemRef& ref) {
  const std::string_view base = kb::TrimBlanks(std::string_view(name).substr(0, name.find('[')));
  return !base.empty() && kb::FindItemByName(kq, nullptr, base, ref) &&
         (kb::GetItemTypeFlags(kq, ref) & kb::kTypeArray);
}

bool IsWrittenArray(std::string_view value) {
  value = kb::TrimBlanks(value);
  return value.size() >= 2 && value.front() == '(' && value.back() == ')';
}

// The array's cells as the configuration gives them: the whole array, or one
// cell with the others as the item holds them now; a value without its
// parentheses ("5" for one cell) reads as if it had them. False for a value
// the form's reader does not take.
bool ReadConfiguredArray(tKqinstance& kq, bool xml, const std::string& name,
                         const std::string& value, dialogs::TCudEntry& cells) {
  const std::string written = IsWrittenArray(value) ? value : "(" + value + ")";
  dialogs::TCudList list;
  std::string unknown, why;
  const bool read =
      xml ? dialogs::ReadCudXml(kq, list, {},
                                "<CUD><ITEM NAME=\"" + dialogs::EscapeCudXmlValue(name) +
                                    "\" VALUE=\"" + dialogs::EscapeCudXmlValue(written) +
                                    "\"/></CUD>",
                                false, unknown, false, &why)
          : dialogs::ReadCudText(kq, list, {}, name + "=" + written, unknown, false, &why);
  if (!read || list.count() != 1) return false;
  cells = list.entries[0];
  // A numeric array's value that holds no numbers is kept as text.
  if (cells.valueType == dialogs::cvNumberArray) return cells.text.empty();
  return cells.valueType == dialogs::cvTextArray;
}

std::string SetValueCell(const dialogs::TCudEntry& e, size_t index) {
  if (e.valueType == dialogs::cvNumberArray) {
    const double x = index < e.numberCells.size() ? e.numberCells[index] : 0;
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
    return dialogs::QuoteText(r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string());
  }
  return dialogs::QuoteText(index < e.textCells.size() ? e.textCells[index] : std::string());
}

// The SetValue text of the configured cells: every cell in row order for a
// whole array, the named cell for one; empty for a cell outside the array.
std::string SetValueCells(const dialogs::TCudEntry& e, const std::string& name) {
  const dialogs::CudCellLine line = dialogs::ParseCudCellLine(name);
  if (!line.whole) {
    if (!line.valid || line.row < 1 || line.column < 1 || line.row > e.dim1 || line.column > e.dim2)
      return {};
    return SetValueCell(
        e, static_cast<size_t>(line.column - 1) * e.dim1 + static_cast<size_t>(line.row - 1));
  }
  if (e.valueType == dialogs::cvTextArray && e.textLength == dialogs::kCudWholeText)
    return SetValueCell(e, 0);
  std::string out;
  for (uint32_t i = 1; i <= e.dim1; ++i)
    for (uint32_t j = 1; j <= e.dim2; ++j) {
      if (!out.empty()) out += ',';
      out += SetValueCell(e, static_cast<size_t>(j - 1) * e.dim1 + (i - 1));
    }
  return out;
}

// "Valid" when the array holds the configured cells (numbers as its store
// rounds them), "Invalid" when not, "Unknown Value" for an empty value.
std::string ArrayStatus(tKqinstance& kq, bool xml, const kb::TItemRef& ref, const std::string& name,
                        const std::string& value) {
  if (kb::IsBlank(value)) return "Unknown Value";
  dialogs::TCudEntry configured;
  if (!ReadConfiguredArray(kq, xml, name, value, configured)) return "Invalid";
  dialogs::TCudValue current;
  std::vector<double> numbers;
  std::vector<std::string> texts;
  if (!dialogs::CudValueOfItem(kq, ref, current, numbers, texts, true)) return "Invalid";
  if (configured.valueType == dialogs::cvTextArray)
    return configured.textCells == texts ? "Valid" : "Invalid";
  if (configured.numberCells.size() != numbers.size()) return "Invalid";
  for (size_t k = 0; k < numbers.size(); ++k)
    if (kb::NumberAsStored(kq, ref, configured.numberCells[k]) != numbers[k]) return "Invalid";
  return "Valid";
}

// Loads the application, or resets it when it is loaded under exactly this
// name (letter case included).
void StartForXml(XServer& server, const std::string& application) {
  if (application.empty()) Fail("No application filename supplied");
  if (Server(server.engine()).loaded && server.GetCurrentKQA() == application) {
    if (server.ResetApplication() != 0) Fail("Error resetting application");
    return;
  }
  const std::string answer = Text(server.emb_Load(application));
  if (answer != "OK") Fail(answer);
}

// An entry without a value leaves its item unknown, also when the load gave
// it a value a run on this object kept: the configuration is judged on what
// it holds.
void KeepUnknown(tKqinstance& kq, const std::string& name) {
  kb::TItemRef ref;
  if (FindConfiguredArray(kq, name, ref) ||
      !kb::FindItemByName(kq, nullptr, kb::TrimBlanks(name), ref))
    return;
  try {
    kb::ClearItemValue(kq, ref);
  } catch (const std::exception&) {
    // an item that cannot be cleared is judged as it is
  }
}

// A whole array's value in the form RunXML's output gives it goes back as
// the list of cells it came from.
std::string RunXmlInputValue(tKqinstance& kq, const std::string& name, std::string_view value) {
  kb::TItemRef ref;
  const kb::TItemEntry* entry = nullptr;
  if (name.find('[') == std::string::npos && FindConfiguredArray(kq, name, ref))
    entry = kb::GetItemEntry(kq, ref.item);
  if (!entry) return std::string(value);
  return RunXmlArrayInput(value,
                          static_cast<size_t>(entry->rows) * static_cast<size_t>(entry->columns));
}

// An empty value is not applied.
void ApplyXmlValue(XServer& server, const std::string& name, const std::string& value) {
  if (value.empty()) return;
  if (server.SetValue(name, value) != 0) Fail("Error setting [" + name + "] to [" + value + "]");
}

// A configuration's value; an array's, in the writer's parentheses, as its
// cells (any other goes to SetValue as it is).
void ApplyConfigValue(XServer& server, bool xml, const std::string& name,
                      const std::string& value) {
  kb::TItemRef ref;
  if (!IsWrittenArray(value) || !FindConfiguredArray(server.engine(), name, ref))
    return ApplyXmlValue(server, name, value);
  dialogs::TCudEntry cells;
  if (!ReadConfiguredArray(server.engine(), xml, name, value, cells))
    Fail("Error setting [" + name + "] to [" + value + "]");
  const std::string text = SetValueCells(cells, name);
  // A cell outside the array goes as it came, for SetValue to refuse.
  ApplyXmlValue(server, name, text.empty() ? value : text);
}

}  // namespace

void XServer::SetXmlRunStopLimit(int32_t limit) {
  xmlRunStopLimit_ = limit > 0 ? limit : 1;
}

int16_t XServer::RunXML(const std::string& inputXML, std::string& outputXML) {
  outputXML.clear();
  RunXmlRequest request;
  bool started = false;
  try {
    platform::XmlDocument document;
    std::string parseError;
    if (!document.ParseText(inputXML, parseError)) Fail(parseError);
    ReadRunXmlRequest(document, request);
    StartForXml(*this, request.application);
    started = true;
    const std::vector<std::string_view> values = FirstValues(request.inputs);
    for (size_t i = 0; i < values.size(); ++i)
      ApplyXmlValue(
          *this, std::string(NameValueList::NameOf(request.inputs.Entries()[i])),
          RunXmlInputValue(*kq_, std::string(NameValueList::NameOf(request.inputs.Entries()[i])),
                           values[i]));
    for (int32_t stops = 0;; ++stops) {
      if (stops == xmlRunStopLimit_) Fail(StopLimitMessage(xmlRunStopLimit_));
      std::string verb, rest;
      SplitStopText(Text(emb_Go()), verb, rest);
      if (verb == "END") break;
      if (!verb.empty() && verb != "DEBUG" && verb != "PAUSE" && verb != "DIALOG" &&
          verb != "ERROR")
        Fail("Error running application. Stopped on : " + verb + ":" + rest);
    }
    std::vector<std::pair<std::string, std::string>> outputs;
    for (const std::string& name : request.outputs) {
      std::string value;
      if (FormatOutputValue(*kq_, name, value) != 0) Fail("Error getting value for [" + name + "]");
      outputs.emplace_back(name, std::move(value));
    }
    outputXML = RunXmlReply(request, outputs);
  } catch (const std::exception& e) {
    outputXML = RunXmlErrorReply(request, e.what());
  }
  if (started && !request.lazyRelease) emb_UnLoad();
  return 0;
}

int16_t XServer::ValidateConfig(const std::string& inputXML, const std::string& AppName,
                                const std::string& FileType, std::string& outputXML) {
  outputXML.clear();
  std::vector<ConfigEntry> entries;
  bool started = false;
  try {
    const std::string type = platform::UpperCase(kb::TrimBlanks(FileType));
    if (type != "XML" && type != "TXT") Fail("Unknown file type [" + FileType + "]");
    const bool xml = type == "XML";
    NameValueList xmlEntries;
    if (xml) {
      platform::XmlDocument document;
      std::string parseError;
      if (!document.ParseText(inputXML, parseError)) Fail(parseError);
      for (const platform::XmlElement& root : document.TopElements()) {
        if (!IsElement(root, "CUD")) continue;
        for (const platform::XmlElement& item : root.Children("ITEM", true))
          xmlEntries.Add(GetXmlAttribute(item, "NAME"), GetXmlAttribute(item, "VALUE"));
        break;
      }
      const std::vector<std::string_view> values = FirstValues(xmlEntries);
      for (size_t i = 0; i < values.size(); ++i)
        entries.push_back({std::string(NameValueList::NameOf(xmlEntries.Entries()[i])),
                           std::string(values[i]),
                           {}});
    }
    StartForXml(*this, AppName);
    started = true;
    // Per entry: applied, none or unreadable; only values are applied. A
    // selection is applied with its names quoted (the report shows the text
    // as given).
    std::vector<Reading> readings;
    std::vector<std::string> applied;
    if (xml) {
      for (const ConfigEntry& e : entries) {
        readings.push_back(ReadXmlEntry(*kq_, e.name, e.value));
        applied.push_back(XmlSelectionText(*kq_, e.name, e.value));
      }
    } else {
      dialogs::TCudList list;
      std::string unknownNames, failure;
      const bool read =
          dialogs::ReadCudText(*kq_, list, {}, inputXML, unknownNames, false, &failure);
      for (const dialogs::TCudEntry& e : list.entries) {
        entries.push_back({e.name, CudEntryValueText(list, e.name), {}});
        readings.push_back(ReadingOf(*dialogs::GetCudEntry(list, e.name, -1)));
        const bool selection =
            (e.valueType == dialogs::cvValues || e.valueType == dialogs::cvValue) &&
            !entries.back().value.empty() && IsListItem(*kq_, e.name);
        applied.push_back(selection ? QuotedSelection(e) : entries.back().value);
      }
      if (!read) Fail(failure.empty() ? std::string("Invalid CUD") : failure);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      if (readings[i] == Reading::kValue && entries[i].value.empty()) readings[i] = Reading::kNone;
      if (readings[i] == Reading::kValue)
        ApplyConfigValue(*this, xml, entries[i].name, applied[i]);
      else if (readings[i] == Reading::kNone)
        KeepUnknown(*kq_, entries[i].name);
    }
    for (int32_t stops = 0;; ++stops) {
      if (stops == xmlRunStopLimit_) Fail(StopLimitMessage(xmlRunStopLimit_));
      std::string verb, rest;
      SplitStopText(Text(emb_Go()), verb, rest);
      if (verb != "DEBUG" && verb != "PAUSE") break;
    }
    bool allValid = true;
    for (size_t i = 0; i < entries.size(); ++i) {
      ConfigEntry& e = entries[i];
      kb::TItemRef item;
      if (readings[i] == Reading::kUnreadable) {
        e.status = "Invalid";  // not applied: the item holds nothing it gave
      } else if (FindConfiguredArray(*kq_, e.name, item)) {
        e.status = ArrayStatus(*kq_, xml, item, e.name, e.value);
      } else if (ClassifyNumOrDate(*kq_, e.name) == "NUM_OR_DATE") {
        // A number or date that nothing gave a value is not valid: it is
        // unknown, as a list item without a selection is.
        bool valid = true;
        if (kb::FindItemByName(*kq_, nullptr, kb::TrimBlanks(e.name), item) &&
            !kb::IsItemKnown(*kq_, item))
          e.status = "Unknown Value";
        else
          e.status = GetValidState(std::string(kb::TrimBlanks(e.name)), valid) == 0 && valid
                         ? "Valid"
                         : "Invalid";
      } else {
        std::string values, valids, selection;
        GetLogicalInfo(e.name, values, valids, selection);
        e.status = SelectionStatus(valids, selection);
      }
      allValid = allValid && e.status == "Valid";
    }
    if (!allValid) outputXML = ValidConfigReport(entries);
  } catch (const std::exception& e) {
    outputXML = ValidConfigErrorReply(entries, e.what());
  }
  if (started) emb_UnLoad();
  return 0;
}

}  // namespace kq::com
