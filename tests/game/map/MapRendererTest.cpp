// The tile drawer: the autotile quarters and the query command against the
// independent vectors, the visible range, the three passes over stacked draw
// kinds, placement by scroll, shake, scale and zoom, the size reports and the
// fatal tile id, the mask switch, and a full screen drawn without allocating.
#include "game/map/MapRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "game/presentation/ImageCache.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/GameRecords.h"
#include "tests/doubles/RecordingGraphics.h"
#include "tests/game/map/AllocationCounter.h"
#include "tests/game/map/MapTestSupport.h"
#include "tests/game/presentation/ImageFolderSupport.h"

namespace {

constexpr int32_t kEmpty = 100000;

// The port of the counted frame: draws are counted, not written down.
class CountingGraphics : public RecordingGraphics {
 public:
  int draws = 0;
  int DrawGraphAt(int, int, int, int) override { return Count(); }
  int DrawGraphStretched(int, int, int, int, int, int) override { return Count(); }
  int DrawGraphStretchedF(float, float, float, float, int, int) override { return Count(); }
  int SetBlendMode(int, int) override { return 0; }
  int SetMaskLayerEnabled(int) override { return 0; }

 private:
  int Count() {
    ++draws;
    return 0;
  }
};

class MapRendererTest : public MapTestBase {
 protected:
  void SetUp() override {
    MapTestBase::SetUp();
    ResetScreenAndRecords();
    SetTileErrorExitHook([this](int status) { exits_.push_back(status); });
    state_.tileFlags.assign(56, 0);
  }
  void TearDown() override {
    SetTileErrorExitHook(nullptr);
    ResetScreenAndRecords();
    MapTestBase::TearDown();
  }

  // A 640 x 480 window at scale 1, fresh presentation records, no mask.
  static void ResetScreenAndRecords() {
    RuntimeSettings.WindowWidth = 640;
    RuntimeSettings.WindowHeight = 480;
    RuntimeSettings.ScreenScale = 1;
    gSystemState = SystemState();
    ShowReportsInPlay();
    gScreenState = ScreenState();
    gMaskScreen.active = 0;
  }

  // A map of w x h cells, every layer holding the id.
  void SetMap(int width, int height, int32_t id = kEmpty) {
    state_.map.header.width = width;
    state_.map.header.height = height;
    const std::vector<int32_t> column(height, id);
    state_.map.layers.assign(3, std::vector<std::vector<int32_t>>(width, column));
  }
  // A map of w x h cells holding the chip on layer 0 only.
  void SetLowerMap(int width, int height, int32_t chip) {
    SetMap(width, height);
    for (auto& column : state_.map.layers[0]) std::fill(column.begin(), column.end(), chip);
  }
  void SetZoom(int32_t zoom, int32_t centreX, int32_t centreY) {
    state_.zoom[kZoomCurrent] = zoom;
    state_.zoom[kZoomCentreX] = centreX;
    state_.zoom[kZoomCentreY] = centreY;
  }
  // The draws of one pass.
  std::vector<std::string> DrawPass(MapRenderer& renderer, uint8_t mode, int32_t row = 0) {
    graphics_.ClearLines();
    renderer.DrawTileLayers(mode, row);
    return Draws();
  }
  // 24 base chips of 32 pixels; chip k is handle k + 1 of its entry.
  void UseBase() {
    data_.WritePng("Base.png", 256, 96);
    state_.baseImageName = "Base.png";
  }
  // Autotile number 3 with three frames.
  void UseAutotile3() {
    data_.WritePng("Auto3.png", 96, 160);
    state_.autotileImageNames[1] = "Auto3.png";
  }
  std::string Chip(int chip) const {
    return graphics_.NameOf(gImageCache.HandlesOf(gImageCache.IndexOf("Base.png"))[chip + 1]);
  }
  std::string Cell(const std::string& image, int entry) const {
    return graphics_.NameOf(gImageCache.HandlesOf(gImageCache.IndexOf(image))[entry]);
  }
  std::vector<std::string> Draws() const {
    std::vector<std::string> draws;
    for (const std::string& line : graphics_.lines) {
      if (line.rfind("Draw", 0) == 0) draws.push_back(line);
    }
    return draws;
  }
  std::vector<std::string> Reports() const {
    std::vector<std::string> texts;
    for (const LoggedCall& call : LoggedCallsNamed("ShowErrorWindow")) texts.push_back(call.Text());
    return texts;
  }

