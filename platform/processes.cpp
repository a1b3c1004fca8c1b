/*
 * Turns engine text into running child processes. ShellExecute maps the file name through
 * ProgramPath, splits and converts the parameters, and ends in StartProcess, either directly or
 * through OpenWithOpener for URLs and documents. A successful start leaves the caller owning a
 * child id, which must be collected once, by WaitForProcess or by ReapWhenDone. The reaper and the
 * document opener are process-wide state, each behind its own mutex.
 */
#include "platform/processes.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/paths.h"
#include "platform/text_case.h"
#include "platform/text_encoding.h"

extern char** environ;

namespace kq::platform {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// One argument by the argument rules, from `i` on; false at the end.
bool NextSplitArgument(std::string_view text, size_t& i, std::string& out) {
  while (i < text.size() && IsBlank(text[i])) ++i;
  // Trailing blanks end the list here, while a quoted empty argument ("") gets past this test and
  // is returned as an empty string.
  if (i >= text.size()) return false;
  out.clear();
  bool quoted = false;
  while (i < text.size()) {
    const char c = text[i];
    if (!quoted && IsBlank(c)) break;
    if (c == '\\') {
      size_t n = 0;
      while (i < text.size() && text[i] == '\\') ++n, ++i;
      // Backslashes count as escapes only before a quote. Three and a quote give n = 3: one
      // backslash is appended, then a literal quote, and the quote is stepped over.
      if (i < text.size() && text[i] == '"') {
        out.append(n / 2, '\\');
        if (n % 2) {
          out += '"';
          ++i;
        }
        // An even count leaves the quote to toggle below.
      } else {
        out.append(n, '\\');
      }
      continue;
    }
    if (c == '"') {
      // The state stays quoted after a doubled quote, so "a""b c" is the single argument a"b c.
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        out += '"';
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    out += c;
    ++i;
  }
  return true;
}

bool EndsWithExe(std::string_view name) {
  // The length must exceed 4, so a bare ".exe" does not count and stripping the ending cannot
  // leave an empty name.
  return name.size() > 4 && EqualsNoCase(name.substr(name.size() - 4), ".exe");
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  // The regular-file test is needed because folders usually carry the execute permission too.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The first executable of that name in a folder of PATH; empty when none.
std::string SearchPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    // An empty element of PATH means the current folder.
    const std::string candidate = JoinPath(folder.empty() ? "." : folder, name);
    if (IsExecutableFile(candidate)) return candidate;
    // Tested after the candidate, so that the last folder, which has no colon behind it, is still
    // tried.
    if (colon == std::string_view::npos) return {};
    folders.remove_prefix(colon + 1);
  }
}

// "scheme:" with a scheme of two characters or more (one is a drive letter).
bool IsUrl(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  size_t i = 1;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.'))
    ++i;
  // "C:\x" stops with i at 1 and is a path; "mailto:x" stops at 6 and is a URL.
  return i >= 2 && i < text.size() && text[i] == ':';
}

std::mutex g_openerMutex;
std::string g_opener = "xdg-open";

// Collects the children handed to it. Its thread runs only while some are
// pending, and is joined when the library goes.
class Reaper {
 public:
  ~Reaper() {
    {
      // Set under the lock, so that Loop cannot check quit_, miss the change and then sleep
      // through the notification.
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    // Joined with the lock released, because Loop must take it again to leave its wait. Children
    // still pending are left uncollected.
    if (thread_.joinable()) thread_.join();
  }

  void Add(pid_t pid) {
    std::lock_guard lock(mutex_);
    pids_.push_back(pid);
    // Loop clears running_ under the same lock hold in which it found the list empty. If it is
    // still true here, the thread will make another pass and see the new id.
    if (!running_) {
      // A thread that ended has released the lock for good: joining is quick.
      if (thread_.joinable()) thread_.join();
      running_ = true;
      thread_ = std::thread([this] { Loop(); });
    }
    wake_.notify_all();
  }

  size_t Pending() {
    std::lock_guard lock(mutex_);
    return pids_.size();
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
      std::erase_if(pids_, [](pid_t pid) {
        int status = 0;
        pid_t r;
        // WNOHANG keeps this from blocking while the mutex is held. Asking for one id at a time
        // leaves the host's other children alone.
        do r = ::waitpid(pid, &status, WNOHANG);
        while (r < 0 && errno == EINTR);
        return r != 0;  // collected, or not ours any more
      });
      if (pids_.empty()) break;
      // The wait releases the lock, which lets Add and Pending in between passes.
      wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return quit_; });
    }
    running_ = false;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<pid_t> pids_;
  std::thread thread_;
  bool running_ = false;
  bool quit_ = false;
};

