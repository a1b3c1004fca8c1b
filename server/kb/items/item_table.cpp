/*
 * Keeps the table of an application's items and loads their data when first asked for.
 * BuildItemTable makes one entry per known directory block, then sorts the entries by name and
 * indexes them by id, so a position is valid just for the current order of the table. Lookups by
 * id use the index and lookups by name a binary search; both end in a reference made from a
 * position. The data getters go from a reference to its entry, take the entry's slot and have
 * LoadInstanceData fill it. Whatever reorders the entries must run IndexItemTable again before the
 * next lookup by id.
 */
#include "server/kb/items/item_table.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "server/kb/items/dialog_definition_model.h"
#include "server/kb/items/hierarchy_tree.h"
#include "server/kb/model/case_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_object.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/runtime/database_lookup.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/array_record.h"
#include "server/kb/store/db_table.h"
#include "server/kb/store/hierarchy_def.h"
#include "server/kb/store/kind32_def.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/store/report_block.h"
#include "server/kb/upcalls.h"
#include "server/kb/values/item_values_common.h"
#include "server/kb/values/value_families.h"

namespace kq::kb {

// The slot owns its data through unique_ptr, whose deleter needs the complete type. These members
// are therefore defined here, where the headers of the held types are included.
TInstanceSlot::TInstanceSlot() = default;
TInstanceSlot::~TInstanceSlot() = default;
TInstanceSlot::TInstanceSlot(TInstanceSlot&&) noexcept = default;
TInstanceSlot& TInstanceSlot::operator=(TInstanceSlot&&) noexcept = default;

namespace {

// Array storage is allocated from sizes in the file; one array may not take
// more than this, so a damaged record cannot ask for gigabytes.
constexpr uint64_t kMaxArrayBytes = 256ull << 20;

std::vector<TItemEntry>& Entries(tKqinstance& kq) {
  return Items(kq).items;
}

// 1-based; 0 when no entry has that id.
int32_t FirstPositionWithB(tKqinstance& kq, int32_t b) {
  const auto& index = Items(kq).firstPositionById;
  auto it = index.find(b);
  return it == index.end() ? 0 : it->second;
}

// The pointer goes into the entry vector, so adding or sorting entries makes it stale.
TItemEntry* EntryWithB(tKqinstance& kq, int32_t b) {
  const int32_t pos = FirstPositionWithB(kq, b);
  return pos == 0 ? nullptr : &Entries(kq)[pos - 1];
}

// Rebuilds the map from id to 1-based position from nothing. Several entries may share an id; the
// one nearest the front of the present order is found.
void IndexItemTable(tKqinstance& kq) {
  ItemTableState& table = Items(kq);
  auto& index = table.firstPositionById;
  index.clear();
  index.reserve(table.items.size());
  for (size_t i = 0; i < table.items.size(); ++i)
    index.emplace(table.items[i].id.b, static_cast<int32_t>(i + 1));  // the first one stays
}

void ClearItems(tKqinstance& kq) {
  ItemTableState& table = Items(kq);
  table.items.clear();
  table.firstPositionById.clear();
  // Held positions refer to the entries just removed, so they go with them.
  table.heldPositions.clear();
}

// Appends an entry with the basics from the directory and returns it for completion. The returned
// reference lasts until the next NewEntry, which may move the vector, and the new entry cannot be
// found by id until IndexItemTable has run.
TItemEntry& NewEntry(tKqinstance& kq, const tDirEntry& d, uint32_t flags) {
  TItemEntry e;
  e.id = {0, d.id, 0};
  // FindItemByName cuts the wanted name to the same length, so an overlong name still matches its
  // shortened entry.
  e.name = d.name.substr(0, kItemNameMax);
  e.typeFlags = flags;
  std::vector<TItemEntry>& entries = Entries(kq);
  entries.push_back(std::move(e));
  return entries.back();
}

// Takes the dimensions from the stored record and allocates the cells at once, unlike objects and
// dialogs, which wait for first use. A missing record or excessive size raises an error that ends
// the whole build.
void CompleteArray(tKqinstance& kq, TItemEntry& e, const tDirEntry& d) {
  TArrayRecord record;
  InitArrayRecord(record);
  if (!LoadArrayRecord(kq, d.id, record)) throw std::runtime_error("Error loading array");
  e.rows = record.rows;
  e.columns = record.columns;
  // Widened to 64 bits before multiplying: 70000 by 70000 cells is 4.9 billion, beyond 32 bits,
  // and would slip past the size limit if it wrapped.
  const uint64_t cells = uint64_t(record.rows) * record.columns;
  if (d.subKind == 1 || d.subKind == 3) {
    // At 8 bytes a number, the limit of 256 MiB allows 33,554,432 cells.
    if (cells * sizeof(double) > kMaxArrayBytes) throw std::runtime_error("Error loading array");
    e.arrayShape = (e.rows == 1 && e.columns == 1) ? kArraySingleNumber : kArrayNumeric;
    e.decimals = record.decimals;
    e.data.numbers.assign(cells, 0.0);
    e.typeFlags |= kTypeNumericKind | kTypeNumericArray;
  } else {
    e.arrayShape = (e.rows == 1 && e.columns == 1) ? kArraySingleText : kArrayText;
    e.textLength = record.textLength;
    // A single text with length 0 gets no buffer here; other text arrays get cells of fixed width.
    if (!(e.arrayShape == kArraySingleText && e.textLength == 0)) {
      if (cells * (uint64_t(e.textLength) + 1) > kMaxArrayBytes)
        throw std::runtime_error("Error loading array");
      // Each cell has one byte beyond textLength, zero-filled like the rest. Ten rows by two
      // columns of length 20 take 20 * 21 = 420 bytes.
      e.data.texts.assign(cells * (size_t(e.textLength) + 1), '\0');
    }
    e.typeFlags |= kTypeTextKind | kTypeTextArray;
  }
  // Marks the slot as holding data, without which DiscardInstanceSlot would skip it.
  e.data.loaded = true;
  FreeArrayRecord(record);
}

void CompleteHierarchy(tKqinstance& kq, TItemEntry& e, const tDirEntry& d) {
  THierarchyDefinition def;
  InitHierarchyDefinition(def);
  if (!LoadHierarchyDefinition(kq, d.id, def)) return;  // no root; GetHierarchyById gives nil
  auto root = std::make_unique<THierarchyNode>();
  InitHierarchyNode(*root);
  // Only the root's item is known at this stage. Its instance is assigned by
  // AssignHierarchyRootInstances once the other entries exist and can be found.
  root->item = def.root;
  e.data.hierarchyRoot = std::move(root);
  e.data.loaded = true;
}

// Unpacks the directory's subKind: the low byte is the object type, bits 8 to 11 hold 1 for
// multi-select, and bits 12 to 14 are switches. For example 0x2101 is a multi-select list with
// entry flag 1.
void CompleteObject(TItemEntry& e, const tDirEntry& d) {
  switch (d.subKind & 0xFF) {
    case 1:
      // kTypeSelectionKind, kTypeObjectWithValues and kTypeList together; the boolean case below
      // swaps the last for kTypeBoolean.
      e.typeFlags |= 0x80000082;
      break;  // list
    case 2:
      // kTypeNumericKind, kTypeNumericObject and kTypeNumeric; a date has kTypeDate in place of
      // kTypeNumeric but stays of numeric kind.
      e.typeFlags |= 0x20000108;
      break;  // numeric
    case 3:
      e.typeFlags |= 0x20000110;
      break;  // date
    case 4:
      e.typeFlags |= 0x80000084;
      break;  // boolean
    default:
      break;
  }
  if (((d.subKind >> 8) & 0xF) == 1) e.typeFlags |= kTypeMultiSelect;
  uint8_t flags = 0;
  // The bits change order on the way, so a plain shift would not do: 0x1000 becomes 2, 0x2000
  // becomes 1 and 0x4000 stays highest as 4. IsDefaultItemCandidate reads flag 2 and
  // ExtendLiveCaseValues flag 1.
  if (d.subKind & 0x1000) flags |= 2;
  if (d.subKind & 0x2000) flags |= 1;
  if (d.subKind & 0x4000) flags |= 4;
  e.entryFlags = flags;
}

// Names compare as counted strings: bytes over the shorter length, then length.
bool NameLess(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  // memcmp compares unsigned bytes, so bytes from 0x80 up sort after ASCII. "AB" comes before
  // "ABC" because the shared bytes are equal and the shorter length wins. FindItemByName searches
  // with this same order.
  int c = std::memcmp(a.data(), b.data(), n);
  return c != 0 ? c < 0 : a.size() < b.size();
}

void SortItemTable(tKqinstance& kq) {
  std::vector<TItemEntry>& entries = Entries(kq);
  // A stable sort keeps entries of equal name in the order in which the build added them.
  std::stable_sort(entries.begin(), entries.end(), [](const TItemEntry& x, const TItemEntry& y) {
    return NameLess(x.name, y.name);
  });
  // Sorting moved the entries, so the stored positions must be rebuilt.
  IndexItemTable(kq);
}

// Replaces a value id in one column through the rows of the case table. Rows and columns count
// from 1, null cells are left alone, and a cell is written back only when an id in it changed.
void ReplaceCaseValueId(TUSCObject& obj, int32_t column, int32_t oldId, int32_t newId) {
  for (int32_t r = 1; r <= obj.rowCount; ++r) {
    TCaseValueCell cell;
    ReadCaseCellValues(obj, column, r, cell);
    bool changed = false;
    if (!cell.isNull) {
      for (int32_t& id : cell.ids) {
        if (id == oldId) {
          id = newId;
          changed = true;
        }
      }
    }
    if (changed) WriteCaseCellValues(obj, column, r, cell, false);
    FreeCaseCellValues(cell);
  }
}

bool ObjectHasValueNamed(TUSCObject& obj, const std::string& name) {
  for (int32_t n = 1; n <= obj.valueCount; ++n)
    if (GetUSCValueName(obj, n) == name) return true;
  return false;
}

// Gives the items named by the columns of a live case table the values that the table brings in.
// It looks at objects with entry flag 1, follows each value-list column to its item, and adds
// names that item lacks, provided the item's kPropExtendInstances property is true.
void ExtendLiveCaseValues(tKqinstance& kq) {
  std::vector<TItemEntry>& entries = Entries(kq);
  for (int32_t pos = 1; pos <= static_cast<int32_t>(entries.size()); ++pos) {
    const TItemEntry& entry = entries[pos - 1];
    if (!(entry.typeFlags & kTypeObject) || !(entry.entryFlags & 1)) continue;
    TItemRef ref;
    if (!MakeItemRef(kq, pos, ref)) continue;
    ScopedObjectData obj(kq, ref);
    // GetCaseDBMode reads the loaded object, so the null test has to come first.
    if (!obj || GetCaseDBMode(*obj.get()) != kDBModeLive) continue;
    for (size_t c = 0; c < obj->columns.size(); ++c) {
      TCaseColumn& column = obj->columns[c];
      if (IsPropertyColumn(column) || column.cellKind != kValueList) continue;
      TItemRef otherRef;
      if (!FindItemById(kq, column.item, otherRef)) continue;
      ScopedObjectData other(kq, otherRef);
      if (!other) continue;
      TUSCProperty* extend = FindUSCProperty(*other.get(), kPropExtendInstances);
      // The order of the tests matters: the property must exist and be boolean before its value is
      // read as one.
      if (!extend || extend->propType != kPropBoolean ||
          !GetUSCBool(ObjectBlock(*other.get()), *extend))
        continue;
      for (TColumnValue& value : column.columnValues) {
        // Names that the item already has are not added again, which also covers a name added for
        // an earlier column of the same item.
        if (ObjectHasValueNamed(*other.get(), value.name)) continue;
        int32_t n = AddUSCValue(*other.get(), value.name, -1);
        // AddUSCValue returns the new value's number, not its id, and the cells store ids; hence
        // this second lookup.
        int32_t newId = GetUSCValueId(*other.get(), n);
        ReplaceCaseValueId(*obj.get(), static_cast<int32_t>(c + 1), value.id, newId);
        // Updated after the cells, because value.id was still needed as the old id to replace.
        value.id = newId;
      }
    }
  }
}

// Reads an object's record and then runs its database lookups. It is false without an open store,
// a directory entry or a readable record, or when the lookup fails; obj may then be partly filled,
// and LoadInstanceData frees it.
bool LoadObject(tKqinstance& kq, const TItemId& id, TUSCObject& obj) {
  if (!AppFile(kq).store) return false;
  const tDirEntry* d = FindDirectoryEntry(kq, id.b, true);
  if (!d) return false;
  auto src = TRecordSource::FromStore(*AppFile(kq).store);
  try {
    if (!ReadUSCObject(src, obj)) return false;
  } catch (const std::exception&) {
    // An old record that lacks a group its upgrade needs is a damaged record.
    return false;
  }
  return LookupObjectsInDatabase(kq, obj, GetInstanceDBMode(obj) == kDBModeLive,
                                 GetCaseDBMode(obj) == kDBModeLive, true);
}

TItemEntry* EntryOf(tKqinstance& kq, const TItemRef& ref) {
  return GetItemEntry(kq, ref.item);
}

// Shared path of the getters by id: find the item, check that it is of the expected kind, load its
// slot, and let the getter pick the pointer. Null comes back if a step fails. The data stays owned
// by the slot, so callers must not delete it.
template <typename T, typename Getter>
T* DataById(tKqinstance& kq, const TItemId& id, uint8_t kind, Getter get) {
  TItemRef ref;
  if (!FindItemById(kq, id, ref) || ref.kind != kind) return nullptr;
  TItemEntry* e = EntryOf(kq, ref);
  if (!e) return nullptr;
  TInstanceSlot& slot = GetInstanceSlot(*e, ref);
  if (!LoadInstanceData(kq, *e, slot)) return nullptr;
  return get(slot);
}

// Flags of a property seen as one single value. 0x24000000 is kTypeNumericScalar with
// kTypeNumericKind, and 0x48000000 is kTypeTextScalar with kTypeTextKind.
uint32_t ScalarPropertyFlags(uint8_t type) {
  switch (type) {
    case kPropInteger:
    case kPropFloat:
    case kPropDate:
      return 0x24000000;
    case kPropBoolean:
      return kTypeBoolean;
    case kPropString:
    case kPropEnum:
    case kPropTiedItem:
    case kPropPropRef:
      return 0x48000000;
    default:
      return 0;
  }
}

// Flags of a property seen across the values of its object. Numbers, dates, booleans and
// enumerations carry kTypeObject as well, so they are typed like objects; strings are typed as
// text scalars.
uint32_t ValueLevelPropertyFlags(const TUSCProperty& p) {
  switch (p.propType) {
    case kPropInteger:
    case kPropFloat:
      // kTypeNumericKind, kTypeNumericObject, kTypeValueProperty, kTypeNumeric and kTypeObject,
      // written as one number; unlike the cases below it already includes kTypeValueProperty.
      return 0x20000149;
    case kPropDate:
      return kTypeValueProperty | 0x20000111;
    case kPropBoolean:
      return kTypeValueProperty | 0x80000085;
    case kPropString:
      return kTypeValueProperty | 0x48000000;
    case kPropEnum:
      return kTypeValueProperty | 0x80000083 | ((p.enumeration.flags & 1) ? kTypeMultiSelect : 0u);
    case kPropTiedItem:
    case kPropPropRef:
      return kTypeValueProperty;
    default:
      return 0;
  }
}

}  // namespace

// ---- table -----------------------------------------------------------------

void AssignHierarchyRootInstances(tKqinstance& kq) {
  std::vector<TItemEntry>& entries = Entries(kq);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!(entries[i].typeFlags & kTypeHierarchy)) continue;
    THierarchyNode* root = GetHierarchyById(kq, entries[i].id);
    if (!root) continue;
    TItemRef ref;
    // Only a root that names an object gets an instance. The type test runs on the reference made
    // from the root's item, and a root without a matching item keeps its initial instance.
    if (FindItemById(kq, root->item, ref) && (GetItemTypeFlags(kq, ref) & kTypeObject))
      root->instance = AddItemInstance(kq, root->item);
  }
}

