// The map scene: sprites built for the player, five followers and the events;
// the depth order of characters and tile rows in its three bands; the order of
// the scene's draw; and the transfer on the same map, to another and to one
// that does not load.
#include "game/map/MapScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/presentation/ImageCache.h"
#include "game/presentation/PictureList.h"
#include "Window/WindowSettings.h"
#include "tests/doubles/RecordingGraphics.h"
#include "tests/game/map/AllocationCounter.h"
#include "tests/game/map/MapCharactersFixture.h"
#include "tests/support/InterpreterHarness.h"
#include "tests/game/shell/SoundTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using Entries = std::vector<int32_t>;

class MapSceneTest : public MapCharactersTest {
 protected:
  void SetUp() override {
    MapCharactersTest::SetUp();
    gPictures = PictureList();
    ShowReportsInPlay();
  }
  void TearDown() override {
    gPictures = PictureList();
    MapCharactersTest::TearDown();
  }

  // An event whose feet are at screen row `base` (scroll 0).
  static Game_Event& EventAt(int32_t id, int32_t base, uint8_t passThrough = 0,
                             uint8_t topPriority = 0) {
    Game_Event& event = AddEvent(id, 0, 0, {Page(0)});
    event.FineY = (base - 32) * 4;
    event.ShiftY = 0;
    event.PassThrough = passThrough;
    event.TopPriority = topPriority;
    return event;
  }
  static void PartyAt(int32_t base) {
    gPlayer.FineY = (base - 32) * 4;
    gPlayer.ShiftY = 0;
    for (Game_Character& follower : gPlayer.Followers) {
      follower.FineY = gPlayer.FineY;
      follower.ShiftY = 0;
    }
  }
  static Entries Walk(MapScene& scene, int32_t y) {
    scene.BuildDrawOrderRows();
    Entries entries;
    for (int32_t e = scene.NextDrawOrderEntry(y); e != kEndEntry; e = scene.NextDrawOrderEntry(y)) {
      entries.push_back(e);
    }
    return entries;
  }
  static size_t At(const Entries& entries, int32_t entry) {
    return static_cast<size_t>(std::find(entries.begin(), entries.end(), entry) - entries.begin());
  }

  RecordingGraphics graphics_;
};

TEST_F(MapSceneTest, TheSubRowFollowsTheTileSize) {
  const std::vector<std::array<int32_t, 3>> cases = {{16, 2, 8}, {32, 4, 8}, {40, 5, 8}, {48, 4, 12}};
  for (const auto& [tile, unit, rows] : cases) {
    EXPECT_EQ(DrawOrderUnit(tile), unit) << tile;
    EXPECT_EQ(tile / DrawOrderUnit(tile), rows) << tile;
  }
}

TEST_F(MapSceneTest, ResettingBuildsFiveFollowersOneSpritePerEventAndFreshLayers) {
  EventAt(1, 100);
  EventAt(2, 200);
  MapScene scene;
  ASSERT_EQ(scene.followerSprites.size(), 5u);
  ASSERT_EQ(scene.eventSprites.size(), 2u);
  EXPECT_EQ(gPlayer.Sprite, &scene.playerSprite);
  EXPECT_EQ(scene.playerSprite.character, &gPlayer);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(scene.followerSprites[i].character, &gPlayer.Followers[i]);
    EXPECT_EQ(gPlayer.Followers[i].Sprite, &scene.followerSprites[i]);
    EXPECT_EQ(gPlayer.Followers[i].OverlaysChanged, 1);
  }
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(gMapState.events[i].Sprite, &scene.eventSprites[i]);
  EXPECT_EQ(gPanoramaLayer, &scene.panorama);
  EXPECT_EQ(gFogLayer, &scene.fog);

  scene.followerSprites.emplace_back(nullptr);
  scene.followerSprites.emplace_back(nullptr);
  scene.fog.number = 4;
  scene.panorama.offsetX = 9;
  gScreenState.fogValue = 7;
  gScreenState.panoramaValue = 3;
  gMapState.events.pop_back();
  scene.ResetMapSprites();
  EXPECT_EQ(scene.followerSprites.size(), 5u);
  EXPECT_EQ(scene.eventSprites.size(), 1u);
  EXPECT_EQ(scene.fog.number, -1);
  EXPECT_EQ(scene.panorama.offsetX, 0);
  EXPECT_EQ(gScreenState.fogValue, 0) << "the fog stops following the map";
  EXPECT_EQ(gScreenState.panoramaValue, 3);
}

