/*
 * Draws a map's tile layers from the shared tileset images and answers queries about autotile
 * chips. The constructor and RefreshRendererTileset load the base, autotile and setting images and
 * turn the map's per-chip flags into draw kinds 0 to 2. DrawTileLayers then makes passes in mode
 * order. Each pass draws a cell's layers upward until it meets a chip whose draw kind is above the
 * pass mode. The per-cell drawnLayers table records the highest layer drawn, so later passes
 * resume from there. Mode 0 clears that table, so it must come first in a frame. Mode 1 draws a
 * single row.
 */
#include "game/map/MapRenderer.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "Base.h"
#include "LibraryStartup.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

// A tile id of at least this value is autotile number id / 100000, and its last four digits pick
// the quarter patterns. Group 1 is drawn only as a setting image, and group n from 2 up uses
// autotile slot n - 2.
constexpr int32_t kAutotileBase = 100000;
constexpr int32_t kMostAutotile = 32;
// Chips 0 to 31 are the autotiles; base chip t is chip t + 32.
constexpr int32_t kBaseChipOffset = 32;
constexpr int32_t kInvalidTileWindow = -99999;
constexpr int32_t kTableCells = kTileTableSide * kTileTableSide;

// A function-local static, so the hook exists before any renderer is built.
std::function<void(int)>& ExitHook() {
  static std::function<void(int)> hook;
  return hook;
}

// A scale of zero or less counts as 1, so dividing by the scale and multiplying by it stay valid.
int ScreenScale() { return RuntimeSettings.ScreenScale > 0 ? RuntimeSettings.ScreenScale : 1; }

// Cells from -1 that cover a screen side, with the margin the passes need.
int32_t VisibleEnd(int32_t side, int32_t tile) {
  // For example, side 650 and tile 32 give 20 + 1 = 21, and the remainder of 10 raises it to 22
  // columns.
  int32_t end = side / tile + 1;
  if (side % tile > 0) ++end;
  if (side - end * tile + 32 >= 1) ++end;
  return end;
}

// The remainder in 0 .. divisor - 1 whatever the sign of the value.
int32_t WrapInto(int64_t value, int32_t divisor) {
  // For example, -5 wrapped by 3 has a remainder of -2, which becomes 1.
  const int64_t remainder = value % divisor;
  return static_cast<int32_t>(remainder < 0 ? remainder + divisor : remainder);
}

// Bit 0x10 wins over bit 0x100: flags 0x110 give kind 2, 0x100 give 1, and anything else gives 0.
// A pass of mode m draws only kinds up to m.
uint8_t DrawKindOf(int32_t flags) {
  if ((flags & 0x10) != 0) return 2;
  return (flags & 0x100) != 0 ? 1 : 0;
}

// What every image of one pass is placed with.
struct Placement {
  int32_t tile;
  int scale;
  int32_t zoom;
  int32_t centreX;
  int32_t centreY;
  bool unscaled;
  bool floatEdges;  // the tile layer value 1: single precision, bottom lowered
};

// A coordinate in screen pixels moved about the zoom centre.
double Zoomed(int value, int32_t centre, const Placement& placement) {
  // The result is centre*scale + (v - centre*scale) * zoom / 100. For value 100, centre 50, scale
  // 1 and zoom 200 that is 100 + 50 = 150.
  const double v = static_cast<double>(value) * placement.scale;
  return v + (v - static_cast<double>(centre) * placement.scale) * (placement.zoom - 100) / 100.0;
}

void DrawImage(int32_t graph, int x, int y, int width, int height, const Placement& placement) {
  GraphicsPort& port = Graphics();
  // At scale 1 and zoom 100 the image is drawn unstretched at its own size.
  if (placement.unscaled) {
    port.DrawGraphAt(x, y, graph, 1);
    return;
  }
  const double left = Zoomed(x, placement.centreX, placement);
  const double top = Zoomed(y, placement.centreY, placement);
  const double right = Zoomed(x + width, placement.centreX, placement);
  const double bottom = Zoomed(y + height, placement.centreY, placement);
  if (placement.floatEdges) {
    // Half a scaled and zoomed pixel is added to the bottom edge only.
    const double lowered = bottom + 0.5 * placement.scale * placement.zoom / 100.0;
    port.DrawGraphStretchedF(static_cast<float>(left), static_cast<float>(top),
                             static_cast<float>(right), static_cast<float>(lowered), graph, 1);
  } else {
    port.DrawGraphStretched(TruncateDoubleToInt(left), TruncateDoubleToInt(top),
                            TruncateDoubleToInt(right), TruncateDoubleToInt(bottom), graph, 1);
  }
}

