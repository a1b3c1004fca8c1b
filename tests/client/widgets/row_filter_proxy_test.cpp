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
#include <random>
#include <vector>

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

// A flat model whose rows a test keeps or leaves out in batches: one change
// notice over the range, as the value lists and the object grid send them.
class KeepModel : public QAbstractListModel {
 public:
  explicit KeepModel(std::vector<bool> keep) : keep_(std::move(keep)) {}
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(keep_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    return role == Qt::DisplayRole ? QVariant(index.row()) : QVariant();
  }
  bool Keeps(int row) const { return keep_[static_cast<size_t>(row)]; }
  void Set(const std::vector<bool>& keep) {
    keep_ = keep;
    emit dataChanged(index(0), index(rowCount() - 1));
  }

 private:
  std::vector<bool> keep_;
};

class KeepFilter : public TRowFilterProxy {
 public:
  explicit KeepFilter(KeepModel* model) : TRowFilterProxy(nullptr, model), model_(model) {
    Rebuild();
  }

 protected:
  bool Accepts(int row) const override { return model_->Keeps(row); }

 private:
  KeepModel* model_;
};

// A view's copy of the shown rows, kept from the proxy's notices alone; at
// each notice the proxy's two maps must agree with each other.
struct Mirror {
  std::vector<int> rows;
  int notices = 0;
  QStringList faults;

  void Check(const KeepFilter& p, int sourceRows, const char* when) {
    for (int i = 0; i < p.rowCount(); ++i)
      if (p.ShownRow(p.SourceRow(i)) != i)
        faults << QString("%1: shown row %2 maps back to %3")
                      .arg(when)
                      .arg(i)
                      .arg(p.ShownRow(p.SourceRow(i)));
    for (int r = 0; r < sourceRows; ++r)
      if (int s = p.ShownRow(r); s >= 0 && p.SourceRow(s) != r)
        faults << QString("%1: model row %2 maps to %3").arg(when).arg(r).arg(s);
  }
  void Watch(KeepFilter& p, int sourceRows) {
    for (int i = 0; i < p.rowCount(); ++i) rows.push_back(p.SourceRow(i));
    QObject::connect(&p, &QAbstractItemModel::rowsAboutToBeRemoved, &p,
                     [this, &p, sourceRows](const QModelIndex&, int first, int last) {
                       Check(p, sourceRows, "before a removal");
                       for (int i = first; i <= last; ++i)
                         if (rows[static_cast<size_t>(i)] != p.SourceRow(i))
                           faults << QString("removal names row %1 wrongly").arg(i);
                     });
    QObject::connect(&p, &QAbstractItemModel::rowsRemoved, &p,
                     [this, &p, sourceRows](const QModelIndex&, int first, int last) {
                       ++notices;
                       rows.erase(rows.begin() + first, rows.begin() + last + 1);
                       Check(p, sourceRows, "after a removal");
                     });
    QObject::connect(&p, &QAbstractItemModel::rowsAboutToBeInserted, &p,
                     [this, &p, sourceRows] { Check(p, sourceRows, "before an insertion"); });
    QObject::connect(&p, &QAbstractItemModel::rowsInserted, &p,
                     [this, &p, sourceRows](const QModelIndex&, int first, int last) {
                       ++notices;
                       for (int i = first; i <= last; ++i)
                         rows.insert(rows.begin() + i, p.SourceRow(i));
                       Check(p, sourceRows, "after an insertion");
                     });
  }
};

// Changes of many rows at once, each told in one notice over the range: the
// views hear one notice a run, and their copy ends as the rows kept.
TEST(RowFilterProxy, BatchedChangesKeepTheMapsInStepAtEveryNotice) {
  constexpr int n = 40;
  std::vector<bool> all(n, true), none(n, false), odd(n), blocks(n), random(n), flipped(n);
  std::mt19937 gen(7);
  for (int i = 0; i < n; ++i) {
    odd[static_cast<size_t>(i)] = i % 2 == 1;
    blocks[static_cast<size_t>(i)] = (i / 3) % 2 == 0;
    random[static_cast<size_t>(i)] = gen() % 3 != 0;
    flipped[static_cast<size_t>(i)] = i % 2 == 0;
  }
  std::vector<bool> firstOnly = all, lastOnly = all;
  firstOnly[0] = false;
  lastOnly[n - 1] = false;
  struct Case {
    const char* name;
    std::vector<bool> from, to;
    int notices;  // runs that change
  };
  const Case cases[] = {
      {"every other row leaves", all, odd, n / 2},
      {"every other row comes back", odd, all, n / 2},
      {"every row leaves", all, none, 1},
      {"every row comes back", none, all, 1},
      {"runs of three leave", all, blocks, (n + 5) / 6},
      {"the first row leaves", all, firstOnly, 1},
      {"the last row leaves", all, lastOnly, 1},
      {"the first row comes back", firstOnly, all, 1},
      {"every row turns", odd, flipped, n},
      {"rows leave and come back at random", blocks, random, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeepModel model(c.from);
    KeepFilter proxy(&model);
    Mirror mirror;
    mirror.Watch(proxy, n);
    model.Set(c.to);
    std::vector<int> expected;
    for (int i = 0; i < n; ++i)
      if (c.to[static_cast<size_t>(i)]) expected.push_back(i);
    EXPECT_EQ(mirror.rows, expected);
    EXPECT_EQ(proxy.rowCount(), static_cast<int>(expected.size()));
    for (int r = 0; r < n; ++r) {
      const auto at = std::find(expected.begin(), expected.end(), r);
      EXPECT_EQ(proxy.ShownRow(r),
                at == expected.end() ? -1 : static_cast<int>(at - expected.begin()));
    }
    if (c.notices >= 0) EXPECT_EQ(mirror.notices, c.notices);
    EXPECT_TRUE(mirror.faults.isEmpty()) << mirror.faults.join("\n").toStdString();
  }
}

}  // namespace
}  // namespace bremox::widgets
