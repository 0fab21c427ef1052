// Double of font data files, glyph images and the built-in font: no font
// data font exists; the built-in font's creation is recorded and fails;
// glyphs placed with graphs are recorded.
#include "CallLog.h"
#include "Font/FontData.h"
#include "Font/GlyphPlacement.h"

#include <string>

int CreateFontFromFontData(const FontCreationSettings&, const void*, int, int, int, int) { return -1; }

int SetupFontHandleFromFontData(const FontCreationSettings&, int, const void*, int, int, int) { return -1; }

int AddGlyphImageToFont(int, const char*, int, int, int, int) { return -1; }

int AddGlyphImageToFontW(int, const char16_t*, int, int, int, int) { return -1; }

int CreateBuiltInFont(const FontCreationSettings&) {
  RecordCall("CreateBuiltInFont");
  return -1;
}

int BuiltInFontGraphsExist() { return 0; }

int ReleaseBuiltInFont() { return 0; }

int DrawGlyphWithGraphs(const GlyphPlacement& placement) {
  RecordCall("DrawGlyphWithGraphs(" + std::to_string(placement.glyph->code) + ")");
  return 0;
}
