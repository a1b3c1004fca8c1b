/*
 * Turns recorded calls into a compact text and back without touching a server object or any shared
 * state. Encoding walks the calls in order and writes each field at a fixed width, so no
 * separators are needed. Decoding pulls the same fields off the front of the text and rebuilds the
 * calls through the same Add functions a recorder uses, into a separate log that replaces the
 * caller's only on success. Decoding checks field shapes but not kinds or argument types; the
 * signature table is there for that later check.
 */
#include "server/com/state_log.h"

#include <iterator>
#include <utility>

namespace kq::com {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes the highest digit first, padded with zeros: value 10 in 4 digits gives "000A". Bits above
// the requested width are dropped, so callers check the range first.
void AppendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out += kHexDigits[(value >> shift) & 0xF];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the fields of a log text from the front; every read checks what
// remains first.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}
  bool AtEnd() const { return rest_.empty(); }

  // Consumes the whole field before looking at its digits, so the error text can quote all of it.
  // Eight digits just fill the 32-bit total; a wider field would lose its top digits.
  uint32_t Hex(size_t digits) {
    const std::string_view field = Take(digits);
    uint32_t total = 0;
    for (char c : field) {
      const int v = HexValue(c);
      if (v < 0) throw StateLogError("Not a valid hex number : " + std::string(field));
      total = total * 16 + static_cast<uint32_t>(v);
    }
    return total;
  }

  // The returned view points into the text given to the constructor, which must outlive it.
  std::string_view Take(size_t count) {
    if (count > rest_.size()) throw StateLogError("The state log ends inside a call");
    const std::string_view field = rest_.substr(0, count);
    rest_.remove_prefix(count);
    return field;
  }

 private:
  std::string_view rest_;
};

}  // namespace

void InitStateLog(StateLog& log) {
  log.calls.clear();
  log.encodedSize = 0;
}

// The reference points into the calls vector, so add this call's parameters before appending
// another call, which may move it.
TStateLogCall& AddStateLogCall(StateLog& log, uint8_t kind) {
  TStateLogCall& call = log.calls.emplace_back();
  call.kind = kind;
  return call;
}

void AddStateLogString(TStateLogCall& call, std::string_view text) {
  TStateLogParam& p = call.params.emplace_back();
  p.type = kLogText;
  p.text = std::string(text.substr(0, text.find('\0')));
}

void AddStateLogBool(TStateLogCall& call, bool value) {
  TStateLogParam& p = call.params.emplace_back();
  p.type = kLogBool;
  p.flag = value;
}

void AddStateLogInt(TStateLogCall& call, int32_t value) {
  TStateLogParam& p = call.params.emplace_back();
  p.type = kLogInt;
  p.number = value;
}

void FreeStateLog(StateLog& log) {
  // Swapping with an empty vector gives the memory back, whereas the clear in InitStateLog keeps
  // the capacity for reuse.
  std::vector<TStateLogCall>().swap(log.calls);
  log.encodedSize = 0;
}

// Kind 3 with the text "Go" and the integer 5 becomes "030200002Go200000005". A text that is too
// long throws after the call's first fields were appended, so the caller must then discard what
// was added to `out`.
void EncodeStateLogCall(const TStateLogCall& call, std::string& out) {
  if (call.params.size() > kStateLogParamsMax)
    throw StateLogError("A state log call has more than 255 parameters");
  AppendHex(out, call.kind, 2);
  AppendHex(out, static_cast<uint32_t>(call.params.size()), 2);
  for (const TStateLogParam& p : call.params) {
    AppendHex(out, p.type, 1);
    switch (p.type) {
      case kLogText:
        if (p.text.size() > kStateLogTextMax)
          throw StateLogError("A state log text is longer than 65535 characters");
        AppendHex(out, static_cast<uint32_t>(p.text.size()), 4);
        out += p.text;
        break;
      case kLogBool:
        out += p.flag ? '1' : '0';
        break;
      case kLogInt:
        AppendHex(out, static_cast<uint32_t>(p.number), 8);
        break;
    }
  }
}

std::string EncodeStateLog(const StateLog& log) {
  std::string out;
  for (const TStateLogCall& call : log.calls) EncodeStateLogCall(call, out);
  return out;
}

void DecodeStateLog(std::string_view text, StateLog& log) {
  log.calls.clear();
  if (text.size() > kStateLogEncodedMax) throw StateLogError("The state log is too long");
  // Decoding into a local log means that an error halfway leaves no partial calls in the caller's.
  StateLog decoded;
  Reader in(text);
  while (!in.AtEnd()) {
    TStateLogCall& call = AddStateLogCall(decoded, static_cast<uint8_t>(in.Hex(2)));
    const uint32_t count = in.Hex(2);
    for (uint32_t i = 0; i < count; ++i) {
      switch (in.Hex(1)) {
        case kLogText: {
          const uint32_t length = in.Hex(4);
          // The length counts the bytes as stored, so the whole field is consumed even when
          // AddStateLogString keeps less because of a zero character.
          AddStateLogString(call, in.Take(length));
          break;
        }
        case kLogBool:
          AddStateLogBool(call, in.Hex(1) != 0);
          break;
        case kLogInt:
          AddStateLogInt(call, static_cast<int32_t>(in.Hex(8)));
          break;
        default:
          break;  // an unknown type has no value to read
      }
    }
  }
  // Replaces the whole record, not just the calls: encodedSize becomes 0 and incomplete false.
  log = std::move(decoded);
}

const char* StateLogSignature(uint8_t kind) {
  static const char* const kSignatures[] = {
      "SSB", "",  "S", "SI", "S", "S", "S", "SS", "SI",
      "S",   "S", "S", "S",  "S", "I", "S", "SS", "SSS",
  };
  // Ties the table to the enum, since a kind is its index: a new last kind without its signature
  // does not compile.
  static_assert(std::size(kSignatures) == kLogLastKind + 1);
  return kind <= kLogLastKind ? kSignatures[kind] : nullptr;
}

// Check StateLogSignature's result for nullptr before passing it here, because a string_view
// cannot be built from it. An empty signature matches only a call without parameters.
bool MatchesSignature(const TStateLogCall& call, std::string_view signature) {
  if (call.params.size() != signature.size()) return false;
  for (size_t i = 0; i < signature.size(); ++i) {
    // Any letter other than S and B stands for an integer.
    const char want = signature[i] == 'S' ? kLogText : signature[i] == 'B' ? kLogBool : kLogInt;
    if (call.params[i].type != static_cast<StateLogParamType>(want)) return false;
  }
  return true;
}

}  // namespace kq::com
