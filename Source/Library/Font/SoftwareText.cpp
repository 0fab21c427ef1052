// Text on the software path: glyphs of a memory-image cache written straight
// into a software image, and the work images that blended, anti-aliased,
// scaled and rotated text goes through.
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Font/TextDraw.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsScreen.h"
#include "SoftRender/ClipRect.h"
#include "SoftRender/MemImgDraw.h"
#include "SoftRender/MemImgDrawState.h"
#include "SoftRender/Rotate.h"

namespace {

bool IsAntiAliased(uint32_t type) { return (type & 2) != 0; }
bool HasEdge(uint32_t type) { return (type & 1) != 0; }

int Trunc(double value) { return static_cast<int>(value); }

int FloorDiv(int value, int divisor) {
  const int quotient = value / divisor;
  return value % divisor < 0 ? quotient - 1 : quotient;
}

// A pixel of an anti-aliased edge glyph: body level b over edge level e.
uint32_t MixEdgePixel(int b, int e, const SoftGlyphColors& colors, bool wide) {
  const int alpha = (15 - b) * e + 16 * b;
  if (alpha == 0) return 0;
  const int t = b * 4096 / alpha;
  int channel[3];
  for (int i = 0; i < 3; ++i) {
    const int ct = colors.textChannels[i];
    const int ce = colors.edgeChannels[i];
    channel[i] = ce + FloorDiv((ct - ce) * t, 256);
  }
  if (wide) {
    return static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(channel[0]) << 16 |
           static_cast<uint32_t>(channel[1]) << 8 | static_cast<uint32_t>(channel[2]);
  }
  return static_cast<uint32_t>(alpha) << 16 | static_cast<uint32_t>(channel[0]) << 11 |
         static_cast<uint32_t>(channel[1]) << 5 | static_cast<uint32_t>(channel[2]);
}

void StorePixel(uint8_t* at, int bytes, uint32_t value) {
  switch (bytes) {
    case 1: *at = static_cast<uint8_t>(value); break;
    case 2: {
      const uint16_t half = static_cast<uint16_t>(value);
      std::memcpy(at, &half, 2);
      break;
    }
    default: std::memcpy(at, &value, 4); break;
  }
}

platform::RECT ScreenRect() {
  return platform::RECT{0, 0, GraphicsScreen.width, GraphicsScreen.height};
}

// The draw area of the draw state and of the software renderer together.
void SetSoftDrawArea(const platform::RECT& area) {
  int* stored = GraphicsDrawState.drawArea;
  stored[0] = area.left;
  stored[1] = area.top;
  stored[2] = area.right;
  stored[3] = area.bottom;
  SetMemImgDrawArea(area);
}

void RestoreDrawArea(const int saved[4]) { SetSoftDrawArea(platform::RECT{saved[0], saved[1], saved[2], saved[3]}); }

void SetColorScaleValue(uint32_t scale) {
  GraphicsDrawState.colorScale = scale & 0xFFFFFF;
  SetMemImgDrawBright(scale & 0xFFFFFF);
}

// Fills `fill` of the work image with its colour key and draws the text into
// it at (x, 0), clipped to the area; the text's pixels must lie inside `fill`.
MEMIMG* PrepareWorkImage(FontHandleData* font, const char16_t* text, int length, uint32_t color,
                         uint32_t edgeColor, int vertical, int x, const platform::RECT& area,
                         const platform::RECT& fill, const SoftTextPlan* plan = nullptr) {
  const bool antiAliased = IsAntiAliased(font->type);
  MEMIMG* work = antiAliased ? &GraphicsSystem.textAlphaImage : &GraphicsSystem.textImage;
  if (IsMemImgValid(work) == 0) return nullptr;
  uint32_t key = 0;
  if (!antiAliased) {
    // The values as written, which may differ from the colour codes given.
    const SoftGlyphColors written = SoftTextPixelValues(color, edgeColor);
    key = work->base->transparentColor;
    while (key == written.text || key == written.edge) ++key;
  }
  work->base->transparentColor = key;
  if (plan != nullptr && plan->usable && plan->count == 1 && font->memImage != nullptr) {
    // One glyph: its clipped box is the fill, so it writes the key into its
    // empty pixels in place of a fill first.
    DrawSoftTextPlan(*plan, font, x, color, edgeColor, work, area, vertical, &key);
    return work;
  }
  if (fill.left < fill.right && fill.top < fill.bottom) FillMemImg(work, &fill, key);
  if (plan != nullptr && plan->usable) {
    DrawSoftTextPlan(*plan, font, x, color, edgeColor, work, area, vertical);
  } else {
    DrawTextCore(1, x, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, color, work, &area, 1, font, edgeColor, length, vertical,
                 nullptr);
  }
  return work;
}

// The text drawn unscaled into a work image, with what it saved.
struct WorkText {
  MEMIMG* image = nullptr;
  int size[2] = {};
  platform::RECT rect{};
  int saved[4] = {};
  uint32_t savedScale = 0xFFFFFF;
  bool Render(FontHandleData* font, const char16_t* text, int length, uint32_t color, uint32_t edgeColor,
              int vertical) {
    return RenderTextToWorkImage(font, text, length, color, edgeColor, vertical, &image, size, &rect, saved,
                                 &savedScale) == 0;
  }
};

}  // namespace

