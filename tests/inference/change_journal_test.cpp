/*
 * Checks the journal text that engine changes append to the instance's changeJournal while a
 * switch shared by all instances is on. A line starts with a number for the kind of change,
 * separates its fields by tabs and ends with a carriage return. Inside a field, \n separates the
 * parts of a reference and \x0B the two integers of an item id. Observers receive the same lines
 * as they are written, the innermost one alone.
 */
#include "server/inference/change_journal.h"

#include <gtest/gtest.h>

#include "server/com/server_state.h"
#include "server/engine/instance.h"
#include "server/inference/testing.h"
#include "server/kb/items/item_table.h"
#include "tests/support/item_table_fixture.h"

namespace kq::inference {
namespace {

// Turns the switch off even when a test returns early, so journalling does not leak into the tests
// that follow. It does not restore an earlier state, so guards should not be nested.
class JournalOn {
 public:
  JournalOn() { SetJournalEnabled(true); }
  ~JournalOn() { SetJournalEnabled(false); }
};

TEST(ChangeJournalTest, SilentWhileTheSwitchIsOff) {
  auto kq = com::ConstructEngineRecord(nullptr);
  JournalNewInstance(*kq, {0, 17, 0});
  JournalClearValue(*kq, kb::TItemRef{});
  EXPECT_TRUE(kq->inference.changeJournal.empty());
}

TEST(ChangeJournalTest, LineFormats) {
  JournalOn on;
  auto kq = com::ConstructEngineRecord(nullptr);
  // The id's first integer, 5, is not written. The expected literals are split after \x0B because
  // a hex escape would otherwise take in the digit that follows.
  JournalResetInvalids(*kq, {5, 17, 0});
  EXPECT_EQ(kq->inference.changeJournal,
            "12\t17\x0B"
            "0\r");

  kq->inference.changeJournal.clear();
  kb::TItemRef ref;
  ref.kind = kb::kRefObjectProperty;
  ref.item = 3;
  ref.instance = 1;
  ref.node = -1;
  ref.hierarchy = {0, 9, 0};
  ref.member = -3;
  // Separators inside a value are escaped with \x08: the tab becomes \x08 and 1, and \x08 itself
  // becomes \x08 and 5.
  JournalSelectValue(*kq, ref, "a\tb\x08", true, 4);
  EXPECT_EQ(kq->inference.changeJournal,
            "6\t14\n3\n1\n-1\n9\x0B"
            "0\n0\n0\n-3\n0\ta\x08"
            "1b\x08"
            "5\t4\t1\r");

  kq->inference.changeJournal.clear();
  // The id's last integer is written unsigned, so -2 appears as 4294967294, while the members of a
  // reference above keep their sign.
  JournalSetItemNumber(*kq, {0, 8, -2}, 3);
  JournalSetNumeric(*kq, kb::TItemRef{}, false, 2.5);
  EXPECT_EQ(kq->inference.changeJournal,
            "4\t8\x0B"
            "4294967294\t3\r9\t0\n0\n0\n0\n0\x0B"
            "0\n0\n0\n0\n0\t2.50000000\t0\r");
}

TEST(ChangeJournalTest, ItemTableJournalsBeforeChanging) {
  kq::testing::LoadedApplication app;
  JournalOn on;
  kq::tKqinstance& kq = app.kq();
  kb::AddItemInstance(kq, {0, kq::testing::kFxFlag, 0});
  kb::SetCurrentInstance(kq, {0, kq::testing::kFxFlag, 0}, 1);
  EXPECT_EQ(kq.inference.changeJournal,
            "3\t37\x0B"
            "0\r4\t37\x0B"
            "0\t1\r");
}

TEST(ChangeJournalTest, ScopedObserversHearLinesAndRestoreTheOuterOne) {
  JournalOn on;
  auto kq = com::ConstructEngineRecord(nullptr);
  std::vector<std::string> outer, inner;
  {
    // The observer gets each line without its closing carriage return.
    testing::ScopedJournalObserver listen(
        [&](tKqinstance&, std::string_view line) { outer.emplace_back(line); });
    JournalNewInstance(*kq, {0, 1, 0});
    {
      testing::ScopedJournalObserver nested(
          [&](tKqinstance&, std::string_view line) { inner.emplace_back(line); });
      JournalNewInstance(*kq, {0, 2, 0});
    }
    JournalNewInstance(*kq, {0, 3, 0});
  }
  JournalNewInstance(*kq, {0, 4, 0});  // nobody listens any more
  EXPECT_EQ(outer, (std::vector<std::string>{"3\t1\x0B"
                                             "0",
                                             "3\t3\x0B"
                                             "0"}));
  EXPECT_EQ(inner, (std::vector<std::string>{"3\t2\x0B"
                                             "0"}));
}

}  // namespace
}  // namespace kq::inference
