/*
 * Builds, copies, frees and resets the ScreenState record and moves it to and from save data.
 * WriteScreenStateToSave writes every field group in a fixed numbered order.
 * ReadScreenStateFromSave reads the same groups back in that order, taking each later group only
 * from saves whose version is at least the one that carries it. Reads go through PartReader, so
 * the first item the data lacks ends the read with false, and fields read until then stay changed.
 * Fields of groups an older save lacks keep the values the record already had.
 */
#include "game/presentation/ScreenState.h"

#include <cstring>
#include <string_view>

#include "game/data/BasicInfo.h"
#include "game/data/Database.h"
#include "game/data/SaveDataCursor.h"
#include "game/map/SaveCounts.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ScreenEffects.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

// The largest text a short string's int16 length holds with its terminator.
constexpr size_t kShortStringLimit = 32766;

// Draw rates of speed modes 0, 1 and 2.
float DrawRateOf(int mode) { return mode == 1 ? 0.5f : mode == 2 ? 0.25f : 1.0f; }

// Sounds played by file name sit in the last ten entries of their type; a
// save stores -3 for them because the entry means nothing after a restart.
int32_t SavedSoundEntry(int32_t entry, int32_t type) {
  // The last ten entries are those from count - 10 up: with 50 entries, 40 and above save as -3. A
  // negative count gives a bound of -11, so any entry of -11 or more saves as -3.
  const int32_t count = gSystemDatabase.GetDBDataCount(type);
  const int32_t bound = count < 0 ? -11 : count - 10;
  return entry >= bound ? -3 : entry;
}

// Cuts a text at a UTF-8 character boundary so its length fits the short
// string's prefix; the cut is logged, since the save no longer holds all of it.
std::string_view ShortStringText(std::string_view text) {
  if (text.size() <= kShortStringLimit) return text;
  size_t end = kShortStringLimit;
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  AppendErrorLog("Save data: a text of " + std::to_string(text.size()) +
                 " bytes was cut to " + std::to_string(end) + " bytes");
  return text.substr(0, end);
}

void WriteShort(SaveDataCursor& cursor, std::string_view text) {
  // Short strings carry a two-byte length and are cut to fit. Long strings carry four bytes and
  // are written whole.
  cursor.WriteString(ShortStringText(text), 2);
}

void WriteLong(SaveDataCursor& cursor, std::string_view text) { cursor.WriteString(text, 4); }

// Reads of part B: each stops the reader at the first item that is not there.
class PartReader {
 public:
  explicit PartReader(SaveDataCursor& cursor) : cursor_(cursor) {}