TEST_F(MapSceneTest, TheSceneUnlinksItsCharactersWhenItGoes) {
  EventAt(1, 100);
  {
    MapScene scene;
    ASSERT_NE(gPlayer.Sprite, nullptr);
  }
  EXPECT_EQ(gPlayer.Sprite, nullptr);
  EXPECT_EQ(gPlayer.Followers[0].Sprite, nullptr);
  EXPECT_EQ(gMapState.events[0].Sprite, nullptr);
  EXPECT_EQ(gPanoramaLayer, nullptr);
}

TEST_F(MapSceneTest, BandsPutPassThroughBelowAndTopPriorityAboveTheTileRows) {
  EventAt(1, 300, 1, 0);   // 0: pass-through
  EventAt(2, 192);         // 1: the player's sub-row, listed first
  EventAt(3, 100, 0, 1);   // 2: top priority
  EventAt(4, 100, 1, 1);   // 3: top priority wins over pass-through
  EventAt(5, 191);         // 4
  EventAt(6, 195);         // 5
  EventAt(7, 196);         // 6
  EventAt(8, 193, 0, 1);   // 7: top priority in the player's sub-row
  PartyAt(192);
  MapScene scene;
  const Entries order = Walk(scene, 0);
  EXPECT_EQ(order.front(), 0) << "band 0 comes first";
  EXPECT_EQ(Entries(order.end() - 3, order.end()), (Entries{2, 3, 7}));
  // Around tile row 5: feet at 191, 192..195 (event first, then followers 5 to
  // 1, then the player), the row, then 196.
  const size_t start = At(order, 4);
  ASSERT_LT(start + 10, order.size());
  EXPECT_EQ(Entries(order.begin() + static_cast<long>(start), order.begin() + static_cast<long>(start) + 11),
            (Entries{4, 1, 5, -15, -14, -13, -12, -11, -10, kTileRowEntry - 5, 6}));
  // Every tile row of the map from -1 (above it: -2) to 15 shows up once, in order.
  Entries rows;
  for (const int32_t e : order) {
    if (e <= kHighestTileRowEntry) rows.push_back(kTileRowEntry - e);
  }
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), -2);
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));

  // A player on top puts the whole party in band 2, before the top events.
  gPlayer.TopPriority = 1;
  const Entries top = Walk(scene, 0);
  EXPECT_EQ(At(top, -10) + 1, At(top, 7));
  EXPECT_GT(At(top, -15), At(top, kTileRowEntry - 15));
  gPlayer.TopPriority = 0;
  gPlayer.PassThrough = 1;
  const Entries low = Walk(scene, 0);
  EXPECT_LT(At(low, -10), At(low, kTileRowEntry - 0));
}

TEST_F(MapSceneTest, RowsLeaveOutCharactersAboveOrFarBelowTheScreen) {
  EventAt(1, -40);          // above the map: left out
  EventAt(2, 560);          // sub-row 140 of 144, below the cut at 136: left out
  EventAt(3, 400);
  PartyAt(-40);             // the party is never left out: row 0
  MapScene scene;
  const Entries order = Walk(scene, 0);
  EXPECT_EQ(At(order, 0), order.size());
  EXPECT_EQ(At(order, 1), order.size());
  EXPECT_LT(At(order, 2), order.size());
  EXPECT_LT(At(order, -10), At(order, kTileRowEntry + 2));
}

