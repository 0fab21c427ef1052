// The map scene of the scene root: the sprites of the player, its five
// followers and the map events, the tile drawer, the panorama and fog layers
// and the per-frame depth order. It draws the map part of a frame (panorama,
// the pictures behind the map, the tile passes with the characters sorted by
// depth between the tile rows, the fog) and carries out the transfer of the
// player to a position on this or another map. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/map/CharacterSprite.h"
#include "game/map/MapRenderer.h"
#include "game/map/MapScrollLayer.h"

// Draw entries: n >= 0 map event n; the player; followers 1 to 5 as
// kFirstFollowerEntry - 0 .. - 4; a tile row r as kTileRowEntry - r; the end.
constexpr int32_t kPlayerEntry = -10;
constexpr int32_t kFirstFollowerEntry = -11;
constexpr int32_t kLastFollowerEntry = -15;
constexpr int32_t kTileRowEntry = -1000;
// Every entry at or below this one is a tile row.
constexpr int32_t kHighestTileRowEntry = -20;
constexpr int32_t kEndEntry = -1;

// The depth order of one frame: three bands (0 pass-through characters;
// 1 ordinary characters and the tile rows; 2 top-priority characters), each a
// list of sub-rows of `unit` pixels, each sub-row a list of draw entries, and
// the iterator that walks them.
struct DrawOrderRows {
  std::array<std::vector<std::vector<int32_t>>, 3> bands;
  int32_t row = 0;
  int32_t entry = 0;
  int32_t band = 0;
  int32_t unit = 4;
  // Added to every row index; always 0 here.
  int32_t rowOffset = 0;
};

// The sub-row height for a tile size: 16 -> 2, 32 -> 4, 40 -> 5, 48 -> 4.
int32_t DrawOrderUnit(int32_t tileSize);

class MapScene {
 public:
  // InitMapScene: empty sprites, a renderer, both layers at their defaults,
  // the depth order's unit from the tile size; then ResetMapSprites.
  MapScene();
  // Characters that still point at the scene's sprites are unlinked.
  ~MapScene();
  MapScene(const MapScene&) = delete;
  MapScene& operator=(const MapScene&) = delete;

  // New sprites for the player, exactly five followers and every map event,
  // each drawn once; a fresh renderer; both layers back to their defaults
  // (the fog's follow divisor 0) and published.
  void ResetMapSprites();
  // Buckets the characters by the sub-row of their feet.
  void BuildDrawOrderRows();
  // The next entry in draw order; y is the screen's top map row in pixels,
  // 0 <= y < map height.
  int32_t NextDrawOrderEntry(int32_t y);
  // Panorama, pictures behind the map, the three tile passes with the
  // characters between the rows, the fog.
  void DrawMapScene();
  // Carries out the pending transfer of gSystemState.
  void ApplyMapTransfer();

  CharacterSprite playerSprite{nullptr};
  std::vector<CharacterSprite> followerSprites;
  std::vector<CharacterSprite> eventSprites;
  MapRenderer renderer;
  MapScrollLayer panorama;
  MapScrollLayer fog;
  DrawOrderRows drawOrder;

 private:
  void UnlinkCharacters();
};

class SceneRoot;

// The frame's calls into the root's scene.
void RebuildSceneSprites(SceneRoot& root);
// Moves the player to the pending transfer's map and place (the start map
// while the map id is -1).
void ApplyMapTransfer();
void UpdatePanoramaScroll(SceneRoot& root);
void UpdateFogScroll(SceneRoot& root);
// The tile drawer starts the frame at the map's scroll, in pixels; its lower
// pass then moves it by the shake, so it must be set again every frame.
void FollowMapScroll(SceneRoot& root);
// The renderer takes the map's tileset anew; loadImages also reads its images.
void RefreshMapRenderer(SceneRoot& root, bool loadImages);
// Every map event's sprite reads its graphics again.
void ReloadMapSpriteGraphics(SceneRoot& root);
void DrawMapScene(SceneRoot& root);
