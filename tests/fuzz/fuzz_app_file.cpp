// Fuzz target: an application file given as bytes is opened as a store (both
// streamed and whole-file) and every record of its index is read with the
// record readers; then it is opened as an application and every definition
// block that its directory names is loaded. Nothing may crash, hang or
// allocate without bound.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "server/engine/instance.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/store/app_store.h"
#include "server/kb/store/array_record.h"
#include "server/kb/store/db_table.h"
#include "server/kb/store/hierarchy_def.h"
#include "server/kb/store/kind32_def.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/store/record_reader.h"
#include "server/kb/store/report_block.h"
#include "tests/support/app_writer.h"
#include "tests/support/block_writer.h"
#include "tests/support/example_app.h"

using namespace kq;

namespace {

// One block of every kind at its newest version, an old header whose options
// come from a preferences record, and a directory of the oldest layout.
testing::AppFileWriter AllBlockKinds() {
  testing::ApplicationWriter app;
  app.SetDirectoryVersion(259);
  kb::tAppHeader& h = app.header();
  h.version = 264;
  h.mainAgendaText = "@REM agenda";
  kb::tAppPreferences prefs;
  prefs.version = 260;
  h.preferencesRecord = app.AddRecord(testing::PreferencesBytes(prefs));
  kb::tCommands proc;
  proc.source = "@REM";
  proc.constraintItems = {{0, 4, 0}};
  app.AddBlock(1, kb::kBlockProcedure, "P", testing::ProcedureBytes(proc));
  kb::TArrayRecord array;
  kb::InitArrayRecord(array);
  app.AddBlock(2, kb::kBlockArray, "A", testing::ArrayBytes(array));
  kb::TDBTable table;
  table.version = 260;
  table.sql = "SELECT 1";
  app.AddBlock(3, kb::kBlockDBTable, "T", testing::DBTableBytes(table));
  kb::TReportBlock report;
  report.reportText = "text";
  app.AddBlock(4, kb::kBlockReport, "R", testing::ReportBytes(report));
  kb::THierarchyDefinition hier;
  hier.root = {0, 1, 0};
  app.AddBlock(5, kb::kBlockHierarchy, "H", testing::HierarchyBytes(hier));
  kb::TKind32Definition k32;
  k32.listA.resize(3);
  k32.listA[1].kind = 1;
  k32.listA[1].subEntries.resize(2);
  k32.listA[1].subEntries[1].kind = 1;
  k32.listA[2].kind = 2;
  k32.listB.resize(2);
  k32.listB[1].kind = 1;
  k32.listB[1].operands[1].kind = 1;
  app.AddBlock(6, kb::kBlockKind32, "K", testing::Kind32Bytes(k32));
  return app.Build();
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  seeds.push_back(testing::ExampleApplication().Build());
  testing::AppFileWriter w;
  w.SetModules({{"A", {1, 2, 3}}, {"B", {0, 5, 0}}});
  w.SetDebugHeader("DBG:breakpoints");
  w.AddRecord(1, testing::ByteWriter().Text("hello").U32(7).bytes());
  w.AddRecord(3, std::string(3000, 'z'));
  seeds.push_back(w.Build());
  seeds.push_back(AllBlockKinds().Build());
  return seeds;
}

namespace {

std::string TempPath(const char* ext) {
  static const std::string base = "/tmp/kq_fuzz_" + std::to_string(getpid());
  return base + ext;
}

void ReadEverything(kb::TAppStore& store) {
  for (const auto& e : std::vector<kb::TStoreIndexEntry>(store.index)) {
    if (!kb::SeekRecord(store, e.id)) continue;
    auto src = kb::TRecordSource::FromStore(store);
    std::string text;
    uint32_t u32;
    for (int i = 0; i < 64; ++i) {
      if (!kb::ReadShortText(src, text, 40) || !kb::ReadU32(src, u32)) break;
    }
  }
}

void LoadEveryBlock(kq::tKqinstance& kq) {
  for (const kb::tDirEntry& e : std::vector<kb::tDirEntry>(kq.app.directory)) {
    switch (e.kind) {
      case kb::kBlockProcedure: {
        kb::tCommands r;
        kb::LoadProcedureRecord(kq, e.id, r);
        break;
      }
      case kb::kBlockArray: {
        kb::TArrayRecord r;
        kb::LoadArrayRecord(kq, e.id, r);
        break;
      }
      case kb::kBlockDBTable: {
        kb::TDBTable r;
        kb::LoadDBTableBlock(kq, e.id, r);
        break;
      }
      case kb::kBlockReport: {
        kb::TReportBlock r;
        kb::LoadReportBlock(kq, e.id, r);
        break;
      }
      case kb::kBlockHierarchy: {
        kb::THierarchyDefinition r;
        kb::LoadHierarchyDefinition(kq, e.id, r);
        break;
      }
      case kb::kBlockKind32: {
        kb::TKind32Definition r;
        kb::LoadKind32Definition(kq, e.id, r);
        break;
      }
    }
  }
}

void OpenAsApplication(const std::string& path) {
  kq::tKqinstance kq;
  try {
    if (kb::OpenApplicationFile(kq, path, true) == kb::kAppFileOpened) LoadEveryBlock(kq);
  } catch (const std::invalid_argument&) {
    // a module count that is not a number
  } catch (const std::runtime_error&) {
    // an unknown option type: the one error the option reader raises
  }
  kb::CloseApplicationFile(kq);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* ext : {".kqa", ".KQAM"}) {
    std::string path = TempPath(ext);
    {
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    kb::TAppStore store;
    try {
      if (kb::OpenAppStore(store, path, true, kb::IsWholeFileName(path)) == kb::kStoreOpened)
        ReadEverything(store);
    } catch (const std::invalid_argument&) {
      // a module count that is not a number: the one error the open raises
    }
    OpenAsApplication(path);
    std::remove(path.c_str());
  }
  return 0;
}
