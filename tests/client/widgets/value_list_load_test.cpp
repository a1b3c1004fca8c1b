// A load of a logical item's values that turns many of them invalid while the
// list hides invalid values: the views hear of the changed values in one
// notice, whatever their number, and the rows shown are the valid ones.
#include <gtest/gtest.h>

#include <QCoreApplication>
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

}  // namespace
}  // namespace bremox::widgets
