/*
 * Turns the argument text of six procedure statements into calls on the share-lock and ODBC back
 * ends, and puts the outcome into knowledge-base items or the error record. The handlers cut their
 * text with an ArgView that shrinks from the left, then evaluate inputs and resolve output names
 * through the helpers in the anonymous namespace. Names of result items are resolved before the
 * back end is called, so that a misspelt name fails while nothing has been locked, opened,
 * executed or fetched. An optional status item changes how failure is told: with one the statement
 * succeeds and stores the code, without one it fails with the driver's text.
 */
#include "server/commands/lock_and_odbc_commands.h"

#include <cmath>
#include <string>

#include "server/commands/handler_arguments.h"
#include "server/commands/odbc_connections.h"
#include "server/commands/share_locks.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/arguments.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/proc_context.h"

namespace kq::commands {

namespace {

using proclang::FailWith;
using proclang::tProcContext;

// Applied separately to the data source, the user and the password; it counts bytes.
constexpr size_t kConnectTextMax = 100;
constexpr size_t kColumnNameMax = 40;  // what a number, date or value name takes of a column

// The next argument up to ","; without one, 198 "Syntax error" without a place.
bool TakeComma(ArgView& rest, ArgView& argument, kb::tError& error) {
  if (TakeNextArgument(rest, argument, false)) return true;
  return FailWith(error, nullptr, 0, proclang::kMsgSyntax, proclang::kErrSyntax);
}

// Items that receive a flag, a status or a connection number must be of the numeric kind; the
// error then points at the name.
bool ResolveNumeric(tKqinstance& kq, ArgView name, tProcContext& context, kb::TItemRef& ref,
                    kb::tError& error) {
  return ResolveTyped(kq, name, context, kb::kTypeNumericKind, kMsgNotNumericType,
                      kErrNotNumericType, ref, error);
}

// A slot number of GETSHARE and RELEASESHARE: 0..65535, else 197 at it.
bool EvaluateSlot(tKqinstance& kq, ArgView view, tProcContext& context, uint16_t& slot,
                  kb::tError& error) {
  double value = 0;
  if (!EvaluateNumber(kq, view, context, value, error)) return false;
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  // The test has to precede the cast, since converting a double outside the target's range is
  // undefined. 65535.9 passes and becomes slot 65535, while -0.5 is refused.
  if (!(value >= 0 && value < 65536)) {
    const ArgView where = TrimmedView(view);
    return FailWith(error, where.text, where.length, proclang::kMsgOutOfRange,
                    proclang::kErrOutOfRange);
  }
  slot = static_cast<uint16_t>(value);
  return true;
}

// The connection number truncated toward zero; one that no open connection
// has (NaN and huge numbers among them) is 299 "Invalid database handle".
bool EvaluateConnection(tKqinstance& kq, ArgView view, tProcContext& context, int32_t& number,
                        kb::tError& error) {
  double value = 0;
  if (!EvaluateNumber(kq, view, context, value, error)) return false;
  const double whole = std::trunc(value);
  // The range is tested before the cast for the same reason as in EvaluateSlot. 2.9 asks for
  // connection 2; 0.9 truncates to 0 and is refused without a lookup.
  if (whole >= 1 && whole <= 65535 && FindOdbcConnection(kq, static_cast<int32_t>(whole))) {
    number = static_cast<int32_t>(whole);
    return true;
  }
  const ArgView where = TrimmedView(view);
  return FailWith(error, where.text, where.length, kMsgInvalidDatabaseHandle,
                  kErrInvalidDatabaseHandle);
}

// Longer text is cut without an error, so a 120-byte password reaches the driver as its first 100
// bytes.
bool EvaluateCut(tKqinstance& kq, ArgView view, tProcContext& context, std::string& text,
                 kb::tError& error) {
  if (!EvaluateText(kq, view, context, text, error)) return false;
  if (text.size() > kConnectTextMax) text.resize(kConnectTextMax);
  return true;
}

// A back-end failure reported as error 0 with the driver's text, without a place.
bool FailWithText(kb::tError& error, std::string text) {
  proclang::SetError(error, nullptr, 0, std::move(text), 0);
  return false;
}

// Strips control characters and NULs as well as blanks. The unsigned cast matters where char is
// signed: a byte such as 0xE9 would otherwise be negative and be stripped as if it were a blank.
// The result is a view into the caller's buffer.
std::string_view TrimmedText(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// Stores one column into the item `name` names; false after filling the error.
bool StoreColumn(tKqinstance& kq, ArgView name, std::string_view column, tProcContext& context,
                 kb::tError& error) {
  kb::TItemRef ref;
  uint32_t flags = 0;
  if (!proclang::ResolveVariable(kq, name.text, name.length, context, ref, flags, error))
    return false;
  // Items that are neither numeric nor objects are settled here. A text item takes the column
  // whole, without the cut and the trimming that the other kinds get below.
  if (!(flags & (kb::kTypeNumericKind | kb::kTypeObject))) {
    if (flags & kb::kTypeTextKind) kb::SetValueFromText(kq, ref, column, true);
    return true;  // any other item skips its column
  }
  // The cut comes before the trimming, so leading blanks use up part of the 40 characters: 5
  // blanks followed by 40 letters leave 35 letters.
  const std::string value(TrimmedText(column.substr(0, kColumnNameMax)));
  if (flags & kb::kTypeObjectWithValues) {
    // The column is taken as a value name. A refusal arrives as an exception, and it is turned
    // into an error record here so that it does not leave the handler.
    try {
      kb::SetUSCValue(kq, ref, value, 0, true, nullptr);
    } catch (const std::exception& e) {
      proclang::SetError(error, name.text, name.length, e.what(), kErrUnknownValue);
      return false;
    }
    return true;
  }
  double number = 0;
  // An item with both the numeric and the date flag is read as a number. A date is parsed into a
  // double as well, which lets both kinds share the store at the end.
  if (!(flags & kb::kTypeNumeric) && (flags & kb::kTypeDate)) {
    if (!kb::ParseShortDate(value, number))
      return FailWith(error, name.text, name.length, kMsgNoDateData, kErrNoDateData);
  } else if (flags & (kb::kTypeNumeric | kb::kTypeNumericKind)) {
    if (!proclang::ParseStandardNumber(value, number))
      return FailWith(error, name.text, name.length, proclang::kMsgNotNumeric,
                      proclang::kErrNotNumeric);
  } else {
    return true;  // an object without values, number or date
  }
  kb::SetNumericValue(kq, ref, true, false, number);
  return true;
}

}  // namespace

bool GetShareCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                     kb::tError& error) {
  ArgView rest{text, length};
  ArgView slotText;
  if (!TakeRequiredArgument(rest, slotText, error)) return false;
  uint16_t slot = 0;
  if (!EvaluateSlot(kq, slotText, context, slot, error)) return false;
  kb::TItemRef target;
  // The target is whatever follows the slot, and it is resolved before the lock is requested: a
  // wrong name after that point would leave the lock held with nothing to tell the procedure so.
  if (!ResolveNumeric(kq, rest, context, target, error)) return false;
  switch (AcquireShareLock(kq, slot)) {
    case kShareLockHeld:
      kb::SetNumericValue(kq, target, true, false, 1);
      return true;
    // A lock held elsewhere is an ordinary answer, stored as 0; the statement still succeeds, and
    // the procedure has to test the item.
    case kShareLockBusy:
      kb::SetNumericValue(kq, target, true, false, 0);
      return true;
    default:
      return FailWith(error, nullptr, 0, kMsgShareCreate, kErrShareCreate);
  }
}

bool ReleaseShareCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                         kb::tError& error) {
  uint16_t slot = 0;
  // The entire argument text is the slot expression, with no separator to look for.
  if (!EvaluateSlot(kq, {text, length}, context, slot, error)) return false;
  if (!ReleaseShareLock(kq, slot))
    return FailWith(error, nullptr, 0, kMsgShareRelease, kErrShareRelease);
  return true;
}

