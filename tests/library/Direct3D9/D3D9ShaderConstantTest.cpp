// The shader-constant set: owners by use area, what reaches the device on
// stores, give-backs and mask changes, and the use-range bookkeeping.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "Direct3D9/D3D9ShaderConstant.h"
#include "tests/library/Direct3D9/D3D9BackendFixture.h"

namespace {

using d3d9_test::D3D9BackendTest;
using Ranges = std::vector<std::pair<int, int>>;

// Tests the shader-constant set, where each register of each constant type has an owner area and
// each area keeps its own values. Area 0 holds the library's constants, and an enable mask selects
// which areas may reach the device. SetArea stores an area's values and, by its last argument,
// records them in its use ranges. ResetArea gives registers back, and EnableAreas changes the mask
// and re-sends registers whose owner changes. UpdateUseRanges keeps each area's sorted list of
// half-open [first, end) ranges. The fixture starts the backend, writes the base state and drains
// the device-call record, so each test sees only its own calls.
class D3D9ShaderConstantTest : public D3D9BackendTest {
 protected:
  void SetUp() override {
    D3D9BackendTest::SetUp();
    StartBackend();
    ASSERT_EQ(ShaderAvailable, 1);
    Graphics_D3D9_RenderState_SetBaseState();  // the library's c0s, as start-up's re-send writes them
    DeviceCalls("");
  }
  // Returns which area owns register reg of this type. 0 is the library's area, and
  // D3D9ConstantNoOwner marks a register nobody holds.
  static int Owner(int type, int reg) { return D3D9ShaderConstants.owner[type][reg]; }
  static const std::vector<float> kLibraryC0;
};
const std::vector<float> D3D9ShaderConstantTest::kLibraryC0 = {0.0f, 0.5f, 1.0f, 2.0f};

TEST_F(D3D9ShaderConstantTest, TheLibraryOwnsPixelC0AfterStartUp) {
  EXPECT_EQ(Owner(D3D9Const_PixelFloat, 0), 0);
  EXPECT_EQ(Owner(D3D9Const_VertexFloat, 0), 0);
  EXPECT_EQ(PixelFloat(0), kLibraryC0);
  EXPECT_EQ(VertexFloat(0), (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}));
}

// Mask 3 enables areas 0 and 1. Area 1 takes c0 from the library, and ResetArea hands it back with
// the library's value applied again.
TEST_F(D3D9ShaderConstantTest, AFilterOverwritesC0AndGivesItBack) {
  ASSERT_EQ(Graphics_D3D9_ShaderConstSet_EnableAreas(3), 0);
  EXPECT_EQ(DeviceCalls("ShaderConstant"), std::vector<std::string>{});  // area 1 uses nothing yet
  const float filter[4] = {0.25f, 0.75f, 3.0f, 4.0f};
  Graphics_D3D9_ShaderConstSet_SetArea(&D3D9ShaderConstants, D3D9Const_PixelFloat, 1, 0, filter, 1, 0);
  EXPECT_EQ(Owner(D3D9Const_PixelFloat, 0), 1);
  EXPECT_EQ(PixelFloat(0), (std::vector<float>{0.25f, 0.75f, 3.0f, 4.0f}));
  Graphics_D3D9_ShaderConstSet_ResetArea(&D3D9ShaderConstants, D3D9Const_PixelFloat, 1, 0, 1);
  EXPECT_EQ(Owner(D3D9Const_PixelFloat, 0), 0);
  EXPECT_EQ(PixelFloat(0), kLibraryC0);

  // The same mask again sends nothing.
  DeviceCalls("");
  // Re-enabling an unchanged mask finds no owner change, so no constant is sent.
  EXPECT_EQ(Graphics_D3D9_ShaderConstSet_EnableAreas(3), 0);
  EXPECT_EQ(DeviceCalls("ShaderConstant"), std::vector<std::string>{});
}

