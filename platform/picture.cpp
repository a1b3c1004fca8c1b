/*
 * Turns BMP bytes into immutable top-down RGB pictures and gives out numeric handles for them. The
 * parser checks headers, size, compression, masks and palette and collects them in a layout; only
 * then does the decoder allocate the pixels and fill them, from plain rows or a run-length stream.
 * MakePicture checks the result once more and wraps it. ReadBmp keeps exceptions from leaving the
 * parser, and ReadDialogBmp puts a narrower header test in front of it. Handles live in one
 * registry behind a mutex, which holds a reference to each picture until its id is forgotten.
 */
#include "platform/picture.h"

#include <array>
#include <bit>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

namespace kq::platform {
namespace {

constexpr size_t kFileHeaderSize = 14;

// Compression codes of the info header.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;

// Little-endian. Each char goes through uint8_t first, since a signed char of 0x80 or more would
// fill the upper bits with ones. The index is not checked here: callers make sure that both bytes
// exist.
uint16_t U16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                               (static_cast<uint8_t>(b[at + 1]) << 8));
}

uint32_t U32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(U16(b, at)) | (static_cast<uint32_t>(U16(b, at + 2)) << 16);
}

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

// One colour channel of a bit-field pixel, scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // Derives shift and width from the mask: 0x03E0 gives shift 5 and 5 bits, and 0x03E0 >> 5 is
  // 0x1F, as five side-by-side bits must be. 0x05 has two bits but is not 3, so it is refused. A
  // full 32-bit mask is handled apart because shifting a 32-bit value by 32 is undefined.
  bool Set(uint32_t m) {
    mask = m;
    if (m == 0) return false;
    shift = std::countr_zero(m);
    bits = std::popcount(m);
    // Only contiguous masks: the bits of one channel side by side.
    return (m >> shift) == (bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1);
  }
  // Needs a mask that Set accepted: with bits at 0 the division below would be by zero.
  uint8_t Of(uint32_t pixel) const {
    uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    uint32_t max = (1u << bits) - 1;
    // Adding max / 2 rounds to the nearest value. For 5 bits, 16 becomes (4080 + 15) / 31 = 132
    // and 31 becomes 255, so full intensity stays full.
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

// What the headers say, in one form for all header sizes. By the time the decoder sees it, width
// and height are non-zero and within the picture bounds, and the sign of the stored height has
// moved into topDown. An imageSize of 0 means not given.
struct BmpLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  bool topDown = false;
  uint16_t bitCount = 0;
  uint32_t compression = kBiRgb;
  uint32_t imageSize = 0;
  std::vector<Rgb> palette;
  Channel red, green, blue;
};

// Keeps a reference to the layout and a view of the bytes, so both must outlive it. It relies on
// the parser for a valid combination of bit count and compression and checks only the amount of
// pixel data.
class Decoder {
 public:
  Decoder(const BmpLayout& layout, std::string_view data) : l_(layout), data_(data) {}

  bool Decode(std::vector<uint8_t>& out, std::string& error) {
    // The zero fill is what makes pixels skipped by a run-length stream black. The product is
    // taken in 64 bits, and the picture bounds keep it to about 100 million bytes.
    out.assign(uint64_t{l_.width} * l_.height * 3, 0);
    switch (l_.compression) {
      case kBiRle8:
      case kBiRle4:
        return DecodeRle(out, error);
      default:
        return DecodeRows(out, error);
    }
  }

 private:
  Rgb PaletteColour(uint32_t index) const {
    // Windows shows indices beyond the palette as black.
    return index < l_.palette.size() ? l_.palette[index] : Rgb{};
  }

  // Row y counted from the top of the picture.
  static void Put(std::vector<uint8_t>& out, uint32_t width, uint32_t y, uint32_t x, Rgb c) {
    // Neither coordinate is checked here; the row loops and the fits test keep them inside the
    // picture.
    size_t at = (size_t{y} * width + x) * 3;
    out[at] = c.r;
    out[at + 1] = c.g;
    out[at + 2] = c.b;
  }

