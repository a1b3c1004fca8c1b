#include "client/control/deploy/application_deployment.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string_view>

#include "client/control/deploy/deploy_version.h"
#include "client/control/deploy/signature_check.h"
#include "platform/paths.h"
#include "platform/whole_files.h"

namespace bremox::control {

namespace {

constexpr const char* kUnpackedFolder = "unpacked";
// Files an install replaces wait here until it has completed.
constexpr const char* kReplacedFolder = "replaced";

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::vector<std::string> SplitSlash(const std::string& joined) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t sep = joined.find('/', start);
    parts.push_back(joined.substr(start, sep - start));
    if (sep == std::string::npos) return parts;
    start = sep + 1;
  }
}

std::string RandomSuffix() {
  std::random_device rd;
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 4; ++i) {
    unsigned v = rd();
    for (int j = 0; j < 4; ++j, v >>= 4) s += digits[v & 15];
  }
  return s;
}

constexpr char kStagingPrefix[] = ".kqdeploy-";
constexpr size_t kStagingDigits = 16;
// A staging folder that nothing has changed in for this long belongs to a
// client that was killed: a running download writes to it all the time.
constexpr time_t kStaleStagingSeconds = 60 * 60;

bool IsStagingName(std::string_view name) {
  if (name.size() != sizeof kStagingPrefix - 1 + kStagingDigits ||
      !name.starts_with(kStagingPrefix))
    return false;
  return name.find_first_not_of("0123456789abcdef", sizeof kStagingPrefix - 1) ==
         std::string_view::npos;
}

// Removes the staging folders that killed clients of this user left in the
// application folder: ours by name and owner, and untouched for an hour.
void RemoveStaleStaging(int appFolderFd) {
  kq::platform::RemoveAbandonedFolders(appFolderFd, IsStagingName, kStaleStagingSeconds,
                                       static_cast<int>(kMaxArchiveNameDepth) + 1);
}

// Whether a file may be moved to `parts` below `dirFd`: every folder on the
// way is a real folder or missing, and the target itself is not a folder.
bool TargetIsFree(int dirFd, const std::vector<std::string>& parts, std::string& why) {
  TUniqueFd current(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    int next =
        ::openat(current.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) return true;
    if (next < 0) {
      why = "\"" + ShortenForMessage(parts[i]) + "\" is not a folder";
      return false;
    }
    current.Reset(next);
  }
  struct stat st {};
  if (::fstatat(current.Get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(st.st_mode)) {
    why = "\"" + ShortenForMessage(parts.back()) + "\" is a folder";
    return false;
  }
  return true;
}

// The mode an installed file gets: that of the regular file it replaces, else
// what a new file gets under the umask. Staged files stay private until then.
// Set-id bits are never carried over to a downloaded file.
mode_t InstalledFileMode(int dirFd, const char* name, unsigned umask) {
  struct stat st {};
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    return st.st_mode & 0777;
  return 0666 & ~umask;
}

}  // namespace

bool PrivateFallbackFolder(std::string& folder, std::string& error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  folder = kq::platform::JoinPath(base, "kqclient-" + std::to_string(::getuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = ShortenForMessage(folder) + ": " + ErrnoText(errno);
    return false;
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0) {
    error = ShortenForMessage(folder) + " is not a private folder of this user";
    return false;
  }
  return true;
}

bool ResolveApplicationFile(const std::string& appFile, std::string& resolved, std::string& error) {
  std::string native;
  if (!kq::platform::ApplicationFilePath(appFile, native)) {
    error = "invalid application file name";
    return false;
  }
  std::filesystem::path p(native);
  std::filesystem::path folder = p.parent_path();
  std::error_code ec;
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    std::string fallback;
    if (!PrivateFallbackFolder(fallback, error)) return false;
    native = kq::platform::JoinPath(fallback, p.filename().string());
  }
  // The engine loads the result: engine text, like every name it is given.
  if (!kq::platform::FromNativePath(native, resolved)) {
    error = "the file name " + kq::platform::NativePathForMessage(native) +
            " holds characters the engine cannot take";
    return false;
  }
  return true;
}

