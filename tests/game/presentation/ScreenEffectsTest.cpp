// Screen tone, flash, filter passes and captures, through the recording port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/presentation/ScreenEffects.h"
#include "tests/game/presentation/PresentationTestSupport.h"

namespace {

// Drives tone, flash, filter passes and captures on a ScreenState the fixture owns, reading each
// resulting port call from the recording port's text. UpdateToneAndFlash is the per-frame step:
// tone and flash counters move by the frame step, filter counters by one and only with effects on,
// and the once-a-frame capture flags clear. ApplyScreenTone, DrawScreenFlash, RunScreenFilterPass
// and CaptureScreenImage turn that state into drawing, so each test sets fields, optionally steps
// frames, then compares the logged calls. TearDown forgets the capture handles before the shared
// tear-down runs.
class ScreenEffectsTest : public PresentationTest {
 protected:
  ScreenState state_;

  void TearDown() override {
    state_.mapCaptureImage = -1;
    state_.screenCaptureImage = -1;
    PresentationTest::TearDown();
  }
};

// A command's tone percentage as stored.
int16_t TonePercent(int percent) { return static_cast<int16_t>((percent - 100) * 255 / 100); }

TEST_F(ScreenEffectsTest, AToneChangeStepsFromItsStartToItsTarget) {
  // Red to percentage 0 over 9 frames: frames left and duration 10.
  state_.toneTarget = {TonePercent(0), 0, 0};
  state_.toneStart = state_.tone;
  state_.toneFramesLeft = 10;
  state_.toneDuration = 10;
  std::vector<int> reds;
  std::vector<int> framesLeft;
  // Each update computes red from the frames left before taking one off, half values going to the
  // lower whole number: with 9 left red is -255 * 1 / 10 = -25.5, stored as -26; the update
  // finding 0 left reaches -255, and at -1 both hold.
  for (int frame = 0; frame < 12; ++frame) {
    UpdateToneAndFlash(state_);
    reds.push_back(state_.tone[0]);
    framesLeft.push_back(state_.toneFramesLeft);
  }
  EXPECT_EQ(reds, (std::vector<int>{0, -26, -51, -77, -102, -128, -153, -179, -204, -230, -255, -255}));
  EXPECT_EQ(framesLeft, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -1}));
  ApplyScreenTone(state_, false);
  // Red at -255 scales red to 255 - 255 = 0; green and blue stay at 255.
  EXPECT_EQ(graphics_.Text(), "SetDrawColorScale(0,255,255)\n");
}

TEST_F(ScreenEffectsTest, ToneStepsByTheFrameStepAndSurvivesAZeroDuration) {
  // Step 4 takes 6 to 2, then stops at 0 rather than -2; the update that finds 0 sets the target
  // and goes to -1.
  RuntimeSettings.FramesPerTick = 4;
  state_.toneTarget = {100, 0, 0};
  state_.toneFramesLeft = 6;
  state_.toneDuration = 6;
  UpdateToneAndFlash(state_);
  EXPECT_EQ(state_.toneFramesLeft, 2);
  UpdateToneAndFlash(state_);
  EXPECT_EQ(state_.toneFramesLeft, 0);
  UpdateToneAndFlash(state_);
  EXPECT_EQ(state_.tone[0], 100);
  EXPECT_EQ(state_.toneFramesLeft, -1);

  state_.toneStart = {50, 0, 0};
  state_.toneFramesLeft = 0;
  state_.toneDuration = 0;
  // With duration 0 and frames left 0 the update lands on the target 100, not the start 50.
  UpdateToneAndFlash(state_);
  EXPECT_EQ(state_.tone[0], 100);
}

