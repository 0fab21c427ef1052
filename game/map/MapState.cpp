/*
 * Builds and keeps the state of the map being played. SetupMapEvents reads the map file named by
 * the system database's map entry, copies that map's tileset, builds the live events, builds the
 * parallel common events when there are none yet, and applies the entry's panorama and loop
 * settings. PlayMapAudio starts the entry's music and background sound. WriteMapStateToSave and
 * ReadMapStateFromSave move the same state through gSaveDataCursor; the reader follows the save
 * version, and in a live load it first sets the saved map up fresh so the saved values are laid
 * over it. Everything here works on the globals gScreenState, gSystemState, gSoundManager and
 * gSaveDataCursor.
 */
#include "game/map/MapState.h"

#include <algorithm>
#include <limits>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/SaveDataCursor.h"
#include "game/interpreter/CommonCalls.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/SaveCounts.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/ErrorWindow.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SoundManager.h"
#include "game/shell/Text.h"

namespace {

// System-database type of the maps and the fields of an entry.
constexpr int32_t kMapType = 0;
constexpr int32_t kMapFileField = 0;
constexpr int32_t kMusicField = 1;
constexpr int32_t kSoundField = 2;
constexpr int32_t kLoopField = 3;
constexpr int32_t kPanoramaField = 4;
constexpr int32_t kMusicNameField = 5;
constexpr int32_t kSoundNameField = 6;
constexpr int32_t kPanoramaTextField = 7;

// Answer of PlaySoundByName when nothing is to be started.
constexpr int kNothingStarted = -10;
// Entries before which older saves lack the autotile slots 16 to 31.
constexpr size_t kOldAutotileSlots = 16;

// The trigger type is the low four bits, so 0x13 gives type 3. Only types 2 and 3 get a runner in
// SetupMapEvents.
bool IsParallelTrigger(uint8_t trigger) {
  int type = trigger & 0x0F;
  return type == 2 || type == 3;
}

// When the cursor's stringFormat is 0, the bytes are converted from the current locale's code page
// to UTF-8; otherwise they are kept as read. A failed read leaves text unchanged.
bool ReadText(SaveDataCursor& cursor, std::string& text) {
  std::string read;
  if (!cursor.ReadString(read, 4)) return false;
  text = cursor.stringFormat != 0 ? std::move(read) : CodePageTextToUtf8(read, CurrentLocale());
  return true;
}

// The -1 form's size has no bytes to be checked against: it must make a map
// the map files could hold.
bool IsAllowedEmptyMapSize(int32_t width, int32_t height) {
  // The product is taken in int64, so a large width times a large height cannot overflow before it
  // is compared with kMostMapCells.
  return width > 0 && height > 0 && width <= kMostMapSide && height <= kMostMapSide &&
         int64_t{kMapLayerCount} * width * height <= kMostMapCells;
}

// Each layer becomes width columns of height cells, so cells are indexed [layer][x][y], the same
// order the save writer and reader walk.
void SizeLayers(MapLayers& layers, int32_t width, int32_t height, int32_t value) {
  layers.clear();
  layers.resize(kMapLayerCount);
  for (auto& layer : layers) layer.assign(width, std::vector<int32_t>(height, value));
}

// Plays the channel's map sound (music 0, background sound 1) and sets its
// volume at once.
void PlayMapChannel(int32_t mapId, int channel, int32_t valueField, int32_t nameField,
                    int32_t masterVolume, int32_t& currentVolume) {
  int32_t fieldCount = gSystemDatabase.GetDBFieldCount(kMapType);
  int32_t& mapVolume = gSystemState.soundValues2[channel];
  // A value of -3 selects the sound by name, and only when the entry has the name field. Values of
  // -1 and above go to PlaySoundByType. Any other value starts nothing, but the volume below is
  // still applied.
  int32_t value = gSystemDatabase.ReadDBInt(kMapType, mapId, valueField);
  if (value == -3 && fieldCount > nameField) {
    std::string name = gSystemDatabase.ReadDBString(kMapType, mapId, nameField);
    int id = gSoundManager.PlaySoundByName(channel, 5, 0, 100, 100, 0, name);
    // A background sound chosen by name that keeps playing is not started
    // again; the music only skips when nothing is to be started.
    bool skip = id == kNothingStarted && (channel == 0 || gScreenState.currentBgs == -3);
    if (!skip) gSoundManager.PlaySoundByType(channel, id, 5, 0, -1);
    // For a sound chosen by name, the channel's map volume is replaced by gSystemState.value5. A
    // sound chosen by number keeps the stored value.
    mapVolume = gSystemState.value5;
  } else if (value >= -1) {
    gSoundManager.PlaySoundByType(channel, value, 5, 0, -1);
  }
  // The caller's volume parameter follows the map volume in every branch, including when nothing
  // was started.
  currentVolume = mapVolume;
  SoundManager::Channel& volume = gSoundManager.channels[static_cast<size_t>(channel)];
  // A fade of length 1 with no frames left sets the new level at once. For example, master 80 and
  // map volume 50 give a target of 80 * 50 / 100 = 40.
  volume.fadeInStartVolume = volume.targetVolume;
  volume.targetVolume = masterVolume * mapVolume / 100;
  volume.fadeLength = 1;
  volume.framesLeft = 0;
}

// Line `index` (0 first) of a text whose lines end in line feeds; empty when
// the text has fewer lines.
std::string_view LineOf(std::string_view text, int index) {
  // Each pass drops one line and its feed. For example, index 1 of "a\nb\nc" gives "b", and index
  // 2 of "a" gives an empty view. A last line with no feed is returned whole.
  for (int i = 0; i < index; ++i) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) return {};
    text.remove_prefix(end + 1);
  }
  return text.substr(0, text.find('\n'));
}

