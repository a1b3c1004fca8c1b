// The event queue, which takes the widgets' reports in order, and the dialog
// window's answers to them: the value a change writes and hands to the run
// object as a dialog event, and the refresh of every widget from the server,
// all through the widget contract.
#include "client/control/dialog/x_dialog_events.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "client/control/base/services.h"
#include "client/control/dialog/x_dialog.h"
#include "client/widgets/wait_cursor.h"
#include "client/widgets/x_radio_button.h"

namespace bremox::control {

using namespace bremox::widgets;

TDialogEventQueue::TDialogEventQueue(std::function<void(const Event&)> answer, QObject* context)
    : answer_(std::move(answer)), context_(context) {}

TDialogEventQueue::Event TDialogEventQueue::Make(QObject* sender, bool commit) const {
  Event e{sender, sender ? TEventKind::kWidget : TEventKind::kRefreshAll, commit, {}, false};
  // The flags stand only while the widget reports: they are read now.
  if (auto* w = dynamic_cast<TDialogWidget*>(sender)) {
    e.flags = w->TakeEventFlags();
    e.waitsBehindChanges = w->WaitsBehindChanges();
  }
  return e;
}

void TDialogEventQueue::Post(QObject* sender, bool commit) {
  Take(Make(sender, commit));
}

void TDialogEventQueue::Post(TEventKind kind, bool commit) {
  Take(Event{nullptr, kind, commit, {}, false});
}

void TDialogEventQueue::Take(Event e) {
  TakeLeaveReports();
  Answer(std::move(e));
}

void TDialogEventQueue::PostLeave(QObject* sender) {
  if (std::none_of(leaving_.begin(), leaving_.end(),
                   [sender](const Event& e) { return e.sender == sender; }))
    leaving_.push_back(Make(sender, true));
  if (!context_) {
    TakeLeaveReports();
    return;
  }
  QMetaObject::invokeMethod(
      context_, [this] { TakeLeaveReports(); }, Qt::QueuedConnection);
}

void TDialogEventQueue::TakeLeaveReports() {
  while (!leaving_.empty()) {
    Event e = leaving_.front();
    leaving_.pop_front();
    if (e.sender) Answer(std::move(e));
  }
}

void TDialogEventQueue::Answer(Event e) {
  if (busy_) {
    // No cap: an event equal to a queued one folds into it; a change moves
    // ahead of a pending button press.
    const bool plain = !e.flags.accept && !e.flags.makeValid;
    for (const Event& q : queue_)
      if (q.sender == e.sender && q.kind == e.kind && q.commit == e.commit && plain &&
          !q.flags.accept && !q.flags.makeValid)
        return;
    queue_.push_back(e);
    size_t n = queue_.size();
    if (n >= 2 && queue_[n - 2].sender && queue_[n - 2].waitsBehindChanges)
      std::swap(queue_[n - 2], queue_[n - 1]);
    return;
  }
  busy_ = true;
  queue_.push_back(e);
  while (!queue_.empty()) {
    Event current = queue_.front();
    queue_.pop_front();
    GuardServerCall([&] { answer_(current); });
  }
  busy_ = false;
}

// The dialog's answers to the events.

void TXDialog::ProcessEvent(const TDialogEventQueue::Event& e) {
  auto* w = dynamic_cast<TDialogWidget*>(e.sender.data());
  if (e.kind == TEventKind::kWidget && !w) return;  // the widget is gone
  bool handled = true;
  int32_t reason = 0;
  if (e.kind == TEventKind::kEntryCheck) {
    CheckDialogEntries(false, reason);
  } else if (w && w->ButtonAction()) {
    handled = !DoButtonAction(e.sender);
  } else if (e.flags.accept) {
    if (CheckDialogEntries(true, reason) || e.flags.exitAnyway)
      handled = !CheckDialogExit();
    else
      ShowRefusal();  // Enter in a field asked for OK: say why it is refused
  }
  if (!handled || !e.commit || e.kind == TEventKind::kEntryCheck) return;
  std::optional<WaitCursor> wait;
  if (!controls_.empty()) wait.emplace();
  if (e.kind == TEventKind::kRefreshAll)
    RefreshControlValues();
  else
    SubmitControlValue(w, e.flags.makeValid);
}

std::vector<TXRadioButton*> TXDialog::RadioButtons() const {
  // Through Qt's class records: a cross-cast from the dialog's widget type
  // walks the whole class tree of every widget that is no radio button.
  std::vector<TXRadioButton*> radios;
  for (const ControlEntry& c : controls_)
    if (auto* r = qobject_cast<TXRadioButton*>(c.widget)) radios.push_back(r);
  return radios;
}

void TXDialog::SubmitControlValue(TDialogWidget* sender, bool makeValid) {
  std::optional<TSubmitted> written = sender->SubmitValue(*link_, makeValid, exit_.has_value());
  if (!written) return;
  const std::string& name = written->item;
  std::optional<TAction> action;
  if (written->makeValid) action = TAction::DialogEvent(name, true);
  if (written->status != 0)
    ShowMessage("Error: Setting Attribute!", caption_, kq::platform::MB_OK | MB_ICONWARNING);
  // A change committed after the exit went out (the focus leaving an edit
  // as OK is clicked) was written with all values: its exit code stands.
  if (exit_) return;
  // The server validates the change before it hears of it; when it answered
  // with anything but this dialog, the run has gone on without it.
  if (mode_ == kModeConstraint && !RunValidate()) return;
  if (!action && !name.empty()) action = TAction::DialogEvent(name, false);
  if (sender->HandsOverChange(action.has_value(), *written))
    Reply(TDialogHandOver{std::move(action)});
}

bool TXDialog::RunValidate() {
  return Reply(TDialogHandOver{TAction::Validate()}).resent;
}

void TXDialog::RecheckDialog() {
  // A dialog whose exit went out only waits to be released.
  if (exit_) return;
  // Page procedures owed from changes made while the dialog did not answer
  // (a SETFOCUS onto another page, a page left while a window of its leave
  // procedure was up) go out now, in order, while the server shows this
  // dialog again after each.
  while (!owedProcedures_.empty()) {
    const std::string procedure = owedProcedures_.front();
    owedProcedures_.pop_front();
    const TDialogReplyOutcome outcome = HandOverProcedure(procedure);
    if (outcome.passed) {
      owedProcedures_.push_front(procedure);  // still not answering
      break;
    }
    // Answered with another window: this dialog's stop has passed.
    if (!outcome.resent) {
      owedProcedures_.clear();
      return;
    }
  }
  events_.Post(TEventKind::kRefreshAll, true);
  events_.Post(TEventKind::kEntryCheck, true);
}

void TXDialog::RefreshControlValues() {
  if (mode_ == kModeConstraint) RunValidate();
  if (runItemProcedures_) {
    const std::vector<std::string>& items = reader_.itemList();
    std::string item;  // one buffer for every item's name
    for (size_t i = 1; i < items.size(); ++i) {
      double value = 0;
      item.assign(items[i], 0, items[i].rfind(','));
      link_->DoProcedure(item, 2, value);
    }
  }
  // By index: a control the server's answers add meanwhile leaves the walk sound.
  const std::vector<TDialogWidget*>& widgets = Widgets();
  TRefreshContext context(*link_, widgets, mode_ == kModeSingle, askedItem_, &refreshed_);
  // Each obligation is read while its widget is in hand: naming the controls
  // afterwards then need not visit every widget again.
  required_.assign(widgets.size(), 0);
  for (size_t i = widgets.size(); i-- > 0;) {
    widgets[i]->RefreshFromServer(context);
    required_[i] = widgets[i]->IsObligatory();
  }
  RefreshCaption();
  for (size_t i = widgets.size(); i-- > 0;) widgets[i]->RefreshCaption(context);
  RefreshPictures(context);
  NameControls(&required_);
}

}  // namespace bremox::control
