// Device creation of the Direct3D 9 backend.
#include "Direct3D9/D3D9Setup.h"

#include <cstring>

#include "Direct3D11/D3D11MaxBrightness.h"
#include "Direct3D9/D3D9Caps.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9DirectDraw.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/GraphicsScreen.h"
#include "Log.h"
#include "SoftRender/MemImg.h"
#include "SoftRender/MemImgDrawState.h"
#include "Window/Window.h"
#include "Window/WindowCursor.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiCompat.h"
#include "Windows/ApiTable.h"
#include "Windows/System.h"
#include "platform/Modules.h"

using namespace platform;

// Zero-initialised, so noDirect3D9Ex starts at 0 and 9Ex is tried until SetUseDirect3D9Ex(0) or a
// refused 9Ex device sets it.
D3D9BackendState D3D9Globals{};
PixelCentreOffsetRecord PixelCentreOffset{-0.5f, -0.5f};

namespace {

using CreateProc = IDirect3D9* (*)(UINT);
using CreateExProc = HRESULT (*)(UINT, IDirect3D9Ex**);

// Full-screen window settings still run windowed when the screen's full-screen mode is 0; only
// windowed == 0 together with a nonzero full-screen mode gives a full-screen device.
bool RunsWindowed() { return WindowSettings.windowed != 0 || GraphicsScreen.fullScreenMode == 0; }

// The chosen display index is used only after a display was chosen; otherwise the default adapter
// 0.
UINT Adapter() {
  return GraphicsScreen.displayChosen != 0 ? static_cast<UINT>(GraphicsScreen.chosenDisplay) : 0;
}

// Only a depth of exactly 32 selects 32-bit memory images; any other value, 16 included, selects
// the 16-bit kind.
void SetScreenDepth(int depth) {
  GraphicsScreen.colorDepth = depth;
  SetMemImgDefaultPixelKind(depth == 32 ? MEMIMG_KIND_32BIT : MEMIMG_KIND_16BIT);
}

// Doubles from 1 until the value reaches size: 640 gives 1024, 480 gives 512, and a size of 0 or
// below gives 1.
UINT PowerOfTwoAtLeast(int size) {
  UINT value = 1;
  while (value < static_cast<UINT>(size)) value <<= 1;
  return value;
}

}  // namespace

// Refused once the library has started; before that, a nonzero flag clears noDirect3D9Ex and 0
// sets it.
int SetUseDirect3D9Ex(int flag) {
  if (LibraryFrame.started != 0) return -1;
  SetUseHardwareForApiChoice(1);
  SetDirect3D11Allowed(0);
  D3D9Globals.noDirect3D9Ex = flag == 0 ? 1 : 0;
  return 0;
}

// Loading twice is harmless: a module already held is kept and 0 returned.
int D3D9_LoadLibrary() {
  if (D3D9Interfaces.module != nullptr) return 0;
  D3D9Interfaces.module = LoadLibraryW(u"d3d9.dll");
  if (D3D9Interfaces.module == nullptr) {
    LogAddUtf16(u"d3d9.dll の読み込みに失敗しました\n");
    return -1;
  }
  return 0;
}

int D3D9_FreeLibrary() {
  if (D3D9Interfaces.module != nullptr) {
    FreeLibrary(D3D9Interfaces.module);
    D3D9Interfaces.module = nullptr;
  }
  return 0;
}

// Any earlier object is released first, so a second call replaces the object instead of keeping
// two.
int D3D9_CreateDirect3D() {
  D3D9_ReleaseDirect3D();
  D3D9InterfaceSet& set = D3D9Interfaces;
  // On 9Ex success both pointers hold the same object under one reference, which is why
  // D3D9_ReleaseDirect3D releases only through direct3d; any 9Ex failure falls through to the
  // plain object without a failure line in the log.
  if (D3D9Globals.noDirect3D9Ex == 0) {
    LogAddUtf16(u"IDirect3D9Ex オブジェクトを取得します.... ");
    auto createEx = reinterpret_cast<CreateExProc>(GetProcAddress(set.module, "Direct3DCreate9Ex"));
    IDirect3D9Ex* made = nullptr;
    if (createEx != nullptr && createEx(D3D_SDK_VERSION, &made) >= 0 && made != nullptr) {
      set.direct3d9Ex = made;
      set.direct3d = made;
    }
  }
  if (set.direct3d == nullptr) {
    LogAddUtf16(u"IDirect3D9 オブジェクトを取得します.... ");
    auto create = reinterpret_cast<CreateProc>(GetProcAddress(set.module, "Direct3DCreate9"));
    if (create == nullptr) {
      LogAddUtf16(u"Direct3DCreate9 APIのアドレス取得に失敗しました\n");
      return -1;
    }
    set.direct3d = create(D3D_SDK_VERSION);
    if (set.direct3d == nullptr) {
      LogAddUtf16(u"IDirect3D9 オブジェクトの取得に失敗しました\n");
      return -1;
    }
  }
  LogAddUtf16(u"成功\n");
  return 0;
}

