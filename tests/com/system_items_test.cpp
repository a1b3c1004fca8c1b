// System items, composed texts (HOW, configuration data, embedded texts),
// picture sizes, breakpoints, the inert configuration lines and the server's
// procedure calls, through the dispatch interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/hresult.h"
#include "platform/locale_settings.h"
#include "platform/picture.h"
#include "server/commands/upcalls.h"
#include "server/dialogs/testing.h"
#include "server/inference/back_stack.h"
#include "server/inference/inference_state.h"
#include "server/kb/store/app_options.h"
#include "server/proclang/embedded_text.h"
#include "tests/com/dispatch_client.h"
#include "tests/com/run_app.h"
#include "tests/support/block_writer.h"
#include "tests/support/example_app.h"
#include "tests/support/fake_client.h"
#include "tests/support/loan_app.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;
using kq::com::testing::DispatchClient;
using platform::Variant;
using Answer = std::pair<int16_t, std::string>;

// Calls the server's members by name through a dispatch client and compares the status and the
// text that come back. The helpers fold a call into an Answer, status first, so that a table of
// cases can check both at once. Several tests call a member with nothing loaded, then write an
// application into the test's own folder, load it and call again, because the status changes from
// -2 once there is something to ask. A consultation is a chain of Run calls: each reply answers
// the stop before it and returns the next one. Some tests also reach past the dispatch interface
// into the engine the client's server holds.
class SystemItemsTest : public ::testing::Test {
 protected:
  // The settings in force are kept before default ones replace them, so the expected number texts
  // do not depend on the machine's regional settings.
  void SetUp() override {
    locale_ = platform::CurrentLocale();
    platform::SetCurrentLocale(platform::LocaleSettings{});
  }
  // Runs also when an ASSERT has left the test early, so the next test does not inherit the
  // replaced settings.
  void TearDown() override { platform::SetCurrentLocale(locale_); }

  // The engine behind the same server the client calls, for checks and steps that no dispatch
  // member is used for here.
  tKqinstance& kq() { return client_.server->server().engine(); }
  Answer Item(const std::string& key) { return client_.NameToText("GetSystemItem", key); }
  // A member whose only argument is a text it writes, then optional flags.
  Answer TextOut(std::string_view member, std::vector<Variant> more = {},
                 const std::string& before = "stale") {
    // The argument starts as a known text: "stale" coming back means the member left it alone,
    // while an empty text means it was written. For a member that reads the same argument, such as
    // ExpandEmbeddedString, the starting text is the input.
    std::u16string out = platform::StringToWide(before);
    std::vector<Variant> args{Variant::RefText(&out)};
    // The flags must follow the text, as arguments are passed by position.
    for (Variant& v : more) args.push_back(std::move(v));
    const int16_t status = client_.Call(member, std::move(args)).int16();
    return {status, platform::WideToString(out)};
  }
  int16_t Status(std::string_view member, const std::string& text) {
    return client_.Call(member, {DispatchClient::Text(text)}).int16();
  }
  // An empty reply starts the run; later ones answer the stop last returned. A status other than 0
  // is recorded as a failure but does not end the test, so callers that depend on the stop assert
  // on its text.
  std::string Run(const std::string& reply) {
    std::u16string out;
    EXPECT_EQ(client_.Call("Run", {DispatchClient::Text(reply), Variant::RefText(&out)}).int16(),
              0);
    return platform::WideToString(out);
  }

  platform::LocaleSettings locale_;
  // Declared before the client and therefore destroyed after it: the client is gone before the
  // folder its application was loaded from.
  TempDir dir_;
  DispatchClient client_;
};

