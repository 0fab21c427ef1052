// Decoding a 16 MiB compressible archive member against zlib's uncompress of
// the same content, in the same run: the member as archives store it (LZ,
// then Huffman over the LZ stream) and its LZ stream alone. Prints each
// throughput and our time over zlib's.
#include "ArchiveDecode.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Archive.h"
#include "bench/RatioReporter.h"
#include "tests/fixtures/ArchiveWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 16 << 20 is 16777216 bytes.
constexpr size_t kContentBytes = size_t{16} << 20;

// Script-like text: words of a small vocabulary with numbers between them,
// from a fixed pseudo-random sequence.
Bytes MakeContent() {
  // Sixteen entries, matching the % 16 below.
  static const char* const kWords[] = {"picture",  "show",   "message",
                                       "variable", "wait",   "move",
                                       "event",    "sound",  "\xe3\x83\x9e\xe3\x83\x83\xe3\x83\x97",
                                       "if",       "else",   "loop",
                                       "call",     "common", "map",
                                       "set"};
  Bytes content;
  content.reserve(kContentBytes);
  // A fixed seed and a 32-bit linear congruential step make every run build the same bytes; bits
  // from 12 up pick the word, bits from 20 up give a number in 0..999, and zero low three bits,
  // one step in eight, end the line.
  uint32_t state = 2024;
  while (content.size() < kContentBytes) {
    state = state * 1664525u + 1013904223u;
    const std::string word = kWords[(state >> 12) % 16];
    content.insert(content.end(), word.begin(), word.end());
    const std::string number =
        " " + std::to_string((state >> 20) % 1000) + ((state & 7) == 0 ? "\r\n" : " ");
    content.insert(content.end(), number.begin(), number.end());
  }
  // The last word can overshoot, so the content is cut to exactly kContentBytes.
  content.resize(kContentBytes);
  return content;
}

// If opening or lookup fails, member stays null and BM_ArchiveMember reports an error rather than
// timing nothing.
struct Fixture {
  Bytes content = MakeContent();
  Bytes lzStream = LzEncode(content);
  Bytes huffmanStream = HuffmanEncode(lzStream);
  Bytes image;
  ArchiveState state{};
  const ArchiveFileRecord* member = nullptr;
  const uint8_t* stored = nullptr;
  uint64_t storedSize = 0;
  Bytes zlibStream;

  Fixture() {
    ArchiveWriter writer;
    writer.AddFile("data/script.txt", content, ArchiveCoding::LzHuffman);
    image = writer.Build();
    if (ArchiveOpenFromMemory(&state, image.data(), image.size(), 0, 0, nullptr, nullptr) == 0) {
      member = ArchiveLookupFile(&state, "data/script.txt", nullptr);
    }
    if (member != nullptr) {
      // The member's stored bytes are found from the image start, the data area offset and the
      // member's own offset.
      stored = state.image + state.header.dataAreaOffset + member->dataOffset;
      storedSize = ArchiveStoredSize(&state, member);
    }
    // compress2 writes the real length into bound, which then trims the buffer from its worst-case
    // size.
    uLongf bound = compressBound(content.size());
    zlibStream.resize(bound);
    compress2(zlibStream.data(), &bound, content.data(), content.size(), Z_DEFAULT_COMPRESSION);
    zlibStream.resize(bound);
  }
};

// One fixture per process, built on first use; main calls it before running so construction is
// never timed.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Runs one decode per iteration into a block of the expected size, then
// checks the last result and counts the bytes produced.
template <typename Decode>
void Measure(benchmark::State& state, const Bytes& expected, Decode decode) {
  // out is reused each iteration; only the final bytes are compared, but ok gathers every
  // iteration's success.
  Bytes out(expected.size());
  bool ok = true;
  for (auto _ : state) {
    ok = decode(out) && ok;
    benchmark::DoNotOptimize(out.data());
  }
  if (!ok || out != expected) state.SkipWithError("decoded bytes differ from the input");
  // Throughput counts decoded output bytes, iterations times expected size, not input bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(expected.size()));
}

void BM_ArchiveMember(benchmark::State& state) {
  Fixture& fixture = Shared();
  Measure(state, fixture.content, [&](Bytes& out) {
    return fixture.member != nullptr &&
           ArchiveDecodeFile(&fixture.state, fixture.member, fixture.stored, fixture.storedSize,
                             out.data(), out.size()) == 0;
  });
}
BENCHMARK(BM_ArchiveMember)->Unit(benchmark::kMillisecond);

void BM_LzAlone(benchmark::State& state) {
  Fixture& fixture = Shared();
  Measure(state, fixture.content, [&](Bytes& out) {
    return LzDecode(fixture.lzStream.data(), fixture.lzStream.size(), out.data(), out.size()) >= 0;
  });
}
BENCHMARK(BM_LzAlone)->Unit(benchmark::kMillisecond);

void BM_HuffmanAlone(benchmark::State& state) {
  Fixture& fixture = Shared();
  // The Huffman benchmark's output is the LZ stream, so that is what it is checked against.
  Measure(state, fixture.lzStream, [&](Bytes& out) {
    return HuffmanDecode(fixture.huffmanStream.data(), fixture.huffmanStream.size(), out.data(),
                         out.size()) >= 0;
  });
}
BENCHMARK(BM_HuffmanAlone)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompress(benchmark::State& state) {
  Fixture& fixture = Shared();
  Measure(state, fixture.content, [&](Bytes& out) {
    uLongf length = out.size();
    return uncompress(out.data(), &length, fixture.zlibStream.data(), fixture.zlibStream.size()) ==
           Z_OK;
  });
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Fixture& fixture = Shared();
  // The stored sizes are printed once before timing, so the ratios can be read alongside
  // compression.
  std::printf("content %zu bytes: archive member %llu stored bytes, LZ stream %zu, zlib %zu\n",
              kContentBytes, static_cast<unsigned long long>(fixture.storedSize),
              fixture.lzStream.size(), fixture.zlibStream.size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("archive member (LZ + Huffman) / zlib uncompress", "BM_ArchiveMember",
                      "BM_ZlibUncompress");
  reporter.PrintRatio("LZ alone / zlib uncompress", "BM_LzAlone", "BM_ZlibUncompress");
  reporter.PrintRatio("Huffman alone (of the LZ stream) / zlib uncompress", "BM_HuffmanAlone",
                      "BM_ZlibUncompress");
  benchmark::Shutdown();
  return 0;
}
