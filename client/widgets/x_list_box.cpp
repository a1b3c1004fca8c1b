#include "client/widgets/x_list_box.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <map>
#include <utility>

#include "client/widgets/accessibility.h"
#include "client/widgets/dialog_widget.h"
#include "client/widgets/focus_frame.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/validity_delegate.h"
#include "client/widgets/value_fields.h"

namespace bremox::widgets {

TXListBox::TXListBox(QWidget* parent)
    : QListView(parent),
      model_(new TValueListModel(this, false)),
      proxy_(new TValueListProxy(this, model_)) {
  setModel(proxy_);
  // Qt never changes the selection by itself: the click rules do. The mode
  // tells a reader whether the list takes one value or several.
  setSelectionMode(multiSelect() ? QAbstractItemView::MultiSelection
                                 : QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformItemSizes(true);
  // Qt's selection changed by anyone but ShowChoice (a reader's action on
  // it) is compared again at the next refresh.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    choiceShownAt_.reset();
    ++viewMoves_;
  });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { ++viewMoves_; });
}

QAbstractItemDelegate* TXListBox::itemDelegateForIndex(const QModelIndex&) const {
  // One for every list: it keeps nothing of a list's own. Made with the first
  // list asked and gone with the application, after its widgets.
  static QPointer<TValidityDelegate> shared;
  if (!shared) {
    shared = new TValidityDelegate(nullptr, false);
    shared->setParent(qApp);
  }
  return shared;
}

bool TXListBox::RowsMoved() const {
  return proxy_->shapeVersion() != laidOutShape_;
}

void TXListBox::doItemsLayout() {
  laidOutShape_ = proxy_->shapeVersion();
  QListView::doItemsLayout();
  if (!std::exchange(scrollPending_, false)) return;
  if (currentIndex().isValid()) scrollTo(currentIndex());
  viewport()->update();
}

QMenu* TXListBox::Popup() {
  // Made at the first right click: most lists never show it.
  if (popup_) return popup_;
  popup_ = new QMenu(this);
  popup_->setAccessibleName("Invalid value");
  whyInvalid_ = popup_->addAction("Why Invalid?");
  makeValidAction_ = popup_->addAction("Make Valid");
  connect(whyInvalid_, &QAction::triggered, this, [this] {
    if (popupRow_ >= 0 && popupRow_ < count())
      emit whyInvalidRequested(ToQString(entries()[popupRow_].name),
                               ToQString(entries()[popupRow_].status.Key));
  });
  connect(makeValidAction_, &QAction::triggered, this, [this] {
    makeValid_ = true;
    Changed();
    makeValid_ = false;
  });
  return popup_;
}

int TXListBox::currentRow() const {
  return proxy_->EntryRow(currentIndex());
}

void TXListBox::setCurrentRow(int row, QItemSelectionModel::SelectionFlags how) {
  ++viewMoves_;  // also when Qt is not told below
  const QModelIndex index = ShownIndex(row);
  // Rows that changed wait for one layout. Told of the move now, a shown view
  // would lay them out at once to repaint and show the current row, and a
  // load that sorts them lays them out twice: the move is shown at that
  // layout. A listening reader is told at once.
  if (RowsMoved() && index.isValid() && index != currentIndex() && isVisible() &&
      !QAccessible::isActive()) {
    {
      const QSignalBlocker quiet(selectionModel());
      selectionModel()->setCurrentIndex(index, how);
    }
    if (how != QItemSelectionModel::NoUpdate) choiceShownAt_.reset();  // changed unheard
    scrollPending_ = true;
    scheduleDelayedItemsLayout();
    return;
  }
  selectionModel()->setCurrentIndex(index, how);
}

void TXListBox::setMax(int32_t v) {
  max_ = v;
  const auto mode =
      multiSelect() ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection;
  if (selectionMode() != mode) setSelectionMode(mode);
}

void TXListBox::setExcludeMode(int mode) {
  model_->SetExcludeMode(mode);
  DropHidden();
  ShowChoice();
}

bool TXListBox::AddValue(const std::string& name, const std::string& text, int32_t position,
                         bool valid, bool excluded) {
  // A load's new rows reach the view together, at its end.
  using Update = TValueListModel::Update;
  const Update what = model_->AddValue(name, text, position, valid, excluded);
  if ((what == Update::TextChanged || what == Update::ValidityChanged) && !valid)
    DropHidden(RowOf(name));
  return what != Update::None;
}

void TXListBox::DropHidden(int row) {
  // A value the list hides cannot be seen or taken away: it leaves the choice.
  if (!entries()[row].selected || !model_->Hidden(row)) return;
  model_->SetSelected(row, false);
  if (entries()[row].name == lastAccepted_) lastAccepted_.clear();
}

