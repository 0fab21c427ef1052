// The program's spine: the start-up that finds the game's data, chooses the
// screen and starts the library, the restart point every return to the title
// comes back to, the main loop over the scene mode, and the window title of
// the start. ExitGame (ErrorReports.h) is the orderly end. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/GdiTypes.h"
#include "platform/UserTypes.h"
#include "platform/WinTypes.h"

// -1 when the start failed (a box told why); otherwise returns after the main
// loop ended. The caller then ends through ExitGame.
int GameMain(platform::HINSTANCE instance, platform::HINSTANCE previous,
             const std::string& commandLine, int showCommand);

// step -1: the game's title line; 0 to 4: the loading gauge. Pumps messages
// once for the gauge.
void UpdateWindowTitle(bool startingUp, int step);

// Keeps WindowMaximized from the window's restore and maximise commands.
platform::LRESULT TrackMaximizeHook(platform::HWND window, platform::UINT message,
                                    platform::WPARAM wParam, platform::LPARAM lParam);

// The monitor rectangles the start-up collects, at most kCapacity.
struct MonitorRectList {
  static constexpr int kCapacity = 32;
  platform::RECT rects[kCapacity] = {};
  int count = 0;
};
// Appends the monitor's rectangle while the list has room. Always TRUE.
platform::BOOL CollectMonitorRect(platform::HMONITOR monitor, platform::HDC dc,
                                  platform::RECT* rect, platform::LPARAM list);

// The private font files registered at start-up and the archives preloaded,
// removed and released by ExitGame.
extern std::vector<std::u16string> PrivateFontFiles;
extern std::vector<std::string> PreloadedArchives;

// Registers the font files of the game folder (*.ttf, *.ttc, *.otf, *.fnt)
// and of the data folder (*.ttf, *.ttc) as the program's own, each at the
// path the game-folder check answers for it, which PrivateFontFiles then
// holds (in place of what it held). A file that a link leads out of the game
// folder is skipped, as a missing one would be. Leaves the game folder the
// current folder.
void RegisterPrivateFonts();

// ---- the start-up's rules, on their own ----

// What the command line asks for: its words split at white space (at most 50
// of at most 255 characters), of which the first 40 are examined.
struct CommandLineRequest {
  bool testPlay = false;
  std::string dataFolder;  // "-f" and the next word, with "/" appended; empty when none
  bool debugWindow = false;  // "Use_Debug_Window"
};
CommandLineRequest ReadCommandLine(const std::string& commandLine);

// The window the game's screen gets.
struct WindowGeometry {
  int scale = 1;
  int width = 640;
  int height = 480;
};
// freeSize: basic-data byte 21 is 1 or more (the nearest listed resolution).
WindowGeometry ChooseWindowGeometry(int screenWidth, int screenHeight, bool freeSize);
// What the main loop does once a scene returned, by the scene mode: 0 sets
// ReloadPending and goes back to the restart point, -1 ends the loop, any
// other mode plays on.
enum class MainLoopStep { kPlay, kRestart, kQuit };
MainLoopStep MainLoopStepAfterScene();
// The tile-size byte when it is one of 48, 40, 32, 16, else the previous size.
int ChooseTileSize(int tileSizeByte, int previous);
// 60 divided by the frame-rate byte (below 1 counts as 1).
int FramesPerTickFor(int frameRateByte);

// The archive preload's choice: sizes above 0, below 128 MiB and below the
// budget left are preloaded and charged; the rest are skipped.
constexpr int64_t kPreloadLimit = 134217728;
constexpr int64_t kPreloadBudgetCap = 3145728000;
// 60 % of the available physical memory, at most kPreloadBudgetCap.
int64_t PreloadBudget(uint64_t availablePhysicalMemory);
// The indexes of the sizes to preload, in order, charging each to the budget.
std::vector<size_t> ChoosePreloads(const std::vector<int64_t>& sizes, int64_t budget);
