/*
 * Checks, character by character, the tab-separated lines that describe exposed values and logged
 * hierarchies. BuildExposedDisplayText gets its entries as an argument, while HierarchyDisplayText
 * reads the log kept in the application instance, so that log has to be filled before the call.
 * FillLog empties and refills it, and the tests add properties to its entries afterwards. Numbers
 * and dates follow the current locale, which is shared state: the tests that compare such texts
 * set it first and restore it at the end.
 */
#include "server/dialogs/config_display.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/locale_settings.h"
#include "platform/variant.h"
#include "server/inference/hierarchy_log.h"
#include "tests/dialogs/cud_test_lists.h"
#include "tests/support/cud_fixture.h"
#include "tests/support/item_table_fixture.h"

namespace kq::dialogs {
namespace {

TEST(ExposedDisplayTest, LinesOfEntriesAndProperties) {
  const platform::LocaleSettings saved = platform::CurrentLocale();
  platform::LocaleSettings settings;
  settings.shortDateFormat = "dd/MM/yyyy";
  platform::SetCurrentLocale(settings);
  TCudList list;
  TCudValue width = NumberValue(12.5);
  // Here textLength acts as the number of decimals: 12.5 is shown as 12.50. The Price property
  // below does not set it and shows a plain 10.
  width.textLength = 2;
  AddCudEntry(list, "Width", 0, width);
  TCudValue painted;
  painted.valueType = cvBoolean;
  painted.boolean = true;
  AddCudEntry(list, "Painted", 0, painted);
  const std::vector<double> cells = {1, 2, 3, 4};
  // The display runs through the array in the other index order than the cells are given: 1,2,3,4
  // comes out as (1,3,2,4).
  AddCudEntry(list, "Grid", 0, NumberArray(2, 2, cells));
  TCudValue none = TextValue("x", cvText);
  // The text "x" is still stored, but the flag decides, so the line ends after the equals sign.
  none.hasValue = false;
  AddCudEntry(list, "Notes", 0, none);
  // AddCudEntry returns a number counted from 1, hence the -1 when the entry is looked up. Its
  // property ends up on the same line, after the entry's own value.
  const int32_t colour = AddCudEntry(list, "Colour", 0, TextValue("Red\tand\r\nblue"));
  AddCudEntry(list.entries[colour - 1].properties, "Price", 1, NumberValue(10));
  AddCudEntry(list, "Options", 0, NamesValue({"A", "B"}));
  // The half day is dropped, as the short date format has no time.
  AddCudEntry(list, "Delivery", 0, NumberValue(45366.5, cvDate));
  testing::LoadedApplication app(testing::CudApplication());
  // The fourth field follows the kind of value: 3 for the number, 2 for the boolean, 4 for the
  // date, 1 for Colour and the names, and 0 for the array and the entry without a value. CR and LF
  // are replaced one by one, which leaves two blanks before "blue".
  EXPECT_EQ(BuildExposedDisplayText(app.kq(), list),
            "1\t0\t1\t3\tFALSE\tFALSE\tNA\tWidth=12.50\r\n"
            "2\t0\t1\t2\tFALSE\tFALSE\tNA\tPainted=TRUE\r\n"
            "3\t0\t1\t0\tFALSE\tFALSE\tNA\tGrid=(1,3,2,4)\r\n"
            "4\t0\t1\t0\tFALSE\tFALSE\tNA\tNotes=\r\n"
            // TAB, CR and LF inside a value become blanks [sound form]
            "5\t0\t1\t1\tFALSE\tFALSE\tNA\tColour=Red and  blue\tPrice=10\r\n"
            "6\t0\t1\t1\tFALSE\tFALSE\tNA\tOptions=[A,B]\r\n"
            "7\t0\t1\t4\tFALSE\tFALSE\tNA\tDelivery=15/03/2024\r\n");
  EXPECT_EQ(BuildExposedDisplayText(app.kq(), TCudList()), "");
  // The checks above are EXPECTs, which let the test go on after a failure, so the locale is still
  // restored.
  platform::SetCurrentLocale(saved);
}

// Log entries for the hierarchy display: hierarchy name, depth, object.
struct LogRow {
  const char* hierarchy;
  int32_t depth;
  const char* object;
};

// Replaces the whole log. The depth is set on the log before the entry is added, since the entry
// itself is not given one here. The returned number counts from 1, and the reference is not used
// beyond the next add.
void FillLog(tKqinstance& kq, const std::vector<LogRow>& rows) {
  inference::tHierarchyLog& log = inference::GetHierarchyLog(kq);
  inference::FreeHierarchyLog(log);
  for (const LogRow& r : rows) {
    log.depth = r.depth;
    inference::tHierarchyLogEntry& e = log.entries[inference::AddHierarchyLogEntry(kq) - 1];
    e.hierarchyName = r.hierarchy;
    e.nodeName = r.object;
  }
}

// Fills in what every kind of property shares; the caller then sets the field that matches the
// type, such as number or text. Value number 0 stands for the object level, higher ones for a
// single instance.
inference::tLoggedProperty Logged(const char* name, int32_t valueNumber, uint8_t type) {
  inference::tLoggedProperty p;
  p.name = name;
  p.valueNumber = valueNumber;
  p.type = type;
  return p;
}

TEST(HierarchyDisplayTest, SelectsTheSubtreeOfTheWantedHierarchy) {
  testing::LoadedApplication app;
  // Only the first entry was logged under CarParts; the next three are
  // deeper and belong to its subtree, the fifth is back at its depth.
  FillLog(app.kq(), {{"CarParts", 1, "Car"},
                     {"Other", 2, "Size"},
                     {"Other", 3, "Wheel"},
                     {"Other", 2, "Extras"},
                     {"Other", 1, "Paint"}});
  const kb::TItemId carParts{0, testing::kFxHierarchy, 0};
  // The second field counts direct children: Car has 2, Size and Extras, because Wheel lies one
  // level deeper under Size. Paint is back at Car's depth and ends the subtree.
  EXPECT_EQ(HierarchyDisplayText(app.kq(), carParts),
            "1\t2\t1\t1\tFALSE\tFALSE\tNA\tCar\r\n"
            "2\t1\t1\t1\tFALSE\tFALSE\tNA\tSize\r\n"
            "3\t0\t1\t1\tFALSE\tFALSE\tNA\tWheel\r\n"
            "4\t0\t1\t1\tFALSE\tFALSE\tNA\tExtras\r\n");
  // The empty identity shows the whole log.
  const std::string all = HierarchyDisplayText(app.kq(), kb::TItemId{});
  EXPECT_NE(all.find("5\t0\t1\t1\tFALSE\tFALSE\tNA\tPaint\r\n"), std::string::npos) << all;
  // A hierarchy under which nothing was logged, and an empty log, show nothing.
  FillLog(app.kq(), {{"Other", 1, "Paint"}});
  EXPECT_EQ(HierarchyDisplayText(app.kq(), carParts), "");
  FillLog(app.kq(), {});
  EXPECT_EQ(HierarchyDisplayText(app.kq(), kb::TItemId{}), "");
  inference::FreeHierarchyLog(inference::GetHierarchyLog(app.kq()));
}

TEST(HierarchyDisplayTest, LinesOfInstancesAndValueTexts) {
  const platform::LocaleSettings saved = platform::CurrentLocale();
  platform::LocaleSettings settings;
  settings.decimalSeparator = ',';
  settings.shortDateFormat = "dd/MM/yyyy";
  platform::SetCurrentLocale(settings);
  testing::LoadedApplication app;
  FillLog(app.kq(), {{"CarParts", 1, "Wheel"}, {"CarParts", 1, "Size"}});
  // Both entries are already in the log, so this reference is not put at risk by a later add.
  inference::tHierarchyLogEntry& wheel = inference::GetHierarchyLog(app.kq()).entries[0];
  wheel.valueType = 0;
  // Object level: on every instance's line; value 2: on the second only.
  inference::tLoggedProperty weight = Logged("Weight", 0, inference::kLoggedFloat);
  weight.number = 2.5;
  weight.decimals = 2;
  wheel.props.push_back(weight);
  // A property without a name holds the instance's own value, so the second line reads Wheel=Alloy
  // while the first has just Wheel.
  inference::tLoggedProperty own = Logged("", 2, inference::kLoggedText);
  own.text = "Alloy";
  wheel.props.push_back(own);
  inference::tLoggedProperty tags = Logged("Tags", 2, inference::kLoggedList);
  tags.list = {"a", "b"};
  wheel.props.push_back(tags);
  // An empty list is still shown, as [], and on the first instance's line only because its value
  // number is 1.
  inference::tLoggedProperty none = Logged("None", 1, inference::kLoggedList);
  wheel.props.push_back(none);
  inference::tLoggedProperty when = Logged("When", 0, inference::kLoggedDate);
  when.number = platform::EncodeOleDate(2024, 3, 15);
  wheel.props.push_back(when);
  // A TAB, CR or LF in a name or value would break the line [sound form].
  inference::tLoggedProperty note = Logged("No\tte", 0, inference::kLoggedText);
  note.text = "a\r\nb";
  wheel.props.push_back(note);
  inference::tHierarchyLogEntry& size = inference::GetHierarchyLog(app.kq()).entries[1];
  size.valueType = 1;
  inference::tLoggedProperty count = Logged("Count", 0, inference::kLoggedInt);
  count.intValue = -3;
  size.props.push_back(count);
  inference::tLoggedProperty ok = Logged("Ok", 0, inference::kLoggedBool);
  ok.boolValue = true;
  size.props.push_back(ok);
  // The highest value number used on Wheel is 2, which gives the 2 in the third field and two
  // lines. The second of them starts with a TAB in place of the leading fields. Properties keep
  // the order in which they were added, and the decimal comma turns 2.5 into 2,50.
  EXPECT_EQ(HierarchyDisplayText(app.kq(), kb::TItemId{}),
            "1\t0\t2\t1\tFALSE\tFALSE\tNA"
            "\tWheel\tWeight=2,50\tNone=[]\tWhen=15/03/2024\tNo te=a  b\r\n"
            "\tWheel=Alloy\tWeight=2,50\tTags=[a,b]\tWhen=15/03/2024\tNo te=a  b\r\n"
            "2\t0\t1\t3\tFALSE\tFALSE\tNA\tSize\tCount=-3\tOk=TRUE\r\n");
  inference::FreeHierarchyLog(inference::GetHierarchyLog(app.kq()));
  platform::SetCurrentLocale(saved);
}

}  // namespace
}  // namespace kq::dialogs
