/*
 * Starts the game and runs it until it ends. GameMain reads the command line, finds the data
 * folder and the kind of its archives, loads the basic data, reads "Game.ini", opens the window
 * and renderer, registers private fonts and preloads archives. Then RestartGame builds every game
 * record, and a loop pumps messages and runs the SceneTable entry chosen by SceneMode.
 * MainLoopStepAfterScene turns mode 0 into a restart and -1 into the end. ExitGame releases what
 * the start acquired and writes "Game.ini" back only when this run read it. The files share state
 * through globals: GameFolder, DataFolderPath, RuntimeSettings, gGameIniRead and
 * gPlayEndedByFault.
 */
#include "game/shell/GameMain.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <utility>

#include "Graphics/DrawState.h"
#include "Graphics/GraphRestore.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/SoftImage.h"
#include "Main/Archive.h"
#include "Main/ArchiveAccess.h"
#include "Main/CharCode.h"
#include "Main/FileAccess.h"
#include "Main/FileHandle.h"
#include "Main/LibraryStartup.h"
#include "Main/Log.h"
#include "Main/Windows/MessagePump.h"
#include "Sound/SoundPlay.h"
#include "Sound/SoundSystem.h"
#include "Window/InputDevices.h"
#include "Window/Window.h"
#include "Window/WindowCursor.h"
#include "Window/WindowMode.h"
#include "Window/WindowProc.h"
#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/data/DataFile.h"
#include "game/data/DataLocation.h"
#include "game/data/Database.h"
#include "game/data/SaveDataStore.h"
#include "game/interpreter/CommonCalls.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GameFonts.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/FrameLoop.h"
#include "game/shell/GameIni.h"
#include "game/shell/GameRecords.h"
#include "game/shell/GraphicsRestore.h"
#include "game/shell/HttpTransfer.h"
#include "game/shell/InfoLine.h"
#include "game/shell/InputState.h"
#include "game/shell/MidiLibrary.h"
#include "game/shell/PathUtils.h"
#include "game/shell/ProgramFolder.h"
#include "game/shell/Random.h"
#include "game/shell/Replay.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SceneRoot.h"
#include "game/shell/SoundManager.h"
#include "game/shell/Text.h"
#include "platform/EndSignals.h"
#include "platform/Files.h"
#include "platform/Locale.h"
#include "platform/MessageBox.h"
#include "platform/SystemInfo.h"
#include "platform/Time.h"
#include "platform/VersionResource.h"
#include "platform/gdi/FontResources.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Cursor.h"
#include "platform/user/Displays.h"
#include "platform/user/Messages.h"
#include "platform/user/VideoSystem.h"

// The wide paths handed to AddFontResourceExW, kept so ExitGame can remove each one;
// RegisterPrivateFonts empties the list before it fills it.
std::vector<std::u16string> PrivateFontFiles;
// The archives PreloadArchive accepted (it returned 0); ExitGame releases each of them.
std::vector<std::string> PreloadedArchives;

namespace {

using namespace platform;

// Set once the start-up read "Game.ini": only then does the end write it.
bool gGameIniRead = false;
// Set when a fault ended play: the orderly end then reports it in its status.
bool gPlayEndedByFault = false;

// SplitWords keeps at most 50 words, and ReadCommandLine looks for flags in only the first 40. A
// "-f" at word 40 still takes its folder from word 41, because that check is against the full word
// count.
constexpr int kMaxWords = 50;
constexpr int kExaminedWords = 40;
// Each kept word is cut to 255 characters, so a longer folder name after "-f" is shortened.
constexpr size_t kMaxWordLength = 255;

// Splits at whitespace with stream extraction and knows no quoting, so a folder name with a space
// becomes two words and "-f" takes only the first.
std::vector<std::string> SplitWords(const std::string& commandLine) {
  std::vector<std::string> words;
  std::istringstream stream(commandLine);
  std::string word;
  while (static_cast<int>(words.size()) < kMaxWords && stream >> word) {
    words.push_back(word.substr(0, kMaxWordLength));
  }
  return words;
}

int MessageBoxText(const std::u16string& text, const char16_t* caption, UINT type) {
  return MessageBoxW(nullptr, text.c_str(), caption, type);
}

// A catalogue format with one or two file names filled in.
std::u16string FormatMessage(std::u16string_view key, const std::string& first,
                             const std::string& second = {}) {
  // The catalogue entry is wide text, FormatText works on UTF-8, and the box wants wide text
  // again, hence the conversions. An absent second name is passed as an empty string.
  const std::string format = WideToUtf8(LookupMessageWide(key));
  return Utf8ToWide(FormatText(format.c_str(), first.c_str(), second.c_str()).c_str());
}

void ShowStartError(std::u16string_view key, const std::string& first,
                    const std::string& second = {}) {
  MessageBoxText(FormatMessage(key, first, second), u"Error!", MB_OK);
}

// Writes to the log only in test play; in a normal run the message is dropped.
void LogTestPlay(std::u16string_view key) {
  if (TestPlayFlag) LogAddAndFail(LookupMessage(key));
}

// Reads the fixed version block of the running program and returns major * 100 + minor / 10, for
// example 2.24 gives 200 + 2 = 202. Any failed step gives 0.
int ProgramFileVersion() {
  char path[4096] = {};
  if (GetModuleFileNameA(nullptr, path, sizeof(path)) == 0) return 0;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  if (size == 0) return 0;
  std::vector<uint8_t> block(size);
  if (!GetFileVersionInfoA(path, handle, size, block.data())) return 0;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    return 0;
  }
  const DWORD version = static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileVersionMS;
  return static_cast<int>(version >> 16) * 100 + static_cast<int>(version & 0xFFFF) / 10;
}