bool OdbcConnectCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                        kb::tError& error) {
  ArgView rest{text, length};
  ArgView dsnText, userText, passwordText;
  if (!TakeComma(rest, dsnText, error) || !TakeComma(rest, userText, error) ||
      !TakeComma(rest, passwordText, error))
    return false;
  std::string dataSource, user, password;
  if (!EvaluateCut(kq, dsnText, context, dataSource, error) ||
      !EvaluateCut(kq, userText, context, user, error) ||
      !EvaluateCut(kq, passwordText, context, password, error))
    return false;
  ArgView connectionName, statusName;
  // Without a further comma the remainder is the connection item itself. "c, s" gives connection
  // item c and status item s; "c" alone gives c and no status.
  const bool hasStatus = TakeNextArgument(rest, connectionName, false);
  if (hasStatus)
    statusName = rest;
  else
    connectionName = rest;
  kb::TItemRef connectionItem, statusItem;
  // Both names are resolved before connecting, so an open connection cannot be left behind with
  // its number stored nowhere.
  if (!ResolveNumeric(kq, connectionName, context, connectionItem, error)) return false;
  if (hasStatus && !ResolveNumeric(kq, statusName, context, statusItem, error)) return false;

  int32_t number = 0;
  std::string failure;
  // The back end takes the password before the user, the reverse of the statement's order. Both
  // are strings, so the compiler would not notice a swap.
  const int16_t status = OdbcConnect(kq, dataSource, password, user, number, failure);
  if (status != kOdbcOk && !hasStatus) return FailWithText(error, std::move(failure));
  // With a status item this line is reached after a failed connect too; the connection item then
  // gets whatever OdbcConnect left in `number`, which starts at 0.
  kb::SetNumericValue(kq, connectionItem, true, false, number);
  if (hasStatus) kb::SetNumericValue(kq, statusItem, true, false, status);
  return true;
}

