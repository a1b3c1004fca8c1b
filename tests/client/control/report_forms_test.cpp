/*
 * Drives the text and HTML report windows, the HOW window and the saving of files against the
 * fixture's fake engine model and services. Most tests build a window from a request whose
 * comma-separated words choose the buttons, show it, click, and then check the closing action, the
 * messages or the file left on disk. Two tests run the whole inference loop instead, where a
 * window's closing action becomes the next reply to the engine. The fakes keep their state within
 * a test, so loops over cases clear the messages or remove the printed file before they count
 * again.
 */
#include "client/control/windows/report_forms.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "client/control/base/sav_file.h"
#include "client/control/run/inference.h"
#include "client/control/run/run_dialog.h"
#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"
#include "tests/client/full_disk.h"
#include "tests/support/as_ordinary_user.h"

namespace bremox::control {
namespace {

using bremox::testing::ControlTest;
namespace kp = kq::platform;

// Closes the modal window that the next call opens (the HOW window).
void AcceptNextModal(std::string* text = nullptr) {
  // The click that opens the HOW window does not return until that window closes, so the timer has
  // to be armed before the click; it then fires in the window's own event loop. If no HOW window
  // is active at that moment the shot does nothing. The string behind `text` must live until the
  // timer has fired.
  QTimer::singleShot(20, [text] {
    if (auto* how = qobject_cast<TXHowDlg*>(QApplication::activeModalWidget())) {
      // The memo gives back "\n" for every line end, so expected strings have "\n" where the
      // engine's text had "\r\n".
      if (text) *text = how->memo()->toPlainText().toStdString();
      bremox::testing::SaveScreenshot(how, "how_window");
      how->accept();
    }
  });
}

// Gives each test a visible parent widget and a link to the engine. Forms are locals of the test
// body, so they are destroyed before the host that is their parent.
class ReportFormsTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    host.resize(700, 500);
    // A child widget counts as visible only while its parent is shown; the isVisible() checks on
    // forms and status lines depend on this.
    host.show();
    server = ServerLink::CreateByProgId();
  }
  // Builds the request all windows here are made from: `params` holds the button words, `text` the
  // report itself. Saving a text report derives its file from appFile, so plan.kqa leads to
  // plan.sav in the same folder.
  ReportRequest Request(const std::string& params, const std::string& text) {
    ReportRequest r;
    r.title = "Quote";
    r.name = "QuoteReport";
    r.params = params;
    r.text = text;
    r.appFile = Path("plan.kqa");
    r.server = server;
    return r;
  }
  // Lists the captions in the panel's order, which is not the order of the words in the request:
  // "COPY,PRINT,SAVE" puts Print at index 0 and Copy at 1. Tests that click reportButtons()[n]
  // count by this order.
  std::vector<std::string> Captions(TReportWindow& w) {
    std::vector<std::string> out;
    for (auto* b : w.reportButtons()) out.push_back(b->text().toStdString());
    return out;
  }
  QWidget host;
  ServerLink server;
};

// Button words match in either case, blanks around them are dropped and unknown words are ignored.
// Both HELP and HELPFILE set the help flag.
TEST_F(ReportFormsTest, ButtonWordsTable) {
  struct Row {
    std::string params;
    uint16_t flags;
    // The number after the first colon of the help word: 12 for "help:12", 7 for "HELPFILE:7:x".
    // It is 0 when there is no number, as in "HELP:abc".
    int32_t context;
  };
  const Row rows[] = {
      {"ok,how_limited,help:12", kReportOk | kReportHowLimited | kReportHelp, 12},
      {"OK, BACK ,EXIT,AGAIN", kReportOk | kReportBack | kReportExit | kReportAgain, 0},
      {"HOW,HOW_LIMITED", kReportHow | kReportHowLimited, 0},
      {"print,print_continue,copy,save,unknown",
       kReportPrint | kReportPrintContinue | kReportCopy | kReportSave, 0},
      {"HELPFILE:7:x", kReportHelp, 7},
      {"HELP:abc", kReportHelp, 0},
      {"   ", 0, 0},
  };
  for (const auto& r : rows) {
    ReportButtons b = ParseReportButtons(r.params);
    EXPECT_EQ(b.flags, r.flags) << r.params;
    EXPECT_EQ(b.helpContext, r.context) << r.params;
  }
}

