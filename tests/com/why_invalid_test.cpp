// Why a value is invalid: the texts, the trial run in a second server object
// created by ProgID, and the XML and text answers, on the example bicycle
// configurator (WheelSize's decision tree allows 26 inch wheels only on a
// mountain bike).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/class_registry.h"
#include "platform/dispatch.h"
#include "platform/text_encoding.h"
#include "server/com/server_class.h"
#include "server/com/server_object.h"
#include "server/com/server_state.h"
#include "server/com/why_invalid_texts.h"
#include "server/com/xserver.h"
#include "server/commands/upcalls.h"
#include "server/engine/instance.h"
#include "tests/support/example_app.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using platform::Variant;

TEST(WhyInvalidTextsTest, NamesCompareWhole) {
  const struct {
    const char* name;
    const char* list;
    bool found;
  } cases[] = {
      {"Size", "MaxSize,", false},    {"Size", "MaxSize,Colour", false},
      {"Size", "MaxSize,Size", true}, {"Size", "Size", true},
      {"Size", "Sizes", false},       {"Size", "", false},
      {"size", "Size", false},        {"Max", "MaxSize", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NameInList(c.name, c.list), c.found) << c.name << c.list;
}

TEST(WhyInvalidTextsTest, LinesEndWithLineFeedThenCarriageReturn) {
  EXPECT_EQ(WhyLine("Bike type", "\"City\",\"Racing\""), "Bike type\",\"City,Racing\n\r");
  const std::string two = WhyLine("A", "x") + WhyLine("B", "y,z");
  const std::vector<std::string> lines = SplitWhyLines(two);
  ASSERT_EQ(lines, (std::vector<std::string>{"A\",\"x", "B\",\"y,z"}));
  EXPECT_EQ(WhyLineLabel(lines[1]), "B");
  EXPECT_EQ(WhyLineNames(lines[1]), "y,z");
  EXPECT_EQ(WhyLineNames("no separator"), "");
  // CR LF is not the line end.
  EXPECT_EQ(SplitWhyLines("a\r\nb").size(), 1u);
}

TEST(WhyInvalidTextsTest, ModesAndValueFields) {
  const struct {
    const char* mode;
    WhyForm form;
  } modes[] = {{"XML", WhyForm::kXml},      {" xml ", WhyForm::kXml},  {"'Xml'", WhyForm::kXml},
               {"TXT", WhyForm::kText},     {"'txt'", WhyForm::kText}, {"text", WhyForm::kUnknown},
               {"'XML", WhyForm::kUnknown}, {"", WhyForm::kUnknown}};
  for (const auto& m : modes) EXPECT_EQ(WhyFormOf(m.mode), m.form) << m.mode;
  // The text after the last comma is no field.
  EXPECT_EQ(WhyValueFields("City,Town bike,Racing,Fast one"),
            (std::vector<std::string_view>{"City", "Town bike", "Racing"}));
  EXPECT_TRUE(WhyValueFields("Alone").empty());
}

TEST(WhyInvalidTextsTest, XmlFormEscapesAndTextFormDoublesApostrophes) {
  EXPECT_EQ(WhyXmlLine("Size \"A\" <b>", "x&y", "z"),
            "SelObj : \"Size &quot;A&quot; &lt;b&gt;\" SelVal : \"x&amp;y\" SuggVal :\"z\"\n\r");
  EXPECT_EQ(WhyTextLine("Rider's bike", "a", "b,c"),
            " SelObj : 'Rider''s bike' SelVal : 'a' SuggVal : 'b,c'\n\r");
  EXPECT_EQ(WhyXmlDocument("L\n\r"),
            "<?xml version=\"1.0\"?>\r\n\r\n<WhyInvalid>\r\nL\n\r</WhyInvalid>");
}

// A server object the test's factory made: counts its creations and
// destructions, so a test sees the trial object made by ProgID and released.
int g_created = 0;
int g_destroyed = 0;

class CountedServer : public ServerObject {
 public:
  CountedServer() { ++g_created; }
  ~CountedServer() override { ++g_destroyed; }
};

class CountingFactory : public platform::RefCounted<platform::IClassFactory> {
 public:
  platform::HRESULT CreateInstance(platform::IUnknown* outer,
                                   platform::Ref<platform::IDispatch>& object) override {
    if (outer) return platform::CLASS_E_NOAGGREGATION;
    object = platform::Ref<platform::IDispatch>(new CountedServer);
    return platform::S_OK;
  }
  platform::HRESULT LockServer(bool) override { return platform::S_OK; }
};

class WhyInvalidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A registry file of our own, empty: the class is found only while it is
    // registered in process, whatever the environment has registered.
    if (const char* was = std::getenv("KQ_REGISTRY")) registry_ = was;
    setenv("KQ_REGISTRY", dir_.File("registry.ini").c_str(), 1);
    g_created = g_destroyed = 0;
    ASSERT_EQ(platform::RegisterClassObject(kServerClassId, kServerProgId, new CountingFactory,
                                            kServerThreadingModel),
              platform::S_OK);
    // Its wheel size asks no question: its lines carry the item's name.
    app_ = dir_.Write("bikes.kqa", kq::testing::ExampleApplicationWithoutQuestions().Build());
  }
  void TearDown() override {
    platform::RevokeClassObject(kServerClassId);
    if (registry_)
      setenv("KQ_REGISTRY", registry_->c_str(), 1);
    else
      unsetenv("KQ_REGISTRY");
  }

  // Loaded and run to the Frame dialog: BikeType is Racing by then.
  void StartConsultation() {
    ASSERT_EQ(platform::WideToString(server_.emb_Load(app_).text()), "OK");
    ASSERT_EQ(platform::WideToString(server_.emb_Go().text()), "DIALOG:FRAME");
  }

  kq::testing::TempDir dir_;
  std::string app_;
  XServer server_;
  std::optional<std::string> registry_;
};

