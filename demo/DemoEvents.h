// The demo's scripts: the title, the guided tour and its scenes (words,
// pictures, screen effects, sounds, the movie, saving and loading) as common
// events, and the scene numbers the map's events call.
#pragma once

#include <vector>

#include "tests/fixtures/CommonEventWriter.h"

namespace demo_scenes {

enum Common : int32_t {
  kTitle = 0,
  kTour = 1,
  kWords = 2,
  kPictures = 3,
  kScreen = 4,
  kSounds = 5,
  kMovie = 6,
  kSaveAndLoad = 7,
  kAfterLoad = 8,
  kAutopilot = 9,
  kCommonCount = 10,
};

// Normal variables the scripts keep.
enum Variables : int32_t {
  kStage = 0,     // 0 the title, 1 the tour, 2 free play
  kLoaded = 8,    // 1 only in a save the game has just loaded
  kPiloted = 99,  // 1 while the autopilot plays
};

// Transition image entry (system database type 11) and layer images (type 13).
constexpr int32_t kWipeTransition = 0;
constexpr int32_t kSkyLayer = 0;
constexpr int32_t kMistLayer = 1;
// The picture behind messages and its place.
constexpr int32_t kPanelPicture = 90;
constexpr int32_t kPanelX = 8;
constexpr int32_t kPanelY = 298;

}  // namespace demo_scenes

// With the autopilot on, a parallel common event presses the confirm key
// every few frames and the tour ends the game once it is over: the demo then
// plays itself through from the title to the end.
std::vector<CommonEventContent> DemoCommonEvents(bool autopilot);