  bool Byte(uint8_t& value) { return cursor_.ReadByte(value); }
  bool Int16(int16_t& value) { return cursor_.ReadInt16(value); }
  bool Int32(int32_t& value) { return cursor_.ReadInt32(value); }
  template <size_t N>
  bool Int16s(std::array<int16_t, N>& values) {
    for (int16_t& value : values) {
      if (!Int16(value)) return false;
    }
    return true;
  }
  template <size_t N>
  bool Int32s(std::array<int32_t, N>& values) {
    for (int32_t& value : values) {
      if (!Int32(value)) return false;
    }
    return true;
  }
  bool Skip(size_t bytes) {
    uint8_t ignored[4];
    // The buffer holds four bytes, so Skip can take at most four at a time; each call here passes
    // 4.
    return cursor_.ReadBytes(ignored, bytes);
  }
  // Short (int16 length) or long (int32 length) strings, in UTF-8. Texts
  // that may hold control sequences have those of saves before 125 upgraded
  // first: the old form's code byte stands where the code-page conversion
  // looks for a sequence's length.
  bool String(std::string& text, int prefixWidth, bool holdsSequences = false) {
    std::string read;
    if (!cursor_.ReadString(read, prefixWidth)) return false;
    // The upgrade runs on the raw bytes, before any code-page conversion.
    if (holdsSequences && cursor_.saveVersion < 125) read = UpgradeControlSequences(read);
    // A non-zero stringFormat keeps the bytes as read; 0 converts them from the current locale's
    // code page.
    text = cursor_.stringFormat != 0 ? std::move(read) : CodePageTextToUtf8(read, CurrentLocale());
    return true;
  }
  // A count of items of at least minimumBytes each; one the data left cannot
  // hold is damage. A negative count reads no entries and the items after it
  // are read as usual: the list keeps its values, and a save whose only flaw
  // is that count still loads, as it always has.
  bool Count(int32_t& count, int64_t minimumBytes) {
    return ReadSaveListCount(cursor_, count, minimumBytes);
  }
  // A list that grows to the stored count and keeps the entries beyond it.
  bool Strings(std::vector<std::string>& list) {
    int32_t count = 0;
    // Each string takes at least its four-byte length, hence the minimum of 4 bytes an item. Each
    // number in Numbers is four bytes as well.
    if (!Count(count, 4)) return false;
    if (list.size() < static_cast<size_t>(count)) list.resize(count);
    for (int32_t i = 0; i < count; ++i) {
      if (!String(list[i], 4)) return false;
    }
    return true;
  }
  bool Numbers(std::vector<int32_t>& list) {
    int32_t count = 0;
    if (!Count(count, 4)) return false;
    if (list.size() < static_cast<size_t>(count)) list.resize(count);
    for (int32_t i = 0; i < count; ++i) {
      if (!Int32(list[i])) return false;
    }
    return true;
  }

 private:
  SaveDataCursor& cursor_;
};

// The gate of the sprite and route values: saves of one range of games only.
bool GateOpen() {
  // The range is 41150 to 41229, both included.
  const int gate = gBasicInfo.GameNumber();
  return gate >= 41150 && gate < 41230;
}

// The write order is map targets, screen targets, map starts, screen starts. ReadFilterTargets and
// ReadFilterStarts must be called in that same order.
void WriteFilterTargets(SaveDataCursor& cursor, const ScreenState::FilterBlock& block) {
  for (int32_t value : block.hsbTarget) cursor.WriteInt32(value);
  cursor.WriteInt32(block.blurTarget);
  cursor.WriteInt32(block.hsbFramesLeft);
  cursor.WriteInt32(block.blurFramesLeft);
}

void WriteFilterStarts(SaveDataCursor& cursor, const ScreenState::FilterBlock& block) {
  for (int32_t value : block.hsbStart) cursor.WriteInt32(value);
  cursor.WriteInt32(block.blurStart);
  cursor.WriteInt32(block.hsbDuration);
  cursor.WriteInt32(block.blurDuration);
}

bool ReadFilterTargets(PartReader& read, ScreenState::FilterBlock& block) {
  return read.Int32s(block.hsbTarget) && read.Int32(block.blurTarget) &&
         read.Int32(block.hsbFramesLeft) && read.Int32(block.blurFramesLeft);
}

bool ReadFilterStarts(PartReader& read, ScreenState::FilterBlock& block) {
  return read.Int32s(block.hsbStart) && read.Int32(block.blurStart) &&
         read.Int32(block.hsbDuration) && read.Int32(block.blurDuration);
}

}  // namespace

ScreenState::ScreenState() {
  // The interpreter is reset and all enable flags are set to 1 before the defaults, which set the
  // flags again.
  ResetEventInterpreter(mainInterpreter);
  buttonEnableFlags.fill(1);
  keyEnableFlags.fill(1);
  furtherEnableFlags.fill(1);
  ResetScreenStateDefaults(*this);
}

// Destruction frees the capture soft images and releases the interpreter through FreeScreenState.
ScreenState::~ScreenState() { FreeScreenState(*this); }

// Copying goes field by field through CopyFields. Fields it skips, mapCaptureImage and
// screenCaptureImage among them, are not taken from other.
ScreenState::ScreenState(const ScreenState& other) { CopyFields(other); }