namespace {

// What WriteSoftGlyph writes of a horizontal glyph on a valid target, or
// false when nothing of it is inside. Where anything is inside, the plain
// intersection is what the library's clip gives.
bool PlaceSoftGlyph(const MEMIMG& target, const platform::RECT& clip, const FontHandleData& font,
                    const GlyphCacheEntry& glyph, int baseX, int baseY, double pen, double lineOffset,
                    platform::RECT* whole, platform::RECT* box) {
  if (font.memImage == nullptr) return false;
  *whole = SoftGlyphBox(font, glyph, baseX, baseY, pen, lineOffset, 0);
  box->left = std::max({whole->left, clip.left, 0});
  box->top = std::max({whole->top, clip.top, 0});
  box->right = std::min({whole->right, clip.right, target.width});
  box->bottom = std::min({whole->bottom, clip.bottom, target.height});
  return box->left < box->right && box->top < box->bottom;
}

}  // namespace

platform::RECT SoftGlyphBox(const FontHandleData& font, const GlyphCacheEntry& glyph, int baseX, int baseY,
                            double pen, double lineOffset, int vertical) {
  platform::RECT box{};
  if (vertical != 0) {
    box.right = baseX + font.metrics.height - Trunc(lineOffset) - glyph.drawY;
    box.left = box.right - glyph.height;
    box.top = baseY + Trunc(pen) + glyph.drawX;
    box.bottom = box.top + glyph.width;
  } else {
    box.left = baseX + Trunc(pen) + glyph.drawX;
    box.top = baseY + Trunc(lineOffset) + glyph.drawY;
    box.right = box.left + glyph.width;
    box.bottom = box.top + glyph.height;
  }
  return box;
}

void WriteSoftGlyph(MEMIMG* target, const platform::RECT& clip, const FontHandleData& font,
                    const GlyphCacheEntry& glyph, int baseX, int baseY, double pen, double lineOffset,
                    int vertical, const SoftGlyphColors& colors, const uint32_t* emptyValue) {
  // The common case, anti-aliased horizontal text without an edge on a
  // 32-bit target, goes row by row: a level is the pixel's alpha over the
  // text colour, and level 0 leaves the pixel.
  platform::RECT whole{};
  platform::RECT box{};
  if (vertical != 0 || font.memImageBits == 1 || !IsAntiAliased(font.type) || HasEdge(font.type) ||
      IsMemImgValid(target) == 0 || target->base->pixelKind != MEMIMG_KIND_32BIT ||
      MemImgBytesPerPixel(*target) != 4) {
    WriteSoftGlyphPerPixel(target, clip, font, glyph, baseX, baseY, pen, lineOffset, vertical, colors, emptyValue);
    return;
  }
  if (!PlaceSoftGlyph(*target, clip, font, glyph, baseX, baseY, pen, lineOffset, &whole, &box)) return;
  const uint8_t* cellTop =
      font.memImage + static_cast<size_t>(glyph.cellRow) * font.cacheWidth * font.memImagePitch;
  const uint32_t text = colors.text;
  const int width = box.right - box.left;
  const bool fill = emptyValue != nullptr;
  const uint32_t empty = fill ? *emptyValue : 0;
  for (int y = box.top; y < box.bottom; ++y) {
    const uint8_t* levels =
        cellTop + static_cast<size_t>(y - whole.top) * font.memImagePitch + (box.left - whole.left);
    uint8_t* row = target->pixels + static_cast<size_t>(y) * target->base->pitch + static_cast<size_t>(box.left) * 4;
    int i = 0;
#if defined(__SSE2__)
    // Four pixels at a time without a branch: a pixel of level 0 keeps what
    // the target had.
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour = _mm_set1_epi32(static_cast<int>(text));
    const __m128i emptyFour = _mm_set1_epi32(static_cast<int>(empty));
    for (; i + 4 <= width; i += 4) {
      int four = 0;
      std::memcpy(&four, levels + i, 4);
      const __m128i level = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
      const __m128i keep = _mm_cmpeq_epi32(level, zero);
      const __m128i value = _mm_or_si128(_mm_slli_epi32(level, 28), colour);
      auto* at = reinterpret_cast<__m128i*>(row + static_cast<size_t>(i) * 4);
      const __m128i old = fill ? emptyFour : _mm_loadu_si128(at);
      _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, value)));
    }
