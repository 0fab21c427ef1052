// Preloaded into the game program by the demo benchmark: every time a window
// surface is shown, one line goes to the file named by RURAZ_FRAME_LOG with the
// monotonic time, the showing thread's CPU time (both in nanoseconds) and 1 when
// the surface holds anything but black. Nothing else changes.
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

int64_t Nanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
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

extern "C" int SDL_UpdateWindowSurface(SDL_Window* window) {
  using Update = int (*)(SDL_Window*);
  static const auto real = reinterpret_cast<Update>(dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface"));
  const int64_t cpu = Nanoseconds(CLOCK_THREAD_CPUTIME_ID);
  const int64_t wall = Nanoseconds(CLOCK_MONOTONIC);
  if (LogFile() >= 0) {
    char line[96];
    const int length = std::snprintf(line, sizeof line, "%" PRId64 " %" PRId64 " %d\n", wall, cpu,
                                     HoldsPicture(SDL_GetWindowSurface(window)) ? 1 : 0);
    if (write(LogFile(), line, static_cast<size_t>(length)) < 0) {
      // A lost line only shortens the measurement.
    }
  }
  return real == nullptr ? -1 : real(window);
}