// Takes one text report through its limited HOW text, its help, a help call that fails, and
// closing by Escape. HOW and Help leave the window open, so one form serves for all the steps.
TEST_F(ReportFormsTest, OkHowLimitedHelpAndEscape) {
  TReportForm form(&host, Request("ok,how_limited,help:12", "\r\n\r\nTotal: 12\r\nParts: 3"));
  form.ShowReport();
  EXPECT_EQ(Captions(form), (std::vector<std::string>{"OK", "How", "Help"}));
  ASSERT_NE(form.defaultButton(), nullptr);
  EXPECT_EQ(form.defaultButton()->text(), "OK");
  // Leading blank lines are not shown.
  EXPECT_EQ(form.memo()->toPlainText().toStdString(), "Total: 12\nParts: 3");
  EXPECT_EQ(form.accessibleName(), "Quote");
  bremox::testing::SaveScreenshot(&form, "report_text");

  // HOW_LIMITED alone asks the engine for the brief text, seen below as GetHowText with true; the
  // plain HOW word asks with false.
  model().howBrief = "Because\r\nof the size";
  std::string shown;
  AcceptNextModal(&shown);
  form.reportButtons()[1]->click();
  EXPECT_EQ(shown, "Because\nof the size");
  EXPECT_EQ(model().CallsOf("GetHowText"), std::vector<std::string>{"GetHowText(, true)"});

  form.reportButtons()[2]->click();
  // The context 12 comes from "help:12" in the request's words.
  EXPECT_EQ(help.shown, (std::vector<std::pair<std::string, int32_t>>{{"kq3.hlp", 12}}));
  // From here the help service refuses, and the window has to turn that into a message for the
  // person.
  help.succeed = false;
  form.reportButtons()[2]->click();
  EXPECT_EQ(notifier.messages.back().text, "No HelpFile currently assigned");

  // The spy is made before the key press because the signal is expected during the press itself;
  // no events are processed before the count is read.
  QSignalSpy closed(&form, &TReportWindow::reportClosed);
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(WriteAction(form.closingAction()), "ACTION=OK");
  EXPECT_FALSE(form.isVisible());
}

// Enter presses the focused button; from the text it presses the default one.
TEST_F(ReportFormsTest, EnterPressesTheFocusedButtonElseTheDefault) {
  // Enter and Space press the focused button, so a keyboard user on Back
  // goes back; Escape, and Enter on the report text, press the default.
  struct Case {
    Qt::Key key;
    // An index into reportButtons(), so with "ok,back,exit" 0 is OK, 1 is Back and 2 is Exit.
    int focused;  // index of the focused button, -1 the report text
    // The reply expected from the window. With Back focused, Return gives ACTION=BACK, while
    // Escape on the same button still gives ACTION=OK, the default.
    const char* action;
  } cases[] = {{Qt::Key_Return, -1, "ACTION=OK"},  {Qt::Key_Return, 0, "ACTION=OK"},
               {Qt::Key_Return, 1, "ACTION=BACK"}, {Qt::Key_Enter, 1, "ACTION=BACK"},
               {Qt::Key_Return, 2, "ACTION=EXIT"}, {Qt::Key_Space, 1, "ACTION=BACK"},
               {Qt::Key_Space, 2, "ACTION=EXIT"},  {Qt::Key_Escape, 1, "ACTION=OK"},
               {Qt::Key_Escape, -1, "ACTION=OK"}};
  // Both kinds of window must answer keys alike. Each case gets a new form, since every one of
  // these keys closes the window.
  for (bool html : {false, true}) {
    for (const Case& c : cases) {
      std::unique_ptr<TReportWindow> form;
      if (html)
        form = std::make_unique<TIReportForm>(&host, Request("ok,back,exit", "<html>12</html>"));
      else
        form = std::make_unique<TReportForm>(&host, Request("ok,back,exit", "Total: 12"));
      form->ShowReport();
      ASSERT_EQ(Captions(*form), (std::vector<std::string>{"OK", "Back", "Exit"}));
      // The memo of a text report and the browser of an HTML report are both scroll areas, so one
      // lookup finds the report text in either window.
      QWidget* target = c.focused < 0 ? form->findChild<QAbstractScrollArea*>()
                                      : static_cast<QWidget*>(form->reportButtons()[c.focused]);
      target->setFocus();
      QSignalSpy closed(form.get(), &TReportWindow::reportClosed);
      QTest::keyClick(target, c.key);
      EXPECT_EQ(closed.count(), 1) << html << " " << c.key << " " << c.focused;
      EXPECT_EQ(WriteAction(form->closingAction()), c.action)
          << html << " " << c.key << " " << c.focused;
    }
  }
}

// When both words are given they make a single button, and the full text wins over the brief one.
TEST_F(ReportFormsTest, HowAndHowLimitedGiveOneFullHowButton) {
  model().howFull = "Full";
  TReportForm form(&host, Request("HOW,HOW_LIMITED", "x"));
  form.ShowReport();
  EXPECT_EQ(Captions(form), std::vector<std::string>{"How"});
  std::string shown;
  AcceptNextModal(&shown);
  form.reportButtons()[0]->click();
  EXPECT_EQ(shown, "Full");
  EXPECT_EQ(model().CallsOf("GetHowText"), std::vector<std::string>{"GetHowText(, false)"});
  // A negative status makes the engine call fail. The timer is armed here without a string, so a
  // shot that finds no HOW window has nothing to write to.
  model().status["GetHowText"] = -1;
  AcceptNextModal();
  form.reportButtons()[0]->click();
  EXPECT_EQ(notifier.messages.back().text, "Error calling GetHowText (full) in XReport");
}