void TXListBox::DropHidden() {
  for (int i = 0; i < count(); ++i) DropHidden(i);
}

bool TXListBox::KeepOnly(const std::vector<std::string>& names) {
  const bool visited = count() > 0;
  const std::string was = CurrentName();
  model_->KeepOnly(names);
  ShowChoice();
  PlaceCurrentRow(was);
  return visited;
}

void TXListBox::SortValues() {
  if (count() == 0) return;
  // The order depends on the entries and on which ranks are used: when
  // neither changed since the last sort, the rows stand sorted by them, and
  // sorting again would find so after a look over every row.
  const int by = !sortInvalid_ ? 0 : (!multiSelect() ? 1 : 2);
  const bool sorted = sortedAt_ == model_->version() && sortedBy_ == by;
  // Sorted so, and nothing moved since the last choice applied placed the
  // current row and Qt's selection: they stand where this would put them.
  if (sorted && StandsSettled()) return;
  const std::string was = CurrentName();
  if (by == 0) {
    // Unsorted, the rows stand in the server's order: a value that comes
    // later (hidden until it became valid) takes its place there, not the
    // end. The others keep theirs.
    if (!sorted && model_->Sort([](const TListEntry&) { return 0; })) {
      ShowChoice();
      PlaceCurrentRow(was);
    }
  } else if (!sorted) {
    // Sorting orders the rows only: the user's selection never changes here.
    if (by == 1) {
      model_->Sort([](const TListEntry& e) { return e.Refused() ? 1 : 0; });
    } else {
      model_->Sort([](const TListEntry& e) {
        if (!e.status.Valid) return 2;
        return e.status.ExcludeNonSel ? 1 : 0;
      });
    }
  }
  sortedAt_ = model_->version();
  sortedBy_ = by;
  if (by == 0) return;
  ShowChoice();
  PlaceCurrentRow(was);
}

void TXListBox::ApplySelection(const std::string& selection) {
  // The same choice again on a list that stands as the last one left it:
  // the same rows would be chosen and placed. At thousands of lists a
  // refresh would otherwise read every list's Qt state again.
  if (StandsSettled() && selection == settledSelection_) return;
  model_->ShowAddedRows();
  const std::string was = CurrentName();
  std::vector<std::string> fields = ValueFields(selection);
  const int n = count();
  if (multiSelect()) {
    std::vector<char> chosen(static_cast<size_t>(n), 0);
    for (const std::string& f : fields) {
      const int i = RowOf(f);
      if (i < 0) continue;
      const TListEntry& e = entries()[i];
      if (firstLoad_) model_->SetExcludeNonSel(i, false);
      // Chosen as named unless refused; a hidden value is refused too, and
      // leaves the choice when it was chosen before.
      chosen[static_cast<size_t>(i)] =
          e.selected || excludeMode() == kExcludeShow || e.status.Valid;
    }
    model_->SetChoice(chosen);
    DropHidden();
  } else {
    int row = fields.empty() ? -1 : RowOf(fields[0]);
    if (row >= 0 && excludeMode() != kExcludeShow && !entries()[row].status.Valid) row = -1;
    model_->ChooseOnly(row);
    // The server's choice is no entry taken by a click: a first click on it
    // keeps it. A click's entry stays the accepted one while the server holds it.
    if (row < 0 || entries()[row].name != lastAccepted_) lastAccepted_.clear();
    if (row >= 0 && firstLoad_) model_->SetExcludeNonSel(row, false);
  }
  if (firstLoad_) {
    firstLoad_ = false;
    SortValues();
  }
  ShowChoice();
  PlaceCurrentRow(was);
  settledSelection_ = selection;
  settled_ = StateNow();
}

void TXListBox::SelectRowAsServer(int row) {
  if (row < 0 || row >= count()) return;
  ApplySelection(QuoteForServer(entries()[row].name));
}

std::string TXListBox::GetSelectedValue() const {
  std::string out;
  for (const TListEntry& e : entries()) {
    if (!e.selected) continue;
    if (!multiSelect()) return QuoteForServer(e.name);
    if (!out.empty()) out += ",";
    out += QuoteForServer(e.name);
  }
  return out.empty() ? "\"\"" : out;
}

int32_t TXListBox::Status() const {
  // The same entries, chosen the same, with the same bounds: the same status
  // (every entry check asks, and would read every row).
  const StatusAt now{model_->version(), min_, max_};
  if (statusAt_ && statusAt_->first == now) return statusAt_->second;
  const int32_t s = ReadStatus();
  statusAt_.emplace(now, s);
  return s;
}

