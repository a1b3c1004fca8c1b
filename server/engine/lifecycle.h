// The lifecycle of the engine record's module state: one table, one row per
// piece of state, with the routine that empties it when an application is
// loaded, the one that readies it for a fresh run, the one that releases it at
// unload, and the one that copies it into a record chained from this one. The
// load, reset and unload steps walk the table; state that a later module adds
// gets its row here.
#pragma once

#include <span>

namespace kq {

struct tKqinstance;

struct LifecycleRow {
  const char* name;
  void (*init)(tKqinstance& kq);   // after the item table is built
  void (*reset)(tKqinstance& kq);  // a fresh run of the loaded application
  void (*free)(tKqinstance& kq);   // unload
  // A record pushed for another application takes these fields over from its
  // caller; every other field of the new record stays empty.
  void (*chain)(tKqinstance& to, const tKqinstance& from);
};

// The rows in order; null where a row has nothing to do at that step.
std::span<const LifecycleRow> EngineLifecycle();

void InitEngineModules(tKqinstance& kq);
void ResetEngineModules(tKqinstance& kq);
void FreeEngineModules(tKqinstance& kq);
void ChainEngineRecord(tKqinstance& to, const tKqinstance& from);

}  // namespace kq
