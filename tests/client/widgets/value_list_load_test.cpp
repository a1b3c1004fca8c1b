// A load of a logical item's values that turns many of them invalid while the
// list hides invalid values: the views hear of the changed values in one
// notice, whatever their number, and the rows shown are the valid ones.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QListView>
#include <QSortFilterProxyModel>
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "client/widgets/reply_fields.h"
#include "client/widgets/value_list_model.h"
#include "client/widgets/x_combo_box.h"
#include "client/widgets/x_list_box.h"
#include "client/widgets/x_logical.h"
#include "tests/client/client_test_env.h"

namespace bremox::widgets {
namespace {

// The server's reply of n values, and the valid ones: those with an odd
// number, or all of them.
std::string Values(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i)
    out += (i > 1 ? "," : "") + QuoteForServer("V" + std::to_string(i)) + "," +
           QuoteForServer("Value " + std::to_string(i));
  return out;
}
std::string Valids(int n, bool oddOnly) {
  std::string out;
  for (int i = 1; i <= n; ++i)
    if (!oddOnly || i % 2 == 1)
      out += (out.empty() ? "" : ",") + QuoteForServer("V" + std::to_string(i));
  return out;
}

TEST(ValueListLoad, ValuesTurningInvalidReachTheViewsInOneNotice) {
  // Also when the chosen value is among the first to turn invalid: its
  // leaving the choice does not end the load's notice early.
  for (const bool choiceHides : {false, true})
    for (int mode : {0, 1}) {
      std::vector<int> heard;
      for (int n : {20, 200}) {
        SCOPED_TRACE((mode == 0 ? "list, " : "drop-down, ") + std::to_string(n) + " values" +
                     (choiceHides ? ", V2 chosen" : ""));
        QWidget body;
        TXLogical logical(&body);
        logical.SetDisplayMode(mode);
        logical.SetExcludeMode(kExcludeHide);
        logical.SetEnabled(true);
        body.show();
        logical.LoadValues(Values(n), Valids(n, false));
        if (choiceHides) logical.SetSelectedValue("\"V2\"", {});
        QCoreApplication::processEvents();
        TValueListModel* model =
            mode == 0 ? logical.list()->valueModel() : logical.combo()->valueModel();
        int changes = 0;
        QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { ++changes; });
        logical.LoadValues(Values(n), Valids(n, true));  // every even value turns invalid
        QCoreApplication::processEvents();
        heard.push_back(changes);
        if (choiceHides) EXPECT_EQ(logical.GetSelectedValue(), "\"\"");
        const QAbstractItemModel* shown =
            mode == 0 ? logical.list()->model() : logical.combo()->model();
        ASSERT_EQ(shown->rowCount(), n / 2);
        for (int r = 0; r < n / 2; ++r)
          EXPECT_EQ(shown->index(r, 0).data().toString().toStdString(),
                    "Value " + std::to_string(2 * r + 1));
        // And back: every value valid again, in its place.
        logical.LoadValues(Values(n), Valids(n, false));
        QCoreApplication::processEvents();
        ASSERT_EQ(shown->rowCount(), n);
        for (int r = 0; r < n; ++r)
          EXPECT_EQ(shown->index(r, 0).data().toString().toStdString(),
                    "Value " + std::to_string(r + 1));
      }
      EXPECT_EQ(heard[0], heard[1]) << "mode " << mode;
    }
}

// One load as the dialog runs it, on the model alone: each value at its
// place, those no longer listed dropped, the invalid ones sorted last.
struct ServerValue {
  std::string name, text;
  bool valid;
};

void LoadAndSort(TValueListModel& model, const std::vector<ServerValue>& values) {
  std::vector<std::string> names;
  model.BeginLoad();
  for (size_t i = 0; i < values.size(); ++i) {
    model.AddValue(values[i].name, values[i].text, static_cast<int32_t>(i + 1), values[i].valid,
                   false);
    names.push_back(values[i].name);
  }
  model.EndLoad();
  model.KeepOnly(names);
  model.Sort([](const TListEntry& e) { return e.Refused() ? 1 : 0; });
}

