// The thin-client entry points: the text routines, a consultation started,
// continued and driven by posted form fields, the item data a form is built
// from, and the refusals that keep posted texts from acting as commands.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "server/com/app_loader.h"
#include "server/com/server_state.h"
#include "server/com/state_log.h"
#include "server/com/thin_client_texts.h"
#include "server/com/xserver.h"
#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_info.h"
#include "server/dialogs/dialog_props.h"
#include "server/dialogs/testing.h"
#include "server/kb/items/item_table.h"
#include "server/kb/store/array_record.h"
#include "server/kb/values/item_values_read.h"
#include "tests/support/block_writer.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;

// --- Text routines ---

TEST(ThinClientTexts, QuotedFieldsAndUnquoting) {
  struct Find {
    char c;
    std::string text;
    size_t pos;
  } finds[] = {
      {',', "a,b", 2}, {',', "\"a,b\",c", 6}, {',', "a\"b,c", 4},  // a quote inside opens nothing
      {',', "abc", 0}, {'\t', "", 0},         {',', "\"a\"\"b,c\",d", 6},
  };
  for (const Find& f : finds) EXPECT_EQ(FindOutsideQuotes(f.c, f.text), f.pos) << f.text;

  std::string text = " one \t\"t\two\"\t\x01three";
  EXPECT_EQ(NextQuotedField(text, '\t'), "one");
  EXPECT_EQ(NextQuotedField(text, '\t'), "\"t\two\"");
  EXPECT_EQ(NextQuotedField(text, '\t'), "three");
  EXPECT_EQ(text, "");
  EXPECT_EQ(NextQuotedField(text, '\t'), "");

  struct Unquote {
    std::string in, out;
  } unquotes[] = {{"\"a\"\"b\"", "a\"b"}, {"\"\"", ""}, {"\"", "\""}, {"a\"", "a\""}, {"x", "x"}};
  for (const Unquote& u : unquotes) EXPECT_EQ(UnquoteField(u.in), u.out) << u.in;
}

TEST(ThinClientTexts, EscapingReplacingAndLoadTexts) {
  EXPECT_EQ(HtmlEscape("<a href=\"x\">&</a>\r\n\t"),
            "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;&#013;&#010;&#009;");
  struct Replace {
    std::string text, search, replacement, out;
  } replaces[] = {
      {"a_C_b_C_", "_C_", ",", "a,b,"},
      {"aa", "a", "aa", "aaaa"},  // a replacement holding the search text ends
      {"x", "", "y", "x"},
  };
  for (Replace r : replaces) {
    ReplaceAllText(r.text, r.search, r.replacement);
    EXPECT_EQ(r.text, r.out);
  }
  struct Load {
    int16_t status;
    const char* text;
  } loads[] = {{-1, "General error"},    {-10, "Invalid filename"},  {-11, "File not found"},
               {-12, "Not an KQA file"}, {-13, "Error in KQA file"}, {-19, "Unknown error"}};
  for (const Load& l : loads) EXPECT_EQ(LoadResultText(l.status), l.text);
}

TEST(ThinClientTexts, ItemReferencesAndLabels) {
  for (const char* good : {"Size", "Wheel.Note", "Grid[2]", "Grid[2,1]", "Car.Colour[3]", "A b"})
    EXPECT_TRUE(IsItemReferenceText(good)) << good;
  for (const char* bad :
       {"", "Size,4", "Size[1,2,3]", "Size[a]", "Size]", "Size[1", " Size", "a.b.c", "Si\x01ze",
        "Si\tze", "\"Size\"", "Size[]", "Size[-1]", "Size.", "Grid[1]x"})
    EXPECT_FALSE(IsItemReferenceText(bad)) << bad;
  EXPECT_EQ(WithoutIndices("Grid[2,1]"), "Grid");

  ThinClientLabels labels;
  labels.AddLabel("Title", "Hello");
  labels.AddLabel("TITLE", "second");
  EXPECT_TRUE(labels.HasLabel("title"));
  EXPECT_EQ(labels.GetLabelValue("tItle"), "Hello");
  EXPECT_EQ(labels.GetLabelValue("none"), "");
  labels.ClearLabels();
  EXPECT_FALSE(labels.HasLabel("title"));
}