  RecordingGraphics graphics_;
  ImageDataFolder data_;
  MapState state_;
  std::vector<int> exits_;
};

TEST_F(MapRendererTest, AutotileQuartersAndTheQueryFollowThePatternDigitsAndFrame) {
  SetMap(1, 1);
  state_.map.layers[0][0][0] = 301230;
  state_.frameCounter = 39;  // animation counter 1
  UseAutotile3();
  MapRenderer renderer(state_);
  graphics_.ClearLines();
  renderer.DrawTileLayers(0, 0);
  EXPECT_EQ(renderer.autotileFrameCounts[1], 3);
  EXPECT_EQ(Draws(), (std::vector<std::string>{
                         "DrawGraphAt(0,0," + Cell("Auto3.png", 15) + ",1)",
                         "DrawGraphAt(16,0," + Cell("Auto3.png", 28) + ",1)",
                         "DrawGraphAt(0,16," + Cell("Auto3.png", 45) + ",1)",
                         "DrawGraphAt(16,16," + Cell("Auto3.png", 10) + ",1)",
                     }));

  ASSERT_EQ(gSystemState.lastTileRenderer, &renderer);
  const MapRenderer& last = *gSystemState.lastTileRenderer;
  // Half-tile positions of the four quarters of cell (0, 0).
  const int quarters[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  const int cells[4] = {15, 28, 45, 10};
  const int digits[4] = {2, 3, 4, 1};
  for (int q = 0; q < 4; ++q) {
    EXPECT_EQ(last.QueryTileChip(3, 0, quarters[q][0], quarters[q][1], 0, 1), cells[q]) << q;
    EXPECT_EQ(last.QueryTileChip(0, 0, quarters[q][0], quarters[q][1], 0, 1), digits[q]) << q;
  }
  EXPECT_EQ(last.QueryTileChip(0, 0, 1, 1, 0, 0), 2341);
  EXPECT_EQ(last.QueryTileChip(3, 0, 1, 1, 0, 0), -1);
  EXPECT_EQ(last.QueryTileChip(1, 0, 0, 0, 0, 0), 2);
  EXPECT_EQ(last.QueryTileChip(2, 0, 0, 0, 0, 0), 3);
  EXPECT_EQ(last.QueryTileChip(4, 0, 0, 0, 0, 0), 60);
  EXPECT_EQ(last.QueryTileChip(5, 77, 0, 0, 0, 0), 77);
  EXPECT_EQ(last.QueryTileChip(9, 77, 0, 0, 0, 0), 9);
}

TEST_F(MapRendererTest, DigitsZeroAtTheLastOfThreeFramesTakeRowsZeroAndOne) {
  SetMap(1, 1);
  state_.map.layers[0][0][0] = 300000;
  state_.frameCounter = 40;  // frame 2
  UseAutotile3();
  MapRenderer renderer(state_);
  graphics_.ClearLines();
  renderer.DrawTileLayers(0, 0);
  // Rows 0, 0, 1, 1 and columns 4, 5, 4, 5 of six cells a row.
  EXPECT_EQ(Draws(), (std::vector<std::string>{
                         "DrawGraphAt(0,0," + Cell("Auto3.png", 5) + ",1)",
                         "DrawGraphAt(16,0," + Cell("Auto3.png", 6) + ",1)",
                         "DrawGraphAt(0,16," + Cell("Auto3.png", 11) + ",1)",
                         "DrawGraphAt(16,16," + Cell("Auto3.png", 12) + ",1)",
                     }));
}

// In the screen state's map-setting mode 1 a registered image takes the place
// of its value group's cells: one of its patterns, chosen by the frame
// counter, moved by the slot's offsets. Mode 0 neither loads nor draws it.
TEST_F(MapRendererTest, MapSettingImagesTakeTheirValueGroupsPlaceInMode1) {
  SetMap(1, 1);
  state_.map.layers[0][0][0] = 401234;  // value group 4
  data_.WritePng("a.png", 128, 48);     // four patterns of 32 x 48
  gScreenState.tileNames = {"", "", "", "", "a.png"};
  gScreenState.tileLists = {std::vector<int32_t>{0, 0, 0, 0, 0}, {0, 0, 0, 0, -16},
                            {0, 0, 0, 0, 4}};
  gScreenState.tileListsB[0] = {0, 0, 0, 0, 8};
  state_.frameCounter = 20;  // pattern 20 / 8 mod 4 = 2

  MapRenderer plain(state_);
  EXPECT_TRUE(DrawPass(plain, 0).empty());
  EXPECT_EQ(gImageCache.IndexOf("a.png"), -1);

  gScreenState.tileValue = 1;
  MapRenderer setting(state_);
  ASSERT_EQ(gImageCache.HandlesOf(gImageCache.IndexOf("a.png")).size(), 5u);
  EXPECT_EQ(DrawPass(setting, 0),
            std::vector<std::string>{"DrawGraphAt(0,-16," + Cell("a.png", 3) + ",1)"});
  state_.frameCounter = 33;  // 4 mod 4: the first pattern
  EXPECT_EQ(DrawPass(setting, 0),
            std::vector<std::string>{"DrawGraphAt(0,-16," + Cell("a.png", 1) + ",1)"});
  // Scaled, the rectangle is one pattern's.
  RuntimeSettings.ScreenScale = 2;
  gSystemState.tileWindow[0] = -99999;
  EXPECT_EQ(DrawPass(setting, 0),
            std::vector<std::string>{"DrawGraphStretched(0,-32,64,64," + Cell("a.png", 1) + ",1)"});
}

TEST_F(MapRendererTest, TheVisibleRangeIsComputedOnceAndKeptInTheTileWindow) {
  struct Case {
    int windowWidth, windowHeight, scale, tile;
    int endX, endY;
  };
  const Case cases[] = {{640, 480, 1, 32, 21, 16}, {640, 480, 2, 16, 22, 17}};
  SetMap(1, 1);
  for (const Case& c : cases) {
    RuntimeSettings.WindowWidth = c.windowWidth;
    RuntimeSettings.WindowHeight = c.windowHeight;
    RuntimeSettings.ScreenScale = c.scale;
    RuntimeSettings.TileSize = c.tile;
    gSystemState.tileWindow[0] = -99999;
    MapRenderer renderer(state_);
    renderer.DrawTileLayers(0, 0);
    EXPECT_EQ(gSystemState.tileWindow,
              (std::array<int32_t, 6>{-1, -1, c.endX, c.endY, 1, 2}))
        << c.tile;
    // The later passes of the frame take the stored range.
    RuntimeSettings.WindowHeight = 4000;
    renderer.DrawTileLayers(2, 0);
    EXPECT_EQ(gSystemState.tileWindow[3], c.endY);
  }
}

TEST_F(MapRendererTest, EachPassDrawsItsKindsAndResumesAboveTheLayerDrawn) {
  UseBase();
  state_.tileFlags[32 + 1] = 0x100;  // chip 1: row pass
  state_.tileFlags[32 + 2] = 0x10;   // chip 2: upper pass
  SetMap(2, 1);
  // Cell (0, 0): kinds 0, 1, 2 upward. Cell (1, 0): a kind-1 chip under a kind-0 chip.
  state_.map.layers[0][0][0] = 0;
  state_.map.layers[1][0][0] = 1;
  state_.map.layers[2][0][0] = 2;
  state_.map.layers[0][1][0] = 1;
  state_.map.layers[1][1][0] = 0;
  MapRenderer renderer(state_);
  graphics_.ClearLines();

  renderer.DrawTileLayers(0, 0);
  EXPECT_EQ(graphics_.Text(), "SetBlendMode(0,255)\nDrawGraphAt(0,0," + Chip(0) + ",1)\n");
  EXPECT_EQ(DrawPass(renderer, 1), (std::vector<std::string>{
                                       "DrawGraphAt(0,0," + Chip(1) + ",1)",
                                       "DrawGraphAt(32,0," + Chip(1) + ",1)",
                                       "DrawGraphAt(32,0," + Chip(0) + ",1)",
                                   }));
  EXPECT_EQ(DrawPass(renderer, 2),
            std::vector<std::string>{"DrawGraphAt(0,0," + Chip(2) + ",1)"});
  EXPECT_EQ(renderer.drawnLayers[2 * 200 + 1], 2);
  EXPECT_EQ(renderer.drawnLayers[2 * 200 + 2], 1);
}

TEST_F(MapRendererTest, ScrollAndShakeMoveTheOriginAndTheTopRowOutsideTheMapIsSkipped) {
  UseBase();
  SetMap(4, 2);
  state_.map.layers[0][2][1] = 3;
  state_.shakeOffsetX = 3;
  MapRenderer renderer(state_);
  renderer.originX = 40;
  renderer.originY = -8;  // wraps to 56 on a map 64 pixels high
  graphics_.ClearLines();
  renderer.DrawTileLayers(0, 0);
  EXPECT_EQ(renderer.originX, 37);
  EXPECT_EQ(renderer.originY, 56);
  EXPECT_EQ(Draws(), std::vector<std::string>{"DrawGraphAt(27,-24," + Chip(3) + ",1)"});

  // Scrolled to the top: row -1 lies above the map unless the map loops.
  state_.shakeOffsetX = 0;
  state_.map.layers[0][0][1] = 4;
  state_.map.layers[0][2][1] = kEmpty;
  for (uint8_t loop : {0, 1}) {
    state_.loopY = loop;
    renderer.originX = 0;
    renderer.originY = 0;
    graphics_.ClearLines();
    renderer.DrawTileLayers(0, 0);
    // Map row 1 shows at screen row 1, and looping also at -1, 3, 5 ... 15.
    std::vector<std::string> expected;
    for (int row = -1; row < 16; row += 2) {
      if (loop == 1 || row == 1) {
        expected.push_back("DrawGraphAt(0," + std::to_string(row * 32) + "," + Chip(4) + ",1)");
      }
    }
    EXPECT_EQ(Draws(), expected) << int(loop);
  }
}

TEST_F(MapRendererTest, ZoomAndScaleStretchAboutTheZoomCentre) {
  UseBase();
  SetLowerMap(1, 1, 5);
  SetZoom(200, 160, 120);
  MapRenderer renderer(state_);
  EXPECT_EQ(DrawPass(renderer, 0),
            std::vector<std::string>{"DrawGraphStretched(-160,-120,-96,-56," + Chip(5) + ",1)"});

  // The tile layer value 1 draws in floats with the bottom lowered.
  gScreenState.tileLayerValue = 1;
  EXPECT_EQ(DrawPass(renderer, 0),
            std::vector<std::string>{"DrawGraphStretchedF(-160,-120,-96,-55," + Chip(5) + ",1)"});
  // ... but not unscaled at zoom 100.
  state_.zoom[kZoomCurrent] = 100;
  EXPECT_EQ(DrawPass(renderer, 0),
            std::vector<std::string>{"DrawGraphAt(0,0," + Chip(5) + ",1)"});
  gScreenState.tileLayerValue = 0;

  // Scale 2 at zoom 100 only doubles the rectangle.
  RuntimeSettings.ScreenScale = 2;
  EXPECT_EQ(DrawPass(renderer, 0),
            std::vector<std::string>{"DrawGraphStretched(0,0,64,64," + Chip(5) + ",1)"});

  // Zoom 0 or less draws nothing.
  state_.zoom[kZoomCurrent] = 0;
  graphics_.ClearLines();
  renderer.DrawTileLayers(0, 0);
  EXPECT_TRUE(graphics_.lines.empty());
}

TEST_F(MapRendererTest, AtHalfZoomTheTilesShrinkTowardTheCentreAndTheEdgesStayEmpty) {
  UseBase();
  SetLowerMap(40, 30, 0);
  SetZoom(50, 320, 240);
  MapRenderer renderer(state_);
  int left = 1 << 20, top = 1 << 20, right = -(1 << 20), bottom = -(1 << 20);
  const std::vector<std::string> draws = DrawPass(renderer, 0);
  for (const std::string& draw : draws) {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(std::sscanf(draw.c_str(), "DrawGraphStretched(%d,%d,%d,%d,", &x1, &y1, &x2, &y2), 4)
        << draw;
    left = std::min(left, x1);
    top = std::min(top, y1);
    right = std::max(right, x2);
    bottom = std::max(bottom, y2);
  }
  // Columns 0 to 20 and rows 0 to 15 of the unzoomed range.
  EXPECT_EQ(draws.size(), 21u * 16u);
  EXPECT_EQ((std::array<int, 4>{left, top, right, bottom}),
            (std::array<int, 4>{160, 120, 496, 376}));
}

TEST_F(MapRendererTest, TilesetImagesOfTheWrongSizeAreReportedAndTheFlagsGrow) {
  data_.WritePng("Narrow.png", 200, 96);
  data_.WritePng("Small.png", 16, 16);
  state_.baseImageName = "Narrow.png";
  state_.autotileImageNames[0] = "Small.png";
  state_.autotileImageNames[2] = "Gone.png";
  state_.tileFlags.assign(40, 0x100);
  MapRenderer renderer(state_);
  const std::string message = "このままでは強制終了の可能性があります。";
  const std::string third = "「タイルセット設定」で適切なタイル用ファイルを選択してください";
  const std::vector<std::string> reports = Reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0], "ShowErrorWindow(1,基本タイルセットの横サイズが256ピクセルになっていません！ => "
                        "横200ピクセル," + message + "," + third + ")");
  EXPECT_EQ(reports[1], "ShowErrorWindow(1,オートタイル「Small.png」が既定値より小さいサイズです！ => "
                        "横16 x 縦16ピクセル(既定 32 x 160)," + message + "," + third + ")");
  EXPECT_EQ(reports[2].rfind("ShowErrorWindow(1,■LoadGraphic error:", 0), 0u);
  // 32 + 8 x 3 rows, the new flags 0.
  ASSERT_EQ(state_.tileFlags.size(), 56u);
  EXPECT_EQ(state_.tileFlags[39], 0x100);
  EXPECT_EQ(state_.tileFlags[40], 0);
  ASSERT_EQ(renderer.drawKinds.size(), 56u);
  EXPECT_EQ(renderer.drawKinds[39], 1);
  EXPECT_EQ(renderer.drawKinds[40], 0);
  EXPECT_EQ(renderer.autotileLoaded[0], 1);
  EXPECT_EQ(renderer.autotileFrameCounts[0], 0);
  EXPECT_EQ(renderer.autotileLoaded[2], 0);
  EXPECT_EQ(renderer.autotileImages[2], -1);
}

