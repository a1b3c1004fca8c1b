// What the engine learns about the program that loaded it: its command line
// (read like the platform's parameter list: index 0 the program, 1 the first
// argument), its folder and its version information.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kq::platform {

// The version information of a program: the language and code-page pairs
// and the string values by their full path, e.g.
// "StringFileInfo\040904E4\FileVersion".
struct VersionResource {
  std::vector<std::pair<uint16_t, uint16_t>> translations;
  std::map<std::string, std::string> strings;
};

class HostInfo {
 public:
  virtual ~HostInfo() = default;
  // In engine text: the arguments name files as application text does.
  virtual std::vector<std::string> CommandLine() const;
  // The host program's folder, a native path, without a closing separator.
  virtual std::string ProgramFolder() const;
  // The host program's version information; none on a program that declares none.
  virtual std::optional<VersionResource> Version() const;
};

// The process-wide host; nullptr restores the real one. The caller keeps the
// object alive while it is installed.
void SetHostInfo(HostInfo* host);
HostInfo& CurrentHost();

// The first string value of the current host's version information, looked up
// in its first language and code page by a fixed list of keys; with
// `cutAtLastDot` only the text before its last ".". Leaves `text` as it was
// when the host has no version information or none of the keys.
void GetHostVersionString(bool cutAtLastDot, std::string& text);

// 1-based position of the last occurrence of `sub` in `s`; 0 when none.
size_t LastPos(std::string_view sub, std::string_view s);

}  // namespace kq::platform