TEST(ThinClientTexts, StartDataGivesOnlyLiteralValues) {
  for (const char* good :
       {"", " , ", "Size=4", " Size = 4 , Note='it''s, a=b [x]'", "Colour='Blue'", "Size=-1.5e3",
        "Size=.5", "Size=0x1F", "Extras=['Roof', 'Sun''s'],Extras=[]", "Extras=[ 1 ,'a' ]",
        "Extras='Roof'", "Electric=false", "Electric='TRUE'", "Delivery='17/05/2024'",
        "Grid[2,1]=3", "Wheel.Note='x'", "Car.Wheel[2].Note=''", "Size=4,,Size=5"}) {
    std::string refused = "untouched";
    EXPECT_TRUE(IsLiteralCudText(good, refused)) << good;
    EXPECT_EQ(refused, "untouched") << good;
  }
  struct Refused {
    std::string text, entry;
  } refusals[] = {
      {"Size=4,@DO Stray=1", "@DO Stray=1"},
      {"Size=Stray", "Size=Stray"},  // a name: a procedure would run
      {"Size=SIN(1)", "Size=SIN(1)"},
      {"Note=CREATEOLEOBJECT('Word.Application')", "Note=CREATEOLEOBJECT('Word.Application')"},
      {"Size=1+2", "Size=1+2"},
      {"Note='a'+Note", "Note='a'+Note"},
      {"Note='it's'", "Note='it's'"},
      {"Note='open", "Note='open"},
      {"Extras=['Roof'+Extras]", "Extras=['Roof'+Extras]"},
      {"Size", "Size"},
      {"=4", "=4"},
      {"!(Name)=4", "!(Name)=4"},
      {"Grid[Size]=1", "Grid[Size]=1"},
      {"Si ze=1", "Si ze=1"},
      {"Size==4", "Size==4"},
      {"Electric=YES", "Electric=YES"},
      {"Size=1e", "Size=1e"},
      {"Size=0x", "Size=0x"},
      {"Size=4\r\n@DO Stray", "Size=4\r\n@DO Stray"},  // a control character: the whole text
      {"Note='a\tb'", "Note='a\tb'"},
  };
  for (const Refused& r : refusals) {
    std::string refused;
    EXPECT_FALSE(IsLiteralCudText(r.text, refused)) << r.text;
    EXPECT_EQ(refused, r.entry) << r.text;
  }
}

// --- The application the front end drives ---

enum : int32_t {
  kOptions = 70,   // a second dialog
  kRecalc = 200,   // macro button of Order: Size = Size + 1
  kDeeper = 201,   // macro button of Order: asks Options
  kStray = 202,    // a procedure no button offers
  kQuit = 203,     // macro button of Order: fails, and its error handler ends the run
  kLeave = 204,    // the error handler: answers 1, end the run
  kPicks = 210,    // 100 x 1 numbers, no decimals
  kChoices = 211,  // 4 x 1 texts
};

dialogs::TDialogDef OrderWithButtons() {
  using namespace kq::dialogs;
  TDialogDef def;
  InitDialogDefinition(def);
  def.name = "Order";
  std::vector<TDialogControl>& top = *GetControlListProp(def.props, kKeyControls);
  const int32_t tabs = AddControl(&def.props, top, 0, "Tabs", kControlKindTab);
  const std::string captions[] = {"One"};
  InitTabControlProps(FindControlRecord(top, tabs)->props, captions);
  std::vector<TDialogControl>& page = (*TabPagesOf(*FindControlRecord(top, tabs)))[0].controls;
  // One macro button on the dialog, one of no type with a macro on a page.
  const int32_t recalc =
      CreateControl(def.props, def.props, top, kControlKindButton, 0, 0, 0, 0, 0);
  SetChoiceIndex(FindControlRecord(top, recalc)->props, kKeyButtonType, kButtonMacro);
  SetTiedItemProp(FindControlRecord(top, recalc)->props, kKeyMacro, {0, kRecalc, 0});
  const int32_t quit = CreateControl(def.props, def.props, top, kControlKindButton, 0, 0, 0, 0, 0);
  SetChoiceIndex(FindControlRecord(top, quit)->props, kKeyButtonType, kButtonMacro);
  SetTiedItemProp(FindControlRecord(top, quit)->props, kKeyMacro, {0, kQuit, 0});
  const int32_t deeper =
      CreateControl(def.props, def.props, page, kControlKindButton, 0, 0, 0, 0, 0);
  SetTiedItemProp(FindControlRecord(page, deeper)->props, kKeyMacro, {0, kDeeper, 0});
  return def;
}

