// INI files: sections of key=value lines. Section and key names compare
// without regard to letter case, as the platform's profile functions do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

  // Each write changes the file at once, as Update does with one change;
  // false when it cannot be written.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool DeleteKey(std::string_view section, std::string_view key);
  bool EraseSection(std::string_view section);

  // Changes the file as one step that other writers, in this process or any
  // other, never interleave with: under a lock on the file's folder the file
  // is read again, `change` edits that text with the Set... functions below,
  // and the result is written once (nothing is written when nothing
  // changed). This object then holds the file as written. False when the
  // file cannot be read or written (writeError says why).
  bool Update(const std::function<void(IniFile&)>& change);
  // Edits of the text held here, which only Update writes.
  void SetString(std::string_view section, std::string_view key, std::string_view value);
  void SetKeyDeleted(std::string_view section, std::string_view key);
  void SetSectionErased(std::string_view section);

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
  friend bool operator==(const Entry& a, const Entry& b) {
    return a.key == b.key && a.value == b.value;
  }
  friend bool operator==(const Section& a, const Section& b) {
    return a.name == b.name && a.entries == b.entries;
  }

  std::string path_;
  std::vector<Section> sections_;
  std::string readError_;
  mutable std::string writeError_;
};

}  // namespace kq::platform
