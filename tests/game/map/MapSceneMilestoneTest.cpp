// The first visible milestone: a small game read by the real loaders (flat
// colour base chips, a three-frame autotile, a panorama seen through an empty
// cell, a 20 x 15 map, a 6 x 4-cell character chip) played by the one-frame
// harness with the map scene's duties, the player walking right on scripted
// input. The draw log of chosen frames is compared with the stored one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Graphics/GraphicsScreen.h"
#include "Graphics/SoftImage.h"
#include "Image/BaseImageOps.h"
#include "Image/ImageSavers.h"
#include "Window/Window.h"
#include "Window/WindowMode.h"
#include "tests/fixtures/CodecImageWriters.h"
#include "tests/fixtures/MapWriter.h"
#include "tests/fixtures/TileSetWriter.h"
#include "tests/game/map/MapSceneMilestone.h"
#include "tests/game/map/MilestoneFrontEnd.h"
#include "tests/support/InterpreterHarness.h"
#include "tests/support/GraphicsTestSupport.h"
#include "tests/support/PumpHook.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TeeGraphics.h"

namespace {

std::string StoredLogPath() {
  return (std::filesystem::path(MAP_TEST_SOURCE_DIR) / "MapSceneMilestone.log").string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(MapSceneMilestoneTest, TheRecordedFramesMatchTheStoredLogAndThePlayerWalks) {
  ScratchFolder folder("milestone");
  MilestoneRun run(folder.Path().string());
  ASSERT_TRUE(run.Loaded());
  RecordingGraphics port;
  const MilestoneResult result = run.Play(port);
  const std::string log = result.Text();
  if (std::getenv("RURAZ_WRITE_STORED_LOGS") != nullptr) {
    std::ofstream(StoredLogPath(), std::ios::binary) << log;
  }

  for (const LoggedCall& report : InterpreterHarness::Reports()) ADD_FAILURE() << report.Text();

  // Standing at half-tile (10, 10), facing down: cell 1 of row 0.
  const std::vector<std::string>& first = result.frameLogs.front();
  const std::string player = "DrawGraphAt(160,144," + result.playerCell + ",1)";
  const auto at = std::find(first.begin(), first.end(), player);
  ASSERT_NE(at, first.end()) << player;
  EXPECT_EQ(*std::prev(at), "SetBlendMode(1,254)");

  // Holding right: facing 6, 2 pixels a frame, patterns 1, 2, 1, 0 changing
  // every 11 frames.
  EXPECT_EQ(result.direction, 6);
  for (size_t i = 1; i < result.screenX.size(); ++i) {
    EXPECT_EQ(result.screenX[i] - result.screenX[i - 1], 2) << "frame " << i;
  }
  ASSERT_GE(result.patterns.size(), 4u);
  EXPECT_EQ(result.patterns[0], 1);
  EXPECT_EQ(result.patterns[1], 2);
  EXPECT_EQ(result.patterns[2], 1);
  EXPECT_EQ(result.patterns[3], 0);
  for (size_t i = 1; i + 1 < result.patternRuns.size(); ++i) {
    EXPECT_EQ(result.patternRuns[i], 11) << "run " << i;
  }

  EXPECT_EQ(log, ReadFile(StoredLogPath()));
}

// 32-bit alpha blend of the software renderer: (below x (256 - a) + source x a) / 256.
uint32_t AlphaBlend(uint32_t source, uint32_t below, int alpha) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t s = (source >> shift) & 0xFF;
    const uint32_t d = (below >> shift) & 0xFF;
    out |= ((d * static_cast<uint32_t>(256 - alpha) + s * static_cast<uint32_t>(alpha)) >> 8) << shift;
  }
  return out;
}

using MapSceneMilestoneFrontEndTest = MilestoneFrontEndTest;

TEST_F(MapSceneMilestoneFrontEndTest, TheFrontEndLogsTheStoredFramesAndShowsTheChipColours) {
  ScratchFolder folder("milestone-front-end");
  MilestoneRun run(folder.Path().string());
  ASSERT_TRUE(run.Loaded());
  ASSERT_TRUE(StartFrontEnd());
  using namespace milestone;
  std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> wrong;
  std::string saved;
  MilestoneResult result;
  {
    TeeGraphics tee(LibraryGraphicsPort());
    result = run.Play(tee, [&](int frame) {
      if (frame != 0) return;
      const int soft = CreateSoftImageXRGB8(640, 480);
      ASSERT_EQ(CaptureDrawTargetToSoftImage(0, 0, 640, 480, soft), 0);
      BASEIMAGE& image = LookupSoftImage(soft)->image;
      auto check = [&](const char* what, int x, int y, uint32_t expected) {
        const uint32_t pixel = GetBaseImagePixelARGB8(&image, x, y) & 0xFFFFFFu;
        if (pixel != (expected & 0xFFFFFFu)) wrong.push_back({what, {pixel, expected & 0xFFFFFFu}});
      };
      for (int x = 0; x < kMapWidth; ++x) {
        for (int y = 0; y < kMapHeight; ++y) {
          const int chip = CellChip(x, y);
          if (chip < 0 || (x == 5 && (y == 4 || y == 5))) continue;
          check("chip", x * kTile + 3, y * kTile + 29, BaseChipColour(chip));
        }
      }
      check("water", 8, kWaterRow * kTile + 8, WaterColour(0));
      check("panorama", kHoleX * kTile + 16, kHoleY * kTile + 16, AlphaBlend(kSkyColour, 0, 254));
      // The player's standing cell (column 1, row 0) over chip 9 at tile (5, 4).
      check("player", 170, 150, AlphaBlend(HeroColour(1, 0), BaseChipColour(9), 254));
      // Kept beside the test program for a look.
      saved = (std::filesystem::current_path() / "MapSceneMilestone.png").string();
      const std::u16string path(saved.begin(), saved.end());
      EXPECT_EQ(SaveBaseImageAsPNG(path.c_str(), &image, 6), 0);
      DeleteSoftImageHandle(soft);
    });
  }
  for (const auto& [what, pixels] : wrong) {
    ADD_FAILURE() << what << ": " << std::hex << pixels.first << " expected " << pixels.second;
  }
  EXPECT_TRUE(std::filesystem::exists(saved));
  EXPECT_EQ(result.Text(), ReadFile(StoredLogPath()));
}

}  // namespace
