// Readers of the texts the engine sends the client: dialog descriptions,
// value texts, flag lists and stop strings are runs of fields separated by
// ",", some ending at ":". Each reader takes one field from the front of its
// in/out text and removes it with the separator that ends it, so successive
// calls walk the fields. Each reader also takes a view of the unread rest,
// which it moves on instead: a long description is read in time linear in
// its length, where removing from the front of a string is not. Text is
// Windows-1252, as everywhere inside bremox.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bremox::widgets {

// An integer field that is not a valid integer. It names the text, ends the
// reading of that text, and never crosses the Qt event loop.
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(const std::string& text);
};

// The integer reader of every numeric field. "YES" and "NO" (any case, blanks
// around them ignored) read as 1 and 0; any other word is an integer or the
// conversion error, never a truth value by accident ("NONE", "YESTERDAY").
int32_t ReadReplyInt(std::string& text);
int32_t ReadReplyInt(std::string_view& text);
int32_t ReadReplyIntToColon(std::string& text);
int32_t ReadReplyIntToColon(std::string_view& text);
int32_t ReplyIntOf(std::string text);

// Strings: bare up to the separator, or double-quoted with "" for one quote.
std::string ReadReplyQuoted(std::string& text);  // text[0] is the opening quote
std::string ReadReplyQuoted(std::string_view& text);
std::string ReadReplyString(std::string& text);
std::string ReadReplyString(std::string_view& text);
// The same field read at `pos` of `text`, `pos` moved past it and its separator.
std::string ReadReplyStringAt(const std::string& text, size_t& pos);
// The same, written over `value` (a load reads thousands into one).
void ReadReplyStringAt(const std::string& text, size_t& pos, std::string& value);
std::string ReadReplyStringToComma(std::string& text);
std::string ReadReplyStringToComma(std::string_view& text);
std::string ReplyStringOf(std::string text);

// The value in double quotes with inner quotes doubled, as the server parses
// a quoted field.
std::string QuoteForServer(const std::string& text);

// Three fields (red, green, blue) or "$" and four (the fourth the high byte),
// as one colour value with red in the low byte. A negative result names a
// system colour by its low 24 bits; it comes back as that colour's value.
uint32_t ReadReplyColour(std::string& text);
uint32_t ReadReplyColour(std::string_view& text);

// Runs `read` on a view of `text`, then removes from `text` what it read,
// also when the reading fails part way: a string reader made of a view one.
template <class Read>
auto ReadFront(std::string& text, Read&& read) {
  std::string_view rest(text);
  struct Drop {
    std::string& text;
    const std::string_view& rest;
    ~Drop() { text.erase(0, text.size() - rest.size()); }
  } drop{text, rest};
  return read(rest);
}

// One ","-separated field of a zero-terminated buffer; commas inside double
// quotes belong to the field. The cursor moves past the field's comma.
std::string ReadPCharField(const char*& cursor);

// Whether a node text names the selected lines ("SELECTEDNODE", any case);
// `index` is the integer between the first "[" and the first "]", -999 when
// either bracket is missing.
bool ParseSelectedNode(const std::string& text, int32_t& index);

// False for a typed negative zero ("-0", "-0.00"), true otherwise.
bool IsNotNegativeZero(const std::string& text);

// The hook of one pass of a busy wait; does nothing.
bool IdleStep();

// The standard integer syntax of the platform: blanks before, an optional
// sign, decimal digits or hexadecimal after "$" or "0x"; 32 bits (a
// hexadecimal value may use all 32). Raises ConversionError otherwise.
int32_t ParseStandardInt(const std::string& text);

// What a list widget keeps beside each of its entries.
struct TSelectStatus {
  std::string Key;             // the key of the value the entry shows
  bool Valid = true;           // the value is currently valid
  int32_t Index = 0;           // position when added: keeps the server's order in sorts
  bool ExcludeNonSel = false;  // the owning widget's ExcludeNonSel is 1
};

}  // namespace bremox::widgets
