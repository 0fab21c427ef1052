#include "game/shell/FrameStep.h"

#include <algorithm>
#include <string>

#include "Main/Windows/System.h"
#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/SaveDataStore.h"
#include "game/interpreter/CommonCalls.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/RunLoop.h"
#include "game/interpreter/TextInputBox.h"
#include "game/map/Game_Player.h"
#include "game/map/MapScene.h"
#include "game/map/MapState.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/ScreenEffects.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/GameRecords.h"
#include "game/shell/HttpTransfer.h"
#include "game/shell/Hotkeys.h"
#include "game/shell/InfoLine.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SceneRoot.h"
#include "game/shell/SoundManager.h"

namespace {

constexpr int32_t kFrameCounterPeriod = 10000000;
constexpr int kPlayerOrderVersion = 231;  // the player moves before the interpreters
constexpr int32_t kPlayedByName = -3;
constexpr int32_t kNoSound = -100;
constexpr int32_t kReservedEntries = 10;  // the last entries of a sound type
constexpr int32_t kCountdownFloor = -10;
constexpr int kSoundFadeFrames = 20;

bool StopsThisFrame() {
  return SaveJustLoaded || ReloadPending || gSystemState.SceneMode == -1;
}

// A sound recorded by file name (or in a reserved entry) is set up again in
// the first reserved entry of its type; -1 when there is no name.
int32_t RestoreSound(int32_t recordedId, const std::string& name,
                     const std::array<int32_t, 3>& values, int soundType) {
  const int32_t dbType = soundType + 1;
  const int32_t firstReserved = gSystemDatabase.GetDBDataCount(dbType) - kReservedEntries;
  // A type too short to hold the reserved entries has nowhere to restore to.
  if (firstReserved < 0) return recordedId == kPlayedByName ? -1 : recordedId;
  if (recordedId != kPlayedByName && recordedId < firstReserved) return recordedId;
  if (name.empty()) return -1;
  gSystemDatabase.WriteDBString(dbType, firstReserved, 0, name);
  for (int32_t field = 1; field <= 3; ++field) {
    gSystemDatabase.WriteDBInt(dbType, firstReserved, field, values[static_cast<size_t>(field - 1)]);
  }
  gSoundManager.RestoreSoundByName(soundType, firstReserved, name);
  return firstReserved;
}

// After a save was read or the state replaced: windows, graphics, sounds,
// common events and the map made to match the new state.
void ReloadState(SceneRoot& root) {
  // A text entry of the replaced state is gone: no entry is open, no target waits.
  gSystemState.interpreterValue = 0;
  gScreenState.interpreterValue = -1;
  root.choiceWindow.CloseChoiceWindow();
  ClearGraphicCache();
  RebuildSceneSprites(root);
  root.choiceWindow.ResetChoiceWindow();
  root.messageWindow.CloseMessageWindow();
  root.messageWindow.ResetMessageWindow();

  ReloadPending = false;
  SaveJustLoaded = false;
  const int32_t bgm = gScreenState.currentBgm;
  const int32_t bgs = gScreenState.currentBgs;
  gScreenState.currentBgm = kNoSound;
  gScreenState.currentBgs = kNoSound;
  const int32_t bgmId = RestoreSound(bgm, gScreenState.bgmName, gScreenState.bgmParameters, 0);
  const int32_t bgsId = RestoreSound(bgs, gScreenState.bgsName, gScreenState.bgsParameters, 1);
  gSoundManager.PlaySoundByType(0, bgmId, kSoundFadeFrames, 0, -1);
  gSoundManager.PlaySoundByType(1, bgsId, kSoundFadeFrames, 0, -1);

  LinkDatabases();
  ReloadCommonEvents(gCommonEvents);
  PrelinkCommonEvents();
  if (gSystemState.ReloadMapTilesFlag != 0) {
    gSystemState.ReloadMapTilesFlag = 0;
    gMapState.LoadMapIntoState(gMapState.mapId);
  }
  InitMainInterpreter(gScreenState.mainInterpreter, 1);
  RestoringSave = true;
  gMapState.UpdateMapState();
  RestoringSave = false;
  if (TestPlayRefreshPending) {
    Graphics().ClearDrawTarget();
    Graphics().FlipScreen();
    TestPlayRefreshPending = false;
  }
}

void RunInterpreters() {
  RunEventInterpreter(gScreenState.mainInterpreter);
  for (CommonEventRunner& runner : gMapState.parallelCommonEvents) {
    if (runner.interpreters.empty()) continue;
    EventInterpreter& interpreter = runner.interpreters[0];
    if (interpreter.commandList == nullptr) {
      ResetEventInterpreter(interpreter);
      const size_t index = static_cast<size_t>(runner.commonEventId);
      if (index < gCommonEvents.size()) interpreter.commandList = &gCommonEvents[index].commands;
      interpreter.mapId = gMapState.mapId;
      interpreter.eventId = -1;
      interpreter.commonId = runner.commonEventId;
      interpreter.line = 0;
    }
    RunEventInterpreter(interpreter);
  }
}

void UpdateWindowsAndSounds(SceneRoot& root) {
  if (gSystemState.transferPending != 0) ApplyMapTransfer();
  root.choiceWindow.UpdateChoiceWindow();
  root.messageWindow.UpdateMessageWindow();
  UpdatePictures();
  gSoundManager.UpdateSoundManager();
}

void UpdateScreenCounters() {
  const int32_t step = RuntimeSettings.FramesPerTick;
  gSystemState.transitionCounter = std::max(gSystemState.transitionCounter - step, kCountdownFloor);
  gSystemState.transitionFramesLeft =
      std::max(gSystemState.transitionCounter - step, kCountdownFloor);
  if (Graphics().GetWindowActiveState() != 0) ClipMouseCursor(gSystemState, -1);
  UpdateToneAndFlash(gScreenState);
}

// False when the frame stops before its second half.
bool UpdateGame(SceneRoot& root) {
  if (gBasicInfo.DataVersion() >= kPlayerOrderVersion) {
    gMapState.UpdateMapState();
    gPlayer.UpdateFromInput(false, true);
    UpdatePanoramaScroll(root);
    UpdateFogScroll(root);
    PollHttpTransfer();
    RunInterpreters();
    if (StopsThisFrame()) return false;
    gPlayer.UpdateFromInput(true, false);
    UpdateWindowsAndSounds(root);
    UpdateScreenCounters();
    return true;
  }
  gMapState.UpdateMapState();
  RunInterpreters();
  if (StopsThisFrame()) return false;
  gPlayer.UpdateFromInput(true, true);
  UpdateWindowsAndSounds(root);
  UpdateScreenCounters();
  UpdatePanoramaScroll(root);
  UpdateFogScroll(root);
  PollHttpTransfer();
  return true;
}

void DrawScene(SceneRoot& root) {
  // An armed transition shows only itself until it captured the cleared screen.
  if (gSystemState.captureRequest != 0) {
    DrawTransition(gSystemState);
    return;
  }
  GraphicsPort& port = Graphics();
  const auto& tone = gScreenState.tone;
  if (tone[0] <= 0 || tone[1] <= 0 || tone[2] <= 0) {
    port.SetDrawColorScale(255 + std::min<int>(tone[0], 0), 255 + std::min<int>(tone[1], 0),
                           255 + std::min<int>(tone[2], 0));
  }
  if (gScreenState.mapDisplay != 0) {
    DrawMapScene(root);
  } else {
    port.SetBlendMode(0, 255);
    port.DrawGraphAt(0, 0, gSystemState.frozenScreen, 0);
  }
  ApplyScreenTone(gScreenState, true);
  port.SetDrawColorScale(255, 255, 255);
  port.SetTextureFilterMode(DrawFilterSetting);
  // Adding black leaves the pixel as it is.
  port.SetBlendMode(2, 255);
  port.DrawRectangle(0, 0, 1, 1, 0, 1);
  port.SetBlendMode(0, 255);
  RunScreenFilterPass(gScreenState, 1);
  if (CaptureScreenImage(gScreenState, 1) != 0) DiscardPictureImage("<MAP_SCREENSHOT>");
  DrawPictureLayer(0);
  port.SetDrawColorScale(255, 255, 255);
  root.messageWindow.DrawMessageWindow();
  root.choiceWindow.DrawChoiceWindow();
  DrawPictureLayer(1);
  port.SetTextureFilterMode(0);
  DrawScreenFlash(gScreenState);
  DrawTransition(gSystemState);
  DrawTextInputBoxes();
}

void DrawFrame(SceneRoot& root) {
  GraphicsPort& port = Graphics();
  const int64_t start = static_cast<int64_t>(GetTimeUs());
  RunScreenFilterPass(gScreenState, 0);
  port.ClearDrawTargetRect(nullptr);
  root.timing.drawSum = 0;
  port.SetTextureFilterMode(0);
  DrawScene(root);
  UpdateInfoLine();
  RunScreenFilterPass(gScreenState, 2);
  gSystemState.lastDrawTime = static_cast<int64_t>(GetTimeUs()) - start;
  gSystemState.CharacterGraphicsChangedFlag = 0;
}

}  // namespace

