// The blend shaders and the channel mixes: the pass source (slot 0) with
// the blend graph (slot 1) at their own coordinates.
#include <cmath>

#include "platform/d3d/FilterShaderInputs.h"

namespace platform {
namespace {

enum BlendType {
  kNormal = 0,
  kMultiple = 2,
  kDifference = 3,
  kAdd = 4,
  kScreen = 5,
  kOverlay = 6,
  kDodge = 7,
  kBurn = 8,
  kDarken = 9,
  kLighten = 10,
  kSoftLight = 11,
  kHardLight = 12,
  kExclusion = 13,
  kNormalAlphaChannel = 14,
  kAddAlphaChannel = 15,
  kMultipleAlphaOnly = 16,
};

// F(s, d) of the colour-channel blends.
int BlendFunction(int type, int s, int d) {
  // Normal, and any type this switch does not handle, leaves the blend graph's value d unchanged.
  int f = d;
  switch (type) {
    // Dividing by 256 with a shift darkens slightly: 255 and 255 give 65025 >> 8 = 254.
    case kMultiple: f = (s * d) >> 8; break;
    case kDifference: f = s - d > 0 ? s - d : 0; break;
    case kAdd: f = s + d < 255 ? s + d : 255; break;
    // For example s = d = 128 gives 255 - ((127 * 127) >> 8) = 255 - 63 = 192.
    case kScreen: f = 255 - (((255 - s) * (255 - d)) >> 8); break;
    case kOverlay:
    case kHardLight: {
      // Overlay chooses its branch by the source value and hard light by the blend value;
      // otherwise the two formulas are the same.
      const bool low = type == kOverlay ? s < 128 : d < 128;
      f = low ? (s * d * 2) >> 8 : ((((256 - d) * s + (d << 8)) * 2) >> 8) - 255;
      if (f > 255) f = 255;
      break;
    }
    case kDodge:
      if (d < 255) {
        // s = 100, d = 155 gives 25600 / 100 = 256, which is clamped to 255.
        f = (s << 8) / (255 - d);
        if (f > 255) f = 255;
      } else {
        f = 255;
      }
      break;
    case kBurn:
      // s = 200, d = 99 gives -14080 / 100 = -140 (the division truncates toward zero), and -140 +
      // 255 = 115.
      f = ((s - 255) << 8) / (d + 1) + 255;
      if (f < 0) f = 0;
      break;
    case kDarken: f = s < d ? s : d; break;
    case kLighten: f = s > d ? s : d; break;
    case kSoftLight: {
      const float df = static_cast<float>(d) / 255.0f;
      // The source is raised to a power taken from d: for d = 255 the exponent is 0.5, a square
      // root that lightens; for d = 0 it is 2, which darkens.
      const float e = d < 128 ? 2.0f * (1.0f - df) : 0.5f / df;
      f = ClampByte(static_cast<int>(255.0f * std::pow(static_cast<float>(s) / 255.0f, e)));
      break;
    }
    case kExclusion:
      f = ((((128 - d) * s + (d << 7)) * 2) >> 8);
      if (f > 255) f = 255;
      break;
    default: break;  // normal
  }
  return f;
}

// The blend ratio 0..1 is float 0 (c0.x).
bool Blend(const FilterPixel& in, int type, bool premultiplied, Vec4* out) {
  // A ratio of 1.0 becomes 256, so the products with alpha below stay in 16.16 fixed point.
  const int b = static_cast<int>(in.Constant(0) * 256.0f);
  const Rgba source = BytesOf(in.Source());
  const Rgba blend = BytesOf(in.Second());
  int s[3];
  int d[3];
  Straight(source, premultiplied, s);
  Straight(blend, premultiplied, d);
  const int sa = source.c[3];
  const int da = blend.c[3];
  int result[3];
  int alpha = sa;
  if (type == kNormalAlphaChannel || type == kAddAlphaChannel) {
    // The blend graph's alpha is scaled by the ratio. The normal mode keeps a scaled by 256 and
    // shifts it down for the result alpha, while the add mode shifts a down before it is used.
    const int ba = (da * b) >> 8;
    const bool normal = type == kNormalAlphaChannel;
    const unsigned a = normal ? static_cast<unsigned>(sa * (256 - ba) + (ba << 8))
                              : static_cast<unsigned>(((256 - ba) * sa + (ba << 8)) >> 8);
    if (a == 0) {
      result[0] = result[1] = result[2] = 0;
      alpha = 0;
    } else if (normal) {
      for (int i = 0; i < 3; ++i) {
        // With sa = 255 and ba = 0, a = 65280 and each channel comes back as s[i] unchanged, with
        // alpha 255.
        result[i] = static_cast<int>(static_cast<unsigned>(s[i] * sa * (256 - ba) + d[i] * ba * 256) / a);
      }
      alpha = static_cast<int>(a >> 8);
    } else {
      for (int i = 0; i < 3; ++i) {
        const unsigned value = static_cast<unsigned>(d[i] * ba + s[i] * sa) / a;
        result[i] = value > 255 ? 255 : static_cast<int>(value);
      }
      alpha = static_cast<int>(a);
    }
  } else if (type == kMultipleAlphaOnly) {
    for (int i = 0; i < 3; ++i) result[i] = s[i];
    const int f = (sa * da) >> 8;
    // The colour stays the source's; the alpha moves from sa toward sa * da >> 8 by the ratio,
    // reaching it only as b * 255 approaches 65536.
    alpha = (sa * 65536 + (f - sa) * b * 255) >> 16;
  } else {
    // t is at most 256 * 255, so even a full ratio over an opaque graph falls just short of F. For
    // example s = 100, F = 200 and t = 65280 give 13081600 >> 16 = 199.
    const int t = b * da;
    for (int i = 0; i < 3; ++i) {
      result[i] = (s[i] * 65536 + (BlendFunction(type, s[i], d[i]) - s[i]) * t) >> 16;
    }
  }
  *out = Store(result, alpha, premultiplied);
  return true;
}

// Selector n: channel n & 3 (red, green, blue, alpha) of the pass source or,
// from 4, of the blend graph; anything else gives 0. The colour is mixed as
// stored, premultiplied or not.
Vec4 Mix(const Rgba& source, const Rgba& blend, const int selectors[4]) {
  Rgba out{};
  for (int i = 0; i < 4; ++i) {
    const int selector = selectors[i];
    // For example the selectors {2, 1, 0, 7} swap red and blue of the source and take alpha from
    // the blend graph.
    out.c[i] = selector < 0 || selector > 7 ? 0 : selector < 4 ? source.c[selector] : blend.c[selector - 4];
  }
  return ColorOf(out);
}

// The generic mix reads its selectors, each + 0.5: c1 on Direct3D 9, floats
// 0-3 on Direct3D 11.
bool ChannelMixBase(const FilterPixel& in, int, bool, Vec4* out) {
  // On Direct3D 9 the four selectors are floats 4 to 7, which is c1; floor removes the 0.5 that is
  // added to each.
  const size_t at = in.d3d9 ? 4 : 0;
  int selectors[4];
  for (int i = 0; i < 4; ++i) selectors[i] = static_cast<int>(std::floor(in.Constant(at + i)));
  *out = Mix(BytesOf(in.Source()), BytesOf(in.Second()), selectors);
  return true;
}

bool ChannelMixNamed(const FilterPixel& in, int index, bool, Vec4* out) {
  const auto& mixes = NamedChannelMixes();
  // An index outside the named table gives false and leaves out unwritten.
  if (index < 0 || static_cast<size_t>(index) >= mixes.size()) return false;
  const NamedChannelMix& mix = mixes[static_cast<size_t>(index)];
  // The named mix's alpha selector is moved up by 4, so alpha always comes from the blend graph.
  const int selectors[4] = {mix.red, mix.green, mix.blue, mix.alpha + 4};
  *out = Mix(BytesOf(in.Source()), BytesOf(in.Second()), selectors);
  return true;
}

}  // namespace

bool PackagedChannelMix(const FilterPixel& in, int entry, bool, Vec4* out) {
  // Two bits per channel, with bit 0 unused; entry 54 gives {0, 1, 2, 3}, the identity. Both
  // inputs are the source, so no blend-graph channel can be picked.
  const int selectors[4] = {(entry >> 7) & 3, (entry >> 5) & 3, (entry >> 3) & 3, (entry >> 1) & 3};
  const Rgba source = BytesOf(in.Source());
  *out = Mix(source, source, selectors);
  return true;
}

// Other kinds give null, so callers must look them up elsewhere.
FilterFunction BlendFilterFunction(FilterShaderKind kind) {
  switch (kind) {
    case FilterShaderKind::Blend: return Blend;
    case FilterShaderKind::ChannelMixBase: return ChannelMixBase;
    case FilterShaderKind::ChannelMixNamed: return ChannelMixNamed;
    default: return nullptr;
  }
}

}  // namespace platform
