// The client-interaction and system commands over the expression fixture:
// their stops, PARSE, the clipboard, DELFILE, starting the test child with
// SHELL, PROG and SHELLEXEC, and SENDMAIL to the loopback SMTP sink.
#include "server/commands/system_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "platform/host_info.h"
#include "platform/processes.h"
#include "server/dialogs/dialog_state.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/app_options.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "tests/proclang/expression_test_support.h"
#include "tests/support/fake_client.h"
#include "tests/support/smtp_sink.h"
#include "tests/support/temp_dir.h"

namespace kq::commands {
namespace {

using Handler = kq::testing::StatementHandler;
using Stops = std::vector<std::string>;

// Reads in binary so that line ends are compared as written. A file that cannot be opened gives an
// empty string rather than a failure, so a negative search on the result also passes when the file
// does not exist yet.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Answers with a fixed folder instead of the real program folder. SendMailTest installs it so that
// the INI file is looked for in the test's temporary folder.
class ProgramFolderHost : public platform::HostInfo {
 public:
  explicit ProgramFolderHost(std::string folder) : folder_(std::move(folder)) {}
  std::string ProgramFolder() const override { return folder_; }

 private:
  std::string folder_;
};

class SystemCommandsTest : public proclang::testing::ExpressionTest {
 protected:
  void TearDown() override {
    // StopsOf runs commands on the engine thread, so that thread is stopped first, before the base
    // fixture takes down the instance it works on.
    kb::StopEngineThread(kq());
    ExpressionTest::TearDown();
  }

  // Runs the command in an engine pass; the client answers with `replies`.
  Stops StopsOf(Handler handler, const std::string& arguments, bool& ok,
                std::vector<std::string> replies = {}) {
    // The pass reports only its stops and its end, so the command's own result comes back through
    // `ok`. A command that fails still has to end the pass with END,1; callers check `ok` and
    // error_ separately.
    kq::testing::PassOutcome pass = kq::testing::RunOnEngine(
        kq(), [&](kq::tKqinstance&) { ok = Run(handler, arguments); }, std::move(replies));
    EXPECT_EQ(pass.end, "END,1");
    return pass.stops;
  }

