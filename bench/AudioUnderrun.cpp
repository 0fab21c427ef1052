// Sound on a busy machine, through the shared-mode output into SDL's disk
// driver while 2 x nproc threads spin. A looping stream sound plays in the
// left channel for the whole run while a short effect is played in the right
// channel every quarter of a second or so. The latency of each play is the
// frames between the one the device was taking at PlaySoundHandle and the
// first frame of the effect in the file (frames of sound time, so a driver
// that runs fast does not shorten them; counted from the last whole callback
// of the device, so up to one callback's frames more than the true figure).
// The loop never holds a silent frame, so every run of silent left frames
// between its first and its last sound is a device underrun. Also counted:
// the play thread's wake-ups against the device's callbacks. Goals: median
// and last-second latency at most 30 ms, no gap, at most two wake-ups per
// device callback.
//
//   bench_AudioUnderrun [--seconds N] [--busy N] [--no-priority]
//
// --no-priority drops the right to raise thread priorities first, so the run
// shows what a player without that right hears.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Handle.h"
#include "bench/BusyThreads.h"
#include "platform/audio/AudioEngine.h"
#include "Sound/SoundLoad.h"
#include "Sound/SoundOutput.h"
#include "Sound/SoundPlay.h"
#include "Sound/SoundSystem.h"
#include "Window/WindowSettings.h"
#include "tests/fixtures/SoundWriters.h"

namespace {

constexpr int kRate = 44100;

// Two seconds that never pass through 0 on the left and are silent on the
// right: a square wave with a little ramp, so a loop seam is heard as sound too.
std::vector<uint8_t> LoudLoop() {
  std::vector<int32_t> samples;
  for (int i = 0; i < kRate * 2; ++i) {
    const int level = 3000 + (i * 37) % 2000;
    const int sign = (i / 100) % 2 == 0 ? 1 : -1;
    samples.push_back(sign * level);
    samples.push_back(0);
  }
  WaveFileSpec spec;
  spec.data = PackSamples(samples, 2);
  return WriteWaveFile(spec);
}

// 50 ms of a square wave that never passes through 0, on the right only.
std::vector<uint8_t> ShortEffect() {
  std::vector<int32_t> samples;
  for (int i = 0; i < kRate / 20; ++i) {
    const int sign = (i / 50) % 2 == 0 ? 1 : -1;
    samples.push_back(0);
    samples.push_back(-sign * 8000);
  }
  WaveFileSpec spec;
  spec.data = PackSamples(samples, 2);
  return WriteWaveFile(spec);
}

// The frame of the output the device is taking now: the device's periods so
// far, counted as they end.
uint64_t DeviceFrame() {
  return platform::AudioEngineCallbackCount() * platform::AudioEngineCallbackFrames();
}

// Clears CAP_SYS_NICE from this thread's effective set; threads made later
// inherit that.
bool DropPriorityRight() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

struct Gaps {
  int count = 0;
  uint64_t frames = 0;
  uint64_t longest = 0;
  uint64_t heard = 0;  // frames from the first sound to the last
  std::vector<double> starts;  // seconds into the sound, the first few
};

// The output as written: frames of float stereo.
class Heard {
 public:
  explicit Heard(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  size_t Frames() const { return bytes_.size() / 8; }
  // Channel 0 is the left, 1 the right.
  bool Silent(size_t frame, int channel) const {
    float value;
    std::memcpy(&value, bytes_.data() + frame * 8 + size_t(channel) * 4, 4);
    return value == 0.0f;
  }
  // The first frame of sound in the channel from `from` on; Frames() when none.
  size_t FirstSound(size_t from, int channel) const {
    while (from < Frames() && Silent(from, channel)) ++from;
    return from;
  }

 private:
  std::vector<char> bytes_;
};

// Gaps of the left channel's sound that starts at or after `from`.
Gaps CountGaps(const Heard& heard, size_t from) {
  const size_t frames = heard.Frames();
  auto silent = [&](size_t frame) { return heard.Silent(frame, 0); };
  size_t first = heard.FirstSound(from, 0);
  size_t last = frames;
  while (last > first && silent(last - 1)) --last;
  Gaps gaps;
  gaps.heard = last - first;
  for (size_t frame = first; frame < last;) {
    if (!silent(frame)) {
      ++frame;
      continue;
    }
    size_t end = frame;
    while (end < last && silent(end)) ++end;
    ++gaps.count;
    if (gaps.starts.size() < 5) gaps.starts.push_back(static_cast<double>(frame - first) / kRate);
    gaps.frames += end - frame;
    gaps.longest = std::max<uint64_t>(gaps.longest, end - frame);
    frame = end;
  }
  return gaps;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

struct Play {
  uint64_t frame;  // the device's frame at the play
  double at;       // seconds into the run
};

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20;
  int busy = 2 * static_cast<int>(std::thread::hardware_concurrency());
  bool noPriority = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (argument == "--busy" && i + 1 < argc) {
      busy = std::atoi(argv[++i]);
    } else if (argument == "--no-priority") {
      noPriority = true;
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--busy N] [--no-priority]\n", argv[0]);
      return 2;
    }
  }
  if (noPriority && !DropPriorityRight()) {
    std::fprintf(stderr, "could not drop the right to raise priorities\n");
    return 1;
  }
  const std::string file =
      (std::filesystem::temp_directory_path() / ("audio-underrun-" + std::to_string(getpid()) + ".raw")).string();
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  WindowSettings.logicalProcessors = static_cast<int>(std::thread::hardware_concurrency());
  if (StartSoundSystem() != 0) {
    std::fprintf(stderr, "the sound system did not start\n");
    return 1;
  }
  const std::vector<uint8_t> effectFile = ShortEffect();
  const int effect = LoadSoundHandleFromMemImage(effectFile.data(), static_cast<int>(effectFile.size()), 1, -1);
  const std::vector<uint8_t> loop = LoudLoop();
  SetSoundDataStorageType(SoundStorageCompressed);
  const int sound = LoadSoundHandleFromMemImage(loop.data(), static_cast<int>(loop.size()), 1, -1);
  if (sound == -1 || effect == -1) {
    std::fprintf(stderr, "the sounds did not load\n");
    return 1;
  }

