/*
 * Shows the progress of an optimisation and lets the user stop it. Plot takes the figures of one
 * generation, Finish the final ones, and both fold them into the best values through Better. The
 * flag state_ ties the parts together: the button moves it from running to stopped, Finish also
 * ends the running state, and StateReply answers from it. In compact mode the cost labels and
 * graphs do not exist, so methods that touch them test for that first.
 */
#include "client/control/windows/optimisation_form.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "client/control/windows/fast_graph.h"
#include "client/widgets/qt_text.h"

namespace bremox::control {

// The best values start at the far end of the scale, 1E36 when minimising and -1E36 when
// maximising, so the first ordinary cost plotted replaces them.
TOptimisation::TOptimisation(QWidget* owner, int32_t generations, bool minimise, bool compact)
    : QWidget(owner),
      compact_(compact),
      minimise_(minimise),
      bestCost_(minimise ? 1E36 : -1E36),
      bestAverage_(minimise ? 1E36 : -1E36) {
  setObjectName("TOptimisation");
  setWindowTitle("Optimizing");
  setAccessibleName("Optimizing");
  setAutoFillBackground(true);
  auto* layout = new QGridLayout(this);
  auto label = [this](const char* text, const char* name = nullptr) {
    auto* l = new QLabel(text, this);
    if (name) {
      l->setObjectName(name);
      l->setAccessibleName(name);
    }
    return l;
  };
  layout->addWidget(label("Generation:"), 0, 0);
  Generation_ = label("0", "Generation");
  layout->addWidget(Generation_, 0, 1);
  layout->addWidget(label("Individual:"), 0, 2);
  indiCnt_ = label("0%", "indiCnt");
  layout->addWidget(indiCnt_, 0, 3);
  auto* bevel = new QFrame(this);
  bevel->setFrameShape(QFrame::HLine);
  ButtonAction_ = new QPushButton("Stop", this);
  ButtonAction_->setObjectName("ButtonAction");
  ButtonAction_->setAccessibleName("Stop");
  connect(ButtonAction_, &QPushButton::clicked, this, &TOptimisation::ButtonClicked);
  // In compact mode these labels and graphs stay null. Plot and Finish return before using them,
  // and the text getters check the pointer.
  if (!compact_) {
    layout->addWidget(label("Best cost so far:"), 1, 0);
    LabelBestCost_ = label("", "LabelBestCost");
    layout->addWidget(LabelBestCost_, 1, 1);
    layout->addWidget(label("Best average so far:"), 1, 2);
    LabelAverageCost_ = label("", "LabelAverageCost");
    layout->addWidget(LabelAverageCost_, 1, 3);
    layout->addWidget(label("Best costs"), 2, 0, 1, 2);
    layout->addWidget(label("Average costs"), 2, 2, 1, 2);
    bestGraph_ = new tFastGraph(this);
    averageGraph_ = new tFastGraph(this);
    bestGraph_->setObjectName("BestGraph");
    averageGraph_->setObjectName("AverageGraph");
    bestGraph_->setMinimumSize(220, 140);
    averageGraph_->setMinimumSize(220, 140);
    layout->addWidget(bestGraph_, 3, 0, 1, 2);
    layout->addWidget(averageGraph_, 3, 2, 1, 2);
    bestGraph_->SetCount(generations);
    averageGraph_->SetCount(generations);
  }
  layout->addWidget(bevel, 4, 0, 1, 4);
  layout->addWidget(ButtonAction_, 5, 3);
  setCursor(Qt::BusyCursor);
  // The button gets its own cursor; otherwise it would inherit the busy one and look as if it
  // could not be pressed.
  ButtonAction_->setCursor(Qt::ArrowCursor);
  resize(sizeHint());
  // Centred only when smaller than the owner both ways, and after the resize because it uses the
  // final size: 300 wide in an owner of 500 gives x = 100.
  if (owner && width() < owner->width() && height() < owner->height())
    move((owner->width() - width()) / 2, (owner->height() - height()) / 2);
}

// The comparison is strict, so an equal cost does not count as better.
bool TOptimisation::Better(double candidate, double current) const {
  return minimise_ ? candidate < current : candidate > current;
}

void TOptimisation::ShowText(const std::string& text) {
  indiCnt_->setText(bremox::widgets::ToQString(text) + "%");
}

void TOptimisation::Plot(int32_t generation, double best, double average) {
  // The generation counts from 0 here, so Plot(0, ...) shows 1.
  Generation_->setText(QString::number(generation + 1));
  indiCnt_->setText("0%");
  if (compact_) {
    update();
    return;
  }
  // Once Stop was pressed, the point shows the best average so far instead of this generation's
  // own. It is read before the update below.
  averageGraph_->SetValue(generation, state_ == kOptRunning ? average : bestAverage_);
  bestGraph_->SetValue(generation, best);
  if (Better(best, bestCost_)) bestCost_ = best;
  if (Better(average, bestAverage_)) bestAverage_ = average;
  LabelBestCost_->setText(FormatCost(bestCost_));
  LabelAverageCost_->setText(FormatCost(bestAverage_));
}

void TOptimisation::Finish(int32_t generation, double best) {
  indiCnt_->setText("%");
  setCursor(Qt::ArrowCursor);
  // A compact window has no OK step: it goes straight to the closing state and leaves the button
  // as it is.
  if (compact_) {
    Generation_->setText(QString::number(generation));
    state_ = kOptClosing;
    return;
  }
  // After a Stop the counter, graphs and best cost keep what the last Plot left; only the button
  // changes.
  if (state_ == kOptRunning) {
    Generation_->setText(QString::number(generation));
    averageGraph_->SetValue(generation, bestAverage_);
    bestGraph_->SetValue(generation, best);
    if (Better(best, bestCost_)) bestCost_ = best;
    LabelBestCost_->setText(FormatCost(bestCost_));
    update();
  }
  state_ = kOptStopped;
  ButtonAction_->setText("OK");
  ButtonAction_->setAccessibleName("OK");
  // ButtonClicked disabled the button on Stop. It must be enabled again here, or the window could
  // not be closed with OK.
  ButtonAction_->setEnabled(true);
}

// The first click only asks for a stop: StateReply answers Exit from then on, and the button stays
// disabled until Finish. The second click, on OK, hides the window and emits closed(). In the
// closing state a click does nothing.
void TOptimisation::ButtonClicked() {
  if (state_ == kOptRunning) {
    state_ = kOptStopped;
    ButtonAction_->setEnabled(false);
    setCursor(Qt::ArrowCursor);
  } else if (state_ == kOptStopped) {
    state_ = kOptClosing;
    hide();
    emit closed();
  }
}

QString TOptimisation::generationText() const {
  return Generation_->text();
}
QString TOptimisation::individualText() const {
  return indiCnt_->text();
}
QString TOptimisation::bestCostText() const {
  return LabelBestCost_ ? LabelBestCost_->text() : QString();
}
QString TOptimisation::bestAverageText() const {
  return LabelAverageCost_ ? LabelAverageCost_->text() : QString();
}

}  // namespace bremox::control
