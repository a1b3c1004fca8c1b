#include "client/widgets/value_fields.h"

#include "client/widgets/reply_fields.h"

namespace bremox::widgets {

std::vector<std::string> ValueFields(std::string text) {
  std::vector<std::string> names;
  while (!text.empty()) {
    size_t before = text.size();
    names.push_back(ReadReplyString(text));
    if (text.size() >= before) break;  // a reader that consumed nothing
  }
  return names;
}

bool HasValueField(const std::string& text, const std::string& name) {
  for (const std::string& field : ValueFields(text))
    if (field == name) return true;
  return false;
}

}  // namespace bremox::widgets
