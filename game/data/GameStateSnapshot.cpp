/*
 * Builds, copies and fills game-state snapshots, and moves a save's parts into the live game. Each
 * constructor and assignment ends by pointing the snapshot's variable store at its own screen
 * state. ReadSaveParts reads the parts in one fixed order (map state, screen state, variables,
 * player, pictures, variable database, replay), reading each only while gSaveDataCursor has not
 * overflowed. For a load, ReadIntoLiveGame first resets sound, graphics, fonts and the live
 * globals and reloads the databases, then reads into the globals and applies the restored screen
 * state to input, transition and fonts. The input-enable pair maps button flags through one shared
 * order table.
 */
#include "game/data/GameStateSnapshot.h"

#include <algorithm>

#include "Graphics/GraphicsScreen.h"
#include "game/data/CommonEvent.h"
#include "game/data/SaveDataCursor.h"
#include "game/data/SaveParts.h"
#include "game/interpreter/CommonCalls.h"
#include "game/interpreter/SaveVariables.h"
#include "game/presentation/GameFonts.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/SystemState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InfoLine.h"
#include "game/shell/InputState.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SoundManager.h"

GameStateSnapshot::GameStateSnapshot() {
  ClearPictureList(pictures, false);
  LinkVariables();
  SaveStateFlag() = 0;
}

GameStateSnapshot::GameStateSnapshot(const GameStateSnapshot& other)
    : mapState(other.mapState),
      screenState(other.screenState),
      variables(other.variables),
      player(other.player),
      pictures(other.pictures),
      variableDatabase(other.variableDatabase),
      replay(other.replay) {
  // The copied store still points at other's screen state; relinking makes it answer from this
  // snapshot's copy.
  LinkVariables();
}

GameStateSnapshot& GameStateSnapshot::operator=(const GameStateSnapshot& other) {
  // Self-assignment returns at once, leaving the link as it was.
  if (this == &other) return *this;
  mapState = other.mapState;
  screenState = other.screenState;
  variables = other.variables;
  player = other.player;
  pictures = other.pictures;
  variableDatabase = other.variableDatabase;
  replay = other.replay;
  LinkVariables();
  return *this;
}

GameStateSnapshot::GameStateSnapshot(GameStateSnapshot&& other) noexcept
    : mapState(std::move(other.mapState)),
      screenState(other.screenState),
      variables(std::move(other.variables)),
      player(std::move(other.player)),
      pictures(std::move(other.pictures)),
      variableDatabase(std::move(other.variableDatabase)),
      replay(std::move(other.replay)) {
  // The moved store's pointer names other's screen state, so it is relinked here.
  LinkVariables();
}

GameStateSnapshot& GameStateSnapshot::operator=(GameStateSnapshot&& other) noexcept {
  if (this == &other) return *this;
  mapState = std::move(other.mapState);
  screenState = other.screenState;
  variables = std::move(other.variables);
  player = std::move(other.player);
  pictures = std::move(other.pictures);
  variableDatabase = std::move(other.variableDatabase);
  replay = std::move(other.replay);
  LinkVariables();
  return *this;
}

void GameStateSnapshot::ResetToEmpty() {
  mapState = MapState();
  variables = VariableStore();
  player = Game_Player();
  screenState = ScreenState();
  ClearPictureList(pictures, false);
  variableDatabase = Database();
  // The fresh store has no link yet; the flag is set after the fresh screen state replaced the old
  // one.
  LinkVariables();
  SaveStateFlag() = 0;
}

namespace {

// Bytes 0-13 of the screen state's input-enable block hold these flags.
constexpr int kButtonOrder[14] = {0, 7, 1, 8, 2, 9, 4, 11, 5, 12, 6, 13, 3, 10};

}  // namespace

void CopyInputEnableToScreenState(ScreenState& state) {
  // Byte i of the block holds input flag kButtonOrder[i]: byte 1 holds flag 7, byte 2 flag 1.
  // Restore uses the same table, so a copy followed by a restore gives each flag back.
  for (int i = 0; i < 14; ++i) {
    state.buttonEnableFlags[i] = InputEnableFlag(gInputState, kButtonOrder[i]);
  }
  state.keyEnableFlags = gInputState.keyEnabled;
  state.furtherEnableFlags[0] = gInputState.mouseEnabled;
  state.furtherEnableFlags[1] = gInputState.padEnabled;
}

