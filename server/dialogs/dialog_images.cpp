/*
 * Saves the pictures of a dialog as JPEG files named after the dialog and the bounds of the
 * picture's owner. SaveDialogImagesAsJpeg checks both names first, then ImageWriter walks the
 * property lists through nested controls and tab pages and stops at the first failure, leaving
 * earlier files in place. The reason for a failure is kept in error_ and copied to the caller at
 * the end.
 */
#include "server/dialogs/dialog_images.h"

#include <exception>

#include "platform/jpeg_writer.h"
#include "platform/paths.h"
#include "server/dialogs/dialog_def.h"

namespace kq::dialogs {
namespace {

// Integer property of a const list (first property with the key wins).
int32_t BoundOf(const TDialogPropList& list, uint8_t key) {
  // A first match of another type gives 0; the search does not go on to a later one.
  for (const TDialogProp& p : list)
    if (p.key == key) return p.type == kDlgPropInteger ? p.integer : 0;
  return 0;
}

class ImageWriter {
 public:
  ImageWriter(std::string_view dialogName, std::string folder)
      : dialogName_(dialogName), folder_(std::move(folder)) {}

  const std::string& error() const { return error_; }

  // Deeper controls than the block reader accepts are not visited.
  bool Walk(const TDialogPropList& list, int depth) {
    // Too deep a level counts as finished, not as a failure, so the rest of the walk goes on.
    if (depth > kMaxControlNesting) return true;
    for (const TDialogProp& p : list) {
      switch (p.type) {
        case kDlgPropImage:
          // Only pictures of at most 1 pixel both ways are skipped; 3 x 1 is written. The list
          // holding the picture also supplies the bounds for the name.
          if ((p.picture.width > 1 || p.picture.height > 1) && !Write(list, p.picture))
            return false;
          break;
        case kDlgPropControlList:
          for (const TDialogControl& c : p.controls)
            if (!Walk(c.props, depth + 1)) return false;
          break;
        case kDlgPropTabPages:
          for (const TDialogTabPage& page : p.pages)
            for (const TDialogControl& c : page.controls)
              if (!Walk(c.props, depth + 1)) return false;
          break;
        default:
          break;
      }
    }
    return true;
  }

 private:
  bool Write(const TDialogPropList& owner, const TDialogPicture& picture) {
    std::string name(dialogName_);
    // A dialog "Main" at 10, 20 that is 300 wide and 200 high gives "Main_10_20_300_200.jpg".
    for (uint8_t key : {kKeyLeft, kKeyTop, kKeyWidth, kKeyHeight})
      name += "_" + std::to_string(BoundOf(owner, key));
    name += ".jpg";
    // The dialog's name is engine text like the folder: both are converted
    // together.
    const std::string path = platform::JoinPath(folder_, name);
    if (!picture.image) {
      error_ = "no image to write to " + path;
      return false;
    }
    return platform::WriteJpegFile(*picture.image, platform::ToNativePath(path), error_);
  }

  std::string_view dialogName_;
  std::string folder_;
  std::string error_;
};

}  // namespace

bool SaveDialogImagesAsJpeg(const TDialogDef& def, std::string_view dialogName,
                            std::string_view folder, std::string* error) {
  try {
    if (!platform::IsPlainFileName(dialogName)) {
      if (error) *error = "refused dialog name for a file: \"" + std::string(dialogName) + "\"";
      return false;
    }
    // System calls that take C strings would end the path at the NUL.
    if (folder.find('\0') != folder.npos) {
      if (error) *error = "refused folder name holding a NUL";
      return false;
    }
    ImageWriter writer(dialogName, std::string(folder));
    const bool ok = writer.Walk(def.props, 0);
    if (error) *error = ok ? std::string() : writer.error();
    return ok;
  } catch (const std::exception& e) {
    try {
      if (error) *error = e.what();
    } catch (...) {  // out of memory for the message too
    }
    return false;
  }
}

}  // namespace kq::dialogs
