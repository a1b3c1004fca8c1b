// The client's replies read into action codes, with their item, text and
// number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/dialogs/stops.h"
#include "server/com/app_loader.h"
#include "server/engine/instance.h"
#include "tests/support/item_table_fixture.h"

namespace kq::dialogs {
namespace {

using kq::testing::kFxProcedure;
using kq::testing::LoadedApplication;

// Rows that leave out number or itemB expect 0 there, so they also check that the parser resets
// what it does not find.
struct ReplyCase {
  std::string reply;
  TClientAction action;
  std::string text;  // "=" stands for the whole reply
  int32_t number = 0;
  int32_t itemB = 0;  // the item found, 0 for none
};

class ClientActionTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no reply is parsed against an
  // application that did not load.
  void SetUp() override { ASSERT_EQ(app_.status(), com::kLoadOk); }
  kq::tKqinstance& kq() { return app_.kq(); }

  void Check(const std::vector<ReplyCase>& cases) {
    for (const ReplyCase& c : cases) {
      SCOPED_TRACE(c.reply);
      // The out arguments start with values no row expects. A parser that left one untouched for
      // some reply form would fail here instead of passing by chance.
      kb::TItemId item{7, 7, 7};
      std::string text = "stale";
      int32_t number = -9;
      EXPECT_EQ(ParseClientAction(kq(), c.reply, &item, &text, &number), c.action);
      // The mark "=" is swapped for the reply itself, so "ACTION=7" expects its own full text,
      // while an empty text expects the argument to be cleared.
      EXPECT_EQ(text, c.text == "=" ? c.reply : c.text);
      EXPECT_EQ(number, c.number);
      EXPECT_EQ(item.b, c.itemB);
      // The out arguments are optional.
      EXPECT_EQ(ParseClientAction(kq(), c.reply), c.action);
    }
  }

