/*
 * Turns request texts into the values the engine takes. Attribute values are decoded and trimmed,
 * array values are brought back to a quoted list, and stop texts are cut into verb and rest.
 * NameValueList keeps each pair as one string and cuts it again at lookup; apart from that list
 * nothing here keeps state.
 */
#include "server/com/xml_requests.h"

#include "platform/text_case.h"
#include "server/kb/items/text_scan.h"

namespace kq::com {

std::string GetXmlAttribute(const platform::XmlElement& element, std::string_view name) {
  std::string value;
  if (!element.Attribute(name, value, /*ignoreCase=*/true)) return {};
  return std::string(kb::TrimBlanks(DecodeXmlEntities(value)));
}

std::string DecodeXmlEntities(std::string_view text) {
  struct Ref {
    std::string_view text;
    char ch;
  };
  static constexpr Ref kRefs[] = {{"&amp;", '&'},  {"&lt;", '<'},    {"&gt;", '>'},
                                  {"&quot;", '"'}, {"&apos;", '\''}, {"&#37;", '%'}};
  std::string out;
  out.reserve(text.size());
  // The output is not scanned again: &amp;lt; gives & and then the plain characters lt; so the
  // result is &lt; and not <.
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const Ref& ref : kRefs) {
        if (text.substr(i, ref.text.size()) == ref.text) {
          out += ref.ch;
          i += ref.text.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

namespace {

// How many cells a text holds when every one of them, split at "," outside
// double quotes, is a quoted text (quotes inside doubled); 0 otherwise.
size_t QuotedCellCount(std::string_view text) {
  size_t count = 0;
  for (;;) {
    bool quoted = false;
    size_t i = 0;
    for (; i < text.size(); ++i) {
      // A doubled quote flips the flag twice, so a comma after it still counts as inside the cell.
      if (text[i] == '"') quoted = !quoted;
      if (!quoted && text[i] == ',') break;
    }
    const std::string_view cell = kb::TrimBlanks(text.substr(0, i));
    // The length check stops a lone quote from passing as both the opening and the closing one.
    if (cell.size() < 2 || cell.front() != '"' || cell.back() != '"') return 0;
    const std::string_view inner = cell.substr(1, cell.size() - 2);
    for (size_t k = 0; k < inner.size(); ++k) {
      if (inner[k] != '"') continue;
      if (k + 1 == inner.size() || inner[k + 1] != '"') return 0;
      ++k;
    }
    ++count;
    // No comma was left, so this was the last cell. After a trailing comma the next round sees an
    // empty cell and returns 0.
    if (i == text.size()) return count;
    text = text.substr(i + 1);
  }
}

}  // namespace

std::string RunXmlArrayInput(std::string_view value, size_t cells) {
  const std::string_view v = kb::TrimBlanks(value);
  // The quote test comes before front() and back(), so `v` is not empty there. With 2 cells, a","b
  // counts 0 because its first character is no quote; enclosed it becomes "a","b", counts 2 and is
  // returned.
  if (cells < 2 || v.find('"') == std::string_view::npos || QuotedCellCount(v) == cells ||
      (v.front() == '(' && v.back() == ')'))
    return std::string(value);
  std::string list(1, '"');
  list.append(v).push_back('"');
  return QuotedCellCount(list) == cells ? list : std::string(value);
}

void SplitStopText(std::string_view text, std::string& verb, std::string& rest) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    verb = kb::TrimBlanks(text);
    rest.clear();
    return;
  }
  verb = kb::TrimBlanks(text.substr(0, colon));
  rest = kb::TrimBlanks(text.substr(colon + 1));
}

void NameValueList::Add(std::string_view name, std::string_view value) {
  std::string entry(name);
  entry += '=';
  entry += value;
  entries_.push_back(std::move(entry));
}

std::string_view NameValueList::NameOf(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

std::string_view NameValueList::ValueOf(std::string_view entry) {
  // Only the first "=" divides, so Size=a=b has the value a=b.
  const size_t eq = entry.find('=');
  return eq == std::string_view::npos ? std::string_view() : entry.substr(eq + 1);
}

bool NameValueList::Find(std::string_view name, std::string& value) const {
  for (const std::string& entry : entries_) {
    if (platform::EqualsNoCase(NameOf(entry), name)) {
      value = ValueOf(entry);
      return true;
    }
  }
  return false;
}

}  // namespace kq::com