TEST_F(ScreenEffectsTest, TonePassesDarkenByScaleAndBrightenByAnAdditiveFill) {
  struct Case {
    std::array<int16_t, 3> tone;
    const char* darkening;
    const char* additive;
  };
  // Darkening scales each negative channel to 255 plus its value and leaves the rest at 255,
  // making no call when no channel is negative; the additive pass fills with the positive channels
  // limited to 255 and draws no rectangle when none is positive.
  const Case cases[] = {
      {{100, 100, 100},
       "",
       "SetBlendMode(2,255)\nSetDrawColorScale(255,255,255)\nMakeColorCode(100,100,100) -> 6579300\n"
       "DrawRectangle(0,0,640,480,6579300,1)\n"},
      {{100, -50, 0},
       "SetDrawColorScale(255,205,255)\n",
       "SetBlendMode(2,255)\nSetDrawColorScale(255,255,255)\nMakeColorCode(100,0,0) -> 6553600\n"
       "DrawRectangle(0,0,640,480,6553600,1)\n"},
      {{-255, -1, 0}, "SetDrawColorScale(0,254,255)\n",
       "SetBlendMode(2,255)\nSetDrawColorScale(255,255,255)\n"},
      {{300, 0, 0},
       "SetDrawColorScale(255,255,255)\n",
       "SetBlendMode(2,255)\nSetDrawColorScale(255,255,255)\nMakeColorCode(255,0,0) -> 16711680\n"
       "DrawRectangle(0,0,640,480,16711680,1)\n"},
  };
  for (const Case& c : cases) {
    state_.tone = c.tone;
    graphics_.ClearLines();
    // -1 marks entries the call did not write.
    int scale[3] = {-1, -1, -1};
    ApplyScreenTone(state_, false, scale);
    EXPECT_EQ(graphics_.Text(), c.darkening);
    if (*c.darkening != '\0') {
      EXPECT_EQ(scale[1], c.tone[1] <= 0 ? 255 + c.tone[1] : 255);
    } else {
      EXPECT_EQ(scale[0], -1) << "nothing reported when nothing was set";
    }
    graphics_.ClearLines();
    ApplyScreenTone(state_, true);
    EXPECT_EQ(graphics_.Text(), c.additive);
  }
}

TEST_F(ScreenEffectsTest, TheFlashFadesByItsFramesLeft) {
  // Percentage 200 on every channel: 510, drawn as white.
  state_.flashColour = {510, 510, 510};
  state_.flashFramesLeft = 11;
  state_.flashDuration = 11;
  // At step 2 the frames left run 11, 9, 7, 5, 3, 1 and alpha is 255 * left / 11 cut to a whole
  // number: 9 left gives 208.6, drawn as 208.
  RuntimeSettings.FramesPerTick = 2;
  std::vector<std::string> alphas;
  while (state_.flashFramesLeft > 0) {
    graphics_.ClearLines();
    DrawScreenFlash(state_);
    alphas.push_back(graphics_.lines[0]);
    UpdateToneAndFlash(state_);
  }
  EXPECT_EQ(alphas, (std::vector<std::string>{"SetBlendMode(1,255)", "SetBlendMode(1,208)",
                                              "SetBlendMode(1,162)", "SetBlendMode(1,115)",
                                              "SetBlendMode(1,69)", "SetBlendMode(1,23)"}));
  EXPECT_EQ(state_.flashFramesLeft, -1) << "it may fall below 0";
  graphics_.ClearLines();
  // At or below 0 frames left nothing is drawn.
  DrawScreenFlash(state_);
  EXPECT_TRUE(graphics_.lines.empty());

  // With duration 0 the alpha is 3 * 255 = 765.
  state_.flashFramesLeft = 3;
  state_.flashDuration = 0;
  DrawScreenFlash(state_);
  EXPECT_EQ(graphics_.Text(),
            "SetBlendMode(1,765)\nSetDrawColorScale(255,255,255)\n"
            "MakeColorCode(255,255,255) -> 16777215\nDrawRectangle(0,0,640,480,16777215,1)\n");
}

TEST_F(ScreenEffectsTest, FilterCountersRunOnlyWithEffectsOnAndOneAFrame) {
  // Step 3 does not speed these counters; with effects off the first update leaves hsbFramesLeft
  // at 2 yet clears both captured flags.
  RuntimeSettings.FramesPerTick = 3;
  state_.mapFilter.hsbFramesLeft = 2;
  state_.screenFilter.blurFramesLeft = 1;
  state_.mapCaptured = 1;
  state_.screenCaptured = 1;
  UpdateToneAndFlash(state_);
  EXPECT_EQ(state_.mapFilter.hsbFramesLeft, 2);
  EXPECT_EQ(state_.mapCaptured, 0);
  EXPECT_EQ(state_.screenCaptured, 0);
  state_.effectsOn = 1;
  // With effects on, three updates bring 2 and 1 to 0 and no lower.
  UpdateToneAndFlash(state_);
  UpdateToneAndFlash(state_);
  UpdateToneAndFlash(state_);
  EXPECT_EQ(state_.mapFilter.hsbFramesLeft, 0);
  EXPECT_EQ(state_.screenFilter.blurFramesLeft, 0);
}

