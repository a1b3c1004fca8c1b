// The knowledge-item table: every item of the loaded application (objects,
// arrays, procedures, dialogs, hierarchies, database tables, reports and
// kind-32 definitions), built once from the directory and sorted by name.
// Definition data are read from the file on first use and kept; arrays and
// hierarchy roots are made while the table is built.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/kb/items/item_id.h"
#include "server/kb/items/item_ref.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {
struct TDialogDef;
}

namespace kq::kb {

struct TUSCObject;
struct tCommands;
struct TDBTable;
struct TReportBlock;
struct TKind32Definition;
struct THierarchyNode;
struct tLocalVariable;

inline constexpr size_t kItemNameMax = 40;

// Array shapes.
enum : uint8_t {
  kArraySingleNumber = 0,
  kArraySingleText = 1,
  kArrayNumeric = 2,
  kArrayText = 3,
};

// The definition data of one item; one slot serves all its instances.
struct TInstanceSlot {
  bool loaded = false;
  std::unique_ptr<TUSCObject> object;
  std::unique_ptr<tCommands> procedure;
  std::unique_ptr<dialogs::TDialogDef> dialog;
  std::unique_ptr<TDBTable> dbTable;
  std::unique_ptr<TReportBlock> report;
  std::unique_ptr<TKind32Definition> kind32;
  std::unique_ptr<THierarchyNode> hierarchyRoot;
  // Arrays, stored column by column: cell (r, c) is number (c-1)*rows + (r-1).
  std::vector<double> numbers;
  std::vector<char> texts;                // cells of textLength + 1 bytes, zero-terminated
  std::optional<std::string> singleText;  // a single text cell of any length

  TInstanceSlot();
  ~TInstanceSlot();
  TInstanceSlot(TInstanceSlot&&) noexcept;
  TInstanceSlot& operator=(TInstanceSlot&&) noexcept;
};

struct TItemEntry {
  TItemId id;        // 0, directory id, 0
  std::string name;  // at most 40
  uint32_t typeFlags = 0;
  uint8_t entryFlags = 0;  // objects: bit 1 default candidate, bit 0 live case values
  uint8_t arrayShape = 0;
  int32_t rows = 0;
  int32_t columns = 0;
  uint8_t decimals = 0;
  int32_t textLength = 0;
  uint8_t procedureFlag = 0;
  bool changed = false;
  int32_t useCount = 0;
  int32_t currentInstance = 1;
  int32_t instanceCount = 1;
  TInstanceSlot data;
};

struct ItemTableState {
  std::vector<TItemEntry> items;  // position p is items[p - 1]
  // The first position of each item id (B), rebuilt whenever the table's
  // order changes: lookups by id are on every hot path.
  std::unordered_map<int32_t, int32_t> firstPositionById;
  // The objects whose values the writers leave alone; see HoldItemValues
  // in item_values_write.h.
  std::vector<int32_t> heldPositions;
};

// The record's item table; defined beside the record.
ItemTableState& Items(tKqinstance& kq);
const ItemTableState& Items(const tKqinstance& kq);

void InitItemTable(tKqinstance& kq);
// Builds the table from the directory. Raises std::runtime_error
// "Error loading array" when an array record cannot be read.
void BuildItemTable(tKqinstance& kq);
void FreeItemTable(tKqinstance& kq);
int32_t GetItemCount(const tKqinstance& kq);
// The entry at a 1-based position; nullptr outside the table.
TItemEntry* GetItemEntry(tKqinstance& kq, int32_t position);

// First entry with the same B; a non-zero C turns an object reference into
// that value-level property. Not found: the reference is cleared.
bool FindItemById(tKqinstance& kq, const TItemId& id, TItemRef& ref);
// Variables first, then an exact (case-sensitive) binary search of the sorted
// table. The name counts to 40 characters. Not found: `ref` is unchanged.
bool FindItemByName(tKqinstance& kq, kb::tLocalVariable* variables, std::string_view name,
                    TItemRef& ref);

// One more hierarchy use of the item: the first use takes instance 1.
int32_t AddItemInstance(tKqinstance& kq, const TItemId& id);
void SetCurrentInstance(tKqinstance& kq, const TItemId& id, int32_t n);
int32_t GetCurrentInstance(tKqinstance& kq, const TItemId& id);
void MarkItemChanged(tKqinstance& kq, const TItemRef& ref);
// Gives the root object of every hierarchy one more instance for its root
// node (done at build, and again when a hierarchy item is cleared).
void AssignHierarchyRootInstances(tKqinstance& kq);

// The entry's slot; raises std::runtime_error "Invalid instance number" when
// the reference's instance is above the entry's instance count.
TInstanceSlot& GetInstanceSlot(TItemEntry& entry, const TItemRef& ref);
bool LoadInstanceData(tKqinstance& kq, TItemEntry& entry, TInstanceSlot& slot);
void DiscardInstanceSlot(TItemEntry& entry, TInstanceSlot& slot);

// Data getters; nullptr when the item is missing, of another kind or its data
// cannot be read. Every GetObjectData is paired with ReleaseObjectData, which
// frees the temporary object made for a value-level property.
TUSCObject* GetObjectData(tKqinstance& kq, const TItemRef& ref);
void ReleaseObjectData(tKqinstance& kq, const TItemRef& ref, TUSCObject* obj);
TInstanceSlot* GetArrayData(tKqinstance& kq, const TItemRef& ref);
tCommands* GetProcedureById(tKqinstance& kq, const TItemId& id);
dialogs::TDialogDef* GetDialogById(tKqinstance& kq, const TItemId& id);
TReportBlock* GetDefinitionBlockById(tKqinstance& kq, const TItemId& id);
THierarchyNode* GetHierarchyById(tKqinstance& kq, const TItemId& id);
TDBTable* GetDBTableById(tKqinstance& kq, const TItemId& id);
bool IsDefaultItemCandidate(tKqinstance& kq, const TItemRef& ref);

// The object data of a reference for the length of a scope.
class ScopedObjectData {
 public:
  ScopedObjectData(tKqinstance& kq, const TItemRef& ref)
      : kq_(kq), ref_(ref), obj_(GetObjectData(kq, ref)) {}
  ~ScopedObjectData() {
    if (obj_) ReleaseObjectData(kq_, ref_, obj_);
  }
  ScopedObjectData(const ScopedObjectData&) = delete;
  ScopedObjectData& operator=(const ScopedObjectData&) = delete;
  TUSCObject* get() const { return obj_; }
  TUSCObject* operator->() const { return obj_; }
  explicit operator bool() const { return obj_ != nullptr; }

 private:
  tKqinstance& kq_;
  TItemRef ref_;
  TUSCObject* obj_;
};

// The type flags (kType*) of what a reference names.
uint32_t GetItemTypeFlags(tKqinstance& kq, const TItemRef& ref);

}  // namespace kq::kb