// The four pattern digits of an autotile id: top-left, top-right,
// bottom-left, bottom-right.
std::array<int32_t, 4> PatternDigits(int32_t tileId) {
  // For tile id 201234 the pattern part is 1234, giving digits {1, 2, 3, 4}.
  const int32_t p = tileId % kAutotileBase;
  return {p / 1000, (p % 1000) / 100, (p % 100) / 10, p % 10};
}

// The handle-list entry (cell index + 1) of quarter q: rows of 2g cells, two
// cell rows per pattern, two cell columns per frame.
int64_t QuarterEntry(int quarter, int32_t digit, int32_t frames, int32_t frame) {
  // For digit 3, quarter 2, 4 frames and frame 1: row 7, column 2, entry 7 * 8 + 2 + 1 = 59.
  // Handle 0 is the whole image, whose size the loader reads, so cells start at 1.
  const int64_t row = 2 * int64_t{digit} + quarter / 2;
  const int64_t column = 2 * int64_t{frame} + quarter % 2;
  return row * 2 * frames + column + 1;
}

int32_t CurrentFrame(int32_t animationCounter, int32_t frames) {
  // An image with no frames counts as one frame, so the frame is 0 and there is no division by
  // zero.
  return animationCounter % std::max(1, frames);
}

// One pass's settings, fixed before its first row.
struct Pass {
  Placement placement;
  uint8_t mode;
  int32_t width;
  int32_t height;
  int32_t endX;
  int32_t originColumn;
  int32_t originRow;
  const std::vector<int32_t>* baseCells;
};

void DrawAutotile(const MapRenderer& renderer, int32_t slot, int32_t tileId, int x, int y,
                  const Placement& placement) {
  const auto at = static_cast<size_t>(slot);
  const std::vector<int32_t>& cells = gImageCache.HandlesOf(renderer.autotileImages[at]);
  const int32_t frames = renderer.autotileFrameCounts[at];
  const int32_t frame = CurrentFrame(renderer.animationCounter, frames);
  const std::array<int32_t, 4> digits = PatternDigits(tileId);
  // Each quarter is half a tile square, placed by the low bit of the quarter across and the high
  // bit down.
  const int half = placement.tile / 2;
  for (int quarter = 0; quarter < 4; ++quarter) {
    const int64_t entry =
        QuarterEntry(quarter, digits[static_cast<size_t>(quarter)], frames, frame);
    // Patterns and frames the image does not have are not drawn.
    if (entry < 1 || entry >= static_cast<int64_t>(cells.size())) continue;
    DrawImage(cells[static_cast<size_t>(entry)], x + (quarter % 2) * half, y + (quarter / 2) * half,
              half, half, placement);
  }
}

// The pattern of the map's frame counter, at the cell moved by the offsets.
void DrawSettingImage(const MapRenderer& renderer, const MapRenderer::SettingImage& image, int x,
                      int y, const Placement& placement) {
  const std::vector<int32_t>& cells = gImageCache.HandlesOf(image.entry);
  // With 10 frames per pattern and 4 patterns, frame counter 95 gives 9 wrapped to 1, which draws
  // handle 2 at one quarter of the image width.
  const int32_t pattern =
      WrapInto(renderer.map->frameCounter / image.framesPerPattern, image.patterns);
  // A pattern the cached image was not divided into is not drawn.
  if (static_cast<size_t>(pattern) + 1 >= cells.size()) return;
  DrawImage(cells[static_cast<size_t>(pattern) + 1], x + image.xOffset, y + image.yOffset,
            image.width / image.patterns, image.height, placement);
}

// Lists shorter than the group count read as 0 for the missing groups.
int32_t ValueAt(const std::vector<int32_t>& list, size_t index) {
  return index < list.size() ? list[index] : 0;
}