int32_t TXListBox::ReadStatus() const {
  int count = SelectedCount();
  int32_t s = 0;
  for (const TListEntry& e : entries())
    if (e.selected && e.Refused()) s = kReasonInvalid;
  if (!multiSelect()) {
    if (count == 0) s += kReasonIncomplete;
    return s;
  }
  // Hidden values are none to choose: a list that shows fewer than Min is
  // complete when all it shows are chosen.
  int n = 0;
  for (int i = 0; i < this->count(); ++i) n += model_->Hidden(i) ? 0 : 1;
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
  return row >= 0 && row < model_->rowCount() && model_->IsMarkerRow(row);
}

void TXListBox::ClickRow(int row) {
  if (row < 0 || row >= count() || !isEnabled()) return;
  const int n = count();
  const TListEntry& e = entries()[row];
  if (!multiSelect()) {
    if (!lastAccepted_.empty() && e.name == lastAccepted_) {
      model_->ChooseOnly(-1);
      lastAccepted_.clear();
      lastClicked_ = e.name;
    } else if (excludeMode() != kExcludeShow && !e.status.Valid) {
      // Refused: the choice stays as it was when it is valid, else none is left.
      int back = -1;
      for (int i = 0; i < n; ++i)
        if (entries()[i].selected) back = i;
      bool keep = back >= 0 && entries()[back].status.Valid;
      model_->ChooseOnly(keep ? back : -1);
      if (!keep) lastAccepted_.clear();
    } else {
      model_->ChooseOnly(row);
      lastAccepted_ = e.name;
      lastClicked_ = e.name;
    }
    setCurrentRow(row, QItemSelectionModel::NoUpdate);
    ShowChoice();
    Changed();
    return;
  }
  model_->SetSelected(row, !e.selected);
  bool same = e.name == lastClicked_;
  if (!same) {
    // Only an invalid value refuses the click; an excluded one is chosen and
    // then counts as invalid.
    bool refuse = (excludeMode() != kExcludeShow && !e.status.Valid && e.selected) ||
                  (max_ != -1 && SelectedCount() > max_);
    if (refuse) {
      model_->SetSelected(row, !e.selected);
      int back = RowOf(lastClicked_);
      if (back >= 0) setCurrentRow(back, QItemSelectionModel::NoUpdate);
      ShowChoice();
      return;
    }
    lastClicked_ = e.name;
  }
  setCurrentRow(row, QItemSelectionModel::NoUpdate);
  ShowChoice();
  Changed();
}

void TXListBox::AcceptRow() {
  int row = currentRow();
  if (row < 0 || row >= count()) return;
  const TListEntry& e = entries()[row];
  if (!e.selected || e.Refused()) return;
  // The accepted entry is taken, also when the server had chosen it.
  if (!multiSelect()) lastAccepted_ = e.name;
  // The flag stays up until the dialog takes it, also when it queues the event.
  changed_ = true;
  if (onChange) onChange(this, false);
}

void TXListBox::Changed() {
  if (holdingPress_) {
    // Made at the first press that holds a change back: most lists never do.
    if (!heldChange_) {
      heldChange_ = new QTimer(this);
      heldChange_->setSingleShot(true);
      connect(heldChange_, &QTimer::timeout, this, [this] {
        if (onChange) onChange(this, true);
      });
    }
    heldChange_->start(QApplication::doubleClickInterval());
    return;
  }
  if (onChange) onChange(this, true);
}

bool TXListBox::StopHeldChange() {
  if (!heldChange_ || !heldChange_->isActive()) return false;
  heldChange_->stop();
  return true;
}

void TXListBox::SendHeldChange() {
  if (!StopHeldChange()) return;
  if (onChange) onChange(this, true);
}

void TXListBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  SendHeldChange();
  setFocus(Qt::MouseFocusReason);
  const int row = RowAt(event->position().toPoint());
  if (row < 0) return;
  // What the press changes is undone when it turns out to start a double click.
  beforePress_ = {};
  beforePress_.accepted = lastAccepted_;
  beforePress_.clicked = lastClicked_;
  for (const TListEntry& e : entries())
    if (e.selected) beforePress_.selected.push_back(e.name);
  beforePress_.pressed = entries()[row].name;
  // A press on a chosen entry is told once no double click follows: the
  // server never hears of a choice taken away and given back.
  holdingPress_ = entries()[row].selected;
  ClickRow(row);
  holdingPress_ = false;
}

