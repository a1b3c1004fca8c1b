/*
 * Draws a line graph from a list of values and a parallel list of flags telling which have been
 * set. SetCount sizes and clears both, SetValue fills one point, and each change asks for a
 * repaint. Painting works out the value range and label sizes afresh through ComputeLayout, which
 * PlotPoints shares, so that axes and curve use the same geometry.
 */
#include "client/control/windows/fast_graph.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "client/control/base/services.h"
#include "platform/locale_settings.h"
#include "platform/notifier.h"

namespace bremox::control {

QString FormatCost(double value) {
  QString text = QString::number(value, 'f', 2);
  const char separator = kq::platform::CurrentLocale().decimalSeparator;
  // QString::number writes a '.' whatever the locale and no group separators, so this replaces
  // just the decimal point.
  if (separator != '.') text.replace(QLatin1Char('.'), QLatin1Char(separator));
  return text;
}

tFastGraph::tFastGraph(QWidget* parent) : QWidget(parent) {
  setObjectName("tFastGraph");
  setAccessibleName("Graph");
}

void tFastGraph::SetCount(int32_t count) {
  if (count == this->count()) return;
  if (count < 0 || count > kMaxPoints) {
    ShowMessage(
        "Number of X values must be in range 0 <= numberVals <= " + std::to_string(kMaxPoints),
        "Graph", kq::platform::MB_OK);
    return;
  }
  values_.assign(count, 0.0);
  set_.assign(count, false);
  Redraw();
}

void tFastGraph::SetValue(int32_t point, double value) {
  if (point < 1 || point > count()) {
    ShowMessage("Index out of range", "Graph", kq::platform::MB_OK);
    return;
  }
  // The flag is tested as well because unset points hold 0.0; without it, a first value of 0 would
  // be dropped.
  if (set_[point - 1] && values_[point - 1] == value) return;
  values_[point - 1] = value;
  set_[point - 1] = true;
  hasData_ = true;
  Redraw();
}

double tFastGraph::smallest() const {
  double low = 1E51;
  for (int32_t i = 0; i < count(); ++i)
    if (set_[i]) low = std::min(low, values_[i]);
  // Values 3 and 5 give 0, while -2 and 5 give -2. With nothing set the result is also 0.
  return std::min(low, 0.0);  // positive costs are drawn from 0
}

double tFastGraph::largest() const {
  double high = -1E51;
  for (int32_t i = 0; i < count(); ++i)
    if (set_[i]) high = std::max(high, values_[i]);
  return high;
}

tFastGraph::Layout tFastGraph::ComputeLayout() const {
  Layout l;
  l.smallest = smallest();
  l.largest = largest();
  const QFontMetrics fm(font());
  // The added "0" leaves one digit's width of space beside the wider label.
  l.margin = std::max(fm.horizontalAdvance(FormatCost(l.largest) + "0"),
                      fm.horizontalAdvance(FormatCost(l.smallest) + "0"));
  l.textHeight = fm.boundingRect(QStringLiteral("-0.0")).height();
  l.plotWidth = width() - l.margin - 2;
  l.plotHeight = height() - l.textHeight - 2;
  return l;
}

std::vector<QPoint> tFastGraph::PlotPoints() const {
  std::vector<QPoint> points;
  if (!hasData_ || count() == 0) return points;
  const Layout l = ComputeLayout();
  const double xStep =
      count() == 1 ? l.plotWidth : static_cast<double>(l.plotWidth) / (count() - 1);
  // With no range to spread over, the scale of 0 puts the points on the bottom line.
  const double yScale = l.largest == l.smallest ? 0.0 : l.plotHeight / (l.largest - l.smallest);
  // Must match axisX in paintEvent. With a width of 300 and a margin of 40, plotWidth is 258 and
  // left 41, so the last point falls on 299, the rightmost pixel.
  const int left = width() - l.plotWidth - 1;
  for (int32_t i = 0; i < count(); ++i) {
    if (!set_[i]) continue;
    // Halves round to even, as the system's rounding does.
    const int x = static_cast<int>(std::nearbyint(i * xStep)) + left;
    // Screen y grows downwards, hence the subtraction: with plotHeight 80 and a range of 0 to 10,
    // the value 10 lands on 0 and 2.5 on 60.
    const int y =
        l.plotHeight - static_cast<int>(std::nearbyint((values_[i] - l.smallest) * yScale));
    points.emplace_back(x, y);
  }
  return points;
}

void tFastGraph::paintEvent(QPaintEvent*) {
  if (!hasData_) return;
  QPainter p(this);
  p.fillRect(rect(), parentWidget() ? parentWidget()->palette().window() : palette().window());
  p.setPen(palette().color(QPalette::WindowText));
  // Reached when the count returns to 0 after a value was set, since SetCount leaves hasData_
  // alone.
  if (count() == 0) {
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Graph"));
    return;
  }
  const Layout l = ComputeLayout();
  const QFontMetrics fm(font());
  // drawText takes the baseline, so the ascent is added to a label's top edge.
  p.drawText(0, fm.ascent(), FormatCost(l.largest));
  p.drawText(0, height() - 2 * l.textHeight + fm.ascent(), FormatCost(l.smallest));
  const int axisX = width() - l.plotWidth - 1;
  p.drawText(axisX, l.plotHeight + 2 + fm.ascent(), QStringLiteral("1"));
  const QString last = QString::number(count());
  p.drawText(width() - fm.horizontalAdvance(last), l.plotHeight + 2 + fm.ascent(), last);
  p.drawLine(axisX - 2, 0, axisX, 0);
  p.drawLine(axisX, 0, axisX, l.plotHeight + 3);
  p.drawLine(axisX - 2, l.plotHeight, width() - 1, l.plotHeight);
  p.drawLine(width() - 1, l.plotHeight, width() - 1, l.plotHeight + 2);
  const std::vector<QPoint> points = PlotPoints();
  // Unset points are missing from the list, so a line runs straight across a gap; a single point
  // draws no line.
  for (size_t i = 1; i < points.size(); ++i) p.drawLine(points[i - 1], points[i]);
}

}  // namespace bremox::control
