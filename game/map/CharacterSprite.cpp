// The sprite record, its link to its character and the loading of the chip,
// shadow and overlay images through the image cache.
#include "game/map/CharacterSprite.h"

#include <utility>

#include "game/data/BasicInfo.h"
#include "game/data/Database.h"
#include "game/map/Game_Character.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/SystemState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

// Shadow chips are the entries of this system-database type.
constexpr int32_t kShadowDatabaseType = 9;
constexpr uint8_t kNoShadow = 255;
constexpr int32_t kTileColumns = 8;

int32_t PatternCount() { return gBasicInfo.SettingByte(kAnimationPatternSlot); }
bool ShadowsShown() { return gBasicInfo.SettingByte(kExtraGraphicSlot) == 1; }

// A pattern count of 0 in a damaged "Game.dat" leaves nothing to divide by.
int32_t Per(int32_t value, int32_t count) { return count > 0 ? value / count : 0; }

// The size of the whole image of a cache entry; 0 x 0 when it has none.
void WholeImageSize(int32_t index, int& width, int& height) {
  width = 0;
  height = 0;
  const std::vector<int32_t>& handles = gImageCache.HandlesOf(index);
  if (!handles.empty()) Graphics().GetGraphDimensions(handles[0], &width, &height);
}

// The shadow number is the first byte the active page supplied; 0 without one.
int32_t ShadowNumberOf(const Game_Character& c) {
  return c.ImageIndexList.empty() ? 0 : c.ImageIndexList[0];
}

}  // namespace

CharacterSprite::CharacterSprite(Game_Character* character) : character(character) {
  if (character != nullptr) character->Sprite = this;
  // Drawing at once runs the loader, so the images, the cell and the character's SpriteParams cell
  // size are set on construction; DrawCharacterSprite returns early when the character is null or
  // no map is loaded (map id -1).
  DrawCharacterSprite();
}

CharacterSprite::CharacterSprite(CharacterSprite&& source) noexcept {
  *this = std::move(source);
}

CharacterSprite& CharacterSprite::operator=(CharacterSprite&& source) noexcept {
  // Without this guard the exchanges below would empty this sprite's own name and lists.
  if (this == &source) return *this;
  baseImage = source.baseImage;
  baseCell = source.baseCell;
  shadowCell = source.shadowCell;
  shadowImage = source.shadowImage;
  character = source.character;
  screenX = source.screenX;
  screenY = source.screenY;
  groundY = source.groundY;
  opacity = source.opacity;
  blendKind = source.blendKind;
  tileGraphic = source.tileGraphic;
  halfCellWidth = source.halfCellWidth;
  cellHeight = source.cellHeight;
  halfShadowWidth = source.halfShadowWidth;
  shadowHeight = source.shadowHeight;
  // The moved-from sprite keeps an empty name; a later load on it would see a changed name and
  // reload its base image.
  graphicName = std::exchange(source.graphicName, {});
  loadFailed = source.loadFailed;
  cellWidth = source.cellWidth;
  sourceCellHeight = source.sourceCellHeight;
  chipLayout = source.chipLayout;
  columns = source.columns;
  shadowColumns = source.shadowColumns;
  overlayImages = std::exchange(source.overlayImages, {});
  overlayNames = std::exchange(source.overlayNames, {});
  overlayHalfWidths = std::exchange(source.overlayHalfWidths, {});
  overlayHeights = std::exchange(source.overlayHeights, {});
  overlayCellWidths = std::exchange(source.overlayCellWidths, {});
  overlayCellHeights = std::exchange(source.overlayCellHeights, {});
  return *this;
}

