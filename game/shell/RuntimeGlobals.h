// The runtime's process-wide settings, flags and strings. They exist from
// before the entry routine until the process ends; the start-up fills them
// once and the hotkeys, system variables and data readers change them. Main
// thread only.
#pragma once

#include <array>
#include <string>

#include "platform/GdiTypes.h"
#include "platform/WinTypes.h"

// The int settings made at start-up from "Game.dat" and "Game.ini". The
// catalogue language is not kept here: MessageLanguage is its one home.
struct RuntimeSettingsBlock {
  int F12_Reset = 1;           // the F12 reset key is allowed
  int WindowHeight = 480;      // game screen height x ScreenScale, pixels
  int FramesPerTick = 1;       // 60 / the game's frame rate
  int CharsetIndex = 1;        // index into LocaleTable
  int ClipBoard_Use = 1;       // clipboard copying is allowed
  int TilesetFormatLevel = 4;  // format level 1 to 4 of "TileSetData.dat"
  int TileSize = 32;           // 16, 32, 40 or 48 pixels
  int SEandBGM = 3;            // 0 no sound, 1 sound effects, 2 music, 3 both
  int ScreenScale = 1;         // 2 for a 320 x 240 game
  int WindowWidth = 640;       // game screen width x ScreenScale, pixels
  int ScreenShotFlag = 1;      // the screenshot key is allowed
  int WindowModeFlag = 1;      // 1 windowed, 0 and -1 full screen
};
extern RuntimeSettingsBlock RuntimeSettings;

// Locale strings by charset index; the number after the first '.' is the code
// page of game text that is not UTF-8. Entries 7 to 9 are empty.
constexpr int kLocaleCount = 10;
extern const std::array<const char*, kLocaleCount> LocaleTable;
// The entry of RuntimeSettings.CharsetIndex, or "" when the index (read from
// the game's data) lies outside the table.
const char* CurrentLocale();

// Start-up values.
extern int TestPlayFlag;      // started with "Test_Of_Main"
extern int ProgramVersion;    // major x 100 + minor / 10 of the program file
extern platform::HINSTANCE InstanceHandle;
extern platform::HWND MainWindowHandle;

// "Game.ini" values kept outside RuntimeSettings.
extern int SoftModeFlag;      // software renderer; Direct3D 11 forbidden
extern int FrameSkip;         // the speed mode 0 to 2
extern int Display_Number;    // 1-based display; 0 or less lets the library choose
extern int Old_DirectX_Use;   // use the Direct3D 9 renderer
extern int MainText_to_ClipBoard;
extern int SelectedText_to_ClipBoard_F2;

extern int MidiUsable;
extern int WindowMaximized;
extern platform::RECT MonitorRect;   // the monitor under the cursor at start-up
extern int DrawFilterSetting;        // the game's texture filter mode
extern int RunWhileInactiveSetting;
extern int PosErrorStopFlag;         // bit 0: position range checks are silent

extern bool ReplayPlaying;
extern bool ReplayFinished;
extern bool SaveJustLoaded;          // the frame stops its interpreters and does not draw
extern bool ReloadPending;           // a save was read or the state replaced: the next frame reloads

// Strings.
extern std::string CommandLine;      // as passed to the entry routine
extern std::string GameFolder;       // the program folder, "/" separators and a trailing "/"
extern std::string DataFolder;       // "Data/" unless "-f" names another
extern std::string DataFolderPath;   // GameFolder + DataFolder
extern std::string ArchiveExtension; // ".yorv"
extern std::string DataPathPrefix;   // prefix of the data loaders' paths; stays empty
extern std::string SystemLanguageName;
extern std::string Proxy;
extern std::string ProxyPort;
extern std::string DebugLogText;     // the debug log window's text, in the game's code page
