// Unpacks an application archive (a Microsoft cabinet, stored or MSZIP) with
// libmspack into an empty private folder. Every name in the archive must stay
// inside that folder, no part of it may be hidden (begin with ".") and the
// archive must keep within the limits; otherwise the whole archive is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bremox::control {

struct TCabinetLimits {
  size_t maxFiles = 4096;
  uint64_t maxFileBytes = uint64_t{1} << 30;
  uint64_t maxTotalBytes = uint64_t{2} << 30;
  // The bytes decompressed in all, counting those passed over to reach a
  // file and those decompressed again when files overlap: the work, not only
  // the output.
  uint64_t maxInflatedBytes = uint64_t{2} << 30;

  // Limits that grow with the largest archive allowed: the output and the
  // work at most four times the archive's cap.
  static TCabinetLimits ForArchiveCap(uint64_t maxArchiveBytes);
};

// The deepest a name may go, counting its file name.
inline constexpr size_t kMaxArchiveNameDepth = 8;

// Splits a name of the archive at "\" and "/". False unless every part is a
// plain name: not empty, not "." or "..", without ":" and control characters,
// and at most kMaxArchiveNameDepth parts.
bool SplitArchiveName(std::string_view name, std::vector<std::string>& parts);

struct TExtractResult {
  bool ok = false;
  std::string error;
  std::vector<std::string> files;  // relative names joined with "/", in archive order
};

// Reads the archive from `archiveFd` (by position, the descriptor's offset is
// not used) and writes into the folder `destDirFd`, which must be empty and
// private: files are created with O_EXCL and O_NOFOLLOW, folders 0700. On
// failure the caller discards the folder: nothing was written elsewhere. The
// work is known from the archive's table before anything is decompressed, so
// an archive over the limit is refused at once. A stop request ends the work
// within a block of data.
TExtractResult ExtractCabinet(int archiveFd, int destDirFd, const TCabinetLimits& limits,
                              std::stop_token stop = {});

}  // namespace bremox::control