TEST_F(ScreenEffectsTest, FilterPassesPickTheTargetAndFilterTheEffectScreen) {
  // With effects off the three passes log one SetDrawTarget(-2) between them and filter nothing.
  RunScreenFilterPass(state_, 0);
  RunScreenFilterPass(state_, 1);
  RunScreenFilterPass(state_, 2);
  EXPECT_EQ(graphics_.Text(), "SetDrawTarget(-2)\n") << "effects off";

  graphics_.ClearLines();
  state_.effectsOn = 1;
  CreateEffectScreen(state_);
  // The second call makes no second screen: one CreateDrawableGraph is logged.
  CreateEffectScreen(state_);
  // Blur 20 logs as 16,2000 and hue 400 wraps to 40; pass 0 targets the effect screen, passes 1
  // and 2 filter it with map and screen values, and pass 2 then draws it to the screen.
  state_.mapFilter.blurTarget = 20;
  state_.screenFilter.hsbTarget = {400, 10, -20};
  RunScreenFilterPass(state_, 0);
  RunScreenFilterPass(state_, 1);
  RunScreenFilterPass(state_, 2);
  EXPECT_EQ(graphics_.Text(),
            "CreateDrawableGraph(640,480,0) -> graph1\n"
            "SetDrawTarget(graph1)\n"
            "ApplyGraphFilter(graph1,1,16,2000)\n"
            "ApplyGraphFilter(graph1,5,0,40,10,-20)\n"
            "SetDrawTarget(-2)\n"
            "DrawGraphAt(0,0,graph1,0)\n");
  // Frees the effect screen through the port.
  graphics_.DeleteGraphHandle(state_.effectScreen);
}

TEST_F(ScreenEffectsTest, FilterValuesWhileAndAfterAChange) {
  struct Case {
    const char* what;
    int hueMode;
    ScreenState::FilterBlock block;
    const char* filters;
  };
  auto block = [](std::array<int32_t, 3> target, std::array<int32_t, 3> start, int blurTarget,
                  int blurStart, int hsbLeft, int hsbDuration, int blurLeft, int blurDuration) {
    ScreenState::FilterBlock b;
    b.hsbTarget = target;
    b.hsbStart = start;
    b.blurTarget = blurTarget;
    b.blurStart = blurStart;
    b.hsbFramesLeft = hsbLeft;
    b.hsbDuration = hsbDuration;
    b.blurFramesLeft = blurLeft;
    b.blurDuration = blurDuration;
    return b;
  };
  // Values go from start to target by the share (duration - left) / duration: 5 of 10 left gives
  // 50, 25, 20 from targets 100, 50, 0 and starts 0, 0, 40. Duration 0 keeps the start, so 300
  // wraps to -60. Blur logs 8 or 16 and the value times 100: up to 8 uses 8, from 9 uses 16, and
  // with a nonzero duration the value is limited to 16.
  const Case cases[] = {
      {"no change and no targets", 0, block({0, 0, 0}, {0, 0, 0}, 0, 0, 0, 0, 0, 0), ""},
      {"mode 1 applies its targets", 1, block({-10, 0, 0}, {0, 0, 0}, 0, 0, 0, 0, 0, 0),
       "ApplyGraphFilter(graph1,5,1,350,0,0)\n"},
      {"hue -200 in mode 0", 0, block({-200, 5, 5}, {0, 0, 0}, 0, 0, 0, 0, 0, 0),
       "ApplyGraphFilter(graph1,5,0,160,5,5)\n"},
      {"a change half way", 0, block({100, 50, 0}, {0, 0, 40}, 0, 0, 5, 10, 0, 0),
       "ApplyGraphFilter(graph1,5,0,50,25,20)\n"},
      {"a change of no duration", 0, block({100, 0, 0}, {300, 0, 0}, 0, 0, 1, 0, 0, 0),
       "ApplyGraphFilter(graph1,5,0,-60,0,0)\n"},
      {"targets wait until the frames run out", 0, block({30, 0, 0}, {0, 0, 0}, 0, 0, 4, 4, 0, 0),
       ""},
      {"blur reached during a change is limited", 0, block({0, 0, 0}, {0, 0, 0}, 20, 0, 0, 0, 0, 5),
       "ApplyGraphFilter(graph1,1,16,1600)\n"},
      {"blur half way", 0, block({0, 0, 0}, {0, 0, 0}, 4, 12, 0, 0, 5, 10),
       "ApplyGraphFilter(graph1,1,8,800)\n"},
      {"blur 9 after a change", 0, block({0, 0, 0}, {0, 0, 0}, 9, 0, 0, 0, 0, 0),
       "ApplyGraphFilter(graph1,1,16,900)\n"},
      {"blur 8 after a change", 0, block({0, 0, 0}, {0, 0, 0}, 8, 0, 0, 0, 0, 0),
       "ApplyGraphFilter(graph1,1,8,800)\n"},
      {"blur waits while frames are left", 0, block({0, 0, 0}, {0, 0, 0}, 9, 0, 0, 0, 3, 3), ""},
  };
  state_.effectsOn = 1;
  CreateEffectScreen(state_);
  for (const Case& c : cases) {
    state_.mapHueMode = c.hueMode;
    state_.mapFilter = c.block;
    graphics_.ClearLines();
    RunScreenFilterPass(state_, 1);
    EXPECT_EQ(graphics_.Text(), c.filters) << c.what;
  }
}