constexpr char kBikeLabel[] = "What kind of bicycle do you want?";

TEST_F(WhyInvalidTest, OutcomeExplainedByTheTreeThatForbidsIt) {
  StartConsultation();
  std::string sug = "s0\n\r", sel = "s1\n\r", description = "old";
  EXPECT_EQ(
      server_.GetInvalidOutcomeExplanation("Frame", "WheelSize", "26 inch", sug, sel, description),
      0);
  EXPECT_EQ(description, "WheelSize");
  // BikeType has a selection: its description labels the lines, appended to
  // what the texts held.
  EXPECT_EQ(sel, "s1\n\r" + std::string(kBikeLabel) + "\",\"Racing\n\r");
  EXPECT_EQ(sug, "s0\n\r" + std::string(kBikeLabel) + "\",\"Mountain\n\r");
  EXPECT_EQ(g_created, 1);
  EXPECT_EQ(g_destroyed, 1);
  // The caller's consultation stays where it was: WheelSize still unknown.
  std::string value;
  EXPECT_EQ(server_.GetValue("WheelSize", value), -1);
  ASSERT_EQ(server_.GetValue("BikeType", value), 0);
  EXPECT_EQ(value, "\"Racing\"");
}

TEST_F(WhyInvalidTest, OutcomeWithoutRelatedObjects) {
  StartConsultation();
  const struct {
    const char* name;
    const char* value;
    const char* description;
  } cases[] = {
      {"Electric", "TRUE", "Electric"},  // linked to nothing
      {"DeliveryDate", "2024/01/01", "DeliveryDate"},
      {"NoSuchItem", "x", "NoSuchItem"},  // unresolved: the name as given
  };
  for (const auto& c : cases) {
    std::string sug = "kept", sel = "kept too", description;
    EXPECT_EQ(server_.GetInvalidOutcomeExplanation("", c.name, c.value, sug, sel, description), 0);
    EXPECT_EQ(description, c.description);
    EXPECT_EQ(sug, "kept") << c.name;
    EXPECT_EQ(sel, "kept too") << c.name;
  }
  EXPECT_EQ(g_created, 3);
  EXPECT_EQ(g_destroyed, 3);
}

