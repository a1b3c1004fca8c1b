// Writers under a full disk and under a kill, for tests that must show the old
// file whole afterwards. Both run in a child process, so that the limits and
// mounts they need never reach the test program itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kq::testing {

// Runs `check` in a child process whose writes under `folder` fail as on a
// full disk: a small tmpfs mounted over `folder` in a private mount namespace
// and filled, where this system lets an ordinary user have one (ENOSPC), else
// a file size limit of 0 with SIGXFSZ ignored (EFBIG). `prepare` writes the
// old files first, on the full disk's side. `check` gets the reason a writer
// is expected to give ("no space left on device" or "file too large") and
// returns "" when all it checks holds, else what did not. The result is ""
// when the check held, else its text or how the child ended.
std::string OnFullDisk(const std::string& folder, const std::function<void()>& prepare,
                       const std::function<std::string(const std::string& reason)>& check);

// Runs `write` in a child process that the system kills at its first write
// growing a file (a file size limit of 0 and SIGXFSZ's default action, which
// ends the process on the spot, as a kill would). True when the child ended
// that way; `how` then or otherwise says how it ended.
bool KilledAtFirstWrite(const std::function<void()>& write, std::string& how);

// One of each kind of file a whole-file reader must refuse at once, and the
// reason it gives: /dev/zero, a FIFO nobody writes and a folder, made in
// `folder`, and there a sparse file of `hugeBytes` (it costs no disk).
struct StrangeSource {
  std::string path;
  const char* reason;
};
std::vector<StrangeSource> MakeStrangeSources(const std::string& folder, long long hugeBytes);

}  // namespace kq::testing
