/*
 * Picks the pixel shader for each hardware filter pass and caches the shaders once they are made.
 * Each FilterShader_ function returns a choice: where the shader comes from (an archive file name
 * or a packaged channel-mix entry) and a pointer to its int slot in GraphFilterShaderSlots.
 * GraphFilter_ObtainShader turns a choice into a handle, either from the slot or from the
 * backend's maker, and then stores and watches it. The slots start at -1, and
 * GraphFilter_ResetShaderSlots removes their watches before setting them back.
 * FilterShader_PlanChannelMix chooses among the generic, named and packaged channel-mix shaders,
 * and may swap the source and blend graphs to reach a cheaper variant.
 */
#include "Image/GraphFilterShaders.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "Graphics/Graphs.h"
#include "Handle.h"
#include "Image/GraphFilter.h"
#include "Log.h"

namespace {

// Filling with 0xFF bytes makes every int slot -1. The gamma is then set explicitly, because
// all-0xFF bytes are not a usable value for the double.
FilterShaderSlots EmptySlots() {
  FilterShaderSlots slots;
  std::memset(&slots, 0xFF, sizeof slots);  // every int -1
  slots.levelGammaGraphGamma = -10000000.0;
  return slots;
}

// snprintf cuts the name to 39 characters plus the terminator. An entry of -1 marks a choice that
// is not packaged. A null slot (as FilterShader_Blend gives for types without a file) makes
// GraphFilter_ObtainShader return -1.
FilterShader File(int* slot, const char* name) {
  FilterShader shader{};
  shader.kind = FilterShaderKind_File;
  std::snprintf(shader.name, sizeof shader.name, "%s", name);
  shader.entry = -1;
  shader.slot = slot;
  return shader;
}

// A file that also exists for premultiplied images, "_PMA" before ".pso".
FilterShader Variant(int (&slots)[2], const char* base, int pma) {
  // The slot index is 1 for premultiplied. For example, base "Invert" with pma 1 gives
  // "Invert_PMA.pso" cached in invert[1].
  FilterShader shader = File(&slots[pma != 0 ? 1 : 0], "");
  std::snprintf(shader.name, sizeof shader.name, "%s%s.pso", base, pma != 0 ? "_PMA" : "");
  return shader;
}

// Indexed by the base blend type 0..16. Entry 1 has no file because the channel mix takes its
// shader from FilterShader_PlanChannelMix instead.
const char* const kBlendNames[17] = {
    "BasBF_Normal",     nullptr,          "BasBF_Multiple",   "BasBF_Difference",
    "BasBF_Add",        "BasBF_Screen",   "BasBF_Overlay",    "BasBF_Dodge",
    "BasBF_Burn",       "BasBF_Darken",   "BasBF_Lighten",    "BasBF_SoftLight",
    "BasBF_HardLight",  "BasBF_Exclusion", "BasBF_Normal_AlphaCh", "BasBF_Add_AlphaCh",
    "BasBF_Multiple_AOnly"};

// Indexed by a source selector 0..3, or by a blend selector minus 4, to spell a named channel-mix
// file.
const char kChannelLetters[4] = {'R', 'G', 'B', 'A'};

bool SourceChannel(int selector) { return selector >= 0 && selector <= 3; }
bool BlendChannel(int selector) { return selector >= 4 && selector <= 7; }

// When the source and blend graphs trade places, each selector moves to the other side: 5 (the
// blend graph's green) becomes 1, and 2 becomes 6.
void SwapImages(ChannelMixPlan& plan) {
  plan.swap = 1;
  for (int& selector : plan.selectors) selector = selector >= 4 ? selector - 4 : selector + 4;
}

FilterShader ChannelMixGeneric(int pma) {
  FilterShader shader = Variant(GraphFilterShaderSlots.channelMixGeneric, "RGBAMix_Base", pma);
  shader.kind = FilterShaderKind_ChannelMixFile;
  return shader;
}

// The entry number treats the four selectors (each 0..3 by now) as base-4 digits, doubles it and
// adds pma, so it ranges from 0 to 511. For example, {2, 1, 0, 3} with pma 0 gives 2 * 147 = 294.
FilterShader ChannelMixPackaged(const int selectors[4], int pma) {
  FilterShader shader{};
  shader.kind = FilterShaderKind_Packaged;
  shader.entry = (pma != 0 ? 1 : 0) +
                 2 * (selectors[3] + 4 * (selectors[2] + 4 * (selectors[1] + 4 * selectors[0])));
  shader.slot = &GraphFilterShaderSlots.channelMixPackaged[shader.entry];
  return shader;
}

// "RGBAMix_S?S?S?B?.pso": red, green and blue from the source's channels,
// alpha from the blend graph's (selector 4-7).
FilterShader ChannelMixNamed(const int selectors[4], int pma, int index) {
  FilterShader shader{};
  shader.kind = FilterShaderKind_ChannelMixFile;
  // The alpha selector must be a blend channel (4..7), since 4 is subtracted to choose its letter.
  // For example, {0, 0, 0, 5} gives "RGBAMix_SRSRSRBG.pso".
  std::snprintf(shader.name, sizeof shader.name, "RGBAMix_S%cS%cS%cB%c%s.pso",
                kChannelLetters[selectors[0]], kChannelLetters[selectors[1]],
                kChannelLetters[selectors[2]], kChannelLetters[selectors[3] - 4],
                pma != 0 ? "_PMA" : "");
  shader.entry = -1;
  shader.slot = &GraphFilterShaderSlots.channelMixNamed[index * 2 + (pma != 0 ? 1 : 0)];
  return shader;
}

// The position is compared only when blendPositionFlag is set, and the end corner only when
// blendEndFlag is set. With neither flag set, the rectangles count as matching.
bool BlendRectMatchesSource(const GraphFilterJob& job) {
  if (job.blendPositionFlag != 0 && (job.blendX != job.x1 || job.blendY != job.y1)) return false;
  if (job.blendEndFlag != 0 && (job.blendX2 != job.x2 || job.blendY2 != job.y2)) return false;
  return true;
}

}  // namespace

