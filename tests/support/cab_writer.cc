/*
 * Writes a one-folder cabinet into a string. The data of all entries is joined into one stream and
 * cut into blocks, independently of where files begin and end. The file records are built next,
 * since their total length fixes where the first data block starts. Header, folder record, file
 * records and checksummed blocks then follow in that order, and the total size is patched in last.
 */
#include "tests/support/cab_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace kq::testing {

namespace {

constexpr size_t kFrame = 32768;  // uncompressed bytes of one data block

void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}

void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xffff);
  Put16(s, v >> 16);
}

// Overwrites four bytes in place, so the length and all later offsets stay as they are; the bytes
// must already exist.
void Set32(std::string& s, size_t at, uint32_t v) {
  std::string b;
  Put32(b, v);
  s.replace(at, 4, b);
}

// XORs little-endian 32-bit words into sum, so a call can carry on from an earlier result.
// Left-over bytes go the other way round, the first one highest: three bytes a, b, c count as a <<
// 16 | b << 8 | c.
uint32_t Checksum(const unsigned char* data, size_t bytes, uint32_t sum) {
  size_t words = bytes / 4;
  for (size_t i = 0; i < words; ++i, data += 4)
    sum ^= data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
  uint32_t rest = 0;
  switch (bytes & 3) {
    case 3:
      rest |= static_cast<uint32_t>(*data++) << 16;
      [[fallthrough]];
    case 2:
      rest |= static_cast<uint32_t>(*data++) << 8;
      [[fallthrough]];
    case 1:
      rest |= *data;
      break;
    default:
      break;
  }
  return sum ^ rest;
}

// One MSZIP block: "CK" and a complete raw deflate stream of the frame.
std::string MszipBlock(const std::string& frame) {
  z_stream z{};
  // Negative window bits make zlib write raw deflate data, without its own header and trailer.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound gives room for the worst case, so a single Z_FINISH call can complete the stream.
  // The 2 extra bytes are for the "CK" mark.
  std::string out(deflateBound(&z, frame.size()) + 2, '\0');
  out[0] = 'C';
  out[1] = 'K';
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(frame.data()));
  z.avail_in = static_cast<uInt>(frame.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data() + 2);
  z.avail_out = static_cast<uInt>(out.size() - 2);
  int rc = deflate(&z, Z_FINISH);
  // Released before the result is checked, so the throw below does not leak zlib's state.
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(2 + z.total_out);
  return out;
}

}  // namespace

std::string WriteCabinet(const std::vector<CabEntry>& entries, CabCompression compression) {
  std::string stream;
  for (const CabEntry& e : entries) stream += e.data;

  std::vector<std::string> blocks;
  std::vector<uint16_t> uncompressed;
  // A stream of 40000 bytes gives blocks of 32768 and 7232 bytes; an empty stream gives none.
  for (size_t at = 0; at < stream.size(); at += kFrame) {
    std::string frame = stream.substr(at, kFrame);
    uncompressed.push_back(static_cast<uint16_t>(frame.size()));
    blocks.push_back(compression == CabCompression::kMszip ? MszipBlock(frame) : frame);
  }

  const size_t headerSize = 36, folderSize = 8;
  std::string files;
  uint32_t offset = 0;
  size_t listed = 0;
  for (const CabEntry& e : entries) {
    // The unlisted data still lies in the stream, so it moves the offsets: after 10 unlisted bytes
    // the next file starts at 10.
    if (e.unlisted) {
      offset += static_cast<uint32_t>(e.data.size());
      continue;
    }
    ++listed;
    // Declared values change only this record. The running offset keeps counting real data sizes,
    // so the records after it stay correct.
    Put32(files, e.declaredLength.value_or(static_cast<uint32_t>(e.data.size())));
    Put32(files, e.declaredOffset.value_or(offset));
    Put16(files, 0);       // folder
    Put16(files, 0x5a21);  // date: 2025-01-01
    Put16(files, 0);       // time
    Put16(files, 0x20);    // archive attribute
    files += e.name;
    files += '\0';
    offset += static_cast<uint32_t>(e.data.size());
  }
  // Counted from the start of the cabinet, so headerSize and folderSize must match the bytes
  // written below.
  size_t dataStart = headerSize + folderSize + files.size();

  std::string cab = "MSCF";
  Put32(cab, 0);
  Put32(cab, 0);  // cabinet size, set below
  Put32(cab, 0);
  Put32(cab, static_cast<uint32_t>(headerSize + folderSize));
  Put32(cab, 0);
  cab += '\x03';
  cab += '\x01';
  Put16(cab, 1);  // folders
  Put16(cab, static_cast<uint32_t>(listed));
  Put16(cab, 0);       // flags
  Put16(cab, 0x4b51);  // set id
  Put16(cab, 0);       // index in the set

  Put32(cab, static_cast<uint32_t>(dataStart));
  Put16(cab, static_cast<uint32_t>(blocks.size()));
  Put16(cab, compression == CabCompression::kMszip ? 1 : 0);
  cab += files;

  for (size_t i = 0; i < blocks.size(); ++i) {
    std::string sizes;
    Put16(sizes, static_cast<uint32_t>(blocks[i].size()));
    Put16(sizes, uncompressed[i]);
    auto* data = reinterpret_cast<const unsigned char*>(blocks[i].data());
    // The checksum covers the data and the two size fields, which is why the sizes are built
    // before the sum is written in front of them.
    uint32_t sum = Checksum(data, blocks[i].size(), 0);
    sum = Checksum(reinterpret_cast<const unsigned char*>(sizes.data()), 4, sum);
    Put32(cab, sum);
    cab += sizes;
    cab += blocks[i];
  }
  // The total is known only now; its field sits at 8, after the signature and one 32-bit zero.
  Set32(cab, 8, static_cast<uint32_t>(cab.size()));
  return cab;
}

}  // namespace kq::testing
