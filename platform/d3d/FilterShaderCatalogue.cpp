/*
 * Lists the members of a Direct3D 9 or 11 filter archive, each paired with the pixel-shader blob
 * that identifies it, and builds blobs for the numbered channel-mix packages. The shared table
 * comes first, then the backend's own table, each entry followed by its "_PMA" form where marked.
 * The blend shaders and the named channel mixes follow, each as a plain run then a "_PMA" run. A
 * blob's entry is its position in the returned list, so reordering any table or loop renumbers
 * every later entry.
 */
#include "platform/d3d/FilterShaderCatalogue.h"

#include <iterator>

namespace platform {
namespace {

// Letters for channel indices 0-3, used to spell the channel-mix file names.
constexpr const char* kLetters[4] = {"R", "G", "B", "A"};

// One archive member, which FilterArchiveFiles turns into one file, or two when premultiplied is
// set.
struct Member {
  const char* name;  // without ".pso"
  FilterShaderKind kind;
  bool premultiplied;  // also made with "_PMA"
};

// Members of both archives, then each backend's own.
constexpr Member kCommon[] = {
    {"Mono", FilterShaderKind::Mono, false},
    {"Gauss_08Pixel_PS", FilterShaderKind::Gauss08, false},
    {"Gauss_16Pixel_PS", FilterShaderKind::Gauss16, false},
    {"Gauss_32Pixel_PS", FilterShaderKind::Gauss32, false},
    {"DownScaleX2", FilterShaderKind::DownScaleX2, false},
    {"DownScaleX4", FilterShaderKind::DownScaleX4, false},
    {"DownScaleX8", FilterShaderKind::DownScaleX8, false},
    {"BrightClipLess", FilterShaderKind::BrightClipLess, true},
    {"BrightClipGreater", FilterShaderKind::BrightClipGreater, true},
    {"BrightClipFillLess", FilterShaderKind::BrightClipFillLess, true},
    {"BrightClipFillGreater", FilterShaderKind::BrightClipFillGreater, true},
    {"BrightnessScale", FilterShaderKind::BrightnessScale, true},
    {"Hsb_HSB_HLOCK", FilterShaderKind::HsbHueLock, true},
    {"Invert", FilterShaderKind::Invert, true},
    {"Level", FilterShaderKind::Level, true},
    {"TwoColor", FilterShaderKind::TwoColor, true},
    {"GradientMap", FilterShaderKind::GradientMap, true},
    {"GradientMapRev", FilterShaderKind::GradientMapReverse, true},
    {"Replacement", FilterShaderKind::Replacement, true},
    {"PremultipliedAlpha", FilterShaderKind::PremultipliedAlpha, false},
    {"InterpolatedAlpha", FilterShaderKind::InterpolatedAlpha, false},
    {"Y2uv2ToRgb", FilterShaderKind::Y2uv2ToRgb, false},
    {"Y2uv1ToRgb", FilterShaderKind::Y2uv1ToRgb, false},
    {"Y2uv2ToRgb_RRA", FilterShaderKind::Y2uv2ToRgbRra, false},
    {"Y2uv1ToRgb_RRA", FilterShaderKind::Y2uv1ToRgbRra, false},
    {"Bicubic", FilterShaderKind::Bicubic, false},
    {"Lanczos3", FilterShaderKind::Lanczos3, false},
    {"RGBAMix_Base", FilterShaderKind::ChannelMixBase, true},
};

constexpr Member kD3D9Only[] = {
    {"Hsb_RGB_TO_HSB", FilterShaderKind::HsbRgbToHsb, true},
    {"Hsb_HSB_TO_RGB", FilterShaderKind::HsbHsbToRgb, true},
};

constexpr Member kD3D11Only[] = {
    {"Hsb_HSB_BASE", FilterShaderKind::HsbBase, true},
    {"SSAO", FilterShaderKind::Ssao, false},
    {"SSAO_Blur", FilterShaderKind::SsaoBlur, false},
    {"SSAO_MIX", FilterShaderKind::SsaoMix, false},
    {"FloatColorScale", FilterShaderKind::FloatColorScale, false},
};

// The blend shaders by blend type (1 is the channel mix).
constexpr const char* kBlendNames[17] = {
    "BasBF_Normal",  "",          "BasBF_Multiple", "BasBF_Difference",
    "BasBF_Add",     "BasBF_Screen", "BasBF_Overlay", "BasBF_Dodge",
    "BasBF_Burn",    "BasBF_Darken", "BasBF_Lighten", "BasBF_SoftLight",
    "BasBF_HardLight", "BasBF_Exclusion", "BasBF_Normal_AlphaCh", "BasBF_Add_AlphaCh",
    "BasBF_Multiple_AOnly"};

// Every filter blob is a pixel-stage blob; variant 1 marks the premultiplied-alpha form and 0 the
// plain one.
ShaderBlob FilterBlob(uint8_t api, BlobPackage package, BlobFamily family, size_t entry,
                      uint16_t slot, bool premultiplied) {
  ShaderBlob blob;
  blob.stage = BlobStage::Pixel;
  blob.api = api;
  blob.package = package;
  blob.family = family;
  // The entry is narrowed to 16 bits.
  blob.entry = static_cast<uint16_t>(entry);
  blob.slot = slot;
  blob.variant = premultiplied ? 1 : 0;
  return blob;
}

}  // namespace

const std::vector<NamedChannelMix>& NamedChannelMixes() {
  // One source channel into red, green and blue (never alpha), then the
  // source's own red, green and blue; each with the blend graph's four
  // channels for alpha.
  static const std::vector<NamedChannelMix> mixes = [] {
    // Twelve single-channel mixes (3 channels x 4 alphas) come first, then four identity mixes, 16
    // in all. A mix's index in this list is the detail in its ChannelMixNamed slot.
    std::vector<NamedChannelMix> list;
    for (int channel = 0; channel < 3; ++channel) {
      for (int alpha = 0; alpha < 4; ++alpha) list.push_back({channel, channel, channel, alpha});
    }
    for (int alpha = 0; alpha < 4; ++alpha) list.push_back({0, 1, 2, alpha});
    return list;
  }();
  return mixes;
}

std::vector<std::pair<std::string, ShaderBlob>> FilterArchiveFiles(uint8_t api) {
  // Any api other than 9 selects the Direct3D 11 archive.
  const BlobPackage package = api == 9 ? BlobPackage::D3D9FilterArchive : BlobPackage::D3D11FilterArchive;
  std::vector<std::pair<std::string, ShaderBlob>> files;
  // The entry is files.size() taken before emplace_back, so it equals the member's index in the
  // result. For example, the first call gives entry 0, "Mono.pso" and slot 256.
  auto add = [&](const std::string& name, uint16_t slot, bool premultiplied) {
    files.emplace_back(name + (premultiplied ? "_PMA" : "") + ".pso",
                       FilterBlob(api, package, BlobFamily::FilterPixel, files.size(), slot,
                                  premultiplied));
  };
  auto addMembers = [&](const Member* members, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      add(members[i].name, FilterShaderSlot(members[i].kind), false);
      // The "_PMA" form sits right after the plain one, sharing its slot and differing only in
      // variant.
      if (members[i].premultiplied) add(members[i].name, FilterShaderSlot(members[i].kind), true);
    }
  };
  addMembers(kCommon, std::size(kCommon));
  if (api == 9) {
    addMembers(kD3D9Only, std::size(kD3D9Only));
  } else {
    addMembers(kD3D11Only, std::size(kD3D11Only));
  }
  // Sixteen plain blend shaders come first, then the same sixteen as "_PMA".
  for (int premultiplied = 0; premultiplied < 2; ++premultiplied) {
    for (int type = 0; type < 17; ++type) {
      // Type 1 has an empty name and is skipped, so blend details run 0 and 2-16.
      if (type == 1) continue;
      add(kBlendNames[type], FilterShaderSlot(FilterShaderKind::Blend, type), premultiplied != 0);
    }
  }
  const auto& mixes = NamedChannelMixes();
  for (int premultiplied = 0; premultiplied < 2; ++premultiplied) {
    for (size_t i = 0; i < mixes.size(); ++i) {
      const NamedChannelMix& mix = mixes[i];
      // Example: mix index 3 is {0,0,0,3}, giving "RGBAMix_SRSRSRBA" with slot ChannelMixNamed x
      // 256 + 3.
      add(std::string("RGBAMix_S") + kLetters[mix.red] + "S" + kLetters[mix.green] + "S" +
              kLetters[mix.blue] + "B" + kLetters[mix.alpha],
          FilterShaderSlot(FilterShaderKind::ChannelMixNamed, static_cast<int>(i)),
          premultiplied != 0);
    }
  }
  return files;
}

ShaderBlob ChannelMixPackageBlob(uint8_t api, size_t entry) {
  // Direct3D 9 takes these from its numbered package; other APIs take them from the Direct3D 11
  // blend package.
  const BlobPackage package = api == 9 ? BlobPackage::D3D9Numbered : BlobPackage::D3D11FilterBlend;
  // The entry's low bit is the premultiplied flag, so even entries are plain and odd ones "_PMA".
  // Entries up to 511 fit the 16-bit slot.
  return FilterBlob(api, package, BlobFamily::FilterChannelMix, entry,
                    static_cast<uint16_t>(entry), (entry & 1) != 0);
}

}  // namespace platform