// Colour planes times bits per pixel of the desktop. ApplyScreenSettings and the window-mode check
// in GameMain both depend on the value being 16, 24 or something else.
int DesktopColourDepth() {
  HDC screen = GetDC(nullptr);
  const int depth = GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  return depth;
}

// The English name of the system default language, or empty when the query fails. GameMain and
// RestartGame compare it with "Japanese" to choose MessageLanguage.
std::string SystemDefaultLanguage() {
  char name[64] = {};
  if (GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, name, sizeof(name)) == 0) return {};
  return name;
}

// True for any existing entry, a folder included.
bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The names of the files in the current folder that match the pattern, in
// the order the folder lists them.
std::vector<std::string> MatchingFiles(const std::string& pattern) {
  // Folders are left out. The pattern is relative, so the result depends on the current directory,
  // which is why callers set it first.
  std::vector<std::string> names;
  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return names;
}

// The archive key of each kind; built here, never stored as text.
std::string BuiltInKey(int length, uint32_t seed) {
  // Seeded with a fixed value, so the same length and seed give the same key on every run; each
  // letter is the generator's output modulo the 62 letters of the alphabet.
  std::mt19937 generator(seed);
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string key;
  for (int index = 0; index < length; ++index) key += kAlphabet[generator() % 62];
  return key;
}

// The folder's archives must agree on their kind. The kind (0 when there is
// none), or -1 when the start is to stop (a box said why).
int ScanDataFolder() {
  // The scan lists the data folder as the current directory. The loop leaves by break and never by
  // return, so the current directory always goes back to the game folder at the end.
  SetCurrentDirectoryA(DataFolderPath.c_str());
  int kind = 0;
  std::string kindFile;
  int result = 0;
  for (const std::string& name : MatchingFiles("*" + ArchiveExtension)) {
    // A probe of -2 is passed over. Results from 10 to 1999 are archive kinds, and the first file
    // of a kind is remembered so a mismatch box can name both files. Results not handled below are
    // ignored.
    const int probe = ArchiveProbe(DataFolderPath + name);
    if (probe == -2) continue;
    if (probe >= 10 && probe <= 1999) {
      // For example, a.ext probing 11 and then b.ext probing 12 shows a box naming a.ext and
      // b.ext, and the scan returns -1.
      if (kind != 0 && kind != probe) {
        ShowStartError(u"以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければデータを読み込むことはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s",
                       kindFile, name);
        result = -1;
        break;
      }
      kind = probe;
      kindFile = name;
    } else if (probe == -3) {
      ShowStartError(u"以下の暗号化データは、現在の Game.exe では\r\n動作させられない未知のバージョンのため読み込めません。\r\n起動を中断します。\r\n\r\n %s",
                     name);
      result = -1;
      break;
    } else if (probe == 9) {
      ShowStartError(u"以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n起動を中断します。\r\n\r\n %s",
                     name);
      result = -1;
      break;
    }
  }
  SetCurrentDirectoryA(GameFolder.c_str());
  return result < 0 ? -1 : kind;
}

// The folder whose subfolders archives may stand for: the game folder, or the
// folder that holds a data folder named outside it. An archive beside or
// above it is never the game's.
std::string ArchiveRootFolder() {
  // Both paths are normalised and stripped of trailing slashes, but a lone "/" is kept, so the
  // prefix test below compares like with like.
  auto normal = [](const std::string& path) {
    std::string text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  };
  const std::string game = normal(GameFolder);
  const std::string data = normal(DataFolderPath);
  // A data folder inside the game folder gives the game folder. Otherwise the normalised data path
  // is cut after its last "/", so "C:/Other/Data" gives "C:/Other/", and text with no "/" gives an
  // empty string.
  if (data == game || data.starts_with(game + "/")) return game;
  return data.substr(0, data.rfind('/') + 1);
}