ScreenState& ScreenState::operator=(const ScreenState& other) {
  // Self-assignment is skipped.
  if (this != &other) CopyFields(other);
  return *this;
}

void ScreenState::CopyFields(const ScreenState& other) {
  DrawRate = other.DrawRate;
  // The interpreter is copied through its own copy function, not by assignment.
  CopyAssignEventInterpreter(mainInterpreter, other.mainInterpreter);
  flagA = other.flagA;
  flagB = other.flagB;
  shortA = other.shortA;
  valueA = other.valueA;
  valueB = other.valueB;
  frameRateValue = other.frameRateValue;
  currentBgm = other.currentBgm;
  currentBgs = other.currentBgs;
  frameLoopValue = other.frameLoopValue;
  infoLineValue = other.infoLineValue;
  valueC = other.valueC;
  messageWindowSettings = other.messageWindowSettings;
  choiceWindowSettings = other.choiceWindowSettings;
  choiceWindowValue = other.choiceWindowValue;
  tone = other.tone;
  toneTarget = other.toneTarget;
  toneStart = other.toneStart;
  toneFramesLeft = other.toneFramesLeft;
  toneDuration = other.toneDuration;
  flashColour = other.flashColour;
  flashFramesLeft = other.flashFramesLeft;
  flashDuration = other.flashDuration;
  speedMode = other.speedMode;
  fontSize = other.fontSize;
  panoramaSettings = other.panoramaSettings;
  fogSettings = other.fogSettings;
  PlayerImageIndex = other.PlayerImageIndex;
  inputTiming = other.inputTiming;
  saveValue = other.saveValue;
  MoveDuringEvents = other.MoveDuringEvents;
  messageWindowSize = other.messageWindowSize;
  mapDisplay = other.mapDisplay;
  FollowerSpacing = other.FollowerSpacing;
  interpreterValue = other.interpreterValue;
  textInputBoxSize = other.textInputBoxSize;
  messageValue = other.messageValue;
  defaultTextSpeed = other.defaultTextSpeed;
  messageFlag = other.messageFlag;
  choiceFlag = other.choiceFlag;
  CameraLocked = other.CameraLocked;
  textValue = other.textValue;
  windowValue = other.windowValue;
  transitionEntry = other.transitionEntry;
  transitionTime = other.transitionTime;
  transitionOption = other.transitionOption;
  stringList = other.stringList;
  FollowerImageIndexes = other.FollowerImageIndexes;
  choiceValue = other.choiceValue;
  panoramaValue = other.panoramaValue;
  fogValue = other.fogValue;
  interpreterValues = other.interpreterValues;
  extraKeys = other.extraKeys;
  textFrameValue = other.textFrameValue;
  stringA = other.stringA;
  stringB = other.stringB;
  bgmVolume = other.bgmVolume;
  bgsVolume = other.bgsVolume;
  seVolume = other.seVolume;
  bgmName = other.bgmName;
  bgsName = other.bgsName;
  bgmParameters = other.bgmParameters;
  bgsParameters = other.bgsParameters;
  panoramaImage = other.panoramaImage;
  fogImage = other.fogImage;
  stringC = other.stringC;
  stringD = other.stringD;
  stringE = other.stringE;
  mouseCursorShown = other.mouseCursorShown;
  FormationOn = other.FormationOn;
  spriteValue = other.spriteValue;
  inputBoxValue = other.inputBoxValue;
  RouteNoWait = other.RouteNoWait;
  rubySize = other.rubySize;
  tileValue = other.tileValue;
  tileNames = other.tileNames;
  tileLists = other.tileLists;
  textOption = other.textOption;
  tileLayerValue = other.tileLayerValue;
  textValueB = other.textValueB;
  mapValue = other.mapValue;
  DiagonalSpeedPercent = other.DiagonalSpeedPercent;
  CameraOffset = other.CameraOffset;
  inputFlags = other.inputFlags;
  tileListsB = other.tileListsB;
  screenYOffset = other.screenYOffset;
  // The effect screen handle is copied as a number, so both records name the same effect screen.
  effectScreen = other.effectScreen;
  effectsOn = other.effectsOn;
  mapHueMode = other.mapHueMode;
  screenHueMode = other.screenHueMode;
  mapFilter = other.mapFilter;
  screenFilter = other.screenFilter;
  // Each record keeps the capture soft images it made: sharing them would let
  // freeing a copy delete the images the original still captures into.
  mapScreenshot = other.mapScreenshot;
  screenshot = other.screenshot;
  mapCaptureRequest = other.mapCaptureRequest;
  screenCaptureRequest = other.screenCaptureRequest;
  screenCaptured = other.screenCaptured;
  mapCaptured = other.mapCaptured;
  TileMaskSetting = other.TileMaskSetting;
  choiceOffsets = other.choiceOffsets;
  textString = other.textString;
  fontFaces = other.fontFaces;
  fontFace = other.fontFace;
  fontValues = other.fontValues;
  valueD = other.valueD;
  buttonEnableFlags = other.buttonEnableFlags;
  keyEnableFlags = other.keyEnableFlags;
  furtherEnableFlags = other.furtherEnableFlags;
  inputValue = other.inputValue;
}

