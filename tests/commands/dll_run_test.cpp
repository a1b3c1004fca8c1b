// Functions of another library called end to end: a written procedure runs
// on the engine thread, declares functions of the C test library, calls them
// as commands of their own name and through DLLCALL, and drops one; a second
// run of the application starts without declarations.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/commands/procedure_calls.h"
#include "server/engine/lifecycle.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/values/item_values_read.h"
#include "server/proclang/proc_context.h"
#include "tests/support/block_writer.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"

namespace kq::commands {
namespace {

using namespace kq::testing;
using Stops = std::vector<std::string>;

constexpr int32_t kCaller = 301;
const std::string kLib = KQ_NATIVE_TEST_LIB;

ApplicationWriter Application() {
  ApplicationWriter app = ItemTableApplication();
  AddCommandProcedure(app, kCaller, "Caller",
                      "@DIM r:N, s:S\r\n"
                      "@DLLOPEN '" +
                          kLib +
                          "','Subtract' L, L : L\r\n"
                          "@DLLOPEN '" +
                          kLib +
                          "','Upcase' S\r\n"
                          "@DLLOPEN '" +
                          kLib +
                          "','SetLong42' *L ; C\r\n"
                          "@Subtract 50, 8, r\r\n"
                          "@ASSIGN s = 'abc'\r\n"
                          "@DLLCALL 'Upcase', s\r\n"
                          "@setlong42 Size\r\n"
                          "@MESSAGE '' + r + '|' + s + '|' + Size\r\n"
                          "@DLLCLOSE 'subtract'\r\n"
                          "@Subtract 1, 2, r\r\n"
                          "@MESSAGE 'not reached'\r\n");
  return app;
}

class DllRunTest : public ::testing::Test {
 protected:
  DllRunTest() : app_(Application()) {}
  void SetUp() override { ASSERT_EQ(app_.status(), 0); }
  void TearDown() override { kb::StopEngineThread(app_.kq()); }

  int16_t RunCaller(Stops& stops) {
    int16_t status = -1;
    PassOutcome pass = RunOnEngine(app_.kq(), [&](kq::tKqinstance& k) {
      proclang::tProcContext context;
      proclang::InitProcContext(context, {}, proclang::kPlainCallEvent);
      status = RunProcedureByNode(k, {0, kCaller, 0}, nullptr, context);
    });
    EXPECT_EQ(pass.end, "END,1");
    stops = std::move(pass.stops);
    return status;
  }

  LoadedApplication app_;
};

bool LibraryIsLoaded() {
  void* handle = ::dlopen(kLib.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

TEST_F(DllRunTest, AProcedureDeclaresCallsAndDropsFunctions) {
  Stops stops;
  EXPECT_EQ(RunCaller(stops), 11);
  ASSERT_EQ(stops.size(), 2u) << ::testing::PrintToString(stops);
  EXPECT_EQ(stops[0], "MESSAGE,42|ABC|42");
  // After DLLCLOSE the name is no command any more.
  EXPECT_TRUE(stops[1].starts_with("ERROR,Command error in procedure : Caller\r\n")) << stops[1];
  EXPECT_NE(stops[1].find("Unknown command"), std::string::npos) << stops[1];
  double size = 0;
  kb::TItemRef ref;
  ASSERT_TRUE(kb::FindItemByName(app_.kq(), nullptr, "Size", ref));
  ASSERT_TRUE(kb::GetNumericValue(app_.kq(), ref, size));
  EXPECT_EQ(size, 42);
  EXPECT_TRUE(LibraryIsLoaded());

  // A fresh run forgets the declarations and their library: the procedure
  // declares its functions again without a duplicate.
  ResetEngineModules(app_.kq());
  EXPECT_FALSE(LibraryIsLoaded());
  EXPECT_EQ(RunCaller(stops), 11);
  ASSERT_EQ(stops.size(), 2u) << ::testing::PrintToString(stops);
  EXPECT_EQ(stops[0], "MESSAGE,42|ABC|42");

  // A second run without a reset finds the other declarations still there.
  EXPECT_EQ(RunCaller(stops), 11);
  ASSERT_EQ(stops.size(), 1u) << ::testing::PrintToString(stops);
  EXPECT_NE(stops[0].find("Duplicate function name"), std::string::npos) << stops[0];
}

}  // namespace
}  // namespace kq::commands
