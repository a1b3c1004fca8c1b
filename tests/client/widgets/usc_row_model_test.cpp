// The object grid's text store against a plain table of strings: rows added
// as "unknown" or empty, dropped, and their cells changed again and again,
// so that the store drops the bytes no cell uses any longer.
#include "client/widgets/usc_row_model.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace bremox::widgets
