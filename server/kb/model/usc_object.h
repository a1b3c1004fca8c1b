// The object record: clearing and releasing it, its runtime value, reading one
// stored object record (with the upgrade of older records), and the object's
// knowledge flags and database modes.
#pragma once

#include <cstdint>

#include "server/kb/model/usc_types.h"
#include "server/kb/store/app_store.h"
#include "server/kb/store/record_reader.h"

namespace kq::kb {

// Records of this version and later are read as they are; older ones get the
// current set of system properties.
inline constexpr int32_t kObjectVersionNoUpgrade = 282;
// The version our writer produces by default: the newest one listed.
inline constexpr int32_t kObjectVersionCurrent = 282;
// Decision trees nested deeper than this are refused as damaged.
inline constexpr int kMaxTreeDepth = 200;

void ClearUSCObject(TUSCObject& obj);
void FreeUSCObject(TUSCObject& obj);
void InitRuntimeValue(tRuntimeValue& rv, uint8_t kind);
void FreeRuntimeValue(tRuntimeValue& rv);

// A stored TItemId: its integers in the order second, first, third.
bool ReadStoredItemId(TRecordSource& src, TItemId& id);

// Clears `obj` and reads one object record. False on a short read or on
// offsets, counts and sizes that do not fit the record; what was read stays
// and is released with FreeUSCObject. The upgrade of an old record raises
// std::runtime_error "Unknown sub-group ID (n)" when a group it needs is
// missing.
bool ReadUSCObject(TRecordSource& src, TUSCObject& obj);
// Positions the store at the record and reads it; false when there is no such
// record or the read fails.
bool ReadUSCObjectRecord(TAppStore& store, int32_t recordId, TUSCObject& obj);

void UpgradeSystemProperties(TUSCObject& obj);

// Knowledge bits: 1 hasCases, 2 hasTree, 4 hasEvents, 8 hasChildren.
void GetUSCKnowledgeFlags(TUSCObject& obj, int32_t& knowledge, bool& multi);

// Database modes: 1 Manual, 2 Live, 3 Cut, 0 unset or no such property.
enum : int32_t { kDBModeNone = 0, kDBModeManual = 1, kDBModeLive = 2, kDBModeCut = 3 };
int32_t GetInstanceDBMode(TUSCObject& obj);
int32_t GetCaseDBMode(TUSCObject& obj);
void SetInstanceDBMode(TUSCObject& obj, int32_t mode);
void SetCaseDBMode(TUSCObject& obj, int32_t mode);

}  // namespace kq::kb
