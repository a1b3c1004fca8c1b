#include "client/control/windows/configuration_text.h"

#include <charconv>

#include "client/control/base/string_routines.h"

namespace bremox::control {

namespace {

class FieldReader {
 public:
  explicit FieldReader(const std::string& text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  size_t position() const { return pos_; }
  size_t remaining() const { return text_.size() - pos_; }

  // The next field; `endsLine` is set when a CR ended it (the character
  // after the CR is skipped as well).
  std::string Next(bool& endsLine) {
    endsLine = false;
    size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '\t' && text_[pos_] != '\r') ++pos_;
    std::string field = text_.substr(start, pos_ - start);
    if (pos_ < text_.size()) {
      if (text_[pos_] == '\r') {
        endsLine = true;
        pos_ = std::min(text_.size(), pos_ + 2);
      } else {
        ++pos_;
      }
    } else {
      endsLine = true;  // the end of the text ends the last line
    }
    return field;
  }

  bool NextInt(int32_t& value) {
    bool endsLine;
    std::string field = TrimSpaces(Next(endsLine));
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    return ec == std::errc() && end == field.data() + field.size() && !field.empty();
  }

  uint8_t NextWord() {
    bool endsLine;
    std::string word = UpperText(TrimSpaces(Next(endsLine)));
    return word == "TRUE" ? kWordTrue : word == "NA" ? kWordNA : kWordOther;
  }

 private:
  const std::string& text_;
  size_t pos_ = 0;
};

bool ReadRecord(FieldReader& reader, int32_t depth, ConfigRecord& record) {
  if (depth > kMaxConfigNesting || reader.AtEnd()) return false;
  record.position = reader.position();
  int32_t children = 0, lines = 0;
  if (!reader.NextInt(record.id) || !reader.NextInt(children) || !reader.NextInt(lines) ||
      !reader.NextInt(record.picture))
    return false;
  // Every line and every child takes at least one character of what is left.
  if (children < 0 || lines < 0 || static_cast<size_t>(children) > reader.remaining() ||
      static_cast<size_t>(lines) > reader.remaining())
    return false;
  record.reconfigure = reader.NextWord();
  reader.NextWord();  // read and not used
  record.collapse = reader.NextWord();
  for (int32_t i = 0; i < lines; ++i) {
    if (reader.AtEnd()) return false;
    std::string line;
    bool endsLine = false;
    while (!endsLine) {
      std::string field = reader.Next(endsLine);
      if (!IsAllSpaces(line)) line += " , ";
      line += field;
      if (line.size() > kMaxConfigLine * 4) line.resize(kMaxConfigLine * 4);
    }
    if (line.size() > kMaxConfigLine) line.resize(kMaxConfigLine);
    record.lines.push_back(std::move(line));
  }
  for (int32_t i = 0; i < children; ++i) {
    ConfigRecord child;
    if (!ReadRecord(reader, depth + 1, child)) return false;
    record.children.push_back(std::move(child));
  }
  return true;
}

}  // namespace

std::vector<ConfigRecord> ParseConfigurationText(const std::string& text) {
  std::vector<ConfigRecord> records;
  FieldReader reader(text);
  while (!reader.AtEnd()) {
    ConfigRecord record;
    const bool whole = ReadRecord(reader, 1, record);
    // A damaged record keeps what was read of it (its lines and the children
    // read whole), then the reading stops.
    if (!record.lines.empty() || !record.children.empty() || whole)
      records.push_back(std::move(record));
    if (!whole) break;
  }
  return records;
}

bool AnyReconfigurable(const std::vector<ConfigRecord>& records) {
  for (const auto& r : records)
    if (r.reconfigure == kWordTrue || AnyReconfigurable(r.children)) return true;
  return false;
}

bool AnyCollapsible(const std::vector<ConfigRecord>& records) {
  for (const auto& r : records)
    if (r.collapse != kWordNA || AnyCollapsible(r.children)) return true;
  return false;
}

}  // namespace bremox::control
