#include "client/widgets/value_fields.h"

#include "client/widgets/reply_fields.h"

namespace bremox::widgets {

std::vector<std::string> ValueFields(const std::string& text) {
  std::vector<std::string> names;
  for (size_t pos = 0; pos < text.size();) {
    const size_t before = pos;
    names.push_back(ReadReplyStringAt(text, pos));
    if (pos <= before) break;  // a reader that consumed nothing
  }
  return names;
}

bool HasValueField(const std::string& text, const std::string& name) {
  // Read one name at a time: a refresh asks this of every radio button.
  for (size_t pos = 0; pos < text.size();) {
    const size_t before = pos;
    if (ReadReplyStringAt(text, pos) == name) return true;
    if (pos <= before) break;  // a reader that consumed nothing
  }
  return false;
}

std::string FirstValueField(const std::string& text) {
  size_t pos = 0;
  return text.empty() ? std::string() : ReadReplyStringAt(text, pos);
}

}  // namespace bremox::widgets