  bool DecodeRows(std::vector<uint8_t>& out, std::string& error) {
    const uint64_t bitsPerRow = uint64_t{l_.width} * l_.bitCount;
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, so (72 + 31) / 32 * 4 = 12
    // bytes for 9 used. Two such rows need 12 + 9 = 21 bytes.
    const uint64_t stride = (bitsPerRow + 31) / 32 * 4;
    // The last row's padding may be left off.
    const uint64_t needed = stride * (l_.height - 1) + (bitsPerRow + 7) / 8;
    if (needed > data_.size()) {
      error = "BMP pixel data cut short: " + std::to_string(needed) + " bytes needed, " +
              std::to_string(data_.size()) + " present";
      return false;
    }
    for (uint32_t row = 0; row < l_.height; ++row) {
      // Rows are normally stored from the bottom up: in a picture of height 3, stored row 0 goes
      // to y = 2.
      const uint32_t y = l_.topDown ? row : l_.height - 1 - row;
      const size_t base = static_cast<size_t>(stride * row);
      for (uint32_t x = 0; x < l_.width; ++x) Put(out, l_.width, y, x, PixelAt(base, x));
    }
    return true;
  }

  Rgb PixelAt(size_t base, uint32_t x) const {
    switch (l_.bitCount) {
      case 1:
      case 4:
      case 8: {
        const uint64_t bit = uint64_t{x} * l_.bitCount;
        const uint8_t byte = static_cast<uint8_t>(data_[base + bit / 8]);
        // The leftmost pixel sits in the highest bits. With 4 bits per pixel, x = 2 starts at bit
        // 8 and takes shift 4, the high half of byte 1; x = 3 takes shift 0, the low half.
        const int shift = 8 - l_.bitCount - static_cast<int>(bit % 8);
        return PaletteColour((byte >> shift) & ((1u << l_.bitCount) - 1));
      }
      case 16: {
        const uint32_t v = U16(data_, base + size_t{x} * 2);
        return {l_.red.Of(v), l_.green.Of(v), l_.blue.Of(v)};
      }
      case 24: {
        const size_t at = base + size_t{x} * 3;
        // The file stores blue, green, red; the picture wants red first.
        return {static_cast<uint8_t>(data_[at + 2]), static_cast<uint8_t>(data_[at + 1]),
                static_cast<uint8_t>(data_[at])};
      }
      // Only 32 bits can arrive here, as the parser refuses other counts.
      default: {
        const uint32_t v = U32(data_, base + size_t{x} * 4);
        return {l_.red.Of(v), l_.green.Of(v), l_.blue.Of(v)};
      }
    }
  }

  // Run-length streams describe the picture from the bottom row up; pixels
  // that a delta or an early end skips stay black. A run, an absolute block or
  // a delta that reaches past the picture refuses the whole file.
  bool DecodeRle(std::vector<uint8_t>& out, std::string& error) {
    const bool four = l_.compression == kBiRle4;
    std::string_view s = data_;
    // A stated size ends the stream there, even when more bytes follow; with 0 it may use all the
    // remaining data.
    if (l_.imageSize != 0) {
      if (l_.imageSize > s.size()) {
        error = "BMP run-length data cut short";
        return false;
      }
      s = s.substr(0, l_.imageSize);
    }
    uint64_t x = 0, y = 0;  // y counts from the bottom row
    const uint32_t w = l_.width, h = l_.height;
    // Draws at the cursor and moves it right, without wrapping to the next row. The fits test has
    // to come first, for the whole run.
    auto put = [&](uint32_t index) {
      Put(out, w, h - 1 - static_cast<uint32_t>(y), static_cast<uint32_t>(x++),
          PaletteColour(index));
    };
    // The cursor itself may rest just past the end of a row or above the top row, as it does after
    // a full row or the last end-of-line mark. So the bounds are tested only when pixels are about
    // to be drawn.
    auto fits = [&](uint64_t count) {
      if (y >= h || x + count > w) {
        error = "BMP run-length data reaches past the picture";
        return false;
      }
      return true;
    };
    size_t at = 0;
    // Codes come in pairs of bytes; a single byte left at the end is ignored.
    while (at + 2 <= s.size()) {
      const uint8_t count = static_cast<uint8_t>(s[at]);
      const uint8_t value = static_cast<uint8_t>(s[at + 1]);
      at += 2;
      if (count > 0) {  // a run of one index, or of two alternating ones
        if (!fits(count)) return false;
        // In RLE4 the two halves of the byte take turns, high half first: count 5 with value 0x12
        // draws 1, 2, 1, 2, 1.
        for (uint32_t i = 0; i < count; ++i)
          put(four ? (i % 2 ? value & 0x0F : value >> 4) : value);
        continue;
      }
      switch (value) {
        case 0:  // end of line
          x = 0;
          ++y;
          break;
        case 1:  // end of picture
          return true;
        case 2: {  // delta
          if (at + 2 > s.size()) {
            error = "BMP run-length delta cut short";
            return false;
          }
          // Both offsets are unsigned, so a delta moves only right and up and never back over
          // drawn pixels.
          x += static_cast<uint8_t>(s[at]);
          y += static_cast<uint8_t>(s[at + 1]);
          at += 2;
          // Equality is allowed: the cursor may stand just past the edge as long as nothing is
          // drawn there.
          if (x > w || y > h) {
            error = "BMP run-length delta reaches past the picture";
            return false;
          }
          break;
        }
        default: {  // absolute block of `value` indices, padded to a 16-bit boundary
          // Five RLE4 indices take 3 bytes and are padded to 4; three RLE8 indices also take 3 and
          // are padded to 4. The padding must be present as well, even in the last block.
          const size_t bytes = four ? (value + 1u) / 2 : value;
          const size_t padded = (bytes + 1) & ~size_t{1};
          if (padded > s.size() - at) {
            error = "BMP run-length block cut short";
            return false;
          }
          if (!fits(value)) return false;
          for (uint32_t i = 0; i < value; ++i) {
            const uint8_t b = static_cast<uint8_t>(s[at + (four ? i / 2 : i)]);
            put(four ? (i % 2 ? b & 0x0F : b >> 4) : b);
          }
          at += padded;
        }
      }
    }
    return true;  // a stream without its end mark ends where the bytes do
  }

