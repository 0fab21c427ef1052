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

#include "tests/fixtures/CodecImageWriters.h"
#include "tests/fixtures/MapWriter.h"
#include "tests/fixtures/TileSetWriter.h"
#include "tests/game/map/MapSceneMilestone.h"
#include "tests/support/InterpreterHarness.h"
#include "tests/support/ScratchFolder.h"

namespace {

std::string StoredLogPath() {
  return (std::filesystem::path(__FILE__).parent_path() / "MapSceneMilestone.log").string();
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

}  // namespace