// Plain assignment, so it goes through CopyFields as well.
void CopyAssignScreenState(ScreenState& target, const ScreenState& source) { target = source; }

void FreeScreenState(ScreenState& state) {
  // Without a port (records freed after the program's end) there is no
  // library left to free them in.
  if (GraphicsPortInstalled()) {
    // A handle of -1 means there is no image.
    if (state.mapCaptureImage != -1) Graphics().DeleteSoftImageHandle(state.mapCaptureImage);
    if (state.screenCaptureImage != -1) Graphics().DeleteSoftImageHandle(state.screenCaptureImage);
  }
  // The handles become -1 even without a port, so a second free deletes nothing again.
  state.mapCaptureImage = -1;
  state.screenCaptureImage = -1;
  state.stringList.clear();
  state.FollowerImageIndexes.clear();
  state.tileNames.clear();
  for (auto& list : state.tileLists) list.clear();
  for (auto& list : state.tileListsB) list.clear();
  state.fontFaces.clear();
  state.fontValues.clear();
  // The interpreter is released last.
  ReleaseEventInterpreter(state.mainInterpreter);
}

void ResetScreenStateDefaults(ScreenState& state) {
  const int tile = RuntimeSettings.TileSize;
  // A scale of 0 or below counts as 1. The font and ruby sizes follow the scaled width: a 1280
  // window at scale 2 is 640 wide, giving 22 and 10.
  const int scale = RuntimeSettings.ScreenScale > 0 ? RuntimeSettings.ScreenScale : 1;
  const int width = RuntimeSettings.WindowWidth / scale;

  state.fontSize = width < 640 ? 12 : width < 800 ? 22 : 28;
  state.rubySize = width < 640 ? 5 : 10;

  // Sizes are in tiles and truncated: with a tile size of 32, the message window is 320 by 137 and
  // the input box 150 by 400.
  state.messageWindowSize = {static_cast<int16_t>(tile * 10),
                             static_cast<int16_t>(static_cast<int>(tile * 4.3))};
  state.textInputBoxSize = {static_cast<int16_t>(static_cast<int>(tile * 4.7)),
                            static_cast<int16_t>(static_cast<int>(tile * 12.5))};

  state.bgmVolume = 100;
  state.bgsVolume = 100;
  state.seVolume = 100;
  state.textFrameValue = 0;
  state.spriteValue = 0;
  state.textOption = 0;
  state.textValueB = 5;
  state.tileLayerValue = 0;
  state.DiagonalSpeedPercent = {100, 100};
  state.effectsOn = 0;
  state.mapHueMode = 0;
  state.screenHueMode = 0;
  state.mapFilter = {};
  state.screenFilter = {};

  // This record takes the setting as it is; the setting itself and the live
  // record take it clamped.
  state.DrawRate = 1.0f;
  state.speedMode = FrameSkip;
  // FrameSkip is clamped to 0..2. The live record gets the clamped mode and its rate, 0.5 for mode
  // 1, even when state is another record.
  FrameSkip = FrameSkip < 0 ? 0 : FrameSkip > 2 ? 2 : FrameSkip;
  gScreenState.speedMode = FrameSkip;
  gScreenState.DrawRate = DrawRateOf(FrameSkip);

  // Data of version 230 or later gives 14 divided by the scale, 7 at scale 2. Older data gives
  // -999 for both offsets.
  const int offset = gBasicInfo.DataVersion() >= 230 ? 14 / scale : -999;
  state.choiceOffsets = {offset, offset};

  state.valueD = -1;
  state.textString.clear();
  // The record starts with five empty font faces and five zero values.
  state.fontFaces.assign(5, std::string());
  state.fontValues.assign(5, 0);
  state.buttonEnableFlags.fill(1);
  state.keyEnableFlags.fill(1);
  state.furtherEnableFlags.fill(1);
  state.inputValue = 1;
}

