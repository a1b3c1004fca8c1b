#include "server/dialogs/old_dialog_info.h"

namespace kq::dialogs {

void EscapeProcedureText(std::string_view text, std::string& out) {
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\r':
        out += "\\x0D\\x0A";
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        break;
      case '\n':  // a line break is always written as the pair above
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  out += '"';
}

}  // namespace kq::dialogs
