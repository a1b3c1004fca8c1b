#include "client/control/windows/falling_blocks_form.h"

#include <gtest/gtest.h>

#include <QTest>
#include <deque>

#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"

namespace bremox::control {
namespace {

using Game = TFallingBlocksGame;

constexpr int32_t kSquare = 2;  // 2 by 2
constexpr int32_t kBar = 6;     // a row of four under an empty row

// The game with a scripted random source; the test runs the timer's steps.
class FallingBlocksTest : public bremox::testing::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    form = std::make_unique<TFallingBlocksForm>(nullptr, [this](int32_t n) {
      if (randoms.empty()) return 0;
      int32_t v = randoms.front() % n;
      randoms.pop_front();
      return v;
    });
    form->FormShow();  // places the first piece from `randoms` (empty: piece 1)
    form->timer().stop();
  }
  Game& game() { return form->game(); }
  void FillRow(int32_t row, int32_t skipFrom = 0, int32_t skipTo = -1) {
    for (int32_t c = Game::kFirstFieldColumn; c <= Game::kLastFieldColumn; ++c)
      if (c < skipFrom || c > skipTo) game().SetCell(c, row, 0);
  }
  // A fresh board and the next piece chosen by the random source.
  void NewPiece(int32_t piece, int32_t turns) {
    game().Start();
    randoms = {piece, turns};
  }
  // Steps until the piece lands (the timer would stop for flashing).
  int32_t StepUntilLanded(bool holdDown = false) {
    int32_t steps = 0;
    form->trTimer();  // places the piece
    while (game().piece().active && steps < 40) {
      if (holdDown) QTest::keyClick(form.get(), Qt::Key_Down);
      form->trTimer();
      ++steps;
    }
    return steps;
  }
  void FinishFlashing() {
    for (int i = 0; i < 5 && form->flashing(); ++i) form->FlashStep();
    form->timer().stop();
  }

  std::deque<int32_t> randoms;
  std::unique_ptr<TFallingBlocksForm> form;
};

TEST_F(FallingBlocksTest, StartBoardHasFramePanelAndEmptyField) {
  game().Start();
  EXPECT_EQ(game().Cell(1, 1), 10);
  EXPECT_EQ(game().Cell(2, 1), 7);
  EXPECT_EQ(game().Cell(13, 2), 9);
  EXPECT_EQ(game().Cell(3, 18), Game::kEmpty);
  EXPECT_EQ(game().Cell(15, 2), 39);  // S of SCORE
  EXPECT_EQ(game().Cell(20, 18), 51);
  EXPECT_EQ(game().Cell(19, 4), Game::kFirstDigit);  // score 0
  EXPECT_EQ(game().Cell(18, 8), Game::kFirstDigit);  // level 0
  EXPECT_EQ(game().stepInterval(), 800);
  EXPECT_EQ(game().linesToNextLevel(), 20);
}

TEST_F(FallingBlocksTest, TwoRowsClearedWithOneNeededRaiseTheLevel) {
  NewPiece(kSquare, 0);
  FillRow(17, 5, 6);
  FillRow(18, 5, 6);
  game().SetCell(4, 16, 3);  // a block above the full rows moves down with them
  game().setLinesToNextLevel(1);
  StepUntilLanded();
  ASSERT_TRUE(form->flashing());
  EXPECT_EQ(game().Cell(3, 17), Game::kClearedMark);
  EXPECT_FALSE(form->timer().isActive());
  bremox::testing::SaveScreenshot(form.get(), "falling_blocks_rows_cleared");
  form->FlashStep();
  EXPECT_EQ(game().Cell(3, 18), 52);
  FinishFlashing();
  EXPECT_EQ(game().level(), 1);
  EXPECT_EQ(game().linesToNextLevel(), 19);
  EXPECT_EQ(game().lines(), 2);
  EXPECT_EQ(game().score(), 50);
  EXPECT_EQ(game().stepInterval(), 700);
  EXPECT_EQ(game().Cell(4, 18), 3);
  EXPECT_EQ(game().Cell(4, 16), Game::kEmpty);
  EXPECT_EQ(game().Cell(5, 17), Game::kEmpty);
  EXPECT_EQ(game().Cell(18, 8), Game::kFirstDigit + 1);   // level 1
  EXPECT_EQ(game().Cell(18, 11), Game::kFirstDigit + 2);  // lines 2
  EXPECT_EQ(game().Cell(18, 4), Game::kFirstDigit + 5);   // score 50
}

