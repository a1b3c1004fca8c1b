// What the configuration-data statements write reads back as written: cells
// holding nothing, a lone apostrophe, a comma, a double quote or blanks at
// their ends; value names holding a comma or an apostrophe; dates and arrays;
// through EXPOSEDTOSTR and EXPOSEDFROMSTR in both forms, and DECODECUD.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/commands/cud_statements.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/value_list.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/statement_test.h"
#include "tests/support/temp_dir.h"
#include "tests/support/written_forms_app.h"

namespace kq::commands {
namespace {

class CudWrittenFormsTest : public testing::StatementTest {
 protected:
  void SetUp() override { testing::FillWrittenForms(kq()); }
  tKqinstance& kq() override { return app_.kq(); }

  std::string Cell(const std::string& name, int32_t row, int32_t column) {
    kb::TItemRef ref = Ref(name);
    kb::SetRefArrayCell(ref, row, column);
    std::string text;
    kb::GetValueText(kq(), ref, text);
    return text;
  }
  std::vector<std::string> Options() {
    kb::TValueList list;
    kb::GetSelectedValues(kq(), Ref("Options"), list);
    std::vector<std::string> names;
    for (const kb::TValueListEntry& e : list.entries) names.push_back(e.name);
    return names;
  }
  // Every exposed value as FillWrittenForms left it.
  void ExpectFilled(const std::string& how) {
    SCOPED_TRACE(how);
    std::string colour;
    int32_t id = 0;
    kb::GetSelectedValue(kq(), Ref("Colour"), colour, id);
    EXPECT_EQ(colour, "C, dark");
    EXPECT_EQ(Options(), testing::WrittenFormsOptions());
    EXPECT_EQ(Number("Delivery"), 45366);
    const double grid[] = {1, 2, 3, 4.5};
    for (int32_t k = 0; k < 4; ++k) {
      kb::TItemRef cell = Ref("Grid");
      kb::SetRefArrayCell(cell, k % 2 + 1, k / 2 + 1);
      double x = -1;
      kb::GetNumericValue(kq(), cell, x);
      EXPECT_EQ(x, grid[k]) << k;
    }
    for (int32_t j = 1; j <= 6; ++j)
      EXPECT_EQ(Cell("Cells", 1, j), testing::WrittenFormsCells()[j - 1]) << "cell " << j;
    EXPECT_EQ(Cell("Memo", 1, 1), "'");
  }

