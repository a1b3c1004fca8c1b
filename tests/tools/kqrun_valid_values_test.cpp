// kqrun call: the example configurator answered at its Frame dialog shows,
// after each answer, which wheel sizes remain valid. The dialog description
// names a list's item but not its values, so the client reads them where the
// engine shows an unknown list item: the parts list names the values of
// WheelSize that are not invalid ("26 inch or 28 inch"), and of Brakes. An
// answer is written with Execute and validated with the list's event, as the
// dialog does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/class_registry.h"
#include "tests/support/example_app.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/kqrun_runner.h"

namespace kq::testing {
namespace {

class KqrunValidValues : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KQ_REGISTRY", dir_.File("registry.ini").c_str(), 1);
    ASSERT_EQ(platform::RegisterServerLibrary(KQ_SERVER_LIBRARY), platform::S_OK);
    app_ = dir_.Write("bike.kqa", ExampleApplication().Build());
  }
  void TearDown() override { unsetenv("KQ_REGISTRY"); }

  TempDir dir_;
  std::string app_;
};

// One step of the consultation: the script lines and the output lines they
// give, field by field.
struct Step {
  const char* what;
  std::vector<std::string> script;
  std::vector<std::vector<std::string>> out;
};

const std::string kPartsList = "GetReportInfo\t\"PartsList\"\t&\"\"\t&\"\"\t&\"\"";
const std::string kBikeType = "GetReportInfo\t\"BikeType\"\t&\"\"\t&\"\"\t&\"\"";
// The BikeType list's validation event: the engine recomputes the valid
// values of what the answer constrains and shows the dialog again.
const std::string kValidate = "Run\t\"ACTION=DLGEVENT,BikeType,3\"\t&\"\"";
const std::string kOk = "Run\t\"ACTION=OK\"\t&\"\"";
const std::string kButtons = "\"OK,BACK,EXIT,HOW,PRINT,COPY,SAVE\"";

// The brakes, components and colour are never answered here: the parts list
// names those the type (none: open) allows. The frame size is derived after
// the Frame dialog. The price is the message's, of what is answered so far,
// and the type's line adds it all (nothing while the type is open); the
// electric drive the agenda answers No once it runs, the gift wrapping is
// open until Delivery is confirmed.
std::vector<std::string> PartsList(const std::string& frame, const std::string& wheels,
                                   const std::string& brakes, const std::string& price,
                                   const std::string& type = "",
                                   const std::string& wrap = "Yes or No",
                                   const std::string& electric = "No") {
  const std::map<std::string, std::string> components = {
      {"",
       "Carbon fork or Suspension fork or Steel fork or Chain or Gel saddle or Road tyres or "
       "Knobby tyres"},
      {"Racing", "Carbon fork or Chain or Gel saddle or Road tyres"},
      {"Mountain", "Suspension fork or Steel fork or Chain or Gel saddle or Knobby tyres"},
      {"City", "Steel fork or Chain or Gel saddle or Road tyres"}};
  const std::string colours =
      type == "Racing" ? "Red or Blue or Black" : "Red or Green or Blue or Black";
  const std::string total = type.empty() ? "0" : price;
  return {"GetReportInfo",
          "ok",
          "0",
          "\"Bicycle: " + (type.empty() ? "City or Mountain or Racing" : type) + ", " + total +
              " EUR\\r\\nFrame: " + frame + " cm, 0 EUR\\r\\nWheels: " + wheels +
              "\\r\\nBrakes: " + brakes + "\\r\\nElectric drive: " + electric +
              ", 0 EUR\\r\\nComponent: " + components.at(type) + ", 0 EUR\\r\\nColour: " + colours +
              "\\r\\nGift wrapping: " + wrap + ", 0 EUR\\r\\nDelivery: \\r\\nPrice: " + total +
              " EUR\\r\\n\"",
          "\"Report\"",
          kButtons};
}
const std::string kAnyBrakes = "Rim brakes or Disc brakes or Coaster brake";

std::vector<std::string> Answered(const std::string& type) {
  return {"GetReportInfo", "ok",         "0", "\"\\r\\nThe outcome of BikeType is " + type + "\"",
          "\"Report\"",    "\"OK,EXIT\""};
}

