// The example application: a small file that grows with the engine, shared by
// the examples and the tests that check the host program against it.
#pragma once

#include "server/dialogs/dialog_definition_model.h"
#include "tests/support/app_writer.h"

namespace kq::testing {

// Its MainAgenda: shows the Frame dialog, computes the price of the chosen
// parts, shows it and the parts list.
extern const char kExampleMainAgenda[];

// The dialog "Frame": the bicycle type, the frame size on a "Frame" page and
// the electric drive on an "Extras" page, a picture, OK, Back and Exit.
dialogs::TDialogDef ExampleFrameDialog();

AppFileWriter ExampleApplication();

}  // namespace kq::testing
