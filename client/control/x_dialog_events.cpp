// The dialog window's events: the queue of widget reports, the value written
// to the server and handed to the run object as a dialog event, the refresh
// of every widget from the server, and the entry check with its markers and
// status text.
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QTabBar>
#include <cmath>
#include <map>

#include "client/control/entry_status.h"
#include "client/control/new_page_control.h"
#include "client/control/services.h"
#include "client/control/string_routines.h"
#include "client/control/x_dialog.h"
#include "client/widgets/i_button.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/value_fields.h"
#include "client/widgets/wait_cursor.h"
#include "client/widgets/x_array_list.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_check_box.h"
#include "client/widgets/x_date_edit.h"
#include "client/widgets/x_grid.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_logical.h"
#include "client/widgets/x_new_grid.h"
#include "client/widgets/x_numeric.h"
#include "client/widgets/x_radio_button.h"
#include "client/widgets/x_usc.h"

namespace bremox::control {

using namespace bremox::widgets;

// The address of this one static object stands for a request to check entries. HandleControlEvent
// therefore knows three senders: a widget for its own report, nullptr for a refresh of every
// widget, and this object for the entry check.
QObject* TXDialog::CheckSender() {
  static QObject sentinel;
  return &sentinel;
}

// A report that arrives while another is being processed is only queued; the outermost call works
// it off in its loop. A caller inside an event must not expect the work to be done on return.
void TXDialog::HandleControlEvent(QObject* sender, bool commit) {
  QueuedEvent e{sender, sender == nullptr, sender == CheckSender(), commit, {}, false};
  if (e.check) e.sender = nullptr;
  // The flags stand only while the widget reports: they are read now.
  if (auto* w = dynamic_cast<TDialogWidget*>(sender)) {
    e.flags = w->TakeEventFlags();
    e.waitsBehindChanges = w->WaitsBehindChanges();
  }
  if (eventBusy_) {
    // No cap: an event equal to a queued one folds into it; a change moves
    // ahead of a pending button press.
    const bool plain = !e.flags.accept && !e.flags.makeValid;
    // Events carrying accept or makeValid are neither folded away nor used to fold others, so each
    // gets its own run.
    for (const QueuedEvent& q : queue_)
      if (q.sender == e.sender && q.none == e.none && q.check == e.check && q.commit == e.commit &&
          plain && !q.flags.accept && !q.flags.makeValid)
        return;
    queue_.push_back(e);
    // Only the last two places trade: with [edit, press] queued, a new change gives [edit, change,
    // press].
    size_t n = queue_.size();
    if (n >= 2 && queue_[n - 2].sender && queue_[n - 2].waitsBehindChanges)
      std::swap(queue_[n - 2], queue_[n - 1]);
    return;
  }
  eventBusy_ = true;
  queue_.push_back(e);
  while (!queue_.empty()) {
    // Copied and popped before the run, because processing may queue further events and reorder
    // the queue.
    QueuedEvent current = queue_.front();
    queue_.pop_front();
    GuardServerCall([&] { ProcessEvent(current); });
    busy_ = false;
  }
  eventBusy_ = false;
}

void TXDialog::ProcessEvent(const QueuedEvent& e) {
  auto* w = dynamic_cast<TDialogWidget*>(e.sender.data());
  if (!e.none && !e.check && !w) return;  // the widget is gone
  bool handled = true;
  int32_t reason = 0;
  if (e.check) {
    CheckDialogEntries(false, reason);
  } else if (w && w->ButtonAction()) {
    // DoButtonAction returns true only when the exit went through. The press then counts as not
    // handled here and no value is submitted, since the exit has already written them all.
    handled = !DoButtonAction(e.sender);
  } else if (e.flags.accept) {
    if (CheckDialogEntries(true, reason) || e.flags.exitAnyway) handled = !CheckDialogExit();
  }
  if (!handled || !e.commit || e.check) return;
  std::optional<WaitCursor> wait;
  if (!controls_.empty()) {
    busy_ = true;
    wait.emplace();
  }
  // A null sender needs commit as well: without it the return above ends the event before this
  // refresh.
  if (e.none)
    RefreshControlValues();
  else
    SubmitControlValue(w, e.flags.makeValid);
}

std::vector<TDialogWidget*> TXDialog::Widgets() const {
  std::vector<TDialogWidget*> all;
  all.reserve(controls_.size());
  for (const ControlEntry& c : controls_) all.push_back(c.dialogWidget);
  return all;
}

std::vector<TXRadioButton*> TXDialog::RadioButtons() const {
  return TXRadioButton::Of(Widgets());
}

void TXDialog::SubmitControlValue(TDialogWidget* sender, bool makeValid) {
  pendingAction_.clear();
  // The last argument tells the widget that the dialog is closed or leaving. An empty result ends
  // the submission with no pending action.
  std::optional<TSubmitted> written = sender->SubmitValue(*link_, makeValid, !open_ || exiting_);
  if (!written) return;
  const std::string& name = written->item;
  // For an item A.B this gives "ACTION=DLGEVENT,A.B,4"; without makeValid the same text ending in
  // 3 is set further down.
  if (written->makeValid) pendingAction_ = "ACTION=DLGEVENT," + name + ",4";
  if (written->status != 0)
    ShowMessage("Error: Setting Attribute!", caption_, kq::platform::MB_OK | MB_ICONWARNING);
  // A change committed after the exit went out (the focus leaving an edit
  // as OK is clicked) was written with all values: its exit code stands.
  if (exitHandedOver_) return;
  // The server validates the change before it hears of it; when it answered
  // with anything but this dialog, the run has gone on without it.
  if (mode_ == kModeConstraint && !RunValidate()) return;
  // With this code PostClosed leaves exitHandedOver_ unset, so the dialog can hand over later
  // changes and still exit.
  exitCode_ = kExitStoredAction;
  if (pendingAction_.empty() && !name.empty()) pendingAction_ = "ACTION=DLGEVENT," + name + ",3";
  if (sender->HandsOverChange(!pendingAction_.empty(), *written)) PostClosed();
}

// Hands a validate request to the runner and returns whether the answer was this dialog again. The
// answer must reach TakeValidateAnswer before PostClosed returns, because validating_ falls right
// after it. Once the exit has gone out, PostClosed emits nothing and the result is false.
bool TXDialog::RunValidate() {
  // The hand-over borrows the exit code and the pending action: the change
  // or refresh that asks goes on with its own.
  const int32_t code = exitCode_;
  const std::string pending = pendingAction_;
  validating_ = true;
  validated_ = false;
  exitCode_ = kExitStoredAction;
  pendingAction_ = "ACTION=VALIDATE";
  PostClosed();
  validating_ = false;
  exitCode_ = code;
  pendingAction_ = pending;
  return validated_;
}

bool TXDialog::TakeValidateAnswer() {
  if (!validating_) return false;
  validated_ = true;
  return true;
}

// The refresh is queued or run before the check, so the markers are worked out from refreshed
// values. During another event both wait in the queue, where equal ones fold.
void TXDialog::RecheckDialog() {
  // A dialog whose exit went out only waits to be released.
  if (exitHandedOver_) return;
  HandleControlEvent(nullptr, true);
  HandleControlEvent(CheckSender(), true);
}

void TXDialog::RefreshControlValues() {
  // The result is ignored: unlike a submitted change, a refresh goes on whatever the server
  // answered.
  if (mode_ == kModeConstraint) RunValidate();
  if (runItemProcedures_) {
    for (size_t i = 1; i < itemList_.size(); ++i) {
      double value = 0;
      // Entry 0 of the list is skipped, and the last comma field is cut off: "A.B,7" becomes
      // "A.B", while a text without a comma stays whole.
      std::string item = itemList_[i].substr(0, itemList_[i].rfind(','));
      server_.DoProcedure(item, 2, value);
    }
  }
  const std::vector<TDialogWidget*> widgets = Widgets();
  TRefreshContext context(*link_, widgets, mode_ == kModeSingle, askedItem_);
  // All values are read before the first caption is refreshed, and both passes share one context.
  // The pictures and names follow last.
  for (auto it = widgets.rbegin(); it != widgets.rend(); ++it) (*it)->RefreshFromServer(context);
  RefreshCaption();
  for (auto it = widgets.rbegin(); it != widgets.rend(); ++it) (*it)->RefreshCaption(context);
  RefreshPictures(context);
  NameControls();
}

// Climbs from the widget's focus part towards the dialog, so with nested tabs the innermost sheet
// is returned. A widget without a focus part belongs to no page.
TNewTabSheet* TXDialog::PageOf(const TDialogWidget* widget) const {
  QWidget* part = widget ? widget->FocusPart() : nullptr;
  for (QWidget* p = part ? part->parentWidget() : nullptr; p && p != this; p = p->parentWidget())
    if (auto* page = qobject_cast<TNewTabSheet*>(p)) return page;
  return nullptr;
}

int32_t TXDialog::tabMarker(int32_t tag) const {
  return tag > 0 && tag < static_cast<int32_t>(tabMarkers_.size()) ? tabMarkers_[tag] : 0;
}

void TXDialog::MarkTabPage(QWidget* parent, int32_t state) {
  auto* page = qobject_cast<TNewTabSheet*>(parent);
  if (!page || page->tag <= 0 || page->tag >= static_cast<int32_t>(tabMarkers_.size())) return;
  auto* control = qobject_cast<TNewPageControl*>(page->parentWidget()->parentWidget());
  if (control && !control->isTabVisible(control->indexOf(page))) return;
  // State 1 means invalid, 2 incomplete and 3 both. A page that does not enforce one kind drops
  // that part: 3 becomes 1 when obligatory entries are not enforced, and then 0 when invalid ones
  // are not either.
  if (page->obligatoryNotEnforced) state = state == 2 ? 0 : (state == 3 ? 1 : state);
  if (page->invalidNotEnforced) state = state == 1 ? 0 : (state == 3 ? 2 : state);
  int32_t& marker = tabMarkers_[page->tag];
  // Different faults on one page add up: 1 and 2 give 3, and a marker of 3 stays.
  if (marker == 0)
    marker = state;
  else if ((marker == 1 && state == 2) || (marker == 2 && state == 1))
    marker = 3;
}

void TXDialog::SetItemFirstValue(const std::string& item) {
  std::string values;
  if (item.empty() || server_.GetAttributeValues(item, false, values) != 0) return;
  server_.SetValue(item, QuoteForServer(ReadReplyString(values)));
}

void TXDialog::SetItemSecondValue(const std::string& item) {
  std::string values;
  if (item.empty() || server_.GetAttributeValues(item, false, values) != 0) return;
  // The first read takes the first string off the reply, so the next one yields the second value.
  ReadReplyString(values);
  server_.SetValue(item, QuoteForServer(ReadReplyString(values)));
}

// Checks the widgets in order, sends the status text to the server and returns whether none of
// them holds the dialog. The combined fault goes out in reason, which can be nonzero although the
// result is true, as when only unasked items fail in single mode.
bool TXDialog::CheckDialogEntries(bool focusFirst, int32_t& reason) {
  std::vector<std::string> lines;
  reasonCodes_.clear();
  reason = 0;
  TDialogWidget* failing = nullptr;
  for (size_t i = 1; i < tabMarkers_.size(); ++i) tabMarkers_[i] = 0;
  const std::vector<TDialogWidget*> widgets = Widgets();
  TRefreshContext context(*link_, widgets, mode_ == kModeSingle, askedItem_);
  for (TDialogWidget* w : widgets) {
    std::optional<TEntryRow> row = w->CheckEntryRow(context);
    if (!row) continue;
    TNewTabSheet* page = PageOf(w);
    int32_t wasReason = reason;
    bool ok = row->ok;
    const std::string& item = w->tiedItem();
    if (!ok) {
      reason = Combine(reason, row->state);
      MarkTabPage(page, row->state);
      if (row->listed) reasonCodes_.push_back(row->state);
    }
    if (row->line == TEntryRow::Line::kOwn) {
      auto [complete, valid] = StatusFlags(row->state, row->obligatory);
      lines.push_back(Line(item, complete, valid));
    } else if (row->line == TEntryRow::Line::kRunning) {
      // A running line shows the faults combined up to this widget, before a page's exemption
      // below can take the latest one back.
      auto [complete, valid] = StatusFlags(reason, row->obligatory);
      lines.push_back(Line(item, complete, valid));
    }
    // On a page that does not enforce obligatory entries, a step from 0 to 2 or from 1 to 3 is
    // undone and the widget passes. Its code stays in reasonCodes_, so the dialog's own status
    // line still reports it.
    if (page && page->obligatoryNotEnforced &&
        ((wasReason == 0 && reason == 2) || (wasReason == 1 && reason == 3))) {
      reason = wasReason;
      ok = true;
    }
    if (page && page->invalidNotEnforced &&
        ((wasReason == 0 && reason == 1) || (wasReason == 2 && reason == 3))) {
      reason = wasReason;
      ok = true;
    }
    bool asked = mode_ == kModeSingle && item == askedItem_;
    // In single mode only the asked item can hold the dialog, and the loop ends there: later
    // widgets add neither a line nor a marker.
    if (mode_ == kModeSingle && !asked) ok = true;
    if (!ok && !failing) failing = w;
    if (asked) break;
  }
  // The tab sheets, together and one by one.
  int complete = 1, valid = 1;
  for (size_t i = 1; i < tabMarkers_.size(); ++i) {
    if (tabMarkers_[i] == 1 || tabMarkers_[i] == 3) valid = 0;
    if (tabMarkers_[i] == 2 || tabMarkers_[i] == 3) complete = 0;
  }
  lines.push_back(Line("TabSheet", complete, valid));
  std::string tabLines;
  for (size_t tag = 1; tag < tabMarkers_.size(); ++tag) {
    for (TNewPageControl* control : pageControls_) {
      for (int i = 0; i < control->count(); ++i) {
        TNewTabSheet* page = control->page(i);
        if (!page || page->tag != static_cast<int32_t>(tag)) continue;
        int32_t m = tabMarkers_[tag];
        int c = (m == 2 || m == 3) ? 0 : 1, v = (m == 1 || m == 3) ? 0 : 1;
        // Every shown tab wears its page's marker; SHOWMARKERS is the lists' own.
        if (!control->isTabVisible(i)) {
          c = v = -1;
        } else {
          control->SetMarker(i, m);
        }
        // Sheets are numbered from 1 in the text, so index 0 appears as "TabSheets[1]". A hidden
        // tab is reported with -1 for both flags.
        tabLines += Line(name_ + "." + std::to_string(control->controlId) + ".TabSheets[" +
                             std::to_string(i + 1) + "]",
                         c, v) +
                    "\r\n";
      }
      tabLines += "\r\n";
    }
  }
  if (focusFirst && failing) {
    if (QWidget* part = failing->FocusPart()) {
      // The page is brought to the front before the focus call, since a widget on a hidden page
      // cannot take the keyboard. focusWindow_ is kept for ExitProcAnswer, which returns there
      // when the dialog must stay.
      if (TNewTabSheet* page = PageOf(failing))
        if (auto* control = qobject_cast<TNewPageControl*>(page->parentWidget()->parentWidget()))
          control->setCurrentWidget(page);
      if (failing->FocusedOnFailure()) {
        part->setFocus(Qt::OtherFocusReason);
        focusWindow_ = part;
      }
      part->update();
    }
  }
  complete = 1;
  valid = 1;
  for (int32_t r : reasonCodes_) {
    if (r == 1 || r == 3) valid = 0;
    if (r == 2 || r == 3) complete = 0;
  }
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  text += tabLines;
  text += Line(name_, complete, valid);
  if (okButton_ || okImageButton_) {
    const TButtonAction& a = okButton_ ? okButton_->action : okImageButton_->action;
    // The first value of an attribute marks its fault as present, the second as absent. Reason 2
    // thus sets incompleteAtt to its first value and invalidAtt to its second.
    if (reason == 2) {
      SetItemFirstValue(a.incompleteAtt);
      SetItemSecondValue(a.invalidAtt);
    } else if (reason == 1) {
      SetItemFirstValue(a.invalidAtt);
      SetItemSecondValue(a.incompleteAtt);
    } else if (reason == 3) {
      SetItemFirstValue(a.invalidAtt);
      SetItemFirstValue(a.incompleteAtt);
    } else {
      SetItemSecondValue(a.invalidAtt);
      SetItemSecondValue(a.incompleteAtt);
    }
  }
  server_.SetSelectionStatusData(text);
  return failing == nullptr;
}

}  // namespace bremox::control
