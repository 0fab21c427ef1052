// Drawing one character sprite: the cell for the direction and walking
// pattern, the place with shake and zoom, opacity and blend, the half cover
// in bushes, the shadow, the flash and colour-cycle tint, and the draws of
// the cell and its overlays.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "game/data/BasicInfo.h"
#include "game/map/CharacterSprite.h"
#include "game/map/Game_Character.h"
#include "game/map/MapState.h"
#include "game/map/TileFlags.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

constexpr int kTransparent = 1;
constexpr int kBlendNone = 0;
constexpr int kBlendAlpha = 1;
constexpr int kBlendAdd = 2;
constexpr int kBlendSubtract = 3;
constexpr int kBlendMultiplyAlpha = 11;

int ScreenScale() { return RuntimeSettings.ScreenScale > 0 ? RuntimeSettings.ScreenScale : 1; }
int32_t PatternCount() { return gBasicInfo.SettingByte(kAnimationPatternSlot); }
bool ShadowsShown() { return gBasicInfo.SettingByte(kExtraGraphicSlot) == 1; }

// A damaged pattern count may leave a chip without columns.
int32_t Per(int32_t value, int32_t count) { return count > 0 ? value / count : 0; }
int32_t Remainder(int32_t value, int32_t count) { return count > 0 ? value % count : 0; }

// Scaled about the zoom centre.
int32_t ZoomAbout(int32_t value, int32_t centre, int32_t zoom) {
  return value + (value - centre) * (zoom - 100) / 100;
}

// Both chips under the character's feet are bush chips on one layer.
bool IsHalfCovered(const Game_Character& c) {
  const MapState& map = gMapState;
  if (c.JumpCounter != 0 || c.Height >= 1 || map.tileFlags.empty()) return false;
  auto isBush = [&map](int32_t chip) {
    if (chip < 0) return false;
    const size_t entry = std::min(static_cast<size_t>(chip), map.tileFlags.size() - 1);
    return (map.tileFlags[entry] & kTileBush) != 0;
  };
  for (int32_t layer = 2; layer >= 0; --layer) {
    if (isBush(map.GetChipIndexAt(c.X, c.Y + 1, layer)) &&
        isBush(map.GetChipIndexAt(c.X + 1, c.Y + 1, layer))) {
      return true;
    }
  }
  return false;
}

// Red, green and blue of a packed colour whose channels run 0 to 200 around
// 100.
int32_t Channel(int32_t packed, int index) { return (packed >> (16 - 8 * index)) & 0xFF; }

// The flash and colour-cycle tint per channel, in colour-scale units.
std::array<int32_t, 3> TintOf(const Game_Character& c) {
  const int32_t flashColour = c.SpriteParams[2];
  const int32_t flashDuration = c.SpriteParams[3];
  const int32_t k = c.Countdown * 1000 / std::max(flashDuration, 1);
  const int32_t period = std::max(c.CycleLength, 1);
  int32_t k2 = k;
  if (c.CycleMode == 0) {
    const int32_t distance = c.CyclePhase - c.CycleLength;
    k2 = (distance < 0 ? -distance : distance) * 1000 / period;
  } else if (c.CycleMode == 1) {
    k2 = (c.CycleLength - c.CyclePhase) * 1000 / period;
  }
  std::array<int32_t, 3> tint{};
  for (int i = 0; i < 3; ++i) {
    const double flash =
        std::trunc(static_cast<double>((Channel(flashColour, i) - 100) * k / 1000) * 2.55);
    const double cycle = static_cast<double>((Channel(c.CycleBase, i) - 100) * k2 / 1000) * 2.55;
    tint[i] = static_cast<int32_t>(std::trunc(cycle + flash));
  }
  return tint;
}

// One image of the character (its cell or an overlay), in source pixels and
// zoomed screen pixels.
struct Layer {
  const std::vector<int32_t>* handles;
  int32_t sourceWidth;
  int32_t sourceHeight;
  int32_t halfWidth;
  int32_t height;
  int32_t width;
};

// Everything the draws of one pass share.
struct Geometry {
  int32_t x;
  int32_t y;
  int32_t cell;
  int32_t row;
  int32_t column;
  int32_t tile;
  int32_t halfTile;  // the split's height at zoom, hT
  int scale;
  bool stretched;
};

void DrawWhole(const Geometry& g, const Layer& layer) {
  GraphicsPort& port = Graphics();
  const int32_t graph = (*layer.handles)[static_cast<size_t>(g.cell)];
  if (!g.stretched) {
    port.DrawGraphAt(g.x - layer.halfWidth, g.y - layer.height, graph, kTransparent);
    return;
  }
  const int s = g.scale;
  port.DrawGraphStretched(s * (g.x - layer.halfWidth), s * (g.y - layer.height),
                          s * (g.x + layer.halfWidth), s * g.y, graph, kTransparent);
}

