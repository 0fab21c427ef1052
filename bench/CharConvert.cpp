// CodeStrConvert against glibc iconv on the same 1 MiB of Japanese text:
// Shift-JIS to UTF-8, and UTF-8 to UTF-16. Prints our time over iconv's.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CharCode.h"
#include "bench/RatioReporter.h"

namespace {

// Hiragana, first-level kanji and ASCII, as a dialogue script mixes them.
std::string MakeShiftJisText() {
  std::string text;
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  while (text.size() < (1u << 20)) {
    uint32_t kind = next() % 10;
    if (kind < 5) {
      text += static_cast<char>(0x82);
      text += static_cast<char>(0x9F + next() % 83);
    } else if (kind < 8) {
      uint32_t trail = 0x40 + next() % 188;
      if (trail >= 0x7F) ++trail;
      text += static_cast<char>(0x89 + next() % 15);
      text += static_cast<char>(trail);
    } else {
      text += static_cast<char>(0x20 + next() % 95);
    }
  }
  return text;
}

struct Texts {
  std::string shiftJis = MakeShiftJisText();
  std::string utf8;
  Texts() {
    utf8.resize(CodeStrConvert(shiftJis.c_str(), -1, 932, nullptr, 0, 65001));
    CodeStrConvert(shiftJis.c_str(), -1, 932, utf8.data(), utf8.size(), 65001);
    utf8.pop_back();
  }
};

const Texts& GetTexts() {
  static const Texts texts;
  return texts;
}

void RunOurs(benchmark::State& state, const std::string& source, CharEncoding from,
             CharEncoding to) {
  std::vector<char> output(source.size() * 4 + 8);
  for (auto _ : state) {
    int written = CodeStrConvert(source.c_str(), -1, from, output.data(), output.size(), to);
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * source.size());
}

void RunIconv(benchmark::State& state, const std::string& source, const char* from,
              const char* to) {
  iconv_t converter = iconv_open(to, from);
  std::vector<char> output(source.size() * 4 + 8);
  for (auto _ : state) {
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(source.data());
    size_t inLeft = source.size();
    char* out = output.data();
    size_t outLeft = output.size();
    size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    benchmark::DoNotOptimize(result);
  }
  iconv_close(converter);
  state.SetBytesProcessed(int64_t(state.iterations()) * source.size());
}

void BM_Ours_932_To_65001(benchmark::State& state) {
  RunOurs(state, GetTexts().shiftJis, 932, 65001);
}
void BM_Iconv_932_To_65001(benchmark::State& state) {
  RunIconv(state, GetTexts().shiftJis, "CP932", "UTF-8");
}
void BM_Ours_65001_To_1200(benchmark::State& state) {
  RunOurs(state, GetTexts().utf8, 65001, 1200);
}
void BM_Iconv_65001_To_1200(benchmark::State& state) {
  RunIconv(state, GetTexts().utf8, "UTF-8", "UTF-16LE");
}

BENCHMARK(BM_Ours_932_To_65001)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iconv_932_To_65001)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_65001_To_1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iconv_65001_To_1200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("CodeStrConvert / iconv (932 -> 65001)", "BM_Ours_932_To_65001",
                      "BM_Iconv_932_To_65001");
  reporter.PrintRatio("CodeStrConvert / iconv (65001 -> 1200)", "BM_Ours_65001_To_1200",
                      "BM_Iconv_65001_To_1200");
  benchmark::Shutdown();
  return 0;
}