// APP_TYPE is answered without an application, in either letter case; the other keys give -2 and
// an empty text.
TEST_F(SystemItemsTest, SystemItemsWithNothingLoaded) {
  const struct {
    std::string key;
    Answer answer;
  } cases[] = {
      {"app_type", {0, "CONFIGURATOR"}},
      {"APP_TYPE", {0, "CONFIGURATOR"}},
      // Only the loaded application trims its keys.
      {" APP_TYPE ", {-2, ""}},
      {"version", {-2, ""}},
      {"NOSUCHKEY", {-2, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Item(c.key), c.answer);
  }
  // Filled beforehand, so the check shows that a false return leaves the caller's text as it was.
  std::string version = "untouched";
  EXPECT_FALSE(GetApplicationVersion(kq(), version));
  EXPECT_EQ(version, "untouched");
}

TEST_F(SystemItemsTest, SystemItemsOfTheDefaultOptions) {
  ASSERT_EQ(
      client_.Load(dir_.Write("Shop.kqa", RunApplicationWriter("@DO D1\r\n").Build().Build())), 0);
  // With an application loaded an unknown key gives -1 instead of -2. The padded version key is
  // found but the padded APP_TYPE is not, so that key is compared as it was sent. Colours come as
  // decimal numbers: 16711680 is 0xFF0000. The empty key and the one of 300 characters are refused
  // like unknown ones.
  const struct {
    std::string key;
    Answer answer;
  } cases[] = {
      {"VERSION", {0, "1,0,0,0"}},
      {"  version\t", {0, "1,0,0,0"}},
      {"HELP", {0, ""}},
      {"EXITCONFIRM", {0, "TRUE"}},
      {"ExitText", {0, "Close Application?"}},
      {"SHOWMARKERS", {0, "TRUE"}},
      {"FINALURL", {0, ""}},
      {"MENU_MODE", {0, "NO"}},
      {"BKGND_BOM", {0, "NO"}},
      // No description in the header: the file name without its folder.
      {"APP_DESC", {0, "Shop.kqa"}},
      {"INVALID_COLOR", {0, "255"}},
      {"DEBUG_MODE", {0, "1"}},
      {"INCOMPLETE_COLOR", {0, "16711680"}},
      // Unworded: the dialog uses its own refusal texts.
      {"INCOMPLETE_MESSAGE", {0, ""}},
      {"INVALID_MESSAGE", {0, ""}},
      {"DLGEXITPROC", {0, ""}},
      {"app_type", {0, "CONFIGURATOR"}},
      {" APP_TYPE ", {-1, ""}},
      {"NOSUCHKEY", {-1, ""}},
      {"", {-1, ""}},
      {std::string(300, 'V'), {-1, ""}},
  };
  for (const auto& c : cases) {
    // Shortened so that the key of 300 characters does not flood a failure message.
    SCOPED_TRACE(c.key.substr(0, 20));
    EXPECT_EQ(Item(c.key), c.answer);
  }
}

TEST_F(SystemItemsTest, SystemItemsOfStoredOptionsAndStatements) {
  ApplicationWriter app = RunApplicationWriter("@DO D1\r\n", {{"Check", "@REM nothing\r\n"}});
  // A reference into the writer's own header: what is changed here is what Build writes below.
  kb::tAppOptions& options = app.header().options;
  // The result of the search is used without a check, so each option looked up this way must be in
  // the writer's default list. No pointer to an option is kept past its statement, so the erasing
  // and adding further down cannot leave one dangling.
  kb::SetOptionString(*kb::FindAppOption(options, kb::kOptVersionInfo), "2,3,0,1");
  kb::SetOptionString(*kb::FindAppOption(options, kb::kOptHelpFile), "shop.hlp");
  kb::SetOptionBoolean(*kb::FindAppOption(options, kb::kOptShowCloseConfirmation), false);
  // Reads back as 65280, the decimal form of 0x00FF00.
  kb::SetOptionColor(*kb::FindAppOption(options, kb::kOptInvalidColor), 0x00FF00);
  kb::SetOptionEnum(*kb::FindAppOption(options, kb::kOptDebugMode), 3);
  // An option the list lacks gives an empty text, still with status 0.
  std::erase_if(options,
                [](const kb::tAppOption& o) { return o.id == kb::kOptCloseConfirmationText; });
  kb::SetOptionString(
      kb::AddAppOption(options, kb::kOptIncompleteMessage, "IncompleteMessage", kb::kOptionString),
      "Please answer $1.");
  kb::SetOptionString(
      kb::AddAppOption(options, kb::kOptInvalidMessage, "InvalidMessage", kb::kOptionString),
      "$1 does not fit.");
  // Sorted after the last option is erased or added, so that the list is written in order.
  kb::SortAppOptions(options);
  // A title in the header takes the place of the file name that APP_DESC otherwise gives.
  app.header().title = "The Shop";
  ASSERT_EQ(client_.Load(dir_.Write("shop.kqa", app.Build().Build())), 0);

  const struct {
    std::string key;
    Answer answer;
  } cases[] = {
      {"VERSION", {0, "2,3,0,1"}},
      {"HELP", {0, "shop.hlp"}},
      {"EXITCONFIRM", {0, "FALSE"}},
      {"EXITTEXT", {0, ""}},
      {"APP_DESC", {0, "The Shop"}},
      {"INVALID_COLOR", {0, "65280"}},
      {"DEBUG_MODE", {0, "3"}},
      {"incomplete_message", {0, "Please answer $1."}},
      {"INVALID_MESSAGE", {0, "$1 does not fit."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Item(c.key), c.answer);
  }

  // The KQAVERSION statement reads the same item through the record's owner.
  std::string version;
  ASSERT_TRUE(GetApplicationVersion(kq(), version));
  EXPECT_EQ(version, "2,3,0,1");

  // The running application's statements win over the options.
  EXPECT_EQ(Status("Execute", "@HELP 'run.hlp'"), 0);
  // Check is the procedure the application was built with above; the item answers with its name.
  EXPECT_EQ(Status("Execute", "@SETDLGEXITPROC Check"), 0);
  EXPECT_EQ(Item("HELP"), (Answer{0, "run.hlp"}));
  EXPECT_EQ(Item("DLGEXITPROC"), (Answer{0, "Check"}));
}

TEST_F(SystemItemsTest, HowTextAndConfigurationDataAfterAConsultation) {
  EXPECT_EQ(TextOut("GetHowText", {Variant::FromBool(false)}), (Answer{-2, "stale"}));
  EXPECT_EQ(TextOut("GetCUDstring", {Variant::FromBool(false)}), (Answer{-2, "stale"}));
  ASSERT_EQ(client_.Load(dir_.Write("loan.kqa", LoanRunApplication().Build().Build())), 0);
  // Set before the first Run, since the form of a dialog stop depends on the client's version.
  // Together with the reset of the sequence below, it gives the 1 in "DIALOG,1,Income".
  platform::PutByName(client_.server.get(), "ClientVersion", Variant::FromInt32(10));
  dialogs::testing::ResetDialogSequence();
  // Loaded but with nothing derived yet: status 0 and an empty text, unlike the -2 above, which
  // leaves the argument alone.
  EXPECT_EQ(TextOut("GetHowText", {Variant::FromBool(false)}), (Answer{0, ""}));

  EXPECT_EQ(Run(""), "DIALOG,1,Income,Income,NORMAL,");
  EXPECT_EQ(Status("Execute", "@ASSIGN Income = 20000"), 0);
  // The answer as the client's dialog records it.
  inference::PushBackStackNumber(kq(), {0, kLoanIncome, 0}, 20000);
  EXPECT_EQ(Run("ACTION=OK"), "REPORT,LoanDecision");
  // The answer 20000 is below 30000, so the rule's condition holds and the loan is declined.
  const std::string how = "Given that Income < 30000\r\nThe outcome of Loan is Decline";
  EXPECT_EQ(TextOut("GetHowText", {Variant::FromBool(false)}), (Answer{0, how}));
  EXPECT_EQ(TextOut("GetHowText", {Variant::FromBool(true)}), (Answer{0, how}));

  // Here the flag changes the text, unlike for GetHowText above: with false ":OK" follows the
  // value, with true the value stands alone.
  EXPECT_EQ(TextOut("GetCUDstring", {Variant::FromBool(false)}), (Answer{0, "Income=20000:OK"}));
  EXPECT_EQ(TextOut("GetCUDstring", {Variant::FromBool(true)}), (Answer{0, "Income=20000"}));
}

// The example's main agenda offers Racing in the Frame dialog and derives the
// frame size after it, from the type the dialog confirmed. Answered there with
// City, the explanation tells only what holds: a frame size left open derived
// from City (never from Racing), one of the customer's own not at all (also
// after going BACK from the parts list), and the wheels.
TEST_F(SystemItemsTest, HowTextExplainsTheTypeTheFrameDialogConfirmed) {
  // Written once and loaded anew for each case, so no case starts with the answers of another.
  const std::string app = dir_.Write("bike.kqa", ExampleApplication().Build());
  // Confirms every stop until the parts list; its stop, or the last one.
  auto toReport = [&](std::string stop) {
    // Bounded, so a run that never reaches the report fails the caller's assertion instead of
    // looping for ever. A stop that is already a report comes back unchanged.
    for (int n = 0; n < 10 && !stop.starts_with("REPORT,"); ++n) stop = Run("ACTION=OK");
    return stop;
  };
  // Sets the value first and then reports the event, so that the engine handles the event with the
  // new value in place. The stop Run returns is dropped.
  auto answer = [&](const char* item, const char* value) {
    EXPECT_EQ(
        client_.Call("SetValue", {DispatchClient::Text(item), DispatchClient::Text(value)}).int16(),
        0);
    Run(std::string("ACTION=DLGEVENT,") + item + ",3");
  };
  const std::string racing = "Given that BikeType is Racing\r\nThe outcome of FrameSize is 56";
  const std::string city = "Given that BikeType is City\r\nThe outcome of FrameSize is 54";
  const std::string wheels =
      "Given that BikeType is City or Racing\r\nThe outcome of WheelSize is 28 inch";
  // With City and no size given, 54 is derived and both lines appear. With 58 given, FrameSize is
  // an answer and not a conclusion, so only the wheels line is left. Going BACK first must not
  // change either result.
  const struct {
    const char* what;
    bool back;
    const char* size;  // the frame size answered with City, or none
    const char* frame;
    std::string how;
  } cases[] = {
      {"at once, size left open", false, nullptr, "54", city + "\r\n" + wheels},
      {"at once, 58 cm", false, "58", "58", wheels},
      {"after BACK, 58 cm", true, "58", "58", wheels},
      {"after BACK, size left open", true, nullptr, "54", city + "\r\n" + wheels},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(client_.Load(app), 0);
    std::string stop = Run("");
    ASSERT_TRUE(stop.starts_with("DIALOG,Frame,")) << stop;
    // Nothing is derived before the customer has confirmed the type.
    EXPECT_EQ(TextOut("GetHowText", {Variant::FromBool(false)}), (Answer{0, ""}));
    if (c.back) {
      // The first pass confirms the dialog as it stands, with Racing, so a conclusion from Racing
      // exists that the later answer City has to replace.
      stop = toReport(Run("ACTION=OK"));
      ASSERT_EQ(stop, "REPORT,PartsList");
      EXPECT_EQ(TextOut("GetHowText", {Variant::FromBool(false)}),
                (Answer{0, racing + "\r\n" + wheels}));
      // BACK may pass other stops on its way to the Frame dialog; the limit of 10 keeps a wrong
      // path from looping.
      for (int n = 0; n < 10 && !stop.starts_with("DIALOG,Frame,"); ++n) stop = Run("ACTION=BACK");
      ASSERT_TRUE(stop.starts_with("DIALOG,Frame,")) << stop;
    }
    answer("BikeType", "City");
    if (c.size) answer("FrameSize", c.size);
    ASSERT_EQ(toReport(Run("ACTION=OK")), "REPORT,PartsList");
    // The title and the buttons are there because the member takes them; only the report is
    // checked. The line break in the searched text ties the match to the start of a line.
    std::u16string report, title, buttons;
    ASSERT_EQ(
        client_
            .Call("GetReportInfo", {DispatchClient::Text("PartsList"), Variant::RefText(&report),
                                    Variant::RefText(&title), Variant::RefText(&buttons)})
            .int16(),
        0);
    // The frame line goes on with what the frame adds to the price.
    EXPECT_NE(platform::WideToString(report).find("\r\nFrame: " + std::string(c.frame) + " cm, "),
              std::string::npos)
        << platform::WideToString(report);
    EXPECT_EQ(TextOut("GetHowText", {Variant::FromBool(false)}), (Answer{0, c.how}));
    EXPECT_EQ(TextOut("GetHowText", {Variant::FromBool(true)}), (Answer{0, c.how}));
    // Ends this case's application before the next turn of the loop loads the file again.
    EXPECT_EQ(client_.Call("UnloadApplication", {}).int16(), 0);
  }
}

TEST_F(SystemItemsTest, EmbeddedStringsExpandWithinTheirBounds) {
  std::u16string out = u"stale";
  EXPECT_EQ(
      client_
          .Call("ExpandEmbeddedString2", {DispatchClient::Text("{Income}"), Variant::RefText(&out)})
          .int16(),
      -2);
  EXPECT_EQ(out, u"stale");
  // This form has one text for input and output, so a refusal hands the template back unexpanded.
  EXPECT_EQ(TextOut("ExpandEmbeddedString", {}, "{Income}"), (Answer{-2, "{Income}"}));
  // With nothing loaded the variant form holds an empty text, not an error.
  Variant v = client_.Call("ExpandEmbeddedString3", {DispatchClient::Text("{Income}")});
  EXPECT_EQ(v.vt(), platform::VT_BSTR);
  EXPECT_EQ(v.text(), u"");

  ASSERT_EQ(client_.Load(dir_.Write("loan.kqa", LoanApplication().Build().Build())), 0);
  EXPECT_EQ(Status("Execute", "@ASSIGN Income = 45000"), 0);
  // The ":0" prints the number without decimals, and a doubled opening brace stands for a single
  // one, so "{{x}" becomes "{x}" and is not looked up.
  EXPECT_EQ(TextOut("ExpandEmbeddedString", {}, "Income: {Income:0} {{x}"),
            (Answer{0, "Income: 45000 {x}"}));
  EXPECT_EQ(client_
                .Call("ExpandEmbeddedString2",
                      {DispatchClient::Text("[{Income:0}]"), Variant::RefText(&out)})
                .int16(),
            0);
  EXPECT_EQ(out, u"[45000]");
  v = client_.Call("ExpandEmbeddedString3", {DispatchClient::Text("{Income:0}")});
  EXPECT_EQ(v.text(), u"45000");

  // A client's loop that never reaches its limit ends at the expansion's bound.
  v = client_.Call("ExpandEmbeddedString3",
                   {DispatchClient::Text("{@FOR Income = 1 TO 1 STEP 0}x{@NEXT}")});
  // Each pass writes one x, so the length counts the passes: with step 0 Income stays at 1, never
  // passes the limit 1, and the loop is cut off one pass after the repeat maximum.
  EXPECT_EQ(v.text().size(), static_cast<size_t>(proclang::kEmbeddedLoopRepeatMax) + 1);
}

// A name longer than a breakpoint holds is cut to its 40 characters, which
// name the item whose name they are, or nothing.
TEST_F(SystemItemsTest, BreakpointsAreAddedOnceByNamesCutTo40Characters) {
  EXPECT_EQ(Status("AddBreakpoint", "Income"), -2);
  ApplicationWriter loan = LoanApplication();
  // Exactly as long as a breakpoint's name can be, so the longer text passed below is cut back to
  // this procedure's name.
  const std::string longName(40, 'L');
  AddCommandProcedure(loan, 399, longName, "@REM\r\n");
  ASSERT_EQ(client_.Load(dir_.Write("loan.kqa", loan.Build().Build())), 0);
  // Reads the engine's own list in its order, because the status is 0 even for a name that adds
  // nothing.
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& node : inference::Inference(kq()).breakpoints) out.push_back(node.name);
    return out;
  };
  EXPECT_EQ(Status("AddBreakpoint", "Income"), 0);
  EXPECT_EQ(Status("AddBreakpoint", "Income"), 0);
  EXPECT_EQ(Status("AddBreakpoint", "Nowhere"), 0);
  EXPECT_EQ(Status("AddBreakpoint", longName + "tail"), 0);
  // Cut to 40 characters this is Income with 34 spaces, which no item is called, so nothing is
  // added.
  EXPECT_EQ(Status("AddBreakpoint", "Income" + std::string(40, ' ')), 0);  // names nothing
  EXPECT_EQ(Status("AddBreakpoint", "Loan"), 0);
  // The latest addition comes first. The second Income and the unknown name have left no entry.
  EXPECT_EQ(names(), (std::vector<std::string>{"Loan", longName, "Income"}));
}

