// Configuration data leave one engine record and enter a second one loaded
// with the same application: build, write, read, apply, build again.
#include <gtest/gtest.h>

#include <string>

#include "server/dialogs/cud_apply.h"
#include "server/dialogs/cud_list.h"
#include "server/dialogs/cud_text.h"
#include "server/dialogs/cud_xml.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/values/item_values_write.h"
#include "tests/dialogs/cud_test_lists.h"
#include "tests/support/cud_fixture.h"
#include "tests/support/example_app.h"
#include "tests/support/item_table_fixture.h"

namespace kq::dialogs {
namespace {

// Walks both lists by position, so a change of order counts as a difference. ASSERT_EQ ends just
// this call when the counts differ, which keeps the loop from indexing past a shorter b; the
// calling test carries on. Numbers are compared exactly, without tolerance, so a form that loses
// digits shows up here.
void ExpectSameEntries(const TCudList& a, const TCudList& b) {
  ASSERT_EQ(a.count(), b.count());
  for (int32_t k = 0; k < a.count(); ++k) {
    const TCudEntry& x = a.entries[k];
    const TCudEntry& y = b.entries[k];
    // Traces stack up through the recursion: a failing property is reported with its own name and
    // the name of the item that owns it.
    SCOPED_TRACE(x.name);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.valueType, y.valueType);
    EXPECT_EQ(x.hasValue, y.hasValue);
    EXPECT_EQ(x.instance, y.instance);
    EXPECT_EQ(x.text, y.text);
    EXPECT_EQ(x.number, y.number);
    EXPECT_EQ(x.boolean, y.boolean);
    // ValueNames joins the names of a multiple-value entry, so two value lists are equal here when
    // their names agree in order.
    EXPECT_EQ(ValueNames(x), ValueNames(y));
    EXPECT_EQ(x.numberCells, y.numberCells);
    EXPECT_EQ(x.textCells, y.textCells);
    // Properties are entries themselves. The recursion ends at entries whose property list is
    // empty.
    ExpectSameEntries(x.properties, y.properties);
  }
}

class CudRoundTripTest : public ::testing::Test {
 protected:
  // Values go into the first engine alone. The second keeps its freshly loaded state, so matching
  // lists at the end mean that the values really travelled.
  void SetUp() override { testing::FillCudValues(from.kq()); }
  // Takes the engine as argument because each side must be built, read and applied with the id
  // list of its own application.
  static const kb::TItemIdList& Exposed(tKqinstance& kq) {
    return kb::AppFile(kq).header.exposedItems;
  }
  testing::LoadedApplication from{testing::CudApplication()};
  testing::LoadedApplication to{testing::CudApplication()};
};

TEST_F(CudRoundTripTest, ThroughText) {
  TCudList built;
  BuildCudList(from.kq(), built, Exposed(from.kq()));
  // Thirteen top-level items; Colour.Code and the prices sit inside their items' property lists
  // and are not counted. Without this check, two empty lists would compare equal and the test
  // would pass on nothing.
  ASSERT_EQ(built.count(), 13);
  std::string text;
  WriteCudText("", built, 0, nullptr, text);
  TCudList read;
  std::string unknown;
  std::string failure;
  ASSERT_TRUE(ReadCudText(to.kq(), read, Exposed(to.kq()), text, unknown, true, &failure))
      << failure << "\n"
      << text;
  // The comparison below uses a list rebuilt from the engine instead of the one just read, so a
  // value that reads well but is lost while being applied still fails the test.
  ApplyCudList(to.kq(), read, Exposed(to.kq()), true);
  TCudList again;
  BuildCudList(to.kq(), again, Exposed(to.kq()));
  ExpectSameEntries(built, again);
  std::string textAgain;
  WriteCudText("", again, 0, nullptr, textAgain);
  EXPECT_EQ(text, textAgain);
}

// The XML reader takes no PROP elements, so the properties compared at the end are built by the
// second engine from the values applied to it.
TEST_F(CudRoundTripTest, ThroughXml) {
  TCudList built;
  BuildCudList(from.kq(), built, Exposed(from.kq()));
  std::string xml;
  WriteCudXml("", built, nullptr, xml);
  TCudList read;
  std::string unknown;
  std::string failure;
  ASSERT_TRUE(ReadCudXml(to.kq(), read, Exposed(to.kq()), xml, false, unknown, true, &failure))
      << failure << "\n"
      << xml;
  ApplyCudList(to.kq(), read, Exposed(to.kq()), true);
  TCudList again;
  BuildCudList(to.kq(), again, Exposed(to.kq()));
  ExpectSameEntries(built, again);
}

TEST_F(CudRoundTripTest, BuiltEntriesCarryTypesAndExposedProperties) {
  TCudList built;
  BuildCudList(from.kq(), built, Exposed(from.kq()));
  std::string text;
  WriteCudText("", built, 0, nullptr, text);
  // Suffixes count the chosen values: C is the second one chosen, so its price is
  // Options.Price[2], while the single Colour.Price has no suffix. Apostrophes inside quotes are
  // doubled, line breaks stay as they are, and Due shows how day 0 is written.
  EXPECT_EQ(text,
            "Colour='It''s (a),[b]=&<>%\xB0',Colour.Code='C-1',Colour.Price=0.5,"
            "Options=['A','C'],Options.Price[1]=1,Options.Price[2]=3,Rush=TRUE,Paid='',"
            "Qty=-12345678901.2345,Delivery=2024/03/15,Unset='',Due=1899/12/30,"
            "Grid=(123456789012.345,-1.5,0,2),"
            "Labels=('It''s','a,b','(x)','[y]=z','&<>%\xB0','\"q\"\r\nnext'),"
            "Row=('x','b''c','x'),"
            "Memo=('one line\r\nand ''another'', (with) [all] = & < > % \xB0'),One=(-0.25)");
}

// The example configurator exposes one item of every value type; a customer's
// choices travel to a second consultation of it through both forms.
class ExampleConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tKqinstance& kq = from.kq();
    kb::SetUSCValue(kq, Ref(kq, "BikeType"), "Mountain", 0, true, nullptr);
    kb::TValueList extras;
    extras.mode = kb::kValueListNames;
    kb::AddToValueList(extras, 0, "Lights", 0);
    kb::AddToValueList(extras, 0, "Bell", 0);
    kb::AssignUSCValues(kq, Ref(kq, "Accessories"), extras, true);
    kb::SetNumericValue(kq, Ref(kq, "FrameSize"), true, false, 56);
    kb::SetBooleanValue(kq, Ref(kq, "Electric"), true, true);
    kb::SetNumericValue(kq, Ref(kq, "DeliveryDate"), true, false, 45366);  // 2024-03-15
    // Fills column 2 of three rows with 52.5, 55 and 57.5 and leaves column 1 at 0. Arrays are
    // written row by row, hence (0,52.5,0,55,0,57.5) in the expected text.
    for (int32_t row = 1; row <= 3; ++row) {
      kb::TItemRef cell = Ref(kq, "FrameSizes");
      kb::SetRefArrayCell(cell, row, 2);
      kb::SetNumericValue(kq, cell, true, false, 50 + 2.5 * row);
    }
  }
  // Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed
  // lookup the default reference is still returned, with the item's name in the message.
  static kb::TItemRef Ref(tKqinstance& kq, const char* name) {
    kb::TItemRef ref;
    EXPECT_TRUE(kb::FindItemByName(kq, nullptr, name, ref)) << name;
    return ref;
  }
  static const kb::TItemIdList& Exposed(tKqinstance& kq) {
    return kb::AppFile(kq).header.exposedItems;
  }
  testing::LoadedApplication from{testing::ExampleApplication()};
  testing::LoadedApplication to{testing::ExampleApplication()};
};