bool OdbcExecSqlCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                        kb::tError& error) {
  ArgView rest{text, length};
  ArgView connectionText;
  if (!TakeComma(rest, connectionText, error)) return false;
  int32_t number = 0;
  if (!EvaluateConnection(kq, connectionText, context, number, error)) return false;
  ArgView statementText, statusName;
  // Split as in OdbcConnectCommand: the last part is a status item only if a separator comes
  // before it.
  const bool hasStatus = TakeNextArgument(rest, statementText, false);
  if (hasStatus)
    statusName = rest;
  else
    statementText = rest;
  std::string sql;
  if (!EvaluateText(kq, statementText, context, sql, error)) return false;
  kb::TItemRef statusItem;
  // Checked before the SQL runs, so that a bad status name cannot fail the statement after the
  // database has already been changed.
  if (hasStatus && !ResolveNumeric(kq, statusName, context, statusItem, error)) return false;

  const int16_t status = OdbcExecute(kq, number, sql);
  if (status != kOdbcOk && !hasStatus) {
    std::string failure;
    OdbcErrorText(kq, number, failure);
    return FailWithText(error, std::move(failure));
  }
  if (hasStatus) kb::SetNumericValue(kq, statusItem, true, false, status);
  return true;
}

bool OdbcGetResultCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                          kb::tError& error) {
  ArgView rest{text, length};
  ArgView connectionText, foundName;
  if (!TakeComma(rest, connectionText, error)) return false;
  int32_t number = 0;
  if (!EvaluateConnection(kq, connectionText, context, number, error)) return false;
  if (!TakeComma(rest, foundName, error)) return false;
  kb::TItemRef found;
  if (!ResolveNumeric(kq, foundName, context, found, error)) return false;

  tOdbcRow row;
  // Running out of rows is a normal end: the found item becomes 0, the column items keep their
  // values and the statement succeeds. That lets a procedure loop until the item is 0.
  switch (OdbcFetchRow(kq, number, row)) {
    case kOdbcNoMoreRows:
      kb::SetNumericValue(kq, found, true, false, 0);
      return true;
    case kOdbcNoResult:
    case kOdbcRefused: {
      std::string failure;
      OdbcErrorText(kq, number, failure);
      // The driver may have nothing to say, for instance when no query was run, so a message of
      // its own keeps the error from being blank.
      if (failure.empty())
        failure = "ODBC connection " + std::to_string(number) +
                  " holds no result set: run a SELECT with ODBCEXECSQL first";
      return FailWithText(error, std::move(failure));
    }
    default:
      break;
  }
  // Without this, blanks after the last name would keep rest.length above 0 and start another
  // round of the loop.
  proclang::TrimTrailingBlanks(rest.text, rest.length);
  // Columns and names are paired by position until either runs out: surplus columns are dropped
  // and surplus items keep their values. With three columns, "a,,c" stores the first in a and the
  // third in c.
  for (uint32_t column = 0; column < row.count && rest.length > 0; ++column) {
    ArgView name;
    if (!TakeNextArgument(rest, name, false)) {
      name = rest;
      // The last name has no comma after it; emptying the rest ends the loop.
      rest.length = 0;
    }
    name = TrimmedView(name);
    if (name.length == 0) continue;  // an empty name skips its column
    // A failure stops the row midway: columns stored so far stay in their items, and the found
    // item is not updated.
    if (!StoreColumn(kq, name, row.columns[column], context, error)) return false;
  }
  // Set last, so 1 means that the whole row was processed.
  kb::SetNumericValue(kq, found, true, false, 1);
  return true;
}

bool OdbcDisconnectCommand(tKqinstance& kq, const char* text, uint16_t length,
                           tProcContext& context, kb::tError& error) {
  int32_t number = 0;
  // The number is checked against the open connections first, so an unknown one is reported at its
  // place in the text and nothing is disconnected.
  if (!EvaluateConnection(kq, {text, length}, context, number, error)) return false;
  OdbcDisconnect(kq, number);
  return true;
}

}  // namespace kq::commands