std::string Assign(const std::string& type) {
  return "Execute\t\"@ASSIGN BikeType = '" + type + "'\"";
}

const std::vector<std::string> kExecuted = {"Execute", "ok", "0"};
const std::vector<std::string> kShownAgain = {"Run", "ok", "0",
                                              "\"DIALOG,1,Frame,,NORMAL,,0,REFRESH\""};

TEST_F(KqrunValidValues, WheelSizesFollowEachAnswerToTheBikeType) {
  const std::vector<Step> steps = {
      {"loaded, nothing answered: every size is valid",
       {"put\tClientVersion\t10", "LoadApplication\t\"BREMO\"\t\"" + app_ + "\"\tfalse",
        kPartsList},
       {{"ClientVersion", "ok", "null"},
        {"LoadApplication", "ok", "0"},
        PartsList("", "26 inch or 28 inch", kAnyBrakes, "", "", "Yes or No", "Yes or No")}},
      {"the agenda answers Racing before the dialog, which rules out 26 inch",
       {"Run\t\"\"\t&\"\"", kBikeType, kPartsList},
       {{"Run", "ok", "0", "\"DIALOG,1,Frame,,NORMAL,\""},
        Answered("Racing"),
        PartsList("", "28 inch", "Rim brakes or Disc brakes", "1200", "Racing")}},
      {"Mountain: only 26 inch",
       {Assign("Mountain"), kValidate, kBikeType, kPartsList},
       {kExecuted, kShownAgain, Answered("Mountain"),
        PartsList("", "26 inch", "Disc brakes", "900", "Mountain")}},
      {"City: only 28 inch",
       {Assign("City"), kValidate, kBikeType, kPartsList},
       {kExecuted, kShownAgain, Answered("City"),
        PartsList("", "28 inch", "Rim brakes or Coaster brake", "400", "City")}},
      {"the answer taken back: every size is valid again",
       {Assign(""), kValidate, kBikeType, kPartsList},
       {kExecuted,
        kShownAgain,
        {"GetReportInfo", "ok", "-1", "\"\"", "\"Report\"", "\"\""},
        PartsList("", "26 inch or 28 inch", kAnyBrakes, "")}},
      {"Mountain confirmed: the agenda derives its frame, prices it and its parts list shows 26 "
       "inch",
       {Assign("Mountain"), kValidate, kOk, kOk, kOk, kOk, kOk, kOk, kPartsList, kOk},
       {kExecuted,
        kShownAgain,
        // The configurator's further dialogs, each confirmed as it stands.
        {"Run", "ok", "0", "\"DIALOG,2,Parts,,NORMAL,\""},
        {"Run", "ok", "0", "\"DIALOG,3,Look,,NORMAL,\""},
        {"Run", "ok", "0", "\"DIALOG,4,Delivery,,NORMAL,\""},
        {"Run", "ok", "0", "\"DIALOG,5,When,,NORMAL,\""},
        {"Run", "ok", "0",
         "\"MESSAGE,Price of the Mountain bicycle with a 48 cm frame and 26 inch wheels: 900 "
         "EUR\""},
        {"Run", "ok", "0", "\"REPORT,PartsList\""},
        PartsList("48", "26 inch", "Disc brakes", "900", "Mountain", "No"),
        {"Run", "ok", "0", "\"END,1\""}}},
  };

  // One script, one engine: each step's answers build on the ones before.
  std::string script;
  for (const Step& s : steps)
    for (const std::string& line : s.script) script += line + "\n";
  KqrunResult r = RunKqrun("call " + dir_.Write("script.txt", script));
  ASSERT_EQ(r.exitCode, 0) << r.out;

  size_t at = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    for (const std::vector<std::string>& expected : s.out) {
      ASSERT_LT(at, r.lines.size()) << r.out;
      EXPECT_EQ(r.lines[at], expected) << "output line " << at + 1;
      ++at;
    }
  }
  EXPECT_EQ(at, r.lines.size()) << r.out;
}

}  // namespace
}  // namespace kq::testing
