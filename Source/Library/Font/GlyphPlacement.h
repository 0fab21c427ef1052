// Glyphs drawn with graph calls: the glyphs of a texture cache and the glyph
// images added to a font, in every direction, scale and rotation.
#pragma once

#include <cstdint>

#include "Font/FontHandle.h"

// One glyph of the string core's walk.
struct GlyphPlacement {
  const FontHandleData* font;  // the font that supplied the glyph
  const GlyphCacheEntry* glyph;
  int integerMode;
  double baseX;  // the glyph base: ints in integer mode
  double baseY;
  double pen;
  double lineOffset;
  double scaleX;
  double scaleY;
  int scaled;
  int vertical;
  int rotated;
  float sine;
  float cosine;
  float centreX;
  float centreY;
  float halfPixel;  // -0.5 or 0
  uint32_t textModulation;  // 0x00RRGGBB
  uint32_t edgeModulation;
};
// Draws the glyph's passes (edge, then body). 0 or -1.
int DrawGlyphWithGraphs(const GlyphPlacement& placement);