TEST_F(ReportFormsTest, ExitAnsweredNoKeepsTheWindowAndAgainSendsAgain) {
  TReportForm form(&host, Request("EXIT,AGAIN", "x"));
  form.ShowReport();
  QSignalSpy closed(&form, &TReportWindow::reportClosed);
  // Answers the coming question with No, so the first button, Exit, must neither close the window
  // nor send the closing signal.
  notifier.answers = {kp::IDNO};
  form.reportButtons()[0]->click();
  EXPECT_EQ(notifier.messages.back().text, "Close application?");
  EXPECT_EQ(closed.count(), 0);
  EXPECT_TRUE(form.isVisible());
  // The refused Exit leaves nothing behind: the same window can still close through Again, and its
  // closing action is Again's.
  form.reportButtons()[1]->click();
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(WriteAction(form.closingAction()), "ACTION=AGAIN");
}

// The report's Exit asks what a dialog's Exit and the window's close ask:
// the application's question, none when it says not to ask.
TEST_F(ReportFormsTest, ExitAsksTheApplicationsOwnQuestion) {
  // The application's own text replaces the standard question; an empty text falls back to "Close
  // application?". An EXITCONFIRM of "false" suppresses the question even when a text is set. Exit
  // closes the window in all three cases.
  const struct {
    const char* exitText;
    const char* exitConfirm;
    const char* asked;  // null: nothing asked
  } cases[] = {
      {"Leave the configurator?", "", "Leave the configurator?"},
      {"", "TRUE", "Close application?"},
      {"Leave the configurator?", "false", nullptr},
  };
  for (const auto& c : cases) {
    // One side of the first + has to be a std::string, since two C strings cannot be added.
    SCOPED_TRACE(c.exitText + std::string("/") + c.exitConfirm);
    model().systemItems["EXITTEXT"] = c.exitText;
    model().systemItems["EXITCONFIRM"] = c.exitConfirm;
    // The notifier is shared by the cases; the check for exactly one message, or none, needs an
    // empty list at the start of each.
    notifier.messages.clear();
    notifier.answers = {kp::IDYES};
    TReportForm form(&host, Request("EXIT", "x"));
    form.ShowReport();
    QSignalSpy closed(&form, &TReportWindow::reportClosed);
    form.reportButtons()[0]->click();
    if (c.asked) {
      ASSERT_EQ(notifier.messages.size(), 1u);
      EXPECT_EQ(notifier.messages[0].text, c.asked);
    } else {
      EXPECT_TRUE(notifier.messages.empty());
    }
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(WriteAction(form.closingAction()), "ACTION=EXIT");
  }
}

// With every value answered the engine has nothing to explain: the HOW
// window says so in a sentence instead of showing an empty page.
TEST_F(ReportFormsTest, AnEmptyHowTextIsSaidInASentence) {
  // Nothing, a bare line end and plain blanks all count as an empty text.
  for (const char* text : {"", "\r\n", "  "}) {
    SCOPED_TRACE(text);
    TXHowDlg how(&host, text);
    EXPECT_EQ(how.memo()->toPlainText().toStdString(), TXHowDlg::kNothingInferred);
  }
  // The same rule by way of the button: here the empty text comes from the engine and not from the
  // constructor's argument.
  model().howFull = "";
  TReportForm form(&host, Request("HOW", "x"));
  form.ShowReport();
  std::string shown;
  AcceptNextModal(&shown);
  form.reportButtons()[0]->click();
  EXPECT_NE(shown.find("Nothing here was inferred"), std::string::npos) << shown;
  // Given text is shown as it is.
  TXHowDlg given(&host, "Because\r\nof this");
  EXPECT_EQ(given.memo()->toPlainText().toStdString(), "Because\nof this");
}

// Copy takes the report's text, while Save of a text report writes the engine's CUD string and not
// the report.
TEST_F(ReportFormsTest, CopyPrintAndSave) {
  model().cud = "Colour=Red:Size=12";
  std::string folder = Path("plans.v2");
  // Saving makes no folders (SavFileNames expects a failure for a missing one), so this one must
  // exist before Save is clicked.
  QDir().mkpath(QString::fromStdString(folder));
  ReportRequest r = Request("COPY,PRINT,SAVE", "Line one\r\nLine two");
  r.appFile = folder + "/plan.kqa";
  TReportForm form(&host, r);
  form.ShowReport();
  form.reportButtons()[1]->click();  // Copy, after Print in the panel's order
  // The clipboard gets the text as requested, with "\r\n", not the memo's version with "\n".
  EXPECT_EQ(clipboard.text, "Line one\r\nLine two");
  form.reportButtons()[0]->click();
  // QFileInfo gives size 0 for a file that does not exist, so this one check covers both a missing
  // and an empty print.
  EXPECT_GT(QFileInfo(QString::fromStdString(print.file)).size(), 0);
  form.reportButtons()[2]->click();
  // The extension of the file name is replaced; the dot in the folder stays.
  QFile sav(QString::fromStdString(folder + "/plan.sav"));
  ASSERT_TRUE(sav.open(QIODevice::ReadOnly));
  EXPECT_EQ(sav.readAll().toStdString(), "Colour=Red:Size=12\r\n");
  EXPECT_EQ(model().CallsOf("GetCUDstring"), std::vector<std::string>{"GetCUDstring(, false)"});
}