TEST_F(MapSceneTest, TileRowsFollowTheScrollPhaseAndWrapOnALoopingMap) {
  MapScene scene;
  // y 8: the sub-row phase is 6, rows start at floor((8 - 4) / 32) = 0.
  Entries rows;
  for (const int32_t e : Walk(scene, 8)) {
    if (e <= kHighestTileRowEntry) rows.push_back(kTileRowEntry - e);
  }
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], 0);
  EXPECT_EQ(rows[1], 1);
  // y 0 on a looping map: row -1 wraps to the last one.
  gMapState.loopY = 1;
  rows.clear();
  for (const int32_t e : Walk(scene, 0)) {
    if (e <= kHighestTileRowEntry) rows.push_back(kTileRowEntry - e);
  }
  EXPECT_EQ(rows.front(), 14);
  EXPECT_EQ(rows[1], 0);
}

TEST_F(MapSceneTest, AFrameAfterTheFirstAllocatesNothingForTheOrder) {
  for (int32_t id = 1; id <= 40; ++id) EventAt(id, 32 + 11 * id, id % 3 == 0, id % 5 == 0);
  MapScene scene;
  Walk(scene, 0);
  StartCountingAllocations();
  scene.BuildDrawOrderRows();
  int32_t count = 0;
  while (scene.NextDrawOrderEntry(0) != kEndEntry) ++count;
  EXPECT_EQ(StopCountingAllocations(), 0);
  EXPECT_GT(count, 40);
}

TEST_F(MapSceneTest, TheSceneDrawsItsPassesInOrder) {
  // Squares one pixel high whose width tells them apart.
  gPictures.slots.resize(3);
  const int32_t numbers[3] = {-100000, -5, 3};
  for (size_t i = 0; i < 3; ++i) {
    PictureSlot& slot = gPictures.slots[i];
    slot.number = numbers[i];
    slot.unloaded = 0;
    slot.shape = 1;
    slot.shapeKind = 0;
    slot.divisionsX = static_cast<int32_t>(i) + 1;
    slot.divisionsY = 1;
    slot.targetOpacity = slot.startOpacity = 255;
  }
  gScreenState.tone = {-55, 0, 10};
  DrawFilterSetting = 6;
  MapScene scene;
  ClearRecordedCalls();
  scene.DrawMapScene();
  const std::vector<std::string> calls = RecordedCalls();
  std::vector<std::string> outline;
  for (const std::string& call : calls) {
    if (call.ends_with(",16777215,1)") || call.starts_with("SetTextureFilterMode")) {
      outline.push_back(call);
    }
  }
  EXPECT_EQ(outline, (std::vector<std::string>{
                         "DrawRectangle(0,0,1,1,16777215,1)",
                         "SetTextureFilterMode(0)",
                         "SetTextureFilterMode(6)",
                         "DrawRectangle(0,0,2,1,16777215,1)",
                         "SetTextureFilterMode(0)",
                     }));
  EXPECT_EQ(calls.front(), "SetDrawColorScale(200,255,255)");
  // Every entry is drawn with the tone's scale.
  const long scales = std::count(calls.begin(), calls.end(), "SetDrawColorScale(200,255,255)");
  EXPECT_GE(scales, 20);

  gScreenState.tileLayerValue = 1;
  ClearRecordedCalls();
  scene.DrawMapScene();
  outline.clear();
  for (const std::string& call : RecordedCalls()) {
    if (call.starts_with("SetTextureFilterMode")) outline.push_back(call);
  }
  EXPECT_EQ(outline, (std::vector<std::string>{"SetTextureFilterMode(2)", "SetTextureFilterMode(6)",
                                               "SetTextureFilterMode(1)"}));
  DrawFilterSetting = 0;
}

