// The object selection grid (control kind 15): the values of a user-defined
// object as the rows of a report-style list, one column per displayed value
// property. The server decides which rows are valid; the user selects one
// row or several, asks why a row is invalid, or asks to make a selected
// invalid row valid. Everything shown comes from the server through the
// grid's host; every selection goes back through it.
#pragma once

#include <QTreeView>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/widgets/dialog_widget.h"

class QMenu;
class QAction;
class QTimer;

namespace bremox::widgets {

class TUSCRowModel;
class TUSCRowProxy;
struct TUSCRow;

// What the grid asks of the server and of the dialog window that holds it.
// The dialog gives each grid its own host; tests and benchmarks give a
// scripted or recording one.
class TUSCHost {
 public:
  virtual ~TUSCHost() = default;
  virtual int16_t GetUSCprop(const std::string& item, const std::string& property,
                             std::string& data) = 0;
  virtual int16_t GetUSCdata(const std::string& item, int16_t selector, std::string& data) = 0;
  virtual int16_t SetUSCselections(const std::string& item, const std::string& rows) = 0;
  virtual int16_t SetUSCselection(const std::string& item, int32_t row) = 0;
  virtual int16_t GetUSClink(const std::string& item, int32_t row, std::string& link) = 0;
  virtual int16_t GetUSCValueFromIndex(const std::string& item, int16_t index,
                                       std::string& name) = 0;
  // The explanation of `value` of `item` in the dialog that holds the grid.
  virtual int16_t GetInvalidOutcomeExplanation(const std::string& item, const std::string& value,
                                               std::string& suggested, std::string& selected,
                                               std::string& description) = 0;
  // The why-invalid window, modal, beside the mouse.
  virtual void ShowWhyInvalid(const std::string& suggested, const std::string& selected,
                              const std::string& title) = 0;
  // A value's help link, opened when it is safe to open.
  virtual void OpenLink(const std::string& link) = 0;
};

// The entry-check bits of the grid.
inline constexpr int32_t kUSCFirstSelectedInvalid = 1;
inline constexpr int32_t kUSCBlankNotAllowed = 2;

class TXUSC : public QTreeView, public TDialogWidget {
  Q_OBJECT

 public:
  TXUSC(QWidget* parent, std::unique_ptr<TUSCHost> host);
  ~TXUSC() override;
  // The dialog widget contract.
  void RefreshFromServer(TRefreshContext&) override { LoadFromServer(); }
  std::optional<TEntryRow> CheckEntryRow(TRefreshContext& context) override;
  std::optional<TSubmitted> SubmitValue(TDialogServer& server, bool makeValid,
                                        bool closing) override;
  void SaveBeforeExit(QWidget* focus) override;
  // A grid hands over every report, a make-valid request as its own event.
  bool HandsOverChange(bool, const TSubmitted&) override { return true; }
  // Raised while a double click on a row asks to complete the dialog.
  TEventFlags TakeEventFlags() override { return {accept_, false, false}; }
  bool acceptRequest() const { return accept_; }
  // A grid that OK refuses empty is a required answer to a reader.
  bool IsObligatory() const override { return !allowBlank_; }
  TNaming Naming() const override {
    auto* self = const_cast<TXUSC*>(this);
    return {self, {self}, tiedItem()};
  }

  // The properties of the dialog description.
  void SetPropertyList(const std::string& names);  // names joined by ":"
  void SetSortProperty(const std::string& name) { sortProperty_ = name; }
  void SetShowTitle(bool on);
  void SetSortAscending(bool on) { ascending_ = on; }
  void SetReloadRows(bool on) { reloadRows_ = on; }
  void SetOldConstraints(bool on) { oldConstraints_ = on; }
  void SetShowMarkers(bool on) { showMarkers_ = on; }
  void SetColour(uint32_t colour);

  // Loads or refreshes columns, rows, validity, sorting and the selection.
  void LoadFromServer();
  // The server's status of the selection call; 0 when nothing was sent.
  int16_t SendSelection();
  // The 1-based numbers of the selected rows in list order, joined by ",".
  std::string GetSelectionText() const;
  bool TakeMakeValidRequest();
  bool CheckEntry();
  int32_t status() const { return status_; }

  bool loaded() const { return loaded_; }
  bool multiSelect() const { return multiSelect_; }
  bool allowBlank() const { return allowBlank_; }
  bool allowInvalid() const { return allowInvalid_; }
  bool sortInvalid() const { return sortInvalid_; }
  bool reloadRows() const { return reloadRows_; }
  bool ascending() const { return ascending_; }
  bool oldConstraints() const { return oldConstraints_; }
  int32_t sortColumn() const { return sortColumn_; }
  int32_t rowCount() const { return rowCount_; }
  const std::string& typeLetters() const { return typeLetters_; }
  // "name:caption" per column, in column order.
  std::vector<std::string> displayedColumns() const;
  size_t hiddenCount() const;
  // The server's row number of the row that carries the markers, -1 none.
  int32_t currentRowNumber() const { return currentNumber_; }