// The pages a PDF file holds.
int PdfPages(const std::string& file) {
  // Returns -1 when the file cannot be opened, which no expected count equals.
  QFile pdf(QString::fromStdString(file));
  if (!pdf.open(QIODevice::ReadOnly)) return -1;
  // Latin-1 maps every byte to one character, so the binary parts of the PDF do no harm to the
  // search. The \b keeps out the "/Type /Pages" node of the page tree, which would otherwise add
  // one to the count.
  return static_cast<int>(
      QString::fromLatin1(pdf.readAll()).count(QRegularExpression("/Type\\s*/Page\\b")));
}

// A PDF file makes no copies itself: a print of a text or HTML report or of
// the HOW text writes its pages once per copy asked for.
TEST_F(ReportFormsTest, EveryPrintMakesTheCopiesAskedFor) {
  // Enough paragraphs to run onto a second page, so copies are also checked for a report of more
  // than one page.
  QString longHtml = "<HTML>";
  for (int n = 1; n <= 120; ++n) longHtml += QString("<p>Line %1</p>").arg(n);
  longHtml += "</HTML>";
  const struct {
    const char* what;
    // Makes the window and prints through it. PRINT_CONTINUE cases need no ShowReport or click,
    // since the constructor prints.
    std::function<void()> print;
    int pages = 1;  // of one copy
  } cases[] = {
      {"text report",
       [&] {
         TReportForm form(&host, Request("PRINT", "Line one\r\nLine two"));
         form.ShowReport();
         form.reportButtons()[0]->click();
       }},
      {"text report printed as it opens",
       [&] { TReportForm form(&host, Request("PRINT_CONTINUE", "Line one")); }},
      {"HOW text",
       [&] {
         TXHowDlg how(&host, "Because\r\nof this");
         how.findChild<QPushButton*>("PrintButton")->click();
       }},
      {"HTML report",
       [&] {
         TIReportForm form(&host, Request("PRINT", "<HTML><p>Line one</p></HTML>"));
         form.ShowReport();
         form.reportButtons()[0]->click();
       }},
      {"HTML report printed as it opens",
       [&] { TIReportForm form(&host, Request("PRINT_CONTINUE", "<HTML>Line one</HTML>")); }},
      {"HTML report of two pages",
       [&] {
         TIReportForm form(&host, Request("PRINT", longHtml.toStdString()));
         form.ShowReport();
         form.reportButtons()[0]->click();
       },
       2},
  };
  for (const auto& c : cases) {
    for (int copies : {1, 2, 3}) {
      SCOPED_TRACE(std::string(c.what) + ", copies " + std::to_string(copies));
      // Without this a print that wrote nothing would be judged by the file of the pass before;
      // now it gives -1.
      QFile::remove(QString::fromStdString(print.file));
      print.copies = copies;
      c.print();
      // Two pages at three copies must give 6 pages in the file.
      EXPECT_EQ(PdfPages(print.file), c.pages * copies);
    }
  }
  print.copies = 1;
}

