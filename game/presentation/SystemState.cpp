/*
 * Keeps the run-time record's non-string state in step with its graphics: the transition buffers,
 * the transition image and the three phases of a transition drawn each frame. A transition is
 * armed through captureRequest, counts down through transitionFramesLeft and ends by freeing a
 * mask that is no longer the current transition image. The rest of the file resets the by-name
 * sound limits and applies the mouse cursor lock to the window.
 */
#include "game/presentation/SystemState.h"

#include <algorithm>

#include "game/data/BasicInfo.h"
#include "game/data/Database.h"
#include "game/presentation/GraphicsPort.h"
#include "game/shell/GameRecords.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

constexpr int kBlendAlpha = 1;
// Soft edge of the image transition, in steps of the border parameter.
constexpr int kTransitionBorderRange = 64;

int Width() { return RuntimeSettings.WindowWidth; }
int Height() { return RuntimeSettings.WindowHeight; }

}  // namespace

SystemState::SystemState() {
  // Old data drew texts with other offsets.
  if (gBasicInfo.DataVersion() <= 202) oldDataValues = {1, -1};
  // GetVersionExA reads the size field to know which structure it fills, so it must be set before
  // the call.
  osVersion.dwOSVersionInfoSize = sizeof(osVersion);
  platform::GetVersionExA(&osVersion);
}

SystemState::~SystemState() { FreeSystemState(*this); }

// Only empties strings; the graph handles stay and are released by their own owners.
void FreeSystemState(SystemState& state) {
  state.string1.clear();
  for (std::string& text : state.messageStrings) text.clear();
  state.transitionImageName.clear();
  state.choiceString.clear();
  for (std::string& text : state.strings2) text.clear();
  for (std::string& text : state.stringTable) text.clear();
  state.errorString.clear();
  state.string3.clear();
}

// Deleting first keeps a repeated call from losing the old handles.
void CreateTransitionBuffers(SystemState& state) {
  GraphicsPort& port = Graphics();
  port.DeleteGraphHandle(state.captureGraph);
  port.DeleteGraphHandle(state.frozenScreen);
  state.nextEvent = -1;
  // A scale of zero or less counts as 1, so the division below cannot be by zero.
  const int scale = RuntimeSettings.ScreenScale > 0 ? RuntimeSettings.ScreenScale : 1;
  // Rounds down to a multiple of the scale: width 641 with scale 2 gives 640.
  const int width = Width() / scale * scale;
  const int height = Height() / scale * scale;
  state.captureGraph = port.CreateEmptyGraph(width, height, 0);
  state.frozenScreen = port.CreateEmptyGraph(width, height, 0);
}

void SetTransitionImage(SystemState& state, int entry, int time, int option) {
  GraphicsPort& port = Graphics();
  // A running transition keeps its mask; it is deleted when the run ends.
  if (state.transitionImage >= 1 && state.transitionImage != state.transitionMask) {
    port.DeleteGraphHandle(state.transitionImage);
  }
  state.transitionImage = 0;
  if (entry >= 0) {
    // The real file; a name that leads out of the game folder is a missing one.
    state.transitionImageName =
        ResolveResourcePath(DataFolderPath, gSystemDatabase.ReadDBString(11, entry, 0));
    // An empty resolved name gives -1 rather than 0, marking a missing file.
    state.transitionImage = state.transitionImageName.empty()
                                ? -1
                                : port.LoadBlendGraphFromFile(state.transitionImageName);
    state.fadeTransition = 0;
    state.transitionTime = time;
    state.transitionOption = static_cast<uint8_t>(option);
  } else if (entry == -2) {
    // Keeps the fade flag, time and option from the earlier call; with no name the image stays 0.
    if (!state.transitionImageName.empty()) {
      state.transitionImage = port.LoadBlendGraphFromFile(state.transitionImageName);
    }
  } else {
    state.transitionImageName.clear();
    state.fadeTransition = 1;
    state.transitionTime = time;
    state.transitionOption = static_cast<uint8_t>(option);
  }
}

void DrawTransition(SystemState& state) {
  if (state.transitionActive == 0) return;
  GraphicsPort& port = Graphics();
  port.SetDrawColorScale(255, 255, 255);
  // A zero duration skips this branch, so the division below never divides by zero.
  if (state.transitionFramesLeft >= 0 && state.transitionDuration > 0) {
    // With 10 of 20 frames left this is 127: the captured screen is drawn at alpha 127, or the
    // blend border sits at 128.
    const int passed = state.transitionFramesLeft * 255 / state.transitionDuration;
    if (state.transitionKind != 0) {
      port.SetBlendMode(kBlendAlpha, passed);
      port.DrawGraphAt(0, 0, state.captureGraph, 0);
    } else {
      port.SetBlendMode(kBlendAlpha, 255);
      port.DrawGraphWithBlendGraph(0, 0, state.captureGraph, 0, state.transitionMask, 255 - passed,
                                   kTransitionBorderRange);
    }
    return;
  }
  if (state.captureRequest != 0) {
    // The armed transition: the cleared screen drawn so far becomes the
    // picture the next run leads away from.
    state.captureRequest = 0;
    port.CaptureDrawTargetToGraph(0, 0, Width(), Height(), state.captureGraph, 1);
    state.screenHeld = 0;
    state.transitionActive = 1;
    // Both counters restart from the duration set for the transition.
    state.transitionCounter = state.transitionDuration;
    state.transitionFramesLeft = state.transitionDuration;
    return;
  }
  state.transitionActive = 0;
  state.transitionKind = -1;
  // A mask that is still the current image is kept, since SetTransitionImage may use it again.
  if (state.transitionMask != state.transitionImage) {
    if (state.transitionMask > 0) port.DeleteGraphHandle(state.transitionMask);
    state.transitionMask = -1;
  }
}

void SetDatabaseLimits(SystemState& state) {
  for (int type = 1; type <= 3; ++type) {
    const int32_t count = gSystemDatabase.GetDBDataCount(type);
    // The by-name range starts 10 entries before the end: 150 entries give 140; a failed count
    // gives -11.
    state.byNameLimits[type - 1] = count < 0 ? -11 : count - 10;
    state.byNameCounters[type - 1] = 0;
  }
}

void ClipMouseCursor(SystemState& state, int option) {
  // Values above 1 count as 1, and negative values other than -1 count as 0.
  if (option != -1) state.cursorLock = std::clamp(option, 0, 1);
  GraphicsPort& port = Graphics();
  if (RuntimeSettings.WindowModeFlag == 1 && state.cursorLock != 0 &&
      state.cursorLockAllowed != 0) {
    platform::POINT corner{0, 0};
    port.ClientToScreen(port.GetMainWindowHwnd(), &corner);
    platform::RECT area{};
    area.left = corner.x;
    area.top = corner.y;
    // The client origin in screen coordinates plus the game size times the window scale rate.
    area.right = static_cast<platform::LONG>(corner.x + Width() * port.GetWindowScaleRate(nullptr, nullptr));
    area.bottom =
        static_cast<platform::LONG>(corner.y + Height() * port.GetWindowScaleRate(nullptr, nullptr));
    port.ClipCursor(&area);
  } else {
    port.ClipCursor(nullptr);
  }
}

bool TransitionHolds(const SystemState& state) {
  return state.transitionActive != 0 && (state.transitionOption != 0 || state.captureRequest != 0);
}