// Writes every group whatever the data, and its order must match ReadScreenStateFromSave item for
// item. It returns true; the cursor's writes are not checked here.
bool WriteScreenStateToSave(const ScreenState& state, SaveDataCursor& cursor) {
  // 1
  cursor.WriteByte(state.flagA);
  cursor.WriteByte(state.flagB);
  cursor.WriteInt32(state.valueA);
  cursor.WriteInt32(state.valueB);
  // 2
  cursor.WriteInt32(SavedSoundEntry(state.currentBgm, 1));
  cursor.WriteInt32(SavedSoundEntry(state.currentBgs, 2));
  // 3
  uint32_t rateBits = 0;
  // The float's bit pattern is stored as an int32. Reading skips it along with the speed mode.
  std::memcpy(&rateBits, &state.DrawRate, sizeof(rateBits));
  cursor.WriteInt32(static_cast<int32_t>(rateBits));
  cursor.WriteInt32(state.speedMode);
  // 4
  cursor.WriteInt32(state.valueC);
  for (int32_t value : state.messageWindowSettings) cursor.WriteInt32(value);
  for (int32_t value : state.choiceWindowSettings) cursor.WriteInt32(value);
  cursor.WriteInt32(state.choiceWindowValue);
  // 5
  for (int16_t value : state.tone) cursor.WriteInt16(value);
  for (int16_t value : state.toneTarget) cursor.WriteInt16(value);
  for (int16_t value : state.toneStart) cursor.WriteInt16(value);
  cursor.WriteInt16(state.toneFramesLeft);
  cursor.WriteInt16(state.toneDuration);
  for (int16_t value : state.flashColour) cursor.WriteInt16(value);
  cursor.WriteInt16(state.flashFramesLeft);
  cursor.WriteInt16(state.flashDuration);
  // 6
  cursor.WriteInt32(state.fontSize);
  for (int32_t value : state.panoramaSettings) cursor.WriteInt32(value);
  for (int32_t value : state.fogSettings) cursor.WriteInt32(value);
  // 7
  cursor.WriteByte(state.MoveDuringEvents);
  cursor.WriteInt16(state.PlayerImageIndex);
  for (int32_t value : state.inputTiming) cursor.WriteInt32(value);
  for (int16_t value : state.messageWindowSize) cursor.WriteInt16(value);
  for (int16_t value : state.textInputBoxSize) cursor.WriteInt16(value);
  cursor.WriteInt32(state.messageValue);
  cursor.WriteInt32(state.defaultTextSpeed);
  cursor.WriteInt32(state.messageFlag);
  cursor.WriteByte(state.choiceFlag);
  // 8
  cursor.WriteInt32(state.CameraLocked);
  // 9
  cursor.WriteInt32(state.textValue);
  cursor.WriteInt32(state.windowValue);
  // 10
  cursor.WriteInt32(state.transitionEntry);
  cursor.WriteInt32(state.transitionTime);
  cursor.WriteByte(state.transitionOption);
  // Each list is preceded by its size as an int32.
  cursor.WriteInt32(static_cast<int32_t>(state.stringList.size()));
  for (const std::string& text : state.stringList) WriteLong(cursor, text);
  cursor.WriteInt32(static_cast<int32_t>(state.FollowerImageIndexes.size()));
  for (int32_t value : state.FollowerImageIndexes) cursor.WriteInt32(value);
  cursor.WriteInt32(state.choiceValue);
  cursor.WriteInt32(state.panoramaValue);
  cursor.WriteInt32(state.fogValue);
  for (int32_t value : state.interpreterValues) cursor.WriteInt32(value);
  // 11: each key beside its pad bit
  for (int i = 0; i < 3; ++i) {
    // Key i is written with key i + 3 after it, pairing 0 with 3, 1 with 4 and 2 with 5.
    cursor.WriteInt32(state.extraKeys[i]);
    cursor.WriteInt32(state.extraKeys[i + 3]);
  }
  // 12
  cursor.WriteInt16(state.FollowerSpacing);
  // 13
  WriteShort(cursor, state.stringA);
  WriteShort(cursor, state.stringB);
  // 14
  cursor.WriteInt32(state.textFrameValue);
  // 15
  cursor.WriteInt32(state.bgmVolume);
  cursor.WriteInt32(state.bgsVolume);
  cursor.WriteInt32(state.seVolume);
  // 16
  WriteShort(cursor, state.bgmName);
  for (int32_t value : state.bgmParameters) cursor.WriteInt32(value);
  WriteShort(cursor, state.bgsName);
  for (int32_t value : state.bgsParameters) cursor.WriteInt32(value);
  // 17
  WriteShort(cursor, state.panoramaImage);
  WriteShort(cursor, state.fogImage);
  cursor.WriteByte(state.mouseCursorShown);
  // 18
  cursor.WriteByte(state.FormationOn);
  // 19
  WriteShort(cursor, state.stringC);
  // The order is C, E, D, which the reader follows.
  WriteShort(cursor, state.stringE);
  WriteShort(cursor, state.stringD);
  // 20 to 28
  cursor.WriteInt32(state.spriteValue);
  cursor.WriteInt32(state.inputBoxValue);
  cursor.WriteInt32(state.RouteNoWait);
  cursor.WriteInt32(state.rubySize);
  cursor.WriteInt32(state.tileValue);
  cursor.WriteInt32(state.textOption);
  cursor.WriteInt32(state.textValueB);
  cursor.WriteInt32(state.tileLayerValue);
  cursor.WriteInt32(state.mapValue);
  for (int32_t value : state.DiagonalSpeedPercent) cursor.WriteInt32(value);
  for (int32_t value : state.CameraOffset) cursor.WriteInt32(value);
  // 29, 30
  cursor.WriteByte(state.inputFlags[0]);
  cursor.WriteByte(state.inputFlags[1]);
  // 31
  cursor.WriteInt32(state.screenYOffset);
  cursor.WriteInt32(state.effectsOn);
  cursor.WriteInt32(state.mapHueMode);
  cursor.WriteInt32(state.screenHueMode);
  WriteFilterTargets(cursor, state.mapFilter);
  WriteFilterTargets(cursor, state.screenFilter);
  WriteFilterStarts(cursor, state.mapFilter);
  WriteFilterStarts(cursor, state.screenFilter);
  // 32
  cursor.WriteInt32(state.TileMaskSetting);
  for (int32_t value : state.choiceOffsets) cursor.WriteInt32(value);
  cursor.WriteInt32(state.valueD);
  WriteLong(cursor, state.textString);
  cursor.WriteInt32(static_cast<int32_t>(state.fontFaces.size()));
  for (const std::string& face : state.fontFaces) WriteLong(cursor, face);
  // 33
  cursor.WriteBytes(state.buttonEnableFlags.data(), state.buttonEnableFlags.size());
  cursor.WriteBytes(state.keyEnableFlags.data(), state.keyEnableFlags.size());
  cursor.WriteBytes(state.furtherEnableFlags.data(), state.furtherEnableFlags.size());
  // 34
  cursor.WriteInt32(state.inputValue);
  return true;
}

