// Named values that a host keeps for the control between sessions. Key names
// compare without regard to letter case. Values are engine text.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bremox::control {

class PropertyBag {
 public:
  virtual ~PropertyBag() = default;
  // False when the bag has no such key.
  virtual bool Read(const std::string& key, std::string& value) = 0;
  virtual void Write(const std::string& key, const std::string& value) = 0;
};

// The truth value of a property's text: True, Yes, 1 or -1, and False, No
// or 0, in any letter case, blanks around left out; none for anything else.
std::optional<bool> PropertyTruth(std::string_view text);

// A property bag held in memory.
class MapPropertyBag : public PropertyBag {
 public:
  bool Read(const std::string& key, std::string& value) override;
  void Write(const std::string& key, const std::string& value) override;
  // The keys in the order they were first written.
  const std::map<std::string, std::string>& values() const { return values_; }
  const std::vector<std::string>& order() const { return order_; }

 private:
  std::map<std::string, std::string> values_;
  std::vector<std::string> order_;
};

// A property bag in a text file of `key=value` lines. The value is all that
// follows the first "=", blanks at either end left out, and nothing in it is
// special: a location "...#v=2,0,0,0", a CUD text with commas and quotes and
// a Windows path with backslashes are read as written. Lines without "=",
// "[section]" headers and lines starting with ";" or "#" are skipped. When a
// key is given twice the last one counts. The file is UTF-8; a file that is
// not is read as Windows-1252.
class IniPropertyBag : public PropertyBag {
 public:
  // Hosts pass property files by hand: anything larger is no property file.
  static constexpr size_t kMaxFileSize = 1 << 20;

  // Nothing is read until Load.
  explicit IniPropertyBag(std::string fileName);
  // Reads the file. False, with the bag empty and `error` saying why, when it
  // is not a regular file that can be read, or is larger than kMaxFileSize;
  // the type is looked at before the file is opened, so a pipe or a device
  // never blocks or feeds the reader.
  bool Load(std::string& error);
  bool Read(const std::string& key, std::string& value) override;
  // The value as the file writes it, UTF-8: a file name that engine text
  // cannot hold (Cyrillic, CJK) is named whole instead of with '?'.
  bool ReadAsWritten(const std::string& key, std::string& utf8);
  // A key the file has keeps its line; a new one is added at the end. A line
  // break in the value becomes a blank, as a line holds one value.
  void Write(const std::string& key, const std::string& value) override;
  // Writes the lines back. False with `error` set when the file cannot be
  // written.
  bool Sync(std::string& error);

 private:
  struct Line {
    std::string text;   // as in the file, without its line break; empty once written
    std::string key;    // empty for a line that holds no key
    std::string value;  // engine text
    std::string utf8;   // the value as written, UTF-8
  };
  std::string fileName_;
  std::vector<Line> lines_;
};

}  // namespace bremox::control
