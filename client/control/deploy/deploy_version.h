// What the host page's download location asks for, and whether the installed
// application satisfies it. Pure functions: the control reads the installed
// version through its second server object and passes the text in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bremox::control {

// Four comma-separated integers, most significant first ("2,1,0,7").
struct TAppVersion {
  std::array<int32_t, 4> fields{};
  friend auto operator<=>(const TAppVersion&, const TAppVersion&) = default;
};

// Reads four integer fields; blanks around a field are allowed and text after
// the fourth field is ignored. Empty when a field is missing or not an integer.
std::optional<TAppVersion> ParseAppVersion(std::string_view text);

// `KQA_Location`: the source, optionally followed by "#", any text, "=" and the
// required version. `versionText` is what the version was read from, for the
// refusal message.
struct TDeployLocation {
  bool tooLong = false;  // longer than kMaxLocationLength: nothing else is read
  std::string source;
  bool versionRequired = false;
  std::string versionText;
  std::optional<TAppVersion> required;  // empty when required but malformed
};

// No real address comes near this; a longer location is refused at once.
inline constexpr size_t kMaxLocationLength = 8192;

TDeployLocation ParseDeployLocation(std::string_view location);

// What the version check of the installed file found: not looked at (no file,
// or no version required), loaded with its "VERSION" text, or failed to load.
struct TInstalledApp {
  bool exists = false;
  bool loaded = false;
  std::string versionText;  // GetSystemItem("VERSION") when loaded
};

enum class TDeployAction {
  kNone,      // nothing to download: start the installed application
  kDownload,  // fetch, check and unpack the archive first
  kRefuse,    // the location is malformed: nothing is downloaded
};

struct TDeployDecision {
  TDeployAction action = TDeployAction::kNone;
  std::string message;  // for kRefuse, the text the control shows
};

// Whether the control must load the installed file with a second server
// object to read its version before deciding.
bool NeedsInstalledVersion(const TDeployLocation& location, bool appFileExists);

// An empty location never downloads. A missing file always downloads. A file
// that fails to load, or whose version cannot be read, is downloaded again when
// a version is required rather than kept as "needing no download".
TDeployDecision DecideDeployment(const TDeployLocation& location, const TInstalledApp& installed);

// After unpacking: the application in the archive must be at least the
// required version, so an older signed archive cannot be replayed. No
// requirement accepts any loadable file.
bool SatisfiesRequirement(const TDeployLocation& location, const TInstalledApp& unpacked);

// The archive's name for an application file: its name without the folder and
// without its first ".KQA" (any letter case), followed by ".CAB"; letter case
// is otherwise kept ("car.kqa" gives "car.CAB").
std::string ArchiveNameFor(std::string_view appFile);

// The logo shown while deploying (property-bag key "LOGO") as a local picture
// file: a path (Windows paths through the path layer) that names an existing
// regular file of at most kMaxLogoBytes. Addresses ("http://..." and any
// other "scheme://") give an empty result: a remote logo is never fetched, and
// nothing is handed to a browser. Anything else is ignored at once, without
// waiting on it: a longer path than a path can be, a folder, a device, a pipe.
// The result is the trimmed name, engine text, for the picture loader.
inline constexpr size_t kMaxLogoBytes = 4 << 20;
std::string LocalLogoPicture(std::string_view logoLocation);

}  // namespace bremox::control