// Finds the game's data and hands the archive settings to the library.
// False when the start is to stop.
bool SetUpDataLocation() {
  const std::string archiveRoot = ArchiveRootFolder();
  std::error_code error;
  // Links are resolved here. When resolution fails the library gets null for the resolved root and
  // only the plain one is passed.
  const std::string resolvedRoot = std::filesystem::weakly_canonical(archiveRoot, error).string();
  SetArchiveRootFolder(Utf8ToWide(archiveRoot.c_str()),
                       error ? nullptr : Utf8ToWide(resolvedRoot.c_str()));
  SetArchiveUse(1);
  MergeDownloadFolder();
  std::string listExtension;
  // The first key found. It stays in use unless the kind chosen below replaces it.
  std::string key = FindDataArchives(0, listExtension);
  // The data folder turned into a single archive name: GameFolder "C:/G/", DataFolder "Data/" and
  // extension ".ext" give "C:/G/Data.ext". The slice drops DataFolder's last character, which
  // ReadCommandLine always sets to "/". An empty DataFolder gives the game folder plus the
  // extension.
  const std::string probed =
      GameFolder + DataFolder.substr(0, DataFolder.empty() ? 0 : DataFolder.size() - 1) +
      ArchiveExtension;
  // A result of -1 means the folder is missing and -3 means the read failed; both stop the start.
  // A result of 0 means no single archive, and the data folder's own archives are scanned instead.
  int kind = ArchiveProbe(probed);
  std::string scanKey;
  if (kind == -1) {
    ShowStartError(u"以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s",
                   DataFolderPath);
    return false;
  }
  if (kind == -3) {
    ShowStartError(u"以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s", probed);
    return false;
  }
  if (kind == 0) {
    // A second key is looked up before the scan. It is used only for kind 10, and only when it is
    // not empty.
    scanKey = FindDataArchives(0, listExtension);
    kind = ScanDataFolder();
    if (kind < 0) return false;
  }
  // The scan returns 0, a kind from 10 to 1999, or -1, so this test can only be met by a result
  // the probe above gave directly.
  if (kind == -2 || kind == 9) {
    ShowStartError(u"以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止します。\r\n\r\n %s",
                   probed);
    return false;
  }
  // Kinds 10 to 12 get their key here. Any other kind keeps the key from the first
  // FindDataArchives.
  switch (kind) {
    case 10: key = scanKey.empty() ? BuiltInKey(30, 0x5EED0010u) : scanKey; break;
    case 11: key = BuiltInKey(40, 0x5EED0011u); break;
    case 12: key = BuiltInKey(45, 0x5EED0012u); break;
    default: break;
  }
  // The extension is passed without its leading dot, so ".ext" becomes "ext"; an empty extension
  // is passed as it is.
  ChangeArchiveFileExtension(ArchiveExtension.c_str() + (ArchiveExtension.empty() ? 0 : 1));
  ChangeArchiveKeyString(key.c_str());
  SetLooseFileFirst(0);
  // The key is not left readable in memory.
  std::random_device noise;
  for (char& letter : key) letter = static_cast<char>(noise());
  return true;
}

// Window geometry, frame rate and screen mode from the basic data.
void ApplyScreenSettings(int desktopDepth) {
  // Any desktop depth other than 16 asks for 32, so a 24-bit desktop gets 32 here.
  const int depth = desktopDepth == 16 ? 16 : 32;
  // The tile size changes only for a data byte of 16, 32, 40 or 48; any other byte keeps the
  // current size.
  RuntimeSettings.TileSize = ChooseTileSize(gBasicInfo.TileSize(), RuntimeSettings.TileSize);
  const WindowGeometry geometry =
      ChooseWindowGeometry(gBasicInfo.ScreenWidth(), gBasicInfo.ScreenHeight(),
                           gBasicInfo.SettingByte(kFreeScreenSizeSlot) >= 1);
  RuntimeSettings.ScreenScale = geometry.scale;
  RuntimeSettings.WindowWidth = geometry.width;
  RuntimeSettings.WindowHeight = geometry.height;
  // Every setting byte from kTestPlayKeySlot through kTestPlayKeySlotLast, both ends included, is
  // set to 1 whatever the data held.
  for (int slot = kTestPlayKeySlot; slot <= kTestPlayKeySlotLast; ++slot) {
    gBasicInfo.settingBytes[slot] = 1;
  }
  SetScreenMode(RuntimeSettings.WindowWidth, RuntimeSettings.WindowHeight, depth, 60);
  SetWindowResizable(1, 1);
  // A filter byte of 1 passes 0 to the library; every other byte passes 1.
  SetFullScreenScaleFilter(gBasicInfo.SettingByte(kScreenFilterSlot) == 1 ? 0 : 1, 0);
  // 60 divided by the frame-rate byte, with 0 treated as 1: a byte of 30 gives 2 frames per tick,
  // 60 gives 1, 0 gives 60, and 45 gives 1 by integer division.
  RuntimeSettings.FramesPerTick = FramesPerTickFor(gBasicInfo.SettingByte(kFrameRateSlot));
  ResetScreenStateDefaults(gScreenState);
}

