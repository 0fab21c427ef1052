/*
 * Draws and steps the screen-wide tone, flash and filters kept in ScreenState, and takes its
 * screen captures. UpdateToneAndFlash moves the counters once a frame, and the drawing calls only
 * read them. RunScreenFilterPass ties the drawing order together: pass 0 sends drawing to the
 * effect screen, passes 1 and 2 filter what was drawn, and pass 2 copies the result to the back
 * screen. The captured flags that UpdateToneAndFlash clears keep CaptureScreenImage to one capture
 * of each kind per frame.
 */
#include "game/presentation/ScreenEffects.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

constexpr int kBackScreen = -2;
constexpr int kBlendAlpha = 1;
constexpr int kBlendAdd = 2;
constexpr int kFilterGaussBlur = 1;
constexpr int kFilterHsb = 5;

int Width() { return RuntimeSettings.WindowWidth; }
int Height() { return RuntimeSettings.WindowHeight; }
int FrameStep() { return RuntimeSettings.FramesPerTick; }

int ClampChannel(int value) { return std::clamp(value, 0, 255); }

// Whole turns of 360 into -180..180 (mode 0) or 0..360 (mode 1).
int WrapHue(int hue, int mode) {
  // Bounds are inclusive and whole turns are removed: in mode 0, 400 becomes 40 and -200 becomes
  // 160; in mode 1, 720 becomes 360. Other modes return the hue as it is.
  int64_t h = hue;
  int64_t low = 0;
  int64_t high = 0;
  if (mode == 0) {
    low = -180;
    high = 180;
  } else if (mode == 1) {
    low = 0;
    high = 360;
  } else {
    return hue;
  }
  if (h > high) h -= (h - high + 359) / 360 * 360;
  if (h < low) h += (low - h + 359) / 360 * 360;
  return static_cast<int>(h);
}

void FilterPass(int graph, int hueMode, const ScreenState::FilterBlock& block) {
  GraphicsPort& port = Graphics();
  // Hue, saturation and brightness.
  std::array<int, 3> hsb{};
  bool apply = false;
  // While frames left differ from the duration, the values move from start to target: start 0,
  // target 60, duration 10 and 5 frames left give 60 - 60 * 5 / 10 = 30. When they are equal, the
  // targets are used only in hue mode 1, or once frames left are at most 0 and some target is not
  // 0.
  if (block.hsbDuration != block.hsbFramesLeft) {
    const int duration = block.hsbDuration < 1 ? 1 : block.hsbDuration;
    for (int i = 0; i < 3; ++i) {
      hsb[i] = block.hsbTarget[i] +
               (block.hsbStart[i] - block.hsbTarget[i]) * block.hsbFramesLeft / duration;
    }
    apply = true;
  } else if (hueMode == 1 ||
             (block.hsbFramesLeft <= 0 &&
              (block.hsbTarget[0] != 0 || block.hsbTarget[1] != 0 || block.hsbTarget[2] != 0))) {
    hsb = {block.hsbTarget[0], block.hsbTarget[1], block.hsbTarget[2]};
    apply = true;
  }
  if (apply) {
    const int params[4] = {hueMode, WrapHue(hsb[0], hueMode), hsb[1], hsb[2]};
    port.ApplyGraphFilter(graph, kFilterHsb, params);
  }

  // Gauss blur, its strength in hundredths.
  if (block.blurDuration != block.blurFramesLeft) {
    // Start 0, target 4, duration 10 and 5 frames left give 400 - 4 * 5 * 100 / 10 = 200
    // hundredths. The strength is capped at 1600, and the first parameter switches from 8 to 16
    // above 800.
    int strength = block.blurTarget * 100 + (block.blurStart - block.blurTarget) *
                                                block.blurFramesLeft * 100 /
                                                std::max(block.blurDuration, 1);
    strength = std::min(strength, 1600);
    const int params[2] = {strength > 800 ? 16 : 8, strength};
    port.ApplyGraphFilter(graph, kFilterGaussBlur, params);
  } else if (block.blurFramesLeft <= 0 && block.blurTarget != 0) {
    // A settled blur uses the target in whole units, with the same switch at a target above 8,
    // that is above 800 hundredths.
    const int params[2] = {block.blurTarget > 8 ? 16 : 8, block.blurTarget * 100};
    port.ApplyGraphFilter(graph, kFilterGaussBlur, params);
  }
}

}  // namespace

void UpdateToneAndFlash(ScreenState& state) {
  // A frames-left value of -1 means no change is running. The tone is computed before the count
  // drops, so it lands exactly on the target at 0 before the count becomes -1: 3 with a step of 2
  // goes 1, 0, -1.
  if (state.toneFramesLeft >= 0) {
    // A zero duration would divide by zero: a change of no length is over.
    const int duration = std::max<int>(1, state.toneDuration);
    for (int i = 0; i < 3; ++i) {
      state.tone[i] = static_cast<int16_t>(
          state.toneTarget[i] + (state.toneStart[i] - state.toneTarget[i]) * state.toneFramesLeft /
                                    duration);
    }
    state.toneFramesLeft = state.toneFramesLeft == 0
                               ? int16_t{-1}
                               : static_cast<int16_t>(std::max(0, state.toneFramesLeft - FrameStep()));
  }
  if (state.flashFramesLeft > 0) {
    // The flash count may go below 0; DrawScreenFlash draws only while it is above 0.
    state.flashFramesLeft = static_cast<int16_t>(state.flashFramesLeft - FrameStep());
  }
  if (state.effectsOn == 1) {
    for (ScreenState::FilterBlock* block : {&state.mapFilter, &state.screenFilter}) {
      // Filter counters drop by one a frame, not by the frame step, and only while effectsOn is
      // exactly 1.
      block->hsbFramesLeft = std::max(0, block->hsbFramesLeft - 1);
      block->blurFramesLeft = std::max(0, block->blurFramesLeft - 1);
    }
  }
  // Clearing these flags lets CaptureScreenImage capture again next frame.
  state.mapCaptured = 0;
  state.screenCaptured = 0;
}

