// The extended variable operation (code 124): one value of a character, of
// the map at a position, of the system or of a picture, combined into a
// number variable with one of nine operators.
#include "game/interpreter/ExtendedVariableCommand.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "Sound/SoundPlay.h"
#include "game/data/BasicInfo.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/map/CharacterSprite.h"
#include "game/map/Game_Player.h"
#include "game/map/MapRenderer.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/PictureOperations.h"
#include "game/data/Database.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InputState.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/MidiLibrary.h"
#include "game/shell/SoundManager.h"
#include "game/shell/Text.h"
#include "platform/SystemInfo.h"

bool PositionCheckFired = false;

namespace {

// Add, subtract and multiply results are held within ±2,000,000,000 instead of wrapping. For
// example, 1,500,000,000 + 1,000,000,000 gives 2,000,000,000.
constexpr int32_t kSaturation = 2000000000;
// When flag bit 0 is set, the final result is clamped to ±999,999 after the operator has run.
constexpr int32_t kClampLimit = 999999;
// These thresholds are compared with gBasicInfo.DataVersion() to choose the behaviour for older
// data.
constexpr int kPageTriggerVersion = 230;
constexpr int kWideChipVersion = 230;
constexpr int kErasedEventVersion = 321;
constexpr int kHalfTileTagLowVersion = 202;
constexpr int kHalfTileTagHighVersion = 318;
// A missing picture reads 0 for this property and -1 for every other property.
constexpr int32_t kPictureDoneProperty = 9;

// The source is chosen by bits 12–15 of the flags argument. Any other value makes the command
// return without writing anything.
enum Source : int32_t { kCharacterSource = 1, kPositionSource = 2, kSystemSource = 3, kPictureSource = 4 };

// The mathematical remainder: never negative for a positive divisor.
int32_t Wrap(int64_t value, int64_t size) {
  // A zero or negative size, as with an empty map, gives 0 instead of a division by zero.
  if (size <= 0) return 0;
  const int64_t rest = value % size;
  // For example, Wrap(-3, 20): in C++, -3 % 20 is -3, and adding 20 gives 17.
  return static_cast<int32_t>(rest < 0 ? rest + size : rest);
}

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// v is the variable's current value and x is the fetched value. Both arrive widened to 64 bits, so
// a product of two 32-bit values cannot overflow before it is saturated. Returning nullopt for an
// operator above 8 makes the caller skip the write.
std::optional<int32_t> Combine(int32_t operation, int64_t v, int64_t x) {
  auto saturate = [](int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, -kSaturation, kSaturation));
  };
  switch (operation) {
    case 0: return static_cast<int32_t>(x);
    case 1: return saturate(v + x);
    case 2: return saturate(v - x);
    case 3: return saturate(v * x);
    // Dividing by zero divides by 1 instead, so v is unchanged. The clamp covers INT32_MIN / -1,
    // which would be 2^31.
    case 4: return ClampToInt32(v / (x == 0 ? 1 : x));
    // A remainder by zero is v % 1, which is 0. The sign follows v, as in C++: -7 % 3 gives -1.
    case 5: return static_cast<int32_t>(v % (x == 0 ? 1 : x));
    case 6: return static_cast<int32_t>(std::max(v, x));
    case 7: return static_cast<int32_t>(std::min(v, x));
    // The absolute value ignores v. The absolute value of INT32_MIN is clamped to INT32_MAX.
    case 8: return ClampToInt32(x < 0 ? -x : x);
    default: return std::nullopt;
  }
}

bool OldChipNumbering() {
  // True for data older than kWideChipVersion, or whenever dataEncoding is not 1.
  return gBasicInfo.DataVersion() < kWideChipVersion || gBasicInfo.dataEncoding != 1;
}

// Old data numbered base chips from 16: chips 16..31 do not exist there.
int32_t ConvertChipForOldData(int32_t chip) {
  if (!OldChipNumbering()) return chip;
  if (chip >= 16 && chip <= 31) return -1;
  // For example, with old numbering chip 40 reads as 24, chip 20 reads as -1, and chip 5 is
  // unchanged.
  if (chip >= 32) return chip - 16;
  return chip;
}

int32_t ChipTag(int32_t chip) {
  const auto& tags = gMapState.tileTags;
  // A negative chip, or one past the end of the tag table, has tag 0.
  return chip >= 0 && static_cast<size_t>(chip) < tags.size() ? tags[static_cast<size_t>(chip)] : 0;
}