void RestoreInputEnableFromScreenState(const ScreenState& state) {
  for (int i = 0; i < 14; ++i) {
    InputEnableFlag(gInputState, kButtonOrder[i]) = state.buttonEnableFlags[i];
  }
  gInputState.keyEnabled = state.keyEnableFlags;
  gInputState.mouseEnabled = state.furtherEnableFlags[0];
  gInputState.padEnabled = state.furtherEnableFlags[1];
}

namespace {

// Later parts are not read once one ran out: the file is damaged anyway.
bool Intact() { return !gSaveDataCursor.overflow; }

void ReadIntoLiveGame() {
  gSoundManager.PlaySoundByType(0, -1, 0, 0, 0);
  gSoundManager.PlaySoundByType(1, -1, 0, 0, 0);
  ClearGraphicCache();
  DeleteAllGraphs();
  CreateTransitionBuffers(gSystemState);
  gSystemState.StopFrameFlag = 1;
  gMapState.ResetMapState();
  SetupFontFaces();
  ClearFontCache();
  LoadIconImages();

  // The live parts are replaced by fresh ones first, so a part left unread after an overflow is
  // fresh rather than kept from the game before.
  gScreenState = ScreenState();
  gVariables = VariableStore();
  gPlayer = Game_Player();
  ClearPictureList(gPictures, true);
  gVariableDatabase = Database();

  if (TestPlayFlag != 0) {
    ReloadCommonEvents(gCommonEvents);
    PrelinkCommonEvents();
  }

  // FrameSkip is clamped to 0 to 2 and then sets the draw rate: 0 gives 1.0, 1 gives 0.5, 2 gives
  // 0.25; a value of 5 becomes 2 and 0.25.
  FrameSkip = std::clamp(FrameSkip, 0, 2);
  gScreenState.speedMode = FrameSkip;
  gScreenState.DrawRate = FrameSkip == 0 ? 1.0f : FrameSkip == 1 ? 0.5f : 0.25f;

  gSoundManager.ResetSoundLists();
  LoadDatabases(false);
  LinkDatabases();

  // Parts are read in file order; once one overflows, each later one is skipped.
  if (Intact()) gSaveParts.readMapState(gMapState, true);
  if (Intact()) gSaveParts.readScreenState(gScreenState);
  if (Intact()) ReadVariablesFromSave(gVariables, true);
  // Set outside the checks, so the live variables point at the live screen state even when reading
  // stopped early.
  gVariables.screenState = &gScreenState;
  if (Intact()) gSaveParts.readPlayer(gPlayer);
  if (Intact()) gSaveParts.readPictures(gPictures, true);
  if (Intact()) gVariableDatabase.ReloadVariableDB();

  // Runs whatever was read: the input flags, transition and fonts come from the screen state,
  // which is the fresh one if it was not read.
  RestoreInputEnableFromScreenState(gScreenState);
  gMapState.refreshNeeded = 1;
  // The player shows the saved shadow, as a newly made player would.
  if (gPlayer.ImageIndexList.empty()) gPlayer.ImageIndexList.resize(1);
  // Only the low byte of PlayerImageIndex is kept; the resize above makes sure index 0 exists.
  gPlayer.ImageIndexList[0] = static_cast<uint8_t>(gScreenState.PlayerImageIndex);
  SetTransitionImage(gSystemState, gScreenState.transitionEntry, gScreenState.transitionTime,
                     gScreenState.transitionOption);
  for (size_t i = 0; i < gScreenState.fontFaces.size(); ++i) {
    SetFontFace(static_cast<int32_t>(i), gScreenState.fontFaces[i]);
  }
  // The title bar shows the game's title again.
  if (TestPlayFlag == 0) InfoLineMode = -10;
  // The replay record is read last, after the screen settings have been applied.
  if (Intact()) LoadReplayRecords(gReplay);
}

}  // namespace

bool GameStateSnapshot::ReadSaveParts(bool load, bool replayRead) {
  (void)replayRead;
  // A load reads into the live globals and leaves this snapshot untouched.
  if (load) {
    ReadIntoLiveGame();
    return true;
  }
  // Only the map state and pictures are reset here; any other part skipped after an overflow keeps
  // what the snapshot held.
  mapState.ResetMapState();
  ClearPictureList(pictures, false);
  if (Intact()) gSaveParts.readMapState(mapState, false);
  if (Intact()) gSaveParts.readScreenState(screenState);
  if (Intact()) ReadVariablesFromSave(variables, false);
  if (Intact()) gSaveParts.readPlayer(player);
  if (Intact()) gSaveParts.readPictures(pictures, false);
  if (Intact()) variableDatabase.ReloadVariableDB();
  if (Intact()) LoadReplayRecords(replay);
  return true;
}
