/*
 * Sets and reads the three keyboard and three pad key-config slots, all checked against the live
 * `gScreenState` unless a `ScreenState` is passed. Each test starts from the fresh game state that
 * `InterpreterTestBase` builds. Setting a code already held by another slot swaps the two slots.
 * Pad codes are stored as button bits, starting at `extraKeys` index 3. Codes out of range change
 * nothing and are reported only while `TestPlayFlag` is set.
 */
#include "game/interpreter/KeyConfig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "InterpreterTestSupport.h"

namespace {

class KeyConfigTest : public InterpreterTestBase {
 protected:
  // Some tests turn on `TestPlayFlag`, and the base `TearDown` does not reset it, so it is cleared
  // here before later tests run.
  void TearDown() override {
    TestPlayFlag = 0;
    InterpreterTestBase::TearDown();
  }
  // Pad slot n sits at `extraKeys[3 + n]` and holds a button bit, not the code, so slot 1 is
  // `extraKeys[4]`.
  static int32_t PadSlot(int slot) { return gScreenState.extraKeys[static_cast<size_t>(3 + slot)]; }
  // `out` starts as "stale" so that an empty result proves `GetKeyConfigName` overwrote it.
  static std::string Name(int slot, bool keyboard) {
    std::string out = "stale";
    return GetKeyConfigName(out, slot, keyboard);
  }
};

TEST_F(KeyConfigTest, AKeyTakenFromAnotherSlotSwapsIntoIt) {
  SetKeyConfig(130, 0, true, nullptr);
  SetKeyConfig(131, 1, true, nullptr);
  // Slot 0 holds 130 and slot 1 holds 131, so giving 130 to slot 1 moves 131 into slot 0.
  SetKeyConfig(130, 1, true, nullptr);
  EXPECT_EQ(GetKeyConfig(0, true, nullptr), 131);
  EXPECT_EQ(GetKeyConfig(1, true, nullptr), 130);
  EXPECT_EQ(GetKeyConfig(2, true, nullptr), 146);
  // The same key again changes nothing.
  SetKeyConfig(130, 1, true, nullptr);
  EXPECT_EQ(GetKeyConfig(0, true, nullptr), 131);
  EXPECT_EQ(GetKeyConfig(1, true, nullptr), 130);

  // Buttons 1, 2, 3 by default; confirm takes 303 from sub.
  SetKeyConfig(303, 0, false, nullptr);
  EXPECT_EQ(GetKeyConfig(0, false, nullptr), 303);
  EXPECT_EQ(GetKeyConfig(1, false, nullptr), 302);
  EXPECT_EQ(GetKeyConfig(2, false, nullptr), 301);
}

TEST_F(KeyConfigTest, PadCodesBecomeButtonBits) {
  struct Case {
    int32_t code;
    int32_t bit;
    int32_t readBack;
    const char* name;
  };
  // Codes 301 to 315 shift 0x10 left by code minus 301, so 307 gives 0x10 << 6 = 0x400. 316, 317
  // and 320 read back 0 with no name, while 318 and 319 store the bits of 307 and 310.
  const std::vector<Case> cases = {
      {301, 0x10, 301, "ボタン1"},      {307, 0x400, 307, "ボタン7"},
      {315, 0x40000, 315, "ボタン15"},  {316, 0x80000, 0, ""},
      {317, 0x100000, 0, ""},           {318, 0x400, 307, "ボタン7"},
      {319, 0x2000, 310, "ボタン10"},   {320, 0x400000, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    SetKeyConfig(c.code, 1, false, nullptr);
    EXPECT_EQ(PadSlot(1), c.bit);
    EXPECT_EQ(GetKeyConfig(1, false, nullptr), c.readBack);
    EXPECT_EQ(Name(1, false), c.name);
  }
  // This switches names to English; `TearDown` restores the saved language.
  MessageLanguage = 1;
  SetKeyConfig(312, 2, false, nullptr);
  EXPECT_EQ(Name(2, false), "Button 12");
}

TEST_F(KeyConfigTest, CodesOutOfRangeChangeNothingAndAreReportedInTestPlayOnly) {
  // Kept so the test can show that every rejected code left all slots untouched.
  const std::vector<int32_t> before(gScreenState.extraKeys.begin(), gScreenState.extraKeys.end());
  for (int32_t code : {99, 356}) SetKeyConfig(code, 0, true, nullptr);
  for (int32_t code : {300, 321}) SetKeyConfig(code, 0, false, nullptr);
  EXPECT_EQ(Reports(), std::vector<LoggedCall>{});
  TestPlayFlag = 1;
  SetKeyConfig(356, 2, true, nullptr);
  SetKeyConfig(300, 2, false, nullptr);
  EXPECT_EQ(Reports(),
            (std::vector<LoggedCall>{
                ShownError("ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました", "", ""),
                ShownError("ERROR:キー設定(パッド)で範囲外(301～314外)の値を与えました", "", "")}));
  EXPECT_EQ(std::vector<int32_t>(gScreenState.extraKeys.begin(), gScreenState.extraKeys.end()),
            before);
}

TEST_F(KeyConfigTest, SlotsOutsideTheThreeReadZeroAndHaveNoName) {
  EXPECT_EQ(GetKeyConfig(3, true, nullptr), 0);
  EXPECT_EQ(GetKeyConfig(-1, false, nullptr), 0);
  EXPECT_EQ(Name(3, true), "");
  EXPECT_EQ(Name(-1, false), "");
  // A pad slot holding no button bit reads 0.
  gScreenState.extraKeys[3] = 0;
  EXPECT_EQ(GetKeyConfig(0, false, nullptr), 0);
  EXPECT_EQ(Name(0, false), "");
}

TEST_F(KeyConfigTest, AGivenScreenStateIsChangedInsteadOfTheLiveOne) {
  ScreenState snapshot;
  SetKeyConfig(200, 0, true, &snapshot);
  SetKeyConfig(310, 2, false, &snapshot);
  EXPECT_EQ(GetKeyConfig(0, true, &snapshot), 200);
  EXPECT_EQ(GetKeyConfig(2, false, &snapshot), 310);
  // The live state keeps its defaults, 144 and 303, while the snapshot took 200 and 310.
  EXPECT_EQ(GetKeyConfig(0, true, nullptr), 144);
  EXPECT_EQ(GetKeyConfig(2, false, nullptr), 303);
  // Names always tell the live assignment.
  EXPECT_EQ(Name(2, false), "ボタン3");
}

}  // namespace
