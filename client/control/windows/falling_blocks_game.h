// The rules of the hidden falling-blocks game, apart from its window: the
// board (frame, playing field and side panel with the counters), the falling
// piece, moves, landing and the clearing of full rows. The window drives it
// from its timer and keys and paints the board.
#pragma once

#include <array>
#include <cstdint>

namespace bremox::control {

class TFallingBlocksGame {
 public:
  static constexpr int32_t kBoardWidth = 20;
  static constexpr int32_t kBoardHeight = 18;
  static constexpr int32_t kFirstFieldColumn = 3;
  static constexpr int32_t kLastFieldColumn = 12;
  static constexpr uint8_t kEmpty = 255;
  static constexpr uint8_t kClearedMark = 24;
  static constexpr uint8_t kFirstDigit = 41;
  static constexpr int32_t kPieceCount = 7;

  struct Piece {
    bool active = false;
    int32_t column = 0, row = 0;  // the top left cell; row 0 is just above the board
    int32_t width = 0, height = 0;
    uint8_t colour = 0;
    std::array<std::array<bool, 4>, 4> shape{};  // [row][column]
  };

  TFallingBlocksGame() { Start(); }

  // A fresh game: the start board, counters 0, 20 lines to the next level.
  void Start();

  // Board cells, 1-based (column 1..20, row 1..18); outside reads as empty.
  uint8_t Cell(int32_t column, int32_t row) const;
  void SetCell(int32_t column, int32_t row, uint8_t picture);

  const Piece& piece() const { return piece_; }
  // Places piece 0..6 at column 5, row 0, turned clockwise `quarterTurns`
  // times; false when it collides at once.
  bool PlacePiece(int32_t index, int32_t quarterTurns);
  bool Collides() const;
  bool MoveLeft();
  bool MoveRight();
  bool RotateClockwise();
  bool RotateCounterClockwise();

  // One row down. When the piece then collides it goes back up and lands:
  // its cells are written into the board and it stops being active.
  enum class Fall { Moved, Landed, LandedAboveBoard };
  Fall StepDown();

  // Marks every full row with the cleared-row picture; answers their count.
  int32_t MarkFullRows();
  // Gives the marked rows one of the flashing pictures.
  void PaintMarkedRows(uint8_t picture);
  // Removes the marked rows, scores them with the drop bonus, moves the level
  // on and writes the counters into the board.
  void RemoveMarkedRows(int32_t count, int32_t dropBonus);

  int32_t stepInterval() const { return stepInterval_; }
  int32_t level() const { return level_; }
  int32_t lines() const { return lines_; }
  int32_t score() const { return score_; }
  int32_t linesToNextLevel() const { return linesToNextLevel_; }
  void setLinesToNextLevel(int32_t n) { linesToNextLevel_ = n; }
  void setStepInterval(int32_t ms) { stepInterval_ = ms; }

  // The board with the active piece written in, as it is drawn.
  std::array<std::array<uint8_t, kBoardHeight>, kBoardWidth> Picture() const;

 private:
  bool RowMarked(int32_t row) const;
  void WriteCounters();
  void WriteNumber(int32_t value, int32_t row, int32_t lastColumn);
  void Turn(int32_t quarterTurns);

  Piece piece_;
  // Stored column by column, as [column - 1][row - 1].
  std::array<std::array<uint8_t, kBoardHeight>, kBoardWidth> board_{};
  int32_t stepInterval_ = 800;
  int32_t level_ = 0, lines_ = 0, score_ = 0;
  int32_t linesToNextLevel_ = 20;
};

}  // namespace bremox::control
