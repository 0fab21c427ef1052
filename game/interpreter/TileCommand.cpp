// The map tile command (code 242): writes one chip into a rectangle of a tile
// layer of the map being played, then reshapes the autotiles along the
// rectangle's edge and in the ring around it so they join their neighbours.
#include "game/interpreter/TileCommand.h"

#include <algorithm>

#include "game/data/BasicInfo.h"
#include "game/data/TileSet.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/map/MapState.h"
#include "game/shell/GameRecords.h"

namespace {

// A cell value of group x 100000 + shape marks an autotile; the fill writes group chip + 1, so
// chip 3 lands in group 4.
constexpr int32_t kAutotileGroupSize = 100000;
// Every quarter digit 4, the shape of a cell joined on all sides; the edge pass below recomputes
// it where that does not hold.
constexpr int32_t kFullShape = 4444;
constexpr int32_t kFirstBaseChip = 32;
// Older data numbered base chips from 16 in variables.
constexpr int32_t kOldBaseChipOffset = 16;
constexpr int kWideAutotileVersion = 230;
constexpr int32_t kFirstVariableOperand = 1000000;

// Digit for one quarter: 0 when neither side joins, 1 vertical side only, 2 horizontal only, 3
// both sides but not the corner, 4 both sides and the corner.
int32_t QuarterDigit(uint8_t vertical, uint8_t horizontal, uint8_t diagonal) {
  if (!vertical && !horizontal) return 0;
  if (vertical && !horizontal) return 1;
  if (!vertical) return 2;
  return diagonal ? 4 : 3;
}

}  // namespace

// Example: joined above and left but not at top-left, nothing else: top-left 3, top-right 1,
// bottom-left 2, bottom-right 0, giving 3120.
int32_t ComputeAutotileShape(const AutotileNeighbours& n) {
  const int32_t topLeft = QuarterDigit(n[1], n[3], n[0]);
  const int32_t topRight = QuarterDigit(n[1], n[5], n[2]);
  const int32_t bottomLeft = QuarterDigit(n[7], n[3], n[6]);
  const int32_t bottomRight = QuarterDigit(n[7], n[5], n[8]);
  return topLeft * 1000 + topRight * 100 + bottomLeft * 10 + bottomRight;
}

bool EventInterpreter::ExecSetTilesCommand() {
  const EventCommand& command = *currentCommand;
  const int32_t layer = ReadNumberArg(command.ArgumentAt(1));
  const int32_t x = ReadNumberArg(command.ArgumentAt(2));
  const int32_t y = ReadNumberArg(command.ArgumentAt(3));
  const int32_t width = ReadNumberArg(command.ArgumentAt(4));
  const int32_t height = ReadNumberArg(command.ArgumentAt(5));
  const int32_t chipOperand = command.ArgumentAt(6);
  int32_t chip = ReadNumberArg(chipOperand);
  // A literal operand goes through ConvertChipNumber; a value read from a variable that is 16 or
  // more gets 16 added in data older than the wide-autotile version or of another encoding, e.g.
  // 20 becomes 36.
  if (chipOperand < kFirstVariableOperand) {
    chip = ConvertChipNumber(chipOperand);
  } else if (chip >= kOldBaseChipOffset &&
             (gBasicInfo.DataVersion() < kWideAutotileVersion || gBasicInfo.dataEncoding != 1)) {
    chip += kOldBaseChipOffset;
  }

  MapData& map = gMapState.map;
  const int32_t mapWidth = gMapState.GetMapWidth();
  const int32_t mapHeight = gMapState.GetMapHeight();
  // Invalid arguments end the command without any change, yet it still returns true so execution
  // moves on.
  if (layer < 1 || layer > 3 || chip < 0 ||
      static_cast<size_t>(chip) >= gMapState.tileFlags.size() || x < 0 || x >= mapWidth ||
      y < 0 || y >= mapHeight || map.layers.size() < 3) {
    return true;
  }
  auto& cells = map.layers[static_cast<size_t>(layer - 1)];
  // The layer may be smaller than its header says in damaged data.
  auto inLayer = [&](int32_t i, int32_t j) {
    return static_cast<size_t>(i) < cells.size() && static_cast<size_t>(j) < cells[i].size();
  };
  // The fill is cut at the map's right and bottom edges; a width or height of 0 or less fills
  // nothing.
  const int32_t fillWidth = std::min(width, mapWidth - x);
  const int32_t fillHeight = std::min(height, mapHeight - y);
  // Chips 32 and up store chip - 32; lower chips store an autotile of full shape, e.g. chip 3
  // gives 404444.
  const int32_t value = chip >= kFirstBaseChip ? chip - kFirstBaseChip
                                               : chip * kAutotileGroupSize + kAutotileGroupSize +
                                                     kFullShape;
  for (int32_t i = x; i < x + fillWidth; ++i) {
    for (int32_t j = y; j < y + fillHeight; ++j) {
      if (inLayer(i, j)) cells[i][j] = value;
    }
  }

  // Visits the rectangle's border cells and the one-cell ring outside it, clipped to the map;
  // interior cells keep full shape because all their neighbours were filled alike.
  for (int32_t i = std::max(x - 1, 0); i < std::min(mapWidth, x + fillWidth + 1); ++i) {
    for (int32_t j = std::max(y - 1, 0); j < std::min(mapHeight, y + fillHeight + 1); ++j) {
      const bool inside = x < i && i < x + fillWidth - 1 && y < j && j < y + fillHeight - 1;
      if (inside || !inLayer(i, j)) continue;
      // Group 0 (base chips) and group 1 (chip 0's autotile) are not reshaped.
      const int32_t group = cells[i][j] / kAutotileGroupSize;
      if (group < 2) continue;
      AutotileNeighbours neighbours{};
      for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
          const int32_t ni = i + dx, nj = j + dy;
          uint8_t joined = 1;
          // Neighbours off the map count as joined so autotiles run on past the edge; cells
          // missing from a damaged layer read as 0, and negative values never join.
          if (ni >= 0 && ni < mapWidth && nj >= 0 && nj < mapHeight) {
            const int32_t other = inLayer(ni, nj) ? cells[ni][nj] : 0;
            joined = other / kAutotileGroupSize == group && other >= 0;
          }
          neighbours[static_cast<size_t>(dx + 1 + 3 * (dy + 1))] = joined;
        }
      }
      // Updating in place is harmless to later cells because they compare only the group, which
      // reshaping keeps.
      cells[i][j] = group * kAutotileGroupSize + ComputeAutotileShape(neighbours);
    }
  }
  return true;
}
