// Record readers: fixed-width little-endian fields and length-prefixed texts
// read in sequence from the store, from memory or from an open file. Every
// reader returns false on the first short read; lengths are checked against
// the bytes that remain before anything is allocated.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "server/kb/store/app_store.h"

namespace kq::kb {

class TRecordSource {
 public:
  static TRecordSource FromStore(TAppStore& store);
  static TRecordSource FromMemory(const void* data, size_t size);
  static TRecordSource FromFile(std::FILE* file);

  // Reads exactly `count` bytes or returns false.
  bool Read(void* destination, size_t count);
  // Skips `count` bytes or returns false.
  bool Skip(uint64_t count);
  // Bytes left to read; the upper bound for any length read from the data.
  uint64_t Remaining() const;
  // Position in the memory buffer (memory sources only).
  size_t MemoryPosition() const { return memPos_; }

 private:
  enum class Kind { kStore, kMemory, kFile };
  Kind kind_ = Kind::kMemory;
  TAppStore* store_ = nullptr;
  const uint8_t* mem_ = nullptr;
  size_t memSize_ = 0;
  size_t memPos_ = 0;
  std::FILE* file_ = nullptr;
};

bool ReadRaw(TRecordSource& src, void* destination, size_t count);
bool ReadU8(TRecordSource& src, uint8_t& value);
bool ReadU16(TRecordSource& src, uint16_t& value);
bool ReadI16(TRecordSource& src, int16_t& value);
bool ReadU32(TRecordSource& src, uint32_t& value);
bool ReadI32(TRecordSource& src, int32_t& value);
bool ReadU64(TRecordSource& src, uint64_t& value);
bool ReadF64(TRecordSource& src, double& value);
bool ReadBool32(TRecordSource& src, bool& value);
bool ReadItemId(TRecordSource& src, TItemId& id);
// 32-bit length L, then L bytes; the text up to its first NUL, cut to `maximum`.
bool ReadShortText(TRecordSource& src, std::string& text, size_t maximum);
// 32-bit length L, then L bytes; the text up to its first NUL.
bool ReadLongText(TRecordSource& src, std::string& text);

}  // namespace kq::kb
