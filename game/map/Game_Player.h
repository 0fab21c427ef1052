// The character the player steers, with the five followers that walk its
// trail. There is one live player (gPlayer); snapshots hold copies.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/map/Game_Character.h"

constexpr int kFollowerCount = 5;

class Game_Player : public Game_Character {
 public:
  // The player flag, wall sliding, the player's shadow number from
  // gScreenState, no route steps, and five pass-through followers with ids
  // -3 to -7.
  Game_Player();

  // Scrolls the map after the player's fine position moved from the given
  // one, keeping the player near the screen's centre lines.
  void FollowCamera(int32_t previousFineX, int32_t previousFineY);

  uint8_t MovedSinceCheck = 0;
  // The followers step in LockedDirection instead of following the trail.
  uint8_t FollowersLocked = 0;
  int32_t LockedDirection = 0;
  std::vector<Game_Character> Followers;
};