// What the debugger offers to watch and to stop on: every attribute of the
// example, with a base class or without one.
TEST_F(SystemItemsTest, TheDictionaryListsEveryAttributeOfTheExample) {
  ASSERT_EQ(client_.Load(dir_.Write("bike.kqa", ExampleApplication().Build())), 0);
  std::vector<std::string> names;
  // Items are numbered from 1 and the first status other than 0 ends the list; 1000 only keeps the
  // loop finite.
  for (int32_t n = 1; n < 1000; ++n) {
    const auto [status, name] = [&] {
      std::u16string out;
      const int16_t st =
          client_.Call("GetDictionaryItem", {Variant::FromInt32(n), Variant::RefText(&out)})
              .int16();
      return Answer{st, platform::WideToString(out)};
    }();
    if (status != 0) break;
    names.push_back(name);
  }
  // Only presence is checked, so the dictionary may hold other items, in any order.
  for (const char* attribute : {"BikeType", "Brakes", "FrameSize", "Electric", "FrameSizes",
                                "WheelSize", "Accessories", "DeliveryDate", "Frame", "PartsList"})
    EXPECT_NE(std::find(names.begin(), names.end(), attribute), names.end()) << attribute;
}

// With debugging on, a breakpoint on an attribute stops the run where a
// dialog asks for it (BikeType, in the Frame dialog) and where it is
// inferred (FrameSize, by its decision tree), each once.
TEST_F(SystemItemsTest, ABreakpointOnAnAttributeStopsTheRun) {
  const std::string app = dir_.Write("bike.kqa", ExampleApplication().Build());
  // Called directly and not through the client's Load helper, because the last argument is what
  // turns debugging on.
  ASSERT_EQ(client_
                .Call("LoadApplication", {DispatchClient::Text("BREMO"), DispatchClient::Text(app),
                                          Variant::FromBool(true)})
                .int16(),
            0);
  EXPECT_EQ(Status("AddBreakpoint", "BikeType"), 0);
  EXPECT_EQ(Status("AddBreakpoint", "FrameSize"), 0);
  // The first step stops in single-step mode; RUN ends it.
  std::string stop = Run("");
  ASSERT_TRUE(stop.starts_with("SINGLESTEP,")) << stop;
  std::vector<std::string> stops;
  // The stop before the loop is not recorded, so the single steps counted later come from the
  // breakpoints alone.
  for (int n = 0; n < 100 && !stop.starts_with("END"); ++n) {
    stop = Run(stop.starts_with("SINGLESTEP,") ? "ACTION=RUN" : "ACTION=OK");
    // Keeps the first two fields, so "DIALOG,Frame,..." becomes "DIALOG,Frame". A stop with fewer
    // than two commas is kept whole: a failed search gives npos, and npos + 1 wraps round to 0.
    stops.push_back(stop.substr(0, stop.find(',', stop.find(',') + 1)));
    // Single steps are kept in full, as the checks below read the item and the dialog from their
    // later fields.
    if (stop.starts_with("SINGLESTEP,")) stops.back() = stop;
  }
  // The index of the first stop with this beginning, or the number of stops if there is none;
  // hence the range check before the index is used.
  const auto at = [&](const std::string& head) {
    return std::find_if(stops.begin(), stops.end(),
                        [&](const std::string& s) { return s.starts_with(head); }) -
           stops.begin();
  };
  const auto singleSteps = std::count_if(stops.begin(), stops.end(), [](const std::string& s) {
    return s.starts_with("SINGLESTEP,");
  });
  std::string all;
  for (const std::string& s : stops) all += s + " | ";
  const auto bikeType = at("SINGLESTEP,");
  ASSERT_LT(bikeType, static_cast<long>(stops.size())) << all;
  EXPECT_NE(stops[bikeType].find(",BikeType,Frame,"), std::string::npos) << all;
  // Once resumed, the run goes straight on to the dialog it was stopped in front of.
  EXPECT_EQ(at("DIALOG,Frame"), bikeType + 1) << all;
  EXPECT_EQ(singleSteps, 2) << all;
  EXPECT_NE(all.find("SINGLESTEP,FrameSize,"), std::string::npos) << all;
  // Shows that the loop ended with the run and not at its limit of 100.
  EXPECT_TRUE(stop.starts_with("END")) << all;
}