Reaper& TheReaper() {
  static Reaper reaper;
  return reaper;
}

int32_t OpenWithOpener(const std::string& target, pid_t& pid) {
  const std::string opener = DocumentOpener();
  const std::string found = opener.find('/') != std::string::npos
                                ? (IsExecutableFile(opener) ? opener : "")
                                : SearchPath(opener);
  // Checked before the start, so that a missing opener is reported as no association and not as a
  // missing file.
  if (found.empty()) return ERROR_NO_ASSOCIATION;
  return StartProcess({found, target}, pid);
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> argv;
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i >= line.size()) return argv;
  std::string program;
  if (line[i] == '"') {
    const size_t close = line.find('"', i + 1);
    // An unclosed quote takes the rest of the line as the program name. After a closed one the
    // arguments begin at once: "a b"c d gives a b, c and d.
    const size_t end = close == std::string_view::npos ? line.size() : close;
    program = std::string(line.substr(i + 1, end - i - 1));
    i = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    program = std::string(line.substr(start, i - start));
  }
  argv.push_back(std::move(program));
  for (std::string arg; NextSplitArgument(line, i, arg);) argv.push_back(arg);
  return argv;
}

std::vector<std::string> SplitArguments(std::string_view text) {
  std::vector<std::string> args;
  size_t i = 0;
  for (std::string arg; NextSplitArgument(text, i, arg);) args.push_back(arg);
  return args;
}

std::vector<std::string> NativeArguments(std::vector<std::string> args) {
  for (std::string& a : args) a = Cp1252ToUtf8(a);
  return args;
}

bool ProgramPath(std::string_view name, std::string& native) {
  std::string mapped;
  if (!ApplicationFilePath(name, mapped)) return false;
  const bool bare = mapped.find('/') == std::string::npos;
  if (bare) {
    // The name as given wins; the form without ".exe" is tried only when PATH lacks the full one.
    // If neither is found the full name is kept, and the later start reports the failure.
    if (!SearchPath(mapped).empty() || !EndsWithExe(mapped)) {
      native = mapped;
      return true;
    }
    const std::string stripped = mapped.substr(0, mapped.size() - 4);
    native = SearchPath(stripped).empty() ? mapped : stripped;
    return true;
  }
  if (Exists(mapped) || !EndsWithExe(mapped)) {
    native = mapped;
    return true;
  }
  const std::string stripped = FindExistingFile(mapped.substr(0, mapped.size() - 4));
  native = Exists(stripped) ? stripped : mapped;
  return true;
}