void TXListBox::focusOutEvent(QFocusEvent* event) {
  // Only the person moving on tells it now (not a popup, another window or
  // the widget going away): otherwise it waits for its time.
  if (PersonMovedFocus(event->reason())) SendHeldChange();
  QListView::focusOutEvent(event);
}

void TXListBox::mouseReleaseEvent(QMouseEvent*) {}
void TXListBox::mouseMoveEvent(QMouseEvent*) {}

void TXListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  int row = RowAt(event->position().toPoint());
  if (row < 0 || event->button() != Qt::LeftButton) return;
  const PressState before = std::exchange(beforePress_, {});
  // The double click is on the entry its first press hit, also when the
  // refresh after that press sorted the rows anew under the mouse.
  if (!before.pressed.empty()) row = RowOf(before.pressed);
  if (row < 0) {
    // That entry is gone: the second press is a click of its own.
    mousePressEvent(event);
    return;
  }
  // The first press's change, held back, is this gesture's one report.
  const bool held = StopHeldChange();
  // A copy: the dialog's refresh after a report may rebuild the entries.
  const std::string name = entries()[row].name;
  const auto wasChosen = [&before](const std::string& n) {
    return std::find(before.selected.begin(), before.selected.end(), n) != before.selected.end();
  };
  // The first press took a chosen entry away (the click rules' toggle): a
  // double click keeps the choice as it was, the whole of a multiple one.
  if (name == before.pressed && !entries()[row].selected && wasChosen(name)) {
    std::vector<char> chosen(static_cast<size_t>(count()), 0);
    for (const std::string& n : before.selected)
      if (const int i = RowOf(n); i >= 0) chosen[static_cast<size_t>(i)] = 1;
    model_->SetChoice(chosen);
    lastAccepted_ = before.accepted;
    lastClicked_ = before.clicked;
    ShowChoice();
    setCurrentRow(RowOf(name), QItemSelectionModel::NoUpdate);
    Changed();
  } else if (held) {
    Changed();
  }
  setCurrentRow(RowOf(name), QItemSelectionModel::NoUpdate);
  AcceptRow();
}

void TXListBox::keyPressEvent(QKeyEvent* event) {
  SendHeldChange();
  model_->ShowAddedRows();
  int row = currentRow();
  int n = count();
  // The keyboard's way to the popup: it acts on the current row, which the
  // arrows may have put on an invalid entry.
  if (event->key() == Qt::Key_Menu ||
      (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint(), event->modifiers());
    contextMenuEvent(&menu);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      AcceptRow();
      return;
    case Qt::Key_Delete:
      if (multiSelect()) {
        if (row >= 0 && row < n) model_->SetSelected(row, false);
      } else {
        model_->ChooseOnly(-1);
        lastAccepted_.clear();
      }
      ShowChoice();
      Changed();
      return;
    case Qt::Key_F1:
      if (row >= 0 && row < n && entries()[row].selected)
        emit helpRequested(entries()[row].status.Index);
      return;
    case Qt::Key_Space:
      if (row >= 0) ClickRow(row);
      return;
    default:
      break;
  }
  // The keys move over the shown rows: one the exclusion mode hides is none.
  const int shown = row >= 0 ? proxy_->ShownRow(row) : -1;
  const int last = proxy_->rowCount() - 1;
  const auto entryAt = [this](int shownRow) { return proxy_->SourceRow(shownRow); };
  bool down = event->key() == Qt::Key_Down, up = event->key() == Qt::Key_Up;
  if (multiSelect()) {
    if ((down || event->key() == Qt::Key_Left) && shown < last)
      setCurrentRow(entryAt(shown + 1), QItemSelectionModel::NoUpdate);
    else if ((up || event->key() == Qt::Key_Right) && shown > 0)
      setCurrentRow(entryAt(shown - 1), QItemSelectionModel::NoUpdate);
    const std::map<int, CursorAction> jumps = {{Qt::Key_Home, MoveHome},
                                               {Qt::Key_End, MoveEnd},
                                               {Qt::Key_PageUp, MovePageUp},
                                               {Qt::Key_PageDown, MovePageDown}};
    // These move the caret over the shown rows and report; every other key is swallowed.
    if (auto jump = jumps.find(event->key()); jump != jumps.end()) {
      const QModelIndex to = moveCursor(jump->second, event->modifiers());
      if (to.isValid()) selectionModel()->setCurrentIndex(to, QItemSelectionModel::NoUpdate);
      Changed();
    }
    return;
  }
  // With nothing chosen the first arrow chooses the row under the cursor.
  const bool noneChosen = shown >= 0 && SelectedCount() == 0;
  int target = -1;  // a shown row
  if (down) target = noneChosen ? shown : std::min(shown + 1, last);
  if (up) target = noneChosen ? shown : std::max(shown - 1, 0);
  if (event->key() == Qt::Key_Home) target = 0;
  if (event->key() == Qt::Key_End) target = last;
  if (event->key() == Qt::Key_PageDown) target = std::min(shown + 5, last);
  if (event->key() == Qt::Key_PageUp) target = std::max(shown - 5, 0);
  if (target < 0 || (target == shown && !noneChosen)) return;
  // An entry that may not be chosen is reached without choosing it, so that
  // the popup can say why it is invalid.
  const TListEntry& e = entries()[entryAt(target)];
  if (excludeMode() != kExcludeShow && !e.status.Valid)
    setCurrentRow(entryAt(target), QItemSelectionModel::NoUpdate);
  else
    ClickRow(entryAt(target));
}

