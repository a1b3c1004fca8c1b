// What the dialog's composite widgets share (number, array value, array list,
// logical list): a widget that stands where the description puts it and shows
// one of its parts at a time, filling it; the part shown takes the focus. The
// dialog places, shows, enables, sets the font of and moves such a widget as a
// whole; Qt's own state of the widget is the state asked for, and its parts
// follow it as children do. Each kind makes its own parts (only the one its
// mode needs, when first needed) and hands them here.
#pragma once

#include <QRect>
#include <QWidget>
#include <array>

#include "client/widgets/dialog_widget.h"

class QFont;

namespace bremox::widgets {

class TXComposite : public QWidget, public TDialogWidget {
  Q_OBJECT

 public:
  // Stands on `container` (the dialog's body or a tab page).
  explicit TXComposite(QWidget* container);

  // The part that takes the focus, made when first asked for: a description
  // cut short still has a part to show.
  virtual QWidget* PartInUse() const = 0;
  QWidget* FocusPart() const override { return PartInUse(); }

  // The designed bounds; the part is known once they come (they follow the
  // description's codes).
  void SetGeometry(int left, int top, int width, int height);
  // The designed bounds (not the height a drop-down takes).
  QRect geometry() const { return designed_; }
  void SetFont(const QFont& font);
  void SetParentControl(QWidget* parent);
  void SetVisible(bool on) { setVisible(on); }
  void SetEnabled(bool on) { setEnabled(on); }
  // As SetEnabled last set it, whatever the page it stands on.
  bool enabled() const { return isEnabledTo(parentWidget()); }
  bool IsShowing() const { return PartInUse()->isVisible(); }

  // The hints of its parts.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  // Shows `part` where the other stood, filling the widget, and gives it the
  // focus the other had; `made`: the kind has just made it. False when it is
  // the part shown already.
  bool ShowPart(QWidget* part, bool made);
  // The part shown; none before the first is made.
  QWidget* shownPart() const { return shown_; }
  // Puts the widget where Place says and its part over the whole of it, at
  // once: a widget not on screen yet hears of no resize before it shows.
  void Fit();
  // Puts the widget at its designed bounds; a drop-down keeps its own height.
  virtual void Place() { setGeometry(designed_); }
  // The bounds come after the description's codes: the part they ask for is
  // made with them, unless the kind makes it with its settings (a list).
  virtual bool PartWithBounds() const { return true; }
  // The parts go while the kind is whole: they report their loss of focus
  // to it. Called by the kinds' destructors.
  void DropParts();
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::array<QWidget*, 2> parts_{};
  QWidget* shown_ = nullptr;       // asked on every step of a refresh: kept, not read from Qt
  QRect designed_{0, 0, 100, 30};  // a new widget's size until the description gives bounds
};

}  // namespace bremox::widgets