TEST_F(ExampleConfigurationTest, TravelsThroughTextAndXml) {
  TCudList built;
  BuildCudList(from.kq(), built, Exposed(from.kq()));
  std::string text;
  WriteCudText("", built, 0, nullptr, text);
  EXPECT_EQ(text,
            "BikeType='Mountain',Accessories=['Lights','Bell'],Accessories.Price[1]=25,"
            "Accessories.Price[2]=8.5,FrameSize=56,Electric=TRUE,DeliveryDate=2024/03/15,"
            "FrameSizes=(0,52.5,0,55,0,57.5)");
  for (bool xml : {false, true}) {
    SCOPED_TRACE(xml ? "xml" : "text");
    // A new target for each form: with a shared one, values applied by the text pass could hide a
    // failure of the XML pass.
    testing::LoadedApplication target{testing::ExampleApplication()};
    std::string written;
    if (xml)
      WriteCudXml("", built, nullptr, written);
    else
      written = text;
    TCudList read;
    std::string unknown;
    std::string failure;
    const bool ok = xml ? ReadCudXml(target.kq(), read, Exposed(target.kq()), written, false,
                                     unknown, true, &failure)
                        : ReadCudText(target.kq(), read, Exposed(target.kq()), written, unknown,
                                      true, &failure);
    ASSERT_TRUE(ok) << failure << "\n" << written;
    ApplyCudList(target.kq(), read, Exposed(target.kq()), true);
    TCudList again;
    BuildCudList(target.kq(), again, Exposed(target.kq()));
    ExpectSameEntries(built, again);
  }
}

}  // namespace
}  // namespace kq::dialogs
