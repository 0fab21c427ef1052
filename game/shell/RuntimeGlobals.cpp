/*
 * Defines the settings block, the locale table, the start-up and "Game.ini" flags, the replay and
 * save flags and the path strings declared in the header, each with its starting value.
 * CurrentLocale is the one function, and it maps the charset index to a table entry.
 */
#include "game/shell/RuntimeGlobals.h"

RuntimeSettingsBlock RuntimeSettings;

const std::array<const char*, kLocaleCount> LocaleTable = {
    "jpn_jpn.932", "jpn_jpn.932",  "KOR_KOR.949",  "cht_hkg.950", "chs_chn.936",
    "ENU_USA.1252", "DEU_DEU.1252", "", "", "",
};

const char* CurrentLocale() {
  int index = RuntimeSettings.CharsetIndex;
  // Index 1, the default, gives the second entry. An index of -1 or 10 gives an empty string
  // instead of a read outside the table.
  return index >= 0 && index < kLocaleCount ? LocaleTable[index] : "";
}

int TestPlayFlag = 0;
int ProgramVersion = 0;
platform::HINSTANCE InstanceHandle = nullptr;
platform::HWND MainWindowHandle = nullptr;

int SoftModeFlag = 0;
int FrameSkip = 0;
int Display_Number = 0;
int Old_DirectX_Use = 0;
int MainText_to_ClipBoard = 0;
int SelectedText_to_ClipBoard_F2 = 0;

int MidiUsable = 0;
int WindowMaximized = 0;
platform::RECT MonitorRect = {0, 0, 0, 0};
int DrawFilterSetting = 0;
int RunWhileInactiveSetting = 0;
int PosErrorStopFlag = 0;

bool ReplayPlaying = false;
bool ReplayFinished = false;
bool SaveJustLoaded = false;
bool ReloadPending = false;

std::string CommandLine;
std::string GameFolder;
std::string DataFolder = "Data/";
std::string DataFolderPath;
std::string ArchiveExtension = ".yorv";
std::string DataPathPrefix;
std::string SystemLanguageName;
std::string Proxy;
std::string ProxyPort;
std::string DebugLogText;
