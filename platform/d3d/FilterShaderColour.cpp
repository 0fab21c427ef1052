// The per-pixel colour filters: mono, invert, the two alpha conversions,
// bright clip and scale, hue-saturation-brightness, level, two colour,
// gradient map, replacement, luminance and colour difference to RGB, and the
// float colour scale.
#include <cmath>

#include "platform/d3d/FilterShaderInputs.h"

namespace platform {
namespace {

// ---- Hue, saturation and lightness, in the software filters' integers ----

struct Hsl {
  int max;
  int min;
  int lightness;   // 0..255
  int saturation;  // 0..256
  int hue;         // 0..1535, 256 per sextant
  int dR;
  int dG;
  int dB;
};

Hsl Decompose(int r, int g, int b) {
  Hsl hsl{};
  hsl.max = std::max(r, std::max(g, b));
  hsl.min = std::min(r, std::min(g, b));
  hsl.lightness = (hsl.max + hsl.min) >> 1;
  if (hsl.max == hsl.min) return hsl;
  const int range = hsl.max - hsl.min;
  const int divisor = hsl.lightness <= 128 ? hsl.max + hsl.min : 512 - hsl.max - hsl.min;
  hsl.saturation = (range << 8) / divisor;
  hsl.dR = ((hsl.max - r) << 8) / range;
  hsl.dG = ((hsl.max - g) << 8) / range;
  hsl.dB = ((hsl.max - b) << 8) / range;
  if (r == hsl.max) {
    hsl.hue = hsl.dB - hsl.dG;
  } else if (g == hsl.max) {
    hsl.hue = hsl.dR - hsl.dB + 512;
  } else {
    hsl.hue = hsl.dG - hsl.dR + 1024;
  }
  if (hsl.hue < 0) hsl.hue += 1536;
  return hsl;
}

void SaturatedFromHue(int hue, int rgb[3]) {
  const int f = hue & 255;
  if (hue < 256) {
    rgb[0] = 255, rgb[1] = f, rgb[2] = 0;
  } else if (hue < 512) {
    rgb[0] = 255 - f, rgb[1] = 255, rgb[2] = 0;
  } else if (hue < 768) {
    rgb[0] = 0, rgb[1] = 255, rgb[2] = f;
  } else if (hue < 1024) {
    rgb[0] = 0, rgb[1] = 255 - f, rgb[2] = 255;
  } else if (hue < 1280) {
    rgb[0] = f, rgb[1] = 0, rgb[2] = 255;
  } else {
    rgb[0] = 255, rgb[1] = 0, rgb[2] = 255 - f;
  }
}

void SaturatedFromDeltas(const Hsl& hsl, int r, int g, int rgb[3]) {
  if (hsl.max == hsl.min) {
    rgb[0] = 255, rgb[1] = 0, rgb[2] = 0;
  } else if (r == hsl.max) {
    rgb[0] = 255;
    rgb[1] = hsl.dB > hsl.dG ? hsl.dB - hsl.dG : 0;
    rgb[2] = hsl.dB > hsl.dG ? 0 : hsl.dG - hsl.dB;
  } else if (g == hsl.max) {
    rgb[0] = hsl.dR > hsl.dB ? 0 : hsl.dB - hsl.dR;
    rgb[1] = 255;
    rgb[2] = hsl.dR > hsl.dB ? hsl.dR - hsl.dB : 0;
  } else {
    rgb[0] = hsl.dG > hsl.dR ? hsl.dG - hsl.dR : 0;
    rgb[1] = hsl.dG > hsl.dR ? 0 : hsl.dR - hsl.dG;
    rgb[2] = 255;
  }
}

void Rebuild(int rgb[3], int saturation, int v) {
  for (int i = 0; i < 3; ++i) {
    int c = rgb[i] + (((128 - rgb[i]) * (256 - saturation)) >> 8);
    c = v <= 128 ? (2 * v * c) >> 8 : c + (((255 - c) * (v - 128) * 2) >> 8);
    rgb[i] = ClampByte(c);
  }
}

// ---- The filters ----

// c0 the luma weights; c1 the tint offsets 1.402 Cr, 0.34414 Cb - 0.71414 Cr, 1.772 Cb.
bool Mono(const FilterPixel& in, int, bool, Vec4* out) {
  const Rgba s = BytesOf(in.Source());
  const int y = Luminance(LumaFromConstants(in, 0), s.c);
  Rgba d{};
  for (int i = 0; i < 3; ++i) {
    const int offset = static_cast<int>(in.Constant(4 + i) * 255.0f * 4096.0f);
    d.c[i] = ClampByte((y + offset) >> 12);
  }
  d.c[3] = s.c[3];
  *out = ColorOf(d);
  return true;
}

bool Invert(const FilterPixel& in, int, bool premultiplied, Vec4* out) {
  Rgba d = BytesOf(in.Source());
  const int a = d.c[3];
  for (int i = 0; i < 3; ++i) {
    d.c[i] = premultiplied ? Premultiply(255 - Unpremultiply(d.c[i], a), a) : 255 - d.c[i];
  }
  *out = ColorOf(d);
  return true;
}

// A shift, as the software does: an opaque 255 becomes 254.
bool PremultipliedAlpha(const FilterPixel& in, int, bool, Vec4* out) {
  Rgba d = BytesOf(in.Source());
  for (int i = 0; i < 3; ++i) d.c[i] = (d.c[i] * d.c[3]) >> 8;
  *out = ColorOf(d);
  return true;
}

bool InterpolatedAlpha(const FilterPixel& in, int, bool, Vec4* out) {
  Rgba d = BytesOf(in.Source());
  for (int i = 0; i < 3; ++i) d.c[i] = Unpremultiply(d.c[i], d.c[3]);
  *out = ColorOf(d);
  return true;
}

// c0 the clip level 0..1 (x4); c1 the luma weights; c2 the fill colour.
// Clipped pixels without a fill keep what the output had.
template <bool kGreater, bool kFill>
bool BrightClip(const FilterPixel& in, int, bool premultiplied, Vec4* out) {
  const Vec4 source = in.Source();
  const Rgba s = BytesOf(source);
  int rgb[3];
  Straight(s, premultiplied, rgb);
  const int y = Luminance(LumaFromConstants(in, 4), rgb);
  const int threshold = static_cast<int>(in.Constant(0) * 255.0f * 4096.0f);
  const bool clipped = kGreater ? y > threshold : y < threshold;
  if (!clipped) {
    *out = source;
    return true;
  }
  if (!kFill) return false;
  Rgba fill{};
  for (int i = 0; i < 4; ++i) fill.c[i] = ClampByte(static_cast<int>(in.Constant(8 + i) * 255.0f));
  if (premultiplied) {
    for (int i = 0; i < 3; ++i) fill.c[i] = Premultiply(fill.c[i], fill.c[3]);
  }
  *out = ColorOf(fill);
  return true;
}

// c0 = (min / 255, 255 / (max - min)).
bool BrightnessScale(const FilterPixel& in, int, bool premultiplied, Vec4* out) {
  const int minimum = static_cast<int>(std::lround(in.Constant(0) * 255.0f));
  const float step = in.Constant(1);
  int range = step > 0.0f ? static_cast<int>(std::lround(255.0f / step)) : 1;
  if (range < 1) range = 1;
  const int scale = 0xFF000 / range;
  const Rgba s = BytesOf(in.Source());
  int rgb[3];
  Straight(s, premultiplied, rgb);
  const Hsl hsl = Decompose(rgb[0], rgb[1], rgb[2]);
  const int v = ClampByte(((hsl.lightness - minimum) * scale) >> 12);
  const int r = rgb[0];
  const int g = rgb[1];
  SaturatedFromDeltas(hsl, r, g, rgb);
  Rebuild(rgb, hsl.saturation, v);
  *out = Store(rgb, s.c[3], premultiplied);
  return true;
}

// c0 = (hue in sextants, saturation (x 5 when above 0), brightness, 0).
Vec4 HsbAdjust(const FilterPixel& in, bool hueLock, bool premultiplied) {
  int hueShift = static_cast<int>(in.Constant(0) * 256.0f);
  const int saturationShift = static_cast<int>(in.Constant(1) * 256.0f);
  const int brightnessShift = static_cast<int>(in.Constant(2) * 256.0f);
  if (hueLock && hueShift == 1536) hueShift = 0;
  const Rgba s = BytesOf(in.Source());
  int rgb[3];
  Straight(s, premultiplied, rgb);
  for (int& c : rgb) {
    c = brightnessShift > 0 ? c + (((255 - c) * brightnessShift) >> 8)
                            : (c * (brightnessShift + 256)) >> 8;
    c = ClampByte(c);
  }
  const Hsl hsl = Decompose(rgb[0], rgb[1], rgb[2]);
  int factor = ((saturationShift + 256) * hsl.saturation) >> 8;
  if (factor > 256) factor = 256;
  int h = hueShift;
  if (!hueLock) {
    h = hsl.hue + hueShift;
    if (h < 0) {
      h += 1536;
    } else if (h >= 1536) {
      h -= 1536;
    }
  }
  SaturatedFromHue(h, rgb);
  Rebuild(rgb, factor, hsl.lightness);
  return Store(rgb, s.c[3], premultiplied);
}

bool HsbHueLock(const FilterPixel& in, int, bool premultiplied, Vec4* out) {
  *out = HsbAdjust(in, true, premultiplied);
  return true;
}

bool HsbBase(const FilterPixel& in, int, bool premultiplied, Vec4* out) {
  *out = HsbAdjust(in, false, premultiplied);
  return true;
}

// Direct3D 9's two passes. Hue (11 bits), saturation (9), lightness and
// alpha do not fit an 8-bit work graph without loss, so the first pass
// finishes the adjustment and the second carries it to the output.
bool HsbHsbToRgb(const FilterPixel& in, int, bool, Vec4* out) {
  *out = in.Source();
  return true;
}

// c0 = (input min, 1 / input range, output min, output max), all 0..1; the
// gamma lookup graph (256 texels) in slot 1.
bool Level(const FilterPixel& in, int, bool premultiplied, Vec4* out) {
  const float low = in.Constant(0);
  const float step = in.Constant(1);
  const int inLow = static_cast<int>(low * 255.0f);
  int inRange = 0;
  if (std::isfinite(step) && step > 0.0f) {
    inRange = static_cast<int>(std::lround((low + 1.0f / step) * 255.0f)) - inLow;
  }
  const int outLow = static_cast<int>(in.Constant(2) * 255.0f);
  const int outRange = static_cast<int>(in.Constant(3) * 255.0f) - outLow;
  const float tableWidth = in.TextureWidth(1);
  const auto table = [&](int i) {
    return ToByte(in.SampleAt(1, (static_cast<float>(i) + 0.5f) / tableWidth, 0.5f / in.TextureHeight(1))[0]);
  };
  const auto level = [&](int c) {
    int v;
    if (inRange <= 0) {
      v = c < inLow ? table(0) : table(255);
    } else {
      const int i = ((c - inLow) << 8) / inRange;
      v = i < 0 ? table(0) : i <= 255 ? table(i) : table(255);
    }
    return (v * outRange + (outLow << 8)) >> 8;
  };
  const Rgba s = BytesOf(in.Source());
  int rgb[3];
  Straight(s, premultiplied, rgb);
  for (int& c : rgb) c = level(c);
  *out = Store(rgb, s.c[3], premultiplied);
  return true;
}

// Colour bytes of four floats 0..1 (premultiplied by their alpha for "_PMA").
Rgba ColorBytes(const FilterPixel& in, size_t at, bool premultiplied) {
  Rgba bytes{};
  for (int i = 0; i < 4; ++i) bytes.c[i] = ClampByte(static_cast<int>(in.Constant(at + i) * 255.0f));
  if (premultiplied) {
    for (int i = 0; i < 3; ++i) bytes.c[i] = Premultiply(bytes.c[i], bytes.c[3]);
  }
  return bytes;
}

// c0 = (luma weights, threshold / 255); c1 the dark colour, c2 the bright.
bool TwoColor(const FilterPixel& in, int, bool premultiplied, Vec4* out) {
  const int threshold = static_cast<int>(std::lround(in.Constant(3) * 255.0f)) * 4096;
  const Rgba s = BytesOf(in.Source());
  int rgb[3];
  Straight(s, premultiplied, rgb);
  const bool dark = Luminance(LumaFromConstants(in, 0), rgb) < threshold;
  *out = ColorOf(ColorBytes(in, dark ? 4 : 8, premultiplied));
  return true;
}

// c0 the luma weights; the gradient in slot 1, 256 luminance steps over its
// width.
template <bool kReverse>
bool GradientMap(const FilterPixel& in, int, bool premultiplied, Vec4* out) {
  const Rgba s = BytesOf(in.Source());
  int rgb[3];
  Straight(s, premultiplied, rgb);
  int step = Luminance(LumaFromConstants(in, 0), rgb) >> 12;
  step = std::clamp(step, 0, 255);
  if (kReverse) step = 255 - step;
  const float width = in.TextureWidth(1);
  const int x = (step * static_cast<int>(width)) >> 8;
  Rgba entry = BytesOf(in.SampleAt(1, (static_cast<float>(x) + 0.5f) / width, 0.5f / in.TextureHeight(1)));
  if (premultiplied) {
    for (int i = 0; i < 3; ++i) entry.c[i] = Premultiply(entry.c[i], entry.c[3]);
  }
  *out = ColorOf(entry);
  return true;
}

// c0 the colour to find, c1 its replacement, each / 255.
bool Replacement(const FilterPixel& in, int, bool premultiplied, Vec4* out) {
  const Vec4 source = in.Source();
  const Rgba s = BytesOf(source);
  Rgba target{};
  Rgba replacement{};
  for (int i = 0; i < 4; ++i) {
    target.c[i] = ToByte(in.Constant(i));
    replacement.c[i] = ToByte(in.Constant(4 + i));
  }
  bool match = s.c[3] == target.c[3];
  for (int i = 0; i < 3 && match; ++i) {
    match = (premultiplied ? Unpremultiply(s.c[i], s.c[3]) : s.c[i]) == target.c[i];
  }
  if (!match) {
    *out = source;
    return true;
  }
  if (premultiplied) {
    for (int i = 0; i < 3; ++i) replacement.c[i] = Premultiply(replacement.c[i], replacement.c[3]);
  }
  *out = ColorOf(replacement);
  return true;
}

// ---- Luminance and colour difference to RGB ----

int Q15ToByte(int value) { return value < 0 ? 0 : value >= 8355841 ? 255 : value >> 15; }
int YuvRed(int y, int v) { return Q15ToByte(y * 32768 + v * 45940 - 5880320); }

// Luminance is the source's blue. The uv1 forms read U (blue) and V (green)
// from the graph in slot 1 at the source coordinate scaled by c0.x, c0.y;
// the uv2 forms read them from the luminance texel's green and red. The
// "_RRA" forms take alpha from the right halves: luminance c0.z and colour
// difference c0.w further right, converted as red is.
template <bool kSeparate, bool kRightAlpha>
bool YuvToRgb(const FilterPixel& in, int, bool, Vec4* out) {
  const Vec4 at = in.Coordinate(0);
  const Rgba luma = BytesOf(in.SampleAt(0, at[0], at[1]));
  float uvU = at[0];
  float uvV = at[1];
  Rgba uv = luma;
  int u = luma.c[1];
  int v = luma.c[0];
  if (kSeparate) {
    uvU = at[0] * in.Constant(0);
    uvV = at[1] * in.Constant(1);
    uv = BytesOf(in.SampleAt(1, uvU, uvV));
    u = uv.c[2];
    v = uv.c[1];
  }
  const int y = luma.c[2];
  Rgba d{};
  d.c[2] = Q15ToByte(y * 32768 + u * 58064 - 7432192);
  d.c[1] = Q15ToByte(y * 32768 + 4437504 - u * 11272 - v * 23396);
  d.c[0] = YuvRed(y, v);
  d.c[3] = 255;
  if (kRightAlpha) {
    const Rgba alphaLuma = BytesOf(in.SampleAt(0, at[0] + in.Constant(2), at[1]));
    int alphaV = alphaLuma.c[0];
    if (kSeparate) alphaV = BytesOf(in.SampleAt(1, uvU + in.Constant(3), uvV)).c[1];
    d.c[3] = YuvRed(alphaLuma.c[2], alphaV);
  }
  *out = ColorOf(d);
  return true;
}

// Floats 0-3 scale red, green, blue and alpha; floats 4-7 are added after.
bool FloatColorScale(const FilterPixel& in, int, bool, Vec4* out) {
  const Vec4 source = in.Source();
  for (int i = 0; i < 4; ++i) (*out)[i] = source[i] * in.Constant(i) + in.Constant(4 + i);
  return true;
}

}  // namespace

FilterFunction ColourFilterFunction(FilterShaderKind kind) {
  switch (kind) {
    case FilterShaderKind::Mono: return Mono;
    case FilterShaderKind::Invert: return Invert;
    case FilterShaderKind::PremultipliedAlpha: return PremultipliedAlpha;
    case FilterShaderKind::InterpolatedAlpha: return InterpolatedAlpha;
    case FilterShaderKind::BrightClipLess: return BrightClip<false, false>;
    case FilterShaderKind::BrightClipGreater: return BrightClip<true, false>;
    case FilterShaderKind::BrightClipFillLess: return BrightClip<false, true>;
    case FilterShaderKind::BrightClipFillGreater: return BrightClip<true, true>;
    case FilterShaderKind::BrightnessScale: return BrightnessScale;
    case FilterShaderKind::HsbHueLock: return HsbHueLock;
    case FilterShaderKind::HsbBase:
    case FilterShaderKind::HsbRgbToHsb: return HsbBase;
    case FilterShaderKind::HsbHsbToRgb: return HsbHsbToRgb;
    case FilterShaderKind::Level: return Level;
    case FilterShaderKind::TwoColor: return TwoColor;
    case FilterShaderKind::GradientMap: return GradientMap<false>;
    case FilterShaderKind::GradientMapReverse: return GradientMap<true>;
    case FilterShaderKind::Replacement: return Replacement;
    case FilterShaderKind::Y2uv2ToRgb: return YuvToRgb<false, false>;
    case FilterShaderKind::Y2uv1ToRgb: return YuvToRgb<true, false>;
    case FilterShaderKind::Y2uv2ToRgbRra: return YuvToRgb<false, true>;
    case FilterShaderKind::Y2uv1ToRgbRra: return YuvToRgb<true, true>;
    case FilterShaderKind::FloatColorScale: return FloatColorScale;
    default: return nullptr;
  }
}

}  // namespace platform
