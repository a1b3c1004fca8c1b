/*
 * Gives the client its message boxes, clipboard, help, printing and file choosing on top of Qt.
 * Callers ask for the current help, print or file service and get the one a setter stored or else
 * a Qt fallback made on first use; notifier, clipboard and host windows are registered with the
 * platform layer by InstallClientServices. Message boxes and the clipboard first ask whether they
 * run on the GUI thread: elsewhere a message goes to the logging notifier, and the clipboard works
 * from a mirrored text under a mutex.
 */
#include "client/control/base/services.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QThread>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <map>

#include "client/control/base/host_windows_qt.h"
#include "client/widgets/qt_text.h"
#include "platform/host_windows.h"
#include "platform/paths.h"

namespace bremox::control {

using bremox::widgets::FromQString;
using bremox::widgets::ToQString;
namespace kp = kq::platform;

namespace {

// False also when there is no application object, or only a console one, since widgets cannot be
// used then.
bool OnGuiThread() {
  auto* app = QCoreApplication::instance();
  return qobject_cast<QApplication*>(app) && QThread::currentThread() == app->thread();
}

class DesktopHelp : public HelpService {
 public:
  // The number is ignored: the file opens as a whole in the desktop's own program. True means only
  // that the desktop took the request.
  bool ShowHelp(const std::string& file, int32_t) override {
    std::string native;
    // Turns the engine's file name into a native path; an empty or unresolved name ends here,
    // before the desktop is asked.
    if (file.empty() || !kp::ApplicationFilePath(file, native)) return false;
    QFileInfo info(bremox::widgets::NativePathToQString(native));
    if (!info.isFile()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
  }
};

class DialogPrint : public PrintService {
 public:
  // Each job gets a printer of its own, which the caller owns; null means that the person
  // cancelled. Name and page layout come from the last setup, so changes made in this dialog do
  // not flow back into it.
  std::unique_ptr<QPrinter> GetPrinter(QWidget* parent, const std::string& title) override {
    auto printer = std::make_unique<QPrinter>();
    if (setup_) {
      printer->setPrinterName(setup_->printerName());
      printer->setPageLayout(setup_->pageLayout());
    }
    printer->setDocName(ToQString(title));
    QPrintDialog dialog(printer.get(), parent);
    if (dialog.exec() != QDialog::Accepted) return nullptr;
    return printer;
  }
  bool SetupPrinter(QWidget* parent) override {
    // Made on first use and kept, so that the setup dialog opens next time with what was chosen
    // before.
    if (!setup_) setup_ = std::make_unique<QPrinter>();
    QPageSetupDialog dialog(setup_.get(), parent);
    return dialog.exec() == QDialog::Accepted;
  }

