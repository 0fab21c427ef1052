// The image filters' shaders: which files each backend's filter archive
// holds, and how a filter blob says which filter it is. An archive member's
// blob has family FilterPixel, slot = kind x 256 + detail (the blend type of
// a blend, the index of a named channel mix) and variant 1 for the
// premultiplied-alpha ("_PMA") form. The 512 channel-mix shaders that read
// only the source are the numbered packages' entries (family FilterChannelMix,
// slot = entry = p + 2 x (A + 4 x (B + 4 x (G + 4 x R)))).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d/ShaderBlob.h"

namespace platform {

enum class FilterShaderKind : uint8_t {
  Mono = 1,
  Gauss08,
  Gauss16,
  Gauss32,
  DownScaleX2,
  DownScaleX4,
  DownScaleX8,
  BrightClipLess,
  BrightClipGreater,
  BrightClipFillLess,
  BrightClipFillGreater,
  BrightnessScale,
  HsbHueLock,
  HsbRgbToHsb,  // Direct3D 9's first pass
  HsbHsbToRgb,  // Direct3D 9's second pass
  HsbBase,      // Direct3D 11's one pass
  Invert,
  Level,
  TwoColor,
  GradientMap,
  GradientMapReverse,
  Replacement,
  PremultipliedAlpha,
  InterpolatedAlpha,
  Y2uv2ToRgb,
  Y2uv1ToRgb,
  Y2uv2ToRgbRra,
  Y2uv1ToRgbRra,
  Bicubic,
  Lanczos3,
  Ssao,
  SsaoBlur,
  SsaoMix,
  FloatColorScale,
  Blend,            // detail: the blend type 0 or 2-16
  ChannelMixBase,   // the generic mix: selectors from the constants
  ChannelMixNamed,  // detail: index into NamedChannelMixes()
};

constexpr uint16_t FilterShaderSlot(FilterShaderKind kind, int detail = 0) {
  return static_cast<uint16_t>(static_cast<int>(kind) * 256 + detail);
}
inline FilterShaderKind FilterShaderKindOf(uint16_t slot) {
  return static_cast<FilterShaderKind>(slot / 256);
}
inline int FilterShaderDetailOf(uint16_t slot) { return slot % 256; }

// A named channel mix: the source's channels (0-3) for red, green and blue,
// the blend graph's channel (0-3) for alpha.
struct NamedChannelMix {
  int red;
  int green;
  int blue;
  int alpha;
};
const std::vector<NamedChannelMix>& NamedChannelMixes();

// The archive members of the Direct3D 9 (api 9) or 11 (api 11) filter
// archive, in order, with their blobs.
std::vector<std::pair<std::string, ShaderBlob>> FilterArchiveFiles(uint8_t api);

// The blob of a packaged channel-mix entry 0-511.
ShaderBlob ChannelMixPackageBlob(uint8_t api, size_t entry);

}  // namespace platform
