// SDL's video system under the window stand-in: started on first use, on the
// thread that first needs it, which from then on is the only thread that
// talks to SDL's windows and events.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

// Starts SDL's video once. false when no video driver works (no display).
bool EnsureVideoSystem();
// True on the thread that started the video system.
bool IsVideoThread();
// A driver without a real screen (offscreen, dummy): no window manager, no
// real pointer, no other processes to meet.
bool IsHeadlessVideo();

}  // namespace platform
