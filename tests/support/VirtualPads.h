// SDL's virtual joysticks for tests of the pads: the joystick system is
// started for the test and every virtual device is gone after it, with the
// pad stand-in told, so the next test starts from no devices.
#pragma once

#include <SDL.h>

#include "platform/user/Pads.h"

namespace virtual_pads {

inline bool Begin() { return SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0; }

// The devices attached so far are there from the start of the input system,
// as in a fresh process: once an earlier test has started the pad stand-in,
// it would report them to the new window as attached later.
inline void PresentAtStart() { platform::TakePadDeviceChange(); }

inline void End() {
  while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
  platform::XINPUT_STATE state{};
  platform::XInputGetState(0, &state);
  platform::TakePadDeviceChange();
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace virtual_pads
