// Dialog definitions are read only through a reader a test installed, for
// the life of its scope.
#include <gtest/gtest.h>

#include "server/com/server_state.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/testing.h"
#include "server/engine/instance.h"

namespace kq::dialogs {
namespace {

bool Reads(tKqinstance& kq, int32_t id, std::string& title) {
  TDialogDef def;
  if (!LoadDialogDefinition(kq, {0, id, 0}, def)) return false;
  title = def.props.empty() ? "" : def.props[0].text;
  return true;
}

testing::DialogDefinitionReader TitledReader(std::string title) {
  return [title](tKqinstance&, const kb::TItemId& id, TDialogDef& def) {
    if (id.b != 7) return false;
    TDialogProp caption;
    caption.type = kDlgPropString;
    caption.text = title;
    def.props = {caption};
    return true;
  };
}

TEST(DialogDefinitionsTest, ScopedReadersNestAndRestoreTheOuterOne) {
  auto kq = com::ConstructEngineRecord(nullptr);
  std::string title;
  EXPECT_FALSE(Reads(*kq, 7, title));  // no reader outside tests' scopes
  {
    testing::ScopedDialogDefinitions outer(TitledReader("outer"));
    ASSERT_TRUE(Reads(*kq, 7, title));
    EXPECT_EQ(title, "outer");
    EXPECT_FALSE(Reads(*kq, 8, title));  // the reader's own answer
    {
      testing::ScopedDialogDefinitions inner(TitledReader("inner"));
      ASSERT_TRUE(Reads(*kq, 7, title));
      EXPECT_EQ(title, "inner");
    }
    ASSERT_TRUE(Reads(*kq, 7, title));
    EXPECT_EQ(title, "outer");
  }
  EXPECT_FALSE(Reads(*kq, 7, title));
}

}  // namespace
}  // namespace kq::dialogs
