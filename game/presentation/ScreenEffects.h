// The screen-wide effects kept in ScreenState: the tone (darkening through the
// draw colour scale, brightening through an additive fill), the flash, the
// screen filters over the map picture and the whole screen, and the captures
// behind "<MAP_SCREENSHOT>" and "<SCREENSHOT>". Sizes are the drawing area's
// (the window's width and height). Main thread only.
#pragma once

class ScreenState;

// Once a frame before drawing: tone and flash advance by the frame step, the
// filter counters by one, and the captured-this-frame flags clear.
void UpdateToneAndFlash(ScreenState& state);
// additive false: sets the draw colour scale of the darkening channels
// (nothing when all three are positive) and reports it in colourScale when
// given. additive true: add blend, scale 255, and a fill of the positive
// channels; the caller restores the blend mode.
void ApplyScreenTone(ScreenState& state, bool additive, int* colourScale = nullptr);
// The flash over the whole area while it runs, fading by its frames left.
void DrawScreenFlash(const ScreenState& state);
// Pass 0 picks the draw target (the effect screen while effects are on);
// pass 1 filters with the map values, pass 2 with the screen values and then
// puts the effect screen on the back screen.
void RunScreenFilterPass(ScreenState& state, int pass);
// Makes the effect screen when there is none.
void CreateEffectScreen(ScreenState& state);
// Kind 1 the map screenshot, 2 the screenshot, each at most once a frame and
// only when wanted: 1 when a capture was made. Kind 99 makes both graphs again
// from their soft images: 0.
int CaptureScreenImage(ScreenState& state, int kind);
