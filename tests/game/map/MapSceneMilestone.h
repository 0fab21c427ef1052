// The milestone game and its scripted run, shared by the recording run and the
// run through the library's front end: the fixture game written and read by
// the real loaders, then completed with its tileset, images and panorama
// entry; the player placed by a transfer to half-tile (10, 10), standing two
// frames and then holding right. Each run logs the same chosen frames.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/presentation/ImageCache.h"
#include "tests/doubles/RecordingGraphics.h"
#include "tests/fixtures/CodecImageWriters.h"
#include "tests/fixtures/DataFileWriter.h"
#include "tests/fixtures/MapWriter.h"
#include "tests/fixtures/TileSetWriter.h"
#include "tests/support/InterpreterHarness.h"

namespace milestone {

constexpr int kTile = 32;
constexpr int kMapWidth = 20;
constexpr int kMapHeight = 15;
// The cell left empty on every layer, where the panorama shows.
constexpr int kHoleX = 5;
constexpr int kHoleY = 3;
// The row of autotile 2.
constexpr int kWaterRow = 12;
constexpr int kBaseChips = 16;
constexpr int kWalkStart = 2;
constexpr int kFrames = 48;
// Frames whose whole draw log is kept.
inline const std::vector<int> kLoggedFrames = {0, 13, 24};

inline uint32_t BaseChipColour(int chip) {
  return 0xFF000000u | (uint32_t(chip * 15 + 20) << 16) | (uint32_t(200 - chip * 10) << 8) |
         uint32_t(chip * 7 + 40);
}
inline uint32_t WaterColour(int frame) {
  const uint32_t colours[] = {0xFF1040C0u, 0xFF2060D0u, 0xFF3080E0u};
  return colours[frame % 3];
}
inline uint32_t HeroColour(int column, int row) {
  return 0xFF000000u | (uint32_t(column * 40 + 10) << 16) | (uint32_t(row * 50 + 20) << 8) | 200u;
}
constexpr uint32_t kSkyColour = 0xFF506070u;

// The base chip a map cell shows on layer 0; -1 the hole, -2 the water.
inline int CellChip(int x, int y) {
  if (x == kHoleX && y == kHoleY) return -1;
  if (y == kWaterRow) return -2;
  return (x + y) % kBaseChips;
}

// An opaque RGB image whose pixel colours come from colourAt(x, y).
template <typename ColourAt>
std::vector<uint8_t> WriteImage(int width, int height, ColourAt colourAt) {
  codec_fixtures::PngSpec spec;
  spec.width = static_cast<uint32_t>(width);
  spec.height = static_cast<uint32_t>(height);
  spec.colorType = 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t colour = colourAt(x, y);
      spec.samples.push_back(static_cast<uint16_t>((colour >> 16) & 0xFF));
      spec.samples.push_back(static_cast<uint16_t>((colour >> 8) & 0xFF));
      spec.samples.push_back(static_cast<uint16_t>(colour & 0xFF));
    }
  }
  return codec_fixtures::WritePng(spec);
}

inline MapContent Map() {
  MapContent map;
  map.width = kMapWidth;
  map.height = kMapHeight;
  map.tiles.assign(static_cast<size_t>(3 * kMapWidth * kMapHeight), kEmptyTile);
  for (int x = 0; x < kMapWidth; ++x) {
    for (int y = 0; y < kMapHeight; ++y) {
      const int chip = CellChip(x, y);
      int32_t tile = chip >= 0 ? chip : kEmptyTile;
      if (chip == -2) tile = 2 * kEmptyTile;
      map.tiles[static_cast<size_t>(x * kMapHeight + y)] = tile;
    }
  }
  EventContent sign;
  sign.id = 1;
  sign.name = "Sign";
  sign.x = 18;
  sign.y = 13;
  map.events = {sign};
  return map;
}

}  // namespace milestone

struct MilestoneResult {
  std::vector<std::vector<std::string>> frameLogs;
  std::string folder;
  // The handle name of the player's standing cell facing down.
  std::string playerCell;
  int direction = 0;
  // From the first walking frame on.
  std::vector<int> screenX;
  std::vector<int> patterns;
  std::vector<int> patternRuns;

  // The kept frames, the game folder written as "<game>/".
  std::string Text() const {
    std::string text;
    for (size_t i = 0; i < frameLogs.size(); ++i) {
      text += "# frame " + std::to_string(milestone::kLoggedFrames[i]) + "\n";
      for (std::string line : frameLogs[i]) {
        for (size_t at = line.find(folder); !folder.empty() && at != std::string::npos;
             at = line.find(folder)) {
          line.replace(at, folder.size(), "<game>/");
        }
        text += line + "\n";
      }
    }
    return text;
  }
};