TEST_F(MapSceneTest, ATransferOnTheSameMapKeepsSpritesAndCentresTheScroll) {
  MakeEmptyMap(gMapState, 50, 40);
  Game_Event& event = EventAt(1, 100);
  event.X = 8;
  MapScene scene;
  const CharacterSprite* sprites = scene.eventSprites.data();
  ASSERT_TRUE(sound_test::StartLibrarySound());
  const int32_t loaded = sound_test::LoadTestSound();
  gSoundManager.handleMaps[0][0] = loaded;
  struct Case {
    int32_t x, y, width, offsetX;
    uint8_t loopX;
    int32_t scrollX, scrollY;
  };
  const std::vector<Case> cases = {
      {20, 10, 50, 0, 0, 64, 0},       // the vector
      {98, 78, 50, 0, 0, 3840, 3200},  // held at the far edge
      {20, 10, 15, 0, 0, 0, 0},        // narrower than the screen
      {20, 10, 50, 10, 0, 24, 0},      // the camera offset
      {2, 10, 50, 0, 1, -1088, 0},     // a looping map is not held
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    gMapState.map.header.width = c.width;
    gMapState.loopX = c.loopX;
    gScreenState.CameraOffset = {c.offsetX, 0};
    gSystemState.transferPending = 1;
    gSystemState.transferTarget = {1, c.x, c.y, 0};
    gPlayer.Pattern = 0;
    scene.ApplyMapTransfer();
    EXPECT_EQ(gSystemState.transferPending, 0);
    EXPECT_EQ(gPlayer.X, c.x);
    EXPECT_EQ(gPlayer.Y, c.y);
    EXPECT_EQ(gMapState.scrollX, c.scrollX);
    EXPECT_EQ(gMapState.scrollY, c.scrollY);
    EXPECT_EQ(gPlayer.Pattern, gPlayer.StandingPattern);
    EXPECT_EQ(gPlayer.LoadedImageIndex, -1);
    EXPECT_EQ(scene.eventSprites.data(), sprites);
    EXPECT_EQ(gMapState.events[0].X, 8);
  }
  // The same map: loaded sounds stay.
  EXPECT_TRUE(sound_test::SoundStage::Valid(loaded));
  EXPECT_EQ(gSoundManager.handleMaps[0][0], loaded);
  gSoundManager = SoundManager();
  sound_test::StopLibrarySound();
}

TEST(MapSceneTransferTest, AnotherMapRebuildsTheSceneAndEmptiesTheCacheAndABadOneStops) {
  ScratchFolder folder("scene-transfer");
  InterpreterHarness harness(folder.Path().string());
  ASSERT_TRUE(harness.loaded);
  MapScene& scene = harness.scene.mapScene;
  scene.ResetMapSprites();
  ASSERT_EQ(scene.eventSprites.size(), 2u);
  ASSERT_TRUE(sound_test::StartLibrarySound());
  const int32_t loaded = sound_test::LoadTestSound();
  gSoundManager.handleMaps[0][0] = loaded;
  gImageCache.nameMap["Extra.png"] = gImageCache.EntryCount();
  gImageCache.handleLists.push_back({});
  gImageCache.xCounts.push_back(1);
  gImageCache.yCounts.push_back(1);
  // Pretend the game stands elsewhere: map 0 is then another map.
  gMapState.mapId = 7;
  gMapState.events[0].X = 0;
  gSystemState.transferPending = 1;
  gSystemState.transferTarget = {0, 4, 6, 0};
  scene.ApplyMapTransfer();
  EXPECT_EQ(gMapState.mapId, 0);
  EXPECT_EQ(gImageCache.IndexOf("Extra.png"), -1);
  ASSERT_EQ(scene.eventSprites.size(), 2u);
  EXPECT_EQ(gMapState.events[0].Sprite, &scene.eventSprites[0]);
  EXPECT_EQ(gMapState.events[0].X, 6) << "the events were set up again";
  EXPECT_EQ(gPlayer.X, 4);
  // Another map frees the sounds that do not play.
  EXPECT_FALSE(sound_test::SoundStage::Valid(loaded));
  EXPECT_EQ(gSoundManager.handleMaps[0][0], 0);
  gSoundManager = SoundManager();
  sound_test::StopLibrarySound();

  // Entry 1 of the map list names no file: the game ends, the player stays.
  gSystemState.transferPending = 1;
  gSystemState.transferTarget = {1, 10, 10, 0};
  scene.ApplyMapTransfer();
  EXPECT_EQ(gSystemState.SceneMode, -1);
  EXPECT_EQ(gPlayer.X, 4);
}

}  // namespace
