// Our own writer of application files, for tests and examples: the block
// store with its optional module-directory and debug headers, and the
// little-endian primitives and length-prefixed texts of the record layouts.
// Later block kinds add their writers beside these.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/kb/items/item_id.h"

namespace kq::testing {

// Little-endian record bytes, the twin of the engine's record readers.
class ByteWriter {
 public:
  ByteWriter& U8(uint8_t v);
  ByteWriter& U16(uint16_t v);
  ByteWriter& I16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
  ByteWriter& U32(uint32_t v);
  ByteWriter& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  ByteWriter& U64(uint64_t v);
  ByteWriter& F64(double v);
  ByteWriter& Bool32(bool v) { return U32(v ? 1 : 0); }
  ByteWriter& Id(const kb::TItemId& id) { return I32(id.a).I32(id.b).I32(id.c); }
  // 32-bit length, then the bytes (no terminating NUL).
  ByteWriter& Text(const std::string& s);
  ByteWriter& Raw(const std::string& bytes);
  ByteWriter& Zeros(size_t n) { return Raw(std::string(n, '\0')); }

  const std::string& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

struct StoreModule {
  std::string name;
  kb::TItemId id;
};

// Builds an application file. Records are laid out from block 0 in ascending
// id order, each starting on a block boundary; the index block follows them.
// The index's third value holds the record's length in bytes.
class AppFileWriter {
 public:
  void SetVersion(uint8_t version) { version_ = version; }
  void AddRecord(int32_t id, std::string bytes) { records_[id] = std::move(bytes); }
  // Module-directory header "RKM:<count>;name(a,b,c);..." (512 bytes).
  void SetModules(const std::vector<StoreModule>& modules);
  // Raw module-directory header text, for damaged-header tests.
  void SetModuleHeaderText(std::string text) { moduleHeader_ = std::move(text); }
  // Debug header text; it should contain "DBG:" to be recognised.
  void SetDebugHeader(std::string text) { debugHeader_ = std::move(text); }
  // Puts the index block first and leaves the last record unpadded, so that
  // the file ends exactly where that record's bytes end (short-read tests).
  void SetIndexFirst(bool indexFirst) { indexFirst_ = indexFirst; }

  std::string Build() const;
  // Writes Build() to the path; false on an I/O error.
  bool WriteFile(const std::string& path) const;

 private:
  uint8_t version_ = 2;
  std::map<int32_t, std::string> records_;
  std::optional<std::string> moduleHeader_;
  std::optional<std::string> debugHeader_;
  bool indexFirst_ = false;
};

}  // namespace kq::testing
