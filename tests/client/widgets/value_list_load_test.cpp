// A load of a logical item's values that turns many of them invalid while the
// list hides invalid values: the views hear of the changed values in one
// notice, whatever their number, and the rows shown are the valid ones.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <map>
#include <random>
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
  // A value keeps the place it first came at as its place in the order.
  std::map<std::string, int> firstPlace;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.first);
    const std::vector<ServerValue>& values = step.second;
    // Where each value stood before: values at the same place keep that
    // order, the new ones after the others.
    std::map<std::string, int> before;
    for (int row = 0; row < model.size(); ++row) before[model.at(row).name] = row;
    for (const ServerValue& v : values) before.emplace(v.name, static_cast<int>(before.size()));
    LoadAndSort(model, values);
    // A value dropped and listed again comes at its new place.
    std::erase_if(firstPlace, [&](const auto& kept) {
      return std::none_of(values.begin(), values.end(),
                          [&](const ServerValue& v) { return v.name == kept.first; });
    });
    for (size_t i = 0; i < values.size(); ++i)
      firstPlace.emplace(values[i].name, static_cast<int>(i));
    ASSERT_EQ(model.size(), static_cast<int>(values.size()));
    for (const ServerValue& v : values) {
      const int row = model.RowOf(v.name);
      ASSERT_GE(row, 0) << v.name;
      EXPECT_EQ(model.at(row).name, v.name);
      EXPECT_EQ(model.at(row).status.Key, v.text) << v.name;
      EXPECT_EQ(model.at(row).status.Valid, v.valid) << v.name;
    }
    // Valid values first, each part in the order the values first came.
    std::vector<ServerValue> expected = values;
    std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
      if (a.valid != b.valid) return a.valid;
      if (firstPlace.at(a.name) != firstPlace.at(b.name))
        return firstPlace.at(a.name) < firstPlace.at(b.name);
      return before.at(a.name) < before.at(b.name);
    });
    for (int row = 0; row < model.size(); ++row)
      EXPECT_EQ(model.at(row).name, expected[static_cast<size_t>(row)].name) << "row " << row;
    EXPECT_EQ(model.RowOf("nothing"), -1);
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