// Returns the count left by Release, or 0 when nothing was held; the 9Ex pointer is an alias and
// is only cleared.
ULONG D3D9_ReleaseDirect3D() {
  D3D9InterfaceSet& set = D3D9Interfaces;
  ULONG result = 0;
  if (set.direct3d != nullptr) result = set.direct3d->Release();
  set.direct3d = nullptr;
  set.direct3d9Ex = nullptr;
  return result;
}

// The swap chain is let go before the device it came from; device9Ex aliases device and is not
// released on its own.
int D3D9_ReleaseDevice() {
  D3D9InterfaceSet& set = D3D9Interfaces;
  if (set.swapChain != nullptr) set.swapChain->Release();
  set.swapChain = nullptr;
  if (set.device != nullptr) {
    LogAddUtf16(u"Direct3DDevice9 の解放 2\n");
    set.device->Release();
  }
  set.device = nullptr;
  set.device9Ex = nullptr;
  return 0;
}

// Fills the presentation parameters from the screen settings, makes the device with mixed vertex
// processing where the caps allow and software processing otherwise, then clears the screen and
// takes swap chain 0.
int D3D9_CreateDevice() {
  LoadApiTable();
  D3D9InterfaceSet& set = D3D9Interfaces;
  GraphicsScreenState& screen = GraphicsScreen;
  D3DPRESENT_PARAMETERS parameters{};
  D3DDISPLAYMODEEX fullScreenMode{};
  const bool windowed = RunsWindowed();
  if (windowed) {
    D3DDISPLAYMODE mode{};
    set.direct3d->GetAdapterDisplayMode(0, &mode);
    parameters.BackBufferFormat = mode.Format;
    // Only these desktop formats change the recorded depth; any other format leaves it as it was.
    if (mode.Format == D3DFMT_X8R8G8B8) {
      SetScreenDepth(32);
    } else if (mode.Format == D3DFMT_R5G6B5 || mode.Format == D3DFMT_X1R5G5B5 ||
               mode.Format == D3DFMT_A1R5G5B5) {
      SetScreenDepth(16);
    }
    // Windowed presentation with full-screen window settings (full-screen mode 0) sizes the back
    // buffer from the chosen display mode instead of the window size.
    if (WindowSettings.windowed == 0) {
      Graphics_Screen_SelectFullScreenMode();
      const DisplayModeRecord chosen = Graphics_Screen_GetChosenDisplayMode();
      parameters.BackBufferWidth = static_cast<UINT>(chosen.width);
      parameters.BackBufferHeight = static_cast<UINT>(chosen.height);
    } else {
      parameters.BackBufferWidth = static_cast<UINT>(screen.width);
      parameters.BackBufferHeight = static_cast<UINT>(screen.height);
    }
    SetDesktopCompositionEnable(1);
  } else {
    Graphics_Screen_SelectFullScreenMode();
    const DisplayModeRecord chosen = Graphics_Screen_GetChosenDisplayMode();
    // For 16 bits R5G6B5 is used when adapter 0 lists any mode in it, else X1R5G5B5; depths other
    // than 16 and 32 end creation here.
    if (screen.colorDepth == 16) {
      parameters.BackBufferFormat = set.direct3d->GetAdapterModeCount(0, D3DFMT_R5G6B5) > 0
                                        ? D3DFMT_R5G6B5
                                        : D3DFMT_X1R5G5B5;
    } else if (screen.colorDepth == 32) {
      parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    } else {
      LogAddUtf16(u"非対応のバックバッファービット深度が指定されました\n");
      return -1;
    }
    parameters.BackBufferWidth = static_cast<UINT>(chosen.width);
    parameters.BackBufferHeight = static_cast<UINT>(chosen.height);
    parameters.FullScreen_RefreshRateInHz = static_cast<UINT>(chosen.refreshRate);
    // The extended display mode that the 9Ex creation needs for full screen; 24 fills the
    // structure's leading size field.
    fullScreenMode = {24, parameters.BackBufferWidth, parameters.BackBufferHeight,
                      parameters.FullScreen_RefreshRateInHz, parameters.BackBufferFormat,
                      D3DSCANLINEORDERING_PROGRESSIVE};
    LogFormatUtf16(u"画面解像度を %u x %u  リフレッシュレートを %dHz に変更します",
                   parameters.BackBufferWidth, parameters.BackBufferHeight, chosen.refreshRate);
    SetDesktopCompositionEnable(0);
    if (gApiTable.DwmEnableComposition != nullptr) {
      LogAddUtf16(u"Desktop Window Manager を無効にしました\n");
    }
  }
  const bool antialiased = screen.multiSampleCount != 0;
  parameters.BackBufferCount = 1;
  // Copy swapping is kept only for a windowed chain without multisampling; Direct3D 9 accepts
  // multisampled chains only with the discard effect.
  parameters.SwapEffect =
      windowed && !antialiased ? D3DSWAPEFFECT_COPY : D3DSWAPEFFECT_DISCARD;
  parameters.Windowed = windowed ? TRUE : FALSE;
  parameters.hDeviceWindow = GetDisplayTargetHwnd();
  parameters.EnableAutoDepthStencil = FALSE;
  // A lockable back buffer is asked for only without multisampling, since Direct3D 9 does not
  // allow the two together.
  parameters.Flags = antialiased ? 0 : D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  parameters.PresentationInterval =
      screen.vsyncWaitOff != 0 ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;
  // The fitted count and quality are written back to the screen settings, so the depth buffer made
  // later gets the same multisampling; without antialiasing the quality is forced to 0.
  if (antialiased) {
    D3DMULTISAMPLE_TYPE count = static_cast<D3DMULTISAMPLE_TYPE>(screen.multiSampleCount);
    DWORD quality = static_cast<DWORD>(screen.multiSampleQuality);
    D3D9Obj_FitMultiSampleSetting(parameters.BackBufferFormat, &count, &quality, 0);
    screen.multiSampleCount = static_cast<int>(count);
    screen.multiSampleQuality = static_cast<int>(quality);
  } else {
    screen.multiSampleQuality = 0;
  }
  parameters.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(screen.multiSampleCount);
  parameters.MultiSampleQuality = static_cast<DWORD>(screen.multiSampleQuality);

  const UINT adapter = Adapter();
  const HWND focus = GetMainWindowHwnd();
  D3DCAPS9 caps{};
  set.direct3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps);
  // The low 16 bits hold the major and minor version, so 0x0200 is shader model 2.0: a vertex
  // version of 0xFFFE0300 gives 0x0300 and passes, and vertex and pixel must both pass for mixed
  // processing.
  D3D9Globals.mixedVertexProcessing =
      (caps.VertexShaderVersion & 0xFFFF) >= 0x200 && (caps.PixelShaderVersion & 0xFFFF) >= 0x200
          ? 1
          : 0;
  D3D9Globals.hardwareVertexShaderVersion = caps.VertexShaderVersion;
  const DWORD preserve = WindowSettings.fpuPreserve != 0 ? D3DCREATE_FPU_PRESERVE : 0;
  // Evaluated at each call, so the flags follow mixedVertexProcessing as it stands when the device
  // is made.
  auto flags = [preserve] {
    const DWORD processing = D3D9Globals.mixedVertexProcessing != 0
                                 ? D3DCREATE_MIXED_VERTEXPROCESSING
                                 : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    return preserve | processing;
  };
  if (set.direct3d9Ex != nullptr) {
    LogAddUtf16(u"IDirect3DDevice9Ex オブジェクトを取得します.... ");
    D3DDISPLAYMODEEX* mode = windowed ? nullptr : &fullScreenMode;
    IDirect3DDevice9Ex* device = nullptr;
    if (set.direct3d9Ex->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, focus, flags(), &parameters, mode,
                                        &device) >= 0) {
      LogAddUtf16(u"ハードウエア頂点演算を使用します\n");
    } else {
      // The second try uses software vertex processing, and the flag is cleared so the caps set
      // below report software.
      D3D9Globals.mixedVertexProcessing = 0;
      device = nullptr;
      if (set.direct3d9Ex->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, focus,
                                          preserve | D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                          &parameters, mode, &device) < 0) {
        // The 9Ex path is switched off and -2 returned, which makes the retry loop in
        // Graphics_D3D9_SetupDevice stop instead of trying other sizes.
        D3D9Globals.noDirect3D9Ex = 1;
        LogAddUtf16(u"Direct3DDevice9Ex の作成に失敗しました\n");
        return -2;
      }
      LogAddUtf16(u"ソフトウエア頂点演算を使用します\n");
    }
    // As with the Direct3D object, one reference is held under two pointers.
    set.device9Ex = device;
    set.device = device;
    device->SetMaximumFrameLatency(1);
  } else {
    LogAddUtf16(u"IDirect3DDevice9 オブジェクトを取得します.... ");
    IDirect3DDevice9* device = nullptr;
    if (set.direct3d->CreateDevice(adapter, D3DDEVTYPE_HAL, focus, flags(), &parameters,
                                   &device) >= 0) {
      LogAddUtf16(u"ハードウエア頂点演算を使用します\n");
    } else {
      D3D9Globals.mixedVertexProcessing = 0;
      device = nullptr;
      if (set.direct3d->CreateDevice(adapter, D3DDEVTYPE_HAL, focus,
                                     preserve | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                     &device) < 0) {
        LogAddUtf16(u"Direct3DDevice9 の作成に失敗しました\n");
        return -1;
      }
      LogAddUtf16(u"ソフトウエア頂点演算を使用します\n");
    }
    set.device = device;
  }
  // Set only after creation, so it reflects whichever try succeeded.
  D3D9DeviceCaps.vertexProcessing = D3D9Globals.mixedVertexProcessing != 0
                                        ? D3DCREATE_MIXED_VERTEXPROCESSING
                                        : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  D3D9DeviceCaps.hardwareVertexShaderVersion = D3D9Globals.hardwareVertexShaderVersion;

  set.device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  // The configured background colour is used when windowed and in full-screen mode 2; other
  // full-screen modes clear to black.
  const D3DCOLOR clearColor =
      windowed || screen.fullScreenMode == 2
          ? D3DCOLOR_ARGB(screen.backgroundAlpha, screen.backgroundRed, screen.backgroundGreen,
                          screen.backgroundBlue)
          : 0;
  // Three clear-and-present rounds followed by a final clear leave the back buffer that drawing
  // starts on filled with the clear colour.
  for (int i = 0; i < 3; ++i) {
    set.device->Clear(0, nullptr, D3DCLEAR_TARGET, clearColor, 1.0f, 0);
    set.device->Present(nullptr, nullptr, parameters.hDeviceWindow, nullptr);
  }
  set.device->Clear(0, nullptr, D3DCLEAR_TARGET, clearColor, 1.0f, 0);
  // The swap chain reference stays in set.swapChain until D3D9_ReleaseDevice releases it.
  set.device->GetSwapChain(0, &set.swapChain);
  const char16_t name[] = u"DirectX 9";
  // Copies all ten units of the name, its terminating zero included.
  for (size_t i = 0; i < sizeof(name) / sizeof(name[0]); ++i) GraphicsCaps.apiName[i] = name[i];
  return 0;
}

