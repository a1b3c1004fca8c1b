// The small button control beside a date edit: either an up and a down
// button that repeat while held, or one button that drops a calendar down.
// The buttons never take the focus; a press hands it to the edit they serve.
#pragma once

#include <QPointer>
#include <QToolButton>
#include <QWidget>

namespace bremox::widgets {

// A tool button that clicks again while it is held: first after 400 ms,
// then every 100 ms.
class TTimerSpeedButton : public QToolButton {
  Q_OBJECT

 public:
  explicit TTimerSpeedButton(QWidget* parent);

  static constexpr int kFirstRepeatMs = 400;
  static constexpr int kRepeatMs = 100;
};

class TXDate : public QWidget {
  Q_OBJECT

 public:
  // `dropDown`: one button that opens the calendar; otherwise up and down.
  TXDate(QWidget* parent, bool dropDown);

  static constexpr int kWidth = 15;
  static constexpr int kHeight = 17;

  void SetFocusControl(QWidget* control) { focusControl_ = control; }
  bool dropDown() const { return dropButton_ != nullptr; }
  QToolButton* upButton() const { return upButton_; }
  QToolButton* downButton() const { return downButton_; }
  QToolButton* dropButton() const { return dropButton_; }

 signals:
  void upClick();
  void downClick();
  void dropDownClick();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Prepare(QToolButton* button);

  QToolButton* upButton_ = nullptr;
  QToolButton* downButton_ = nullptr;
  QToolButton* dropButton_ = nullptr;
  QPointer<QWidget> focusControl_;
};

}  // namespace bremox::widgets
