// Text files of procedures: FREAD over a 100,000-line file against plain
// buffered reads of the same file (std::getline, and the engine's own record
// reader without the fields), and READLN, which looks its key up in an index
// of the file kept from the first look-up (BM_ReadLn), against the scan from
// the start that it falls back to (BM_ReadLnScan: the cost grows with the
// key's position, so a loop over every key grows with the square). The peer
// of one indexed look-up is BM_OpenReadOneRecord: open the file, read the
// record at a known offset, close.
//
// Counters: items_per_second is lines (records) read; "per_lookup" is the
// time of one READLN or one record read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "server/commands/backend_state.h"
#include "server/commands/text_file_commands.h"
#include "server/commands/text_files.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/local_variables.h"
#include "server/proclang/proc_context.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kq;

constexpr int kLines = 100000;

kq::tKqinstance& Engine() {
  static testing::LoadedApplication* app = new testing::LoadedApplication();
  return app->kq();
}

testing::TempDir& Folder() {
  static testing::TempDir* dir = new testing::TempDir();
  return *dir;
}

// A CSV of `lines` records "k,'name k',k.5".
std::string CsvFile(int lines) {
  const std::string path = Folder().File("lines" + std::to_string(lines) + ".csv");
  std::ifstream probe(path);
  if (probe) return path;
  std::ofstream out(path, std::ios::binary);
  for (int k = 1; k <= lines; ++k) out << k << ",'name " << k << "'," << k << ".5\r\n";
  return path;
}

// A procedure context with the variables e, a, b (numbers) and s (text).
struct Variables {
  Variables() {
    for (const char* name : {"e", "a", "b"}) kb::AddVariable(list, name, kb::kVarNumber);
    kb::AddVariable(list, "s", kb::kVarText);
    proclang::InitProcContext(context, kb::TItemId{});
    context.variables = list;
  }
  ~Variables() { kb::FreeVariableList(Engine(), list); }
  kb::tVariableList list = nullptr;
  proclang::tProcContext context;
};

void BM_Fread(benchmark::State& state) {
  const std::string path = CsvFile(kLines);
  kq::tKqinstance& kq = Engine();
  Variables v;
  const std::string args = "1, e, a, s, b";
  kb::tLocalVariable* e = nullptr;
  kb::FindVariable(v.list, "e", e);
  kb::TItemRef endItem;
  kb::MakeVariableRef(e, endItem);
  int64_t lines = 0;
  for (auto _ : state) {
    uint16_t number = 0;
    if (commands::OpenTextFile(kq, path, commands::kTextFileRead, number) != 0 || number != 1)
      state.SkipWithError("open failed");
    kb::tError error;
    for (;;) {
      if (!commands::FreadCommand(kq, args.data(), static_cast<uint16_t>(args.size()), v.context,
                                  error)) {
        state.SkipWithError(error.message.c_str());
        break;
      }
      double end = 0;
      kb::GetNumericValue(kq, endItem, end);
      if (end != 0) break;
      ++lines;
    }
    commands::CloseTextFile(kq, number);
  }
  state.SetItemsProcessed(lines);
}

void BM_RecordReader(benchmark::State& state) {
  const std::string path = CsvFile(kLines);
  int64_t lines = 0;
  for (auto _ : state) {
    commands::TextFile file;
    file.Open(path, commands::kTextFileRead);
    std::string record;
    bool atEnd = false;
    while (file.AtEnd(atEnd) && !atEnd && file.ReadRecord(record)) ++lines;
    benchmark::DoNotOptimize(record);
  }
  state.SetItemsProcessed(lines);
}

void BM_Getline(benchmark::State& state) {
  const std::string path = CsvFile(kLines);
  int64_t lines = 0;
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) ++lines;
    benchmark::DoNotOptimize(line);
  }
  state.SetItemsProcessed(lines);
}

// One READLN per iteration, the keys spread over the file (mean position
// half-way), on files of state.range(0) lines.
void ReadLnLoop(benchmark::State& state, int64_t settleNs) {
  const int lines = static_cast<int>(state.range(0));
  const std::string path = CsvFile(lines);
  kq::tKqinstance& kq = Engine();
  commands::TextKeyIndexes& indexes = commands::Backends(kq).textFiles.keyIndexes;
  const int64_t settled = indexes.settleNs;
  // The bench's files are fresh: count them as settled, or never.
  indexes.settleNs = settleNs;
  Variables v;
  int key = 0;
  int64_t lookups = 0;
  for (auto _ : state) {
    key = key % lines + 7919 % lines + 1;
    if (key > lines) key -= lines;
    const std::string args = "'" + path + "', 1, " + std::to_string(key) + ", a, s, b";
    kb::tError error;
    if (!commands::ReadLnCommand(kq, args.data(), static_cast<uint16_t>(args.size()), v.context,
                                 error))
      state.SkipWithError(error.message.c_str());
    ++lookups;
  }
  indexes.settleNs = settled;
  commands::CloseAllTextFiles(kq);
  state.SetItemsProcessed(lookups);
  state.counters["per_lookup"] = benchmark::Counter(
      static_cast<double>(lookups), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReadLn(benchmark::State& state) {
  ReadLnLoop(state, INT64_MIN / 2);
}

void BM_ReadLnScan(benchmark::State& state) {
  ReadLnLoop(state, INT64_MAX / 2);
}

// Open, read the record at an offset spread over the file, close.
void BM_OpenReadOneRecord(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const std::string path = CsvFile(lines);
  std::vector<uint64_t> offsets;
  {
    commands::TextFile file;
    file.Open(path, commands::kTextFileRead);
    std::string record;
    bool atEnd = false;
    uint64_t offset = 0;
    while (file.AtEnd(atEnd) && !atEnd && file.RecordOffset(offset) && file.ReadRecord(record))
      offsets.push_back(offset);
  }
  size_t next = 0;
  int64_t reads = 0;
  for (auto _ : state) {
    next = (next + 7919) % offsets.size();
    commands::TextFile file;
    std::string record;
    if (!file.Open(path, commands::kTextFileRead) || !file.Seek(offsets[next]) ||
        !file.ReadRecord(record))
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(record);
    file.Close();
    ++reads;
  }
  state.SetItemsProcessed(reads);
  state.counters["per_lookup"] = benchmark::Counter(
      static_cast<double>(reads), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Fread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Getline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenReadOneRecord)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadLn)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadLnScan)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
