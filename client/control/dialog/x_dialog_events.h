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

class TDialogEventQueue {
 public:
  struct Event {
    QPointer<QObject> sender;
    bool none;   // no widget: re-read all values
    bool check;  // the entry check
    bool commit;
    bremox::widgets::TEventFlags flags;  // as the widget raised them
    bool waitsBehindChanges;             // a text button's press
  };

  // `answer` is the dialog's answer to one event; a failed server call in it
  // is reported and the next event is taken. Leave reports are taken from a
  // fresh event of `context` (without one, at once).
  explicit TDialogEventQueue(std::function<void(const Event&)> answer, QObject* context = nullptr);

  // The sender that asks for the entry check alone.
  static QObject* CheckSender();
  // A widget's report: null re-reads every value, CheckSender() runs the
  // entry check. Answered at once unless an answer is under way.
  // Leave reports waiting are answered first, in their order.
  void Post(QObject* sender, bool commit);
  // A committed change reported as the focus leaves its widget: answered
  // from a fresh event, so the focus moves on first, or earlier, ahead of
  // the next report or page change (the button a click presses, the page a
  // tab click shows).
  void PostLeave(QObject* sender);
  // Answers the leave reports that wait now.
  void TakeLeaveReports();

 private:
  Event Make(QObject* sender, bool commit) const;
  void Answer(Event e);

  std::function<void(const Event&)> answer_;
  QObject* context_;
  std::deque<Event> queue_;
  std::deque<Event> leaving_;  // leave reports not answered yet
  bool busy_ = false;
};

}  // namespace bremox::control
