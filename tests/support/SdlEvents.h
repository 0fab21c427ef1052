// Injecting SDL events into the window stand-in, for tests that drive a
// window as a user would. The next PeekMessageW on the video thread turns
// them into messages of the window.
#pragma once

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "platform/WinTypes.h"
#include "platform/user/Window.h"

namespace sdl_events {

// Tests never need a display: SDL uses its offscreen driver unless the
// environment chose another.
inline void UseHeadlessVideo() { setenv("SDL_VIDEODRIVER", "offscreen", 0); }

inline Uint32 IdOf(platform::HWND window) { return platform::GetSdlWindowId(window); }

inline void Push(SDL_Event& event) {
  event.common.timestamp = SDL_GetTicks();
  SDL_PushEvent(&event);
}

inline void Window(platform::HWND window, Uint8 kind, int data1 = 0, int data2 = 0) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = IdOf(window);
  event.window.event = kind;
  event.window.data1 = data1;
  event.window.data2 = data2;
  Push(event);
}

inline void Key(platform::HWND window, SDL_Scancode scancode, bool down, Uint16 mod = KMOD_NONE,
                bool repeat = false) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.windowID = IdOf(window);
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
  event.key.keysym.mod = mod;
  Push(event);
}

inline void Text(platform::HWND window, const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  event.text.windowID = IdOf(window);
  std::strncpy(event.text.text, utf8, sizeof(event.text.text) - 1);
  Push(event);
}

inline void MouseMotion(platform::HWND window, int x, int y, Uint32 buttons = 0) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.windowID = IdOf(window);
  event.motion.x = x;
  event.motion.y = y;
  event.motion.state = buttons;
  Push(event);
}

inline void MouseButton(platform::HWND window, Uint8 button, bool down, int x, int y) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.windowID = IdOf(window);
  event.button.button = button;
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.button.clicks = 1;
  event.button.x = x;
  event.button.y = y;
  Push(event);
}

inline void Wheel(platform::HWND window, int x, int y, bool flipped = false) {
  SDL_Event event{};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.windowID = IdOf(window);
  event.wheel.x = x;
  event.wheel.y = y;
  event.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  Push(event);
}

// kind: SDL_FINGERDOWN, SDL_FINGERMOTION or SDL_FINGERUP; x and y from 0 to 1
// across the window.
inline void Finger(platform::HWND window, Uint32 kind, SDL_FingerID id, float x, float y) {
  SDL_Event event{};
  event.type = kind;
  event.tfinger.touchId = 1;
  event.tfinger.fingerId = id;
  event.tfinger.x = x;
  event.tfinger.y = y;
  event.tfinger.pressure = 1.0f;
  event.tfinger.windowID = IdOf(window);
  Push(event);
}

inline void DisplayChanged() {
  SDL_Event event{};
  event.type = SDL_DISPLAYEVENT;
  event.display.display = 0;
  event.display.event = SDL_DISPLAYEVENT_CONNECTED;
  Push(event);
}

}  // namespace sdl_events
