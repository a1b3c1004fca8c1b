// Message boxes: there is no window on this side, so a message box is logged
// and answered by its default button. Tests install a notifier that captures
// the messages and answers as they script.
#pragma once

#include <cstdint>
#include <string_view>

namespace kq::platform {

// Button sets and default-button flags, with the platform's numbers.
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x200;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The answer of the default button of a button set.
int DefaultAnswer(uint32_t flags);

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Text and caption are Windows-1252.
  virtual int MessageBox(std::string_view text, std::string_view caption, uint32_t flags) = 0;
};

// The real notifier: writes the message to standard error and answers with
// the default button.
Notifier& LoggingNotifier();

// The process-wide notifier; nullptr restores the real one. The caller keeps
// the object alive while it is installed.
void SetNotifier(Notifier* notifier);
Notifier& CurrentNotifier();

}  // namespace kq::platform
