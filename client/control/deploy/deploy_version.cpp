/*
 * Turns a location string into a source and a required version, then weighs that requirement
 * against a version text the caller supplies. ParseDeployLocation comes first, and its result
 * feeds the rest: NeedsInstalledVersion tells whether the installed version matters,
 * DecideDeployment picks the action, and SatisfiesRequirement repeats the comparison on the
 * unpacked file. No state is kept between calls. LocalLogoPicture stands apart: it asks the file
 * system about a named picture.
 */
#include "client/control/deploy/deploy_version.h"

#include <limits.h>
#include <sys/stat.h>

#include <charconv>

#include "client/control/deploy/deploy_files.h"
#include "platform/paths.h"

namespace bremox::control {

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool ParseField(std::string_view s, int32_t& out) {
  s = TrimBlanks(s);
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, out);
  // from_chars stops at the first character it cannot use, so "7x" leaves ptr before end and
  // fails. A number outside int32_t is reported through ec.
  return ec == std::errc() && ptr == end;
}

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::optional<TAppVersion> ParseAppVersion(std::string_view text) {
  TAppVersion v;
  for (size_t i = 0; i < v.fields.size(); ++i) {
    size_t comma = text.find(',');
    bool last = i + 1 == v.fields.size();
    // Every field but the fourth must be followed by a comma: "2,1,0" fails here at i = 2.
    if (comma == std::string_view::npos && !last) return std::nullopt;
    std::string_view field = text.substr(0, comma);
    if (!ParseField(field, v.fields[i])) return std::nullopt;
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return v;
}

TDeployLocation ParseDeployLocation(std::string_view location) {
  TDeployLocation loc;
  if (location.size() > kMaxLocationLength) {
    loc.tooLong = true;
    return loc;
  }
  size_t hash = location.find('#');
  loc.source = std::string(location.substr(0, hash));
  if (hash == std::string_view::npos) return loc;
  loc.versionRequired = true;
  // The version follows the first "=" after the "#", so a source whose query
  // holds "=" keeps its version; without one the whole location is read as
  // the version, which fails.
  size_t eq = location.find('=', hash);
  loc.versionText = std::string(eq == std::string_view::npos ? location : location.substr(eq + 1));
  // With "a.cab?x=1#v=2,1,0,7" the source is "a.cab?x=1" and the version text "2,1,0,7". Malformed
  // text leaves `required` empty while versionRequired stays true, and DecideDeployment tells the
  // two cases apart by that pair.
  loc.required = ParseAppVersion(loc.versionText);
  return loc;
}

bool NeedsInstalledVersion(const TDeployLocation& location, bool appFileExists) {
  return !location.source.empty() && appFileExists && location.versionRequired &&
         location.required.has_value();
}

TDeployDecision DecideDeployment(const TDeployLocation& location, const TInstalledApp& installed) {
  TDeployDecision d;
  if (location.tooLong) {
    d.action = TDeployAction::kRefuse;
    d.message = "The download location is longer than " + std::to_string(kMaxLocationLength) +
                " characters";
    return d;
  }
  if (location.source.empty() && !location.versionRequired) return d;
  // Tested before the empty source below, so a malformed version is refused even when there is
  // nothing to fetch.
  if (location.versionRequired && !location.required) {
    d.action = TDeployAction::kRefuse;
    d.message =
        "'" + ShortenForMessage(location.versionText) + "' is not a valid application version";
    return d;
  }
  if (location.source.empty()) return d;
  if (!installed.exists) {
    d.action = TDeployAction::kDownload;
    return d;
  }
  if (!location.versionRequired) return d;
  std::optional<TAppVersion> have;
  if (installed.loaded) have = ParseAppVersion(installed.versionText);
  // Fields compare from the left: an installed 2,1,0,7 is below a required 2,1,1,0 because 0 < 1
  // in the third field. Equal versions download nothing.
  if (!have || *have < *location.required) d.action = TDeployAction::kDownload;
  return d;
}

bool SatisfiesRequirement(const TDeployLocation& location, const TInstalledApp& unpacked) {
  if (!unpacked.exists || !unpacked.loaded) return false;
  if (!location.versionRequired) return true;
  if (!location.required) return false;
  std::optional<TAppVersion> have = ParseAppVersion(unpacked.versionText);
  return have && *have >= *location.required;
}

std::string ArchiveNameFor(std::string_view appFile) {
  std::string name = kq::platform::ExtractFileName(appFile);
  std::string upper;
  for (char c : name) upper += UpperAscii(c);
  // UpperAscii maps one character to one character, so a position found in `upper` is also right
  // for `name`.
  size_t at = upper.find(".KQA");
  if (at != std::string::npos) name.erase(at, 4);
  return name + ".CAB";
}

std::string LocalLogoPicture(std::string_view logoLocation) {
  std::string_view trimmed = TrimBlanks(logoLocation);
  if (trimmed.empty() || trimmed.size() >= PATH_MAX ||
      trimmed.find("://") != std::string_view::npos)
    return "";
  std::string path;
  struct stat st {};
  // stat reads attributes without opening the file, so a pipe or device cannot block the caller.
  if (!kq::platform::ApplicationFilePath(trimmed, path) || ::stat(path.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxLogoBytes)
    return "";
  return std::string(trimmed);  // engine text: the picture loader maps it as it maps every name
}

}  // namespace bremox::control