int32_t TagOfChipAt(int32_t x, int32_t y, int32_t layer) {
  return ChipTag(gMapState.GetChipIndexAt(x, y, layer));
}

// The first non-zero chip from the top layer down; 0 when all are 0.
int32_t TopmostChip(int32_t x, int32_t y) {
  for (int32_t layer = 2; layer >= 0; --layer) {
    const int32_t chip = gMapState.GetChipIndexAt(x, y, layer);
    if (chip != 0) return chip;
  }
  return 0;
}

bool AnyAnimationFlag(const Game_Character& c) {
  return c.Moving != 0 || c.WasMoving != 0 || c.MovingTwoFramesAgo != 0;
}

// Properties run from 0 to 22, and unknown ones give 0. An event is looked for with dynamic_cast
// only when the character is neither the player nor a follower. hasPage additionally needs
// PageIndex >= 0.
int32_t CharacterProperty(Game_Character& c, int32_t property) {
  const int32_t width = gMapState.GetMapWidth();
  const int32_t height = gMapState.GetMapHeight();
  const bool isPlayerOrFollower = c.IsPlayer != 0 || c.IsFollower != 0;
  Game_Event* event = isPlayerOrFollower ? nullptr : dynamic_cast<Game_Event*>(&c);
  const bool hasPage = event != nullptr && event->PageIndex >= 0;
  CharacterSprite* sprite = c.Sprite;
  switch (property) {
    // X and Y are halved here to get tiles. Adding the width before Wrap keeps a slightly negative
    // position in range: with width 20 and X = -2, -1 + 20 gives 19.
    case 0: return Wrap(c.X / 2 + width, width);
    case 1: return Wrap(c.Y / 2 + height, height);
    // The half-tile coordinate is widened to 64 bits before doubling the width is added, then
    // wrapped into 0..2*width-1.
    case 2: return Wrap(static_cast<int64_t>(c.X) + 2 * width, 2 * width);
    case 3: return Wrap(static_cast<int64_t>(c.Y) + 2 * height, 2 * height);
    case 4: return c.Height;
    case 5: return c.Direction;
    case 6: return c.ScreenX(gMapState.loopX != 0);
    case 7: return c.ScreenY(gMapState.loopY != 0);
    // Gives -1 when the character has no image index.
    case 8: return c.ImageIndexList.empty() ? -1 : c.ImageIndexList[0];
    case 9: return gMapState.GetTileTagAt(c.X, c.Y);
    case 10: return c.Id;
    case 11: {
      // Gives 1 when the looped screen position, taken modulo the map's pixel size, lies within
      // one tile of the window on each side, with two tiles of margin below. The window size is
      // divided by a scale of at least 1. For example, with tile 16 and window width 640, sx must
      // lie in -15..655.
      const int32_t tile = RuntimeSettings.TileSize;
      const int32_t scale = std::max(RuntimeSettings.ScreenScale, 1);
      const int64_t mapWidth = static_cast<int64_t>(width) * tile;
      const int64_t mapHeight = static_cast<int64_t>(height) * tile;
      // An empty map gives 0 instead of a modulo by zero.
      if (mapWidth <= 0 || mapHeight <= 0) return 0;
      const int64_t sx = c.ScreenX(true) % mapWidth;
      const int64_t sy = c.ScreenY(true) % mapHeight;
      const int64_t screenWidth = RuntimeSettings.WindowWidth / scale;
      const int64_t screenHeight = RuntimeSettings.WindowHeight / scale;
      return -tile < sx && sx < screenWidth + tile && -tile < sy && sy < screenHeight + 2 * tile;
    }
    case 12:
      // The player, followers and characters that are not events give 0.
      if (event == nullptr) return 0;
      // The appearance-only refresh applies the page whose conditions hold
      // now but keeps PageIndex until the map's own refresh; the answer is
      // the page just applied.
      event->RefreshPage(1);
      return event->AppliedPage + 1;
    case 13:
      // With a page, this is the page's trigger. Without one, data from kPageTriggerVersion on
      // reads -1, and older data reads the event's Trigger, or 0 for a non-event.
      if (hasPage) return event->Trigger;
      if (gBasicInfo.DataVersion() >= kPageTriggerVersion) return -1;
      return event != nullptr ? event->Trigger : 0;
    case 14:
    case 15:
      // Page bytes 1 and 2 give properties 14 and 15. A page shorter than 3 bytes gives 0 for
      // both.
      if (!hasPage || event->Page.bytes.size() < 3) return 0;
      return event->Page.bytes[property == 14 ? 1 : 2];
    case 16:
      if (!hasPage) return 0;
      // Layout 0 gives the raw pattern. Layout 1 gives pattern + 1 while any animation flag is
      // set, and 0 otherwise. Layout 2 adds a setting byte to the pattern while animating.
      switch (c.ChipLayout) {
        case 0: return c.Pattern;
        case 1: return AnyAnimationFlag(c) ? c.Pattern + 1 : 0;
        case 2:
          return c.Pattern +
                 (AnyAnimationFlag(c) ? gBasicInfo.SettingByte(kAnimationPatternSlot) : 0);
        default: return 0;
      }
    case 17:
      // The player counts as moving while any animation, jump or shift field is non-zero. Other
      // characters need a page, and UpdateMovingFlag is called every time the property is read.
      if (c.IsPlayer != 0) {
        return AnyAnimationFlag(c) || c.JumpCounter != 0 || c.JumpPeak != 0 || c.Shifting != 0 ||
               c.ShiftCrossed != 0;
      }
      if (!hasPage) return 0;
      return c.UpdateMovingFlag() || c.JumpCounter != 0 || c.Shifting != 0;
    case 18:
    case 19:
    case 20:
      if (sprite == nullptr) return 0;
      // The graphics are loaded before the cell fields are read. Property 20 is baseCell. For a
      // tile graphic, properties 18 and 19 are 1; otherwise they are columns and 4.
      sprite->LoadCharacterSpriteGraphics();
      if (property == 20) return sprite->baseCell;
      if (sprite->tileGraphic >= 0) return 1;
      return property == 18 ? sprite->columns : 4;
    // Properties 21 and 22 read SpriteParams only when a sprite exists.
    case 21: return sprite == nullptr ? 0 : c.SpriteParams[0];
    case 22: return sprite == nullptr ? 0 : c.SpriteParams[1];
    default: return 0;
  }
}

