// The tile drawer of the map being played: it keeps the tileset's images
// loaded through the image cache and the draw kind of every chip, and draws
// one frame's tiles in three passes around the characters: the lower parts
// (mode 0), one tile row at a time between the characters (mode 1) and the
// upper parts (mode 2). A per-cell table of the highest layer drawn lets each
// pass resume where the one before stopped. It also answers how an autotile
// is drawn. One lives in the scene root; the map scene replaces it with a
// fresh one when the map's sprites are rebuilt. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/map/MapState.h"

// The drawn-layer table covers 200 x 200 screen cells.
constexpr int kTileTableSide = 200;

class MapRenderer {
 public:
  // Draws the tiles of the map; loads its tileset's images at once.
  explicit MapRenderer(MapState& map);
  ~MapRenderer();
  MapRenderer(const MapRenderer&) = default;
  MapRenderer(MapRenderer&&) = default;
  MapRenderer& operator=(const MapRenderer&) = default;
  MapRenderer& operator=(MapRenderer&&) = default;

  // The tileset's images loaded again and every chip's draw kind recomputed.
  void RefreshRendererTileset();
  // Loads the base and autotile images the map state names, reporting images
  // of the wrong size, and grows the tile flags to cover the base image. In
  // the screen state's map-setting mode 1 it loads the map-setting images too.
  void LoadTilesetImages();
  // One pass: mode 0 the lower parts, 1 tile row `row` of the screen's rows
  // between the characters, 2 the upper parts. Allocates nothing once the
  // images are loaded.
  void DrawTileLayers(uint8_t mode, int32_t row);
  // The autotile query command at half-tile (x, y) of the layer: kind 0 the
  // pattern digits, 1 the frame, 2 the frame count, 3 the cell drawn for the
  // quarter, 4 the animation cycle, 5 the value back.
  int32_t QueryTileChip(int32_t kind, int32_t value, int32_t x, int32_t y, int32_t layer,
                        int32_t quarterFlag) const;

  MapState* map;
  std::string baseImageName;
  std::array<std::string, kAutotileImageCount> autotileImageNames;
  // Image cache entries; -1 none.
  int32_t baseImage = -1;
  std::array<int32_t, kAutotileImageCount> autotileImages;
  // Animation frames side by side in each autotile image.
  std::array<int32_t, kAutotileImageCount> autotileFrameCounts{};
  // Per chip: 0 lower pass, 1 row pass, 2 upper pass.
  std::vector<uint8_t> drawKinds;
  std::array<uint8_t, kAutotileImageCount> autotileLoaded{};
  // A map-setting image: drawn, one of its patterns (side by side in the
  // image) at a time, in place of the cells of its value group (tile id /
  // 100000), moved by its offsets in pixels.
  struct SettingImage {
    int32_t entry = -1;  // image cache entry; -1 none
    int32_t xOffset = 0;
    int32_t yOffset = 0;
    int32_t patterns = 1;
    int32_t framesPerPattern = 1;
    int32_t width = 0;  // of the whole image
    int32_t height = 0;
  };
  // By value group; empty unless the last load was in map-setting mode 1.
  std::vector<SettingImage> settingImages;
  // The map's frame counter / 20, taken at each pass.
  int32_t animationCounter = 0;
  // Per screen cell, (row + 2) x 200 + column + 1: the highest layer drawn
  // in this frame, -1 none.
  std::vector<int32_t> drawnLayers;
  // The map pixel at the screen's top-left; the frame sets it from the scroll
  // (FollowMapScroll) before the lower pass moves it by the shake.
  int32_t originX = 0;
  int32_t originY = 0;
};

// A negative tile id ends the program with status 1 after its report. Tests
// put their own end in place of the process exit (null brings it back); the
// pass draws nothing more when the hook returns.
void SetTileErrorExitHook(std::function<void(int status)> hook);
