// Our writer of dialog definition blocks, the twin of the engine's dialog
// block reader. It writes the fields that the chosen block version holds, so
// tests can write the old layouts as well as the newest.
//
// Choices where the layout does not say everything (the reader follows them):
// - valueSize is written as the property holds it; texts are written without
//   a terminating NUL.
// - A picture is written as the BMP bytes the picture holds.
// - Bytes the records keep as bytes (shown, isEvent, the page flag, font
//   bytes) are written as held; the font bytes as 32-bit words.
#pragma once

#include <cstdint>
#include <string>

#include "server/dialogs/dialog_block.h"
#include "server/kb/items/dialog_definition_model.h"
#include "tests/support/app_writer.h"

namespace kq::testing {

class ApplicationWriter;

void WriteDialogPropList(ByteWriter& w, const dialogs::TDialogPropList& list, uint32_t version);
std::string DialogBlockBytes(const dialogs::TDialogDef& def,
                             uint32_t version = dialogs::kDialogBlockPageProps);
// Adds the dialog's block and its directory entry, named as the dialog.
void AddDialogBlock(ApplicationWriter& app, int32_t id, const dialogs::TDialogDef& def,
                    uint32_t version = dialogs::kDialogBlockPageProps);

// A dialog with a property of every type, controls with and without names,
// and a tab control whose two pages hold controls, one of them a nested tab
// control. Stable under the load fix-up, so it reads back equal.
dialogs::TDialogDef SampleDialog();

}  // namespace kq::testing
