// The flag word of a tileset chip and the chip index that connects a map
// cell's tile id to the tag and flag lists of the map state.
#pragma once

#include <cstdint>

#include "game/data/MapData.h"

// Bits of a chip's TileFlags word.
enum TileFlagBits : int32_t {
  // Without kTileQuarterMode: the edges closed to passage (bottom, left,
  // right, top); with it: the quarters that cannot be entered (bottom-right,
  // bottom-left, top-right, top-left).
  kTileEdgeDown = 0x01,
  kTileEdgeLeft = 0x02,
  kTileEdgeRight = 0x04,
  kTileEdgeUp = 0x08,
  kTileWall = 0x0F,
  kTileAboveCharacters = 0x10,
  kTileQuarterMode = 0x20,
  kTileBush = 0x40,
  kTileCounter = 0x80,
  kTileBetweenCharacters = 0x100,
  // Passage looks through the chip to the layer below.
  kTileSeeThrough = 0x200,
};

// Autotiles 1 to 32 are chips 0 to 31 (chip 0 is the empty cell); base chips
// follow from 32.
constexpr int32_t ChipIndexOfTile(int32_t tileId) {
  return tileId < kEmptyTile ? tileId + 32 : tileId / kEmptyTile - 1;
}