TEST_F(SystemItemsTest, PictureSizesByHandleAndThePixelCopyRefused) {
  const platform::PictureHandle picture(
      platform::MakePicture(3, 2, std::vector<uint8_t>(3 * 2 * 3, 0x7F)));
  const platform::PictureHandle wide(
      platform::MakePicture(4, 5, std::vector<uint8_t>(4 * 5 * 3, 0x10)));
  const auto size = [&](int32_t handle) {
    // Starts at a value that is no size, so a call that writes nothing cannot pass for a right
    // answer.
    int32_t bytes = -7;
    client_.Call("GetBitmapSizeNT", {Variant::FromInt32(handle), Variant::RefInt32(&bytes)});
    return bytes;
  };
  // No load needed: rows of 3 pixels are padded to 4.
  EXPECT_EQ(size(static_cast<int32_t>(picture.Id())), 2 * 4 * 3);
  // Four pixels of 3 bytes fill 12 bytes without padding, so 5 rows give 60; the picture above
  // needs 9 bytes a row, padded to 12, which gives 24 for its 2 rows.
  EXPECT_EQ(size(static_cast<int32_t>(wide.Id())), 5 * 4 * 3);
  // The last value is built from both ids so as to match neither picture. A bad handle raises an
  // error instead of returning a status.
  for (int32_t bad : {0, -1, static_cast<int32_t>(picture.Id() + wide.Id() + 100)}) {
    SCOPED_TRACE(bad);
    try {
      size(bad);
      ADD_FAILURE() << "an unknown handle was accepted";
    } catch (const platform::OleException& e) {
      EXPECT_EQ(e.code(), platform::E_INVALIDARG);
    }
  }

  // Preset so that the checks at the end can show the refusal wrote to none of the three
  // arguments.
  int32_t address = 0x1000, height = 9, width = 9;
  try {
    client_.Call("GetBitmapNT",
                 {Variant::FromInt32(static_cast<int32_t>(picture.Id())), Variant::FromInt32(0),
                  Variant::FromInt32(0), Variant::RefInt32(&address), Variant::RefInt32(&height),
                  Variant::RefInt32(&width)});
    ADD_FAILURE() << "the pixel copy was not refused";
  } catch (const platform::OleException& e) {
    EXPECT_EQ(e.code(), platform::E_NOTIMPL);
  }
  EXPECT_EQ(address, 0x1000);
  EXPECT_EQ(height, 9);
  EXPECT_EQ(width, 9);
}

