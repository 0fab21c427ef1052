// The scene object of the main loop: the map scene's members and the two
// text windows. It lives for the whole run; gSceneRoot points at it while it
// does (null before it is built).
#pragma once

#include <cstdint>

// What the frame loop records of the frame now running.
struct FrameTiming {
  // GetTimeUs at the frame's start.
  int64_t frameStartTime = 0;
  // 60 divided by the game's frame rate: frames a wait counts per frame.
  int32_t frameStep = 1;
};

class SceneRoot {
 public:
  FrameTiming timing;
};

extern SceneRoot* gSceneRoot;

// Set when the map renderer must take the map's tileset anew; the frame
// consumes it.
extern uint8_t RendererRefreshRequest;

// Set by the frame step for the one map update right after a save was loaded:
// event pages then keep the appearance the save restored.
extern uint8_t RestoringSave;
