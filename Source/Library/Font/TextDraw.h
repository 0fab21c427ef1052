// Drawing and measuring text with a font handle (-2: the default font): the
// public calls, the bracket every text draw runs in, the string core that
// lays a UTF-16 string out glyph by glyph, and the software path that writes
// memory-image glyphs into software images.
#pragma once

#include <cstdint>

#include "Font/FontHandle.h"
#include "SoftRender/MemImg.h"

// Public calls: 0 or -1 (draws), the width in pixels or -1 (widths). Texts
// without W are in the font's char code (GetFontHandleCharCodeFormat).
int DrawTextToHandle(int x, int y, const char* text, uint32_t color, int font, uint32_t edgeColor, int vertical);
int DrawTextToHandleW(int x, int y, const char16_t* text, int length, uint32_t color, int font, uint32_t edgeColor,
                      int vertical);
int DrawTextWithDefaultFont(int x, int y, const char* text, uint32_t color, uint32_t edgeColor);
int DrawFormattedText(int x, int y, uint32_t color, const char* format, ...);
int DrawScaledTextToHandleF(float x, float y, double scaleX, double scaleY, const char* text, uint32_t color,
                            int font, uint32_t edgeColor, int vertical);
int DrawScaledTextToHandleFW(float x, float y, double scaleX, double scaleY, const char16_t* text, int length,
                             uint32_t color, int font, uint32_t edgeColor, int vertical);
int DrawScaledTextToHandleW(int x, int y, double scaleX, double scaleY, const char16_t* text, int length,
                            uint32_t color, int font, uint32_t edgeColor, int vertical);
// (x, y) is where (centreX, centreY) of the unscaled string lands.
int DrawRotatedTextToHandle(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                            double angle, uint32_t color, int font, uint32_t edgeColor, int vertical,
                            const char* text);
int DrawRotatedTextToHandleW(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                             double angle, uint32_t color, int font, uint32_t edgeColor, int vertical,
                             const char16_t* text, int length);
// A negative limit measures the whole text.
int GetTextWidthToHandle(const char* text, int limit, int font, int vertical);
int GetTextWidthWithDefaultFont(const char* text, int limit, int vertical);
// Length 0: up to the terminator.
int GetTextWidthToHandleW(const char16_t* text, int length, int limit, int font, int vertical);
int GetScaledTextWidthToHandleW(double scaleX, const char16_t* text, int length, int limit, int font,
                                int vertical);

// The string core. Mode 1 draws, 0 measures. The width (truncated), 0 for an
// empty text, -1 on failure; outSize gets (width, block) for horizontal text
// and (block, width) for vertical text.
int DrawTextCore(int mode, int x, int y, float xf, float yf, int integerFlag, int scaleFlag, double scaleX,
                 double scaleY, int rotationFlag, float centreX, float centreY, double angle, const char16_t* text,
                 uint32_t color, MEMIMG* target, const platform::RECT* clip, int transparent,
                 FontHandleData* font, uint32_t edgeColor, int length, int vertical, int* outSize);
// The memory-image glyphs a measure found, for a draw of the same text that
// follows at once without walking the text again. Usable only when the
// measure reached every glyph, all from the font's own cache, without
// touching the cache, and they fit here.
struct SoftTextPlan {
  struct Glyph {
    const GlyphCacheEntry* glyph;
    double x;  // the glyph's base (draws at (0, 0))
    double y;
    double pen;
    double lineOffset;
  };
  static constexpr int kMostGlyphs = 32;
  Glyph glyphs[kMostGlyphs];
  int count = 0;
  bool usable = false;
};
// A measure (as DrawTextCore in mode 0 at (0, 0), integer, unscaled) that
// also gives the union of the boxes its memory-image glyphs take when drawn
// there: pixels outside it are never written. Empty when there are none.
// With a plan, also what DrawSoftTextPlan needs.
int MeasureSoftTextInk(FontHandleData* font, const char16_t* text, int length, int vertical, int* outSize,
                       platform::RECT* ink, SoftTextPlan* plan = nullptr);
