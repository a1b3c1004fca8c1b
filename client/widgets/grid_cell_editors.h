// The cell editors of the value grids: a line edit that may pass its keys
// through the numeric key filter, refuse text beyond a length and ignore
// paste and the context menu, or a drop-down of another item's values. The
// grid says per cell which editor it wants.
#pragma once

#include <QStyledItemDelegate>
#include <functional>
#include <string>
#include <vector>

namespace bremox::widgets {

struct TCellEditor {
  enum Kind { kText, kNumeric, kList };
  Kind kind = kText;
  bool allowSeparator = true;       // numeric: the column has decimals; else a typed
                                    // separator is refused with a message on committing
  int maxLength = 0;                // text: characters at most; 0 for no limit
  bool refusePaste = false;         // paste, the right button and the context menu do nothing
  bool emptyOnBackspace = false;    // Backspace into one character or none empties the editor
  std::vector<std::string> values;  // list: the entries of the drop-down
};

class TGridCellDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using EditorOf = std::function<TCellEditor(const QModelIndex&)>;
  TGridCellDelegate(QObject* parent, EditorOf editorOf);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;

 signals:
  // A typed key was refused; the owner sounds the beep.
  void keyRefused();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  EditorOf editorOf_;
};

}  // namespace bremox::widgets
