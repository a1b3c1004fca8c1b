#include "server/proclang/expression_evaluators.h"

#include <charconv>
#include <string_view>

#include "platform/locale_settings.h"
#include "server/kb/item_id.h"
#include "server/kb/messages.h"
#include "server/proclang/error_reporting.h"

namespace kq::proclang {

namespace {

constexpr int kSyntaxErrorMessage = 65292;
constexpr int32_t kSyntaxError = 198;

bool ParseNumberLiteral(std::string_view text, double& value) {
  if (text.empty()) return false;
  std::string copy(text);
  const char separator = platform::CurrentLocale().decimalSeparator;
  for (char& c : copy) {
    if (c == separator)
      c = '.';
    else if (c == '.' && separator != '.')
      return false;
    else if (!(c >= '0' && c <= '9') && c != '.')
      return false;
  }
  auto [end, ec] = std::from_chars(copy.data(), copy.data() + copy.size(), value);
  return ec == std::errc() && end == copy.data() + copy.size();
}

// 'text' with doubled quotes standing for one.
bool ParseQuotedText(std::string_view text, std::string& value) {
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return false;
  value.clear();
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '\'') {
      if (i + 2 >= text.size() || text[i + 1] != '\'') return false;
      ++i;
    }
    value += text[i];
  }
  return true;
}

bool Fail(kb::tError& error, const char* text, uint16_t length) {
  SetError(error, text, length, std::string(kb::Message(kSyntaxErrorMessage)), kSyntaxError);
  return false;
}

}  // namespace

bool EvaluateStringExpression(kb::tKqinstance&, const char* text, uint16_t length,
                              tProcContext& context, std::string& result, uint16_t,
                              kb::tError& error) {
  std::string_view view = kb::TrimBlanks(std::string_view(text, length));
  double number = 0;
  tLocalVariable* variable = nullptr;
  if (ParseQuotedText(view, result)) return true;
  if (ParseNumberLiteral(view, number)) {
    result = std::string(view);
    return true;
  }
  if (context.variables && FindVariable(context.variables, view, variable) &&
      GetStringVariable(*variable, result))
    return true;
  result.clear();
  return Fail(error, text, length);
}

bool EvaluateNumericExpression(kb::tKqinstance&, const char* text, uint16_t length,
                               tProcContext& context, double& result, bool, kb::tError& error) {
  std::string_view view = kb::TrimBlanks(std::string_view(text, length));
  tLocalVariable* variable = nullptr;
  if (ParseNumberLiteral(view, result)) return true;
  if (context.variables && FindVariable(context.variables, view, variable) &&
      GetNumberVariable(*variable, result))
    return true;
  return Fail(error, text, length);
}

}  // namespace kq::proclang