FilterShaderSlots GraphFilterShaderSlots = EmptySlots();

// Reads the record as ints up to the gamma field: offsetof divided by sizeof(int) counts every
// slot plus levelGammaGraph. Dropping the watches first means that deleting a shader later no
// longer writes -1 into a slot that has been reset.
void GraphFilter_ResetShaderSlots() {
  // Every int of the record but the gamma is a watched handle or -1.
  int* slots = reinterpret_cast<int*>(&GraphFilterShaderSlots);
  const int count = static_cast<int>(offsetof(FilterShaderSlots, levelGammaGraphGamma) / sizeof(int));
  for (int i = 0; i < count; ++i) {
    if (slots[i] >= 0) SetHandleDeleteWatch(slots[i], nullptr);
  }
  GraphFilterShaderSlots = EmptySlots();
}

FilterShader FilterShader_Mono() { return File(&GraphFilterShaderSlots.mono, "Mono.pso"); }

// Any width other than 16 or 32 takes the 8-tap shader.
FilterShader FilterShader_Gauss(int tapWidth) {
  int* slots = GraphFilterShaderSlots.gauss;
  if (tapWidth == 16) return File(&slots[1], "Gauss_16Pixel_PS.pso");
  if (tapWidth == 32) return File(&slots[2], "Gauss_32Pixel_PS.pso");
  return File(&slots[0], "Gauss_08Pixel_PS.pso");
}

// Any factor other than 4 or 8 takes the x2 shader.
FilterShader FilterShader_DownScale(int factor) {
  int* slots = GraphFilterShaderSlots.downScale;
  if (factor == 4) return File(&slots[1], "DownScaleX4.pso");
  if (factor == 8) return File(&slots[2], "DownScaleX8.pso");
  return File(&slots[0], "DownScaleX2.pso");
}

FilterShader FilterShader_BrightClip(int compare, int fill, int pma) {
  const int greater = compare == 5 ? 1 : 0;
  const int filled = fill != 0 ? 1 : 0;
  static const char* const kNames[2][2] = {{"BrightClipLess", "BrightClipFillLess"},
                                           {"BrightClipGreater", "BrightClipFillGreater"}};
  return Variant(GraphFilterShaderSlots.brightClip[greater][filled], kNames[greater][filled], pma);
}

FilterShader FilterShader_BrightScale(int pma) {
  return Variant(GraphFilterShaderSlots.brightScale, "BrightnessScale", pma);
}

