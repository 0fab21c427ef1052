/*
 * Checks how the FilterShader_* pickers turn parameters into shader file names and cache slots,
 * and how GraphFilter_ObtainShader uses those slots. EveryFilterFile builds the expected name for
 * each file variant. The first test walks that table and requires each variant to have the File
 * kind, a slot of its own and the empty slot value -1. Further tests cover parameters outside each
 * table, FilterShader_PlanChannelMix's choice between named, packaged and generic mix shaders, and
 * the slot life cycle. Slots are shared global state, so the last test puts them back with
 * GraphFilter_ResetShaderSlots after writing one.
 */
#include "Image/GraphFilterShaders.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Image/GraphFilter.h"

namespace {

// Pairs a picked shader with the file name the table expects it to report.
struct NamedChoice {
  FilterShader shader;
  const char* name;
};

// Every file variant a filter can pick, with its name.
std::vector<NamedChoice> EveryFilterFile() {
  // The fixed variants come first; the blend variants are appended below from the blends table.
  std::vector<NamedChoice> rows = {
      {FilterShader_Mono(), "Mono.pso"},
      {FilterShader_Gauss(8), "Gauss_08Pixel_PS.pso"},
      {FilterShader_Gauss(16), "Gauss_16Pixel_PS.pso"},
      {FilterShader_Gauss(32), "Gauss_32Pixel_PS.pso"},
      {FilterShader_DownScale(2), "DownScaleX2.pso"},
      {FilterShader_DownScale(4), "DownScaleX4.pso"},
      {FilterShader_DownScale(8), "DownScaleX8.pso"},
      {FilterShader_BrightClip(5, 0, 0), "BrightClipGreater.pso"},
      {FilterShader_BrightClip(5, 1, 0), "BrightClipFillGreater.pso"},
      {FilterShader_BrightClip(2, 0, 0), "BrightClipLess.pso"},
      {FilterShader_BrightClip(2, 1, 0), "BrightClipFillLess.pso"},
      {FilterShader_BrightClip(5, 0, 1), "BrightClipGreater_PMA.pso"},
      {FilterShader_BrightClip(5, 1, 1), "BrightClipFillGreater_PMA.pso"},
      {FilterShader_BrightClip(2, 0, 1), "BrightClipLess_PMA.pso"},
      {FilterShader_BrightClip(2, 1, 1), "BrightClipFillLess_PMA.pso"},
      {FilterShader_BrightScale(0), "BrightnessScale.pso"},
      {FilterShader_BrightScale(1), "BrightnessScale_PMA.pso"},
      {FilterShader_HSB(1, 1, 0, 0), "Hsb_HSB_HLOCK.pso"},
      {FilterShader_HSB(1, 1, 0, 1), "Hsb_HSB_HLOCK_PMA.pso"},
      {FilterShader_HSB(1, 0, 0, 0), "Hsb_RGB_TO_HSB.pso"},
      {FilterShader_HSB(1, 0, 0, 1), "Hsb_RGB_TO_HSB_PMA.pso"},
      {FilterShader_HSB(1, 2, 1, 0), "Hsb_HSB_TO_RGB.pso"},
      {FilterShader_HSB(1, 2, 1, 1), "Hsb_HSB_TO_RGB_PMA.pso"},
      {FilterShader_Invert(0), "Invert.pso"},
      {FilterShader_Invert(1), "Invert_PMA.pso"},
      {FilterShader_Level(0), "Level.pso"},
      {FilterShader_Level(1), "Level_PMA.pso"},
      {FilterShader_TwoColor(0), "TwoColor.pso"},
      {FilterShader_TwoColor(1), "TwoColor_PMA.pso"},
      {FilterShader_GradientMap(0, 0), "GradientMap.pso"},
      {FilterShader_GradientMap(0, 1), "GradientMap_PMA.pso"},
      {FilterShader_GradientMap(1, 0), "GradientMapRev.pso"},
      {FilterShader_GradientMap(1, 1), "GradientMapRev_PMA.pso"},
      {FilterShader_Replacement(0), "Replacement.pso"},
      {FilterShader_Replacement(1), "Replacement_PMA.pso"},
      {FilterShader_PremultipliedAlpha(), "PremultipliedAlpha.pso"},
      {FilterShader_InterpolatedAlpha(), "InterpolatedAlpha.pso"},
      {FilterShader_YUVToRGB(13, -1), "Y2uv2ToRgb.pso"},
      {FilterShader_YUVToRGB(14, 7), "Y2uv1ToRgb.pso"},
      {FilterShader_YUVToRGB(15, -1), "Y2uv2ToRgb_RRA.pso"},
      {FilterShader_YUVToRGB(16, 7), "Y2uv1ToRgb_RRA.pso"},
      {FilterShader_Bicubic(), "Bicubic.pso"},
      {FilterShader_Lanczos3(), "Lanczos3.pso"},
      {FilterShader_SSAO(0), "SSAO.pso"},
      {FilterShader_SSAO(1), "SSAO_Blur.pso"},
      {FilterShader_SSAO(2), "SSAO_MIX.pso"},
      {FilterShader_FloatColorScale(), "FloatColorScale.pso"},
  };
  // Indexed by blend type modulo 17; the nullptr at index 1 marks the types with no file, 1 and
  // 18, which the loop skips and the fallback test expects to have no name or slot.
  const char* const blends[] = {
      "BasBF_Normal", nullptr, "BasBF_Multiple", "BasBF_Difference", "BasBF_Add", "BasBF_Screen",
      "BasBF_Overlay", "BasBF_Dodge", "BasBF_Burn", "BasBF_Darken", "BasBF_Lighten",
      "BasBF_SoftLight", "BasBF_HardLight", "BasBF_Exclusion", "BasBF_Normal_AlphaCh",
      "BasBF_Add_AlphaCh", "BasBF_Multiple_AOnly"};
  // The rows keep c_str() pointers into these strings, so the strings are static to outlive the
  // return. Reserving all 34 before any push_back keeps growth from moving strings and leaving
  // those pointers dangling. Because clear() runs on each call, rows from an earlier call are good
  // only until the next one.
  static std::vector<std::string> blendNames;
  blendNames.clear();
  blendNames.reserve(34);
  // Types 0 to 16 give plain names and 17 to 33 the _PMA ones: type 19 reads blends[2] and becomes
  // "BasBF_Multiple_PMA.pso". That gives 32 rows once the two nullptr types are skipped.
  for (int type = 0; type <= 33; ++type) {
    const char* base = blends[type % 17];
    if (base == nullptr) continue;
    blendNames.push_back(std::string(base) + (type >= 17 ? "_PMA.pso" : ".pso"));
    rows.push_back({FilterShader_Blend(type), blendNames.back().c_str()});
  }
  return rows;
}

TEST(GraphFilterShaders, EveryVariantHasItsNameAndASlotOfItsOwn) {
  // Holds every slot pointer seen; a failed insert means two variants would share one cached
  // shader.
  std::set<int*> slots;
  for (const NamedChoice& row : EveryFilterFile()) {
    EXPECT_STREQ(row.shader.name, row.name);
    EXPECT_EQ(row.shader.kind, FilterShaderKind_File) << row.name;
    ASSERT_NE(row.shader.slot, nullptr) << row.name;
    // -1 is the empty value that GraphFilter_ObtainShader fills, so every slot must start out
    // unmade.
    EXPECT_EQ(*row.shader.slot, -1) << row.name;
    EXPECT_TRUE(slots.insert(row.shader.slot).second) << row.name << " shares a slot";
  }
  // The two sides of the 17 boundary: the first PMA type and the last plain one.
  EXPECT_STREQ(FilterShader_Blend(17).name, "BasBF_Normal_PMA.pso");
  EXPECT_STREQ(FilterShader_Blend(16).name, "BasBF_Multiple_AOnly.pso");
}

TEST(GraphFilterShaders, OddParametersFallBackToTheDefaultVariant) {
  // 12 matches none of 8, 16 or 32, so the 8-pixel file is used; likewise a DownScale of 1 gives
  // X2 and a BrightClip first argument of 0 gives the Less form.
  EXPECT_STREQ(FilterShader_Gauss(12).name, "Gauss_08Pixel_PS.pso");
  EXPECT_STREQ(FilterShader_DownScale(1).name, "DownScaleX2.pso");
  EXPECT_STREQ(FilterShader_BrightClip(0, 0, 0).name, "BrightClipLess.pso");
  // A second argument of 3 is outside the 0 to 2 the table uses and gives the RGB_TO_HSB name.
  EXPECT_STREQ(FilterShader_HSB(1, 3, 0, 0).name, "Hsb_RGB_TO_HSB.pso");
  // Direct3D 11 runs HSB in one pass with its base shader.
  EXPECT_STREQ(FilterShader_HSB(2, 0, 0, 1).name, "Hsb_HSB_BASE_PMA.pso");
  // With a first argument of 2, a second argument of 1 still names the HLOCK file instead of the
  // base one.
  EXPECT_STREQ(FilterShader_HSB(2, 1, 0, 0).name, "Hsb_HSB_HLOCK.pso");
  // The uv1 and uv2 choice follows the UV graph, not the type.
  EXPECT_STREQ(FilterShader_YUVToRGB(13, 5).name, "Y2uv1ToRgb.pso");
  EXPECT_STREQ(FilterShader_YUVToRGB(16, -1).name, "Y2uv2ToRgb_RRA.pso");
  // 1 and 18 hit the nullptr entry, while -1 and 34 fall outside 0 to 33; each gives an empty name
  // and no slot.
  for (int type : {1, 18, -1, 34}) {
    EXPECT_STREQ(FilterShader_Blend(type).name, "") << type;
    EXPECT_EQ(FilterShader_Blend(type).slot, nullptr) << type;
  }
}

// The area the channel-mix tests compare against: (4, 6) to (20, 30), with the blend position and
// end flags clear.
GraphFilterJob MixJob() {
  GraphFilterJob job{};
  job.x1 = 4, job.y1 = 6, job.x2 = 20, job.y2 = 30;
  return job;
}

// One channel-mix expectation: the four selectors and PMA flag passed in, the file name or
// packaged entry expected, whether the two images are swapped, and the selectors sent after that
// swap.
struct MixCase {
  int selectors[4];
  int pma;
  const char* name;  // "" for a packaged entry
  int entry;
  int swap;
  int sent[4];
};

TEST(GraphFilterShaders, ChannelMixPicksItsVariantAndSwapsTheImages) {
  // When the images swap, each selector moves to the other image by four: {4, 4, 4, 3} is sent as
  // {0, 0, 0, 7} and shares the first row's file. The expected entry is pma + 2 × the sent
  // selectors read as a base-4 number, first selector highest. So {0, 1, 2, 3} gives 2 × 27 = 54,
  // and the last row's sent {3, 2, 1, 0} with pma 1 gives 2 × 228 + 1 = 457.
  const MixCase cases[] = {
      {{0, 0, 0, 7}, 0, "RGBAMix_SRSRSRBA.pso", -1, 0, {0, 0, 0, 7}},
      {{4, 4, 4, 3}, 0, "RGBAMix_SRSRSRBA.pso", -1, 1, {0, 0, 0, 7}},
      {{6, 6, 6, 1}, 1, "RGBAMix_SBSBSBBG_PMA.pso", -1, 1, {2, 2, 2, 5}},
      {{0, 1, 2, 7}, 1, "RGBAMix_SRSGSBBA_PMA.pso", -1, 0, {0, 1, 2, 7}},
      {{4, 5, 6, 0}, 0, "RGBAMix_SRSGSBBR.pso", -1, 1, {0, 1, 2, 4}},
      {{3, 3, 3, 7}, 0, "RGBAMix_Base.pso", -1, 0, {3, 3, 3, 7}},
      {{7, 7, 7, 0}, 1, "RGBAMix_Base_PMA.pso", -1, 0, {7, 7, 7, 0}},
      {{1, 0, 2, 5}, 0, "RGBAMix_Base.pso", -1, 0, {1, 0, 2, 5}},
      {{0, 1, 2, 9}, 0, "RGBAMix_Base.pso", -1, 0, {0, 1, 2, 9}},
      {{0, 1, 2, -1}, 0, "RGBAMix_Base.pso", -1, 0, {0, 1, 2, -1}},
      {{0, 1, 2, 3}, 0, "", 54, 0, {0, 1, 2, 3}},
      {{0, 1, 2, 3}, 1, "", 55, 0, {0, 1, 2, 3}},
      {{7, 6, 5, 4}, 1, "", 1 + 2 * (0 + 4 * (1 + 4 * (2 + 4 * 3))), 1, {3, 2, 1, 0}},
  };
  for (const MixCase& c : cases) {
    // The last argument is 1 here; the next test shows that 0 sends even a named pattern to the
    // generic Base file.
    const ChannelMixPlan plan = FilterShader_PlanChannelMix(MixJob(), c.selectors, c.pma, 1);
    const std::string label = std::to_string(c.selectors[0]) + std::to_string(c.selectors[1]) +
                              std::to_string(c.selectors[2]) + std::to_string(c.selectors[3]);
    EXPECT_STREQ(plan.shader.name, c.name) << label;
    EXPECT_EQ(plan.shader.entry, c.entry) << label;
    // A packaged entry is told apart by kind, and file variants carry entry -1.
    EXPECT_EQ(plan.shader.kind, c.entry >= 0 ? FilterShaderKind_Packaged
                                             : FilterShaderKind_ChannelMixFile)
        << label;
    EXPECT_EQ(plan.swap, c.swap) << label;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(plan.selectors[i], c.sent[i]) << label << " " << i;
    ASSERT_NE(plan.shader.slot, nullptr);
  }
  const int packaged[] = {0, 1, 2, 3};
  // A packaged plan's slot is the element of channelMixPackaged at its entry index.
  EXPECT_EQ(FilterShader_PlanChannelMix(MixJob(), packaged, 0, 1).shader.slot,
            &GraphFilterShaderSlots.channelMixPackaged[54]);
}

TEST(GraphFilterShaders, ChannelMixOverAnotherAreaTakesTheGenericShader) {
  const int selectors[] = {0, 0, 0, 7};
  EXPECT_STREQ(FilterShader_PlanChannelMix(MixJob(), selectors, 0, 0).shader.name,
               "RGBAMix_Base.pso");
  // A blend position of (4, 7) differs from the job's top-left (4, 6), so the named pattern gives
  // way to the Base file.
  GraphFilterJob moved = MixJob();
  moved.blendPositionFlag = 1, moved.blendX = 4, moved.blendY = 7;
  EXPECT_STREQ(FilterShader_PlanChannelMix(moved, selectors, 0, 1).shader.name,
               "RGBAMix_Base.pso");
  moved.blendY = 6;  // the same place is no change
  EXPECT_STREQ(FilterShader_PlanChannelMix(moved, selectors, 0, 1).shader.name,
               "RGBAMix_SRSRSRBA.pso");
  GraphFilterJob ended = MixJob();
  // An end point of (20, 31) differs from the job's (20, 30), and with PMA set the Base_PMA file
  // is picked.
  ended.blendEndFlag = 1, ended.blendX2 = 20, ended.blendY2 = 31;
  EXPECT_STREQ(FilterShader_PlanChannelMix(ended, selectors, 1, 1).shader.name,
               "RGBAMix_Base_PMA.pso");
}

TEST(GraphFilterShaders, NamedChannelMixVariantsHaveSlotsOfTheirOwn) {
  std::set<int*> slots;
  std::set<std::string> names;
  // Two PMA flags, four alphas and three same-channel patterns plus the straight {0, 1, 2, alpha}
  // make 32 plans. Both the distinct names and the distinct slots must number
  // FilterChannelMixNamedCount, so no two names share a slot.
  for (int pma = 0; pma < 2; ++pma) {
    for (int alpha = 4; alpha < 8; ++alpha) {
      for (int red = 0; red < 3; ++red) {
        const int same[] = {red, red, red, alpha};
        const ChannelMixPlan plan = FilterShader_PlanChannelMix(MixJob(), same, pma, 1);
        slots.insert(plan.shader.slot);
        names.insert(plan.shader.name);
      }
      const int straight[] = {0, 1, 2, alpha};
      const ChannelMixPlan plan = FilterShader_PlanChannelMix(MixJob(), straight, pma, 1);
      slots.insert(plan.shader.slot);
      names.insert(plan.shader.name);
    }
  }
  EXPECT_EQ(slots.size(), static_cast<size_t>(FilterChannelMixNamedCount));
  EXPECT_EQ(names.size(), static_cast<size_t>(FilterChannelMixNamedCount));
}

// Counts calls to FailToMake, telling whether GraphFilter_ObtainShader asked for a shader to be
// made.
int failedMakes = 0;
int FailToMake(const FilterShader&) {
  ++failedMakes;
  return -1;
}
int MakeHandle42(const FilterShader&) { return 42; }

TEST(GraphFilterShaders, AFailedShaderKeepsItsSlotEmptyAndIsTriedAgain) {
  const FilterShader invert = FilterShader_Invert(0);
  failedMakes = 0;
  // A failed make returns -1 and leaves the slot empty, so the second call makes again and the
  // count reaches 2.
  EXPECT_EQ(GraphFilter_ObtainShader(invert, &FailToMake), -1);
  EXPECT_EQ(GraphFilter_ObtainShader(invert, &FailToMake), -1);
  EXPECT_EQ(failedMakes, 2);
  EXPECT_EQ(*invert.slot, -1);
  *invert.slot = 42;  // a made shader is not made again
  EXPECT_EQ(GraphFilter_ObtainShader(invert, &FailToMake), 42);
  EXPECT_EQ(failedMakes, 2);
  // Puts every slot back to -1 so the 42 written here does not reach other tests that read the
  // same global slots.
  GraphFilter_ResetShaderSlots();
  EXPECT_EQ(*invert.slot, -1);
  // Blend(1) has no slot, so -1 comes back even though MakeHandle42 would return 42.
  EXPECT_EQ(GraphFilter_ObtainShader(FilterShader_Blend(1), &MakeHandle42), -1);
}

}  // namespace
