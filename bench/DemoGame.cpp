// The demo game in the game program, on the software renderer at 640 x 480.
// Start-up: from starting the program to the first frame that shows a
// picture, against reading the same game files with `cat`. Frames: the demo
// played through by its autopilot; each frame's work is the main thread's CPU
// time from one shown frame to the next less what it spent pacing (waiting
// for the frame's deadline, asleep or spinning on the clock, is not work).
// The busiest second (the 60 frames in a row with the highest median) gives
// the median frame time, printed beside the 16.7 ms budget.
// A hook library preloaded into the program reports every shown frame with
// the CPU time its pacing took.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/RatioReporter.h"
#include "demo/DemoGame.h"

namespace {

namespace fs = std::filesystem;

constexpr double kBudgetMs = 1000.0 / 60.0;
constexpr size_t kBusyWindow = 60;

struct FrameLine {
  int64_t wall = 0;
  int64_t cpu = 0;
  int drawn = 0;
  int64_t pacing = 0;  // CPU time spent pacing before this frame was shown
};

int64_t MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::vector<FrameLine> ReadFrames(const fs::path& path) {
  std::vector<FrameLine> frames;
  std::ifstream file(path);
  FrameLine line;
  while (file >> line.wall >> line.cpu >> line.drawn >> line.pacing) frames.push_back(line);
  return frames;
}

fs::path WriteGame(bool autopilot) {
  const fs::path folder = fs::temp_directory_path() /
                          ("ruraz-bench-demo-" + std::to_string(getpid()) + (autopilot ? "-auto" : ""));
  fs::remove_all(folder);
  DemoGameOptions options;
  options.autopilot = autopilot;
  if (!WriteDemoGame(folder.string(), options)) return {};
  fs::create_symlink(GAME_PROGRAM, folder / "Game");
  std::ofstream(folder / "Game.ini") << "[DEFAULT]\nSoftModeFlag=1\nWindowModeFlag=1\n";
  return folder;
}

pid_t StartGame(const fs::path& folder, const fs::path& frameLog) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(120);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("LD_PRELOAD", PRESENT_HOOK, 1);
    setenv("RURAZ_FRAME_LOG", frameLog.c_str(), 1);
    execl("./Game", "./Game", static_cast<char*>(nullptr));
    _exit(121);
  }
  return child;
}

void StopGame(pid_t child) {
  kill(child, SIGTERM);
  for (int i = 0; i < 200 && waitpid(child, nullptr, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

void BM_Ours_StartUpToFirstFrame(benchmark::State& state) {
  const fs::path folder = WriteGame(false);
  const fs::path frameLog = folder / "frames.txt";
  for (auto _ : state) {
    fs::remove(frameLog);
    const int64_t start = MonotonicNow();
    const pid_t child = StartGame(folder, frameLog);
    int64_t firstFrame = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (firstFrame == 0 && std::chrono::steady_clock::now() < deadline &&
           waitpid(child, nullptr, WNOHANG) == 0) {
      for (const FrameLine& line : ReadFrames(frameLog)) {
        if (line.drawn != 0) {
          firstFrame = line.wall;
          break;
        }
      }
      if (firstFrame == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    StopGame(child);
    if (firstFrame == 0) {
      state.SkipWithError("the program showed no drawn frame");
      break;
    }
    state.SetIterationTime(static_cast<double>(firstFrame - start) / 1e9);
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_Ours_StartUpToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Cat_GameFiles(benchmark::State& state) {
  const fs::path folder = WriteGame(false);
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(entry.path().string());
  }
  std::vector<char*> arguments{const_cast<char*>("cat")};
  for (std::string& file : files) arguments.push_back(file.data());
  arguments.push_back(nullptr);
  for (auto _ : state) {
    const int64_t start = MonotonicNow();
    const pid_t child = fork();
    if (child == 0) {
      if (freopen("/dev/null", "w", stdout) == nullptr) _exit(122);
      execvp("cat", arguments.data());
      _exit(121);
    }
    waitpid(child, nullptr, 0);
    state.SetIterationTime(static_cast<double>(MonotonicNow() - start) / 1e9);
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_Cat_GameFiles)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_Ours_BusiestDemoSecond(benchmark::State& state) {
  const fs::path folder = WriteGame(true);
  const fs::path frameLog = folder / "frames.txt";
  for (auto _ : state) {
    fs::remove(frameLog);
    const pid_t child = StartGame(folder, frameLog);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(400);
    while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    StopGame(child);
    const std::vector<FrameLine> frames = ReadFrames(frameLog);
    std::vector<double> work;  // milliseconds per frame
    int64_t pacing = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
      const int64_t spent = frames[i].cpu - frames[i - 1].cpu;
      const int64_t paced = std::min(frames[i].pacing, spent);
      pacing += paced;
      work.push_back(static_cast<double>(spent - paced) / 1e6);
    }
    if (work.size() < kBusyWindow) {
      state.SkipWithError("the demo showed too few frames");
      break;
    }
    // The busiest second: the 60 frames in a row with the highest median, so
    // that a single frame that loads files does not make a quiet second busy.
    size_t busiest = 0;
    double busiestMedian = -1.0;
    for (size_t first = 0; first + kBusyWindow <= work.size(); ++first) {
      const double median = Median({work.begin() + static_cast<long>(first),
                                    work.begin() + static_cast<long>(first + kBusyWindow)});
      if (median > busiestMedian) {
        busiestMedian = median;
        busiest = first;
      }
    }
    state.SetIterationTime(busiestMedian / 1e3);
    state.counters["frames"] = static_cast<double>(work.size());
    state.counters["all_median_ms"] = Median(work);
    state.counters["busiest_median_ms"] = busiestMedian;
    state.counters["busiest_from_frame"] = static_cast<double>(busiest + 1);
    state.counters["pacing_ms_per_frame"] = static_cast<double>(pacing) / 1e6 / static_cast<double>(work.size());
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_Ours_BusiestDemoSecond)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("start-up to first frame over cat of the game files",
                      "BM_Ours_StartUpToFirstFrame/iterations:5/manual_time",
                      "BM_Cat_GameFiles/iterations:5/manual_time");
  const double busiest = reporter.TimeOf("BM_Ours_BusiestDemoSecond/iterations:1/manual_time");
  if (busiest >= 0) {
    std::printf("busiest demo second, median frame over the 16.7 ms budget: %.3f\n",
                busiest / kBudgetMs);
  }
  benchmark::Shutdown();
  return 0;
}