// One screen row of a pass; false when the pass ends there.
bool DrawRow(MapRenderer& renderer, const Pass& pass, int32_t screenRow) {
  // Rows sit in the table shifted by 2, so screen row -1 uses table row 1. A row beyond the table
  // ends the whole pass.
  if (screenRow + 2 < 0 || screenRow + 2 >= kTileTableSide) return false;
  const MapState& state = *renderer.map;
  const int32_t tile = pass.placement.tile;
  const std::vector<int32_t>& baseCells = *pass.baseCells;
  const int32_t baseCount = static_cast<int32_t>(baseCells.size());
  const int32_t kindCount = static_cast<int32_t>(renderer.drawKinds.size());
  // Columns are shifted by 1 inside the row, so column -1 uses entry 0.
  int32_t* drawnRow = &renderer.drawnLayers[static_cast<size_t>(screenRow + 2) * kTileTableSide];
  // Adding a hundred map heights keeps the sum non-negative. For height 20, origin row 18 and
  // screen row 3 the map row is 1.
  const int32_t mapRow = WrapInto(int64_t{pass.originRow} + int64_t{pass.height} * 100 + screenRow,
                                  pass.height);
  // The sub-tile part of the scroll shifts every cell of the row by the same amount.
  const int y = screenRow * tile - renderer.originY % tile;

  // The table has no column beyond its side.
  for (int32_t column = -1; column < pass.endX && column + 1 < kTileTableSide; ++column) {
    int32_t& drawn = drawnRow[column + 1];
    const int64_t absoluteColumn = int64_t{pass.originColumn} + column;
    if (state.loopX == 0 && (absoluteColumn < 0 || absoluteColumn >= pass.width)) continue;
    const int32_t mapColumn = WrapInto(absoluteColumn + int64_t{pass.width} * 100, pass.width);
    const int x = column * tile - renderer.originX % tile;
    // Starting above the recorded layer skips layers an earlier pass already drew in this cell.
    for (int32_t layer = drawn + 1; layer <= 2; ++layer) {
      // Layers that do not hold the cell draw nothing there.
      if (static_cast<size_t>(layer) >= state.map.layers.size()) break;
      const auto& columns = state.map.layers[static_cast<size_t>(layer)];
      if (static_cast<size_t>(mapColumn) >= columns.size() ||
          static_cast<size_t>(mapRow) >= columns[static_cast<size_t>(mapColumn)].size()) {
        continue;
      }
      const int32_t tileId = columns[static_cast<size_t>(mapColumn)][static_cast<size_t>(mapRow)];
      if (tileId >= kAutotileBase) {
        const int32_t number = tileId / kAutotileBase;
        if (number > kMostAutotile || number - 1 >= kindCount) continue;
        // break rather than continue: a chip above this pass's mode also holds back the layers
        // over it. drawn stays unchanged, so a later pass with a higher mode resumes at this
        // layer.
        if (renderer.drawKinds[static_cast<size_t>(number - 1)] > pass.mode) break;
        const auto group = static_cast<size_t>(number);
        // A loaded setting image for the group takes the place of the autotile.
        if (group < renderer.settingImages.size() && renderer.settingImages[group].entry >= 0) {
          drawn = layer;
          DrawSettingImage(renderer, renderer.settingImages[group], x, y, pass.placement);
          continue;
        }
        // Group 1 has no autotile slot, and an unloaded slot draws nothing.
        if (number == 1 || renderer.autotileLoaded[static_cast<size_t>(number - 2)] == 0) continue;
        drawn = layer;
        DrawAutotile(renderer, number - 2, tileId, x, y, pass.placement);
      } else if (tileId >= 0) {
        // A chip whose cell or draw kind is missing is not drawn.
        if (tileId + 1 >= baseCount || tileId + kBaseChipOffset >= kindCount) continue;
        // Base chip t reads its draw kind at t + 32 and its handle at t + 1.
        if (renderer.drawKinds[static_cast<size_t>(tileId + kBaseChipOffset)] > pass.mode) break;
        drawn = layer;
        DrawImage(baseCells[static_cast<size_t>(tileId + 1)], x, y, tile, tile, pass.placement);
      } else {
        // A negative tile id shows its layer counted from 1 and its map coordinates before the
        // program stops.
        ShowErrorWindow(
            true, LookupMessage(u"【エラー】"),
            LookupMessage(u"存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチップで上書きしてください"),
            FormatText(LookupMessage(u"　=>　タイルID %d 　座標(レイヤー%d X:%d Y:%d)"), tileId,
                       layer + 1, pass.originColumn + column, pass.originRow + screenRow));
        // With a hook installed, the hook gets code 1 and the pass ends. Otherwise the library
        // shuts down and the process exits.
        if (ExitHook()) {
          ExitHook()(1);
          return false;
        }
        ShutdownLibrary();
        std::exit(1);
      }
    }
  }
  return true;
}

}  // namespace