// Area 1 writes c0 with last argument 0, so no use range records it. When mask 7 adds area 2, c0
// goes back to the library and is sent again as one register.
TEST_F(D3D9ShaderConstantTest, AnAreaWrittenWithoutUseRangesLosesItsRegistersAtTheNextMaskChange) {
  Graphics_D3D9_ShaderConstSet_EnableAreas(3);
  const float filter[4] = {9.0f, 9.0f, 9.0f, 9.0f};
  Graphics_D3D9_ShaderConstSet_SetArea(&D3D9ShaderConstants, D3D9Const_PixelFloat, 1, 0, filter, 1, 0);
  DeviceCalls("");
  Graphics_D3D9_ShaderConstSet_EnableAreas(7);  // area 1 stays enabled
  EXPECT_EQ(Owner(D3D9Const_PixelFloat, 0), 0);
  EXPECT_EQ(DeviceCalls("SetPixelShaderConstantF"), std::vector<std::string>{"SetPixelShaderConstantF 0 1"});
  EXPECT_EQ(PixelFloat(0), kLibraryC0);
}

TEST_F(D3D9ShaderConstantTest, ADisabledAreaSendsNothingUntilEnabled) {
  const float model[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  // Area 2 is outside the mask, so this store neither owns c10 nor reaches the device. Mask 5
  // (areas 0 and 2) lets its recorded use range claim c10 and send it.
  Graphics_D3D9_ShaderConstSet_SetArea(&D3D9ShaderConstants, D3D9Const_PixelFloat, 2, 10, model, 1, 1);
  EXPECT_EQ(DeviceCalls("ShaderConstant"), std::vector<std::string>{});
  EXPECT_EQ(Owner(D3D9Const_PixelFloat, 10), D3D9ConstantNoOwner);
  Graphics_D3D9_ShaderConstSet_EnableAreas(5);
  EXPECT_EQ(DeviceCalls("ShaderConstant"), std::vector<std::string>{"SetPixelShaderConstantF 10 1"});
  EXPECT_EQ(PixelFloat(10), (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}));
}

TEST_F(D3D9ShaderConstantTest, WithoutProgrammableShadersAStoreOnlyUpdatesTheAppliedCopy) {
  // With ShaderAvailable cleared, a library store lands only in the applied copy. Each register
  // spans 16 units of values, so c20 starts at offset 320.
  ShaderAvailable = 0;
  const float value[4] = {5.0f, 6.0f, 7.0f, 8.0f};
  Graphics_D3D9_SetLibraryConstants(D3D9Const_PixelFloat, 20, value, 1);
  EXPECT_EQ(DeviceCalls("ShaderConstant"), std::vector<std::string>{});
  float applied[4];
  std::memcpy(applied, D3D9ShaderConstants.applied[D3D9Const_PixelFloat].values + 20 * 16, sizeof applied);
  EXPECT_EQ(std::vector<float>(applied, applied + 4), (std::vector<float>{5.0f, 6.0f, 7.0f, 8.0f}));
  // A mask change still reaches the device.
  Graphics_D3D9_ShaderConstSet_SetArea(&D3D9ShaderConstants, D3D9Const_PixelFloat, 2, 30, value, 1, 1);
  Graphics_D3D9_ShaderConstSet_EnableAreas(5);
  EXPECT_EQ(DeviceCalls("ShaderConstant"), std::vector<std::string>{"SetPixelShaderConstantF 30 1"});
}

// A register given back with no lower user loses its owner and is not re-sent when alone. Beside
// c0, which returns to the library, c1 is sent as zeros.
TEST_F(D3D9ShaderConstantTest, AGivenBackRegisterWithoutLowerUserIsSentAsZeroOnlyBesideAnOwnedOne) {
  Graphics_D3D9_ShaderConstSet_EnableAreas(3);
  const float two[8] = {1, 1, 1, 1, 2, 2, 2, 2};
  // c100 alone: nobody below, so nothing is re-sent and the owner goes.
  Graphics_D3D9_ShaderConstSet_SetArea(&D3D9ShaderConstants, D3D9Const_PixelFloat, 1, 100, two, 1, 1);
  DeviceCalls("");
  Graphics_D3D9_ShaderConstSet_ResetArea(&D3D9ShaderConstants, D3D9Const_PixelFloat, 1, 100, 1);
  EXPECT_EQ(Owner(D3D9Const_PixelFloat, 100), D3D9ConstantNoOwner);
  EXPECT_EQ(DeviceCalls("ShaderConstant"), std::vector<std::string>{});
  // c0 and c1 together: c0 returns to the library, c1 goes out as zero.
  Graphics_D3D9_ShaderConstSet_SetArea(&D3D9ShaderConstants, D3D9Const_PixelFloat, 1, 0, two, 2, 1);
  Graphics_D3D9_ShaderConstSet_ResetArea(&D3D9ShaderConstants, D3D9Const_PixelFloat, 1, 0, 2);
  EXPECT_EQ(PixelFloat(0), kLibraryC0);
  EXPECT_EQ(PixelFloat(1), (std::vector<float>{0, 0, 0, 0}));
}

