// The lifecycle table: what init, reset and free leave of each row's state,
// and which fields a chained record takes over from its caller.
#include "server/engine/lifecycle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "server/com/app_loader.h"
#include "server/com/server_state.h"
#include "server/commands/dll_functions.h"
#include "server/commands/odbc_connections.h"
#include "server/commands/ole_objects.h"
#include "server/commands/share_locks.h"
#include "server/commands/text_files.h"
#include "server/engine/instance.h"
#include "server/inference/back_stack.h"
#include "server/inference/breakpoints.h"
#include "server/inference/constraint_network.h"
#include "server/inference/how_records.h"
#include "server/inference/runtime_values.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/value_list.h"
#include "server/kb/runtime/callback_stack.h"
#include "server/kb/values/item_operations.h"
#include "tests/support/item_table_fixture.h"

namespace kq {
namespace {

// One row's state: how a run uses it, and what must be left of that use after
// a reset and after a free.
struct RowCase {
  // Must equal a row name of the lifecycle table letter for letter, because the tests pair cases
  // and rows by this string and not by position; the two lists are in different orders.
  const char* row;
  // All the cases run their use on one record before the reset, so a use must not disturb the
  // state another case checks. An ASSERT that fails inside ends this function, not the test, and
  // the next case still runs.
  std::function<void(tKqinstance&)> use;
  std::function<void(const tKqinstance&)> afterReset;
  // Runs twice in the reset and free test, once after each of two frees, so it has to hold for a
  // record that was already freed.
  std::function<void(const tKqinstance&)> afterFree;
};

// No object in memory carries an invalid mark (an unloaded table has none).
// Every slot free and slot 4's lock file (in the current folder) gone.
void ExpectNoShareLockHeld(const tKqinstance& kq) {
  for (const commands::tShareLockSlot& slot : kq.backends.shareLocks) EXPECT_EQ(slot.fd, -1);
  std::string name;
  // Lock numbers start at 1 while the slot array starts at 0: number 4, which the share locks case
  // acquires, sits in shareLocks[3]. The file name is built from the number, so the check also
  // works once the slot has been cleared.
  commands::ShareLockFileName(4, name);
  EXPECT_FALSE(std::filesystem::exists(platform::JoinPath(commands::ShareLockFolder(), name)));
}

void ExpectNoInvalidMarks(const tKqinstance& kq) {
  for (const kb::TItemEntry& e : kb::Items(kq).items) {
    // An entry may have no object in memory, and then there is no runtime value to look at.
    if (!e.data.object) continue;
    const kb::tRuntimeValue& rv = e.data.object->runtime;
    // Marks live in two places, a list and three separate flags. Both are checked, since clearing
    // the list alone would leave a logical or numeric item invalid.
    EXPECT_TRUE(rv.invalid.empty()) << e.name;
    EXPECT_FALSE(rv.trueInvalid || rv.falseInvalid || rv.numberInvalid) << e.name;
  }
}

// Builds a new vector on every call. The lambdas capture nothing and keep all state in the record
// passed in, so the use of one call can be checked by the afterReset or afterFree of a later call.
std::vector<RowCase> RowCases() {
  return {
      {"runtime invalids",
       [](tKqinstance& kq) {
         // Marks three items so that the later check has something to find: colour and flag go
         // through the inference function, while the size gets its numeric flag written directly.
         inference::RuntimeValue_AddLogicalInvalid(kq, {0, testing::kFxColour, 0}, 2, false);
         inference::RuntimeValue_AddLogicalInvalid(kq, {0, testing::kFxFlag, 0}, 1, false);
         kb::TItemRef size;
         ASSERT_TRUE(kb::FindItemById(kq, {0, testing::kFxSize, 0}, size));
         kb::GetRuntimeValue(kq, size)->numberInvalid = 1;
         kb::TItemRef colour;
         ASSERT_TRUE(kb::FindItemById(kq, {0, testing::kFxColour, 0}, colour));
         // Proves that the mark reached the list. Without it, an add that did nothing would let
         // the check after the reset pass for the wrong reason.
         ASSERT_EQ(kb::GetRuntimeValue(kq, colour)->invalid.size(), 1u);
       },
       ExpectNoInvalidMarks, ExpectNoInvalidMarks},
      {"HOW records",
       [](tKqinstance& kq) {
         kb::TValueList values;
         kb::AddToValueList(values, 3, "", 0);
         inference::RecordHowCondition(kq, {0, testing::kFxExtras, 0}, values, 1, false, 9);
         ASSERT_EQ(inference::HowRecords(kq).size(), 1u);
       },
       [](const tKqinstance& kq) { EXPECT_TRUE(inference::HowRecords(kq).empty()); },
       [](const tKqinstance& kq) { EXPECT_TRUE(inference::HowRecords(kq).empty()); }},
      {"procedure language",
       [](tKqinstance& kq) {
         // The four fields fall into two groups: a reset empties the two texts but keeps the error
         // handler and raiseUnassigned, which a free then clears.
         kq.language.stringResult = "result";
         kq.language.commandText = "command";
         kq.language.errorHandlerId = {0, 12, 0};
         kq.language.raiseUnassigned = true;
       },
       [](const tKqinstance& kq) {
         EXPECT_TRUE(kq.language.stringResult.empty());
         EXPECT_TRUE(kq.language.commandText.empty());
         EXPECT_EQ(kq.language.errorHandlerId.b, 12);  // only a new load clears it
         EXPECT_TRUE(kq.language.raiseUnassigned);
       },
       [](const tKqinstance& kq) {
         EXPECT_TRUE(kb::IsEmptyItemId(kq.language.errorHandlerId));
         EXPECT_FALSE(kq.language.raiseUnassigned);
       }},
      {"DLL functions",
       [](tKqinstance& kq) {
         // Two entries, so that the release has to deal with more than a single function;
         // afterwards the head pointer must be null.
         commands::NewDllFunction(kq).functionName = "Beep";
         commands::NewDllFunction(kq).functionName = "Chime";
       },
       [](const tKqinstance& kq) { EXPECT_EQ(kq.backends.dllFunctions, nullptr); },
       [](const tKqinstance& kq) { EXPECT_EQ(kq.backends.dllFunctions, nullptr); }},
      {"text files",
       [](tKqinstance& kq) {
         // Opens one file for writing and one for reading, so that the release meets both modes. A
         // return of 0 is the success this case needs before it can test the closing.
         uint16_t number = 0;
         ASSERT_EQ(commands::OpenTextFile(kq, "/dev/null", commands::kTextFileWrite, number), 0);
         // Only a regular file is read; the test program's own is always there.
         ASSERT_EQ(commands::OpenTextFile(kq, "/proc/self/exe", commands::kTextFileRead, number),
                   0);
       },
       [](const tKqinstance& kq) { EXPECT_TRUE(kq.backends.textFiles.files.empty()); },
       [](const tKqinstance& kq) { EXPECT_TRUE(kq.backends.textFiles.files.empty()); }},
      {"share locks",
       [](tKqinstance& kq) {
         ASSERT_EQ(commands::AcquireShareLock(kq, 4), commands::kShareLockHeld);
         // Index 3 is lock number 4. The file must exist now, or its absence after the reset would
         // prove nothing.
         ASSERT_TRUE(std::filesystem::exists(kq.backends.shareLocks[3].path));
       },
       ExpectNoShareLockHeld, ExpectNoShareLockHeld},
      {"ODBC connections",
       [](tKqinstance& kq) {
         // Without handles: the row's disconnect has nothing to release.
         kq.backends.odbcConnections = std::make_unique<commands::tOdbcConnection>();
         kq.backends.odbcConnections->number = 1;
       },
       [](const tKqinstance& kq) { EXPECT_EQ(kq.backends.odbcConnections, nullptr); },
       [](const tKqinstance& kq) { EXPECT_EQ(kq.backends.odbcConnections, nullptr); }},
      {"ODBC handles", [](tKqinstance& kq) { kq.backends.sessionHandles.connected = true; },
       [](const tKqinstance& kq) { EXPECT_TRUE(kq.backends.sessionHandles.connected); },
       [](const tKqinstance& kq) { EXPECT_FALSE(kq.backends.sessionHandles.connected); }},
      {"OLE objects",
       [](tKqinstance& kq) {
         // A plain integer variant is enough to get an entry into the list, so the case needs no
         // real automation object.
         commands::RegisterOleObject(kq, platform::Variant::FromInt32(1));
         ASSERT_NE(kq.backends.oleObjects, nullptr);
       },
       [](const tKqinstance& kq) { EXPECT_EQ(kq.backends.oleObjects, nullptr); },
       [](const tKqinstance& kq) { EXPECT_EQ(kq.backends.oleObjects, nullptr); }},
      {"DDE conversations",
       [](tKqinstance& kq) {
         // The three fields end differently: the conversations go at the reset, the instance goes
         // from 4 to 0 at the free, and the timeout of 900 outlives both.
         kq.backends.ddeInstance = 4;
         kq.backends.ddeTimeout = 900;
         kq.backends.ddeConversations.push_front({3});
       },
       [](const tKqinstance& kq) {
         EXPECT_TRUE(kq.backends.ddeConversations.empty());
         EXPECT_EQ(kq.backends.ddeInstance, 4u);
         EXPECT_EQ(kq.backends.ddeTimeout, 900u);  // kept as the application set it
       },
       [](const tKqinstance& kq) {
         EXPECT_TRUE(kq.backends.ddeConversations.empty());
         EXPECT_EQ(kq.backends.ddeInstance, 0u);
         // Not zeroed by a free either. The load test below expects the default timeout on a newly
         // loaded record, so a value set by one application is replaced at a load rather than
         // here.
         EXPECT_EQ(kq.backends.ddeTimeout, 900u);
       }},
      {"parsed procedures",
       [](tKqinstance& kq) { kq.backends.parsedProcedures.Find(kq, "@ASSIGN x = 1\r\n"); },
       [](const tKqinstance& kq) { EXPECT_EQ(kq.backends.parsedProcedures.size(), 1u); },
       [](const tKqinstance& kq) { EXPECT_EQ(kq.backends.parsedProcedures.size(), 0u); }},
      {"help file", [](tKqinstance& kq) { kq.dialogs.helpFile = "help.chm"; },
       [](const tKqinstance& kq) { EXPECT_TRUE(kq.dialogs.helpFile.empty()); },
       [](const tKqinstance& kq) { EXPECT_TRUE(kq.dialogs.helpFile.empty()); }},
      {"breakpoints and step references",
       [](tKqinstance& kq) {
         inference::AddBreakpointItem(kq, "Car");
         inference::AddBreakpointItem(kq, "Size");
         // The references get different numbers, 5, 6 and 7, so that a mix-up between them would
         // show in the checks after the reset.
         kq.inference.stepTask = {0, 5, 0};
         kq.inference.stepAttribute = {0, 6, 0};
         kq.inference.stepObject = {0, 7, 0};
       },
       [](const tKqinstance& kq) {
         // Counted by walking the list from begin to end: the two names added, Car and Size, give
         // 2.
         EXPECT_EQ(std::distance(kq.inference.breakpoints.begin(), kq.inference.breakpoints.end()),
                   2);
         EXPECT_EQ(kq.inference.stepTask.b, 5);
         EXPECT_EQ(kq.inference.stepAttribute.b, 6);
         EXPECT_EQ(kq.inference.stepObject.b, 7);
       },
       [](const tKqinstance& kq) {
         EXPECT_TRUE(kq.inference.breakpoints.empty());
         EXPECT_TRUE(kb::IsEmptyItemId(kq.inference.stepTask));
         EXPECT_TRUE(kb::IsEmptyItemId(kq.inference.stepAttribute));
         EXPECT_TRUE(kb::IsEmptyItemId(kq.inference.stepObject));
       }},
      {"back stack", [](tKqinstance& kq) { inference::PushBackStackOK(kq); },
       [](const tKqinstance& kq) { EXPECT_FALSE(inference::IsBackStackEmpty(kq)); },
       [](const tKqinstance& kq) { EXPECT_TRUE(inference::IsBackStackEmpty(kq)); }},
      {"constraint network",
       [](tKqinstance& kq) {
         // The link also serves the next case, whose own use is empty but which expects the
         // network to have nodes after a reset.
         inference::LinkConstraintItems(kq, {0, testing::kFxCar, 0}, {0, testing::kFxSize, 0});
       },
       [](const tKqinstance& kq) {
         bool linked = false;
         // Searches all nodes for the car and compares the last of its links with the size. The
         // test for empty links has to come before back(), which is undefined on an empty
         // container.
         for (const inference::tConstraintNode& node : inference::ConstraintNodes(kq))
           linked = linked || (node.item.b == testing::kFxCar && !node.links.empty() &&
                               node.links.back().b == testing::kFxSize);
         EXPECT_TRUE(linked);  // a reset keeps the network
       },
       [](const tKqinstance& kq) { EXPECT_TRUE(inference::ConstraintNodes(kq).empty()); }},
      {"constraint network build", [](tKqinstance&) {},
       [](const tKqinstance& kq) { EXPECT_FALSE(inference::ConstraintNodes(kq).empty()); },
       [](const tKqinstance& kq) { EXPECT_TRUE(inference::ConstraintNodes(kq).empty()); }},
      {"displayed items",
       [](tKqinstance& kq) {
         kq.inference.displayedItems.push_back({0, 4, 0});
       },
       [](const tKqinstance& kq) { EXPECT_TRUE(kq.inference.displayedItems.empty()); },
       [](const tKqinstance& kq) { EXPECT_TRUE(kq.inference.displayedItems.empty()); }},
      {"evaluation lookups",
       [](tKqinstance& kq) {
         // Both maps are keyed by an address first, and the record's own address serves as a handy
         // key. Indexing creates the outer entry, so one write to each map makes its size 1, which
         // is what the check after the reset counts.
         kq.inference.valuePositions[&kq][3] = 1;
         kq.inference.labelPaths[&kq][5] = {0, 1};
       },
       [](const tKqinstance& kq) {
         EXPECT_EQ(kq.inference.valuePositions.size(), 1u);
         EXPECT_EQ(kq.inference.labelPaths.size(), 1u);
       },
       [](const tKqinstance& kq) {
         EXPECT_TRUE(kq.inference.valuePositions.empty());
         EXPECT_TRUE(kq.inference.labelPaths.empty());
       }},
      {"dialog stops",
       [](tKqinstance& kq) {
         // A reset ends the waiting state but leaves the tick at 77 and the exit procedure in
         // place; a free clears all three.
         kq.dialogs.dialogWaiting = true;
         kq.dialogs.watchdogTick = 77;
         kq.dialogs.dialogExitProc = "OnExit";
       },
       [](const tKqinstance& kq) {
         EXPECT_FALSE(kq.dialogs.dialogWaiting);
         EXPECT_EQ(kq.dialogs.watchdogTick, 77u);
         EXPECT_EQ(kq.dialogs.dialogExitProc, "OnExit");  // only a new load empties it
       },
       [](const tKqinstance& kq) {
         EXPECT_FALSE(kq.dialogs.dialogWaiting);
         EXPECT_EQ(kq.dialogs.watchdogTick, 0u);
         EXPECT_TRUE(kq.dialogs.dialogExitProc.empty());
       }},
      {"step debugger",
       [](tKqinstance& kq) {
         // Written through com::Server but read from kq.server in the checks, so the case relies
         // on both reaching the same state for this record.
         com::Server(kq).debugger.stepInto = true;
         com::Server(kq).debugger.watches.push_back("X  : ");
       },
       [](const tKqinstance& kq) {
         EXPECT_TRUE(kq.server.debugger.stepInto);  // a reset keeps the session's watches
         EXPECT_EQ(kq.server.debugger.watches.size(), 1u);
       },
       [](const tKqinstance& kq) {
         EXPECT_FALSE(kq.server.debugger.stepInto);
         EXPECT_TRUE(kq.server.debugger.watches.empty());
       }},
  };
}

// Pins down the table itself: the exact names in their exact order, and a case above for every row
// that does any work. A new, removed or moved row fails here until the expected list follows.
TEST(LifecycleTest, RowsFollowThePrescribedOrderAndEachHasACase) {
  // The record's own chained state, then the modules in the order the engine
  // module lifecycle prescribes (rows that do not exist yet left out).
  const std::vector<std::string> expected = {"server object",
                                             "engine thread",
                                             "ODBC binding",
                                             "back stack",
                                             "procedure language",
                                             "runtime invalids",
                                             "HOW records",
                                             "DLL functions",
                                             "text files",
                                             "share locks",
                                             "ODBC connections",
                                             "ODBC handles",
                                             "OLE objects",
                                             "DDE conversations",
                                             "parsed procedures",
                                             "help file",
                                             "breakpoints and step references",
                                             "constraint network",
                                             "constraint network build",
                                             "displayed items",
                                             "evaluation lookups",
                                             "dialog stops",
                                             "step debugger"};
  std::vector<std::string> names;
  for (const LifecycleRow& row : EngineLifecycle()) {
    names.push_back(row.name);
    // A row with none of the three functions holds only a place in the order and needs no case.
    // The server object, engine thread and ODBC binding rows have no case above, so they pass only
    // while they stay without functions.
    if (!row.init && !row.reset && !row.free) continue;
    bool covered = false;
    for (const RowCase& c : RowCases()) covered = covered || row.name == std::string(c.row);
    // EXPECT rather than ASSERT, so one run reports every uncovered row and still reaches the
    // comparison of the order.
    EXPECT_TRUE(covered) << row.name;
  }
  EXPECT_EQ(names, expected);
}

TEST(LifecycleTest, LoadInitialisesEveryRow) {
  testing::LoadedApplication app;
  // A failed load has to stop the test here, since everything below reads the record as a loaded
  // one.
  ASSERT_EQ(app.status(), com::kLoadOk);
  tKqinstance& kq = app.kq();
  // A record that was only constructed has a timeout of 0, so the default seen here comes from the
  // load. The local variable kq does not get in the way, because a name before :: is looked up
  // among namespaces and types, not variables.
  EXPECT_EQ(kq.backends.ddeTimeout, kq::commands::kDefaultDdeTimeoutMs);
  EXPECT_EQ(kq.backends.dllFunctions, nullptr);
  EXPECT_TRUE(kq.dialogs.helpFile.empty());
  EXPECT_TRUE(kq.inference.displayedItems.empty());
  EXPECT_TRUE(kb::IsEmptyItemId(kq.inference.stepTask));
  EXPECT_TRUE(kq.inference.breakpoints.empty());
}

// Sets the marks after the load and then calls the init function of that one row directly, which
// shows that init clears marks already present and does not count on an empty table.
TEST(LifecycleTest, InitClearsInvalidMarks) {
  testing::LoadedApplication app;
  ASSERT_EQ(app.status(), com::kLoadOk);
  tKqinstance& kq = app.kq();
  for (const RowCase& c : RowCases())
    if (c.row == std::string("runtime invalids")) c.use(kq);
  // Only this row: the others expect their init on an empty record.
  for (const LifecycleRow& row : EngineLifecycle())
    if (row.name == std::string("runtime invalids")) row.init(kq);
  ExpectNoInvalidMarks(kq);
}

// Takes one record through use, reset, free and a second free, checking all the cases after each
// step. The order matters: the afterReset checks expect state, such as breakpoints and the
// network, that the first free removes.
TEST(LifecycleTest, ResetAndFreeLeaveEachRowAsBefore) {
  testing::LoadedApplication app;
  ASSERT_EQ(app.status(), com::kLoadOk);
  tKqinstance& kq = app.kq();
  for (const RowCase& c : RowCases()) c.use(kq);
  // State that no row owns is kept for the record's life.
  kq.dialogs.cudList.entries.resize(2);
  kq.inference.hierarchyLog.entries.resize(3);

  ResetEngineModules(kq);
  for (const RowCase& c : RowCases()) {
    // Adds the row name to any failure reported inside the check; several rows share a check
    // function or have similar ones, so the line number alone may not tell which row failed.
    SCOPED_TRACE(c.row);
    c.afterReset(kq);
  }

  // Free after reset: what the reset released is not released again, and a
  // second free changes nothing.
  FreeEngineModules(kq);
  for (const RowCase& c : RowCases()) {
    SCOPED_TRACE(c.row);
    c.afterFree(kq);
  }
  FreeEngineModules(kq);
  for (const RowCase& c : RowCases()) {
    SCOPED_TRACE(c.row);
    c.afterFree(kq);
  }
  // The sizes 2 and 3 given before the reset are still there after one reset and two frees.
  EXPECT_EQ(kq.dialogs.cudList.count(), 2);
  EXPECT_EQ(kq.inference.hierarchyLog.count(), 3);
}

// Goes through the application unload instead of calling the free directly, and holds it to the
// same afterFree checks, so the unload has to free the rows even when a reset has already released
// part of their state.
TEST(LifecycleTest, UnloadAfterResetFreesEveryRow) {
  testing::LoadedApplication app;
  ASSERT_EQ(app.status(), com::kLoadOk);
  tKqinstance& kq = app.kq();
  for (const RowCase& c : RowCases()) c.use(kq);
  ResetEngineModules(kq);
  com::UnloadApplicationCore(kq);
  for (const RowCase& c : RowCases()) {
    SCOPED_TRACE(c.row);
    c.afterFree(kq);
  }
}

// Fills the caller with recognisable values, chains an empty record from it and sorts the fields
// into three groups: copied, shared by address, and left as in a new record. A field added to the
// record belongs in one of these groups.
TEST(LifecycleTest, ChainedRecordTakesOverExactlyTheCallersSharedFields) {
  testing::LoadedApplication app;
  ASSERT_EQ(app.status(), com::kLoadOk);
  tKqinstance& from = app.kq();
  // The addresses of these integers stand in for the owner, log and library pointers. The checks
  // below compare them as addresses and never look at what they point to.
  int ownerMarker = 0, logMarker = 0, libraryMarker = 0;
  from.server.owner = reinterpret_cast<com::XServer*>(&ownerMarker);
  from.server.dateOrder = 2;
  from.server.stateLogOn = true;
  from.server.clientVersion = 10;
  from.server.stateLog = reinterpret_cast<com::StateLog*>(&logMarker);
  from.server.configFileName = "kq.ini";
  from.server.cudText = "cud";
  from.thread.appFile = "caller.kqa";
  from.thread.ipc.text = "STOP";
  from.thread.enginePass = [](tKqinstance&) { return true; };
  from.odbc.odbcLibrary = &libraryMarker;
  // Fills one slot of the function table as well as the library pointer, so that a chain which
  // copied the pointer but not the table would be noticed.
  from.odbc.odbcCore[kb::kSQLConnect] = &libraryMarker;
  // From here on the caller gets values that must not be taken over. They differ from what a new
  // record holds, so a copy made by mistake would show below.
  from.database.odbcCompletion = kb::kOdbcNoPrompt;
  from.language.errorHandlerId = {0, 12, 0};
  from.backends.ddeTimeout = 900;
  from.dialogs.helpFile = "help.chm";
  from.dialogs.cudList.entries.resize(1);
  from.inference.displayedItems.push_back({0, 4, 0});
  from.inference.hierarchyLog.entries.resize(1);
  kb::PushCallbackVariant(from, platform::Variant());

  // Starts as a bare record without an application, so that whatever it holds after the next call
  // came from its own defaults or from the caller.
  tKqinstance to;
  ChainEngineRecord(to, from);

  // Taken over.
  EXPECT_EQ(to.server.owner, from.server.owner);
  EXPECT_EQ(to.server.dateOrder, 2);
  EXPECT_TRUE(to.server.stateLogOn);
  EXPECT_EQ(to.server.stateLog, from.server.stateLog);
  // Read through the accessor, so this checks the version that code asking for it would get from
  // the chained record.
  EXPECT_EQ(com::ClientVersion(to), 10);
  // The engine-thread block is shared, not copied: what either record
  // writes there the other reads.
  EXPECT_EQ(&kb::Thread(to), &from.thread);
  EXPECT_EQ(kb::Thread(to).appFile, "caller.kqa");
  // The caller's text was STOP. Writing through the chained record and reading ANSWER from the
  // caller shows one block with two ways to it, where a copy would have left STOP.
  kb::Thread(to).ipc.text = "ANSWER";
  EXPECT_EQ(from.thread.ipc.text, "ANSWER");
  // A record chained from a chained one reaches the same block.
  tKqinstance third;
  // Chains from a record that itself uses a borrowed block. The third record must point at the
  // first caller's block and not at the unused one inside the middle record.
  ChainEngineRecord(third, to);
  EXPECT_EQ(&kb::Thread(third), &from.thread);
  // Ends the sharing for this record alone: it goes back to an empty block of its own, while the
  // caller keeps ANSWER. The ODBC pointers checked next were copied, so they stay.
  kb::UnshareThreadBlock(to);
  EXPECT_TRUE(kb::Thread(to).ipc.text.empty());
  EXPECT_EQ(from.thread.ipc.text, "ANSWER");
  EXPECT_EQ(to.odbc.odbcLibrary, &libraryMarker);
  EXPECT_EQ(to.odbc.odbcCore[kb::kSQLConnect], &libraryMarker);

  // Left empty.
  EXPECT_FALSE(to.server.loaded);
  EXPECT_TRUE(to.server.configFileName.empty());
  EXPECT_TRUE(to.server.cudText.empty());
  EXPECT_TRUE(kb::IsEmptyItemId(to.server.defaultItemId));
  EXPECT_EQ(to.server.previous, nullptr);
  EXPECT_EQ(to.app.store, nullptr);
  EXPECT_TRUE(to.app.directory.empty());
  EXPECT_TRUE(to.items.items.empty());
  // The caller was set to kOdbcNoPrompt, yet the chained record has the same completion mode as a
  // newly constructed one.
  EXPECT_EQ(to.database.odbcCompletion, kb::kOdbcCompleteRequired);
  EXPECT_TRUE(to.callbackStack.callbacks.empty());
  EXPECT_TRUE(kb::IsEmptyItemId(to.language.errorHandlerId));
  // Neither the caller's 900 nor the load default: chaining leaves the timeout at 0, so it does
  // not do the work of the row's init.
  EXPECT_EQ(to.backends.ddeTimeout, 0u);
  EXPECT_TRUE(to.dialogs.helpFile.empty());
  EXPECT_EQ(to.dialogs.cudList.count(), 0);
  EXPECT_TRUE(to.inference.displayedItems.empty());
  EXPECT_EQ(to.inference.hierarchyLog.count(), 0);

  // The variant pushed above is still on the caller's stack, as chaining did not move it, so the
  // test removes it before the application goes out of scope.
  kb::EmptyCallbackStack(from);
}

}  // namespace
}  // namespace kq
