#include "server/kb/runtime/odbc_text.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/text_case.h"

namespace kq::kb {

namespace {

bool IsForbiddenInDsn(char ch) {
  return ch == '\0' || std::strchr("[]{}(),;?*=!@\\", ch) != nullptr;
}

void AppendBraced(std::string& text, std::string_view value) {
  text += '{';
  for (char ch : value) {
    text += ch;
    if (ch == '}') text += '}';
  }
  text += '}';
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// What may stand next to a password that is a word of its own: blanks, the
// delimiters of a connection text and quotes. Anything else belongs to the
// driver's own words ("]Data", "[Driver Manager]"), which stay as they are.
bool IsDelimiter(char ch) {
  return ch != '\0' && std::strchr(" \t\r\n;={}'\"", ch) != nullptr;
}

// Whether the text at [at, at + length) is a word of its own: delimited on
// both sides, or by the start or end of the text. A sentence's punctuation
// may follow it ("refused for S3cret: ...").
bool StandsAlone(std::string_view text, size_t at, size_t length) {
  const size_t end = at + length;
  return (at == 0 || IsDelimiter(text[at - 1])) &&
         (end == text.size() || IsDelimiter(text[end]) ||
          (text[end] != '\0' && std::strchr(",.:", text[end]) != nullptr));
}

}  // namespace

bool OdbcConnectionText(std::string_view dataSource, std::string_view password,
                        std::string_view user, std::string& text) {
  text.clear();
  if (std::any_of(dataSource.begin(), dataSource.end(), IsForbiddenInDsn)) return false;
  // A NUL would end the text early for the driver manager.
  if (password.find('\0') != std::string_view::npos || user.find('\0') != std::string_view::npos)
    return false;
  text = "DSN=";
  text += dataSource;
  text += ";PWD=";
  AppendBraced(text, password);
  text += ";UID=";
  AppendBraced(text, user);
  return true;
}

std::string OdbcConnectionPassword(std::string_view text) {
  // Walks the keyword=value pairs as the driver manager does, so that a
  // braced value holding ";" or "PWD=" is not taken for a keyword.
  size_t at = 0;
  while (at < text.size()) {
    const size_t equals = text.find('=', at);
    if (equals == std::string_view::npos) break;
    const std::string_view keyword = TrimSpaces(text.substr(at, equals - at));
    std::string value;
    size_t next = equals + 1;
    while (next < text.size() && text[next] == ' ') ++next;
    if (next < text.size() && text[next] == '{') {
      for (++next; next < text.size(); ++next) {
        if (text[next] == '}') {
          if (next + 1 < text.size() && text[next + 1] == '}') {
            value += '}';
            ++next;
            continue;
          }
          ++next;
          break;
        }
        value += text[next];
      }
      next = text.find(';', next);
    } else {
      const size_t end = text.find(';', next);
      value = TrimSpaces(text.substr(next, end == std::string_view::npos ? text.npos : end - next));
      next = end;
    }
    if (platform::EqualsNoCase(keyword, "PWD")) return value;
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  return {};
}

void HideOdbcPassword(std::string& text, std::string_view password) {
  if (password.empty()) return;
  // The form the connection text gives it, which a driver may echo.
  std::string braced;
  AppendBraced(braced, password);
  // A password of blanks only, bare, would be any blank of the message: only
  // its braced form is its own.
  const bool blanks = password.find_first_not_of(" \t") == std::string_view::npos;
  const std::string_view forms[] = {braced, password};
  for (const std::string_view shown : std::span(forms, blanks ? 1 : 2)) {
    for (size_t at = text.find(shown); at != std::string::npos;) {
      if (StandsAlone(text, at, shown.size())) {
        text.replace(at, shown.size(), "****");
        at = text.find(shown, at + 4);
      } else {
        at = text.find(shown, at + 1);
      }
    }
  }
}

}  // namespace kq::kb
