#include "platform/user_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/paths.h"

namespace kq::platform {
namespace {

std::string ErrnoText(int error) {
  return std::error_code(error, std::system_category()).message();
}

// A folder of this user that no one else may write to; with `onlyOwner` no one
// else may enter it either. `followLink`: a link is followed (the user's own
// home may link its folders elsewhere), else a link is refused.
bool IsOwnFolder(const std::string& path, bool onlyOwner, bool followLink, std::string& error) {
  struct stat st {};
  if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
    error = path + ": " + ErrnoText(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (onlyOwner ? 077 : 022)) != 0) {
    error = path + (onlyOwner ? " is not a private folder of this user"
                              : " is not a folder of this user that only they can write to");
    return false;
  }
  return true;
}

std::string PasswordDatabaseHome() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  int rc;
  while ((rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  return rc == 0 && found && found->pw_dir ? found->pw_dir : "";
}

}  // namespace

bool UserDataFolderFrom(const std::string& home, const std::string& passwordHome,
                        const std::string& tempBase, std::string& folder, std::string& error) {
  std::string base = home;
  std::string ignored;
  // The database's home counts only when it is the user's own: a service
  // account's home is often a shared folder such as "/" or /var/www.
  if (base.empty() && !passwordHome.empty() && passwordHome.front() == '/' &&
      IsOwnFolder(passwordHome, false, true, ignored))
    base = passwordHome;
  if (!base.empty()) {
    folder = JoinPath(base, ".kqserver");
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 && errno == ENOENT) return true;
    return IsOwnFolder(folder, false, true, error);
  }
  folder =
      JoinPath(tempBase.empty() ? "/tmp" : tempBase, "kqserver-" + std::to_string(::geteuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = folder + ": " + ErrnoText(errno);
    return false;
  }
  return IsOwnFolder(folder, true, false, error);
}

bool UserDataFolder(std::string& folder, std::string& error) {
  const char* home = std::getenv("HOME");
  const char* temp = std::getenv("TMPDIR");
  const bool haveHome = home && *home;
  return UserDataFolderFrom(haveHome ? home : "", haveHome ? "" : PasswordDatabaseHome(),
                            temp ? temp : "", folder, error);
}

bool MakePrivateFolder(const std::string& folder, std::string& error) {
  if (::mkdir(folder.c_str(), 0700) == 0) return true;
  const int failure = errno;
  struct stat st {};
  if (failure == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  error = folder + ": " + (failure == EEXIST ? std::string("not a folder") : ErrnoText(failure));
  return false;
}

bool MakeDriveRoot(std::string& error) {
  const std::string root = DriveRoot();
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::string user, userError;
    const bool haveUser = UserDataFolder(user, userError);
    if (!haveUser && root == JoinPath(kUnusableFolder, "drive")) {
      error = "no folder of this user can be trusted: " + userError;
      return false;
    }
    if (haveUser && root == JoinPath(user, "drive") && !MakePrivateFolder(user, error))
      return false;
    if (!MakePrivateFolder(root, error)) return false;
  }
  // Made by us or found: a folder that someone else owns or may write to
  // (one planted under a HOME that others can write) could hold links to
  // this user's files, which the engine would then write.
  return IsOwnFolder(root, false, true, error);
}

}  // namespace kq::platform
