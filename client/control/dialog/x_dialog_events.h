// The order in which a dialog takes its widgets' reports. A report that
// arrives while another is being answered (a value written, a message
// shown) waits its turn, so that the dialog answers one report at a time.
#pragma once

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>

#include "client/widgets/dialog_widget.h"

namespace bremox::control {

// What a report asks the dialog for.
enum class TEventKind {
  kWidget,      // a widget's change or press
  kRefreshAll,  // no widget: every value is read again
  kEntryCheck,  // the entry check alone
};

class TDialogEventQueue {
 public:
  struct Event {
    QPointer<QObject> sender;  // the widget of a kWidget report
    TEventKind kind;
    bool commit;
    bremox::widgets::TEventFlags flags;  // as the widget raised them
    bool waitsBehindChanges;             // a text button's press
  };

  // `answer` is the dialog's answer to one event; a failed server call in it
  // is reported and the next event is taken. Leave reports are taken from a
  // fresh event of `context` (without one, at once).
  explicit TDialogEventQueue(std::function<void(const Event&)> answer, QObject* context = nullptr);

  // A widget's report (none re-reads every value). Answered at once unless
  // an answer is under way. Leave reports waiting are answered first, in
  // their order.
  void Post(QObject* sender, bool commit);
  // The dialog's own report: every value read again, or the entry check.
  void Post(TEventKind kind, bool commit);
  // A committed change reported as the focus leaves its widget: answered
  // from a fresh event, so the focus moves on first, or earlier, ahead of
  // the next report or page change (the button a click presses, the page a
  // tab click shows).
  void PostLeave(QObject* sender);
  // Answers the leave reports that wait now.
  void TakeLeaveReports();

 private:
  Event Make(QObject* sender, bool commit) const;
  void Take(Event e);
  void Answer(Event e);

  std::function<void(const Event&)> answer_;
  QObject* context_;
  std::deque<Event> queue_;
  std::deque<Event> leaving_;  // leave reports not answered yet
  bool busy_ = false;
};

}  // namespace bremox::control