#endif
    for (; i < width; ++i) {
      if (levels[i] == 0 && !fill) continue;
      const uint32_t value = levels[i] == 0 ? empty : static_cast<uint32_t>(levels[i]) << 28 | text;
      std::memcpy(row + static_cast<size_t>(i) * 4, &value, 4);
    }
  }
}

void WriteSoftGlyphPerPixel(MEMIMG* target, const platform::RECT& clip, const FontHandleData& font,
                            const GlyphCacheEntry& glyph, int baseX, int baseY, double pen, double lineOffset,
                            int vertical, const SoftGlyphColors& colors, const uint32_t* emptyValue) {
  if (font.memImage == nullptr || IsMemImgValid(target) == 0) return;
  const int bytes = MemImgBytesPerPixel(*target);
  const bool wide = target->base->pixelKind == MEMIMG_KIND_32BIT;
  platform::RECT box = SoftGlyphBox(font, glyph, baseX, baseY, pen, lineOffset, vertical);
  const platform::RECT whole = box;
  platform::RECT bounds = clip;
  // Never past the target, whatever clip was given.
  ClipRectInPlace(bounds, platform::RECT{0, 0, target->width, target->height});
  ClipRectInPlace(box, bounds);
  if (box.left == box.right || box.top == box.bottom) return;

  const int cell = font.cacheWidth;
  const uint8_t* cellTop = font.memImage + static_cast<size_t>(glyph.cellRow) * cell * font.memImagePitch;
  const int pitch = font.memImagePitch;
  const uint32_t type = font.type;
  const bool oneBit = font.memImageBits == 1;
  // The target pixel of one cache pixel; false for an empty one.
  auto convert = [&](int i, int j, uint32_t* out) {
    const uint8_t* row = cellTop + static_cast<size_t>(j) * pitch;
    if (oneBit) {
      if (((row[i >> 3] >> (7 - (i & 7))) & 1) == 0) return false;
      *out = colors.text;
      return true;
    }
    const int value = row[i];
    if (value == 0) return false;
    if (!IsAntiAliased(type)) {
      *out = value == 1 ? colors.text : colors.edge;
      return true;
    }
    if (!HasEdge(type)) {
      *out = wide ? (static_cast<uint32_t>(value) << 28 | colors.text)
                  : (static_cast<uint32_t>(value) << 20 | colors.text);
      return true;
    }
    const int b = value & 0x0F;
    const int e = value >> 4;
    if (b == 15) {
      *out = (wide ? 0xFF000000u : 0x00FF0000u) | colors.text;
    } else if (b == 0) {
      *out = (wide ? static_cast<uint32_t>(16 * e) << 24 : static_cast<uint32_t>(16 * e) << 16) | colors.edge;
    } else {
      *out = MixEdgePixel(b, e, colors, wide);
    }
    return true;
  };
  const int targetPitch = target->base->pitch;
  auto pixelAt = [&](int x, int y) { return target->pixels + static_cast<size_t>(y) * targetPitch + x * bytes; };
  if (vertical == 0) {
    for (int y = box.top; y < box.bottom; ++y) {
      for (int x = box.left; x < box.right; ++x) {
        uint32_t value = 0;
        if (convert(x - whole.left, y - whole.top, &value)) {
          StorePixel(pixelAt(x, y), bytes, value);
        } else if (emptyValue != nullptr) {
          StorePixel(pixelAt(x, y), bytes, *emptyValue);
        }
      }
    }
    return;
  }
  // A quarter turn clockwise: glyph column i to row top + i, glyph row j to
  // column right - 1 - j.
  for (int y = box.top; y < box.bottom; ++y) {
    const int i = y - whole.top;
    for (int x = box.left; x < box.right; ++x) {
      const int j = whole.right - 1 - x;
      uint32_t value = 0;
      if (convert(i, j, &value)) {
        StorePixel(pixelAt(x, y), bytes, value);
      } else if (emptyValue != nullptr) {
        StorePixel(pixelAt(x, y), bytes, *emptyValue);
      }
    }
  }
}

