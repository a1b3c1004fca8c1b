#include "platform/jpeg_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

// clang-format off
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>
// clang-format on

#include "platform/paths.h"

namespace kq::platform {
namespace {

// libjpeg reports errors through a callback that must not return; it jumps
// back into Compress instead of ending the process.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void OnMessage(j_common_ptr) {}  // warnings are not printed

// Only plain C objects live in this frame, so the jump skips no destructor.
bool Compress(const Picture& picture, std::FILE* file, ErrorManager& errors) {
  jpeg_compress_struct info{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.output_message = OnMessage;
  errors.message[0] = '\0';
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = picture.Width();
  info.image_height = picture.Height();
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // libjpeg only reads the rows it is given.
    JSAMPROW row = const_cast<JSAMPROW>(picture.Row(info.next_scanline));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

bool WriteJpegFile(const Picture& picture, const std::string& path, std::string& error) {
  error.clear();
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (!file) {
    error = "cannot create " + NativePathForMessage(path) + ": " + std::strerror(errno);
    return false;
  }
  ErrorManager errors;
  bool ok = Compress(picture, file, errors);
  if (!ok) error = "JPEG encoding of " + NativePathForMessage(path) + " failed: " + errors.message;
  // Only a regular file is ours to remove after a failure; a device or pipe
  // named by the path stays.
  struct stat st;
  const bool regular = fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
  const bool flushed = std::ferror(file) == 0;
  if (std::fclose(file) != 0 || !flushed) {
    if (ok) error = "cannot write " + NativePathForMessage(path);
    ok = false;
  }
  if (!ok && regular) std::remove(path.c_str());
  return ok;
}

}  // namespace kq::platform
