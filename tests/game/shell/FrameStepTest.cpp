#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/data/BasicInfo.h"
#include "game/data/Database.h"
#include "game/map/MapScrollLayer.h"
#include "game/map/MapState.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/PictureSlot.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/FrameStep.h"
#include "game/shell/GameMain.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InfoLine.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SceneRoot.h"
#include "game/shell/SoundManager.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/RecordingGraphics.h"
#include "tests/game/presentation/ImageFolderSupport.h"
#include "tests/support/KeptShellGlobals.h"

namespace {

class FrameStepTest : public ::testing::Test {
 protected:
  KeptShellGlobals kept_;
  void SetUp() override {
    ClearRecordedCalls();
    gSystemState = SystemState();
    gScreenState = ScreenState();
    // A record keeps its capture images through assignment: these would be
    // an earlier test's, made on its own port.
    gScreenState.mapCaptureImage = gScreenState.screenCaptureImage = -1;
    gMapState = MapState();
    gMapState.mapId = 1;
    gSystemState.SceneMode = 1;
    SaveJustLoaded = false;
    ReloadPending = false;
    root.timing.drawFlag = true;
    SetVersion(231);
    // A panorama and a fog that move 8 pixels a frame, so each scroll step shows.
    gScreenState.panoramaSettings = {1, 8, 0};
    gScreenState.fogSettings = {1, 8, 0, 0, 255};
    for (MapScrollLayer* layer : {&root.mapScene.panorama, &root.mapScene.fog}) {
      layer->image = 1;
      layer->number = 1;  // the image already shown: nothing to load
      layer->width = layer->height = 1000;
    }
    gSystemState.tileWindow[0] = kUntouchedTileWindow;
    gPictures = PictureList();
    // Every drawn frame writes the title: the information line's mark.
    ForgetInfoLineState();
    InfoLineMode = -10;
  }
  void TearDown() override {
    gSystemState = SystemState();
    FreeScreenState(gScreenState);
    gScreenState = ScreenState();
    gMapState = MapState();
    gSystemDatabase = Database();
    SaveJustLoaded = false;
    ReloadPending = false;
    SetVersion(0);
  }

  static void SetVersion(int version) {
    if (gBasicInfo.shortSettings.size() <= kDataVersionSlot) {
      gBasicInfo.shortSettings.resize(kDataVersionSlot + 1);
    }
    gBasicInfo.shortSettings[kDataVersionSlot] = static_cast<int16_t>(version);
  }

  // The logged calls among these names, in order.
  static std::vector<std::string> CallsAmong(const std::set<std::string>& names) {
    std::vector<std::string> calls;
    for (const LoggedCall& call : LoggedCalls()) {
      if (names.count(call.name) != 0) calls.push_back(call.Text());
    }
    return calls;
  }
  static std::vector<std::string> NamesAmong(const std::set<std::string>& names) {
    std::vector<std::string> found;
    for (const LoggedCall& call : LoggedCalls()) {
      if (names.count(call.name) != 0) found.push_back(call.name);
    }
    return found;
  }

  // True when the graphics lines hold these in this order.
  bool DrewInOrder(const std::vector<std::string>& expected) const {
    size_t next = 0;
    for (const std::string& line : graphics.lines) {
      if (next < expected.size() && line == expected[next]) ++next;
    }
    return next == expected.size();
  }

  // Only the map scene's draw writes the tile window.
  static constexpr int32_t kUntouchedTileWindow = 12345;
  static bool MapDrawn() { return gSystemState.tileWindow[0] != kUntouchedTileWindow; }

