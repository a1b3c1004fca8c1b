// The page planner: one dialog with tab pages and their enter and leave
// procedures, a macro that moves the focus onto another page, a number whose
// change runs its item's update event, and an obligatory date its object
// keeps hidden. Written for the client's end-to-end tests and to be held in
// kqclient by hand.
#pragma once

#include <cstdint>

#include "tests/support/app_writer.h"

namespace kq::testing {

// The dialog "Planner": the labels "Trail: {Trail}" and "Width changes:
// {Changes}"; Width (a number); a tab control with the pages Alpha (Length,
// a number, control name "Length") and Beta (Gift, a check box); Size, a
// date whose object is hidden and allows no blank; the buttons OK, Go (a
// macro) and Exit.
//
// Each page procedure appends its digit to the number Trail (Trail * 10 +
// digit): EnterAlpha 1 (the engine runs it as the dialog opens), LeaveAlpha
// 2, EnterBeta 3, LeaveBeta 4; the macro Go
// appends 5 and moves the focus onto Length (@SETFOCUS Planner.Length).
// Width's update event counts its runs in Changes (the dialog's opening runs
// it once, each change of Width once more). The MainAgenda starts Trail and
// Changes at 0, Width at 10 and Length at 5, shows the dialog and then says
// "Trail", Trail, ", changes", Changes.
inline constexpr int32_t kPagesTrailId = 20;
inline constexpr int32_t kPagesWidthId = 21;
inline constexpr int32_t kPagesChangesId = 22;
inline constexpr int32_t kPagesLengthId = 23;
inline constexpr int32_t kPagesGiftId = 24;
inline constexpr int32_t kPagesSizeId = 25;

AppFileWriter PagesApplication();

}  // namespace kq::testing