int32_t WindowsErrorFromErrno(int err, std::string_view program) {
  switch (err) {
    case ENOENT: {
      const size_t slash = program.rfind('/');
      // ENOENT does not tell whether the file or its folder is missing, so the folder is looked
      // up. A slash at position 0 is skipped, as the folder would then be an empty string.
      if (slash != std::string_view::npos && slash > 0) {
        struct stat st {};
        const std::string folder(program.substr(0, slash));
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
      }
      return ERROR_FILE_NOT_FOUND;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case E2BIG:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

int32_t StartProcess(const std::vector<std::string>& argv, pid_t& pid) {
  pid = -1;
  if (argv.empty() || argv[0].empty()) return ERROR_FILE_NOT_FOUND;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow the strings of argv, which must stay unchanged until the spawn returns.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child sees the standard descriptors only, whatever the host has open.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A child inherits the blocked and ignored signals of its parent. Clearing the mask and
  // restoring the defaults keeps the host's settings from making it deaf to a signal; both take
  // effect only through the flags below.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const bool bare = argv[0].find('/') == std::string::npos;
  // The spawn calls return the error number instead of setting errno, so rc is what gets
  // translated.
  const int rc = bare ? ::posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ)
                      : ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid = -1;
    return WindowsErrorFromErrno(rc, argv[0]);
  }
  return 0;
}

// Exited means the child has been collected: its id may be reused and must not be waited for or
// handed to the reaper. After Stopped, the caller still has to do one of these.
WaitResult WaitForProcess(pid_t pid, const std::function<bool()>& stopRequested, int& exitCode) {
  auto slice = std::chrono::milliseconds(1);
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      // A child ended by signal 9 gives 137.
      exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return WaitResult::Exited;
    }
    if (r < 0 && errno != EINTR) return WaitResult::Lost;
    // Asked after waitpid, so a child that has already ended is reported as Exited even when a
    // stop is requested.
    if (stopRequested && stopRequested()) return WaitResult::Stopped;
    std::this_thread::sleep_for(slice);
    // Slices grow 1, 2, 4, 8, 16, 32, then stay at 50 ms: short programs return quickly and long
    // ones cost little polling.
    slice = std::min(slice * 2, std::chrono::milliseconds(50));
  }
}

void ReapWhenDone(pid_t pid) {
  // The -1 of a failed start is dropped here; waitpid would read zero or a negative id as a group
  // of children.
  if (pid > 0) TheReaper().Add(pid);
}

size_t PendingReaps() {
  // An ended child still counts until the reaper's next pass.
  return TheReaper().Pending();
}

void SetDocumentOpener(std::string program) {
  std::lock_guard lock(g_openerMutex);
  g_opener = std::move(program);
}

std::string DocumentOpener() {
  std::lock_guard lock(g_openerMutex);
  return g_opener;
}

int32_t ShellExecute(std::string_view file, std::string_view parameters, std::string_view verb,
                     pid_t& pid) {
  pid = -1;
  while (!verb.empty() && static_cast<unsigned char>(verb.front()) <= ' ') verb.remove_prefix(1);
  while (!verb.empty() && static_cast<unsigned char>(verb.back()) <= ' ') verb.remove_suffix(1);
  const bool openVerb = verb.empty() || EqualsNoCase(verb, "open");
  if (file.empty()) return ERROR_FILE_NOT_FOUND;
  // URLs are recognised before path mapping, which would treat them as file names.
  if (IsUrl(file)) return openVerb ? OpenWithOpener(Cp1252ToUtf8(file), pid) : ERROR_NO_ASSOCIATION;

  std::string native;
  if (!ProgramPath(file, native)) return ERROR_INVALID_NAME;
  if (!Exists(native)) {
    if (native.find('/') != std::string::npos) return WindowsErrorFromErrno(ENOENT, native);
    native = SearchPath(native);
    if (native.empty()) return ERROR_FILE_NOT_FOUND;
  }
  if (IsExecutableFile(native)) {
    if (!openVerb) return ERROR_NO_ASSOCIATION;
    std::vector<std::string> argv{native};
    // Split before conversion, so quotes and blanks are judged on the engine's own bytes.
    for (std::string& a : NativeArguments(SplitArguments(parameters))) argv.push_back(std::move(a));
    return StartProcess(argv, pid);
  }
  return openVerb ? OpenWithOpener(native, pid) : ERROR_NO_ASSOCIATION;
}

}  // namespace kq::platform
