// A map event as a character: a copy of its map event with every page, the
// page active now with its command list and, for a parallel page, its own
// interpreter. The map keeps one per map event, in the map's order.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/data/MapData.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/map/Game_Character.h"

class Game_Event : public Game_Character {
 public:
  // A record without a map, as a save with more events than the map fills.
  Game_Event() = default;
  // Builds the event on its map position.
  Game_Event(int32_t mapId, MapEvent source);

  // Chooses the page from the last to the first and applies it.
  // appearanceOnly keeps the page, its trigger and its commands.
  void RefreshPage(int appearanceOnly) override;

  // Contact start of a trigger-4 event that reaches the player from (x, y).
  void CheckTouchAt(int32_t x, int32_t y);
  // Per-frame starts: trigger 4 walked over by the player, and autorun.
  void CheckAutoStart();
  // Sets StartRequested when the page has commands and no erase fade runs.
  void RequestStart();
  // The page's contact widening: byte list entries 1 and 2, else 0.
  struct Extents {
    int32_t horizontal = 0;
    int32_t vertical = 0;
  };
  Extents ContactExtents() const;

  // The character steps with the contact test in front of them.
  bool StepDown(bool turnFirst);
  bool StepLeft(bool turnFirst);
  bool StepRight(bool turnFirst);
  bool StepUp(bool turnFirst);
  bool StepDownLeft(bool turnFirst);
  bool StepDownRight(bool turnFirst);
  bool StepUpLeft(bool turnFirst);
  bool StepUpRight(bool turnFirst);
  void StepRandom();
  void StepTowardPlayer();
  void StepForward();
  // Runs the page's route for one frame through the event steps.
  void UpdateEventMoveRoute();

  int32_t MapId = -1;
  // 0 or 1 entries: the interpreter of a parallel page.
  std::vector<EventInterpreter> Interpreters;
  int32_t PageIndex = -1;
  int32_t AppliedPage = -1;
  EventPage Page;
  int32_t Trigger = 0;
  uint8_t StartRequested = 0;
  MapEvent Source;
  std::vector<EventCommand> Commands;
  int32_t EraseFramesLeft = -1;
  int32_t EraseFrames = -1;
  int32_t EraseStartOpacity = 0;
  // Set while the event faces the player it turned to when it started; the
  // direction it had before (0 none) comes back at its end.
  uint8_t TurnedToPlayer = 0;
  int16_t DirectionBeforeTurn = 0;

  // One frame of the event: erase fade, motion, automatic movement, contact,
  // loop wrap and its parallel interpreter.
  void UpdateFrame();

 private:
  void UpdateEraseFade();
  void MoveAutomatically();
  void CheckDiagonalShiftContact();
  void WrapOnLoopingMap();
  void RunParallelInterpreter();
  void ApplyAppearance(const EventPage& page);
  void ApplyPageChange();
};