void TXListBox::contextMenuEvent(QContextMenuEvent* event) {
  SendHeldChange();
  QMenu* popup = Popup();
  whyInvalid_->setVisible(false);
  makeValidAction_->setVisible(false);
  if (!isEnabled()) return;  // a disabled list offers nothing
  const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
  popupRow_ = keyboard ? currentRow() : RowAt(event->pos());
  if (popupRow_ < 0 || popupRow_ >= count() || !entries()[popupRow_].Refused()) return;
  whyInvalid_->setVisible(true);
  makeValidAction_->setVisible(entries()[popupRow_].selected);
  if (!keyboard) return ShowPopupMenu(popup, *event);
  // From the keyboard the menu opens at the row it is about.
  const QPoint at = visualRect(currentIndex()).center();
  ShowPopupMenu(popup, QContextMenuEvent(QContextMenuEvent::Keyboard, at,
                                         viewport()->mapToGlobal(at), event->modifiers()));
}

std::string TXListBox::CurrentName() const {
  const int row = currentRow();
  return row >= 0 && row < count() ? entries()[row].name : std::string();
}

void TXListBox::PlaceCurrentRow(const std::string& was) {
  // The keys move on from the chosen value; else the cursor stays on its value.
  int row = multiSelect() ? -1 : model_->FirstChosen();
  if (row < 0 && !was.empty()) row = RowOf(was);
  if (row < 0) row = model_->FirstChosen();
  // Placed there already: nothing to tell.
  if (ShownIndex(row) == currentIndex()) return;
  setCurrentRow(row, QItemSelectionModel::NoUpdate);
}

void TXListBox::ShowChoice() {
  // The marker follows the value clicked last in a single choice.
  static const std::string none;
  model_->SetMarkerName(multiSelect() ? none : lastClicked_);
  // Qt's selection showed the entries' choice, and neither changed since.
  const std::pair<uint64_t, uint64_t> now{model_->version(), proxy_->shapeVersion()};
  if (choiceShownAt_ == now) return;
  // A refresh that changed nothing leaves Qt's selection as it is: at
  // thousands of lists, each untouched one costs a look over its rows.
  if (SelectionShowsChoice()) {
    choiceShownAt_ = now;
    return;
  }
  // Qt's selection is the chosen entries, in runs of shown rows.
  QItemSelection chosen;
  int runStart = -1, runEnd = -1;
  auto closeRun = [&] {
    if (runStart >= 0) chosen.select(proxy_->index(runStart, 0), proxy_->index(runEnd, 0));
    runStart = runEnd = -1;
  };
  for (int shown = 0; shown < proxy_->rowCount(); ++shown) {
    if (entries()[proxy_->SourceRow(shown)].selected) {
      if (runStart < 0) runStart = shown;
      runEnd = shown;
    } else {
      closeRun();
    }
  }
  closeRun();
  // The rows are drawn from the model; Qt's notice of the change would lay
  // out every row at once to find those to repaint: only a listening reader
  // needs it.
  {
    const QSignalBlocker quiet(QAccessible::isActive() ? nullptr : selectionModel());
    selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
  }
  choiceShownAt_ = now;
}

bool TXListBox::SelectionShowsChoice() const {
  // Qt's selection holds chosen rows only, and as many as are shown.
  int selected = 0;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    if (!range.isValid() || range.model() != proxy_) return false;
    for (int shown = range.top(); shown <= range.bottom(); ++shown, ++selected)
      if (!entries()[proxy_->SourceRow(shown)].selected) return false;
  }
  if (selected == model_->ChosenCount()) return true;
  // Fewer: right only while the others are hidden.
  int chosenShown = 0;
  for (int row = 0; row < count(); ++row)
    chosenShown += entries()[row].selected && !model_->Hidden(row) ? 1 : 0;
  return selected == chosenShown;
}

}  // namespace bremox::widgets
