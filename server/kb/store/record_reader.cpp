/*
 * Gives the record loaders one sequential reader over three kinds of input: the store, a memory
 * buffer or an open file. The field readers all end in TRecordSource::Read and assemble integers
 * from single bytes, so the result does not depend on the byte order of the machine. A source does
 * not own its input, which must outlive it. Store and file sources keep no position of their own
 * and move that of the underlying object.
 */
#include "server/kb/store/record_reader.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace kq::kb {

TRecordSource TRecordSource::FromStore(TAppStore& store) {
  TRecordSource s;
  s.kind_ = Kind::kStore;
  s.store_ = &store;
  return s;
}

TRecordSource TRecordSource::FromMemory(const void* data, size_t size) {
  TRecordSource s;
  s.kind_ = Kind::kMemory;
  s.mem_ = static_cast<const uint8_t*>(data);
  // A null buffer counts as empty, whatever size was passed.
  s.memSize_ = data ? size : 0;
  return s;
}

TRecordSource TRecordSource::FromFile(std::FILE* file) {
  TRecordSource s;
  s.kind_ = Kind::kFile;
  s.file_ = file;
  return s;
}

bool TRecordSource::Read(void* destination, size_t count) {
  if (count == 0) return true;
  switch (kind_) {
    case Kind::kStore:
      return ReadStoreBytes(*store_, destination, count) == count;
    case Kind::kMemory:
      // Comparing with the difference avoids an overflow of memPos_ + count. With 10 bytes and
      // position 8, a count of 3 exceeds 2, so the read fails and the position stays at 8.
      if (count > memSize_ - memPos_) return false;
      std::memcpy(destination, mem_ + memPos_, count);
      memPos_ += count;
      return true;
    case Kind::kFile:
      return file_ && std::fread(destination, 1, count, file_) == count;
  }
  return false;
}

bool TRecordSource::Skip(uint64_t count) {
  // Checked up front because a file seek past the end would succeed and hide the short record.
  if (count > Remaining()) return false;
  switch (kind_) {
    case Kind::kStore:
      SeekStore(*store_, StorePosition(*store_) + static_cast<int64_t>(count));
      return true;
    case Kind::kMemory:
      memPos_ += static_cast<size_t>(count);
      return true;
    case Kind::kFile:
      return fseeko(file_, static_cast<off_t>(count), SEEK_CUR) == 0;
  }
  return false;
}

uint64_t TRecordSource::Remaining() const {
  switch (kind_) {
    case Kind::kStore:
      return static_cast<uint64_t>(StoreRemaining(*store_));
    case Kind::kMemory:
      return memSize_ - memPos_;
    case Kind::kFile: {
      if (!file_) return 0;
      struct stat st {};
      off_t pos = ftello(file_);
      // An input without a position, such as a pipe, reports 0 bytes left, so length-prefixed
      // texts of non-zero length fail on it.
      if (pos < 0 || fstat(fileno(file_), &st) != 0 || st.st_size < pos) return 0;
      return static_cast<uint64_t>(st.st_size - pos);
    }
  }
  return 0;
}

bool ReadRaw(TRecordSource& src, void* destination, size_t count) {
  return src.Read(destination, count);
}

bool ReadU8(TRecordSource& src, uint8_t& value) {
  return src.Read(&value, 1);
}

bool ReadU16(TRecordSource& src, uint16_t& value) {
  uint8_t b[2];
  if (!src.Read(b, 2)) return false;
  value = static_cast<uint16_t>(b[0] | b[1] << 8);
  return true;
}

bool ReadI16(TRecordSource& src, int16_t& value) {
  uint16_t v;
  if (!ReadU16(src, v)) return false;
  value = static_cast<int16_t>(v);
  return true;
}

bool ReadU32(TRecordSource& src, uint32_t& value) {
  uint8_t b[4];
  if (!src.Read(b, 4)) return false;
  // The casts come before the shifts because a byte of 128 or more shifted by 24 would not fit a
  // signed int.
  value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

bool ReadI32(TRecordSource& src, int32_t& value) {
  uint32_t v;
  if (!ReadU32(src, v)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool ReadU64(TRecordSource& src, uint64_t& value) {
  uint32_t lo, hi;
  // The low half is stored first, and || keeps the two reads in that order.
  if (!ReadU32(src, lo) || !ReadU32(src, hi)) return false;
  value = uint64_t(hi) << 32 | lo;
  return true;
}

bool ReadF64(TRecordSource& src, double& value) {
  uint64_t bits;
  if (!ReadU64(src, bits)) return false;
  std::memcpy(&value, &bits, sizeof value);
  return true;
}

bool ReadBool32(TRecordSource& src, bool& value) {
  uint32_t v;
  if (!ReadU32(src, v)) return false;
  value = v != 0;
  return true;
}

bool ReadItemId(TRecordSource& src, TItemId& id) {
  return ReadI32(src, id.a) && ReadI32(src, id.b) && ReadI32(src, id.c);
}

bool ReadLongText(TRecordSource& src, std::string& text) {
  uint32_t length;
  if (!ReadU32(src, length)) return false;
  // Stops a damaged length from causing a huge allocation.
  if (length > src.Remaining()) return false;
  std::string bytes(length, '\0');
  if (!src.Read(bytes.data(), length)) return false;
  // The source has already moved past all the stored bytes: length 5 with "ab", NUL, "cd" gives
  // "ab", and the next field starts after "cd".
  bytes.resize(strnlen(bytes.data(), bytes.size()));
  text = std::move(bytes);
  return true;
}

bool ReadShortText(TRecordSource& src, std::string& text, size_t maximum) {
  if (!ReadLongText(src, text)) return false;
  // Cuts only the result; a stored text of 60 bytes with a maximum of 40 still consumes all 60.
  if (text.size() > maximum) text.resize(maximum);
  return true;
}

}  // namespace kq::kb