TEST_F(WhyInvalidTest, OutcomeFailsWhenTheTrialCannotLoad) {
  // Nothing loaded: the trial object is given no application file.
  std::string sug, sel, description;
  EXPECT_THROW(
      server_.GetInvalidOutcomeExplanation("", "WheelSize", "26 inch", sug, sel, description),
      std::exception);
  EXPECT_EQ(g_destroyed, g_created);
  platform::RevokeClassObject(kServerClassId);
  StartConsultation();
  EXPECT_THROW(
      server_.GetInvalidOutcomeExplanation("", "WheelSize", "26 inch", sug, sel, description),
      std::exception);
}

TEST_F(WhyInvalidTest, TrialRunsInTheObjectItIsCalledOn) {
  std::string sug, sel = "untouched";
  // Loads the file itself, sets the value and runs to the dialog.
  EXPECT_EQ(server_.GetInvalidExplanation(app_, "", "WheelSize", "26 inch", "MaxBikeType,BikeType",
                                          sug, sel),
            0);
  EXPECT_EQ(sug, std::string(kBikeLabel) + "\",\"Mountain\n\r");
  EXPECT_EQ(sel, "untouched");
  EXPECT_TRUE(Server(server_.engine()).loaded);
  // Only whole names count: "BikeType" is not in "MaxBikeType,".
  sug.clear();
  EXPECT_EQ(
      server_.GetInvalidExplanation(app_, "", "WheelSize", "26 inch", "MaxBikeType,", sug, sel), 0);
  EXPECT_EQ(sug, "");
  XServer fresh;
  EXPECT_THROW(
      fresh.GetInvalidExplanation(dir_.File("none.kqa"), "", "WheelSize", "", "", sug, sel),
      std::exception);
}

// The trial replays the application from its start; whatever the
// application assigns on the way, the value asked about stays imposed, and
// the suggestions are those of that value.
TEST_F(WhyInvalidTest, TrialHoldsTheValueAskedAboutThroughTheRun) {
  const std::string cityBrakes = "Which brakes?\",\"Rim brakes,Coaster brake\n\r";
  const std::string racingBrakes = "Which brakes?\",\"Rim brakes,Disc brakes\n\r";
  const struct {
    const char* agenda;  // nullptr: the example's own
    const char* type;    // the BikeType asked about
    std::string brakes;
  } cases[] = {
      {nullptr, "City", cityBrakes},  // assigns Racing before the first dialog
      {"@DO Frame\r\n", "City", cityBrakes},
      {"@ASSIGN BikeType = 'Mountain'\r\n@DO Frame\r\n", "Racing", racingBrakes},
      {"@DO Frame\r\n@ASSIGN BikeType = 'Mountain'\r\n", "City", cityBrakes},
      {"@ASSIGN BikeType = 'Racing'\r\n@DO Frame\r\n", "Racing", racingBrakes},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string file = dir_.Write(
        "trial" + std::to_string(n++) + ".kqa",
        (c.agenda ? kq::testing::ExampleApplication(c.agenda) : kq::testing::ExampleApplication())
            .Build());
    platform::Ref<platform::IDispatch> object;
    ASSERT_EQ(platform::CreateObjectByProgID(kServerProgId, object), platform::S_OK);
    std::u16string sug, sel;
    platform::InvokeByName(
        object.get(), "GetInvalidExplanation", platform::DISPATCH_METHOD,
        {Variant::FromString(file), Variant::FromString(""), Variant::FromString("BikeType"),
         Variant::FromString(c.type), Variant::FromString("Brakes"), Variant::RefText(&sug),
         Variant::RefText(&sel)});
    EXPECT_EQ(platform::WideToString(sug), c.brakes) << (c.agenda ? c.agenda : "example");
    // The run ended with the value imposed, and the hold ended with the run.
    std::u16string value;
    platform::InvokeByName(object.get(), "GetValue", platform::DISPATCH_METHOD,
                           {Variant::FromString("BikeType"), Variant::RefText(&value)});
    EXPECT_EQ(platform::WideToString(value), std::string("\"") + c.type + "\"");
    platform::InvokeByName(object.get(), "SetValue", platform::DISPATCH_METHOD,
                           {Variant::FromString("BikeType"), Variant::FromString("Mountain")});
    platform::InvokeByName(object.get(), "GetValue", platform::DISPATCH_METHOD,
                           {Variant::FromString("BikeType"), Variant::RefText(&value)});
    EXPECT_EQ(platform::WideToString(value), "\"Mountain\"");
  }
}

