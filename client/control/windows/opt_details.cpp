/*
 * Builds a small tool window in the top right corner of the primary screen, holding a two-column
 * grid of labels and values. The constructor uses up the reply string of label and item pairs:
 * labels go into column 0, item names into items_, whose index equals the grid row. Update walks
 * items_, asks the server for each value and rewrites only the cells whose text differs.
 */
#include "client/control/windows/opt_details.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"

namespace bremox::control {

using bremox::widgets::ToQString;

TXOptDetails::TXOptDetails(QWidget* owner, ServerLink server, std::string pairs)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint), server_(std::move(server)) {
  setObjectName("TXOptDetails");
  setWindowTitle("Information");
  setAccessibleName("Information");
  FOptGrid_ = new QTableWidget(0, 2, this);
  FOptGrid_->setObjectName("FOptGrid");
  FOptGrid_->setAccessibleName("Information");
  FOptGrid_->horizontalHeader()->hide();
  FOptGrid_->verticalHeader()->hide();
  FOptGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FOptGrid_->setSelectionMode(QAbstractItemView::NoSelection);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addWidget(FOptGrid_);
  // Each pass takes two fields off the front of pairs, label first, until the string is used up.
  while (!pairs.empty()) {
    const std::string label = bremox::widgets::ReadReplyString(pairs);
    const std::string item = bremox::widgets::ReadReplyString(pairs);
    const int row = FOptGrid_->rowCount();
    FOptGrid_->insertRow(row);
    FOptGrid_->setItem(row, 0, new QTableWidgetItem(ToQString(label)));
    // Update dereferences this cell without a check, so every row needs an item here even while
    // blank.
    FOptGrid_->setItem(row, 1, new QTableWidgetItem(QString()));  // the value, blank until read
    items_.push_back(item);
  }
  const int rowHeight = static_cast<int>(QFontMetrics(font()).height() * 1.25);
  for (int row = 0; row < FOptGrid_->rowCount(); ++row) FOptGrid_->setRowHeight(row, rowHeight);
  FOptGrid_->resizeColumnToContents(0);
  // The value column is never narrower than 120: a label column of 80 gives 120, one of 150 gives
  // 150.
  FOptGrid_->setColumnWidth(1, std::max(120, FOptGrid_->columnWidth(0)));
  // Three rows of height 20 give 20 * 3 + 3 + 10 = 73; an empty grid still gets the height of one
  // row.
  resize(FOptGrid_->columnWidth(0) + FOptGrid_->columnWidth(1) + 12,
         rowHeight * std::max(1, FOptGrid_->rowCount()) + FOptGrid_->rowCount() + 10);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().right() - width(), screen->availableGeometry().top());
  show();
}

bool TXOptDetails::Update() {
  bool changed = false;
  for (int row = 0; row < static_cast<int>(items_.size()); ++row) {
    std::string value;
    // A nonzero result leaves the row showing its last text and does not count as a change.
    if (server_.GetValue(items_[row], value) != 0) continue;
    const QString text = ToQString(bremox::widgets::ReplyStringOf(value));
    if (FOptGrid_->item(row, 1)->text() != text) {
      FOptGrid_->item(row, 1)->setText(text);
      changed = true;
    }
  }
  if (changed) update();
  return changed;
}

}  // namespace bremox::control