TEST(ValueListLoad, EachValueReachesItsOwnRowWhateverMovedTheRows) {
  // The rows stop following the server's order when invalid values go last,
  // when values are dropped or come new between others, and when the server
  // reorders them: every later load still writes each value's text and
  // validity to that value's row, and a look-up by name finds it.
  const std::vector<std::pair<const char*, std::vector<ServerValue>>> steps = {
      {"all valid",
       {{"A", "a", true},
        {"B", "b", true},
        {"C", "c", true},
        {"D", "d", true},
        {"E", "e", true},
        {"F", "f", true},
        {"G", "g", true},
        {"H", "h", true}}},
      {"every other one invalid, sorted last",
       {{"A", "a", true},
        {"B", "b", false},
        {"C", "c", true},
        {"D", "d", false},
        {"E", "e", true},
        {"F", "f", false},
        {"G", "g", true},
        {"H", "h", false}}},
      {"valid again, new texts",
       {{"A", "a2", true},
        {"B", "b2", true},
        {"C", "c", true},
        {"D", "d2", true},
        {"E", "e", true},
        {"F", "f", true},
        {"G", "g2", true},
        {"H", "h", true}}},
      {"the first ones invalid",
       {{"A", "a2", false},
        {"B", "b2", false},
        {"C", "c", false},
        {"D", "d2", true},
        {"E", "e", true},
        {"F", "f", true},
        {"G", "g2", true},
        {"H", "h", true}}},
      {"C and G dropped, E invalid",
       {{"A", "a2", true},
        {"B", "b2", true},
        {"D", "d2", true},
        {"E", "e3", false},
        {"F", "f", true},
        {"H", "h", true}}},
      {"X new between A and B, D invalid",
       {{"A", "a2", true},
        {"X", "x", true},
        {"B", "b2", true},
        {"D", "d2", false},
        {"E", "e3", true},
        {"F", "f", true},
        {"H", "h", true}}},
      {"the server's order reversed",
       {{"H", "h4", false},
        {"F", "f", true},
        {"E", "e3", false},
        {"D", "d2", true},
        {"B", "b2", true},
        {"X", "x4", false},
        {"A", "a2", true}}},
      {"the same again",
       {{"H", "h4", false},
        {"F", "f", true},
        {"E", "e3", false},
        {"D", "d2", true},
        {"B", "b2", true},
        {"X", "x4", false},
        {"A", "a2", true}}},
      {"C back, G new at the end, all valid",
       {{"H", "h", true},
        {"F", "f", true},
        {"E", "e", true},
        {"D", "d", true},
        {"C", "c5", true},
        {"B", "b", true},
        {"X", "x", true},
        {"A", "a", true},
        {"G", "g5", true}}},
  };
  TValueListModel model(nullptr, false);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.first);
    const std::vector<ServerValue>& values = step.second;
    LoadAndSort(model, values);
    ASSERT_EQ(model.size(), static_cast<int>(values.size()));
    for (const ServerValue& v : values) {
      const int row = model.RowOf(v.name);
      ASSERT_GE(row, 0) << v.name;
      EXPECT_EQ(model.at(row).name, v.name);
      EXPECT_EQ(model.at(row).status.Key, v.text) << v.name;
      EXPECT_EQ(model.at(row).status.Valid, v.valid) << v.name;
    }
    // Valid values first, each part in the server's order of this load: a
    // value kept from an earlier load stands where the server now puts it,
    // among those that are new or come back.
    std::vector<ServerValue> expected = values;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.valid && !b.valid; });
    for (int row = 0; row < model.size(); ++row)
      EXPECT_EQ(model.at(row).name, expected[static_cast<size_t>(row)].name) << "row " << row;
    EXPECT_EQ(model.RowOf("nothing"), -1);
  }
}

// Loads naming random parts of a pool of values in random orders, each
// dropping some and bringing others back: a look-up by name finds every
// listed value in its row and none of the others, whatever the names'
// table went through (growing, values leaving it from the middle of a run
// of neighbours and where its end wraps round to its start).
// Also: a value that comes new takes nothing of a value dropped before it
// (whose room it may reuse): its text, shown and kept, is its own whatever
// the lengths, and it comes unchosen and not excluded.
TEST(ValueListLoad, ALookUpFindsExactlyTheListedValuesAfterManyLoads) {
  std::mt19937 random(81);
  for (const int pool : {7, 40, 2000}) {
    SCOPED_TRACE(std::to_string(pool) + " values");
    TValueListModel model(nullptr, false);
    std::set<std::string> before;
    for (int load = 0; load < 40; ++load) {
      std::vector<ServerValue> values;
      const int keepOneIn = 1 + load % 4;  // all, half, a third, a quarter
      for (int i = 0; i < pool; ++i)
        if (random() % keepOneIn == 0)
          values.push_back({"N" + std::to_string(i),
                            "t" + std::to_string(load) + std::string(random() % 40, '-'),
                            random() % 3 != 0});
      std::shuffle(values.begin(), values.end(), random);
      LoadAndSort(model, values);
      ASSERT_EQ(model.size(), static_cast<int>(values.size())) << "load " << load;
      std::map<std::string, const ServerValue*> listed;
      for (const ServerValue& v : values) listed[v.name] = &v;
      for (int i = 0; i < pool; ++i) {
        const std::string name = "N" + std::to_string(i);
        const int row = model.RowOf(name);
        if (!listed.count(name)) {
          ASSERT_EQ(row, -1) << name << " after load " << load;
          continue;
        }
        ASSERT_GE(row, 0) << name << " after load " << load;
        const TListEntry& e = model.at(row);
        ASSERT_EQ(e.name, name);
        ASSERT_EQ(e.status.Key, listed[name]->text);
        ASSERT_EQ(e.status.Valid, listed[name]->valid);
        ASSERT_EQ(model.data(model.index(row), Qt::DisplayRole).toString().toStdString(),
                  listed[name]->text);
        if (!before.count(name)) {
          ASSERT_FALSE(e.selected) << name << " came new in load " << load;
          ASSERT_FALSE(e.status.ExcludeNonSel) << name << " came new in load " << load;
        }
      }
      // State that a value dropped later must not hand on.
      for (int row = 0; row < model.size(); row += 3) {
        model.SetSelected(row, true);
        model.SetExcludeNonSel(row, true);
      }
      before.clear();
      for (const ServerValue& v : values) before.insert(v.name);
    }
  }
}