TEST_F(MapRendererTest, ChipsWithoutACellOrADrawKindAreNotDrawn) {
  // Twice as wide as a base image should be: 16 cells a row, while the
  // flags cover 8 chips a row.
  data_.WritePng("Wide.png", 512, 32);
  state_.baseImageName = "Wide.png";
  state_.tileFlags.assign(32, 0);
  SetMap(3, 1);
  state_.map.layers[0][0][0] = 5;
  state_.map.layers[0][1][0] = 10;  // a cell, but no draw kind
  state_.map.layers[0][2][0] = 16;  // no cell
  state_.map.layers[1][2][0] = 3300000;  // autotile 33
  MapRenderer renderer(state_);
  ASSERT_EQ(renderer.drawKinds.size(), 40u);
  EXPECT_EQ(DrawPass(renderer, 0),
            std::vector<std::string>{"DrawGraphAt(0,0," + Cell("Wide.png", 6) + ",1)"});
}

TEST_F(MapRendererTest, ANegativeTileIdIsReportedAndEndsTheProgram) {
  UseBase();
  SetMap(2, 2, 0);
  state_.map.layers[1][1][0] = -5;
  MapRenderer renderer(state_);
  graphics_.ClearLines();
  renderer.DrawTileLayers(0, 0);
  EXPECT_EQ(Reports(), std::vector<std::string>{
                           "ShowErrorWindow(1,【エラー】,存在しないタイル番号でマップを表示しています、"
                           "指定箇所を今使用中のチップで上書きしてください,　=>　タイルID -5 "
                           "　座標(レイヤー2 X:1 Y:0))"});
  EXPECT_EQ(exits_, std::vector<int>{1});
  // Nothing is drawn after the report.
  EXPECT_EQ(Draws().back(), "DrawGraphAt(32,0," + Chip(0) + ",1)");
}

