// The graphics front end's state queries, as the window layer reads them.
#pragma once

struct DisplayModeRecord;

// The effective full-screen resolution mode (0 to 3).
int GetFullScreenScalingMode();
// 1 when the window is full screen and the full-screen resolution mode is not 0.
int IsFullScreenScaled();
// The current screen width, height and colour depth; null pointers are skipped. 0.
int GetScreenSizeAndDepth(int* width, int* height, int* depth);
// The size set by the graph-mode call; 640 x 480 when none was set. 0.
int GetScreenModeSize(int* width, int* height);
// The screen colour depth; 16 while none is set.
int GetScreenColorDepth();
// Mode `mode` of display `display`, from the display table (built on first
// use); four -1 when the table cannot be built or either index is outside it.
// Returns out.
DisplayModeRecord* GetDisplayModeEntry(DisplayModeRecord* out, int mode, int display);
// The display's mode count; -1 when the table cannot be built or the display
// is outside it.
int CountDisplayModes(int display);
// The draw target: a graph handle, or -2 (back screen), -4 (front screen).
int GetDrawTarget();
// The screen's background colour: 1 when one was set (and its red, green and
// blue are written), else 0.
int GetBackgroundColor(int* red, int* green, int* blue);
struct BASEIMAGE;
// Copies the rectangle [x1, x2) x [y1, y2) of the draw target into the image
// at (0, 0). 0 or -1.
int ReadDrawTargetRectToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE* image);