void AddArray(ApplicationWriter& app, int32_t id, const std::string& name, uint16_t rows,
              uint16_t textLength, uint16_t kind) {
  AddArrayBlock(app, id, name, rows, 1, kind, 0, textLength);
}

std::string ThinApplication(const std::string& agenda) {
  ApplicationWriter app = ItemTableApplication(OrderWithButtons());
  app.header().mainAgendaText = agenda;
  app.header().mainAgendaKind = kb::kProcedureCommands;
  app.header().exposedItems = {{0, kFxSize, 0}};
  dialogs::TDialogDef options;
  dialogs::InitDialogDefinition(options);
  options.name = "Options";
  AddDialogBlock(app, kOptions, options);
  AddCommandProcedure(app, kRecalc, "Recalc", "@ASSIGN Size = Size + 1\r\n");
  AddCommandProcedure(app, kQuit, "Quit", "@SETERRORHANDLER Leave\r\n@NOSUCHCOMMAND\r\n");
  AddCommandProcedure(app, kLeave, "Leave", "FUNCTION (p:S, m:S, t:S):N\r\n@RETURN 1\r\n");
  AddCommandProcedure(app, kDeeper, "Deeper", "@DO Options\r\n");
  AddCommandProcedure(app, kStray, "Stray", "@ASSIGN Size = 1\r\n");
  AddArray(app, kPicks, "Picks", 100, 0, 1);
  AddArray(app, kChoices, "Choices", 4, 10, 2);
  return app.Build().Build();
}

class ThinClientTest : public ::testing::Test {
 protected:
  void SetUp() override { dialogs::testing::ResetDialogSequence(); }
  void TearDown() override { server_.UnloadApplication(); }
  std::string Start(const std::string& agenda) {
    file_ = dir_.Write("thin.kqa", ThinApplication(agenda));
    return server_.Start(file_);
  }
  std::string Value(const std::string& name) { return server_.GetValue2(name); }

  TempDir dir_;
  XServer server_;
  std::string file_;
};

TEST_F(ThinClientTest, StartThenContinueOkBackAndOtherWords) {
  EXPECT_EQ(Start("@DO Order\r\n@DO Options\r\n"), "Order");
  EXPECT_EQ(server_.ClientVersion(), 4);
  EXPECT_EQ(Server(server_.engine()).clientKindText, "THINCLI");
  EXPECT_EQ(server_.KQApath(), dir_.File(""));
  EXPECT_EQ(server_.MapPath(), dir_.File(""));
  EXPECT_EQ(server_.ThinClientPage(), "Order");
  EXPECT_EQ(server_.Continue("ok"), "Options");
  EXPECT_EQ(server_.Continue("bAcK"), "Order");
  EXPECT_EQ(server_.Continue("OK"), "Options");
  EXPECT_EQ(server_.Continue("Ok"), "!DONE");
  EXPECT_EQ(server_.ThinClientPage(), "");
  // A fresh run; any other word exits it.
  EXPECT_EQ(server_.Start(file_), "Order");
  EXPECT_EQ(server_.Continue("cancel"), "!DONE_ERROR");
  EXPECT_EQ(server_.ThinClientPage(), "");
}

// A client below version 1 gets dialog stops without a sequence number:
// each Continue and each posted action reaches the engine once, and the
// front end is told every dialog it stops in.
TEST_F(ThinClientTest, ABelowVersionOneClientIsAnsweredOnceAStep) {
  ASSERT_EQ(Start("@DO Order\r\n@DO Options\r\n@DO Order\r\n"), "Order");
  server_.SetClientVersion(0);
  EXPECT_EQ(server_.Continue("ok"), "Options");
  EXPECT_EQ(server_.Continue("ok"), "Order");
  ASSERT_EQ(server_.Request("1\tSize\t1"), "");
  EXPECT_EQ(server_.Request("1\t!MACRO\tRecalc"), "");
  EXPECT_EQ(Value("Size"), "2");  // the macro ran once
  EXPECT_EQ(server_.ThinClientPage(), "Order");
  EXPECT_EQ(server_.Continue("ok"), "!DONE");
}