TEST_F(MapRendererTest, TheMaskFollowsTheTileMaskSettingAndANewBaseImageIsLoaded) {
  SetMap(1, 1);
  MapRenderer renderer(state_);
  const std::pair<int32_t, std::string> settings[] = {
      {1, "SetMaskLayerEnabled(1)\n"}, {0, "SetMaskLayerEnabled(0)\n"},
      {-1, "SetMaskLayerEnabled(0)\n"}, {5, ""}};
  gMaskScreen.active = 1;
  for (const auto& [setting, line] : settings) {
    gScreenState.TileMaskSetting = setting;
    graphics_.ClearLines();
    renderer.DrawTileLayers(2, 0);
    EXPECT_EQ(graphics_.Text(), line + "SetBlendMode(0,255)\n") << setting;
  }
  gMaskScreen.active = 0;
  gScreenState.TileMaskSetting = 1;
  UseBase();
  graphics_.ClearLines();
  renderer.DrawTileLayers(2, 0);
  EXPECT_EQ(renderer.baseImageName, "Base.png");
  EXPECT_EQ(gImageCache.IndexOf("Base.png"), renderer.baseImage);
  EXPECT_EQ(graphics_.lines.front().rfind("CreateGraphFromMemImage(", 0), 0u);
  EXPECT_EQ(graphics_.lines.back(), "SetBlendMode(0,255)");
}

