// Bringing the Direct3D 9 device up: the module, the Direct3D object (9Ex
// first unless forbidden), the device with its presentation parameters and
// fall-backs, the screen depth buffer and the maximum-brightness volume.
#pragma once

#include <cstdint>

#include "platform/d3d9/D3D9.h"

struct D3D9BackendState {
  int noDirect3D9Ex;  // 9Ex is not tried; set by SetUseDirect3D9Ex(0) or a refused 9Ex device
  int mixedVertexProcessing;  // the device runs mixed (hardware) vertex processing
  platform::DWORD hardwareVertexShaderVersion;
  platform::IDirect3DSurface9* backBuffer;  // surface 0 of swap chain 0
  platform::IDirect3DSurface9* depthBuffer;
  int depthWidth;  // powers of two not below the screen size
  int depthHeight;
  int depthBits;  // always 16
  platform::IDirect3DVolumeTexture9* maxBrightnessVolume;
  int sceneOpen;  // between BeginScene and EndScene
};
extern D3D9BackendState D3D9Globals;

// Added to pixel positions by the circle and oval drawing; y is always -0.5.
struct PixelCentreOffsetRecord {
  float x;
  float y;
};
extern PixelCentreOffsetRecord PixelCentreOffset;

// Before start-up: hardware on, Direct3D 11 forbidden, 9Ex used for a flag of
// 1. 0; -1 once the library has started.
int SetUseDirect3D9Ex(int flag);

int D3D9_LoadLibrary();
int D3D9_FreeLibrary();
// 0 or -1.
int D3D9_CreateDirect3D();
platform::ULONG D3D9_ReleaseDirect3D();
// 0; -1 when no device was made; -2 when no 9Ex device could be made (9Ex
// is then off for the rest of the run).
int D3D9_CreateDevice();
int D3D9_ReleaseDevice();
// Device creation with the four tries, then the caps and formats. 0, -1 or -2.
int Graphics_D3D9_SetupDevice();
// The 16-bit screen depth buffer, set on the device. 0 or -1.
int Graphics_D3D9_MakeDepthBuffer();
// The 128 x 128 x 128 volume of colours at maximum brightness. 0 or -1.
int Graphics_D3D9_MakeMaxBrightnessVolume();