void CharacterSprite::LoadCharacterSpriteGraphics() {
  if (character == nullptr) return;
  Game_Character& c = *character;
  // A set graphic-change flag makes every stage reload, whatever the names compare to.
  const bool graphicsChanged = gSystemState.CharacterGraphicsChangedFlag != 0;
  bool chipReloaded = false;
  // The base image is reloaded only when the flag is set or the tile, name or layout differs from
  // what was last loaded.
  if (graphicsChanged || tileGraphic != c.TileGraphic || graphicName != c.GraphicName ||
      chipLayout != c.ChipLayout) {
    if (!LoadBaseImage(chipReloaded)) {
      loadFailed = true;
      return;
    }
  }
  // The cell width and source cell height reach the character on every call, even when nothing was
  // reloaded.
  c.SpriteParams[0] = cellWidth;
  c.SpriteParams[1] = sourceCellHeight;
  // A failed shadow load stops the overlays from loading at all.
  if (!LoadShadowImage(chipReloaded) || !LoadOverlayImages(graphicsChanged)) loadFailed = true;
}

bool CharacterSprite::LoadBaseImage(bool& chipReloaded) {
  const Game_Character& c = *character;
  // The tile and name are recorded first, so the comparison in the caller matches them from now
  // on, even if the load below fails.
  tileGraphic = c.TileGraphic;
  graphicName = c.GraphicName;
  const int32_t tile = RuntimeSettings.TileSize;
  if (tileGraphic >= 0) {
    const std::string& tilesetImage = gMapState.baseImageName;
    if (!LoadGraphic(tile, tile, 1, tilesetImage)) return false;
    baseImage = gImageCache.IndexOf(tilesetImage);
    // Entry 0 of the handle list is the whole image, so tile n is entry n + 1.
    baseCell = tileGraphic + 1;
    cellWidth = cellHeight = sourceCellHeight = tile;
    halfCellWidth = tile / 2;
    columns = kTileColumns;
    return true;
  }

  // Every chip path, an empty name included, tells the shadow stage to reload.
  chipReloaded = true;
  const int32_t patterns = PatternCount();
  chipLayout = 0;
  // With 3 patterns: plain 6 columns, layout 1 gives 8, layout 2 gives 12. Without eight
  // directions they halve to 3, 4 and 6.
  columns = 2 * patterns;
  // With no name there is no base or shadow image; the cell sizes keep their last values.
  if (graphicName.empty()) {
    baseImage = -1;
    shadowImage = -1;
    return true;
  }
  chipLayout = c.ChipLayout;
  if (chipLayout == 1) {
    columns = 2 * patterns + 2;
  } else if (chipLayout == 2) {
    columns = 4 * patterns;
  }
  if (c.EightDirections == 0) columns /= 2;

  int width = 0;
  int height = 0;
  // A whole-image chip is a single cell as large as the image; ChooseCell then always picks entry
  // 1.
  if (chipLayout == -1) {
    columns = 1;
    if (!LoadGraphic(1, 1, 0, graphicName)) return false;
    baseImage = gImageCache.IndexOf(graphicName);
    WholeImageSize(baseImage, width, height);
    cellWidth = width;
    sourceCellHeight = height;
  } else {
    // Four rows, one per facing direction.
    if (!LoadGraphic(columns, 4, 0, graphicName)) return false;
    baseImage = gImageCache.IndexOf(graphicName);
    WholeImageSize(baseImage, width, height);
    cellWidth = Per(width, columns);
    sourceCellHeight = height / 4;
  }
  halfCellWidth = cellWidth / 2;
  cellHeight = sourceCellHeight;
  return true;
}

