// The object of the client's grid benchmarks, eight columns of parts, as
// the engine's replies; and the floor the grid is measured against: a bare
// QTreeWidget cleared and filled item by item with the same texts, each
// converted from engine text as the grid converts it.
#pragma once

#include <QList>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>
#include <string>
#include <vector>

#include "client/widgets/qt_text.h"

namespace kq::bench {

inline constexpr int kGridColumns = 8;

// The text of row r, column c, as the engine writes it: texts quoted,
// numbers bare (a point locale's decimals).
inline std::string GridCell(int r, int c) {
  switch (c) {
    case 0:
      return "\"Part " + std::to_string(r) + "\"";
    case 3:
      return std::to_string((r * 37) % 2000 / 100.0).substr(0, 5);
    case 4:
      return std::to_string(10 + (r * 7919) % 990) + ".50";
    case 5:
      return std::to_string((r * 13) % 400);
    default:
      return "\"Text " + std::to_string(c) + "-" + std::to_string((r * 31) % 97) + "\"";
  }
}

// The column reply: the count, then each column's name and caption.
inline std::string GridColumns() {
  const char* names[kGridColumns] = {"Name",  "Kind",  "Brand",  "Weight",
                                     "Price", "Stock", "Colour", "Code"};
  std::string columns = std::to_string(kGridColumns);
  for (const char* n : names) columns += std::string(",") + n + ",\"" + n + "\"";
  return columns;
}

// The rows reply (the count, then each row's validity and cells) and the
// validity reply of `rows` rows; `invalid(r)` says which rows are invalid.
struct GridRowReplies {
  std::string rows, validity;
};

template <typename Invalid>
GridRowReplies GridRows(int rows, Invalid invalid) {
  GridRowReplies out;
  out.rows = out.validity = std::to_string(rows);
  out.rows.reserve(static_cast<size_t>(rows) * 90);
  for (int r = 0; r < rows; ++r) {
    const char* flag = invalid(r) ? ",FALSE" : ",TRUE";
    out.rows += flag;
    out.validity += flag;
    for (int c = 0; c < kGridColumns; ++c) out.rows += "," + GridCell(r, c);
  }
  return out;
}

// The floor: a QTreeWidget of the grid's size, filled anew at each Fill().
class TreeWidgetFloor {
 public:
  explicit TreeWidgetFloor(int rows) : tree_(new QTreeWidget(&window_)) {
    for (int r = 0; r < rows; ++r) {
      std::vector<std::string> texts;
      for (int c = 0; c < kGridColumns; ++c) texts.push_back(GridCell(r, c));
      rows_.push_back(std::move(texts));
    }
    tree_->setColumnCount(kGridColumns);
    tree_->setRootIsDecorated(false);
    tree_->setUniformRowHeights(true);
    tree_->setGeometry(0, 0, 800, 400);
    window_.resize(820, 420);
    window_.show();
  }

  void Fill() {
    tree_->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows_.size()));
    for (const std::vector<std::string>& cells : rows_) {
      QStringList texts;
      texts.reserve(kGridColumns);
      for (const std::string& cell : cells) texts << bremox::widgets::ToQString(cell);
      items.append(new QTreeWidgetItem(texts));
    }
    tree_->addTopLevelItems(items);
  }

 private:
  std::vector<std::vector<std::string>> rows_;
  QWidget window_;
  QTreeWidget* tree_;
};

}  // namespace kq::bench