TEST_F(FallingBlocksTest, HoldingDownAddsOnePointPerFastStep) {
  NewPiece(kBar, 0);
  const int32_t steps = StepUntilLanded(true);
  FinishFlashing();
  EXPECT_EQ(steps, 18);  // 17 rows down to the floor, then the landing step
  EXPECT_EQ(game().score(), steps);
  EXPECT_EQ(form->dropBonus(), 0);
  EXPECT_EQ(form->timer().interval(), 800);

  // Without Down the bonus stays 0.
  NewPiece(kBar, 0);
  StepUntilLanded();
  FinishFlashing();
  EXPECT_EQ(game().score(), 0);
}

TEST_F(FallingBlocksTest, StepIntervalNeverBelowOneHundred) {
  game().setStepInterval(100);
  game().setLinesToNextLevel(1);
  FillRow(18);
  game().RemoveMarkedRows(game().MarkFullRows(), 0);
  EXPECT_EQ(game().level(), 1);
  EXPECT_EQ(game().stepInterval(), 100);
}

TEST_F(FallingBlocksTest, GameEndsWhenANewPieceMeetsTheHeapOrAPieceLandsAboveTheBoard) {
  struct Case {
    const char* name;
    int32_t piece, turns, fillFrom;  // column 5 filled from row fillFrom down
    int32_t stepsBeforeEnd;
  };
  // The upright bar is four tall: with the heap at row 4 it fits at once and
  // then lands with its top cell still above the board.
  for (const Case& c : {Case{"overlap", kBar, 0, 1, 0}, Case{"above", kBar, 1, 4, 1}}) {
    SCOPED_TRACE(c.name);
    notifier.messages.clear();
    std::deque<int32_t> script = {c.piece, c.turns};
    form = std::make_unique<TFallingBlocksForm>(nullptr, [script](int32_t n) mutable {
      int32_t v = script.empty() ? 0 : script.front() % n;
      if (!script.empty()) script.pop_front();
      return v;
    });
    for (int32_t row = c.fillFrom; row <= Game::kBoardHeight; ++row)
      form->game().SetCell(5, row, 0);
    form->trTimer();
    for (int32_t i = 0; i < c.stepsBeforeEnd; ++i) {
      EXPECT_FALSE(form->gameOver());
      form->trTimer();
    }
    EXPECT_TRUE(form->gameOver());
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0].text, "Game Over");
    EXPECT_FALSE(form->timer().isActive());
  }
}

TEST_F(FallingBlocksTest, MovesStopAtTheFrameAndRotationsTurnTheShape) {
  NewPiece(kBar, 0);
  form->trTimer();
  form->trTimer();
  int32_t lefts = 0;
  while (game().MoveLeft()) ++lefts;
  EXPECT_EQ(game().piece().column, Game::kFirstFieldColumn);
  EXPECT_EQ(lefts, 2);
  while (game().MoveRight()) {
  }
  EXPECT_EQ(game().piece().column + game().piece().width - 1, Game::kLastFieldColumn);

  QTest::keyClick(form.get(), Qt::Key_Shift);  // clockwise: 4 tall, 2 wide
  EXPECT_EQ(game().piece().height, 4);
  EXPECT_TRUE(game().piece().shape[3][0]);
  QTest::keyClick(form.get(), Qt::Key_Control);  // and back
  EXPECT_EQ(game().piece().height, 2);
  EXPECT_TRUE(game().piece().shape[1][3]);
  bremox::testing::SaveScreenshot(form.get(), "falling_blocks");
}

}  // namespace
}  // namespace bremox::control
