// The library's formatting engine against the C library's snprintf on the same
// mix of integer, string and fixed-point fields; prints the time ratio.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "Format.h"
#include "bench/RatioReporter.h"

namespace {

constexpr const char* kFormat = "%d %s %f|%-8d|%.3f|%5s|%x";

struct Arguments {
  int integer;
  double real;
  const char* text;
};

Arguments ArgumentsFor(int index) {
  static const char* const kTexts[] = {"alpha", "b", "a longer piece of text", ""};
  return {index * 7919 - 50000, index * 0.37 - 12.5, kTexts[index & 3]};
}

// Both sides format the same argument sequence into the same buffer.
template <typename Print>
void RunFormat(benchmark::State& state, Print print) {
  char buffer[256];
  int index = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(print(buffer, sizeof buffer, ArgumentsFor(index++ & 1023)));
    benchmark::ClobberMemory();
  }
}

void BM_CodeSNPrintf(benchmark::State& state) {
  RunFormat(state, [](char* buffer, size_t size, const Arguments& a) {
    return CodeSNPrintf(65001, 0, 65001, 1200, buffer, size, kFormat, a.integer, a.text, a.real,
                        a.integer, a.real, a.text, a.integer);
  });
}
BENCHMARK(BM_CodeSNPrintf);

void BM_snprintf(benchmark::State& state) {
  RunFormat(state, [](char* buffer, size_t size, const Arguments& a) {
    return std::snprintf(buffer, size, kFormat, a.integer, a.text, a.real, a.integer, a.real,
                         a.text, a.integer);
  });
}
BENCHMARK(BM_snprintf);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("CodeSNPrintf / snprintf", "BM_CodeSNPrintf", "BM_snprintf");
  benchmark::Shutdown();
  return 0;
}
