#include "server/commands/application_commands.h"

#include "server/commands/procedure_calls.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/model/usc_types.h"
#include "server/proclang/arguments.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/language_state.h"
#include "server/proclang/proc_context.h"

namespace kq::commands {

namespace {

enum : int32_t { kErrNotAllowedHere = 235 };
enum : int { kMsgNotAllowedHere = 65265 };

constexpr int16_t kEndedByReport = 11;

// A failure the runner reports with an empty message.
bool FailSilently(kb::tError& error) {
  proclang::SetError(error, nullptr, 0, std::string(), 0);
  return false;
}

}  // namespace

bool InheritedCommand(tKqinstance& kq, const char*, uint16_t, proclang::tProcContext& context,
                      kb::tError& error) {
  kb::TItemRef ref;
  if (kb::IsEmptyItemId(context.classId) || !kb::FindItemById(kq, context.classId, ref) ||
      !(kb::GetItemTypeFlags(kq, ref) &
        (kb::kTypeObject | kb::kTypeNumericKind | kb::kTypeTextKind)))
    return proclang::FailWith(error, nullptr, 0, kMsgNotAllowedHere, kErrNotAllowedHere);

  kb::TItemId base;
  {
    kb::ScopedObjectData obj(kq, ref);
    if (!obj) return true;  // a plain attribute: nothing to inherit
    base = obj.get()->baseClass;
  }
  if (kb::IsEmptyItemId(base)) return true;
  if (kb::SameItemId(base, context.classId)) return FailSilently(error);
  kb::TItemRef baseRef;
  if (!kb::FindItemById(kq, base, baseRef)) return FailSilently(error);
  kb::ScopedObjectData baseObj(kq, baseRef);
  if (!baseObj) return FailSilently(error);
  kb::TEventEntry* event = kb::FindUSCEvent(*baseObj.get(), context.eventNumber);
  if (!event) return true;

  proclang::tProcContext inherited;
  proclang::CopyProcContext(inherited, context);
  inherited.classId = base;
  const int16_t status = RunEventCode(kq, base, *event, nullptr, inherited);
  if (status == 0) return true;
  if (status == kEndedByReport) {
    proclang::SetError(error, nullptr, 0, std::string(), kErrAlreadyReported);
    return false;
  }
  return FailSilently(error);
}

bool SetErrorHandlerCommand(tKqinstance& kq, const char* text, uint16_t length,
                            proclang::tProcContext& context, kb::tError& error) {
  proclang::TrimBlanks(text, length);
  kb::TItemRef ref;
  uint32_t flags = 0;
  if (!proclang::ResolveVariable(kq, text, length, context, ref, flags, error)) return false;
  if (!(flags & kb::kTypeProcedure))
    return proclang::FailWith(error, text, length, proclang::kMsgInvalidType,
                              proclang::kErrInvalidType);
  kb::TItemId id;
  kb::GetRefItemId(kq, ref, id);
  proclang::Language(kq).errorHandlerId = id;
  return true;
}

}  // namespace kq::commands
