// Presentation on the Direct3D 9 backend: the scene bracket, the sub back
// buffer the screen is drawn into when it must be scaled or placed, the flip
// that moves it onto the back buffer and presents it, and the timer that
// presents drawing on the front screen.
#pragma once

#include "platform/d3d9/D3D9.h"

// The screen's drawing surface while the window or the full screen scales.
// Without antialiasing a render-target texture (screen size, or the next
// powers of two) with its level-0 surface; with antialiasing a multisampled
// surface without texture.
struct D3D9SubBackBufferRecord {
  platform::IDirect3DTexture9* texture;
  platform::IDirect3DSurface9* surface;
  int width;
  int height;
  platform::D3DFORMAT format;
};
extern D3D9SubBackBufferRecord D3D9SubBackBuffer;

// Flips left that repaint the window's borders around the picture.
extern int D3D9BorderRepaintCountdown;

// The EndScene result, or the Direct3D-object presence when no scene was open.
int Graphics_D3D9_EndSceneIfBegun();
// Makes the sub back buffer when running full screen in a scaling mode. 0.
int Graphics_D3D9_EnsureSubBackBuffer();
// 0 or -1 (the frame is not shown).
int Graphics_D3D9_FlipScreen();
int Graphics_D3D9_PresentFrame();
// The source rectangle of the screen and where it lands in the window's
// client area (the whole back buffer on a scaling full screen).
void Graphics_D3D9_PresentRects(platform::RECT* source, platform::RECT* dest);
// Full-screen modes 0, 1 and 3: the source rectangle of the sub back buffer
// onto the full-screen destination rectangle of the back buffer. 0 or -1.
int Graphics_D3D9_TransferSubBackBuffer(const platform::RECT* source);
// A non-zero flag starts the front screen's repaint timer. 0.
int Graphics_D3D9_SetupTimerPresent(int flag);
int Graphics_D3D9_AfterSetDrawTarget(int target);