// A posted field whose step ends the run tells the front end so, and the
// fields after it are not applied: another step would start the
// application again.
TEST_F(ThinClientTest, ARequestWhoseStepEndsTheRunSaysSo) {
  ASSERT_EQ(Start("@DO Order\r\n@DO Options\r\n"), "Order");
  ASSERT_EQ(server_.Request("1\tSize\t3"), "");
  EXPECT_EQ(server_.Request("2\t!MACRO\tQuit\tSize\t9"), "!DONE_ERROR");
  EXPECT_EQ(Value("Size"), "3");
  EXPECT_EQ(server_.ThinClientPage(), "");
}

// A message is a text with a button to go on, as a pause page is; the run
// waits there, so it is not its end.
TEST_F(ThinClientTest, AMessageIsShownAsAPauseAndAReportAsAPage) {
  EXPECT_EQ(Start("@DO Order\r\n@MESSAGE 'bye'\r\n"), "Order");
  EXPECT_EQ(server_.Continue("ok"), "!PAUSE,bye");
  EXPECT_EQ(server_.ThinClientPage(), "Order");
  EXPECT_EQ(server_.Continue("ok"), "!DONE");
  EXPECT_EQ(server_.ThinClientPage(), "");
  EXPECT_EQ(Start("@DO Summary\r\n@DO Order\r\n"), "!REPORT,Summary");
  EXPECT_EQ(server_.ThinClientPage(), "Summary");
  EXPECT_EQ(server_.Continue("ok"), "Order");
}

