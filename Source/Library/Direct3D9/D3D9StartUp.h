// Start-up and shut-down of the Direct3D 9 backend: the bring-up with its
// full release on failure, the pixel-centre probe and the ordered end.
#pragma once

#include <cstdint>

#include "Direct3D9/D3D9RenderState.h"
#include "Direct3D9/D3D9Shader.h"
#include "Direct3D9/D3D9ShaderConstant.h"

// Start-up step 0: the bring-up, then the shader-constant set. 0 or -1.
int Graphics_D3D9_StartUp();
// Start-up step 1: every device state sent again and the pixel-centre probe. 0.
int Graphics_D3D9_FinishStartUp();
// The end of the backend and the built-in shader code. 0.
int Graphics_D3D9_ShutDown();
// Module, DirectDraw object, Direct3D object, device, depth buffer and the
// built-in objects; the device-ready flag last. 0; -1 with nothing left alive.
int Graphics_D3D9_SetupBackend();
int Graphics_D3D9_EndBackend();

// The draws the pixel-centre probe makes; the front end's own by default.
struct PixelCentreProbeCalls {
  int (*drawCircleShape)(int x, int y, int radius, uint32_t color, int fill, int thickness);
  int (*readDrawTargetPixel)(int x, int y);
  int (*drawRectangle)(int x1, int y1, int x2, int y2, uint32_t color, int fill);
};
extern PixelCentreProbeCalls PixelCentreProbe;

// Built by the presentation module: the sub back buffer of scaled full screens.
int Graphics_D3D9_SetupSubBackBuffer();
int Graphics_D3D9_ReleaseSubBackBuffer();
// Its surface, or null when there is none.
platform::IDirect3DSurface9* Graphics_D3D9_SubBackBufferSurface();
