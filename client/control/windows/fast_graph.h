// A small line graph of up to 200 points that paints itself: the cost
// curves of the optimisation window. The y range runs from the smallest set
// value (at most 0) to the largest; only set points are drawn.
#pragma once

#include <QPoint>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace bremox::control {

class tFastGraph : public QWidget {
  Q_OBJECT

 public:
  static constexpr int32_t kMaxPoints = 200;

  explicit tFastGraph(QWidget* parent);

  // Out-of-range counts and points are reported and change nothing.
  void SetCount(int32_t count);
  void SetValue(int32_t point, double value);
  void Redraw() { update(); }

  int32_t count() const { return static_cast<int32_t>(values_.size()); }
  bool hasData() const { return hasData_; }
  // What a paint draws: the y range and the plotted positions of the set
  // points, in order (joined by lines from the second on).
  double smallest() const;
  double largest() const;
  std::vector<QPoint> PlotPoints() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Layout {
    double smallest, largest;
    int margin, textHeight, plotWidth, plotHeight;
  };
  Layout ComputeLayout() const;

  std::vector<double> values_;
  std::vector<bool> set_;
  bool hasData_ = false;
};

// A cost as the window shows it: fixed notation with 2 decimals, with the
// locale's decimal separator.
QString FormatCost(double value);

}  // namespace bremox::control
