// A tab control of a dialog (control kind 16) and its pages. A page's Tag is
// its sheet number from the description; controls name their page by it.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QTabWidget>
#include <QVector>
#include <cstdint>
#include <string>

namespace bremox::control {

class TNewTabSheet : public QWidget {
  Q_OBJECT

 public:
  explicit TNewTabSheet(QWidget* parent) : QWidget(parent) {}

  int32_t tag = 0;
  bool obligatoryNotEnforced = false;
  bool invalidNotEnforced = false;
  std::string enterProcedure, leaveProcedure;
};

class TNewPageControl : public QTabWidget {
  Q_OBJECT

 public:
  explicit TNewPageControl(QWidget* parent);

  int32_t controlId = 0;
  // The control described right after it: its place in the tab order while
  // none of its pages holds a control.
  QPointer<QObject> describedNext;

  TNewTabSheet* page(int index) const { return qobject_cast<TNewTabSheet*>(widget(index)); }
  // The tab marker image of a page: 0 none, 1 invalid, 2 incomplete, 3 both.
  void SetMarker(int index, int state);
  int marker(int index) const;
  void setMarkerIcons(const QVector<QIcon>& icons) { icons_ = icons; }
  // The page shown now is the one a later change leaves: after changes made
  // while the control's signals were blocked (the description's own).
  void NoteShownPage();
  // While the page left by a person's change is announced: the page they
  // move to, which a refresh the announcement brings must not undo; else -1.
  int movingTo() const { return movingTo_; }

 signals:
  // The page being left, whatever changes the page: ahead of the change for
  // a click, else ahead of currentChanged's other receivers.
  void pageChanging(int leaving);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QVector<QIcon> icons_;
  int shown_ = -1;    // the page shown, which the next change leaves
  int clicked_ = -1;  // the page a click announced the change to
  int movingTo_ = -1;
};

// Turns every tab control between `part` and `top` to the page that holds
// it, the outermost first: a part on a page of a tab control that itself lies
// on a page not shown shows only when both turn.
void ShowPagesHolding(QWidget* part, QWidget* top);

}  // namespace bremox::control
