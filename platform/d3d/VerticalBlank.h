// Vertical blanks of the stand-in displays, on the platform clock (the
// performance counter). Blanks fall at whole periods of the refresh rate
// from the clock's start, or follow the device profile's interval pattern.
// The Direct3D 11 outputs and the DirectDraw object wait on them.
#pragma once

#include <cstdint>

namespace platform {

// The refresh rate of display `index` (SDL's, or the tests' fake one); 60
// when it is not known.
int DisplayRefreshRate(int index);
// The first blank strictly after `afterTicks` (performance-counter ticks),
// at `refreshRate` Hz (60 when not above 0) unless the profile gives a pattern.
uint64_t NextVerticalBlank(int refreshRate, uint64_t afterTicks);
// Blocks until the next blank. A thread whose sleeps advance the tests'
// frozen clock advances it to the blank instead.
void WaitForVerticalBlank(int refreshRate);

}  // namespace platform
