// Procedure and decision-tree texts and array dimensions: the application's
// logic as text for outside tools. The texts are built by kb's renderers.
#include <string>

#include "server/com/client_names.h"
#include "server/com/server_state.h"
#include "server/com/xserver.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/procedure_text.h"
#include "server/kb/items/tree_text.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/store/procedure_record.h"

namespace kq::com {
namespace {

// These three statuses mean the name resolved but to the wrong kind of item, while kStatusFailed
// below means the kind was right and its data could not be had.
constexpr int16_t kNoValueList = -21;
constexpr int16_t kNotProcedureOrEvent = -24;
constexpr int16_t kNotArray = -25;

}  // namespace

// The item's type flags choose the source of the text: an event's text comes from its owning
// object, a procedure's from the record found by id. aData is written only on success, so after a
// failure it still holds what the caller passed in.
int16_t XServer::GetProcedure(const std::string& procName, std::string& aData) {
  tKqinstance& kq = *kq_;
  if (!Server(kq).loaded) return kStatusNotLoaded;
  kb::TItemRef ref;
  if (const int16_t status = ResolveClientItem(kq, procName, ref); status != 0) return status;
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  if (!(flags & (kb::kTypeObjectEvent | kb::kTypeProcedure | kb::kTypeProcedureFlag)))
    return kNotProcedureOrEvent;
  if (flags & kb::kTypeObjectEvent) {
    // A negative member is a member code, not a position in the event list.
    const int32_t n = kb::GetRefEventIndex(ref);
    // The copy refers to the object as a whole, with no member, so that its data can be opened; n
    // was taken from ref beforehand.
    kb::TItemRef owner = ref;
    owner.kind = kb::kRefObject;
    owner.member = 0;
    kb::ScopedObjectData obj(kq, owner);
    // Events count from 1: with three events, n = 3 reads events[2], while 0, 4 or a negative
    // member code fails here.
    if (!obj || n < 1 || static_cast<size_t>(n) > obj->events.size()) return kStatusFailed;
    aData = kb::EventProcedureText(obj->events[static_cast<size_t>(n - 1)]);
    return 0;
  }
  kb::TItemId id;
  kb::GetRefItemId(kq, ref, id);
  const kb::tCommands* procedure = kb::GetProcedureById(kq, id);
  if (!procedure) return kStatusFailed;
  aData = kb::ProcedureText(kq, *procedure);
  return 0;
}

int16_t XServer::GetTree(const std::string& USCname, std::string& aData) {
  // Cleared before any check, so every failure status comes with an empty text.
  aData.clear();
  tKqinstance& kq = *kq_;
  if (!Server(kq).loaded) return kStatusNotLoaded;
  kb::TItemRef ref;
  if (const int16_t status = ResolveClientItem(kq, USCname, ref); status != 0) return status;
  if (!(kb::GetItemTypeFlags(kq, ref) & kb::kTypeObjectWithValues)) return kNoValueList;
  kb::ScopedObjectData obj(kq, ref);
  if (!obj) return kStatusFailed;
  const kb::TUSCProperty* hasTree = kb::FindUSCProperty(*obj.get(), kb::kPropHasTree);
  // Only a missing or non-boolean property fails; a false value still goes to TreeText.
  if (!hasTree || hasTree->propType != kb::kPropBoolean) return kStatusFailed;
  aData = kb::TreeText(kq, *obj.get(), kb::GetUSCBool(kb::ObjectBlock(*obj.get()), *hasTree));
  return 0;
}

int16_t XServer::GetArrayDims(const std::string& arrayName, int32_t& dim1, int32_t& dim2) {
  // A caller that ignores the status sees a 1 by 1 array after any failure.
  dim1 = 1;
  dim2 = 1;
  tKqinstance& kq = *kq_;
  if (!Server(kq).loaded) return kStatusNotLoaded;
  kb::TItemRef ref;
  if (const int16_t status = ResolveClientItem(kq, arrayName, ref); status != 0) return status;
  if (!(kb::GetItemTypeFlags(kq, ref) & kb::kTypeArray)) return kNotArray;
  // Locals keep a failed lookup from leaving partial dimensions in the caller's variables.
  int32_t rows = 1, columns = 1;
  if (!kb::GetRefArrayDims(kq, ref, rows, columns)) return kStatusFailed;
  dim1 = rows;
  dim2 = columns;
  return 0;
}

}  // namespace kq::com
