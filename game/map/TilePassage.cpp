// The map's tile queries: chips, passage over edges, quarters and walls, the
// counter test and tags. Characters ask them for every step test each frame,
// so they only read the state and allocate nothing.
#include <algorithm>
#include <array>

#include "game/data/BasicInfo.h"
#include "game/map/MapState.h"
#include "game/map/TileFlags.h"

namespace {

constexpr int32_t kNoChip = -1;
constexpr int32_t kTopLayer = 2;

// The remainder made non-negative.
int32_t WrapOnto(int32_t value, int64_t size) {
  int64_t remainder = value % size;
  return static_cast<int32_t>(remainder < 0 ? remainder + size : remainder);
}

int32_t DirectionBit(int32_t direction) {
  switch (direction) {
    case 2: return kTileEdgeDown;
    case 4: return kTileEdgeLeft;
    case 6: return kTileEdgeRight;
    case 8: return kTileEdgeUp;
    default: return 0;
  }
}

// The quarter-mode bit that closes the quarter of its tile a half-tile cell
// covers. The parity of a negative coordinate is that of its wrapped cell.
int32_t QuarterBit(int32_t column, int32_t row) {
  const bool right = (column & 1) != 0;
  const bool bottom = (row & 1) != 0;
  if (right) return bottom ? 0x01 : 0x04;
  return bottom ? 0x02 : 0x08;
}

bool IsWall(int32_t flags) { return (flags & kTileWall) == kTileWall; }

// The chip found from `layer` downward past empty cells; `layer` ends on it.
int32_t ScanDown(const MapState& state, int32_t x, int32_t y, int32_t& layer) {
  int32_t chip = state.GetChipIndexAt(x, y, layer);
  while (chip == 0 && layer > 0) chip = state.GetChipIndexAt(x, y, --layer);
  return chip;
}

bool InList(int32_t chip, size_t size) { return chip >= 0 && static_cast<size_t>(chip) < size; }

}  // namespace

int32_t MapState::GetChipIndexAt(int32_t x, int32_t y, int32_t layer) const {
  const int32_t width = map.header.width;
  const int32_t height = map.header.height;
  if (width <= 0 || height <= 0) return kNoChip;
  if (layer < 0 || static_cast<size_t>(layer) >= map.layers.size()) return kNoChip;
  // The layers may not match the header after a damaged save or a map file
  // that changed size: a cell they do not hold has no chip.
  const size_t column = static_cast<size_t>(WrapOnto(x, int64_t{2} * width) / 2);
  const size_t row = static_cast<size_t>(WrapOnto(y, int64_t{2} * height) / 2);
  const auto& columns = map.layers[layer];
  if (column >= columns.size() || row >= columns[column].size()) return kNoChip;
  return ChipIndexOfTile(columns[column][row]);
}

bool MapState::CanPassTile(int32_t x, int32_t y, int32_t direction, int32_t, int32_t stepSize,
                           uint8_t extendedHitbox) const {
  const int64_t columns = int64_t{2} * map.header.width;
  const int64_t rows = int64_t{2} * map.header.height;
  if (!loopX && (x < 0 || x >= columns - 1)) return false;
  const int32_t lowestRow = extendedHitbox ? -1 : 0;
  if (!loopY && (y < lowestRow || y >= rows - 1)) return false;

  const int32_t bit = DirectionBit(direction);
  const int32_t feetRow = y + 1;
  const bool straddling = (x & 1) != 0;
  for (int i = 0; i < 2; ++i) {
    const int32_t column = x + i;
    int32_t layer = kTopLayer;
    for (;;) {
      const int32_t chip = ScanDown(*this, column, feetRow, layer);
      if (!InList(chip, tileFlags.size())) return false;
      const int32_t flags = tileFlags[chip];
      if (flags & kTileQuarterMode) {
        if (stepSize == 2 && (flags & kTileWall)) return false;
        if (flags & QuarterBit(column, feetRow)) return false;
      } else {
        // Straddling two tiles, the inner edges between them count too.
        if (straddling && ((direction == 6 && i == 0 && (flags & kTileEdgeRight)) ||
                           (direction == 4 && i == 1 && (flags & kTileEdgeLeft)))) {
          return false;
        }
        if (flags & bit) {
          if (stepSize == 1) {
            // Half steps cross the edge only when they leave the tile.
            if ((direction == 6 || direction == 4) && i == 0 && !straddling) return false;
            if (direction == 2 && (y & 1) == 0) return false;
            if (direction == 8 && (y & 1) != 0) return false;
          } else if (stepSize == 2) {
            return false;
          }
        }
        if (IsWall(flags)) return false;
      }
      if (!(flags & kTileSeeThrough) || layer == 0) break;
      --layer;
    }
  }
  return true;
}

bool MapState::IsTileWalkable(int32_t x, int32_t y) const {
  if (!loopX && (x < 0 || x >= int64_t{2} * map.header.width)) return false;
  if (!loopY && (y < 0 || y >= int64_t{2} * map.header.height)) return false;
  int32_t layer = kTopLayer;
  for (;;) {
    const int32_t chip = ScanDown(*this, x, y, layer);
    if (!InList(chip, tileFlags.size())) return false;
    const int32_t flags = tileFlags[chip];
    if (IsWall(flags)) return false;
    if (!(flags & kTileSeeThrough)) {
      if (flags & kTileQuarterMode) return !(flags & QuarterBit(x, y));
      // Chips drawn above the characters do not decide; the one below does.
      if (!(flags & kTileAboveCharacters)) return true;
    }
    if (layer == 0) return true;
    --layer;
  }
}

bool MapState::IsCounterTileAt(int32_t x, int32_t y) const {
  if (mapId < 0) return false;
  auto isCounter = [this](int32_t chip) {
    return InList(chip, tileFlags.size()) && (tileFlags[chip] & kTileCounter) != 0;
  };
  if (gBasicInfo.SettingByte(kWholeTileStepSlot) != 0) {
    for (int32_t layer = kTopLayer; layer >= 0; --layer) {
      if (isCounter(GetChipIndexAt(x, y, layer))) return true;
    }
    return false;
  }
  // Half-tile steps: the cells beside and under the position, per layer.
  static constexpr std::array<std::array<int32_t, 2>, 6> kCells{
      {{-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}};
  for (int32_t layer = kTopLayer; layer >= 0; --layer) {
    std::array<int32_t, 6> chips{};
    bool complete = true;
    for (size_t i = 0; i < kCells.size(); ++i) {
      chips[i] = GetChipIndexAt(x + kCells[i][0], y + kCells[i][1], layer);
      if (chips[i] == kNoChip) complete = false;
    }
    if (complete && std::any_of(chips.begin(), chips.end(), isCounter)) return true;
  }
  return false;
}

uint8_t MapState::GetTileTagAt(int32_t x, int32_t y) const {
  if (mapId < 0) return 0;
  auto tagOf = [this](int32_t chip) -> uint8_t {
    return InList(chip, tileTags.size()) ? tileTags[chip] : 0;
  };
  for (int32_t layer = kTopLayer; layer >= 0; --layer) {
    const uint8_t left = tagOf(GetChipIndexAt(x, y + 1, layer));
    const uint8_t right = tagOf(GetChipIndexAt(x + 1, y + 1, layer));
    if (left != 0 || right != 0) return std::max(left, right);
  }
  return 0;
}
