// The glyph cache of a font: equal square cells, the index from character
// codes to cells, round-robin reuse, and the rendering of glyph bitmaps into
// cells.
#pragma once

#include <cstdint>

#include "Font/FontHandle.h"

// The cell size of a font: max width and height (after sub-sampling) grown by
// the edges, the width to a multiple of 8 and the height to even.
int FontCacheCellSize(const FontHandleData& font);
// The size of a cache texture for cells of `cell` pixels: doubled from 8 x 8
// until it holds the cells asked for (cellCount > 0) or, with 0, covers 85 %
// of the screen with at least 10 cells, within the texture limits (the width
// halved for edge types); never more than 2,024 cells.
struct FontCacheTextureSize {
  int width;
  int height;
  int cells;
  int cellsPerColumn;
};
FontCacheTextureSize SizeFontCacheTexture(int cell, bool edgeType, int maxTextureSize, int cellCount,
                                          int screenWidth, int screenHeight);
// Sizes and allocates a memory-image cache and the work buffer, then empties
// the cache. 0, -1 when the cache memory cannot be had, -2 when the work
// buffer cannot (nothing is kept either way).
int SetupFontMemoryCache(const FontCreationSettings& settings, FontHandleData* font);
// Sizes and allocates the cache of a new font: a texture on a hardware
// backend (a memory image when the texture cannot be made), else a memory
// image; the work buffer and the platform cache bitmap. 0 or -1.
int SetupFontCacheToHandle(const FontCreationSettings& settings, FontHandleData* font, int asyncData);
// (Re)makes the cache graph when the cache-lost flag is up, emptying the
// cache. 0 or -1.
int CreateFontCacheGraph(FontHandleData* font, int asyncData);
// Sends the changed rectangle of the cache image to the cache graph. 0.
int ApplyFontCacheTextureUpdate(FontHandleData* font);
// Frees what SetupFontMemoryCache allocated.
void ReleaseFontMemoryCache(FontHandleData* font);
void ResetFontCache(FontHandleData* font);

// The code point at the text (1200 little-endian, 1201 big-endian units) and
// its size in bytes: a terminator is 0 and 2, a surrogate pair 4.
uint32_t DecodeUtf16CodePoint(const char16_t* text, int encoding, int* bytes);

// Decodes the text into code points and second codes (variation selectors
// U+E0100-U+E01EF that follow a character) and caches the missing ones.
// 0, -1 when scratch memory cannot be had.
int CacheTextChars(FontHandleData* font, const char16_t* text, int length, uint32_t* codes,
                   uint32_t* secondCodes, int* count);
// The entry of the last character, or null when that one failed.
GlyphCacheEntry* AddCharsToFontCache(int count, const uint32_t* codes, const uint32_t* secondCodes,
                                     FontHandleData* font, int textureUpdate);
// The cached entry of a character, or null.
GlyphCacheEntry* FindCachedGlyph(FontHandleData* font, uint32_t code, uint32_t secondCode);

// One glyph bitmap into the cell. Kinds: 0 one bit, 1-3 one bit at 4, 8, 16
// times the size, 4 four bits, 5 text output bytes, 6 levels 0-16, 7 levels
// 0-64, 8 levels 0-255. 0, or -1 when the kind does not fit the cache.
int RenderGlyphToCache(FontHandleData* font, GlyphCacheEntry* cell, uint32_t code, uint32_t secondCode,
                       int spaceFlag, int kind, const uint8_t* bits, int width, int rows, int pitch,
                       int drawX, int drawY, int advance, int textureUpdate);

// Rasterises one character through the platform font of the open batch into
// the cell. 0 or -1.
int RasterizeGlyphWithPlatform(FontHandleData* font, GlyphCacheEntry* cell, uint32_t code,
                               uint32_t secondCode, int textureUpdate);
