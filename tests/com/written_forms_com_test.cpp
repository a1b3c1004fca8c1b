// The server object's entry points carry back what they were given: the
// thin client's start data in the form EXPOSEDTOSTR writes it, and a RunXML
// output of a whole array given back as an input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "server/com/xml_requests.h"
#include "server/com/xserver.h"
#include "server/dialogs/cud_list.h"
#include "server/dialogs/cud_text.h"
#include "server/dialogs/cud_xml.h"
#include "server/kb/items/item_table.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/values/item_values_read.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/written_forms_app.h"

namespace kq::com {
namespace {

class WrittenFormsComTest : public ::testing::Test {
 protected:
  void TearDown() override { server_.UnloadApplication(); }

  std::string Cell(const char* name, int32_t row, int32_t column) {
    kb::TItemRef ref;
    EXPECT_TRUE(kb::FindItemByName(server_.engine(), nullptr, name, ref)) << name;
    kb::SetRefArrayCell(ref, row, column);
    std::string text;
    kb::GetValueText(server_.engine(), ref, text);
    return text;
  }
  // The reply's VALUE of the output item `name`, as the reply writes it.
  static std::string OutputValue(const std::string& reply, const std::string& name) {
    const std::string head = "<ITEM NAME=\"" + name + "\" VALUE=\"";
    const size_t at = reply.rfind(head);
    if (at == std::string::npos) return "(none in " + reply + ")";
    const size_t start = at + head.size();
    return reply.substr(start, reply.find('"', start) - start);
  }
  std::string RunCells(const std::string& inputValue) {
    std::string reply;
    EXPECT_EQ(server_.RunXML("<KqKB><APPLICATION NAME=\"" + file_ +
                                 "\"/><INPUTS><ITEM NAME=\"Cells\" VALUE=\"" + inputValue +
                                 "\"/></INPUTS><OUTPUTS><ITEM NAME=\"Cells\"/></OUTPUTS></KqKB>",
                             reply),
              0);
    return reply;
  }

