// The embedded entry points: emb_Load's answers, emb_Go's reading of stops,
// emb_UnLoad, and a run of an application that asks a dialog.
#include <gtest/gtest.h>

#include "platform/text_encoding.h"
#include "server/com/client_kind.h"
#include "server/com/xserver.h"
#include "server/com/xserver_embedded.h"
#include "server/engine/instance.h"
#include "tests/com/com_test_app.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

// A result of another kind is recorded as a failure without ending the test. The narrow text lets
// callers compare with plain literals.
std::string Text(const platform::Variant& v) {
  EXPECT_EQ(v.vt(), platform::VT_BSTR);
  return platform::WideToString(v.text());
}

// The function works on its arguments in place: it cuts the text at the first comma, puts the
// trimmed, upper-cased front into the field and leaves the trimmed remainder. So " a b , c ,d "
// gives "A B" and "c ,d": inner spaces stay, and the remainder keeps its case and its later
// commas.
TEST(NextEmbeddedFieldTest, SplitsTrimsAndUpperCases) {
  const struct {
    const char* text;
    const char* field;
    const char* rest;
  } cases[] = {
      {"DIALOG,3,Colours", "DIALOG", "3,Colours"},
      {"  end  ", "END", ""},
      {" a b , c ,d ", "A B", "c ,d"},
      {"", "", ""},
      {",x", "", "x"},
      {"x,", "X", ""},
      {"Error,  Text, with commas  ", "ERROR", "Text, with commas"},
  };
  for (const auto& c : cases) {
    // The field starts non-empty so that the rows expecting "" prove it is overwritten even when
    // there is nothing to read.
    std::string text = c.text, field = "old";
    NextEmbeddedField(text, field);
    EXPECT_EQ(field, c.field) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

// Two different statuses, -19 and -1, share one answer, so the status cannot be recovered from the
// text.
TEST(EmbeddedAnswerTest, LoadStatuses) {
  const struct {
    int16_t status;
    const char* answer;
  } cases[] = {
      {0, "OK"},
      {-10, "ERROR:Invalid filename"},
      {-11, "ERROR:File not found"},
      {-12, "ERROR:Not a valid application file"},
      {-13, "ERROR:Error in application file"},
      {-19, "ERROR:Cannot start application"},
      {-1, "ERROR:Cannot start application"},
  };
  for (const auto& c : cases) EXPECT_EQ(EmbeddedLoadAnswer(c.status), c.answer) << c.status;
}

// From version 1 on, a DIALOG stop carries a sequence field that is skipped: "DIALOG,7,Colours"
// gives COLOURS at version 10 but 7 at version 0. Dialog and report names are upper-cased, while
// ERROR, DEBUG and PAUSE texts keep their case and commas and lose only outer spaces. The DEBUG
// literals are split after \x07 because the "Ca" of "Caption" would otherwise be read as further
// hex digits.
TEST(EmbeddedAnswerTest, StopsTheHostSeesAndStopsPassedOver) {
  const struct {
    const char* stop;
    int32_t clientVersion;
    const char* answer;  // empty: passed over with "ACTION=OK"
  } cases[] = {
      {"DIALOG,7,Colours,Item,NORMAL,", 10, "DIALOG:COLOURS"},
      {"DIALOG,7,Colours,Item,NORMAL,", 1, "DIALOG:COLOURS"},
      {"DIALOG,Colours,Item,NORMAL,", 0, "DIALOG:COLOURS"},
      // Below version 1 no sequence field is expected, so none is skipped.
      {"DIALOG,7,Colours,Item,NORMAL,", 0, "DIALOG:7"},
      {"dialog,2,lower", 10, "DIALOG:LOWER"},
      {"END", 3, "END"},
      {"END, ", 10, "END"},
      {"END,1", 10, "END:1"},
      {"END,0,Stopped by the user", 10, "END:0"},
      {"END,0,", 10, "END:0"},
      {"REPORT,PartsList", 10, "REPORT:PARTSLIST"},
      {"REPORT,PartsList,extra", 10, "REPORT:PARTSLIST"},
      {"DISPCONFIG,1\t0\t1\t0\tFALSE\tFALSE\tNA\tline\r\n", 10, "DISPCONFIG"},
      {"DEBUG,  Value is 3\x07"
       "Caption ",
       10,
       "DEBUG:Value is 3\x07"
       "Caption"},
      {"Error,Division by zero", 10, "ERROR:Division by zero"},
      {"ERROR, a, b ", 10, "ERROR:a, b"},
      {"ERROR,Application not loaded", 10, "ERROR:Application not loaded"},
      {"PAUSE, Wait a moment ", 10, "PAUSE:Wait a moment"},
      {"PAUSE", 10, "PAUSE:"},
      {"MESSAGE,hello", 10, ""},
      {"WATCHDOG", 10, ""},
      {"SINGLESTEP,\"a\",\"b\",\"c\",\"d\"", 10, ""},
      {"HELP,help.chm,3", 10, ""},
      {"SETMOUSEPOINTER,11", 10, ""},
      {"", 10, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EmbeddedStopAnswer(c.stop, c.clientVersion), c.answer)
        << c.stop << " at " << c.clientVersion;
}

// Members are destroyed in reverse order, so the server goes before the directory whose files it
// loaded.
class EmbeddedTest : public ::testing::Test {
 protected:
  kq::testing::TempDir dir_;
  XServer server_;
};

TEST_F(EmbeddedTest, LoadAnswers) {
  // The bytes are kept so that one row can write them whole and another without the last five,
  // which must be told apart from a file that was never an application.
  std::string app = testing::TestAppBytes();
  const struct {
    std::string file;
    const char* answer;
  } cases[] = {
      {dir_.File("missing.kqa"), "ERROR:Invalid filename"},
      {"", "ERROR:File not found"},
      {dir_.Write("notes.txt", "text"), "ERROR:Not a valid application file"},
      {dir_.Write("cut.kqa", app.substr(0, app.size() - 5)), "ERROR:Error in application file"},
      {dir_.Write("app.kqa", app), "OK"},
  };
  // One server takes all rows in turn. The valid file must stay last, because the state checked
  // below is the one left by a successful load.
  for (const auto& c : cases) EXPECT_EQ(Text(server_.emb_Load(c.file)), c.answer) << c.file;
  // The embedding host is a client kind of its own, and no web client.
  const ServerObjectState& state = Server(server_.engine());
  EXPECT_EQ(state.clientKindText, kEmbeddedClientKind);
  EXPECT_EQ(state.clientKind, kClientOther);
  EXPECT_FALSE(state.webClient);
  EXPECT_FALSE(state.activeX);
}

// Both calls are refused before a load and again after an unload, so a second emb_UnLoad is an
// error and not a harmless repeat.
TEST_F(EmbeddedTest, GoAndUnloadNeedALoadedApplication) {
  EXPECT_EQ(Text(server_.emb_Go()), "ERROR:Application not loaded with emb_Load");
  EXPECT_EQ(Text(server_.emb_UnLoad()), "ERROR:Application not loaded with emb_Load");
  ASSERT_EQ(Text(server_.emb_Load(dir_.Write("app.kqa", testing::TestAppBytes()))), "OK");
  EXPECT_EQ(Text(server_.emb_UnLoad()), "OK");
  // The engine's own state is checked too, since the "OK" answer alone would not show that the
  // application is gone.
  EXPECT_FALSE(Server(server_.engine()).loaded);
  EXPECT_EQ(Text(server_.emb_UnLoad()), "ERROR:Application not loaded with emb_Load");
  EXPECT_EQ(Text(server_.emb_Go()), "ERROR:Application not loaded with emb_Load");
}

// The main agenda asks the dialog "Frame", shows a message and ends.
TEST_F(EmbeddedTest, GoRunsFromDialogToEnd) {
  // Both passes share one server, so each must end with an unload.
  for (int32_t clientVersion : {10, 0}) {
    ASSERT_EQ(Text(server_.emb_Load(dir_.Write("app.kqa", testing::TestAppBytes()))), "OK");
    // Set before the first emb_Go, so that the whole run, dialog and end alike, happens under this
    // version.
    Server(server_.engine()).clientVersion = clientVersion;
    EXPECT_EQ(Text(server_.emb_Go()), "DIALOG:FRAME") << clientVersion;
    // The message is passed over on the way to the end.
    const std::string end = Text(server_.emb_Go());
    // From version 4 on the exact end status is required; below that only the leading END is, with
    // or without a status after it.
    if (clientVersion >= 4)
      EXPECT_EQ(end, "END:1");
    else
      EXPECT_TRUE(end.starts_with("END")) << end;
    EXPECT_EQ(Text(server_.emb_UnLoad()), "OK");
  }
}

}  // namespace
}  // namespace kq::com