// Test play reports the first position outside the map, once per run.
void CheckPosition(int32_t px, int32_t py, int32_t unit) {
  // The check is skipped outside test play, after its first report, or when bit 0 of
  // PosErrorStopFlag is set.
  if (PositionCheckFired || TestPlayFlag == 0 || (PosErrorStopFlag & 1) != 0) return;
  // unit is 2 in half-tile mode, so the limits use the same unit as px. For example, width 20 in
  // half tiles gives lastX 39.
  const int32_t lastX = unit * gMapState.GetMapWidth() - 1;
  const int32_t lastY = unit * gMapState.GetMapHeight() - 1;
  if (px >= 0 && px <= lastX && py >= 0 && py <= lastY) return;
  if (gBasicInfo.DataVersion() >= kPageTriggerVersion) {
    ShowErrorWindow(
        true,
        LookupMessage(u"【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)"),
        FormatText(LookupMessage(u"指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）"), px, py, lastX,
                   lastY),
        MakeProcessingPointText());
  }
  // This is set even when older data showed no window, so the first out-of-range position ends the
  // check for the run.
  PositionCheckFired = true;
}

int32_t PositionProperty(int32_t property, int32_t px, int32_t py, bool halfTiles) {
  const MapState& map = gMapState;
  // The property comes from flag bits 16–23. hx and hy double tile coordinates into half tiles.
  const int32_t hx = halfTiles ? px : 2 * px;
  const int32_t hy = halfTiles ? py : 2 * py;
  const int version = gBasicInfo.DataVersion();
  switch (property) {
    case 0:
      // In tile mode, the tag is read at the top-left half tile.
      if (!halfTiles) return map.GetTileTagAt(2 * px, 2 * py);
      // In half-tile mode, data versions up to kHalfTileTagLowVersion or from
      // kHalfTileTagHighVersion on use the first non-zero chip tag from layer 2 down. Versions in
      // between read the map's tile tag.
      if (version >= kHalfTileTagHighVersion || version <= kHalfTileTagLowVersion) {
        for (int32_t layer = 2; layer >= 0; --layer) {
          if (const int32_t tag = TagOfChipAt(px, py, layer); tag != 0) return tag;
        }
        return 0;
      }
      return map.GetTileTagAt(px, py);
    case 1:
      // Gives the id of the first event at the position whose EraseFrames is -1, or -1 when there
      // is none. In tile mode, event positions are halved before comparing.
      for (const Game_Event& event : map.events) {
        const int32_t x = halfTiles ? event.X : event.X / 2;
        const int32_t y = halfTiles ? event.Y : event.Y / 2;
        if (x == px && y == py && event.EraseFrames == -1) return event.Id;
      }
      return -1;
    case 2:
    case 3: {
      // Gives 0 when the position is passable and, for property 3, also free of events; otherwise
      // 1. In tile mode, setting 1 checks this half tile and the one above it. Setting 0 checks
      // only this half tile. Any other setting leaves passes false, so the answer is 1.
      bool passes = false;
      bool free = true;
      if (halfTiles) {
        passes = map.IsTileWalkable(px, py);
        if (property == 3) free = map.IsTileFreeOfEvents(px, py);
      } else {
        const int setting = gBasicInfo.SettingByte(kHalfTileMatchSlot);
        if (setting == 1) {
          passes = map.CanPassTile(hx, hy, 0, 0, 0, 1) && map.CanPassTile(hx, hy - 1, 0, 0, 0, 1);
        } else if (setting == 0) {
          passes = map.CanPassTile(hx, hy, 0, 0, 0, 0);
        }
        if (property == 3) free = map.IsTileFreeOfEvents(hx, hy);
      }
      return passes && free ? 0 : 1;
    }
    case 4: return ConvertChipForOldData(TopmostChip(hx, hy));
    case 5:
    case 6:
    // Properties 5, 6 and 7 read layers 0, 1 and 2.
    case 7: return ConvertChipForOldData(map.GetChipIndexAt(hx, hy, property - 5));
    case 8:
    case 9:
    case 10: {
      const int32_t layer = property - 8;
      if (halfTiles) return TagOfChipAt(px, py, layer);
      // In tile mode, the answer is the larger tag of the two lower half tiles of the tile.
      return std::max(TagOfChipAt(2 * px, 2 * py + 1, layer),
                      TagOfChipAt(2 * px + 1, 2 * py + 1, layer));
    }
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16: {
      // The search goes down from layer 2 for a chip in 1..31 and stops at layer 0. If layer 0
      // holds no such chip either, the answer is -1.
      int32_t chip = 0, layer = 2;
      for (; layer >= 0; --layer) {
        chip = map.GetChipIndexAt(hx, hy, layer);
        if ((chip >= 1 && chip <= 31) || layer == 0) break;
      }
      const MapRenderer* renderer = gSystemState.lastTileRenderer;
      if (renderer == nullptr || chip < 1 || chip > 31) return -1;
      // QueryTileChip receives property minus 11, which is 0..5. Only property 16's answer passes
      // through the old chip numbering.
      const int32_t answer =
          renderer->QueryTileChip(property - 11, chip, hx, hy, layer, halfTiles ? 1 : 0);
      return property == 16 ? ConvertChipForOldData(answer) : answer;
    }
    case 17:
    case 18:
    case 19: {
      const int32_t chip = map.GetChipIndexAt(hx, hy, property - 17);
      // A chip outside the flag table gives -1.
      if (chip < 0 || static_cast<size_t>(chip) >= map.tileFlags.size()) return -1;
      const int32_t f = map.tileFlags[static_cast<size_t>(chip)];
      auto bit = [f](int n) { return (f >> n) & 1; };
      // Flag bits 4, 8, 9, 6 and 7 are packed into bits 0..4. For example, flags with bits 4 and 9
      // set give 1 | 4 = 5.
      return bit(4) | bit(8) << 1 | bit(9) << 2 | bit(6) << 3 | bit(7) << 4;
    }
    default: return 0;
  }
}