// Display_Number in "Game.ini" counts from 1, so 2 selects display index 1. At 0 or below the
// library's default is kept, and MonitorRect becomes the monitor under the cursor, but only when
// that monitor's rectangle is among the enumerated ones; otherwise MonitorRect is left as it was.
void SelectMonitor() {
  CountDisplays();
  if (Display_Number > 0) {
    SelectDisplay(Display_Number - 1);
    return;
  }
  SelectDisplay(-1);
  MonitorRectList list;
  EnumDisplayMonitors(nullptr, nullptr, &CollectMonitorRect, reinterpret_cast<LPARAM>(&list));
  POINT cursor{};
  GetCursorPos(&cursor);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoA(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &info)) return;
  for (int index = 0; index < list.count; ++index) {
    const RECT& rect = list.rects[index];
    if (rect.left == info.rcMonitor.left && rect.top == info.rcMonitor.top &&
        rect.right == info.rcMonitor.right && rect.bottom == info.rcMonitor.bottom) {
      MonitorRect = rect;
      return;
    }
  }
}

// The font files of the folder (the current one) that match the patterns,
// each registered where the game-folder check finds it: a file that a link
// leads out of the game folder is skipped, as a missing one would be.
void RegisterFontsIn(const std::string& folder, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    for (const std::string& name : MatchingFiles(pattern)) {
      const std::string file = ResolveResourcePath(folder, name);
      if (file.empty()) continue;
      const std::u16string wide = Utf8ToWide(file.c_str());
      AddFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr);
      PrivateFontFiles.push_back(wide);
    }
  }
}

// When the single archive named after the data folder exists, only that file is considered.
// Otherwise every archive in the data folder is a candidate.
void PreloadDataArchives() {
  PreloadedArchives.clear();
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof(memory);
  GlobalMemoryStatusEx(&memory);
  // 60 percent of the free physical memory, capped at kPreloadBudgetCap.
  int64_t budget = PreloadBudget(memory.ullAvailPhys);
  const std::string single =
      GameFolder + WideToUtf8(ReplaceAllWide(Utf8ToWide(DataFolder.c_str()), u"/",
                                             Utf8ToWide(ArchiveExtension.c_str()))
                                  .c_str());
  // Archives are read where the game-folder check finds them; one that leads
  // out is not read, as a missing one.
  if (FileExists(single)) {
    const std::string file = ResolveDataFile(single);
    if (file.empty()) return;
    const int64_t size = GetFileSizeByPath(file.c_str());
    // The single archive is preloaded only when ChoosePreloads accepts its size, and it is listed
    // only when the preload returns 0.
    if (!ChoosePreloads({size}, budget).empty() && PreloadArchive(file.c_str(), 0) == 0) {
      PreloadedArchives.push_back(file);
    }
    return;
  }
  SetCurrentDirectoryA(DataFolderPath.c_str());
  std::vector<std::string> files;
  for (const std::string& name : MatchingFiles("*" + ArchiveExtension)) {
    std::string file = ResolveDataFile(DataFolderPath + name);
    if (!file.empty()) files.push_back(std::move(file));
  }
  SetCurrentDirectoryA(GameFolder.c_str());
  std::vector<int64_t> sizes;
  for (const std::string& file : files) sizes.push_back(GetFileSizeByPath(file.c_str()));
  for (size_t index : ChoosePreloads(sizes, budget)) {
    // Candidates are tried in folder order. Messages are pumped after each attempt, because
    // reading large files can take a while.
    if (PreloadArchive(files[index].c_str(), 0) == 0) PreloadedArchives.push_back(files[index]);
    PumpMessages();
  }
}

