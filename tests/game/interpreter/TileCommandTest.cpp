#include <gtest/gtest.h>

#include <vector>

#include "game/interpreter/TileCommand.h"
#include "tests/game/interpreter/InterpreterTestSupport.h"

namespace {

constexpr int32_t kBase = 7;        // a base chip: tile index 7
constexpr int32_t kAutotile3 = 404444;  // autotile 3, shape 4444
constexpr int32_t kAutotileChip3 = 3;   // its literal chip number

class TileCommandTest : public InterpreterTestBase {
 protected:
  void SetUp() override {
    InterpreterTestBase::SetUp();
    gBasicInfo.dataEncoding = 1;
    gVariables.ResetVariableStore();
    ResetEventInterpreter(interpreter_);
    MakeMap(6, 5);
  }

  static void MakeMap(int32_t width, int32_t height) {
    gMapState.map.header.width = width;
    gMapState.map.header.height = height;
    ASSERT_TRUE(gMapState.map.AllocateMapLayers());
    for (auto& layer : gMapState.map.layers) {
      for (auto& column : layer) column.assign(column.size(), kBase);
    }
    gMapState.tileFlags.assign(64, 0);
  }

  void Run(int32_t layer, int32_t x, int32_t y, int32_t width, int32_t height, int32_t chip) {
    command_.arguments = {242, layer, x, y, width, height, chip};
    interpreter_.currentCommand = &command_;
    EXPECT_TRUE(interpreter_.ExecSetTilesCommand());
  }

  static std::vector<std::vector<int32_t>>& Layer(int index) {
    return gMapState.map.layers[static_cast<size_t>(index)];
  }

  // Every autotile cell of groups 2 and up shaped by its neighbourhood.
  static void ExpectShapedEverywhere(int layerIndex) {
    const auto& cells = Layer(layerIndex);
    const int32_t width = gMapState.GetMapWidth(), height = gMapState.GetMapHeight();
    for (int32_t i = 0; i < width; ++i) {
      for (int32_t j = 0; j < height; ++j) {
        const int32_t group = cells[i][j] / 100000;
        if (group < 2) continue;
        AutotileNeighbours flags{};
        for (int32_t dy = -1; dy <= 1; ++dy) {
          for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t ni = i + dx, nj = j + dy;
            const bool outside = ni < 0 || nj < 0 || ni >= width || nj >= height;
            flags[static_cast<size_t>(dx + 1 + 3 * (dy + 1))] =
                outside || cells[ni][nj] / 100000 == group;
          }
        }
        EXPECT_EQ(cells[i][j] % 100000, ComputeAutotileShape(flags)) << i << "," << j;
      }
    }
  }

  EventInterpreter interpreter_;
  EventCommand command_;
};

TEST(AutotileShapeTest, QuarterDigits) {
  EXPECT_EQ(ComputeAutotileShape({0, 0, 0, 0, 1, 0, 0, 0, 0}), 0);
  EXPECT_EQ(ComputeAutotileShape({1, 1, 1, 1, 1, 1, 1, 1, 1}), 4444);
  // Top and left joined, the diagonal not: top-left 3; top-right has only
  // its vertical (1), bottom-left only its horizontal (2), bottom-right 0.
  EXPECT_EQ(ComputeAutotileShape({0, 1, 0, 1, 1, 0, 0, 0, 0}), 3120);
  EXPECT_EQ(ComputeAutotileShape({1, 0, 1, 0, 1, 1, 1, 1, 1}), 214);
}

TEST_F(TileCommandTest, FillAndReshapeCellByCell) {
  Run(2, 1, 1, 3, 3, kAutotileChip3);
  const auto& cells = Layer(1);
  EXPECT_EQ(cells[2][2], kAutotile3);  // the centre keeps 4444
  EXPECT_EQ(cells[1][1], 400000 + 214);  // the top-left corner
  EXPECT_EQ(cells[0][0], kBase);
  ExpectShapedEverywhere(1);
  // A second, overlapping fill joins the first.
  Run(2, 3, 2, 3, 3, kAutotileChip3);
  EXPECT_EQ(cells[5][4], kAutotile3);  // the border counts as joined
  ExpectShapedEverywhere(1);
  // Other layers are untouched.
  EXPECT_EQ(Layer(0)[2][2], kBase);
  EXPECT_EQ(Layer(2)[2][2], kBase);
}

TEST_F(TileCommandTest, SingleCellsAndTheWholeMap) {
  Run(1, 2, 2, 1, 1, kAutotileChip3);
  EXPECT_EQ(Layer(0)[2][2], 400000);
  MakeMap(4, 3);
  Run(1, 0, 0, 9, 9, kAutotileChip3);  // clipped to the map
  for (const auto& column : Layer(0)) {
    for (int32_t value : column) EXPECT_EQ(value, kAutotile3);
  }
}

TEST_F(TileCommandTest, AutotileZeroAndBaseChipsAreNeverReshaped) {
  // Autotile 0 (chip 0) is group 1; a base chip 8 is tile index 0.
  Run(1, 1, 1, 1, 1, 0);
  EXPECT_EQ(Layer(0)[1][1], 104444);
  Run(1, 2, 1, 1, 1, 8);
  EXPECT_EQ(Layer(0)[2][1], 0);
  // An autotile in the ring is reshaped; autotile 0 beside it stays.
  Layer(0)[4][1] = kAutotile3;
  Run(1, 3, 1, 1, 1, kAutotileChip3);
  EXPECT_EQ(Layer(0)[4][1], 400000 + 2020);  // joined on its left only
  EXPECT_EQ(Layer(0)[1][1], 104444);
  ExpectShapedEverywhere(0);
}

TEST_F(TileCommandTest, RefusalsChangeNothing) {
  const auto before = gMapState.map.layers;
  Run(0, 1, 1, 1, 1, kAutotileChip3);
  Run(4, 1, 1, 1, 1, kAutotileChip3);
  Run(1, 6, 1, 1, 1, kAutotileChip3);   // x outside
  Run(1, 1, -1, 1, 1, kAutotileChip3);  // y outside
  Run(1, 1, 1, -3, 2, kAutotileChip3);  // an empty fill
  gVariables.variableBlocks[0][1] = -1;
  Run(1, 1, 1, 1, 1, 2000001);          // a negative chip
  gVariables.variableBlocks[0][1] = 64;
  Run(1, 1, 1, 1, 1, 2000001);          // beyond the tileset's chips
  EXPECT_EQ(gMapState.map.layers, before);
}

TEST_F(TileCommandTest, VariableChipsOfOldDataStartBaseChipsAt16) {
  gVariables.variableBlocks[0][1] = 16;
  SetDataVersion(229);
  Run(1, 0, 0, 1, 1, 2000001);
  EXPECT_EQ(Layer(0)[0][0], 0);  // 16 + 16 - 32
  SetDataVersion(330);
  Run(1, 1, 0, 1, 1, 2000001);
  EXPECT_EQ(Layer(0)[1][0] / 100000, 17);  // autotile 16
  gBasicInfo.dataEncoding = 0;
  Run(1, 2, 0, 1, 1, 2000001);
  EXPECT_EQ(Layer(0)[2][0], 0);
}

}  // namespace