// Mode 1 always uses the hue-lock shader. Otherwise, hsb[1] holds either the one-pass base (on
// backend kinds other than 1) or the first of the two passes (on kind 1). Only one backend runs at
// a time, so the slot holds one of the two.
FilterShader FilterShader_HSB(int backendKind, int mode, int pass, int pma) {
  int (*slots)[2] = GraphFilterShaderSlots.hsb;
  if (mode == 1) return Variant(slots[0], "Hsb_HSB_HLOCK", pma);
  if (backendKind != 1) return Variant(slots[1], "Hsb_HSB_BASE", pma);
  if (pass == 0) return Variant(slots[1], "Hsb_RGB_TO_HSB", pma);
  return Variant(slots[2], "Hsb_HSB_TO_RGB", pma);
}

FilterShader FilterShader_Invert(int pma) {
  return Variant(GraphFilterShaderSlots.invert, "Invert", pma);
}

FilterShader FilterShader_Level(int pma) {
  return Variant(GraphFilterShaderSlots.level, "Level", pma);
}

FilterShader FilterShader_TwoColor(int pma) {
  return Variant(GraphFilterShaderSlots.twoColor, "TwoColor", pma);
}

FilterShader FilterShader_GradientMap(int reverse, int pma) {
  if (reverse != 0) return Variant(GraphFilterShaderSlots.gradientMap[1], "GradientMapRev", pma);
  return Variant(GraphFilterShaderSlots.gradientMap[0], "GradientMap", pma);
}

FilterShader FilterShader_Replacement(int pma) {
  return Variant(GraphFilterShaderSlots.replacement, "Replacement", pma);
}

FilterShader FilterShader_PremultipliedAlpha() {
  return File(&GraphFilterShaderSlots.premultipliedAlpha, "PremultipliedAlpha.pso");
}

FilterShader FilterShader_InterpolatedAlpha() {
  return File(&GraphFilterShaderSlots.interpolatedAlpha, "InterpolatedAlpha.pso");
}

FilterShader FilterShader_YUVToRGB(int type, int uvGraph) {
  // The slot is rra * 2 + withUV. For example, an RRA type with a uvGraph gives slot 3 and
  // "Y2uv1ToRgb_RRA.pso".
  const int rra = type == GRAPH_FILTER_YUV_TO_RGB_RRA || type == GRAPH_FILTER_Y2UV1_TO_RGB_RRA;
  const int withUV = uvGraph != -1 ? 1 : 0;
  static const char* const kNames[2][2] = {{"Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso"},
                                           {"Y2uv2ToRgb_RRA.pso", "Y2uv1ToRgb_RRA.pso"}};
  return File(&GraphFilterShaderSlots.yuvToRgb[rra * 2 + withUV], kNames[rra][withUV]);
}

FilterShader FilterShader_Bicubic() { return File(&GraphFilterShaderSlots.bicubic, "Bicubic.pso"); }

FilterShader FilterShader_Lanczos3() {
  return File(&GraphFilterShaderSlots.lanczos3, "Lanczos3.pso");
}

// Pass 1 blurs and pass 2 mixes; any other pass uses the first shader.
FilterShader FilterShader_SSAO(int pass) {
  int* slots = GraphFilterShaderSlots.ssao;
  if (pass == 1) return File(&slots[1], "SSAO_Blur.pso");
  if (pass == 2) return File(&slots[2], "SSAO_MIX.pso");
  return File(&slots[0], "SSAO.pso");
}

FilterShader FilterShader_FloatColorScale() {
  return File(&GraphFilterShaderSlots.floatColorScale, "FloatColorScale.pso");
}

// Premultiplied types subtract GRAPH_BLEND_PMA_FIRST to find their base name and add "_PMA", but
// they keep their own type as the slot index. Out-of-range types and the unnamed channel-mix type
// get no slot.
FilterShader FilterShader_Blend(int type) {
  if (type < 0 || type > GRAPH_BLEND_LAST) return File(nullptr, "");
  const int pma = type >= GRAPH_BLEND_PMA_FIRST ? 1 : 0;
  const char* base = kBlendNames[type - pma * GRAPH_BLEND_PMA_FIRST];
  if (base == nullptr) return File(nullptr, "");
  FilterShader shader = File(&GraphFilterShaderSlots.blend[type], "");
  std::snprintf(shader.name, sizeof shader.name, "%s%s.pso", base, pma != 0 ? "_PMA" : "");
  return shader;
}