// The values the server drops leave every view over the model on the values
// it showed: the rows, the choice, the current row and the selection of the
// list (one choice and several) and of the drop-down, and of plain views over
// a proxy of the model, whatever rows go; the next load reaches each value's
// own row; and the views hear of the drop in one notice, however scattered
// the rows that go.
struct DropCase {
  const char* what;
  std::set<std::string> dropped;
};

// V1..V12 as the server lists them; V4 and V10 invalid, hidden and sorted
// last. The lists and the drop-down choose V7; the list of several also V11,
// its cursor on V9; the plain views' cursor is on V9 and they select V5 and V9.
constexpr int kDropValues = 12;
bool DropValid(const std::string& name) {
  return name != "V4" && name != "V10";
}

template <typename Widget>
void LoadDropValues(Widget& w, const std::vector<std::string>& names, bool withInvalid,
                    const std::string& prefix) {
  for (size_t i = 0; i < names.size(); ++i)
    w.AddValue(names[i], prefix + names[i], static_cast<int32_t>(i + 1),
               !withInvalid || DropValid(names[i]), false);
  w.KeepOnly(names);
  w.SortValues();
}

std::vector<std::string> Texts(const QAbstractItemModel& m) {
  std::vector<std::string> out;
  for (int r = 0; r < m.rowCount(); ++r)
    out.push_back(m.index(r, 0).data().toString().toStdString());
  return out;
}
std::vector<std::string> Names(const TValueListModel& m) {
  std::vector<std::string> out;
  for (const TListEntry& e : m.entries()) out.push_back(e.name);
  return out;
}
std::string TextOf(const QModelIndex& i) {
  return i.isValid() ? i.data().toString().toStdString() : "(none)";
}
std::vector<std::string> SelectedTexts(const QAbstractItemView& v) {
  std::vector<std::string> out;
  for (const QModelIndex& i : v.selectionModel()->selectedIndexes()) out.push_back(TextOf(i));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ValueListLoad, DroppedValuesLeaveEveryViewOnTheValuesItShowed) {
  std::vector<std::string> evens;
  for (int i = 2; i <= kDropValues; i += 2) evens.push_back("V" + std::to_string(i));
  const DropCase cases[] = {
      {"none", {}},
      {"all", {"V1", "V2", "V3", "V4", "V5", "V6", "V7", "V8", "V9", "V10", "V11", "V12"}},
      {"the first", {"V1"}},
      {"the last", {"V12"}},
      {"the last row, a hidden value", {"V10"}},
      {"every other", {evens.begin(), evens.end()}},
      {"runs, one over the cursor", {"V2", "V3", "V8", "V9", "V10"}},
      {"the chosen value", {"V7"}},
      {"a value before the chosen one", {"V5"}},
      {"the cursor's value", {"V9"}},
  };
  std::vector<std::string> server;
  for (int i = 1; i <= kDropValues; ++i) server.push_back("V" + std::to_string(i));
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto kept = [&](const std::string& n) { return c.dropped.count(n) == 0; };
    QWidget body;
    body.resize(400, 400);
    TXListBox one(&body), several(&body);
    TXComboBox drop(&body);
    one.setMax(1);
    several.setMax(-1);
    one.setGeometry(0, 0, 120, 300);
    several.setGeometry(130, 0, 120, 300);
    drop.setGeometry(260, 0, 120, 24);
    for (TXListBox* l : {&one, &several}) {
      l->setEnabled(true);
      l->setExcludeMode(kExcludeHide);
    }
    drop.setExcludeMode(kExcludeHide);
    drop.PrepareView();
    body.show();
    // Loaded all valid, then V4 and V10 turn invalid: hidden, sorted last.
    for (const bool withInvalid : {false, true}) {
      LoadDropValues(one, server, withInvalid, "Value ");
      LoadDropValues(several, server, withInvalid, "Value ");
      LoadDropValues(drop, server, withInvalid, "Value ");
    }
    one.ApplySelection("\"V7\"");
    several.ApplySelection("\"V7\",\"V11\"");
    several.setCurrentRow(several.valueModel()->RowOf("V9"), QItemSelectionModel::NoUpdate);
    drop.ApplySelection("\"V7\"");
    // Plain views over the one-choice list's model: its own kind of proxy,
    // and Qt's.
    TValueListModel* model = one.valueModel();
    TValueListProxy filter(&body, model);
    QSortFilterProxyModel qtProxy(&body);
    qtProxy.setSourceModel(model);
    QListView plain(&body), overQt(&body);
    plain.setModel(&filter);
    overQt.setModel(&qtProxy);
    plain.setSelectionMode(QAbstractItemView::MultiSelection);
    overQt.setSelectionMode(QAbstractItemView::MultiSelection);
    plain.setGeometry(0, 310, 120, 80);
    overQt.setGeometry(130, 310, 120, 80);
    plain.show();
    overQt.show();
    for (QListView* v : {&plain, &overQt}) {
      const auto at = [&](const std::string& n) {
        return v == &plain ? filter.ShownIndex(model->RowOf(n))
                           : qtProxy.mapFromSource(model->index(model->RowOf(n)));
      };
      v->selectionModel()->setCurrentIndex(at("V9"), QItemSelectionModel::NoUpdate);
      v->selectionModel()->select(at("V5"), QItemSelectionModel::Select);
      v->selectionModel()->select(at("V9"), QItemSelectionModel::Select);
    }
    QApplication::processEvents();
    ASSERT_EQ(TextOf(one.currentIndex()), "Value V7");
    ASSERT_EQ(TextOf(several.currentIndex()), "Value V9");
    ASSERT_EQ(drop.currentText().toStdString(), "Value V7");
    ASSERT_EQ(TextOf(plain.currentIndex()), "Value V9");
    ASSERT_EQ(SelectedTexts(overQt), (std::vector<std::string>{"Value V5", "Value V9"}));

    // What each view should show afterwards: the values it showed, less the
    // dropped ones.
    std::vector<std::string> rows, shown;
    for (const std::string& n : Names(*model)) {
      if (!kept(n)) continue;
      rows.push_back(n);
      if (DropValid(n)) shown.push_back("Value " + n);
    }
    std::vector<std::string> listed;
    for (const std::string& n : server)
      if (kept(n)) listed.push_back(n);
    const auto texts = [&](std::vector<std::string> names) {
      for (std::string& n : names) n = "Value " + n;
      std::sort(names.begin(), names.end());
      return names;
    };
    std::vector<std::string> chosenOne, chosenSeveral, selectedPlain;
    for (const char* n : {"V7"})
      if (kept(n)) chosenOne.push_back(n);
    for (const char* n : {"V7", "V11"})
      if (kept(n)) chosenSeveral.push_back(n);
    for (const char* n : {"V5", "V9"})
      if (kept(n)) selectedPlain.push_back(n);
    // The cursor of several stays on its value, else goes to the first choice.
    const std::string cursorSeveral =
        kept("V9") ? "Value V9" : (chosenSeveral.empty() ? "(none)" : "Value V7");

    int notices = 0;
    QObject listener;
    for (const TValueListModel* m : {model, several.valueModel(), drop.valueModel()}) {
      QObject::connect(m, &QAbstractItemModel::rowsRemoved, &listener, [&] { ++notices; });
      QObject::connect(m, &QAbstractItemModel::layoutChanged, &listener, [&] { ++notices; });
      QObject::connect(m, &QAbstractItemModel::modelReset, &listener, [&] { ++notices; });
    }
    const uint64_t version = model->rowsVersion();
    one.KeepOnly(listed);
    several.KeepOnly(listed);
    drop.KeepOnly(listed);
    QApplication::processEvents();
    EXPECT_EQ(notices, c.dropped.empty() ? 0 : 3) << "one notice a model";
    EXPECT_EQ(model->rowsVersion() != version, !c.dropped.empty());

    // The rows and what the proxies show.
    for (const TValueListModel* m : {model, several.valueModel(), drop.valueModel()}) {
      EXPECT_EQ(Names(*m), rows);
      EXPECT_EQ(m->rowCount(), static_cast<int>(rows.size()));
    }
    const std::vector<const QAbstractItemModel*> proxies = {one.model(), several.model(),
                                                            drop.model(), &filter};
    for (const QAbstractItemModel* p : proxies) EXPECT_EQ(Texts(*p), shown);
    std::vector<std::string> all = rows;
    for (std::string& n : all) n = "Value " + n;
    EXPECT_EQ(Texts(qtProxy), all);
    // The choice, the current rows and the selections.
    EXPECT_EQ(one.valueModel()->ChosenCount(), static_cast<int>(chosenOne.size()));
    EXPECT_EQ(several.valueModel()->ChosenCount(), static_cast<int>(chosenSeveral.size()));
    EXPECT_EQ(one.GetSelectedValue(), chosenOne.empty() ? "\"\"" : "\"V7\"");
    EXPECT_EQ(drop.GetSelectedValue(), chosenOne.empty() ? "\"\"" : "\"V7\"");
    EXPECT_EQ(TextOf(one.currentIndex()), chosenOne.empty() ? "(none)" : "Value V7");
    EXPECT_EQ(SelectedTexts(one), texts(chosenOne));
    EXPECT_EQ(TextOf(several.currentIndex()), cursorSeveral);
    EXPECT_EQ(SelectedTexts(several), texts(chosenSeveral));
    const auto v7 = std::find(shown.begin(), shown.end(), "Value V7");
    EXPECT_EQ(drop.currentIndex(), v7 == shown.end() ? -1 : static_cast<int>(v7 - shown.begin()));
    EXPECT_EQ(drop.currentText().toStdString(), chosenOne.empty() ? "" : "Value V7");
    for (const QListView* v : {&plain, &overQt}) {
      EXPECT_EQ(TextOf(v->currentIndex()), kept("V9") ? "Value V9" : "(none)");
      EXPECT_EQ(SelectedTexts(*v), texts(selectedPlain));
    }

    // The next load lists the values kept, with new texts: each reaches its
    // own row, and each name its row.
    LoadDropValues(one, listed, true, "New ");
    LoadDropValues(drop, listed, true, "New ");
    for (const TValueListModel* m : {model, drop.valueModel()}) {
      ASSERT_EQ(m->size(), static_cast<int>(listed.size()));
      for (int row = m->size() - 1; row >= 0; --row) {
        EXPECT_EQ(m->at(row).status.Key, "New " + m->at(row).name);
        EXPECT_EQ(m->RowOf(m->at(row).name), row) << m->at(row).name;
      }
    }
  }
}

