// The page inside the control's scroll area that the run's windows are
// placed on. It is never smaller than what its shown windows need, so the
// scroll area scrolls a dialog that is larger than the control instead of
// cutting it off. A dialog keeps its own size and sits in the middle of a
// larger page; any other window (a report, a configuration window) fills the
// page and follows its size.
#pragma once

#include <QSize>
#include <QWidget>

namespace bremox::control {

class TClientPage : public QWidget {
  Q_OBJECT
 public:
  explicit TClientPage(QWidget* parent = nullptr);
  // What the shown windows need at least: a dialog its size, another window
  // its minimum. Empty when no window is shown.
  QSize minimumSizeHint() const override;
  // What they would like: a dialog its size, another window its size hint.
  QSize sizeHint() const override;

 signals:
  // A window was shown on the page or hidden, or a dialog changed its size.
  void contentChanged();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Relayout();
  void ContentChanged();
};

}  // namespace bremox::control
