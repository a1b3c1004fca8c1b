#include "server/dialogs/cud_list.h"

#include <cstdio>

#include "server/dialogs/dialog_state.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/values/item_values_read.h"

namespace kq::dialogs {

namespace {

std::string NumberText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;  // the C formatting always writes "."
}

std::string PropertyText(kb::TUSCObject& obj, const kb::TUSCProperty& p) {
  kb::TValueBlock block = kb::ObjectBlock(obj);
  switch (p.propType) {
    case kb::kPropInteger:
      return std::to_string(kb::GetUSCInt(block, p));
    case kb::kPropFloat:
      return NumberText(kb::GetUSCFloat(block, p));
    case kb::kPropBoolean:
      return kb::BoolToText(kb::GetUSCBool(block, p));
    case kb::kPropString:
      return kb::GetUSCString(block, p);
    default:
      return {};
  }
}

}  // namespace

void InitCudList(TCudList& list) {
  list.entries.clear();
}

void FreeCudList(TCudList& list) {
  list.entries.clear();
}

int32_t FindCudEntry(const TCudList& list, std::string_view name) {
  for (size_t i = 0; i < list.entries.size(); ++i)
    if (list.entries[i].name == name) return static_cast<int32_t>(i + 1);
  return 0;
}

std::string GetCudEntryName(const TCudList& list, int32_t index) {
  if (index < 1 || index > list.count()) return {};
  return list.entries[index - 1].name;
}

std::string CudEntryText(std::string_view prefix, const TCudEntry& entry) {
  std::string out(prefix);
  out += entry.name;
  out += '=';
  if (entry.valueType == kCudValueList) {
    out += '(';
    for (size_t i = 0; i < entry.values.size(); ++i) {
      if (i) out += ',';
      out += entry.values[i].name;
    }
    out += ')';
  } else {
    out += entry.text;
  }
  return out;
}

void WriteCudText(std::string_view prefix, const TCudList& list, int32_t index, std::string& text) {
  text.clear();
  if (index > 0) {
    if (index <= list.count()) text = CudEntryText(prefix, list.entries[index - 1]);
    return;
  }
  for (size_t i = 0; i < list.entries.size(); ++i) {
    if (i) text += ',';
    text += CudEntryText(prefix, list.entries[i]);
  }
}

void BuildCudList(tKqinstance& kq, TCudList& list, const kb::TItemIdList& itemIds) {
  list.entries.clear();
  for (const kb::TItemId& id : itemIds) {
    kb::TItemRef ref;
    if (!kb::FindItemById(kq, id, ref)) continue;
    TCudEntry entry;
    kb::GetItemName(kq, ref, entry.name);
    entry.instance = ref.instance;
    const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
    if (flags & kb::kTypeMultiSelect) {
      entry.valueType = kCudValueList;
      kb::TValueList selected;
      if (kb::GetSelectedValues(kq, ref, selected))
        for (const kb::TValueListEntry& v : selected.entries) entry.values.push_back({0, v.name});
    } else if (flags & kb::kTypeList) {
      int32_t valueId = 0;
      kb::GetSelectedValue(kq, ref, entry.text, valueId);
    } else if (flags & kb::kTypeBoolean) {
      bool b = false;
      if (kb::GetBooleanValue(kq, ref, b)) entry.text = kb::BoolToText(b);
    } else if (flags & (kb::kTypeNumeric | kb::kTypeDate)) {
      if (kb::GetNumericValue(kq, ref, entry.number)) entry.text = NumberText(entry.number);
    } else {
      kb::GetValueText(kq, ref, entry.text);
    }
    if (flags & kb::kTypeObject) {
      kb::ScopedObjectData obj(kq, ref);
      if (obj) {
        for (const kb::TUSCProperty& p : obj->objectProps) {
          if (p.flags & kb::kPropFlagSystem) continue;
          TCudEntry prop;
          prop.name = p.name;
          prop.instance = 1;
          prop.text = PropertyText(*obj.get(), p);
          entry.props.push_back(std::move(prop));
        }
      }
    }
    list.entries.push_back(std::move(entry));
  }
}

TCudList& ServerCudList(tKqinstance& kq) {
  return Dialogs(kq).cudList;
}

void RefreshServerCudList(tKqinstance& kq) {
  BuildCudList(kq, Dialogs(kq).cudList, kb::AppFile(kq).header.exposedItems);
}

namespace {

const TCudEntry* ServerEntry(tKqinstance& kq, int32_t entry) {
  const TCudList& list = ServerCudList(kq);
  if (entry < 1 || entry > list.count()) return nullptr;
  return &list.entries[entry - 1];
}

const TCudEntry* ServerProp(tKqinstance& kq, int32_t entry, int32_t prop) {
  const TCudEntry* e = ServerEntry(kq, entry);
  if (!e || prop < 1 || prop > static_cast<int32_t>(e->props.size())) return nullptr;
  return &e->props[prop - 1];
}

}  // namespace

int32_t ServerCudCount(tKqinstance& kq) {
  return ServerCudList(kq).count();
}

int32_t FindServerCudEntry(tKqinstance& kq, std::string_view name) {
  return FindCudEntry(ServerCudList(kq), name);
}

std::string ServerCudEntryName(tKqinstance& kq, int32_t entry) {
  return GetCudEntryName(ServerCudList(kq), entry);
}

std::string ServerCudEntryText(tKqinstance& kq, int32_t entry) {
  const TCudEntry* e = ServerEntry(kq, entry);
  return e ? CudEntryText("", *e) : std::string();
}

bool IsServerCudValueList(tKqinstance& kq, int32_t entry) {
  const TCudEntry* e = ServerEntry(kq, entry);
  return e && e->valueType == kCudValueList;
}

int32_t ServerCudValueCount(tKqinstance& kq, int32_t entry) {
  const TCudEntry* e = ServerEntry(kq, entry);
  return e ? static_cast<int32_t>(e->values.size()) : 0;
}

std::string ServerCudValueName(tKqinstance& kq, int32_t entry, int32_t value) {
  const TCudEntry* e = ServerEntry(kq, entry);
  if (!e || value < 1 || value > static_cast<int32_t>(e->values.size())) return {};
  return e->values[value - 1].name;
}

int32_t ServerCudPropCount(tKqinstance& kq, int32_t entry) {
  const TCudEntry* e = ServerEntry(kq, entry);
  return e ? static_cast<int32_t>(e->props.size()) : 0;
}

std::string ServerCudPropName(tKqinstance& kq, int32_t entry, int32_t prop) {
  const TCudEntry* p = ServerProp(kq, entry, prop);
  return p ? p->name : std::string();
}

int32_t ServerCudPropInstance(tKqinstance& kq, int32_t entry, int32_t prop) {
  const TCudEntry* p = ServerProp(kq, entry, prop);
  return p ? p->instance : 0;
}

std::string ServerCudPropText(tKqinstance& kq, int32_t entry, int32_t prop) {
  const TCudEntry* p = ServerProp(kq, entry, prop);
  return p ? CudEntryText("", *p) : std::string();
}

}  // namespace kq::dialogs