// Draws a usable plan of `font` as DrawTextCore in mode 1 at (x, 0), integer
// and unscaled, draws the same text into `target` clipped to `clip`.
// With an empty value, each glyph's empty pixels are written with it too.
void DrawSoftTextPlan(const SoftTextPlan& plan, FontHandleData* font, int x, uint32_t color, uint32_t edgeColor,
                      MEMIMG* target, const platform::RECT& clip, int vertical, const uint32_t* emptyValue = nullptr);
// The colour scale (0x00RRGGBB): stored and applied only when it changes.
void ApplyColorScale(uint32_t scale);
// The glyph of a character: a glyph image (with the image flag), a cached
// cell, a newly cached cell, or one from a substitution font; null when none.
GlyphCacheEntry* LookupGlyph(FontHandleData* font, uint32_t code, uint32_t secondCode, FontHandleData** outFont,
                             int* outX, int* outY, int imageFlag);

// The texture-cache path of the three draws.
int DrawTextHardware(int x, int y, const char16_t* text, int length, uint32_t color, FontHandleData* font,
                     uint32_t edgeColor, int vertical);
int DrawScaledTextHardware(int integerMode, int x, int y, float xf, float yf, double scaleX, double scaleY,
                           const char16_t* text, int length, uint32_t color, FontHandleData* font,
                           uint32_t edgeColor, int vertical);
int DrawRotatedTextHardware(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                            double angle, const char16_t* text, int length, uint32_t color, FontHandleData* font,
                            uint32_t edgeColor, int vertical);
// The memory-image path: glyphs written into the software target, through a
// work image when blended, anti-aliased, scaled or rotated.
int DrawTextSoftware(int x, int y, const char16_t* text, int length, uint32_t color, FontHandleData* font,
                     uint32_t edgeColor, int vertical);
int DrawScaledTextSoftware(int x, int y, double scaleX, double scaleY, const char16_t* text, int length,
                           uint32_t color, FontHandleData* font, uint32_t edgeColor, int vertical);
int DrawRotatedTextSoftware(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                            double angle, const char16_t* text, int length, uint32_t color, FontHandleData* font,
                            uint32_t edgeColor, int vertical);
// Draws the text unscaled into one of the two work images (the second for
// anti-aliased fonts). outSize: the measured size; outRect: the text's
// rectangle in the work image; the draw area and colour scale found are
// saved for the caller to put back. 0 or -1.
int RenderTextToWorkImage(FontHandleData* font, const char16_t* text, int length, uint32_t color,
                          uint32_t edgeColor, int vertical, MEMIMG** outImage, int outSize[2],
                          platform::RECT* outRect, int savedArea[4], uint32_t* savedColorScale);

// One glyph of a memory-image cache written into the target: the pixel
// values of text and edge in the target's format, the channels as stored.
struct SoftGlyphColors {
  uint32_t text;
  uint32_t edge;
  int textChannels[3];  // red, green, blue
  int edgeChannels[3];
};
// The text and edge pixel values the glyph writer stores on the software path
// under the present colour scale.
SoftGlyphColors SoftTextPixelValues(uint32_t color, uint32_t edgeColor);
// The box a glyph of a memory-image cache takes on the target, unclipped.
platform::RECT SoftGlyphBox(const FontHandleData& font, const GlyphCacheEntry& glyph, int baseX, int baseY,
                            double pen, double lineOffset, int vertical);
// With an empty value, the glyph's empty pixels inside the clipped box are
// written with it too, as if the box had been filled with it first.
void WriteSoftGlyph(MEMIMG* target, const platform::RECT& clip, const FontHandleData& font,
                    const GlyphCacheEntry& glyph, int baseX, int baseY, double pen, double lineOffset,
                    int vertical, const SoftGlyphColors& colors, const uint32_t* emptyValue = nullptr);
// The same, pixel by pixel for every kind of cache and target: what
// WriteSoftGlyph must match.
void WriteSoftGlyphPerPixel(MEMIMG* target, const platform::RECT& clip, const FontHandleData& font,
                            const GlyphCacheEntry& glyph, int baseX, int baseY, double pen, double lineOffset,
                            int vertical, const SoftGlyphColors& colors, const uint32_t* emptyValue = nullptr);
