/*
 * Adds and deletes the values of a list object while a run is under way. The three edits share one
 * shape: a ScopedObjectData holds the object's data for the whole call, ListData refuses anything
 * that is not a list object, the arguments are checked, and only then are the values altered and
 * the item marked changed. A refused edit therefore leaves both the values and the mark as they
 * were.
 */
#include "server/kb/values/instance_values.h"

#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/values/item_operations.h"

namespace kq::kb {

namespace {

// The object's data when it is a list object; nullptr otherwise.
TUSCObject* ListData(tKqinstance& kq, const TItemRef& object, ScopedObjectData& data) {
  if (!data || !(GetItemTypeFlags(kq, object) & kTypeList)) return nullptr;
  return data.get();
}

}  // namespace

TItemRef MethodOwner(const TItemRef& method) {
  TItemRef object = method;
  object.kind = kRefObject;
  object.member = 0;
  object.subMember = 0;
  return object;
}

TInstanceEdit AddInstanceValue(tKqinstance& kq, const TItemRef& object, std::string_view name,
                               bool checkName) {
  ScopedObjectData data(kq, object);
  TUSCObject* obj = ListData(kq, object, data);
  if (!obj) return TInstanceEdit::kNotList;
  if (checkName) {
    name = TrimBlanks(name);
    if (name.empty()) return TInstanceEdit::kEmptyName;
    if (FindUSCValueByName(*obj, name) != 0) return TInstanceEdit::kDuplicateName;
  }
  // Without checkName the name is passed on untrimmed, with no test for a blank or a duplicate.
  AddUSCValue(*obj, name, -1);
  MarkItemChanged(kq, object);
  return TInstanceEdit::kDone;
}

TInstanceEdit DeleteInstanceValue(tKqinstance& kq, const TItemRef& object, int32_t n) {
  ScopedObjectData data(kq, object);
  TUSCObject* obj = ListData(kq, object, data);
  if (!obj) return TInstanceEdit::kNotList;
  if (n < 1 || n > obj->valueCount) return TInstanceEdit::kOutOfRange;
  DeleteUSCValue(*obj, n);
  MarkItemChanged(kq, object);
  return TInstanceEdit::kDone;
}

TInstanceEdit DeleteAllInstanceValues(tKqinstance& kq, const TItemRef& object) {
  ScopedObjectData data(kq, object);
  TUSCObject* obj = ListData(kq, object, data);
  if (!obj) return TInstanceEdit::kNotList;
  while (obj->valueCount > 0) DeleteUSCValue(*obj, 1);
  // An object that had no values to delete is marked changed too.
  MarkItemChanged(kq, object);
  return TInstanceEdit::kDone;
}

}  // namespace kq::kb