// The map event whose cell the mouse points at; the smallest id wins.
int32_t MapEventUnderMouse() {
  // Scroll and fine positions are divided by 4 before they are compared with the mouse. Adding the
  // map size before the modulo keeps a slightly negative sum non-negative. An event is hit over
  // its tile's width and over the lower half of the tile's height, or the full height when
  // ExtendedHitbox is set.
  const int64_t tile = RuntimeSettings.TileSize;
  const int64_t mapWidth = gMapState.GetMapWidth() * tile;
  const int64_t mapHeight = gMapState.GetMapHeight() * tile;
  if (mapWidth <= 0 || mapHeight <= 0) return -1;
  int32_t found = -1;
  for (const Game_Event& event : gMapState.events) {
    const int64_t ex =
        (gMapState.scrollX / 4 + gInputState.mouseX + mapWidth) % mapWidth - event.FineX / 4;
    const int64_t ey =
        (gMapState.scrollY / 4 + gInputState.mouseY + mapHeight) % mapHeight - event.FineY / 4;
    const int64_t margin = event.ExtendedHitbox != 0 ? tile / 2 : 0;
    // For example, with tile 16 a hit needs ex in 0..15 and ey in 8..15, or ey in 0..15 with the
    // extended hitbox.
    if (ex >= 0 && ex < tile && ey >= tile / 2 - margin && ey < tile) {
      if (found == -1 || event.Id < found) found = event.Id;
    }
  }
  return found;
}

