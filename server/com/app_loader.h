// The load core of a server object: open the application file named in the
// engine-thread block, build the knowledge-item table, find the default item
// and initialise the engine modules; and the unload core that undoes it.
#pragma once

#include <cstdint>
#include <string>

#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::com {

// Load statuses.
enum : int16_t {
  kLoadOk = 0,
  kLoadFailed = -1,
  kLoadNoSuchFile = -10,      // the name is not empty and names no existing file
  kLoadNoFileName = -11,      // no file at all (an empty name)
  kLoadNotApplication = -12,  // not an application file
  kLoadDamaged = -13,         // error in the application file
  kLoadNotForInternet = -19,  // an ActiveX client and an application not marked for it
};

// Loads the file named by the thread block's appFile: the application's
// folder becomes KQApath and MapPath, the server object's configuration data
// is applied to the exposed items. An exception of the item-table build
// ("Error loading array") passes on after the file is closed again.
int16_t LoadApplicationCore(tKqinstance& kq);
// Names the file in the engine-thread block, then LoadApplicationCore.
int16_t LoadApplicationFile(tKqinstance& kq, const std::string& name);
void UnloadApplicationCore(tKqinstance& kq);
// What LoadApplicationCore would answer for the file itself (-10, -11, -12,
// -13, -19 or 0), found by opening it in a record of its own: nothing of a
// loaded application is touched.
int16_t ProbeApplicationFile(const std::string& name, bool webClient, bool activeX);

// The header's default-item record when it names one, else the last item of
// the table marked as a default candidate; empty when none.
kb::TItemId ComputeDefaultItem(tKqinstance& kq);

}  // namespace kq::com