// Replaces what a negative tile id does in place of shutting down and exiting.
void SetTileErrorExitHook(std::function<void(int)> hook) { ExitHook() = std::move(hook); }

MapRenderer::MapRenderer(MapState& mapState)
    : map(&mapState), drawnLayers(kTableCells, -1) {
  autotileImages.fill(-1);
  drawKinds.resize(map->tileFlags.size());
  RefreshRendererTileset();
}

MapRenderer::~MapRenderer() {
  // Clears the shared pointer so it never names a destroyed renderer.
  if (gSystemState.lastTileRenderer == this) gSystemState.lastTileRenderer = nullptr;
}

void MapRenderer::RefreshRendererTileset() {
  // Loading comes first because it can grow the map's tile flags, and the draw kinds are then
  // sized from the grown list.
  LoadTilesetImages();
  drawKinds.resize(map->tileFlags.size());
  for (size_t chip = 0; chip < drawKinds.size(); ++chip) {
    drawKinds[chip] = DrawKindOf(map->tileFlags[chip]);
  }
}

void MapRenderer::LoadTilesetImages() {
  const int32_t tile = RuntimeSettings.TileSize;
  baseImageName = map->baseImageName;
  autotileImageNames = map->autotileImageNames;
  GraphicsPort& port = Graphics();

  // An empty name keeps the previous tileset's base image.
  if (!baseImageName.empty()) {
    baseImage = -1;
    if (LoadGraphic(tile, tile, 1, baseImageName)) {
      baseImage = gImageCache.IndexOf(baseImageName);
      int width = 0;
      int height = 0;
      port.GetGraphDimensions(gImageCache.HandlesOf(baseImage)[0], &width, &height);
      // A wrong width is reported but loading goes on.
      if (width != 8 * tile) {
        ShowErrorWindow(
            true,
            FormatText(LookupMessage(u"基本タイルセットの横サイズが%dピクセルになっていません！ => 横%dピクセル"),
                       8 * tile, width),
            LookupMessage(u"このままでは強制終了の可能性があります。"),
            LookupMessage(u"「タイルセット設定」で適切なタイル用ファイルを選択してください"));
      }
      if (tile > 0) {
        // Eight chips per row of the image follow the 32 autotile chips. A 512-pixel-high image at
        // tile 32 needs 32 + 8 * 16 = 160 flags, and missing ones are added as 0.
        const int64_t wanted = kBaseChipOffset + 8 * int64_t{height / tile};
        if (static_cast<int64_t>(map->tileFlags.size()) < wanted) {
          map->tileFlags.resize(static_cast<size_t>(wanted), 0);
        }
      }
    }
  }

  for (int slot = 0; slot < kAutotileImageCount; ++slot) {
    const std::string& name = autotileImageNames[slot];
    autotileLoaded[slot] = 0;
    autotileImages[slot] = -1;
    autotileFrameCounts[slot] = 0;
    if (name.empty()) continue;
    // An image that does not load is left out of the drawing.
    if (!LoadGraphic(tile / 2, tile / 2, 1, name)) continue;
    autotileLoaded[slot] = 1;
    autotileImages[slot] = gImageCache.IndexOf(name);
    int width = 0;
    int height = 0;
    port.GetGraphDimensions(gImageCache.HandlesOf(autotileImages[slot])[0], &width, &height);
    // Autotiles are cut into half-tile cells, and each tile of width is one animation frame.
    autotileFrameCounts[slot] = tile > 0 ? width / tile : 0;
    if (width < tile || height < 5 * tile) {
      ShowErrorWindow(
          true,
          FormatText(
              LookupMessage(u"オートタイル「%s」が既定値より小さいサイズです！ => 横%d x 縦%dピクセル(既定 %d x %d)"),
              name.c_str(), width, height, tile, 5 * tile),
          LookupMessage(u"このままでは強制終了の可能性があります。"),
          LookupMessage(u"「タイルセット設定」で適切なタイル用ファイルを選択してください"));
    }
  }

  settingImages.clear();
  // Setting images are loaded only when the screen's tile value is 1. Otherwise the list stays
  // empty and autotiles draw normally.
  if (gScreenState.tileValue != 1) return;
  const ScreenState& screen = gScreenState;
  settingImages.resize(screen.tileNames.size());
  for (size_t group = 0; group < settingImages.size(); ++group) {
    const std::string& name = screen.tileNames[group];
    if (name.empty()) continue;
    SettingImage& image = settingImages[group];
    image.xOffset = ValueAt(screen.tileLists[0], group);
    image.yOffset = ValueAt(screen.tileLists[1], group);
    // At least one pattern and one frame per pattern, so the divisions in DrawSettingImage never
    // see 0.
    image.patterns = std::max(1, ValueAt(screen.tileLists[2], group));
    image.framesPerPattern = std::max(1, ValueAt(screen.tileListsB[0], group));
    // Divided into its patterns across; an image that does not load is left out.
    if (!LoadGraphic(image.patterns, 1, 0, name)) continue;
    image.entry = gImageCache.IndexOf(name);
    port.GetGraphDimensions(gImageCache.HandlesOf(image.entry)[0], &image.width, &image.height);
  }
}

