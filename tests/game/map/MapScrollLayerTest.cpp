// Panorama and fog layers: loading by database entry and by file name with
// speeds on further lines, the reports, the scroll in eighths of a pixel with
// drift, map following and shake, the blends and the four wrapped pieces,
// unscaled and zoomed, read from the recording port.
#include "game/map/MapScrollLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/data/Database.h"
#include "game/interpreter/VariableStore.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/ScreenState.h"
#include "Window/WindowSettings.h"
#include "tests/doubles/RecordingGraphics.h"
#include "tests/game/map/MapTestSupport.h"
#include "tests/game/presentation/ImageFolderSupport.h"

namespace {

using Lines = std::vector<std::string>;

// Fixture for the scroll-layer tests. Each test starts on a 20 by 15 empty map with three images
// in the folder and type 13 filled in. Graphics calls are recorded into graphics_ and error
// windows into the call log.
class MapScrollLayerTest : public MapTestBase {
 protected:
  void SetUp() override {
    MapTestBase::SetUp();
    ResetRecords();
    // This must come after ResetRecords, which replaces gMapState with a fresh MapState and would
    // throw the map away.
    MakeEmptyMap(gMapState, 20, 15);
    // Sky matches the 640 by 480 window and Mist is larger. Small is half the window in each
    // direction, which is what triggers the size report in the by-name test.
    data_.WritePng("Sky.png", 640, 480);
    data_.WritePng("Mist.png", 800, 600);
    data_.WritePng("Small.png", 320, 240);
    UseLayerImages(4);
    ShowReportsInPlay();
  }
  // Resetting before the base teardown keeps the scale, frame step and renderer flag that single
  // tests change from leaking into later tests.
  void TearDown() override {
    ResetRecords();
    MapTestBase::TearDown();
  }

  // Restores the baseline that every expected pixel number here assumes: a 640 by 480 window at
  // scale 1 with one frame per tick. It also clears the system, screen and map state and empties
  // the database, so UseLayerImages must run again afterwards.
  static void ResetRecords() {
    RuntimeSettings.WindowWidth = 640;
    RuntimeSettings.WindowHeight = 480;
    RuntimeSettings.ScreenScale = 1;
    RuntimeSettings.FramesPerTick = 1;
    SoftModeFlag = 0;
    gSystemState = SystemState();
    ShowReportsInPlay();
    gScreenState = ScreenState();
    gMapState = MapState();
    gSystemDatabase = Database();
  }

  // Type 13 with `fields` fields: entry 0 "Sky.png" drifting (3, -2) with
  // divisor 2, entry 1 a missing file, entry 2 no file.
  static void UseLayerImages(int fields) {
    gSystemDatabase.kind = kSystemDBKind;
    // Resizing to 14 makes index 13 exist in the emptied database.
    gSystemDatabase.types.resize(14);
    DBType& type = gSystemDatabase.types[13];
    type.fieldCodes = {2000, 1000, 1001, 1002};
    // With three fields the last code is cut off. The first test then shows the divisor is left as
    // it was.
    type.fieldCodes.resize(static_cast<size_t>(fields));
    // assign replaces any entries from an earlier call rather than adding to them.
    type.entries.assign(3, DBEntry());
    type.entries[0].strings = {"Sky.png"};
    // Read back in the first test as speed x 3, speed y -2 and divisor 2.
    type.entries[0].numbers = {3, -2, 2};
    type.entries[1].strings = {"Gone.png"};
    type.entries[1].numbers = {1, 1, 1};
    type.entries[2].strings = {""};
    type.entries[2].numbers = {0, 0, 0};
  }

  // Collects the text of each logged ShowErrorWindow call. After ClearRecordedCalls the list
  // starts empty again, which the missing-image test uses to count afresh.
  static std::vector<std::string> Reports() {
    std::vector<std::string> texts;
    for (const LoggedCall& call : LoggedCallsNamed("ShowErrorWindow")) texts.push_back(call.Text());
    return texts;
  }
  // Clears the recorded lines first, so the returned copy holds only this one draw's calls. A draw
  // is also where a changed layer number is loaded, as the missing-image test shows.
  Lines Draw(MapScrollLayer& layer, bool fog) {
    graphics_.ClearLines();
    if (fog) {
      DrawFog(layer);
    } else {
      DrawPanorama(layer);
    }
    return graphics_.lines;
  }

