// Building the scene's sprites, the depth order of a frame, the scene's draw
// and the map transfer.
#include "game/map/MapScene.h"

#include <algorithm>
#include <limits>

#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/ScreenEffects.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SceneRoot.h"
#include "game/shell/SoundManager.h"

namespace {

// Indices into DrawOrderRows::bands; NextDrawOrderEntry walks them in this order, so pass-through
// characters draw before the ordinary band and its tile rows, and top-priority characters draw
// after both.
constexpr int kPassThroughBand = 0;
constexpr int kOrdinaryBand = 1;
constexpr int kTopBand = 2;
constexpr int32_t kInvalidTileWindow = -99999;
// The picture bands behind the map.
constexpr int kPicturesBehindMap = -2;
// Drawn after the lower tile pass and before any character.
constexpr int kPicturesUnderCharacters = -1;

// Each helper floors its setting at 1 so the divisions below never divide by zero; ScreenWidth
// gives the window in unscaled pixels, e.g. 640 / 2 = 320.
int32_t TileSize() { return std::max(1, RuntimeSettings.TileSize); }
int32_t ScreenScale() { return std::max(1, RuntimeSettings.ScreenScale); }
int32_t ScreenWidth() { return RuntimeSettings.WindowWidth / ScreenScale(); }
int32_t ScreenHeight() { return RuntimeSettings.WindowHeight / ScreenScale(); }

// Rounds toward negative infinity: FloorDiv(-3, 32) has quotient 0 and remainder -3 with unlike
// signs, so it gives -1. NextDrawOrderEntry needs this because y - unit is negative when y is 0.
int32_t FloorDiv(int32_t value, int32_t divisor) {
  const int32_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// The screen's top map row in pixels, wrapped onto the map.
int32_t ScreenTopY() {
  // scrollY is in quarter pixels. With 20 rows of 32-pixel tiles the span is 640, and a scrollY of
  // -40 gives -10, which wraps to 630.
  const int64_t span = int64_t{gMapState.GetMapHeight()} * TileSize();
  if (span <= 0) return 0;
  int64_t y = (gMapState.scrollY / 4) % span;
  if (y < 0) y += span;
  return static_cast<int32_t>(y);
}

// The scroll that puts the half-tile position at the screen centre shifted by
// the camera offset, held on a map that does not loop.
int32_t CentredScroll(int32_t position, int32_t screen, int32_t offset, int32_t mapTiles,
                      bool loops) {
  const int64_t tile = TileSize();
  // Works in quarter pixels: the position's pixel (position + 1) x tile / 2, less half the screen,
  // times four. Position 10, tile 32, screen 320, offset 0: 22 x 32 - 640 = 64, which is 16
  // pixels.
  int64_t scroll = (2 * int64_t{position} + 2) * tile - 2 * int64_t{screen} - 4 * int64_t{offset};
  if (!loops) {
    // Floored at 0 so a map narrower than the screen pins the scroll at 0; 20 tiles of 32 on a 320
    // screen allow up to (640 - 320) x 4 = 1280.
    const int64_t most = std::max<int64_t>(0, (int64_t{mapTiles} * tile - screen) * 4);
    scroll = std::clamp<int64_t>(scroll, 0, most);
  }
  // A looping map's scroll is not clamped above, so it is saturated to int32 here.
  return static_cast<int32_t>(std::clamp<int64_t>(scroll, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Tile size over this unit gives the sub-rows per tile: 16 / 2, 32 / 4 and 40 / 5 each give 8, and
// 48 / 4 gives 12.
int32_t DrawOrderUnit(int32_t tileSize) {
  switch (tileSize) {
    case 16:
      return 2;
    case 40:
      return 5;
    case 48:
      return 4;
    default:
      return 4;
  }
}

// The renderer made here is replaced at once by ResetMapSprites, which also builds every sprite.
MapScene::MapScene() : renderer(gMapState) {
  drawOrder.unit = DrawOrderUnit(RuntimeSettings.TileSize);
  ResetMapSprites();
}

MapScene::~MapScene() {
  // Runs before the members are destroyed, so no character is left pointing at a destroyed sprite;
  // a layer global is cleared only while it still points at this scene, so one published by
  // another scene stays.
  UnlinkCharacters();
  if (gPanoramaLayer == &panorama) gPanoramaLayer = nullptr;
  if (gFogLayer == &fog) gFogLayer = nullptr;
}

void MapScene::UnlinkCharacters() {
  auto unlink = [this](Game_Character& c) {
    const CharacterSprite* sprite = c.Sprite;
    // Goes by address range, so a character linked to another scene's sprite keeps its link.
    const bool ours =
        sprite == &playerSprite ||
        (!followerSprites.empty() && sprite >= followerSprites.data() &&
         sprite < followerSprites.data() + followerSprites.size()) ||
        (!eventSprites.empty() && sprite >= eventSprites.data() &&
         sprite < eventSprites.data() + eventSprites.size());
    if (ours) c.Sprite = nullptr;
  };
  unlink(gPlayer);
  for (Game_Character& follower : gPlayer.Followers) unlink(follower);
  for (Game_Event& event : gMapState.events) unlink(event);
}

void MapScene::ResetMapSprites() {
  // A sprite draws itself once when it is made, which loads its images.
  playerSprite = CharacterSprite(&gPlayer);
  gPlayer.Sprite = &playerSprite;
  gPlayer.OverlaysChanged = 1;

  while (followerSprites.size() > static_cast<size_t>(kFollowerCount)) followerSprites.pop_back();
  while (followerSprites.size() < static_cast<size_t>(kFollowerCount)) followerSprites.emplace_back(nullptr);
  for (size_t i = 0; i < followerSprites.size(); ++i) {
    // Sprites for slots past the party's followers get no character and link nothing.
    Game_Character* follower = i < gPlayer.Followers.size() ? &gPlayer.Followers[i] : nullptr;
    followerSprites[i] = CharacterSprite(follower);
    if (follower == nullptr) continue;
    follower->Sprite = &followerSprites[i];
    follower->OverlaysChanged = 1;
  }

  eventSprites.clear();
  // Room for all first, so that no sprite moves after its event points at it.
  eventSprites.reserve(gMapState.events.size());
  for (Game_Event& event : gMapState.events) {
    eventSprites.emplace_back(&event);
  }

  // Replaced whole, which reloads the current tileset's images.
  renderer = MapRenderer(gMapState);

  panorama = MapScrollLayer();
  fog = MapScrollLayer();
  gScreenState.fogValue = 0;
  gPanoramaLayer = &panorama;
  gFogLayer = &fog;
}

// Must run before a walk with NextDrawOrderEntry: it resets the band, row and entry cursor that
// the walk advances.
void MapScene::BuildDrawOrderRows() {
  DrawOrderRows& order = drawOrder;
  const int32_t tile = TileSize();
  const int32_t unit = std::max(1, order.unit);
  // With tile 32 and unit 4 each tile has 8 sub-rows.
  const int32_t subRows = std::max(1, tile / unit);
  const int32_t screenRows = ScreenHeight() / tile;
  const int32_t visibleRows = screenRows + 2;
  order.band = 0;
  order.row = 0;
  order.entry = 0;

  const int32_t mapHeight = std::max(0, gMapState.GetMapHeight());
  // One sub-row list per unit of the map's height plus one tile; a map no taller than the screen
  // gets two tiles more. Height 20 with 8 sub-rows gives 168, and each band is sized 169.
  int64_t total = int64_t{subRows} * (mapHeight + 1);
  if (mapHeight <= screenRows) total += 2 * subRows;
  // Rows keep their capacity from frame to frame.
  for (auto& band : order.bands) {
    for (auto& row : band) row.clear();
    band.resize(static_cast<size_t>(total + 1));
  }

  auto rowOf = [&](const Game_Character& c, bool clampAbove) -> int64_t {
    int64_t quotient = c.ScreenBaseY() / unit;
    if (clampAbove && quotient < 0) quotient = 0;
    // Wraps modulo total; C++ keeps a negative remainder negative, so an event above the screen
    // gets a negative row and is skipped, while a party member's row is clamped to 0 first.
    return quotient % total;
  };
  auto visible = [&](const Game_Character& c, int64_t row) {
    // Keeps rows up to (SpriteParams[1] / tile + visibleRows) tiles of sub-rows; with
    // SpriteParams[1] 0, 7 screen rows and 8 sub-rows that is row 72.
    return row <= int64_t{c.SpriteParams[1] / tile + visibleRows} * subRows;
  };
  auto addEvents = [&](int band, auto&& belongs) {
    for (size_t i = 0; i < gMapState.events.size(); ++i) {
      const Game_Event& event = gMapState.events[i];
      if (!belongs(event)) continue;
      const int64_t row = rowOf(event, false);
      if (row < 0 || !visible(event, row)) continue;
      order.bands[band][static_cast<size_t>(row)].push_back(static_cast<int32_t>(i));
    }
  };

  // Events go in first, so within a sub-row they draw before the party.
  addEvents(kPassThroughBand, [](const Game_Event& e) { return e.PassThrough != 0 && e.TopPriority == 0; });
  addEvents(kOrdinaryBand, [](const Game_Event& e) { return e.PassThrough == 0 && e.TopPriority == 0; });

  // One band for the whole party, taken from the player's flags; top priority outranks
  // pass-through.
  const int partyBand = gPlayer.TopPriority != 0   ? kTopBand
                        : gPlayer.PassThrough != 0 ? kPassThroughBand
                                                   : kOrdinaryBand;
  // Followers 5 down to 1 are pushed before the player, so in a shared sub-row follower 5 draws
  // first and the player last; slots beyond the party are skipped.
  for (int i = kFollowerCount; i >= 1; --i) {
    if (static_cast<size_t>(i) > gPlayer.Followers.size()) continue;
    const Game_Character& follower = gPlayer.Followers[static_cast<size_t>(i - 1)];
    const int64_t row = rowOf(follower, true);
    if (!visible(follower, row)) continue;
    order.bands[partyBand][static_cast<size_t>(row)].push_back(kFirstFollowerEntry - (i - 1));
  }
  // The player is added without the visibility check.
  order.bands[partyBand][static_cast<size_t>(rowOf(gPlayer, true))].push_back(kPlayerEntry);

  addEvents(kTopBand, [](const Game_Event& e) { return e.TopPriority != 0; });
}

int32_t MapScene::NextDrawOrderEntry(int32_t y) {
  DrawOrderRows& order = drawOrder;
  const int32_t tile = TileSize();
  const int32_t unit = std::max(1, order.unit);
  const int32_t subRows = std::max(1, tile / unit);
  // Caps the walk at the screen's rows plus 30 tiles of sub-rows, even where a band holds more.
  const size_t maxRows = static_cast<size_t>(std::max(0, (ScreenHeight() / tile + 30) * tile / unit));
  // Picks which sub-row of each tile closes a tile row. y 40, unit 4, 8 sub-rows: 10 % 8 = 2, so
  // the phase is 6.
  const int32_t phase = (subRows - (y / unit) % subRows) % subRows;
  const int32_t mapHeight = gMapState.GetMapHeight();
  while (true) {
    const auto& rows = order.bands[static_cast<size_t>(order.band)];
    const size_t usable = std::min(rows.size(), maxRows);
    const int32_t r = order.row + order.rowOffset;
    // Past a band's usable rows the walk moves to the next band; past the top band it returns the
    // end entry on every call until BuildDrawOrderRows resets the cursor.
    if (r < 0 || static_cast<size_t>(r) >= usable) {
      if (order.band >= kTopBand) return kEndEntry;
      ++order.band;
      order.row = 0;
      order.entry = 0;
      continue;
    }
    const std::vector<int32_t>& entries = rows[static_cast<size_t>(r)];
    if (static_cast<size_t>(order.entry) < entries.size()) {
      return entries[static_cast<size_t>(order.entry++)];
    }
    ++order.row;
    order.entry = 0;
    // Only the ordinary band yields tile rows, each after the characters of its sub-row. With y 40
    // and r 6: FloorDiv(36, 32) + 0 = 1, so the entry is -1001.
    if (order.band == kOrdinaryBand && r % subRows == phase) {
      int32_t tileRow = FloorDiv(y - unit, tile) + r / subRows;
      if (gMapState.loopY != 0 && mapHeight > 0) {
        while (tileRow < 0) tileRow += mapHeight;
      }
      // On a map that does not loop, every negative row is sent as -2.
      if (tileRow <= -1) tileRow = -2;
      return kTileRowEntry - tileRow;
    }
  }
}

void MapScene::DrawMapScene() {
  GraphicsPort& port = Graphics();
  ApplyScreenTone(gScreenState, false);
  DrawPanorama(panorama);
  DrawPictureLayer(kPicturesBehindMap);

  // Tile layer value 1 selects smoothing for the tile passes; the pictures drawn between them get
  // DrawFilterSetting.
  const bool smoothTiles = gScreenState.tileLayerValue == 1;
  ApplyScreenTone(gScreenState, false);
  port.SetTextureFilterMode(smoothTiles ? 2 : 0);
  gSystemState.tileWindow[0] = kInvalidTileWindow;
  renderer.DrawTileLayers(0, 0);

  port.SetTextureFilterMode(DrawFilterSetting);
  DrawPictureLayer(kPicturesUnderCharacters);
  port.SetTextureFilterMode(smoothTiles ? 1 : 0);

  ApplyScreenTone(gScreenState, false);
  // Built after the lower pass, then walked entry by entry; each tile row met between characters
  // is drawn with DrawTileLayers(1, r).
  BuildDrawOrderRows();
  int scale[3] = {255, 255, 255};
  // The scale starts at 255 per channel and goes through ApplyScreenTone; the result is set on the
  // port again before every entry.
  ApplyScreenTone(gScreenState, false, scale);

  const int32_t y = ScreenTopY();
  while (true) {
    port.SetDrawColorScale(scale[0], scale[1], scale[2]);
    const int32_t e = NextDrawOrderEntry(y);
    if (e >= 0) {
      // An event index past the sprites is skipped, as is any entry matching no case below; the
      // walk goes on.
      if (static_cast<size_t>(e) < eventSprites.size()) {
        eventSprites[static_cast<size_t>(e)].DrawCharacterSprite();
      }
    } else if (e == kPlayerEntry) {
      playerSprite.DrawCharacterSprite();
    } else if (e <= kFirstFollowerEntry && e >= kLastFollowerEntry) {
      const size_t index = static_cast<size_t>(kFirstFollowerEntry - e);
      if (index < followerSprites.size()) followerSprites[index].DrawCharacterSprite();
    } else if (e <= kHighestTileRowEntry) {
      renderer.DrawTileLayers(1, kTileRowEntry - e);
    } else if (e == kEndEntry) {
      renderer.DrawTileLayers(2, 0);
      DrawFog(fog);
      return;
    }
  }
}

void MapScene::ApplyMapTransfer() {
  SystemState& system = gSystemState;
  // Cleared first, so the transfer is taken once even when it stops early below.
  system.transferPending = 0;
  const int32_t destination = system.transferTarget[0];
  const int32_t x = system.transferTarget[1];
  const int32_t y = system.transferTarget[2];
  bool mapChanged = false;
  if (destination != gMapState.mapId) {
    gSoundManager.FreeUnusedSounds(0);
    gMapState.SetupMapEvents(destination);
    // If the map setup leaves SceneMode at -1, the player is not moved and no sprites are rebuilt.
    if (system.SceneMode == -1) return;
    mapChanged = true;
    gMapState.PlayMapAudio();
  }
  // The player is placed before the scroll is centred on it.
  gPlayer.TransferTo(x, y, 1);

  gMapState.scrollX = CentredScroll(x, ScreenWidth(), gScreenState.CameraOffset[0],
                                    gMapState.GetMapWidth(), gMapState.loopX != 0);
  gMapState.scrollY = CentredScroll(y, ScreenHeight(), gScreenState.CameraOffset[1],
                                    gMapState.GetMapHeight(), gMapState.loopY != 0);

  // A walking or stepping player is put back to its standing pattern, with its facing timer and
  // animation counter cleared.
  if (gPlayer.WalkAnim != 0 || gPlayer.StepAnim != 0) gPlayer.Pattern = gPlayer.StandingPattern;
  gPlayer.FacingTimer = 0;
  gPlayer.AnimCounter = 0.0;
  gPlayer.LoadedImageIndex = -1;

  gMapState.refreshNeeded = 1;
  gMapState.UpdateMapState();
  // The graphic cache and sprites are rebuilt only on a map change, after UpdateMapState has run
  // on the new events.
  if (mapChanged) {
    ClearGraphicCache();
    ResetMapSprites();
  }
  // Runs on every transfer, to the same map or another, after any rebuild.
  gPlayer.GatherFollowers();
}

void RebuildSceneSprites(SceneRoot& root) { root.mapScene.ResetMapSprites(); }

void ApplyMapTransfer() {
  // Without a scene root the pending transfer is left as it is.
  if (gSceneRoot != nullptr) gSceneRoot->mapScene.ApplyMapTransfer();
}

void UpdatePanoramaScroll(SceneRoot& root) { UpdatePanoramaScroll(root.mapScene.panorama); }

void UpdateFogScroll(SceneRoot& root) { UpdateFogScroll(root.mapScene.fog); }

void FollowMapScroll(SceneRoot& root) {
  // Quarter pixels to pixels: a scroll of 1280 puts the origin at 320.
  root.mapScene.renderer.originX = gMapState.scrollX / 4;
  root.mapScene.renderer.originY = gMapState.scrollY / 4;
}

void RefreshMapRenderer(SceneRoot& root, bool loadImages) {
  // The tileset is always taken again; images load only when asked.
  root.mapScene.renderer.RefreshRendererTileset();
  if (loadImages) root.mapScene.renderer.LoadTilesetImages();
}

void ReloadMapSpriteGraphics(SceneRoot& root) {
  // Only the map events' sprites; the player's and followers' are left as they are.
  for (CharacterSprite& sprite : root.mapScene.eventSprites) sprite.LoadCharacterSpriteGraphics();
}

void DrawMapScene(SceneRoot& root) { root.mapScene.DrawMapScene(); }
