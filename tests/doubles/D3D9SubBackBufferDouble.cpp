// Double of the Direct3D 9 sub back buffer that start-up and the end of the
// backend call: each call is logged.
#include "CallLog.h"
#include "Direct3D9/D3D9StartUp.h"

int Graphics_D3D9_SetupSubBackBuffer() {
  LogCall("Graphics_D3D9_SetupSubBackBuffer");
  return 0;
}
int Graphics_D3D9_ReleaseSubBackBuffer() {
  LogCall("Graphics_D3D9_ReleaseSubBackBuffer");
  return 0;
}
