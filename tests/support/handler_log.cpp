/*
 * Generates a handler that appends its three texts to Note with separators, and splits Note back
 * into calls. The generated script and the parser share kField and kCall, so they must change
 * together.
 */
#include "tests/support/handler_log.h"

#include "server/kb/items/item_table.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"

namespace kq::testing {

namespace {

// Separators that none of the error texts the tests give holds.
constexpr char kField = '|';
constexpr char kCall = '~';

kb::TItemRef NoteRef(kq::tKqinstance& kq) {
  kb::TItemRef ref;
  kb::FindItemByName(kq, nullptr, "Note", ref);
  return ref;
}

}  // namespace

// A call with the texts a, b and c appends "a|b|c~" to Note. `rest` must return a value that fits
// `resultType`.
std::string LoggingHandlerSource(const std::string& rest, const std::string& resultType) {
  const std::string field(1, kField);
  return "FUNCTION (p:S, m:S, t:S):" + resultType + "\r\n@ASSIGN Note = Note + p + '" + field +
         "' + m + '" + field + "' + t + '" + std::string(1, kCall) + "'\r\n" + rest;
}

void ClearHandlerLog(kq::tKqinstance& kq) {
  kb::SetValueFromText(kq, NoteRef(kq), "", true);
}

std::vector<std::vector<std::string>> HandlerLog(kq::tKqinstance& kq) {
  std::string text;
  kb::GetValueText(kq, NoteRef(kq), text);
  std::vector<std::vector<std::string>> calls;
  // Starts with one empty field, so "a||c~" gives {"a", "", "c"} and an empty log gives no calls.
  // Text after the last kCall is dropped.
  std::vector<std::string> fields(1);
  for (char c : text) {
    if (c == kField) {
      fields.emplace_back();
    } else if (c == kCall) {
      calls.push_back(fields);
      fields.assign(1, std::string());
    } else {
      fields.back() += c;
    }
  }
  return calls;
}

}  // namespace kq::testing
