// Pictures held by dialog definitions: an immutable RGB image shared by every
// copy of a definition, read from BMP bytes that come from application files,
// and the opaque bitmap handles that runtime records hand to clients.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kq::platform {

// Bounds on what a picture may claim before anything is allocated: no side
// longer than kMaxPictureSide and no more than kMaxPicturePixels in all (a
// run-length stream of a few bytes can describe any size).
inline constexpr uint32_t kMaxPictureSide = 16384;
inline constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 25;

class Picture;
using PictureRef = std::shared_ptr<const Picture>;

class Picture {
 public:
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  // Width * Height * 3 bytes: red, green, blue per pixel, the top row first.
  const std::vector<uint8_t>& Pixels() const { return pixels_; }
  const uint8_t* Row(uint32_t y) const { return pixels_.data() + size_t{y} * width_ * 3; }

 private:
  friend PictureRef MakePicture(uint32_t width, uint32_t height, std::vector<uint8_t> rgb);
  Picture(uint32_t width, uint32_t height, std::vector<uint8_t> rgb)
      : width_(width), height_(height), pixels_(std::move(rgb)) {}

  uint32_t width_;
  uint32_t height_;
  std::vector<uint8_t> pixels_;
};

// A picture of the given size from top-down RGB bytes; nullptr when a side is
// 0 or beyond the bounds above, or the byte count is not width * height * 3.
PictureRef MakePicture(uint32_t width, uint32_t height, std::vector<uint8_t> rgb);

// Reads a BMP file (file header, then a 12, 40, 108 or 124-byte info header;
// 1, 4, 8, 16, 24 or 32 bits per pixel; uncompressed, bit fields, RLE8, RLE4).
// Returns nullptr with a reason in error when the bytes are not such a file or
// claim more than they hold. Never throws.
PictureRef ReadBmp(std::string_view bytes, std::string& error);

// Reads a BMP file that a dialog shows from disk: only the Windows 3 form
// with a 40-byte info header and at most 24 bits per pixel is accepted (any
// other BMP is refused with a reason); then as ReadBmp, so every offset and
// size is checked against the bytes and the size is bounded. Never throws.
PictureRef ReadDialogBmp(std::string_view bytes, std::string& error);

// Bitmap handles: opaque non-zero ids for registered pictures. An id stays
// valid and is never handed out again until it is forgotten; the owner of a
// picture forgets its ids when the picture goes. Each call to RegisterPicture
// gives a new id; a null picture gets 0. Thread-safe.
uint32_t RegisterPicture(PictureRef picture);
PictureRef FindPicture(uint32_t id);  // nullptr when not registered
void ForgetPicture(uint32_t id);      // nothing when not registered

// A registration held by the owner of a picture: the id is forgotten when
// the handle goes, so copies of the owner share one handle.
class PictureHandle {
 public:
  explicit PictureHandle(PictureRef picture) : id_(RegisterPicture(std::move(picture))) {}
  ~PictureHandle() { ForgetPicture(id_); }
  PictureHandle(const PictureHandle&) = delete;
  PictureHandle& operator=(const PictureHandle&) = delete;
  uint32_t Id() const { return id_; }

 private:
  uint32_t id_;
};
using PictureHandleRef = std::shared_ptr<const PictureHandle>;

}  // namespace kq::platform
