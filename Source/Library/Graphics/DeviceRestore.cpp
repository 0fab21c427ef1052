// Device loss and restore: the check the window layer runs on activation,
// the release when a full-screen window goes inactive, and the restore that
// brings the device (or, on the software renderer, the DirectDraw object and
// the display mode) back with every graph and font.
#include "AsyncLoad.h"
#include "Font/FontManager.h"
#include "Graphics/GraphRestore.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/MaskLayer.h"
#include "Window/Window.h"
#include "Window/WindowSettings.h"
#include "Windows/System.h"
#include "Windows/Thread.h"

void Graphics_Hardware_CheckDeviceLost() {
  // Only a Direct3D 9 device is ever lost.
  if (GraphicsBackendKind == 1 && D3D9Backend.Graphics_D3D9_CheckDeviceLost != nullptr) {
    D3D9Backend.Graphics_D3D9_CheckDeviceLost();
  }
}

int Graphics_Hardware_ReleaseDevice() {
  switch (GraphicsBackendKind) {
    case 1:
      if (D3D9Backend.Graphics_D3D9_ReleaseDeviceObjects != nullptr) {
        D3D9Backend.Graphics_D3D9_ReleaseDeviceObjects();
      }
      break;
    case 2:
      Mask_ReleaseLayerResources();
      if (D3D11Backend.Graphics_D3D11_ReleaseAllObjects != nullptr) {
        D3D11Backend.Graphics_D3D11_ReleaseAllObjects();
      }
      if (D3D11Backend.Graphics_D3D11_DestroyDeviceAndResources != nullptr) {
        D3D11Backend.Graphics_D3D11_DestroyDeviceAndResources();
      }
      break;
    default: break;
  }
  return 0;
}

int Graphics_Screen_RestoreDevice() {
  Graphics_Platform_RecreateDevice();
  return 0;
}

int Graphics_Platform_RecreateDevice() {
  return Graphics_Hardware_RestoreOrChangeMode(0, -1, -1, -1, -1);
}

int Graphics_Hardware_RestoreOrChangeMode(int change, int width, int height, int depth,
                                          int refresh) {
  // No loader may touch the device while it is made again.
  while (GetASyncLoadRequestCount() > 0) {
    ServeMainThreadCalls();
    ThreadSleepMs(WindowSettings.logicalProcessors > 1 ? 0 : 2);
  }
  if (GraphicsSystem.deviceReady != 0) {
    switch (GraphicsBackendKind) {
      case 1:
        return D3D9Backend.Graphics_D3D9_ResetOrChangeMode != nullptr
                   ? D3D9Backend.Graphics_D3D9_ResetOrChangeMode(change, width, height, depth,
                                                                  refresh)
                   : -1;
      case 2:
        return D3D11Backend.Graphics_D3D11_RestoreOrChangeMode != nullptr
                   ? D3D11Backend.Graphics_D3D11_RestoreOrChangeMode(change, width, height,
                                                                      depth, refresh)
                   : -1;
      default: break;
    }
  }
  GraphicsScreenState& screen = GraphicsScreen;
  if (D3D9Backend.DDraw7_ReleaseObject != nullptr) D3D9Backend.DDraw7_ReleaseObject();
  screen.fullScreenMode = screen.requestedFullScreenMode;
  if (D3D9Backend.DDraw7_CreateObject != nullptr && D3D9Backend.DDraw7_CreateObject() != 0) {
    return -1;
  }
  if (GetWindowedModeFlag() == 0 && screen.fullScreenMode != 0 &&
      Graphics_Platform_ChangeDisplayMode() != 0) {
    if (D3D9Backend.DDraw7_ReleaseObject != nullptr) D3D9Backend.DDraw7_ReleaseObject();
    return -1;
  }
  if (D3D9Backend.DDraw7_MeasureVBlankPeriod != nullptr) D3D9Backend.DDraw7_MeasureVBlankPeriod();
  return 0;
}

int Graphics_Image_RunRestoreHandler() {
  // Every reload below completes before the restore goes on.
  const int asyncWasOn = IsASyncLoadOn();
  SetASyncLoadOn(0);
  if (DeviceRestoreHandler handler = GetDeviceRestoreHandler(); handler != nullptr) {
    handler();
  } else {
    Graphics_Image_RestoreAllGraphs();
  }
  RebuildAllFontHandles();
  SetASyncLoadOn(asyncWasOn);
  return 0;
}
