// The example application: a small file that grows with the engine, shared by
// the examples and the tests that check the host program against it.
#pragma once

#include "server/kb/items/dialog_definition_model.h"
#include "tests/support/app_writer.h"

namespace kq::testing {

class ApplicationWriter;

// Its MainAgenda: shows the Frame dialog, computes the price of the chosen
// parts, shows it and the parts list (which has no Help button: the example
// ships no help file). A refused OK says what is missing or invalid in the
// example's own words.
extern const char kExampleMainAgenda[];

// The dialog "Frame": the bicycle type (a list), the wheel size (a drop-down)
// and the brakes (radio buttons) whose valid values follow the type and
// narrow it in turn, the frame size on a "Frame" page and the electric drive
// on an "Extras" page, a picture, OK, Back and Exit. The brakes are
// obligatory; the wheel size and the frame size may stay open.
dialogs::TDialogDef ExampleFrameDialog();

// The exposed items, in this order: BikeType (a list), Accessories (a
// multi-select list whose values carry an exposed Price), FrameSize (a
// number), Electric (a boolean), DeliveryDate (a date) and FrameSizes (a
// 3 x 2 array of numbers).
inline constexpr int32_t kAccessoriesId = 24;
inline constexpr int32_t kDeliveryDateId = 25;
// Brakes: a list the Frame dialog asks, not exposed.
inline constexpr int32_t kBrakesId = 26;

// Further dialogs and their items, each added by ExampleApplication.

// The dialog "Delivery": Distance (a number), GiftWrap (a boolean) and the
// second row of FrameSizes, each answered in its own widget, OK and Back;
// with its items.
dialogs::TDialogDef ExampleDeliveryDialog();
void AddExampleDelivery(ApplicationWriter& app);
// The dialog "Look" (block 70): the frame colour chosen through hot spots on
// a picture of the colours, a text box naming the choice, OK and Back. Its item
// FrameColour (block 71: Red, Green, Blue, Black) rules out green for a
// racing bicycle.
inline constexpr int32_t kFrameColourId = 71;
dialogs::TDialogDef ExampleLookDialog();
void AddExampleLook(ApplicationWriter& app);
// The dialog "When" (block 45): the DeliveryDate as a date entry with up and
// down buttons, OK and Back. Its OK refuses a date before today, saying so
// in the configurator's words (kPastDeliveryMessage), and the dialog stays.
dialogs::TDialogDef ExampleWhenDialog();
void AddExampleWhen(ApplicationWriter& app);
// The procedure that check uses, with the function it asks (blocks 18, 19).
void AddExampleWhenCheck(ApplicationWriter& app);
extern const char kPastDeliveryMessage[];
// The dialog "Parts": an object grid of the bicycle's components (Components,
// a value-list object with kind, brand, weight and price; the components that
// do not fit the BikeType are invalid), OK and Back.
inline constexpr int32_t kExampleComponentsId = 50;
inline constexpr int32_t kExamplePartsDialogId = 51;
void AddExampleParts(ApplicationWriter& app);
// The dialog "Sizes" over FrameSizes (block 60): a heading and OK; a client
// given a value grid over the array shows its cells.
dialogs::TDialogDef ExampleSizesDialog();
void AddExampleSizes(ApplicationWriter& app);

AppFileWriter ExampleApplication();
// The example with another main agenda (command procedure text).
AppFileWriter ExampleApplication(const char* mainAgenda);
// The example whose frame size, wheel size and electric drive ask no question
// of their own, so that the engine names them by their item names.
AppFileWriter ExampleApplicationWithoutQuestions();

}  // namespace kq::testing