TEST_F(SystemItemsTest, ConfigurationLinesAndMenuAreInert) {
  // Builds the arguments in the order these members share: a flag, the line number if the member
  // takes one, then the output. A number is turned into text so that one Answer type serves both
  // kinds; "77" or "stale" means the output was not written.
  const auto lines = [&](std::string_view member, bool withLine, bool textOut) {
    std::u16string text = u"stale";
    int32_t number = 77;
    std::vector<Variant> args{Variant::FromBool(true)};
    if (withLine) args.push_back(Variant::FromInt32(1));
    args.push_back(textOut ? Variant::RefText(&text) : Variant::RefInt32(&number));
    const int16_t status = client_.Call(member, std::move(args)).int16();
    return Answer{status, textOut ? platform::WideToString(text) : std::to_string(number)};
  };
  // Once loaded, GetConfigLines succeeds without touching its number and GetConfigLineType writes
  // 0; the others fail with -1 and write nothing.
  const struct {
    std::string_view member;
    bool withLine;
    bool textOut;
    Answer unloaded;
    Answer loaded;
  } cases[] = {
      {"GetConfigLines", false, false, {-2, "77"}, {0, "77"}},
      {"GetConfigLineType", true, false, {-2, "77"}, {0, "0"}},
      {"GetConfigLineName", true, true, {-2, "stale"}, {-1, "stale"}},
      {"GetConfigSubTreeItems", true, true, {-2, "stale"}, {-1, "stale"}},
      {"GetConfigLineIndent", true, false, {-2, "77"}, {-1, "77"}},
      {"GetConfigLineListCount", true, false, {-2, "77"}, {-1, "77"}},
      {"GetConfigLineParentName", true, true, {-2, "stale"}, {-1, "stale"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    EXPECT_EQ(lines(c.member, c.withLine, c.textOut), c.unloaded);
  }
  EXPECT_EQ(TextOut("GetConfigReport"), (Answer{-2, "stale"}));
  EXPECT_EQ(TextOut("GetRuntimeMenu"), (Answer{-2, "stale"}));

  ASSERT_EQ(client_.Load(dir_.Write("app.kqa", RunApplicationWriter("@DO D1\r\n").Build().Build())),
            0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    EXPECT_EQ(lines(c.member, c.withLine, c.textOut), c.loaded);
  }
  EXPECT_EQ(TextOut("GetConfigReport"), (Answer{-1, "stale"}));
  EXPECT_EQ(TextOut("GetRuntimeMenu"), (Answer{0, ""}));
}

TEST_F(SystemItemsTest, ProcedureCallsAndCommandText) {
  EXPECT_EQ(Status("CallProcedure", "SetSize"), -2);
  EXPECT_EQ(Status("Execute", "@ASSIGN Size = 1"), -2);
  ASSERT_EQ(client_.Load(dir_.Write(
                "app.kqa", RunApplicationWriter("@DO D1\r\n", {{"SetSize", "@ASSIGN Size = 3\r\n"},
                                                               {"Broken", "@FOO\r\n"}})
                               .Build()
                               .Build())),
            0);
  // The statuses tell the failures apart: -20 for a name that does not exist, -17 for an item of
  // the wrong kind, -1 for a procedure whose command is unknown. A name of 300 characters gives -1
  // and not -20.
  const struct {
    std::string name;
    int16_t status;
  } cases[] = {
      {"D1", -17},                       // a dialog is neither a procedure nor an object
      {"NoSuchItem", -20}, {"Size", 0},  // an object without OnUpdate code runs nothing
      {"SetSize", 0},      {"Broken", -1}, {std::string(300, 'S'), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    EXPECT_EQ(Status("CallProcedure", c.name), c.status);
  }
  EXPECT_EQ(Status("Execute", "@FOO"), -1);
  // The failures before it leave the application usable: a valid command still runs.
  EXPECT_EQ(Status("Execute", "@ASSIGN Size = 9"), 0);
}

// A dialog shown by command text that the client leaves with BACK ends the
// text with the rerun code: a normal end for Execute.
TEST_F(SystemItemsTest, ExecuteEndingInBackSucceeds) {
  ASSERT_EQ(client_.Load(dir_.Write("app.kqa", RunApplicationWriter("@DO D1\r\n").Build().Build())),
            0);
  // Starts at a value neither call is expected to return, so a call that was never reached shows
  // up.
  int16_t back = 99, exited = 99;
  // Execute does not return while its dialog waits for an answer, so the replies are handed over
  // in advance: BACK answers the first D2 and EXIT the second.
  const PassOutcome outcome = RunOnEngine(
      kq(),
      [&](tKqinstance&) {
        back =
            client_.Call("Execute", {DispatchClient::Text("@DO D2\r\n@ASSIGN Size = 1")}).int16();
        exited = client_.Call("Execute", {DispatchClient::Text("@DO D2")}).int16();
      },
      {"ACTION=BACK", "ACTION=EXIT"});
  // Asserted, not just expected, because the next line reads the first stop.
  ASSERT_EQ(outcome.stops.size(), 2u);
  EXPECT_TRUE(outcome.stops[0].starts_with("DIALOG,")) << outcome.stops[0];
  EXPECT_EQ(back, 0);
  // Leaving the dialog with EXIT makes Execute fail, in contrast to BACK.
  EXPECT_EQ(exited, -1);
}

}  // namespace
}  // namespace kq::com