void SelectPanoramaByText(std::string text) {
  std::erase(text, '\r');
  gScreenState.panoramaSettings[0] = -2;
  gScreenState.panoramaImage = std::string(LineOf(text, 0));
  gScreenState.panoramaSettings[1] = ParsePanoramaNumber(LineOf(text, 1));
  gScreenState.panoramaSettings[2] = ParsePanoramaNumber(LineOf(text, 2));
  gScreenState.panoramaValue = ParsePanoramaNumber(LineOf(text, 3));
  // An empty name line cancels the text selection: the number falls back to -1 and the by-name
  // flag is cleared.
  if (!gScreenState.panoramaImage.empty()) {
    gSystemState.panoramaByName = 1;
  } else {
    gSystemState.panoramaByName = 0;
    gScreenState.panoramaSettings[0] = -1;
  }
}

}  // namespace

int32_t ParsePanoramaNumber(std::string_view line) {
  size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\v' ||
                              line[at] == '\f')) {
    ++at;
  }
  bool negative = false;
  if (at < line.size() && (line[at] == '+' || line[at] == '-')) negative = line[at++] == '-';
  int64_t value = 0;
  // Digits are accumulated up to 2^31 and no further, so a long run of digits cannot overflow the
  // int64. "-2147483648" comes out exactly as INT32_MIN, "  +12x" gives 12, and "abc" gives 0.
  const int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
    value = std::min(value * 10 + (line[at] - '0'), limit);
  }
  // The negated value is at most 2^31, so it always fits in int32.
  if (negative) return static_cast<int32_t>(-value);
  return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

MapState::MapState() { ResetMapState(); }

void MapState::ResetMapState() {
  mapId = -1;
  scrollX = scrollY = 0;
  refreshNeeded = 0;
  frameCounter = 0;
  shakeState.fill(0);
  // Target, start and current zoom (indexes 4, 5 and 10) are 100. The centres, the duration and
  // the frames left are 0.
  zoom = {0, 0, 0, 0, 100, 100, 0, 0, 0, 0, 100};
  events.clear();
  parallelCommonEvents.clear();
  reservedList.clear();
  eventNames.clear();
}

