// Texts of the thin-client entry points (xserver_thin_client.cpp): the
// tab-separated fields a web front end posts, the HTML escaping of what it is
// sent back, the labels it registers, and the check that a posted field name
// reads as an item reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kq::com {

// The client kind word of the thin-client start (client_kind.h: kind code
// kClientThin, a web client).
inline constexpr char kThinClientKind[] = "THINCLI";

// The 1-based position of the first `c` outside double quotes, 0 when none. A
// double quote opens a quoted part only as the text's first character.
size_t FindOutsideQuotes(char c, std::string_view text);
// The field before the next `separator` outside quotes (all of `text` when
// none), trimmed of blanks and control characters; `text` keeps what follows.
std::string NextQuotedField(std::string& text, char separator);
// A text of at least two characters enclosed in double quotes loses them and
// has its doubled quotes made single; any other text is returned unchanged.
std::string UnquoteField(std::string_view text);
// Quotes, ampersands and angle brackets as entities, characters below 32 as
// "&#" with three decimal digits and ";".
std::string HtmlEscape(std::string_view text);
// Replaces every occurrence of `search`, scanning on after each replacement
// (so a replacement that holds `search` cannot loop).
void ReplaceAllText(std::string& text, std::string_view search, std::string_view replacement);
// The message of a load status, as the thin client's load failure shows it.
std::string LoadResultText(int16_t status);

// Whether a posted name reads as an item reference: a name, optionally "."
// and a member name, optionally one or two decimal indices in brackets
// ("[2]", "[1,2]"). Names hold no blanks at their ends, no control
// characters, quotes, commas, dots or brackets of their own, so a checked
// name cannot add fields to a reply it is written into.
bool IsItemReferenceText(std::string_view name);
// The reference without its bracketed indices.
std::string_view WithoutIndices(std::string_view name);

// Whether configuration data, read as DECODECUD reads it ("name=value"
// entries separated by "," outside quotes and brackets), gives only item
// references their literal values: a quoted text (quotes doubled inside; a
// date is written so), a number, TRUE or FALSE, or a bracketed list of quoted
// texts and numbers. Such a text assigns values and does nothing else, where
// an expression could call procedures or create automation objects. A
// reference is names of letters, digits and "_" joined by ".", each with one
// or two decimal indices in brackets at most. No character below 32 is
// accepted anywhere. Otherwise `refused` is the first entry refused (the
// whole text for a control character).
bool IsLiteralCudText(std::string_view text, std::string& refused);

// The labels a thin client registers: entries "NAME", TAB, "value".
class ThinClientLabels {
 public:
  void ClearLabels() { entries_.clear(); }
  void AddLabel(std::string_view name, std::string_view value);
  // Whether an entry's name equals the name upper-cased.
  bool HasLabel(std::string_view name) const;
  // The value of the first such entry, or empty.
  std::string GetLabelValue(std::string_view name) const;
  size_t size() const { return entries_.size(); }

 private:
  std::vector<std::string> entries_;
};

}  // namespace kq::com
