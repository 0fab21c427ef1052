/*
 * Runs the screen tone command (code 151) through the CommandTest harness and checks the fields it
 * leaves in gScreenState. In the packed form, the first int holds the three colour values, one
 * byte each, and bit 24 selects the flash instead of the tone. The second int is a frame count
 * that is stored plus one. The full form instead takes the colour values as separate operands,
 * which may be variables. The expected numbers follow a percent scale: a tone of 200, 50, 100
 * gives 255, -127, 0, and a flash value of 100 gives 255.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tests/game/interpreter/CommandTestSupport.h"

namespace {

// Bit 24 of the first int, set on top of the packed colour or on its own, sends the command to the
// flash fields.
constexpr int32_t kFlash = 1 << 24;
// Red goes in the low byte, green in the next and blue in the third. For example, Packed(100, 100,
// 100) is 100 + 100·256 + 100·65536.
int32_t Packed(int32_t red, int32_t green, int32_t blue) { return red | green << 8 | blue << 16; }
using Rgb = std::array<int16_t, 3>;

class ScreenToneCommandTest : public CommandTest {
 protected:
  // Every call goes out as command code 151 with the given ints and no strings; the returned bool
  // is whether the command finished.
  bool Tone(std::vector<int32_t> ints) {
    return Run(&EventInterpreter::ExecScreenToneCommand, 151, std::move(ints));
  }
};

TEST_F(ScreenToneCommandTest, PackedForm) {
  EXPECT_TRUE(Tone({kFlash | Packed(100, 100, 100), 9}));
  EXPECT_EQ(gScreenState.flashColour, (Rgb{255, 255, 255}));
  EXPECT_EQ(gScreenState.flashDuration, 10);
  EXPECT_EQ(gScreenState.flashFramesLeft, 10);
  EXPECT_EQ(gScreenState.toneFramesLeft, -1);  // the tone is not touched

  // The current tone is the one copied into toneStart, so the change runs from {10, 20, 30} to the
  // new target.
  gScreenState.tone = {10, 20, 30};
  EXPECT_TRUE(Tone({0, 4}));
  EXPECT_EQ(gScreenState.toneTarget, (Rgb{-255, -255, -255}));
  EXPECT_EQ(gScreenState.toneStart, (Rgb{10, 20, 30}));
  EXPECT_EQ(gScreenState.toneDuration, 5);
  EXPECT_EQ(gScreenState.toneFramesLeft, 5);
  // A count of 0 still gives one frame left, since the count is stored plus one.
  EXPECT_TRUE(Tone({Packed(200, 50, 100), 0}));
  EXPECT_EQ(gScreenState.toneTarget, (Rgb{255, -127, 0}));
  EXPECT_EQ(gScreenState.toneFramesLeft, 1);
}

TEST_F(ScreenToneCommandTest, FullFormReadsItsOperandsInOrder) {
  // Random operands: the draws go to frames, blue, green, red.
  SetVariable(1, 50);
  EXPECT_TRUE(Tone({kFlash, 2, kNormalBase + 1, 0, 200}));
  EXPECT_EQ(gScreenState.flashColour, (Rgb{128, 0, 510}));
  EXPECT_EQ(gScreenState.flashDuration, 3);
}

TEST_F(ScreenToneCommandTest, CountsOfZeroAndBelow) {
  // The tone is set first so the test can show that a negative count leaves it as it was.
  gScreenState.tone = {5, 5, 5};
  // -5 + 1: stored, but the change never runs.
  EXPECT_TRUE(Tone({Packed(0, 0, 0), -5}));
  EXPECT_EQ(gScreenState.toneTarget, (Rgb{-255, -255, -255}));
  EXPECT_EQ(gScreenState.toneFramesLeft, -4);
  EXPECT_EQ(gScreenState.tone, (Rgb{5, 5, 5}));
  // A count of 0 has no length: the target at once.
  EXPECT_TRUE(Tone({Packed(200, 200, 200), -1}));
  // The whole-tone target of 255 is written straight into tone, and the frames left read -1 like
  // an untouched tone.
  EXPECT_EQ(gScreenState.tone, (Rgb{255, 255, 255}));
  EXPECT_EQ(gScreenState.toneFramesLeft, -1);
  // 32,767 + 1 is negative as 16 bits.
  EXPECT_TRUE(Tone({kFlash, 32767}));
  // The flash frame count is kept in 16 bits, so 32,768 wraps to a negative number.
  EXPECT_LT(gScreenState.flashFramesLeft, 0);
}

}  // namespace
