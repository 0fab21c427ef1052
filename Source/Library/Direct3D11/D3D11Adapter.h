// Making the Direct3D 11 device: the two system modules, the DXGI factory,
// the table of adapters and their outputs, the choice of the adapter that
// shows the main window, the device and its context, the capabilities, and
// the DXGI format of every image format kind. Every decision goes to the log.
#pragma once

#include "platform/dxgi/Dxgi.h"

constexpr int D3D11AdapterMax = 16;
constexpr int D3D11AdapterOutputMax = 32;

struct D3D11AdapterInfo {
  platform::DXGI_ADAPTER_DESC desc;
  int outputCount;
  platform::DXGI_OUTPUT_DESC outputs[D3D11AdapterOutputMax];
};

// Built once per process; the chosen index survives device re-creation.
struct D3D11AdapterTable {
  int enumerated;
  int count;
  D3D11AdapterInfo adapters[D3D11AdapterMax];
  int chosen;
};
extern D3D11AdapterTable D3D11Adapters;

constexpr int D3D11ImageFormatKinds = 51;

struct D3D11DepthFormatTriple {
  platform::DXGI_FORMAT texture;
  platform::DXGI_FORMAT view;       // shader-resource view
  platform::DXGI_FORMAT depthView;  // depth-stencil view
};

// Rewritten at every device set-up.
struct D3D11TextureFormatTable {
  // By the front end's image format kind; 0: textures of the kind cannot be made.
  platform::DXGI_FORMAT kinds[D3D11ImageFormatKinds];
  D3D11DepthFormatTriple depth[3];  // 16, 24 and 32 bits
  platform::DXGI_FORMAT screen;     // every swap chain's buffer format
};
extern D3D11TextureFormatTable D3D11Formats;

// "DXGI_FORMAT_R8G8B8A8_UNORM" and its siblings; "" for a format without a name here.
const char16_t* D3D11FormatName(platform::DXGI_FORMAT format);

int D3D11_LoadLibrary();
// A failed load frees "d3d11.dll" too.
int DXGI_LoadLibrary(int logFlag);
int D3D11_FreeLibrary();
int DXGI_FreeLibrary(int logFlag);
// The newest factory the module makes (2, then 1, then the first), and its
// factory 6 when it has one. 0 or -1.
int DXGIFactory_Create(int logFlag);
int DXGIFactory_Release();
// Fills the adapter table when it is not filled yet. 0 or -1.
int Graphics_D3D11_EnumerateAdapters();
// The device on the adapter whose output holds the main window. 0 or -1.
int D3D11_CreateDevice();
// The factory, the adapter table, the device, the main output window, the
// capabilities and the formats. 0 or -1.
int Graphics_D3D11_SetupDevice();
// Fills the format table for the device and logs each choice. 0.
int Graphics_D3D11_ChooseFormats();
