// A folder held open by a descriptor and named through it. Engine text cannot
// hold every folder name a Linux system has (a Russian user's "Рабочий стол",
// a folder whose bytes are no UTF-8), and changing the process into the
// folder would be process-wide and undone by the host's next change. The
// descriptor's name, "/proc/<pid>/fd/<n>/", is absolute, plain ASCII, apart
// for each holder, stays right whatever the current folder becomes, and
// leads into the folder itself: a file beside the application is that name
// followed by its own. The process id (not "self") keeps the name right in
// the programs the process starts, which get no copy of the descriptor.
#pragma once

#include <string>
#include <string_view>

namespace kq::platform {

class HeldFolder {
 public:
  HeldFolder() = default;
  ~HeldFolder();
  HeldFolder(HeldFolder&& other) noexcept;
  HeldFolder& operator=(HeldFolder&& other) noexcept;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // Opens the folder `native` (its bytes as the file system has them; a
  // relative one from the current folder) and lets go of the one held
  // before. False with errno set, holding nothing, when it cannot be opened
  // or is no folder.
  bool Open(const std::string& native);
  // Lets go of the folder.
  void Close();

  bool held() const { return fd_ >= 0; }
  // "/proc/<pid>/fd/<n>/" while a folder is held, else empty.
  const std::string& name() const { return name_; }
  // Whether `path` names something inside the held folder.
  bool Holds(std::string_view path) const;
  // Where the folder lies now, as the system names it (for a person: the
  // bytes of the folder's own name); empty when nothing is held.
  std::string Where() const;

 private:
  int fd_ = -1;
  std::string name_;
};

// The descriptor folder a path starts with ("/proc/<pid or self>/fd/<n>/",
// with its closing "/"), else empty.
std::string DescriptorFolderOf(std::string_view path);

// How a native path (UTF-8 from a host) reaches engine text:
// kWhole: engine text holds the path, `text` is it;
// kThroughFolder: engine text holds the file's own name (`text`) but not its
//   folder (`folder`, native), which a HeldFolder opens;
// kUnfit: not even the own name, or the path ends in no name, or holds a NUL.
enum class EngineReach { kWhole, kThroughFolder, kUnfit };
EngineReach ReachFromEngine(std::string_view native, std::string& text, std::string& folder);

}  // namespace kq::platform