  LoadedApplication app_;
};

TEST_F(ClientActionTest, EveryReplyForm) {
  // Verbs ignore case and outer blanks, but procedure names do not ignore case: "recalculate"
  // finds no item and still gives the text OK. For MACRO the OK must be the last field, so
  // "OK,more" leaves the text empty. FSELECT_OK and DEFMENUINFO keep everything after the first
  // comma, further commas included. A bad number is 0 for DLGEVENT but turns RECONFIG or a numeric
  // action into kActionOk with the whole reply as text.
  Check({
      {"ACTION=OK", kActionOk, "="},
      {"action=back", kActionBack, "="},
      {"ACTION= exit ", kActionExit, "="},
      {"ACTION=AGAIN_DEFS", kActionAgainDefs, "="},
      {"ACTION=again_nodefs", kActionAgainNoDefs, "="},
      {"ACTION=EXITPROC", kActionExitProc, "="},
      {"ACTION=CANEXITPROC", kActionCanExitProc, "="},
      {"ACTION=VALIDATE,x", kActionValidate, "="},
      {"ACTION=STEP", kActionStep, "="},
      {"ACTION=RUN", kActionRun, "="},
      {"ACTION=Macro,Recalculate,ok", kActionMacro, "OK", 0, kFxProcedure},
      {"ACTION=MACRO,Recalculate", kActionMacro, "", 0, kFxProcedure},
      {"ACTION=MACRO,Recalculate, ok ", kActionMacro, "OK", 0, kFxProcedure},
      {"ACTION=MACRO,Recalculate,OK,more", kActionMacro, "", 0, kFxProcedure},
      {"ACTION=MACRO,recalculate,OK", kActionMacro, "OK"},  // names compare exactly
      {"ACTION=MACRO", kActionMacro, ""},
      {"ACTION=DLGEVENT,Colour,3", kActionDlgEvent, "Colour", 3},
      {"ACTION=DLGEVENT,Colour,x", kActionDlgEvent, "Colour", 0},
      {"ACTION=DLGEVENT,Colour", kActionDlgEvent, "Colour", 0},
      {"ACTION=DLGEVENT,Colour,3.5", kActionDlgEvent, "Colour", 4},
      {"ACTION=RECONFIG,12", kActionReconfig, "=", 12},
      {"ACTION=RECONFIG", kActionOk, "="},
      {"ACTION=RECONFIG,twelve", kActionOk, "="},
      {"ACTION=FSELECT_OK,C:\\a,b.txt", kActionOk, "C:\\a,b.txt"},
      {"ACTION=FSELECT_OK", kActionOk, ""},
      {"ACTION=DEFMENUINFO,1,2,3", kActionOk, "1,2,3"},
      {"ACTION=7", 7, "="},
      {"ACTION=7,2,File", 7, "File", 2},
      {"ACTION=7,2,File,more", 7, "File", 2},
      {"ACTION=7,2", 7, "", 2},
      {"ACTION=7, ", 7, "="},
      {"ACTION=7,x", kActionOk, "="},
      {"ACTION=7,x,File", kActionOk, "="},
      {"ACTION= 12 ", 12, "="},
      {"ACTION=AGAIN", kActionOk, "="},  // the report window's answer
      {"ACTION=", kActionOk, "="},
  });
}

TEST_F(ClientActionTest, NumbersFollowTheReplyGrammarAndFit32Bits) {
  // A number is rounded with halves to even, must fit 32 signed bits, and then loses all but its
  // low 16 bits as an action. So 65547 becomes 11, and -2.5 becomes -2 and then 65534. The range
  // check comes before the cut: 2147483648 would leave 0, yet it gives kActionOk. The second field
  // is not cut, so -3 stays -3. Hex, inf, nan and a point without digits on both sides are not
  // numbers here.
  Check({
      {"ACTION=-1", 65535, "="},
      {"ACTION=65536", 0, "="},
      {"ACTION=65547", kActionExit, "="},
      {"ACTION=256", 256, "="},  // never confirms a dialog: the action keeps 16 bits
      {"ACTION=2.5", 2, "="},    // halves to even
      {"ACTION=3.5", 4, "="},
      {"ACTION=-2.5", 65534, "="},
      {"ACTION=1.7e1", 17, "="},
      {"ACTION=+5", kActionBack, "="},
      {"ACTION=2147483647", 65535, "="},
      {"ACTION=-2147483648", 0, "="},
      {"ACTION=1e300", kActionOk, "="},
      {"ACTION=1e400", kActionOk, "="},
      {"ACTION=4294967296", kActionOk, "="},
      {"ACTION=2147483648", kActionOk, "="},
      {"ACTION=inf", kActionOk, "="},
      {"ACTION=nan", kActionOk, "="},
      {"ACTION=0x10", kActionOk, "="},
      {"ACTION=5.", kActionOk, "="},
      {"ACTION=.5", kActionOk, "="},
      {"ACTION=1e", kActionOk, "="},
      {"ACTION=7,1e300,File", kActionOk, "="},
      {"ACTION=7,-3,File", 7, "File", -3},
      {"ACTION=DLGEVENT,C,4294967296", kActionDlgEvent, "C", 0},
      {"ACTION=RECONFIG,inf", kActionOk, "="},
  });
}

TEST_F(ClientActionTest, AReplyWithoutActionIsExitFromClientVersion4) {
  // None of these holds "ACTION=": the third lacks the equals sign and the last is a bare verb.
  const std::vector<std::string> replies = {"SUSPEND,Colour", "", "ACTION", "OK"};
  struct Row {
    int32_t version;
    TClientAction action;
  };
  // Versions 3 and 4 stand on either side of the change; 10 shows that the test is "from 4 on" and
  // that versions compare as numbers.
  for (const Row row :
       {Row{0, kActionOk}, Row{3, kActionOk}, Row{4, kActionExit}, Row{10, kActionExit}}) {
    // Changes the instance of this test's own fixture, so nothing has to be put back.
    kq().server.clientVersion = row.version;
    for (const std::string& reply : replies) {
      SCOPED_TRACE(reply + " at version " + std::to_string(row.version));
      EXPECT_EQ(ParseClientAction(kq(), reply), row.action);
    }
  }
}

TEST(QuoteTextTest, DoublesQuotes) {
  // Outer quotes are added and each inner one is doubled, so a text of two quotes comes out as
  // six.
  EXPECT_EQ(QuoteText("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(QuoteText(""), "\"\"");
  EXPECT_EQ(QuoteText("\"\""), "\"\"\"\"\"\"");
}

TEST(ReplyVerbTest, UpperCasedAndTrimmed) {
  // The verb ends at the first comma and is trimmed after that. Without the ACTION= prefix the
  // result is empty, even if the text starts with a known verb.
  EXPECT_EQ(ReplyVerb("action= fselect_ok ,x"), "FSELECT_OK");
  EXPECT_EQ(ReplyVerb("FSELECT_OK,x"), "");
}

}  // namespace
}  // namespace kq::dialogs
