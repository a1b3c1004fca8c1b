// Windows that the engine itself opens (the pre-compile question, the file
// choice, the progress caption and the runtime checking report). The engine
// thread never shows them: it hands each as an internal request to the
// caller's thread, which asks the host's service installed here. A host
// without windows installs none, and the requests are refused honestly.
#pragma once

#include <string>
#include <string_view>

namespace kq::platform {

class HostWindows {
 public:
  virtual ~HostWindows() = default;
  // A question with the buttons Yes, No and Cancel; the answer is IDYES, IDNO
  // or IDCANCEL (platform/notifier.h). Texts are Windows-1252.
  virtual int Question(std::string_view text, std::string_view caption) = 0;
  // A file to open, offered through a filter of "description|patterns" pairs
  // joined by "|". False when the user chose none.
  virtual bool ChooseFile(std::string_view filter, std::string& chosen) = 0;
  // Shows the progress window with this caption, or updates it; an empty
  // caption closes it.
  virtual void Progress(std::string_view caption) = 0;
  // A report text (lines joined by CR LF) under its caption; returns when the
  // user has closed it.
  virtual void ShowReport(std::string_view caption, std::string_view text) = 0;
};

// The process-wide service; nullptr (the default) when the host has none.
HostWindows* CurrentHostWindows();
void SetHostWindows(HostWindows* windows);

// Installs a service for its lifetime and restores the one before it, so that
// scopes nest. The caller keeps the service alive meanwhile.
class ScopedHostWindows {
 public:
  explicit ScopedHostWindows(HostWindows* windows);
  ~ScopedHostWindows();
  ScopedHostWindows(const ScopedHostWindows&) = delete;
  ScopedHostWindows& operator=(const ScopedHostWindows&) = delete;

 private:
  HostWindows* previous_;
};

}  // namespace kq::platform