  testing::TempDir dir_;
  std::string file_ = dir_.Write("forms.kqa", testing::WrittenFormsApplication().Build().Build());
  XServer server_;
};

// What EXPOSEDTOSTR writes (a date, arrays, cells with quotes, commas and
// blanks, value names with commas, "''" for an unknown number) starts the
// thin client with every value in place.
TEST_F(WrittenFormsComTest, StartWithCudTakesTheExposedText) {
  std::string cud;
  {
    testing::LoadedApplication from{testing::WrittenFormsApplication()};
    testing::FillWrittenForms(from.kq());
    dialogs::TCudList list;
    dialogs::BuildCudList(from.kq(), list, kb::AppFile(from.kq()).header.exposedItems);
    dialogs::WriteCudText("", list, 0, nullptr, cud);
  }
  ASSERT_NE(cud.find("Delivery=2024/03/15,Grid=(1,3,2,4.5)"), std::string::npos) << cud;
  ASSERT_EQ(server_.StartWithCUD(file_, cud), "Order") << cud;
  EXPECT_EQ(server_.GetValue2("Colour"), "C, dark");
  double delivery = 0;
  kb::TItemRef ref;
  ASSERT_TRUE(kb::FindItemByName(server_.engine(), nullptr, "Delivery", ref));
  kb::GetNumericValue(server_.engine(), ref, delivery);
  EXPECT_EQ(delivery, 45366);
  EXPECT_TRUE(kb::GetPromptForFlag(server_.engine(), ref));
  ASSERT_TRUE(kb::FindItemByName(server_.engine(), nullptr, "Grid", ref));
  kb::SetRefArrayCell(ref, 2, 2);
  double corner = 0;
  kb::GetNumericValue(server_.engine(), ref, corner);
  EXPECT_EQ(corner, 4.5);
  for (int32_t j = 1; j <= 6; ++j)
    EXPECT_EQ(Cell("Cells", 1, j), testing::WrittenFormsCells()[j - 1]) << j;
  EXPECT_EQ(Cell("Memo", 1, 1), "'");
  kb::TValueList options;
  ASSERT_TRUE(kb::FindItemByName(server_.engine(), nullptr, "Options", ref));
  kb::GetSelectedValues(server_.engine(), ref, options);
  std::vector<std::string> names;
  for (const kb::TValueListEntry& e : options.entries) names.push_back(e.name);
  EXPECT_EQ(names, testing::WrittenFormsOptions());
}

// Cells given as the engine's list, output, and that output given back as
// the input: the same output, the same cells.
TEST_F(WrittenFormsComTest, ARunXmlArrayOutputGivenBackAsInputKeepsItsCells) {
  const struct {
    std::vector<std::string> cells;
  } cases[] = {
      {{"", ",", "a", "b", "c", "d"}},
      {{",", "", "a", "b", "c", "d"}},
      {{"", "", "", "", "", ""}},
      {{"", "'", ",", "\"", " \xC3\xA9t\xC3\xA9 b ", "O'Neil, Jr"}},
  };
  for (const auto& c : cases) {
    std::string list;
    for (const std::string& cell : c.cells) {
      if (!list.empty()) list += ',';
      list += '"';
      for (char ch : cell) list += ch == '"' ? std::string("\"\"") : std::string(1, ch);
      list += '"';
    }
    SCOPED_TRACE(list);
    std::string escaped;
    for (char ch : list) escaped += ch == '"' ? std::string("&quot;") : std::string(1, ch);
    const std::string first = OutputValue(RunCells(escaped), "Cells");
    const std::string again = OutputValue(RunCells(first), "Cells");
    EXPECT_EQ(again, first);
    // The cells themselves, read back from the engine after that second run.
    std::string reply;
    ASSERT_EQ(server_.RunXML("<KqKB><LAZYRELEASE/><APPLICATION NAME=\"" + file_ +
                                 "\"/><INPUTS><ITEM NAME=\"Cells\" VALUE=\"" + first +
                                 "\"/></INPUTS></KqKB>",
                             reply),
              0);
    for (int32_t j = 1; j <= 6; ++j) EXPECT_EQ(Cell("Cells", 1, j), c.cells[j - 1]) << j;
  }
}

// ValidateConfig applies a selection as the writer wrote it, in both forms:
// a value name holding a comma or an apostrophe stays one name (seen in the
// SetValue the state log records).
TEST_F(WrittenFormsComTest, ValidateConfigAppliesNamesWithCommasWhole) {
  dialogs::TCudList list;
  std::string text, xml;
  {
    testing::LoadedApplication from{testing::WrittenFormsApplication()};
    testing::FillWrittenForms(from.kq());
    dialogs::BuildCudList(from.kq(), list, kb::AppFile(from.kq()).header.exposedItems);
    dialogs::WriteCudText("", list, 0, nullptr, text);
    dialogs::WriteCudXml("", list, nullptr, xml);
  }
  std::string applied;
  for (const std::string& name : testing::WrittenFormsOptions()) {
    if (!applied.empty()) applied += ',';
    applied += '"' + name + '"';
  }
  const std::string recorded = "070200007Options0" + [&] {
    char length[5];
    std::snprintf(length, sizeof length, "%04zX", applied.size());
    return std::string(length);
  }() + applied;
  for (const auto& [type, input] :
       {std::pair<std::string, std::string>{"TXT", text}, {"XML", xml}}) {
    SCOPED_TRACE(type + ": " + input);
    XServer server;
    server.SetStateLogging(true);
    std::string reply;
    EXPECT_EQ(server.ValidateConfig(input, file_, type, reply), 0);
    std::string log;
    ASSERT_EQ(server.GetStateLog(log), 0);
    EXPECT_NE(log.find(recorded), std::string::npos) << recorded << "\n" << log;
  }
}

TEST(RunXmlArrayInput, TheOutputFormBecomesTheListAgain) {
  const struct {
    const char* value;
    size_t cells;
    const char* input;
  } cases[] = {
      {"\",\",", 2, "\"\",\",\""},              // '' and ','
      {",\",\"", 2, "\",\",\"\""},              // ',' and ''
      {"\",\"", 2, "\"\",\"\""},                // '' and ''
      {"a\",\"b\"\"c", 2, "\"a\",\"b\"\"c\""},  // a and b"c
      {"\"a\",\"b\"", 2, "\"a\",\"b\""},        // already the list
      {"a,b", 2, "a,b"},                        // no quotes: as it is
      {"(1,2)", 2, "(1,2)"},                    // the configuration form
      {"x\"y", 1, "x\"y"},                      // one cell: as it is
  };
  for (const auto& c : cases) EXPECT_EQ(RunXmlArrayInput(c.value, c.cells), c.input) << c.value;
}

}  // namespace
}  // namespace kq::com
