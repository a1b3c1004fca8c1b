// A run started from a saved configuration: the client's first reply is
// "CUD:" and the line a report's SAVE wrote (the recorded answers, joined by
// ":", with "OK" for each confirmed dialog). The answers become the items'
// values when the run first shows the application's values (its first
// dialog, report or configuration view), through DECODECUD, as they were when
// the person confirmed them: what the agenda assigned itself before that
// gives way to them, and the dialogs the agenda asks come up holding them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "server/dialogs/upcalls.h"

namespace kq::com {

// The saved answers as the entries DECODECUD reads: "OK" markers and
// procedure entries left out, each item (or array cell) with its last answer
// only, texts in apostrophes, a list of several names in brackets; an answer
// that clears a list leaves the item out; one name is in brackets too for an
// item that `takesSeveral` says is a multiple choice. False with `refused`
// set to the first part that is no answer of this form.
bool SavedAnswersAsCud(std::string_view answers, std::string& cud, std::string& refused,
                       const std::function<bool(std::string_view name)>& takesSeveral = {});

// Applies the saved answers to the loaded application, all or none: an entry
// that is not an item and a literal value is refused, since the file beside
// the application can be edited, and so is a line with an entry naming an
// item or a value the application does not have; nothing changes then.
// False with `problem` saying why.
bool ApplySavedAnswers(tKqinstance& kq, std::string_view answers, std::string& problem);

// What the person is told when the saved answers were not applied.
std::string SavedAnswersNotAppliedText(const std::string& problem);

}  // namespace kq::com
