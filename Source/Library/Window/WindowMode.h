// Window mode, frame-style presets, size, scale and position of the main
// window, and the mapping of window positions to the screen image.
#pragma once

// 0, or the result of re-creating the screen (-1 on failure). Logs the call;
// 0 at once when the mode does not change.
int ChangeWindowMode(int windowed);
// Stores the flag (before start-up, and for ChangeWindowMode). 0.
int SetWindowModeFlag(int windowed);
// Preset 0..11; -1 for any other value.
int SetWindowFrameStyle(int preset);
// keepAspect 1 keeps the screen image's aspect ratio while the user drags;
// anything else lets width and height change freely. 0.
int SetWindowResizable(int resizable, int keepAspect);
// y of 0 or less takes x; rates of 0 or less are stored as 1.0. 0.
int SetWindowScaleRate(double x, double y);
// The x rate (also returned); either pointer may be null.
double GetWindowScaleRate(double* x, double* y);
// Moves the window there keeping its size; before start-up it sets where the
// window is made. 0.
int SetWindowScreenPos(int left, int top);
// The window rectangle's top-left. 0.
int GetWindowScreenPos(int* left, int* top);
// Applies the styles, size and position of the current mode; centre 1 places
// the window by the taskbar rule, 0 keeps its position. 0.
int ApplyWindowStyle(int centre);
// Recomputes the window size from the screen size and scale and moves the window. 0.
int ProcessWindowResize();
// Desktop coordinates to screen-image coordinates; either pointer may be null. 0.
int WindowPosToScreenImage(int x, int y, int* outX, int* outY);
