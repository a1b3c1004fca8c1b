// The order form: a number and a date whose update events, the dialog's
// can-exit procedure and the run after the dialog each append a digit to
// Trail, so that a run shows which of them ran and how often. Written for the
// client's end-to-end tests of how a dialog hands its answers over, and to be
// held in kqclient by hand.
#pragma once

#include <cstdint>

#include "tests/support/app_writer.h"

namespace kq::testing {

// The dialog "Order" (caption "Commande"): the label "Trail: {Trail}";
// "Quantité" (the number Qty) and "Livraison" (the date Due); the buttons
// "&OK" (function key F6) and Exit. Trail starts at 1; Qty's and Due's
// update events append 2 (not when the dialog opens), the can-exit
// procedure CanLeave appends 3 (and lets the dialog's own check decide),
// and the MainAgenda appends 4 after the dialog and says
// "Trail=", Trail, "; Qty=", Qty. A click on OK after typing 7 into Qty gives
// "Trail=1234; Qty=7".
inline constexpr int32_t kHandOverQtyId = 21;
inline constexpr int32_t kHandOverDueId = 22;
inline constexpr int32_t kHandOverTrailId = 23;

AppFileWriter HandOverApplication();

}  // namespace kq::testing