// Save says on the report's status line where it wrote; on a full disk the
// file written before stays whole and the person reads why.
TEST_F(ReportFormsTest, SaveSaysWhereAndAFullDiskKeepsTheOldFile) {
  // Well over the 64 bytes allowed further down, so saving it fails, while what the first save
  // leaves (5 and 25 bytes) would fit.
  const std::string big(8000, 'x');
  const struct {
    const char* what;
    std::string file;
    // Puts the content where this kind of window saves from and returns the window, not yet shown.
    std::function<std::unique_ptr<TReportWindow>(const std::string& content)> open;
    // The text report ends its line with "\r\n"; the HTML page gets a charset declaration in front
    // instead.
    std::string written;  // what the first save leaves
  } cases[] = {
      {"text report", Path("plan.sav"),
       [&](const std::string& content) {
         // A text report saves the engine's CUD string, so the content goes into the model and the
         // report text stays a fixed "Line".
         model().cud = content;
         return std::make_unique<TReportForm>(
             &host, Request("OK,BACK,EXIT,HOW,PRINT,COPY,HELP,SAVE", "Line"));
       },
       "A=1\r\n"},
      {"HTML report", Path("quote.html"),
       [&](const std::string& content) {
         // An HTML report asks for a file name when it saves; this is the answer it gets.
         files.answer = Path("quote.html");
         return std::make_unique<TIReportForm>(
             &host, Request("OK,BACK,EXIT,HOW,PRINT,COPY,HELP,SAVE", content));
       },
       "<meta charset=\"utf-8\">A=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    notifier.messages.clear();
    const QString file = QString::fromStdString(c.file);
    std::unique_ptr<TReportWindow> form = c.open("A=1");
    form->ShowReport();
    // A narrow window full of buttons: the line still shows the whole path.
    form->resize(480, 300);
    // Save is the last button in the panel's order.
    form->reportButtons().back()->click();
    EXPECT_TRUE(form->statusLine()->isVisible());
    EXPECT_EQ(form->statusLine()->toolTip(), "Saved to " + file);
    // The text must equal the tool tip in full, so a long path may not be shortened on the line
    // even at this width.
    EXPECT_EQ(form->statusLine()->text(), "Saved to " + file);
    const QRect line = form->statusLine()->geometry();
    EXPECT_TRUE(form->rect().contains(line));
    // The buttons' positions are relative to their own parent, so each rectangle is mapped to the
    // form before it is compared with the status line's.
    for (auto* b : form->reportButtons())
      EXPECT_FALSE(line.intersects(QRect(b->mapTo(form.get(), QPoint()), b->size())));
    EXPECT_TRUE(notifier.messages.empty());
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll().toStdString(), c.written);
    // The same QFile is opened again after the second save, and opening one that is still open
    // fails.
    saved.close();

    // The new window is made first, then the assignment destroys the old one.
    form = c.open(big);
    form->ShowReport();
    {
      // The limit lasts only for this block, so it is lifted again before the checks below.
      bremox::testing::FileSizeLimit full(64);
      form->reportButtons().back()->click();
    }
    // One message in total: the first save gave none, and the failed one is reported once.
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_NE(notifier.messages[0].text.find(bremox::testing::FileSizeLimit::Reason()),
              std::string::npos)
        << notifier.messages[0].text;
    EXPECT_TRUE(form->statusLine()->toolTip().startsWith("Not saved: "));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll().toStdString(), c.written);
  }
}