// One pass of the restart point: every game record built anew and the game
// started again at its start position.
void RestartGame(bool& firstPass, SceneRoot& root) {
  // The graphics, pictures and windows of the previous pass are released first, so none of them
  // outlives the records rebuilt below.
  SetDrawTarget(-2);
  ClearGraphicCache();
  DeleteAllGraphs();
  DeleteAllSoftImages();
  ClearMaskScreen(gMaskScreen);
  CreateTransitionBuffers(gSystemState);
  ClearPictureList(gPictures, true);
  ResetSceneWindows(root);

  const std::string gameDat = "BasicData/Game.dat";
  // The data folder's "Game.dat" is tried first; the game folder's copy is used only when that
  // load fails.
  if (!gBasicInfo.LoadGameDat(DataFolderPath + gameDat, false)) {
    gBasicInfo.LoadGameDat(GameFolder + "Game.dat", true);
  }
  // On a language other than Japanese this forces message language 1 on every pass; an empty
  // language name leaves the current setting.
  if (!SystemLanguageName.empty() && SystemLanguageName != "Japanese") MessageLanguage = 1;
  DrawFilterSetting = gBasicInfo.SettingByte(kScreenFilterSlot);
  RunWhileInactiveSetting = gBasicInfo.SettingByte(kRunWhileInactiveSlot);
  SetRunWhileInactiveFlag(RunWhileInactiveSetting);
  SetMouseCursorVisible(gScreenState.mouseCursorShown);

  gCommonEvents = CommonEventList();
  // Common events that fail to load end the program with status 1.
  if (!ReloadCommonEvents(gCommonEvents)) ExitGame(1);
  UpdateWindowTitle(firstPass, 2);

  // Each of the three channels is told to stop, and the manager is updated three times before the
  // handles are deleted and the manager is replaced.
  for (int channel = 0; channel < 3; ++channel) gSoundManager.PlaySoundByType(channel, -1, 0, 0, -1);
  for (int frame = 0; frame < 3; ++frame) gSoundManager.UpdateSoundManager();
  DeleteAllSoundHandles();
  gSoundManager = SoundManager();
  gSoundManager.PrepareSoundTables();
  gSoundManager.UpdateSoundManager();

  SaveJustLoaded = false;
  // A new recording starts unless a replay is playing. A playing replay with values reseeds the
  // generator with its first value, so the replay meets the same random numbers it recorded.
  if (!ReplayPlaying) {
    gReplay = ReplayRecorder();
  } else if (!gReplay.values.empty()) {
    RandomGenerator(kRandomSet, gReplay.values.front());
  }
  // Writes queued before the restart are not dropped with the store.
  FlushPendingSaves();
  gSaveStore = SaveDataStore();

  // GameMain loads the databases once before the first pass, so the first pass reloads them only
  // in test play.
  if (!firstPass || TestPlayFlag) LoadDatabases(false);
  SetupFontFaces();
  LoadIconImages();
  CreateTransitionBuffers(gSystemState);
  gSystemState = SystemState();
  SetDatabaseLimits(gSystemState);
  gVariableDatabase = Database();
  gVariableDatabase.LoadDatabase("BasicData/CDataBase");

  gVariables = VariableStore();
  gScreenState = ScreenState();
  gPlayer = Game_Player();
  gPlayer.SetGraphic(gBasicInfo.texts[kPlayerGraphicSlot]);
  gMapState = MapState();
  gPictures = PictureList();
  ResetInputState(gInputState);
  // The new variable store gets the address of the global screen state, which was rebuilt just
  // above.
  gVariables.screenState = &gScreenState;
  // System variables 1 to 4 start at -1.
  for (int32_t index = 1; index <= 4; ++index) gVariables.SetSystemVariable(index, -1);
  gPlayer.ApplyBasicSettings();
  // The speed comes from the frame skip in "Game.ini". ExitGame writes gScreenState.speedMode back
  // as the frame skip, so a change made during play is kept for the next run.
  gScreenState.speedMode = FrameSkip;
  SetSpeedMode(FrameSkip);

  // Mode 1 is the mode the frame loop runs in. A map id of -1 makes the first frame apply a
  // transfer. The target is system database type 7, entry 0: field 0 as read, and fields 1 and 2
  // doubled.
  gSystemState.SceneMode = 1;
  gMapState.mapId = -1;
  gSystemState.transferPending = 0;
  gSystemState.transferTarget[0] = gSystemDatabase.ReadDBInt(7, 0, 0);
  gSystemState.transferTarget[1] = gSystemDatabase.ReadDBInt(7, 0, 1) * 2;
  gSystemState.transferTarget[2] = gSystemDatabase.ReadDBInt(7, 0, 2) * 2;
  CreateTransitionBuffers(gSystemState);

  gMapState.tileSetList.LoadTileSets();
  if (TestPlayFlag) LinkDatabases();
  // Test play shows the rate line; a game rebuilds its title.
  InfoLineMode = TestPlayFlag ? 1 : -10;
  UpdateWindowTitle(firstPass, 3);
  PrelinkCommonEvents();
  UpdateWindowTitle(firstPass, 4);
  // Later passes, which come from restarts, skip the first-pass database load and show no start-up
  // gauge.
  firstPass = false;
  InitMainInterpreter(gScreenState.mainInterpreter, 1);
  LinkDatabases();
}

}  // namespace

// The game folder supplies four font types and the data folder only TrueType ones (ttf and ttc).
// The current directory ends at the game folder.
void RegisterPrivateFonts() {
  PrivateFontFiles.clear();
  SetCurrentDirectoryA(GameFolder.c_str());
  RegisterFontsIn(GameFolder, {"*.ttf", "*.ttc", "*.otf", "*.fnt"});
  SetCurrentDirectoryA(DataFolderPath.c_str());
  RegisterFontsIn(DataFolderPath, {"*.ttf", "*.ttc"});
  SetCurrentDirectoryA(GameFolder.c_str());
}

// A later "-f" replaces an earlier one. The word after "-f" is skipped, so "-f Test_Of_Main" sets
// the folder "Test_Of_Main/" and does not turn on test play.
CommandLineRequest ReadCommandLine(const std::string& commandLine) {
  CommandLineRequest request;
  const std::vector<std::string> words = SplitWords(commandLine);
  const int examined = std::min<int>(kExaminedWords, static_cast<int>(words.size()));
  for (int index = 0; index < examined; ++index) {
    const std::string& word = words[index];
    if (word == "Test_Of_Main") request.testPlay = true;
    if (word == "-f" && index + 1 < static_cast<int>(words.size())) {
      request.dataFolder = words[index + 1] + "/";
      ++index;
    }
  }
  // The debug window's word is looked for in a pass of its own, which does
  // not pass over the folder word.
  for (int index = 0; index < examined; ++index) {
    if (words[index] == "Use_Debug_Window") request.debugWindow = true;
  }
  return request;
}

