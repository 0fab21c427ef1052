// The scene object of the main loop: the map scene's members and the two
// text windows. It lives for the whole run; gSceneRoot points at it while it
// does (null before it is built).
#pragma once

#include <array>
#include <cstdint>

#include "game/map/MapScene.h"
#include "game/presentation/ChoiceWindow.h"
#include "game/presentation/MessageWindow.h"

// The frame loop's pacing of the frame now running.
struct FrameTiming {
  bool drawFlag = false;  // this frame is to be drawn
  // DrawRate added once per frame; drawing resets it.
  float drawSum = 1.0f;
  int32_t lastTick = 0;         // GetTimeMs when the previous frame began
  int32_t frameTime = 16;       // ms one frame should take now
  int32_t normalFrameTime = 16;  // ms at the game's frame rate
  int32_t threeFrameWindow = 49;  // ms three frames should take
  std::array<int32_t, 3> lastDurations{16, 16, 16};  // ms, newest first
  // GetTimeUs at the frame's start.
  int64_t frameStartTime = 0;
  // The previous frame was drawn, so the next one presents it.
  bool drewLast = false;
  // 60 divided by the game's frame rate: frames a wait counts per frame.
  int32_t frameStep = 1;
};

class SceneRoot;
// The scene functions by SceneMode: 0 idle, 1 play.
using SceneFunction = void (*)(SceneRoot& root);
void SceneIdle(SceneRoot& root);
void ScenePlay(SceneRoot& root);

class SceneRoot {
 public:
  // Points gSceneRoot at itself while it lives.
  SceneRoot();
  ~SceneRoot();
  SceneRoot(const SceneRoot&) = delete;
  SceneRoot& operator=(const SceneRoot&) = delete;

  FrameTiming timing;
  // Built with the root; needs the graphics port.
  MapScene mapScene;
  MessageWindow messageWindow;
  ChoiceWindow choiceWindow;
  std::array<SceneFunction, 2> SceneTable = {&SceneIdle, &ScenePlay};
};

extern SceneRoot* gSceneRoot;

// The text windows back to their start, their images loaded anew from the
// system database, and the mask layer made anew, off.
void ResetSceneWindows(SceneRoot& root);

// Set when the map renderer must take the map's tileset anew; the frame
// consumes it.
extern uint8_t RendererRefreshRequest;

// Set while the frame updates the map once after a save was read, so that the
// map's update knows the state came from the save.
extern bool RestoringSave;
