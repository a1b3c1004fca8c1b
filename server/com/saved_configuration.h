// A run started from a saved configuration: the client's first reply is
// "CUD:" and the line a report's SAVE wrote (the recorded answers, joined by
// ":", with "OK" for each confirmed dialog). The answers become the items'
// values before the main agenda asks anything, through DECODECUD, as they
// were when the person confirmed them: the dialogs the agenda asks come up
// holding them.
#pragma once

#include <string>
#include <string_view>

namespace kq {
struct tKqinstance;
}

namespace kq::com {

// The saved answers as the entries DECODECUD reads: "OK" markers and
// procedure entries left out, each item (or array cell) with its last answer
// only, texts in apostrophes, a list of several names in brackets; an answer
// that clears a list leaves the item out. False with `refused` set to the
// first part that is no answer of this form.
bool SavedAnswersAsCud(std::string_view answers, std::string& cud, std::string& refused);

// Applies the saved answers to the loaded application. An entry that is not
// an item and a literal value is refused before anything changes, since the
// file beside the application can be edited; an entry that cannot be
// assigned undoes what was assigned before it (every value cleared, as when
// the run starts over). False with `problem` saying why.
bool ApplySavedAnswers(tKqinstance& kq, std::string_view answers, std::string& problem);

// What the person is told when the saved answers were not applied.
std::string SavedAnswersNotAppliedText(const std::string& problem);

}  // namespace kq::com
