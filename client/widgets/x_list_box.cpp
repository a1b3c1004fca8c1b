#include "client/widgets/x_list_box.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <map>
#include <utility>

#include "client/widgets/accessibility.h"
#include "client/widgets/dialog_widget.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/validity_delegate.h"
#include "client/widgets/value_fields.h"

namespace bremox::widgets {

TXListBox::TXListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new TValidityDelegate(this, false));
  // Qt never changes the selection by itself: the click rules do.
  setSelectionMode(QAbstractItemView::MultiSelection);
  setUniformItemSizes(true);
  setEnabled(false);
  popup_ = new QMenu(this);
  popup_->setAccessibleName("Invalid value");
  whyInvalid_ = popup_->addAction("Why Invalid?");
  makeValidAction_ = popup_->addAction("Make Valid");
  connect(whyInvalid_, &QAction::triggered, this, [this] {
    if (popupRow_ >= 0 && popupRow_ < static_cast<int>(entries_.size()))
      emit whyInvalidRequested(ToQString(entries_[popupRow_].name),
                               ToQString(entries_[popupRow_].status.Key));
  });
  connect(makeValidAction_, &QAction::triggered, this, [this] {
    makeValid_ = true;
    Changed();
    makeValid_ = false;
  });
}

void TXListBox::setMax(int32_t v) {
  max_ = v;
}

void TXListBox::setExcludeMode(int mode) {
  excludeMode_ = mode;
  Sync();
}

bool TXListBox::AddValue(const std::string& name, const std::string& text, int32_t position,
                         bool valid, bool excluded) {
  int row = RowOf(name);
  if (row < 0) {
    if (excludeMode_ == kExcludeHide && !valid) return false;
    TListEntry e;
    e.name = name;
    e.status.Key = text;
    e.status.Valid = valid;
    e.status.ExcludeNonSel = excluded;
    e.status.Index = position - 1;
    entries_.push_back(std::move(e));
    Sync();
    return true;
  }
  TSelectStatus& s = entries_[row].status;
  if (s.Key != text) {
    s.Key = text;
    s.Valid = valid;
  } else if (s.Valid != valid) {
    s.Valid = valid;
  } else {
    return false;
  }
  Sync();
  return true;
}

bool TXListBox::KeepOnly(const std::vector<std::string>& names) {
  bool visited = !entries_.empty();
  const std::string was = CurrentName();
  std::erase_if(entries_, [&](const TListEntry& e) {
    return std::find(names.begin(), names.end(), e.name) == names.end();
  });
  Sync();
  PlaceCurrentRow(was);
  return visited;
}

void TXListBox::SortValues() {
  if (!sortInvalid_ || entries_.empty()) return;
  const std::string was = CurrentName();
  // Sorting orders the rows only: the user's selection never changes here.
  if (!multiSelect()) {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const TListEntry& a, const TListEntry& b) {
                       if (a.Refused() != b.Refused()) return !a.Refused();
                       return a.status.Index < b.status.Index;
                     });
  } else {
    auto cls = [](const TListEntry& e) {
      if (!e.status.Valid) return 2;
      return e.status.ExcludeNonSel ? 1 : 0;
    };
    std::stable_sort(entries_.begin(), entries_.end(),
                     [&](const TListEntry& a, const TListEntry& b) {
                       if (cls(a) != cls(b)) return cls(a) < cls(b);
                       return a.status.Index < b.status.Index;
                     });
  }
  Sync();
  PlaceCurrentRow(was);
}