// Needs the Direct3D object; any earlier device is released and the scene marked closed before the
// new device is made.
int Graphics_D3D9_SetupDevice() {
  if (D3D9_HasDirect3D() == 0) return -1;
  D3D9_ReleaseDevice();
  D3D9Globals.sceneOpen = 0;
  GraphicsScreenState& screen = GraphicsScreen;
  // Below shader model 2.0 (level 200) multisampling is turned off before the first try.
  if (GetShaderModelLevel() < 200) {
    screen.multiSampleCount = 0;
    screen.multiSampleQuality = 0;
  }
  int result = -1;
  // Each failed try changes more and keeps the earlier changes: try 1 forces 32-bit depth, try 2
  // also records 800 x 600, and try 3 records 1024 x 768, still at 32 bits.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (attempt == 1) SetScreenDepth(32);
    if (attempt == 2) Graphics_Screen_RecordSize(800, 600);
    if (attempt == 3) Graphics_Screen_RecordSize(1024, 768);
    result = D3D9_CreateDevice();
    // A result of -2 means the 9Ex path was refused, and no further try is made.
    if (result == 0 || result == -2) break;
  }
  if (result != 0) return result;
  DDraw7_MeasureVBlankPeriod();
  // The back buffer held from an earlier device is released before surface 0 of the new swap chain
  // is taken.
  if (D3D9Globals.backBuffer != nullptr) D3D9Globals.backBuffer->Release();
  D3D9Globals.backBuffer = nullptr;
  D3D9Interfaces.swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &D3D9Globals.backBuffer);
  LogAddUtf16(u"成功\n");
  // Only a full-screen device records its monitor rectangle, and only when the monitor query
  // succeeds.
  if (WindowSettings.windowed == 0 && screen.fullScreenMode != 0) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoCompat(D3D9Obj_GetAdapterMonitor(Adapter()), &info) != 0) {
      screen.monitorRect = info.rcMonitor;
    }
  }
  if (Graphics_D3D9_ReadDeviceCaps() != 0) return -1;
  if (Graphics_D3D9_ChooseFormats(D3D9Globals.backBuffer) != 0) return -1;
  Graphics_D3D9_LogDeviceDetails();
  Graphics_D3D9_TimeBackBufferReadBack(D3D9Globals.backBuffer);
  return 0;
}

