// Tracked allocation against glibc malloc/free on the same size mix, with one
// thread and with four; prints how many times slower the tracked path is.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Memory.h"
#include "bench/RatioReporter.h"

namespace {

constexpr int kBatch = 512;

struct SizeMix {
  std::vector<size_t> sizes;
  std::vector<int> freeOrder;
};

// Mostly small records, some buffers, a few large blocks; freed in a shuffled order.
const SizeMix& Mix() {
  static const SizeMix mix = [] {
    SizeMix m;
    std::mt19937 random(2024);
    for (int i = 0; i < kBatch; ++i) {
      const unsigned pick = random() % 100;
      if (pick < 80) {
        m.sizes.push_back(8 + random() % 256);
      } else if (pick < 97) {
        m.sizes.push_back(256 + random() % 16384);
      } else {
        m.sizes.push_back(65536 + random() % 262144);
      }
      m.freeOrder.push_back(i);
    }
    std::shuffle(m.freeOrder.begin(), m.freeOrder.end(), random);
    return m;
  }();
  return mix;
}

// A program always holds some blocks; without them every batch would hand the
// heaps' memory back to the system and fetch it again. They are made once and
// kept for the whole process, as a program's long-lived data is: blocks made
// per run would let each run end by returning the heaps' memory, and the next
// run would pay for faulting it in again rather than for allocating.
template <typename Alloc>
void KeepResidentBlocks(Alloc alloc) {
  static const bool kept = [&alloc] {
    for (size_t size : {size_t{64}, size_t{4096}, size_t{100000}}) alloc(size);
    return true;
  }();
  (void)kept;
}

template <typename Alloc, typename Free>
void RunBatches(benchmark::State& state, Alloc alloc, Free release) {
  const SizeMix& mix = Mix();
  KeepResidentBlocks(alloc);
  std::vector<void*> blocks(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      blocks[i] = alloc(mix.sizes[i]);
      static_cast<char*>(blocks[i])[0] = 1;
    }
    for (int index : mix.freeOrder) release(blocks[index]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Tracked(benchmark::State& state) {
  RunBatches(
      state, [](size_t size) { return TrackedAlloc(size, __FILE__, __LINE__); },
      [](void* block) { TrackedFree(block); });
}

void BM_Malloc(benchmark::State& state) {
  RunBatches(
      state, [](size_t size) { return std::malloc(size); }, [](void* block) { std::free(block); });
}

BENCHMARK(BM_Tracked)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Malloc)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const std::string threads : {"threads:1", "threads:4"}) {
    reporter.PrintRatio("tracked / malloc (" + threads + ")", "BM_Tracked/real_time/" + threads,
                        "BM_Malloc/real_time/" + threads);
  }
  // A threaded run reports wall time per batch over all threads. With every
  // call behind one lock the best four threads can do is one thread's rate,
  // four batches in four times one batch's time: the one-thread time per batch.
  reporter.PrintRatio("tracked threads:4 / serialised ideal", "BM_Tracked/real_time/threads:4",
                      "BM_Tracked/real_time/threads:1");
  benchmark::Shutdown();
  return 0;
}