class MilestoneRun {
 public:
  explicit MilestoneRun(const std::string& folder) : harness_(folder, Options()), folder_(folder) {
    using namespace milestone;
    // Entries of an earlier run hold handles of another port.
    gImageCache = ImageCache();
    if (!harness_.loaded) return;
    const std::string data = DataFolder;
    bool ok = WriteFixtureBytes(data + "MapChip/Base.png",
                                WriteImage(8 * kTile, 2 * kTile, [](int x, int y) {
                                  return BaseChipColour((y / kTile) * 8 + x / kTile);
                                }));
    ok = WriteFixtureBytes(data + "MapChip/Water.png",
                           WriteImage(3 * kTile, 5 * kTile,
                                      [](int x, int) { return WaterColour(x / kTile); })) &&
         ok;
    ok = WriteFixtureBytes(data + "CharaChip/Hero.png",
                           WriteImage(6 * kTile, 4 * 48, [](int x, int y) {
                             return HeroColour(x / kTile, y / 48);
                           })) &&
         ok;
    ok = WriteFixtureBytes(data + "Picture/Sky.png",
                           WriteImage(640, 480, [](int, int) { return kSkyColour; })) &&
         ok;
    TileSetFileContent tilesets;
    TileSetContent tileset;
    tileset.name = "Milestone Tiles";
    // Autotile 2 is the first after the base image.
    tileset.imageNames = {"MapChip/Base.png", "MapChip/Water.png"};
    tileset.tags.assign(32 + kBaseChips, 0);
    tileset.flags.assign(32 + kBaseChips, 0);
    tilesets.sets = {tileset};
    ok = WriteFixtureBytes(data + "BasicData/TileSetData.dat", WriteTileSetFile(tilesets)) && ok;
    ok = ok && gMapState.tileSetList.LoadTileSets() == 1;
    if (ok) gMapState.SetupMapEvents(0);
    loaded_ = ok && gMapState.mapId == 0;

    RuntimeSettings.TileSize = kTile;
    RuntimeSettings.WindowWidth = 640;
    RuntimeSettings.WindowHeight = 480;
    RuntimeSettings.ScreenScale = 1;
    RuntimeSettings.FramesPerTick = 1;
    SoftModeFlag = 1;
    // Panorama entry 0 of type 13: the sky, still, not following the map.
    DBType& type = gSystemDatabase.types.at(13);
    type.fieldCodes = {2000, 1000, 1001, 1002};
    type.entries.assign(1, DBEntry());
    type.entries[0].strings = {"Picture/Sky.png"};
    type.entries[0].numbers = {0, 0, 0};
    gScreenState.panoramaSettings = {0, 0, 0};
    // Shadow entries of type 9 name no image: no shadows.
    DBType& shadows = gSystemDatabase.types.at(9);
    shadows.fieldCodes = {2000};
    shadows.entries.assign(2, DBEntry());
    gPlayer.SetGraphic("CharaChip/Hero.png");
    gPlayer.PassThrough = 0;
    // The fixture's map list has no audio fields: its set-up reports them.
    ClearRecordedCalls();
  }
  ~MilestoneRun() {
    gImageCache = ImageCache();
    RuntimeSettings = saved_;
    SoftModeFlag = savedSoftMode_;
  }
  MilestoneRun(const MilestoneRun&) = delete;
  MilestoneRun& operator=(const MilestoneRun&) = delete;

  bool Loaded() const { return loaded_; }
  InterpreterHarness& Harness() { return harness_; }

  // Plays the frames on the port installed now, which records them.
  MilestoneResult Play(RecordingGraphics& port,
                       const std::function<void(int frame)>& afterFrame = nullptr) {
    using namespace milestone;
    MilestoneResult result;
    result.folder = DataFolder;
    harness_.UseMapScene();
    gSystemState.transferPending = 1;
    gSystemState.transferTarget = {0, 10, 10, 0};
    InputState right;
    right.direction8 = right.direction4 = 6;
    right.rightHeld = 1;
    for (int frame = kWalkStart; frame < kFrames; ++frame) harness_.input[frame] = right;
    MapScene& scene = harness_.scene.mapScene;
    int lastPattern = -1;
    for (int frame = 0; frame < kFrames; ++frame) {
      port.ClearLines();
      harness_.StepFrame();
      if (frame == 0) {
        const std::vector<int32_t>& cells = gImageCache.HandlesOf(scene.playerSprite.baseImage);
        if (cells.size() > 2) result.playerCell = port.NameOf(cells[2]);
      }
      if (std::find(kLoggedFrames.begin(), kLoggedFrames.end(), frame) != kLoggedFrames.end()) {
        result.frameLogs.push_back(port.lines);
      }
      if (afterFrame) afterFrame(frame);
      if (frame < kWalkStart) continue;
      result.direction = gPlayer.Direction;
      result.screenX.push_back(scene.playerSprite.screenX);
      if (gPlayer.Pattern != lastPattern) {
        result.patterns.push_back(gPlayer.Pattern);
        result.patternRuns.push_back(0);
        lastPattern = gPlayer.Pattern;
      }
      ++result.patternRuns.back();
    }
    return result;
  }

 private:
  static FixtureGameOptions Options() {
    FixtureGameOptions options = HarnessGameOptions();
    options.map = milestone::Map();
    return options;
  }

  InterpreterHarness harness_;
  std::string folder_;
  bool loaded_ = false;
  RuntimeSettingsBlock saved_ = RuntimeSettings;
  int savedSoftMode_ = SoftModeFlag;
};