// Any earlier depth buffer is released first, so this can run again after the screen size changes.
int Graphics_D3D9_MakeDepthBuffer() {
  if (D3D9_HasDevice() == 0) return -1;
  D3D9BackendState& state = D3D9Globals;
  if (state.depthBuffer != nullptr) state.depthBuffer->Release();
  state.depthBuffer = nullptr;
  LogAddUtf16(u"Ｚバッファを作成します.... ");
  // Each side is rounded up to a power of two: an 800 x 600 screen gets a 1024 x 1024 buffer,
  // since 512 is below 600.
  const UINT width = PowerOfTwoAtLeast(GraphicsScreen.width);
  const UINT height = PowerOfTwoAtLeast(GraphicsScreen.height);
  state.depthWidth = static_cast<int>(width);
  state.depthHeight = static_cast<int>(height);
  state.depthBits = 16;
  // Uses the first entry of the depth format table and the screen's multisample count and quality,
  // so the buffer matches the back buffer; TRUE lets the contents be discarded after each present.
  if (D3D9Dev_CreateDepthStencilSurface(
          width, height, D3D9DepthFormatTable[0],
          static_cast<D3DMULTISAMPLE_TYPE>(GraphicsScreen.multiSampleCount),
          static_cast<DWORD>(GraphicsScreen.multiSampleQuality), TRUE, &state.depthBuffer,
          nullptr) < 0) {
    state.depthBuffer = nullptr;
    LogAddUtf16(u"Ｚバッファの作成に失敗しました\n");
    return -1;
  }
  D3D9Dev_SetDepthStencilSurface(state.depthBuffer);
  // Depth starts at 1.0, the far end of the range.
  D3D9Dev_Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  LogAddUtf16(u"成功\n");
  return 0;
}

