// The progress window of an optimisation: generation and individual
// counters, the best cost and best average so far, and their two graphs,
// with Stop (which becomes OK when the optimisation finishes). A child of
// the control's page.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "client/control/base/client_action.h"

class QLabel;
class QPushButton;

namespace bremox::control {

class tFastGraph;

inline constexpr uint8_t kOptRunning = 0;
inline constexpr uint8_t kOptStopped = 1;  // stop requested, or finished
inline constexpr uint8_t kOptClosing = 2;

class TOptimisation : public QWidget {
  Q_OBJECT

 public:
  TOptimisation(QWidget* owner, int32_t generations, bool minimise, bool compact);

  void ShowText(const std::string& text);  // command 2
  void Plot(int32_t generation, double best, double average);
  void Finish(int32_t generation, double best);
  // The reply of command 2: by state.
  TAction StateReply() const { return state_ == kOptStopped ? TAction::Exit() : TAction::Ok(); }

  uint8_t state() const { return state_; }
  bool compact() const { return compact_; }
  double bestCost() const { return bestCost_; }
  double bestAverage() const { return bestAverage_; }
  QString generationText() const;
  QString individualText() const;
  QString bestCostText() const;
  QString bestAverageText() const;
  QPushButton* actionButton() const { return ButtonAction_; }
  tFastGraph* bestGraph() const { return bestGraph_; }
  tFastGraph* averageGraph() const { return averageGraph_; }

 signals:
  // The window closed (OK after the finish): message 1030.
  void closed();

 private:
  void ButtonClicked();
  bool Better(double candidate, double current) const;

  bool compact_, minimise_;
  uint8_t state_ = kOptRunning;
  double bestCost_, bestAverage_;
  QLabel *Generation_ = nullptr, *indiCnt_ = nullptr, *LabelBestCost_ = nullptr,
         *LabelAverageCost_ = nullptr;
  QPushButton* ButtonAction_ = nullptr;
  tFastGraph *bestGraph_ = nullptr, *averageGraph_ = nullptr;
};

}  // namespace bremox::control
