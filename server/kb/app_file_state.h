// The application file's slice of the engine record.
#pragma once

#include <memory>
#include <string>

#include "server/kb/app_store.h"

namespace kq::kb {

struct AppFileState {
  std::unique_ptr<TAppStore> store;  // the open application file store
  std::string appFileName;           // names the module in trace lines
};

}  // namespace kq::kb
