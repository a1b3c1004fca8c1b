#include "platform/jpeg_writer.h"

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

// clang-format off
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>
// clang-format on

#include "platform/paths.h"
#include "platform/whole_files.h"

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
  // Encoded in memory first: the file is then replaced whole or not at all.
  char* bytes = nullptr;
  size_t size = 0;
  std::FILE* memory = open_memstream(&bytes, &size);
  if (!memory) {
    error = "cannot encode " + NativePathForMessage(path) + ": " + ErrnoText(errno);
    return false;
  }
  ErrorManager errors;
  bool ok = Compress(picture, memory, errors);
  if (!ok) error = "JPEG encoding of " + NativePathForMessage(path) + " failed: " + errors.message;
  if ((std::fclose(memory) != 0) && ok) {
    error = "cannot encode " + NativePathForMessage(path) + ": " + ErrnoText(errno);
    ok = false;
  }
  std::string why;
  if (ok && !WriteWholeFile(path, std::string_view(bytes, size), &why)) {
    error = "cannot write " + NativePathForMessage(path) + ": " + why;
    ok = false;
  }
  std::free(bytes);
  return ok;
}

}  // namespace kq::platform
