/*
 * Writes a procedure or an event's code as key=value text. Both builders put the flags and the
 * constraint count first, then hand the code to one shared ending that quotes and escapes it. The
 * line break stands before each later key, not after each value, so a key added in between must
 * begin with CR LF.
 */
#include "server/kb/items/procedure_text.h"

#include "server/kb/model/usc_types.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/values/item_values_read.h"

namespace kq::kb {
namespace {

const char* TrueFalse(bool b) {
  return b ? "TRUE" : "FALSE";
}

void AppendCommands(std::string_view code, std::string& out) {
  out += "\r\nCommands=";
  EscapeProcedureText(code, out);
  out += "\r\n";
}

}  // namespace

// For example, the text a"b, CR LF, c comes out as "a\"b\x0D\x0Ac".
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

std::string ProcedureText(tKqinstance& kq, const tCommands& procedure) {
  std::string out = "IsVBScript=";
  out += TrueFalse(procedure.kind == kProcedureBasic);
  out += "\r\nIsConstraint=";
  out += TrueFalse(procedure.constraintFlag != 0);
  out += "\r\nnConstraintItems=" + std::to_string(procedure.constraintItems.size());
  std::string name;
  for (size_t i = 0; i < procedure.constraintItems.size(); ++i) {
    GetItemNameById(kq, procedure.constraintItems[i], name);
    // Numbering in the text starts at 1: the item at vector index 0 is written as
    // "Constraints[1]".
    out += "\r\nConstraints[" + std::to_string(i + 1) + "]=" + name;
  }
  AppendCommands(procedure.source, out);
  return out;
}

std::string EventProcedureText(const TEventEntry& event) {
  std::string out = "IsVBScript=";
  out += TrueFalse(event.language == 1);
  out += "\r\nIsConstraint=FALSE\r\nnConstraintItems=0";
  AppendCommands(event.code, out);
  return out;
}

}  // namespace kq::kb
