// The Direct3D 9 backend's life: bring-up, the circle probe and the end.
#include "Direct3D9/D3D9StartUp.h"

#include "Direct3D9/D3D9Batch.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9DirectDraw.h"
#include "Direct3D9/D3D9Setup.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/ShapeDraw.h"
#include "Image/ColorFormat.h"
#include "Log.h"
#include "Model/ModelHooks.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"
#include "platform/ProcessHeap.h"

using namespace platform;

// A writable table, so the probe's three draws can be pointed elsewhere.
PixelCentreProbeCalls PixelCentreProbe{&DrawCircleShape, &ReadDrawTargetPixel, &DrawRectangle};

namespace {

template <typename Interface>
void ReleaseAndClear(Interface*& object) {
  // The pointer is always nulled, so a second call on it does nothing.
  if (object != nullptr) object->Release();
  object = nullptr;
}

bool FullScreenScaled() { return WindowSettings.windowed == 0 && GraphicsScreen.fullScreenMode != 0; }

// Releases the device and everything that holds it, then the objects below it.
void ReleaseDeviceAndBelow() {
  // Surfaces and the volume are released before the device, and the device before the Direct3D
  // object. sceneOpen is cleared because no device is left to end a scene on.
  D3D9BackendState& state = D3D9Globals;
  ReleaseAndClear(state.depthBuffer);
  ReleaseAndClear(state.backBuffer);
  ReleaseAndClear(state.maxBrightnessVolume);
  D3D9_ReleaseDevice();
  state.sceneOpen = 0;
  D3D9_ReleaseDirect3D();
}

int FailBringUp() {
  ReleaseDeviceAndBelow();
  D3D9_FreeLibrary();
  DDraw7_ReleaseObject();
  return -1;
}

// Draws the test circle and reads it back: true when the pixel left of the
// circle stayed black and the one at its right edge was drawn. The pixel read
// always sets the alpha byte, so only the colour counts.
bool ProbeCircle() {
  // Filled white circle of radius 10 at (16,16). Pixel 5 is one left of its edge at 6, and pixel
  // 26 is its right edge. The rectangle then paints the area back in the background colour.
  PixelCentreProbe.drawCircleShape(16, 16, 10, MakeColorCode(255, 255, 255), 1, 1);
  const uint32_t left = static_cast<uint32_t>(PixelCentreProbe.readDrawTargetPixel(5, 16));
  const uint32_t right = static_cast<uint32_t>(PixelCentreProbe.readDrawTargetPixel(26, 16));
  const GraphicsScreenState& screen = GraphicsScreen;
  PixelCentreProbe.drawRectangle(
      5, 5, 28, 28,
      MakeColorCode(screen.backgroundRed, screen.backgroundGreen, screen.backgroundBlue), 1);
  return (left & 0xFFFFFF) == 0 && (right & 0xFFFFFF) != 0;
}

}  // namespace

int Graphics_D3D9_SetupBackend() {
  // The device is marked not ready until every step has succeeded.
  GraphicsSystem.deviceReady = 0;
  if (D3D9_LoadLibrary() != 0) return FailBringUp();
  if (DDraw7_CreateObject() != 0) return FailBringUp();
  for (;;) {
    if (D3D9_CreateDirect3D() != 0) return FailBringUp();
    const int result = Graphics_D3D9_SetupDevice();
    // -2 makes the loop create a new Direct3D object and set up the device again.
    if (result == -2) continue;  // 9Ex is off now: a plain object next
    if (result != 0) return FailBringUp();
    break;
  }
  if (Graphics_D3D9_MakeDepthBuffer() != 0) return FailBringUp();
  Graphics_D3D9_CreateBuiltinShaders();
  // Vertex declarations, the brightness volume and the sub back buffer are made only when shaders
  // are available.
  if (ShaderAvailable != 0) {
    Graphics_D3D9_CreateVertexDeclarations();
    Graphics_D3D9_MakeMaxBrightnessVolume();
    if (FullScreenScaled()) Graphics_D3D9_SetupSubBackBuffer();
  }
  GraphicsSystem.deviceReady = 1;
  return 0;
}

int Graphics_D3D9_StartUp() {
  if (Graphics_D3D9_SetupBackend() != 0) return -1;
  Graphics_D3D9_VertexBatch_Prefill();
  D3D9Batch.textureMode = 1;
  D3D9Batch.drawColor = 0xFFFFFFFFu;
  Graphics_D3D9_ShaderConstSet_Initialize();
  Graphics_D3D9_ShaderConstSet_EnableAreas(1);
  return 0;
}

int Graphics_D3D9_FinishStartUp() {
  Graphics_D3D9_RenderState_ApplyAll();
  // Offsets -0.5, then -0.1, then 0 are tried for x, and the first one that passes the probe is
  // kept. y stays -0.5, and the result is 0 even if no offset passes.
  PixelCentreOffset = {-0.5f, -0.5f};
  if (ProbeCircle()) return 0;
  PixelCentreOffset.x = -0.1f;
  if (ProbeCircle()) return 0;
  PixelCentreOffset.x = 0.0f;
  return 0;
}

int Graphics_D3D9_EndBackend() {
  // The API table is loaded before gApiTable is read below.
  LoadApiTable();
  MDL_ReleaseAllVertexBuffers();
  Graphics_D3D9_ReleaseVertexDeclarations();
  Graphics_D3D9_ReleaseShaders();
  GraphicsScreenState& screen = GraphicsScreen;
  // The display mode is restored only when it was changed, and the flag is cleared first.
  if (screen.displayChanged != 0) {
    screen.displayChanged = 0;
    if (gApiTable.ChangeDisplaySettingsA != nullptr) gApiTable.ChangeDisplaySettingsA(nullptr, 0);
  }
  ReleaseAndClear(D3D9Globals.depthBuffer);
  Graphics_D3D9_ReleaseSubBackBuffer();
  ReleaseAndClear(D3D9Globals.backBuffer);
  ReleaseAndClear(D3D9Globals.maxBrightnessVolume);
  // The pointers cleared above are null here, so only the device and the Direct3D object remain to
  // go.
  ReleaseDeviceAndBelow();
  DDraw7_ReleaseObject();
  if (D3D9Interfaces.module != nullptr) LogAddUtf16(u"d3d9.dll の解放 1\n");
  D3D9_FreeLibrary();
  Graphics_Platform_FreeDisplayTable();
  return 0;
}

int Graphics_D3D9_ShutDown() {
  Graphics_D3D9_EndBackend();
  Graphics_D3D9_ShaderPackages_Release();
  return 0;
}
