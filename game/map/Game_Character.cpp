/*
 * Builds a character with defaults from the basic settings, tells whether it stands between
 * half-tiles, sets its graphic and overlay graphics, and writes its state to save data and reads
 * it back. The constructor sets the pattern and eight-direction flag, then ApplyBasicSettings sets
 * the hitbox, step size and standing pattern. WriteToSave puts the fields through the shared
 * gSaveDataCursor in a fixed order. ReadFromSave reads them in that same order, skips the groups
 * newer than the save's version, and rebuilds the fine position from the half-tile position and
 * the pixel offsets.
 */
#include "game/map/Game_Character.h"

#include <algorithm>

#include "game/data/BasicInfo.h"
#include "game/data/SaveDataCursor.h"
#include "game/map/SaveCounts.h"
#include "game/presentation/SystemState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

// Names carry a uint16 length that counts the terminating 0.
constexpr size_t kLongestSavedName = 65534;

// The animation-pattern setting byte; only the values 3 and 5 change anything here.
int PatternCountSetting() { return gBasicInfo.SettingByte(kAnimationPatternSlot); }

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The longest prefix of at most kLongestSavedName bytes that does not split a
// UTF-8 character.
std::string_view CutName(std::string_view name) {
  if (name.size() <= kLongestSavedName) return name;
  size_t end = kLongestSavedName;
  while (end > 0 && (static_cast<uint8_t>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

void WriteName(SaveDataCursor& cursor, std::string_view name) {
  name = CutName(name);
  // The cut keeps the size at most 65534, so size plus the terminator fits in the uint16 count.
  cursor.WriteInt16(static_cast<int16_t>(static_cast<uint16_t>(name.size() + 1)));
  cursor.WriteBytes(name.data(), name.size());
  cursor.WriteByte(0);
}

// The text before the first 0 of the stored bytes.
bool ReadName(SaveDataCursor& cursor, std::string& name) {
  int16_t stored = 0;
  if (!cursor.ReadInt16(stored)) return false;
  // The count is taken as unsigned, 0 to 65535; a stored 0 gives an empty name.
  std::string bytes(static_cast<uint16_t>(stored), '\0');
  if (!cursor.ReadBytes(bytes.data(), bytes.size())) return false;
  // c_str ends at the first 0, so any bytes after an inner 0 are dropped.
  name.assign(bytes.c_str());
  return true;
}

template <typename... Fields>
bool ReadInt16s(SaveDataCursor& cursor, Fields&... fields) {
  // The fold stops at the first failed read; the fields after it keep their values.
  return (cursor.ReadInt16(fields) && ...);
}

template <typename... Fields>
bool ReadInt32s(SaveDataCursor& cursor, Fields&... fields) {
  return (cursor.ReadInt32(fields) && ...);
}

template <typename... Fields>
bool ReadBytes(SaveDataCursor& cursor, Fields&... fields) {
  return (cursor.ReadByte(fields) && ...);
}

}  // namespace

MoveRoute Game_Character::DefaultCharacterRoute() {
  MoveRoute route;
  route.settings = {0, 3, 3, 3, 3, 2};
  return route;
}

Game_Character::Game_Character() {
  // With five patterns the starting pattern is 2, otherwise 1.
  Pattern = PatternCountSetting() == 5 ? 2 : 1;
  EightDirections = gBasicInfo.SettingByte(kEightDirectionSlot) == 8 ? 1 : 0;
  SetGraphic("");
  ImageIndexList.assign(1, 0);
  ApplyBasicSettings();
}

void Game_Character::RefreshPage(int) {}

void Game_Character::ApplyBasicSettings() {
  ExtendedHitbox = gBasicInfo.SettingByte(kHalfTileMatchSlot) == 1 ? 1 : 0;
  // Whole-tile steps move two half-tiles at a time.
  StepSize = gBasicInfo.SettingByte(kWholeTileStepSlot) == 1 ? 2 : 1;
  if (PatternCountSetting() == 3) {
    AnimBase = StandingPattern = 1;
  } else if (PatternCountSetting() == 5) {
    AnimBase = StandingPattern = 2;
  }
}

bool Game_Character::UpdateMovingFlag() {
  int32_t halfTile = RuntimeSettings.TileSize * 2;
  // Fine positions are in quarter pixels, and TileSize * 2 is one half-tile in those units. With
  // TileSize 32, X 3 and PixelOffsetX 5, FineX is 212; 212 - 20 equals 3 * 64, so the character is
  // not moving on that axis.
  Moving = (FineX - 4 * PixelOffsetX != X * halfTile) || (FineY - 4 * PixelOffsetY != Y * halfTile);
  return Moving != 0;
}

void Game_Character::SetGraphic(const std::string& name) {
  // An erased event keeps its old graphic; the player and followers are still changed.
  if (Erased && !IsPlayer && !IsFollower) return;
  GraphicName = name;
  ChipLayout = 0;
  // The checks run in order and the last match wins, so a "$.png" name always ends with layout -1.
  if (Contains(name, "T.png") || Contains(name, "T.PNG")) ChipLayout = 1;
  if (Contains(name, "TX.png") || Contains(name, "TX.PNG")) ChipLayout = 2;
  if (Contains(name, "$.png") || Contains(name, "$.PNG")) ChipLayout = -1;
  gSystemState.CharacterGraphicsChangedFlag = 1;
}

void Game_Character::SetOverlayGraphic(const std::string& name, int slot) {
  if (Erased && !IsPlayer && !IsFollower) return;
  slot = std::clamp(slot, 1, kOverlaySlotCount);
  // The list grows only as far as the slot that is set; the loop below then trims empty names from
  // the end, so the list ends at its last non-empty name.
  if (OverlayNames.size() < static_cast<size_t>(slot)) OverlayNames.resize(slot);
  OverlayNames[slot - 1] = name;
  OverlaysChanged = 1;
  while (!OverlayNames.empty() && OverlayNames.back().empty()) OverlayNames.pop_back();
}

bool Game_Character::WriteToSave() const {
  SaveDataCursor& cursor = gSaveDataCursor;
  cursor.WriteInt32(Id);
  cursor.WriteInt32(X);
  cursor.WriteInt32(Y);
  cursor.WriteInt32(Height);
  cursor.WriteByte(Erased);
  cursor.WriteInt32(TileGraphic);
  WriteName(cursor, GraphicName);
  for (int16_t value : {Opacity, BlendMode, Direction, Pattern}) cursor.WriteInt16(value);
  cursor.WriteByte(CustomRouteActive);
  cursor.WriteByte(PassThrough);
  WriteMoveRoute(Route);
  WriteMoveRoute(SavedRoute);
  for (int16_t value : {MoveType, MoveSpeed, MoveFrequency, AnimFrequency, RouteIndex, SavedRouteIndex}) {
    cursor.WriteInt16(value);
  }
  for (uint8_t value : {DirectionFix, TopPriority, StillCountForce}) cursor.WriteByte(value);
  // The count comes before the values so that reading knows how many follow.
  cursor.WriteInt32(static_cast<int32_t>(ExtraValues.size()));
  for (int32_t value : ExtraValues) cursor.WriteInt32(value);
  cursor.WriteByte(WalkAnim);
  cursor.WriteByte(StepAnim);
  for (int32_t value : {CycleBase, CycleLength, CyclePhase, CycleMode}) cursor.WriteInt32(value);
  cursor.WriteInt32(StepSize);
  for (int32_t value : {EffectTarget, EffectFrames, EffectFramesLeft}) cursor.WriteInt32(value);
  // A uint16 count: at most 65535 names are kept.
  size_t overlayCount = std::min<size_t>(OverlayNames.size(), 65535);
  cursor.WriteInt16(static_cast<int16_t>(static_cast<uint16_t>(overlayCount)));
  for (size_t i = 0; i < overlayCount; ++i) WriteName(cursor, OverlayNames[i]);
  cursor.WriteInt32(EffectKind);
  cursor.WriteByte(DrawFlags);
  cursor.WriteInt32(PixelOffsetX);
  cursor.WriteInt32(PixelOffsetY);
  cursor.WriteInt32(AnimMode);
  cursor.WriteInt16(StandingPattern);
  cursor.WriteInt16(PageDirection);
  return true;
}

bool Game_Character::ReadFromSave() {
  SaveDataCursor& cursor = gSaveDataCursor;
  int version = cursor.saveVersion;
  if (!ReadInt32s(cursor, Id, X, Y, Height) || !cursor.ReadByte(Erased)) return false;
  int32_t halfTile = RuntimeSettings.TileSize * 2;
  // Only the half-tile part is known here; the pixel offsets are added further down when the save
  // holds them.
  FineX = X * halfTile;
  FineY = Y * halfTile;

  std::string name;
  if (!cursor.ReadInt32(TileGraphic) || !ReadName(cursor, name)) return false;
  // Format 0 stores names in the code page, converted here to UTF-8 using the current locale.
  if (cursor.stringFormat == 0) name = CodePageTextToUtf8(name, CurrentLocale());
  SetGraphic(name);

  if (!ReadInt16s(cursor, Opacity, BlendMode, Direction, Pattern)) return false;
  if (!ReadBytes(cursor, CustomRouteActive, PassThrough)) return false;
  if (!ReadMoveRoute(Route, kFromSaveData) || !ReadMoveRoute(SavedRoute, kFromSaveData)) {
    // A route longer than any route may be is damage too, even where the
    // bytes would be there.
    cursor.overflow = true;
    return false;
  }
  if (!ReadInt16s(cursor, MoveType, MoveSpeed, MoveFrequency, AnimFrequency, RouteIndex,
                  SavedRouteIndex)) {
    return false;
  }
  if (!ReadBytes(cursor, DirectionFix, TopPriority, StillCountForce)) return false;
  int32_t extraCount = 0;
  // ExtraValues is resized only after the count is read successfully.
  if (!ReadSaveListCount(cursor, extraCount, 4)) return false;
  ExtraValues.resize(extraCount);
  for (int32_t& value : ExtraValues) {
    if (!cursor.ReadInt32(value)) return false;
  }

  // A save older than one of these versions leaves those fields as the constructor and
  // ApplyBasicSettings set them.
  if (version >= 112 && !ReadBytes(cursor, WalkAnim, StepAnim)) return false;
  if (version >= 115 && !ReadInt32s(cursor, CycleBase, CycleLength, CyclePhase, CycleMode)) {
    return false;
  }
  if (version >= 120 && !cursor.ReadInt32(StepSize)) return false;
  if (version >= 133 && !ReadInt32s(cursor, EffectTarget, EffectFrames, EffectFramesLeft)) {
    return false;
  }
  if (version >= 138) {
    int16_t stored = 0;
    if (!cursor.ReadInt16(stored)) return false;
    size_t overlayCount = static_cast<uint16_t>(stored);
    // Each name needs at least its two count bytes, so a count above half of the remaining bytes
    // cannot be met and is flagged as overflow before anything is allocated.
    if (int64_t(overlayCount) * 2 > cursor.Remaining()) {
      cursor.overflow = true;
      return false;
    }
    OverlayNames.resize(overlayCount);
    for (size_t i = 0; i < overlayCount; ++i) {
      std::string overlay;
      if (!ReadName(cursor, overlay)) return false;
      // Applying a name trims the list's empty tail; the next entries are
      // still stored in their places.
      if (OverlayNames.size() <= i) OverlayNames.resize(i + 1);
      OverlayNames[i] = overlay;
      // Entries past the last slot are kept where they stand but show nothing:
      // applying them would land them in the last slot.
      if (i < static_cast<size_t>(kOverlaySlotCount)) {
        // SetOverlayGraphic sets OverlaysChanged and trims the tail, which is why the size check
        // above runs on each pass.
        SetOverlayGraphic(overlay, static_cast<int>(i) + 1);
      }
    }
    if (!cursor.ReadInt32(EffectKind) || !cursor.ReadByte(DrawFlags) ||
        !ReadInt32s(cursor, PixelOffsetX, PixelOffsetY)) {
      return false;
    }
    // The offsets are in pixels, four fine units each, so they are added to the fine position that
    // was built from X and Y.
    FineX += 4 * PixelOffsetX;
    FineY += 4 * PixelOffsetY;
  }
  if (version >= 139 && !cursor.ReadInt32(AnimMode)) return false;
  if (version >= 140 && !ReadInt16s(cursor, StandingPattern, PageDirection)) return false;
  return true;
}
