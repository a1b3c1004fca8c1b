// The hidden falling-blocks game: a top-level window on a timer. The dialog
// window opens it when its access word is typed with Ctrl and Shift held
// (OpenFallingBlocksGame). The random source can be replaced, and a test can
// run the timer's steps and the row flashing itself.
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>

#include "client/control/windows/falling_blocks_game.h"

namespace bremox::control {

class TFallingBlocksForm : public QDialog {
  Q_OBJECT

 public:
  // Answers a number from 0 to n - 1, equally likely.
  using RandomSource = std::function<int32_t(int32_t n)>;

  explicit TFallingBlocksForm(QWidget* owner, RandomSource random = {});

  // Starts a game and runs its first step (what showing the window does).
  void FormShow();
  // One step of the game: the timer's handler.
  void trTimer();
  // One stage of the flashing of cleared rows (each shown for 100 ms); the
  // last removes them and lets the timer run again.
  void FlashStep();

  bool flashing() const { return flashStage_ >= 0; }
  bool gameOver() const { return gameOver_; }
  int32_t dropBonus() const { return dropBonus_; }
  TFallingBlocksGame& game() { return game_; }
  QTimer& timer() { return tr_; }

  // Picture `index` of the board (16 by 16 pixels), drawn in code.
  static QPixmap Picture(int32_t index);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void EndGame();

  TFallingBlocksGame game_;
  RandomSource random_;
  QTimer tr_;
  QTimer flashTimer_;
  int32_t dropBonus_ = 0;
  int32_t clearedRows_ = 0;
  int32_t landingBonus_ = 0;
  int32_t flashStage_ = -1;  // -1: not flashing
  bool started_ = false;
  bool gameOver_ = false;
};

// Opens the game over `owner` (window-modal, freed when it closes).
TFallingBlocksForm* OpenFallingBlocksGame(QWidget* owner);

}  // namespace bremox::control
