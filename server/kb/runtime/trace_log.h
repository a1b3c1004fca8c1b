// The session trace: one tab-separated line each time the engine enters or
// leaves a procedure, event, attribute evaluation, dialog, report or hierarchy,
// with the tick count, so that the time spent in each can be measured. One
// trace file serves the whole process; its state is guarded, so that lines of
// several server objects never mix inside a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kq::kb {

// Creates or truncates the file and switches the trace on. A file that cannot
// be created or written (a full disk) loses its lines and says so once on
// standard error; the traced calls go on.
void OpenTraceLog(std::string_view fileName);
void CloseTraceLog();
bool TraceOn();

// The host's command line asked for a trace (set by the server object's load).
bool TraceWanted();

// tick TAB module "." item TAB kind TAB [detail TAB] phase CR LF, flushed.
// Nothing is written while the trace is off.
void WriteTraceLine(uint32_t tick, std::string_view fileName, std::string_view item,
                    std::string_view kind, std::string_view phase, std::string_view detail = {});

// Reads the switches "/TRACE" (the second argument), "-TRACEDIR<folder>" and
// "-KM<module>" from the host's command line (index 0 the program) and opens
// the trace file when a trace is wanted and none is open. A load without a
// switch leaves an earlier trace on.
void SetUpTraceFromCommandLine(const std::vector<std::string>& args, std::string_view appFileName,
                               uint32_t tick);

// The first traced call names the main application file when none is named yet.
void NoteTraceMainFile(std::string_view appFileName);
// Chaining to another application adds its file and module name.
void AddTraceModule(std::string_view fileName, std::string_view moduleName);
std::string TraceModuleName(std::string_view fileName);

// Closes the file and forgets every switch, main file and module; the state a
// freshly loaded library starts with.
void ClearTraceSettings();

}  // namespace kq::kb
