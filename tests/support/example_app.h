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

// The exposed items, in this order: BikeType (a list), Accessories (a
// multi-select list whose values carry an exposed Price), FrameSize (a
// number), Electric (a boolean), DeliveryDate (a date) and FrameSizes (a
// 3 x 2 array of numbers).
inline constexpr int32_t kAccessoriesId = 24;
inline constexpr int32_t kDeliveryDateId = 25;

// Further dialogs and their items, each added by ExampleApplication.

// The dialog "Parts": an object grid of the bicycle's components (Components,
// a value-list object with kind, brand, weight and price; the components that
// do not fit the BikeType are invalid) and OK.
inline constexpr int32_t kExampleComponentsId = 50;
inline constexpr int32_t kExamplePartsDialogId = 51;
class ApplicationWriter;
void AddExampleParts(ApplicationWriter& app);

AppFileWriter ExampleApplication();
// The example with another main agenda (command procedure text).
AppFileWriter ExampleApplication(const char* mainAgenda);

}  // namespace kq::testing
