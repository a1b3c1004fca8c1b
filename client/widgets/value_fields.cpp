#include "client/widgets/value_fields.h"

#include "client/widgets/reply_fields.h"

namespace bremox::widgets {

std::vector<std::string> ValueFields(std::string text) {
  std::vector<std::string> names;
  for (size_t pos = 0; pos < text.size();) {
    const size_t before = pos;
    names.push_back(ReadReplyStringAt(text, pos));
    if (pos <= before) break;  // a reader that consumed nothing
  }
  return names;
}

bool HasValueField(const std::string& text, const std::string& name) {
  for (const std::string& field : ValueFields(text))
    if (field == name) return true;
  return false;
}

}  // namespace bremox::widgets