// Stops a front end cannot show as a page still hold the run: the step is
// not its end. A message comes as a pause page, whatever word continues it;
// the others are answered so that the run goes on to the dialog after them.
TEST_F(ThinClientTest, StopsTheFrontEndCannotShowKeepTheRunGoing) {
  struct Case {
    const char* what;
    std::string agenda;
    std::string first;      // what Start answers
    std::string continue_;  // the word that continues a pause, or empty
  } cases[] = {
      {"message", "@MESSAGE 'Déjà vu, à bientôt'\r\n@DO Order\r\n", "!PAUSE,Déjà vu, à bientôt",
       "ok"},
      {"message left", "@MESSAGE 'Fermé'\r\n@DO Order\r\n", "!PAUSE,Fermé", "cancel"},
      {"message back", "@MESSAGE 'Zurück'\r\n@DO Order\r\n", "!PAUSE,Zurück", "back"},
      {"file choice",
       "@ASSIGN Note = 'prévu.txt'\r\n@FSELECT 1,'Choisir','*.txt',Note\r\n@DO Order\r\n", "Order",
       ""},
      {"help", "@HELP 12\r\n@DO Order\r\n", "Order", ""},
      {"focus", "@SETFOCUS Size\r\n@DO Order\r\n", "Order", ""},
      {"mouse pointer", "@SETMOUSEPOINTER '11'\r\n@DO Order\r\n", "Order", ""},
      {"exposed values", "@EXPOSEDSHOW\r\n@DO Order\r\n", "Order", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string first = Start(c.agenda);
    EXPECT_EQ(first, c.first);
    if (first != c.first) continue;
    if (!c.continue_.empty()) {
      EXPECT_EQ(server_.ThinClientPage(), "");
      EXPECT_EQ(server_.Continue(c.continue_), "Order");
    }
    EXPECT_EQ(server_.ThinClientPage(), "Order");
    EXPECT_EQ(server_.Continue("ok"), "!DONE");
  }
  // The file choice was cancelled: the proposal it was offered is not kept.
  ASSERT_EQ(Start(cases[3].agenda), "Order");
  EXPECT_EQ(Value("Note"), "");
}

// Once the run has ended, only a start begins another: a form the browser
// posts again, or a further continue, is told the run is done and runs
// nothing, after a normal end and after an exit alike.
TEST_F(ThinClientTest, AfterTheRunHasEndedOnlyAStartRunsAgain) {
  ASSERT_EQ(Start("@DO Order\r\n@DO Options\r\n"), "Order");
  ASSERT_EQ(server_.Request("1\tSize\t4"), "");
  ASSERT_EQ(server_.Continue("ok"), "Options");
  ASSERT_EQ(server_.Continue("ok"), "!DONE");
  const std::string again[] = {"1\tSize\t9", "1\t!MACRO\tRecalc", "0"};
  for (const std::string& request : again) EXPECT_EQ(server_.Request(request), "!DONE") << request;
  for (const char* word : {"ok", "back", "cancel"}) EXPECT_EQ(server_.Continue(word), "!DONE");
  EXPECT_EQ(Value("Size"), "4");
  EXPECT_EQ(server_.ThinClientPage(), "");

  ASSERT_EQ(server_.StartWithCUD(file_, "Size=2"), "Order");
  ASSERT_EQ(server_.Continue("cancel"), "!DONE_ERROR");
  EXPECT_EQ(server_.Request("1\tSize\t9"), "!DONE");
  EXPECT_EQ(server_.Continue("ok"), "!DONE");
  EXPECT_EQ(Value("Size"), "2");

  EXPECT_EQ(server_.Start(file_), "Order");
  EXPECT_EQ(server_.Continue("ok"), "Options");
}

// An ended session rebuilt from its state log is ended as well: it shows no
// page, and a posted form or a continue runs nothing (the log stays as it is).
TEST_F(ThinClientTest, AnEndedSessionReplayedFromItsStateLogStaysEnded) {
  file_ = dir_.Write("thin.kqa", ThinApplication("@DO Order\r\n@DO Options\r\n"));
  server_.SetStateLogging(true);
  ASSERT_EQ(server_.Start(file_), "Order");
  ASSERT_EQ(server_.Request("1\tSize\t4"), "");
  ASSERT_EQ(server_.Continue("ok"), "Options");
  ASSERT_EQ(server_.Continue("ok"), "!DONE");
  std::string log;
  ASSERT_EQ(server_.GetStateLog(log), 0);

  XServer replayed;
  replayed.SetStateLogging(true);
  ASSERT_EQ(replayed.RestoreStateLog(log), 0);
  EXPECT_EQ(replayed.ThinClientPage(), "");
  EXPECT_EQ(replayed.Request("1\tSize\t9"), "!DONE");
  EXPECT_EQ(replayed.Continue("ok"), "!DONE");
  EXPECT_EQ(replayed.GetValue2("Size"), "4");
  std::string after;
  ASSERT_EQ(replayed.GetStateLog(after), 0);
  EXPECT_EQ(after, log);
  replayed.UnloadApplication();
  server_.SetStateLogging(false);
}

TEST_F(ThinClientTest, LoadFailuresNameTheFileAndTheStatus) {
  const std::string none = dir_.File("none.kqa");
  const std::string junk = dir_.Write("junk.kqa", "not an application");
  struct Case {
    std::string file;
    std::string answer;
  } cases[] = {
      {none, "!ERROR\tError loading : " + none + " (-10)\tInvalid filename"},
      {"", "!ERROR\tError loading :  (-11)\tFile not found"},
      {junk, "!ERROR\tError loading : " + junk + " (-12)\tNot an KQA file"},
  };
  for (const Case& c : cases) EXPECT_EQ(server_.Start(c.file), c.answer);
}

TEST_F(ThinClientTest, RequestSetsValuesAndAnswersWhereTheRunWent) {
  ASSERT_EQ(Start("@DO Order\r\n@DO Options\r\n"), "Order");
  // Size is set, the dialog event sent, and the engine shows Order again.
  EXPECT_EQ(server_.Request("1\tSize\t12"), "");
  EXPECT_EQ(Value("Size"), "12");
  EXPECT_EQ(server_.Request("1\t!MACRO\tRecalc"), "");
  EXPECT_EQ(Value("Size"), "13");
  // A macro on a tab page that asks another dialog.
  EXPECT_EQ(server_.Request("1\t!macro\tDeeper"), "Options\tSUBDLG");
  EXPECT_EQ(server_.ThinClientPage(), "Options");
  // A value with quotes reads back as sent.
  EXPECT_EQ(server_.Request("1\tx__Note\tsay \"hi\""), "");
  EXPECT_EQ(Value("Note"), "say \"hi\"");
}

TEST_F(ThinClientTest, MacroFieldsRunOnlyButtonMacrosOfThePage) {
  ASSERT_EQ(Start("@DO Order\r\n@DO Options\r\n"), "Order");
  ASSERT_EQ(server_.Request("1\tSize\t12"), "");
  for (const char* name : {"Stray", "Recalculate", "Order", "Nope", "Recalc,OK", "Rec\x01alc"})
    EXPECT_EQ(server_.Request(std::string("1\t!MACRO\t") + name).substr(0, 29),
              "0\tNot a macro of the page Ord")
        << name;
  EXPECT_EQ(Value("Size"), "12");
  EXPECT_EQ(server_.ThinClientPage(), "Order");
  EXPECT_EQ(server_.Continue("ok"), "Options");  // the run was not disturbed
  EXPECT_EQ(server_.Request("1\t!MACRO\tRecalc"), "0\tNot a macro of the page Options : Recalc");
}

TEST_F(ThinClientTest, FieldNameEncodingsForMembersIndicesListsAndMultiSelections) {
  ASSERT_EQ(Start("@DO Order\r\n"), "Order");
  EXPECT_EQ(server_.Request("3\tx__Grid_LB_2_C_1_RB_\t7\tGrid_LB_3_C_2_RB_\t8\tOne_LB_1_RB_\t4"),
            "");
  EXPECT_EQ(Value("Grid[2,1]"), "7.00");
  EXPECT_EQ(Value("Grid[3,2]"), "8.00");
  EXPECT_EQ(Value("One[1]"), "4.00");
  // Posted twice, the multi-select field keeps both choices.
  EXPECT_EQ(server_.Request("2\topts_M_M_Picks\t2\topts_M_M_Picks\t5"), "");
  std::string picks = "\"" + Value("Picks") + "\"";  // GetValue2 unquotes the whole
  std::string expected;
  for (int i = 1; i <= 100; ++i)
    expected += std::string(i > 1 ? "," : "") + (i == 2 || i == 5 ? "\"1\"" : "\"0\"");
  EXPECT_EQ(picks, expected);
  // An empty value clears what came before it.
  EXPECT_EQ(server_.Request("3\to_M_M_Picks\t2\to_M_M_Picks\t\to_M_M_Picks\t9"), "");
  EXPECT_EQ(Value("Picks[9]"), "1");
  EXPECT_EQ(Value("Picks[2]"), "0");
  // A list item by its row, or by its value name with the x prefix.
  EXPECT_EQ(server_.Request("1\tWheel\t1"), "");
  EXPECT_EQ(Value("Wheel"), "Alloy");
  EXPECT_EQ(server_.Request("1\tx__Wheel\tSteel"), "");
  EXPECT_EQ(Value("Wheel"), "Steel");
  // A member named with "_dot_" reads as a reference; a second dot does not.
  EXPECT_EQ(server_.Request("1\tx__Wheel_dot_Note\tshiny"), "");
  EXPECT_EQ(server_.Request("1\tWheel_dot_Note.X\tshiny"),
            "0\tNot an item reference : Wheel.Note.X");
}

TEST_F(ThinClientTest, MalformedRequestsChangeNothing) {
  ASSERT_EQ(Start("@DO Order\r\n"), "Order");
  ASSERT_EQ(server_.Request("1\tSize\t3"), "");
  struct Case {
    std::string request;
    std::string answer;
  } cases[] = {
      {"2\tSize\t9\tSize_C_4\t1", "0\tNot an item reference : Size,4"},
      {"1\tSi\x01ze\t9", "0\tNot an item reference : Si?ze"},
      {"1\tGrid_LB_x_RB_\t9", "0\tNot an item reference : Grid[x]"},
      {"2\tSize\t9\t!MAKEVALID\tSize,3,REFRESH", "0\tNot an item reference : Size,3,REFRESH"},
      {"2\tSize\t9", "0\tNot an item reference : "},  // a pair missing
  };
  for (const Case& c : cases) EXPECT_EQ(server_.Request(c.request), c.answer) << c.request;
  EXPECT_EQ(Value("Size"), "3");
  // Numbers that do not read raise, as the method's failure.
  EXPECT_THROW(server_.Request("two\tSize\t1"), std::invalid_argument);
  EXPECT_THROW(server_.Request("1\to_M_M_Picks\t101"), std::out_of_range);
  EXPECT_THROW(server_.Request("1\tWheel\tAlloy"), std::invalid_argument);
  EXPECT_EQ(server_.Request("1\t!MakeValid\tx__Size"), "");
}

// The start data run as a DECODECUD command with the prompt number 1: every
// kind of literal reaches its item as a proposal (marked to be prompted for),
// and the state log holds the call as that Execute.
TEST_F(ThinClientTest, StartWithCudAssignsTheEntriesAsDecodeCud) {
  const std::string file = dir_.Write("thin.kqa", ThinApplication("@DO Order\r\n"));
  server_.SetStateLogging(true);
  const std::string cud =
      "Colour='Blue', Size=7,Note='it''s',Extras=['Roof'],Electric=FALSE,Grid[2,1]=-1.5e1";
  ASSERT_EQ(server_.StartWithCUD(file, cud), "Order");
  const struct {
    const char* item;
    const char* value;
  } values[] = {{"Colour", "Blue"}, {"Size", "7"},      {"Note", "it's"},
                {"Extras", "Roof"}, {"Electric", "No"}, {"Grid[2,1]", "-15.00"}};
  for (const auto& v : values) EXPECT_EQ(Value(v.item), v.value) << v.item;
  for (const char* name : {"Colour", "Size", "Extras", "Electric"}) {
    kb::TItemRef ref;
    ASSERT_TRUE(kb::FindItemByName(server_.engine(), nullptr, name, ref));
    EXPECT_TRUE(kb::GetPromptForFlag(server_.engine(), ref)) << name;
  }
  std::string text;
  ASSERT_EQ(server_.GetStateLog(text), 0);
  StateLog log;
  DecodeStateLog(text, log);
  size_t executes = 0;
  for (const TStateLogCall& call : log.calls) {
    EXPECT_LE(call.kind, kLogLastKind) << text;
    if (call.kind != kLogExecute) continue;
    ++executes;
    ASSERT_EQ(call.params.size(), 1u);
    EXPECT_EQ(call.params[0].text,
              "@DECODECUD 'Colour=''Blue'', Size=7,Note=''it''''s'',Extras=[''Roof''],"
              "Electric=FALSE,Grid[2,1]=-1.5e1',1");
  }
  EXPECT_EQ(executes, 1u);
  server_.SetStateLogging(false);
}

TEST_F(ThinClientTest, StartWithCudRefusesWhatIsNoLiteralAndWhatCannotBeAssigned) {
  const std::string file = dir_.Write("thin.kqa", ThinApplication("@DO Order\r\n"));
  // Refused before anything is loaded: nothing runs.
  const struct {
    const char* cud;
    const char* shown;
  } refusals[] = {
      {"Size=4,@DO Stray=1", "@DO Stray=1"},
      {"Size=Stray", "Size=Stray"},
      {"Size=4\r\n@DO Stray", "Size=4??@DO Stray"},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(server_.StartWithCUD(file, r.cud),
              std::string("!ERROR\tThe configuration data holds an entry that is not a name and "
                          "a literal value : ") +
                  r.shown)
        << r.cud;
    EXPECT_FALSE(Server(server_.engine()).loaded) << r.cud;
  }
  // DECODECUD stops at an entry it cannot assign, the entries before it
  // applied; the run does not start on a configuration partly applied.
  for (const char* cud : {"Size=5,Nope=1,Size=6", "Size=5,Colour='Green',Size=6"}) {
    EXPECT_EQ(server_.StartWithCUD(file, cud), "!ERROR\tError in configuration data") << cud;
    EXPECT_EQ(Value("Size"), "5") << cud;
    EXPECT_EQ(server_.ThinClientPage(), "") << cud;
  }
}

TEST_F(ThinClientTest, ItemDataForms) {
  ASSERT_EQ(Start("@DO Order\r\n"), "Order");
  ASSERT_EQ(server_.Request("2\tSize\t12\tx__Note\ta<b>"), "");
  server_.RegisterLabels("2\tTitle\t\"<i>{Size}</i>\"\t\"Plain\"\t\"say \"\"x\"\"\"");
  struct Case {
    std::string field;
    std::string line;
  } cases[] = {
      {"TITLE", "T\t\t&lt;i&gt;12&lt;/i&gt;\t"},
      {"plain", "T\t\tsay &quot;x&quot;\t"},
      {"Size", "N\t\t0\t12\ttrue\t"},
      {"Size_v_ignored", "N\t\t0\t12\ttrue\t"},
      {"Note", "S\t\ta<b>\t"},
      {"Order", "\t\t"},  // a dialog: no letter
      {"Electric", "L\t\t2\tV\t \tYes\tYes\tV\t \tNo\tNo\t"},
  };
  for (const Case& c : cases) EXPECT_EQ(server_.GetItemData(c.field), c.line) << c.field;
  // Value-array lists: the options come from one item, the choice from another.
  ASSERT_EQ(server_.SetValue("Choices", "\"Red\",\"Green\",\"Blue\""), 0);
  ASSERT_EQ(server_.Request("2\to_M_M_Picks\t1\to_M_M_Picks\t3"), "");
  EXPECT_EQ(server_.GetItemData("Choices_M_M_Picks"),
            "L\t\t3\tV\tS\t1\tRed\tV\t \t2\tGreen\tV\tS\t3\tBlue\t");
  ASSERT_EQ(server_.Request("1\tx__Size\t2"), "");
  EXPECT_EQ(server_.GetItemData("Choices_S_S_Size"),
            "L\t\t3\tV\t \t1\tRed\tV\tS\t2\tGreen\tV\t \t3\tBlue\t");
  // An object list: six flags, the selected row, the rows and the columns.
  ASSERT_EQ(server_.Request("1\tWheel\t1"), "");
  const std::string wheel = server_.GetItemData("Wheel");
  EXPECT_TRUE(wheel.starts_with("U\t")) << wheel;
  EXPECT_NE(wheel.find("\t1\ttrue\t2\t0,1\t"), std::string::npos) << wheel;
  EXPECT_TRUE(wheel.ends_with("\t")) << wheel;
  EXPECT_EQ(server_.GetItemData("x__Wheel").substr(0, 3), "L\t\t");
}

TEST_F(ThinClientTest, ValuesReportsAndAttributeValues) {
  ASSERT_EQ(Start("@DO Order\r\n"), "Order");
  ASSERT_EQ(server_.Request("1\tWheel\t0"), "");
  EXPECT_EQ(server_.GetValue1("Wheel"), "Steel");
  EXPECT_EQ(server_.GetValue2("Nope"), "");
  EXPECT_EQ(server_.GetAttValues("Wheel", false), "\"Steel\",\"Alloy\"");
  EXPECT_EQ(server_.GetReport("Nope"), "");
}

// A session recorded in the state log, from its start data to a page change,
// replayed into a fresh object: the same page, the same values, and the run
// goes on from there as the first object's does.
TEST_F(ThinClientTest, ASessionReplayedFromItsStateLogGoesOnTheSame) {
  file_ = dir_.Write("thin.kqa", ThinApplication("@DO Order\r\n@DO Options\r\n@DO Order\r\n"));
  server_.SetStateLogging(true);
  ASSERT_EQ(server_.StartWithCUD(file_, "Size=4"), "Order");
  ASSERT_EQ(server_.Request("1\tx__Note\tfast"), "");
  ASSERT_EQ(server_.Continue("ok"), "Options");
  std::string log;
  ASSERT_EQ(server_.GetStateLog(log), 0);

  XServer replayed;
  replayed.SetStateLogging(true);
  ASSERT_EQ(replayed.RestoreStateLog(log), 0);
  EXPECT_EQ(replayed.ThinClientPage(), "Options");
  EXPECT_EQ(replayed.GetValue2("Size"), "4");
  EXPECT_EQ(replayed.GetValue2("Note"), "fast");
  std::string again;
  ASSERT_EQ(replayed.GetStateLog(again), 0);
  EXPECT_EQ(again, log);
  EXPECT_EQ(replayed.Continue("ok"), server_.Continue("ok"));
  EXPECT_EQ(replayed.Continue("ok"), server_.Continue("ok"));
  EXPECT_EQ(replayed.ThinClientPage(), server_.ThinClientPage());
  replayed.UnloadApplication();
}

}  // namespace
}  // namespace kq::com
