/*
 * Runs a falling-blocks game in a fixed-size dialog and paints it from pictures drawn in code. The
 * timer tr_ calls trTimer, which places a piece when none is active and otherwise moves the active
 * one down, while the keys shift and turn it between steps. On a landing tr_ stops and FlashStep
 * takes over until full rows are removed, then starts tr_ again, so one timer at a time steps the
 * game. flashStage_ and gameOver_ are the guards for this handover.
 */
#include "client/control/windows/falling_blocks_form.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>

#include "client/control/base/services.h"
#include "platform/notifier.h"

namespace bremox::control {

namespace {

constexpr int32_t kCell = 16;
// trTimer compares the timer's interval with this to recognise a Down step, so it must stay
// different from the game's own intervals, which run from 800 down to 100 ms.
constexpr int32_t kDropInterval = 25;
constexpr int32_t kFlashInterval = 100;

QColor BlockColour(int32_t index) {
  static const QColor kColours[7] = {QColor(0, 160, 220), QColor(160, 60, 200), QColor(230, 200, 0),
                                     QColor(230, 120, 0), QColor(220, 40, 40),  QColor(40, 170, 60),
                                     QColor(40, 80, 210)};
  // The index is not checked; Picture passes only 0 to 6.
  return kColours[index];
}

void Bevel(QPainter& p, const QColor& face) {
  p.fillRect(0, 0, kCell, kCell, face);
  p.setPen(face.lighter(150));
  p.drawLine(0, 0, kCell - 1, 0);
  p.drawLine(0, 0, 0, kCell - 1);
  p.setPen(face.darker(160));
  p.drawLine(kCell - 1, 1, kCell - 1, kCell - 1);
  p.drawLine(1, kCell - 1, kCell - 1, kCell - 1);
}

void Glyph(QPainter& p, QChar ch, const QColor& ink) {
  p.fillRect(0, 0, kCell, kCell, QColor(30, 30, 60));
  QFont font = p.font();
  font.setPixelSize(12);
  font.setBold(true);
  p.setFont(font);
  p.setPen(ink);
  p.drawText(QRect(0, 0, kCell, kCell), Qt::AlignCenter, QString(ch));
}

}  // namespace

TFallingBlocksForm::TFallingBlocksForm(QWidget* owner, RandomSource random)
    : QDialog(owner), random_(std::move(random)) {
  if (!random_)
    random_ = [](int32_t n) {
      return static_cast<int32_t>(QRandomGenerator::global()->bounded(n));
    };
  setWindowTitle(QStringLiteral("Korvane Zuredod"));
  setObjectName(QStringLiteral("TFallingBlocksForm"));
  setAccessibleName(windowTitle());
  setFixedSize(TFallingBlocksGame::kBoardWidth * kCell, TFallingBlocksGame::kBoardHeight * kCell);
  setFocusPolicy(Qt::StrongFocus);
  connect(&tr_, &QTimer::timeout, this, &TFallingBlocksForm::trTimer);
  flashTimer_.setSingleShot(true);
  connect(&flashTimer_, &QTimer::timeout, this, &TFallingBlocksForm::FlashStep);
}

void TFallingBlocksForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A hidden window can be shown again; the flag keeps that from restarting a running game.
  if (!started_) FormShow();
}

void TFallingBlocksForm::FormShow() {
  started_ = true;
  gameOver_ = false;
  flashStage_ = -1;
  flashTimer_.stop();
  game_.Start();
  dropBonus_ = 0;
  tr_.setInterval(game_.stepInterval());
  tr_.start();
  // No piece is active after Start, so this places the first one at once instead of after 800 ms.
  trTimer();
}

void TFallingBlocksForm::trTimer() {
  if (gameOver_ || flashing()) return;
  // Down shortens the interval for one step only: that step is counted here and the next line
  // restores the normal pace, so the order matters. Repeated Down steps give 1, 2, 3; one step at
  // normal pace sets the bonus back to 0.
  dropBonus_ = tr_.interval() == kDropInterval ? dropBonus_ + 1 : 0;
  tr_.setInterval(game_.stepInterval());
  if (game_.piece().active) {
    const auto fall = game_.StepDown();
    if (fall == TFallingBlocksGame::Fall::LandedAboveBoard) {
      EndGame();
      return;
    }
    if (fall == TFallingBlocksGame::Fall::Landed) {
      // Includes the landing step itself, counted above. It is kept apart because the score is
      // added only when the flashing ends.
      landingBonus_ = dropBonus_;
      dropBonus_ = 0;
      tr_.stop();
      clearedRows_ = game_.MarkFullRows();
      if (clearedRows_ > 0) {
        // The rows flash one stage every 100 ms, driven by a timer, so the
        // window stays responsive without a nested event loop.
        flashStage_ = 0;
        flashTimer_.start(kFlashInterval);
      } else {
        // Stage 3 is the removal stage, so a landing without full rows still scores its drop bonus
        // and restarts the timer, at once and by the same path.
        flashStage_ = 3;
        FlashStep();
      }
    }
  } else {
    const int32_t piece = random_(TFallingBlocksGame::kPieceCount);
    const int32_t quarterTurns = random_(4);
    // False means the new piece already overlaps the heap where it appears.
    if (!game_.PlacePiece(piece, quarterTurns)) {
      EndGame();
      return;
    }
  }
  update();
}

