#include "server/dialogs/config_display.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/locale_settings.h"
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
  width.textLength = 2;
  AddCudEntry(list, "Width", 0, width);
  TCudValue painted;
  painted.valueType = cvBoolean;
  painted.boolean = true;
  AddCudEntry(list, "Painted", 0, painted);
  const std::vector<double> cells = {1, 2, 3, 4};
  AddCudEntry(list, "Grid", 0, NumberArray(2, 2, cells));
  TCudValue none = TextValue("x", cvText);
  none.hasValue = false;
  AddCudEntry(list, "Notes", 0, none);
  const int32_t colour = AddCudEntry(list, "Colour", 0, TextValue("Red\tand\r\nblue"));
  AddCudEntry(list.entries[colour - 1].properties, "Price", 1, NumberValue(10));
  AddCudEntry(list, "Options", 0, NamesValue({"A", "B"}));
  AddCudEntry(list, "Delivery", 0, NumberValue(45366.5, cvDate));
  testing::LoadedApplication app(testing::CudApplication());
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
  platform::SetCurrentLocale(saved);
}

}  // namespace
}  // namespace kq::dialogs
