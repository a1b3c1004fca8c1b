#include "client/widgets/x_radio_button.h"

#include <unordered_map>

#include "client/widgets/accessibility.h"
#include "client/widgets/dialog_server.h"
#include "client/widgets/focus_frame.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/value_fields.h"

namespace bremox::widgets {

namespace {

// Counts the buttons made, freed and tied to another item: a group worked out
// before the last of these may be stale.
uint64_t groupsMadeAt = 0;

}  // namespace

struct TXRadioButton::TGroup {
  uint64_t madeAt = 0;
  std::vector<TXRadioButton*> buttons;
};

TXRadioButton::TXRadioButton(QWidget* parent) : QRadioButton(parent) {
  UseClearFocusFrame(this);
  ++groupsMadeAt;
  setAutoExclusive(false);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (!report_) return;
    report_ = false;
    Report(this, true);
  });
}

TXRadioButton::~TXRadioButton() {
  ++groupsMadeAt;
}

void TXRadioButton::SetTiedItem(const std::string& item) {
  if (item != tiedItem()) ++groupsMadeAt;
  TDialogWidget::SetTiedItem(item);
}

const std::vector<TXRadioButton*>& TXRadioButton::Group(
    const std::vector<TDialogWidget*>& all) const {
  if (group_ && group_->madeAt == groupsMadeAt) return group_->buttons;
  std::unordered_map<std::string, std::shared_ptr<TGroup>> groups;
  for (TXRadioButton* r : Of(all)) {
    std::shared_ptr<TGroup>& g = groups[r->tiedItem()];
    if (!g) g = std::make_shared<TGroup>(TGroup{groupsMadeAt, {}});
    g->buttons.push_back(r);
    r->group_ = g;
  }
  // A button that is not among `all` has no group there.
  if (!group_ || group_->madeAt != groupsMadeAt)
    group_ = std::make_shared<TGroup>(TGroup{groupsMadeAt, {}});
  return group_->buttons;
}

void TXRadioButton::nextCheckState() {
  // A click on a hidden page's button, or on the checked one, does nothing.
  if (!onActivePage_ || isChecked()) return;
  setChecked(true);
  report_ = true;
}

void TXRadioButton::ShowCaption(const std::string& caption) {
  ShowButtonCaption(this, shownCaption_, caption);
}

void TXRadioButton::ApplyValueState(const std::string& validValues, const std::string& selection) {
  // The texts are read again only when they or the value changed.
  if (!read_ || read_->valids != validValues || read_->selection != selection ||
      read_->value != value)
    read_ = ValueState{validValues, selection, value, HasValueField(validValues, value),
                       !selection.empty() && FirstValueField(selection) == value};
  // Qt's setters work through the widget's state even when it stays: each
  // is called only when the state it sets is not the state Qt has.
  const bool enable = read_->valid && !locked;
  // An enabled button is not held disabled itself; a disabled one may be
  // disabled by its parent alone, and is then disabled itself.
  if (isEnabled() != enable || (!enable && !testAttribute(Qt::WA_ForceDisabled)))
    setEnabled(enable);
  const bool on = read_->chosen;
  if (isChecked() != on) setChecked(on);
  const Qt::FocusPolicy policy = on ? Qt::StrongFocus : Qt::ClickFocus;
  if (focusPolicy() != policy) setFocusPolicy(policy);
}

void TXRadioButton::ApplyUSCFlags(const TObjectFlags& flags) {
  setVisible(flags.isVisible);
  // Only a change: enabling an enabled button would still walk Qt's state.
  if (isEnabled() && !flags.isEnabled) setEnabled(false);
  obligatory = flags.allowBlank ? 0 : 1;
}

std::string TXRadioButton::GroupValue(const std::vector<TXRadioButton*>& all,
                                      const std::string& item) {
  for (const TXRadioButton* b : all)
    if (b->tiedItem() == item && b->isChecked()) return b->value;
  return {};
}

