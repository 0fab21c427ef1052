// A whole game state as a save file holds it: its own copies of the map
// state, the screen state with the main interpreter, the variables, the
// player, the pictures, the variable database and the replay record. The
// snapshot's variables always answer from the snapshot's own screen state.
// Main thread only.
#pragma once

#include "game/data/Database.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/Replay.h"

class GameStateSnapshot {
 public:
  // Every part fresh, the save-state flag 0.
  GameStateSnapshot();
  GameStateSnapshot(const GameStateSnapshot& other);
  GameStateSnapshot& operator=(const GameStateSnapshot& other);
  // The screen state is copied, the rest moved.
  GameStateSnapshot(GameStateSnapshot&& other) noexcept;
  GameStateSnapshot& operator=(GameStateSnapshot&& other) noexcept;

  // Back to a fresh state: map state, variables, player, screen state,
  // pictures and variable database; the replay record stays.
  void ResetToEmpty();

  // Reads the parts after a save's header at gSaveDataCursor, into this
  // snapshot or, for a load, into the live game. True; failures show in the
  // cursor's overflow flag.
  bool ReadSaveParts(bool load, bool replay);

  // System variable 24: 1 while the snapshot holds its file's content.
  int16_t& SaveStateFlag() { return screenState.shortA; }

  MapState mapState;
  ScreenState screenState;
  VariableStore variables;
  Game_Player player;
  PictureList pictures;
  Database variableDatabase;
  ReplayRecorder replay;

 private:
  void LinkVariables() { variables.screenState = &screenState; }
};

// The live input-enable settings into the screen state's 272-byte block
// (the save command does it before saving), and back (a load).
void CopyInputEnableToScreenState(ScreenState& state);
void RestoreInputEnableFromScreenState(const ScreenState& state);
