/*
 * Maps each command code to the routine that carries it out and makes the call. The table is
 * written as a list of rows; RouteIndex turns it once into an array addressed by code, FindRoute
 * reads that array, and RouteCommand acts on the kind of the row it gets. Plain handlers receive
 * the argument text, the context and the error record, while flow-control commands receive the
 * whole call record. A code that cannot be routed is set to kCmdNone and the position goes back to
 * the start of the command, so the caller can tell this from a command that ran and failed.
 */
#include "server/commands/command_router.h"

#include <array>

#include "server/commands/application_commands.h"
#include "server/commands/cud_statements.h"
#include "server/commands/dde_commands.h"
#include "server/commands/declarations.h"
#include "server/commands/dll_commands.h"
#include "server/commands/flow_control.h"
#include "server/commands/hierarchy_statements.h"
#include "server/commands/lock_and_odbc_commands.h"
#include "server/commands/ole_commands.h"
#include "server/commands/system_commands.h"
#include "server/commands/text_file_commands.h"
#include "server/commands/value_commands.h"
#include "server/commands/value_statements.h"
#include "server/commands/variable_files.h"
#include "server/proclang/command_keywords.h"

namespace kq::commands {

namespace {

using namespace kq::proclang;

// One row per code the recogniser yields: its 170 keywords and 999, a word
// that names a declared external function. Rows of kind kNotInEngine are
// commands whose back end the engine does not have.
constexpr tRouteRow kRoutes[] = {
    {kCmdAssign, RouteKind::kHandler, AssignValue},
    {kCmdIf, RouteKind::kExtended, nullptr, IfCommand},
    {kCmdElse, RouteKind::kExtended, nullptr, ElseCommand},
    {kCmdEndif, RouteKind::kExtended, nullptr, EndIfCommand},
    {kCmdWhile, RouteKind::kExtended, nullptr, WhileCommand},
    {kCmdWend, RouteKind::kExtended, nullptr, WendCommand},
    {kCmdFor, RouteKind::kExtended, nullptr, ForCommand},
    {kCmdNext, RouteKind::kExtended, nullptr, NextCommand},
    {kCmdRem, RouteKind::kRemark},
    {kCmdReturn, RouteKind::kHandler, ReturnCommand},
    {kCmdDdeinitiate, RouteKind::kHandler, DdeInitiateCommand},
    {kCmdDdeterminate, RouteKind::kHandler, DdeTerminateCommand},
    {kCmdDdepoke, RouteKind::kHandler, DdePokeCommand},
    {kCmdDdeexec, RouteKind::kHandler, DdeExecCommand},
    {kCmdDderequest, RouteKind::kHandler, DdeRequestCommand},
    {kCmdEvaluate, RouteKind::kHandler, EvaluateCommand},
    {kCmdClear, RouteKind::kHandler, ClearCommand},
    {kCmdDllopen, RouteKind::kHandler, DllOpenCommand},
    {kCmdDllcall, RouteKind::kHandler, DllCallCommand},
    {kCmdDllclose, RouteKind::kHandler, DllCloseCommand},
    {kCmdClipboardsettext, RouteKind::kHandler, ClipboardSetTextCommand},
    {kCmdClipboardgettext, RouteKind::kHandler, ClipboardGetTextCommand},
    {kCmdShell, RouteKind::kHandler, ShellCommand},
    {kCmdProg, RouteKind::kHandler, ProgCommand},
    {kCmdExclude, RouteKind::kHandler, ExcludeValues},
    {kCmdStr, RouteKind::kHandler, StrCommand},
    {kCmdVal, RouteKind::kHandler, ValCommand},
    {kCmdUpcase, RouteKind::kHandler, UpcaseCommand},
    {kCmdPad, RouteKind::kHandler, PadCommand},
    {kCmdUnpad, RouteKind::kHandler, UnpadCommand},
    {kCmdTime, RouteKind::kHandler, TimeCommand},
    {kCmdDate, RouteKind::kHandler, DateCommand},
    {kCmdLength, RouteKind::kHandler, LengthCommand},
    {kCmdCopy, RouteKind::kHandler, CopyCommand},
    {kCmdConcat, RouteKind::kHandler, ConcatCommand},
    {kCmdDelfile, RouteKind::kHandler, DeleteFileCommand},
    {kCmdInitarray, RouteKind::kHandler, InitArrayCommand},
    {kCmdNumtolog, RouteKind::kHandler, NumToLogCommand},
    {kCmdLogtonum, RouteKind::kHandler, LogToNumCommand},
    {kCmdProb, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdHelp, RouteKind::kHandler, HelpCommand},
    {kCmdReadvariables, RouteKind::kHandler, ReadVariablesCommand},
    {kCmdWritevariables, RouteKind::kHandler, WriteVariablesCommand},
    {kCmdPos, RouteKind::kHandler, PosCommand},
    {kCmdFopen, RouteKind::kHandler, FopenCommand},
    {kCmdFclose, RouteKind::kHandler, FcloseCommand},
    {kCmdFreset, RouteKind::kHandler, FresetCommand},
    {kCmdFread, RouteKind::kHandler, FreadCommand},
    {kCmdFwrite, RouteKind::kHandler, FwriteCommand},
    {kCmdInline, RouteKind::kNothing},
    {kCmdSelectcase, RouteKind::kExtended, nullptr, SelectCaseCommand},
    {kCmdCase, RouteKind::kExtended, nullptr, CaseCommand},
    {kCmdEndselect, RouteKind::kExtended, nullptr, EndSelectCommand},
    {kCmdDoevents, RouteKind::kHandler, DoEventsCommand},
    {kCmdDdetimeout, RouteKind::kHandler, DdeTimeoutCommand},
    {kCmdListop, RouteKind::kHandler, ListOpCommand},
    {kCmdReadln, RouteKind::kHandler, ReadLnCommand},
    {kCmdDdepause, RouteKind::kHandler, ServerPauseCommand},
    {kCmdGetshare, RouteKind::kHandler, GetShareCommand},
    {kCmdReleaseshare, RouteKind::kHandler, ReleaseShareCommand},
    {kCmdOdbcconnect, RouteKind::kHandler, OdbcConnectCommand},
    {kCmdOdbcexecsql, RouteKind::kHandler, OdbcExecSqlCommand},
    {kCmdOdbcgetresult, RouteKind::kHandler, OdbcGetResultCommand},
    {kCmdOdbcdisconnect, RouteKind::kHandler, OdbcDisconnectCommand},
    {kCmdMessage, RouteKind::kHandler, ShowMessageToClient},
    {kCmdChain, RouteKind::kHandler, ChainCommand},
    {kCmdFexists, RouteKind::kHandler, TestFileExists},
    {kCmdDo, RouteKind::kUnknown},
    {kCmdDispconfig, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdRollup, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdAddnode, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdDelnode, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdGetnodecount, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdGetnodetype, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdConfigload, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdConfigsave, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdSlotodbcread, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdSlotodbcset, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdDoconfig, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdInitconfig, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdRepeat, RouteKind::kExtended, nullptr, RepeatCommand},
    {kCmdUntil, RouteKind::kExtended, nullptr, UntilCommand},
    {kCmdWith, RouteKind::kExtended, nullptr, WithCommand},
    {kCmdEndwith, RouteKind::kExtended, nullptr, EndWithCommand},
    {kCmdGetnodename, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdGetnodelevel, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdFselect, RouteKind::kHandler, SelectFileForVariable},
    {kCmdExit, RouteKind::kExtended, nullptr, ExitCommand},
    {kCmdGetinstanceno, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdGetdistoptmode, RouteKind::kHandler, GetDistOptModeCommand},
    {kCmdRandseed, RouteKind::kHandler, RandSeedCommand},
    {kCmdOle2open, RouteKind::kHandler, Ole2Open},
    {kCmdOle2call, RouteKind::kHandler, Ole2Call},
    {kCmdOle2close, RouteKind::kHandler, Ole2Close},
    {kCmdServerpause, RouteKind::kHandler, ServerPauseCommand},
    {kCmdRuleweight, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdOndlgevent, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdEnddlgevent, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdValidvals, RouteKind::kUnknown},
    {kCmdOdbcvalidate, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdDim, RouteKind::kHandler, DeclareVariablesCommand},
    {kCmdAttribvals, RouteKind::kHandler, ListAttributeValues},
    {kCmdMakevalid, RouteKind::kUnknown},
    {kCmdRollupinc, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdMakecud, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdDecodecud, RouteKind::kHandler, DecodeCudCommand},
    {kCmdValidvals2, RouteKind::kUnknown},
    {kCmdGetactivexcud, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdSetactivexcud, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdKqapath, RouteKind::kHandler, GetApplicationPath},
    {kCmdBomlog, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdOle2put, RouteKind::kHandler, Ole2Put},
    {kCmdOle2get, RouteKind::kHandler, Ole2Get},
    {kCmdActivexreturnAdd, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdActivexreturnClear, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdActivexreturnAddfile, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdGetreporttext, RouteKind::kHandler, GetReportTextCommand},
    {kCmdPause, RouteKind::kHandler, PauseCommand},
    {kCmdAssert, RouteKind::kExtended, nullptr, AssertCommand},
    {kCmdSetdlgexitproc, RouteKind::kHandler, SetDlgExitProcCommand},
    {kCmdBomdump, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdShellexec, RouteKind::kHandler, ShellExecCommand},
    {kCmdUscadd, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdUscaddodbc, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdDecodedate, RouteKind::kHandler, DecodeDateCommand},
    {kCmdOdbcconnectmode, RouteKind::kHandler, OdbcConnectModeCommand},
    {kCmdUscclear, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdUscunlimited, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdUscpropdescodbc, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdSeterrorhandler, RouteKind::kHandler, SetErrorHandlerCommand},
    {kCmdUscmatch2, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdGetvalidvals, RouteKind::kHandler, GetValidValsCommand},
    {kCmdMakexmlcud, RouteKind::kUnknown},
    {kCmdXmlbomlog, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdUscmatch, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdConstrain, RouteKind::kHandler, ConstrainCommand},
    {kCmdUsccomplete, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdRunmode, RouteKind::kHandler, RunModeCommand},
    {kCmdSendmail, RouteKind::kHandler, SendMailCommand},
    {kCmdDocbr, RouteKind::kHandler, DocbrCommand},
    {kCmdInherited, RouteKind::kHandler, InheritedCommand},
    {kCmdGetbom, RouteKind::kIgnored, HandleUnsupportedCommand},
    {kCmdExposedtostr, RouteKind::kHandler, ExposedToStr},
    {kCmdExposedtofile, RouteKind::kHandler, ExposedToFile},
    {kCmdExposedshow, RouteKind::kHandler, ExposedShowCommand},
    {kCmdHierarchytostr, RouteKind::kHandler, HierarchyToStr},
    {kCmdHierarchytofile, RouteKind::kHandler, HierarchyToFile},
    {kCmdHierarchyshow, RouteKind::kHandler, HierarchyShowCommand},
    {kCmdExposedfromstr, RouteKind::kHandler, ExposedFromStr},
    {kCmdExposedfromfile, RouteKind::kHandler, ExposedFromFile},
    {kCmdDialogrefresh, RouteKind::kNothing},
    {kCmdHierarchyfromfile, RouteKind::kHandler, HierarchyFromFile},
    {kCmdDecodedata, RouteKind::kHandler, DecodeData},
    {kCmdEncodedata, RouteKind::kHandler, EncodeData},
    {kCmdDocbrwhy, RouteKind::kHandler, DocbrWhyCommand},
    {kCmdElseif, RouteKind::kExtended, nullptr, ElseIfCommand},
    {kCmdValidateconfig, RouteKind::kHandler, ValidateConfiguration},
    {kCmdHierarchyfromstr, RouteKind::kHandler, HierarchyFromStr},
    {kCmdHierarchytofileext, RouteKind::kHandler, HierarchyToFileExt},
    {kCmdHierarchytostrext, RouteKind::kHandler, HierarchyToStrExt},
    {kCmdHierarchyfromfileext, RouteKind::kHandler, HierarchyFromFileExt},
    {kCmdHierarchyfromstrext, RouteKind::kHandler, HierarchyFromStrExt},
    {kCmdKqaversion, RouteKind::kHandler, KqaVersionCommand},
    {kCmdCheckselectionstatus, RouteKind::kHandler, CheckSelectionStatusCommand},
    {kCmdWhyinvalid, RouteKind::kHandler, WhyInvalidCommand},
    {kCmdSetmousepointer, RouteKind::kHandler, SetMousePointerCommand},
    {kCmdParse, RouteKind::kHandler, ParseCommand},
    {kCmdSetfocus, RouteKind::kHandler, SetFocusCommand},
    {kCmdJavaStart, RouteKind::kUnknown},
    {kCmdDebug, RouteKind::kHandler, DebugCommand},
    {kCmdDllFunction, RouteKind::kExtended, nullptr, DeclaredFunctionCommand},
};

// One more than the highest code in the table, 999, which stands for a declared external function.
// A row with a code of 1000 or above would be written past the end of the index, so this limit has
// to grow along with the codes.
constexpr size_t kCodeLimit = 1000;

// Gives constant-time lookup by code, at the price of an array that is largely empty: codes run up
// to 999 but the table has far fewer rows. The entries point into kRoutes, which has static
// storage, so they stay valid for the life of the program.
const std::array<const tRouteRow*, kCodeLimit>& RouteIndex() {
  // Built on the first call and then reused. The language guarantees that a local static is
  // initialised once even when several threads arrive together, and the array is const afterwards,
  // so reading it needs no lock.
  static const std::array<const tRouteRow*, kCodeLimit> index = [] {
    // The braces set every pointer to null, and a null entry is how an unlisted code is recognised
    // later. Without them the gaps would hold indeterminate values.
    std::array<const tRouteRow*, kCodeLimit> rows{};
    // The code itself is the array position, so the order of the rows in kRoutes does not matter.
    // If two rows had the same code, the later one would replace the earlier without notice; keep
    // the codes unique when adding a row.
    for (const tRouteRow& row : kRoutes) rows[row.code] = &row;
    return rows;
  }();
  return index;
}

// Undoes the recognition of a command: the code is cleared and the position goes back to where the
// command began, so the caller finds the text as if no keyword had been read. The error record is
// left alone, because being unrouted is signalled by kCmdNone and not by an error.
bool NotHandled(uint16_t& code, tCommandCall& call) {
  code = kCmdNone;
  // Recognising the keyword may already have moved pc past it; without this step the caller would
  // go on from the middle of the command.
  call.pc = call.commandStart;
  return false;
}

}  // namespace

// Returns null both for codes past the index and for codes inside it that have no row, so callers
// need one test for both. The returned row belongs to the static table and must not be freed.
const tRouteRow* FindRoute(uint16_t code) {
  // The bounds test has to come before the indexing, since operator[] on a std::array does not
  // check. A code of 1000 or more gives null here.
  return code < kCodeLimit ? RouteIndex()[code] : nullptr;
}

// Serves the rows of kind kIgnored. Returning true without touching the error or the context lets
// a procedure that uses such a command carry on with its next one; the arguments are not looked
// at, so even malformed ones pass. Variables that the command names as targets keep their old
// values.
bool HandleUnsupportedCommand(tKqinstance&, const char*, uint16_t, proclang::tProcContext&,
                              kb::tError&) {
  return true;
}

// The result is that of the routine called, and code is changed only when nothing could be routed.
// After false, the caller can therefore look at code: kCmdNone means the command was not handled
// here, while an unchanged code means that its routine failed.
bool RouteCommand(tKqinstance& kq, uint16_t& code, tCommandCall& call) {
  const tRouteRow* row = FindRoute(code);
  // This covers codes without a row. Codes that do have a row, but of a kind with nothing to call,
  // reach the same result after the switch.
  if (!row) return NotHandled(code, call);
  switch (row->kind) {
    case RouteKind::kHandler:
    case RouteKind::kIgnored:
      // Both kinds go through the same pointer, so a row of either kind must name a handler; it is
      // not tested for null. The handler sees the argument text and its length but neither pc nor
      // code, so it cannot move the position in the procedure.
      return row->handler(kq, call.text, call.length, call.context, call.error);
    case RouteKind::kExtended:
      // These routines get the whole call record because they may have to change where the
      // procedure goes on, as a loop or a branch does. Their rows leave the plain handler null and
      // fill the next field, so a row's kind and the field it fills have to agree.
      return row->extended(call);
    case RouteKind::kRemark:
      // A remark has its own end, so the scan starts again from the beginning of the command and
      // not from the argument text already split off. The text of the remark is never evaluated.
      call.pc = NextCommandStart(call.commandStart, kCmdRem);
      return true;
    case RouteKind::kNothing:
      // Accepted with no call at all; pc, code and the error record stay as the caller passed
      // them.
      return true;
    case RouteKind::kUnknown:
    case RouteKind::kNotInEngine:
      // Leaves the switch for the common exit below. A row of these kinds therefore behaves just
      // like a missing row, yet still records in the table that the keyword is known to the
      // recogniser.
      break;
  }
  // Reached only through the break above, since the other cases return their own result.
  return NotHandled(code, call);
}

}  // namespace kq::commands
