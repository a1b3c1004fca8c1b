// An HTML report of the real engine as a person sees and saves it.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTextBrowser>
#include <string>

#include "client/control/run/active_kq_client.h"
#include "client/control/run/inference.h"
#include "client/control/run/run_dialog.h"
#include "client/control/windows/report_forms.h"
#include "server/kb/store/report_block.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tests/support/block_writer.h"

namespace bremox::control {
namespace {

// Answers the file dialog at once with a preset path, so that Save runs through without a window
// waiting for a person.
class ChosenFile : public FileDialogService {
 public:
  bool ChooseFile(QWidget*, const FileRequest&, std::string& chosen) override {
    chosen = answer;
    return true;
  }
  std::string answer;
};

class HtmlReportEngineTest : public EngineTest {
 protected:
  void TearDown() override {
    // The service set by the test is a local of its body and no longer exists here, also when an
    // ASSERT left the test early. Clearing the pointer keeps later code from calling it.
    SetFileDialogService(nullptr);
    EngineTest::TearDown();
  }
};

// The values in an HTML report are text: "<None>" and "a < b & c" show as
// written instead of vanishing as tags, while the report's own markup still
// formats it; Save writes the report as the engine gave it.
TEST_F(HtmlReportEngineTest, ValuesShowAsTextAndSaveAsHtml) {
  const struct {
    const char* value;
    const char* saved;
  } cases[] = {
      {"<None>", "&lt;None&gt;"},
      {"a < b & c", "a &lt; b &amp; c"},
      {"R&D", "R&amp;D"},
      {"<b>not bold</b>", "&lt;b&gt;not bold&lt;/b&gt;"},
  };
  std::string text = "<HTML><b>Notes</b>\r\n";
  // Saved in UTF-8, which the file declares.
  std::string saved = "<HTML><meta charset=\"utf-8\"><b>Notes</b>\r\n";
  for (const auto& c : cases) {
    // The engine evaluates the quoted text in braces, so {'R&D'} in the source becomes R&amp;D in
    // the saved file, without braces or quotes.
    text += "<p>{'" + std::string(c.value) + "'}</p>\r\n";
    saved += "<p>" + std::string(c.saved) + "</p>\r\n";
  }
  text += "</HTML>";
  saved += "</HTML>";

  kq::testing::ApplicationWriter app;
  app.store().SetModules({{"Notes", {0, 100, 0}}});
  app.header().title = "Notes";
  app.header().mainAgendaText = "@DO Notes\r\n";
  app.header().mainAgendaKind = kq::kb::kProcedureCommands;
  app.header().modules = {{0, 100, 0}};
  kq::kb::TReportBlock notes;
  // The agenda's @DO finds the report by this name, so the two must agree.
  notes.name = "Notes";
  notes.reportText = text;
  app.AddBlock(10, kq::kb::kBlockReport, notes.name, kq::testing::ReportBytes(notes));
  const std::string file = dir.path().toStdString() + "/notes.kqa";
  ASSERT_TRUE(app.Build().WriteFile(file));

  TActiveKqClient control;
  control.resize(800, 600);
  // Watching starts before the file name is set, so an early end of the run is counted too.
  QSignalSpy done(&control, &TActiveKqClient::OnDone);
  control.SetFileName(file);
  control.show();
  TReportWindow* report = AwaitReport(control);
  ASSERT_NE(report, nullptr);
  auto* html = qobject_cast<TIReportForm*>(report);
  ASSERT_NE(html, nullptr);
  const QStringList shown = html->browser()->toPlainText().split('\n');
  // One line for the heading and one for each value, here 1 + 4 = 5; value i is therefore on line
  // i + 1.
  ASSERT_EQ(shown.size(), 1 + std::size(cases)) << html->browser()->toPlainText().toStdString();
  EXPECT_EQ(shown[0].trimmed(), "Notes");
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(shown[static_cast<int>(i) + 1].trimmed().toStdString(), cases[i].value);

  ChosenFile files;
  files.answer = dir.path().toStdString() + "/notes.html";
  SetFileDialogService(&files);
  TReportButton* save = nullptr;
  for (TReportButton* b : report->reportButtons())
    if (b->text() == "Save") save = b;
  ASSERT_NE(save, nullptr);
  // The file is read right after this, with no events processed between, so the save must finish
  // within the click.
  save->click();
  QFile written(QString::fromStdString(files.answer));
  // Opened without text mode, so the comparison covers the "\r\n" line ends as well.
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll().toStdString(), saved);

  report->defaultButton()->click();
  ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }));
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(notifier.messages.empty()) << notifier.messages.front();
}

}  // namespace
}  // namespace bremox::control