std::unique_ptr<TApplicationDeployment> TApplicationDeployment::Prepare(const std::string& appText,
                                                                        std::string& error) {
  const std::string appFile = kq::platform::ToNativePath(appText);
  std::filesystem::path p(appFile);
  std::string folder = p.parent_path().empty() ? "." : p.parent_path().string();
  std::unique_ptr<TApplicationDeployment> d(new TApplicationDeployment);
  d->appFileName_ = p.filename().string();
  if (d->appFileName_.empty()) {
    error = "no application file name";
    return nullptr;
  }
  d->appFolderFd_.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d->appFolderFd_.Valid()) {
    error = ShortenForMessage(folder) + ": " + ErrnoText(errno);
    return nullptr;
  }
  RemoveStaleStaging(d->appFolderFd_.Get());
  for (int attempt = 0; attempt < 16 && !d->stagingFd_.Valid(); ++attempt) {
    std::string name = kStagingPrefix + RandomSuffix();
    if (::mkdirat(d->appFolderFd_.Get(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      error =
          "cannot make a staging folder in " + ShortenForMessage(folder) + ": " + ErrnoText(errno);
      return nullptr;
    }
    d->stagingName_ = name;
    d->stagingFd_.Reset(::openat(d->appFolderFd_.Get(), name.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!d->stagingFd_.Valid()) {
    error = "cannot make a staging folder in " + ShortenForMessage(folder);
    return nullptr;
  }
  d->stagingPath_ = kq::platform::JoinPath(folder, d->stagingName_);
  d->archivePath_ = kq::platform::JoinPath(d->stagingPath_, ArchiveNameFor(d->appFileName_));
  return d;
}

TApplicationDeployment::~TApplicationDeployment() {
  stagingFd_.Reset();
  if (appFolderFd_.Valid() && !stagingName_.empty())
    RemoveTreeAt(appFolderFd_.Get(), stagingName_.c_str());
}

bool TApplicationDeployment::VerifyAndExtract(const std::string& trustedKeysPath,
                                              const TCabinetLimits& limits, std::string& error,
                                              std::stop_token stop) {
  std::string archiveName = kq::platform::ExtractFileName(archivePath_);
  std::string signatureName = archiveName + ".minisig";
  TUniqueFd archive(
      ::openat(stagingFd_.Get(), archiveName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  auto discard = [&] {
    archive.Reset();
    ::unlinkat(stagingFd_.Get(), archiveName.c_str(), 0);
    ::unlinkat(stagingFd_.Get(), signatureName.c_str(), 0);
  };
  if (!archive.Valid()) {
    error = "the downloaded archive is missing: " + ErrnoText(errno);
    discard();
    return false;
  }
  TSignatureCheck check =
      VerifyDetachedSignature(archive.Get(), SignaturePath(), trustedKeysPath, &digest_);
  if (!check.trusted) {
    struct stat st {};
    bool noSignature =
        ::fstatat(stagingFd_.Get(), signatureName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0;
    error = noSignature && !signatureDownloadError_.empty()
                ? "the archive's signature could not be downloaded: " + signatureDownloadError_
                : check.error;
    discard();
    return false;
  }
  if (::mkdirat(stagingFd_.Get(), kUnpackedFolder, 0700) != 0) {
    error = "cannot make the unpacking folder: " + ErrnoText(errno);
    discard();
    return false;
  }
  TUniqueFd unpackFd(
      ::openat(stagingFd_.Get(), kUnpackedFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  TExtractResult r = ExtractCabinet(archive.Get(), unpackFd.Get(), limits, stop);
  discard();
  if (!r.ok) {
    error = r.error;
    return false;
  }
  // The archive may spell the name in other letters (Windows does not mind):
  // that file is installed under the name the control loads.
  auto app = std::find(r.files.begin(), r.files.end(), appFileName_);
  if (app == r.files.end())
    app = std::find_if(r.files.begin(), r.files.end(),
                       [&](const std::string& f) { return SameNameIgnoringCase(f, appFileName_); });
  if (app != r.files.end()) {
    if (*app != appFileName_ &&
        ::renameat(unpackFd.Get(), app->c_str(), unpackFd.Get(), appFileName_.c_str()) != 0) {
      error = "cannot rename " + ShortenForMessage(*app) + ": " + ErrnoText(errno);
      return false;
    }
    *app = appFileName_;
    // The version check loads it: engine text. Its folder is the
    // application's, which Resolve has found engine text can hold.
    kq::platform::FromNativePath(
        kq::platform::JoinPath(kq::platform::JoinPath(stagingPath_, kUnpackedFolder), *app),
        stagedAppFile_);
  }
  if (stagedAppFile_.empty()) {
    error = "the archive does not hold " + ShortenForMessage(appFileName_);
    return false;
  }
  unpacked_ = std::move(r.files);
  return true;
}

bool TApplicationDeployment::Install(std::string& error) {
  if (stagedAppFile_.empty()) {
    error = "nothing has been unpacked";
    return false;
  }
  TUniqueFd unpackFd(
      ::openat(stagingFd_.Get(), kUnpackedFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!unpackFd.Valid()) {
    error = "the unpacked files are gone: " + ErrnoText(errno);
    return false;
  }
  for (const std::string& f : unpacked_) {
    std::string why;
    if (!TargetIsFree(appFolderFd_.Get(), SplitSlash(f), why)) {
      error = "cannot install " + ShortenForMessage(f) + ": " + why;
      return false;
    }
  }
  unsigned umask = CurrentUmask();
  if (::mkdirat(stagingFd_.Get(), kReplacedFolder, 0700) != 0) {
    error = "cannot make the folder for replaced files: " + ErrnoText(errno);
    return false;
  }
  TUniqueFd replacedFd(
      ::openat(stagingFd_.Get(), kReplacedFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!replacedFd.Valid()) {
    error = "cannot open the folder for replaced files: " + ErrnoText(errno);
    return false;
  }
  // The application file goes last: whatever stops the install before it
  // leaves the old one, so no launch finds the new version beside old files.
  std::vector<std::string> order;
  for (const std::string& f : unpacked_)
    if (f != appFileName_) order.push_back(f);
  order.push_back(appFileName_);

  // What was done, to be undone in reverse should a later move fail.
  struct TMove {
    std::vector<std::string> parts;
    std::string replacedName;  // the file it replaced, kept in the staging folder
    bool installed = false;
  };
  std::vector<TMove> done;
  std::vector<std::vector<std::string>> madeFolders;
  auto undo = [&] {
    for (auto m = done.rbegin(); m != done.rend(); ++m) {
      TUniqueFd to = OpenParentFolder(appFolderFd_.Get(), m->parts, false);
      TUniqueFd from = OpenParentFolder(unpackFd.Get(), m->parts, false);
      if (!to.Valid()) continue;
      const char* name = m->parts.back().c_str();
      if (m->installed && !(from.Valid() && ::renameat(to.Get(), name, from.Get(), name) == 0))
        ::unlinkat(to.Get(), name, 0);
      if (!m->replacedName.empty())
        ::renameat(replacedFd.Get(), m->replacedName.c_str(), to.Get(), name);
    }
    for (auto f = madeFolders.rbegin(); f != madeFolders.rend(); ++f) {
      TUniqueFd parent = OpenParentFolder(appFolderFd_.Get(), *f, false);
      if (parent.Valid()) ::unlinkat(parent.Get(), f->back().c_str(), AT_REMOVEDIR);
    }
  };
  auto fail = [&](const std::string& f, int err) {
    error = "cannot install " + ShortenForMessage(f) + ": " + ErrnoText(err);
    undo();
    return false;
  };
  for (const std::string& f : order) {
    std::vector<std::string> parts = SplitSlash(f);
    // Folders that do not exist yet are removed again on failure.
    {
      TUniqueFd current(::fcntl(appFolderFd_.Get(), F_DUPFD_CLOEXEC, 0));
      for (size_t i = 0; i + 1 < parts.size() && current.Valid(); ++i) {
        int next = ::openat(current.Get(), parts[i].c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
          for (size_t j = i; j + 1 < parts.size(); ++j)
            madeFolders.emplace_back(parts.begin(), parts.begin() + static_cast<long>(j) + 1);
          break;
        }
        current.Reset(next);
      }
    }
    TUniqueFd from = OpenParentFolder(unpackFd.Get(), parts, false);
    // Others who share the folder keep the access they had.
    TUniqueFd to = OpenParentFolder(appFolderFd_.Get(), parts, true, 0777);
    if (!from.Valid() || !to.Valid()) return fail(f, errno);
    const char* name = parts.back().c_str();
    // The mode of the file it replaces, read before that file moves aside.
    if (::fchmodat(from.Get(), name, InstalledFileMode(to.Get(), name, umask), 0) != 0)
      return fail(f, errno);
    TMove move{parts, {}, false};
    struct stat st {};
    if (::fstatat(to.Get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      // The file in place moves aside first, so it can come back.
      std::string kept = std::to_string(done.size());
      if (::renameat(to.Get(), name, replacedFd.Get(), kept.c_str()) != 0) return fail(f, errno);
      move.replacedName = kept;
    }
    if (::renameat(from.Get(), name, to.Get(), name) != 0) {
      int err = errno;
      done.push_back(std::move(move));
      return fail(f, err);
    }
    move.installed = true;
    done.push_back(std::move(move));
  }
  unpacked_.clear();
  return true;
}

TUnpackWorker::TUnpackWorker(TApplicationDeployment& deployment, std::string trustedKeysPath,
                             TCabinetLimits limits,
                             std::function<void(bool ok, const std::string& error)> finished)
    : thread_([&deployment, keys = std::move(trustedKeysPath), limits,
               finished = std::move(finished)](std::stop_token stop) {
        std::string error;
        bool ok = deployment.VerifyAndExtract(keys, limits, error, stop);
        if (!stop.stop_requested() && finished) finished(ok, error);
      }) {}

TUnpackWorker::~TUnpackWorker() {
  thread_.request_stop();
  // jthread joins on destruction.
}

}  // namespace bremox::control