TEST_F(MapRendererTest, AfterTheFirstFrameAFullScreenOfThreeAutotileLayersAllocatesNothing) {
  data_.WritePng("A2.png", 96, 160);
  data_.WritePng("A3.png", 128, 160);
  data_.WritePng("A4.png", 32, 160);
  state_.autotileImageNames[0] = "A2.png";
  state_.autotileImageNames[1] = "A3.png";
  state_.autotileImageNames[2] = "A4.png";
  state_.tileFlags[2] = 0x100;  // autotile 3: row pass
  state_.tileFlags[3] = 0x10;   // autotile 4: upper pass
  SetMap(20, 15);
  for (int x = 0; x < 20; ++x) {
    for (int y = 0; y < 15; ++y) {
      state_.map.layers[0][x][y] = 201234;
      state_.map.layers[1][x][y] = 304321;
      state_.map.layers[2][x][y] = 400000 + (x + y) % 5;
    }
  }
  state_.loopX = 1;
  state_.loopY = 1;
  CountingGraphics counting;
  MapRenderer renderer(state_);
  auto frame = [&] {
    renderer.originX = 16;
    renderer.originY = 8;
    state_.frameCounter += 20;
    gSystemState.tileWindow[0] = -99999;
    renderer.DrawTileLayers(0, 0);
    for (int row = -1; row < gSystemState.tileWindow[3]; ++row) renderer.DrawTileLayers(1, row);
    renderer.DrawTileLayers(2, 0);
  };
  frame();
  counting.draws = 0;
  StartCountingAllocations();
  frame();
  EXPECT_EQ(StopCountingAllocations(), 0);
  // 22 columns x 17 rows x 3 layers x 4 quarters.
  EXPECT_EQ(counting.draws, 22 * 17 * 3 * 4);
}

}  // namespace