// Eight registers from c220 would run to c228, past the 224 this test treats as the limit. So only
// c220 to c223 are sent, and the library area's last use range ends at 224.
TEST_F(D3D9ShaderConstantTest, RunsPastTheRegisterCountAreCut) {
  std::vector<float> values(4 * 8, 1.0f);
  Graphics_D3D9_SetLibraryConstants(D3D9Const_PixelFloat, 220, values.data(), 8);
  EXPECT_EQ(DeviceCalls("ShaderConstant"), std::vector<std::string>{"SetPixelShaderConstantF 220 4"});
  const D3D9ShaderConstantArea& area = D3D9ShaderConstants.areas[D3D9Const_PixelFloat][0];
  EXPECT_EQ(area.ranges[area.rangeCount - 1].end, 224);
}

// Copies an area's use ranges out as (first, end) pairs, end exclusive, for direct comparison.
Ranges RangesOf(const D3D9ShaderConstantArea& area) {
  Ranges ranges;
  for (int i = 0; i < area.rangeCount; ++i) ranges.emplace_back(area.ranges[i].first, area.ranges[i].end);
  return ranges;
}

// Each step applies one add or remove and checks the whole list, and each step builds on the last.
// For example, adding 16 registers from c5 covers c5 to c20, which bridges [0,5), [6,10) and
// [12,15) and touches [20,25), leaving one [0,25).
TEST(D3D9UseRangesTest, AddsMergeAndRemovesSplit) {
  struct Step {
    int add;
    int first;
    int count;
    Ranges expected;
  };
  const std::vector<Step> steps = {
      {1, 4, 4, {{4, 8}}},
      {1, 8, 2, {{4, 10}}},                    // touching merges
      {0, 5, 1, {{4, 5}, {6, 10}}},            // a split
      {1, 20, 5, {{4, 5}, {6, 10}, {20, 25}}},  // after all
      {1, 0, 2, {{0, 2}, {4, 5}, {6, 10}, {20, 25}}},  // before all
      {1, 12, 3, {{0, 2}, {4, 5}, {6, 10}, {12, 15}, {20, 25}}},  // in a gap
      {1, 2, 2, {{0, 5}, {6, 10}, {12, 15}, {20, 25}}},  // closes a gap exactly
      {1, 5, 16, {{0, 25}}},                   // absorbs everything after
      {0, 30, 4, {{0, 25}}},                   // nothing there
      {0, 0, 3, {{3, 25}}},                    // cuts the start
      {0, 20, 10, {{3, 20}}},                  // cuts the end
      {1, 40, 0, {{3, 20}}},                   // count 0
      {0, 0, 256, {}},
  };
  D3D9ShaderConstantArea area{};
  for (const Step& step : steps) {
    EXPECT_EQ(Graphics_D3D9_ShaderConstSet_UpdateUseRanges(&area, step.add, step.first, step.count), 0);
    EXPECT_EQ(RangesOf(area), step.expected) << step.add << " " << step.first << " " << step.count;
  }
}

// Ranges [4i, 4i+3) fill every slot, with a one-register gap between neighbours. Removing c1 would
// split [0,3) and need one slot more, so it returns -1 and the count stays. Adding c3 closes the
// first gap and frees a slot.
TEST(D3D9UseRangesTest, NoMoreThan256RangesAreKept) {
  D3D9ShaderConstantArea full{};
  full.rangeCount = D3D9ConstantMaxRanges;
  for (int i = 0; i < D3D9ConstantMaxRanges; ++i) {
    full.ranges[i] = {static_cast<uint16_t>(i * 4), static_cast<uint16_t>(i * 4 + 3)};
  }
  EXPECT_EQ(Graphics_D3D9_ShaderConstSet_UpdateUseRanges(&full, 0, 1, 1), -1);
  EXPECT_EQ(full.rangeCount, D3D9ConstantMaxRanges);
  EXPECT_EQ(Graphics_D3D9_ShaderConstSet_UpdateUseRanges(&full, 1, 3, 1), 0);  // merges two
  EXPECT_EQ(full.rangeCount, D3D9ConstantMaxRanges - 1);
}

}  // namespace
