// The object grid's text store against a plain table of strings: rows added
// as "unknown" or empty, dropped, and their cells changed again and again,
// so that the store drops the bytes no cell uses any longer.
#include "client/widgets/usc_row_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace bremox::widgets {
namespace {

TEST(USCTexts, CellsReadBackAsAPlainTableOfStringsHoldsThem) {
  struct Case {
    const char* what;
    int columns;
    size_t longest;  // the longest text set
    int edits;       // changes between two changes of the row count
  };
  const Case cases[] = {
      {"short texts, one column", 1, 3, 50},
      {"short texts, many edits", 4, 8, 2000},
      {"long texts, many edits", 3, 300, 400},
      {"empty texts mostly", 5, 1, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 gen(11);
    TUSCTexts store;
    store.Reset(c.columns);
    std::vector<std::vector<std::string>> plain;
    auto check = [&] {
      for (size_t n = 0; n < plain.size(); ++n)
        for (int col = 0; col < c.columns; ++col)
          ASSERT_EQ(store.Get(static_cast<int32_t>(n), col), plain[n][static_cast<size_t>(col)])
              << "row " << n << " column " << col;
      // Past the rows and columns there is nothing.
      EXPECT_EQ(store.Get(static_cast<int32_t>(plain.size()), 0), "");
      EXPECT_EQ(store.Get(0, c.columns), "");
      EXPECT_EQ(store.Get(-1, 0), "");
    };
    for (int round = 0; round < 12; ++round) {
      // The row count changes: up (empty or "unknown" cells) or down.
      const int count = static_cast<int>(gen() % 120);
      if (count > static_cast<int>(plain.size())) {
        const bool unknown = gen() % 2;
        store.Grow(count, unknown);
        plain.resize(
            static_cast<size_t>(count),
            std::vector<std::string>(static_cast<size_t>(c.columns), unknown ? "unknown" : ""));
      } else {
        store.Shrink(count);
        plain.resize(static_cast<size_t>(count));
      }
      check();
      if (plain.empty()) continue;
      for (int e = 0; e < c.edits; ++e) {
        const int32_t n = static_cast<int32_t>(gen() % plain.size());
        const int col = static_cast<int>(gen() % static_cast<unsigned>(c.columns));
        std::string text(gen() % (c.longest + 1), 'a');
        for (char& ch : text) ch = static_cast<char>("xyz\xe9,\" "[gen() % 7]);
        if (gen() % 5 == 0) text = "unknown";
        std::string& cell = plain[static_cast<size_t>(n)][static_cast<size_t>(col)];
        EXPECT_EQ(store.Set(n, col, text), cell != text);
        cell = text;
      }
      check();
    }
    // A new start keeps nothing.
    store.Reset(2, 10, 100);
    EXPECT_EQ(store.columns(), 2);
    EXPECT_EQ(store.Get(0, 0), "");
    store.Grow(1, false);
    store.Fill(0, 1, "filled");
    EXPECT_EQ(store.Get(0, 1), "filled");
    EXPECT_EQ(store.Size(0, 1), 6u);
  }
}

// A load's cells are spans into the reply the store keeps, not copies: the
// reply lives on after its owner lets go, a cell read out of it points into
// it, and cells read from elsewhere (unquoted), edited, dropped and compacted
// leave the reply's cells as they were.
TEST(USCTexts, ReplyCellsPointIntoTheKeptReplyThroughEditsAndCompaction) {
  // Windows-1252 names, one byte a character.
  const std::string jose = "Jos\xe9", renee = std::string("Ren\xe9") + "e", zoe = "Zo\xeb";
  const std::string joseMaria = jose + " Mar\xed" + "a";
  auto reply =
      std::make_shared<const std::string>("3," + jose + ",21," + renee + ",22," + zoe + ",23");
  const std::string_view whole(*reply);
  const char* const base = reply->data();
  TUSCTexts store;
  store.Reset(2, 3, 0, reply);
  store.Grow(3, false);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {jose, "21"}, {renee, "22"}, {zoe, "23"}};
  for (size_t n = 0; n < rows.size(); ++n) {
    store.Fill(static_cast<int32_t>(n), 0,
               whole.substr(whole.find(rows[n].first), rows[n].first.size()));
    // The second cell as a reader gives an unquoted field: its own copy.
    const std::string unquoted = rows[n].second;
    store.Fill(static_cast<int32_t>(n), 1, unquoted);
  }
  reply.reset();  // the store keeps the reply alive
  for (size_t n = 0; n < rows.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string_view name = store.Get(static_cast<int32_t>(n), 0);
    EXPECT_EQ(name, rows[n].first);
    EXPECT_GE(name.data(), base);
    EXPECT_LE(name.data() + name.size(), base + whole.size()) << "copied, not pointed at";
    EXPECT_EQ(store.Get(static_cast<int32_t>(n), 1), rows[n].second);
    EXPECT_EQ(store.Size(static_cast<int32_t>(n), 0), rows[n].first.size());
  }
  // Enough edits of the second column to compact the own bytes many times.
  std::string second[3];
  for (int e = 0; e < 5000; ++e) {
    second[e % 3] = std::string(static_cast<size_t>(e % 40 + 1), "\xe9\xe8"[e % 2]);
    ASSERT_TRUE(store.Set(e % 3, 1, second[e % 3]));
  }
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(store.Get(n, 0), rows[static_cast<size_t>(n)].first);
    EXPECT_EQ(store.Get(n, 1), second[n]);
  }
  // A reply cell edited becomes the store's own; the others stay in the reply.
  EXPECT_TRUE(store.Set(0, 0, joseMaria));
  EXPECT_EQ(store.Get(0, 0), joseMaria);
  store.Shrink(1);
  store.Grow(3, true);
  EXPECT_EQ(store.Get(0, 0), joseMaria);
  EXPECT_EQ(store.Get(2, 0), "unknown");
}

}  // namespace
}  // namespace bremox::widgets
