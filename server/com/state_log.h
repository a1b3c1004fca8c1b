// The state log: the calls that changed a server object's application state,
// with their arguments, and its text form, a hex text that a stateless host
// keeps instead of the object and replays into a fresh one. Pure data and
// codec; the server object records and replays (state_log_recording.h).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kq::com {

// Call kinds; the comment names what records each and its signature.
enum StateLogKind : uint8_t {
  kLogLoadApplication = 0,      // SSB clientKind, file name as given, singleStep
  kLogUnloadApplication = 1,    // (none)
  kLogRun = 2,                  // S parameters
  kLogDoProcedure = 3,          // SI itemName, runMode
  kLogDoProcedure2 = 4,         // S command
  kLogCalcValidValues = 5,      // S logicalAttribute
  kLogEvaluateAttribute = 6,    // S attName
  kLogSetValue = 7,             // SS item name, value text (also the items setter)
  kLogSetUSCselection = 8,      // SI USCname, aIndex
  kLogKQApath = 9,              // S the path
  kLogMapPath = 10,             // S the path
  kLogCallProcedure = 11,       // S the command
  kLogMakeValid = 12,           // S attName
  kLogExecute = 13,             // S aStr
  kLogClientVersion = 14,       // I the version
  kLogThinClientPage = 15,      // S the thin client's pending text
  kLogSetUSCselections = 16,    // SS USCname, aIndexs
  kLogOutcomeExplanation = 17,  // SSS dlgName, attribName, attribValue
  // Replay skips every kind above this one.
  kLogLastKind = kLogOutcomeExplanation,
};

enum StateLogParamType : uint8_t { kLogText = 0, kLogBool = 1, kLogInt = 2 };

struct TStateLogParam {
  StateLogParamType type = kLogText;
  std::string text;    // kLogText
  bool flag = false;   // kLogBool
  int32_t number = 0;  // kLogInt
};

struct TStateLogCall {
  uint8_t kind = 0;
  std::vector<TStateLogParam> params;
};

struct StateLog {
  std::vector<TStateLogCall> calls;  // in recording order
  // The length of the text form of the calls recorded through
  // RecordStateLogCall, kept so that each call is checked against
  // kStateLogEncodedMax without encoding the whole log again.
  size_t encodedSize = 0;
  // The object changed while nothing was recorded (a call made while logging
  // was off, or logging switched off, when calls that are never recorded may
  // run): the calls no longer tell its whole state, so a restore of the same
  // text must still rebuild it. Emptying the log leaves it; a restore that
  // rebuilds the state clears it.
  bool incomplete = false;
};

// What the text form's fixed-width fields can hold: a text's length has 4 hex
// digits, a call's parameter count 2.
inline constexpr size_t kStateLogTextMax = 0xFFFF;
inline constexpr size_t kStateLogParamsMax = 0xFF;
// The longest log text the decoder reads: a text from outside must not make
// the server allocate without bound. The recorder refuses a call that would
// make the log longer, so that every log handed out can be restored.
inline constexpr size_t kStateLogEncodedMax = size_t{16} << 20;

// A log text that cannot be decoded; what() is the client's error text.
class StateLogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void InitStateLog(StateLog& log);
// Appends a call of `kind` with no parameters and returns it.
TStateLogCall& AddStateLogCall(StateLog& log, uint8_t kind);
// Text parameters keep the text up to its first zero character, as a COM
// string reads in 8-bit text.
void AddStateLogString(TStateLogCall& call, std::string_view text);
void AddStateLogBool(TStateLogCall& call, bool value);
void AddStateLogInt(TStateLogCall& call, int32_t value);
void FreeStateLog(StateLog& log);

// The text form: per call the kind and the parameter count as 2 hex digits
// each; per parameter its type as 1 hex digit, then a text's length as 4 hex
// digits and the text, a boolean as "1" or "0", an integer as 8 hex digits
// (two's complement). Upper-case digits. Throws StateLogError for a call
// that does not fit the fields (a recorder refuses those).
std::string EncodeStateLog(const StateLog& log);
void EncodeStateLogCall(const TStateLogCall& call, std::string& out);

// Reads the text form into `log` (emptied first); digits of either case. A
// parameter of an unknown type adds nothing and reads nothing more. Throws
// StateLogError with "Not a valid hex number : " and the digits for a
// non-hex digit, and for a text that ends inside a field or is longer than
// kStateLogEncodedMax; `log` then holds nothing of it.
void DecodeStateLog(std::string_view text, StateLog& log);

// The signature of a kind ("S" text, "B" boolean, "I" integer); nullptr for
// kinds above kLogLastKind, which replay skips.
const char* StateLogSignature(uint8_t kind);
bool MatchesSignature(const TStateLogCall& call, std::string_view signature);

}  // namespace kq::com
