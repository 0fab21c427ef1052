// The map being played: its tiles and events as loaded from its map file, the
// tileset that belongs to it, the live events, the running parallel common
// events, scroll, shake, loop and zoom, and the map-wide frame counter. One
// live record (gMapState); a snapshot holds a second one, and a save carries
// it as its first part. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/data/MapData.h"
#include "game/data/TileSet.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/map/Game_Event.h"

// A parallel common event and its interpreter while it may run.
struct CommonEventRunner {
  int32_t commonEventId = 0;
  // No or one entry.
  std::vector<EventInterpreter> interpreters;
};

using EventNameMap = std::map<std::string, int32_t>;

constexpr int kAutotileImageCount = 31;

// Indexes of MapState::zoom.
enum MapZoomField : int {
  kZoomTargetCentreX = 0,
  kZoomStartCentreX,
  kZoomTargetCentreY,
  kZoomStartCentreY,
  kZoomTarget,
  kZoomStart,
  kZoomDuration,
  kZoomFramesLeft,
  kZoomCentreX,
  kZoomCentreY,
  kZoomCurrent,
  kZoomFieldCount,
};

class MapState {
 public:
  // The defaults, then ResetMapState.
  MapState();

  // Map id -1, scroll position, refresh flag, frame counter, shake and zoom
  // back to their defaults; no events, parallel common events, reserved values
  // or event names. Tileset, map, image names, tags, tile flags, loop flags,
  // shake offsets, the scroll request (the map's set-up starts a new one) and
  // the tileset list stay.
  void ResetMapState();

  // Loads the map of the system database's entry and sets up its tileset,
  // events, parallel common events (only while there are none), scroll,
  // panorama, loop and event names. A map file that cannot be read ends the
  // game (scene mode -1).
  void SetupMapEvents(int32_t mapId);
  // Sets the map id and takes only the tile layers of that map's file.
  void LoadMapIntoState(int32_t mapId);
  // Starts the map's music and background sound and sets their volumes at
  // once.
  void PlayMapAudio();
  // Every event's page choice and every parallel common event again.
  void RefreshAllMapEvents();
  // Starts a scroll by quarter pixels (positive: right and down) at speed 0
  // to 15; 8 arrives at once.
  void RequestMapScroll(int32_t dx, int32_t dy, int32_t speed);
  // The frame's advance: page refreshes, scroll, shake, zoom, then every
  // event. Returns early, without counting the frame, when an event replaced
  // the game state.
  void UpdateMapState();
  // Test play: common events, databases and tilesets read again, then the map
  // set up anew at the same scroll.
  void ReloadMapForTestPlay();

  // The map's part of a save at gSaveDataCursor (both passes).
  bool WriteMapStateToSave() const;
  // Reads the part at the cursor's save version. live: into the game being
  // played, which sets the saved map up first and warns when it lost events.
  // False when the data ran out or holds a size or count that cannot be
  // there (the overflow flag is then set); what was read stays.
  bool ReadMapStateFromSave(bool live);

  int32_t GetMapWidth() const { return map.header.width; }
  int32_t GetMapHeight() const { return map.header.height; }

  // Tile passage and tags, in half-tile coordinates, layers 0 (bottom) to 2
  // (top). Every step test of every moving character asks them each frame:
  // they only read the state and allocate nothing.
  // The chip of the cell, both axes wrapped onto the map whether or not it
  // loops; -1 when the map has no such cell.
  int32_t GetChipIndexAt(int32_t x, int32_t y, int32_t layer) const;
  // May a character at (x, y) pass its tile edge or quarter toward the
  // direction. stepSize: half-tiles per step (1 or 2; 0 asks whether it may
  // stand there); extendedHitbox lets the position row be -1. The fourth
  // argument is not read.
  bool CanPassTile(int32_t x, int32_t y, int32_t direction, int32_t unused, int32_t stepSize,
                   uint8_t extendedHitbox) const;
  // Can the single cell be stood on.
  bool IsTileWalkable(int32_t x, int32_t y) const;
  // A counter lies at the position (the confirm key reaches one tile on).
  bool IsCounterTileAt(int32_t x, int32_t y) const;
  // The larger tag under the two feet on the topmost tagged layer; 0 none.
  uint8_t GetTileTagAt(int32_t x, int32_t y) const;
  // No map event with a graphic that does not pass through stands on (x, y).
  bool IsTileFreeOfEvents(int32_t x, int32_t y) const;

  TileSet tileset;
  MapData map;
  int32_t mapId = -1;
  // Quarter pixels.
  int32_t scrollX = 0, scrollY = 0;
  int32_t scrollDirectionX = 0, scrollDirectionY = 0;
  int32_t scrollRemainingX = 0, scrollRemainingY = 0;
  int32_t scrollStepX = 0, scrollStepY = 0;
  std::string baseImageName;
  std::array<std::string, kAutotileImageCount> autotileImageNames;
  uint8_t refreshNeeded = 0;
  std::vector<uint8_t> tileTags;
  std::vector<int32_t> tileFlags;
  std::vector<int32_t> defaultTileFlags;
  std::vector<Game_Event> events;
  std::vector<CommonEventRunner> parallelCommonEvents;
  int32_t frameCounter = 0;
  uint8_t loopX = 0, loopY = 0;
  int32_t shakeOffsetX = 0, shakeOffsetY = 0;
  // Amplitude x, speed x, amplitude y, speed y, duration x, duration y,
  // offset x, offset y, direction x, direction y.
  std::array<int32_t, 10> shakeState{};
  // Never filled; kept in saves.
  std::vector<int32_t> reservedList;
  TileSetList tileSetList;
  std::array<int32_t, kZoomFieldCount> zoom{0, 0, 0, 0, 100, 100, 0, 0, 0, 0, 100};
  EventNameMap eventNames;
};

// Reads a panorama text's line as a decimal number with an optional sign
// after leading blanks; 0 without digits, saturated at the int32 limits.
int32_t ParsePanoramaNumber(std::string_view line);
