// A presented picture on its way to the screen: stretched to the window's
// client size, kept in the capture list and shown in the window's SDL surface.
// Both stand-in devices' Present end here.
#pragma once

#include "platform/WinTypes.h"
#include "platform/d3d/LevelReadBack.h"

namespace platform {

// Nothing for a window that is gone or has no client area.
void ShowPicture(HWND window, const Rgba8Image& picture, UINT syncInterval);
// The same, free to take the picture's pixels for the captured frame: the
// picture keeps bytes of an earlier frame, to be read into again.
void ShowPictureTaking(HWND window, Rgba8Image* picture, UINT syncInterval);

}  // namespace platform
