// The HOW explanation: the recorded steps of inference as readable text, one
// line per step, indented by inference depth and worded with the message
// catalogue. Built on request; the records are only read.
#pragma once

#include <string>

namespace kq {
struct tKqinstance;
}

namespace kq::inference {

// Lines are cut at this many characters (indentation included).
inline constexpr size_t kHowLineMax = 1024;

// Which records the explanation tells: every one, or only those that explain
// values the run still holds. An outcome whose value was replaced since (an
// answer after a BACK, a later step) goes then with the steps that led to it.
enum class HowRecordsShown { kEvery, kHeldValues };

// The explanation of the records, lines joined by CR LF (none after the
// last); empty without records. The brief form leaves out processed objects,
// executed procedures and displayed dialogs and reports.
void BuildHowText(tKqinstance& kq, bool brief, std::string& text, HowRecordsShown shown);

}  // namespace kq::inference
