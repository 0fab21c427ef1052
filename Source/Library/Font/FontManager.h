// The font manager and font handles: the library-wide default font (handle
// -2), creation at once or on a loader thread, the per-font settings and
// queries, and the rebuild after a device restore.
#pragma once

#include <cstdint>

#include "Font/FontHandle.h"

constexpr int kDefaultFontHandle = -2;

// The library-wide font settings and the default font.
struct FontManagerState {
  int started;
  int cacheCellCount;  // FontCreationSettings' cell count; the other four stay 0
  char16_t defaultFace[256];  // empty: the platform's fallback face
  int defaultSize;
  int defaultThickness;
  int defaultType;
  int defaultCharSet;
  int defaultEdgeSize;
  int defaultItalic;
  int defaultSpacing;
  // Values given before the manager started survive its start.
  int faceSetEarly;
  int sizeSetEarly;
  int thicknessSetEarly;
  int typeSetEarly;
  int charSetSetEarly;
  int edgeSizeSetEarly;
  int italicSetEarly;
  int spacingSetEarly;
  int charSetChanged;
  int defaultFont;  // -1 when none
  int builtIn;  // the default font is the built-in bitmap font
  uint32_t secondSpace;  // U+3000 in the library's wide code
};
extern FontManagerState FontManager;

// 0; -1 when already started.
int StartFontManager();
// 0; -1 when not started.
int EndFontManager();
int ResetAllFontHandles();
// Deletes every font; unless ending, makes the default font again with the
// parameters it had. 0.
int ResetFontHandlesBase(int endFlag);

// The record of a live font (-2: the default font, built when needed), its
// pending asynchronous creation completed first; null otherwise.
FontHandleData* GetFontHandleData(int font);
void FillFontCreationSettings(FontCreationSettings* settings);
int SetFontCacheCellCount(int count);

// Face in the library's char code or null; negative size, thickness, type
// and edge size take 16, 6, RZ_FONTTYPE_NORMAL and 1; a char set above 7
// follows the library. A new handle or -1.
int CreateFontToHandle(const char* face, int size, int thickness, int type, int charSet, int edgeSize,
                       int italic, int handle);
int CreateFontToHandleWithSettings(const FontCreationSettings& settings, const char16_t* face, int size,
                                   int thickness, int type, int charSet, int edgeSize, int italic, int handle,
                                   int async);
// Fills a freshly allocated handle. 0 or -1 (the caller frees the handle).
int SetupFontHandle(const FontCreationSettings& settings, int handle, const char16_t* face, int size,
                    int thickness, int type, int charSet, int edgeSize, int italic, int asyncData);

// The edge stamp of edge sizes above 4: a filled disc of the edge size's radius. 0 or -1.
int MakeEdgePattern(FontHandleData* font);

// The default font.
int GetDefaultFontHandle();
// Builds the default font, or makes it again when its settings changed. 0 or -1.
int EnsureDefaultFont();
int SetDefaultFontName(const char* face, int charSet);
int SetDefaultFontNameW(const char16_t* face, int charSet);
int SetDefaultFontType(int type);
int SetDefaultFontSize(int size);
int SetDefaultFontThickness(int thickness);
int SetDefaultFontSpacing(int spacing);
int SetDefaultFontParamsW(const char16_t* face, int size, int thickness, int type, int charSet, int edgeSize,
                          int italic);

// Queries and per-font settings; every one takes a handle or -2.
// 1 for a live font handle, else 0.
int IsFontHandleValid(int font);
// 1 texture, 0 memory image, -1 bad handle.
int IsFontCacheTexture(int font);
int GetFontHandleSize(int font);
int GetFontHandleSpacing(int font);
// Any out pointer may be null; the face is copied whole (256 units). 0 or -1.
int GetFontHandleStateW(char16_t* face, int* size, int* thickness, int font, int* type, int* charSet,
                        int* edgeSize, int* italic);
// The encoding the font's text is given in, -1 for a bad handle.
int GetFontHandleCharCodeFormat(int font);
// The same for a font record already looked up.
int FontCharCodeFormat(const FontHandleData& data);
int SetFontHandleSpacing(int spacing, int font);
int SetFontHandleLineSpacing(int lineSpacing, int font);
// -1 takes the char set's encoding again.
int SetFontHandleCharCode(int encoding, int font);
// The int is cleared now and set to 1 when the font is deleted.
int RegisterFontLostFlag(int font, int* flag);
int RemoveSubstitutionFont(int font, int substitution);

// Handle-type callbacks.
int InitFontHandleRecord(HandleHeader* data);
int ReleaseFontHandleData(HandleHeader* data);
int DumpFontHandle(HandleHeader* data);
// The name the font dump prints for a type, "Null" for another value.
const char16_t* FontTypeName(uint32_t type);

// Re-creates every font under its handle. 0, -1 before the handle type exists.
int RebuildAllFontHandles();
