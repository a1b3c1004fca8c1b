// kqrun run: a console consultation of the example configurator through the
// engine library, as golden transcripts of piped answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/class_registry.h"
#include "tests/support/example_app.h"
#include "tests/support/full_disk.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/kqrun_runner.h"

namespace kq::testing {
namespace {

class KqrunRun : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KQ_REGISTRY", dir_.File("registry.ini").c_str(), 1);
    ASSERT_EQ(platform::RegisterServerLibrary(KQ_SERVER_LIBRARY), platform::S_OK);
    app_ = dir_.Write("bike.kqa", ExampleApplication().Build());
  }
  void TearDown() override { unsetenv("KQ_REGISTRY"); }

  KqrunResult Run(const std::string& answers, const std::string& extra = "") {
    const std::string input = dir_.Write("answers.txt", answers);
    return RunKqrun("run " + app_ + extra + " < " + input);
  }

  TempDir dir_;
  std::string app_;
};

// The Frame dialog with the value of each tied item and the valid values of
// the lists among them; the wheel size and the frame size have a value line
// once they are known (the agenda derives the frame size only after the
// dialog), and each brake's radio button repeats the valid brakes.
struct Frame {
  std::string bikeType = "\"Racing\"";
  std::string validTypes = "\"City\",\"Mountain\",\"Racing\"";
  std::string electric = "\"No\"";
  std::string wheels = {};  // empty: not known
  std::string validWheels = "\"28 inch\"";
  std::string validBrakes = "\"Rim brakes\",\"Disc brakes\"";
  std::string size = {};  // empty: not known
};
std::string FrameDialog(const Frame& f = {}) {
  std::string out =
      "dialog\tFrame\tFrame\n"
      "text\tChoose your frame\n"
      "ask\tBikeType\n"
      "value\tBikeType\t" +
      f.bikeType + "\nvalid\tBikeType\t" + f.validTypes +
      "\n"
      "text\tWheels\n"
      "ask\tWheelSize\n";
  if (!f.wheels.empty()) out += "value\tWheelSize\t" + f.wheels + "\n";
  out += "valid\tWheelSize\t" + f.validWheels + "\ntext\tBrakes\n";
  for (const char* brake : {"Rim brakes", "Disc brakes", "Coaster brake"})
    out += std::string("ask\tBrakes\t") + brake + "\nvalid\tBrakes\t" + f.validBrakes + "\n";
  out += "text\tFrame size (cm)\nask\tFrameSize\n";
  if (!f.size.empty()) out += "value\tFrameSize\t" + f.size + "\n";
  return out +
         "ask\tElectric\tElectric\n"
         "value\tElectric\t" +
         f.electric +
         "\n"
         "valid\tElectric\t\"Yes\",\"No\"\n"
         "button\tOK\n"
         "button\tBack\n"
         "button\tExit\n";
}
const std::string kFrameDialog = FrameDialog();

// The configurator's further dialogs (parts, colour, delivery and its date),
// each with OK and Back and confirmed as it stands; a city bicycle takes
// other forks and colours.
std::string FurtherDialogs(bool city = false) {
  const std::string components = city ? "\"Steel fork\",\"Chain\",\"Gel saddle\",\"Road tyres\""
                                      : "\"Carbon fork\",\"Chain\",\"Gel saddle\",\"Road tyres\"";
  const std::string colours =
      city ? "\"Red\",\"Green\",\"Blue\",\"Black\"" : "\"Red\",\"Blue\",\"Black\"";
  return "dialog\tParts\tParts\n"
         "text\tChoose one component to upgrade\n"
         "ask\tComponents\n"
         "valid\tComponents\t" +
         components +
         "\n"
         "button\tOK\n"
         "button\tBack\n"
         "answer\tok\n"
         "dialog\tLook\tLook\n"
         "text\tChoose the colour of the frame\n"
         "ask\tFrameColour\n"
         "valid\tFrameColour\t" +
         colours +
         "\n"
         "ask\tFrameColour\n"
         "valid\tFrameColour\t" +
         colours +
         "\n"
         "ask\tFrameColour\n"
         "valid\tFrameColour\t" +
         colours +
         "\n"
         "ask\tFrameColour\n"
         "valid\tFrameColour\t" +
         colours +
         "\n"
         "text\tFrame colour: {FrameColour}\n"
         "button\tOK\n"
         "button\tBack\n"
         "answer\tok\n"
         "dialog\tDelivery\tDelivery\n"
         "text\tDistance (km)\n"
         "ask\tDistance\n"
         "ask\tGiftWrap\tGift wrapping\n"
         "value\tGiftWrap\t\"No\"\n"
         "valid\tGiftWrap\t\"Yes\",\"No\"\n"
         "text\tFrame to try (cm)\n"
         "ask\tFrameSizes\n"
         "value\tFrameSizes\t\"0.0\",\"0.0\",\"0.0\",\"0.0\",\"0.0\",\"0.0\"\n"
         "text\tBrought along free, to try against yours; 0 for none.\n"
         "button\tOK\n"
         "button\tBack\n"
         "answer\tok\n"
         "dialog\tWhen\tWhen\n"
         "text\tDelivery date\n"
         "ask\tDeliveryDate\n"
         "button\tOK\n"
         "button\tBack\n"
         "answer\tok\n";
}