void InitItemTable(tKqinstance& kq) {
  ClearItems(kq);
}

void BuildItemTable(tKqinstance& kq) {
  ClearItems(kq);
  const std::vector<tDirEntry>& directory = AppFile(kq).directory;
  // Tables are entered in a pass of their own, ahead of the rest; the stable sort then keeps a
  // table before another item of the same name.
  for (const tDirEntry& d : directory)
    if (d.kind == kBlockDBTable) NewEntry(kq, d, kTypeDBTable);
  for (const tDirEntry& d : directory) {
    switch (d.kind) {
      case kBlockProcedure: {
        TItemEntry& e = NewEntry(kq, d, kTypeProcedure);
        // Bit 4 of a procedure's subKind is recorded twice, in the entry and in its type flags, so
        // both must change together.
        if (d.subKind & 4) {
          e.procedureFlag = 1;
          e.typeFlags |= kTypeProcedureFlag;
        }
        break;
      }
      case kBlockDialog:
        NewEntry(kq, d, kTypeDialog);
        break;
      case kBlockReport:
        NewEntry(kq, d, kTypeReport);
        break;
      case kBlockArray:
        CompleteArray(kq, NewEntry(kq, d, kTypeArray), d);
        break;
      case kBlockHierarchy:
        CompleteHierarchy(kq, NewEntry(kq, d, kTypeHierarchy), d);
        break;
      case kBlockObject:
        CompleteObject(NewEntry(kq, d, kTypeObject), d);
        break;
      case kBlockKind32:
        NewEntry(kq, d, kTypeKind32);
        break;
      // Table blocks, already entered by the first pass, and block kinds that are not items end
      // here.
      default:
        break;
    }
  }
  // The next step finds hierarchies and their root items by id and needs the index now, although
  // sorting rebuilds it. Extending the case values comes last because it loads objects and walks
  // the entries by position.
  IndexItemTable(kq);
  AssignHierarchyRootInstances(kq);
  SortItemTable(kq);
  ExtendLiveCaseValues(kq);
}