  kq::testing::TempDir dir_;
};

TEST_F(SystemCommandsTest, DebugStopsUnlessReplayingOrSwitchedOff) {
  bool ok = false;
  // The arguments are evaluated first, so the client sees x = 1, then a BEL character, then the
  // caption. The literal is split after \x07 because C and a are hex digits and would otherwise be
  // read as part of the escape.
  EXPECT_EQ(StopsOf(DebugCommand, "'x = ' + '1', 'Caption'", ok), Stops{"DEBUG,x = 1\x07"
                                                                        "Caption"});
  EXPECT_TRUE(ok);
  EXPECT_EQ(StopsOf(DebugCommand, "'plain'", ok), Stops{"DEBUG,plain"});

  bool replaying = true;
  context_.replayFlag = &replaying;
  EXPECT_EQ(StopsOf(DebugCommand, "'during replay'", ok), Stops{});
  EXPECT_TRUE(ok);
  // The flag points at a local variable, so it is detached before that goes out of scope. It must
  // also be off here for the next case to show that the option alone suppresses the stop.
  context_.replayFlag = nullptr;

  kb::FindAppOption(kb::AppFile(kq()).header.options, kb::kOptDebugMode)->enumValue.current = 3;
  EXPECT_EQ(StopsOf(DebugCommand, "'debugging off'", ok), Stops{});
  EXPECT_TRUE(ok);
}

TEST_F(SystemCommandsTest, PauseHelpFocusAndPointer) {
  bool ok = false;
  EXPECT_EQ(StopsOf(PauseCommand, "'Wait'", ok, {"ACTION=OK"}), Stops{"PAUSE,Wait"});
  EXPECT_TRUE(ok);
  // The same stop fails or succeeds by the client's reply: ACTION=EXIT turns the pause into error
  // 232, ACTION=OK lets the procedure go on.
  EXPECT_EQ(StopsOf(PauseCommand, "'Wait'", ok, {"ACTION=EXIT"}), Stops{"PAUSE,Wait"});
  EXPECT_FALSE(ok);
  EXPECT_EQ(error_.errorNumber, 232);
  EXPECT_EQ(error_.message, "User break");
  EXPECT_FALSE(Run(PauseCommand, "  "));
  EXPECT_EQ(error_.errorNumber, 198);

  // A text names the help file; a number asks for help, truncated.
  EXPECT_TRUE(Run(HelpCommand, "'bike.hlp'"));
  // Naming a help file needs no client stop, so Run is enough. The name is kept in the dialog
  // state and supplies the second field of the HELP stops below.
  EXPECT_EQ(dialogs::Dialogs(kq()).helpFile, "bike.hlp");
  EXPECT_EQ(StopsOf(HelpCommand, "12.9", ok), Stops{"HELP,bike.hlp,12"});
  EXPECT_TRUE(ok);
  // Truncation is towards zero: -3.5 gives -3, where rounding down would give -4.
  EXPECT_EQ(StopsOf(HelpCommand, "-3.5", ok, {"ACTION=EXIT"}), Stops{"HELP,bike.hlp,-3"});
  EXPECT_FALSE(ok);
  EXPECT_EQ(error_.errorNumber, 288);
  // A context beyond the 32-bit range is refused before it is converted.
  EXPECT_EQ(StopsOf(HelpCommand, "3000000000", ok), Stops{});
  EXPECT_FALSE(ok);
  EXPECT_EQ(error_.errorNumber, 197);

  EXPECT_EQ(StopsOf(SetMousePointerCommand, "'HOUR' + 'GLASS'", ok),
            Stops{"SETMOUSEPOINTER,HOURGLASS"});
  // The blanks around the name are stripped before it is looked up and sent.
  EXPECT_EQ(StopsOf(SetFocusCommand, " Car ", ok), Stops{"SETFOCUS,Car"});
  EXPECT_TRUE(ok);
  // An unknown item is refused and sends nothing.
  EXPECT_EQ(StopsOf(SetFocusCommand, "Nowhere.Field", ok), Stops{});
  EXPECT_FALSE(ok);
  EXPECT_EQ(error_.errorNumber, 327);
  EXPECT_TRUE(Run(DoEventsCommand, ""));
}

TEST_F(SystemCommandsTest, ServerPauseMarksKnowledgeObjects) {
  Declare("s", kb::kVarText);
  EXPECT_FALSE(Run(ServerPauseCommand, ""));  // a procedure that no item runs
  EXPECT_EQ(error_.errorNumber, 235);
  ASSERT_TRUE(Run(ServerPauseCommand, "Car, Size")) << error_.message;
  EXPECT_TRUE(kb::IsPauseItem(kq(), Ref("Car")));
  EXPECT_TRUE(kb::IsPauseItem(kq(), Ref("Size")));
  EXPECT_FALSE(Run(ServerPauseCommand, "Car, s"));
  EXPECT_EQ(error_.errorNumber, 201);
  // The error place names the argument that was refused, not the whole list: Car is accepted and
  // the text variable s is not.
  EXPECT_EQ(Place(), "s");
  EXPECT_FALSE(Run(ServerPauseCommand, "Nowhere"));
  EXPECT_EQ(error_.errorNumber, 199);
}

TEST_F(SystemCommandsTest, ParseSplitsAtTheFirstSeparator) {
  Declare("a", kb::kVarText);
  Declare("b", kb::kVarText);
  Declare("n", kb::kVarNumber);
  // An error of 0 means success, and first and second are then the two parts. Blanks around the
  // text are trimmed, and a separator that is empty or not found puts the whole text in the first
  // variable and empties the second. For a failing row they are the old values, which must
  // survive.
  struct Case {
    const char* arguments;
    int32_t error;
    const char* first;
    const char* second;
  } cases[] = {
      {"'a=b', '=', a, b", 0, "a", "b"},
      {"'a=b=c', '=', a, b", 0, "a", "b=c"},
      {"'  a=b  ', ';', a, b", 0, "a=b", ""},
      {"' x ', '', a, b", 0, "x", ""},
      {"'key::value', '::', a, b", 0, "key", "value"},
      {"'a=b', '=', a", 198, "key", "value"},
      {"'a=b' '=' a b", 198, "key", "value"},
      {"'a=b', '=', n, b", 241, "key", "value"},
  };
  SetText("a", "key");
  SetText("b", "value");
  for (const Case& c : cases) {
    const bool ok = Run(ParseCommand, c.arguments);
    EXPECT_EQ(ok, c.error == 0) << c.arguments;
    if (!ok) {
      EXPECT_EQ(error_.errorNumber, c.error) << c.arguments;
    }
    EXPECT_EQ(Text("a"), c.first) << c.arguments;
    EXPECT_EQ(Text("b"), c.second) << c.arguments;
    // Only a failed row puts the old values back. The first failing row instead relies on the
    // key::value row just before it, whose success leaves key and value in a and b, so keep those
    // two rows together.
    if (c.error) {
      SetText("a", "key");
      SetText("b", "value");
    }
  }
}

// Acts as a clipboard that holds no text: reading reports failure and writing is dropped.
class EmptyClipboard : public platform::Clipboard {
 public:
  bool GetText(std::string&) override { return false; }
  void SetText(std::string_view) override {}
};

TEST_F(SystemCommandsTest, ClipboardTextIntoVariables) {
  Declare("s", kb::kVarText);
  Declare("n", kb::kVarNumber);
  // The stored text is 12.5. A text variable takes it as it is, a number variable converts it, and
  // a list object such as Car takes a text as the value to select.
  ASSERT_TRUE(Run(ClipboardSetTextCommand, "'12' + '.5'"));
  ASSERT_TRUE(Run(ClipboardGetTextCommand, " s "));
  EXPECT_EQ(Text("s"), "12.5");
  ASSERT_TRUE(Run(ClipboardGetTextCommand, "n"));
  EXPECT_DOUBLE_EQ(Number("n"), 12.5);
  ASSERT_TRUE(Run(ClipboardSetTextCommand, "'Blue'"));
  ASSERT_TRUE(Run(ClipboardGetTextCommand, "Car"));
  std::string selected;
  int32_t id = 0;
  kb::GetSelectedValue(kq(), Ref("Car"), selected, id);
  EXPECT_EQ(selected, "Blue");
  // The clipboard still holds Blue, which is no number, so the error is 202. Build below is
  // refused with 201 as a target of the wrong kind.
  EXPECT_FALSE(Run(ClipboardGetTextCommand, "n"));
  EXPECT_EQ(error_.errorNumber, 202);
  EXPECT_FALSE(Run(ClipboardGetTextCommand, "Build"));
  EXPECT_EQ(error_.errorNumber, 201);

  EmptyClipboard empty;
  platform::SetClipboard(&empty);
  EXPECT_FALSE(Run(ClipboardGetTextCommand, "s"));
  EXPECT_EQ(error_.message, "");
  // The clipboard set above is a local object, so it is removed before the test returns.
  platform::SetClipboard(nullptr);
}

TEST_F(SystemCommandsTest, DeleteFileResults) {
  const std::string file = dir_.Write("old.txt", "x");
  std::filesystem::create_directory(dir_.File("folder"));
  // The rows depend on their order: the first one deletes old.txt, and the later rows naming it
  // meet a missing file. NOERROR in either case, or the number 1, turns error 236 into success; 0
  // keeps the error.
  struct Case {
    std::string arguments;
    int32_t error;
  } cases[] = {
      {"'" + file + "'", 0},
      {"'" + file + "'", 236},  // gone now
      {"'" + file + "', NOERROR", 0},
      {"'" + file + "',  noerror ", 0},
      {"'" + file + "', 1", 0},
      {"'" + file + "', 0", 236},
      {"'" + dir_.File("folder") + "'", 236},  // never a folder
      {"'" + dir_.File("folder") + "', 1", 0},
      {"'" + dir_.File("*.txt") + "'", 236},  // names are literal
  };
  // Gives the *.txt row something to match. Were the pattern expanded, this file would be deleted
  // and the existence check after the loop would fail.
  dir_.Write("a.txt", "kept");
  for (const Case& c : cases) {
    const bool ok = Run(DeleteFileCommand, c.arguments);
    EXPECT_EQ(ok, c.error == 0) << c.arguments;
    if (!ok) {
      EXPECT_EQ(error_.errorNumber, c.error) << c.arguments;
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("folder")));
  EXPECT_TRUE(std::filesystem::exists(dir_.File("a.txt")));
  EXPECT_FALSE(Run(DeleteFileCommand, "'" + file + "', 0"));
  EXPECT_EQ(error_.message, "Error deleting file");
}

TEST_F(SystemCommandsTest, ProgWaitsShellGoesOnAndFailuresAre354) {
  const std::string prog = dir_.File("prog.txt");
  const std::string shell = dir_.File("shell.txt");
  // The child's path is argument 0, the record file 1, 100 and 3 follow, and the quoted a b stays
  // together as argument 4. The record must be complete as soon as the command returns, which
  // shows that PROG waited.
  ASSERT_TRUE(Run(ProgCommand, "'\"" KQ_TEST_CHILD "\" " + prog + " 100 3 \"a b\"', 1"))
      << error_.message;
  EXPECT_NE(ReadFile(prog).find("argv[4]=a b\nfds=0,1,2\ndone\n"), std::string::npos);

  ASSERT_TRUE(Run(ShellCommand, "'" KQ_TEST_CHILD " " + shell + " 300 0'")) << error_.message;
  EXPECT_EQ(ReadFile(shell).find("done"), std::string::npos);  // still running
  // Waits up to 300 times 10 ms, about three seconds, until the child has been reaped. Only then
  // must its record end with done.
  for (int i = 0; i < 300 && platform::PendingReaps() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(platform::PendingReaps(), 0u);
  EXPECT_NE(ReadFile(shell).find("done"), std::string::npos);

  // The last element is spelled as a std::string because all elements of the braced list must have
  // one type for the loop to deduce it.
  for (const std::string& missing : {"'" + dir_.File("missing") + "'",
                                     "'" + dir_.File("none/prog.exe") + " x'", std::string("''")}) {
    EXPECT_FALSE(Run(ProgCommand, missing)) << missing;
    EXPECT_EQ(error_.errorNumber, 354) << missing;
    EXPECT_EQ(error_.message, "WinExec Error");
    EXPECT_FALSE(Run(ShellCommand, missing)) << missing;
    EXPECT_EQ(error_.errorNumber, 354) << missing;
  }
  // The product overflows to infinity, which is refused as a number with 197 before the outcome of
  // a start matters.
  EXPECT_FALSE(Run(ProgCommand, "'" KQ_TEST_CHILD "', 1e300 * 1e300"));
  EXPECT_EQ(error_.errorNumber, 197);
}

TEST_F(SystemCommandsTest, ShellExecStoresTheErrorCodeOrFails) {
  Declare("r", kb::kVarNumber);
  Declare("s", kb::kVarText);
  const std::string missing = dir_.File("missing.doc");
  // With a result variable the command succeeds and stores the code, 2 for a missing file. The
  // same call without one fails with 345, and a text variable in that place is refused with 242.
  ASSERT_TRUE(Run(ShellExecCommand, "'" + missing + "', '', 'open', 0, r")) << error_.message;
  EXPECT_EQ(Number("r"), 2);
  EXPECT_FALSE(Run(ShellExecCommand, "'" + missing + "', '', 'open', 0"));
  EXPECT_EQ(error_.errorNumber, 345);
  EXPECT_EQ(error_.message, "ShellExec Error");
  EXPECT_FALSE(Run(ShellExecCommand, "'" + missing + "', '', 'open', 0, s"));
  EXPECT_EQ(error_.errorNumber, 242);
  EXPECT_FALSE(Run(ShellExecCommand, "'" + missing + "', ''"));
  EXPECT_EQ(error_.errorNumber, 198);

  const std::string record = dir_.File("record.txt");
  // An empty verb is accepted. The record is read straight away and must already end with done, so
  // the command returned only after the child had finished.
  ASSERT_TRUE(Run(ShellExecCommand, "'" KQ_TEST_CHILD "', '" + record + " 50 4 x', '', 0, r"))
      << error_.message;
  EXPECT_EQ(Number("r"), 0);
  EXPECT_NE(ReadFile(record).find("argv[4]=x\nfds=0,1,2\ndone\n"), std::string::npos);
}

class SendMailTest : public SystemCommandsTest {
 protected:
  void SetUp() override {
    SystemCommandsTest::SetUp();
    platform::SetHostInfo(&host_);
  }
  void TearDown() override {
    // The installed host is a member of this fixture, so the global pointer is cleared before the
    // fixture goes away.
    platform::SetHostInfo(nullptr);
    SystemCommandsTest::TearDown();
  }
  // Replaces the whole INI file. `extra` lands inside the [Mail] section, so it must consist of
  // complete lines, each with its own CRLF.
  void WriteSettings(const std::string& extra = "") {
    dir_.Write("KqKB.INI",
               "[Mail]\r\nURL=" + sink_.Url() + "\r\nFrom=engine@example.invalid\r\n" + extra);
  }

  // Takes its path from dir_, which belongs to the base class and is therefore constructed
  // earlier.
  ProgramFolderHost host_{dir_.path()};
  kq::testing::SmtpSink sink_;
};

TEST_F(SendMailTest, SendsThroughTheSettingsOfTheEngineIni) {
  EXPECT_FALSE(Run(SendMailCommand, "'a@example.invalid', 'Subject', 'Text'"));
  EXPECT_EQ(error_.errorNumber, 198);
  EXPECT_EQ(error_.message, "Error sending MAPI message (3)");  // no settings

  WriteSettings();
  // Sending must leave the process's working folder as it was.
  const auto before = std::filesystem::current_path();
  // The blanks around the address are trimmed, the subject is evaluated to Order 42, and the comma
  // inside the quoted text does not start a fourth argument.
  ASSERT_TRUE(Run(SendMailCommand, "' a@example.invalid ', 'Order ' + '42', 'Line 1, and more'"))
      << error_.message;
  EXPECT_EQ(std::filesystem::current_path(), before);
  const auto messages = sink_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].recipients, std::vector<std::string>{"<a@example.invalid>"});
  EXPECT_NE(messages[0].data.find("\r\nSubject: Order 42\r\n"), std::string::npos);
  EXPECT_NE(messages[0].data.find("To: <a@example.invalid>\r\n"), std::string::npos);
  EXPECT_NE(messages[0].data.find("\r\n\r\nLine 1, and more\r\n"), std::string::npos);

