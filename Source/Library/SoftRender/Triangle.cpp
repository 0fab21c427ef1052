/*
 * Draws one triangle of a software image, either texture-mapped from a source image or filled with
 * one colour. It first checks the images and picks the blend mode from the draw state, returning
 * without drawing on any refusal. It then sets up the triangle's edges and mapping and clamps the
 * draw area to the destination's view. From these it fills one TriangleDraw and hands it to the
 * span loop for the destination kind, and for textured draws also for the source form.
 */
#include "SoftRender/Triangle.h"

#include "SoftRender/BlitDispatch.h"
#include "SoftRender/MemImgDrawState.h"
#include "SoftRender/TriangleSpans.h"

namespace softrender {
namespace {

// The flat colour after the draw bright, through the product table whether
// or not the bright is white (a white channel keeps its value). A 16-bit
// colour keeps its low 16 bits; a 32-bit one its fourth byte.
uint32_t BrightenFlatColour(int kind, uint32_t colour) {
  const uint32_t bright = gMemImgDrawState.drawBright;
  // row(c) picks the product-table row for bright channel c, so channel 2 scales the top field and
  // channel 0 the bottom one.
  const auto row = [&](int c) { return MemImgMulTable[(bright >> (8 * c)) & 0xFF]; };
  if (kind == MEMIMG_KIND_16BIT) {
    colour &= 0xFFFF;
    // In 16-bit the fields are 5, 6 and 5 bits wide, so 0x07E0 looks up index 63 in row(1) and
    // shifts the result back by 5.
    return static_cast<uint32_t>(row(2)[colour >> 11] << 11 | row(1)[(colour >> 5) & 0x3F] << 5 |
                                 row(0)[colour & 0x1F]);
  }
  uint32_t out = colour & 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    out |= static_cast<uint32_t>(row(c)[(colour >> (8 * c)) & 0xFF]) << (8 * c);
  }
  return out;
}

bool AcceptFlatDestination(const MEMIMG* dest) {
  if (!IsMemImgValid(dest)) return false;
  const MemImgBase& base = *dest->base;
  return (base.pixelKind == MEMIMG_KIND_16BIT || base.pixelKind == MEMIMG_KIND_32BIT) &&
         !base.paletteFlag && !base.alphaFlag;
}

// Turns the runtime source form into a template argument, so each combination reaches its
// separately instantiated loop.
template <int Kind>
void DrawTextured(const TriangleDraw& draw, SourceForm form, int mode, bool blend, bool white,
                  bool transparent) {
  switch (form) {
    case SourceForm::Palette:
      DrawTexturedTriangle<Kind, SourceForm::Palette>(draw, mode, blend, white, transparent);
      break;
    case SourceForm::Plain:
      DrawTexturedTriangle<Kind, SourceForm::Plain>(draw, mode, blend, white, transparent);
      break;
    case SourceForm::Alpha:
      DrawTexturedTriangle<Kind, SourceForm::Alpha>(draw, mode, blend, white, transparent);
      break;
  }
}

}  // namespace
}  // namespace softrender

void DrawMemImgTriangle(MEMIMG* dest, const MEMIMG* source, const MemImgVertex* vertices,
                        int transparentFlag, const MEMIMG* blend, uint32_t colour) {
  using namespace softrender;
  if (vertices == nullptr) return;
  if (source != nullptr) {
    if (!AcceptBlit(dest, source)) return;
    // A palette source with no palette would leave texels without colours, so nothing is drawn.
    if (source->base->paletteFlag && source->base->palette == nullptr) return;
  } else if (!AcceptFlatDestination(dest)) {
    return;
  }
  const int kind = dest->base->pixelKind;
  const int param = MemImgBlendParam();
  const SourceForm form = source != nullptr ? SourceFormOf(*source->base) : SourceForm::Plain;
  const int mode = source != nullptr ? TexelBlendMode(gMemImgDrawState.blendMode, param, form)
                                     : EffectiveBlendMode(gMemImgDrawState.blendMode, param);
  // A negative mode means the draw state asks for nothing to be drawn.
  if (mode < 0) return;

  TriangleSetup setup;
  // False for a triangle with no area.
  if (!SetUpTriangle(vertices, &setup)) return;
  TriangleDraw draw;
  draw.setup = &setup;
  draw.area = ClampDrawAreaToView(*dest);
  if (draw.area.left >= draw.area.right || draw.area.top >= draw.area.bottom) return;
  // Flat triangles have no source but still need a blend context, so an empty base stands in.
  static const MemImgBase kNoSource{};
  draw.context = MakeBlendContext(source != nullptr ? *source->base : kNoSource);
  draw.destPixels = dest->pixels;
  draw.destPitch = dest->base->pitch;

  if (source == nullptr) {
    draw.source = TexelSource{};
    draw.colour = BrightenFlatColour(kind, colour);
    if (kind == MEMIMG_KIND_16BIT) {
      DrawFlatTriangle<MEMIMG_KIND_16BIT>(draw, mode);
    } else {
      DrawFlatTriangle<MEMIMG_KIND_32BIT>(draw, mode);
    }
    return;
  }
  // May return null, and then the kernel runs without blend weights.
  blend = UsableBlendImage(blend, *source);
  draw.source = MakeTexelSource(*source, blend);
  draw.colour = 0;
  const bool transparent = transparentFlag != 0 && source->base->useTransparentColor != 0;
  const bool white = IsMemImgBrightWhite(gMemImgDrawState.drawBright);
  if (kind == MEMIMG_KIND_16BIT) {
    DrawTextured<MEMIMG_KIND_16BIT>(draw, form, mode, blend != nullptr, white, transparent);
  } else {
    DrawTextured<MEMIMG_KIND_32BIT>(draw, form, mode, blend != nullptr, white, transparent);
  }
}
