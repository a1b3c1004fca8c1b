// The configuration text of the DISPCONFIG and DISPEXPOSED stops, read into
// records: each record has a header (id, child count, line count, picture
// code and three words), its text lines and its child records. The text
// comes from outside: nesting is bounded and every count is checked against
// what is left of the text; a damaged record ends the reading and keeps what
// was read before it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bremox::control {

// A header word: TRUE, NA or anything else.
inline constexpr uint8_t kWordOther = 0;
inline constexpr uint8_t kWordTrue = 1;
inline constexpr uint8_t kWordNA = 2;

inline constexpr size_t kMaxConfigLine = 250;
inline constexpr int32_t kMaxConfigNesting = 64;

struct ConfigRecord {
  int32_t id = 0;
  int32_t picture = 0;
  uint8_t reconfigure = kWordOther;
  uint8_t collapse = kWordOther;
  size_t position = 0;  // where the record begins in the text
  std::vector<std::string> lines;
  std::vector<ConfigRecord> children;
};

// The top-level records of the text.
std::vector<ConfigRecord> ParseConfigurationText(const std::string& text);

// Whether any record (at any depth) asks for reconfiguration, and whether
// any has a collapse word other than NA (the tree then shows expand buttons).
bool AnyReconfigurable(const std::vector<ConfigRecord>& records);
bool AnyCollapsible(const std::vector<ConfigRecord>& records);

}  // namespace bremox::control
