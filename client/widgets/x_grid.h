// An attribute table (control kind 12): one column per item. An array column
// lists the elements item[row,index] of a two-dimensional array item down the
// rows; a list column lists the values of a list attribute with the selected
// ones highlighted, and a click selects or deselects a value. The titles are
// the header row.
#pragma once

#include <QTableWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "client/widgets/dialog_widget.h"
#include "client/widgets/grid_cell_editors.h"
#include "client/widgets/grid_server.h"

namespace bremox::widgets {

// A column block with more columns is refused.
inline constexpr int32_t kGridMaxColumns = 64;
// Rows counted from the first column's elements or values, and rows given by
// a rows source, at most.
inline constexpr int32_t kGridMaxCountedRows = 256;
inline constexpr int32_t kGridMaxRows = 10000;

struct TGridColumn {
  int32_t arrayIndex = 0;  // the second index of item[row,index]
  std::string itemName;
  bool readOnly = false;
  int32_t width = 0;
  std::string title;  // "<Item>" names an item whose value is the title
  int32_t itemType = 0;
  // List columns: each value and whether it is selected.
  struct Entry {
    bool marked;
    std::string value;
  };
  std::vector<Entry> valueList;
  int32_t extra = 0;  // decimals (numeric arrays), text length (text arrays)
  bool changed = false;
  int32_t elements = 0;  // array columns: the rows whose element the server answered
  bool IsList() const { return itemType == 1 || itemType == 2; }
  bool IsArray() const { return itemType == 11 || itemType == 12; }
};

class TXGrid : public QTableWidget, public TDialogWidget {
  Q_OBJECT

 public:
  // `server` outlives the grid (the dialog owns both).
  TXGrid(QWidget* parent, TGridServer* server);
  ~TXGrid() override;
  // The dialog widget contract.
  void RefreshFromServer(TRefreshContext&) override { LoadValues(); }
  std::optional<TSubmitted> SubmitValue(TDialogServer& server, bool makeValid,
                                        bool closing) override;
  void SaveBeforeExit(QWidget* focus) override;
  // Enter is the grid's while a cell is edited or editable; on a list
  // column, where Space picks, it is the dialog's default button's.
  bool KeepsEnter(const QWidget*) const override;
  TNaming Naming() const override;

  // Reads the column block from the front of the description, leaving the
  // text behind the block, then fills the rows and loads the values. A block
  // of more than kGridMaxColumns columns is passed over and refused: the
  // grid stays empty and the result says why; empty when the block was taken.
  // A damaged field raises ConversionError.
  std::string LoadColumns(std::string& text);
  std::string LoadColumns(std::string_view& text);
  void LoadValues();
  // Takes the text of a cell editor that is open into its cell.
  void CommitEditor();
  // The status of the last SetValue that failed, else 0.
  int16_t SaveValues();

  const std::vector<TGridColumn>& columns() const { return columns_; }
  // Rows with the title row, as the rows source or the first column gives them.
  int32_t rowsWithTitle() const { return rows_; }
  int32_t firstWritableColumn() const { return firstWritable_; }
  bool loaded() const { return loaded_; }
  // A click on a value cell: a list value toggles (grid row numbers count
  // the title row as 0).
  void ClickCell(int32_t column, int32_t row);
  TCellEditor EditorOf(int column) const;
  // Whether typing may change the cell: an element of a writable array
  // column that the server answered.
  bool MayEdit(int row, int column) const;
  using QTableWidget::edit;

 signals:
  void keyRefused();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

 private:
  void FillRows();
  void PaintEntries(int column);
  QTableWidgetItem* Cell(int row, int column);

  TGridServer* server_;
  QMetaObject::Connection focusWatch_;
  std::string rowsSource_;
  std::vector<TGridColumn> columns_;
  int32_t rows_ = 2, firstWritable_ = -1;
  bool loaded_ = false, allReadOnly_ = true, loading_ = false, hasFocus_ = false;
};

}  // namespace bremox::widgets