  testing::LoadedApplication app_{testing::WrittenFormsApplication()};
};

// EXPOSEDTOSTR, other values set (and the server object's list rebuilt from
// them), then EXPOSEDFROMSTR of the saved text: every value comes back, no
// name is left over, and writing again gives the same text.
TEST_F(CudWrittenFormsTest, ExposedToStrThenFromStrInBothForms) {
  for (const char* form : {"TXT", "XML"}) {
    SCOPED_TRACE(form);
    testing::FillWrittenForms(kq());
    ASSERT_TRUE(Run(ExposedToStr, std::string("Saved, ") + form)) << error_.message;
    const std::string saved = Cell("Saved", 1, 1);
    testing::ChangeWrittenForms(kq());
    ASSERT_TRUE(Run(ExposedToStr, std::string("Scratch, ") + form)) << error_.message;
    ASSERT_TRUE(Run(ExposedFromStr, std::string("Saved, ") + form + ", Unknown")) << error_.message;
    ExpectFilled(saved);
    EXPECT_EQ(Cell("Unknown", 1, 1), "");
    ASSERT_TRUE(Run(ExposedToStr, std::string("Scratch, ") + form)) << error_.message;
    EXPECT_EQ(Cell("Scratch", 1, 1), saved);
  }
}

// The same through a file: EXPOSEDTOFILE and EXPOSEDFROMFILE share the
// writers and readers.
TEST_F(CudWrittenFormsTest, ExposedToFileThenFromFileInBothForms) {
  testing::TempDir dir;
  const std::string file = "'" + dir.path() + "/forms.cud'";
  for (const char* form : {"TXT", "XML"}) {
    SCOPED_TRACE(form);
    testing::FillWrittenForms(kq());
    ASSERT_TRUE(Run(ExposedToFile, file + ", " + form)) << error_.message;
    testing::ChangeWrittenForms(kq());
    ASSERT_TRUE(Run(ExposedToStr, std::string("Scratch, ") + form)) << error_.message;
    ASSERT_TRUE(Run(ExposedFromFile, file + ", " + form + ", Unknown")) << error_.message;
    ExpectFilled(form);
    EXPECT_EQ(Cell("Unknown", 1, 1), "");
  }
}

// The value names as each form writes them: plain unless a comma (or a
// leading apostrophe) needs quotes; the XML reader still reads older lists
// of plain names, apostrophes inside names included.
TEST_F(CudWrittenFormsTest, ValueNamesWithCommasAreQuotedAndOlderListsStillRead) {
  ASSERT_TRUE(Run(ExposedToStr, "Saved, XML")) << error_.message;
  EXPECT_NE(Cell("Saved", 1, 1).find("VALUE=\"[A,&apos;C, dark&apos;,O&apos;Neil]\""),
            std::string::npos)
      << Cell("Saved", 1, 1);
  ASSERT_TRUE(Run(ExposedToStr, "Saved, TXT")) << error_.message;
  EXPECT_NE(Cell("Saved", 1, 1).find("Options=['A','C, dark','O''Neil']"), std::string::npos)
      << Cell("Saved", 1, 1);
  const struct {
    const char* value;
    std::vector<std::string> names;
  } lists[] = {
      {"[A,O&apos;Neil]", {"A", "O'Neil"}},
      {"[ O&apos;Neil , A ]", {"O'Neil", "A"}},
      {"[&apos;C, dark&apos;, A]", {"C, dark", "A"}},
      {"[&apos;O&apos;&apos;Neil&apos;]", {"O'Neil"}},
  };
  for (const auto& l : lists) {
    const std::string xml =
        std::string("<CUD><ITEM NAME=\"Options\" VALUE=\"") + l.value + "\"/></CUD>";
    kb::TItemRef scratch = Ref("Scratch");
    kb::SetRefArrayCell(scratch, 1, 1);
    kb::SetValueFromText(kq(), scratch, xml, true);
    ASSERT_TRUE(Run(ExposedFromStr, "Scratch, XML")) << error_.message;
    EXPECT_EQ(Options(), l.names) << l.value;
  }
}

// DECODECUD of what EXPOSEDTOSTR writes: the date and the arrays are read
// as that text writes them, not as expressions (2024/03/15 is no division);
// a value written "''" clears the item; entries in any other form are
// expressions as before.
TEST_F(CudWrittenFormsTest, DecodeCudReadsWhatExposedToStrWrites) {
  ASSERT_TRUE(Run(ExposedToStr, "Saved,")) << error_.message;
  EXPECT_NE(Cell("Saved", 1, 1).find("Delivery=2024/03/15,Grid=(1,3,2,4.5)"), std::string::npos)
      << Cell("Saved", 1, 1);
  testing::ChangeWrittenForms(kq());
  kb::SetNumericValue(kq(), Ref("Qty"), true, false, 5);
  ASSERT_TRUE(Run(DecodeCudCommand, "Saved, 1")) << error_.message;
  ExpectFilled(Cell("Saved", 1, 1));
  EXPECT_FALSE(kb::IsItemKnown(kq(), Ref("Qty")));
  EXPECT_TRUE(kb::GetPromptForFlag(kq(), Ref("Delivery")));
  // The check before a saved configuration is applied takes the same text.
  EXPECT_TRUE(CheckDecodeCud(kq(), Cell("Saved", 1, 1), context_, error_)) << error_.message;

  ASSERT_TRUE(Run(DecodeCudCommand, "'Qty=12/4, Grid[2,2]=(7)', 0")) << error_.message;
  EXPECT_EQ(Number("Qty"), 3);
  // A written value the item cannot take is rejected like any other.
  ASSERT_TRUE(Run(DecodeCudCommand, "'Delivery=2024/02/30, Grid=(1,x)', 0, Memo, Unknown"))
      << error_.message;
  EXPECT_EQ(Cell("Unknown", 1, 1), "Delivery=2024/02/30,Grid=(1,x)");
  EXPECT_FALSE(Run(DecodeCudCommand, "'Delivery=2024/13/01', 0"));
  EXPECT_EQ(error_.errorNumber, 341);
  EXPECT_EQ(error_.message.rfind("Invalid CUD:Delivery=2024/13/01:", 0), 0u) << error_.message;
  EXPECT_EQ(Number("Delivery"), 45366);
}

}  // namespace
}  // namespace kq::commands
