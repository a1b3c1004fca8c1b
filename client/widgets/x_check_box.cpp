/*
 * Keeps a check box in step with the server's values for its tied item and sends the user's clicks
 * back. A refresh hands names, selection, valid values and object flags to ApplyValueState, which
 * turns them into check state, text colour, enabled state and reason_. A click goes through
 * nextCheckState, which tests the target state against the validity the last refresh left and then
 * reports; both write paths send what GetValue makes of the check state. The shown colour is state
 * too: the popup's items depend on it.
 */
#include "client/widgets/x_check_box.h"

#include <QContextMenuEvent>
#include <QMenu>

#include "client/widgets/accessibility.h"
#include "client/widgets/dialog_server.h"
#include "client/widgets/focus_frame.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/system_colours.h"
#include "client/widgets/value_fields.h"

namespace bremox::widgets {

TXCheckBox::TXCheckBox(QWidget* parent) : QCheckBox(parent) {
  UseClearFocusFrame(this);
  setTristate(false);
  normalColour_ = shownColour_ = FromQColor(palette().color(QPalette::WindowText));
}

QMenu* TXCheckBox::Popup() {
  // Made when first asked for: most check boxes never show it.
  if (menu_) return menu_;
  // PreparePopup finds the items by position, so "Why Invalid?" must be added before "Make Valid".
  menu_ = new QMenu(this);
  menu_->setAccessibleName("Invalid value");
  QAction* why = menu_->addAction("Why Invalid?");
  why->setObjectName("WhyInvalid");
  connect(why, &QAction::triggered, this,
          [this] { emit whyInvalidRequested(logicalValue, tiedItem() + " - " + logicalValue); });
  QAction* make = menu_->addAction("Make Valid");
  make->setObjectName("MakeValid");
  connect(make, &QAction::triggered, this, [this] {
    // The flag is up only while Report runs; TakeEventFlags and IsMakingValid read it, so a
    // handler must ask before Report returns.
    makeValid_ = true;
    Report(this, true);
    makeValid_ = false;
  });
  return menu_;
}

void TXCheckBox::SetTextColour(uint32_t colour) {
  normalColour_ = colour;
  ShowTextColour(colour);
}

void TXCheckBox::ShowTextColour(uint32_t colour) {
  shownColour_ = colour;
  QPalette p = palette();
  p.setColor(QPalette::WindowText, ToQColor(colour));
  p.setColor(QPalette::ButtonText, ToQColor(colour));
  setPalette(p);
}

// A box without a caption keeps the name its dialog gave it (its label's).
void TXCheckBox::ShowCaption(const std::string& caption) {
  ShowButtonCaption(this, shownCaption_, caption, true);
}

// The state is set with setCheckState, which does not pass through nextCheckState, so a refresh
// reports no change of its own.
bool TXCheckBox::ApplyValueState(const std::string& names, const std::string& selection,
                                 const std::string& validValues, const TObjectFlags* flags) {
  reason_ = kReasonAcceptable;
  // Done once, before a validity colour is first shown: later, shownColour_ may be the grey or
  // invalid one and could not serve as the normal colour. A back colour set after the first call
  // has no effect.
  if (!coloursCaptured_) {
    coloursCaptured_ = true;
    if (backColour_ != 0xFFFFFFFF) {
      QPalette p = palette();
      p.setColor(QPalette::Window, ToQColor(backColour_));
      setPalette(p);
      setAutoFillBackground(true);
    }
    normalColour_ = shownColour_;
  }
  const bool threeState = isTristate();
  bool invalid = false, unselectable = false;
  std::vector<std::string> selected = ValueFields(selection);
  if (!logicalValue.empty()) {
    // The texts written are changes to a list selection, not whole values: for "Red", checked
    // gives "+[Red" and unchecked "-[Red".
    checkedText_ = "+[" + logicalValue;
    uncheckedText_ = "-[" + logicalValue;
    bool checked = false;
    for (const std::string& s : selected) checked |= s == logicalValue;
    setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    bool valid = HasValueField(validValues, logicalValue);
    // An invalid value that is selected stays enabled, so that it can be unchecked; one that is
    // not selected turns grey and takes clicks only with selectableGrey.
    if (!valid && checked) {
      ShowTextColour(kInvalidTextColour);
      setEnabled(true);
      invalid = true;
    } else if (!valid) {
      ShowTextColour(kUnselectableTextColour);
      setEnabled(selectableGrey);
      unselectable = true;
    } else {
      ShowTextColour(normalColour_);
      setEnabled(true);
    }
  } else {
    std::vector<std::string> values = ValueFields(names);
    checkedText_ = values.size() > 0 ? values[0] : std::string();
    uncheckedText_ = values.size() > 1 ? values[1] : std::string();
    std::string current = selected.empty() ? std::string() : selected[0];
    if (!current.empty() && current == checkedText_)
      setCheckState(Qt::Checked);
    else if (threeState && current != uncheckedText_)
      setCheckState(Qt::PartiallyChecked);
    else
      setCheckState(Qt::Unchecked);
    // A two-state box has no blank state, so an empty selection is judged as the unchecked value.
    // With names Yes and No, nothing selected and only Yes valid, the box shows unchecked and is
    // marked invalid for No.
    if (!threeState && current.empty()) current = uncheckedText_;
    // Whole names: "No" is not valid because "None" is.
    checkedValid_ = HasValueField(validValues, checkedText_);
    uncheckedValid_ = HasValueField(validValues, uncheckedText_);
    if (!current.empty() && !HasValueField(validValues, current)) {
      ShowTextColour(kInvalidTextColour);
      setEnabled(true);
      invalid = true;
    } else if ((!checkedValid_ || !uncheckedValid_) && !current.empty()) {
      // One barred state is enough to grey a two-state box. A three-state box keeps its colour and
      // stays enabled, leaving the refusal to nextCheckState.
      ShowTextColour(threeState ? normalColour_ : kUnselectableTextColour);
      setEnabled(selectableGrey || threeState);
      unselectable = true;
    } else {
      ShowTextColour(normalColour_);
      setEnabled(true);
    }
  }
  if (invalid) reason_ = kReasonInvalid;
  bool result = refreshedBefore_ || checkState() == Qt::Checked || threeState;
  refreshedBefore_ = true;
  if (objectFlags_ && flags) {
    setVisible(flags->isVisible);
    // The flag can only take away here: a box disabled above is not enabled by it.
    if (isEnabled()) setEnabled(flags->isEnabled);
    allowBlank_ = flags->allowBlank;
    allowInvalid_ = flags->allowInvalid;
    // For a marked box this replaces both the selectableGrey choice and the isEnabled flag; an
    // invalid one ends up enabled whatever they say.
    if (invalid || unselectable) setEnabled(allowInvalid_ || threeState || invalid);
    // Where the item allows invalid values, the entry check passes the box although its colour
    // still marks it.
    if (reason_ == kReasonInvalid && allowInvalid_) reason_ = kReasonAcceptable;
  }
  return result;
}

std::string TXCheckBox::GetValue() const {
  switch (checkState()) {
    case Qt::Checked:
      return checkedText_;
    case Qt::Unchecked:
      return uncheckedText_;
    default:
      return {};
  }
}

// Qt calls this for a click or the space key. A two-state box with a barred target returns before
// Report, so nothing is written; allowInvalid_ lifts the bar. A three-state box with both values
// barred goes to grayed.
void TXCheckBox::nextCheckState() {
  // Unchecked, grayed when the box has three states, checked, unchecked.
  Qt::CheckState next = Qt::Unchecked;
  if (checkState() == Qt::Unchecked)
    next = isTristate() ? Qt::PartiallyChecked : Qt::Checked;
  else if (checkState() == Qt::PartiallyChecked)
    next = Qt::Checked;
  if (next == Qt::Checked && !checkedValid_ && !allowInvalid_) {
    if (uncheckedValid_ || !isTristate()) return;  // stays unchecked, nothing reported
    next = Qt::PartiallyChecked;
  } else if (next == Qt::Unchecked && !uncheckedValid_ && !allowInvalid_) {
    if (checkedValid_ || !isTristate()) return;
    next = Qt::PartiallyChecked;
  }
  // Must come before Report, since GetValue reads the text from the check state.
  setCheckState(next);
  Report(this, true);
}

QMenu* TXCheckBox::PreparePopup() {
  QList<QAction*> items = Popup()->actions();
  bool marked = shownColour_ == kUnselectableTextColour || shownColour_ == kInvalidTextColour;
  bool why = itemType != 5 && marked;
  items[0]->setVisible(why);
  // Visible only when the first item is, so contextMenuEvent need test just that one.
  items[1]->setVisible(why && checkState() == Qt::Checked);
  return menu_;
}

void TXCheckBox::contextMenuEvent(QContextMenuEvent* event) {
  if (PreparePopup()->actions().first()->isVisible()) ShowPopupMenu(menu_, *event);
}

void TXCheckBox::RefreshCaption(TRefreshContext& context) {
  std::string caption = captionTemplate;
  if (context.server().ExpandEmbeddedString(caption) != 0) caption = captionTemplate;
  ShowCaption(caption);
}

// The dialog's side of the check box: its state from the item's values, its
// row of the entry check (no status line) and the value it writes.

void TXCheckBox::RefreshFromServer(TRefreshContext& context) {
  const std::string& item = tiedItem();
  if (item.empty()) return;
  const TRefreshContext::LogicalInfo& in = context.Info(item);
  if (!in.Usable()) return;
  TDialogServer& server = context.server();
  std::string names;
  // Up to here a failure leaves the box as it was; failing to read the flags only skips the flag
  // step.
  if (server.GetAttributeValues(item, false, names) != 0) return;
  std::string words;
  TObjectFlags flags;
  bool haveFlags = server.GetUSCdata(item, 8, words) == 0;
  if (haveFlags) flags = ReadObjectFlags(words);
  // The first refresh of an unchecked two-state box writes what it shows.
  if (!ApplyValueState(names, in.selection, in.valids, haveFlags ? &flags : nullptr))
    server.SetValue(item, QuoteForServer(GetValue()));
  // Last, because ApplyValueState may have enabled the box.
  if (context.LockedOut(item)) setEnabled(false);
}

std::optional<TEntryRow> TXCheckBox::CheckEntryRow(TRefreshContext&) {
  TEntryRow row;
  // The reason is the one from the last refresh; the server is not asked again.
  row.state = reason();
  row.ok = row.state == kReasonAcceptable;
  row.listed = false;
  row.line = TEntryRow::Line::kNone;
  return row;
}

std::optional<TSubmitted> TXCheckBox::SubmitValue(TDialogServer& server, bool makeValid, bool) {
  TSubmitted s;
  s.item = tiedItem();
  s.makeValid = makeValid;
  s.text = QuoteForServer(GetValue());
  s.status = server.SetValue(s.item, s.text);
  return s;
}

void TXCheckBox::WriteFinalValue(TDialogServer& server,
                                 const std::function<void(int16_t)>& report) {
  if (isEnabled() && !tiedItem().empty())
    report(server.SetValue(tiedItem(), QuoteForServer(GetValue())));
}

TNaming TXCheckBox::Naming() const {
  // A box with a caption is named by it.
  if (!text().remove('&').trimmed().isEmpty()) return {};
  auto* self = const_cast<TXCheckBox*>(this);
  return {self, {self}, tiedItem()};
}

}  // namespace bremox::widgets
