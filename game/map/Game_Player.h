// The character the player steers, with the five followers that walk its
// trail. There is one live player (gPlayer); snapshots hold copies.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/map/Game_Character.h"

constexpr int kFollowerCount = 5;

// One byte per event start trigger 0 to 4; a non-zero byte admits it.
using TriggerMask = std::array<uint8_t, 5>;

class Game_Player : public Game_Character {
 public:
  // The player flag, wall sliding, the player's shadow number from
  // gScreenState, no route steps, and five pass-through followers with ids
  // -3 to -7.
  Game_Player();

  // The player and its followers at gSaveDataCursor (both passes).
  bool WriteToSave() const;
  // The inverse at the cursor's save version. Exactly five followers stay:
  // missing records leave defaults, extra ones are read and dropped. False
  // when the data ran out or a count cannot be there (the overflow flag is
  // then set).
  bool ReadFromSave();

  // The frame's steps from input (inputPhase 1) and the update of the
  // player, its followers, the camera and the touch starts (updatePhase 1).
  void UpdateFromInput(int inputPhase, int updatePhase);
  // The player's passage test, which also keeps the target inside a map
  // that does not loop.
  bool CanStepFrom(int32_t x, int32_t y, int32_t direction) const;
  // Starts the admitted events at the player's position; true on any.
  bool StartEventsUnderfoot(const TriggerMask& mask);
  // Starts the first admitted event in front, or across a counter there.
  bool StartEventInFront(const TriggerMask& mask);
  // Starts the touch and contact events that (x, y) reaches when moving
  // toward the direction (0 for a step); true on any.
  bool StartTouchedEvents(int32_t x, int32_t y, int32_t direction);
  // Moves the followers along the trails.
  void UpdateFollowers();
  // Puts every follower on the player and resets the trails.
  void GatherFollowers();

  // Scrolls the map after the player's fine position moved from the given
  // one, keeping the player near the screen's centre lines.
  void FollowCamera(int32_t previousFineX, int32_t previousFineY);

  uint8_t MovedSinceCheck = 0;
  // The followers step in LockedDirection instead of following the trail.
  uint8_t FollowersLocked = 0;
  int32_t LockedDirection = 0;
  std::vector<Game_Character> Followers;

 private:
  void MoveByInput();
  void UpdatePlayer(bool wasMoving, int32_t entryX, int32_t entryY);
  void StartTouchedAfterShift();
  void WrapOnLoopingMap();
};

// A follower as the player builds it: pass-through, with its id.
Game_Character MakeFollower(int index);