void MapState::SetupMapEvents(int32_t newMapId) {
  mapId = newMapId;
  std::string fileName = gSystemDatabase.ReadDBString(kMapType, mapId, kMapFileField);
  // On failure this returns at once, so the tileset, the events and the settings keep whatever the
  // previous map left.
  if (!map.LoadMapData(fileName)) {
    EndPlayByFault();
    return;
  }

  int32_t tileSetId = map.header.tileSetId;
  // An id outside the tileset list is logged and replaced by an empty TileSet, so the list is
  // never indexed past its end.
  if (tileSetId >= 0 && static_cast<size_t>(tileSetId) < tileSetList.sets.size()) {
    tileset = tileSetList.sets[tileSetId];
  } else {
    AppendErrorLog("Map " + std::to_string(mapId) + ": tileset " + std::to_string(tileSetId) +
                   " is not in the tileset list; an empty tileset is used.");
    tileset = TileSet();
  }
  // Image name 0 is the base image and names 1 to kAutotileImageCount are the autotiles, so the
  // tileset must carry that many names plus one.
  baseImageName = tileset.imageNames[0];
  for (int i = 0; i < kAutotileImageCount; ++i) autotileImageNames[i] = tileset.imageNames[i + 1];
  tileFlags = tileset.flags;
  defaultTileFlags = tileFlags;
  tileTags = tileset.tags;
  scrollX = scrollY = 0;
  refreshNeeded = 0;

  events.clear();
  events.reserve(map.events.size());
  // One live event is built per map event in file order, so events[i] matches map.events[i].
  for (const MapEvent& event : map.events) events.emplace_back(mapId, event);

  // A map change keeps the parallel common events that run.
  if (parallelCommonEvents.empty()) {
    for (size_t i = 0; i < gCommonEvents.size(); ++i) {
      if (!IsParallelTrigger(gCommonEvents[i].trigger)) continue;
      CommonEventRunner runner;
      runner.commonEventId = static_cast<int32_t>(i);
      // Each runner is refreshed before it is stored, so it starts with its interpreter state
      // already decided.
      RefreshParallelCommonEvent(runner);
      parallelCommonEvents.push_back(std::move(runner));
    }
  }

  scrollDirectionX = scrollDirectionY = 0;
  scrollRemainingX = scrollRemainingY = 0;
  // No scroll is pending after set-up, and both axes start with a step of 4 quarter pixels.
  scrollStepX = scrollStepY = 4;

  int32_t fieldCount = gSystemDatabase.GetDBFieldCount(kMapType);
  // The panorama field is read only when the entry type has it. A value of -1 or above selects by
  // number and -3 selects by text. Any other value, or a missing field, leaves the previous
  // selection in place.
  if (fieldCount > kPanoramaField) {
    int32_t panorama = gSystemDatabase.ReadDBInt(kMapType, mapId, kPanoramaField);
    if (panorama >= -1) {
      gScreenState.panoramaSettings[0] = panorama;
    } else if (panorama == -3 && fieldCount > kPanoramaTextField) {
      SelectPanoramaByText(gSystemDatabase.ReadDBString(kMapType, mapId, kPanoramaTextField));
    }
  }

  // Loop value 1 loops horizontally, 2 loops vertically and 3 loops both ways; any other value
  // loops neither way.
  int32_t loop = gSystemDatabase.ReadDBInt(kMapType, mapId, kLoopField);
  loopX = (loop == 1 || loop == 3) ? 1 : 0;
  loopY = (loop == 2 || loop == 3) ? 1 : 0;

  eventNames.clear();
  // When two events share a name, the later one's id overwrites the earlier, so the last event in
  // the file wins.
  for (const MapEvent& event : map.events) eventNames[event.name] = event.id;
}

void MapState::LoadMapIntoState(int32_t newMapId) {
  mapId = newMapId;
  std::string fileName = gSystemDatabase.ReadDBString(kMapType, mapId, kMapFileField);
  MapData loaded;
  // The file is loaded into a temporary, so a failed read leaves the current map's layers
  // untouched. Only the layers and the size are taken; events, tileset and the other header fields
  // stay as they were.
  if (!loaded.LoadMapData(fileName)) {
    EndPlayByFault();
    return;
  }
  map.layers = std::move(loaded.layers);
  // The size follows the layers, so nothing indexes past them.
  map.header.width = loaded.header.width;
  map.header.height = loaded.header.height;
}

void MapState::PlayMapAudio() {
  // Music goes to channel 0 under the BGM volume, and the background sound goes to channel 1 under
  // the BGS volume.
  PlayMapChannel(mapId, 0, kMusicField, kMusicNameField, gScreenState.bgmVolume,
                 gScreenState.bgmParameters[0]);
  PlayMapChannel(mapId, 1, kSoundField, kSoundNameField, gScreenState.bgsVolume,
                 gScreenState.bgsParameters[0]);
}

