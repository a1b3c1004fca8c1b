// The row filter under the value lists and the object grid, over a model of
// two columns: rows left out go as removals and come back as insertions, and
// the views' indexes stay on their cells through filtering, sorting and
// removal.
#include "client/widgets/row_filter_proxy.h"

#include <gtest/gtest.h>

#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <memory>

namespace bremox::widgets {
namespace {

// Leaves out the rows whose first cell starts with "-".
class DashFilter : public TRowFilterProxy {
 public:
  explicit DashFilter(QAbstractItemModel* source)
      : TRowFilterProxy(nullptr, source), source_(source) {
    Rebuild();
  }

 protected:
  bool Accepts(int row) const override {
    return !source_->index(row, 0).data().toString().startsWith('-');
  }

 private:
  QAbstractItemModel* source_;
};

struct Fixture {
  QStandardItemModel model{0, 2};
  std::unique_ptr<DashFilter> proxy;

  Fixture() {
    for (const char* name : {"d", "-b", "a", "c"})
      model.appendRow({new QStandardItem(name), new QStandardItem(QString(name) + "!")});
    proxy = std::make_unique<DashFilter>(&model);
  }

  QStringList Shown() const {
    QStringList out;
    for (int r = 0; r < proxy->rowCount(); ++r) out << proxy->index(r, 1).data().toString();
    return out;
  }
};

TEST(RowFilterProxy, RowsLeaveAndComeBackAndIndexesStayOnTheirCells) {
  Fixture f;
  EXPECT_EQ(f.Shown(), (QStringList{"d!", "a!", "c!"}));
  EXPECT_EQ(f.proxy->columnCount(), 2);
  QPersistentModelIndex held(f.proxy->index(2, 1));  // "c!"
  QSignalSpy removed(f.proxy.get(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(f.proxy.get(), &QAbstractItemModel::rowsInserted);

  // A changed cell leaves its row out.
  f.model.item(2, 0)->setText("-a");
  EXPECT_EQ(f.Shown(), (QStringList{"d!", "c!"}));
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(held.data().toString(), "c!");
  EXPECT_EQ(held.column(), 1);

  // And brings it back where it stands in the model.
  f.model.item(1, 0)->setText("b");
  EXPECT_EQ(f.Shown(), (QStringList{"d!", "-b!", "c!"}));
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(held.row(), 2);

  // Sorting the model keeps the held cell.
  f.model.sort(0);
  EXPECT_EQ(f.Shown(), (QStringList{"-b!", "c!", "d!"}));
  EXPECT_EQ(held.data().toString(), "c!");
  EXPECT_EQ(f.proxy->mapToSource(held).row(), f.model.findItems("c").first()->row());

  // Removing and appending model rows.
  f.model.removeRow(f.model.findItems("b").first()->row());
  EXPECT_EQ(f.Shown(), (QStringList{"c!", "d!"}));
  EXPECT_EQ(held.data().toString(), "c!");
  f.model.appendRow({new QStandardItem("-e"), new QStandardItem("-e!")});
  f.model.appendRow({new QStandardItem("f"), new QStandardItem("f!")});
  EXPECT_EQ(f.Shown(), (QStringList{"c!", "d!", "f!"}));
  EXPECT_FALSE(f.proxy->mapFromSource(f.model.index(3, 0)).isValid());  // "-e" left out
  EXPECT_EQ(f.proxy->mapFromSource(f.model.index(4, 1)), f.proxy->index(2, 1));

  // A reset starts over.
  f.model.clear();
  EXPECT_EQ(f.proxy->rowCount(), 0);
  EXPECT_FALSE(held.isValid());
}

}  // namespace
}  // namespace bremox::widgets
