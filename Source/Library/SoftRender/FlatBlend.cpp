/*
 * Prepares one flat colour per shape and picks the per-pixel update for it. The colour is masked
 * to its pixel kind and scaled by the draw bright. The effective blend mode is then resolved. The
 * per-mode operands are precomputed into MemImgFlatColour, so that the FlatRun chosen by
 * GetMemImgFlatRun only reads them.
 */
#include "SoftRender/FlatBlend.h"

using namespace softrender;

bool PrepareMemImgFlatColour(uint32_t colour, int pixelKind, MemImgFlatColour* out) {
  if (pixelKind != MEMIMG_KIND_16BIT && pixelKind != MEMIMG_KIND_32BIT) return false;
  const bool wide = pixelKind == MEMIMG_KIND_32BIT;
  const int* shifts =
      wide ? Channels<MEMIMG_KIND_32BIT>::kShift : Channels<MEMIMG_KIND_16BIT>::kShift;
  const int32_t* maxima =
      wide ? Channels<MEMIMG_KIND_32BIT>::kMax : Channels<MEMIMG_KIND_16BIT>::kMax;
  // Higher bits of a 16-bit colour would index past the product tables.
  if (!wide) colour &= 0xFFFFu;

  const MemImgDrawState& state = gMemImgDrawState;
  int32_t channel[3];
  for (int c = 0; c < 3; ++c) {
    channel[c] = static_cast<int32_t>((colour >> shifts[c]) & static_cast<uint32_t>(maxima[c]));
  }
  // The flat shapes scale by the bright with a shift, not a division by 255.
  if (!IsMemImgBrightWhite(state.drawBright)) {
    // A 32-bit colour keeps its top byte through the bright; a 16-bit one has none.
    uint32_t lit = wide ? colour & 0xFF000000u : 0;
    for (int c = 0; c < 3; ++c) {
      const int32_t level = static_cast<int32_t>((state.drawBright >> (8 * c)) & 0xFF);
      // Shifting by 8 slightly darkens even a full level: 200 at level 255 gives 51000 >> 8 = 199.
      channel[c] = (channel[c] * level) >> 8;
      lit |= static_cast<uint32_t>(channel[c]) << shifts[c];
    }
    colour = lit;
  }

  const int param = MemImgBlendParam();
  const int mode = EffectiveBlendMode(state.blendMode, param);
  if (mode < 0) return false;

  out->pixelKind = pixelKind;
  out->blendMode = mode;
  out->blendParam = param;
  out->colour = colour;
  out->term = 0;
  uint32_t target = 0;
  for (int c = 0; c < 3; ++c) {
    // Invert targets the channel's complement, e.g. 5-bit red 10 becomes 31 - 10 = 21; the term
    // below keeps the uninverted value.
    out->channel[c] = mode == BLEND_INVERT ? maxima[c] - channel[c] : channel[c];
    out->term |= static_cast<uint32_t>(MemImgMulTable[param][channel[c]]) << shifts[c];
    target |= static_cast<uint32_t>(out->channel[c]) << shifts[c];
  }
  // Only the 32-bit alpha and invert updates read these; masking green apart lets one multiply
  // scale red and blue together.
  out->scaledRedBlue = (target & 0xFF00FFu) * static_cast<uint32_t>(param);
  out->scaledGreen = (target & 0xFF00u) * static_cast<uint32_t>(param);
  out->signedRow = MemImgSignedMulRow(param);
  return true;
}

void BlendMemImgFlatPixel(const MemImgFlatColour& flat, uint8_t* p) {
  // Looks up the run on every call, so loops should fetch it once with GetMemImgFlatRun.
  GetMemImgFlatRun(flat)(flat, p, 1);
}

MemImgFlatRun GetMemImgFlatRun(const MemImgFlatColour& flat) {
  MemImgFlatRun run = nullptr;
  WithFlatCombination(flat, [&](auto kind, auto mode) { run = &FlatRun<kind, mode>; });
  return run;
}