// The saved HTML report is read by other programs: its bytes are in the
// charset it declares, the declaration first in the page's head.
TEST_F(ReportFormsTest, SavedHtmlReportIsInTheCharsetItDeclares) {
  // The declaration goes right after the head tag if there is one, else after the html tag with
  // its attributes, else at the very start. The second case makes sure that "<header>" is not
  // taken for "<head>".
  const struct {
    std::string report;  // engine text
    std::string saved;   // UTF-8
    const char* text;    // UTF-8, as a reader of the page sees it
  } cases[] = {
      {"<HTML><Head><title>Q</title></Head><body>Anna M\xFCller \x80</body></HTML>",
       "<HTML><Head><meta charset=\"utf-8\"><title>Q</title></Head><body>Anna M\xC3\xBCller "
       "\xE2\x82\xAC</body></HTML>",
       "Anna M\u00FCller \u20AC"},
      {"<html lang=\"de\"><header>caf\xE9</header></html>",
       "<html lang=\"de\"><meta charset=\"utf-8\"><header>caf\xC3\xA9</header></html>",
       "caf\u00E9"},
      {"Anna M\xFCller", "<meta charset=\"utf-8\">Anna M\xC3\xBCller", "Anna M\u00FCller"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    files.answer = Path("quote.html");
    TIReportForm form(&host, Request("SAVE", c.report));
    form.ShowReport();
    form.reportButtons().back()->click();
    QFile saved(QString::fromStdString(files.answer));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_EQ(bytes.toStdString(), c.saved);
    // Read as the charset it declares, the text is the report's.
    const QRegularExpressionMatch declared =
        QRegularExpression("<meta charset=\"([^\"]+)\">").match(QString::fromLatin1(bytes));
    ASSERT_TRUE(declared.hasMatch());
    EXPECT_EQ(declared.captured(1), "utf-8");
    EXPECT_TRUE(QString::fromUtf8(bytes).contains(QString::fromUtf8(c.text)));
  }
}

// A printer that tells its page margins when the print is done with it.
class MarginsPrint : public control::PrintService {
 public:
  // The code that prints owns the printer and destroys it, so its page layout cannot be asked for
  // afterwards. This printer writes its margins out as it goes; the target must outlive it.
  class Printer : public QPrinter {
   public:
    Printer(const std::string& file, QMarginsF* margins)
        : QPrinter(QPrinter::HighResolution), margins_(margins) {
      setOutputFormat(QPrinter::PdfFormat);
      setOutputFileName(QString::fromStdString(file));
    }
    // The QPrinter base is still whole while this destructor runs, so the layout can be read here.
    ~Printer() override { *margins_ = pageLayout().margins(QPageLayout::Millimeter); }

   private:
    QMarginsF* margins_;
  };
  // Hands ownership to the caller. QPrinter's destructor is virtual, so deleting through the base
  // pointer still records the margins.
  std::unique_ptr<QPrinter> GetPrinter(QWidget*, const std::string&) override {
    auto printer = std::make_unique<Printer>(file, &margins);
    if (given) printer->setPageMargins(*given, QPageLayout::Millimeter);
    return printer;
  }
  bool SetupPrinter(QWidget*) override { return true; }
  std::string file;
  std::optional<QMarginsF> given;  // as the print dialog left them
  // In millimetres, as the printer destroyed last had them.
  QMarginsF margins;
};

// The small tolerance leaves room for rounding when margins are converted between units.
void ExpectMargins(const QMarginsF& got, const QMarginsF& wanted) {
  EXPECT_NEAR(got.left(), wanted.left(), 0.01);
  EXPECT_NEAR(got.top(), wanted.top(), 0.01);
  EXPECT_NEAR(got.right(), wanted.right(), 0.01);
  EXPECT_NEAR(got.bottom(), wanted.bottom(), 0.01);
}

// Every print of a report keeps 20 mm from the paper's edges, or the wider
// margins the print dialog was given.
TEST_F(ReportFormsTest, PrintsKeepNormalMargins) {
  MarginsPrint printer;
  printer.file = Path("margins.pdf");
  // The service is passed by address and lives on this test's stack, so the fixture's own has to
  // be put back before the test ends.
  control::SetPrintService(&printer);
  const struct {
    const char* what;
    std::function<void()> print;
  } cases[] = {
      {"text report",
       [&] {
         TReportForm form(&host, Request("PRINT", "Line one"));
         form.ShowReport();
         form.reportButtons()[0]->click();
       }},
      {"HTML report",
       [&] {
         TIReportForm form(&host, Request("PRINT", "<HTML><p>Line one</p></HTML>"));
         form.ShowReport();
         form.reportButtons()[0]->click();
       }},
      {"HOW text",
       [&] {
         TXHowDlg how(&host, "Because");
         how.findChild<QPushButton*>("PrintButton")->click();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before left its margins set; the first print of each case must start without any.
    printer.given.reset();
    c.print();
    ExpectMargins(printer.margins, QMarginsF(20, 20, 20, 20));
    // Each side is judged for itself, in the order left, top, right, bottom: 25, 30 and 40 are
    // wider than 20 and stay, while the top of 10 is raised to 20.
    printer.given = QMarginsF(25, 10, 30, 40);
    c.print();
    ExpectMargins(printer.margins, QMarginsF(25, 20, 30, 40));
  }
  control::SetPrintService(&print);
}

// Only the last extension of the file name is replaced. In "/apps/v1.2/car" the one dot belongs to
// the folder, so ".sav" is added; "car.tar.kqa" keeps its ".tar".
TEST_F(ReportFormsTest, SavFileNames) {
  EXPECT_EQ(SavFileNameOf("/apps/car.kqa"), "/apps/car.sav");
  EXPECT_EQ(SavFileNameOf("/apps/v1.2/car.kqa"), "/apps/v1.2/car.sav");
  EXPECT_EQ(SavFileNameOf("/apps/v1.2/car"), "/apps/v1.2/car.sav");
  EXPECT_EQ(SavFileNameOf("/apps/car.tar.kqa"), "/apps/car.tar.sav");
  std::string error;
  EXPECT_FALSE(WriteSavFile(Path("missing/dir/plan.kqa"), "x", error));
  EXPECT_NE(error.find("Cannot write"), std::string::npos);
  // Writing and reading both take the application's name and find the .sav file from it
  // themselves. The line comes back without a line end.
  ASSERT_TRUE(WriteSavFile(Path("plan.kqa"), "A=1", error));
  std::string line;
  ASSERT_TRUE(ReadSavFirstLine(Path("plan.kqa"), line));
  EXPECT_EQ(line, "A=1");
}

// Every save of the client keeps what it replaces as the person set it up:
// the file's permissions, a link (the file it names gets the text) and a
// pipe (written into, not replaced by a file); a failure leaves the old
// file and gives the reason as a sentence of its own.
TEST_F(ReportFormsTest, SaveWholeFileKeepsWhatItReplaces) {
  const std::string target = Path("target.txt");
  struct Case {
    const char* what;
    // Sets up what is to be replaced and returns the name to save to, which `check` is then given.
    std::function<std::string()> prepare;  // the name saved to
    std::function<void(const std::string& name)> check;
  } cases[] = {
      {"a private file",
       [&] {
         // The stream is a temporary, closed at the end of this statement, so the text is on file
         // before the permissions change.
         std::ofstream(Path("private.txt")) << "old";
         ::chmod(Path("private.txt").c_str(), 0600);
         return Path("private.txt");
       },
       [&](const std::string& name) {
         struct stat st {};
         // lstat looks at the name itself and does not follow a link; stat would hide a link that
         // had replaced the file.
         ASSERT_EQ(::lstat(name.c_str(), &st), 0);
         // The mask drops the file type bits and leaves only the permissions.
         EXPECT_EQ(st.st_mode & 07777, 0600u);
       }},
      {"a link",
       [&] {
         std::ofstream(target) << "old";
         EXPECT_EQ(::symlink(target.c_str(), Path("link.txt").c_str()), 0);
         return Path("link.txt");
       },
       [&](const std::string& name) {
         struct stat st {};
         ASSERT_EQ(::lstat(name.c_str(), &st), 0);
         EXPECT_TRUE(S_ISLNK(st.st_mode));
         // Read by the target's own name, which shows that the text went into the linked file.
         std::ifstream in(target);
         EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new text");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.prepare();
    QString why;
    ASSERT_TRUE(SaveWholeFile(QString::fromStdString(name), "new text", why)) << why.toStdString();
    std::ifstream in(name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new text");
    c.check(name);
  }

  // A pipe someone reads gets the text and stays a pipe.
  const std::string pipe = Path("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The reading end is opened before the save, so the writer finds a reader. O_NONBLOCK keeps this
  // open from waiting for a writer that would only come later in the same thread.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  QString why;
  EXPECT_TRUE(SaveWholeFile(QString::fromStdString(pipe), "piped", why)) << why.toStdString();
  char got[16] = {};
  // Five bytes, with no terminator sent; the zeroed buffer ends the string for the next check.
  EXPECT_EQ(::read(reader, got, sizeof got), 5);
  EXPECT_EQ(std::string(got), "piped");
  ::close(reader);
  struct stat st {};
  ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // A folder that is not there: the reason reads as a sentence.
  EXPECT_FALSE(SaveWholeFile(QString::fromStdString(Path("none/file.txt")), "x", why));
  // Only the system's reason, without the path.
  EXPECT_EQ(why, "No such file or directory");

  // A dangling link: the file it names is made, the link stays.
  ASSERT_EQ(::symlink("made.sav", Path("dangling.sav").c_str()), 0);
  // The link's target is a relative name, which counts from the link's folder, so made.sav must
  // appear beside the link and not in the working directory.
  EXPECT_TRUE(SaveWholeFile(QString::fromStdString(Path("dangling.sav")), "made", why))
      << why.toStdString();
  ASSERT_EQ(::lstat(Path("dangling.sav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  std::ifstream made(Path("made.sav"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(made), {}), "made");

  // A name of 255 bytes is saved.
  const std::string longName = Path(std::string(251, 'n') + ".sav");
  // 251 letters and ".sav" make 255 bytes, the usual limit for one name. A temporary name made by
  // adding to it would be too long.
  EXPECT_TRUE(SaveWholeFile(QString::fromStdString(longName), "long", why)) << why.toStdString();

  // A file the person may not write is refused with the reason and kept,
  // though its folder would let a rename replace it.
  const std::string readOnly = Path("read-only.sav");
  std::ofstream(readOnly) << "old";
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  // Anyone may create and rename files in this folder, so a refusal can only come from the file's
  // own permissions.
  ASSERT_EQ(::chmod(temp.path().toLocal8Bit().constData(), 0777), 0);
  {
    // Root is not held back by permission bits, so the save runs as an ordinary user, for this
    // block only.
    kq::testing::ScopedOrdinaryUser user;
    EXPECT_FALSE(SaveWholeFile(QString::fromStdString(readOnly), "new", why));
  }
  EXPECT_EQ(why, "Permission denied");
  std::ifstream kept(readOnly);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
}

TEST_F(ReportFormsTest, PrintContinuePrintsAndClosesAtOnce) {
  // The engine asks for PRINT_CONTINUE alone when every button is hidden: a
  // text or an HTML report is printed and the run goes on without a window.
  for (bool html : {false, true}) {
    QFile::remove(QString::fromStdString(print.file));
    notifier.messages.clear();
    std::unique_ptr<TReportWindow> form;
    if (html)
      form = std::make_unique<TIReportForm>(
          &host, Request("PRINT_CONTINUE", "<HTML><p>Printed line</p></HTML>"));
    else
      form = std::make_unique<TReportForm>(&host, Request("PRINT_CONTINUE", "Printed line"));
    // The constructor has already printed and set the closing action; ShowReport is never called.
    EXPECT_TRUE(form->closeAtOnce()) << html;
    EXPECT_EQ(WriteAction(form->closingAction()), "ACTION=OK");
    ASSERT_EQ(notifier.messages.size(), 1u) << html;
    EXPECT_EQ(notifier.messages[0].text, "Report printed");
    EXPECT_GT(QFileInfo(QString::fromStdString(print.file)).size(), 0) << html;
  }
  // One request for the text report and one for the HTML report.
  EXPECT_EQ(print.requests, 2);
  // A cancelled print dialog still lets the run go on.
  print.cancel = true;
  notifier.messages.clear();
  // Cancelling gives no "Report printed" message, yet the window still asks to be closed at once.
  TIReportForm cancelled(&host, Request("print_continue", "<HTML>x</HTML>"));
  EXPECT_TRUE(cancelled.closeAtOnce());
  EXPECT_TRUE(notifier.messages.empty());
}

// The same PRINT_CONTINUE rule seen from the run: the report answers the engine by itself and no
// click is needed.
TEST_F(ReportFormsTest, AnHtmlReportThatOnlyPrintsGoesOn) {
  model().reports["Page"] = {"<html><p>Hi</p></html>", "Page", "PRINT_CONTINUE"};
  model().stops = {"REPORT,Page", "END,1"};
  TInference run(nullptr, &host, Path("plan.kqa"), server, false, false);
  bool ended = false;
  // Queued, so the next RunLoop starts from the event loop and not nested inside the one that sent
  // the signal.
  QObject::connect(&run, &TInference::stepDone, &run, &TInference::RunLoop, Qt::QueuedConnection);
  QObject::connect(&run, &TInference::runEnded, &run, [&] { ended = true; });
  run.RunLoop();
  ASSERT_TRUE(ProcessUntil([&] { return ended; }));
  // The first, empty reply starts the run and brings the REPORT stop; the report's ACTION=OK then
  // brings END.
  EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=OK"}));
  EXPECT_EQ(print.requests, 1);
  EXPECT_FALSE(run.notOK());
}

TEST_F(ReportFormsTest, HtmlReportLoadsLocalPicturesOnlyAndPrints) {
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  // Saved in the same folder as the request's plan.kqa, because the page names the picture by a
  // relative path.
  ASSERT_TRUE(picture.save(QString::fromStdString(Path("dot.png"))));
  std::string html =
      "<HTML><body><h1>Quote</h1><p>Total <b>12</b></p>"
      "<img src=\"dot.png\"><img src=\"http://example.invalid/track.png\">"
      "<a href=\"https://example.invalid/\">site</a></body></HTML>";
  TIReportForm form(&host, Request("OK,PRINT,COPY", html));
  form.ShowReport();
  bremox::testing::SaveScreenshot(&form, "report_html");
  ReportBrowser* browser = form.browser();
  EXPECT_TRUE(browser->isReadOnly());
  EXPECT_FALSE(browser->openExternalLinks());
  // A picture on another host gives a null resource, while the local dot.png below loads.
  EXPECT_TRUE(
      browser->loadResource(QTextDocument::ImageResource, QUrl("http://example.invalid/track.png"))
          .isNull());
  EXPECT_FALSE(browser->loadResource(QTextDocument::ImageResource, QUrl("dot.png")).isNull());
  form.reportButtons()[1]->click();
  EXPECT_GT(QFileInfo(QString::fromStdString(print.file)).size(), 0);
  form.reportButtons()[2]->click();
  // Copy of an HTML report gives its plain text, so "Total <b>12</b>" arrives as "Total 12".
  EXPECT_NE(clipboard.text.find("Total 12"), std::string::npos);
  // Links with the file and javascript schemes are refused, which shows as false.
  EXPECT_FALSE(OpenReportLink(QUrl("file:///etc/passwd")));
  EXPECT_FALSE(OpenReportLink(QUrl("javascript:alert(1)")));
}

// Two reports in one run, each closed by a button whose action is the reply that brings the next
// stop. The kind of window follows the report's text: the one that starts with "<html>" gets the
// HTML form.
TEST_F(ReportFormsTest, AReportStopShowsTheWindowAndItsButtonContinues) {
  model().reports["Quote"] = {"Total: 12", "Your quote", "OK,BACK"};
  model().reports["Page"] = {"<html><p>Hi</p></html>", "Page", "OK"};
  model().stops = {"REPORT,Quote", "REPORT,Page", "END,1"};
  TInference run(nullptr, &host, Path("plan.kqa"), server, false, false);
  bool ended = false;
  QObject::connect(&run, &TInference::stepDone, &run, &TInference::RunLoop, Qt::QueuedConnection);
  QObject::connect(&run, &TInference::runEnded, &run, [&] { ended = true; });
  run.RunLoop();
  ProcessEvents();
  auto* text = qobject_cast<TReportForm*>(run.runner()->reportWindow());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->geometry(), host.rect());  // the report fills the control
  text->reportButtons()[1]->click();         // Back
  // The runner must have let go of the first window by now; otherwise this wait would end at once
  // and the cast below would give null. `text` is not used after its click.
  ProcessUntil([&] { return run.runner()->reportWindow() != nullptr; });
  auto* html = qobject_cast<TIReportForm*>(run.runner()->reportWindow());
  ASSERT_NE(html, nullptr);
  html->reportButtons()[0]->click();
  ProcessUntil([&] { return ended; });
  // Three stops need three replies: the empty one that starts the run, then one from each report.
  EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=BACK", "ACTION=OK"}));
  EXPECT_FALSE(run.notOK());
}

}  // namespace
}  // namespace bremox::control
