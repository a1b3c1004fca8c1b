// Test hooks of dialogs: only tests and the file that holds the hook
// (dialog_request.cpp) include this header.
#pragma once

namespace kq::dialogs::testing {

// The "DIALOG," stops of the process are numbered from 1 again.
void ResetDialogSequence();

}  // namespace kq::dialogs::testing