// The strip of the cell T / 2 source pixels high above its bottom edge, or
// the part above it.
void DrawStrip(const Geometry& g, const Layer& layer, bool lower) {
  GraphicsPort& port = Graphics();
  const int32_t whole = (*layer.handles)[0];
  const int32_t sourceX = g.column * layer.sourceWidth;
  const int32_t sourceY = lower ? (g.row + 1) * layer.sourceHeight - g.tile / 2
                                : g.row * layer.sourceHeight;
  const int32_t sourceHeight = lower ? g.tile / 2 : layer.sourceHeight - g.tile / 2;
  const int32_t left = g.x - layer.halfWidth;
  if (!g.stretched) {
    const int32_t top = lower ? g.y - g.tile / 2 : g.y - layer.height;
    port.DrawGraphPart(left, top, sourceX, sourceY, layer.sourceWidth, sourceHeight, whole,
                       kTransparent, 0, 0);
    return;
  }
  const int s = g.scale;
  const int32_t top = lower ? g.y - g.halfTile : g.y - layer.height;
  const int32_t bottom = lower ? g.y : g.y - g.halfTile;
  const int32_t strip = port.DeriveGraphRegion(sourceX, sourceY, layer.sourceWidth, sourceHeight,
                                               whole);
  if (strip == -1) return;
  port.DrawGraphStretched(s * left, s * top, s * (left + layer.width), s * bottom, strip,
                          kTransparent);
  port.DeleteGraphHandle(strip);
}

// The draws of the cell and its overlays (forEachLayer hands each to a
// callable, cell first); a half-covered character is drawn in two strips,
// the upper one after the blend mode `upperBlend`.
template <typename ForEachLayer>
void DrawLayers(const Geometry& g, const ForEachLayer& forEachLayer, bool halfCovered,
                int upperBlend, int upperParam) {
  if (!halfCovered) {
    forEachLayer([&g](const Layer& layer) { DrawWhole(g, layer); });
    return;
  }
  forEachLayer([&g](const Layer& layer) { DrawStrip(g, layer, true); });
  Graphics().SetBlendMode(upperBlend, upperParam);
  forEachLayer([&g](const Layer& layer) { DrawStrip(g, layer, false); });
}

}  // namespace

void CharacterSprite::ChooseCell() {
  const Game_Character& c = *character;
  if (chipLayout == -1) {
    baseCell = 1;
    return;
  }
  const int32_t direction = c.Direction;
  const int32_t pattern = c.Pattern;
  const bool animating =
      c.Moving != 0 || c.WasMoving != 0 || c.MovingTwoFramesAgo != 0 || c.AnimMode == 1;
  int32_t row = (direction - 2) / 2;
  int32_t half = 0;
  int32_t shadowHalf = 0;
  if (c.EightDirections != 0 && direction % 2 != 0) {
    row = direction < 5 ? (direction - 1) / 2 : (direction - 3) / 2;
    half = columns / 2;
    shadowHalf = shadowColumns / 2;
  }
  int32_t column = pattern;
  if (chipLayout == 1) {
    column = animating ? pattern + 1 : 0;
  } else if (chipLayout == 2) {
    column = animating ? PatternCount() + pattern : pattern;
  }
  baseCell = 1 + row * columns + half + column;
  shadowCell = 1 + row * shadowColumns + shadowHalf + pattern;
  const int32_t fixedCell = c.EffectKind;
  if (fixedCell >= 1 && fixedCell < static_cast<int32_t>(gImageCache.HandlesOf(baseImage).size())) {
    baseCell = fixedCell;
  }
}

