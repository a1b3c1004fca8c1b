// Running another application from a running one: two applications written
// by our writer, the sub-application's stops reaching the client through the
// same Run, and the values coming back.
#include "server/com/chaining.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "server/com/app_loader.h"
#include "server/com/server_state.h"
#include "server/com/xserver.h"
#include "server/commands/upcalls.h"
#include "server/dialogs/testing.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_table.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "tests/com/run_app.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;

class ChainingTest : public ::testing::Test {
 protected:
  void TearDown() override { server_.UnloadApplication(); }
  tKqinstance& kq() { return server_.engine(); }
  void Load(const std::string& name, const std::string& agenda) {
    const std::string path = dir_.Write(name, RunApplicationWriter(agenda).Build().Build());
    ASSERT_EQ(LoadApplicationFile(kq(), path), kLoadOk);
    Server(kq()).clientVersion = 10;
    dialogs::testing::ResetDialogSequence();
  }
  void Write(const std::string& name, const std::string& agenda) {
    dir_.Write(name, RunApplicationWriter(agenda).Build().Build());
  }
  std::string Run(const std::string& reply) {
    std::string out;
    EXPECT_EQ(server_.Run(reply, out), 0) << out;
    return out;
  }
  // Size is numeric: its text is the number, "" while it has no value.
  std::string Size(tKqinstance& k) {
    kb::TItemRef ref;
    double number = 0;
    if (!kb::FindItemByName(k, nullptr, "Size", ref) || !kb::IsItemKnown(k, ref) ||
        !kb::GetNumericValue(k, ref, number))
      return "";
    char text[32];
    std::snprintf(text, sizeof text, "%g", number);
    return text;
  }
  void SetSize(double value) {
    kb::TItemRef ref;
    ASSERT_TRUE(kb::FindItemByName(kq(), nullptr, "Size", ref));
    kb::SetNumericValue(kq(), ref, true, false, value);
  }

  TempDir dir_;
  XServer server_;
};

TEST_F(ChainingTest, TheSubApplicationRunsThroughTheSameRunAndItsValuesComeBack) {
  Write("Sub.KQA", "@ASSIGN Size = Size * 2\r\n@DO D2\r\n");
  Load("main.kqa", "@ASSIGN Size = 7\r\n@CHAIN 'Sub', Size\r\n@DO D1\r\n");
  tKqinstance* caller = &kq();

  const std::string first = Run("");
  EXPECT_NE(first.find(",D2,"), std::string::npos) << first;
  // While it runs, the server object works on the sub-application.
  EXPECT_NE(&kq(), caller);
  EXPECT_TRUE(server_.GetCurrentKQA().ends_with("Sub.KQA")) << server_.GetCurrentKQA();
  EXPECT_EQ(Size(kq()), "14");
  EXPECT_EQ(&kb::Thread(kq()), &kb::Thread(*caller));  // one engine-thread block

  const std::string second = Run("ACTION=OK");
  EXPECT_NE(second.find(",D1,"), std::string::npos) << second;
  EXPECT_EQ(&kq(), caller);
  EXPECT_TRUE(server_.GetCurrentKQA().ends_with("main.kqa"));
  EXPECT_EQ(Size(kq()), "14");
  // The application the chain named, as the caller gave it.
  EXPECT_TRUE(Server(kq()).dialogApplication.ends_with("Sub.KQA"));
  EXPECT_EQ(Run("ACTION=OK"), "END,1");
}

TEST_F(ChainingTest, AFileWithoutFolderIsFoundBesideTheCallerAndUnknownItemsArePassedOver) {
  Write("Sub.KQA", "@ASSIGN Size = Size + 1\r\n");
  Load("main.kqa", "@DO D1\r\n");
  SetSize(5);
  EXPECT_EQ(ChainToApplication(kq(), "Sub.KQA", {"Size", "NoSuchItem", "  "}), 0);
  EXPECT_EQ(Size(kq()), "6");
  EXPECT_TRUE(Server(kq()).previous == nullptr);
  // The caller goes on running.
  EXPECT_NE(Run("").find(",D1,"), std::string::npos);
}

TEST_F(ChainingTest, ALoadFailureLeavesTheCallerRunningWithItsValues) {
  dir_.Write("Bad.KQA", "not an application file");
  Load("main.kqa", "@DO D1\r\n");
  SetSize(5);
  tKqinstance* caller = &kq();
  EXPECT_EQ(ChainToApplication(kq(), "Bad.KQA", {"Size"}), kLoadNotApplication);
  EXPECT_EQ(ChainToApplication(kq(), "Missing.KQA", {"Size"}), kLoadNoSuchFile);
  EXPECT_EQ(&kq(), caller);
  EXPECT_TRUE(Server(kq()).loaded);
  EXPECT_EQ(Size(kq()), "5");
  EXPECT_NE(Run("").find(",D1,"), std::string::npos);
  EXPECT_EQ(Run("ACTION=OK"), "END,1");
}

TEST_F(ChainingTest, AnApplicationChainingItselfStopsAtTheDepthLimit) {
  // Each level adds one and chains again, until the limit refuses.
  Load("Self.KQA", "@ASSIGN Size = Size + 1\r\n@CHAIN 'Self', Size\r\n");
  SetSize(0);
  tKqinstance* caller = &kq();
  EXPECT_EQ(ChainToApplication(kq(), "Self.KQA", {"Size"}), 0);
  EXPECT_EQ(&kq(), caller);
  // Levels 1 to the limit each added one; the deepest level's CHAIN was
  // refused, so its run failed and its value did not flow back.
  EXPECT_EQ(Size(kq()), std::to_string(kMaxChainDepth - 1));

  Server(kq()).chainDepth = kMaxChainDepth;
  EXPECT_EQ(ChainToApplication(kq(), "Self.KQA", {"Size"}), kChainTooDeep);
  Server(kq()).chainDepth = 0;
}

TEST_F(ChainingTest, TheClientSeesTheRefusedChainThenEveryLevelComesBack) {
  Load("Self.KQA", "@ASSIGN Size = Size + 1\r\n@CHAIN 'Self', Size\r\n@DO D1\r\n");
  SetSize(0);
  const std::string refused = Run("");
  EXPECT_TRUE(refused.starts_with("ERROR,")) << refused;
  EXPECT_NE(refused.find("Error chaining to : "), std::string::npos) << refused;
  EXPECT_EQ(Server(kq()).chainDepth, kMaxChainDepth);
  EXPECT_EQ(Size(kq()), std::to_string(kMaxChainDepth + 1));
  // The deepest level's run failed; each level above shows its dialog.
  for (int32_t depth = kMaxChainDepth - 1; depth >= 0; --depth) {
    const std::string reply = Run("ACTION=OK");
    EXPECT_NE(reply.find(",D1,"), std::string::npos) << reply;
    EXPECT_EQ(Server(kq()).chainDepth, depth);
    EXPECT_EQ(Size(kq()), std::to_string(kMaxChainDepth));
  }
  EXPECT_EQ(Run("ACTION=OK"), "END,1");
}

TEST_F(ChainingTest, UnloadingDuringAChainedRunEndsEveryLevel) {
  Write("Sub.KQA", "@DO D2\r\n");
  Load("main.kqa", "@CHAIN 'Sub'\r\n@DO D1\r\n");
  tKqinstance* caller = &kq();
  EXPECT_NE(Run("").find(",D2,"), std::string::npos);
  EXPECT_EQ(server_.UnloadApplication(), 0);
  EXPECT_EQ(&kq(), caller);
  EXPECT_FALSE(Server(kq()).loaded);
}

}  // namespace
}  // namespace kq::com