TEST_F(ScreenEffectsTest, HueWrapsByWholeTurns) {
  struct Case {
    int mode, hue, applied;
  };
  // Mode 0 folds hue into -180..180 by whole turns, 1000000000 being 2777777 turns plus 280, shown
  // as -80; mode 1 folds into 0..360 keeping 360, so -10 gives 350 and 725 gives 5; mode 2 passes
  // 999 unchanged.
  const Case cases[] = {{0, 400, 40},  {0, -200, 160}, {0, 180, 180},   {0, -180, -180},
                        {0, 1000000000, -80}, {1, -10, 350}, {1, 360, 360}, {1, 725, 5},
                        {2, 999, 999}};
  state_.effectsOn = 1;
  CreateEffectScreen(state_);
  for (const Case& c : cases) {
    state_.screenHueMode = c.mode;
    state_.screenFilter = {};
    state_.screenFilter.hsbTarget = {c.hue, 0, 0};
    graphics_.ClearLines();
    RunScreenFilterPass(state_, 2);
    if (c.mode == 2) {
      // Mode 2 applies its targets only when the frames ran out and one is set.
      EXPECT_EQ(graphics_.lines[0], "ApplyGraphFilter(graph1,5,2,999,0,0)");
    } else {
      EXPECT_EQ(graphics_.lines[0], "ApplyGraphFilter(graph1,5," + std::to_string(c.mode) + "," +
                                        std::to_string(c.applied) + ",0,0)")
          << c.hue;
    }
  }
}

TEST_F(ScreenEffectsTest, CapturesHappenOnceAFrameAndOnlyWhenWanted) {
  // Captures take their size from the window, 320x240.
  RuntimeSettings.WindowWidth = 320;
  RuntimeSettings.WindowHeight = 240;
  // Mode 1 makes soft1 and graph1 and returns 1; a second call in the same frame returns 0.
  EXPECT_EQ(CaptureScreenImage(state_, 1), 1) << "no map screenshot yet";
  EXPECT_EQ(CaptureScreenImage(state_, 1), 0);
  state_.screenCaptureRequest = 1;
  // A screen request in mode 2 makes soft2 and graph2.
  EXPECT_EQ(CaptureScreenImage(state_, 2), 1);
  state_.screenCaptureRequest = 1;
  EXPECT_EQ(CaptureScreenImage(state_, 2), 0) << "two requests in one frame capture once";
  EXPECT_EQ(state_.screenCaptureRequest, 1);
  // After the frame step a capture is allowed again: soft2 is reused, graph2 deleted and graph3
  // made, which becomes the screenshot.
  UpdateToneAndFlash(state_);
  EXPECT_EQ(CaptureScreenImage(state_, 2), 1);
  // Mode 7 returns 0 and logs nothing.
  EXPECT_EQ(CaptureScreenImage(state_, 7), 0);
  EXPECT_EQ(graphics_.Text(),
            "CreateSoftImageXRGB8(320,240) -> soft1\n"
            "CaptureDrawTargetToSoftImage(0,0,320,240,soft1)\n"
            "CreateGraphFromSoftImageHandle(soft1) -> graph1\n"
            "CreateSoftImageXRGB8(320,240) -> soft2\n"
            "CaptureDrawTargetToSoftImage(0,0,320,240,soft2)\n"
            "CreateGraphFromSoftImageHandle(soft2) -> graph2\n"
            "CaptureDrawTargetToSoftImage(0,0,320,240,soft2)\n"
            "DeleteGraphHandle(graph2)\n"
            "CreateGraphFromSoftImageHandle(soft2) -> graph3\n");
  EXPECT_EQ(graphics_.NameOf(state_.screenshot), "graph3");

  graphics_.ClearLines();
  // Mode 99 returns 0 yet makes a graph from each soft image.
  EXPECT_EQ(CaptureScreenImage(state_, 99), 0);
  EXPECT_EQ(graphics_.Text(),
            "CreateGraphFromSoftImageHandle(soft1) -> graph4\n"
            "CreateGraphFromSoftImageHandle(soft2) -> graph5\n");
  // FreeScreenState releases both soft images.
  FreeScreenState(state_);
  EXPECT_EQ(graphics_.LiveSoftImages(), 0);
}

}  // namespace
