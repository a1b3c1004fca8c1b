// The client's services with a Qt default and a scripted double for tests:
// message boxes and beeps (through the platform's notifier), help, printing,
// file dialogs, and the clipboard that the engine and the client share.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clipboard.h"
#include "platform/notifier.h"

class QMessageBox;
class QPixmap;
class QPrinter;
class QWidget;

namespace bremox::control {

// Icon flags of message boxes, with the platform's numbers.
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONWARNING = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;

// A notifier that can also beep. bremox's own and the tests' are of this kind;
// another installed notifier makes Beep() fall back to QApplication::beep.
class ClientNotifier : public kq::platform::Notifier {
 public:
  virtual void Beep() = 0;
};

// The standard icon of `icon` (a QMessageBox::Icon; none for NoIcon) as a
// message box of `box`'s style, size and pixel ratio shows it, without the
// icon-theme search on disk where the desktop names no theme of its own.
QPixmap MessageBoxIcon(int icon, const QMessageBox& box);

// Makes the box wide enough for its whole title as the window manager shows
// it (the caption, then the application's name).
void WidenForTitle(QMessageBox& box);

// QMessageBox with the standard buttons, on the GUI thread only; elsewhere the
// message is logged and the default button answers.
class QtNotifier : public ClientNotifier {
 public:
  int MessageBox(std::string_view text, std::string_view caption, uint32_t flags) override;
  void Beep() override;
  // A text Windows-1252 cannot hold, such as a file name the engine refuses.
  int MessageBoxText(const QString& text, std::string_view caption, uint32_t flags);
};

// The message box of every client window (Windows-1252 texts).
int ShowMessage(std::string_view text, std::string_view caption, uint32_t flags);
// The same for a text that may hold characters Windows-1252 lacks (a file
// name the engine cannot take): the Qt notifier shows it whole, any other
// notifier gets it as engine text.
int ShowMessageText(const QString& text, std::string_view caption, uint32_t flags);

// The one guard of the client's calls into the engine from its own slots and
// handlers: a failure (the dispatch layer's exception, or any other) is told
// once through the notifier, titled "Error", and nothing crosses Qt's event
// loop. True when the call went through; otherwise `why` holds the failure.
bool GuardServerCall(const std::function<void()>& call, std::string* why = nullptr);
// How the guard tells a failure.
void TellServerFailure(std::string_view what);
void Beep();

// Help files: the default resolves the file through the path layer and opens
// it with the desktop's viewer; context numbers mean nothing there.
class HelpService {
 public:
  virtual ~HelpService() = default;
  // False when the file cannot be found or opened.
  virtual bool ShowHelp(const std::string& file, int32_t context) = 0;
};

// A configured printer: the print dialog in the program, PDF output in tests.
class PrintService {
 public:
  virtual ~PrintService() = default;
  // None when the user cancelled.
  virtual std::unique_ptr<QPrinter> GetPrinter(QWidget* parent, const std::string& title) = 0;
  // The printer setup dialog: what it sets is where the next print dialog
  // starts. False when the user cancelled.
  virtual bool SetupPrinter(QWidget* parent) = 0;
};

// File choice. `filter` is "Name|*.ext|Name2|*.a;*.b"; the initial folder may
// be a Windows path (the path layer maps it).
struct FileRequest {
  bool save = false;
  std::string title;
  std::string folder;
  std::string fileName;
  std::string filter;
  std::string defaultExtension;  // without the dot
};

class FileDialogService {
 public:
  virtual ~FileDialogService() = default;
  // False when the user cancelled.
  virtual bool ChooseFile(QWidget* parent, const FileRequest& request, std::string& chosen) = 0;
};

// "Name|*.ext|..." in Qt's syntax: "Name (*.ext);;...".
std::string QtFilterOf(const std::string& filter);

// The process-wide services; nullptr restores the Qt default. The caller keeps
// an installed object alive while it is installed.
void SetHelpService(HelpService* service);
HelpService& CurrentHelpService();
void SetPrintService(PrintService* service);
PrintService& CurrentPrintService();
// How often a print sends its pages: once per copy asked for when the
// printer does not make the copies itself (a PDF file, some drivers), else
// once.
int PrintPasses(const QPrinter& printer);
void SetFileDialogService(FileDialogService* service);
FileDialogService& CurrentFileDialogService();

// The desktop clipboard, for the engine and the client alike.
class QtClipboard : public kq::platform::Clipboard {
 public:
  bool GetText(std::string& text) override;
  void SetText(std::string_view text) override;

 private:
  std::mutex mutex_;
  std::string mirror_;
  bool hasText_ = false;
};

// Installs bremox's notifier, clipboard and host windows where the host has
// installed none of its own. Called by the control; idempotent.
void InstallClientServices();

}  // namespace bremox::control