// The values of the items the dialogs asked, at the end.
std::string Configuration(const std::string& bikeType = "\"Racing\"",
                          const std::string& electric = "\"No\"",
                          const std::string& frameSize = "\"56\"") {
  return "config\tBikeType\t" + bikeType + "\nconfig\tWheelSize\t\"28 inch\"\nconfig\tFrameSize\t" +
         frameSize + "\nconfig\tElectric\t" + electric +
         "\n"
         "config\tGiftWrap\t\"No\"\n"
         "config\tFrameSizes\t\"0.0\",\"0.0\",\"0.0\",\"0.0\",\"0.0\",\"0.0\"\n";
}

// The message and the parts list show the one price.
const char kPriceAndReport[] =
    "message\tPrice of the Racing bicycle with a 56 cm frame and 28 inch wheels: 1230 EUR\n"
    "report\tPartsList\tReport\tOK,BACK,EXIT,HOW,PRINT,COPY,SAVE\n"
    "line\tBicycle: Racing, 1200 EUR\n"
    "line\tFrame: 56 cm, 30 EUR\n"
    "line\tWheels: 28 inch\n"
    "line\tBrakes: Rim brakes or Disc brakes\n"
    "line\tElectric drive: No, 0 EUR\n"
    "line\tComponent: Carbon fork or Chain or Gel saddle or Road tyres, 0 EUR\n"
    "line\tColour: Red or Blue or Black\n"
    "line\tGift wrapping: No, 0 EUR\n"
    "line\tDelivery: \n"
    "line\tPrice: 1230 EUR\n";

TEST_F(KqrunRun, AConsultationToItsEnd) {
  KqrunResult r = Run("ok\nok\nok\nok\nok\nok\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kFrameDialog + "answer\tok\n" + FurtherDialogs() + kPriceAndReport +
                       "answer\tok\n" + Configuration() + "end\t1\n");
}

TEST_F(KqrunRun, BackFromTheReportAsksTheDialogAgain) {
  KqrunResult r = Run("ok\nok\nok\nok\nok\nback\n\nok\n");  // an empty answer is OK
  EXPECT_EQ(r.exitCode, 0);
  // Back from the report shows the last dialog, When, again; its OK leads to
  // the price and the report once more.
  const std::string further = FurtherDialogs();
  const std::string when = further.substr(further.find("dialog\tWhen"));
  const std::string expected = kFrameDialog + "answer\tok\n" + further + kPriceAndReport +
                               "answer\tback\n" + when +
                               "message\tPrice of the Racing bicycle with a 56 cm frame and 28 "
                               "inch wheels: 1230 EUR\n";
  EXPECT_EQ(r.out.substr(0, expected.size()), expected);
  const std::string end = "line\tPrice: 1230 EUR\nanswer\tok\n" + Configuration() + "end\t1\n";
  ASSERT_GE(r.out.size(), end.size());
  EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
}

