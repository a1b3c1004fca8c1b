// The pictures of a dialog written as JPEG files, for clients that load the
// pictures of a dialog from files rather than from its description.
#pragma once

#include <string>
#include <string_view>

#include "server/kb/items/dialog_definition_model.h"

namespace kq::dialogs {

// Writes every picture larger than 1 x 1 pixel (the dialog's own, its
// controls', those on tab pages) to `folder` as dialogName_Left_Top_Width_
// Height.jpg, the bounds being those of the control (or dialog) that holds
// the picture; pictures with equal bounds share a file, the later one
// written last. `folder` may be a Windows path. A dialog name that is empty
// or holds a path separator, ":", ".." or a NUL is refused before anything is
// written. False, with the reason in `error`, when refused or when a file
// cannot be written; the first failure ends the walk. Never throws.
bool SaveDialogImagesAsJpeg(const TDialogDef& def, std::string_view dialogName,
                            std::string_view folder, std::string* error = nullptr);

}  // namespace kq::dialogs