void TFallingBlocksForm::FlashStep() {
  if (!flashing()) return;
  if (flashStage_ < 3) {
    // Stages 0, 1 and 2 paint pictures 52, 53 and 54. The cleared mark fills the first 100 ms, so
    // the rows go about 400 ms after landing.
    game_.PaintMarkedRows(static_cast<uint8_t>(52 + flashStage_));
    ++flashStage_;
    flashTimer_.start(kFlashInterval);
  } else {
    flashTimer_.stop();
    flashStage_ = -1;
    game_.RemoveMarkedRows(clearedRows_, landingBonus_);
    clearedRows_ = landingBonus_ = 0;
    // Reuses the interval of the last step; a shorter one from a new level is applied by the next
    // trTimer.
    tr_.start();
  }
  update();
}

void TFallingBlocksForm::EndGame() {
  tr_.stop();
  flashTimer_.stop();
  // Set before the message appears, so that from here on neither a timer step nor Down carries the
  // game on.
  gameOver_ = true;
  update();
  ShowMessage("Game Over", "Korvane Zuredod", kq::platform::MB_OK);
  close();
}

void TFallingBlocksForm::keyPressEvent(QKeyEvent* event) {
  bool moved = false;
  switch (event->key()) {
    case Qt::Key_Shift:
      moved = game_.RotateClockwise();
      break;
    case Qt::Key_Control:
      moved = game_.RotateCounterClockwise();
      break;
    case Qt::Key_Left:
      moved = game_.MoveLeft();
      break;
    case Qt::Key_Right:
      moved = game_.MoveRight();
      break;
    case Qt::Key_Down:
      // Moves and turns are refused by the game while no piece is active, but Down acts on the
      // timer itself and would restart it during the flashing.
      if (!gameOver_ && !flashing()) tr_.start(kDropInterval);
      break;
    case Qt::Key_Escape:
      close();
      break;
    default:
      QDialog::keyPressEvent(event);
      return;
  }
  event->accept();
  if (moved) update();
}

QPixmap TFallingBlocksForm::Picture(int32_t index) {
  QPixmap pixmap(kCell, kCell);
  QPainter p(&pixmap);
  if (index >= 0 && index <= 6) {
    Bevel(p, BlockColour(index));
  } else if (index >= 41 && index <= 50) {
    Glyph(p, QChar('0' + (index - 41)), QColor(120, 255, 120));
  } else if (index >= 32 && index <= 40) {
    // Picture 32 is the first letter, so the panel's 39, 32, 37, 38, 33 read S, C, O, R, E.
    // Reordering the string means renumbering kPanel.
    static const char kLetters[] = "CEILNORSV";
    Glyph(p, QChar(kLetters[index - 32]), QColor(255, 230, 120));
  } else if (index == TFallingBlocksGame::kClearedMark) {
    p.fillRect(0, 0, kCell, kCell, Qt::white);
    p.fillRect(2, 2, kCell - 4, kCell - 4, QColor(200, 200, 200));
  } else if (index >= 52 && index <= 54) {
    static const QColor kFlash[3] = {Qt::yellow, Qt::white, QColor(255, 160, 0)};
    p.fillRect(0, 0, kCell, kCell, kFlash[index - 52]);
  } else {
    // The frame and the panel's background.
    Bevel(p, QColor(90 + (index % 3) * 10, 90, 120));
  }
  return pixmap;
}

void TFallingBlocksForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto board = game_.Picture();
  for (int32_t x = 0; x < TFallingBlocksGame::kBoardWidth; ++x)
    for (int32_t y = 0; y < TFallingBlocksGame::kBoardHeight; ++y) {
      const uint8_t cell = board[x][y];
      // Empty cells are filled here because Picture would draw 255 as a frame cell.
      if (cell == TFallingBlocksGame::kEmpty)
        p.fillRect(x * kCell, y * kCell, kCell, kCell, Qt::white);
      else
        p.drawPixmap(x * kCell, y * kCell, Picture(cell));
    }
}

TFallingBlocksForm* OpenFallingBlocksGame(QWidget* owner) {
  auto* form = new TFallingBlocksForm(owner);
  form->setAttribute(Qt::WA_DeleteOnClose);
  // Modality takes effect when a window is shown, so it is set before show().
  form->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  form->show();
  form->activateWindow();
  return form;
}

}  // namespace bremox::control
