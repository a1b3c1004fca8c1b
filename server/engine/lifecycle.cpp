#include "server/engine/lifecycle.h"

#include <array>

#include "server/com/server_state.h"
#include "server/commands/backend_state.h"
#include "server/commands/dde_conversations.h"
#include "server/commands/dll_functions.h"
#include "server/commands/odbc_connections.h"
#include "server/commands/parsed_procedure.h"
#include "server/commands/share_locks.h"
#include "server/commands/text_files.h"
#include "server/dialogs/dialog_state.h"
#include "server/inference/back_stack.h"
#include "server/inference/breakpoints.h"
#include "server/inference/constraint_network.h"
#include "server/inference/how_records.h"
#include "server/inference/inference_state.h"
#include "server/inference/runtime_values.h"
#include "server/kb/runtime/odbc_binding.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/proclang/language_state.h"

namespace kq {
namespace {

// The record's own state first (only chained), then the modules' state in the
// order in which the engine module lifecycle initialises it. Reset and free
// walk the same order: the order prescribed for freeing differs from it only
// between rows that touch disjoint state, so walking one order for all three
// is the same.
//
// The full prescribed order, for rows still to come: runtime
// invalids, HOW, DLL functions, text files, share locks, ODBC connections,
// OLE objects, DDE conversations, help-file name, breakpoints and step
// references, constraint network, displayed items, dialog-waiting flag.
//
// Not here: the change journal, the callback stack, the item table and the
// application file, which the load and unload steps open and close around
// these rows; the configuration-data list and the hierarchy log, kept for the
// record's life.
constexpr std::array kRows = {
    LifecycleRow{"server object", nullptr, nullptr, nullptr, com::ChainServerObjectState},
    LifecycleRow{"engine thread", nullptr, nullptr, nullptr, kb::ChainThreadBlock},
    LifecycleRow{"ODBC binding", nullptr, nullptr, nullptr, kb::ChainOdbcBinding},
    LifecycleRow{"back stack", inference::InitBackStack, nullptr, inference::FreeBackStack,
                 nullptr},
    LifecycleRow{"procedure language", proclang::InitLanguageState, proclang::ResetLanguageState,
                 proclang::FreeLanguageState, nullptr},
    LifecycleRow{"runtime invalids", inference::ClearAllRuntimeInvalids,
                 inference::ClearAllRuntimeInvalids, nullptr, nullptr},
    LifecycleRow{"HOW records", inference::InitHowRecords, inference::FreeHowRecords,
                 inference::FreeHowRecords, nullptr},
    LifecycleRow{"DLL functions", commands::InitDllFunctions, commands::FreeDllFunctions,
                 commands::FreeDllFunctions, nullptr},
    LifecycleRow{"text files", commands::InitTextFiles, commands::CloseAllTextFiles,
                 commands::CloseAllTextFiles, nullptr},
    LifecycleRow{"share locks", commands::InitShareLocks, commands::ReleaseAllShareLocks,
                 commands::ReleaseAllShareLocks, nullptr},
    LifecycleRow{"ODBC connections", commands::InitOdbcConnections, commands::DisconnectAllOdbc,
                 commands::DisconnectAllOdbc, nullptr},
    // The session store's handles: cleared at load, released at unload.
    LifecycleRow{"ODBC handles", commands::InitOdbcHandles, nullptr, commands::FreeOdbcHandles,
                 nullptr},
    LifecycleRow{"OLE objects", commands::InitOleObjects, commands::CloseAllOleObjects,
                 commands::CloseAllOleObjects, nullptr},
    LifecycleRow{"DDE conversations", commands::InitDdeConversations,
                 commands::ResetDdeConversations, commands::FreeDdeConversations, nullptr},
    // Forms of the application's command procedures; a reset keeps them.
    LifecycleRow{"parsed procedures", commands::ClearParsedProcedures, nullptr,
                 commands::ClearParsedProcedures, nullptr},
    LifecycleRow{"help file", dialogs::ClearHelpFile, dialogs::ClearHelpFile,
                 dialogs::ClearHelpFile, nullptr},
    LifecycleRow{"breakpoints and step references", inference::InitBreakpoints, nullptr,
                 inference::FreeBreakpoints, nullptr},
    // Built once per load from the loaded knowledge; a reset keeps it.
    LifecycleRow{"constraint network", inference::InitConstraintNetwork, nullptr,
                 inference::FreeConstraintNetwork, nullptr},
    LifecycleRow{"constraint network build", inference::BuildConstraintNetwork, nullptr, nullptr,
                 nullptr},
    LifecycleRow{"displayed items", inference::InitDisplayedItems, inference::FreeDisplayedItems,
                 inference::FreeDisplayedItems, nullptr},
    // Lookups by the address of this load's records; a reset keeps them.
    LifecycleRow{"evaluation lookups", inference::ClearEvaluationLookups, nullptr,
                 inference::ClearEvaluationLookups, nullptr},
    LifecycleRow{"dialog stops", dialogs::InitDialogStops, dialogs::ResetDialogStops,
                 dialogs::FreeDialogStops, nullptr},
    // Pages and watches last as long as the application; a chained record
    // starts with a debugger of its own.
    LifecycleRow{"step debugger", com::InitStepDebugger, nullptr, com::InitStepDebugger, nullptr},
};

}  // namespace

std::span<const LifecycleRow> EngineLifecycle() {
  return kRows;
}

void InitEngineModules(tKqinstance& kq) {
  for (const LifecycleRow& row : kRows)
    if (row.init) row.init(kq);
}

void ResetEngineModules(tKqinstance& kq) {
  for (const LifecycleRow& row : kRows)
    if (row.reset) row.reset(kq);
}

void FreeEngineModules(tKqinstance& kq) {
  for (const LifecycleRow& row : kRows)
    if (row.free) row.free(kq);
}

void ChainEngineRecord(tKqinstance& to, const tKqinstance& from) {
  for (const LifecycleRow& row : kRows)
    if (row.chain) row.chain(to, from);
}

}  // namespace kq