// Uses the job's source record when one is set, and otherwise looks up job.source. If either
// record cannot be found, the sizes do not count as equal.
int FilterShader_ChannelMixSameSize(const GraphFilterJob& job) {
  const GraphRecord* source = job.sourceRecord != nullptr
                                  ? job.sourceRecord
                                  : Graphics_Image_LookupGraphRecord(job.source, 0);
  const GraphRecord* blend = Graphics_Image_LookupGraphRecord(job.blendGraph, 0);
  return source != nullptr && blend != nullptr && source->width == blend->width &&
                 source->height == blend->height
             ? 1
             : 0;
}

// The order of tests matters. A selector outside 0..7, differing sizes or an unmatched blend
// rectangle forces the generic shader. All-source or all-blend selectors use a packaged entry,
// swapped if needed so every digit is 0..3. The named files come after that, and everything else
// falls back to the generic shader.
ChannelMixPlan FilterShader_PlanChannelMix(const GraphFilterJob& job, const int selectors[4],
                                           int pma, int sameSize) {
  ChannelMixPlan plan{};
  for (int i = 0; i < 4; ++i) plan.selectors[i] = selectors[i];
  int* s = plan.selectors;
  bool valid = true;
  for (int i = 0; i < 4; ++i) valid = valid && (SourceChannel(s[i]) || BlendChannel(s[i]));
  // Anything the special variants cannot express takes the generic shader.
  if (!valid || sameSize == 0 || !BlendRectMatchesSource(job)) {
    plan.shader = ChannelMixGeneric(pma);
    return plan;
  }
  const bool allSource = SourceChannel(s[0]) && SourceChannel(s[1]) && SourceChannel(s[2]) &&
                         SourceChannel(s[3]);
  const bool allBlend = BlendChannel(s[0]) && BlendChannel(s[1]) && BlendChannel(s[2]) &&
                        BlendChannel(s[3]);
  if (allSource || allBlend) {
    if (allBlend) SwapImages(plan);
    plan.shader = ChannelMixPackaged(s, pma);
    return plan;
  }
  // Red, green and blue are one channel other than alpha, with the alpha from the other image. For
  // example, {4, 4, 4, 1} is swapped to {0, 0, 0, 5}, giving index 1 (slots 2 and 3).
  if (s[0] == s[1] && s[1] == s[2] && s[0] != 3 && s[0] != 7) {
    if (BlendChannel(s[0])) SwapImages(plan);
    plan.shader = ChannelMixNamed(s, pma, s[0] * 4 + (s[3] - 4));
    return plan;
  }
  // The blend graph's red, green and blue in order, with the source's alpha: for example, {4, 5,
  // 6, 2} swaps to {0, 1, 2, 6}, which gives index 14 below. Indices 12 to 15 use slots 24 to 31.
  if (s[0] == 4 && s[1] == 5 && s[2] == 6) SwapImages(plan);
  if (s[0] == 0 && s[1] == 1 && s[2] == 2) {
    plan.shader = ChannelMixNamed(s, pma, 12 + (s[3] - 4));
    return plan;
  }
  plan.shader = ChannelMixGeneric(pma);
  return plan;
}

// On failure the slot stays -1, so a later call tries again. On success the handle is stored and
// watched, so that deleting the shader resets the slot. A packaged choice has no file name, so its
// failure is logged without one.
int GraphFilter_ObtainShader(const FilterShader& shader, int (*make)(const FilterShader& shader)) {
  if (shader.slot == nullptr) return -1;
  if (*shader.slot >= 0) return *shader.slot;
  const int handle = make(shader);
  if (handle < 0) {
    if (shader.kind == FilterShaderKind_Packaged) {
      LogFormatUtf16(u"RGBAMixS フィルター用シェーダーの作成に失敗しました");
      return -1;
    }
    // Widens the ASCII name so it can go into the UTF-16 log format. The copy stops at 63
    // characters, leaving the terminating zero.
    char16_t name[64] = {};  // the name's ASCII bytes, at most 128 bytes of text
    for (int i = 0; i < 63 && shader.name[i] != '\0'; ++i) {
      name[i] = static_cast<char16_t>(static_cast<unsigned char>(shader.name[i]));
    }
    if (shader.kind == FilterShaderKind_ChannelMixFile) {
      LogFormatUtf16(u"RGBAMixS フィルター用シェーダーの作成に失敗しました %s", name);
    } else {
      LogFormatUtf16(u"フィルター用シェーダーの作成に失敗しました %s", name);
    }
    return -1;
  }
  *shader.slot = handle;
  SetHandleDeleteWatch(handle, shader.slot);
  return handle;
}
