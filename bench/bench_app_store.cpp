// Opening a large application file and reading every record, streamed and
// whole-file. A record starts on its own 1024-byte block, so 100,000 records
// make a file of about 100 MB.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "server/kb/store/app_store.h"
#include "server/kb/store/record_reader.h"
#include "tests/support/app_writer.h"

namespace {

// Times two uses of one generated file: a full pass that opens a store and reads each record in
// order, and single seeks in a store opened beforehand. The same bytes lie under two names, and in
// the full pass IsWholeFileName turns the name into the mode of opening. The file is written on
// the first BigFile call of the process and reused by later calls.
constexpr int kRecords = 100000;

const std::string& BigFile(const char* ext) {
  static std::string base = [] {
    std::string path = "/tmp/kq_bench_store";
    kq::testing::AppFileWriter w;
    for (int id = 1; id <= kRecords; ++id) {
      kq::testing::ByteWriter b;
      // ReadAll must read the fields in this order: number, name, body. The longest name,
      // "Record100000", has 12 characters, under the 40 passed to ReadShortText.
      b.U16(256).Text("Record" + std::to_string(id)).Text(std::string(480, 'v'));
      w.AddRecord(id, b.bytes());
    }
    std::string bytes = w.Build();
    for (const char* e : {".kqa", ".kqam"}) {
      std::FILE* f = std::fopen((path + e).c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return path;
  }();
  static std::string kqa = base + ".kqa", kqam = base + ".kqam";
  return std::string(ext) == ".kqa" ? kqa : kqam;
}

void ReadAll(benchmark::State& state, const char* ext) {
  // Called before the timed loop, so generating the file is not measured.
  const std::string& path = BigFile(ext);
  for (auto _ : state) {
    // A new store per iteration makes opening and closing part of the time.
    kq::kb::TAppStore store;
    if (kq::kb::OpenAppStore(store, path, true, kq::kb::IsWholeFileName(path)) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    size_t total = 0;
    for (int id = 1; id <= kRecords; ++id) {
      kq::kb::SeekRecord(store, id);
      auto src = kq::kb::TRecordSource::FromStore(store);
      uint16_t version;
      std::string name, body;
      kq::kb::ReadU16(src, version);
      kq::kb::ReadShortText(src, name, 40);
      kq::kb::ReadLongText(src, body);
      total += name.size() + body.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_OpenAndReadAllStreamed(benchmark::State& s) {
  ReadAll(s, ".kqa");
}
void BM_OpenAndReadAllWholeFile(benchmark::State& s) {
  ReadAll(s, ".kqam");
}
BENCHMARK(BM_OpenAndReadAllStreamed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndReadAllWholeFile)->Unit(benchmark::kMillisecond);

void BM_SeekRecord(benchmark::State& state) {
  const std::string& path = BigFile(".kqam");
  kq::kb::TAppStore store;
  kq::kb::OpenAppStore(store, path, true, true);
  int id = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kq::kb::SeekRecord(store, id));
    // Ids run from 1: 99999 is followed by 100000, and 100000 by 1.
    id = id % kRecords + 1;
  }
}
BENCHMARK(BM_SeekRecord);

}  // namespace