// With free size, the nearest of the listed resolutions by summed width and height difference is
// chosen, and the first wins a tie. For example 900x500 is 66 from 854x480, against 72 for
// 848x480, so 854x480 is chosen. 320x240 is doubled to a 640x480 window with scale 2, whether or
// not free size is set.
WindowGeometry ChooseWindowGeometry(int screenWidth, int screenHeight, bool freeSize) {
  WindowGeometry geometry;
  int width = screenWidth;
  int height = screenHeight;
  if (freeSize) {
    static constexpr int kResolutions[][2] = {{320, 240},  {640, 480},  {800, 600}, {848, 480},
                                              {854, 480},  {960, 720},  {960, 540}, {1024, 768},
                                              {1024, 576}, {1280, 960}, {1280, 720}};
    int best = 99999;
    for (const auto& entry : kResolutions) {
      const int distance = std::abs(entry[0] - screenWidth) + std::abs(entry[1] - screenHeight);
      if (distance < best) {
        best = distance;
        width = entry[0];
        height = entry[1];
      }
    }
    // Reached only when every listed resolution is 99999 or more away; the data's own size is then
    // kept.
    if (best == 99999) {
      width = screenWidth;
      height = screenHeight;
    }
  }
  geometry.scale = width == 320 && height == 240 ? 2 : 1;
  geometry.width = width * geometry.scale;
  geometry.height = height * geometry.scale;
  return geometry;
}

// Mode 0 restarts, -1 quits, and every other mode, including out-of-range ones, keeps playing.
MainLoopStep MainLoopStepAfterScene() {
  switch (gSystemState.SceneMode) {
    case 0:
      // Reports stay dropped until the first frame after the restart has
      // reloaded the state.
      ReloadPending = true;
      return MainLoopStep::kRestart;
    case -1: return MainLoopStep::kQuit;
    default: return MainLoopStep::kPlay;
  }
}

int ChooseTileSize(int tileSizeByte, int previous) {
  switch (tileSizeByte) {
    case 48:
    case 40:
    case 32:
    case 16: return tileSizeByte;
    default: return previous;
  }
}

int FramesPerTickFor(int frameRateByte) { return 60 / std::max(1, frameRateByte); }

int64_t PreloadBudget(uint64_t availablePhysicalMemory) {
  // The share is taken by division before multiplication: 1,000,000,005 bytes free give
  // 100,000,000 * 6 = 600,000,000.
  const uint64_t share = availablePhysicalMemory / 10 * 6;
  return static_cast<int64_t>(std::min<uint64_t>(share, kPreloadBudgetCap));
}

// A greedy pass in list order. A size is skipped when it is zero or less, reaches kPreloadLimit,
// or reaches what is left of the budget. A smaller file later on may still fit: with a budget of
// 100 and sizes 60, 50 and 30, the first and third are chosen and 10 is left.
std::vector<size_t> ChoosePreloads(const std::vector<int64_t>& sizes, int64_t budget) {
  std::vector<size_t> chosen;
  for (size_t index = 0; index < sizes.size(); ++index) {
    const int64_t size = sizes[index];
    if (size <= 0 || size >= kPreloadLimit || size >= budget) continue;
    budget -= size;
    chosen.push_back(index);
  }
  return chosen;
}

// A negative step sets the game's own title. Steps from 0 to 4 show a four-square start-up gauge
// with that many squares filled, so step 2 shows ■ ■ □ □. Messages are pumped so the new title
// appears while the start still runs. The first argument is unused.
void UpdateWindowTitle(bool, int step) {
  if (step < 0) {
    std::string title =
        LookupMessage(u"<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更");
    title = ReplaceAll(title, "<TITLE>", gBasicInfo.texts[kGameTitleSlot]);
    title = ReplaceAll(title, "<TITLE_PLUS>", gBasicInfo.texts[kTitleAdditionSlot]);
    title = ReplaceAll(title, "<SOFT>", "");
    SetMainWindowTitle(title.c_str());
    return;
  }
  std::string gauge;
  for (int index = 0; index < 4; ++index) {
    gauge += LookupMessage(index < step ? std::u16string_view(u"■ ") : std::u16string_view(u"□ "));
  }
  std::string title = std::string(LookupMessage(u"起動中です、初期化処理を行っています")) +
                      " <GUAGE>" + "  <SOFT>";
  title = ReplaceAll(title, "<GUAGE>", gauge);
  title = ReplaceAll(title, "<SOFT>",
                     SoftModeFlag >= 1 ? LookupMessage(u"【ソフトウェアモード】") : "");
  SetMainWindowTitle(title.c_str());
  PumpMessages();
}

