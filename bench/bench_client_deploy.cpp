// Deploying an application archive of about 20 MB from the local test server
// (download, signature check, unpacking, install) against its two parts done
// bare in the same run: libcurl alone fetching the file and libmspack alone
// unpacking it. The counter "ratio" is deploy time over the sum of the parts.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <mspack.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stop_token>

#include "client/control/deploy/application_deployment.h"
#include "client/control/deploy/download_worker.h"
#include "tests/support/cab_writer.h"
#include "tests/support/http_test_server.h"
#include "tests/support/minisign_signer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace bremox::control;
using Clock = std::chrono::steady_clock;

// Sixteen symbols: deflate halves it, so about 40 MB unpack from 20 MB.
std::string Content(size_t n, unsigned seed) {
  // A fixed seed gives the same content on every run, so archive sizes stay comparable.
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i += 4) {
    // One 32-bit draw supplies four characters, one from the low four bits of each byte: a byte
    // 0x3C gives 12, the letter 'm'. The test against n cuts the last group short when n is no
    // multiple of four.
    uint32_t v = gen();
    for (size_t j = 0; j < 4 && i + j < n; ++j, v >>= 8)
      s[i + j] = static_cast<char>('a' + (v & 15));
  }
  return s;
}

// Holds what all iterations share: the server with the archive and its signature, the public key
// file, and separate folders for the deployment and the bare parts.
struct Fixture {
  kq::testing::HttpTestServer server;
  kq::testing::TempDir dir;
  std::string keys;
  size_t archiveBytes = 0;

  Fixture() {
    std::vector<kq::testing::CabEntry> entries = {{"car.kqa", Content(24u << 20, 1), {}},
                                                  {"pictures\\big.bmp", Content(16u << 20, 2), {}}};
    std::string cab = kq::testing::WriteCabinet(entries);
    archiveBytes = cab.size();
    kq::testing::MinisignKey key = kq::testing::GenerateMinisignKey();
    keys = dir.Write("trusted.pub", kq::testing::MinisignPublicKeyFile(key));
    // Signing and taking the size both need the archive's bytes, so they come before the move into
    // the server's answer below.
    server.Answer("/car.cab.minisig",
                  kq::testing::HttpAnswer::Body(kq::testing::MinisignSign(key, cab)));
    server.Answer("/car.cab", kq::testing::HttpAnswer::Body(std::move(cab)));
    fs::create_directory(dir.File("apps"));
    fs::create_directory(dir.File("bare"));
  }
};

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Seconds summed over all deployments; the benchmark divides them by the iterations at the end.
struct Phases {
  double download = 0, unpack = 0, install = 0;
};

// Performs one deployment and returns its seconds. The phases share their boundary times, so the
// three parts add up to the returned total.
double Deploy(Fixture& f, Phases& phases) {
  auto start = Clock::now();
  std::string error;
  auto d = TApplicationDeployment::Prepare(f.dir.File("apps/car.kqa"), error);
  TDownloadRequest request{f.server.Url("/car.cab"), d->ArchivePath(), d->SignaturePath(), {}};
  TDownloadResult r = RunDownload(request, {}, std::stop_token());
  auto downloaded = Clock::now();
  // As the control does: the hash taken on arrival goes with the archive.
  d->SetArchiveDigest(r.digest);
  // A failed download short-circuits here, so nothing is unpacked from it.
  bool ok = r.ok && d->VerifyAndExtract(f.keys, {}, error);
  auto unpacked = Clock::now();
  if (!ok || !d->Install(error)) throw std::runtime_error("deployment failed: " + r.error + error);
  // Destroying the deployment before the last clock reading counts its cleanup as part of the
  // install phase.
  d.reset();
  auto end = Clock::now();
  phases.download += Seconds(downloaded - start);
  phases.unpack += Seconds(unpacked - downloaded);
  phases.install += Seconds(end - unpacked);
  return Seconds(end - start);
}

// libcurl expects the number of bytes taken; fwrite counts items, hence the multiplication. A
// smaller number than was offered makes the transfer fail.
size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