// The objects reported on are held as the trial found them too: the agenda's
// racing bicycle would otherwise make the wheels and brakes suggested for a
// suspension fork those of a racing bicycle.
TEST_F(WhyInvalidTest, TrialSuggestionsFollowTheValueAskedAboutAlone) {
  std::string sug, sel;
  ASSERT_EQ(server_.GetInvalidExplanation(app_, "", "Components", "Suspension fork",
                                          "BikeType,WheelSize,Brakes", sug, sel),
            0);
  std::vector<std::string> lines = SplitWhyLines(sug);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{std::string(kBikeLabel) + "\",\"Mountain",
                                      "WheelSize\",\"26 inch", "Which brakes?\",\"Disc brakes"}));
  // Held only for the run: the application's own assignments work again.
  EXPECT_EQ(server_.SetValue("BikeType", "Racing"), 0);
  std::string value;
  ASSERT_EQ(server_.GetValue("BikeType", value), 0);
  EXPECT_EQ(value, "\"Racing\"");
}

TEST_F(WhyInvalidTest, IntermediateAnswers) {
  StartConsultation();
  const std::string xmlDoc = "<?xml version=\"1.0\"?>\r\n\r\n<WhyInvalid>\r\nSelObj : \"" +
                             std::string(kBikeLabel) +
                             "\" SelVal : \"Racing\" SuggVal :\"Mountain\"\n\r</WhyInvalid>";
  const std::string text =
      " SelObj : '" + std::string(kBikeLabel) + "' SelVal : 'Racing' SuggVal : 'Mountain'\n\r";
  const struct {
    const char* object;
    const char* value;
    const char* mode;
    std::string answer;
  } cases[] = {
      {"WheelSize", "26 inch", "XML", xmlDoc},
      {"WheelSize", " '26 inch' ", "'xml'", xmlDoc},
      {"WheelSize", "26 inch", " txt ", text},
      {"WheelSize", "26 inch", "html", "Syantax error with Mode:\r\nhtml"},
      {"WheelSize", "27 inch", "XML", "Syantax error with Objectvalue:\r\n27 inch"},
      {"NoSuchItem", "26 inch", "XML", "Syantax error with Objectname :NoSuchItem"},
  };
  for (const auto& c : cases) {
    std::string answer = "old";
    server_.WhyInvalidIntermediate(c.object, c.value, c.mode, answer);
    EXPECT_EQ(answer, c.answer) << c.object << " " << c.value << " " << c.mode;
  }
  // WHYINVALID reaches the object that owns the record.
  std::string answer;
  ASSERT_TRUE(WhyInvalidIntermediate(server_.engine(), "WheelSize", "26 inch", "XML", answer));
  EXPECT_EQ(answer, xmlDoc);
  EXPECT_EQ(g_destroyed, g_created);
}

