// The draw state and the drawing calls, as graphics start-up, the screen-mode
// switch and presentation use them.
#pragma once

// Later draws go to the graph or screen value (-2 back, -4 front). 0 or -1.
int SetDrawTarget(int target);
// Resets every draw setting to its default. 0.
int Graphics_DrawState_Reset();
// Clears the rectangle (left, top, right, bottom) of the draw target, or all
// of it for null. 0.
int ClearDrawTargetRect(const int* rect);
int SetDrawClipRect(int left, int top, int right, int bottom);
// The draw area: left, top, right, bottom. 0.
int GetDrawClipRect(int rect[4]);
int SetBlendMode(int mode, int param);
// Null pointers are skipped. 0.
int GetCurrentBlendMode(int* mode, int* param);
int SetDrawColorScale(int red, int green, int blue);
// The colour scale's three bytes; null pointers are skipped. 0.
int GetDrawColorScale(int* red, int* green, int* blue);
// A render-target slot (0 is the draw target): its target, surface index and
// mip level; null pointers are skipped. 0, -1 for a slot outside 0..7.
int GetRenderTargetSlot(int slot, int* target, int* surface, int* mip);
// The number of render-target slots in use (1 for the draw target alone).
int GetRenderTargetCount();
// Sets render-target slot n (0 is the draw target). 0 or -1.
int SetRenderTargetSlot(int slot, int target, int surface, int mip);
// The size of a graph, shadow map or screen value; -1 for anything else.
int GetGraphDimensions(int handle, int* width, int* height);