  RecordingGraphics graphics_;
  ImageDataFolder data_;
};

TEST_F(MapScrollLayerTest, AChangeByNumberReadsTheEntryAndTakesOneScrollStep) {
  gScreenState.panoramaSettings[0] = 0;
  // The 7 is there to show that the entry's divisor overwrites an old value.
  gScreenState.panoramaValue = 7;
  MapScrollLayer layer;
  ChangePanoramaImage(layer);
  EXPECT_EQ(layer.number, 0);
  EXPECT_EQ(layer.image, gImageCache.IndexOf("Sky.png"));
  EXPECT_EQ(layer.width, 640);
  EXPECT_EQ(layer.height, 480);
  EXPECT_EQ(gScreenState.panoramaImage, "Sky.png");
  EXPECT_EQ(gScreenState.panoramaSettings[1], 3);
  EXPECT_EQ(gScreenState.panoramaSettings[2], -2);
  EXPECT_EQ(gScreenState.panoramaValue, 2);
  // The first step already moved it by its speeds.
  EXPECT_EQ(layer.offsetX, 3);
  // Offsets are in eighths of a pixel, wrapped into the image. Speed -2 from 0 gives -2, which
  // wraps by 480 * 8 = 3840 to 3838.
  EXPECT_EQ(layer.offsetY, 480 * 8 - 2);
  EXPECT_TRUE(Reports().empty());

  // Without a fourth field the divisor stays as it was.
  UseLayerImages(3);
  gScreenState.panoramaValue = 7;
  ChangePanoramaImage(layer);
  EXPECT_EQ(gScreenState.panoramaValue, 7);
}

TEST_F(MapScrollLayerTest, AMissingImageIsReportedOnceAndAnEmptyNameQuietly) {
  // Entry 1 names Gone.png, which was never written to the folder.
  gScreenState.fogSettings[0] = 1;
  gScreenState.fogImage = "old";
  MapScrollLayer layer;
  // The fresh layer's number differs from the chosen one, so this first draw tries the load and
  // draws nothing.
  EXPECT_TRUE(Draw(layer, true).empty());
  // The loader's own report comes first.
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[1], "ShowErrorWindow(1,フォグ画像1番に変更されましたが、画像がありません！,Gone.png,)");
  EXPECT_EQ(layer.number, 1);
  EXPECT_EQ(layer.image, -1);
  // A failed load leaves a 2 by 2 size rather than zero.
  EXPECT_EQ(layer.width, 2);
  EXPECT_EQ(layer.height, 2);
  EXPECT_EQ(gScreenState.fogImage, "");
  Draw(layer, true);
  EXPECT_EQ(Reports().size(), 2u) << "the same number does not try again";

  // Clearing the log means the next Reports() sees only what entry 2 produces.
  ClearRecordedCalls();
  // Entry 2 has an empty name: it loads nothing, yet takes the number and raises no report.
  gScreenState.fogSettings[0] = 2;
  EXPECT_TRUE(Draw(layer, true).empty());
  EXPECT_EQ(layer.number, 2);
  EXPECT_EQ(layer.width, 2);
  EXPECT_TRUE(Reports().empty());

  // Selecting -1 hides a shown layer at the next draw and forgets the name.
  gScreenState.panoramaSettings[0] = 0;
  MapScrollLayer panorama;
  EXPECT_FALSE(Draw(panorama, false).empty());
  gScreenState.panoramaSettings[0] = -1;
  EXPECT_TRUE(Draw(panorama, false).empty());
  EXPECT_EQ(panorama.number, -1);
  EXPECT_EQ(panorama.image, -1);
  EXPECT_EQ(gScreenState.panoramaImage, "");
}