bool TXRadioButton::GroupCheckEntry(const std::vector<TXRadioButton*>& all,
                                    const TXRadioButton* one) {
  if (one->obligatory == 0) return true;
  for (const TXRadioButton* b : all)
    if (b->tiedItem() == one->tiedItem() && b->isChecked()) return true;
  return false;
}

namespace {

bool Reachable(const TXRadioButton* b) {
  return b->isVisible() && b->isEnabled();
}

}  // namespace

TXRadioButton* TXRadioButton::GroupStop(const std::vector<TXRadioButton*>& all,
                                        const std::string& item) {
  TXRadioButton* first = nullptr;
  for (TXRadioButton* b : all) {
    if (b->tiedItem() != item || !Reachable(b)) continue;
    if (b->isChecked()) return b;
    if (!first) first = b;
  }
  return first;
}

TXRadioButton* TXRadioButton::Neighbour(const std::vector<TXRadioButton*>& all,
                                        const TXRadioButton* from, bool next) {
  std::vector<TXRadioButton*> group;
  int at = -1;
  for (TXRadioButton* b : all) {
    if (b->tiedItem() != from->tiedItem() || !(b == from || Reachable(b))) continue;
    if (b == from) at = static_cast<int>(group.size());
    group.push_back(b);
  }
  if (at < 0) return nullptr;
  const int n = static_cast<int>(group.size());
  return group[(at + (next ? 1 : n - 1)) % n];
}

void TXRadioButton::RefreshCaption(TRefreshContext& context) {
  std::string caption = captionTemplate;
  if (context.server().ExpandEmbeddedString(caption) != 0) caption = captionTemplate;
  ShowCaption(caption);
}

// The dialog's side of the radio button: the group's state from the item, the
// group's row of the entry check, and the value of the button chosen.

std::vector<TXRadioButton*> TXRadioButton::Of(const std::vector<TDialogWidget*>& all) {
  std::vector<TXRadioButton*> radios;
  for (TDialogWidget* w : all)
    if (auto* r = dynamic_cast<TXRadioButton*>(w)) radios.push_back(r);
  return radios;
}

void TXRadioButton::RefreshFromServer(TRefreshContext& context) {
  if (tiedItem().empty()) return;
  const TRefreshContext::LogicalInfo& in = context.Info(tiedItem());
  if (!in.Usable()) return;
  ApplyValueState(in.valids, in.selection);
  const TRefreshContext::FlagWords& f = context.ObjectFlags(tiedItem());
  if (f.status == 0) ApplyUSCFlags(ReadObjectFlags(f.words));
}

std::optional<TEntryRow> TXRadioButton::CheckEntryRow(TRefreshContext& context) {
  TEntryRow row;
  row.ok = GroupCheckEntry(Group(context.widgets()), this);
  row.state = row.ok ? 0 : 2;  // nothing chosen in an obligatory group
  row.line = TEntryRow::Line::kRunning;
  row.obligatory = obligatory != 0;
  return row;
}

std::optional<TSubmitted> TXRadioButton::SubmitValue(TDialogServer& server, bool, bool) {
  TSubmitted s;
  s.item = tiedItem();
  s.text = QuoteForServer(value);
  s.status = server.SetValue(s.item, s.text);
  return s;
}

void TXRadioButton::WriteFinalValue(TDialogServer& server,
                                    const std::function<void(int16_t)>& report) {
  // One value per group: the checked button's.
  if (isEnabled() && isChecked()) report(server.SetValue(tiedItem(), QuoteForServer(value)));
}

bool TXRadioButton::ArrowKey(bool next, const std::vector<TDialogWidget*>& all) {
  TXRadioButton* to = Neighbour(Group(all), this, next);
  if (!to) return true;
  if (to != this) to->setFocus(Qt::OtherFocusReason);
  if (!to->isChecked()) to->click();  // chosen as a click chooses it
  return true;
}

QWidget* TXRadioButton::TabStop(const std::vector<TDialogWidget*>& all) const {
  const TXRadioButton* stop = GroupStop(Group(all), tiedItem());
  return stop == this ? const_cast<TXRadioButton*>(this) : nullptr;
}

}  // namespace bremox::widgets
