// CodeStrConvert against glibc iconv on the same 1 MiB of text: Shift-JIS,
// GBK, Korean and Big5 to UTF-8, and UTF-8 to UTF-16. Prints our time over
// iconv's.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CharCode.h"
#include "bench/RatioReporter.h"

namespace {

// 1 MiB of text, one character at a time from `append` and a fixed
// pseudo-random sequence, so every run converts the same bytes.
template <typename Append>
std::string MakeText(Append append) {
  std::string text;
  uint32_t state = 12345;
  // Each draw is a linear congruential step over 32 bits with its low 8 bits shifted out. The
  // fixed seed makes every run produce the same text.
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  while (text.size() < (1u << 20)) append(text, next);
  return text;
}

// Hiragana, first-level kanji and ASCII, as a dialogue script mixes them.
std::string MakeShiftJisText() {
  return MakeText([](std::string& text, auto& next) {
    // Draws 0-4 give a pair led by 0x82, 5-7 a two-byte kanji, and 8-9 one ASCII byte from 0x20 to
    // 0x7E.
    uint32_t kind = next() % 10;
    if (kind < 5) {
      text += static_cast<char>(0x82);
      text += static_cast<char>(0x9F + next() % 83);
    } else if (kind < 8) {
      // This draws 0x40-0xFB. Bumping values from 0x7F up skips 0x7F, so trail bytes span
      // 0x40-0x7E and 0x80-0xFC.
      uint32_t trail = 0x40 + next() % 188;
      if (trail >= 0x7F) ++trail;
      text += static_cast<char>(0x89 + next() % 15);
      text += static_cast<char>(trail);
    } else {
      text += static_cast<char>(0x20 + next() % 95);
    }
  });
}

// Double-byte characters from full rows of common characters (lead bytes
// `firstLead` to `lastLead`, trail bytes 0xA1-0xFE), which iconv maps too,
// with some ASCII between them.
std::string MakeDoubleByteText(uint32_t firstLead, uint32_t lastLead) {
  return MakeText([=](std::string& text, auto& next) {
    if (next() % 10 < 8) {
      // For CP936 the lead is 0xB0 + r % 39, so 0xB0-0xD6, and the trail is 0xA1 + r % 94, so
      // 0xA1-0xFE. Eight draws in ten make such a pair.
      text += static_cast<char>(firstLead + next() % (lastLead - firstLead + 1));
      text += static_cast<char>(0xA1 + next() % 94);
    } else {
      text += static_cast<char>(0x20 + next() % 95);
    }
  });
}

struct DoubleBytePage {
  CharEncoding page;
  const char* iconvName;
  uint32_t firstLead, lastLead;
};

constexpr DoubleBytePage kDoubleBytePages[] = {
    {936, "CP936", 0xB0, 0xD6},
    {949, "CP949", 0xB0, 0xC8},
    {950, "CP950", 0xA4, 0xC6},
};

struct Texts {
  std::string shiftJis = MakeShiftJisText();
  std::string utf8;
  Texts() {
    // The first call, with no buffer, gives the length to allocate, and the second fills it.
    // pop_back then drops the last byte of that count, which this code treats as the terminator
    // rather than text.
    utf8.resize(CodeStrConvert(shiftJis.c_str(), -1, 932, nullptr, 0, 65001));
    CodeStrConvert(shiftJis.c_str(), -1, 932, utf8.data(), utf8.size(), 65001);
    utf8.pop_back();
  }
};

const Texts& GetTexts() {
  // The texts are built once, on first use. GetTexts is called before RunOurs or RunIconv enters
  // its loop, so making utf8 is never timed.
  static const Texts texts;
  return texts;
}

void RunOurs(benchmark::State& state, const std::string& source, CharEncoding from,
             CharEncoding to) {
  // This gives four bytes per input byte plus 8, the same room RunIconv gives, so both converters
  // write into equal buffers.
  std::vector<char> output(source.size() * 4 + 8);
  for (auto _ : state) {
    int written = CodeStrConvert(source.c_str(), -1, from, output.data(), output.size(), to);
    benchmark::DoNotOptimize(written);
  }
  // Only input bytes are counted, so both sides' throughput is per byte of source.
  state.SetBytesProcessed(int64_t(state.iterations()) * source.size());
}

void RunIconv(benchmark::State& state, const std::string& source, const char* from,
              const char* to) {
  iconv_t converter = iconv_open(to, from);
  std::vector<char> output(source.size() * 4 + 8);
  for (auto _ : state) {
    // Null input resets the converter to its initial shift state, so each pass starts as the first
    // did.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // iconv advances in, inLeft, out and outLeft, so they are set again on every pass.
    char* in = const_cast<char*>(source.data());
    size_t inLeft = source.size();
    char* out = output.data();
    size_t outLeft = output.size();
    size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    benchmark::DoNotOptimize(result);
    // A peer that stops early would make the ratio meaningless.
    if (result == static_cast<size_t>(-1)) {
      state.SkipWithError("iconv refused the text");
      break;
    }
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
  std::vector<std::string> texts;
  // Every text is made before any benchmark is registered. The lambdas hold references into texts,
  // and a later push_back could move the strings they point at.
  for (const DoubleBytePage& page : kDoubleBytePages) {
    texts.push_back(MakeDoubleByteText(page.firstLead, page.lastLead));
  }
  for (size_t i = 0; i < std::size(kDoubleBytePages); ++i) {
    const DoubleBytePage& page = kDoubleBytePages[i];
    const std::string& text = texts[i];
    // For 936 the suffix is 936_To_65001, which gives the names BM_Ours_936_To_65001 and
    // BM_Iconv_936_To_65001 that PrintRatio looks up below.
    std::string suffix = std::to_string(page.page) + "_To_65001";
    benchmark::RegisterBenchmark(("BM_Ours_" + suffix).c_str(), [&page, &text](benchmark::State& state) {
      RunOurs(state, text, page.page, 65001);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Iconv_" + suffix).c_str(), [&page, &text](benchmark::State& state) {
      RunIconv(state, text, page.iconvName, "UTF-8");
    })->Unit(benchmark::kMillisecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("CodeStrConvert / iconv (932 -> 65001)", "BM_Ours_932_To_65001",
                      "BM_Iconv_932_To_65001");
  reporter.PrintRatio("CodeStrConvert / iconv (65001 -> 1200)", "BM_Ours_65001_To_1200",
                      "BM_Iconv_65001_To_1200");
  for (const DoubleBytePage& page : kDoubleBytePages) {
    std::string suffix = std::to_string(page.page) + "_To_65001";
    reporter.PrintRatio("CodeStrConvert / iconv (" + std::to_string(page.page) + " -> 65001)",
                        "BM_Ours_" + suffix, "BM_Iconv_" + suffix);
  }
  benchmark::Shutdown();
  return 0;
}
