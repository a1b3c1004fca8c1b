// The value, client-interaction and system commands run end to end: written
// procedures of a written application run on the engine thread through the
// command runner, with a client that answers every stop, a fixed clock and
// locale, the test child program and the loopback SMTP sink.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/host_info.h"
#include "platform/locale_settings.h"
#include "platform/processes.h"
#include "server/commands/command_runner.h"
#include "server/commands/procedure_calls.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"
#include "server/engine/instance.h"
#include "server/inference/back_stack.h"
#include "server/kb/items/dialog_definition_model.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/store/report_block.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/proc_context.h"
#include "tests/support/block_writer.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/smtp_sink.h"
#include "tests/support/temp_dir.h"

namespace kq::commands {
namespace {

using namespace kq::testing;
using Stops = std::vector<std::string>;

// Runs whole procedures on the engine thread and compares the stops their client saw with the
// expected texts. The fixture builds one application that holds the procedures, and SetUp puts a
// fixed clock, a comma locale and a temp folder as program folder in place of the real ones. A
// test hands RunProcedure a block id and the client's replies, then checks the status, the stops
// and what was left in files, the mail sink or the back stack. A procedure that fails ends with
// status 11 and an error report as its last stop, so the number of stops also shows which
// statements were not reached.
enum : int32_t {
  kConsult = 301,
  kPauseLast = 302,
  kDisplays = 303,
  kFocus = 304,
  kReportText = 305,
  kFromClipboard = 306,
  kInvoice = 320,
};

// 31 December 2020, a quarter past ten.
constexpr double kToday = 44196;
constexpr double kNow = kToday + 10.25 / 24;

// Reads in binary mode, so line ends arrive unchanged. A file that cannot be opened gives an empty
// string, which then fails the caller's search.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Unlike the FixedClock of the handler tests, this one does not install itself; SetUp and TearDown
// do that.
class StillClock : public platform::Clock {
 public:
  uint32_t TickCount() const override { return 1000; }
  double Now() const override { return kNow; }
};

class FolderHost : public platform::HostInfo {
 public:
  explicit FolderHost(std::string folder) : folder_(std::move(folder)) {}
  std::string ProgramFolder() const override { return folder_; }

 private:
  std::string folder_;
};

// A host clipboard that holds whatever the test puts there, NUL included.
class HostClipboard : public platform::Clipboard {
 public:
  bool GetText(std::string& text) override {
    text = held;
    return true;
  }
  // The text is copied by its length and not up to the first NUL, which the delete test relies on.
  void SetText(std::string_view text) override { held = std::string(text); }
  std::string held;
};

// The dialog Order with one named control, Memo (id 3).
dialogs::TDialogDef MemoDialog() {
  dialogs::TDialogDef def = OrderDialog();
  dialogs::AddControl(nullptr, *dialogs::GetControlListProp(def.props, dialogs::kKeyControls), 3,
                      "Memo", 11);
  return def;
}

class CommandLibraryRunTest : public ::testing::Test {
 protected:
  // Application() writes paths from dir_ into the procedure texts, so dir_ has to be declared
  // before app_: members are initialised in the order of their declaration, whatever this list
  // says.
  CommandLibraryRunTest() : host_(dir_.path()), app_(Application()) {}

  void SetUp() override {
    ASSERT_EQ(app_.status(), 0);
    // Taken before anything is changed, as TearDown sets this locale again for the tests that
    // follow.
    savedLocale_ = platform::CurrentLocale();
    platform::LocaleSettings l = savedLocale_;
    // With the comma as decimal separator, '2,5' in the Consult procedure reads as two and a half.
    // The point then has to serve as the thousand separator, so that the two differ.
    l.decimalSeparator = ',';
    l.thousandSeparator = '.';
    l.shortDateFormat = "dd/MM/yyyy";
    l.longTimeFormat = "hh:nn:ss";
    platform::SetCurrentLocale(l);
    platform::SetClock(&clock_);
    platform::SetHostInfo(&host_);
    // The sink's address is known only at run time, so the mail settings are written for each
    // test.
    dir_.Write("KqKB.INI", "[Mail]\r\nURL=" + sink_.Url() + "\r\nFrom=engine@example.invalid\r\n");
  }
  void TearDown() override {
    // The engine thread goes first, because it may still use the clock and the host that the next
    // lines take away. Both are members of this fixture and would dangle if they stayed set.
    kb::StopEngineThread(kq());
    platform::SetHostInfo(nullptr);
    platform::SetClock(nullptr);
    platform::SetCurrentLocale(savedLocale_);
  }
  kq::tKqinstance& kq() { return app_.kq(); }

