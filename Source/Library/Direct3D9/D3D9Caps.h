// What the Direct3D 9 device offers, decided once per device set-up: its
// capabilities (reported to the front end), the depth and texture formats of
// every image kind, and whether screen read-back locks the back buffer.
#pragma once

#include "platform/d3d9/D3D9.h"

struct ColorFormat;

constexpr int D3D9ImageFormatKinds = 51;

extern platform::D3DFORMAT D3D9DepthFormatTable[3];  // 16, 24 and 32 bits
// By the front end's image format kind; 0: the device offers none.
extern platform::D3DFORMAT D3D9TextureFormatTable[D3D9ImageFormatKinds];

struct D3D9DeviceCapsState {
  platform::D3DCAPS9 caps;  // the device's own; a maximum size of 0 kept as 256
  platform::D3DFORMAT displayFormat;  // the back buffer's
  int tssArgTemp;  // texture-stage temporary register usable
  int nativeSubtractBlend;
  int maxTextureBlendStages;
  int vertexShader20;
  int pixelShader20;
  int vertexShader30;
  int pixelShader30;
  int useBackBufferLock;  // read-back locks the back buffer instead of copying
  // Set by device creation: the vertex-processing flag in use and the
  // adapter's vertex-shader version before software processing took over.
  platform::DWORD vertexProcessing;
  platform::DWORD hardwareVertexShaderVersion;
};
extern D3D9DeviceCapsState D3D9DeviceCaps;

// "D3DFMT_X8R8G8B8" and its siblings; "" for a format without a name here.
const char16_t* D3D9FormatName(platform::D3DFORMAT format);

// 0 when the depth format is offered as a depth surface and matches the
// render-target format; else -1.
int Graphics_D3D9_CheckDepthFormat(platform::UINT adapter, platform::D3DDEVTYPE type,
                                   platform::D3DFORMAT adapterFormat,
                                   platform::D3DFORMAT renderTargetFormat,
                                   platform::D3DFORMAT depthFormat);
// Reads the device caps into the kept record, the backend flags and the front
// end's GraphicsCaps, then logs the adapter and stores its texts. 0 or -1.
int Graphics_D3D9_ReadDeviceCaps();
// The display format from the back buffer, the depth table and the texture
// table, each logged. -1 when a colour, alpha or alpha-test kind has no format.
int Graphics_D3D9_ChooseFormats(platform::IDirect3DSurface9* backBuffer);
// The vertex-texture, limit, stage and shader-version lines.
int Graphics_D3D9_LogDeviceDetails();
// Times locking the back buffer against copying through a render target and
// sets useBackBufferLock. Never fails: 0.
int Graphics_D3D9_TimeBackBufferReadBack(platform::IDirect3DSurface9* backBuffer);

// The library's description of a device format, built once; null for others.
const ColorFormat* Graphics_D3D9_ColorFormatOfD3DFormat(platform::D3DFORMAT format);
