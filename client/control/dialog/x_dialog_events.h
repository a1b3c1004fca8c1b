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
  // is reported and the next event is taken.
  explicit TDialogEventQueue(std::function<void(const Event&)> answer);

  // The sender that asks for the entry check alone.
  static QObject* CheckSender();
  // A widget's report: null re-reads every value, CheckSender() runs the
  // entry check. Answered at once unless an answer is under way.
  void Post(QObject* sender, bool commit);

 private:
  std::function<void(const Event&)> answer_;
  std::deque<Event> queue_;
  bool busy_ = false;
};

}  // namespace bremox::control