  BusyThreads spinners(busy);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const uint64_t loopFrame = DeviceFrame();
  PlaySoundHandle(sound, SoundPlayLoop, 1);
  const auto start = std::chrono::steady_clock::now();
  const uint64_t turnsBefore = gSoundOutputState.playThreadTurns.load();
  const uint64_t callbacksBefore = platform::AudioEngineCallbackCount();
  std::vector<Play> plays;
  auto elapsed = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (int i = 0;; ++i) {
    // At a different phase of the device each time.
    std::this_thread::sleep_for(std::chrono::milliseconds(250 + (i * 7) % 60));
    if (elapsed() >= seconds) break;
    plays.push_back({DeviceFrame(), elapsed()});
    PlaySoundHandle(effect, SoundPlayBack, 1);
  }
  const double ran = elapsed();
  const uint64_t turns = gSoundOutputState.playThreadTurns.load() - turnsBefore;
  const uint64_t callbacks = platform::AudioEngineCallbackCount() - callbacksBefore;
  // The last play is heard before the loop stops.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string load = LoadAverage();
  StopSoundHandle(sound, 0);
  spinners.Stop();
  FreeHandle(sound, 0, nullptr);
  FreeHandle(effect, 0, nullptr);
  ShutdownSoundSystem();

  const Heard heard(file);
  std::filesystem::remove(file);
  std::vector<double> latencies;
  std::vector<double> lastSecond;
  for (const Play& play : plays) {
    const size_t first = heard.FirstSound(play.frame, 1);
    if (first >= heard.Frames()) continue;
    const double latency = 1000.0 * static_cast<double>(first - play.frame) / kRate;
    latencies.push_back(latency);
    if (play.at >= ran - 1.0) lastSecond.push_back(latency);
  }
  std::sort(latencies.begin(), latencies.end());
  std::sort(lastSecond.begin(), lastSecond.end());
  const Gaps gaps = CountGaps(heard, loopFrame);
  std::printf("%d s of a looping stream, %d busy threads on %u cores, load %s%s\n", seconds, busy,
              std::thread::hardware_concurrency(), load.c_str(), noPriority ? ", priorities refused" : "");
  if (latencies.size() != plays.size()) {
    std::printf("%zu of %zu plays unheard\n", plays.size() - latencies.size(), plays.size());
  }
  if (!latencies.empty()) {
    std::printf("latency of %zu plays (PlaySoundHandle to the first frame of sound): median %.1f ms, p99 %.1f ms, "
                "max %.1f ms; last second's max %.1f ms (goal <= 30)\n",
                latencies.size(), Percentile(latencies, 0.5), Percentile(latencies, 0.99), latencies.back(),
                lastSecond.empty() ? 0.0 : lastSecond.back());
  }
  std::printf("heard %.2f s of the loop; silent gaps: %d (goal 0), total %llu frames (%.1f ms), longest %llu frames\n",
              static_cast<double>(gaps.heard) / kRate, gaps.count, static_cast<unsigned long long>(gaps.frames),
              1000.0 * static_cast<double>(gaps.frames) / kRate, static_cast<unsigned long long>(gaps.longest));
  for (const double gapStart : gaps.starts) std::printf("gap at %.3f s\n", gapStart);
  std::printf("play thread: %.0f wake-ups a second for %.0f device callbacks a second (goal <= 2 x)\n",
              static_cast<double>(turns) / ran, static_cast<double>(callbacks) / ran);
  return 0;
}
