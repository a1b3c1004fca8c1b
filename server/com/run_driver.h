// The run driver: what the engine thread does for each run of an
// application. It runs the main agenda and starts it again when the client
// goes back or starts over; in a pre-compile run (host switch "-COMPILE") it
// also looks for unused variables, runs every runnable item once and shows
// the collected warnings as the "Runtime Checking Report".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kq {
struct tKqinstance;
}

namespace kq::com {

// One run on the engine thread (the engine pass the server object installs);
// true when the main agenda ended normally.
bool RunApplication(tKqinstance& kq);

// Runs the agenda until it ends (true) or fails or the client exits (false).
// AGAIN_DEFS, AGAIN_NODEFS and BACK run it again; after BACK the recorded
// answers are replayed up to the dropped one.
bool MainAgendaLoop(tKqinstance& kq, const std::string& agenda, uint8_t language);

// The names declared on "@DIM " lines ("DIM " for the Basic-like language 1)
// that no later line uses as a whole word. Only names followed by "," or ":"
// are examined; a name is cut at its first character that cannot be part of
// one (an "As" clause, array bounds).
std::vector<std::string> UnusedVariableNames(std::string_view text, uint8_t language);
// Adds the warning line "Warning: Unused Variables in <name>: a,b" to the
// record's checking report when there are any.
void FindUnusedVariables(tKqinstance& kq, std::string_view text, uint8_t language,
                         const std::string& name);

// Runs every procedure, object event, hierarchy and dialog once, then shows
// the report (its lines, or "No error found.").
void RuntimeCheckReport(tKqinstance& kq);

// The command put on a line of its own before the agenda when a CUD file is
// chosen: "@DecodeData '<file>', FILE, <extension>", apostrophes doubled.
std::string DecodeDataLine(const std::string& fileName);

inline constexpr char kPreCompileQuestion[] =
    "The Pre-compile report attempts to run the Knowledge Module to find runtime errors. A "
    "pre-existing CUD file is required to provide the best possible results.Do you wish to "
    "select a CUD File to use?";
inline constexpr char kCudFileFilter[] = "CUD files (*.Txt,*.XML)|*.Txt;*.Xml|All Files (*.*)|*.*";
inline constexpr char kCheckingReportCaption[] = "Runtime Checking Report";

}  // namespace kq::com