int RenderTextToWorkImage(FontHandleData* font, const char16_t* text, int length, uint32_t color,
                          uint32_t edgeColor, int vertical, MEMIMG** outImage, int outSize[2],
                          platform::RECT* outRect, int savedArea[4], uint32_t* savedColorScale) {
  DrawTextCore(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, 0, nullptr, nullptr, 1, font, 0, length, vertical,
               outSize);
  std::copy(GraphicsDrawState.drawArea, GraphicsDrawState.drawArea + 4, savedArea);
  *savedColorScale = GraphicsDrawState.colorScale;
  platform::RECT area{0, 0, outSize[0], outSize[1]};
  ClipRectInPlace(area, ScreenRect());
  SetSoftDrawArea(area);
  *outRect = area;
  // The zoomed draws reach a few pixels past the text: those hold the key too.
  const platform::RECT fill{area.left, area.top, area.right + 4, area.bottom + 4};
  const int x = vertical != 0 ? outSize[0] - font->metrics.height : 0;
  MEMIMG* work = PrepareWorkImage(font, text, length, color, edgeColor, vertical, x, area, fill);
  *outImage = work;
  // The colours are in the pixels already: the work image is drawn untinted.
  SetColorScaleValue(0xFFFFFF);
  return work != nullptr ? 0 : -1;
}

int DrawTextSoftware(int x, int y, const char16_t* text, int length, uint32_t color, FontHandleData* font,
                     uint32_t edgeColor, int vertical) {
  MEMIMG* target = GraphicsSystem.softwareTarget;
  if (target == nullptr) return 0;
  int size[2] = {};
  platform::RECT ink{};
  // The measure finds the glyphs the work image's draw would find again.
  SoftTextPlan plan;
  MeasureSoftTextInk(font, text, length, vertical, size, &ink, &plan);
  const bool antiAliased = IsAntiAliased(font->type);
  const int mode = GraphicsDrawState.blendMode;
  const bool opaque = !antiAliased && mode == 1 && GraphicsDrawState.blendParam == 255;
  if ((mode != 0 || antiAliased) && !opaque) {
    int saved[4];
    std::copy(GraphicsDrawState.drawArea, GraphicsDrawState.drawArea + 4, saved);
    const uint32_t savedScale = GraphicsDrawState.colorScale;
    const int widen = font->metrics.italic != 0 ? font->cacheWidth / 2 : 0;
    platform::RECT area{0, 0, size[0] + widen, size[1]};
    ClipRectInPlace(area, ScreenRect());
    SetSoftDrawArea(area);
    // Only the glyphs' boxes are filled and drawn: the rest of the area would
    // hold the colour key, which the draw skips.
    // Vertical text lays its later columns out leftwards: moved right by
    // their width, all of it fits, and the blit moves it back.
    const int shift = vertical != 0 ? size[0] - (font->metrics.height - font->metrics.topTrim) : 0;
    platform::RECT fill{ink.left + shift, ink.top, ink.right + shift, ink.bottom};
    ClipRectInPlace(fill, area);
    MEMIMG* work = PrepareWorkImage(font, text, length, color, edgeColor, vertical, shift, area, fill, &plan);
    if (work != nullptr && fill.left < fill.right && fill.top < fill.bottom) {
      SetColorScaleValue(0xFFFFFF);
      const int left = x - shift;
      platform::RECT destination{left + fill.left, y + fill.top, left + fill.right, y + fill.bottom};
      ClipRectInPlace(destination, platform::RECT{saved[0], saved[1], saved[2], saved[3]});
      SetSoftDrawArea(destination);
      DrawMemImgPlain(target, work, left, y, 1, GraphicsSystem.blendImage);
    }
    RestoreDrawArea(saved);
    SetColorScaleValue(savedScale);
    return 0;
  }
  const int* area = GraphicsDrawState.drawArea;
  const platform::RECT clip{area[0], area[1], area[2], area[3]};
  DrawTextCore(1, x, y, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, color, target, &clip, 1, font, edgeColor, length,
               vertical, nullptr);
  return 0;
}