void MapState::RefreshAllMapEvents() {
  // With no map set up (id -1 after a reset), nothing is refreshed, but the flag is still cleared.
  if (mapId >= 0) {
    gVariables.mapOverride = mapId;
    for (Game_Event& event : events) event.RefreshPage(0);
    for (CommonEventRunner& runner : parallelCommonEvents) RefreshParallelCommonEvent(runner);
  }
  refreshNeeded = 0;
}

void MapState::ReloadMapForTestPlay() {
  // SetupMapEvents zeroes the scroll, so the position is kept aside here and restored at the end.
  int32_t keptX = scrollX;
  int32_t keptY = scrollY;
  ReloadCommonEvents(gCommonEvents);
  // With the selection reset, a map entry with no panorama field shows no panorama after the
  // reload.
  gScreenState.panoramaSettings[0] = -1;
  LoadDatabases(true);
  LinkDatabases();
  PrelinkCommonEvents();
  tileSetList.LoadTileSets();
  gSoundManager.ResetSoundLists();
  // The list is emptied so that SetupMapEvents rebuilds the runners from the reloaded common
  // events; it only builds them when the list is empty.
  parallelCommonEvents.clear();
  InitMainInterpreter(gScreenState.mainInterpreter, 1);
  LinkDatabases();
  SetupMapEvents(mapId);
  PlayMapAudio();
  scrollX = keptX;
  scrollY = keptY;
}

bool MapState::WriteMapStateToSave() const {
  SaveDataCursor& cursor = gSaveDataCursor;
  // The field order here must match what ReadMapStateFromSave expects at the current version. Each
  // layer's tiles are written column by column.
  cursor.WriteInt32(mapId);
  cursor.WriteInt32(scrollX);
  cursor.WriteInt32(scrollY);
  cursor.WriteInt32(map.header.width);
  cursor.WriteInt32(map.header.height);
  if (gScreenState.mapValue != 0) {
    // A nonzero mapValue writes one -1 in place of the tiles. The reader then sizes empty layers
    // and sets ReloadMapTilesFlag.
    cursor.WriteInt32(-1);
  } else {
    for (const auto& layer : map.layers) {
      for (const auto& column : layer) {
        for (int32_t tile : column) cursor.WriteInt32(tile);
      }
    }
  }
  cursor.WriteString(baseImageName, 4);
  for (const std::string& name : autotileImageNames) cursor.WriteString(name, 4);
  cursor.WriteInt32(static_cast<int32_t>(tileFlags.size()));
  for (int32_t flags : tileFlags) cursor.WriteInt32(flags);
  cursor.WriteInt32(static_cast<int32_t>(events.size()));
  for (const Game_Event& event : events) event.WriteToSave();
  // Zoom is always written, but the reader takes it only from version 114 on.
  for (int32_t value : zoom) cursor.WriteInt32(value);
  cursor.WriteInt32(static_cast<int32_t>(reservedList.size()));
  for (int32_t value : reservedList) cursor.WriteInt32(value);
  return true;
}

