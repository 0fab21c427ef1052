// The layered window's picture: a frame handed to the window whole.
#pragma once

#include "platform/GdiTypes.h"
#include "platform/WinTypes.h"

struct BASEIMAGE;

// Copies the screen image (or its rectangle) into a 32-bit bitmap (the given
// one, else a new one) and shows it as the main window's layered picture,
// with per-pixel alpha or the transparent colour as the window's layered mode
// says. The two flags are not used. 0, or -1 without a window, an image or
// the platform's layered windows.
int UpdateLayeredWindowFromScreen(const BASEIMAGE* screen, const platform::RECT* rect,
                                  platform::HBITMAP bitmap, int flag1, int flag2);

// The application is inactive and its inactive picture is set and not being
// drawn: the flips then present nothing.
bool InactivePictureShown();
// The layered-window present of the flips: the back screen (surface 0) is
// locked read-only through the graphics front end and handed to the window
// as its picture; the draw target stays as it was. 0, or -1 when the lock
// fails.
int PresentLayeredScreen();
