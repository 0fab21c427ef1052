// The picture list against the standard library on the same slots:
// - lookups of 10,000 random numbers in a list of 10,000 pictures through the
//   bucket keys, against std::lower_bound;
// - the frame update removing 5,000 hidden pictures scattered in runs among
//   10,000, against the same per-slot update followed by std::erase_if.
// Prints each time and ours over the peer's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/RatioReporter.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureUpdate.h"
#include "game/shell/GameRecords.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/RecordingGraphics.h"

namespace {

constexpr int32_t kSlots = 10000;

// Numbers 0, 3, 6, ...; every other slot hidden in random runs when asked.
PictureList MakeList(bool hideHalf) {
  PictureList list;
  list.slots.resize(kSlots);
  std::vector<uint8_t> hidden(kSlots, 0);
  std::fill(hidden.begin(), hidden.begin() + kSlots / 2, 1);
  std::mt19937 random(118);
  std::shuffle(hidden.begin(), hidden.end(), random);
  for (int32_t i = 0; i < kSlots; ++i) {
    list.slots[static_cast<size_t>(i)].number = i * 3;
    list.slots[static_cast<size_t>(i)].hidden = hideHalf ? hidden[static_cast<size_t>(i)] : 0;
  }
  RebuildPictureIndex(list);
  return list;
}

std::vector<int32_t> Lookups() {
  std::vector<int32_t> numbers(kSlots);
  std::mt19937 random(3);
  for (int32_t& number : numbers) number = static_cast<int32_t>(random() % (kSlots * 3 + 10));
  return numbers;
}

RecordingGraphics& Port() {
  static RecordingGraphics port;
  return port;
}

void BM_FindPictureIndex(benchmark::State& state) {
  Port();
  const PictureList list = MakeList(false);
  const std::vector<int32_t> numbers = Lookups();
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t number : numbers) sum += FindPictureIndex(list, number);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kSlots);
}
BENCHMARK(BM_FindPictureIndex)->Unit(benchmark::kMicrosecond);

void BM_LowerBound(benchmark::State& state) {
  Port();
  const PictureList list = MakeList(false);
  const std::vector<int32_t> numbers = Lookups();
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t number : numbers) {
      sum += std::lower_bound(
                 list.slots.begin(), list.slots.end(), number,
                 [](const PictureSlot& slot, int32_t wanted) { return slot.number < wanted; }) -
             list.slots.begin();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kSlots);
}
BENCHMARK(BM_LowerBound)->Unit(benchmark::kMicrosecond);

// The live list made anew before each pass; the recorded calls are dropped
// outside the timing.
void Prepare(benchmark::State& state, const PictureList& made) {
  state.PauseTiming();
  ClearRecordedCalls();
  Port().ClearLines();
  gPictures = made;
  state.ResumeTiming();
}

void BM_UpdatePictures(benchmark::State& state) {
  Port();
  const PictureList made = MakeList(true);
  for (auto _ : state) {
    Prepare(state, made);
    UpdatePictures();
    if (gPictures.slots.size() != kSlots / 2) state.SkipWithError("wrong slots removed");
  }
}
BENCHMARK(BM_UpdatePictures)->Unit(benchmark::kMillisecond);

void BM_UpdateThenEraseIf(benchmark::State& state) {
  Port();
  const PictureList made = MakeList(true);
  for (auto _ : state) {
    Prepare(state, made);
    for (PictureSlot& slot : gPictures.slots) UpdatePictureSlot(slot);
    std::erase_if(gPictures.slots, [](const PictureSlot& slot) {
      return slot.hidden != 0 && slot.delayInts.empty();
    });
    RebuildPictureIndex(gPictures);
    if (gPictures.slots.size() != kSlots / 2) state.SkipWithError("wrong slots removed");
  }
}
BENCHMARK(BM_UpdateThenEraseIf)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("10,000 lookups, keys / std::lower_bound", "BM_FindPictureIndex",
                      "BM_LowerBound");
  reporter.PrintRatio("update removing 5,000 of 10,000, ours / std::erase_if", "BM_UpdatePictures",
                      "BM_UpdateThenEraseIf");
  benchmark::Shutdown();
  gPictures = PictureList();
  return 0;
}