bool ReadScreenStateFromSave(ScreenState& state, SaveDataCursor& cursor) {
  PartReader read(cursor);
  // The version tests below are all at-least tests, so a save of version 98 itself holds group 9.
  const int version = cursor.saveVersion;

  // 1, 2
  if (!read.Byte(state.flagA) || !read.Byte(state.flagB) || !read.Int32(state.valueA) ||
      !read.Int32(state.valueB) || !read.Int32(state.currentBgm) ||
      !read.Int32(state.currentBgs)) {
    return false;
  }
  // 3: the speed stays as the player has it now.
  if (!read.Skip(4) || !read.Skip(4)) return false;
  // 4 to 7
  if (!read.Int32(state.valueC) || !read.Int32s(state.messageWindowSettings) ||
      !read.Int32s(state.choiceWindowSettings) || !read.Int32(state.choiceWindowValue)) {
    return false;
  }
  if (!read.Int16s(state.tone) || !read.Int16s(state.toneTarget) ||
      !read.Int16s(state.toneStart) || !read.Int16(state.toneFramesLeft) ||
      !read.Int16(state.toneDuration) || !read.Int16s(state.flashColour) ||
      !read.Int16(state.flashFramesLeft) || !read.Int16(state.flashDuration)) {
    return false;
  }
  if (!read.Int32(state.fontSize) || !read.Int32s(state.panoramaSettings) ||
      !read.Int32s(state.fogSettings)) {
    return false;
  }
  if (!read.Byte(state.MoveDuringEvents) || !read.Int16(state.PlayerImageIndex) ||
      !read.Int32s(state.inputTiming) || !read.Int16s(state.messageWindowSize) ||
      !read.Int16s(state.textInputBoxSize) || !read.Int32(state.messageValue) ||
      !read.Int32(state.defaultTextSpeed) || !read.Int32(state.messageFlag) ||
      !read.Byte(state.choiceFlag)) {
    return false;
  }
  // 8
  if (version <= 96 && !read.Skip(4)) return false;
  if (!read.Int32(state.CameraLocked)) return false;
  // 9
  if (version >= 98 && (!read.Int32(state.textValue) || !read.Int32(state.windowValue))) {
    return false;
  }
  // 10
  if (version >= 100) {
    // The string list and the follower indexes go through Strings and Numbers, which grow the
    // lists to the stored counts.
    if (!read.Int32(state.transitionEntry) || !read.Int32(state.transitionTime) ||
        !read.Byte(state.transitionOption) || !read.Strings(state.stringList) ||
        !read.Numbers(state.FollowerImageIndexes) || !read.Int32(state.choiceValue) ||
        !read.Int32(state.panoramaValue) || !read.Int32(state.fogValue) ||
        !read.Int32s(state.interpreterValues)) {
      return false;
    }
  }
  // 11
  if (version >= 101) {
    for (int i = 0; i < 3; ++i) {
      // Keys come in the same pairs as they were written.
      if (!read.Int32(state.extraKeys[i]) || !read.Int32(state.extraKeys[i + 3])) return false;
    }
  }
  // 12 to 16
  if (version >= 102 && !read.Int16(state.FollowerSpacing)) return false;
  // These two texts are read without the control-sequence upgrade; the panorama, fog and C, E, D
  // texts below get it.
  if (version >= 103 && (!read.String(state.stringA, 2) || !read.String(state.stringB, 2))) {
    return false;
  }
  if (version >= 104 && !read.Int32(state.textFrameValue)) return false;
  if (version >= 106 && (!read.Int32(state.bgmVolume) || !read.Int32(state.bgsVolume) ||
                         !read.Int32(state.seVolume))) {
    return false;
  }
  if (version >= 108 && (!read.String(state.bgmName, 2) || !read.Int32s(state.bgmParameters) ||
                         !read.String(state.bgsName, 2) || !read.Int32s(state.bgsParameters))) {
    return false;
  }
  // 17
  if (version >= 109) {
    if (!read.String(state.panoramaImage, 2, true) || !read.String(state.fogImage, 2, true) ||
        !read.Byte(state.mouseCursorShown)) {
      return false;
    }
    // The cursor visibility is applied at once, while reading is still under way.
    Graphics().SetMouseCursorVisible(state.mouseCursorShown);
  }
  // 18, 19
  if (version >= 110 && !read.Byte(state.FormationOn)) return false;
  if (version >= 119) {
    if (!read.String(state.stringC, 2, true) || !read.String(state.stringE, 2, true) ||
        !read.String(state.stringD, 2, true)) {
      return false;
    }
  }
  // 20 to 22: the sprite and route values hold only for one range of games.
  if (version >= 121) {
    if (!read.Int32(state.spriteValue)) return false;
    // The value is read even when the gate is closed, so later items stay in place, and it is then
    // set to 0.
    if (!GateOpen()) state.spriteValue = 0;
  }
  if (version >= 122 && !read.Int32(state.inputBoxValue)) return false;
  if (version >= 124) {
    if (!read.Int32(state.RouteNoWait)) return false;
    if (!GateOpen()) state.RouteNoWait = 0;
  }
  // 23 to 30
  if (version >= 126 && !read.Int32(state.rubySize)) return false;
  if (version >= 128 && !read.Int32(state.tileValue)) return false;
  if (version >= 129 && (!read.Int32(state.textOption) || !read.Int32(state.textValueB))) {
    return false;
  }
  if (version >= 130 && !read.Int32(state.tileLayerValue)) return false;
  if (version >= 131 && !read.Int32(state.mapValue)) return false;
  if (version >= 132 &&
      (!read.Int32s(state.DiagonalSpeedPercent) || !read.Int32s(state.CameraOffset))) {
    return false;
  }
  if (version >= 134 && !read.Byte(state.inputFlags[0])) return false;
  if (version >= 136 && !read.Byte(state.inputFlags[1])) return false;
  // 31
  if (version >= 137) {
    if (!read.Int32(state.screenYOffset) || !read.Int32(state.effectsOn) ||
        !read.Int32(state.mapHueMode) || !read.Int32(state.screenHueMode) ||
        !ReadFilterTargets(read, state.mapFilter) || !ReadFilterTargets(read, state.screenFilter) ||
        !ReadFilterStarts(read, state.mapFilter) || !ReadFilterStarts(read, state.screenFilter)) {
      return false;
    }
    // A save with effects on needs an effect screen to draw into, so one is made here if there is
    // none.
    if (state.effectsOn != 0 && state.effectScreen == -1) CreateEffectScreen(state);
  }
  // 32
  if (version >= 138) {
    // textString takes a four-byte length, and the font faces are read through Strings.
    if (!read.Int32(state.TileMaskSetting) || !read.Int32s(state.choiceOffsets) ||
        !read.Int32(state.valueD) || !read.String(state.textString, 4) ||
        !read.Strings(state.fontFaces)) {
      return false;
    }
  }
  // 33
  if (version >= 141) {
    // The flag bytes are read straight from the cursor, in the sizes of the record's arrays.
    if (!cursor.ReadBytes(state.buttonEnableFlags.data(), state.buttonEnableFlags.size()) ||
        !cursor.ReadBytes(state.keyEnableFlags.data(), state.keyEnableFlags.size()) ||
        !cursor.ReadBytes(state.furtherEnableFlags.data(), state.furtherEnableFlags.size())) {
      return false;
    }
  }
  // 34
  if (version >= 142 && !read.Int32(state.inputValue)) return false;
  return true;
}