  ApplicationWriter Application() {
    ApplicationWriter app = ItemTableApplication(MemoDialog());
    // The path stands in quotes so that a blank in it does not split the command line.
    const std::string child = "\"" KQ_TEST_CHILD "\"";
    // Each statement feeds a later one: n and half make s, PARSE gives a and b, and these become
    // program arguments and the mail's subject and text. The second DELFILE finds the file already
    // gone and passes only through NOERROR.
    AddCommandProcedure(app, kConsult, "Consult",
                        "@DIM n:N, e:N, half:N, s:S, a:S, b:S, d:S\r\n"
                        "@VAL '12x', n, e\r\n"
                        "@VAL '2,5', half\r\n"
                        "@STR (n + half), s\r\n"
                        "@CONCAT s, s, ' units'\r\n"
                        "@PARSE ' Order=42 ', '=', a, b\r\n"
                        "@DATE d\r\n"
                        "@MESSAGE '' + n + '|' + e + '|' + s + '|' + a + '|' + b + '|' + d\r\n"
                        "@PROG '" +
                            child + " " + dir_.File("prog.txt") +
                            " 0 7 \"two words\" ' + b\r\n"
                            "@SHELL '" +
                            child + " " + dir_.File("shell.txt") +
                            " 0 0 ' + a\r\n"
                            "@DELFILE '" +
                            dir_.File("old.txt") +
                            "'\r\n"
                            "@DELFILE '" +
                            dir_.File("old.txt") +
                            "', NOERROR\r\n"
                            "@SENDMAIL ' buyer@example.invalid ', a + ' ' + b, s + ' on ' + d\r\n"
                            "@MESSAGE 'sent'\r\n");
    AddCommandProcedure(app, kPauseLast, "PauseLast",
                        "@DIM d:S\r\n@DATE d\r\n@PAUSE 'Confirm ' + d\r\n@MESSAGE 'confirmed'\r\n");
    AddCommandProcedure(app, kDisplays, "Displays",
                        "@HIERARCHYSHOW CarParts\r\n@EXPOSEDSHOW\r\n@MESSAGE 'shown'\r\n");
    // The first name differs from the control Memo in case and must still be found. The second
    // names no control and ends the procedure.
    AddCommandProcedure(app, kFocus, "Focus",
                        "@SETFOCUS Order.memo\r\n@SETFOCUS Order.Nothing\r\n"
                        "@MESSAGE 'not reached'\r\n");
    // The report is expanded after Size is assigned, so it must show 4. The last statement names
    // an object where a report is needed, and so this procedure always ends in an error, after its
    // message.
    AddCommandProcedure(app, kReportText, "ReportText",
                        "@DIM t:S\r\n@ASSIGN Size = 4\r\n@GETREPORTTEXT Invoice, t\r\n"
                        "@MESSAGE t\r\n@GETREPORTTEXT Car, t\r\n");
    AddCommandProcedure(app, kFromClipboard, "FromClipboard",
                        "@DIM f:S\r\n@CLIPBOARDGETTEXT f\r\n@DELFILE f\r\n@MESSAGE 'deleted'\r\n");
    kb::TReportBlock invoice;
    invoice.name = "Invoice";
    invoice.reportText = "{Size:0} wheels of {Car}";
    app.AddBlock(kInvoice, kb::kBlockReport, invoice.name, ReportBytes(invoice));
    return app;
  }

  // Runs the procedure as the main agenda would; the client answers with the
  // scripted replies, then OK.
  int16_t RunProcedure(int32_t id, std::vector<std::string> replies, Stops& stops,
                       bool* replayFlag = nullptr) {
    // Neither success (0) nor a command error (11), so a pass that never got to the procedure
    // cannot look like either.
    int16_t status = -1;
    PassOutcome pass = RunOnEngine(
        kq(),
        [&](kq::tKqinstance& k) {
          proclang::tProcContext context;
          // The context gets the caller's own flag by pointer, so the caller can see after the
          // pass whether the replay ran out of recorded answers.
          proclang::InitProcContext(context, {}, proclang::kPlainCallEvent, replayFlag);
          status = RunProcedureByNode(k, {0, id, 0}, nullptr, context);
        },
        std::move(replies));
    EXPECT_EQ(pass.end, "END,1");
    // Replaces what the vector held, so a test can use one vector for several runs.
    stops = std::move(pass.stops);
    return status;
  }

