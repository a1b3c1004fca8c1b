/*
 * Builds and queries lists that hold item values as typed entries found by name. CudValueOfItem
 * turns an item's type and current value into a TCudValue, AddCudEntry copies that into an entry,
 * and BuildCudList runs the two over a set of items and hangs the properties of object items below
 * their entries. Positions count from 1 and do not change once an entry is added, so the name
 * index stays right as the list grows. The server's own list lives in the dialog state:
 * RefreshServerCudList has to run before the readers at the end, which take the list as it stands
 * and do not rebuild it.
 */
#include "server/dialogs/cud_list.h"

#include <algorithm>

#include "server/dialogs/cud_text.h"
#include "server/dialogs/dialog_state.h"
#include "server/dialogs/upcalls.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"

namespace kq::dialogs {

namespace {

// Storing and lookup both cut here, so names that agree in their first 40 bytes share a key; a
// lookup with the uncut name would miss what was stored under the cut one.
std::string_view CutName(std::string_view name) {
  return name.substr(0, std::min(name.size(), kCudNameMax));
}

// Positions of a name are kept ascending, so the first match is the earliest entry added. They
// count from 1, hence the step down by one into the vector. The pointer must not outlive the next
// added entry, since the vector may then move.
TCudEntry* FindEntry(TCudList& list, std::string_view name, int32_t instance) {
  const auto it = list.positionsByName.find(std::string(CutName(name)));
  if (it == list.positionsByName.end()) return nullptr;
  for (int32_t position : it->second) {
    TCudEntry& e = list.entries[position - 1];
    if (instance == -1 || e.instance == instance) return &e;
  }
  return nullptr;
}

}  // namespace

// The product is taken in 64 bits so that it cannot wrap: 65536 by 65536 would be 0 in 32 bits,
// but here it is 4294967296 and is turned down for size. 4096 by 4096 gives 16777216, exactly the
// limit, and passes.
uint64_t CudCellCount(uint32_t dim1, uint32_t dim2) {
  const uint64_t n = static_cast<uint64_t>(dim1) * dim2;
  return n > kCudMaxCells ? 0 : n;
}

void InitCudList(TCudList& list) {
  list.entries.clear();
  list.positionsByName.clear();
}

// Name, type, length, dimensions, instance and sub-entries stay, because AddCudEntry clears an
// entry this way before refilling it in place and relies on the stored type for cvKeepType.
void FreeCudEntry(TCudEntry& entry) {
  entry.text.clear();
  kb::FreeValueList(entry.values);
  entry.numberCells.clear();
  entry.textCells.clear();
  entry.number = 0;
  entry.boolean = 0;
}

void FreeCudList(TCudList& list) {
  InitCudList(list);
}

// What `value` leaves unset (type, length, dimensions) keeps its stored setting, so a reader can
// first add an entry for its type alone and later hand in just the data. Without hasValue the
// entry ends up typed but blank.
int32_t AddCudEntry(TCudList& list, std::string_view name, int32_t instance,
                    const TCudValue& value) {
  name = CutName(name);
  TCudEntry* entry = FindEntry(list, name, instance);
  if (entry) {
    FreeCudEntry(*entry);
    // ReadCudText sets this flag after the call, so a replaced entry must not carry it over from
    // an earlier value.
    entry->emptyNumber = 0;
  } else {
    list.entries.emplace_back();
    entry = &list.entries.back();
    entry->name = std::string(name);
    // The entry is already in the vector, so the count is its 1-based position; appending it keeps
    // the positions of a name ascending.
    list.positionsByName[entry->name].push_back(list.count());
  }
  entry->hasValue = value.hasValue ? 1 : 0;
  entry->instance = instance;
  if (value.valueType != cvKeepType) entry->valueType = value.valueType;
  if (value.textLength) entry->textLength = *value.textLength;
  const bool isArray = entry->valueType == cvNumberArray || entry->valueType == cvTextArray;
  if (isArray && value.dim1) entry->dim1 = *value.dim1;
  if (isArray && value.dim2) entry->dim2 = *value.dim2;
  if (value.hasValue) {
    switch (entry->valueType) {
      case cvValue:
      case cvText:
        entry->text = value.text;
        break;
      case cvValues:
        kb::CopyValueList(value.values, entry->values);
        break;
      case cvBoolean:
        entry->boolean = value.boolean ? 1 : 0;
        entry->text = value.text;
        break;
      case cvNumber:
      case cvDate:
        entry->number = value.number;
        entry->text = value.text;
        break;
      case cvNumberArray: {
        const uint64_t n = CudCellCount(entry->dim1, entry->dim2);
        if (value.numberCells) entry->numberCells = *value.numberCells;
        // Given cells are padded with zeros or cut to the size the dimensions call for. An array
        // over the cell limit has n = 0 and ends with no cells, which whoever reads them must
        // allow for.
        entry->numberCells.resize(n, 0.0);
        entry->text = value.text;
        break;
      }
      case cvTextArray: {
        const uint64_t n =
            entry->textLength == kCudWholeText ? 1 : CudCellCount(entry->dim1, entry->dim2);
        if (value.textCells) entry->textCells = *value.textCells;
        entry->textCells.resize(n);
        if (entry->textLength != kCudWholeText)
          for (std::string& cell : entry->textCells)
            if (cell.size() > entry->textLength) cell.resize(entry->textLength);
        entry->text = value.text;
        break;
      }
      default:
        break;
    }
  }
  return static_cast<int32_t>(entry - list.entries.data()) + 1;
}

const TCudEntry* GetCudEntry(const TCudList& list, std::string_view name, int32_t instance) {
  return FindEntry(const_cast<TCudList&>(list), name, instance);
}

int32_t FindCudEntry(const TCudList& list, std::string_view name) {
  const auto it = list.positionsByName.find(std::string(CutName(name)));
  return it == list.positionsByName.end() || it->second.empty() ? 0 : it->second.front();
}

// Names repeat when the same value property is listed for several selected values under different
// instances; the text writer then adds the instance to tell them apart.
bool HasCudNameTwice(const TCudList& list, std::string_view name) {
  const auto it = list.positionsByName.find(std::string(CutName(name)));
  return it != list.positionsByName.end() && it->second.size() > 1;
}

std::string GetCudEntryName(const TCudList& list, int32_t index) {
  if (index < 1 || index > list.count()) return {};
  return list.entries[index - 1].name;
}

// ---- building ---------------------------------------------------------------

namespace {

// A property's value as a sub-entry of the object's entry; properties that
// are not exposed, and tied items and property references, are not listed.
void AddCudPropertyEntry(TCudEntry& objectEntry, kb::TUSCObject& obj, int32_t instance,
                         const kb::TUSCProperty& p, kb::TValueBlock block) {
  if (!p.extraPropFlag) return;  // the property's exposed flag
  TCudValue v;
  switch (p.propType) {
    case kb::kPropInteger:
      v.valueType = cvNumber;
      v.textLength = 0;
      v.number = kb::GetUSCInt(block, p);
      break;
    case kb::kPropFloat:
      v.valueType = cvNumber;
      v.textLength = p.decimals;
      v.number = kb::GetUSCFloat(block, p);
      break;
    case kb::kPropBoolean:
      v.valueType = cvBoolean;
      v.textLength = 0;
      v.boolean = kb::GetUSCBool(block, p);
      break;
    case kb::kPropDate:
      v.valueType = cvDate;
      v.textLength = 0;
      v.number = kb::GetUSCDate(block, p);
      break;
    case kb::kPropString:
      v.valueType = cvText;
      v.textLength = static_cast<uint32_t>(std::max(p.maxLength, 0));
      v.text = kb::GetUSCString(block, p);
      break;
    case kb::kPropEnum: {
      v.valueType = cvValues;
      v.textLength = 0;
      v.values.mode = kb::kValueListAll;
      if (const auto set = kb::GetUSCEnumSelection(obj, block, p)) {
        for (int32_t id : set->ids) {
          const auto& entries = p.enumeration.entries;
          for (size_t k = 0; k < entries.size(); ++k)
            if (entries[k].id == id)
              kb::AddToValueList(v.values, id, entries[k].name, static_cast<int32_t>(k + 1));
        }
      }
      break;
    }
    default:
      return;
  }
  AddCudEntry(objectEntry.properties, p.name, instance, v);
}

// Object-level properties go in as instance 0 whether or not the item's value is known. Properties
// of values follow for a known item, one round for each selected value, with instances counted
// from 1.
void AddObjectProperties(tKqinstance& kq, const kb::TItemRef& ref, TCudEntry& entry) {
  kb::ScopedObjectData obj(kq, ref);
  if (!obj) return;
  for (const kb::TUSCProperty& p : obj->objectProps)
    AddCudPropertyEntry(entry, *obj.get(), 0, p, kb::ObjectBlock(*obj.get()));
  if (!kb::IsItemKnown(kq, ref)) return;
  auto addValueProps = [&](int32_t valueNumber, int32_t instance) {
    if (valueNumber < 1 || valueNumber > obj->valueCount) return;
    const kb::TValueBlock block = kb::GetUSCValueRecord(*obj.get(), valueNumber);
    for (const kb::TUSCProperty& p : obj->valueProps)
      AddCudPropertyEntry(entry, *obj.get(), instance, p, block);
  };
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  if (obj->valueKind == kb::kValueBoolean) {
    bool b = false;
    if (kb::GetBooleanValue(kq, ref, b))
      addValueProps(kb::FindUSCValueById(*obj.get(), b ? 1 : 2), 1);
  } else if (obj->valueKind == kb::kValueList && (flags & kb::kTypeMultiSelect)) {
    kb::TValueList selected;
    if (kb::GetSelectedValues(kq, ref, selected))
      for (int32_t k = 0; k < selected.count(); ++k) {
        const kb::TValueListEntry& s = selected.entries[k];
        // A selected entry without a number is looked up by its id. The instance is the place in
        // the selection, not the value's number: with values 2 and 5 selected, their properties
        // get instances 1 and 2.
        const int32_t n = s.number ? s.number : kb::FindUSCValueById(*obj.get(), s.id);
        addValueProps(n, k + 1);
      }
  } else if (obj->valueKind == kb::kValueList) {
    std::string name;
    int32_t id = 0;
    if (kb::GetSelectedValue(kq, ref, name, id))
      addValueProps(kb::FindUSCValueById(*obj.get(), id), 1);
  }
}

// The cells of an array item, column by column.
void ReadArrayCells(tKqinstance& kq, const kb::TItemRef& ref, bool numeric, uint32_t rows,
                    uint32_t columns, TCudValue& v, std::vector<double>& numbers,
                    std::vector<std::string>& texts) {
  // An array too large to list leaves both cell pointers null, and AddCudEntry then stores no
  // cells.
  if (CudCellCount(rows, columns) == 0) return;
  for (uint32_t j = 1; j <= columns; ++j)
    for (uint32_t i = 1; i <= rows; ++i) {
      // With columns outside and rows inside, cells are pushed in storage order: in a 2 by 3 array
      // cell (2,3) comes last, at index (3 - 1) * 2 + 1 = 5.
      kb::TItemRef cell = ref;
      kb::SetRefArrayCell(cell, static_cast<int32_t>(i), static_cast<int32_t>(j));
      if (numeric) {
        // A cell is pushed whether or not it could be read, starting from 0 here and from an empty
        // text below, so that later cells keep their index.
        double x = 0;
        kb::GetNumericValue(kq, cell, x);
        numbers.push_back(x);
      } else {
        std::string t;
        kb::GetValueText(kq, cell, t);
        texts.push_back(std::move(t));
      }
    }
  // These point at the caller's vectors, which must live until AddCudEntry has copied the cells.
  v.numberCells = &numbers;
  v.textCells = &texts;
}

}  // namespace

// The flags are tested in a fixed order, arrays first, then single and multiple selection, then
// the plain types, and the first match decides. `numbers` and `texts` should come in empty, since
// cells are appended to them.
bool CudValueOfItem(tKqinstance& kq, const kb::TItemRef& ref, TCudValue& v,
                    std::vector<double>& numbers, std::vector<std::string>& texts, bool withValue) {
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  if (flags & (kb::kTypeNumericArray | kb::kTypeTextArray)) {
    const bool numeric = (flags & kb::kTypeNumericArray) != 0;
    int32_t rows = 0, columns = 0;
    kb::GetRefArrayDims(kq, ref, rows, columns);
    v.valueType = numeric ? cvNumberArray : cvTextArray;
    v.textLength = numeric ? kb::GetDecimalPlaces(kq, ref)
                           : static_cast<uint32_t>(std::max(kb::GetItemMaxLength(kq, ref), 0));
    v.dim1 = static_cast<uint32_t>(std::max(rows, 0));
    v.dim2 = static_cast<uint32_t>(std::max(columns, 0));
    // An array counts as having a value even when its cells are not asked for; a caller that wants
    // the type alone, such as CudEntryResolver::Resolve, has to clear this itself.
    v.hasValue = true;
    if (withValue) ReadArrayCells(kq, ref, numeric, *v.dim1, *v.dim2, v, numbers, texts);
  } else if ((flags & kb::kTypeList) && !(flags & kb::kTypeMultiSelect)) {
    v.valueType = cvValue;
    v.textLength = 40;
    int32_t id = 0;
    v.hasValue = withValue && kb::GetSelectedValue(kq, ref, v.text, id) && !v.text.empty();
    if (!v.hasValue) v.text.clear();
  } else if (flags & kb::kTypeMultiSelect) {
    v.valueType = cvValues;
    v.textLength = 0;
    v.hasValue = withValue && kb::GetSelectedValues(kq, ref, v.values) && v.values.count() > 0;
  } else if (flags & kb::kTypeNumeric) {
    v.valueType = cvNumber;
    v.textLength = kb::GetDecimalPlaces(kq, ref);
    v.hasValue = withValue && kb::GetNumericValue(kq, ref, v.number);
  } else if (flags & kb::kTypeDate) {
    v.valueType = cvDate;
    v.textLength = 0;
    // An unknown date is listed as date 0, which stored configurations and
    // peers read as "no date" (1899/12/30); applying it clears the item.
    v.hasValue = withValue;
    if (!withValue || !kb::GetNumericValue(kq, ref, v.number)) v.number = 0;
  } else if (flags & kb::kTypeBoolean) {
    v.valueType = cvBoolean;
    v.textLength = 0;
    v.hasValue = withValue && kb::GetBooleanValue(kq, ref, v.boolean);
  } else {
    return false;
  }
  return true;
}

void BuildCudList(tKqinstance& kq, TCudList& list, const kb::TItemIdList& itemIds) {
  FreeCudList(list);
  for (const kb::TItemId& id : itemIds) {
    kb::TItemRef ref;
    if (!kb::FindItemById(kq, id, ref)) continue;
    TCudValue v;
    std::vector<double> numbers;
    std::vector<std::string> texts;
    if (!CudValueOfItem(kq, ref, v, numbers, texts, true)) continue;
    std::string name;
    kb::GetItemName(kq, ref, name);
    const int32_t position = AddCudEntry(list, name, 0, v);
    if (kb::GetItemTypeFlags(kq, ref) & kb::kTypeObject)
      AddObjectProperties(kq, ref, list.entries[position - 1]);
  }
}

TCudList& ServerCudList(tKqinstance& kq) {
  // Whoever takes the list may change it: the next refresh rebuilds.
  Dialogs(kq).cudListCurrent = false;
  return Dialogs(kq).cudList;
}

void RefreshServerCudList(tKqinstance& kq) {
  DialogState& state = Dialogs(kq);
  const uint64_t changes = inference::ValueChangeCount(kq);
  // Rebuilding is skipped when no value change was counted since the last build and ServerCudList
  // has not handed the list out in between.
  if (state.cudListCurrent && state.cudListBuiltAt == changes) return;
  BuildCudList(kq, state.cudList, kb::AppFile(kq).header.exposedItems);
  state.cudListCurrent = true;
  state.cudListBuiltAt = changes;
}

namespace {

// Reads without clearing cudListCurrent, as ServerCudList does, so that the readers below do not
// force a rebuild.
const TCudList& CurrentList(tKqinstance& kq) {
  return Dialogs(kq).cudList;
}

}  // namespace

// ---- the EXPOSED functions --------------------------------------------------

namespace {

const TCudEntry* ServerEntry(tKqinstance& kq, int32_t entry) {
  const TCudList& list = CurrentList(kq);
  if (entry < 1 || entry > list.count()) return nullptr;
  return &list.entries[entry - 1];
}

const TCudEntry* ServerProp(tKqinstance& kq, int32_t entry, int32_t prop) {
  const TCudEntry* e = ServerEntry(kq, entry);
  if (!e || prop < 1 || prop > e->properties.count()) return nullptr;
  return &e->properties.entries[prop - 1];
}

}  // namespace

int32_t ServerCudCount(tKqinstance& kq) {
  return CurrentList(kq).count();
}

int32_t FindServerCudEntry(tKqinstance& kq, std::string_view name) {
  return FindCudEntry(CurrentList(kq), name);
}

std::string ServerCudEntryName(tKqinstance& kq, int32_t entry) {
  return GetCudEntryName(CurrentList(kq), entry);
}

// Position 0 gives the whole list in quoted name=value form; a position from 1 gives that entry's
// value alone, with its texts unquoted.
std::string ServerCudEntryText(tKqinstance& kq, int32_t entry) {
  std::string out;
  WriteCudText("", CurrentList(kq), entry, nullptr, out);
  return out;
}

bool IsServerCudValueList(tKqinstance& kq, int32_t entry) {
  const TCudEntry* e = ServerEntry(kq, entry);
  return e && e->valueType == cvValues;
}

int32_t ServerCudValueCount(tKqinstance& kq, int32_t entry) {
  const TCudEntry* e = ServerEntry(kq, entry);
  return e && e->hasValue ? e->values.count() : 0;
}

std::string ServerCudValueName(tKqinstance& kq, int32_t entry, int32_t value) {
  const TCudEntry* e = ServerEntry(kq, entry);
  if (!e || value < 1 || value > e->values.count()) return {};
  return e->values.entries[value - 1].name;
}

int32_t ServerCudPropCount(tKqinstance& kq, int32_t entry) {
  const TCudEntry* e = ServerEntry(kq, entry);
  return e ? e->properties.count() : 0;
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
  const TCudEntry* e = ServerEntry(kq, entry);
  std::string out;
  if (e) WriteCudText("", e->properties, prop, nullptr, out);
  return out;
}

}  // namespace kq::dialogs