  RecordingGraphics graphics;
  SceneRoot root;
};

const std::set<std::string> kOrderNames = {"SetMainWindowTitle"};

TEST_F(FrameStepTest, NewerAndOlderDataBothScrollUpdateAndDrawOnce) {
  for (int version : {231, 230}) {
    SetUp();
    ClearRecordedCalls();
    SetVersion(version);
    const int32_t panoramaBefore = root.mapScene.panorama.scrollX;
    const int32_t fogBefore = root.mapScene.fog.scrollX;
    gSoundManager.volumeScale = 0;
    StepFrame(root);
    EXPECT_NE(root.mapScene.panorama.scrollX, panoramaBefore) << version;
    EXPECT_NE(root.mapScene.fog.scrollX, fogBefore) << version;
    // The audio manager's update ran (it sets the volume scale).
    EXPECT_EQ(gSoundManager.volumeScale, 2.5) << version;
    EXPECT_EQ(NamesAmong(kOrderNames), (std::vector<std::string>{"SetMainWindowTitle"}))
        << version;
    EXPECT_TRUE(MapDrawn()) << version;
    EXPECT_TRUE(root.timing.drewLast) << version;
  }
}

TEST_F(FrameStepTest, TheDrawPassClearsScalesAndPaintsTheAdditiveRectangle) {
  gScreenState.tone = {-40, 0, 10};
  StepFrame(root);
  // Black added to the top-left pixel: it keeps the scene's colour.
  EXPECT_TRUE(DrewInOrder({"ClearDrawTargetRect(null)", "SetTextureFilterMode(0)",
                           "SetDrawColorScale(215,255,255)", "SetDrawColorScale(255,255,255)",
                           "SetBlendMode(2,255)", "DrawRectangle(0,0,1,1,0,1)",
                           "SetBlendMode(0,255)", "SetTextureFilterMode(0)"}))
      << graphics.Text();
  EXPECT_EQ(root.timing.drawSum, 0.0f);
}

TEST_F(FrameStepTest, TheTextInputBoxIsDrawnLastAndPicturesUpdateWithTheWindows) {
  // An entry still being typed: the interpreter keeps it open.
  gScreenState.mainInterpreter.textEntryHandle = graphics.CreateKeyInput(10, 1, 0, 0, 0, 0);
  graphics.keyInputStates[7] = 0;
  gPictures.slots.resize(1);
  gPictures.slots[0].number = 3;
  gPictures.slots[0].hidden = 1;  // finished: the picture step removes it
  StepFrame(root);
  EXPECT_TRUE(DrewInOrder({"DrawRectangle(0,0,1,1,0,1)", "DrawKeyInputTextAt(150,400,7,1)"}))
      << graphics.Text();
  EXPECT_TRUE(gPictures.slots.empty());
  gScreenState.mainInterpreter.textEntryHandle = 0;
}

TEST_F(FrameStepTest, TheFlashIsAlphaBlendedByItsFramesLeftOverTheWholeScreen) {
  // The update counts one frame off first: 3 of 6 frames left.
  gScreenState.flashFramesLeft = 4;
  gScreenState.flashDuration = 6;
  gScreenState.flashColour = {510, -3, 100};
  StepFrame(root);
  EXPECT_TRUE(DrewInOrder({"SetTextureFilterMode(0)", "SetBlendMode(1,127)",
                           "SetDrawColorScale(255,255,255)",
                           "MakeColorCode(255,0,100) -> 16711780",
                           "DrawRectangle(0,0,640,480,16711780,1)"}))
      << graphics.Text();
}

TEST_F(FrameStepTest, AnUndrawnOrSuppressedFrameIsNotPresented) {
  root.timing.drawFlag = false;
  root.timing.drewLast = true;
  StepFrame(root);
  EXPECT_FALSE(root.timing.drewLast);
  root.timing.drawFlag = true;
  gSystemState.screenHeld = 1;
  StepFrame(root);
  EXPECT_FALSE(root.timing.drewLast);
  EXPECT_FALSE(MapDrawn());
}

TEST_F(FrameStepTest, AnArmedTransitionIsAllTheFrameDraws) {
  gSystemState.captureRequest = 1;
  gSystemState.transitionActive = 1;
  gSystemState.transitionKind = 1;
  gSystemState.transitionDuration = 20;
  gSystemState.captureGraph = 77;
  gScreenState.tone = {-40, 0, 0};
  StepFrame(root);
  EXPECT_TRUE(root.timing.drewLast);
  EXPECT_FALSE(MapDrawn());
  EXPECT_TRUE(DrewInOrder({"ClearDrawTargetRect(null)", "DrawGraphAt(0,0,77,0)"}))
      << graphics.Text();
  EXPECT_FALSE(DrewInOrder({"DrawRectangle(0,0,1,1,0,1)"})) << graphics.Text();
  EXPECT_FALSE(DrewInOrder({"SetDrawColorScale(215,255,255)"})) << graphics.Text();
}

TEST_F(FrameStepTest, TheFrameThatLoadsASaveStopsAndTheNextOneReloads) {
  gSystemDatabase.types.resize(3);
  gSystemDatabase.types[1].fieldCodes = {2000, 1000, 1001, 1002};
  gSystemDatabase.types[1].entries.clear();
  gSystemDatabase.SetDBDataCount(1, 30);  // entries 20 to 29 are reserved
  root.timing.drewLast = true;
  SaveJustLoaded = true;  // as the load command leaves it
  const int32_t panoramaBefore = root.mapScene.panorama.scrollX;
  gPictures.slots.resize(1);
  gPictures.slots[0].hidden = 1;
  StepFrame(root);
  EXPECT_EQ(gPictures.slots.size(), 1u);
  gPictures = PictureList();
  // The layers scrolled; nothing after the interpreters ran.
  EXPECT_NE(root.mapScene.panorama.scrollX, panoramaBefore);
  EXPECT_TRUE(CallsAmong(kOrderNames).empty());
  EXPECT_FALSE(MapDrawn());
  EXPECT_FALSE(root.timing.drewLast);
  // Without a replaced state (a save read for its replay only) the stop lasts one frame.
  EXPECT_FALSE(SaveJustLoaded);

  ClearRecordedCalls();
  ReloadPending = true;
  SaveJustLoaded = true;
  gScreenState.currentBgm = -3;
  gScreenState.bgmName = "Town.ogg";
  gScreenState.bgmParameters = {80, 100, 0};
  gScreenState.currentBgs = -1;
  root.mapScene.followerSprites.clear();
  gSystemState.interpreterValue = 1;  // a text entry was open
  gScreenState.interpreterValue = 4;
  StepFrame(root);
  EXPECT_EQ(gSystemState.interpreterValue, 0);
  EXPECT_EQ(gScreenState.interpreterValue, -1);
  EXPECT_FALSE(ReloadPending);
  EXPECT_FALSE(SaveJustLoaded);
  // "Town.ogg" is not there: its ring entry holds nothing, so the music stops.
  EXPECT_EQ(gScreenState.currentBgm, -1);
  EXPECT_EQ(gSystemDatabase.ReadDBString(1, 20, 0), "Town.ogg");
  EXPECT_EQ(gSystemDatabase.ReadDBInt(1, 20, 1), 80);
  EXPECT_EQ(gSystemDatabase.ReadDBInt(1, 20, 2), 100);
  EXPECT_EQ(root.mapScene.followerSprites.size(), 5u);  // the sprites were made anew
  // The music was set up again by name in the first ring entry, counted as
  // one more by-name sound, and requested there.
  EXPECT_EQ(gSystemState.byNameCounters[0], 1);
  EXPECT_EQ(gSoundManager.handleMaps[0].count(20), 1u);
  EXPECT_EQ(gSoundManager.midiPreloaded, 1);
  EXPECT_TRUE(root.timing.drewLast);
}

TEST_F(FrameStepTest, AReturnToTheTitleIsReloadedByTheFirstFrameAfterTheRestart) {
  gSystemState.SceneMode = 1;
  EXPECT_EQ(MainLoopStepAfterScene(), MainLoopStep::kPlay);
  gSystemState.SceneMode = -1;
  EXPECT_EQ(MainLoopStepAfterScene(), MainLoopStep::kQuit);
  EXPECT_FALSE(ReloadPending);

  // A scripted return to the title, or a replay's end.
  gSystemState.SceneMode = 0;
  EXPECT_EQ(MainLoopStepAfterScene(), MainLoopStep::kRestart);
  EXPECT_TRUE(ReloadPending);
  EXPECT_EQ(gSystemState.StopFrameFlag, 0);
  // The restart point sets play again; its first frame runs the reload block,
  // which closes a text entry.
  gSystemState.SceneMode = 1;
  gSystemState.interpreterValue = 1;
  StepFrame(root);
  EXPECT_EQ(gSystemState.interpreterValue, 0);
  EXPECT_FALSE(ReloadPending);
}

TEST_F(FrameStepTest, CountersOffsetsAndSprites) {
  gScreenState.frameLoopValue = 9999999;
  gSystemState.StopFrameFlag = 1;
  gMapState.scrollX = -7;
  gMapState.scrollY = 9;
  gSystemState.CharacterGraphicsChangedFlag = 1;
  RendererRefreshRequest = 1;
  StepFrame(root);
  EXPECT_EQ(gScreenState.frameLoopValue, 0);
  EXPECT_EQ(gSystemState.StopFrameFlag, 0);
  // The tile drawer starts at the scroll in pixels, truncated toward zero.
  EXPECT_EQ(root.mapScene.renderer.originX, -1);
  EXPECT_EQ(root.mapScene.renderer.originY, 2);
  EXPECT_EQ(gSystemState.CharacterGraphicsChangedFlag, 0);
  EXPECT_EQ(RendererRefreshRequest, 0);
}

// An idle parallel common event starts over as a map event does: the branch
// states of indents 0 to 49 are cleared, the deeper ones kept.
TEST_F(FrameStepTest, AnIdleParallelCommonEventRestartsWithTheShallowBranchStatesCleared) {
  CommonEventRunner runner;
  runner.commonEventId = 1000000;  // no such common event: the list stays empty
  runner.interpreters.emplace_back();
  runner.interpreters[0].branchStates[10] = 7;
  runner.interpreters[0].branchStates[49] = 7;
  runner.interpreters[0].branchStates[50] = 7;
  runner.interpreters[0].branchStates[60] = 7;
  gMapState.parallelCommonEvents.push_back(std::move(runner));
  StepFrame(root);
  const EventInterpreter& restarted = gMapState.parallelCommonEvents[0].interpreters[0];
  EXPECT_EQ(restarted.commonId, 1000000);
  EXPECT_EQ(restarted.branchStates[10], 0);
  EXPECT_EQ(restarted.branchStates[49], 0);
  EXPECT_EQ(restarted.branchStates[50], 7);
  EXPECT_EQ(restarted.branchStates[60], 7);
}

// A map larger than the screen, scrolled to pixel (70, 40): every map cell is
// drawn 70 and 40 pixels up-left of its place, and a shake moves the tiles
// only while it lasts.
TEST_F(FrameStepTest, TheTilesFollowTheMapScrollAndComeBackAfterAShake) {
  ImageDataFolder data;
  data.WritePng("Base.png", 256, 96);  // 24 chips of 32 pixels
  gMapState.baseImageName = "Base.png";
  constexpr int kWidth = 40;
  constexpr int kHeight = 30;
  auto chipAt = [](int x, int y) { return (x + 5 * y) % 24; };
  gMapState.map.header.width = kWidth;
  gMapState.map.header.height = kHeight;
  gMapState.map.layers.assign(
      3, std::vector<std::vector<int32_t>>(kWidth, std::vector<int32_t>(kHeight, 100000)));
  for (int x = 0; x < kWidth; ++x) {
    for (int y = 0; y < kHeight; ++y) gMapState.map.layers[0][x][y] = chipAt(x, y);
  }
  gMapState.scrollX = 4 * 70;
  gMapState.scrollY = 4 * 40;

  // Whether the frame drew map cell (x, y) with its top-left at (left, top).
  auto drewCell = [&](int x, int y, int left, int top) {
    const int handle =
        gImageCache.HandlesOf(gImageCache.IndexOf("Base.png"))[chipAt(x, y) + 1];
    const std::string line = "DrawGraphAt(" + std::to_string(left) + "," + std::to_string(top) +
                             "," + graphics.NameOf(handle) + ",1)";
    return std::find(graphics.lines.begin(), graphics.lines.end(), line) != graphics.lines.end();
  };
  struct Cell {
    int x, y, left, top;
  };
  auto frameDrew = [&](int shift, const char* when) {
    graphics.ClearLines();
    StepFrame(root);
    ASSERT_TRUE(MapDrawn()) << when;
    for (const Cell& c : {Cell{2, 1, -6, -8}, Cell{3, 2, 26, 24}, Cell{1, 0, -38, -40},
                          Cell{21, 15, 602, 440}}) {
      EXPECT_TRUE(drewCell(c.x, c.y, c.left + shift, c.top))
          << when << ": map cell (" << c.x << "," << c.y << ")";
    }
  };
  frameDrew(0, "scrolled");

  // A held shake of offset 320 (5 pixels at 32-pixel tiles) that never moves.
  gMapState.shakeState = {1, 0, 0, 0, 100000, 0, 320, 0, 1, 0};
  frameDrew(5, "first shaken frame");
  frameDrew(5, "second shaken frame");
  gMapState.shakeState.fill(0);
  frameDrew(0, "after the shake");
}

TEST_F(FrameStepTest, TheFirstFrameTransfersToTheStartMapAndQuittingStops) {
  gMapState.mapId = -1;
  gSystemState.SceneMode = -1;
  gSystemState.transferPending = 1;
  gSystemState.transferTarget[0] = -1;  // the transfer stays on the map
  gSceneRoot = &root;
  StepFrame(root);
  gSceneRoot = nullptr;
  EXPECT_EQ(gSystemState.transferPending, 0);
  EXPECT_EQ(gScreenState.frameLoopValue, 0);
  EXPECT_TRUE(CallsAmong(kOrderNames).empty());
  EXPECT_FALSE(MapDrawn());
}

// The restart point draws its windows with what the system database names:
// the wait cursor, the choice frame and the choice cursor of two frames.
TEST_F(FrameStepTest, ResettingTheSceneWindowsLoadsTheirImagesBeforeTheMaskLayer) {
  ImageDataFolder data;
  data.WritePng("wait.png", 16, 32);
  data.WritePng("frame.png", 48, 48);
  data.WritePng("select.png", 48, 96);
  gSystemDatabase.types.resize(11);
  DBType& windows = gSystemDatabase.types[10];
  windows.fieldCodes = {2000, 1000};
  windows.entries.resize(3);
  windows.entries[0].strings = {"wait.png"};
  windows.entries[0].numbers = {2};
  windows.entries[1].strings = {"frame.png"};
  windows.entries[1].numbers = {1};
  windows.entries[2].strings = {"select.png"};
  windows.entries[2].numbers = {2};
  graphics.ClearLines();
  ResetSceneWindows(root);
  EXPECT_TRUE(root.messageWindow.cursorLoaded);
  EXPECT_EQ(root.messageWindow.cursorFrames, 2);
  EXPECT_EQ(root.messageWindow.cursorHeight, 32);
  EXPECT_TRUE(root.choiceWindow.frameLoaded);
  EXPECT_EQ(root.choiceWindow.frameChipWidth, 16);
  EXPECT_TRUE(root.choiceWindow.cursorLoaded);
  EXPECT_EQ(root.choiceWindow.cursorChipHeight, 16);
  ASSERT_GE(graphics.lines.size(), 2u);
  EXPECT_TRUE(graphics.lines[graphics.lines.size() - 2].starts_with("CreateMaskLayer"))
      << graphics.lines[graphics.lines.size() - 2];
  EXPECT_EQ(graphics.lines.back(), "SetMaskLayerEnabled(0)");
  root.choiceWindow.ReleaseChoiceWindowGraphics();
  graphics.DeleteGraphHandle(root.messageWindow.cursorGraph);
  root.messageWindow.cursorGraph = -1;
}

// A map screenshot shown before any frame has been drawn (nothing captured
// yet) shows the map once the first drawn frame has captured it.
TEST_F(FrameStepTest, AMapScreenshotShownBeforeAnyCaptureShowsTheMapOnceCaptured) {
  ASSERT_EQ(gScreenState.mapScreenshot, -1);
  ShowPicture(1, 1, kMapScreenshotName, 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0,
              PictureSlot::kNeutralTint, 0, 0, 0);
  StepFrame(root);
  StepFrame(root);
  ASSERT_EQ(gPictures.slots.size(), 1u);
  const PictureSlot& slot = gPictures.slots[0];
  EXPECT_EQ(slot.hidden, 0);
  EXPECT_NE(gScreenState.mapScreenshot, -1);
  EXPECT_EQ(slot.graph, gScreenState.mapScreenshot);
  EXPECT_EQ(slot.imageWidth, RuntimeSettings.WindowWidth);
  EXPECT_EQ(slot.imageHeight, RuntimeSettings.WindowHeight);
  ASSERT_EQ(slot.divisionGraphs.size(), 1u);
  const std::string drawn = "DrawGraphStretched(0,0," + std::to_string(slot.imageWidth) + "," +
                            std::to_string(slot.imageHeight) + "," +
                            graphics.NameOf(slot.divisionGraphs[0]) + ",1)";
  EXPECT_TRUE(DrewInOrder({drawn})) << graphics.Text();
  gPictureImageCache = PictureImageCache();
}

}  // namespace
