// The map's tile queries: chip indices, passage over edges, quarters, walls
// and looked-through layers, the map's edges, single cells, counters and tags.
#include <gtest/gtest.h>

#include <cstdint>

#include "game/map/MapState.h"
#include "game/map/TileFlags.h"
#include "tests/game/map/MapTestSupport.h"

namespace {

class TilePassageTest : public MapTestBase {
 protected:
  MapState state;
};

TEST_F(TilePassageTest, TileIdsNameChips) {
  EXPECT_EQ(ChipIndexOfTile(205), 237);
  EXPECT_EQ(ChipIndexOfTile(300000), 2);
  EXPECT_EQ(ChipIndexOfTile(100000), 0);
  EXPECT_EQ(ChipIndexOfTile(3299999), 31);

  MakeEmptyMap(state, 2, 2);
  state.map.layers[0][1][0] = 205;
  state.map.layers[2][0][1] = 300000;
  // Both axes wrap onto the map, looping or not.
  EXPECT_EQ(state.GetChipIndexAt(2, 0, 0), 237);
  EXPECT_EQ(state.GetChipIndexAt(3, 1, 0), 237);
  EXPECT_EQ(state.GetChipIndexAt(-1, 4, 0), 237);
  EXPECT_EQ(state.GetChipIndexAt(1, -1, 2), 2);
  EXPECT_EQ(state.GetChipIndexAt(0, 0, 1), 0);
  EXPECT_EQ(state.GetChipIndexAt(0, 0, 3), -1);

  // Layers that do not hold the header's cells (a damaged save) have no chip.
  state.map.layers[1].resize(1);
  EXPECT_EQ(state.GetChipIndexAt(2, 0, 1), -1);
  state.map.header.width = 0;
  EXPECT_EQ(state.GetChipIndexAt(0, 0, 0), -1);
  EXPECT_FALSE(state.CanPassTile(0, 0, 2, 0, 1, 0));
  EXPECT_FALSE(state.IsTileWalkable(0, 0));
}

TEST_F(TilePassageTest, RightEdgeOfTheFirstTile) {
  MakeEmptyMap(state, 2, 2);
  for (auto& column : state.map.layers[0]) column.assign(2, 0);
  PlaceChip(state, 0, 0, 0, 1, 0x04);
  EXPECT_FALSE(state.CanPassTile(0, 0, 6, 0, 1, 0));
  EXPECT_FALSE(state.CanPassTile(1, 0, 6, 0, 1, 0));
  EXPECT_TRUE(state.CanPassTile(0, 0, 4, 0, 1, 0));
  // Whole steps stop at the edge in its direction only.
  EXPECT_FALSE(state.CanPassTile(0, 0, 6, 0, 2, 0));
  EXPECT_TRUE(state.CanPassTile(0, 0, 4, 0, 2, 0));
  EXPECT_TRUE(state.CanPassTile(0, 0, 2, 0, 2, 0));
}

struct EdgeCase {
  int32_t flags;
  int32_t x, y, direction, stepSize;
  bool passes;
};

// One flagged chip on tile (1, 1) of a 4 x 4 map, so the feet rows 2 and 3
// are its top and bottom halves and the columns 2 and 3 its left and right.
TEST_F(TilePassageTest, EdgesQuartersAndWallsByStepSize) {
  const EdgeCase cases[] = {
      // A wall stops every direction at every step size.
      {0x0F, 2, 1, 2, 1, false}, {0x0F, 2, 1, 4, 1, false}, {0x0F, 2, 1, 6, 2, false},
      {0x0F, 2, 1, 8, 2, false}, {0x0F, 2, 1, 0, 0, false},
      // Quarter mode: whole steps are stopped by any closed quarter ...
      {0x2F, 2, 1, 2, 1, false}, {0x2F, 2, 1, 2, 2, false}, {0x21, 2, 1, 6, 2, false},
      {0x20, 2, 1, 6, 2, true},
      // ... half steps only by the quarters under the feet.
      {0x21, 2, 1, 2, 1, true},   // feet in the top half: 0x02 and 0x01 not under them
      {0x21, 2, 2, 2, 1, false},  // bottom half, right column on 0x01
      {0x22, 3, 2, 2, 1, true},   // left column on the bottom-right quarter
      {0x22, 1, 2, 2, 1, false},  // right column on the bottom-left quarter
      {0x28, 2, 1, 4, 1, false},  // top-left
      {0x24, 1, 1, 4, 1, true},   // top-right: column 3 is not under the feet
      // Half steps cross an edge only when they leave the tile.
      {0x01, 2, 2, 2, 1, false}, {0x01, 2, 1, 2, 1, true},
      {0x08, 2, 1, 8, 1, false}, {0x08, 2, 2, 8, 1, true},
      {0x04, 2, 1, 6, 1, false}, {0x04, 3, 1, 6, 1, false}, {0x04, 1, 1, 6, 1, true},
      {0x02, 2, 1, 4, 1, false}, {0x02, 1, 1, 4, 1, false}, {0x02, 3, 1, 4, 1, true},
      // Straddling, the edges between the two tiles close at every step size.
      {0x04, 3, 1, 6, 0, false}, {0x02, 1, 1, 4, 0, false}, {0x02, 1, 1, 6, 0, true},
      // Whole steps.
      {0x01, 2, 1, 2, 2, false}, {0x08, 2, 1, 8, 2, false}, {0x02, 2, 1, 4, 2, false},
      {0x04, 2, 1, 6, 2, false}, {0x01, 2, 1, 8, 2, true}, {0x07, 2, 1, 8, 2, true},
  };
  for (const EdgeCase& c : cases) {
    MakeEmptyMap(state, 4, 4);
    PlaceChip(state, 0, 1, 1, 7, c.flags);
    EXPECT_EQ(state.CanPassTile(c.x, c.y, c.direction, 0, c.stepSize, 0), c.passes)
        << "flags " << c.flags << " at (" << c.x << ", " << c.y << ") direction " << c.direction
        << " step " << c.stepSize;
  }
}

TEST_F(TilePassageTest, LayersAreLookedThroughOnlyWhereTheFlagsSay) {
  struct LayerCase {
    int32_t upperFlags;
    bool passes, walkable;
  };
  const LayerCase cases[] = {
      {0x200, false, false},  // passage looks through to the wall
      {0x000, true, true},    // the upper chip decides
      {0x010, true, false},   // drawn above: only the single-cell test looks through
      {0x210, false, false},
      {0x030, true, true},    // in quarter mode 0x10 does not look through
  };
  for (const LayerCase& c : cases) {
    MakeEmptyMap(state, 2, 2);
    PlaceChip(state, 1, 0, 0, 1, 0x0F);
    PlaceChip(state, 2, 0, 0, 2, c.upperFlags);
    EXPECT_EQ(state.CanPassTile(0, 0, 2, 0, 1, 0), c.passes) << c.upperFlags;
    EXPECT_EQ(state.IsTileWalkable(0, 1), c.walkable) << c.upperFlags;
  }

  // Empty autotiles above a base chip: the base chip decides.
  MakeEmptyMap(state, 2, 2);
  PlaceChip(state, 0, 0, 0, 3, 0x0F);
  EXPECT_FALSE(state.CanPassTile(0, 0, 2, 0, 1, 0));
  EXPECT_FALSE(state.IsTileWalkable(1, 1));
  EXPECT_TRUE(state.IsTileWalkable(2, 1));
  // Looked-through chips down to the bottom: the position passes.
  PlaceChip(state, 0, 0, 0, 3, 0x200);
  EXPECT_TRUE(state.CanPassTile(0, 0, 2, 0, 1, 0));
  EXPECT_TRUE(state.IsTileWalkable(0, 0));
}

TEST_F(TilePassageTest, SingleCellsInQuarterMode) {
  MakeEmptyMap(state, 2, 2);
  PlaceChip(state, 0, 0, 0, 1, 0x21);  // bottom-right closed
  EXPECT_TRUE(state.IsTileWalkable(0, 0));
  EXPECT_TRUE(state.IsTileWalkable(1, 0));
  EXPECT_TRUE(state.IsTileWalkable(0, 1));
  EXPECT_FALSE(state.IsTileWalkable(1, 1));
  // Negative cells keep the parity of the cell they wrap to.
  state.loopX = state.loopY = 1;
  EXPECT_FALSE(state.IsTileWalkable(-3, -3));
  // A wall is a wall in quarter mode too.
  PlaceChip(state, 0, 0, 0, 1, 0x2F);
  EXPECT_FALSE(state.IsTileWalkable(0, 0));
}

TEST_F(TilePassageTest, MapEdgesAndLooping) {
  MakeEmptyMap(state, 20, 15);
  EXPECT_TRUE(state.CanPassTile(38, 0, 2, 0, 1, 0));
  EXPECT_FALSE(state.CanPassTile(39, 0, 2, 0, 1, 0));
  EXPECT_FALSE(state.CanPassTile(-1, 0, 2, 0, 1, 0));
  EXPECT_TRUE(state.IsTileWalkable(39, 0));
  EXPECT_FALSE(state.IsTileWalkable(40, 0));
  EXPECT_FALSE(state.IsTileWalkable(0, -1));
  EXPECT_TRUE(state.CanPassTile(0, 28, 2, 0, 1, 0));
  EXPECT_FALSE(state.CanPassTile(0, 29, 2, 0, 1, 0));

  // Row -1 only with the extended hitbox; its feet row 0 is tested.
  EXPECT_FALSE(state.CanPassTile(4, -1, 2, 0, 1, 0));
  EXPECT_TRUE(state.CanPassTile(4, -1, 2, 0, 1, 1));
  EXPECT_FALSE(state.CanPassTile(4, -2, 2, 0, 1, 1));
  PlaceChip(state, 0, 2, 0, 5, 0x0F);
  EXPECT_FALSE(state.CanPassTile(4, -1, 2, 0, 1, 1));

  // Looping maps wrap: the last column straddles onto the first tile.
  state.loopX = 1;
  EXPECT_TRUE(state.CanPassTile(39, 4, 2, 0, 1, 0));
  PlaceChip(state, 0, 0, 2, 6, 0x0F);
  EXPECT_FALSE(state.CanPassTile(39, 4, 2, 0, 1, 0));
  EXPECT_FALSE(state.CanPassTile(-1, 4, 2, 0, 1, 0));
  EXPECT_TRUE(state.IsTileWalkable(-2, 5));
  EXPECT_FALSE(state.IsTileWalkable(40, 5));
  state.loopY = 1;
  EXPECT_TRUE(state.CanPassTile(4, -3, 2, 0, 1, 0));
}

TEST_F(TilePassageTest, ChipsBeyondTheListsBlockAndCarryNothing) {
  MakeEmptyMap(state, 2, 2);
  state.map.layers[0][0][0] = 90;  // chip 122
  state.map.layers[1][1][0] = -40;  // chip -8
  EXPECT_FALSE(state.CanPassTile(0, 0, 2, 0, 1, 0));
  EXPECT_FALSE(state.IsTileWalkable(0, 0));
  EXPECT_FALSE(state.IsTileWalkable(2, 0));
  EXPECT_EQ(state.GetTileTagAt(0, 0), 0);
  EXPECT_EQ(state.GetTileTagAt(2, 0), 0);
  EXPECT_FALSE(state.IsCounterTileAt(1, 0));
}

TEST_F(TilePassageTest, TagOfTheTopmostTaggedLayer) {
  MakeEmptyMap(state, 4, 4);
  PlaceChip(state, 1, 1, 1, 1, 0);
  PlaceChip(state, 1, 2, 1, 2, 0);
  state.map.layers[0][1][1] = 3;
  state.map.layers[0][2][1] = 3;
  state.tileTags[33] = 3;
  state.tileTags[34] = 5;
  state.tileTags[35] = 7;
  // Feet on the tiles (1, 1) and (2, 1).
  EXPECT_EQ(state.GetTileTagAt(3, 1), 5);
  // Feet on tile (1, 1) alone.
  EXPECT_EQ(state.GetTileTagAt(2, 1), 3);
  // Layer 1 untagged there: layer 0's 7 shows.
  state.tileTags[33] = 0;
  EXPECT_EQ(state.GetTileTagAt(2, 1), 7);
  EXPECT_EQ(state.GetTileTagAt(3, 1), 5);
  EXPECT_EQ(state.GetTileTagAt(0, 0), 0);
  state.mapId = -1;
  EXPECT_EQ(state.GetTileTagAt(3, 1), 0);
}

TEST_F(TilePassageTest, CountersAtWholeAndHalfTileSteps) {
  MakeEmptyMap(state, 4, 4);
  PlaceChip(state, 1, 2, 2, 8, 0x80);  // cells (4..5, 4..5)
  // Half steps: the cells beside and below the position count.
  EXPECT_TRUE(state.IsCounterTileAt(3, 3));
  EXPECT_TRUE(state.IsCounterTileAt(6, 4));
  EXPECT_TRUE(state.IsCounterTileAt(5, 5));
  EXPECT_FALSE(state.IsCounterTileAt(2, 4));
  EXPECT_FALSE(state.IsCounterTileAt(4, 6));
  EXPECT_FALSE(state.IsCounterTileAt(3, 2));

  // Whole steps: the one cell.
  gBasicInfo.settingBytes[kWholeTileStepSlot] = 1;
  EXPECT_TRUE(state.IsCounterTileAt(4, 4));
  EXPECT_TRUE(state.IsCounterTileAt(5, 5));
  EXPECT_FALSE(state.IsCounterTileAt(3, 3));
  gBasicInfo.settingBytes[kWholeTileStepSlot] = 0;

  // A layer where one of the six cells has no chip is passed over.
  state.map.layers[1].resize(3);
  EXPECT_TRUE(state.IsCounterTileAt(4, 4));
  EXPECT_FALSE(state.IsCounterTileAt(5, 4));
  state.map.layers[0][2][2] = 8;
  EXPECT_TRUE(state.IsCounterTileAt(5, 4));

  state.mapId = -1;
  EXPECT_FALSE(state.IsCounterTileAt(4, 4));
}

}  // namespace