void ApplyScreenTone(ScreenState& state, bool additive, int* colourScale) {
  GraphicsPort& port = Graphics();
  if (!additive) {
    // Only channels at 0 or below darken, with a scale of 255 plus the tone: -100 gives 155, while
    // positive channels keep 255. Positive channels are drawn by the additive call.
    if (state.tone[0] > 0 && state.tone[1] > 0 && state.tone[2] > 0) return;
    int scale[3];
    for (int i = 0; i < 3; ++i) scale[i] = state.tone[i] <= 0 ? 255 + state.tone[i] : 255;
    port.SetDrawColorScale(scale[0], scale[1], scale[2]);
    if (colourScale != nullptr) std::copy(scale, scale + 3, colourScale);
    return;
  }
  port.SetBlendMode(kBlendAdd, 255);
  port.SetDrawColorScale(255, 255, 255);
  // The fill runs only when some channel is positive; negative channels clamp to 0 in its colour.
  if (state.tone[0] > 0 || state.tone[1] > 0 || state.tone[2] > 0) {
    const uint32_t colour = port.MakeColorCode(ClampChannel(state.tone[0]),
                                               ClampChannel(state.tone[1]),
                                               ClampChannel(state.tone[2]));
    port.DrawRectangle(0, 0, Width(), Height(), colour, 1);
  }
}

void DrawScreenFlash(const ScreenState& state) {
  if (state.flashFramesLeft <= 0) return;
  GraphicsPort& port = Graphics();
  const int duration = std::max<int>(1, state.flashDuration);
  // The alpha fades with frames left: 15 of a 30-frame flash gives 127.
  port.SetBlendMode(kBlendAlpha, state.flashFramesLeft * 255 / duration);
  port.SetDrawColorScale(255, 255, 255);
  const uint32_t colour =
      port.MakeColorCode(ClampChannel(state.flashColour[0]), ClampChannel(state.flashColour[1]),
                         ClampChannel(state.flashColour[2]));
  port.DrawRectangle(0, 0, Width(), Height(), colour, 1);
}

void RunScreenFilterPass(ScreenState& state, int pass) {
  GraphicsPort& port = Graphics();
  if (pass == 0) {
    // With effects off, drawing goes straight to the back screen.
    port.SetDrawTarget(state.effectsOn != 0 ? state.effectScreen : kBackScreen);
    return;
  }
  // Passes 1 and 2 need effectsOn to be exactly 1, while pass 0 redirects on any non-zero value.
  // Other pass numbers do nothing.
  if (state.effectsOn != 1 || (pass != 1 && pass != 2)) return;
  if (pass == 1) {
    FilterPass(state.effectScreen, state.mapHueMode, state.mapFilter);
    return;
  }
  FilterPass(state.effectScreen, state.screenHueMode, state.screenFilter);
  port.SetDrawTarget(kBackScreen);
  port.DrawGraphAt(0, 0, state.effectScreen, 0);
}

void CreateEffectScreen(ScreenState& state) {
  // -1 means there is no effect screen yet.
  if (state.effectScreen != -1) return;
  state.effectScreen = Graphics().CreateDrawableGraph(Width(), Height(), 0);
}

int CaptureScreenImage(ScreenState& state, int kind) {
  GraphicsPort& port = Graphics();
  auto capture = [&](int32_t& image, int32_t& graph, int32_t& request, int32_t& captured) {
    // A kind with no graph yet is captured whatever its request. One that already has a graph is
    // captured only when requested and not yet captured this frame.
    if (graph != -1 && (request != 1 || captured != 0)) return 0;
    // The soft image is made once and reused for later captures. The graph is remade from it each
    // time, and the old one is deleted first.
    if (image == -1) image = port.CreateSoftImageXRGB8(Width(), Height());
    port.CaptureDrawTargetToSoftImage(0, 0, Width(), Height(), image);
    if (graph != -1) port.DeleteGraphHandle(graph);
    graph = port.CreateGraphFromSoftImageHandle(image);
    request = 0;
    captured = 1;
    return 1;
  };
  switch (kind) {
    case 1:
      return capture(state.mapCaptureImage, state.mapScreenshot, state.mapCaptureRequest,
                     state.mapCaptured);
    case 2:
      return capture(state.screenCaptureImage, state.screenshot, state.screenCaptureRequest,
                     state.screenCaptured);
    case 99:
      if (state.mapCaptureImage != -1) {
        state.mapScreenshot = port.CreateGraphFromSoftImageHandle(state.mapCaptureImage);
      }
      if (state.screenCaptureImage != -1) {
        state.screenshot = port.CreateGraphFromSoftImageHandle(state.screenCaptureImage);
      }
      return 0;
    default:
      return 0;
  }
}