bool MapState::ReadMapStateFromSave(bool live) {
  SaveDataCursor& cursor = gSaveDataCursor;
  const int version = cursor.saveVersion;
  int32_t savedMapId = 0;
  if (!cursor.ReadInt32(savedMapId)) return false;
  mapId = savedMapId;
  // The map's file, tileset and events fresh before the saved values are
  // laid over them.
  if (live) SetupMapEvents(savedMapId);
  if (!cursor.ReadInt32(scrollX) || !cursor.ReadInt32(scrollY)) return false;

  if (version >= 105) {
    int32_t width = 0, height = 0;
    if (!cursor.ReadInt32(width) || !cursor.ReadInt32(height)) return false;
    // A single -1 stands for the block in saves that hold no tiles.
    bool noTiles = false;
    // One word is peeked at. If it is not -1, the cursor steps back four bytes so tile reading
    // begins at that word.
    if (cursor.Remaining() >= 4) {
      int32_t first = 0;
      cursor.ReadInt32(first);
      if (first == -1) {
        noTiles = true;
      } else {
        cursor.position -= 4;
      }
    }
    if (noTiles) {
      if (!IsAllowedEmptyMapSize(width, height)) {
        cursor.overflow = true;
        return false;
      }
      SizeLayers(map.layers, width, height, 0);
      gSystemState.ReloadMapTilesFlag = 1;
    } else {
      // An empty side makes no tiles to count: the other side is still held
      // to a map's.
      if (width < 0 || height < 0 || width > kMostMapSide || height > kMostMapSide ||
          int64_t{kMapLayerCount} * width * height * 4 > cursor.Remaining()) {
        cursor.overflow = true;
        return false;
      }
      SizeLayers(map.layers, width, height, 0);
      for (auto& layer : map.layers) {
        for (auto& column : layer) {
          for (int32_t& tile : column) {
            if (!cursor.ReadInt32(tile)) return false;
          }
        }
      }
      gSystemState.ReloadMapTilesFlag = 0;
    }
    map.header.width = width;
    map.header.height = height;
  }

  if (!ReadText(cursor, baseImageName)) return false;
  // The number of autotile names saved depends on the version: 7 before 115, 15 from 115 to 137,
  // and 31 from 138. Slots that are not read keep their current names.
  int autotileNames = version < 115 ? 7 : version <= 137 ? 15 : kAutotileImageCount;
  for (int i = 0; i < autotileNames; ++i) {
    if (!ReadText(cursor, autotileImageNames[i])) return false;
  }

  // Up to version 99 each flag was saved as one byte, so the count is checked against 1 byte per
  // element instead of 4.
  const bool byteFlags = version <= 99;
  int32_t flagCount = 0;
  if (!ReadSaveListCount(cursor, flagCount, byteFlags ? 1 : 4)) return false;
  tileFlags.resize(flagCount);
  for (int32_t& flags : tileFlags) {
    if (byteFlags) {
      uint8_t low = 0;
      if (!cursor.ReadByte(low)) return false;
      // Only the low eight bits are replaced. Elements added by the resize start at 0, and
      // existing elements keep their high bits.
      flags = static_cast<int32_t>((static_cast<uint32_t>(flags) & ~0xFFu) | low);
    } else if (!cursor.ReadInt32(flags)) {
      return false;
    }
  }
  if (version < 138 && tileFlags.size() > kOldAutotileSlots) {
    // Sixteen zero flags are inserted at index 16, shifting the saved flags up into the newer slot
    // layout. For example, 40 saved flags become 56, and old index 16 moves to 32.
    tileFlags.insert(tileFlags.begin() + kOldAutotileSlots, kOldAutotileSlots, 0);
  }
  if (version < 115) {
    // Before version 115 the saved flags are read only to move the cursor past them; they are then
    // replaced by the flags of the map header's tileset.
    int32_t tileSetId = map.header.tileSetId;
    if (tileSetId >= 0 && static_cast<size_t>(tileSetId) < tileSetList.sets.size()) {
      tileset = tileSetList.sets[tileSetId];
    } else {
      AppendErrorLog("Save data: tileset " + std::to_string(tileSetId) +
                     " is not in the tileset list; an empty tileset is used.");
      tileset = TileSet();
    }
    tileFlags = tileset.flags;
  }

  int32_t eventCount = 0;
  if (!ReadSaveListCount(cursor, eventCount, kSmallestCharacterRecord)) return false;
  // The event list only grows. Extra live events keep their set-up state, and saved events beyond
  // the map's count are read into default-constructed events.
  if (events.size() < static_cast<size_t>(eventCount)) {
    events.resize(eventCount);
    if (live) {
      // A load holds reports back while it rebuilds the game; this one is the
      // player's only notice that the saved events no longer match the map.
      ShowErrorWindowWhileStopped(
          true,
          LookupMessage(u"【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！"),
          LookupMessage(u"安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。"),
          LookupMessage(u"このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります"));
    }
  }
  for (int32_t i = 0; i < eventCount; ++i) {
    // Each event reads its own part of the save, in list order.
    if (!events[i].ReadFromSave()) return false;
  }

  // Saves before version 114 carry no zoom, so the current values stay.
  if (version >= 114) {
    for (int32_t& value : zoom) {
      if (!cursor.ReadInt32(value)) return false;
    }
  }

  int32_t reservedCount = 0;
  if (!ReadSaveListCount(cursor, reservedCount, 4)) return false;
  reservedList.resize(reservedCount);
  for (int32_t& value : reservedList) {
    if (!cursor.ReadInt32(value)) return false;
  }
  return true;
}