double CurlAlone(Fixture& f, const std::string& target) {
  auto start = Clock::now();
  FILE* out = std::fopen(target.c_str(), "wb");
  CURL* easy = curl_easy_init();
  // libcurl copies the URL string, so the temporary may die after this call.
  curl_easy_setopt(easy, CURLOPT_URL, f.server.Url("/car.cab").c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteToFile);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, out);
  CURLcode rc = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  // Closing flushes the buffered rest of the file, and it happens inside the measured time.
  std::fclose(out);
  if (rc != CURLE_OK) throw std::runtime_error("curl failed");
  return Seconds(Clock::now() - start);
}

double MspackAlone(const std::string& archive, const std::string& folder) {
  auto start = Clock::now();
  mscab_decompressor* cabd = mspack_create_cab_decompressor(nullptr);
  mscabd_cabinet* cab = cabd->open(cabd, archive.c_str());
  if (!cab) throw std::runtime_error("mspack cannot open");
  int n = 0;
  // Outputs are named 0, 1 and so on, so the folder inside the stored name "pictures\big.bmp" need
  // not exist.
  for (mscabd_file* file = cab->files; file; file = file->next)
    if (cabd->extract(cabd, file, (folder + "/" + std::to_string(n++)).c_str()) != MSPACK_ERR_OK)
      throw std::runtime_error("mspack cannot extract");
  cabd->close(cabd, cab);
  mspack_destroy_cab_decompressor(cabd);
  return Seconds(Clock::now() - start);
}

// Resident-set figures of /proc/self/status in kB; "5" written to
// /proc/self/clear_refs resets the peak to the current size.
long StatusKb(const char* field) {
  // Finds the line that starts with the field; atol skips the blanks after it and stops at the
  // unit, so "VmRSS:   5120 kB" gives 5120. An absent field gives 0.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

void ResetPeakRss() {
  // The temporary stream is flushed and closed at the end of this statement, so the reset is
  // requested before the caller goes on.
  std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_DeployArchive20MB(benchmark::State& state) {
  // Static, so a repeated call of the benchmark reuses the server and archive. It is built before
  // the memory baseline is read, which keeps its own memory out of the growth figure.
  static Fixture f;
  double deploy = 0, curl = 0, mspack = 0;
  Phases phases;
  ResetPeakRss();
  long rssBefore = StatusKb("VmRSS:");
  bool deployFirst = true;
  for (auto _ : state) {
    // The order alternates: whichever runs second finds a warmer machine.
    std::string archive = f.dir.File("bare/car.cab");
    double d = deployFirst ? Deploy(f, phases) : 0;
    double c = CurlAlone(f, archive);
    double m = MspackAlone(archive, f.dir.File("bare"));
    if (!deployFirst) d = Deploy(f, phases);
    deployFirst = !deployFirst;
    // Each iteration writes its bare files into an empty folder; the apps folder is not emptied.
    fs::remove_all(f.dir.File("bare"));
    fs::create_directory(f.dir.File("bare"));
    deploy += d;
    curl += c;
    mspack += m;
    // Only the deployment counts as the iteration's time; the bare parts appear in the counters
    // alone.
    state.SetIterationTime(d);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["archive_MB"] = static_cast<double>(f.archiveBytes) / (1 << 20);
  state.counters["deploy_ms"] = deploy / n * 1000;
  state.counters["curl_ms"] = curl / n * 1000;
  state.counters["mspack_ms"] = mspack / n * 1000;
  state.counters["download_ms"] = phases.download / n * 1000;
  state.counters["unpack_ms"] = phases.unpack / n * 1000;
  state.counters["install_ms"] = phases.install / n * 1000;
  // A ratio of sums, so the iteration count cancels: 3 s of deployment against 1 s of curl and 1 s
  // of mspack gives 1.5.
  state.counters["ratio"] = deploy / (curl + mspack);
  // The peak covers the whole loop, the bare curl and mspack runs included.
  state.counters["peak_rss_growth_MB"] = static_cast<double>(StatusKb("VmHWM:") - rssBefore) / 1024;
}
// Ten iterations give five with the deployment first and five with it last.
BENCHMARK(BM_DeployArchive20MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