void FreeItemTable(tKqinstance& kq) {
  std::vector<TItemEntry>& entries = Entries(kq);
  // The slots are emptied first, so that the free function of each kind of data runs before the
  // entries disappear.
  for (TItemEntry& e : entries) DiscardInstanceSlot(e, e.data);
  ClearItems(kq);
  entries.shrink_to_fit();
}

int32_t GetItemCount(const tKqinstance& kq) {
  return static_cast<int32_t>(Items(kq).items.size());
}

// Positions count from 1, and one outside the table gives null. The pointer is valid until the
// table is changed.
TItemEntry* GetItemEntry(tKqinstance& kq, int32_t position) {
  std::vector<TItemEntry>& entries = Entries(kq);
  if (position < 1 || position > static_cast<int32_t>(entries.size())) return nullptr;
  return &entries[position - 1];
}

// Only b selects the entry and a is ignored. A nonzero c narrows an object to the value property
// with that id; if the object has no such property, the reference stays on the whole object and
// the result is still true.
bool FindItemById(tKqinstance& kq, const TItemId& id, TItemRef& ref) {
  const int32_t pos = FirstPositionWithB(kq, id.b);
  if (pos == 0 || !MakeItemRef(kq, pos, ref)) {
    ClearItemRef(ref);
    return false;
  }
  if (id.c != 0 && ref.kind == kRefObject) SetRefValueProperty(kq, ref, id.c);
  return true;
}

