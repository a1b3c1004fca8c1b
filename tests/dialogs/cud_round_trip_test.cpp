// Configuration data leave one engine record and enter a second one loaded
// with the same application: build, write, read, apply, build again.
#include <gtest/gtest.h>

#include <string>

#include "server/dialogs/cud_apply.h"
#include "server/dialogs/cud_list.h"
#include "server/dialogs/cud_text.h"
#include "server/dialogs/cud_xml.h"
#include "server/kb/store/app_file_state.h"
#include "tests/dialogs/cud_test_lists.h"
#include "tests/support/cud_fixture.h"
#include "tests/support/item_table_fixture.h"

namespace kq::dialogs {
namespace {

void ExpectSameEntries(const TCudList& a, const TCudList& b) {
  ASSERT_EQ(a.count(), b.count());
  for (int32_t k = 0; k < a.count(); ++k) {
    const TCudEntry& x = a.entries[k];
    const TCudEntry& y = b.entries[k];
    SCOPED_TRACE(x.name);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.valueType, y.valueType);
    EXPECT_EQ(x.hasValue, y.hasValue);
    EXPECT_EQ(x.instance, y.instance);
    EXPECT_EQ(x.text, y.text);
    EXPECT_EQ(x.number, y.number);
    EXPECT_EQ(x.boolean, y.boolean);
    EXPECT_EQ(ValueNames(x), ValueNames(y));
    EXPECT_EQ(x.numberCells, y.numberCells);
    EXPECT_EQ(x.textCells, y.textCells);
    ExpectSameEntries(x.properties, y.properties);
  }
}

class CudRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::FillCudValues(from.kq()); }
  static const kb::TItemIdList& Exposed(tKqinstance& kq) {
    return kb::AppFile(kq).header.exposedItems;
  }
  testing::LoadedApplication from{testing::CudApplication()};
  testing::LoadedApplication to{testing::CudApplication()};
};

TEST_F(CudRoundTripTest, ThroughText) {
  TCudList built;
  BuildCudList(from.kq(), built, Exposed(from.kq()));
  ASSERT_EQ(built.count(), 13);
  std::string text;
  WriteCudText("", built, 0, nullptr, text);
  TCudList read;
  std::string unknown;
  std::string failure;
  ASSERT_TRUE(ReadCudText(to.kq(), read, Exposed(to.kq()), text, unknown, true, &failure))
      << failure << "\n"
      << text;
  ApplyCudList(to.kq(), read, Exposed(to.kq()), true);
  TCudList again;
  BuildCudList(to.kq(), again, Exposed(to.kq()));
  ExpectSameEntries(built, again);
  std::string textAgain;
  WriteCudText("", again, 0, nullptr, textAgain);
  EXPECT_EQ(text, textAgain);
}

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
  EXPECT_EQ(text,
            "Colour='It''s (a),[b]=&<>%\xB0',Colour.Code='C-1',Colour.Price=0.5,"
            "Options=['A','C'],Options.Price[1]=1,Options.Price[2]=3,Rush=TRUE,Paid='',"
            "Qty=-12345678901.2345,Delivery=2024/03/15,Unset='',Due=1899/12/30,"
            "Grid=(123456789012.345,-1.5,0,2),"
            "Labels=('It''s','a,b','(x)','[y]=z','&<>%\xB0','\"q\"\r\nnext'),"
            "Row=('x','b''c','x'),"
            "Memo=('one line\r\nand ''another'', (with) [all] = & < > % \xB0'),One=(-0.25)");
}

}  // namespace
}  // namespace kq::dialogs
