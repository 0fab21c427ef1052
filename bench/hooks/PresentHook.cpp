// Preloaded into the game program by the demo benchmark: every time a window
// surface is shown, one line goes to the file named by RURAZ_FRAME_LOG with the
// monotonic time, the showing thread's CPU time, 1 when the surface holds
// anything but black, and the CPU time the thread spent pacing before it (all
// times in nanoseconds). Nothing else changes.
//
// Pacing is told apart from work by the clock: waiting for a frame's deadline
// reads the monotonic clock again and again with at most a message pump or a
// sleep in between, work reads it rarely. The thread CPU time is taken at each
// reading, and every stretch between two readings that took less than a
// pump's worth of CPU time counts as pacing.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Two readings closer than this much CPU time are one step of a wait: a pump
// between two readings of a wait takes microseconds. A longer stretch is work,
// also when a wait's pump serves it.
constexpr int64_t kWaitStepNs = 50000;

using ClockGetTime = int (*)(clockid_t, timespec*);

ClockGetTime RealClock() {
  static const auto real = reinterpret_cast<ClockGetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
  return real;
}

int64_t Nanoseconds(clockid_t clock) {
  timespec now{};
  RealClock()(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Per thread: the CPU time at the last monotonic reading and the CPU time in
// wait steps since the last show.
struct Readings {
  int64_t last = -1;
  int64_t pacing = 0;
};
thread_local Readings tReadings;

void NoteReading() {
  Readings& readings = tReadings;
  const int64_t cpu = Nanoseconds(CLOCK_THREAD_CPUTIME_ID);
  if (readings.last >= 0 && cpu - readings.last <= kWaitStepNs) readings.pacing += cpu - readings.last;
  readings.last = cpu;
}

int LogFile() {
  static const int file = [] {
    const char* path = std::getenv("RURAZ_FRAME_LOG");
    return path == nullptr ? -1 : open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }();
  return file;
}

// Samples every 61st pixel: enough to tell a drawn frame from a cleared one.
bool HoldsPicture(SDL_Surface* surface) {
  if (surface == nullptr || SDL_LockSurface(surface) != 0) return false;
  bool drawn = false;
  const int bytes = surface->format->BytesPerPixel;
  for (int y = 0; y < surface->h && !drawn; y += 7) {
    const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
    for (int x = 0; x < surface->w * bytes && !drawn; x += 61) drawn = row[x] != 0;
  }
  SDL_UnlockSurface(surface);
  return drawn;
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* time) {
  const int result = RealClock()(clock, time);
  if (clock == CLOCK_MONOTONIC && LogFile() >= 0) NoteReading();
  return result;
}

extern "C" int SDL_UpdateWindowSurface(SDL_Window* window) {
  using Update = int (*)(SDL_Window*);
  static const auto real = reinterpret_cast<Update>(dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface"));
  const int64_t cpu = Nanoseconds(CLOCK_THREAD_CPUTIME_ID);
  const int64_t wall = Nanoseconds(CLOCK_MONOTONIC);
  if (LogFile() >= 0) {
    const int64_t pacing = tReadings.pacing;
    char line[128];
    const int length =
        std::snprintf(line, sizeof line, "%" PRId64 " %" PRId64 " %d %" PRId64 "\n", wall, cpu,
                      HoldsPicture(SDL_GetWindowSurface(window)) ? 1 : 0, pacing);
    if (write(LogFile(), line, static_cast<size_t>(length)) < 0) {
      // A lost line only shortens the measurement.
    }
  }
  // The show and this report belong to the frame shown, not to the next wait.
  tReadings.pacing = 0;
  tReadings.last = -1;
  return real == nullptr ? -1 : real(window);
}
