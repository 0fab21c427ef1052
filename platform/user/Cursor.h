// The mouse cursor: its shape over our windows, the display count of
// ShowCursor, and its position. Outside a real display the position is where
// the last mouse event or SetCursorPos put it.
#pragma once

#include "platform/GdiTypes.h"
#include "platform/UserTypes.h"
#include "platform/WinTypes.h"

namespace platform {

// Resource numbers of the system's icons and cursors.
inline LPCWSTR const IDC_ARROW = reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(32512));
inline LPCWSTR const IDI_APPLICATION = reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(32512));

// Null hides the cursor over our windows; returns the previous cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// One count for the process; the cursor shows while it is 0 or more.
// Returns the new count.
int ShowCursor(BOOL show);
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);

// Confines the pointer to the rectangle (screen coordinates), or releases it
// for null. Our windows confine it inside themselves; the rectangle is kept
// for ClipCursorRect whatever the platform could do with it.
BOOL ClipCursor(const RECT* rect);
// The last rectangle ClipCursor confined the pointer to; false when it is free.
bool ClipCursorRect(RECT* rect);

// Whether the cursor shows now (count and shape), for tests.
bool IsCursorShown();
// Where a mouse event put the cursor, in screen coordinates.
void NoteCursorPosition(int x, int y);

}  // namespace platform
