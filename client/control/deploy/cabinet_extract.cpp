#include "client/control/deploy/cabinet_extract.h"

#include <fcntl.h>
#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "client/control/deploy/deploy_files.h"

namespace bremox::control {

namespace {

// The archive is opened by this name only; any other name libmspack asks for
// (a neighbouring cabinet of a set) is refused.
constexpr const char* kArchiveToken =
    "\x01"
    "archive";

struct TCabFile;

// libmspack reaches files only through this table: reads come from the open
// archive by position, writes go to the one output that extraction opened.
struct TCabSystem {
  mspack_system sys;  // first, so libmspack's pointer is ours
  int archiveFd = -1;
  int outputFd = -1;         // handed to the next open for writing
  uint64_t outputLimit = 0;  // declared size of that output
  uint64_t* totalWritten = nullptr;
  uint64_t totalLimit = 0;
  uint64_t lastWritten = 0;  // what the last closed output received
  int writeError = 0;        // errno of a failed write (a full disk), else 0
  std::stop_token stop;
};

struct TCabFile {
  TCabSystem* owner = nullptr;
  int fd = -1;
  bool writing = false;
  off_t position = 0;
  uint64_t written = 0;
  uint64_t limit = 0;
};

mspack_file* SysOpen(mspack_system* self, const char* filename, int mode) {
  auto* s = reinterpret_cast<TCabSystem*>(self);
  auto* f = new (std::nothrow) TCabFile;
  if (!f) return nullptr;
  f->owner = s;
  if (mode == MSPACK_SYS_OPEN_READ && std::strcmp(filename, kArchiveToken) == 0) {
    f->fd = s->archiveFd;
  } else if (mode == MSPACK_SYS_OPEN_WRITE && s->outputFd >= 0) {
    f->fd = s->outputFd;
    f->writing = true;
    f->limit = s->outputLimit;
    s->outputFd = -1;
  } else {
    delete f;
    return nullptr;
  }
  return reinterpret_cast<mspack_file*>(f);
}

void SysClose(mspack_file* file) {
  auto* f = reinterpret_cast<TCabFile*>(file);
  if (f && f->writing) {
    f->owner->lastWritten = f->written;
    ::close(f->fd);
  }
  delete f;
}

int SysRead(mspack_file* file, void* buffer, int bytes) {
  auto* f = reinterpret_cast<TCabFile*>(file);
  if (f->writing || bytes < 0 || f->owner->stop.stop_requested()) return -1;
  for (;;) {
    ssize_t n = ::pread(f->fd, buffer, static_cast<size_t>(bytes), f->position);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    f->position += n;
    return static_cast<int>(n);
  }
}

int SysWrite(mspack_file* file, void* buffer, int bytes) {
  auto* f = reinterpret_cast<TCabFile*>(file);
  if (!f->writing || bytes < 0 || f->owner->stop.stop_requested()) return -1;
  uint64_t n = static_cast<uint64_t>(bytes);
  // Never more than the archive declared for this file, nor in all.
  if (f->written + n > f->limit || *f->owner->totalWritten + n > f->owner->totalLimit) return -1;
  if (!WriteAll(f->fd, static_cast<const char*>(buffer), n)) {
    f->owner->writeError = errno;  // libmspack's own code cannot say which
    return -1;
  }
  f->written += n;
  *f->owner->totalWritten += n;
  return bytes;
}

int SysSeek(mspack_file* file, off_t offset, int mode) {
  auto* f = reinterpret_cast<TCabFile*>(file);
  if (f->writing) return -1;
  off_t base = 0;
  if (mode == MSPACK_SYS_SEEK_CUR) {
    base = f->position;
  } else if (mode == MSPACK_SYS_SEEK_END) {
    struct stat st {};
    if (::fstat(f->fd, &st) != 0) return -1;
    base = st.st_size;
  } else if (mode != MSPACK_SYS_SEEK_START) {
    return -1;
  }
  if (base + offset < 0) return -1;
  f->position = base + offset;
  return 0;
}

off_t SysTell(mspack_file* file) {
  return reinterpret_cast<TCabFile*>(file)->position;
}

void SysMessage(mspack_file*, const char*, ...) {}

void* SysAlloc(mspack_system*, size_t bytes) {
  return std::malloc(bytes);
}
void SysFree(void* p) {
  std::free(p);
}
void SysCopy(void* src, void* dest, size_t bytes) {
  std::memmove(dest, src, bytes);
}

std::string MspackErrorText(int code) {
  switch (code) {
    case MSPACK_ERR_OPEN:
      return "cannot open";
    case MSPACK_ERR_READ:
      return "cannot read (the archive is cut short)";
    case MSPACK_ERR_WRITE:
      return "more data than declared";
    case MSPACK_ERR_SEEK:
      return "cannot seek";
    case MSPACK_ERR_NOMEMORY:
      return "out of memory";
    case MSPACK_ERR_SIGNATURE:
      return "not a cabinet file";
    case MSPACK_ERR_DATAFORMAT:
      return "the cabinet is damaged";
    case MSPACK_ERR_CHECKSUM:
      return "a checksum does not match";
    case MSPACK_ERR_DECRUNCH:
      return "the compressed data are damaged";
    default:
      return "error " + std::to_string(code);
  }
}

bool IsPlainPart(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (unsigned char c : part)
    if (c < 0x20 || c == 0x7f || c == ':') return false;
  return true;
}

struct TPlannedFile {
  mscabd_file* entry;
  std::vector<std::string> parts;
  std::string joined;
  size_t folder = 0;  // index of the entry's folder in the cabinet
};

// The cabinet library decompresses a folder from its start up to each file it
// is asked for, going on from where it stopped only when the file lies
// further on in the same folder. Extracting in folder and offset order makes
// that one pass per folder; what overlapping files still cost is added.
uint64_t InflatedBytes(const std::vector<TPlannedFile>& plan, const std::vector<size_t>& order) {
  uint64_t work = 0;
  uint64_t at = 0;
  size_t folder = SIZE_MAX;
  for (size_t i : order) {
    const TPlannedFile& p = plan[i];
    uint64_t start = p.entry->offset;
    uint64_t end = start + p.entry->length;
    if (p.folder != folder || at > start) {
      folder = p.folder;
      at = 0;
    }
    work += end - at;
    at = end;
  }
  return work;
}

}  // namespace

TCabinetLimits TCabinetLimits::ForArchiveCap(uint64_t maxArchiveBytes) {
  TCabinetLimits limits;
  uint64_t work = maxArchiveBytes > UINT64_MAX / 4 ? UINT64_MAX : maxArchiveBytes * 4;
  limits.maxTotalBytes = work;
  limits.maxInflatedBytes = work;
  return limits;
}

bool SplitArchiveName(std::string_view name, std::vector<std::string>& parts) {
  parts.clear();
  for (;;) {
    size_t sep = name.find_first_of("\\/");
    std::string_view part = name.substr(0, sep);
    if (!IsPlainPart(part) || parts.size() == kMaxArchiveNameDepth) return false;
    parts.emplace_back(part);
    if (sep == std::string_view::npos) return true;
    name.remove_prefix(sep + 1);
  }
}

namespace {

TExtractResult ExtractUntilStopped(int archiveFd, int destDirFd, const TCabinetLimits& limits,
                                   std::stop_token stop) {
  TExtractResult r;
  uint64_t totalWritten = 0;
  TCabSystem sys;
  sys.sys = mspack_system{SysOpen,    SysClose, SysRead, SysWrite, SysSeek, SysTell,
                          SysMessage, SysAlloc, SysFree, SysCopy,  nullptr};
  sys.archiveFd = archiveFd;
  sys.totalWritten = &totalWritten;
  sys.totalLimit = limits.maxTotalBytes;
  sys.stop = stop;

  mscab_decompressor* cabd = mspack_create_cab_decompressor(&sys.sys);
  if (!cabd) {
    r.error = "the cabinet library cannot start";
    return r;
  }
  // A larger input buffer than the default 4 KB: fewer reads of the archive.
  cabd->set_param(cabd, MSCABD_PARAM_DECOMPBUF, 64 * 1024);
  mscabd_cabinet* cab = cabd->open(cabd, kArchiveToken);
  auto finish = [&] {
    if (cab) cabd->close(cabd, cab);
    mspack_destroy_cab_decompressor(cabd);
  };
  if (!cab) {
    r.error = "cannot read the archive: " + MspackErrorText(cabd->last_error(cabd));
    finish();
    return r;
  }

  // Every name and size is checked before anything is written.
  std::vector<TPlannedFile> plan;
  std::set<std::string> fileNames, folderNames;
  std::map<const mscabd_folder*, size_t> folderIndex;
  for (mscabd_folder* f = cab->folders; f; f = f->next) folderIndex.emplace(f, folderIndex.size());
  uint64_t declared = 0;
  for (mscabd_file* f = cab->files; f; f = f->next) {
    if (plan.size() == limits.maxFiles) {
      r.error = "the archive holds more than " + std::to_string(limits.maxFiles) + " files";
      finish();
      return r;
    }
    TPlannedFile p{f, {}, {}, folderIndex.count(f->folder) ? folderIndex[f->folder] : 0};
    if (!f->filename || !SplitArchiveName(f->filename, p.parts)) {
      r.error = "the archive holds a name that leads out of its folder: \"" +
                std::string(f->filename ? f->filename : "") + "\"";
      finish();
      return r;
    }
    // An application needs no hidden file, and one could plant ".bashrc" or
    // ".ssh/authorized_keys" in a folder that is someone's home.
    if (std::any_of(p.parts.begin(), p.parts.end(),
                    [](const std::string& part) { return part.front() == '.'; })) {
      r.error = "the archive holds a hidden name (a part begins with \".\"): \"" +
                std::string(f->filename) + "\"";
      finish();
      return r;
    }
    for (size_t i = 0; i < p.parts.size(); ++i) {
      if (i) p.joined += '/';
      p.joined += p.parts[i];
      if (i + 1 < p.parts.size()) folderNames.insert(p.joined);
    }
    if (!fileNames.insert(p.joined).second) {
      r.error = "the archive holds \"" + p.joined + "\" twice";
      finish();
      return r;
    }
    declared += f->length;
    if (f->length > limits.maxFileBytes || declared > limits.maxTotalBytes) {
      r.error = "the archive declares more data than allowed";
      finish();
      return r;
    }
    plan.push_back(std::move(p));
  }
  for (const std::string& folder : folderNames)
    if (fileNames.count(folder)) {
      r.error = "the archive holds \"" + folder + "\" both as a file and as a folder";
      finish();
      return r;
    }

  std::vector<size_t> order(plan.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (plan[a].folder != plan[b].folder) return plan[a].folder < plan[b].folder;
    return plan[a].entry->offset < plan[b].entry->offset;
  });
  if (InflatedBytes(plan, order) > limits.maxInflatedBytes) {
    r.error = "unpacking the archive takes more than the allowed " +
              std::to_string(limits.maxInflatedBytes) + " bytes of decompression";
    finish();
    return r;
  }

