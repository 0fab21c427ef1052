// The demo's one map: a village green under an open sky (the panorama shows
// through the top rows), a pond and a flower bed drawn with autotiles, and
// the villagers: a guide, a walker on a fixed route, a wandering cat, a save
// stone and a cinema rock.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/fixtures/MapWriter.h"

inline constexpr int32_t kDemoMapWidth = 20;
inline constexpr int32_t kDemoMapHeight = 15;
// Where a new game starts, in tiles.
inline constexpr int32_t kDemoStartX = 9;
inline constexpr int32_t kDemoStartY = 11;

MapContent DemoMap();
// The chip flags of the map's tileset: 32 autotile chips, then the base chips.
std::vector<int32_t> DemoTileFlags();
