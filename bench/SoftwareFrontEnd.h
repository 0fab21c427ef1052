// The library's front end on the software renderer, started as the program
// starts it, for the benchmarks that draw through it.
#pragma once

#include <cstdio>

#include "Graphics/GraphicsScreen.h"
#include "Window/WindowMode.h"
#include "Windows/ApiTable.h"
#include "Windows/System.h"

// False (with a line on stderr) when the graphics did not start.
inline bool StartSoftwareFrontEnd() {
  EnsureApiTableLoaded();
  SetWindowModeFlag(1);
  GraphicsScreen.colorDepth = 32;
  SetUseHardwareRendering(0);
  LibraryFrame.starting = 1;
  if (Graphics_StartUp() != 0) {
    std::fprintf(stderr, "graphics did not start\n");
    return false;
  }
  LibraryFrame.starting = 0;
  LibraryFrame.started = 1;
  return true;
}
