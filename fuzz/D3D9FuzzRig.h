// The Direct3D 9 backend's fuzz targets run on one small stand-in device,
// made once and installed as the backend's device.
#pragma once

#include "Direct3D9/D3D9Device.h"
#include "platform/d3d/DeviceProfile.h"
#include "platform/d3d9/D3D9.h"

// Builds the device once, in its constructor; when creation fails, the constructor returns early
// and device stays null, so each target checks device before using it.
struct D3D9FuzzRig {
  platform::DeviceProfile profile;
  platform::IDirect3D9Ex* direct3d = nullptr;
  platform::IDirect3DDevice9Ex* device = nullptr;

  D3D9FuzzRig() {
    using namespace platform;
    profile.name = "fuzz";
    profile.modules = {"d3d9.dll"};
    AdapterProfile adapter;
    adapter.description = u"Fuzz adapter";
    adapter.outputs.push_back(OutputProfile{u"\\\\.\\DISPLAY1", RECT{0, 0, 64, 64}, true, 60, nullptr});
    profile.adapters.push_back(adapter);
    profile.d3d9 = StandardD3D9Profile(true);
    // The profile is installed before Direct3DCreate9Ex, so the interface is made under it.
    SetDeviceProfile(&profile);
    if (Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3d) != D3D_OK) return;
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = parameters.BackBufferHeight = 16;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.Windowed = TRUE;
    parameters.hDeviceWindow = reinterpret_cast<HWND>(1);  // never shown: nothing is presented
    // The result is not checked here: a failed creation shows up as a null device.
    direct3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                             &parameters, nullptr, &device);
    // The same objects fill both the plain and the Ex slots, because IDirect3D9Ex and
    // IDirect3DDevice9Ex derive from the plain interfaces.
    D3D9Interfaces.direct3d = direct3d;
    D3D9Interfaces.direct3d9Ex = direct3d;
    D3D9Interfaces.device = device;
    D3D9Interfaces.device9Ex = device;
  }
};