TEST(ValueListLoad, SortingOrdersByRankThenPlaceAndKeepsTiesInTheirRows) {
  // Against a stable comparison sort: places far apart, below zero and
  // repeated (values added with the same place keep their order), ranks of
  // the three kinds the lists use.
  std::mt19937 random(81);
  for (const int n : {0, 1, 2, 7, 300, 3000}) {
    for (const int spread : {3, 1000, 2000000000}) {
      SCOPED_TRACE(std::to_string(n) + " values, places up to " + std::to_string(spread));
      TValueListModel model(nullptr, false);
      std::uniform_int_distribution<int> place(-1000, spread), kind(0, 2);
      for (int i = 0; i < n; ++i) {
        const int k = kind(random);
        model.AddValue("V" + std::to_string(i), "text", place(random), k != 2, k == 1);
      }
      const auto rank = [](const TListEntry& e) {
        if (!e.status.Valid) return 2;
        return e.status.ExcludeNonSel ? 1 : 0;
      };
      std::vector<TListEntry> expected = model.entries();
      std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        return a.status.Index < b.status.Index;
      });
      const bool moved = model.Sort(rank);
      ASSERT_EQ(model.size(), n);
      bool differs = false;
      for (int row = 0; row < n; ++row) {
        EXPECT_EQ(model.at(row).name, expected[static_cast<size_t>(row)].name) << "row " << row;
        EXPECT_EQ(model.RowOf(model.at(row).name), row);
        differs |= row > 0 && rank(model.at(row)) == rank(model.at(row - 1)) &&
                   model.at(row).status.Index < model.at(row - 1).status.Index;
      }
      EXPECT_FALSE(differs);
      EXPECT_FALSE(model.Sort(rank)) << "sorted rows sorted again";
      if (n <= 1) EXPECT_FALSE(moved);
    }
  }
}

}  // namespace
}  // namespace bremox::widgets