  // Members are destroyed in reverse order: the application goes before the sink, the clock, the
  // host and the folder that it may use.
  TempDir dir_;
  FolderHost host_;
  StillClock clock_;
  SmtpSink sink_;
  LoadedApplication app_;
  platform::LocaleSettings savedLocale_;
};

TEST_F(CommandLibraryRunTest, OneProcedureConvertsStartsDeletesAndMails) {
  dir_.Write("old.txt", "x");
  Stops stops;
  ASSERT_EQ(RunProcedure(kConsult, {}, stops), 0) << ::testing::PrintToString(stops);
  // VAL stopped at the "x" (position 3) and read "2,5" by the comma locale;
  // STR evaluates as text (so the sum is bracketed) and writes a point; PARSE
  // trims nothing when the separator occurs.
  EXPECT_EQ(stops, (Stops{"MESSAGE,12|3|14.5 units| Order|42 |31/12/2020", "MESSAGE,sent"}));

  // PROG waited for the child; its arguments were split by the Windows rules.
  const std::string prog = ReadFile(dir_.File("prog.txt"));
  // argv[1] to argv[3] are the file, 0 and 7; the quoted words stay one argument, and the blank at
  // the end of '42 ' is lost in the split. The closing done shows that the child had finished when
  // PROG returned.
  EXPECT_NE(prog.find("argv[4]=two words\nargv[5]=42\nfds=0,1,2\ndone\n"), std::string::npos)
      << prog;
  // SHELL did not wait; the reaper collects the child.
  for (int i = 0; i < 300 && platform::PendingReaps() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop waits at most 300 times 10 ms, three seconds. The file is read only after the child
  // has been collected, as it might not be written before.
  EXPECT_EQ(platform::PendingReaps(), 0u);
  EXPECT_NE(ReadFile(dir_.File("shell.txt")).find("argv[4]=Order\n"), std::string::npos);

  EXPECT_FALSE(std::filesystem::exists(dir_.File("old.txt")));

  const auto messages = sink_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  // The blanks around the address in the statement are trimmed and the angle brackets added.
  EXPECT_EQ(messages[0].recipients, std::vector<std::string>{"<buyer@example.invalid>"});
  const std::string& data = messages[0].data;
  EXPECT_NE(data.find("To: <buyer@example.invalid>\r\n"), std::string::npos) << data;
  // The blanks kept by PARSE show here: ' Order' + ' ' + '42 ' follows the header's own blank,
  // which makes two in front and one at the end.
  EXPECT_NE(data.find("\r\nSubject:  Order 42 \r\n"), std::string::npos) << data;
  EXPECT_NE(data.find("\r\n\r\n14.5 units on 31/12/2020\r\n"), std::string::npos) << data;
}

TEST_F(CommandLibraryRunTest, PauseAnsweredExitEndsTheProcedureWithAUserBreak) {
  Stops stops;
  EXPECT_EQ(RunProcedure(kPauseLast, {"ACTION=EXIT"}, stops), 11);
  ASSERT_EQ(stops.size(), 2u) << ::testing::PrintToString(stops);
  EXPECT_EQ(stops[0], "PAUSE,Confirm 31/12/2020");
  EXPECT_TRUE(stops[1].starts_with("ERROR,Command error in procedure : PauseLast\r\n")) << stops[1];
  EXPECT_NE(stops[1].find("User break"), std::string::npos) << stops[1];

  // The same procedure runs again in the same instance, so the user break must not have left
  // anything behind that stops it.
  EXPECT_EQ(RunProcedure(kPauseLast, {"ACTION=OK"}, stops), 0);
  EXPECT_EQ(stops, (Stops{"PAUSE,Confirm 31/12/2020", "MESSAGE,confirmed"}));
}

TEST_F(CommandLibraryRunTest, DisplaysAreShownThenAnsweredByABackReplay) {
  Stops stops;
  ASSERT_EQ(RunProcedure(kDisplays, {}, stops), 0);
  EXPECT_EQ(stops, (Stops{"DISPCONFIG,", "DISPEXPOSED,", "MESSAGE,shown"}));

  // Each confirmed display recorded an OK: a replay answers both.
  inference::RewindBackStack(kq());
  bool replaying = true;
  ASSERT_EQ(RunProcedure(kDisplays, {}, stops, &replaying), 0);
  EXPECT_EQ(stops, (Stops{"MESSAGE,shown"}));
  // Two answers were recorded and two were needed, so the flag stays up. MESSAGE is shown during a
  // replay as well and takes no recorded answer.
  EXPECT_TRUE(replaying);

  // BACK dropped the last confirmation: the replay answers the first display
  // and catches up at the second, which is shown again.
  inference::BackStackBack(kq());
  // The replay reads from the start of the stack, so it has to be rewound before each run that is
  // to replay.
  inference::RewindBackStack(kq());
  replaying = true;
  ASSERT_EQ(RunProcedure(kDisplays, {}, stops, &replaying), 0);
  EXPECT_EQ(stops, (Stops{"DISPEXPOSED,", "MESSAGE,shown"}));
  // The first display used up the one answer left. At the second there was none, so the replay
  // ended and cleared the flag.
  EXPECT_FALSE(replaying);
}

TEST_F(CommandLibraryRunTest, HierarchyShowOfAnItemThatIsNoHierarchyFails) {
  int16_t status = -1;
  PassOutcome pass = RunOnEngine(kq(), [&](kq::tKqinstance& k) {
    proclang::tProcContext context;
    proclang::InitProcContext(context, {});
    // Without an argument the command opens its display, so the first statement gives a stop and
    // the failure belongs to Car alone.
    status = RunCommandProcedure(k, context, "T", "@HIERARCHYSHOW\r\n@HIERARCHYSHOW Car\r\n",
                                 nullptr, false);
  });
  EXPECT_EQ(status, 11);
  ASSERT_EQ(pass.stops.size(), 2u) << ::testing::PrintToString(pass.stops);
  EXPECT_EQ(pass.stops[0], "DISPCONFIG,");
  EXPECT_NE(pass.stops[1].find("Cannot run object"), std::string::npos) << pass.stops[1];
}

TEST_F(CommandLibraryRunTest, SetFocusOnADialogWithoutThatControlIs327) {
  Stops stops;
  EXPECT_EQ(RunProcedure(kFocus, {}, stops), 11);
  ASSERT_EQ(stops.size(), 2u) << ::testing::PrintToString(stops);
  // The stop carries the name as the procedure wrote it, in lower case, and the control's id 3
  // from MemoDialog.
  EXPECT_EQ(stops[0], "SETFOCUS,Order.memo,3");
  EXPECT_TRUE(stops[1].starts_with("ERROR,Command error in procedure : Focus\r\n")) << stops[1];
  EXPECT_NE(stops[1].find("Unknown object"), std::string::npos) << stops[1];
  EXPECT_TRUE(stops[1].ends_with("\r\nOrder.Nothing")) << stops[1];
}

TEST_F(CommandLibraryRunTest, GetReportTextExpandsAWrittenReport) {
  kb::TItemRef car;
  ASSERT_TRUE(kb::FindItemByName(kq(), nullptr, "Car", car));
  // Car needs a selected value, since the report text prints it; Size is set by the procedure
  // itself.
  ASSERT_TRUE(kb::SetUSCValue(kq(), car, "Saloon", 0, true, nullptr));
  Stops stops;
  EXPECT_EQ(RunProcedure(kReportText, {}, stops), 11);
  ASSERT_EQ(stops.size(), 2u) << ::testing::PrintToString(stops);
  EXPECT_EQ(stops[0], "MESSAGE,4 wheels of Saloon");
  EXPECT_NE(stops[1].find("Invalid type"), std::string::npos) << stops[1];
}

// A NUL cannot be written in a procedure's text, but a host clipboard can
// hand one over: the name is refused whole, never cut at the NUL.
TEST_F(CommandLibraryRunTest, DeleteFileRefusesANameWithANul) {
  const std::string kept = dir_.Write("kept", "x");
  HostClipboard clipboard;
  platform::SetClipboard(&clipboard);
  // Cut at the NUL, this name would be exactly the path of the existing file, which would then be
  // deleted. The NUL is added as a counted string because a "\0" literal would append nothing.
  clipboard.held = kept + std::string(1, '\0') + ".txt";
  Stops stops;
  EXPECT_EQ(RunProcedure(kFromClipboard, {}, stops), 11);
  // The clipboard is a local object, so it is taken out before the assertion below, which may
  // leave the test early.
  platform::SetClipboard(nullptr);
  // A single stop means that the message 'deleted' was not reached.
  ASSERT_EQ(stops.size(), 1u) << ::testing::PrintToString(stops);
  EXPECT_NE(stops[0].find("Error deleting file"), std::string::npos) << stops[0];
  EXPECT_TRUE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace kq::commands