// Records whether the window was last maximised or restored through the system menu, and always
// answers 0.
LRESULT TrackMaximizeHook(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_SYSCOMMAND) {
    if (wParam == SC_RESTORE) WindowMaximized = 0;
    if (wParam == SC_MAXIMIZE) WindowMaximized = 1;
  }
  return 0;
}

// Keeps up to kCapacity monitor rectangles and drops the rest. It returns TRUE so the enumeration
// goes on to the end.
BOOL CollectMonitorRect(HMONITOR, HDC, RECT* rect, LPARAM listAddress) {
  auto* list = reinterpret_cast<MonitorRectList*>(listAddress);
  if (list->count < MonitorRectList::kCapacity && rect != nullptr) {
    list->rects[list->count++] = *rect;
  }
  return TRUE;
}

int GameMain(HINSTANCE instance, HINSTANCE, const std::string& commandLine, int) {
  InstanceHandle = instance;
  CommandLine = commandLine;
  ProgramVersion = ProgramFileVersion();

  const CommandLineRequest request = ReadCommandLine(commandLine);
  if (request.testPlay) TestPlayFlag = 1;
  if (!request.dataFolder.empty()) DataFolder = request.dataFolder;

  SetLogFileOutput(TestPlayFlag);
  SetCharCode(CharCodeUtf8);
  // Message language 1 unless the system language is Japanese, which gives 0.
  MessageLanguage = 1;
  SystemLanguageName = SystemDefaultLanguage();
  if (SystemLanguageName == "Japanese") MessageLanguage = 0;
  const int desktopDepth = DesktopColourDepth();

  LogTestPlay(u"Main 初期化開始\n");
  SetDirectInputEnabled(1);
  SetWindowIconResource(100);
  SetUseHardwareRendering(1);

  GameFolder = ReplaceAll(GetExeFolder(), "\\", "/");
  DataFolderPath = GameFolder + DataFolder;
  // The position-error stop file is looked at only in test play.
  if (TestPlayFlag && FileExists(GameFolder + "Game_PosErrorStop.txt")) PosErrorStopFlag |= 1;

  // SetUpDataLocation has already shown a box saying why, so the start just returns.
  if (!SetUpDataLocation()) return -1;

  gBasicInfo.LoadGameDat(GameFolder + DataFolder + "BasicData/" + "Game.dat", true);
  // A game that uses MIDI has its soundfont read beside the rest of the start.
  PreloadMidiSoundFont();
  SetUseSeparateAlphaImage(0);
  // Data of version 210 or older uses volume curve mode 1.
  SetSoundVolumeCurveMode(gBasicInfo.DataVersion() <= 210 ? 1 : 0);
  SetRunWhileInactiveFlag(1);
  MidiUsable = 1;
  LogTestPlay(u"ゲーム基本情報ファイル読み込み完了\n");

  ApplyScreenSettings(desktopDepth);

  int startFlag = 0;
  ReadGameIni(startFlag, SoftModeFlag, RuntimeSettings.WindowModeFlag, RuntimeSettings.SEandBGM,
              FrameSkip);
  gGameIniRead = true;
  // Window mode 1 on a 24-bit desktop is turned into full screen (0) for this run, and the player
  // is told.
  if (desktopDepth == 24 && RuntimeSettings.WindowModeFlag == 1) {
    RuntimeSettings.WindowModeFlag = 0;
    MessageBoxW(nullptr,
                LookupMessageWide(u"24ビットカラーの画面モードでは、\r\nウィンドウモードでの起動ができません。\r\n強制的に全画面で起動します。"),
                LookupMessageWide(u"画面モード調整"), MB_OK);
  }
  SelectMonitor();
  // Only mode 1 is windowed. Mode -1 also selects full-screen resolution mode 2, and mode 0
  // selects frame style 2.
  if (RuntimeSettings.WindowModeFlag == -1) SelectFullScreenResolutionMode(2);
  if (RuntimeSettings.WindowModeFlag == 0) SetWindowFrameStyle(2);
  ChangeWindowMode(RuntimeSettings.WindowModeFlag == 1 ? 1 : 0);
  if (Old_DirectX_Use == 1) SelectGraphicsApi(1);
  // A start in hardware mode writes flag 1 just below and 0 once the library, fonts and archives
  // are up. A flag of 1 read here therefore means the previous start stopped in between, and this
  // run opens in a window.
  if (startFlag == 1) {
    RuntimeSettings.WindowModeFlag = 1;
    ChangeWindowMode(1);
    MessageBoxW(nullptr,
                LookupMessageWide(u"前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】、以下のどちらかをお試しください。\r\n\r\n-「Config」を起動し「グラフィック表示モード」を「ソフトウェアモード」にする。\r\n\r\n- または「Game.ini」を開き「SoftModeFlag」の行を「SoftModeFlag=1」に書き替える。"),
                LookupMessageWide(u"起動中です、初期化処理を行っています"), MB_OK);
  }
  // Software mode writes no start flag, so a failed start is detected only in hardware mode.
  if (SoftModeFlag == 1) {
    SetUseHardwareRendering(0);
    SetDirect3D11Allowed(0);
    SetCreateGraphSettingFlag(0);
  } else {
    WriteGameIni(1, 0);
  }
  SetWindowFrameStyle(7);
  UpdateWindowTitle(true, -1);
  SetWindowScaleRate(1.0, -1.0);

  // A failed start writes flag 0 and clears gGameIniRead, so ExitGame does not write the file a
  // second time.
  if (StartupLibrary() == -1) {
    // Without a display the window cannot open whatever else runs: the video
    // system has said so, and the box's guess would mislead.
    if (EnsureVideoSystem()) {
      MessageBoxW(nullptr,
                  LookupMessageWide(u"起動に失敗しました。\r\nすでにGame.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもGameを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からGameプロセスを切ってください。"),
                  LookupMessageWide(u"エラー"), MB_OK);
    }
    WriteGameIni(0, 0);
    gGameIniRead = false;
    ExitGame(1);
  }
  InstallGraphicsPort(&LibraryGraphicsPort());
  // Without a device the library fell back to its software renderer: the game
  // then draws (glyph caches, blends, filter copies) as in software mode, for
  // this run only.
  if (SoftModeFlag == 0 && Graphics().IsHardwareAccelerated() == 0) {
    SoftModeFlag = 1;
    SoftModeByFallback = true;
  }
  UpdateWindowTitle(true, 0);
  // Eleven waits of 16 milliseconds, about 176 in all, before fonts and archives are loaded.
  for (int wait = 0; wait < 11; ++wait) WaitMilliseconds(16);

  RegisterPrivateFonts();

  PreloadDataArchives();

  MainWindowHandle = GetMainWindowHwnd();
  SetWindowMessageHook(&TrackMaximizeHook);
  SetTransparentColorEnabled(0);
  // The error log of an earlier run is deleted at every start.
  DeleteFileA((GameFolder + "Game_ErrorLog.txt").c_str());
  SetHookMessageHandled(0);
  UpdateWindowTitle(true, 1);

  if (request.debugWindow && RuntimeSettings.WindowModeFlag != 0) OpenDebugLogWindow();
  StartMidiLibrary();

  // The start flag is cleared here with frame skip 0. The file keeps that frame skip until
  // ExitGame writes the play speed.
  WriteGameIni(0, 0);
  LoadDatabases(false);
  LinkDatabases();

  auto root = std::make_unique<SceneRoot>();
  SetDeviceRestoreHandler(&RestoreAllGraphics);
  LogTestPlay(u"タイトル処理開始\n");

  bool firstPass = true;
  // The first pass; firstPass is false from then on.
  RestartGame(firstPass, *root);
  // The game plays: an end request now ends it in order, also while a box is up.
  SetBoxesGiveWayToEnd(true);
  // A nonzero pump result ends the loop. A mode outside the scene table runs no scene in that
  // round, and MainLoopStepAfterScene still decides the next step.
  while (PumpMessages() == 0) {
    const int mode = gSystemState.SceneMode;
    if (mode >= 0 && mode < static_cast<int>(root->SceneTable.size())) root->SceneTable[mode](*root);
    const MainLoopStep next = MainLoopStepAfterScene();
    if (next == MainLoopStep::kRestart) {
      RestartGame(firstPass, *root);
    } else if (next == MainLoopStep::kQuit) {
      break;
    }
  }
  // The scene root is destroyed before the queued saves are flushed and the program exits.
  root.reset();
  FlushPendingSaves();
  ExitGame(gPlayEndedByFault ? 1 : 0);
}

