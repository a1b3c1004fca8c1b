// The application file's slice of the engine record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/kb/store/app_directory.h"
#include "server/kb/store/app_header.h"
#include "server/kb/store/app_store.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

struct AppFileState {
  std::unique_ptr<TAppStore> store;  // the open application file store
  tAppHeader header;                 // the application header with its options
  std::string appFileName;           // names the module in trace lines
  uint16_t directoryVersion = 0;
  uint32_t directoryValue = 0;       // the 32-bit value after the header; kept
  std::vector<tDirEntry> directory;  // in file order
  std::string mapPath;               // folder of the module index and module files
};

// The record's application-file slice; defined beside the record.
AppFileState& AppFile(tKqinstance& kq);
const AppFileState& AppFile(const tKqinstance& kq);

}  // namespace kq::kb
