// Double of the Direct3D 11 backend's full-screen switch: calls are recorded in CallLog.
#include <string>

#include "CallLog.h"
#include "Direct3D11/D3D11Screen.h"

int Graphics_D3D11_ApplyFullscreenState(int fullScreen) {
  RecordCall("Graphics_D3D11_ApplyFullscreenState(" + std::to_string(fullScreen) + ")");
  return 0;
}