void CharacterSprite::DrawCharacterSprite() {
  if (character == nullptr || gMapState.mapId == -1) return;
  LoadCharacterSpriteGraphics();
  Game_Character& c = *character;
  c.Sprite = this;
  if (loadFailed) return;
  GraphicsPort& port = Graphics();

  if (gMaskScreen.active != 0) {
    if (c.DrawFlags == 0) {
      port.SetMaskLayerEnabled(0);
    } else if (c.DrawFlags == 1) {
      port.SetMaskLayerEnabled(1);
    }
  }
  if (tileGraphic < 0) ChooseCell();

  const MapState& map = gMapState;
  screenX = c.ScreenX(true) + map.shakeOffsetX;
  screenY = c.ScreenY(true) + map.shakeOffsetY;
  groundY = c.ScreenBaseY() + map.shakeOffsetY;

  const int32_t effect = c.EffectTarget - (c.EffectTarget - c.EffectStart) * c.EffectFramesLeft /
                                              std::max(c.EffectFrames, 1);
  opacity = std::min<int32_t>(c.Opacity, 255 - SoftModeFlag) + effect;
  blendKind = c.BlendMode;
  if (opacity == 0) return;

  const bool halfCovered = IsHalfCovered(c);
  const int32_t divisor = halfCovered ? 3 : 1;
  switch (blendKind) {
    case 0:
      if (opacity == 255 && !halfCovered) {
        port.SetBlendMode(kBlendNone, 255);
      } else {
        port.SetBlendMode(kBlendAlpha, opacity / divisor);
      }
      break;
    case 1: port.SetBlendMode(kBlendAdd, opacity / divisor); break;
    case 2: port.SetBlendMode(kBlendSubtract, opacity / divisor); break;
    case 3: port.SetBlendMode(kBlendMultiplyAlpha, opacity / divisor); break;
    default: break;
  }

  if (baseImage < 0 || baseImage >= gImageCache.EntryCount()) return;
  const std::vector<int32_t>& baseHandles = gImageCache.HandlesOf(baseImage);
  if (baseCell < 0 || baseCell >= static_cast<int32_t>(baseHandles.size())) return;

  const int32_t zoom = map.zoom[kZoomCurrent];
  const int32_t x = ZoomAbout(screenX, map.zoom[kZoomCentreX], zoom);
  int32_t y = ZoomAbout(screenY, map.zoom[kZoomCentreY], zoom);
  int32_t ground = ZoomAbout(groundY, map.zoom[kZoomCentreY], zoom);
  auto zoomed = [zoom](int32_t size) { return size * zoom / 100; };
  const int32_t halfWidth = zoomed(halfCellWidth);
  const int32_t height = zoomed(cellHeight);
  const int32_t width = zoomed(cellWidth);

  const int32_t tile = RuntimeSettings.TileSize;
  const int scale = ScreenScale();
  const int32_t screenWidth = RuntimeSettings.WindowWidth / scale;
  const int32_t screenHeight = RuntimeSettings.WindowHeight / scale;
  if (x + width < -tile || x - width > screenWidth + tile || ground < -4 * tile ||
      y - height > screenHeight + tile) {
    return;
  }
  y += gScreenState.spriteValue;
  ground += gScreenState.spriteValue;

  if (shadowImage != -1) {
    const std::vector<int32_t>& shadowHandles = gImageCache.HandlesOf(shadowImage);
    // A cache emptied behind the sprite leaves no shadow cells to clamp to.
    if (shadowHandles.size() >= 2) {
      shadowCell = std::clamp(shadowCell, 1, static_cast<int32_t>(shadowHandles.size()) - 1);
      if (ShadowsShown()) {
        const int32_t shadowHalf = zoomed(halfShadowWidth);
        const int32_t shadowTall = zoomed(shadowHeight);
        const int32_t rise = std::max(c.Height, 0);
        const int32_t mx = std::min(4 * shadowHalf / 5, rise / 4);
        const int32_t my = std::min(shadowHalf / 2, rise / 8);
        port.DrawGraphStretched(scale * (x - shadowHalf + mx), scale * (ground - shadowTall + my),
                                scale * (x + shadowHalf - mx), scale * (ground - my),
                                shadowHandles[static_cast<size_t>(shadowCell)], kTransparent);
      }
    }
  }

  const bool tinted = c.Countdown > 0 || c.CycleLength > 0;
  std::array<int32_t, 3> tint{};
  if (tinted) {
    tint = TintOf(c);
    port.SetDrawColorScale(std::min(255 + tint[0], 255), std::min(255 + tint[1], 255),
                           std::min(255 + tint[2], 255));
  }

  Geometry g{};
  g.x = x;
  g.y = y;
  g.cell = baseCell;
  g.row = Per(baseCell - 1, columns);
  g.column = Remainder(baseCell - 1, columns);
  g.tile = tile;
  g.halfTile = zoom * tile / 200;
  g.scale = scale;
  g.stretched = scale != 1 || zoom != 100;

  const Layer cell{&baseHandles, cellWidth, sourceCellHeight, halfWidth, height, width};
  auto forEachLayer = [&](const auto& draw) {
    draw(cell);
    for (size_t i = 0; i < overlayImages.size(); ++i) {
      const int32_t image = overlayImages[i];
      if (image == -1) continue;
      const std::vector<int32_t>& handles = gImageCache.HandlesOf(image);
      // An overlay cut into fewer cells than the base has nothing to show here.
      if (baseCell >= static_cast<int32_t>(handles.size())) continue;
      draw(Layer{&handles, overlayCellWidths[i], overlayCellHeights[i],
                 zoomed(overlayHalfWidths[i]), zoomed(overlayHeights[i]),
                 zoomed(overlayCellWidths[i])});
    }
  };

  // The upper part of a split draw goes at full opacity in the mode after
  // the kind's number: alpha, add, subtract or plain multiply for kinds 0 to
  // 3, and so on for any other kind.
  DrawLayers(g, forEachLayer, halfCovered, blendKind + 1, opacity);
  if (!tinted) return;

  port.SetBlendMode(kBlendAdd, 255);
  port.SetDrawColorScale(std::min(tint[0], 255), std::min(tint[1], 255), std::min(tint[2], 255));
  DrawLayers(g, forEachLayer, halfCovered, kBlendAdd, opacity);
  const std::array<int16_t, 3>& tone = gScreenState.tone;
  auto brightness = [](int32_t channel) { return channel <= 0 ? 255 + channel : 255; };
  port.SetDrawColorScale(brightness(tone[0]), brightness(tone[1]), brightness(tone[2]));
}