// Mode -1 makes the main loop quit after the current scene, and ExitGame then gets status 1.
void EndPlayByFault() {
  gSystemState.SceneMode = -1;
  gPlayEndedByFault = true;
}

// Called from start-up failures too, before a graphics port exists, hence the
// GraphicsPortInstalled checks. The current directory is set to the game folder before the fonts
// are removed, and the call never returns.
void ExitGame(int status) {
  CloseDebugLogWindow();
  ShutdownHttpTransfer();
  for (const std::string& archive : PreloadedArchives) ReleasePreloadedArchive(archive.c_str());
  if (GraphicsPortInstalled()) Graphics().DeleteMaskLayer();
  DeleteAllGraphs();
  DeleteAllSoftImages();
  if (GraphicsPortInstalled()) Graphics().ResetAllFontHandles();
  DeleteAllSoundHandles();
  if (MidiUsable != 0) ClearMidiList();
  // Written only when this run read it: an early stop leaves the player's file.
  if (gGameIniRead) WriteGameIni(0, gScreenState.speedMode);
  Sleep(100);
  SetCurrentDirectoryA(GameFolder.c_str());
  for (const std::u16string& font : PrivateFontFiles) {
    RemoveFontResourceExW(font.c_str(), FR_PRIVATE, nullptr);
  }
  ShutdownLibrary();
  std::exit(status);
}
