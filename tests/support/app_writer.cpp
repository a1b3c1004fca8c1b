/*
 * Turns values into little-endian bytes and lays numbered records out as an application file. The
 * wider number writers of ByteWriter split their value down to U8, and each returns the writer so
 * that calls can be chained. AppFileWriter gathers records and headers; Build arranges them
 * without changing the writer, and WriteFile puts the result on disk.
 */
#include "tests/support/app_writer.h"

#include <cstring>
#include <fstream>

#include "server/kb/store/app_store.h"

namespace kq::testing {

ByteWriter& ByteWriter::U8(uint8_t v) {
  bytes_ += static_cast<char>(v);
  return *this;
}

ByteWriter& ByteWriter::U16(uint16_t v) {
  // The low byte goes first: 0x1234 becomes 34 12.
  return U8(v & 0xFF).U8(v >> 8);
}

ByteWriter& ByteWriter::U32(uint32_t v) {
  return U16(v & 0xFFFF).U16(v >> 16);
}

ByteWriter& ByteWriter::U64(uint64_t v) {
  return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32));
}

ByteWriter& ByteWriter::F64(double v) {
  uint64_t bits;
  // Copies the bit pattern; a cast would convert the value and lose its fraction.
  std::memcpy(&bits, &v, sizeof bits);
  return U64(bits);
}

ByteWriter& ByteWriter::Text(const std::string& s) {
  U32(static_cast<uint32_t>(s.size()));
  bytes_ += s;
  return *this;
}

ByteWriter& ByteWriter::Raw(const std::string& bytes) {
  bytes_ += bytes;
  return *this;
}

void AppFileWriter::SetModules(const std::vector<StoreModule>& modules) {
  std::string text = "RKM:" + std::to_string(modules.size()) + ";";
  for (const auto& m : modules) text += m.name + "(" + kb::ItemIdToText(m.id) + ");";
  moduleHeader_ = text;
}

std::string AppFileWriter::Build() const {
  std::string out;
  if (moduleHeader_) {
    // Cut or zero-filled to a fixed size, so what follows starts at a known offset.
    std::string h = moduleHeader_->substr(0, kb::kModuleHeaderSize);
    h.resize(kb::kModuleHeaderSize, '\0');
    out += h;
  }
  if (debugHeader_) {
    std::string h = debugHeader_->substr(0, kb::kDebugHeaderSize);
    h.resize(kb::kDebugHeaderSize, '\0');
    out += h;
  }

  // With the index first, the records start after the blocks it fills.
  const size_t indexBytes = kb::kIndexBlockMapSize + 4 + 12 * records_.size();
  const size_t indexBlocks = (indexBytes + kb::kStoreBlockSize - 1) / kb::kStoreBlockSize;
  const size_t firstRecordBlock = indexFirst_ ? indexBlocks : 0;

  std::string blocks;
  ByteWriter index;
  index.Zeros(kb::kIndexBlockMapSize).U32(static_cast<uint32_t>(records_.size()));
  size_t left = records_.size();
  for (const auto& [id, bytes] : records_) {
    // Counted from the store's first block; the headers in front are not included.
    uint32_t firstBlock =
        static_cast<uint32_t>(firstRecordBlock + blocks.size() / kb::kStoreBlockSize);
    index.I32(id).U32(firstBlock).U32(static_cast<uint32_t>(bytes.size()));
    // An empty record still takes one block.
    size_t used =
        bytes.empty() ? 1 : (bytes.size() + kb::kStoreBlockSize - 1) / kb::kStoreBlockSize;
    std::string padded = bytes;
    // Only the last record may stay unpadded: the block numbers are computed from whole blocks.
    if (!(indexFirst_ && --left == 0)) padded.resize(used * kb::kStoreBlockSize, '\0');
    blocks += padded;
  }
  uint32_t indexBlock =
      indexFirst_ ? 0 : static_cast<uint32_t>(blocks.size() / kb::kStoreBlockSize);
  if (indexFirst_) {
    std::string paddedIndex = index.bytes();
    paddedIndex.resize(indexBlocks * kb::kStoreBlockSize, '\0');
    blocks = paddedIndex + blocks;
  }

  ByteWriter header;
  header.U32(kb::kStoreMagic).U8(version_).U32(indexBlock);
  out += header.bytes();
  out += blocks;
  if (!indexFirst_) out += index.bytes();
  return out;
}

bool AppFileWriter::WriteFile(const std::string& path) const {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  std::string bytes = Build();
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here lets an error held back by buffering reach the result.
  return static_cast<bool>(f.flush());
}

}  // namespace kq::testing
