// The font manager and font handles, as graphics start-up, shut-down, the
// screen-mode switch and device restores bring them along.
#pragma once

// 0; -1 when already started.
int StartFontManager();
// 0; -1 when not started.
int EndFontManager();
// 1 for a live font handle (-2: the default font), else 0.
int IsFontHandleValid(int font);
// Any out pointer may be null; the face is copied whole. 0 or -1.
int GetFontHandleStateW(char16_t* face, int* size, int* thickness, int font, int* type,
                        int* charSet, int* edgeSize, int* italic);
int GetFontHandleSpacing(int font);
int SetDefaultFontParamsW(const char16_t* face, int size, int thickness, int type, int charSet,
                          int edgeSize, int italic);
int SetDefaultFontSpacing(int spacing);
// Re-creates every font under its handle. 0, -1 before the handle type exists.
int RebuildAllFontHandles();