void TXListBox::ApplySelection(const std::string& selection) {
  const std::string was = CurrentName();
  std::vector<std::string> fields = ValueFields(selection);
  if (multiSelect()) {
    for (TListEntry& e : entries_) {
      bool named = std::find(fields.begin(), fields.end(), e.name) != fields.end();
      if (!named) {
        e.selected = false;
        continue;
      }
      if (firstLoad_) e.status.ExcludeNonSel = false;
      if (!e.selected && (excludeMode_ != kExcludeUnselectable || e.status.Valid))
        e.selected = true;
    }
  } else {
    int row = fields.empty() ? -1 : RowOf(fields[0]);
    if (row >= 0 && excludeMode_ != kExcludeShow && !entries_[row].status.Valid) row = -1;
    for (size_t i = 0; i < entries_.size(); ++i) entries_[i].selected = static_cast<int>(i) == row;
    // The server's choice is no entry taken by a click: a first click on it
    // keeps it. A click's entry stays the accepted one while the server holds it.
    if (row < 0 || entries_[row].name != lastAccepted_) lastAccepted_.clear();
    if (row >= 0 && firstLoad_) entries_[row].status.ExcludeNonSel = false;
  }
  if (firstLoad_) {
    firstLoad_ = false;
    SortValues();
  }
  Sync();
  PlaceCurrentRow(was);
}

void TXListBox::SelectRowAsServer(int row) {
  if (row < 0 || row >= static_cast<int>(entries_.size())) return;
  ApplySelection(QuoteForServer(entries_[row].name));
}

std::string TXListBox::GetSelectedValue() const {
  std::string out;
  for (const TListEntry& e : entries_) {
    if (!e.selected) continue;
    if (!multiSelect()) return QuoteForServer(e.name);
    if (!out.empty()) out += ",";
    out += QuoteForServer(e.name);
  }
  return out.empty() ? "\"\"" : out;
}

int32_t TXListBox::Status() const {
  int count = SelectedCount();
  int32_t s = 0;
  for (const TListEntry& e : entries_)
    if (e.selected && e.Refused()) s = kReasonInvalid;
  if (!multiSelect()) {
    if (count == 0) s += kReasonIncomplete;
    return s;
  }
  int n = static_cast<int>(entries_.size());
  bool allOfFew = n < min_ && count == n;
  if (!allOfFew && (count < min_ || (max_ != -1 && count > max_))) s += kReasonIncomplete;
  return s;
}

bool TXListBox::TakeChangedFlag() {
  bool was = changed_;
  changed_ = false;
  return was;
}

bool TXListBox::MarkerRow(int row) const {
  if (!showMarkers_ || multiSelect() || lastClicked_.empty()) return false;
  const TListEntry& e = entries_[row];
  if (e.name != lastClicked_ || e.selected) return false;
  return excludeMode_ != kExcludeUnselectable || e.status.Valid;
}

void TXListBox::ClickRow(int row) {
  if (row < 0 || row >= static_cast<int>(entries_.size()) || !isEnabled()) return;
  TListEntry& e = entries_[row];
  if (!multiSelect()) {
    if (!lastAccepted_.empty() && e.name == lastAccepted_) {
      for (TListEntry& x : entries_) x.selected = false;
      lastAccepted_.clear();
      lastClicked_ = e.name;
    } else if (excludeMode_ != kExcludeShow && !e.status.Valid) {
      // Refused: the choice stays as it was when it is valid, else none is left.
      int back = -1;
      for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].selected) back = static_cast<int>(i);
      bool keep = back >= 0 && entries_[back].status.Valid;
      for (size_t i = 0; i < entries_.size(); ++i)
        entries_[i].selected = keep && static_cast<int>(i) == back;
      if (!keep) lastAccepted_.clear();
    } else {
      for (TListEntry& x : entries_) x.selected = false;
      e.selected = true;
      lastAccepted_ = e.name;
      lastClicked_ = e.name;
    }
    setCurrentRow(row, QItemSelectionModel::NoUpdate);
    Sync();
    Changed();
    return;
  }
  e.selected = !e.selected;
  bool same = e.name == lastClicked_;
  if (!same) {
    // Only an invalid value refuses the click; an excluded one is chosen and
    // then counts as invalid.
    bool refuse = (excludeMode_ != kExcludeShow && !e.status.Valid && e.selected) ||
                  (max_ != -1 && SelectedCount() > max_);
    if (refuse) {
      e.selected = !e.selected;
      int back = RowOf(lastClicked_);
      if (back >= 0) setCurrentRow(back, QItemSelectionModel::NoUpdate);
      Sync();
      return;
    }
    lastClicked_ = e.name;
  }
  setCurrentRow(row, QItemSelectionModel::NoUpdate);
  Sync();
  Changed();
}

