// Starting programs for SHELL, PROG and SHELLEXEC. A command line is split
// into an argument vector by the Windows rules and the program is started
// directly (posix_spawn), never through a shell, so nothing in the text is
// interpreted twice. The child keeps only descriptors 0-2. Failures carry the
// Windows error codes the procedures see.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kq::platform {

// Windows error codes of a failed start.
inline constexpr int32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr int32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr int32_t ERROR_ACCESS_DENIED = 5;
inline constexpr int32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr int32_t ERROR_GEN_FAILURE = 31;
inline constexpr int32_t ERROR_INVALID_NAME = 123;
inline constexpr int32_t ERROR_BAD_EXE_FORMAT = 193;
inline constexpr int32_t ERROR_NO_ASSOCIATION = 1155;

// A whole command line: the program name ends at the first blank, or at the
// closing quote when it starts with one (backslashes are plain there); the
// arguments follow SplitArguments.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Arguments only: blanks (space, tab) separate outside quotes; 2n
// backslashes before a quote give n backslashes and the quote opens or
// closes, 2n+1 give n backslashes and a literal quote; other backslashes are
// plain; "" inside quotes is a literal quote.
std::vector<std::string> SplitArguments(std::string_view text);

// The native program for a program name of application text: mapped through
// the path layer (a NUL refuses it: false); a Windows ".exe" name that names
// no file stands for the name without it. A bare name (no folder) is looked
// up on PATH when started.
bool ProgramPath(std::string_view name, std::string& native);

// The Windows code for an errno of a failed start: 2, 3 (a folder of the
// path is missing), 5, 8, 193; 31 for the rest.
int32_t WindowsErrorFromErrno(int err, std::string_view program = {});

// Starts argv[0] with `argv`, every text native (the system's UTF-8; the
// arguments of engine text go through NativeArguments). 0 and the child's
// id, or a Windows error code.
int32_t StartProcess(const std::vector<std::string>& argv, pid_t& pid);

// Arguments of engine text as the started program reads them: in the
// system's encoding, so that a file name among them names the same file.
std::vector<std::string> NativeArguments(std::vector<std::string> args);

enum class WaitResult { Exited, Stopped, Lost };

// Waits for the child in short slices, asking `stopRequested` between them.
// Exited: `exitCode` holds its code (128 + signal when a signal ended it).
// Stopped: the child still runs and is still the caller's. Lost: it was not
// (or no longer) the caller's child.
WaitResult WaitForProcess(pid_t pid, const std::function<bool()>& stopRequested, int& exitCode);

// Hands a started child to the process-wide reaper, which collects it once it
// ends, so that a long-lived host gathers no zombies.
void ReapWhenDone(pid_t pid);
// Children handed to the reaper that have not ended yet.
size_t PendingReaps();

// The program that opens documents and URLs for SHELLEXEC; "xdg-open" unless
// set. Process-wide.
void SetDocumentOpener(std::string program);
std::string DocumentOpener();

// SHELLEXEC's start: an executable file runs with the parameters (split as
// SplitArguments) under an empty or "open" verb; a document, folder or URL
// goes to the document opener under an empty or "open" verb when the opener
// is present. Other verbs, or no opener, give ERROR_NO_ASSOCIATION; a
// missing file 2 or 3. 0 and the child's id on success.
int32_t ShellExecute(std::string_view file, std::string_view parameters, std::string_view verb,
                     pid_t& pid);

}  // namespace kq::platform