int32_t MouseButton(int button) {
  // The press is checked first: 2 on the press, 1 while held, 0 otherwise.
  if (gInputState.mousePressed[static_cast<size_t>(button)] != 0) return 2;
  return gInputState.mouseHeld[static_cast<size_t>(button)] != 0 ? 1 : 0;
}

// The game's language code by charset index; 1 (Japanese) for an unknown one.
int32_t LanguageCode(int charset) {
  static constexpr int32_t kCodes[] = {1, 1, 6, 5, 4, 2, 3};
  return charset >= 0 && charset < 7 ? kCodes[charset] : 1;
}

int32_t SoundTime(int32_t handle, bool total) {
  return ClampToInt32(total ? GetSoundHandleTotalTime(handle) : GetSoundHandlePlayTime(handle));
}

int32_t SystemProperty(const EventInterpreter& self, int32_t property) {
  const SoundManager& sound = gSoundManager;
  const int32_t bgm = gScreenState.currentBgm;
  const int32_t bgs = gScreenState.currentBgs;
  switch (property) {
    // While a transfer is pending, this reads the destination map id rather than the current one.
    case 0: return gSystemState.transferPending != 0 ? gSystemState.transferTarget[0] : gMapState.mapId;
    // A BGM number at or beyond the database count reads -1. BGS is read the same way.
    case 1: return bgm < gSystemDatabase.GetDBDataCount(1) ? bgm : -1;
    case 2: return bgs < gSystemDatabase.GetDBDataCount(2) ? bgs : -1;
    case 3:
    case 5:
      if (bgm == -1) return 0;
      // With no BGM the answer is 0. MIDI times come from the MIDI library and are 0 when MIDI is
      // unusable. Otherwise channel 0's handle is read; BGS uses channel 1.
      if (sound.currentIsMidi != 0) {
        if (MidiUsable == 0) return 0;
        return property == 5 ? MidiSongLengthMs(sound.midiSongId) : MidiPositionMs();
      }
      return SoundTime(sound.channels[0].currentHandle, property == 5);
    case 4:
    case 6:
      if (bgs == -1) return 0;
      return SoundTime(sound.channels[1].currentHandle, property == 6);
    case 7: return MouseButton(0);
    case 8: return MouseButton(1);
    case 9: return MouseButton(2);
    case 10: return gInputState.mouseWheel;
    case 11: return gInputState.mouseMoveX;
    case 12: return gInputState.mouseMoveY;
    case 13: return MapEventUnderMouse();
    case 14: return self.eventId;
    case 15: return gMapState.GetMapWidth();
    case 16: return gMapState.GetMapHeight();
    case 17: return self.commonId;
    case 18:
    case 19: {
      // The walk goes from the main interpreter to the last child at each level. Property 18 gives
      // that interpreter's event id, or its common id + 500000. Property 19 gives its line, or -1
      // when neither id is set.
      const EventInterpreter* deepest = &gScreenState.mainInterpreter;
      if (deepest->commandList == nullptr) return -1;
      while (!deepest->children.empty()) deepest = &deepest->children.back();
      if (property == 18) {
        return deepest->commonId == -1 ? deepest->eventId : deepest->commonId + 500000;
      }
      return deepest->eventId != -1 || deepest->commonId != -1 ? deepest->line : -1;
    }
    case 20: return gInputState.mouseX;
    case 21: return gInputState.mouseY;
    case 22: {
      platform::PROCESS_MEMORY_COUNTERS counters{};
      if (!platform::GetProcessMemoryInfo(nullptr, &counters, sizeof(counters))) return 0;
      // The working set is shifted right by 20 bits, which gives MiB: 300,000,000 bytes reads 286.
      return static_cast<int32_t>(counters.WorkingSetSize >> 20);
    }
    case 23: {
      platform::MEMORYSTATUSEX status{};
      status.dwLength = sizeof(status);
      if (!platform::GlobalMemoryStatusEx(&status)) return 0;
      return ClampToInt32(static_cast<int64_t>(status.ullAvailPhys >> 20));
    }
    case 24: return LanguageCode(RuntimeSettings.CharsetIndex);
    case 25: return gMapState.map.header.tileSetId;
    case 26: return static_cast<int32_t>(gMapState.events.size());
    case 27: return Graphics().IsXInputPad(0) == 1 ? 1 : 0;
    default: return 0;
  }
}

