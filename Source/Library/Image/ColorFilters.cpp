// The per-pixel colour filters: mono, invert, hue-saturation-brightness,
// level, bright clip, bright scale, two colour, gradient map and replacement,
// each with its premultiplied-alpha form where it has one.
#include <cmath>

#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/Graphs.h"
#include "Handle.h"
#include "Image/BaseImageOps.h"
#include "Image/GraphFilterHardware.h"
#include "Image/GraphFilterShaders.h"
#include "Image/GraphFilterSupport.h"

namespace {

// Returns low when value is below it and high when above it; a NaN value fails both tests and
// comes back unchanged.
float Clamp(float value, float low, float high) {
  return value < low ? low : value > high ? high : value;
}

// ---- Hue, saturation and lightness (shared by HSB and bright scale) ----

struct Hsl {
  // The largest and smallest of the three channels, each 0..255 for byte inputs.
  int max;
  int min;
  int lightness;  // 0..255
  int saturation;  // 0..256
  int hue;  // 0..1535, 256 per sextant
  // How far each channel lies below max, scaled so that the whole max-min range is 256; all three
  // stay 0 for grey.
  int dR;
  int dG;
  int dB;
};

// Integer HSL split of a straight colour. Example: r 255, g 128, b 0 gives max 255, min 0,
// lightness 127, saturation (255<<8)/255 = 256, dR 0, dG (127<<8)/255 = 127, dB 256, and hue
// 256-127 = 129.
Hsl Decompose(int r, int g, int b) {
  Hsl hsl{};
  hsl.max = r > g ? (r > b ? r : b) : (g > b ? g : b);
  hsl.min = r < g ? (r < b ? r : b) : (g < b ? g : b);
  hsl.lightness = (hsl.max + hsl.min) >> 1;
  // Grey keeps saturation, hue and the deltas at 0, and this return also keeps the divisions below
  // from using a zero range.
  if (hsl.max == hsl.min) return hsl;
  const int range = hsl.max - hsl.min;
  // For dark colours the divisor is max+min; for light ones it is 512-max-min, which is at least
  // 2. Example: max 255, min 200 gives lightness 227, divisor 57 and saturation (55<<8)/57 = 247.
  const int divisor = hsl.lightness <= 128 ? hsl.max + hsl.min : 512 - hsl.max - hsl.min;
  hsl.saturation = (range << 8) / divisor;
  hsl.dR = ((hsl.max - r) << 8) / range;
  hsl.dG = ((hsl.max - g) << 8) / range;
  hsl.dB = ((hsl.max - b) << 8) / range;
  // Each branch puts the hue around its maximal channel: red near 0, green near 512, blue near
  // 1024. The other two deltas move it within the neighbouring sextants.
  if (r == hsl.max) {
    hsl.hue = hsl.dB - hsl.dG;
  } else if (g == hsl.max) {
    hsl.hue = hsl.dR - hsl.dB + 512;
  } else {
    hsl.hue = hsl.dG - hsl.dR + 1024;
  }
  // A red maximum with blue above green comes out negative and wraps. Example: 255, 0, 128 gives
  // dG 256 and dB 127, so the hue is -129, which becomes 1407.
  if (hsl.hue < 0) hsl.hue += 1536;
  return hsl;
}

// The fully saturated colour of a hue.
void SaturatedFromHue(int hue, int rgb[3]) {
  // f is the position within the 256-wide sextant. Each sextant holds one channel at 255 and one
  // at 0, and ramps the third. Example: hue 1407 lies in the last sextant with f 127, giving 255,
  // 0, 128.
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

// The fully saturated colour straight from the decomposition's deltas.
void SaturatedFromDeltas(const Hsl& hsl, int r, int g, int rgb[3]) {
  // Grey has no hue and falls back to pure red. Otherwise the maximal channel becomes 255 and the
  // other two take the positive part of the difference of their deltas. Example: for 255, 128, 0,
  // dB-dG is 129, so the result is 255, 129, 0. A difference of 256 is possible here and is
  // clamped later in Rebuild.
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

// Moves a saturated colour toward grey by the saturation factor and lights
// it to lightness v. Results are kept within a byte: a fully saturated
// channel of 256 would otherwise wrap to 0.
void Rebuild(int rgb[3], int saturation, int v) {
  for (int i = 0; i < 3; ++i) {
    // Pulls the channel toward mid-grey 128 by (256-saturation)/256: saturation 256 keeps it and
    // saturation 0 makes it 128.
    int c = rgb[i] + (((128 - rgb[i]) * (256 - saturation)) >> 8);
    // Lightness up to 128 scales the channel by 2v/256 toward black; above 128 it moves the
    // channel toward 255 by (v-128)*2/256. Example: c 255 and v 64 give (2*64*255)>>8 = 127.
    c = v <= 128 ? (2 * v * c) >> 8 : c + (((255 - c) * (v - 128) * 2) >> 8);
    rgb[i] = ClampToByte(c);
  }
}

// ---- Level caches ----

double levelTableGamma = -10000000.0;
int levelTable[256];

// A gamma curve with exponent 1/gamma, truncated to an integer. Example: gamma 2 maps 64 to
// sqrt(64/255)*255 ≈ 127.7, which becomes 127.
void BuildLevelTable(float gamma, int table[256]) {
  for (int i = 0; i < 256; ++i) {
    const double value = std::pow(i / 255.0, 1.0 / gamma) * 255.0;
    table[i] = value > 255.0 ? 255 : static_cast<int>(value);
  }
}

// The 256 x 1 lookup graph of the hardware path, made and refilled when the
// gamma changes.
void UpdateLevelGraph(float gamma) {
  // The handle and its gamma live in GraphFilterShaderSlots, not in this function; a handle of -1
  // means no graph exists yet.
  int& levelGraph = GraphFilterShaderSlots.levelGammaGraph;
  double& levelGraphGamma = GraphFilterShaderSlots.levelGammaGraphGamma;
  // Creates the 32-bit 256 x 1 graph on first use or once the slot is back to -1. It passes the
  // slot's address to SetHandleDeleteWatch and resets the gamma so the new graph gets filled
  // below.
  if (levelGraph == -1) {
    CreateGraphSettings settings{};
    Graphics_Image_InitCreateGraphSettings(&settings, 32, 0, 0);
    levelGraph = Graphics_Image_MakeEmptyGraphWithParam(&settings, 256, 1, 1, 0, 0, 0, 0);
    // Any negative handle is normalised to -1 so the test above catches it on the next call.
    if (levelGraph < 0) levelGraph = -1;
    if (levelGraph != -1) SetHandleDeleteWatch(levelGraph, &levelGraph);
    levelGraphGamma = -10000000.0;
  }
  // The graph is refilled only when gamma has moved by more than 0.0001.
  if (std::fabs(gamma - levelGraphGamma) <= 0.0001) return;
  int table[256];
  BuildLevelTable(gamma, table);
  BASEIMAGE image{};
  // If the staging image cannot be made, the recorded gamma stays old and the next call tries
  // again.
  if (MakeBaseImageXRGB8(256, 1, &image) != 0) return;
  for (int i = 0; i < 256; ++i) {
    uint8_t* pixel = FilterPixelAt(image, i, 0);
    // All four bytes, alpha included, carry the table value.
    pixel[0] = pixel[1] = pixel[2] = pixel[3] = static_cast<uint8_t>(table[i]);
  }
  TransferBitmapOrBaseImageToGraph(nullptr, nullptr, nullptr, &image, nullptr, 0, 0, levelGraph);
  ReleaseBaseImage(&image);
  levelGraphGamma = gamma;
}

// Level settings normalised to 0..1, with gamma floored at 0.001.
struct LevelRange {
  float lo;
  float hi;
  float gamma;
  float olo;
  float ohi;
};

// Inputs are in 0..255 units. Example: minimum 300 and maximum 200 clamp to lo 1 and hi ≈ 0.784,
// and lo is then lowered to hi, leaving an empty input range.
LevelRange ClampLevel(float minimum, float maximum, float gamma, float outMin, float outMax) {
  LevelRange range{Clamp(minimum / 255.0f, 0.0f, 1.0f), Clamp(maximum / 255.0f, 0.0f, 1.0f),
                   gamma > 0.001f ? gamma : 0.001f, Clamp(outMin / 255.0f, 0.0f, 1.0f),
                   Clamp(outMax / 255.0f, 0.0f, 1.0f)};
  if (range.lo > range.hi) range.lo = range.hi;
  if (range.olo > range.ohi) range.olo = range.ohi;
  return range;
}

// Colour bytes of four floats 0..1, premultiplied by their own alpha when pma.
void ColorBytes(const float* color, int pma, uint8_t out[4]) {
  int bytes[4];
  // The input order is red, green, blue, alpha, each truncated, so 0.5 becomes 127. The output is
  // stored as blue, green, red, alpha, the pixel byte order the filters read.
  for (int i = 0; i < 4; ++i) bytes[i] = ClampToByte(static_cast<int>(color[i] * 255.0f));
  if (pma != 0) {
    for (int i = 0; i < 3; ++i) bytes[i] = PremultiplyChannel(bytes[i], bytes[3]);
  }
  out[0] = static_cast<uint8_t>(bytes[2]);
  out[1] = static_cast<uint8_t>(bytes[1]);
  out[2] = static_cast<uint8_t>(bytes[0]);
  out[3] = static_cast<uint8_t>(bytes[3]);
}

// Luminance of the straight colour. Callers treat it as a byte value times 4096: they shift it
// right by 12 or compare it with 4096-scaled thresholds.
int StraightLuminance(const uint8_t* pixel, int pma) {
  int rgb[3];
  StraightColor(pixel, pma, rgb);
  return FilterLuminance(rgb[0], rgb[1], rgb[2]);
}

void CopyPixel(const uint8_t* from, uint8_t* to) {
  for (int i = 0; i < 4; ++i) to[i] = from[i];
}

}  // namespace

// ---- Mono ----

void GraphFilterPixels_Mono(GraphFilterJob* job, float cb, float cr) {
  // The chroma offsets of YCbCr-to-RGB in the same 4096-scaled fixed point as the luminance; cb
  // and cr of 0 give grey. Example: cr 0.5 gives a red offset of about 732,180, close to +178 once
  // shifted down.
  const int redOffset = static_cast<int>(cr * 1.402f * 255.0f * 4096.0f);
  const int greenOffset = static_cast<int>((cb * 0.34414f - cr * 0.71414f) * 255.0f * 4096.0f);
  const int blueOffset = static_cast<int>(cb * 1.772f * 255.0f * 4096.0f);
  ForEachFilterPixel(job, [&](const uint8_t* s, uint8_t* d) {
    // Bytes 2, 1 and 0 are red, green and blue; the alpha in byte 3 passes through unchanged.
    const int y = FilterLuminance(s[2], s[1], s[0]);
    d[0] = static_cast<uint8_t>(ClampToByte((y + blueOffset) >> 12));
    d[1] = static_cast<uint8_t>(ClampToByte((y + greenOffset) >> 12));
    d[2] = static_cast<uint8_t>(ClampToByte((y + redOffset) >> 12));
    d[3] = s[3];
  });
}

int ApplyMonoFilter(GraphFilterJob* job, float cb, float cr) {
  // cb and cr come on a ±100 scale: 100 becomes 0.5, and anything beyond that is clamped.
  cb = Clamp(cb / 200.0f, -0.5f, 0.5f);
  cr = Clamp(cr / 200.0f, -0.5f, 0.5f);
  // Only a ShaderAvailable of exactly 1 takes the hardware path; any other value runs the software
  // loop.
  if (ShaderAvailable == 1) {
    return Graphics_Hardware_ApplyMonoTone(job, cb, cr);
  }
  return RunFilterSoftware(job, 1, [&] { GraphFilterPixels_Mono(job, cb, cr); });
}

// ---- Invert ----

void GraphFilterPixels_Invert(GraphFilterJob* job, int pma) {
  ForEachFilterPixel(job, [&](const uint8_t* s, uint8_t* d) {
    for (int i = 0; i < 3; ++i) {
      // Premultiplied pixels are inverted on their straight colour and then premultiplied again. A
      // plain 255-s on premultiplied bytes would give colour above the pixel's alpha.
      d[i] = static_cast<uint8_t>(
          pma != 0 ? PremultiplyChannel(255 - UnpremultiplyChannel(s[i], s[3]), s[3]) : 255 - s[i]);
    }
    d[3] = s[3];
  });
}

int ApplyInvertFilter(GraphFilterJob* job, int pma) {
  if (ShaderAvailable == 1) {
    return Graphics_Hardware_ApplyInvert(job, pma);
  }
  return RunFilterSoftware(job, 1, [&] { GraphFilterPixels_Invert(job, pma); });
}

// ---- HSB ----

namespace {

struct HsbSettings {
  float h;
  float s;
  float v;
};

// Hue is turned from degrees into turns. Mode 1 sets an absolute hue of 0..1; other modes shift by
// at most half a turn. Saturation maps ±100 to ±1. Brightness is divided by 100 but not clamped;
// the pixel loop clamps channels instead.
HsbSettings ClampHsb(int hueMode, float hue, float saturation, float brightness) {
  float h = hue / 360.0f;
  h = hueMode == 1 ? Clamp(h, 0.0f, 1.0f) : Clamp(h, -0.5f, 0.5f);
  return {h, Clamp(saturation / 100.0f, -1.0f, 1.0f), brightness / 100.0f};
}

}  // namespace

void GraphFilterPixels_Hsb(GraphFilterJob* job, int hueMode, float hue, float saturation,
                           float brightness, int pma) {
  const HsbSettings settings = ClampHsb(hueMode, hue, saturation, brightness);
  // Turns become the 1536-step hue scale: a quarter turn is 384.
  int hueShift = static_cast<int>(settings.h * 6.0f * 256.0f);
  // Positive saturation is amplified five times. +100 % becomes 1280, and -100 % becomes -256,
  // which makes the factor below zero.
  const int saturationShift =
      static_cast<int>((settings.s > 0.0f ? settings.s * 5.0f : settings.s) * 256.0f);
  const int brightnessShift = static_cast<int>(settings.v * 256.0f);
  // An absolute hue of a full turn equals 0. At 1536 SaturatedFromHue would take its last sextant
  // with f 0 and return magenta instead of red.
  if (hueMode == 1 && hueShift == 1536) hueShift = 0;
  ForEachFilterPixel(job, [&](const uint8_t* s, uint8_t* d) {
    int rgb[3];
    StraightColor(s, pma, rgb);
    for (int& c : rgb) {
      // Positive brightness moves channels toward 255 by shift/256; negative brightness scales
      // them down. Example: +50 % (shift 128) lifts 100 to 100 + ((155*128)>>8) = 177.
      c = brightnessShift > 0 ? c + (((255 - c) * brightnessShift) >> 8)
                              : (c * (brightnessShift + 256)) >> 8;
      // Brightness beyond +-100 % would push channels out of a byte and
      // leave the saturation without a divisor.
      c = ClampToByte(c);
    }
    const Hsl hsl = Decompose(rgb[0], rgb[1], rgb[2]);
    // The decomposed saturation is multiplied by (shift+256)/256 and capped at 256. Example:
    // saturation 128 at +100 % gives (1536*128)>>8 = 768, which is cut to 256.
    int factor = ((saturationShift + 256) * hsl.saturation) >> 8;
    if (factor > 256) factor = 256;
    int h = hueShift;
    // Mode 1 replaces the hue; other modes rotate it and wrap the result into 0..1535.
    if (hueMode != 1) {
      h = hsl.hue + hueShift;
      if (h < 0) h += 1536;
      else if (h >= 1536) h -= 1536;
    }
    SaturatedFromHue(h, rgb);
    // The lightness comes from the brightness-adjusted colour, so after the brightness step only
    // hue and saturation change.
    Rebuild(rgb, factor, hsl.lightness);
    StoreColor(d, rgb, s[3], pma);
  });
}

int ApplyHsbFilter(GraphFilterJob* job, int hueMode, float hue, float saturation, float brightness,
                   int pma) {
  if (ShaderAvailable == 1) {
    const HsbSettings settings = ClampHsb(hueMode, hue, saturation, brightness);
    // The hardware receives the hue in sextants (turns times 6) and unscaled saturation; the
    // software path recomputes its shifts from the raw inputs.
    return Graphics_Hardware_ApplyHSBAdjust(job, hueMode, settings.h * 6.0f, settings.s, settings.v,
                                            pma);
  }
  return RunFilterSoftware(job, 1, [&] {
    GraphFilterPixels_Hsb(job, hueMode, hue, saturation, brightness, pma);
  });
}

// ---- Level ----

void GraphFilterPixels_Level(GraphFilterJob* job, float minimum, float maximum, float gamma,
                             float outputMinimum, float outputMaximum, int pma) {
  const LevelRange range = ClampLevel(minimum, maximum, gamma, outputMinimum, outputMaximum);
  // The shared table is rebuilt only when gamma has moved by more than 0.0001 since the last
  // build.
  if (std::fabs(range.gamma - levelTableGamma) > 0.0001) {
    BuildLevelTable(range.gamma, levelTable);
    levelTableGamma = range.gamma;
  }
  const int inLow = static_cast<int>(range.lo * 255.0f);
  const int inRange = static_cast<int>(range.hi * 255.0f) - inLow;
  const int outLow = static_cast<int>(range.olo * 255.0f);
  const int outRange = static_cast<int>(range.ohi * 255.0f) - outLow;
  const auto level = [&](int c) {
    int v;
    if (inRange <= 0) {
      // An empty input range is a step at its one value.
      v = c < inLow ? levelTable[0] : levelTable[255];
    } else {
      // The position within the input range, scaled so the whole range spans 256. Example: inLow
      // 50, inRange 100 and c 100 give (50<<8)/100 = 128, which reads levelTable[128].
      const int i = ((c - inLow) << 8) / inRange;
      v = i < 0 ? levelTable[0] : i <= 255 ? levelTable[i] : levelTable[255];
    }
    // A linear map to the output range. Example: v 255, outLow 0 and outRange 255 give
    // (255*255)>>8 = 254, so white comes out one step below full.
    return (v * outRange + (outLow << 8)) >> 8;
  };
  ForEachFilterPixel(job, [&](const uint8_t* s, uint8_t* d) {
    int rgb[3];
    StraightColor(s, pma, rgb);
    for (int& c : rgb) c = level(c);
    StoreColor(d, rgb, s[3], pma);
  });
}

int ApplyLevelFilter(GraphFilterJob* job, float minimum, float maximum, float gamma,
                     float outputMinimum, float outputMaximum, int pma) {
  if (ShaderAvailable == 1) {
    const LevelRange range = ClampLevel(minimum, maximum, gamma, outputMinimum, outputMaximum);
    UpdateLevelGraph(range.gamma);
    return Graphics_Hardware_ApplyLevelAdjust(job, range.lo, range.hi, range.gamma, range.olo,
                                              range.ohi, pma);
  }
  return RunFilterSoftware(job, 1, [&] {
    GraphFilterPixels_Level(job, minimum, maximum, gamma, outputMinimum, outputMaximum, pma);
  });
}

// ---- Bright clip ----

void GraphFilterPixels_BrightClip(GraphFilterJob* job, int compare, float clipValue, int fillFlag,
                                  const float* fillColor, int pma) {
  // The threshold in the same 4096-scaled luminance, about 128*4096 for a clipValue of 128.
  const int threshold = static_cast<int>(Clamp(clipValue / 255.0f, 0.0f, 1.0f) * 255.0f * 4096.0f);
  uint8_t fill[4] = {0, 0, 0, 0};
  if (fillFlag != 0) ColorBytes(fillColor, pma, fill);
  ForEachFilterPixel(job, [&](const uint8_t* s, uint8_t* d) {
    const int y = StraightLuminance(s, pma);
    // With compare 2, pixels darker than the threshold are clipped; any other compare clips
    // brighter ones. A luminance equal to the threshold is never clipped.
    const bool clipped = compare == 2 ? y < threshold : y > threshold;
    if (!clipped) {
      // A clipped pixel without a fill gets no write at all.
      CopyPixel(s, d);
    } else if (fillFlag != 0) {
      CopyPixel(fill, d);
    }
  });
}

int ApplyBrightClipFilter(GraphFilterJob* job, int compare, float clipValue, int fillFlag,
                          const float* fillColor, int pma) {
  // Only compare values 2 and 5 are accepted, and fillFlag 1 requires a fill colour; both failures
  // return -1 before any work.
  if (compare != 2 && compare != 5) return -1;
  if (fillFlag == 1 && fillColor == nullptr) return -1;
  if (ShaderAvailable == 1) {
    return Graphics_Hardware_ApplyBrightClip(job, compare, Clamp(clipValue / 255.0f, 0.0f, 1.0f),
                                             fillFlag, fillColor, pma);
  }
  // Pixels that are clipped without a fill keep what the destination had.
  return RunFilterSoftware(job, 0, [&] {
    GraphFilterPixels_BrightClip(job, compare, clipValue, fillFlag, fillColor, pma);
  });
}

// ---- Bright scale ----

namespace {

// minimum is clamped into 0..254 and maximum into 1..255, and equal bounds are pulled one apart so
// the scale never divides by zero. A maximum below the minimum is kept and gives a negative scale.
void ClampBrightScale(int* minimum, int* maximum) {
  *minimum = *minimum < 0 ? 0 : *minimum > 254 ? 254 : *minimum;
  *maximum = *maximum < 1 ? 1 : *maximum > 255 ? 255 : *maximum;
  if (*minimum == *maximum) *maximum = *minimum + 1;
}

}  // namespace

void GraphFilterPixels_BrightScale(GraphFilterJob* job, int minimum, int maximum, int pma) {
  ClampBrightScale(&minimum, &maximum);
  // 0xFF000 is 255*4096, so lightness from minimum to maximum maps onto 0..255 in 12-bit fixed
  // point. Example: 64..192 gives scale 8160, and lightness 128 becomes (64*8160)>>12 = 127.
  const int scale = 0xFF000 / (maximum - minimum);
  ForEachFilterPixel(job, [&](const uint8_t* s, uint8_t* d) {
    int rgb[3];
    StraightColor(s, pma, rgb);
    const Hsl hsl = Decompose(rgb[0], rgb[1], rgb[2]);
    const int v = ClampToByte(((hsl.lightness - minimum) * scale) >> 12);
    // r and g are saved first because SaturatedFromDeltas writes into rgb while it still tests
    // which channel was the maximum.
    const int r = rgb[0];
    const int g = rgb[1];
    SaturatedFromDeltas(hsl, r, g, rgb);
    // The colour is rebuilt with its own saturation at the stretched lightness, so its hue and
    // saturation are kept.
    Rebuild(rgb, hsl.saturation, v);
    StoreColor(d, rgb, s[3], pma);
  });
}

int ApplyBrightScaleFilter(GraphFilterJob* job, int minimum, int maximum, int pma) {
  if (ShaderAvailable == 1) {
    ClampBrightScale(&minimum, &maximum);
    return Graphics_Hardware_ApplyBrightScale(job, minimum, maximum, pma);
  }
  return RunFilterSoftware(job, 1, [&] { GraphFilterPixels_BrightScale(job, minimum, maximum, pma); });
}

// ---- Two colour ----

void GraphFilterPixels_TwoColor(GraphFilterJob* job, float threshold, const float* lowColor,
                                const float* highColor, int pma) {
  uint8_t low[4];
  uint8_t high[4];
  ColorBytes(lowColor, pma, low);
  ColorBytes(highColor, pma, high);
  // The threshold is in byte units and scaled to the luminance's 4096 scale. Pixels strictly below
  // it take low; equal or brighter pixels take high.
  const int k = static_cast<int>(threshold * 4096.0f);
  ForEachFilterPixel(job, [&](const uint8_t* s, uint8_t* d) {
    CopyPixel(StraightLuminance(s, pma) < k ? low : high, d);
  });
}

int ApplyTwoColorFilter(GraphFilterJob* job, float threshold, const float* lowColor,
                        const float* highColor, int pma) {
  if (lowColor == nullptr || highColor == nullptr) return -1;
  if (ShaderAvailable == 1) {
    return Graphics_Hardware_ApplyTwoColor(job, threshold, lowColor, highColor, pma);
  }
  return RunFilterSoftware(job, 1, [&] {
    GraphFilterPixels_TwoColor(job, threshold, lowColor, highColor, pma);
  });
}

// ---- Gradient map ----

void GraphFilterPixels_GradientMap(GraphFilterJob* job, const BASEIMAGE* gradient, int reverse,
                                   int pma) {
  uint8_t table[256][4];
  for (int i = 0; i < 256; ++i) {
    // Samples the first row of gradient at x = i*width/256, so the 256 entries span the whole
    // width. Example: width 100 gives x from 0 to 99.
    const uint8_t* pixel = FilterPixelAt(*gradient, (i * gradient->width) >> 8, 0);
    // With reverse set, the table is filled from the top down, so dark pixels take the right end
    // of the gradient.
    uint8_t* entry = table[reverse != 0 ? 255 - i : i];
    CopyPixel(pixel, entry);
    if (pma != 0) {
      for (int c = 0; c < 3; ++c) entry[c] = static_cast<uint8_t>(PremultiplyChannel(entry[c], entry[3]));
    }
  }
  ForEachFilterPixel(job, [&](const uint8_t* s, uint8_t* d) {
    // The luminance is shifted down by 12 to a 0..255 table index.
    CopyPixel(table[StraightLuminance(s, pma) >> 12], d);
  });
}

int ApplyGradientMapFilter(GraphFilterJob* job, int gradientGraph, int reverse, int pma) {
  if (ShaderAvailable == 1) {
    return Graphics_Hardware_ApplyGradientMap(job, gradientGraph, reverse, pma);
  }
  int width = 0;
  int height = 0;
  // A failure to get the dimensions or to read the graph returns -1 before any pixel is touched.
  if (GetGraphDimensions(gradientGraph, &width, &height) != 0) return -1;
  BASEIMAGE gradient{};
  if (ReadGraphToBaseImage(gradientGraph, &gradient, nullptr) != 0) return -1;
  const int result = RunFilterSoftware(job, 1, [&] {
    GraphFilterPixels_GradientMap(job, &gradient, reverse, pma);
  });
  // The gradient copy is released after the run, whatever the run returned.
  ReleaseBaseImage(&gradient);
  return result;
}

// ---- Replacement ----

void GraphFilterPixels_Replacement(GraphFilterJob* job, uint32_t targetColor, uint32_t newColor,
                                   int pma) {
  uint8_t target[4];
  uint8_t replacement[4];
  for (int i = 0; i < 4; ++i) {
    // Byte i of each code matches pixel byte i, so blue is the lowest byte and alpha the highest,
    // as in 0xAARRGGBB.
    target[i] = static_cast<uint8_t>(targetColor >> (8 * i));
    replacement[i] = static_cast<uint8_t>(newColor >> (8 * i));
  }
  if (pma != 0) {
    for (int i = 0; i < 3; ++i) {
      replacement[i] = static_cast<uint8_t>(PremultiplyChannel(replacement[i], replacement[3]));
    }
  }
  ForEachFilterPixel(job, [&](const uint8_t* s, uint8_t* d) {
    // Alpha is compared raw, while colour is compared after unpremultiplying, so targetColor is a
    // straight colour. The replacement was already premultiplied once, above.
    bool match = s[3] == target[3];
    for (int i = 0; i < 3 && match; ++i) {
      match = (pma != 0 ? UnpremultiplyChannel(s[i], s[3]) : s[i]) == target[i];
    }
    CopyPixel(match ? replacement : s, d);
  });
}

int ApplyReplacementFilter(GraphFilterJob* job, uint32_t targetColor, uint32_t newColor, int pma) {
  if (ShaderAvailable == 1) {
    return Graphics_Hardware_ApplyColorReplacement(job, targetColor, newColor, pma);
  }
  return RunFilterSoftware(job, 1, [&] {
    GraphFilterPixels_Replacement(job, targetColor, newColor, pma);
  });
}

// Returns 0 whatever the slot reset does.
int ResetGraphFilterShaderHandles() {
  GraphFilter_ResetShaderSlots();
  return 0;
}
