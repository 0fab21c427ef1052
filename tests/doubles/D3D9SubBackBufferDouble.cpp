// Doubles of the Direct3D 9 presentation module that start-up, the end of
// the backend and the batch call: each call is logged.
#include "CallLog.h"
#include "Direct3D9/D3D9Batch.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9Setup.h"
#include "Direct3D9/D3D9StartUp.h"

int Graphics_D3D9_SetupSubBackBuffer() {
  LogCall("Graphics_D3D9_SetupSubBackBuffer");
  return 0;
}
int Graphics_D3D9_ReleaseSubBackBuffer() {
  LogCall("Graphics_D3D9_ReleaseSubBackBuffer");
  return 0;
}
platform::IDirect3DSurface9* Graphics_D3D9_SubBackBufferSurface() { return nullptr; }

// The scene bracket of the presentation module: opens the scene as it would.
int Graphics_D3D9_BeginSceneIfNeeded() {
  LogCall("Graphics_D3D9_BeginSceneIfNeeded");
  if (D3D9_HasDevice() == 0 || D3D9Globals.sceneOpen != 0) return 0;
  D3D9Dev_BeginScene();
  D3D9Globals.sceneOpen = 1;
  return 0;
}
