// The fixture that the statement, value and application-level command tests
// share: the expression application with a few arrays and lists of their own,
// a handler run over arguments that stand in a longer procedure text, a fixed
// clock and a way to run steps in an engine pass.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/store/array_record.h"
#include "server/kb/values/item_values_read.h"
#include "tests/proclang/expression_test_support.h"
#include "tests/support/block_writer.h"
#include "tests/support/fake_client.h"

namespace kq::commands::testing {

enum : int32_t {
  kHfTen = 150,    // 10 x 1 texts
  kHfNums = 151,   // 10 x 1 numbers
  kHfThree = 152,  // 3 x 1 texts
  kHfFive = 154,   // list One .. Five
  kHfTwins = 155,  // list Same, Other, Same
};

inline void AddArray(kq::testing::ApplicationWriter& app, int32_t id, const std::string& name,
                     uint16_t rows, uint16_t subKind) {
  kq::testing::AddArrayBlock(app, id, name, rows, 1, subKind, /*decimals=*/1);
}

inline void AddList(kq::testing::ApplicationWriter& app, int32_t id, const std::string& name,
                    const std::vector<std::string>& values) {
  kb::TUSCObject obj = kq::testing::NewObject(name, kb::kValueList);
  for (const std::string& v : values) kb::AddUSCValue(obj, v, -1);
  app.AddBlock(id, kb::kBlockObject, obj.name, kq::testing::ObjectRecordBytes(obj),
               kq::testing::ObjectSubKind(kb::kValueList));
}

inline kq::testing::ApplicationWriter HandlerApplication() {
  kq::testing::ApplicationWriter app = proclang::testing::ExpressionApplication();
  AddArray(app, kHfTen, "Ten", 10, 0);
  AddArray(app, kHfNums, "Nums", 10, 3);
  AddArray(app, kHfThree, "Three", 3, 0);
  AddList(app, kHfFive, "Five", {"One", "Two", "Three", "Four", "Five"});
  AddList(app, kHfTwins, "Twins", {"Same", "Other", "Same"});
  return app;
}

// A clock that stands still at a given day number.
class FixedClock : public platform::Clock {
 public:
  explicit FixedClock(double now) : now_(now) { platform::SetClock(this); }
  ~FixedClock() override { platform::SetClock(nullptr); }
  uint32_t TickCount() const override { return 1000; }
  double Now() const override { return now_; }

 private:
  double now_;
};

struct Expect {
  const char* arguments;
  int32_t error;      // 0: succeeds
  const char* place;  // the marked text; "" when none is expected
};

using Handler = kq::testing::StatementHandler;

class CommandHandlerTest : public proclang::testing::ExpressionTest {
 protected:
  CommandHandlerTest() : ExpressionTest(HandlerApplication()) {}
  explicit CommandHandlerTest(const kq::testing::ApplicationWriter& app) : ExpressionTest(app) {}
  void TearDown() override {
    kb::StopEngineThread(kq());
    ExpressionTest::TearDown();
  }

  void Check(Handler handler, const Expect& c) {
    const bool ok = Run(handler, c.arguments);
    if (c.error == 0) {
      EXPECT_TRUE(ok) << c.arguments << ": " << error_.message;
      return;
    }
    EXPECT_FALSE(ok) << c.arguments;
    EXPECT_EQ(error_.errorNumber, c.error) << c.arguments << ": " << error_.message;
    EXPECT_EQ(Place(), c.place) << c.arguments;
  }

  // An object's selected value; any other item's text.
  std::string Text(const std::string& name) {
    const kb::TItemRef ref = Ref(name);
    std::string text;
    int32_t id = 0;
    if (ref.kind == kb::kRefObject)
      kb::GetSelectedValue(kq(), ref, text, id);
    else
      kb::GetValueText(kq(), ref, text);
    return text;
  }
  std::string Selected(const std::string& name) {
    std::string joined;
    EXPECT_TRUE(List(name, joined)) << name;
    return joined;
  }

  // Runs `steps` in an engine pass while the fake client answers with
  // `replies`; returns the stops it saw.
  std::vector<std::string> StopsOf(const std::function<void()>& steps,
                                   std::vector<std::string> replies = {}) {
    kq::testing::PassOutcome pass = kq::testing::RunOnEngine(
        kq(), [&steps](kq::tKqinstance&) { steps(); }, std::move(replies));
    EXPECT_EQ(pass.end, "END,1");
    return pass.stops;
  }
};

}  // namespace kq::commands::testing
