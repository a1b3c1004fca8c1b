// The engine's own windows (pre-compile question, file choice, progress, the
// runtime checking report, the step debugger) on Qt. The engine asks for
// them inside Run, on the GUI thread. The Qt default of the platform's host
// windows, installed with the other services, so it sits beside them.
#pragma once

#include <memory>

#include "platform/host_windows.h"

class QLabel;

namespace bremox::control {

class QtHostWindows : public kq::platform::HostWindows {
 public:
  QtHostWindows();
  ~QtHostWindows() override;
  int Question(std::string_view text, std::string_view caption) override;
  bool ChooseFile(std::string_view filter, std::string& chosen) override;
  void Progress(std::string_view caption) override;
  void ShowReport(std::string_view caption, std::string_view text) override;
  kq::platform::DebugAnswer WaitForDebugCommand(const kq::platform::DebugWindowView& view) override;

 private:
  std::unique_ptr<QLabel> progress_;
};

}  // namespace bremox::control