TEST_F(WhyInvalidTest, SelfContainedAnswersFromConfigurationData) {
  // Asked for BikeType: WheelSize carries no description, so its suggestion
  // pairs with the configuration entry by name.
  const std::string cudXml =
      "<?xml version=\"1.0\"?>\r\n<CUD>\r\n<ITEM NAME=\"WheelSize\" VALUE=\"26 inch\"/>\r\n"
      "<ITEM NAME=\"BikeType\" VALUE=\"City\"/>\r\n</CUD>";
  std::string answer;
  server_.WhyInvalid(cudXml, app_, "BikeType", "Racing", "XML", answer);
  EXPECT_EQ(answer,
            "<?xml version=\"1.0\"?>\r\n\r\n<WhyInvalid>\r\n"
            "SelObj : \"WheelSize\" SelVal : \"26 inch\" SuggVal :\"28 inch\"\n\r</WhyInvalid>");
  server_.WhyInvalid("WheelSize=26 inch", app_, "BikeType", "Racing", "TXT", answer);
  EXPECT_EQ(answer, " SelObj : 'WheelSize' SelVal : '26 inch' SuggVal : '28 inch'\n\r");
  // A selection written as a list shows its names without brackets or quotes.
  const struct {
    const char* cud;
    const char* shown;
  } lists[] = {
      {"WheelSize=[26 inch]", "26 inch"},
      {"WheelSize=['26 inch']", "26 inch"},
      {"WheelSize=[ 26 inch , '28 inch' ]", "26 inch,28 inch"},
      {"WheelSize=['it''s, 26']", "it''s, 26"},  // the text form doubles the apostrophe
      {"<?xml version=\"1.0\"?>\r\n<CUD>\r\n<ITEM NAME=\"WheelSize\" VALUE=\"[26 inch]\"/>\r\n"
       "</CUD>",
       "26 inch"},
  };
  for (const auto& l : lists) {
    server_.WhyInvalid(l.cud, app_, "BikeType", "Racing", "TXT", answer);
    EXPECT_EQ(answer, std::string(" SelObj : 'WheelSize' SelVal : '") + l.shown +
                          "' SuggVal : '28 inch'\n\r")
        << l.cud;
  }
  // The object stays loaded and run.
  EXPECT_TRUE(Server(server_.engine()).loaded);

  const struct {
    const char* cud;
    const char* object;
    const char* value;
    const char* mode;
    const char* answer;
  } cases[] = {
      {"WheelSize=26 inch", "BikeType", "Racing", "html", "Syantax error with 'html'"},
      {"WheelSize=26 inch", "BikeType", " Racing", "XML",
       "Syantax Error with inserted Value ' Racing'"},
      {"WheelSize=26 inch", "No'Item", "Racing", "XML",
       "Syantax error with objectname  'No''Item'"},
      {"NoSuchItem=1", "BikeType", "Racing", "XML", ""},
  };
  for (const auto& c : cases) {
    answer = "old";
    server_.WhyInvalid(c.cud, app_, c.object, c.value, c.mode, answer);
    EXPECT_EQ(answer, c.answer) << c.cud << " " << c.object << " " << c.mode;
  }
  EXPECT_THROW(server_.WhyInvalid("", dir_.File("none.kqa"), "BikeType", "Racing", "XML", answer),
               std::exception);
  // No second object is involved.
  EXPECT_EQ(g_created, 0);
}

TEST_F(WhyInvalidTest, ThroughTheDispatchInterface) {
  platform::Ref<platform::IDispatch> object;
  ASSERT_EQ(platform::CreateObjectByProgID(kServerProgId, object), platform::S_OK);
  std::u16string answer = u"old";
  platform::InvokeByName(object.get(), "WhyInvalid", platform::DISPATCH_METHOD,
                         {Variant::FromString("WheelSize=26 inch"), Variant::FromString(app_),
                          Variant::FromString("BikeType"), Variant::FromString("Racing"),
                          Variant::FromString("TXT"), Variant::RefText(&answer)});
  EXPECT_EQ(platform::WideToString(answer),
            " SelObj : 'WheelSize' SelVal : '26 inch' SuggVal : '28 inch'\n\r");
  std::u16string sug, sel, description;
  const Variant status = platform::InvokeByName(
      object.get(), "GetInvalidOutcomeExplanation", platform::DISPATCH_METHOD,
      {Variant::FromString(""), Variant::FromString("WheelSize"), Variant::FromString("26 inch"),
       Variant::RefText(&sug), Variant::RefText(&sel), Variant::RefText(&description)});
  EXPECT_EQ(status.int16(), 0);
  EXPECT_EQ(platform::WideToString(description), "WheelSize");
  object.Reset();
  EXPECT_EQ(g_created, 2);
  EXPECT_EQ(g_destroyed, 2);
}

}  // namespace
}  // namespace kq::com