  // A missing argument gives the same number, 198, as a failed send, so only the message tells the
  // two apart.
  EXPECT_FALSE(Run(SendMailCommand, "'a@example.invalid', 'Subject'"));
  EXPECT_EQ(error_.errorNumber, 198);
  EXPECT_EQ(error_.message, "Syntax error");
}

TEST_F(SendMailTest, RefusesHeaderInjectionAndKeepsThePasswordOut) {
  WriteSettings("User=kq\r\nPassword=pa55word\r\n");
  Declare("subject", kb::kVarText);
  Declare("address", kb::kVarText);
  // The line breaks come in through variables: CRLF in the subject, a lone LF in the address.
  // Either one must be refused, with result 17 for the subject and 25 for the address; an empty
  // address also gives 25.
  kb::SetValueFromText(kq(), Ref("subject"), "Hi\r\nBcc: spy@example.invalid", true);
  kb::SetValueFromText(kq(), Ref("address"), "a@example.invalid\nBcc: spy@example.invalid", true);
  struct Case {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"'a@example.invalid', subject, 'Text'", "Error sending MAPI message (17)"},
      {"address, 'Subject', 'Text'", "Error sending MAPI message (25)"},
      {"'', 'Subject', 'Text'", "Error sending MAPI message (25)"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Run(SendMailCommand, c.arguments)) << c.arguments;
    EXPECT_EQ(error_.errorNumber, 198);
    EXPECT_EQ(error_.message, c.message) << c.arguments;
  }
  EXPECT_TRUE(sink_.Messages().empty());
  // An empty conversation shows that the refusal came before anything was exchanged with the
  // server.
  EXPECT_EQ(sink_.Conversation(), "");

  // A refusing server: the failure names a MAPI result, never the settings.
  kq::testing::SmtpSink refusing({.advertiseAuth = true, .refuseRecipients = true});
  // Points the settings at the second sink, with the same user and password, so that the failure
  // arises during the exchange and not in the argument checks.
  dir_.Write("KqKB.INI", "[Mail]\r\nURL=" + refusing.Url() +
                             "\r\nFrom=engine@example.invalid\r\nUser=kq\r\nPassword=pa55word\r\n");
  EXPECT_FALSE(Run(SendMailCommand, "'a@example.invalid', 'Subject', 'Text'"));
  EXPECT_EQ(error_.message.find("pa55word"), std::string::npos);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the result number open.
  EXPECT_EQ(error_.message.rfind("Error sending MAPI message (", 0), 0u) << error_.message;
}

}  // namespace
}  // namespace kq::commands