 private:
  std::unique_ptr<QPrinter> setup_;  // the printer as the setup dialog left it
};

class QtFileDialogs : public FileDialogService {
 public:
  // `chosen` is written only when the answer is true. Empty fields of the request leave Qt's own
  // defaults in place.
  bool ChooseFile(QWidget* parent, const FileRequest& r, std::string& chosen) override {
    QFileDialog dialog(parent, ToQString(r.title));
    dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A save may name a file that does not exist yet; an open may not.
    dialog.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!r.folder.empty())
      dialog.setDirectory(bremox::widgets::NativePathToQString(kp::ToNativePath(r.folder)));
    if (!r.filter.empty()) dialog.setNameFilter(ToQString(QtFilterOf(r.filter)));
    if (!r.defaultExtension.empty()) dialog.setDefaultSuffix(ToQString(r.defaultExtension));
    if (!r.fileName.empty()) dialog.selectFile(ToQString(r.fileName));
    // The same dialog is shown again after a refused name, so the person goes on from where they
    // were.
    for (;;) {
      if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
      const QString file = dialog.selectedFiles().first();
      // A '?' in place of a letter would name another file: the person
      // chooses again.
      if (bremox::widgets::IsCp1252Text(file)) {
        chosen = FromQString(file);
        return true;
      }
      QMessageBox::warning(parent, "BremoX",
                           "The file name \"" + file +
                               "\" holds characters the engine cannot take. Choose another.");
    }
  }
};

// The theme Qt falls back on when the desktop names none holds no dialog
// icons: asking it searched the disk (its index read, its folders probed)
// to end with the style's own icon. Where the desktop names no theme of its
// own, `make` asks the style with the desktop's settings left aside for the
// one call, and the style gives its own icon at once.
template <class Make>
void WithoutFallbackThemeSearch(const QString& theme, Make&& make) {
  // A theme that the desktop really names is worth asking, so the call goes through unchanged.
  if (!theme.isEmpty() && theme != QIcon::fallbackThemeName()) {
    make();
    return;
  }
  // The setting belongs to the whole application, so its former value is remembered and put back
  // instead of assuming it was on.
  const bool aware = QGuiApplication::desktopSettingsAware();
  QGuiApplication::setDesktopSettingsAware(false);
  make();
  QGuiApplication::setDesktopSettingsAware(aware);
}

// Null means that the fallback is used. The pointers own nothing, so a service has to outlive its
// registration.
std::atomic<HelpService*> g_help{nullptr};
std::atomic<PrintService*> g_print{nullptr};
std::atomic<FileDialogService*> g_files{nullptr};

}  // namespace

// Gives a null pixmap for a box without an icon. The icon is drawn for the style, size and pixel
// ratio of this box, and reused while these and the theme stay the same.
QPixmap MessageBoxIcon(int icon, const QMessageBox& box) {
  QStyle::StandardPixmap standard;
  switch (static_cast<QMessageBox::Icon>(icon)) {
    case QMessageBox::Information:
      standard = QStyle::SP_MessageBoxInformation;
      break;
    case QMessageBox::Warning:
      standard = QStyle::SP_MessageBoxWarning;
      break;
    case QMessageBox::Critical:
      standard = QStyle::SP_MessageBoxCritical;
      break;
    case QMessageBox::Question:
      standard = QStyle::SP_MessageBoxQuestion;
      break;
    default:
      return {};
  }
  QStyle* style = box.style();
  const int size = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
  const QWindow* window = box.windowHandle();
  // A box that was not shown yet usually has no native window, so its parent's window tells the
  // pixel ratio, and the application's ratio is the last resort.
  if (!window && box.nativeParentWidget()) window = box.nativeParentWidget()->windowHandle();
  const qreal ratio = window ? window->devicePixelRatio() : qApp->devicePixelRatio();
  // The icons of the style, size and ratio last asked for (boxes share them).
  struct Kept {
    // Becomes null when the style is destroyed, so a new style at the same address is not taken
    // for the old one.
    QPointer<QStyle> style;
    int size = 0;
    qreal ratio = 0;
    QString theme;
    std::map<int, QPixmap> icons;
  };
  static Kept kept;
  // A theme the desktop names is asked once a process; the fallback theme
  // is not searched at all.
  const QString theme = QIcon::themeName();
  // One change empties the whole set, since all icons in it were made for the same four values.
  if (kept.style != style || kept.size != size || kept.ratio != ratio || kept.theme != theme)
    kept = {style, size, ratio, theme, {}};
  auto found = kept.icons.find(standard);
  if (found != kept.icons.end()) return found->second;
  QIcon themed;
  WithoutFallbackThemeSearch(theme, [&] { themed = style->standardIcon(standard, nullptr, &box); });
  QPixmap pixmap = themed.isNull() ? QPixmap() : themed.pixmap(QSize(size, size), ratio);
  // A null pixmap is kept too, so an icon the style lacks is not asked for again.
  kept.icons.emplace(standard, pixmap);
  return pixmap;
}

// A message box takes its width from its contents, not from its title, so a short text could cut a
// long title off.
void WidenForTitle(QMessageBox& box) {
  // Builds the title as Qt shows it, with the application's display name after a dash unless the
  // title already ends with it: "Error" and a name "App" give "Error — App".
  QString title = box.windowTitle();
  QString name = QGuiApplication::applicationDisplayName();
  if (name != QCoreApplication::applicationName() && !title.endsWith(name))
    title = title.isEmpty() ? name : title + QString::fromUtf8(" \u2014 ") + name;
  QFont bold = box.font();
  bold.setBold(true);
  // Measured in bold, the wider case, and capped at half the screen: a title of 1000 pixels wants
  // 1120, but gets 960 on a screen 1920 wide.
  int wanted = QFontMetrics(bold).horizontalAdvance(title) + 120;
  if (QScreen* screen = box.screen())
    wanted = std::min(wanted, screen->availableSize().width() / 2);
  // An invisible item of no height in a new last row, spanning all columns, forces the width. The
  // grid owns it; with any other layout the box keeps its width.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

int QtNotifier::MessageBox(std::string_view text, std::string_view caption, uint32_t flags) {
  if (!OnGuiThread()) return kp::LoggingNotifier().MessageBox(text, caption, flags);
  return MessageBoxText(ToQString(text), caption, flags);
}

// Takes the text as Qt text, so characters outside the engine's encoding reach the screen; they
// are converted only on the way to the log.
int QtNotifier::MessageBoxText(const QString& text, std::string_view caption, uint32_t flags) {
  if (!OnGuiThread()) return kp::LoggingNotifier().MessageBox(FromQString(text), caption, flags);
  // Over the window the person is using, centred on it by the window manager.
  QMessageBox box(QApplication::activeWindow());
  box.setText(text);
  box.setWindowTitle(ToQString(caption));
  // The flags pack three choices into separate hex digits: buttons in the lowest, icon in the
  // second and default button in the third.
  switch (flags & 0xF0) {
    case kp::MB_ICONERROR:
      box.setIconPixmap(MessageBoxIcon(QMessageBox::Critical, box));
      break;
    case MB_ICONQUESTION:
      box.setIconPixmap(MessageBoxIcon(QMessageBox::Question, box));
      break;
    case MB_ICONWARNING:
      box.setIconPixmap(MessageBoxIcon(QMessageBox::Warning, box));
      break;
    case MB_ICONINFORMATION:
      box.setIconPixmap(MessageBoxIcon(QMessageBox::Information, box));
      break;
    default:
      break;
  }
  struct Button {
    QMessageBox::StandardButton button;
    int answer;
  };
  // The order matters: the default button is given as an index into this list.
  std::vector<Button> buttons;
  switch (flags & 0xF) {
    case kp::MB_OKCANCEL:
      buttons = {{QMessageBox::Ok, kp::IDOK}, {QMessageBox::Cancel, kp::IDCANCEL}};
      break;
    case kp::MB_ABORTRETRYIGNORE:
      buttons = {{QMessageBox::Abort, kp::IDABORT},
                 {QMessageBox::Retry, kp::IDRETRY},
                 {QMessageBox::Ignore, kp::IDIGNORE}};
      break;
    case kp::MB_YESNOCANCEL:
      buttons = {{QMessageBox::Yes, kp::IDYES},
                 {QMessageBox::No, kp::IDNO},
                 {QMessageBox::Cancel, kp::IDCANCEL}};
      break;
    case kp::MB_YESNO:
      buttons = {{QMessageBox::Yes, kp::IDYES}, {QMessageBox::No, kp::IDNO}};
      break;
    case kp::MB_RETRYCANCEL:
      buttons = {{QMessageBox::Retry, kp::IDRETRY}, {QMessageBox::Cancel, kp::IDCANCEL}};
      break;
    // Plain OK and any unlisted value get a single OK button, so the box can always be answered.
    default:
      buttons = {{QMessageBox::Ok, kp::IDOK}};
      break;
  }
  QMessageBox::StandardButtons set;
  for (const auto& b : buttons) set |= b.button;
  // Where the platform gives dialog buttons icons (the X desktops do), the
  // buttons' icons are the style's alike.
  WithoutFallbackThemeSearch(QIcon::themeName(), [&] { box.setStandardButtons(set); });
  // Counted from zero: 0x100 gives 1, which is No in a Yes/No box. An index past the end leaves
  // the default to Qt.
  size_t def = (flags >> 8) & 0xF;
  if (def < buttons.size()) box.setDefaultButton(buttons[def].button);
  // Comes after the icon, text and buttons, because it counts the rows and columns of the finished
  // grid.
  WidenForTitle(box);
  int pressed = box.exec();
  // Translates Qt's button back into the caller's code; a result that matches none of the buttons
  // gets the default answer for these flags.
  for (const auto& b : buttons)
    if (b.button == pressed) return b.answer;
  return kp::DefaultAnswer(flags);
}

void QtNotifier::Beep() {
  QApplication::beep();
}

int ShowMessage(std::string_view text, std::string_view caption, uint32_t flags) {
  return kp::CurrentNotifier().MessageBox(text, caption, flags);
}

// Only the Qt notifier can take Qt text as it is. With another one installed the text is converted
// first, and characters the engine's encoding lacks may be lost.
int ShowMessageText(const QString& text, std::string_view caption, uint32_t flags) {
  if (auto* qt = dynamic_cast<QtNotifier*>(&kp::CurrentNotifier()))
    return qt->MessageBoxText(text, caption, flags);
  return kp::CurrentNotifier().MessageBox(FromQString(text), caption, flags);
}

void TellServerFailure(std::string_view what) {
  ShowMessage(what, "Error", kp::MB_OK | kp::MB_ICONERROR);
}

// Shows the failure to the person and reports it as false, so callers need not show it again.
// `why` is left alone on success, and exceptions not derived from std::exception pass through.
bool GuardServerCall(const std::function<void()>& call, std::string* why) {
  try {
    call();
    return true;
  } catch (const std::exception& e) {
    TellServerFailure(e.what());
    if (why) *why = e.what();
    return false;
  }
}

// Without a client notifier and away from the GUI thread it stays silent.
void Beep() {
  if (auto* n = dynamic_cast<ClientNotifier*>(&kp::CurrentNotifier()))
    n->Beep();
  else if (OnGuiThread())
    QApplication::beep();
}

// Turns name and pattern pairs parted by bars into Qt's form: "Plans|*.kqa;*.sav|All|" becomes
// "Plans (*.kqa *.sav);;All (*)".
std::string QtFilterOf(const std::string& filter) {
  std::string out;
  size_t pos = 0;
  // A position equal to the size is still allowed and yields an empty pair, which is skipped
  // below; the end is marked by size plus one.
  while (pos <= filter.size()) {
    size_t bar = filter.find('|', pos);
    std::string name = filter.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
    std::string patterns;
    if (bar != std::string::npos) {
      size_t next = filter.find('|', bar + 1);
      patterns =
          filter.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
      pos = next == std::string::npos ? filter.size() + 1 : next + 1;
    } else {
      pos = filter.size() + 1;
    }
    auto trim = [](std::string s) {
      size_t b = s.find_first_not_of(' ');
      size_t e = s.find_last_not_of(' ');
      return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    name = trim(name);
    patterns = trim(patterns);
    if (name.empty() && patterns.empty()) continue;
    // Qt parts the patterns of one filter with spaces, not semicolons.
    for (char& c : patterns)
      if (c == ';') c = ' ';
    if (!out.empty()) out += ";;";
    out += name + " (" + (patterns.empty() ? "*" : patterns) + ")";
  }
  return out;
}

// Passing null brings the fallback back.
void SetHelpService(HelpService* service) {
  g_help.store(service);
}
HelpService& CurrentHelpService() {
  static DesktopHelp fallback;
  HelpService* s = g_help.load();
  return s ? *s : fallback;
}
void SetPrintService(PrintService* service) {
  g_print.store(service);
}
// How often the caller has to print the document itself. For three copies that is 1 when the
// printer repeats them and 3 when it cannot; a count below one still gives one pass.
int PrintPasses(const QPrinter& printer) {
  return printer.supportsMultipleCopies() ? 1 : std::max(printer.copyCount(), 1);
}

PrintService& CurrentPrintService() {
  // One object for the whole run, which is what lets the page setup last from one print to the
  // next.
  static DialogPrint fallback;
  PrintService* s = g_print.load();
  return s ? *s : fallback;
}
void SetFileDialogService(FileDialogService* service) {
  g_files.store(service);
}
FileDialogService& CurrentFileDialogService() {
  static QtFileDialogs fallback;
  FileDialogService* s = g_files.load();
  return s ? *s : fallback;
}

// On the GUI thread the mirror is refreshed first. Text that is empty but not null still counts as
// text; with none at all, `text` is left as it was.
bool QtClipboard::GetText(std::string& text) {
  std::lock_guard lock(mutex_);
  if (OnGuiThread()) {
    QString t = QGuiApplication::clipboard()->text();
    mirror_ = FromQString(t);
    hasText_ = !t.isNull();
  }
  // The engine thread runs while the GUI thread waits in Run, so it cannot ask
  // Qt: it reads what the GUI thread last saw or wrote.
  if (!hasText_) return false;
  text = mirror_;
  return true;
}

void QtClipboard::SetText(std::string_view text) {
  std::lock_guard lock(mutex_);
  // Written before Qt is told, so the engine thread reads back its own text at once, even while
  // the clipboard still waits for the GUI thread.
  mirror_ = std::string(text);
  hasText_ = true;
  if (OnGuiThread()) {
    QGuiApplication::clipboard()->setText(ToQString(text));
    return;
  }
  // Handed to the GUI thread, which sets it when the step returns.
  QString q = ToQString(text);
  // Without an application there is no clipboard to set, and the mirror alone serves the process.
  if (!QCoreApplication::instance()) return;
  // The text is captured by value, because the caller's view may be gone by the time the event
  // runs.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [q] { QGuiApplication::clipboard()->setText(q); },
      Qt::QueuedConnection);
}

// Replaces only the platform's defaults, so a service installed earlier stays and a second call
// changes nothing. The objects are static because the platform layer keeps their addresses.
void InstallClientServices() {
  static QtNotifier notifier;
  static QtClipboard clipboard;
  static QtHostWindows hostWindows;
  if (&kp::CurrentNotifier() == &kp::LoggingNotifier()) kp::SetNotifier(&notifier);
  if (&kp::CurrentClipboard() == &kp::InProcessClipboard()) kp::SetClipboard(&clipboard);
  if (!kp::CurrentHostWindows()) kp::SetHostWindows(&hostWindows);
}

}  // namespace bremox::control
