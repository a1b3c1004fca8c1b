/*
 * Shows a report as plain text or HTML, with a row of buttons chosen by the report's parameters,
 * and the window that explains how a result was reached. TReportWindow parses the parameters, lays
 * out view, status line and buttons, and turns clicks into actions; the two derived forms supply
 * the view and their own printing, copying and saving. The derived constructor makes and fills the
 * view, ShowReport then creates the buttons, and CloseWith ends the window by storing the action
 * before it signals. Printing goes through two helpers, one for lines and one for laid-out
 * documents.
 */
#include "client/control/windows/report_forms.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QVBoxLayout>
#include <memory>

#include "client/control/base/confirm_close.h"
#include "client/control/base/sav_file.h"
#include "client/control/base/services.h"
#include "client/control/base/string_routines.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "platform/paths.h"
#include "platform/text_encoding.h"

namespace bremox::control {

using bremox::widgets::FromQString;
using bremox::widgets::ToQString;
namespace kp = kq::platform;

namespace {

// Sizes in pixels. resizeEvent reserves the panel height at the bottom, and a button of 25 in a
// panel of 32 sits 3 below its top edge.
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 25;
constexpr int kPanelHeight = 32;

QFont FixedFont() {
  QFont f("Liberation Mono");
  // The hint steers Qt to another typewriter face when the named family is not installed, so
  // columns lined up with spaces still match.
  f.setStyleHint(QFont::TypeWriter);
  f.setPixelSize(13);
  return f;
}

// Qt leaves a printer a few millimetres of margin, which puts a report's
// first letters at the edge of the paper: each side gets at least the usual
// 20 mm, and a wider margin set in the print dialog stays.
void UseNormalMargins(QPrinter& printer) {
  constexpr double kMillimetres = 20;
  const QMarginsF m = printer.pageLayout().margins(QPageLayout::Millimeter);
  printer.setPageMargins(
      QMarginsF(std::max(m.left(), kMillimetres), std::max(m.top(), kMillimetres),
                std::max(m.right(), kMillimetres), std::max(m.bottom(), kMillimetres)),
      QPageLayout::Millimeter);
}

// Prints text lines in a font, page after page, as many copies as the
// printer does not make itself.
void PrintLines(QPrinter& printer, const QStringList& lines, const QFont& font) {
  // Margins are set before painting begins, so that the first page has them too and the paint
  // rectangle read below already reflects them.
  UseNormalMargins(printer);
  QPainter painter;
  if (!painter.begin(&printer)) return;
  painter.setFont(QFont(font, &printer));
  QFontMetrics fm = painter.fontMetrics();
  QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  const int passes = PrintPasses(printer);
  for (int copy = 0; copy < passes; ++copy) {
    // The painter starts on an open page, so only the second and later copies ask for a new one.
    if (copy) printer.newPage();
    // drawText places the baseline at y, so the first line starts one ascent down to keep its
    // letters on the page.
    int y = fm.ascent();
    for (const QString& line : lines) {
      if (y > page.height()) {
        printer.newPage();
        y = fm.ascent();
      }
      painter.drawText(0, y, line);
      y += fm.lineSpacing();
    }
  }
  painter.end();
}

// Prints a document page after page, as many copies as the printer does not
// make itself: QTextDocument::print sends the pages once whatever the copy
// count, so a copy of the document is laid out on the printer's pages here.
void PrintDocument(QPrinter& printer, QTextDocument& source) {
  // The source as parent: the copy's pictures come from the report's folder.
  std::unique_ptr<QTextDocument> document(source.clone(&source));
  UseNormalMargins(printer);
  QPainter painter;
  if (!painter.begin(&printer)) return;
  // Measured on the printer, so fonts and pictures keep their size on paper;
  // the page's margins are the printer's, none of the document's own.
  document->documentLayout()->setPaintDevice(&printer);
  QTextFrameFormat frame = document->rootFrame()->frameFormat();
  frame.setMargin(0);
  document->rootFrame()->setFrameFormat(frame);
  const QSizeF page = printer.pageLayout().paintRectPixels(printer.resolution()).size();
  // The page size makes the layout break the text into pages, so the device and frame margin are
  // set before it and the pages are counted after it.
  document->setPageSize(page);
  const int pages = std::max(document->pageCount(), 1);
  const int passes = PrintPasses(printer);
  for (int copy = 0; copy < passes; ++copy)
    for (int n = 0; n < pages; ++n) {
      // The first page of the first copy is already open: two passes over three pages call newPage
      // five times.
      if (copy || n) printer.newPage();
      // The document is one tall strip, and page n is the band that starts at n * page height.
      // With a height of 1000, page 2 starts at 2000, and moving the painter up by 2000 brings
      // that band to the top of the paper.
      const QRectF shown(QPointF(0, n * page.height()), page);
      painter.save();
      painter.translate(0, -shown.top());
      document->drawContents(&painter, shown);
      painter.restore();
    }
  painter.end();
}

// The memo's scroll bars follow its content, measured in its font.
void FitScrollBars(QPlainTextEdit* memo) {
  QFontMetrics fm(memo->font());
  int widest = 0;
  int lines = 0;
  for (const QString& line : memo->toPlainText().split('\n')) {
    widest = std::max(widest, fm.horizontalAdvance(line));
    ++lines;
  }
  // The frame takes its width on both sides, so it is counted twice before comparing with the
  // content.
  int frame = 2 * memo->frameWidth();
  bool tall = fm.height() * lines > memo->height() - frame;
  bool wide = widest > memo->width() - frame;
  memo->setVerticalScrollBarPolicy(tall ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  memo->setHorizontalScrollBarPolicy(wide ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

}  // namespace

// The parameter is a copy that NextToken uses up word by word. "ok,print" gives the flags 0x001 |
// 0x040 = 0x041 and recognised = 2. A repeated word sets no new flag but is counted again.
ReportButtons ParseReportButtons(std::string params) {
  ReportButtons b;
  while (!IsAllSpaces(params)) {
    std::string word = UpperText(NextToken(params, ','));
    uint16_t flag = 0;
    if (word == "OK")
      flag = kReportOk;
    else if (word == "BACK")
      flag = kReportBack;
    else if (word == "AGAIN")
      flag = kReportAgain;
    else if (word == "HOW")
      flag = kReportHow;
    else if (word == "HOW_LIMITED")
      flag = kReportHowLimited;
    else if (word == "EXIT")
      flag = kReportExit;
    else if (word == "PRINT")
      flag = kReportPrint;
    else if (word == "PRINT_CONTINUE")
      flag = kReportPrintContinue;
    else if (word == "COPY")
      flag = kReportCopy;
    else if (word == "SAVE")
      flag = kReportSave;
    else if (word.compare(0, 4, "HELP") == 0) {
      // Only the first four letters are compared, so the word can carry a context number: for
      // "HELP:12" the first NextToken drops HELP and the second yields 12. A missing or unreadable
      // number gives context 0 and the button still appears. A later HELP word replaces the
      // context of an earlier one.
      flag = kReportHelp;
      std::string rest = word;
      NextToken(rest, ':');
      std::string ctx = NextToken(rest, ':');
      try {
        b.helpContext = ctx.empty() ? 0 : bremox::widgets::ParseStandardInt(ctx);
      } catch (const bremox::widgets::ConversionError&) {
        b.helpContext = 0;
      }
    }
    if (flag) {
      b.flags |= flag;
      ++b.recognised;
    }
  }
  return b;
}

std::string StripLeadingLineBreaks(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
  // A text made only of line breaks gives an empty string, since substr accepts a start equal to
  // the size.
  return text.substr(i);
}

bool OpenReportLink(const QUrl& url) {
  QString scheme = url.scheme().toLower();
  // Any other scheme, such as file, opens nothing and returns false.
  if (scheme != "http" && scheme != "https" && scheme != "mailto") return false;
  return QDesktopServices::openUrl(url);
}

// ---- the shared window ----

TReportWindow::TReportWindow(QWidget* parent, const ReportRequest& request)
    : QWidget(parent), request_(request) {
  // request_ is this window's own copy, so the caller's text is untouched. The derived
  // constructors run after this one and fill their views from the stripped text.
  request_.text = StripLeadingLineBreaks(request_.text);
  // The flags are needed before any button exists: PrintAndContinue tests them while the derived
  // constructor is still running.
  buttons_ = ParseReportButtons(request_.params);
  setObjectName(ToQString(request_.name));
  setWindowTitle(ToQString(request_.title));
  setAccessibleName(ToQString(request_.title));
  setAutoFillBackground(true);
  panel_ = new QWidget(this);
  panel_->setObjectName("ButtonPanel");
  // What a button did that shows nowhere else (where Save wrote): a line of
  // its own above the buttons, which leave it no room beside them.
  status_ = new QLabel(this);
  status_->setObjectName("StatusLine");
  status_->setAccessibleName("Status");
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->hide();
}

void TReportWindow::SetStatus(const QString& text) {
  status_->setText(text);
  // The tool tip holds the full text, and resizeEvent cuts the visible text from it, so it must be
  // set before that call.
  status_->setToolTip(text);
  status_->setVisible(!text.isEmpty());
  // The window keeps its size, but the status line takes or frees room, so the layout is run by
  // hand. resizeEvent ignores its argument, which makes null acceptable, and it reads the
  // visibility set just above.
  resizeEvent(nullptr);
}

void TReportWindow::SaveFailed(const QString& text) {
  SetStatus("Not saved: " + text);
  ShowMessage(FromQString(text), "Error", kp::MB_OK | kp::MB_ICONERROR);
}

void TReportWindow::CreateButtons() {
  struct Spec {
    uint16_t flag;
    const char* caption;
    uint8_t code;
  };
  bool how = buttons_.flags & kReportHow;
  // The order of this table is the order on the panel, whatever the order of the words: "PRINT,OK"
  // still puts OK first. The last number is the code that ButtonClicked switches on, so the two
  // must change together.
  const Spec specs[] = {{kReportOk, "OK", 0},       {kReportBack, "Back", 1},
                        {kReportExit, "Exit", 5},   {kReportAgain, "Again", 2},
                        {kReportHow, "How", 3},     {kReportHowLimited, "How", 4},
                        {kReportPrint, "Print", 6}, {kReportCopy, "Copy", 8},
                        {kReportHelp, "Help", 10},  {kReportSave, "Save", 9}};
  for (const auto& s : specs) {
    if (!(buttons_.flags & s.flag)) continue;
    if (s.flag == kReportHowLimited && how) continue;  // one How button: the full text
    auto* b = new TReportButton(panel_, s.code);
    b->setText(s.caption);
    b->setObjectName(QString(s.caption) + "Button");
    b->setAccessibleName(s.caption);
    b->setFixedSize(kButtonWidth, kButtonHeight);
    // The code is copied so that the lambda keeps a value of its own; the table and the loop
    // variable are gone by the time of a click.
    uint8_t code = s.code;
    connect(b, &QPushButton::clicked, this,
            [this, code] { GuardServerCall([&] { ButtonClicked(code); }); });
    buttonList_.push_back(b);
    // Without an OK button default_ stays null, and every user of it must check for that.
    if (s.code == 0) {
      b->setDefault(true);
      default_ = b;
    }
  }
}

// Meant to be called once for a window, after the derived constructor has finished: each call
// appends another set of buttons to buttonList_. The buttons are laid out once the window has its
// size, because those that do not fit the panel are hidden.
void TReportWindow::ShowReport() {
  CreateButtons();
  if (parentWidget()) setGeometry(parentWidget()->rect());
  show();
  raise();
  LayoutButtons();
  if (default_) default_->setFocus();
}

// The width is the right edge of the last button plus 2. Two buttons of 50 have gaps of 50 / 8 =
// 6, so the edge is 50 + 12 + 50 = 112 and the width 114; the panel, one pixel narrower than the
// window, then holds them. The height leaves room for the panel and three lines of text.
QSize TReportWindow::minimumSizeHint() const {
  int right = 0, i = 0;
  for (TReportButton* b : buttonList_) {
    int w = b->width();
    right = i * w + (w / 8) * (i + 1) + w;
    ++i;
  }
  return {right + 2, kPanelHeight + 1 + 3 * view()->fontMetrics().height()};
}

QSize TReportWindow::sizeHint() const {
  QSize view = this->view()->sizeHint();
  return QSize(view.width(), view.height() + kPanelHeight + 1).expandedTo(minimumSizeHint());
}

bool TReportWindow::CloseQuery() {
  // A hidden window has already closed and stored its action, so it neither asks again nor
  // replaces that action.
  if (isHidden()) return false;
  if (!ConfirmCloseApplication(request_.server, request_.title)) return false;
  CloseWith(TAction::Exit());
  return true;
}

// Uses the same spacing as minimumSizeHint, so a change to one must be made in the other. The
// third button of width 50 starts at 100 + 18 = 118. A button that would stick out of the panel is
// hidden rather than cut, and shown again when the window grows.
void TReportWindow::LayoutButtons() {
  int i = 0;
  for (TReportButton* b : buttonList_) {
    int w = b->width();
    int left = i * w + (w / 8) * (i + 1);
    b->move(left, (panel_->height() - b->height()) / 2);
    b->setVisible(left + w <= panel_->width());
    ++i;
  }
}

// Stacks the view, the status line if shown, and the button panel. With a height of 400 and no
// status the view gets 400 - 32 - 1 = 367 and the panel starts at 368. It needs the view made by
// the derived constructor, so nothing may call it before that.
void TReportWindow::resizeEvent(QResizeEvent*) {
  QWidget* v = view();
  // isHidden tells whether the line itself was hidden; isVisible would also be false while the
  // whole window is not yet shown.
  const int statusHeight = status_->isHidden() ? 0 : status_->sizeHint().height() + 4;
  v->setGeometry(0, 0, width(), std::max(0, height() - kPanelHeight - 1 - statusHeight));
  // A path too long for the line is cut in the middle; the tool tip holds it whole.
  const int statusWidth = std::max(0, width() - 8);
  status_->setGeometry(4, v->height(), statusWidth, statusHeight);
  // The text is cut from the tool tip, not from the label, whose text may already be shortened; so
  // a wider window shows more of it again.
  status_->setText(
      status_->fontMetrics().elidedText(status_->toolTip(), Qt::ElideMiddle, statusWidth));
  panel_->setGeometry(1, v->height() + statusHeight + 1, std::max(0, width() - 1), kPanelHeight);
  // Only the text report has this kind of view. The bars are fitted after setGeometry because they
  // depend on the new size.
  if (auto* memo = qobject_cast<QPlainTextEdit*>(v)) FitScrollBars(memo);
  LayoutButtons();
}

void TReportWindow::keyPressEvent(QKeyEvent* event) {
  bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Enter on a focused button presses that button, as on any desktop.
  auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
  if (enter && focused && focused->isEnabled() && isAncestorOf(focused)) {
    focused->click();
    return;
  }
  // Escape acts like Enter elsewhere: both trigger the default button.
  if (enter || event->key() == Qt::Key_Escape) {
    // With no default button the key is still taken and nothing happens.
    if (default_) default_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TReportWindow::Print() {
  // When GetPrinter yields no printer, nothing is printed and the report stays as it was.
  if (auto printer = CurrentPrintService().GetPrinter(this, request_.title)) PrintTo(*printer);
}

// Called as the last step of each derived constructor: PrintTo is pure virtual in this class and
// reads the filled view, so the base constructor could not call it.
void TReportWindow::PrintAndContinue() {
  if (!(buttons_.flags & kReportPrintContinue)) return;
  if (auto printer = CurrentPrintService().GetPrinter(this, request_.title)) {
    PrintTo(*printer);
    ShowMessage("Report printed", request_.title, kp::MB_OK | MB_ICONINFORMATION);
  }
  // Set whether or not a printer was obtained, so the run goes on either way.
  closeAtOnce_ = true;
}

void TReportWindow::CloseWith(const TAction& action) {
  // Stored before the signal, because whoever receives reportClosed() reads the reply from
  // closingAction(). The window is only hidden here, not deleted.
  closingAction_ = action;
  hide();
  emit reportClosed();
}

// The codes come from the table in CreateButtons. Codes 0, 1 and 2 close the window at once and 5
// closes it after a confirmation; the others leave the report open.
void TReportWindow::ButtonClicked(uint8_t code) {
  switch (code) {
    case 0:
      CloseWith(TAction::Ok());
      break;
    case 1:
      CloseWith(TAction::Back());
      break;
    case 2:
      CloseWith(TAction::Again());
      break;
    case 3:
    case 4: {
      // Code 4 is the limited How button and asks for the partial text, code 3 for the full one.
      bool brief = code == 4;
      std::string how;
      if (request_.server.IsAssigned() && request_.server.GetHowText(how, brief) != 0)
        ShowMessage(brief ? "Error calling GetHowText (partial) in XReport"
                          : "Error calling GetHowText (full) in XReport",
                    "Error", kp::MB_OK | kp::MB_ICONERROR);
      TXHowDlg dialog(this, how);
      dialog.exec();
      break;
    }
    case 5:
      // The one question wherever the person leaves: the application's own,
      // as a dialog's Exit and the window's close ask it.
      if (ConfirmCloseApplication(request_.server, request_.title)) CloseWith(TAction::Exit());
      break;
    case 6:
      Print();
      break;
    case 8:
      Copy();
      break;
    case 9:
      Save();
      break;
    case 10: {
      // A request that names no help file falls back to this one. The context is the number given
      // with the HELP word, or 0.
      std::string file = request_.helpFile.empty() ? "kq3.hlp" : request_.helpFile;
      if (!CurrentHelpService().ShowHelp(file, buttons_.helpContext))
        ShowMessage("No HelpFile currently assigned", "Error", kp::MB_OK | kp::MB_ICONERROR);
      break;
    }
    default:
      break;
  }
}

// ---- text report ----

TReportForm::TReportForm(QWidget* parent, const ReportRequest& request)
    : TReportWindow(parent, request) {
  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName("Memo");
  memo_->setAccessibleName(ToQString(request_.title));
  memo_->setReadOnly(true);
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setFont(FixedFont());
  memo_->setFrameStyle(QFrame::NoFrame);
  // Report lines end with CR LF; the memo keeps one line per line.
  QString text = ToQString(request_.text);
  // The pair is replaced first, so CR LF becomes one break and not two; a CR left over then
  // becomes a break of its own. "a", CR LF, "b", CR, "c" gives three lines.
  text.replace("\r\n", "\n").replace('\r', '\n');
  memo_->setPlainText(text);
  // Comes last because PrintTo takes its lines and its font from the memo.
  PrintAndContinue();
}

QWidget* TReportForm::view() const {
  return memo_;
}

void TReportForm::PrintTo(QPrinter& printer) {
  PrintLines(printer, memo_->toPlainText().split('\n'), memo_->font());
}

void TReportForm::Copy() {
  QTextCursor cursor = memo_->textCursor();
  // A selection limits the copy to itself; without one the whole report is taken.
  QString text = cursor.hasSelection() ? cursor.selectedText() : memo_->toPlainText();
  text.replace(QChar::ParagraphSeparator, "\r\n").replace("\n", "\r\n");
  kp::CurrentClipboard().SetText(FromQString(text));
}

// Saves the string fetched from the server, not the text on show, and asks for no file name: it
// follows from appFile. Without an assigned server, or when the fetch returns nonzero, nothing is
// written and the status line keeps its text.
void TReportForm::Save() {
  std::string cud;
  if (!request_.server.IsAssigned() || request_.server.GetCUDstring(cud, false) != 0) return;
  std::string error;
  if (!WriteSavFile(request_.appFile, cud, error)) {
    SaveFailed(ToQString(error));
    return;
  }
  SetStatus("Saved to " + bremox::widgets::NativePathToQString(SavFileNameOf(request_.appFile)));
}

// ---- HTML report ----

ReportBrowser::ReportBrowser(QWidget* parent) : QTextBrowser(parent) {
  // With its own navigation off, the browser keeps showing the report when a link is clicked; the
  // click goes to OpenReportLink instead.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { OpenReportLink(url); });
}

// Turns the name of a picture or other resource into a local file, or returns an empty value,
// which loads nothing. The name is recorded before any test, so refused ones are listed too.
QVariant ReportBrowser::loadResource(int type, const QUrl& name) {
  requested_.push_back(name);
  QString scheme = name.scheme().toLower();
  // Names without a scheme, file URLs and one-letter schemes go on; http or data, for example,
  // stop here.
  if (!scheme.isEmpty() && scheme != "file" && name.scheme().size() > 1) return {};
  // A drive letter reads as a one-letter scheme: the whole text is the path.
  const QString given = name.isLocalFile()          ? name.toLocalFile()
                        : name.scheme().size() == 1 ? name.toString()
                                                    : name.path();
  // Names are engine text from here on; one it cannot hold names no file of the report.
  if (!bremox::widgets::IsCp1252Text(given)) return {};
  std::string path = FromQString(given);
  if (path.empty()) return {};
  // The native form only serves to tell whether the name is absolute. A relative name is joined to
  // the application's folder in its engine form, which ApplicationFilePath then turns into the
  // native path.
  std::string mapped = kp::ToNativePath(path);
  if (!mapped.empty() && mapped[0] != '/' && !folder_.empty()) path = kp::JoinPath(folder_, path);
  std::string native;
  if (!kp::ApplicationFilePath(path, native)) return {};
  QFileInfo info(bremox::widgets::NativePathToQString(native));
  // A missing file or a folder loads nothing.
  if (!info.isFile()) return {};
  return QTextBrowser::loadResource(type, QUrl::fromLocalFile(info.absoluteFilePath()));
}

TIReportForm::TIReportForm(QWidget* parent, const ReportRequest& request)
    : TReportWindow(parent, request) {
  browser_ = new ReportBrowser(this);
  browser_->setObjectName("Browser");
  browser_->setAccessibleName(ToQString(request_.title));
  browser_->setFrameStyle(QFrame::NoFrame);
  // The folder is set before setHtml, so that relative names in the markup can be resolved as soon
  // as the browser asks for them.
  if (!request_.appFile.empty()) {
    browser_->setApplicationFolder(kp::ExtractFilePath(request_.appFile));
  }
  browser_->setHtml(ToQString(request_.text));
  PrintAndContinue();
}

QWidget* TIReportForm::view() const {
  return browser_;
}

void TIReportForm::PrintTo(QPrinter& printer) {
  // PrintDocument lays out a clone, so the document on screen keeps its own page size and margins.
  PrintDocument(printer, *browser_->document());
}

void TIReportForm::Copy() {
  QTextCursor cursor = browser_->textCursor();
  QString text = cursor.hasSelection() ? cursor.selectedText() : browser_->toPlainText();
  text.replace(QChar::ParagraphSeparator, "\r\n");
  kp::CurrentClipboard().SetText(FromQString(text));
}

namespace {

// The saved report in UTF-8, declared so: engine text is Windows-1252, which
// tools reading an undeclared page as UTF-8 garble. The declaration goes
// where a page's head begins (after <head> or <html>, else first), ahead of
// any the report carries, since a reader takes the first it meets.
std::string HtmlFileBytes(std::string_view report) {
  std::string lower(report);
  // Only A to Z are changed, byte for byte, so a position found in the lowered copy is valid in
  // the report itself.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  size_t at = 0;
  // The head is tried first, and the html tag only when there is no head. In "<html><head><title>"
  // the head opens at 6 and its bracket is at 11, so at = 12 and the declaration lands before the
  // title. With neither tag, or with one that is never closed, at stays 0.
  for (std::string_view tag : {"<head", "<html"}) {
    size_t open = lower.find(tag);
    // "<header" is no head.
    while (open != std::string::npos && open + tag.size() < lower.size() &&
           lower[open + tag.size()] != '>' &&
           static_cast<unsigned char>(lower[open + tag.size()]) > ' ')
      open = lower.find(tag, open + 1);
    if (open == std::string::npos) continue;
    const size_t close = lower.find('>', open);
    if (close != std::string::npos) at = close + 1;
    break;
  }
  // Windows-1252 uses one byte for each character, so cutting the report at any position splits
  // none and the halves can be converted separately.
  return kp::Cp1252ToUtf8(report.substr(0, at)) + "<meta charset=\"utf-8\">" +
         kp::Cp1252ToUtf8(report.substr(at));
}

}  // namespace

void TIReportForm::Save() {
  FileRequest r;
  r.save = true;
  r.defaultExtension = "html";
  r.filter = "HTML Files | *.HTML";
  std::string chosen;
  // When no file is chosen, the method ends without a message and the status line stays as it was.
  if (!CurrentFileDialogService().ChooseFile(this, r, chosen)) return;
  const QString file = ToQString(chosen);
  QString why;
  // Writes the report's own markup from request_, not what the browser made of it.
  if (!SaveWholeFile(file, HtmlFileBytes(request_.text), why)) {
    SaveFailed("Cannot write " + file + ": " + why);
    return;
  }
  SetStatus("Saved to " + file);
}

// ---- HOW ----

const char TXHowDlg::kNothingInferred[] =
    "Nothing here was inferred: every value was given\n"
    "as an answer, so there is no reasoning to show.";

TXHowDlg::TXHowDlg(QWidget* parent, bool brief, ServerLink server) : QDialog(parent) {
  std::string text;
  if (server.IsAssigned()) server.GetHowText(text, brief);
  Build(text);
}

TXHowDlg::TXHowDlg(QWidget* parent, const std::string& text) : QDialog(parent) {
  Build(text);
}

// Both constructors end here, one with fetched text and one with given text. It creates the layout
// and all child widgets, so it runs once for each dialog.
void TXHowDlg::Build(const std::string& text) {
  setWindowTitle("How Text");
  setAccessibleName("How Text");
  setObjectName("HowText");
  // Changing the flags of a visible window hides it, so this is done while the dialog is still
  // being built.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint);
  resize(350, 250);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName("Memo");
  memo_->setAccessibleName("How Text");
  memo_->setReadOnly(true);
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  QString q = ToQString(text);
  q.replace("\r\n", "\n");
  // Text of nothing but spaces and line breaks counts as empty, and the sentence takes its place.
  if (q.trimmed().isEmpty()) q = kNothingInferred;
  memo_->setPlainText(q);
  layout->addWidget(memo_, 1);
  auto* panel = new QWidget(this);
  panel->setFixedHeight(41);
  auto* ok = new QPushButton("OK", panel);
  ok->setObjectName("OKButton");
  ok->setAccessibleName("OK");
  // The buttons are placed by hand: 8 above, 25 high and 8 below fill the panel's 41, and OK ends
  // at 60, which leaves a gap of 6 before Print.
  ok->setGeometry(10, 8, 50, 25);
  ok->setDefault(true);
  auto* print = new QPushButton("Print", panel);
  print->setObjectName("PrintButton");
  print->setAccessibleName("Print");
  print->setGeometry(66, 8, 50, 25);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(print, &QPushButton::clicked, this, &TXHowDlg::Print);
  layout->addWidget(panel);
  ok->setFocus();
}

void TXHowDlg::Print() {
  if (auto printer = CurrentPrintService().GetPrinter(this, "How Text")) {
    // The name is set before PrintLines starts painting, so that the print job carries it.
    printer->setDocName("How Text");
    QFont font("Liberation Serif");
    font.setPointSize(12);
    // Prints what the memo shows, so the sentence for an empty explanation is printed too.
    PrintLines(*printer, memo_->toPlainText().split('\n'), font);
  }
}

}  // namespace bremox::control