  const BmpLayout& l_;
  std::string_view data_;
};

// Each check here protects the reads after it, so their order matters: a field is read only once
// the bytes holding it are known to exist. Allocations may throw, which ReadBmp catches.
PictureRef ReadBmpUnguarded(std::string_view bytes, std::string& error) {
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
    error = "not a BMP file (no \"BM\" signature)";
    return nullptr;
  }
  // 18 bytes cover the file header and the size field of the info header, which decides how much
  // more must be there.
  if (bytes.size() < kFileHeaderSize + 4) {
    error = "BMP file header cut short";
    return nullptr;
  }
  // A stated file size of 0 means "not given"; a larger one than the bytes
  // present means the file was cut.
  const uint32_t fileSize = U32(bytes, 2);
  if (fileSize > bytes.size()) {
    error = "BMP file size " + std::to_string(fileSize) + " beyond the " +
            std::to_string(bytes.size()) + " bytes present";
    return nullptr;
  }
  // Bytes after the stated size are dropped, so later bounds are measured against that size. It
  // may be as small as 1, which is why the minimum is tested again.
  if (fileSize != 0) bytes = bytes.substr(0, fileSize);
  if (bytes.size() < kFileHeaderSize + 4) {
    error = "BMP file size " + std::to_string(fileSize) + " too small for its headers";
    return nullptr;
  }
  const uint32_t pixelOffset = U32(bytes, 10);

  const uint32_t infoSize = U32(bytes, kFileHeaderSize);
  if (infoSize != 12 && infoSize != 40 && infoSize != 108 && infoSize != 124) {
    error = "unsupported BMP info header of " + std::to_string(infoSize) + " bytes";
    return nullptr;
  }
  if (kFileHeaderSize + infoSize > bytes.size()) {
    error = "BMP info header cut short";
    return nullptr;
  }
  const size_t h = kFileHeaderSize;
  BmpLayout l;
  uint64_t paletteStart = kFileHeaderSize + infoSize;
  int paletteEntrySize = 4;
  uint32_t coloursUsed = 0;
  uint16_t planes = 0;
  int64_t height = 0;
  // The 12-byte header has unsigned 16-bit sides, so such a picture is never top-down. It has no
  // compression field either, leaving the layout at uncompressed, and its palette entries are 3
  // bytes instead of 4.
  if (infoSize == 12) {
    l.width = U16(bytes, h + 4);
    height = U16(bytes, h + 6);
    planes = U16(bytes, h + 8);
    l.bitCount = U16(bytes, h + 10);
    paletteEntrySize = 3;
    if (l.bitCount != 1 && l.bitCount != 4 && l.bitCount != 8 && l.bitCount != 24) {
      error = "unsupported BMP bit count " + std::to_string(l.bitCount);
      return nullptr;
    }
  } else {
    // Sides are signed here. A negative width is refused, while a negative height marks rows
    // stored from the top down.
    const int32_t width = static_cast<int32_t>(U32(bytes, h + 4));
    height = static_cast<int32_t>(U32(bytes, h + 8));
    planes = U16(bytes, h + 12);
    l.bitCount = U16(bytes, h + 14);
    l.compression = U32(bytes, h + 16);
    l.imageSize = U32(bytes, h + 20);
    coloursUsed = U32(bytes, h + 32);
    if (width <= 0) {
      error = "BMP width " + std::to_string(width) + " is not positive";
      return nullptr;
    }
    l.width = static_cast<uint32_t>(width);
  }
  if (height < 0) {
    l.topDown = true;
    height = -height;  // 64 bits: the most negative 32-bit height negates safely
  }
  if (planes != 1) {
    error = "BMP plane count " + std::to_string(planes) + " is not 1";
    return nullptr;
  }
  // This must come before the decoder allocates. 16384 x 2048 is exactly the pixel limit and
  // passes; 16384 x 16384 passes the side test but not the pixel test.
  if (l.width == 0 || height == 0 || l.width > kMaxPictureSide || height > kMaxPictureSide ||
      uint64_t{l.width} * static_cast<uint64_t>(height) > kMaxPicturePixels) {
    error = "BMP size " + std::to_string(l.width) + " x " + std::to_string(height) +
            " is empty or too large";
    return nullptr;
  }
  l.height = static_cast<uint32_t>(height);

  switch (l.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      error = "unsupported BMP bit count " + std::to_string(l.bitCount);
      return nullptr;
  }
  // Each run-length form goes with one bit count, and bit fields with 16 or 32. The decoder picks
  // its path by these two values without testing them again.
  const bool compressionFits =
      l.compression == kBiRgb || (l.compression == kBiRle8 && l.bitCount == 8) ||
      (l.compression == kBiRle4 && l.bitCount == 4) ||
      (l.compression == kBiBitfields && (l.bitCount == 16 || l.bitCount == 32));
  if (!compressionFits) {
    error = "unsupported BMP compression " + std::to_string(l.compression) + " for " +
            std::to_string(l.bitCount) + " bits per pixel";
    return nullptr;
  }
  if (l.topDown && (l.compression == kBiRle8 || l.compression == kBiRle4)) {
    error = "a run-length BMP cannot be stored top-down";
    return nullptr;
  }

  // Colour masks: given for bit fields (after a 40-byte header, inside the
  // larger ones), fixed otherwise.
  if (l.compression == kBiBitfields) {
    // The masks start at file offset 54 for all these header sizes. After a 40-byte header they
    // lie outside it, so the palette start moves from 54 to 66 and the length is tested again; in
    // the larger headers the info header check already covers them.
    size_t at = h + 40;
    if (infoSize == 40) {
      paletteStart += 12;
      if (paletteStart > bytes.size()) {
        error = "BMP colour masks cut short";
        return nullptr;
      }
    }
    if (!l.red.Set(U32(bytes, at)) || !l.green.Set(U32(bytes, at + 4)) ||
        !l.blue.Set(U32(bytes, at + 8))) {
      error = "BMP colour mask is empty or not contiguous";
      return nullptr;
    }
  } else if (l.bitCount == 16) {
    // Without given masks, 16 bits hold 5 each for red, green and blue; the top bit is ignored.
    l.red.Set(0x7C00);
    l.green.Set(0x03E0);
    l.blue.Set(0x001F);
  } else if (l.bitCount == 32) {
    l.red.Set(0x00FF0000);
    l.green.Set(0x0000FF00);
    l.blue.Set(0x000000FF);
  }

  // Above 8 bits pixels carry their own colours, so a stated colour count is ignored and no
  // palette is read.
  if (l.bitCount <= 8) {
    const uint32_t most = 1u << l.bitCount;
    if (coloursUsed > most) {
      error = "BMP palette of " + std::to_string(coloursUsed) + " colours for " +
              std::to_string(l.bitCount) + " bits per pixel";
      return nullptr;
    }
    // A count of 0 means the full palette. With 8 bits and a 40-byte header that is 256 entries of
    // 4 bytes, ending at 54 + 1024 = 1078, and the pixel offset may not be lower.
    const uint32_t count = coloursUsed == 0 ? most : coloursUsed;
    const uint64_t paletteEnd = paletteStart + uint64_t{count} * paletteEntrySize;
    if (paletteEnd > bytes.size() || paletteEnd > pixelOffset) {
      error = "BMP palette of " + std::to_string(count) + " colours cut short";
      return nullptr;
    }
    l.palette.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t at = static_cast<size_t>(paletteStart + uint64_t{i} * paletteEntrySize);
      l.palette[i] = {static_cast<uint8_t>(bytes[at + 2]), static_cast<uint8_t>(bytes[at + 1]),
                      static_cast<uint8_t>(bytes[at])};
    }
  }
  // A gap between the headers and the pixels is allowed, an overlap is not. At least one byte must
  // follow the offset, which also keeps the substr below within range.
  if (pixelOffset < paletteStart || pixelOffset >= bytes.size()) {
    error = "BMP pixel offset " + std::to_string(pixelOffset) + " outside the data";
    return nullptr;
  }

  std::vector<uint8_t> rgb;
  Decoder decoder(l, bytes.substr(pixelOffset));
  if (!decoder.Decode(rgb, error)) return nullptr;
  return MakePicture(l.width, l.height, std::move(rgb));
}