void TXListBox::AcceptRow() {
  int row = currentRow();
  if (row < 0 || row >= static_cast<int>(entries_.size())) return;
  const TListEntry& e = entries_[row];
  if (!e.selected || e.Refused()) return;
  // The accepted entry is taken, also when the server had chosen it.
  if (!multiSelect()) lastAccepted_ = e.name;
  // The flag stays up until the dialog takes it, also when it queues the event.
  changed_ = true;
  if (onChange) onChange(this, false);
}

void TXListBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  QListWidgetItem* item = itemAt(event->position().toPoint());
  if (!item) return;
  // What the press changes is undone when it turns out to start a double click.
  beforePress_ = {};
  beforePress_.accepted = lastAccepted_;
  beforePress_.clicked = lastClicked_;
  for (const TListEntry& e : entries_)
    if (e.selected) beforePress_.selected.push_back(e.name);
  beforePress_.pressed = entries_[row(item)].name;
  ClickRow(row(item));
}

void TXListBox::mouseReleaseEvent(QMouseEvent*) {}
void TXListBox::mouseMoveEvent(QMouseEvent*) {}

void TXListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidgetItem* item = itemAt(event->position().toPoint());
  if (!item || event->button() != Qt::LeftButton) return;
  // A copy: the dialog's refresh after a report may rebuild the entries.
  const std::string name = entries_[row(item)].name;
  const PressState before = std::exchange(beforePress_, {});
  const auto wasChosen = [&before](const std::string& n) {
    return std::find(before.selected.begin(), before.selected.end(), n) != before.selected.end();
  };
  // The first press took a chosen entry away (the click rules' toggle): a
  // double click keeps the choice as it was, the whole of a multiple one.
  if (name == before.pressed && !entries_[row(item)].selected && wasChosen(name)) {
    for (TListEntry& x : entries_) x.selected = wasChosen(x.name);
    lastAccepted_ = before.accepted;
    lastClicked_ = before.clicked;
    Sync();
    setCurrentRow(RowOf(name), QItemSelectionModel::NoUpdate);
    Changed();
  }
  setCurrentRow(RowOf(name), QItemSelectionModel::NoUpdate);
  AcceptRow();
}

void TXListBox::keyPressEvent(QKeyEvent* event) {
  int row = currentRow();
  int n = static_cast<int>(entries_.size());
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      AcceptRow();
      return;
    case Qt::Key_Delete:
      if (multiSelect()) {
        if (row >= 0 && row < n) entries_[row].selected = false;
      } else {
        for (TListEntry& e : entries_) e.selected = false;
        lastAccepted_.clear();
      }
      Sync();
      Changed();
      return;
    case Qt::Key_F1:
      if (row >= 0 && row < n && entries_[row].selected)
        emit helpRequested(entries_[row].status.Index);
      return;
    case Qt::Key_Space:
      if (row >= 0) ClickRow(row);
      return;
    default:
      break;
  }
  bool down = event->key() == Qt::Key_Down, up = event->key() == Qt::Key_Up;
  if (multiSelect()) {
    if ((down || event->key() == Qt::Key_Left) && row + 1 < n && entries_[row + 1].status.Valid)
      setCurrentRow(row + 1, QItemSelectionModel::NoUpdate);
    else if ((up || event->key() == Qt::Key_Right) && row > 0)
      setCurrentRow(row - 1, QItemSelectionModel::NoUpdate);
    const std::map<int, CursorAction> jumps = {{Qt::Key_Home, MoveHome},
                                               {Qt::Key_End, MoveEnd},
                                               {Qt::Key_PageUp, MovePageUp},
                                               {Qt::Key_PageDown, MovePageDown}};
    // These move the caret over the shown rows and report; every other key is swallowed.
    if (auto jump = jumps.find(event->key()); jump != jumps.end()) {
      const QModelIndex to = moveCursor(jump->second, event->modifiers());
      if (to.isValid()) setCurrentRow(to.row(), QItemSelectionModel::NoUpdate);
      Changed();
    }
    return;
  }
  // With nothing chosen the first arrow chooses the row under the cursor.
  const bool noneChosen = row >= 0 && SelectedCount() == 0;
  int target = -1;
  if (down) target = noneChosen ? row : std::min(row + 1, n - 1);
  if (up) target = noneChosen ? row : std::max(row - 1, 0);
  if (event->key() == Qt::Key_Home) target = 0;
  if (event->key() == Qt::Key_End) target = n - 1;
  if (event->key() == Qt::Key_PageDown) target = std::min(row + 5, n - 1);
  if (event->key() == Qt::Key_PageUp) target = std::max(row - 5, 0);
  if (target >= 0 && (target != row || noneChosen)) ClickRow(target);
}

