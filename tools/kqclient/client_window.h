// The main window of kqclient: one client control, titled with the
// application's title. It opens at a size that fits the first window of the
// run and the screen, and grows for a larger one until the person sizes it
// by hand. Its close leaves the run as the shown dialog's Exit does; without
// AutoStart it offers a Start button.
#pragma once

#include <QLocale>
#include <QMainWindow>
#include <QString>
#include <string>
#include <string_view>

#include "platform/locale_settings.h"

class QFileDialog;
class QLabel;
class QPushButton;
class QWidget;

namespace bremox::control {
class TActiveKqClient;
}

namespace kqclient {

class ClientWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit ClientWindow(QWidget* parent = nullptr);
  ~ClientWindow() override;
  bremox::control::TActiveKqClient* control() const { return control_; }
  QPushButton* startButton() const { return startButton_; }
  // 0 when the last run ended well; 1 before that, after a bad end, and for
  // a run the user left by closing the window.
  int status() const { return status_; }
  // The person closed the window and so left the run.
  bool closedByWindow() const { return abandoned_; }
  // An application that cannot be opened: the window says so where the
  // Start button would be, in the person's words, instead of the control's
  // status line; the next application that loads takes the window back.
  void ShowFailure(const QString& text);

 signals:
  // The program is done, with this exit status.
  void finished(int status);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ApplicationLoaded();
  void RunDone(bool ok);
  void FitToContent();

  bremox::control::TActiveKqClient* control_;
  QWidget* startBar_;
  QLabel* startText_;
  QPushButton* startButton_;
  QString title_;
  int status_ = 1;
  bool abandoned_ = false, fitted_ = false;
  QSize fittedSize_;
};

// The engine's and the client's regional settings from a system locale.
// Dates are typed as numbers: a month name becomes the month's number, and
// the C locale, whose date holds a month name, takes the unambiguous
// year-month-day order. Years always have four digits.
kq::platform::LocaleSettings LocaleSettingsOf(const QLocale& system);

// What stderr says of a run that ended badly, from the control's LastError:
// a run the person left with Exit, or by closing the window, is said to be
// left that way, not to have failed.
QString RunEndText(const QString& lastError, bool closedByWindow = false);

// A text as kqclient writes it on a line of its own: texts from the engine
// end their lines Windows' way, and a terminal or a log reading the output
// would keep a stray "\r" (a terminal even moves back over the line). Every
// "\r\n" and lone "\r" becomes "\n", and line ends at the close go, for the
// writer's own "\n"; the text is otherwise kept as it is.
std::string OutputText(std::string_view text);

// Whether kqclient, started without an application, offers a file chooser
// for one: on a display, and not from a terminal (a menu entry or a file
// manager gives it neither a terminal for input nor one for errors). From a
// terminal the usage answers instead.
bool AsksForApplication(bool onDisplay, bool stdinIsTerminal, bool stderrIsTerminal);
// The chooser's title, filters and buttons.
void SetUpApplicationChooser(QFileDialog& dialog);

// What is wrong with the application file before the engine looks at it:
// a file name engine text cannot hold (its folder's may hold anything),
// missing, a folder, unreadable. Empty when it can be opened.
QString FileProblem(const QString& file);
// What the control's load status (in its text "Invalid KQA file Name (Code
// =-12 )") says of the file: only -12 is "not an application file". Empty
// for a text without a known code.
QString LoadStatusProblem(const QString& statusText);
// The text a person reads when the application cannot be opened: which file,
// and what is wrong with it. `reason` is the control's own text, if any: it
// is the sentence only when nothing else says what is wrong.
QString LoadFailureText(const QString& file, const QString& problem, const QString& reason);
// The detail beside that sentence when it names the problem: the engine's
// load status ("load status -12"), or the control's text. Empty when the
// sentence says it all.
QString LoadFailureDetail(const QString& problem, const QString& reason);

}  // namespace kqclient
