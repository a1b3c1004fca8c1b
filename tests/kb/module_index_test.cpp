// Module files found in the map folder and through the module index.
#include "server/kb/items/module_index.h"

#include <gtest/gtest.h>

#include "server/com/app_loader.h"
#include "server/engine/instance.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/temp_dir.h"

namespace kq::kb {
namespace {

using namespace kq::testing;

// The application names four modules by identity. One name already has its extension, and the last
// one leads out of the map folder, so it must never be resolved to a file.
ApplicationWriter WithModules() {
  ApplicationWriter app = ItemTableApplication();
  app.store().SetModules({{"Sales", {0, 501, 0}},
                          {"Stock.kqa", {0, 502, 0}},
                          {"Pricing", {0, 503, 0}},
                          {"..\\Outside", {0, 504, 0}}});
  app.header().modules = {{0, 501, 0}, {0, 502, 0}, {0, 503, 0}, {0, 504, 0}};
  return app;
}

class ModuleIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(app_.status(), com::kLoadOk);
    // The path ends in a slash, and the full name expected from a search of the folder is this
    // path followed directly by the file name.
    kq().app.mapPath = maps_.path() + "/";
  }
  tKqinstance& kq() { return app_.kq(); }
  LoadedApplication app_{WithModules()};
  TempDir maps_;
};

TEST_F(ModuleIndexTest, ModulesInTheMapFolderAreFoundByIdentity) {
  maps_.Write("Sales.KQA", "x");
  maps_.Write("Stock.kqa", "x");
  std::string name, file;
  // The first part of the identity is 9 here and 0 in the application, yet the name is found: that
  // part does not count in this lookup.
  GetModuleName(kq(), {9, 501, 0}, name);
  EXPECT_EQ(name, "Sales");
  ASSERT_TRUE(FindModuleFile(kq(), {0, 501, 0}, file));
  EXPECT_EQ(file, "Sales.KQA");  // without the folder
  ASSERT_TRUE(FindModuleFile(kq(), {0, 502, 0}, file));
  EXPECT_EQ(file, "Stock.kqa");  // no second extension
  EXPECT_FALSE(FindModuleFile(kq(), {0, 503, 0}, file));
  // After a failure the output still holds the file name that was tried.
  EXPECT_EQ(file, "Pricing.KQA");
  EXPECT_FALSE(FindModuleFile(kq(), {0, 999, 0}, file));
}

TEST_F(ModuleIndexTest, TheIndexNamesFilesByIdentityAndByName) {
  maps_.Write("p-2024.kqa", "x");
  maps_.Write("Loose.KQA", "x");
  // Entries 3 and 4 lead out of the map folder, one by climbing with ".." and one by an absolute
  // path; there is no file2 section although nfiles is 4.
  maps_.Write("KqKB.INDEX",
              "[main]\nnfiles=4\n"
              "[file1]\nid=0,503,0\nname=Pricing\nfname=p-2024.kqa\n"
              "[file3]\nid=0,777,0\nname= Escape \nfname=..\\..\\etc\\passwd\n"
              "[file4]\nid=0,778,0\nname=Absolute\nfname=/etc/passwd\n");
  std::string file;
  ASSERT_TRUE(FindModuleFile(kq(), {0, 503, 0}, file));
  EXPECT_EQ(file, "p-2024.kqa");
  // Names are matched without regard to surrounding blanks or letter case.
  ASSERT_TRUE(FindModuleFileByName(kq(), " pricing ", file));
  EXPECT_EQ(file, "p-2024.kqa");
  // With an index the folder is not searched by name.
  EXPECT_FALSE(FindModuleFileByName(kq(), "Loose", file));
  // A module missing from the index, and names that leave the map folder.
  EXPECT_FALSE(FindModuleFile(kq(), {0, 501, 0}, file));
  EXPECT_FALSE(FindModuleFileByName(kq(), "escape", file));
  // A refused name leaves the output empty, so a caller cannot pick up the outside path by
  // mistake.
  EXPECT_EQ(file, "");
  EXPECT_FALSE(FindModuleFileByName(kq(), "Absolute", file));
  EXPECT_FALSE(FindModuleFile(kq(), {0, 504, 0}, file));  // "..\Outside" from the application
}

TEST_F(ModuleIndexTest, WithoutAnIndexTheNameIsLookedForInTheFolder) {
  maps_.Write("Loose.KQA", "x");
  std::string file;
  ASSERT_TRUE(FindModuleFileByName(kq(), "Loose", file));
  // Callers must allow for two forms: without an index the lookup by name gives the full path,
  // while with one it gave just "p-2024.kqa".
  EXPECT_EQ(file, maps_.path() + "/Loose.KQA");  // with the folder
  EXPECT_FALSE(FindModuleFileByName(kq(), "Absent", file));
  EXPECT_FALSE(FindModuleFileByName(kq(), "../Loose", file));
}

TEST(ModuleIndexNamesTest, OnlyNamesInsideTheFolderAreSafe) {
  // Both slashes separate parts, and only a part that is exactly ".." is refused, so "a..b.kqa"
  // passes.
  for (std::string ok : {"a.kqa", "sub\\a.kqa", "sub/a.kqa", "a..b.kqa"})
    EXPECT_TRUE(IsSafeModuleFileName(ok)) << ok;
  for (std::string bad :
       std::vector<std::string>{"", "/a.kqa", "\\a.kqa", "c:\\a.kqa", "c:a.kqa", "..", "../a.kqa",
                                "sub\\..\\..\\a.kqa", std::string("a\0b", 3)})
    EXPECT_FALSE(IsSafeModuleFileName(bad)) << bad;
}

}  // namespace
}  // namespace kq::kb
