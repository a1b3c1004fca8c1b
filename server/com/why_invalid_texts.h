// The texts of the why-invalid explanations: the selection and suggestion
// lines exchanged between the two server objects of a trial run, and the
// explanation in its XML and text forms. Lines end with LF CR (line feed
// first), as the clients that read them expect.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kq::com {

inline constexpr char kWhyLineEnd[] = "\n\r";
// Between an object's label and its value names.
inline constexpr char kWhySeparator[] = "\",\"";

// The label, the separator, the names and a line end; double quotes in the
// names are dropped.
std::string WhyLine(std::string_view label, std::string_view names);
// The text cut at each line end; empty pieces are dropped.
std::vector<std::string> SplitWhyLines(std::string_view text);
// A line's label: its text before the first double quote (all of it when
// there is none).
std::string_view WhyLineLabel(std::string_view line);
// A line's names: its text after the separator that follows the label
// (empty when there is none).
std::string_view WhyLineNames(std::string_view line);

// Whether `name` is one of the names joined by "," in `list`; names compare
// whole and exactly ("Size" is not in "MaxSize,").
bool NameInList(std::string_view name, std::string_view list);
// The text without its double quotes.
std::string RemoveDoubleQuotes(std::string_view text);
// The text enclosed in apostrophes, apostrophes inside doubled.
std::string QuoteWithApostrophes(std::string_view text);

// The form a mode word asks for: "XML" or "TXT", trimmed, in any letter case,
// bare or enclosed in apostrophes.
enum class WhyForm { kXml, kText, kUnknown };
WhyForm WhyFormOf(std::string_view mode);

// One explanation line in each form. The XML form escapes what it inserts,
// so a label holding a double quote or "<" keeps the document well-formed.
std::string WhyXmlLine(std::string_view label, std::string_view selected,
                       std::string_view suggested);
std::string WhyTextLine(std::string_view label, std::string_view selected,
                        std::string_view suggested);
// The XML document around the XML-form lines.
std::string WhyXmlDocument(std::string_view lines);
// The answer in the form the mode asks for: the XML document, the text
// lines, or `unknownMode` when the mode is neither.
std::string WhyAnswer(std::string_view mode, std::string_view xmlLines, std::string_view textLines,
                      std::string_view unknownMode);

// The fields of a value list with descriptions (names and descriptions
// joined by ",", double quotes removed) that a questioned value is matched
// against: every field before a ","; the text after the last "," is not one.
std::vector<std::string_view> WhyValueFields(std::string_view list);

}  // namespace kq::com
