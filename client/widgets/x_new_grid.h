// The cells of a two-dimensional array item (control kind 13): the cell in
// column c and row r shows array[c+1,r+1]. Columns may be editable, numeric
// or edited through a drop-down of another item's values; in whole-row
// selection the grid picks a row and writes its number into an item.
#pragma once

#include <QTableWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "client/widgets/dialog_widget.h"
#include "client/widgets/grid_cell_editors.h"
#include "client/widgets/grid_server.h"

namespace bremox::widgets {

// Counts a grid takes at most: the cells are read one server call each.
inline constexpr int32_t kNewGridMaxRows = 10000;
inline constexpr int32_t kNewGridMaxColumns = 256;

class TXNewGrid : public QTableWidget, public TDialogWidget {
  Q_OBJECT

 public:
  // `server` outlives the grid (the dialog owns both).
  TXNewGrid(QWidget* parent, TGridServer* server);
  ~TXNewGrid() override;
  // The dialog widget contract.
  void RefreshFromServer(TRefreshContext&) override { LoadCells(); }
  std::optional<TSubmitted> SubmitValue(TDialogServer& server, bool makeValid,
                                        bool closing) override;
  void SaveBeforeExit(QWidget* focus) override;
  // A cell, and its editor, take Enter themselves.
  bool KeepsEnter(const QWidget*) const override { return true; }
  TNaming Naming() const override {
    auto* self = const_cast<TXNewGrid*>(this);
    return {self, {self}, tiedItem()};
  }

  // The description's settings, in the order the record gives them.
  void SetRowSelect(bool on);
  void SetEditing(bool on);
  void SetFixedColumn(bool on);
  void SetFixedRow(bool on);
  void SetRowCountText(const std::string& text);
  void SetColCountText(const std::string& text);
  void SetSelectedRowItem(const std::string& item) { selectedRowItem_ = item; }
  void SetAllNumeric(bool on) { allNumeric_ = on; }
  void SetEditableColumnsArray(const std::string& name) { editableArray_ = name; }
  void SetColumnTypesArray(const std::string& name) { typesArray_ = name; }
  void SetColumnListsArray(const std::string& name) { listsArray_ = name; }
  void SetColumnWidthsArray(const std::string& name) { widthsArray_ = name; }
  // Reads the column arrays named so far, each up to the column count.
  void LoadColumnSettings();

  void LoadCells();
  // Takes the text of a cell editor that is open into its cell.
  void CommitEditor();
  // Writes every cell back (not in whole-row selection); always 0.
  int16_t SaveCells();

  bool rowSelect() const { return rowSelect_; }
  bool editing() const { return editing_; }
  int32_t currentRowNumber() const { return currentRow_; }
  const std::vector<std::string>& editableColumns() const { return editable_; }
  const std::vector<std::string>& columnTypes() const { return types_; }
  const std::vector<std::string>& columnLists() const { return lists_; }
  bool fixedRow() const { return fixedRowOn_ && rowCount() > 1; }
  bool fixedColumn() const { return fixedColumnOn_ && columnCount() > 1; }
  // Whether the cell may be edited, and with which editor.
  bool MayEdit(int column) const;
  TCellEditor EditorOf(int column) const;

 signals:
  void keyRefused();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

 private:
  std::string CellName(int column, int row) const;
  // Reads name[1], name[2], ... while the server answers, at most `limit`.
  std::vector<std::string> ReadColumnArray(const std::string& name, int32_t limit) const;
  int32_t CountOf(const std::string& text, int32_t bound) const;
  void ApplyFixedCells();
  bool IsFixed(int row, int column) const;
  void RowClicked(int row);
  void PickedRowChanged();
  void FocusLeft();

  TGridServer* server_;
  QMetaObject::Connection focusWatch_;
  bool rowSelect_ = false, editing_ = false, allNumeric_ = false, sized_ = false;
  bool fixedRowOn_ = false, fixedColumnOn_ = false, loading_ = false, hasFocus_ = false;
  int32_t currentRow_ = -1;
  int32_t pickedAtPress_ = -1;  // the picked row when the mouse went down
  std::string selectedRowItem_;
  std::string editableArray_, typesArray_, listsArray_, widthsArray_;
  std::vector<std::string> editable_, types_, lists_;
};

}  // namespace bremox::widgets
