// The report windows that a REPORT stop opens (plain text, or HTML shown from
// memory in a QTextBrowser) with the buttons the report's parameters name,
// and the HOW explanation window. A report window fills the control; when it
// closes it is hidden and hands its closing action to the dialog runner.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTextBrowser>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "client/control/base/client_action.h"
#include "client/control/base/server_link.h"
#include "client/widgets/focus_frame.h"

class QPlainTextEdit;
class QLabel;
class QPrinter;

namespace bremox::control {

// Button flags of the report parameters.
inline constexpr uint16_t kReportOk = 0x001;
inline constexpr uint16_t kReportBack = 0x002;
inline constexpr uint16_t kReportAgain = 0x004;
inline constexpr uint16_t kReportHow = 0x008;
inline constexpr uint16_t kReportHowLimited = 0x010;
inline constexpr uint16_t kReportExit = 0x020;
inline constexpr uint16_t kReportPrint = 0x040;
inline constexpr uint16_t kReportPrintContinue = 0x080;
inline constexpr uint16_t kReportCopy = 0x100;
inline constexpr uint16_t kReportSave = 0x200;
inline constexpr uint16_t kReportHelp = 0x400;

struct ReportButtons {
  uint16_t flags = 0;
  int32_t helpContext = 0;
  int32_t recognised = 0;
};
// Reads the comma-separated button words (any case; others are ignored).
ReportButtons ParseReportButtons(std::string params);

// Removes the line breaks at the start of a report text (only CR and LF, so
// a lone CR never takes the first character of the text with it).
std::string StripLeadingLineBreaks(const std::string& text);

class TReportButton : public QPushButton {
  Q_OBJECT
 public:
  TReportButton(QWidget* parent, uint8_t code) : QPushButton(parent), code_(code) {}
  uint8_t code() const { return code_; }

 protected:
  // A focused button is told from the default one by the dotted frame the
  // dialogs' buttons show.
  void paintEvent(QPaintEvent* event) override {
    QPushButton::paintEvent(event);
    bremox::widgets::PaintButtonFocus(this);
  }

 private:
  uint8_t code_;
};

struct ReportRequest {
  std::string title, helpFile, appFile, params, text, name;
  ServerLink server;
};

// What both report windows share: the buttons, their layout and actions.
class TReportWindow : public QWidget {
  Q_OBJECT
 public:
  const TAction& closingAction() const { return closingAction_; }
  uint16_t buttonFlags() const { return buttons_.flags; }
  int32_t helpContext() const { return buttons_.helpContext; }
  bool closeAtOnce() const { return closeAtOnce_; }
  // The buttons in their order on the panel.
  std::vector<TReportButton*> reportButtons() const { return buttonList_; }
  TReportButton* defaultButton() const { return default_; }
  // What the last Save did: where it wrote, or why it could not.
  QLabel* statusLine() const { return status_; }
  void ShowReport();
  // At least the row of buttons and a few lines of the report.
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;
  // The user closes the host's window: the same question as a dialog's
  // close; Yes ends the window with EXIT. True when it ended.
  bool CloseQuery();

 signals:
  // The window closed (hidden); closingAction() is the reply.
  void reportClosed();

 protected:
  TReportWindow(QWidget* parent, const ReportRequest& request);
  void CreateButtons();
  void ButtonClicked(uint8_t code);
  void CloseWith(const TAction& action);
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void LayoutButtons();
  void Print();
  // PRINT_CONTINUE: the report is printed at once and the run goes on
  // without showing it.
  void PrintAndContinue();
  virtual void PrintTo(QPrinter& printer) = 0;
  virtual void Copy() = 0;
  virtual void Save() = 0;
  virtual QWidget* view() const = 0;
  // The line beside the buttons; empty hides it.
  void SetStatus(const QString& text);
  // A save that failed: said on the status line and in a message box.
  void SaveFailed(const QString& text);

  ReportRequest request_;
  TAction closingAction_ = TAction::Ok();
  ReportButtons buttons_;
  bool closeAtOnce_ = false;
  QWidget* panel_ = nullptr;
  QLabel* status_ = nullptr;
  std::vector<TReportButton*> buttonList_;
  TReportButton* default_ = nullptr;
};

class TReportForm : public TReportWindow {
  Q_OBJECT
 public:
  TReportForm(QWidget* parent, const ReportRequest& request);
  QPlainTextEdit* memo() const { return memo_; }

 protected:
  void PrintTo(QPrinter& printer) override;
  void Copy() override;
  void Save() override;
  QWidget* view() const override;

 private:
  QPlainTextEdit* memo_;
};

// Shows application HTML without scripts; resources load from local files
// through the path layer only, never from the network.
class ReportBrowser : public QTextBrowser {
  Q_OBJECT
 public:
  explicit ReportBrowser(QWidget* parent);
  QVariant loadResource(int type, const QUrl& name) override;
  // Every resource that was asked for, remote ones too (they load nothing).
  const std::vector<QUrl>& requested() const { return requested_; }
  // Where relative resource names are looked up: the application's folder,
  // in engine text.
  void setApplicationFolder(const std::string& folder) { folder_ = folder; }

 private:
  std::vector<QUrl> requested_;
  std::string folder_;
};

class TIReportForm : public TReportWindow {
  Q_OBJECT
 public:
  TIReportForm(QWidget* parent, const ReportRequest& request);
  ReportBrowser* browser() const { return browser_; }

 protected:
  void PrintTo(QPrinter& printer) override;
  void Copy() override;
  void Save() override;
  QWidget* view() const override;

 private:
  ReportBrowser* browser_;
};

// Opens a link of a report: http, https and mailto only.
bool OpenReportLink(const QUrl& url);

// The HOW explanation, modal. Either fetched from the server or given. An
// empty explanation (every value was answered, none inferred) is said in a
// sentence, never shown as an empty page.
class TXHowDlg : public QDialog {
  Q_OBJECT
 public:
  TXHowDlg(QWidget* parent, bool brief, ServerLink server);
  TXHowDlg(QWidget* parent, const std::string& text);
  QPlainTextEdit* memo() const { return memo_; }
  void Print();
  static const char kNothingInferred[];

 private:
  void Build(const std::string& text);
  QPlainTextEdit* memo_ = nullptr;
};

}  // namespace bremox::control