  for (size_t i : order) {
    const TPlannedFile& p = plan[i];
    TUniqueFd parent = OpenParentFolder(destDirFd, p.parts, true);
    int out = parent.Valid() ? ::openat(parent.Get(), p.parts.back().c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                             : -1;
    if (out < 0) {
      r.error = "cannot create \"" + p.joined + "\": " + ErrnoText(errno);
      finish();
      return r;
    }
    sys.outputFd = out;
    sys.outputLimit = p.entry->length;
    sys.lastWritten = 0;
    sys.writeError = 0;
    int err = cabd->extract(cabd, p.entry, "output");
    if (sys.outputFd >= 0) ::close(sys.outputFd);  // not taken by libmspack
    sys.outputFd = -1;
    if (err != MSPACK_ERR_OK) {
      r.error =
          "cannot unpack \"" + p.joined + "\": " +
          (err == MSPACK_ERR_WRITE && sys.writeError ? "cannot write: " + ErrnoText(sys.writeError)
                                                     : MspackErrorText(err));
      finish();
      return r;
    }
    if (sys.lastWritten != p.entry->length) {
      r.error = "\"" + p.joined + "\" is shorter than the archive declares";
      finish();
      return r;
    }
  }
  // Named in archive order, whatever order they were unpacked in.
  for (const TPlannedFile& p : plan) r.files.push_back(p.joined);
  finish();
  r.ok = true;
  return r;
}

}  // namespace

TExtractResult ExtractCabinet(int archiveFd, int destDirFd, const TCabinetLimits& limits,
                              std::stop_token stop) {
  TExtractResult r = ExtractUntilStopped(archiveFd, destDirFd, limits, stop);
  // A stop shows as a failed read or write wherever it struck.
  if (!r.ok && stop.stop_requested()) r.error = "cancelled";
  return r;
}

}  // namespace bremox::control
