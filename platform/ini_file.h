// INI files: sections of key=value lines. Section and key names compare
// without regard to letter case, as the platform's profile functions do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kq::platform {

// The most an INI file may hold: settings and registrations, never data.
inline constexpr size_t kIniFileMax = size_t{4} << 20;

class IniFile {
 public:
  // Reads the file at this native path when it exists (a name differing only
  // in letter case is found too); a missing file is an empty one. Engine text
  // names a file through ApplicationFilePath first.
  explicit IniFile(std::string_view path);

  const std::string& path() const { return path_; }
  // Why an existing file could not be read ("not a regular file"); empty when
  // it was read or is missing. Such a file reads as empty and is never
  // written over, so that what could not be read is not lost.
  const std::string& readError() const { return readError_; }
  // Why the last write failed ("no space left on device").
  const std::string& writeError() const { return writeError_; }
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // Values are trimmed; one pair of enclosing double quotes is removed.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // The leading integer of the value; the fallback when there is none.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const;
  // An integer value, true when not 0.
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(std::string_view section) const;  // its keys

  // Each write changes the file at once; false when it cannot be written.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool DeleteKey(std::string_view section, std::string_view key);
  bool EraseSection(std::string_view section);

  // Parses INI text (used by the constructor; exposed for readers of text
  // held in memory).
  void Parse(std::string_view text);
  std::string Serialise() const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  const Section* Find(std::string_view section) const;
  const Entry* Find(std::string_view section, std::string_view key) const;
  bool Save() const;

  std::string path_;
  std::vector<Section> sections_;
  std::string readError_;
  mutable std::string writeError_;
};

}  // namespace kq::platform
