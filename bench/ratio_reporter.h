// A console reporter that keeps every repetition's cost an item and, at the
// end, prints ratios against peers with their spread. One median ratio says
// little on a shared machine; the spread beside it (ours at its first
// quartile over the peer at its third, to ours at its third over the peer at
// its first) says how far the run's noise could move it.
//
// A benchmark names its items with the counter "items" (items an
// iteration); its cost an item is the iteration's wall time over it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kq::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Spread {
    double q1 = 0, median = 0, q3 = 0;
  };

  // Shows the aggregates (or single runs) as the console does and keeps the
  // repetitions behind them.
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& r : runs) {
      const bool repetition = r.aggregate_name.empty() && r.repetitions > 1;
      if (!repetition) shown.push_back(r);
      if (r.error_occurred) failed_.push_back(r.benchmark_name() + ": " + r.error_message);
      if (!r.aggregate_name.empty() || r.error_occurred) continue;
      auto items = r.counters.find("items");
      if (items == r.counters.end() || items->second.value <= 0) continue;
      const double seconds =
          r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      runs_[r.run_name.function_name][SizeOf(r)].push_back(seconds * 1e6 / items->second.value);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  bool Has(const std::string& name) const { return runs_.count(name) != 0; }

  // Benchmarks that stopped with an error, each with its message: a program
  // that prints tables fails when one of its rows could not be measured.
  const std::vector<std::string>& failed() const { return failed_; }
  void PrintFailures() const {
    for (const std::string& f : failed_) std::fprintf(stderr, "FAILED %s\n", f.c_str());
  }

  // The cost an item at each size of one benchmark: first quartile, median, third.
  std::map<long long, Spread> Costs(const std::string& name) const {
    std::map<long long, Spread> out;
    auto found = runs_.find(name);
    if (found == runs_.end()) return out;
    for (const auto& [size, values] : found->second) out[size] = Quartiles(values);
    return out;
  }

  // The growth table: the median cost an item at each size and the largest
  // size over the smallest, with its spread.
  void PrintGrowth(const char* title) const {
    std::printf("\n%s (microseconds an item, medians; [spread])\n", title);
    std::printf("%-30s %12s %12s %12s %18s\n", "work", "1x", "10x", "100x", "100x/1x");
    for (const auto& [name, bySize] : runs_) {
      const auto costs = Costs(name);
      std::printf("%-30s", name.c_str());
      for (const auto& [size, cost] : costs)
        std::printf(" %5lld:%6.2f", static_cast<long long>(size), cost.median);
      if (costs.size() > 1) {
        const Spread& a = costs.rbegin()->second;
        const Spread& b = costs.begin()->second;
        std::printf("  %5.2f [%.2f-%.2f]", a.median / b.median, a.q1 / b.q3, a.q3 / b.q1);
      }
      std::printf("\n");
    }
  }

  // Ours against a peer at each size both have.
  void PrintPeer(const std::string& ours, const std::string& peer) const {
    if (!Has(ours) || !Has(peer)) return;
    const auto a = Costs(ours), b = Costs(peer);
    std::printf("%s / %s:", Short(ours), Short(peer));
    for (const auto& [size, x] : a)
      if (auto p = b.find(size); p != b.end()) {
        // Benchmarks without a size print the ratio alone.
        if (a.size() > 1 || size != 0) std::printf("  %lld:", size);
        std::printf(" %.2fx [%.2f-%.2f]", x.median / p->second.median, x.q1 / p->second.q3,
                    x.q3 / p->second.q1);
      }
    std::printf("\n");
  }

  // The cost an item of `ours` without that of `part`, and its growth.
  void PrintLess(const std::string& ours, const std::string& part) const {
    if (!Has(ours) || !Has(part)) return;
    const auto a = Costs(ours), b = Costs(part);
    std::printf("%s less %s:", Short(ours), Short(part));
    double first = 0, last = 0;
    for (const auto& [size, x] : a) {
      auto p = b.find(size);
      if (p == b.end()) continue;
      last = x.median - p->second.median;
      if (first == 0) first = last;
      std::printf("  %lld: %.2f", size, last);
    }
    if (first > 0) std::printf("  (%.2fx)", last / first);
    std::printf("\n");
  }

  // The cost an item of `ours` without that of `part`, against `peer`'s.
  void PrintLessPeer(const std::string& ours, const std::string& part,
                     const std::string& peer) const {
    if (!Has(ours) || !Has(part) || !Has(peer)) return;
    const auto a = Costs(ours), b = Costs(part), c = Costs(peer);
    std::printf("%s less %s / %s:", Short(ours), Short(part), Short(peer));
    for (const auto& [size, x] : a) {
      auto p = b.find(size);
      auto q = c.find(size);
      if (p == b.end() || q == c.end()) continue;
      std::printf("  %lld: %.2fx [%.2f-%.2f]", size,
                  (x.median - p->second.median) / q->second.median,
                  (x.q1 - p->second.q3) / q->second.q3, (x.q3 - p->second.q1) / q->second.q1);
    }
    std::printf("\n");
  }

  static Spread Quartiles(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    auto at = [&](double fraction) {
      const double place = fraction * static_cast<double>(values.size() - 1);
      const size_t below = static_cast<size_t>(place);
      const size_t above = std::min(below + 1, values.size() - 1);
      return values[below] + (values[above] - values[below]) * (place - static_cast<double>(below));
    };
    return values.empty() ? Spread{} : Spread{at(0.25), at(0.5), at(0.75)};
  }

 private:
  static long long SizeOf(const Run& r) {
    // A benchmark without arguments counts as size 0; with several, the first.
    return r.run_name.args.empty() ? 0 : std::atoll(r.run_name.args.c_str());
  }
  static const char* Short(const std::string& name) {
    return name.rfind("BM_", 0) == 0 ? name.c_str() + 3 : name.c_str();
  }

  std::map<std::string, std::map<long long, std::vector<double>>> runs_;
  std::vector<std::string> failed_;
};

// The program's arguments with the defaults the ratios need (interleaved
// repetitions) added where the caller did not give them, handed to the
// library; `ok` is false when one is not the library's. Qt keeps a reference
// to the count: the record lives as long as the program's application.
struct BenchArguments {
  BenchArguments(int argc, char** argv) : args(argv, argv + argc) {
    static char reps[] = "--benchmark_repetitions=5";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    for (char* flag : {reps, interleave}) {
      const std::string name(flag, std::strchr(flag, '=') - flag);
      bool given = false;
      for (int i = 1; i < argc; ++i) given |= std::string(argv[i]).rfind(name, 0) == 0;
      if (!given) args.push_back(flag);
    }
    count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    ok = !benchmark::ReportUnrecognizedArguments(count, args.data());
  }
  std::vector<char*> args;
  int count = 0;
  bool ok = false;
};

}  // namespace kq::bench
