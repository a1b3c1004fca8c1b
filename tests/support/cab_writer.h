// The writer twin of the deployment's cabinet extraction: Microsoft cabinet
// files with one folder, stored or MSZIP-compressed, with per-block checksums.
// Fields can be bent to make damaged and hostile archives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kq::testing {

struct CabEntry {
  std::string name;  // written as it stands: "\" and "/" are not changed
  std::string data;
  // The length the file record declares, when it differs from the data.
  std::optional<uint32_t> declaredLength = std::nullopt;
  // The offset in the folder the file record declares, when it differs from
  // where the data went.
  std::optional<uint32_t> declaredOffset = std::nullopt;
  // Data in the folder that no file record names.
  bool unlisted = false;
};

enum class CabCompression { kStored, kMszip };

std::string WriteCabinet(const std::vector<CabEntry>& entries,
                         CabCompression compression = CabCompression::kMszip);

}  // namespace kq::testing
