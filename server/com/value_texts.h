// The value texts that clients exchange with the server object: quoted values
// joined by ",", the value lists and valid values of logical attributes, and
// the writing of a value given as text. The item-value members of XServer
// are built on these; the variable-file reader and the configuration check
// use them too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kq {
struct tKqinstance;
}

namespace kq::com {

// The longest names the value members take. A longer name is refused, never
// cut: a cut name can name another item.
inline constexpr size_t kValueExpressionMax = 512;
inline constexpr size_t kSetValueNameMax = 255;

// The text between a pair of enclosing double quotes with doubled quotes
// made single, or between enclosing single quotes as it is; any other text
// unchanged.
std::string UnquoteValue(std::string_view text);
// The 1-based start of the first `separator` outside double quotes, or 0.
size_t PosOutsideQuotes(std::string_view separator, std::string_view text);

// Every value of a logical attribute, each name quoted and joined by ",";
// with descriptions each name is followed by its description (the first
// displayed text property of the value, embedded texts expanded, or the name
// again when blank). False for a name that is no logical attribute.
bool BuildAttributeValueList(tKqinstance& kq, const std::string& name, std::string& text,
                             bool withDescriptions);
// The names of the values not marked invalid, quoted and joined by ",".
bool BuildValidValueList(tKqinstance& kq, const std::string& name, std::string& text);
// A multi-select attribute's selected names, or every cell of an array named
// without indices in row order (numbers with the item's decimal places and
// the locale's decimal separator), each quoted and joined by ","; false for
// any other item.
bool FormatMultiValue(tKqinstance& kq, const std::string& name, std::string& text);
// "NUM_OR_DATE" for a numeric or date object, else empty.
std::string ClassifyNumOrDate(tKqinstance& kq, const std::string& name);

// How ApplyValueText ended.
enum class ApplyResult {
  kApplied,    // stored, or no value name matched
  kRefused,    // no such item, an item that takes no text, no object data,
               // an array cell outside the array
  kUnreadable  // a number or date that does not read as one: nothing stored
};
// Writes the text into the named item as a client's answer and records it on
// the back stack: value names ("+[" adds one, "-[" removes one, a bracketed
// list replaces a multi-selection), numbers, dates as year, month and day,
// and array cells filled from the named cell on.
ApplyResult ApplyValueText(tKqinstance& kq, const std::string& name, const std::string& text);

}  // namespace kq::com