void MapRenderer::DrawTileLayers(uint8_t mode, int32_t row) {
  MapState& state = *map;
  GraphicsPort& port = Graphics();
  // Other values of the tile mask setting leave the mask layer as it was.
  if (gMaskScreen.active != 0) {
    const int32_t setting = gScreenState.TileMaskSetting;
    if (setting == 1) {
      port.SetMaskLayerEnabled(1);
    } else if (setting == 0 || setting == -1) {
      port.SetMaskLayerEnabled(0);
    }
  }
  // A changed base image name in the map reloads the whole tileset before drawing.
  if (baseImageName != state.baseImageName) RefreshRendererTileset();
  const int32_t zoom = state.zoom[kZoomCurrent];
  if (zoom <= 0) return;

  Pass pass{};
  pass.baseCells = &gImageCache.HandlesOf(baseImage);
  // Set even when the pass returns below for lack of a map.
  gSystemState.lastTileRenderer = this;
  gScreenState.screenYOffset = 0;

  const int32_t tile = RuntimeSettings.TileSize;
  pass.width = state.GetMapWidth();
  pass.height = state.GetMapHeight();
  // No map to wrap the origin into.
  if (tile <= 0 || pass.width <= 0 || pass.height <= 0) return;
  const int32_t mapPixelHeight = pass.height * tile;
  // A renderer whose table was moved away gets a new one.
  if (drawnLayers.size() != static_cast<size_t>(kTableCells)) drawnLayers.assign(kTableCells, -1);
  // Only mode 0 wraps originY into the map's height, applies the shake to both origins and clears
  // the drawn table. Other modes only take the C++ remainder, which keeps a negative sign.
  if (mode == 0) {
    if (originY < 0) originY += mapPixelHeight;
    originY %= mapPixelHeight;
    originX -= state.shakeOffsetX;
    originY -= state.shakeOffsetY;
    std::fill(drawnLayers.begin(), drawnLayers.end(), -1);
  } else {
    originY %= mapPixelHeight;
  }
  // Autotile frames advance once every 20 map frames.
  animationCounter = state.frameCounter / 20;
  port.SetBlendMode(0, 255);

  std::array<int32_t, 6>& window = gSystemState.tileWindow;
  // The window is computed once from the window size in unscaled pixels. Later calls reuse the
  // stored ends until the first value is reset to the marker.
  if (window[0] == kInvalidTileWindow) {
    const int scale = ScreenScale();
    window = {-1, -1, VisibleEnd(RuntimeSettings.WindowWidth / scale, tile),
              VisibleEnd(RuntimeSettings.WindowHeight / scale, tile), 1, 2};
  }
  pass.endX = window[2];
  const int32_t endY = window[3];

  pass.mode = mode;
  pass.originColumn = originX / tile;
  pass.originRow = originY / tile;
  pass.placement.tile = tile;
  pass.placement.scale = ScreenScale();
  pass.placement.zoom = zoom;
  pass.placement.centreX = state.zoom[kZoomCentreX];
  pass.placement.centreY = state.zoom[kZoomCentreY];
  // This picks the unstretched path in DrawImage.
  pass.placement.unscaled = pass.placement.scale == 1 && zoom == 100;
  pass.placement.floatEdges = gScreenState.tileLayerValue == 1;

  auto rowOutside = [&](int32_t screenRow) {
    const int64_t mapRow = int64_t{pass.originRow} + screenRow;
    return state.loopY == 0 && (mapRow < 0 || mapRow >= pass.height);
  };
  // Mode 1 draws only the screen row holding map row row. With origin 64, tile 32 and row 5 that
  // is screen row 3. A row past the window end or off a non-looping map draws nothing.
  if (mode == 1) {
    int32_t y0 = originY;
    if (originY < 0 && originY + state.shakeOffsetY < 0) y0 += mapPixelHeight;
    const int32_t screenRow = row - y0 / tile;
    if (screenRow > endY || rowOutside(screenRow)) return;
    DrawRow(*this, pass, screenRow);
    return;
  }
  // Every other mode goes through all visible rows from -1, skipping rows off a non-looping map.
  for (int32_t screenRow = -1; screenRow < endY; ++screenRow) {
    if (rowOutside(screenRow)) continue;
    if (!DrawRow(*this, pass, screenRow)) return;
  }
}

