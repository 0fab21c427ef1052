// A save of 100,000 variables and 10,000 strings written to disk and read
// back into a snapshot, against glibc stdio writing and reading as many
// bytes in one call each. Prints both times and ours over the peer's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "game/data/SaveDataStore.h"
#include "game/shell/RuntimeGlobals.h"
#include "platform/MessageBox.h"
#include "tests/doubles/CallLog.h"
#include "tests/support/InterpreterHarness.h"

namespace {

// These lengths size variable block 0 and the string variables in Game(), so together they fix how
// much each save holds.
constexpr int kVariables = 100000;
constexpr int kStrings = 10000;
const std::string kName = "Save/Bench.sav";

// Each process gets its own folder, named with its id, so runs side by side do not share files;
// main removes the folder at the end.
std::filesystem::path& Folder() {
  static std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("save-bench-" + std::to_string(::getpid()));
  return folder;
}

// Builds the harness and fills the variables once, on the first call. Each benchmark and SaveBytes
// calls this first, so the state exists before any save. Every message box is answered with IDOK,
// so none waits for input.
InterpreterHarness& Game() {
  static InterpreterHarness* harness = [] {
    platform::SetMessageBoxHook([](const platform::MessageBoxRecord&) { return platform::IDOK; });
    auto* made = new InterpreterHarness(Folder().string());
    // The trailing slash lets later code append kName directly, giving Folder()/Save/Bench.sav.
    GameFolder = Folder().string() + "/";
    gVariables.variableBlocks[0].assign(kVariables, 0);
    // Block 0 holds i * 7, that is 0, 7, 14 and so on, up to 699,993 at i = 99,999.
    for (int i = 0; i < kVariables; ++i) gVariables.variableBlocks[0][static_cast<size_t>(i)] = i * 7;
    gVariables.stringVariables.assign(kStrings, std::string());
    for (int i = 0; i < kStrings; ++i) {
      gVariables.stringVariables[static_cast<size_t>(i)] = "string variable " + std::to_string(i);
    }
    return made;
  }();
  return *harness;
}

// The size of our save file, from one save made outside any timing: the peer
// writes as many bytes, whichever case runs first or alone.
size_t SaveBytes() {
  // Computed once. A failed save or an unreadable size gives 0, which BM_StdioWriteAndRead takes
  // as the sign to skip.
  static const size_t bytes = [] {
    Game();
    // The store is emptied before and after this save, so the measuring save leaves nothing behind
    // for the timed cases.
    gSaveStore = SaveDataStore();
    std::error_code error;
    if (!SaveGame(0, kName)) return size_t{0};
    const auto size = std::filesystem::file_size(GameFolder + kName, error);
    gSaveStore = SaveDataStore();
    ClearRecordedCalls();
    return error ? size_t{0} : static_cast<size_t>(size);
  }();
  return bytes;
}

void BM_WriteAndReadSave(benchmark::State& state) {
  Game();
  for (auto _ : state) {
    // The store is emptied before each save and again before each read, so no iteration starts
    // from what the last one left.
    gSaveStore = SaveDataStore();
    if (!SaveGame(0, kName)) state.SkipWithError("save failed");
    gSaveStore = SaveDataStore();
    if (!gSaveStore.ReadSaveFile(0, false, false, kName)) state.SkipWithError("read failed");
  }
  ClearRecordedCalls();
}
BENCHMARK(BM_WriteAndReadSave)->Unit(benchmark::kMillisecond);

void BM_StdioWriteAndRead(benchmark::State& state) {
  // SaveBytes calls Game(), which sets GameFolder, so the peer's path below is built only after
  // GameFolder is set.
  const size_t bytes = SaveBytes();
  if (bytes == 0) {
    state.SkipWithError("no save to measure against");
    return;
  }
  // The content is one fixed byte; only the byte count is matched to our save.
  std::vector<char> data(bytes, 'x');
  std::vector<char> back(bytes);
  const std::string peer = GameFolder + "Save/Peer.sav";
  for (auto _ : state) {
    FILE* out = std::fopen(peer.c_str(), "wb");
    if (out == nullptr) {
      state.SkipWithError("the peer's file was not made");
      break;
    }
    const bool written = std::fwrite(data.data(), 1, bytes, out) == bytes;
    // The file is closed before it is reopened, so the read sees everything fwrite handed to
    // stdio.
    std::fclose(out);
    FILE* in = written ? std::fopen(peer.c_str(), "rb") : nullptr;
    if (in == nullptr) {
      state.SkipWithError("the peer's file was not written");
      break;
    }
    const bool read = std::fread(back.data(), 1, bytes, in) == bytes;
    std::fclose(in);
    if (!read) {
      state.SkipWithError("short read");
      break;
    }
    benchmark::DoNotOptimize(back.data());
  }
  // Each iteration moves the bytes out and back; this counts them once per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_StdioWriteAndRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Neither benchmark takes arguments, so these names match the registered functions. A filter
  // that leaves one out makes PrintRatio print nothing.
  reporter.PrintRatio("save of 100,000 variables and 10,000 strings, ours / stdio",
                      "BM_WriteAndReadSave", "BM_StdioWriteAndRead");
  benchmark::Shutdown();
  std::error_code ignored;
  // A failure to remove the folder lands in the error code and is ignored rather than thrown.
  std::filesystem::remove_all(Folder(), ignored);
  return 0;
}
