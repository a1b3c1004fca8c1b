#include "client/widgets/dialog_widget.h"

namespace bremox::widgets {

namespace {
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}
}  // namespace

bool IsTrueWord(const std::string& word) {
  std::string w = Trim(word);
  return !w.empty() && (w[0] == 'T' || w[0] == 't');
}

std::string NextField(std::string& text) {
  size_t comma = text.find(',');
  std::string field;
  if (comma == std::string::npos) {
    field.swap(text);
  } else {
    field = text.substr(0, comma);
    text.erase(0, comma + 1);
  }
  return Trim(field);
}

TObjectFlags ReadObjectFlags(std::string words) {
  TObjectFlags f;
  f.isVisible = IsTrueWord(NextField(words));
  f.isEnabled = IsTrueWord(NextField(words));
  f.allowBlank = IsTrueWord(NextField(words));
  f.allowInvalid = IsTrueWord(NextField(words));
  f.sortInvalid = IsTrueWord(NextField(words));
  f.showInvalid = IsTrueWord(NextField(words));
  return f;
}

}  // namespace bremox::widgets