void TXListBox::contextMenuEvent(QContextMenuEvent* event) {
  whyInvalid_->setVisible(false);
  makeValidAction_->setVisible(false);
  if (!isEnabled()) return;  // a disabled list offers nothing
  QListWidgetItem* item = itemAt(event->pos());
  popupRow_ = item ? row(item) : -1;
  if (popupRow_ < 0 || !entries_[popupRow_].Refused()) return;
  whyInvalid_->setVisible(true);
  makeValidAction_->setVisible(entries_[popupRow_].selected);
  ShowPopupMenu(popup_, *event);
}

int TXListBox::SelectedCount() const {
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                        [](const TListEntry& e) { return e.selected; }));
}

std::string TXListBox::CurrentName() const {
  const int row = currentRow();
  return row >= 0 && row < static_cast<int>(entries_.size()) ? entries_[row].name : std::string();
}

void TXListBox::PlaceCurrentRow(const std::string& was) {
  auto firstSelected = [this] {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].selected) return static_cast<int>(i);
    return -1;
  };
  // The keys move on from the chosen value; else the cursor stays on its value.
  int row = multiSelect() ? -1 : firstSelected();
  if (row < 0 && !was.empty()) row = RowOf(was);
  if (row < 0) row = firstSelected();
  selectionModel()->setCurrentIndex(row >= 0 ? model()->index(row, 0) : QModelIndex(),
                                    QItemSelectionModel::NoUpdate);
}

int TXListBox::RowOf(const std::string& name) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return static_cast<int>(i);
  return -1;
}

void TXListBox::Sync() {
  QSignalBlocker block(this);
  while (count() > static_cast<int>(entries_.size())) delete takeItem(count() - 1);
  while (count() < static_cast<int>(entries_.size())) addItem(QString());
  QFontMetrics fm(font());
  for (int i = 0; i < count(); ++i) {
    const TListEntry& e = entries_[i];
    QListWidgetItem* it = item(i);
    it->setText(ToQString(e.status.Key));
    it->setSizeHint(QSize(0, std::max(fm.height() + 2, 1)));
    int paint = kPaintNormal;
    // A chosen excluded value is shown chosen (red) whatever the mode: it can be chosen.
    if (e.Refused())
      paint = e.selected && (excludeMode_ != kExcludeUnselectable || e.status.Valid) ? kPaintRed
                                                                                     : kPaintGrey;
    it->setData(kRoleRefused, paint);
    it->setData(kRoleMarker, MarkerRow(i));
    it->setData(Qt::AccessibleDescriptionRole,
                !e.status.Valid ? "invalid" : (e.status.ExcludeNonSel ? "excluded" : ""));
    it->setHidden(excludeMode_ == kExcludeHide && !e.status.Valid);
    it->setSelected(e.selected);
  }
  viewport()->update();
}

}  // namespace bremox::widgets