void StepFrame(SceneRoot& root) {
  // Reports of the frame that replaced the state were dropped; this one shows them.
  gSystemState.StopFrameFlag = 0;
  if (gMapState.mapId == -1) ApplyMapTransfer();
  if (gSystemState.SceneMode == -1) return;
  if (ReloadPending) ReloadState(root);
  gScreenState.frameLoopValue = (gScreenState.frameLoopValue + 1) % kFrameCounterPeriod;
  if (RendererRefreshRequest != 0) {
    RendererRefreshRequest = 0;
    RefreshMapRenderer(root, gScreenState.tileValue == 1);
  }
  if (!UpdateGame(root)) {
    // Nothing was drawn, so the next frame has nothing to present.
    root.timing.drewLast = false;
    // A load that replaced no live state holds back this frame only; one that
    // did is finished by the next frame's reload.
    if (!ReloadPending) SaveJustLoaded = false;
    return;
  }

  FlushPendingSaves();
  int64_t& updateTime = gSystemState.updateTimeHistory[0];
  updateTime = static_cast<int64_t>(GetTimeUs()) - updateTime;
  FollowMapScroll(root);
  if (gSystemState.CharacterGraphicsChangedFlag != 0) ReloadMapSpriteGraphics(root);

  root.timing.drewLast = false;
  if (root.timing.drawFlag && gSystemState.screenHeld == 0) {
    root.timing.drewLast = true;
    DrawFrame(root);
  }
  if (DebugLogRefreshPending) AppendDebugLog();
}
