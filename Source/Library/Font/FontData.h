// Fonts whose glyphs come from a font data file ("FNTF") held in memory, the
// glyph images a font may carry, and the built-in 8 x 16 font that stands in
// when no platform font can be made.
#pragma once

#include <cstdint>

#include "Font/FontHandle.h"

// A glyph record of a font data file: 32 bytes.
struct FontDataGlyph {
  uint32_t code;
  uint8_t packed;  // 1: the image is LZ-packed
  uint8_t reserved0;
  int16_t drawX;
  int16_t drawY;
  int16_t advance;
  uint16_t width;
  uint16_t height;
  uint32_t imageOffset;  // from the glyph image data
  uint32_t pitch;        // bytes per image row
  uint8_t reserved1[8];
};
static_assert(sizeof(FontDataGlyph) == 32);

// A new font handle, or -1. With the async flag the set-up runs on a loader
// thread and the image must stay valid until then.
int CreateFontFromFontData(const FontCreationSettings& settings, const void* image, int size, int edgeSize,
                           int handle, int async);
// Fills a freshly allocated handle from the image; the loaded form it keeps
// (fileImage) is one TrackedAlloc block that the handle's release frees.
// 0 or -1.
int SetupFontHandleFromFontData(const FontCreationSettings& settings, int handle, const void* image, int size,
                                int edgeSize, int asyncData);
// The record of a character in a font data font, or null.
const FontDataGlyph* FindFontDataGlyph(const FontHandleData* font, uint32_t code);
// Renders a font data glyph into the cell (a packed one through the scratch
// buffer). 0, or -1 when the font has no such glyph.
int RenderFontDataGlyph(FontHandleData* font, GlyphCacheEntry* cell, uint32_t code, uint32_t secondCode,
                        int textureUpdate);
// One character (in the font's text encoding) drawn with a graph. 0 or -1.
int AddGlyphImageToFont(int font, const char* character, int graph, int drawX, int drawY, int advance);
int AddGlyphImageToFontW(int font, const char16_t* character, int graph, int drawX, int drawY, int advance);

// The built-in font: the data image with the 128 glyph graphs of codes 0-127
// added to it. The new handle, or -1 when the glyph sheet cannot be unpacked.
int CreateBuiltInFont(const FontCreationSettings& settings);
// 1 while the built-in font's glyph graphs exist, else 0.
int BuiltInFontGraphsExist();
// Frees the unpacked glyph sheet and deletes the glyph graphs. 0.
int ReleaseBuiltInFont();