// The bitmap handles.
struct Registry {
  // Guards both the map and the counter, so that picking an id and entering it are one step.
  std::mutex mutex;
  std::unordered_map<uint32_t, PictureRef> pictures;
  uint32_t next = 1;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // lives until the process ends
  return *registry;
}

}  // namespace

// The one place that creates a Picture. The constructor is private and open only to this friend,
// so std::make_shared could not call it. Sizes are multiplied in 64 bits, where bounded sides
// cannot overflow.
PictureRef MakePicture(uint32_t width, uint32_t height, std::vector<uint8_t> rgb) {
  if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
      uint64_t{width} * height > kMaxPicturePixels || rgb.size() != uint64_t{width} * height * 3)
    return nullptr;
  return PictureRef(new Picture(width, height, std::move(rgb)));
}

// Whatever the parser throws ends here as a reason text and a null result; its half-filled buffers
// are freed on the way out.
PictureRef ReadBmp(std::string_view bytes, std::string& error) {
  error.clear();
  try {
    return ReadBmpUnguarded(bytes, error);
  } catch (const std::bad_alloc&) {
    error = "out of memory reading a BMP file";
  } catch (...) {
    error = "BMP file could not be read";
  }
  return nullptr;
}

PictureRef ReadDialogBmp(std::string_view bytes, std::string& error) {
  error.clear();
  if (bytes.size() < kFileHeaderSize || bytes[0] != 'B' || bytes[1] != 'M') {
    error = "not a BMP file (no \"BM\" signature)";
    return nullptr;
  }
  // 30 bytes reach through the bit count at offset 28, the last field read here; ReadBmp checks
  // the rest.
  if (bytes.size() < kFileHeaderSize + 16) {
    error = "BMP info header cut short";
    return nullptr;
  }
  const uint32_t infoSize = U32(bytes, kFileHeaderSize);
  const uint16_t bitCount = U16(bytes, kFileHeaderSize + 14);
  // A bit count of 0 or 5 passes this test and is refused later by ReadBmp. After a 12-byte header
  // the bit count read above is not a real field, but the header size alone refuses such a file.
  if (infoSize != 40 || bitCount > 24) {
    error = "BMP with a " + std::to_string(infoSize) + "-byte info header and " +
            std::to_string(bitCount) + " bits per pixel is not shown";
    return nullptr;
  }
  return ReadBmp(bytes, error);
}

// The same picture registered twice gets two ids, each holding its own reference, so forgetting
// one leaves the other valid.
uint32_t RegisterPicture(PictureRef picture) {
  if (!picture) return 0;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Ids go up and wrap past 0, skipping those still in use.
  if (r.pictures.size() >= 0xFFFFFFFEu) return 0;
  while (r.next == 0 || r.pictures.count(r.next)) ++r.next;
  // After 0xFFFFFFFF the counter becomes 0, which the loop above steps over on the next call. The
  // size test before that loop guarantees a free id, so the search ends.
  const uint32_t id = r.next++;
  r.pictures.emplace(id, std::move(picture));
  return id;
}

// The reference is copied under the lock, so the caller's picture stays alive even if its id is
// forgotten right afterwards.
PictureRef FindPicture(uint32_t id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.pictures.find(id);
  return it == r.pictures.end() ? nullptr : it->second;
}

// Id 0 is never in the map, so a PictureHandle made from a null picture can call this without a
// test.
void ForgetPicture(uint32_t id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.pictures.erase(id);
}

}  // namespace kq::platform