TEST_F(MapScrollLayerTest, TextsByNameCarrySpeedsAndDivisorOnTheirLines) {
  struct Case {
    const char* what;
    std::string text;
    int32_t speedX, speedY, divisor;
    std::string fileName;
    int32_t number;
  };
  // Before each case: speeds 5 and 6, divisor 7, number 3.
  const std::vector<Case> cases = {
      {"four lines", "Mist.png\n16\n0\n5000", 16, 0, 999, "Mist.png", -2},
      {"carriage returns", "Mist.png\r\n16\r\n0\r\n5000", 16, 0, 999, "Mist.png", -2},
      {"two lines", "Mist.png\n16", 16, 6, 7, "Mist.png", -2},
      {"three lines", "Mist.png\n-4\n 9x", -4, 9, 7, "Mist.png", -2},
      {"the last line runs on", "Mist.png\n1\n2\n-12\n40", 1, 2, -12, "Mist.png", -2},
      {"no number", "Mist.png\nfast\n\n", 0, 0, 0, "Mist.png", -2},
      {"past int32", "Mist.png\n99999999999\n-99999999999\n-99999999999", 2147483647,
       -2147483647 - 1, -999, "Mist.png", -2},
      {"one line", "Mist.png", 5, 6, 7, "Mist.png", -2},
      {"empty first line", "\n16\n0\n1", 16, 0, 1, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // From the blend test, the five settings are number, speed x, speed y, fog kind and opacity.
    gScreenState.fogSettings = {3, 5, 6, 0, 255};
    gScreenState.fogValue = 7;
    gScreenState.fogImage = c.text;
    gSystemState.fogByName = 1;
    MapScrollLayer layer;
    // Starting at number 3 with offset and scroll at 40 lets a successful load be seen by its
    // reset to 0 and number -2.
    layer.number = 3;
    layer.offsetX = layer.scrollX = 40;
    ChangeFogImageByName(layer);
    EXPECT_EQ(gSystemState.fogByName, 0);
    EXPECT_EQ(gScreenState.fogSettings[1], c.speedX);
    EXPECT_EQ(gScreenState.fogSettings[2], c.speedY);
    EXPECT_EQ(gScreenState.fogValue, c.divisor);
    EXPECT_EQ(gScreenState.fogSettings[0], c.number);
    // -2 marks a layer loaded by name. With an empty first line the number becomes -1, the layer
    // keeps 3, and the speeds are still taken.
    if (c.number == -2) {
      EXPECT_EQ(gScreenState.fogImage, c.fileName);
      EXPECT_EQ(layer.number, -2);
      EXPECT_EQ(layer.image, gImageCache.IndexOf("Mist.png"));
      EXPECT_EQ(layer.width, 800);
      EXPECT_EQ(layer.offsetX, 0);
      EXPECT_EQ(layer.scrollX, 0);
    } else {
      EXPECT_EQ(layer.number, 3);
    }
  }
  EXPECT_TRUE(Reports().empty());
}

TEST_F(MapScrollLayerTest, ByNameAMissingFileAndASmallImageAreReported) {
  gScreenState.panoramaSettings[0] = 4;
  gScreenState.panoramaImage = "Gone.png\n1";
  MapScrollLayer layer;
  layer.number = 4;
  // A stale image index 9 shows that a failed load by name clears the image but keeps both
  // numbers.
  layer.image = 9;
  ChangePanoramaImageByName(layer);
  EXPECT_EQ(layer.image, -1);
  EXPECT_EQ(layer.number, 4);
  EXPECT_EQ(gScreenState.panoramaSettings[0], 4);

  gScreenState.panoramaImage = "Small.png";
  ChangePanoramaImageByName(layer);
  EXPECT_EQ(layer.number, -2);
  EXPECT_EQ(layer.width, 320);
  std::vector<std::string> reports = Reports();
  // Three reports: the loader's for Gone.png, the missing-file report, then the size report for
  // Small.png.
  ASSERT_EQ(reports.size(), 3u);
  reports.erase(reports.begin());  // the loader's
  EXPECT_EQ(
      reports,
      (std::vector<std::string>{
          "ShowErrorWindow(1,遠景画像が変更されましたが、以下の画像はありません！,Gone.png,)",
          "ShowErrorWindow(1,変更された遠景画像が、１画面以上のサイズになっていません！ > 横320 縦240 "
          "(必須 640x480以上),Small.png,"
          "このままでは正常に表示されません、画像のサイズを１画面分に増やしてください)"}));
  // Drawn all the same.
  EXPECT_FALSE(Draw(layer, false).empty());
}

TEST_F(MapScrollLayerTest, TheScrollDriftsFollowsTheMapByItsDivisorAndShakes) {
  struct Case {
    const char* what;
    bool fog;
    int32_t frameStep;
    int32_t speed;
    int32_t divisor;
    int32_t mapScroll;  // quarter pixels, after the first frame
    int32_t shake;
    int32_t perFrame;   // eighths the offset moves on the second frame
  };
  // A map scroll of 400 quarter pixels is 800 eighths. Divisor 1 moves the offset back by all 800,
  // divisor 2 by 400, and -2 forward by 400. The fog with speed 7 at step 2 moves 3, and speed 1
  // at step 2 moves 0.
  const std::vector<Case> cases = {
      {"fixed", false, 1, 3, 0, 400, 0, 3},
      {"divisor 1 moves with the map", false, 1, 0, 1, 400, 0, -800},
      {"divisor 2 at half", false, 1, 0, 2, 400, 0, -400},
      {"a negative divisor the other way", false, 1, 0, -2, 400, 0, 400},
      {"the panorama times the frame step", false, 2, 3, 0, 0, 0, 6},
      {"the fog divided by it", true, 2, 7, 0, 0, 0, 3},
      {"a fog speed under the step stays", true, 2, 1, 0, 0, 0, 0},
      {"the shake in eighths", false, 1, 0, 0, 0, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RuntimeSettings.FramesPerTick = c.frameStep;
    gMapState.scrollX = 0;
    gMapState.shakeOffsetX = 0;
    MapScrollLayer layer;
    layer.image = 0;
    layer.number = -2;
    layer.width = 640;
    layer.height = 480;
    layer.offsetX = layer.scrollX = 0;
    if (c.fog) {
      gScreenState.fogSettings = {-2, c.speed, 0, 0, 255};
      gScreenState.fogValue = c.divisor;
    } else {
      gScreenState.panoramaSettings = {-2, c.speed, 0};
      gScreenState.panoramaValue = c.divisor;
    }
    auto step = [&] { c.fog ? UpdateFogScroll(layer) : UpdatePanoramaScroll(layer); };
    // A layer whose image never loaded does not move.
    layer.image = -1;
    // With image -1 nothing moves.
    step();
    EXPECT_EQ(layer.offsetX, 0);
    layer.image = 0;
    // The first real step runs with map scroll and shake at 0, giving the baseline `before`.
    step();
    const int32_t before = layer.offsetX;
    // Scroll and shake change only before the second step, so the difference shows just their
    // effect plus one frame of speed.
    gMapState.scrollX = c.mapScroll;
    gMapState.shakeOffsetX = c.shake;
    step();
    const int32_t wd = 640 * 8;
    // The double modulo keeps negative moves inside the image. For example -800 from 0 gives 4320
    // when the width is 5120.
    EXPECT_EQ(layer.offsetX, ((before + c.perFrame) % wd + wd) % wd);
    EXPECT_GE(layer.offsetX, 0);
    EXPECT_LT(layer.offsetX, wd);
  }
}

TEST_F(MapScrollLayerTest, WritingTheNumberVariableChangesThePublishedLayerAtOnce) {
  // The loop publishes pointers to its own local layers. The destructor nulls both globals even if
  // an assertion ends the test early.
  struct Restore {
    ~Restore() { gPanoramaLayer = gFogLayer = nullptr; }
  } restore;
  for (const bool fog : {false, true}) {
    SCOPED_TRACE(fog ? "fog" : "panorama");
    MapScrollLayer layer;
    (fog ? gFogLayer : gPanoramaLayer) = &layer;
    // System variable 61 holds the fog number and 66 the panorama number.
    const int32_t index = fog ? 61 : 66;
    int32_t& speedX = fog ? gScreenState.fogSettings[1] : gScreenState.panoramaSettings[1];
    int32_t& speedY = fog ? gScreenState.fogSettings[2] : gScreenState.panoramaSettings[2];
    int32_t& divisor = fog ? gScreenState.fogValue : gScreenState.panoramaValue;
    auto scroll = [&] { fog ? UpdateFogScroll(layer) : UpdatePanoramaScroll(layer); };
    // A new number loads its image before any scroll update or draw.
    gVariables.SetSystemVariable(index, 0);
    EXPECT_EQ(layer.number, 0);
    EXPECT_EQ(layer.image, gImageCache.IndexOf("Sky.png"));
    EXPECT_EQ(layer.width, 640);
    EXPECT_EQ(layer.offsetX, 3);
    EXPECT_EQ(layer.offsetY, 480 * 8 - 2);
    // Scrolled on with other speeds, the same number starts it afresh from
    // the entry.
    speedX = 40;
    speedY = 40;
    divisor = 9;
    // With map scroll 0, four steps at speed 40 add 160 to the 3.
    for (int frame = 0; frame < 4; ++frame) scroll();
    ASSERT_EQ(layer.offsetX, 3 + 4 * 40);
    // Writing the same number again reloads the entry: the speeds and divisor go back to 3, -2 and
    // 2, and the offsets start over.
    gVariables.SetSystemVariable(index, 0);
    EXPECT_EQ(speedX, 3);
    EXPECT_EQ(speedY, -2);
    EXPECT_EQ(divisor, 2);
    EXPECT_EQ(layer.offsetX, 3);
    EXPECT_EQ(layer.offsetY, 480 * 8 - 2);
    EXPECT_EQ(gVariables.GetSystemVariable(index), 0);
    EXPECT_TRUE(Reports().empty());
  }
  // A store inside a snapshot changes only its own screen state.
  MapScrollLayer layer;
  gPanoramaLayer = &layer;
  ScreenState saved;
  VariableStore store;
  // Pointing the store at another ScreenState makes the write land there; the published layer
  // stays unloaded.
  store.screenState = &saved;
  store.SetSystemVariable(66, 0);
  EXPECT_EQ(saved.panoramaSettings[0], 0);
  EXPECT_EQ(layer.number, -1);
  EXPECT_EQ(layer.image, -1);
}

TEST_F(MapScrollLayerTest, AFarTransferNeverGivesOffsetsOutsideTheImage) {
  gScreenState.panoramaSettings = {-2, 0, 0};
  gScreenState.panoramaValue = 1;
  MapScrollLayer layer;
  layer.image = 0;
  layer.number = -2;
  layer.width = 640;
  layer.height = 480;
  // Divisor 1 makes the offset follow the map scroll in full, including at the int32 limits, and
  // every result must still lie inside the image.
  for (const int32_t scroll : {4000000, -4000000, 2147483647, -2147483647 - 1}) {
    SCOPED_TRACE(scroll);
    gMapState.scrollX = scroll;
    gMapState.scrollY = scroll;
    for (int frame = 0; frame < 3; ++frame) {
      UpdatePanoramaScroll(layer);
      EXPECT_GE(layer.offsetX, 0);
      EXPECT_LT(layer.offsetX, 640 * 8);
      EXPECT_GE(layer.offsetY, 0);
      EXPECT_LT(layer.offsetY, 480 * 8);
    }
  }
}

TEST_F(MapScrollLayerTest, BlendsFollowTheRendererAndTheFogKind) {
  struct Case {
    bool fog;
    int soft;
    int32_t kind;
    int32_t opacity;
    const char* blend;  // empty: no blend call
  };
  // Panorama blends depend only on the renderer flag, and flag 2 makes no blend call. In these
  // cases fog kind -3 acts as kind 0, kinds 3 and 9 both give mode 4, and opacities 300 and -5
  // come out as 255 and 0. Fog on flag 1 gives the same call as the panorama.
  const std::vector<Case> cases = {
      {false, 0, 0, 0, "SetBlendMode(0,255)"}, {false, 1, 0, 0, "SetBlendMode(1,254)"},
      {false, 2, 0, 0, ""},                    {true, 0, -3, 300, "SetBlendMode(1,255)"},
      {true, 1, 0, 255, "SetBlendMode(1,254)"}, {true, 0, 1, 90, "SetBlendMode(2,90)"},
      {true, 0, 2, -5, "SetBlendMode(3,0)"},    {true, 0, 3, 90, "SetBlendMode(4,90)"},
      {true, 0, 9, 90, "SetBlendMode(4,90)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fog ? "fog " : "panorama ") + std::to_string(c.soft) + " " +
                 std::to_string(c.kind));
    SoftModeFlag = c.soft;
    gScreenState.panoramaSettings = {0, 0, 0};
    gScreenState.fogSettings = {0, 0, 0, c.kind, c.opacity};
    MapScrollLayer layer;
    const Lines lines = Draw(layer, c.fog);
    ASSERT_FALSE(lines.empty());
    std::string first;
    // Keeps the first blend call made before the first draw call and stops there.
    for (const std::string& line : lines) {
      if (line.starts_with("SetBlendMode")) first = line;
      if (line.starts_with("SetBlendMode") || line.starts_with("DrawGraph")) break;
    }
    EXPECT_EQ(first, c.blend);
    const std::string draw = lines.back();
    // The value after the image handle is 1 for the fog and 0 for the panorama.
    EXPECT_TRUE(draw.ends_with(c.fog ? ",1,0,0)" : ",0,0,0)")) << draw;
  }
}

TEST_F(MapScrollLayerTest, FourPiecesWrapTheImageUnscaledOrStretchedByTheZoom) {
  gScreenState.panoramaSettings = {-2, 0, 0};
  gScreenState.panoramaImage = "Sky.png";
  // The by-name flag makes the first draw load Sky.png by name, so the layer holds a real image
  // handle.
  gSystemState.panoramaByName = 1;
  MapScrollLayer layer;
  Draw(layer, false);
  const std::string sky = graphics_.NameOf(gImageCache.HandlesOf(layer.image)[0]);
  ASSERT_EQ(sky, "graph1");

  // An offset of 5 eighths is no pixel when unscaled; pieces without area
  // are left out.
  layer.offsetX = 8 * 100 + 5;
  layer.offsetY = 5;
  EXPECT_EQ(Draw(layer, false), (Lines{
                                    "SetBlendMode(0,255)",
                                    "DrawGraphPart(100,0,0,0,540,480,graph1,0,0,0)",
                                    "DrawGraphPart(0,0,540,0,100,480,graph1,0,0,0)",
                                }));
  // 240 eighths is 30 pixels, so all four pieces have area: 450 and 30 high.
  layer.offsetY = 8 * 30;
  EXPECT_EQ(Draw(layer, false), (Lines{
                                    "SetBlendMode(0,255)",
                                    "DrawGraphPart(100,30,0,0,540,450,graph1,0,0,0)",
                                    "DrawGraphPart(0,0,540,450,100,30,graph1,0,0,0)",
                                    "DrawGraphPart(0,30,540,0,100,450,graph1,0,0,0)",
                                    "DrawGraphPart(100,0,0,450,540,30,graph1,0,0,0)",
                                }));
  layer.offsetY = 5;
  // Zoom 50 at scale 2 is 100 % as well.
  RuntimeSettings.ScreenScale = 2;
  RuntimeSettings.WindowWidth = 1280;
  RuntimeSettings.WindowHeight = 960;
  gMapState.zoom[kZoomCurrent] = 50;
  EXPECT_EQ(Draw(layer, false)[1], "DrawGraphPart(100,0,0,0,540,480,graph1,0,0,0)");

  // Zoom 200 about (0, 0) at scale 1: the part-pixel offset becomes a pixel.
  RuntimeSettings.ScreenScale = 1;
  RuntimeSettings.WindowWidth = 640;
  RuntimeSettings.WindowHeight = 480;
  gMapState.zoom[kZoomCurrent] = 200;
  gMapState.zoom[kZoomCentreX] = 0;
  gMapState.zoom[kZoomCentreY] = 0;
  const Lines zoomed = Draw(layer, false);
  EXPECT_EQ(layer.offsetX, 8 * 100 + 5) << "only offsets under a pixel are raised";
  EXPECT_EQ(layer.offsetY, 8);
  // The draw raised the offset to 8 eighths (1 pixel), so the pieces are 479 and 1 high. Each
  // piece is cut into its own handle and stretched to double size, for example 540 by 479 becomes
  // 200 to 1280 by 2 to 960. All four handles are deleted after the last draw.
  EXPECT_EQ(zoomed, (Lines{
                        "SetBlendMode(0,255)",
                        "DeriveGraphRegion(0,0,540,479,graph1) -> graph3",
                        "DrawGraphStretched(200,2,1280,960,graph3,0)",
                        "DeriveGraphRegion(540,479,100,1,graph1) -> graph4",
                        "DrawGraphStretched(0,0,200,2,graph4,0)",
                        "DeriveGraphRegion(540,0,100,479,graph1) -> graph5",
                        "DrawGraphStretched(0,2,200,960,graph5,0)",
                        "DeriveGraphRegion(0,479,540,1,graph1) -> graph6",
                        "DrawGraphStretched(200,0,1280,2,graph6,0)",
                        "DeleteGraphHandle(graph3)",
                        "DeleteGraphHandle(graph4)",
                        "DeleteGraphHandle(graph5)",
                        "DeleteGraphHandle(graph6)",
                    }));
  // The image and its one cell stay; the pieces are gone.
  EXPECT_EQ(graphics_.LiveGraphs(), 2);
}

}  // namespace