bool CharacterSprite::LoadShadowImage(bool chipReloaded) {
  Game_Character& c = *character;
  // A tile graphic has no shadow; resetting the loaded number means a later chip compares as
  // changed.
  if (c.TileGraphic >= 0) {
    shadowImage = -1;
    c.LoadedImageIndex = -1;
    return true;
  }
  const int32_t shadowNumber = ShadowNumberOf(c);
  // Without a base reload the shadow is redone only when the page's shadow number changed and the
  // character has a graphic name.
  if (!chipReloaded && (c.LoadedImageIndex == shadowNumber || c.GraphicName.empty())) return true;

  // The number is recorded before any load, so an absent or hidden shadow is not retried until the
  // number changes.
  c.LoadedImageIndex = static_cast<int16_t>(shadowNumber);
  const int32_t patterns = PatternCount();
  // Shadow columns ignore the chip layout: the pattern count, doubled for eight directions.
  shadowColumns = c.EightDirections != 0 ? 2 * patterns : patterns;
  shadowImage = -1;
  if (shadowNumber == kNoShadow || !ShadowsShown()) return true;
  // The shadow's file name is string 0 of that shadow-number entry; an empty name means no shadow.
  const std::string name = gSystemDatabase.ReadDBString(kShadowDatabaseType, shadowNumber, 0);
  if (name.empty()) return true;
  if (!LoadGraphic(shadowColumns, 4, 0, name)) return false;
  shadowImage = gImageCache.IndexOf(name);
  int width = 0;
  int height = 0;
  WholeImageSize(shadowImage, width, height);
  halfShadowWidth = Per(width, shadowColumns) / 2;
  shadowHeight = height / 4;
  return true;
}

bool CharacterSprite::LoadOverlayImages(bool graphicsChanged) {
  Game_Character& c = *character;
  // Nothing is done until the character marks its overlays changed, even when the graphic-change
  // flag is set.
  if (c.OverlaysChanged == 0) return true;
  const size_t count = c.OverlayNames.size();
  // When forced, every slot reloads; otherwise only slots whose name differs from the one last
  // loaded.
  const bool forced =
      chipLayout != c.ChipLayout || graphicsChanged || count != overlayNames.size();
  // Resizing keeps existing slots; new ones start empty with image -1.
  if (count != overlayNames.size()) {
    overlayNames.resize(count);
    overlayImages.resize(count, -1);
    overlayHalfWidths.resize(count, 0);
    overlayHeights.resize(count, 0);
    overlayCellWidths.resize(count, 0);
    overlayCellHeights.resize(count, 0);
  }

  for (size_t i = 0; i < count; ++i) {
    if (!forced && overlayNames[i] == c.OverlayNames[i]) continue;
    // Overlays cannot go on a tile graphic: an error is shown and the name is cleared, so the slot
    // stays empty.
    if (c.TileGraphic >= 0) {
      const std::string location = MakeProcessingPointText();
      ShowErrorWindow(true, LookupMessage(u"タイル画像には重ねキャラチップは使えません！"), "",
                      location);
      c.OverlayNames[i].clear();
    }
    overlayNames[i] = c.OverlayNames[i];
    const std::string& name = overlayNames[i];
    if (name.empty()) {
      overlayImages[i] = -1;
      continue;
    }
    const bool whole = chipLayout == -1;
    if (!LoadGraphic(whole ? 1 : columns, whole ? 1 : 4, 0, name)) return false;
    const int32_t index = gImageCache.IndexOf(name);
    int width = 0;
    int height = 0;
    WholeImageSize(index, width, height);
    overlayImages[i] = index;
    overlayCellWidths[i] = whole ? width : Per(width, columns);
    overlayCellHeights[i] = whole ? height : height / 4;
    overlayHalfWidths[i] = overlayCellWidths[i] / 2;
    overlayHeights[i] = overlayCellHeights[i];

    // An overlay must match the base's whole image: e.g. 3 columns of 32 x 48 cells need a 96 x
    // 192 image. Otherwise an error is shown and the slot is emptied.
    const int32_t baseWidth = cellWidth * columns;
    const int32_t baseHeight = sourceCellHeight * (whole ? 1 : 4);
    if (width != baseWidth || height != baseHeight) {
      const std::string location = MakeProcessingPointText();
      ShowErrorWindow(true,
                      FormatText(LookupMessage(u"重ねキャラチップのサイズがベースと異なります！ > 横%d "
                                               u"縦%d (ベース %d x %d)"),
                                 width, height, baseWidth, baseHeight),
                      name, location);
      c.OverlayNames[i].clear();
      overlayImages[i] = -1;
    }
  }
  for (size_t i = count; i < overlayImages.size(); ++i) overlayImages[i] = -1;
  // Cleared so that later loads skip the overlays until the character marks them changed again.
  c.OverlaysChanged = 0;
  return true;
}
