// The list presentation of a logical item: one row per value, drawn with its
// validity, with the click rules that keep the user from choosing refused
// values when the item says so. The rows are the entries of `entries()`, held
// by a value-list model, whose chosen flags are the choice: the rows are
// drawn from them, and the view's own selection is written from them for a
// screen reader, never read back. Row numbers in this interface are entry
// rows; the view shows them less those the exclusion mode hides.
#pragma once

#include <QListView>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/widgets/list_entry.h"
#include "client/widgets/value_list_model.h"

class QMenu;

namespace bremox::widgets {

class TXListBox : public QListView {
  Q_OBJECT

 public:
  explicit TXListBox(QWidget* parent);

  // The owner's change callback (sender, commit).
  std::function<void(QObject*, bool)> onChange;

  // Adds or updates a value; true when anything changed.
  bool AddValue(const std::string& name, const std::string& text, int32_t position, bool valid,
                bool excluded);
  // Drops the entries whose names are not in `names`; true when any was visited.
  bool KeepOnly(const std::vector<std::string>& names);
  void SortValues();
  void ApplySelection(const std::string& selection);
  void SelectRowAsServer(int row);  // the object's default row
  std::string GetSelectedValue() const;
  int32_t Status() const;
  bool TakeChangedFlag();
  bool makingValid() const { return makeValid_; }
  bool multiSelect() const { return max_ != 1; }

  int32_t min() const { return min_; }
  int32_t max() const { return max_; }
  void setMin(int32_t v) { min_ = v; }
  void setMax(int32_t v);
  void setExcludeMode(int mode);
  int excludeMode() const { return model_->excludeMode(); }
  void setShowMarkers(bool on) { model_->SetShowMarkers(on); }
  void setSortInvalid(bool on) { sortInvalid_ = on; }
  const std::vector<TListEntry>& entries() const { return model_->entries(); }
  TValueListModel* valueModel() const { return model_; }
  // The entry rows as the view has them: their count, the keyboard's
  // current one (-1 none), the view's index of one and where it is drawn.
  int count() const { return model_->size(); }
  int currentRow() const;
  void setCurrentRow(int row, QItemSelectionModel::SelectionFlags how);
  QModelIndex ShownIndex(int row) {
    model_->ShowAddedRows();
    return proxy_->ShownIndex(row);
  }
  QRect RowRect(int row) { return visualRect(ShownIndex(row)); }
  const std::string& lastClicked() const { return lastClicked_; }
  // Drawing helpers of the delegate.
  bool MarkerRow(int row) const;
  // Every row is drawn and measured by the validity delegate, one shared by
  // all lists. It is handed over here rather than set as the view's delegate:
  // setting it costs Qt's string-based disconnect of its default delegate and
  // connect of this one, a sixth of making a list, for editing signals a list
  // never sends.
  QAbstractItemDelegate* itemDelegateForIndex(const QModelIndex& index) const override;

  // The user's actions, also used by tests.
  void ClickRow(int row);
  void AcceptRow();

 signals:
  void whyInvalidRequested(const QString& name, const QString& key);
  void helpRequested(int32_t index);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // Lays out the rows, then shows the current one when a move of it waited
  // for this layout.
  void doItemsLayout() override;

 private:
  // Shows the choice: the marker on the value clicked last, and Qt's
  // selection (what a reader hears) on the chosen rows, unless it is there.
  void ShowChoice();
  bool SelectionShowsChoice() const;
  // Takes the values the exclusion mode hides out of the choice: all, or the
  // one at `row`.
  void DropHidden();
  void DropHidden(int row);
  QMenu* Popup();
  int SelectedCount() const { return model_->ChosenCount(); }
  int RowOf(const std::string& name) const { return model_->RowOf(name); }
  int RowAt(const QPoint& pos) const { return proxy_->EntryRow(indexAt(pos)); }
  // The name of the keyboard's current entry, and putting the current row back after the
  // rows changed: on the selected entry of a single choice, else on the entry named `was`.
  std::string CurrentName() const;
  void PlaceCurrentRow(const std::string& was);
  // Tells the change, or holds it back while a press that took a chosen
  // entry away may still turn into a double click.
  void Changed();
  void SendHeldChange();
  // Stops the change held back; false when none was.
  bool StopHeldChange();
  // The rows moved since the view last laid them out.
  bool RowsMoved() const;

  // The state before the last mouse press, for a double click that follows it.
  struct PressState {
    std::string pressed, accepted, clicked;
    std::vector<std::string> selected;
  } beforePress_;
  bool holdingPress_ = false;
  QTimer* heldChange_ = nullptr;  // made at the first change held back
  TValueListModel* model_;
  TValueListProxy* proxy_;
  std::string lastAccepted_, lastClicked_;
  bool changed_ = false, firstLoad_ = true, makeValid_ = false;
  bool sortInvalid_ = true;
  // The proxy's shape when the view last laid out its rows (none yet); a
  // current row set after they moved is scrolled to at the next layout.
  uint64_t laidOutShape_ = ~uint64_t{0};
  bool scrollPending_ = false;
  // The model's version and the proxy's shape when Qt's selection last
  // showed the choice (none since Qt's selection changed otherwise: rows
  // moving move it too), and the model's version when the rows were last
  // sorted, with which ranks (0 none, 1 a single choice's, 2 a multiple one's).
  std::optional<std::pair<uint64_t, uint64_t>> choiceShownAt_;
  uint64_t sortedAt_ = 0;
  int sortedBy_ = -1;
  // What the last ApplySelection left: the choice it applied and the list's
  // state after it. While nothing moved since (the model's rows and choice,
  // the rows shown, Qt's current row and selection, the choice's kind), the
  // same choice applied again and a sort by the same ranks change nothing.
  struct Settled {
    uint64_t version, shape, viewMoves;
    int32_t max;
    bool operator==(const Settled&) const = default;
  };
  Settled StateNow() const { return {model_->version(), proxy_->shapeVersion(), viewMoves_, max_}; }
  bool StandsSettled() const { return settled_ && *settled_ == StateNow(); }
  std::optional<Settled> settled_;
  // Status() as it read the entries last, with what it read them at: the
  // model's version and the bounds.
  int32_t ReadStatus() const;
  struct StatusAt {
    uint64_t version;
    int32_t min, max;
    bool operator==(const StatusAt&) const = default;
  };
  mutable std::optional<std::pair<StatusAt, int32_t>> statusAt_;
  std::string settledSelection_;
  // Counts the moves of Qt's current row and selection, whoever made them.
  uint64_t viewMoves_ = 0;
  int32_t min_ = -1, max_ = -1;
  int popupRow_ = -1;
  QMenu* popup_ = nullptr;
  QAction* whyInvalid_ = nullptr;
  QAction* makeValidAction_ = nullptr;
};

}  // namespace bremox::widgets