bool FindItemByName(tKqinstance& kq, kb::tLocalVariable* variables, std::string_view name,
                    TItemRef& ref) {
  name = name.substr(0, kItemNameMax);
  // Variables are tried first, so a variable hides an item of the same name.
  if (detail::FindVariableByName(variables, name, ref)) return true;
  std::string wanted(name);
  const std::vector<TItemEntry>& entries = Entries(kq);
  int32_t lo = 1, hi = static_cast<int32_t>(entries.size());
  while (lo <= hi) {
    // Positions are 1-based: with seven entries the first probe is position 4, which is
    // entries[3]. The search depends on the order left by SortItemTable.
    int32_t mid = lo + (hi - lo) / 2;
    const std::string& n = entries[mid - 1].name;
    if (n == wanted) {
      if (!MakeItemRef(kq, mid, ref)) ClearItemRef(ref);
      return true;
    }
    if (NameLess(n, wanted))
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return false;
}

// The first use of an item takes the instance it already has; later uses each add one. If
// instanceCount starts at n, successive calls return n, n + 1 and n + 2. An unknown id gives 0.
int32_t AddItemInstance(tKqinstance& kq, const TItemId& id) {
  inference::JournalNewInstance(kq, id);
  TItemEntry* e = EntryWithB(kq, id.b);
  if (!e) return 0;
  ++e->useCount;
  if (e->useCount < 2) return e->instanceCount;
  return ++e->instanceCount;
}

// Journals the change, then stores n without a range check. A number above instanceCount shows up
// later, when GetInstanceSlot throws for a reference made from it.
void SetCurrentInstance(tKqinstance& kq, const TItemId& id, int32_t n) {
  inference::JournalSetItemNumber(kq, id, n);
  if (TItemEntry* e = EntryWithB(kq, id.b)) e->currentInstance = n;
}

int32_t GetCurrentInstance(tKqinstance& kq, const TItemId& id) {
  TItemEntry* e = EntryWithB(kq, id.b);
  return e ? e->currentInstance : 0;
}

// The journal sees the mark for a reference of whatever kind, but the changed flag is set just for
// the kinds listed.
void MarkItemChanged(tKqinstance& kq, const TItemRef& ref) {
  inference::JournalMarkItem(kq, ref);
  switch (ref.kind) {
    case kRefObject:
    case kRefDialog:
    case kRefObjectProperty:
    case kRefPropertyOfValue:
      if (TItemEntry* e = EntryOf(kq, ref)) e->changed = true;
      break;
    default:
      break;
  }
}

TInstanceSlot& GetInstanceSlot(TItemEntry& entry, const TItemRef& ref) {
  if (ref.instance > entry.instanceCount) throw std::runtime_error("Invalid instance number");
  // One slot serves the whole entry: the instance number is checked against the upper limit but
  // does not select separate data.
  return entry.data;
}

// Fills a slot on first use; later calls return at once. New data is built in a local pointer and
// moved into the slot after a successful load, so a failed load leaves the slot empty and the next
// call tries again.
bool LoadInstanceData(tKqinstance& kq, TItemEntry& entry, TInstanceSlot& slot) {
  if (slot.loaded) return true;
  const uint32_t f = entry.typeFlags;
  if (f & kTypeObject) {
    auto obj = std::make_unique<TUSCObject>();
    if (!LoadObject(kq, entry.id, *obj)) {
      FreeUSCObject(*obj);
      return false;
    }
    slot.object = std::move(obj);
    // Loaded before the hook runs: preparing this tree may read other objects
    // whose own preparation reads this one's values.
    slot.loaded = true;
    if (!inference::ObjectDataLoaded(kq, entry.id, *slot.object)) {
      // Discarding works here because loaded is already true; DiscardInstanceSlot ignores a slot
      // that is not marked.
      DiscardInstanceSlot(entry, slot);
      return false;
    }
    return true;
  } else if (f & kTypeDialog) {
    auto def = std::make_unique<dialogs::TDialogDef>();
    if (!dialogs::LoadDialogDefinition(kq, entry.id, *def)) return false;
    def->changed = true;
    slot.dialog = std::move(def);
  } else if (f & kTypeKind32) {
    auto def = std::make_unique<TKind32Definition>();
    InitKind32Definition(*def);
    if (!LoadKind32Definition(kq, entry.id.b, *def)) return false;
    slot.kind32 = std::move(def);
  } else if (f & kTypeProcedure) {
    auto record = std::make_unique<tCommands>();
    InitProcedureRecord(*record);
    if (!LoadProcedureRecord(kq, entry.id.b, *record)) return false;
    slot.procedure = std::move(record);
  } else if (f & kTypeReport) {
    auto block = std::make_unique<TReportBlock>();
    InitReportBlock(*block);
    if (!LoadReportBlock(kq, entry.id.b, *block)) return false;
    slot.report = std::move(block);
  } else if (f & kTypeDBTable) {
    auto table = std::make_unique<TDBTable>();
    if (!LoadDBTableBlock(kq, entry.id.b, *table)) return false;
    slot.dbTable = std::move(table);
  } else {
    return true;  // arrays and hierarchies are made at build
  }
  slot.loaded = true;
  return true;
}

// Runs the matching free function before the unique_ptr deletes the structure, then resets the
// slot to unloaded. Objects, dialogs and the like are loaded again on next use, but array cells
// and hierarchy roots come back only through BuildItemTable.
void DiscardInstanceSlot(TItemEntry& entry, TInstanceSlot& slot) {
  if (!slot.loaded) return;
  if (slot.object) FreeUSCObject(*slot.object);
  if (slot.dialog) dialogs::FreeDialogDefinition(*slot.dialog);
  if (slot.kind32) FreeKind32Definition(*slot.kind32);
  if (slot.report) FreeReportBlock(*slot.report);
  if (slot.procedure) FreeProcedureRecord(*slot.procedure);
  if (slot.dbTable) FreeDBTableBlock(*slot.dbTable);
  if (slot.hierarchyRoot) ClearHierarchyNode(*slot.hierarchyRoot);
  slot = TInstanceSlot{};
}

// Ownership depends on the kind. For an object the pointer belongs to the slot; for a value
// property it is a temporary object that the caller must hand to ReleaseObjectData. Other kinds
// give null.
TUSCObject* GetObjectData(tKqinstance& kq, const TItemRef& ref) {
  if (ref.kind == kRefObject) {
    TItemEntry* e = EntryOf(kq, ref);
    if (!e || !(e->typeFlags & kTypeObject)) return nullptr;
    TInstanceSlot& slot = GetInstanceSlot(*e, ref);
    return LoadInstanceData(kq, *e, slot) ? slot.object.get() : nullptr;
  }
  if (ref.kind == kRefValueProperty) {
    int32_t propertyId = GetRefPropertyId(kq, ref);
    TUSCObject* owner = detail::OwnerOf(kq, ref);
    if (!owner) return nullptr;
    auto temp = std::make_unique<TUSCObject>();
    // On success the temporary passes to the caller; on failure the unique_ptr deletes it here.
    return BuildPropertyObject(*owner, propertyId, *temp) ? temp.release() : nullptr;
  }
  return nullptr;
}

void ReleaseObjectData(tKqinstance&, const TItemRef& ref, TUSCObject* obj) {
  // The kind decides whether to delete, so the reference must have the same kind as when
  // GetObjectData was called. For a plain object nothing happens, as the slot still owns it.
  if (ref.kind == kRefValueProperty && obj) {
    FreeUSCObject(*obj);
    delete obj;
  }
}

TInstanceSlot* GetArrayData(tKqinstance& kq, const TItemRef& ref) {
  if (ref.kind != kRefArrayCell) return nullptr;
  TItemEntry* e = EntryOf(kq, ref);
  // No load step is needed, since CompleteArray allocated the cells during the build. An instance
  // number that is too high still throws.
  return e ? &GetInstanceSlot(*e, ref) : nullptr;
}

tCommands* GetProcedureById(tKqinstance& kq, const TItemId& id) {
  return DataById<tCommands>(kq, id, kRefProcedure,
                             [](TInstanceSlot& s) { return s.procedure.get(); });
}

dialogs::TDialogDef* GetDialogById(tKqinstance& kq, const TItemId& id) {
  return DataById<dialogs::TDialogDef>(kq, id, kRefDialog,
                                       [](TInstanceSlot& s) { return s.dialog.get(); });
}

TReportBlock* GetDefinitionBlockById(tKqinstance& kq, const TItemId& id) {
  return DataById<TReportBlock>(kq, id, kRefReport,
                                [](TInstanceSlot& s) { return s.report.get(); });
}

THierarchyNode* GetHierarchyById(tKqinstance& kq, const TItemId& id) {
  return DataById<THierarchyNode>(kq, id, kRefHierarchy,
                                  [](TInstanceSlot& s) { return s.hierarchyRoot.get(); });
}

TDBTable* GetDBTableById(tKqinstance& kq, const TItemId& id) {
  return DataById<TDBTable>(kq, id, kRefDBTable, [](TInstanceSlot& s) { return s.dbTable.get(); });
}

bool IsDefaultItemCandidate(tKqinstance& kq, const TItemRef& ref) {
  if (ref.kind != kRefObject) return false;
  TItemEntry* e = EntryOf(kq, ref);
  // Flag 2 comes from bit 0x1000 of the directory's subKind, set in CompleteObject.
  return e && (e->entryFlags & 2);
}

// Whole items answer with the flags of their entry; parts such as members and properties have
// theirs worked out from the reference. Unknown kinds and missing entries give 0 or just the flags
// that follow from the reference.
uint32_t GetItemTypeFlags(tKqinstance& kq, const TItemRef& ref) {
  // A procedure's variable (the common case in loops) needs no table entry.
  if (ref.kind == kRefVariable) return detail::VariableTypeFlags(ref);
  // A nonzero node means the reference came through a hierarchy. In a dialog the same field is the
  // control id, so the dialog case leaves this flag out.
  const uint32_t viaNode = ref.node != 0 ? uint32_t{kTypeViaHierarchyNode} : 0u;
  TItemEntry* e = EntryOf(kq, ref);
  switch (ref.kind) {
    case kRefObject:
      return e ? e->typeFlags | viaNode : 0;
    case kRefArrayCell:
    case kRefProcedure:
    case kRefReport:
    case kRefHierarchy:
    case kRefKind32:
      return e ? e->typeFlags : 0;
    case kRefArrayEvent:
      return kTypeArrayEvent;
    case kRefVariable:
      return detail::VariableTypeFlags(ref);
    case kRefDialog: {
      uint32_t flags = e ? e->typeFlags : 0;
      // The flags grow with each narrowing step: a chosen control adds one, and a chosen property
      // key adds another plus the flags of that property's type.
      if (ref.node != -1) {
        flags |= kTypeControlSelected;
        if (ref.member != -1)
          flags |= kTypePropertySelected | dialogs::GetControlPropertyTypeFlags(kq, ref);
      }
      return flags;
    }
    case kRefDBTable:
      // The type is known from the kind, without the entry; the SQL and DSN members add the text
      // scalar flags.
      return kTypeDBTable |
             ((ref.member == kTableMemberSql || ref.member == kTableMemberDsn) ? 0x48000000 : 0);
    case kRefObjectEvent:
      return kTypeObjectEvent | viaNode;
    case kRefObjectMethod:
      return kTypeObjectMethod | viaNode;
    case kRefPropertyMember:
      switch (ref.subMember) {
        case kMemberDisplayOrder:
        case kMemberPatMatchSortOrder:
          return 0x24000000 | viaNode;
        case kMemberDescription:
          return 0x48000000 | viaNode;
        default:
          return viaNode;
      }
    case kRefObjectProperty:
    case kRefValueProperty:
    case kRefPropertyOfValue: {
      // A property of one value is typed as a single value, not as a value-level property. An
      // enumeration without multi-select gives 0x800000C3 at value level and 0x48000000 for one
      // value.
      const bool valueLevel = ref.kind == kRefValueProperty;
      // Built-in member codes are answered without loading the owning object.
      if (ref.member < 0) {
        switch (ref.member) {
          case kMemberName:
            return kTypeTextKind | viaNode;
          case kMemberIsEmpty:
          case kMemberPromptFor:
            return kTypeBoolean | viaNode;
          case kMemberNValues:
          case kMemberNProps:
          case kMemberNSelected:
          case kMemberNValid:
          case kMemberSelectedIndex:
            return kTypeNumericKind | viaNode;
          case kMemberSelected:
          case kMemberValid:
            // 0x44 is kTypeValueProperty with kTypeBoolean, as these members have one answer per
            // value of the object.
            return (valueLevel ? 0x00000044u : kTypeBoolean) | viaNode;
          case kMemberPropName:
          case kMemberPropType:
          case kMemberGetPropValue:
            return (valueLevel ? kTypeValueProperty : 0x48000000u) | viaNode;
          default:
            return viaNode;
        }
      }
      TUSCObject* owner = detail::OwnerOf(kq, ref);
      if (!owner) return viaNode;
      uint32_t flags = 0;
      if (const TUSCProperty* p = detail::RefPropertyAt(*owner, ref)) {
        flags = valueLevel ? ValueLevelPropertyFlags(*p) : ScalarPropertyFlags(p->propType);
      } else if (valueLevel) {
        // A position without a property still reports the level of the reference, though no data
        // type.
        flags = kTypeValueProperty;
      }
      return flags | viaNode;
    }
    default:
      return 0;
  }
}

}  // namespace kq::kb
