// The DirectDraw 7 object the library keeps only to wait for the display's
// vertical blank, and the measured period that lets a wait sleep through
// most of a frame before it blocks.
#pragma once

#include <cstdint>

namespace platform {
class IDirectDraw7;
}
struct D3D9BackendTable;

struct DirectDrawVBlankState {
  platform::IDirectDraw7* object;  // null without the object
  uint64_t period;  // performance-counter ticks; all bits set: not measured
  uint64_t lastBlank;  // the counter right after the last wait
};
extern DirectDrawVBlankState DirectDrawVBlank;

// Puts the DirectDraw members into the front end's table (the software
// renderer's flips wait through them too). 0.
int Graphics_D3D9_FillDirectDrawMembers(D3D9BackendTable* table);

// Releases any previous object, then makes, initialises and sets up a new
// one for the main window. 0; -1 with the library's last error set.
int DDraw7_CreateObject();
// Releases the object, if any, and forgets it. 0.
int DDraw7_ReleaseObject();
// Waits for the start of the next vertical blank; nothing without the object.
void DDraw7_WaitVBlank();
// Measures the period from runs of steady intervals, then waits once.
void DDraw7_MeasureVBlankPeriod();
// The object, or null.
void* DDraw7_GetObject();
