/*
 * Keeps the board as a grid of picture numbers in which 255 is empty and anything else is solid,
 * so walls, panel and landed blocks all stop a piece by the same test. The falling piece lives
 * apart in piece_ until StepDown lands it and writes its cells into the grid. After a landing the
 * caller runs MarkFullRows, optionally PaintMarkedRows for the flashing, and then RemoveMarkedRows
 * with the count it was given, which also does the scoring. The counters are digits written into
 * the same grid.
 */
#include "client/control/windows/falling_blocks_game.h"

#include <algorithm>

namespace bremox::control {

namespace {

// Columns 14 to 20 of the side panel, row by row from the top: the frame, the
// labels SCORE, LEVEL and LINES, and the cells the counters are written into.
constexpr uint8_t kPanel[TFallingBlocksGame::kBoardHeight][7] = {
    {11, 18, 18, 18, 18, 18, 25},      {12, 39, 32, 37, 38, 33, 26},
    {13, 21, 21, 21, 21, 21, 27},      {255, 255, 255, 255, 255, 255, 255},
    {14, 23, 23, 23, 23, 23, 28},      {11, 18, 18, 18, 18, 18, 25},
    {15, 35, 33, 40, 33, 35, 29},      {15, 255, 255, 255, 255, 255, 29},
    {16, 19, 19, 19, 19, 19, 30},      {15, 35, 34, 36, 33, 39, 29},
    {15, 255, 255, 255, 255, 255, 29}, {17, 20, 20, 20, 20, 20, 31},
    {22, 24, 24, 24, 24, 24, 24},      {22, 24, 24, 24, 24, 24, 24},
    {22, 24, 24, 24, 24, 24, 24},      {22, 24, 24, 24, 24, 24, 24},
    {22, 24, 24, 24, 24, 24, 24},      {22, 24, 24, 24, 24, 24, 51},
};

struct PieceDef {
  uint8_t colour;
  int32_t height, width;
  const char* shape;  // row by row
};
// Each shape string holds height times width characters. Blank rows and columns belong to the box
// a piece turns in: the first is 10, 10, 11, while the sixth has an empty row above and below its
// blocks. Neither side may exceed 4, the size of Piece::shape.
constexpr PieceDef kPieces[TFallingBlocksGame::kPieceCount] = {
    {5, 3, 2, "101011"},       {1, 3, 2, "010111"},       {2, 2, 2, "1111"},
    {6, 3, 4, "010001100010"}, {3, 3, 4, "001001100100"}, {0, 4, 3, "000010111000"},
    {4, 2, 4, "00001111"},
};

}  // namespace

void TFallingBlocksGame::Start() {
  piece_ = Piece{};
  for (int32_t row = 1; row <= kBoardHeight; ++row) {
    static constexpr uint8_t kSide[3] = {7, 9, 8};
    SetCell(1, row, 10);
    // Columns 2 and 13 are the walls of the field. Their pictures repeat as 7, 9, 8 down the rows,
    // and being non-empty is what makes them solid.
    SetCell(2, row, kSide[(row - 1) % 3]);
    SetCell(13, row, kSide[(row - 1) % 3]);
    for (int32_t column = kFirstFieldColumn; column <= kLastFieldColumn; ++column)
      SetCell(column, row, kEmpty);
    for (int32_t column = 14; column <= kBoardWidth; ++column)
      SetCell(column, row, kPanel[row - 1][column - 14]);
  }
  stepInterval_ = 800;
  score_ = level_ = lines_ = 0;
  linesToNextLevel_ = 20;
  // Comes last, since the panel copied above would overwrite the digits.
  WriteCounters();
}

uint8_t TFallingBlocksGame::Cell(int32_t column, int32_t row) const {
  // Reading outside as empty means this method does not stop a piece at the edges; Collides tests
  // those itself.
  if (column < 1 || column > kBoardWidth || row < 1 || row > kBoardHeight) return kEmpty;
  return board_[column - 1][row - 1];
}

void TFallingBlocksGame::SetCell(int32_t column, int32_t row, uint8_t picture) {
  if (column < 1 || column > kBoardWidth || row < 1 || row > kBoardHeight) return;
  board_[column - 1][row - 1] = picture;
}

bool TFallingBlocksGame::PlacePiece(int32_t index, int32_t quarterTurns) {
  // An index outside 0 to 6 is clamped to the nearest piece.
  const PieceDef& def = kPieces[std::clamp(index, 0, kPieceCount - 1)];
  piece_ = Piece{};
  piece_.active = true;
  piece_.column = 5;
  piece_.row = 0;
  piece_.width = def.width;
  piece_.height = def.height;
  piece_.colour = def.colour;
  for (int32_t r = 0; r < def.height; ++r)
    for (int32_t c = 0; c < def.width; ++c)
      piece_.shape[r][c] = def.shape[r * def.width + c] == '1';
  // Brings any turn count into 0 to 3, negative ones included: -1 gives (-1 + 4) % 4 = 3, one turn
  // anticlockwise.
  Turn(((quarterTurns % 4) + 4) % 4);
  return !Collides();
}

bool TFallingBlocksGame::Collides() const {
  for (int32_t r = 0; r < piece_.height; ++r)
    for (int32_t c = 0; c < piece_.width; ++c) {
      // Blank cells of the box are ignored, so they may overlap a wall or the heap.
      if (!piece_.shape[r][c]) continue;
      const int32_t column = piece_.column + c, row = piece_.row + r;
      if (row > kBoardHeight) return true;
      // Beside the board is a wall too, so no move leaves it.
      if (column < 1 || column > kBoardWidth) return true;
      // Rows above the board hold nothing to hit, which lets a new piece start with its top row at
      // row 0.
      if (row >= 1 && Cell(column, row) != kEmpty) return true;
    }
  return false;
}

void TFallingBlocksGame::Turn(int32_t quarterTurns) {
  if (quarterTurns == 0) return;
  // The turned shape is built from a copy because source and target cells overlap. The top left
  // cell of the box stays where it is.
  const Piece old = piece_;
  piece_.shape = {};
  for (int32_t r = 0; r < old.height; ++r)
    for (int32_t c = 0; c < old.width; ++c) {
      if (!old.shape[r][c]) continue;
      // Clockwise, row r and column c become row c and column height - 1 - r. The 3 by 2 shape 10,
      // 10, 11 becomes the 2 by 3 shape 111, 100.
      if (quarterTurns == 1)
        piece_.shape[c][old.height - 1 - r] = true;
      else if (quarterTurns == 2)
        piece_.shape[old.height - 1 - r][old.width - 1 - c] = true;
      else
        piece_.shape[old.width - 1 - c][r] = true;
    }
  if (quarterTurns != 2) std::swap(piece_.width, piece_.height);
}

bool TFallingBlocksGame::MoveLeft() {
  if (!piece_.active || piece_.column <= 1) return false;
  --piece_.column;
  if (!Collides()) return true;
  ++piece_.column;
  return false;
}

bool TFallingBlocksGame::MoveRight() {
  if (!piece_.active || piece_.column - piece_.width >= kBoardWidth) return false;
  ++piece_.column;
  if (!Collides()) return true;
  --piece_.column;
  return false;
}

bool TFallingBlocksGame::RotateClockwise() {
  if (!piece_.active) return false;
  const Piece old = piece_;
  Turn(1);
  if (!Collides()) return true;
  // A blocked turn is undone whole, with no attempt to shift the piece aside.
  piece_ = old;
  return false;
}

bool TFallingBlocksGame::RotateCounterClockwise() {
  if (!piece_.active) return false;
  const Piece old = piece_;
  Turn(3);
  if (!Collides()) return true;
  piece_ = old;
  return false;
}

TFallingBlocksGame::Fall TFallingBlocksGame::StepDown() {
  // The active flag is not tested here, so the caller must check it first; otherwise a piece that
  // has already landed would be moved again.
  ++piece_.row;
  if (!Collides()) return Fall::Moved;
  --piece_.row;
  bool above = false;
  for (int32_t r = 0; r < piece_.height; ++r)
    for (int32_t c = 0; c < piece_.width; ++c) {
      if (!piece_.shape[r][c]) continue;
      // A cell above the board has nowhere to go: the heap has reached the top.
      if (piece_.row + r < 1)
        above = true;
      else
        SetCell(piece_.column + c, piece_.row + r, piece_.colour);
    }
  piece_.active = false;
  return above ? Fall::LandedAboveBoard : Fall::Landed;
}

bool TFallingBlocksGame::RowMarked(int32_t row) const {
  for (int32_t column = kFirstFieldColumn; column <= kLastFieldColumn; ++column)
    if (Cell(column, row) != kClearedMark) return false;
  return true;
}

int32_t TFallingBlocksGame::MarkFullRows() {
  int32_t count = 0;
  for (int32_t row = 1; row <= kBoardHeight; ++row) {
    bool full = true;
    // Only the field's columns count, as the walls and the panel are filled anyway.
    for (int32_t column = kFirstFieldColumn; column <= kLastFieldColumn; ++column)
      if (Cell(column, row) == kEmpty) full = false;
    if (!full) continue;
    for (int32_t column = kFirstFieldColumn; column <= kLastFieldColumn; ++column)
      SetCell(column, row, kClearedMark);
    ++count;
  }
  return count;
}

void TFallingBlocksGame::PaintMarkedRows(uint8_t picture) {
  // The flashing pictures replace the mark, so the rows are found by the
  // pictures they carry now; the caller paints in turn from the mark.
  for (int32_t row = 1; row <= kBoardHeight; ++row) {
    // The first cell names the picture the whole row must share. Landed blocks carry 0 to 6, so
    // ordinary rows are passed over.
    const uint8_t now = Cell(kFirstFieldColumn, row);
    if (now != kClearedMark && (now < 52 || now > 54)) continue;
    bool whole = true;
    for (int32_t column = kFirstFieldColumn; column <= kLastFieldColumn; ++column)
      if (Cell(column, row) != now) whole = false;
    if (!whole) continue;
    for (int32_t column = kFirstFieldColumn; column <= kLastFieldColumn; ++column)
      SetCell(column, row, picture);
  }
}

void TFallingBlocksGame::RemoveMarkedRows(int32_t count, int32_t dropBonus) {
  // After flashing the rows carry picture 54, which RowMarked would not recognise, so the mark is
  // put back first.
  PaintMarkedRows(kClearedMark);
  for (int32_t row = kBoardHeight; row >= 1;) {
    if (!RowMarked(row)) {
      --row;
      continue;
    }
    // Pulls the field above down by one row. row is not decreased, because the row that slid in
    // may be marked too: with 17 and 18 full, 18 is removed twice. Row 1 is emptied each time, so
    // the loop ends.
    for (int32_t y = row; y > 1; --y)
      for (int32_t column = kFirstFieldColumn; column <= kLastFieldColumn; ++column)
        SetCell(column, y, Cell(column, y - 1));
    for (int32_t column = kFirstFieldColumn; column <= kLastFieldColumn; ++column)
      SetCell(column, 1, kEmpty);
  }
  static constexpr int32_t kRowScore[5] = {0, 10, 50, 200, 700};
  // Four rows with a drop bonus of 3 score 703; no rows score the bonus alone. The count is taken
  // from the caller, not from the rows found above.
  score_ += kRowScore[std::clamp(count, 0, 4)] + dropBonus;
  linesToNextLevel_ -= count;
  if (linesToNextLevel_ <= 0) {
    ++level_;
    // Surplus lines carry over: with 2 to go, clearing 4 gives -2 and then 18.
    linesToNextLevel_ += 20;
    // From 800 ms, seven levels reach the floor of 100 ms.
    stepInterval_ = std::max(100, stepInterval_ - 100);
  }
  lines_ += count;
  WriteCounters();
}

void TFallingBlocksGame::WriteNumber(int32_t value, int32_t row, int32_t lastColumn) {
  // Right-aligned digits inside the panel; a number too long for its cells
  // keeps its lowest digits rather than overwriting the frame.
  int32_t column = lastColumn;
  // Runs at least once, so 0 shows as a digit. The score has columns 15 to 19, so 123456 appears
  // as 23456.
  do {
    SetCell(column, row, static_cast<uint8_t>(kFirstDigit + value % 10));
    value /= 10;
    --column;
  } while (value > 0 && column >= 15);
}

void TFallingBlocksGame::WriteCounters() {
  WriteNumber(score_, 4, 19);
  WriteNumber(level_, 8, 18);
  WriteNumber(lines_, 11, 18);
}

std::array<std::array<uint8_t, TFallingBlocksGame::kBoardHeight>, TFallingBlocksGame::kBoardWidth>
TFallingBlocksGame::Picture() const {
  // The piece is drawn into a copy; in the board itself it would collide with its own cells.
  auto picture = board_;
  if (!piece_.active) return picture;
  for (int32_t r = 0; r < piece_.height; ++r)
    for (int32_t c = 0; c < piece_.width; ++c) {
      const int32_t column = piece_.column + c, row = piece_.row + r;
      if (piece_.shape[r][c] && column >= 1 && column <= kBoardWidth && row >= 1 &&
          row <= kBoardHeight)
        picture[column - 1][row - 1] = piece_.colour;
    }
  return picture;
}

}  // namespace bremox::control