int DrawScaledTextSoftware(int x, int y, double scaleX, double scaleY, const char16_t* text, int length,
                           uint32_t color, FontHandleData* font, uint32_t edgeColor, int vertical) {
  MEMIMG* target = GraphicsSystem.softwareTarget;
  if (target == nullptr) return 0;
  WorkText work;
  const int* saved = work.saved;
  const int* size = work.size;
  const platform::RECT& rect = work.rect;
  if (work.Render(font, text, length, color, edgeColor, vertical)) {
    // Vertical text holds its first column at the work image's right edge.
    const int x0 = vertical != 0 ? x - Trunc((size[0] - font->metrics.height) * scaleX) : x;
    platform::RECT area{x0, y, x0 + static_cast<int>(std::floor(rect.right * scaleX)) + 3,
                        y + static_cast<int>(std::floor(rect.bottom * scaleY)) + 3};
    ClipRectInPlace(area, platform::RECT{saved[0], saved[1], saved[2], saved[3]});
    SetSoftDrawArea(area);
    const platform::RECT stretched{x0, y, x0 + static_cast<int>(std::floor(GraphicsScreen.width * scaleX)) + 3,
                                   y + static_cast<int>(std::floor(GraphicsScreen.height * scaleY)) + 3};
    DrawMemImgStretched(target, work.image, stretched, 1, GraphicsSystem.blendImage);
  }
  RestoreDrawArea(saved);
  SetColorScaleValue(work.savedScale);
  return 0;
}

int DrawRotatedTextSoftware(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                            double angle, const char16_t* text, int length, uint32_t color, FontHandleData* font,
                            uint32_t edgeColor, int vertical) {
  MEMIMG* target = GraphicsSystem.softwareTarget;
  if (target == nullptr) return 0;
  WorkText work;
  const bool made = work.Render(font, text, length, color, edgeColor, vertical);
  RestoreDrawArea(work.saved);
  const int* size = work.size;
  const platform::RECT& rect = work.rect;
  if (made && rect.right > 0 && rect.bottom > 0) {
    MEMIMG view{};
    MakeMemImgSubView(&view, work.image, 0, 0, rect.right, rect.bottom);
    const int w = size[0];
    const int h = size[1];
    if (angle != 0.0) {
      const double dx = (w * 0.5 - centreX) * scaleX;
      const double dy = (h * 0.5 - centreY) * scaleY;
      const float sine = std::sin(static_cast<float>(angle));
      const float cosine = std::cos(static_cast<float>(angle));
      DrawMemImgRotated(target, &view, Trunc(x + cosine * dx - sine * dy), Trunc(y + cosine * dy + sine * dx),
                        static_cast<float>(angle), static_cast<float>(scaleX), static_cast<float>(scaleY), 1, 0, 0,
                        GraphicsSystem.blendImage);
    } else if (scaleX != 1.0 || scaleY != 1.0) {
      const int left = Trunc(x - scaleX * centreX);
      const int top = Trunc(y - scaleY * centreY);
      DrawMemImgStretched(target, &view,
                          platform::RECT{left, top, static_cast<int>(std::floor(w * scaleX + left)),
                                         static_cast<int>(std::floor(h * scaleY + top))},
                          1, GraphicsSystem.blendImage);
    } else {
      DrawMemImgPlain(target, &view, Trunc(x - centreX), Trunc(y - centreY), 1, GraphicsSystem.blendImage);
    }
    ReleaseMemImg(&view);
  }
  SetColorScaleValue(work.savedScale);
  return 0;
}
