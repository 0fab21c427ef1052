#include "platform/user/VideoSystem.h"

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/EndSignals.h"
#include "platform/Threads.h"

namespace platform {
namespace {

std::mutex gStartLock;
std::atomic<bool> gStarted{false};
std::atomic<bool> gFailed{false};
std::atomic<DWORD> gVideoThread{0};

bool IsHeadlessDriver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
         std::strcmp(driver, "dummy") == 0;
}

}  // namespace

bool EnsureVideoSystem() {
  if (gStarted) return true;
  std::lock_guard<std::mutex> hold(gStartLock);
  if (gStarted) return true;
  if (gFailed) return false;
  // The library decides itself when to close and what a lost focus does.
  // SIGINT and SIGTERM reach the windows as a request to close through the
  // stand-in's own handlers, which also end a program held by a message box.
  WatchEndSignals();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // A window's surface is plain memory the stand-in draws into, not a GL context.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The desktop input method draws its candidates (SDL reports none), and
  // compositions of any length come through.
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  std::string failure;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    failure = SDL_GetError();
  } else if (IsHeadlessDriver() && SDL_GetHint(SDL_HINT_VIDEODRIVER) == nullptr) {
    // Without a display SDL falls back to a driver without a screen: a game
    // no one can see would run on. Only a caller that names such a driver
    // (the tests) gets one.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    failure = "no video driver found a screen";
  }
  if (!failure.empty()) {
    // Nothing can be shown: the one place left to say why is the terminal.
    std::fprintf(stderr, "%s: no display could be opened (%s)\n", program_invocation_short_name,
                 failure.c_str());
    gFailed = true;
    return false;
  }
  SDL_StartTextInput();
  gVideoThread = GetCurrentThreadId();
  gStarted = true;
  return true;
}

bool IsVideoThread() { return gStarted && gVideoThread == GetCurrentThreadId(); }

bool IsHeadlessVideo() { return !gStarted || IsHeadlessDriver(); }

}  // namespace platform
