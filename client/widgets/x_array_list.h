// The rows of an array item as a list box or a drop-down (control kind 11);
// the chosen row number, or a selected mark per row, goes to a target item.
// The widget shows the part of its style and hands the focus to it. Only the
// part in use is made; the rows are one
// model that both parts show, and the widget keeps what each part has chosen
// (the list's selection, the drop-down's row), so a part made later shows
// what the other would have shown.
#pragma once

#include <QComboBox>
#include <QListView>
#include <QTimer>
#include <QWidget>
#include <string>

#include "client/widgets/x_composite.h"

class QFont;
class QItemSelectionModel;
class QStringListModel;

namespace bremox::widgets {

class TXArrayList : public TXComposite {
  Q_OBJECT

 public:
  // Stands on `container` (the dialog's body or a tab page).
  explicit TXArrayList(QWidget* container);
  ~TXArrayList() override;
  // The dialog widget contract.
  void RefreshFromServer(TRefreshContext& context) override;
  std::optional<TEntryRow> CheckEntryRow(TRefreshContext& context) override;
  bool IsObligatory() const override { return obligatory != 0; }
  TEventFlags TakeEventFlags() override { return {doubleClick_, false, false}; }
  std::optional<TSubmitted> SubmitValue(TDialogServer& server, bool makeValid,
                                        bool closing) override;
  void WriteFinalValue(TDialogServer& server, const std::function<void(int16_t)>& report) override;
  QWidget* PartInUse() const override { return inUse(); }
  TNaming Naming() const override;
  std::optional<std::string> DialogControlName() const override { return controlName; }
  void ShowAsServerSays(bool visible, bool multiLine) override {
    SetListStyle(multiLine ? 0 : 1);
    SetVisible(visible);
  }

  // The parts; null for one not shown yet.
  QListView* list() const { return list_; }
  QComboBox* combo() const { return combo_; }
  QWidget* inUse() const;
  bool listMode() const { return listMode_; }

  int32_t obligatory = 0;
  std::string targetItem;  // NumericAtt
  std::string controlName;
  bool doubleClicked() const { return doubleClick_; }

  void SetTiedItem(const std::string& item) override;
  void SetListStyle(int32_t style);
  void SetMultiSelect(int32_t mode);
  int32_t multiSelect() const { return multiSelect_; }
  // The name the kinds table sets the font by.
  void SetListFont(const QFont& font) { SetFont(font); }

  int GetItemCount() const;
  void SetItem(const std::string& text, int index);
  void SetSelected(int index, bool selected);
  bool IsSelected(int row) const;
  void ClearItems();
  std::string GetValue() const;
  bool CheckEntry() const;

 private:
  // Makes the part of the current style when it is not there yet, and shows
  // it where the other stood.
  void UsePart();
  void MakeList();
  void MakeCombo();
  // The drop-down is one line of its font high, and so is the widget while it
  // shows the drop-down.
  void Place() override;
  // The drop-down's chosen row, to the drop-down when it is there.
  void Choose(int row);
  // Tells a click held back for a double click now: something else came.
  void SendHeldClick();
  // The first row marked (several-row selection), -1 none.
  int FirstMarked() const;

  QStringListModel* rows_;
  QItemSelectionModel* selection_;  // the list's
  QListView* list_ = nullptr;
  QComboBox* combo_ = nullptr;
  bool listMode_ = true, doubleClick_ = false;
  int32_t multiSelect_ = 0;
  int chosen_ = -1;  // the drop-down's row
  int remembered_ = -1;
  QTimer heldClick_;
};

}  // namespace bremox::widgets
