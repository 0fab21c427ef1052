// The library's formatting engine against the C library's snprintf on the same
// mix of integer, string and fixed-point fields; prints the time ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Format.h"

namespace {

constexpr const char* kFormat = "%d %s %f|%-8d|%.3f|%5s|%x";

void Arguments(int index, int& integer, double& real, const char*& text) {
  static const char* const kTexts[] = {"alpha", "b", "a longer piece of text", ""};
  integer = index * 7919 - 50000;
  real = index * 0.37 - 12.5;
  text = kTexts[index & 3];
}

void BM_CodeSNPrintf(benchmark::State& state) {
  char buffer[256];
  int index = 0;
  for (auto _ : state) {
    int integer;
    double real;
    const char* text;
    Arguments(index++ & 1023, integer, real, text);
    benchmark::DoNotOptimize(CodeSNPrintf(65001, 0, 65001, 1200, buffer, sizeof buffer, kFormat,
                                          integer, text, real, integer, real, text, integer));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CodeSNPrintf);

void BM_snprintf(benchmark::State& state) {
  char buffer[256];
  int index = 0;
  for (auto _ : state) {
    int integer;
    double real;
    const char* text;
    Arguments(index++ & 1023, integer, real, text);
    benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, kFormat, integer, text, real,
                                           integer, real, text, integer));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_snprintf);

// Keeps the time per iteration of each run to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ours = times_.find("BM_CodeSNPrintf");
    auto theirs = times_.find("BM_snprintf");
    if (ours != times_.end() && theirs != times_.end() && theirs->second > 0) {
      std::printf("CodeSNPrintf / snprintf time ratio: %.2f\n", ours->second / theirs->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
