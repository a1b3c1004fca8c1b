/*
 * Checks the engine record by itself: the values it has when constructed, and what the module
 * routines do to it. The three routines are run in order on one record. InitEngineModules sets
 * defaults, ResetEngineModules clears some fields and keeps others, and FreeEngineModules empties
 * fields that the reset had kept.
 */
#include "server/engine/instance.h"

#include <gtest/gtest.h>

#include "platform/locale_settings.h"

namespace kq::kb {
namespace {

// A format that starts with the day gives 0, with the month 1 in either letter case, and with the
// year 2; an empty format also gives 2.
TEST(EngineRecordTest, FreshRecordIsEmptyAndTakesTheDateOrder) {
  struct {
    const char* format;
    uint8_t order;
  } cases[] = {{"dd/MM/yyyy", 0}, {"M/d/yyyy", 1}, {"mm-dd-yy", 1}, {"yyyy-MM-dd", 2}, {"", 2}};
  // The locale is shared by the whole process, so it is saved here and put back after the loop.
  platform::LocaleSettings saved = platform::CurrentLocale();
  for (const auto& c : cases) {
    platform::LocaleSettings locale;
    locale.shortDateFormat = c.format;
    platform::SetCurrentLocale(locale);
    auto kq = com::ConstructEngineRecord(nullptr);
    EXPECT_EQ(kq->server.dateOrder, c.order) << c.format;
    EXPECT_FALSE(kq->server.loaded);
    // Still 0 after construction; InitEngineModules is what sets 5000.
    EXPECT_EQ(kq->backends.ddeTimeout, 0u);
    EXPECT_EQ(kq->app.store, nullptr);
    EXPECT_TRUE(IsEmptyItemId(kq->language.errorHandlerId));
    EXPECT_TRUE(kq->inference.displayedItems.empty());
    EXPECT_EQ(kq->database.odbcCompletion, kOdbcCompleteRequired);
  }
  platform::SetCurrentLocale(saved);
}

TEST(EngineRecordTest, ModuleRoutinesInitResetAndFreeTheirSlices) {
  auto kq = com::ConstructEngineRecord(nullptr);
  inference::InitEngineModules(*kq);
  EXPECT_EQ(kq->backends.ddeTimeout, 5000u);

  kq->dialogs.helpFile = "help.chm";
  kq->dialogs.inDialogStop = true;
  kq->dialogs.dialogExitProc = "OnExit";
  kq->backends.shareLocks[3] = 7;
  // Differs from the default of 5000, so the check after the reset can tell a kept value from one
  // that was set anew.
  kq->backends.ddeTimeout = 900;
  kq->language.errorHandlerId = {0, 12, 0};
  kq->inference.displayedItems.push_back({0, 4, 0});
  inference::ResetEngineModules(*kq);
  EXPECT_TRUE(kq->dialogs.helpFile.empty());
  EXPECT_FALSE(kq->dialogs.inDialogStop);
  EXPECT_EQ(kq->dialogs.dialogExitProc, "OnExit");  // only a new load empties it
  EXPECT_EQ(kq->backends.shareLocks[3], 0);
  EXPECT_EQ(kq->backends.ddeTimeout, 900u);
  EXPECT_EQ(kq->language.errorHandlerId.b, 12);
  EXPECT_TRUE(kq->inference.displayedItems.empty());

  inference::FreeEngineModules(*kq);
  EXPECT_TRUE(kq->dialogs.dialogExitProc.empty());
  EXPECT_TRUE(IsEmptyItemId(kq->language.errorHandlerId));
}

}  // namespace
}  // namespace kq::kb
