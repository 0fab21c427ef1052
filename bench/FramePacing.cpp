// The frame loop's fast path on the real clock: 600 frames paced to 16,650 µs
// against an absolute-deadline clock_nanosleep loop at the same period, in the
// same run (mean and p99 spacing of the frame starts, and their ratio, and
// the processor time each frame's pacing takes). And one pass of the message
// pump with no message against a bare SDL pump.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Main/Windows/MessagePump.h"
#include "bench/RatioReporter.h"
#include "game/map/MapState.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/FrameLoop.h"
#include "game/shell/GameRecords.h"
#include "game/shell/SceneRoot.h"
#include "tests/doubles/RecordingGraphics.h"

namespace {

constexpr int kFrames = 600;
constexpr int64_t kPeriodNs = 16650000;

struct Spacing {
  double meanUs = 0;
  double p99Us = 0;
};

Spacing SpacingOf(const std::vector<int64_t>& startsNs) {
  std::vector<double> gaps;
  for (size_t i = 1; i < startsNs.size(); ++i) {
    gaps.push_back(static_cast<double>(startsNs[i] - startsNs[i - 1]) / 1000.0);
  }
  Spacing spacing;
  if (gaps.empty()) return spacing;
  for (double gap : gaps) spacing.meanUs += gap;
  spacing.meanUs /= static_cast<double>(gaps.size());
  std::sort(gaps.begin(), gaps.end());
  spacing.p99Us = gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
  return spacing;
}

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The loop's pump: keeps the measured rate on the fast path, notes each
// frame's start and ends after the frames.
std::vector<int64_t> gFrameStarts;
SceneRoot* gRoot = nullptr;
int gLastFrame = -2;

int BenchPump() {
  const int frame = gScreenState.frameLoopValue;
  if (frame >= kFrames - 1) return -1;
  if (frame != gLastFrame) {
    gLastFrame = frame;
    gFrameStarts.push_back(gRoot->timing.frameStartTime * 1000);
    gScreenState.frameRateValue = 60;
  }
  return 0;
}

Spacing gOurs, gPeer;
double gOursCpuUs = 0, gPeerCpuUs = 0;

int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void BM_FrameLoopFastPath(benchmark::State& state) {
  RecordingGraphics graphics;
  SceneRoot root;
  gRoot = &root;
  gFrameLoopCalls = {&BenchPump, &PacedWaitMilliseconds};
  // A map is in place: the frames pace, they do not transfer to a start map.
  gMapState.mapId = 0;
  int64_t cpu = 0;
  for (auto _ : state) {
    const int64_t cpuBefore = ThreadCpuNs();
    gFrameStarts.clear();
    gLastFrame = -2;
    gSystemState.SceneMode = 1;
    gScreenState.frameLoopValue = -1;
    RunFrameLoop(root);
    cpu += ThreadCpuNs() - cpuBefore;
    graphics.ClearLines();
  }
  // The first start is the scene root's initial stamp.
  gFrameStarts.erase(gFrameStarts.begin(), gFrameStarts.begin() + std::min<size_t>(2, gFrameStarts.size()));
  gOurs = SpacingOf(gFrameStarts);
  state.counters["mean_us"] = gOurs.meanUs;
  state.counters["p99_us"] = gOurs.p99Us;
  gOursCpuUs = static_cast<double>(cpu) / 1000.0 / kFrames;
  state.counters["cpu_us_per_frame"] = gOursCpuUs;
  state.counters["sleep_margin_us"] = static_cast<double>(SleepMarginUs());
}
BENCHMARK(BM_FrameLoopFastPath)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClockNanosleepPeer(benchmark::State& state) {
  std::vector<int64_t> starts;
  int64_t cpu = 0;
  for (auto _ : state) {
    const int64_t cpuBefore = ThreadCpuNs();
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    for (int frame = 0; frame < kFrames; ++frame) {
      starts.push_back(MonotonicNs());
      deadline.tv_nsec += kPeriodNs;
      while (deadline.tv_nsec >= 1000000000) {
        deadline.tv_nsec -= 1000000000;
        ++deadline.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    }
    cpu += ThreadCpuNs() - cpuBefore;
  }
  gPeer = SpacingOf(starts);
  gPeerCpuUs = static_cast<double>(cpu) / 1000.0 / kFrames;
  state.counters["cpu_us_per_frame"] = gPeerCpuUs;
  state.counters["mean_us"] = gPeer.meanUs;
  state.counters["p99_us"] = gPeer.p99Us;
}
BENCHMARK(BM_ClockNanosleepPeer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PumpMessagesIdle(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(PumpMessages());
}
BENCHMARK(BM_PumpMessagesIdle);

void BM_SdlPumpPeer(benchmark::State& state) {
  SDL_Event event;
  for (auto _ : state) {
    SDL_PumpEvents();
    while (SDL_PollEvent(&event) != 0) {
    }
  }
}
BENCHMARK(BM_SdlPumpPeer);

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  SDL_Init(SDL_INIT_VIDEO);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (gOurs.meanUs > 0 && gPeer.meanUs > 0) {
    std::printf("frame spacing mean: ours %.1f us, peer %.1f us, ratio %.3f\n", gOurs.meanUs,
                gPeer.meanUs, gOurs.meanUs / gPeer.meanUs);
    std::printf("frame spacing p99: ours %.1f us, peer %.1f us, ratio %.3f\n", gOurs.p99Us,
                gPeer.p99Us, gOurs.p99Us / gPeer.p99Us);
    std::printf("pacing processor time per frame: ours %.1f us, peer %.1f us\n", gOursCpuUs,
                gPeerCpuUs);
  }
  reporter.PrintRatio("pump with no message over SDL's", "BM_PumpMessagesIdle",
                      "BM_SdlPumpPeer");
  SDL_Quit();
  benchmark::Shutdown();
  return 0;
}
