// The drop-down presentation of a logical item: one chosen value, invalid
// values drawn grey (or left out), a refused choice undone, and an icon that
// says the chosen value is invalid while valid ones exist. The values are a
// value-list model, shown through its proxy; the choice is the chosen flag of
// its entry, the model's one record of it.
#pragma once

#include <QComboBox>
#include <functional>
#include <string>
#include <vector>

#include "client/widgets/list_entry.h"
#include "client/widgets/value_list_model.h"

class QMenu;

namespace bremox::widgets {

class TXComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TXComboBox(QWidget* parent);

  std::function<void(QObject*, bool)> onChange;

  bool AddValue(const std::string& name, const std::string& text, int32_t position, bool valid,
                bool excluded);
  bool KeepOnly(const std::vector<std::string>& names);
  void SortValues();
  void ApplySelection(const std::string& selection);
  std::string GetSelectedValue() const;
  int32_t Status() const;
  bool makingValid() const { return makeValid_; }
  void setExcludeMode(int mode);
  void setShowMarkers(bool on);
  void setSortInvalid(bool on) { sortInvalid_ = on; }
  const std::vector<TListEntry>& entries() const { return model_->entries(); }
  TValueListModel* valueModel() const { return model_; }
  // The chosen entry, or null.
  const TListEntry* Chosen() const;
  bool SelectionIconShown() const;

  // The user's choice of a visible row (-1 none), also used by tests.
  void ChooseRow(int row);
  void showPopup() override;
  // Qt makes the pop-up list when anything first asks for it, which most
  // drop-downs never need. This makes it now, with its delegate and name.
  void PrepareView();
  // The pop-up list if it was made, else null.
  QAbstractItemView* MadeView();

 signals:
  void whyInvalidRequested(const QString& name, const QString& key);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // What the style draws is keyed by a palette that repeats across runs.
  void initStyleOption(QStyleOptionComboBox* option) const override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // Moves the choice from shown row `from` by `step` (1 down, -1 up) to the
  // next value that can be chosen, as the person's choice; none past the ends.
  void StepChoice(int from, int step);
  // The value at this shown row can be the choice.
  bool Choosable(int shown) const;
  // Shows the choice: the current row, its colour and the selection icon.
  void Sync();
  void Choose(int row);  // an entry row, -1 none

  TValueListModel* model_;
  TValueListProxy* proxy_;
  bool makeValid_ = false, sortInvalid_ = true, hasValid_ = false;
  QMenu* Popup();
  QMenu* popup_ = nullptr;
  bool delegateSet_ = false;
};

}  // namespace bremox::widgets