// Builds the volume in system memory, copies the table into it and uploads it to a default-pool
// texture; an earlier volume is replaced only when all of this succeeds.
int Graphics_D3D9_MakeMaxBrightnessVolume() {
  if (D3D9_HasDevice() == 0) return -1;
  constexpr UINT kEdge = kMaxBrightnessVolumeSide;
  IDirect3DVolumeTexture9* target = nullptr;
  IDirect3DVolumeTexture9* source = nullptr;
  // Each failure path releases whatever was made so far and returns -1, leaving the held volume
  // untouched.
  auto fail = [&](const char16_t* line) {
    LogAddUtf16(line);
    if (source != nullptr) source->Release();
    if (target != nullptr) target->Release();
    return -1;
  };
  if (D3D9Dev_CreateVolumeTexture(kEdge, kEdge, kEdge, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                  &target, nullptr) < 0) {
    target = nullptr;
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
  }
  if (D3D9Dev_CreateVolumeTexture(kEdge, kEdge, kEdge, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                  &source, nullptr) < 0) {
    source = nullptr;
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました\n");
  }
  D3DLOCKED_BOX box{};
  if (source->LockBox(0, &box, nullptr, 0) < 0) {
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました\n");
  }
  const uint8_t* texels = MaxBrightnessVolumeTexels();
  // Copied row by row because the locked pitches can be wider than the packed table, in which row
  // y of slice z starts at (z * kEdge + y) * kEdge * 4 bytes.
  for (UINT z = 0; z < kEdge; ++z) {
    for (UINT y = 0; y < kEdge; ++y) {
      std::memcpy(static_cast<uint8_t*>(box.pBits) + size_t{z} * box.SlicePitch +
                      size_t{y} * box.RowPitch,
                  texels + (size_t{z} * kEdge + y) * kEdge * 4, size_t{kEdge} * 4);
    }
  }
  source->UnlockBox(0);
  // Uploads from the system-memory copy to the default-pool texture, after which the source is no
  // longer needed.
  D3D9Dev_UpdateTexture(source, target);
  source->Release();
  if (D3D9Globals.maxBrightnessVolume != nullptr) D3D9Globals.maxBrightnessVolume->Release();
  D3D9Globals.maxBrightnessVolume = target;
  return 0;
}