// "how" prints the explanation and asks again. The agenda derives the frame
// size after the Frame dialog, from the type confirmed there: nothing is
// explained at the dialog, a 56 cm frame from Racing at the parts list; going
// back to the dialog and answering City, the explanation at the parts list
// tells what now holds: the wheels derived from City, and the frame size
// from City where it was left open, never the 56 cm from Racing.
TEST_F(KqrunRun, HowAfterBackExplainsTheNewAnswers) {
  using Lines = std::vector<std::vector<std::string>>;
  const Lines derived = {{"how", "Given that BikeType is Racing"},
                         {"how", "The outcome of FrameSize is 56"}};
  const Lines city = {{"how", "Given that BikeType is City"},
                      {"how", "The outcome of FrameSize is 54"}};
  const Lines wheels = {{"how", "Given that BikeType is City or Racing"},
                        {"how", "The outcome of WheelSize is 28 inch"}};
  const struct {
    const char* answers;  // given in the Frame dialog after going back
    std::vector<const Lines*> how;
    const char* frame;
  } cases[] = {
      {"BikeType=City\nFrameSize=58\n", {&derived, &wheels, &wheels}, "Frame: 58 cm, 30 EUR"},
      {"BikeType=City\n", {&derived, &wheels, &city, &wheels}, "Frame: 54 cm, 0 EUR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    KqrunResult r =
        Run(std::string("how\nok\nok\nok\nok\nok\nhow\nback\nback\nback\nback\nback\n") +
            c.answers + "ok\nok\nok\nok\nok\nhow\nok\n");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    Lines expected;
    for (const Lines* part : c.how) expected.insert(expected.end(), part->begin(), part->end());
    EXPECT_EQ(LinesOf(r, "how"), expected);
    const Lines frames = LinesOf(r, "line");
    ASSERT_GE(frames.size(), 9u);
    EXPECT_EQ(frames[frames.size() - 9], (std::vector<std::string>{"line", c.frame}));
    EXPECT_EQ(LinesOf(r, "config")[0],
              (std::vector<std::string>{"config", "BikeType", "\"City\""}));
  }
}

// City chosen in the Frame dialog and the frame size left open: the agenda
// derives it from City, and HOW at the parts list says so, never Racing.
TEST_F(KqrunRun, HowAfterCityExplainsCity) {
  KqrunResult r = Run("BikeType=City\nok\nok\nok\nok\nok\nhow\nok\n");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(LinesOf(r, "how"), (std::vector<std::vector<std::string>>{
                                   {"how", "Given that BikeType is City"},
                                   {"how", "The outcome of FrameSize is 54"},
                                   {"how", "Given that BikeType is City or Racing"},
                                   {"how", "The outcome of WheelSize is 28 inch"}}));
  EXPECT_EQ(LinesOf(r, "config")[2], (std::vector<std::string>{"config", "FrameSize", "\"54\""}));
}

TEST_F(KqrunRun, ExitOrTheEndOfTheAnswersEndsWithoutSuccess) {
  KqrunResult exited = Run("exit\n");
  EXPECT_EQ(exited.exitCode, 1);
  EXPECT_EQ(exited.out, kFrameDialog + "answer\texit\nend\t0\tACTION=EXIT\n");
  KqrunResult ran_out = Run("");
  EXPECT_EQ(ran_out.exitCode, 1);
  EXPECT_EQ(ran_out.out, kFrameDialog + "answer\texit (end of input)\nend\t0\tACTION=EXIT\n");
}

// Answers "name=value" go to the items through SetValue and the dialog is
// shown again: the valid bicycle types follow the wheel size chosen and the
// valid wheels and brakes the type; an unknown item, a value the list does
// not have and a text that is no number are refused with the reason, and the
// end shows the configuration.
TEST_F(KqrunRun, ValuesAnsweredInTheDialogChangeWhatIsValid) {
  KqrunResult r =
      Run("WheelSize=26 inch\nBikeType=Mountain\nWheelSize=28 inch\nWheelSize=\nBikeType=City\n"
          "Nope=1\nBikeType=Tandem\nFrameSize=big\nElectric=Yes\nok\nok\nok\nok\nok\nok\n");
  EXPECT_EQ(r.exitCode, 0);
  const std::string mountainBrakes = "\"Disc brakes\"";
  const std::string cityBrakes = "\"Rim brakes\",\"Coaster brake\"";
  EXPECT_EQ(
      r.out,
      FrameDialog() + "answer\tWheelSize=26 inch\n" +
          FrameDialog({.validTypes = "\"Mountain\"", .wheels = "\"26 inch\""}) +
          "answer\tBikeType=Mountain\n" +
          FrameDialog({.bikeType = "\"Mountain\"",
                       .validTypes = "\"Mountain\"",
                       .wheels = "\"26 inch\"",
                       .validWheels = "\"26 inch\"",
                       .validBrakes = mountainBrakes}) +
          "answer\tWheelSize=28 inch\n" +
          FrameDialog({.bikeType = "\"Mountain\"",
                       .validTypes = "\"City\",\"Racing\"",
                       .wheels = "\"28 inch\"",
                       .validWheels = "\"26 inch\"",
                       .validBrakes = mountainBrakes}) +
          "answer\tWheelSize=\n" +
          FrameDialog({.bikeType = "\"Mountain\"",
                       .validWheels = "\"26 inch\"",
                       .validBrakes = mountainBrakes}) +
          "answer\tBikeType=City\n" +
          FrameDialog({.bikeType = "\"City\"", .validBrakes = cityBrakes}) +
          "answer\tNope=1\n"
          "refused\tNope=1\tNope is no item that takes a value (-1)\n"
          "answer\tBikeType=Tandem\n"
          "refused\tBikeType=Tandem\tBikeType has no value Tandem\n"
          "answer\tFrameSize=big\n"
          "refused\tFrameSize=big\tbig is not a number\n"
          "answer\tElectric=Yes\n" +
          FrameDialog({.bikeType = "\"City\"", .electric = "\"Yes\"", .validBrakes = cityBrakes}) +
          "answer\tok\n" + FurtherDialogs(true) +
          "message\tPrice of the City bicycle with a 54 cm frame and 28 inch wheels: "
          "1200 EUR\n"
          "report\tPartsList\tReport\tOK,BACK,EXIT,HOW,PRINT,COPY,SAVE\n"
          "line\tBicycle: City, 400 EUR\n"
          "line\tFrame: 54 cm, 0 EUR\n"
          "line\tWheels: 28 inch\n"
          "line\tBrakes: Rim brakes or Coaster brake\n"
          "line\tElectric drive: Yes, 800 EUR\n"
          "line\tComponent: Steel fork or Chain or Gel saddle or Road tyres, 0 EUR\n"
          "line\tColour: Red or Green or Blue or Black\n"
          "line\tGift wrapping: No, 0 EUR\n"
          "line\tDelivery: \n"
          "line\tPrice: 1200 EUR\n"
          "answer\tok\n" +
          Configuration("\"City\"", "\"Yes\"", "\"54\"") + "end\t1\n");
}

// The engine sees "program application args...": the fifth argument
// "-COMPILE" asks for the pre-compile report, whose windows kqrun shows on
// the console.
TEST_F(KqrunRun, PreCompileReportOnTheConsole) {
  // The checking run shows every dialog of the application once.
  std::string answers = "no\n";
  for (int i = 0; i < 12; ++i) answers += "ok\n";
  KqrunResult r = Run(answers, " a b c -COMPILE");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(LinesOf(r, "question").size(), 1u);
  // The run's five dialogs and its report, then the checking run's six
  // dialogs (Frame, Delivery, When, Parts, Sizes and Look).
  EXPECT_EQ(LinesOf(r, "dialog").size(), 11u);
  // The report ends the run; the configuration of its items follows.
  // (WheelSize, and the check box and the array cell of the Delivery dialog).
  ASSERT_GE(r.lines.size(), 9u);
  const size_t n = r.lines.size();
  EXPECT_EQ(r.lines[n - 9], (std::vector<std::string>{"window", "Runtime Checking Report"}));
  EXPECT_EQ(r.lines[n - 8], (std::vector<std::string>{"line", "No error found."}));
  EXPECT_EQ(LinesOf(r, "config").size(), 6u);
  EXPECT_EQ(r.lines[n - 1], (std::vector<std::string>{"end", "1"}));

  KqrunResult cancelled = Run("cancel\n", " a b c -COMPILE");
  EXPECT_EQ(cancelled.exitCode, 1);
  EXPECT_TRUE(LinesOf(cancelled, "dialog").empty());
}

TEST_F(KqrunRun, FailuresAreSaidOnOneLine) {
  KqrunResult missing = RunKqrun("run " + dir_.File("none.kqa") + " < /dev/null");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "error\t-10\tno such application file: " + dir_.File("none.kqa") + "\n");
  // A name that is there but no application file to read says what it is.
  const std::vector<StrangeSource> sources = MakeStrangeSources(dir_.path(), 1LL << 32);
  ASSERT_EQ(sources.size(), 4u);
  // A huge file of zeros opens and is read: it is no application file.
  const std::string said[] = {"the application file is not a regular file",
                              "the application file is not a regular file",
                              "the application file is a folder", "not an application file"};
  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(sources[i].path);
    KqrunResult r = RunKqrun("run " + sources[i].path + " < /dev/null");
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.lines.size(), 1u) << r.out;
    EXPECT_EQ(r.lines[0][0], "error");
    EXPECT_EQ(r.lines[0][2].rfind(said[i], 0), 0u) << r.out;
    EXPECT_NE(r.out.find(sources[i].path), std::string::npos) << r.out;
  }

  EXPECT_EQ(RunKqrun("run").exitCode, 2);

  setenv("KQ_REGISTRY", dir_.File("empty.ini").c_str(), 1);
  KqrunResult unregistered = Run("ok\n");
  EXPECT_EQ(unregistered.exitCode, 1);
  EXPECT_NE(unregistered.out.find("kqrun register"), std::string::npos) << unregistered.out;
}

TEST_F(KqrunRun, AnotherInterfaceVersionIsRefused) {
  setenv("KQ_REGISTRY", dir_.File("old.ini").c_str(), 1);
  ASSERT_EQ(platform::RegisterServerLibrary(KQ_OLD_SERVER_LIB), platform::S_OK);
  KqrunResult r = Run("ok\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            "error\tIncompatible version of KqServer.dll (expected version 10, found version 9)\n");
}

}  // namespace
}  // namespace kq::testing
