// Text files of procedures: FREAD over a 100,000-line file against plain
// buffered reads of the same file (std::getline, and the engine's own record
// reader without the fields), and READLN, which opens the file and scans it
// from the start on every call, so one look-up costs time in proportion to
// the key's position and a loop over every key grows with the square.
//
// Counters: items_per_second is lines (records) read; "per_lookup" is the
// time of one READLN.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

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
void BM_ReadLn(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const std::string path = CsvFile(lines);
  kq::tKqinstance& kq = Engine();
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
  state.SetItemsProcessed(lookups);
  state.counters["per_lookup"] = benchmark::Counter(
      static_cast<double>(lookups), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Fread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Getline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLn)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