int32_t MapRenderer::QueryTileChip(int32_t kind, int32_t value, int32_t x, int32_t y,
                                   int32_t layer, int32_t quarterFlag) const {
  // Outside the map the chip counts as base chip 0.
  int32_t tileId = 0;
  const MapLayers& layers = map->map.layers;
  if (layer >= 0 && static_cast<size_t>(layer) < layers.size() && x >= 0 && y >= 0) {
    const auto& columns = layers[static_cast<size_t>(layer)];
    // x and y count half-tile quarters: the cell is x / 2, y / 2, and the low bits choose the
    // quarter.
    const auto column = static_cast<size_t>(x / 2);
    if (column < columns.size() && static_cast<size_t>(y / 2) < columns[column].size()) {
      tileId = columns[column][static_cast<size_t>(y / 2)];
    }
  }
  // Ids below autotile group 2 give a negative slot, so frames is 0 and the frame is 0.
  const int32_t slot = tileId / kAutotileBase - 2;
  const int32_t frames =
      slot >= 0 && slot < kAutotileImageCount ? autotileFrameCounts[static_cast<size_t>(slot)] : 0;
  const int32_t frame = CurrentFrame(animationCounter, frames);
  const int quarter = (x & 1) + 2 * (y & 1);
  const std::array<int32_t, 4> digits = PatternDigits(tileId);
  switch (kind) {
    case 0:
      // Digits 0 to 9 become 1 to 10.
      if (quarterFlag != 0) return digits[static_cast<size_t>(quarter)] % 10 + 1;
      // Tile id 201234 gives 1234 + 1111 = 2345, and base chip 5 gives 1116.
      return tileId % 10000 + 1111;
    case 1:
      return frame + 1;
    case 2:
      return frames;
    case 3:
      if (quarterFlag == 0) return -1;
      return static_cast<int32_t>(
          QuarterEntry(quarter, digits[static_cast<size_t>(quarter)], frames, frame));
    case 4:
      // Frames times the 20 map frames per step is one full animation cycle in map frames.
      return frames * 20;
    case 5:
      // Kind 5 returns the passed value unchanged, and unknown kinds return the kind itself.
      return value;
    default:
      return kind;
  }
}