int32_t PictureProperty(int32_t number, int32_t property) {
  const int32_t count = PictureCount();
  if (count > 0) {
    // The found index is capped at the last picture, and that picture's number is then compared. A
    // search that lands on a different picture counts as missing.
    const int32_t index = std::min(FindPictureIndex(number), count - 1);
    if (PictureNumberAt(index) == number) return GetPictureProperty(index, property);
  }
  return property == kPictureDoneProperty ? 0 : -1;
}

}  // namespace

// Argument 1 is the target variable, 2 the flags, and 3 and 4 the operands. The method returns
// true on every path, whether or not it writes.
bool EventInterpreter::ExecExtendedVariableCommand() {
  const EventCommand& command = *currentCommand;
  const int32_t flags = command.ArgumentAt(2);
  int32_t targetId = command.ArgumentAt(1);
  if (flags & 0x10) {
    const int32_t named = ReadNumberArg(targetId);
    // Flag 0x10 makes the target indirect. A number below 1,000,000 read from the named variable
    // gets 2,000,000 added, so 5 becomes 2000005.
    targetId = named < 1000000 ? named + 2000000 : named;
  }
  // The current value is read before the source is fetched and becomes v in Combine.
  const int32_t current = ReadNumberArg(targetId);

  int32_t x = 0;
  switch ((flags >> 12) & 0xF) {
    case kCharacterSource: {
      // The operand is read here and once more as a character operand, so a
      // variable may name the variable that holds the character.
      Game_Character* character = GetTargetCharacter(ReadNumberArg(command.ArgumentAt(3)));
      const int32_t property = command.ArgumentAt(4);
      // From kErasedEventVersion on, an erased event that is neither the player nor a follower
      // reads -1 for properties 12, 13, 16 and 20.
      const bool erasedEvent = character != nullptr && character->Erased != 0 &&
                               character->IsPlayer == 0 && character->IsFollower == 0;
      if (character == nullptr) {
        x = -1;
      } else if (gBasicInfo.DataVersion() >= kErasedEventVersion && erasedEvent &&
                 (property == 12 || property == 13 || property == 16 || property == 20)) {
        x = -1;
      } else {
        x = CharacterProperty(*character, property);
      }
      break;
    }
    case kPositionSource: {
      const int32_t px = ReadNumberArg(command.ArgumentAt(3));
      const int32_t py = ReadNumberArg(command.ArgumentAt(4));
      const bool halfTiles = (flags & 0x20) != 0;
      // The range check runs before the property is read, in half-tile units when flag 0x20 is
      // set.
      CheckPosition(px, py, halfTiles ? 2 : 1);
      x = PositionProperty((flags >> 16) & 0xFF, px, py, halfTiles);
      break;
    }
    case kSystemSource: x = SystemProperty(*this, command.ArgumentAt(3)); break;
    case kPictureSource:
      x = PictureProperty(ReadNumberArg(command.ArgumentAt(3)), command.ArgumentAt(4));
      break;
    default: return true;
  }
  // The refresh flag is set even when the operator then turns out to be unknown and nothing is
  // written.
  gMapState.refreshNeeded = 1;
  std::optional<int32_t> result = Combine((flags >> 8) & 0xF, current, x);
  if (!result) return true;
  // For example, 1,500,000 becomes 999,999 when bit 0 is set.
  if (flags & 0x1) result = std::clamp(*result, -kClampLimit, kClampLimit);
  WriteNumberArg(targetId, *result);
  return true;
}
