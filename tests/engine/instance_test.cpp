/*
 * Builds an engine record while the process locale holds one short date format after another, and
 * checks the date order derived from it and the empty starting state.
 */
#include "server/engine/instance.h"

#include <gtest/gtest.h>

#include "platform/locale_settings.h"
#include "server/com/server_state.h"

namespace kq {
namespace {

TEST(EngineRecordTest, FreshRecordIsEmptyAndTakesTheDateOrder) {
  struct {
    const char* format;
    uint8_t order;
  } cases[] = {{"dd/MM/yyyy", 0}, {"M/d/yyyy", 1}, {"mm-dd-yy", 1}, {"yyyy-MM-dd", 2}, {"", 2}};
  // The locale is global to the process, so it is put back at the end; the EXPECT checks let a
  // failing case still reach that line.
  platform::LocaleSettings saved = platform::CurrentLocale();
  for (const auto& c : cases) {
    platform::LocaleSettings locale;
    locale.shortDateFormat = c.format;
    platform::SetCurrentLocale(locale);
    auto kq = com::ConstructEngineRecord(nullptr);
    EXPECT_EQ(kq->server.dateOrder, c.order) << c.format;
    EXPECT_FALSE(kq->server.loaded);
    EXPECT_EQ(kq->backends.ddeTimeout, 0u);
    EXPECT_EQ(kq->app.store, nullptr);
    EXPECT_TRUE(kb::IsEmptyItemId(kq->language.errorHandlerId));
    EXPECT_TRUE(kq->inference.displayedItems.empty());
    EXPECT_EQ(kq->database.odbcCompletion, kb::kOdbcCompleteRequired);
  }
  platform::SetCurrentLocale(saved);
}

}  // namespace
}  // namespace kq