  // Rows in list order: the server's row number, the validity letter ("V",
  // "I", "?" for a row whose values have not arrived) and the texts.
  int RowCountShown() const;
  int32_t RowNumber(int row) const;
  char RowValidity(int row) const;
  QString RowText(int row, int column) const;
  bool RowSelected(int row) const;
  // The view's index of a shown row's first column, and the row's rectangle
  // across every column, in viewport coordinates.
  QModelIndex RowIndex(int row) const;
  QRect RowRect(int row) const;

  // The width a column needs to show `text`.
  int ColumnWidthFor(const QString& text) const;

  // The user's actions (tests press them too): a left button down over a row
  // of the list, a click on a column header, the popup over a row.
  void PressRow(int row);
  void ClickColumn(int column);
  // Prepares the popup for `row`; false when the row offers nothing.
  bool PreparePopup(int row);
  QAction* whyInvalidAction() {
    Popup();
    return whyInvalid_;
  }
  QAction* makeValidAction() {
    Popup();
    return makeValid_;
  }
  void WhyInvalidClick();
  void MakeValidClick();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

 private:
  struct Property {
    std::string name, caption;
    bool operator==(const Property&) const = default;
  };
  struct Column {
    Property property;
    size_t index;  // among all properties
    bool operator==(const Column&) const = default;
  };
  enum class LoadEnd { Done, Failed, Again };

  LoadEnd LoadOnce();
  static std::string ReplyOf(const std::string& text);  // the first field
  std::vector<Column> ChooseColumns(const std::vector<Property>& all) const;
  int32_t ColumnOf(const std::string& name) const;
  // Takes the reply's text on success: it holds the rows' text.
  bool Rebuild(std::string& reply);
  bool ApplyRows(const std::string& rowsText, bool& changed);
  void ApplySelection(const std::string& text);
  void HideInvalidRows();
  bool RestoreHiddenRows();  // true when any came back
  void AutoSizeColumns();
  void SortRows();
  void SelectionChanged();
  // Tells the server of a press that took a chosen row away, if one waits.
  void SendHeldDeselection();
  void SetRowSelected(int row, bool on);
  void SetCurrentNumber(int32_t number);
  void ApplyMultiSelect(bool on);
  // The shown row that carries server row `number`, -1 none.
  int ShownRowOf(int32_t number) const;
  // The first chosen shown row, -1 none; every chosen shown row, in order.
  int FirstSelectedRow() const;
  std::vector<int> SelectedRows() const;
  TUSCRow* RowAt(int row) const;
  void Changed() { Report(this, true); }
  // A double click that left its row chosen asks to complete the dialog, as
  // one in a list does.
  void AskToComplete();

  std::unique_ptr<TUSCHost> host_;
  bool loaded_ = false, ascending_ = true, allowBlank_ = false, allowInvalid_ = false;
  bool sortInvalid_ = true, showInvalid_ = true, reloadRows_ = true, showMarkers_ = true;
  bool multiSelect_ = false, makeValidRequested_ = false, selectionChanged_ = false;
  bool oldConstraints_ = false, accept_ = false;
  int32_t rowCount_ = 0, sortColumn_ = -1, status_ = 0, currentNumber_ = -1;
  int32_t previousNumber_ = -1;  // single selection: the row selected last
  std::string propertyList_, sortProperty_, lastSelection_, typeLetters_;
  // The rows the grid last read are rowsText_'s bytes from rowsAt_ on; a
  // rebuild's reply is shared with the model, whose cells point into it.
  std::shared_ptr<const std::string> rowsText_ = std::make_shared<const std::string>();
  size_t rowsAt_ = 0, rowsSize_ = 0;
  std::vector<Property> properties_;  // every value property, in the server's order
  std::vector<Column> displayed_;
  std::vector<bool> rightAligned_;  // by column
  TUSCRowModel* model_ = nullptr;
  TUSCRowProxy* proxy_ = nullptr;
  int64_t hiddenSoFar_ = 0;  // rows hidden as invalid, counted to keep their order
  int muted_ = 0;            // selection notifications the grid causes itself
  QMenu* Popup();
  QMenu* popup_ = nullptr;
  QAction* whyInvalid_ = nullptr;
  QAction* makeValid_ = nullptr;
  int32_t popupNumber_ = -1;
  // The row a press took away, waiting for a double click's second press
  // until the timer ends; -1 none.
  int32_t heldNumber_ = -1;
  QTimer* heldDeselection_ = nullptr;
};

}  // namespace bremox::widgets
