// "Game.dat", the game's basic settings: screen and tile sizes, frame rate,
// movement and animation options, text encoding and language, font faces, the
// title. It is read before every other data file, because its charset selects
// the code page of every later string and its language the catalogue's.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Slots of the setting bytes (read as signed by most users).
enum BasicByteSlot : int {
  kTileSizeSlot = 0,            // 16, 32, 40 or 48 pixels
  kEightDirectionSlot = 1,      // 8: characters may face diagonally
  kDiagonalMoveSlot = 2,        // 8: movement may go diagonally
  kMidiPlaybackSlot = 3,        // 1: MIDI through the outside MIDI library
  kFrameRateSlot = 4,           // frames per second
  kExtraGraphicSlot = 5,        // 1: characters draw an additional graphic
  kMidiOptionSlot = 6,          // handed to the MIDI library when it opens
  kAnimationPatternSlot = 7,    // patterns of a character graphic, 3 or 5
  kWholeTileStepSlot = 8,       // 1: characters step a whole tile
  kHalfTileMatchSlot = 9,
  kTextLayoutSlot = 10,
  kTextSpacingSlotA = 11,       // in 32nds
  kTextSpacingSlotB = 12,       // in 32nds
  kFontDrawingModeSlot = 14,    // 0 smoothed, 1 plain, 2 plain at 200 %
  kRaisedSettingSlotA = 15,     // raised to at least 4 at start-up
  kRaisedSettingSlotB = 16,
  kCharsetSlot = 17,            // LocaleTable index
  kScreenFilterSlot = 18,
  kRunWhileInactiveSlot = 19,
  kLanguageSlot = 20,           // 0 Japanese, 1 English
  kFreeScreenSizeSlot = 21,     // 0: the screen size follows the tile size
  kTestPlayKeySlot = 22,        // 22 to 31: test-play key switches
  kTestPlayKeySlotLast = 31,
  kCharacterAnimationSlot = 34,
  kSettingByteCount = 35,
};

// Slots of the 16-bit settings.
enum BasicShortSlot : int {
  kFirstMoveStepSlot = 1,   // 1, 3, ... 13: step per speed 0 to 6, first table
  kSecondMoveStepSlot = 2,  // 2, 4, ... 14: the second table
  kLastMoveStepSlot = 14,
  kDataVersionSlot = 15,
  kScreenWidthSlot = 16,
  kScreenHeightSlot = 17,
  kEditorVersionSlot = 18,  // x 100: 3.27 is 327
  kGameNumberSlot = 21,
  kShortSettingCount = 22,
};

// Slots of the texts.
enum BasicTextSlot : int {
  kGameTitleSlot = 0,
  kHiddenTextSlot = 2,  // kept and never used
  kFirstFontFaceSlot = 3,  // 3 to 6: the four game font faces
  kPlayerGraphicSlot = 7,
  kTitleAdditionSlot = 8,  // replaces "<TITLE_PLUS>" in the window title
  kBasicTextCount = 13,
};

// The tables grow to hold what a newer file stores and keep every slot on its
// index; nothing is reset between loads.
class BasicInfo {
 public:
  // InitBasicInfo: the defaults, with GameNumber drawn from the C runtime's
  // generator of the constructing thread.
  BasicInfo();

  std::vector<uint8_t> settingBytes;
  std::vector<int16_t> shortSettings;
  std::vector<std::string> texts;         // UTF-8
  std::vector<std::u16string> wideTexts;  // sized with the texts; nothing reads them
  // -1 until a header was read, then 1 for a UTF-8 file and 0 for one in the
  // game's code page.
  int32_t dataEncoding = -1;

  int SettingByte(int slot) const { return static_cast<int8_t>(settingBytes[slot]); }
  int TileSize() const { return SettingByte(kTileSizeSlot); }
  int DataVersion() const { return shortSettings[kDataVersionSlot]; }
  int ScreenWidth() const { return shortSettings[kScreenWidthSlot]; }
  int ScreenHeight() const { return shortSettings[kScreenHeightSlot]; }
  // Unsigned: the ranges games are told apart by reach past 32767.
  int GameNumber() const { return static_cast<uint16_t>(shortSettings[kGameNumberSlot]); }

  // Reads "Game.dat" through the archive-aware file layer; sets the charset
  // index and MessageLanguage on the way. 1 when read; 0 when the file is
  // missing (with reportErrors a message box says so) or damaged (always
  // reported through the error window; the tables may then be partly filled).
  // With reportErrors, data of a newer editor than this program is warned of
  // in a message box and read on.
  int LoadGameDat(const std::string& path, bool reportErrors);
  // The same over the bytes of a file already in memory.
  int LoadGameDatBytes(std::vector<uint8_t> bytes, bool reportErrors);

 private:
  int ReadLoadedGameDat(bool reportErrors);
  bool ReadBody(bool reportErrors);
  void ApplyPostLoadFixes();
};

// Fills the record with the defaults (the constructor's work).
void InitBasicInfo(BasicInfo& info);

// The game's record; the start-up defines it, so it is built before main.
extern BasicInfo gBasicInfo;
// GameNumber of the last "Game.dat" read, as an int (the common-event loader
// compares it).
extern int32_t gGameNumber;
