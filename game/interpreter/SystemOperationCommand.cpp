// Command 10001: operations on the program itself, on files of the game
// folder and on the map's drawing, for games inside the maker-feature gate:
// restart the program, make a folder, save the screen as a JPEG file, copy a
// file, and register or clear the map-setting images.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Main/LibraryStartup.h"
#include "Sound/SoundSystem.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/SystemVariables.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameIni.h"
#include "game/shell/GameMain.h"
#include "game/shell/GameRecords.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SceneRoot.h"
#include "game/shell/Text.h"
#include "platform/Files.h"
#include "platform/ReplacingWrite.h"
#include "platform/ShellExecute.h"
#include "platform/gdi/FontResources.h"
#include "platform/user/Window.h"

namespace {

constexpr int32_t kRestart = 14;
constexpr int32_t kMakeFolder = 16;
constexpr int32_t kSaveScreen = 17;
constexpr int32_t kCopyFile = 18;
constexpr int32_t kMapSetting = 20;

constexpr int kJpegQuality = 95;
constexpr int kModulePathBytes = 260;
// A cell's value group is its layer value / 100000, so no int32 layer value
// reaches a slot above this one.
constexpr int32_t kMostMapSettingSlot = 2147483647 / 100000;

// Scripts name files inside the game folder only: the real path a name leads
// to there, or "" for a name that leaves it (itself or by a link on its way),
// decided where every other name a game gives is.
std::string UsablePath(const std::string& path) {
  if (path.empty()) return {};
  return ResolveGamePath(path);
}

void Restart() {
  if (DebugLogWindowOpen != 0) CloseDebugLogWindow();
  if (GraphicsPortInstalled()) Graphics().DeleteAllGraphs();
  DeleteAllSoundHandles();
  if (GraphicsPortInstalled()) Graphics().ResetAllFontHandles();
  ShutdownLibrary();
  WriteGameIni(0, gScreenState.speedMode);
  platform::SetCurrentDirectoryA(GameFolder.c_str());
  for (const std::u16string& font : PrivateFontFiles) {
    platform::RemoveFontResourceExA(WideToUtf8(font.c_str()), platform::FR_PRIVATE, nullptr);
  }
  char program[kModulePathBytes] = {};
  platform::GetModuleFileNameA(nullptr, program, kModulePathBytes);
  // Started as the program it is, never through the document opener.
  platform::StartProgram(program, CommandLine, "");
  std::exit(0);
}

// The destination is replaced only by a whole copy (the replacing writer), so
// a missing source or a failed copy leaves it as it was.
void CopyWithin(const std::string& text) {
  const size_t arrows = text.find(">>");
  if (arrows == std::string::npos) {
    ShowErrorWindow(true, "[Copy Error] Not found \">>\"", MakeProcessingPointText(), "");
    return;
  }
  const std::string source = text.substr(0, arrows);
  const std::string destination = text.substr(arrows + 2);
  const std::string from = UsablePath(source);
  const std::string to = UsablePath(destination);
  if (from.empty() || to.empty()) return;
  platform::ReplaceFileWithCopy(to, from);
}

// The text up to the first separator; rest becomes what follows it, or
// stays (keepWithout) or empties when there is none.
std::string TakeField(std::string& rest, std::string_view separator, bool keepWithout) {
  const size_t at = rest.find(separator);
  if (at == std::string::npos) {
    std::string field = rest;
    if (!keepWithout) rest.clear();
    return field;
  }
  std::string field = rest.substr(0, at);
  rest.erase(0, at + separator.size());
  return field;
}

template <typename List>
void GrowTo(List& list, size_t size) {
  if (list.size() < size) list.resize(size);
}

// "RESET", or name=>n,x,y/p,f: the image for autotile number n (slot n + 1).
void ChangeMapSetting(const std::string& text) {
  ScreenState& screen = gScreenState;
  std::vector<std::string>& names = screen.tileNames;
  std::vector<int32_t>& xOffsets = screen.tileLists[0];
  std::vector<int32_t>& yOffsets = screen.tileLists[1];
  std::vector<int32_t>& patterns = screen.tileLists[2];
  std::vector<int32_t>& framesPerPattern = screen.tileListsB[0];
  if (text == "RESET") {
    names.clear();
    xOffsets.clear();
    yOffsets.clear();
    patterns.clear();
    framesPerPattern.clear();
    return;
  }
  const size_t arrow = text.find("=>");
  if (arrow == std::string::npos) {
    ShowErrorWindow(true, "[MapSetting Error] Not found \"=>\"", MakeProcessingPointText(), "");
    return;
  }
  std::string rest = text.substr(arrow + 2);
  const std::string number = TakeField(rest, ",", true);
  const std::string x = TakeField(rest, ",", true);
  const std::string y = TakeField(rest, "/", false);
  const std::string patternCount = TakeField(rest, ",", false);
  const std::string frames = TakeField(rest, ",", false);

  const int64_t slot = int64_t{LeadingInteger(number)} + 1;
  if (slot <= 1 || slot > kMostMapSettingSlot) return;
  const size_t index = static_cast<size_t>(slot);
  for (auto* list : {&xOffsets, &yOffsets, &patterns, &framesPerPattern}) GrowTo(*list, index + 1);
  GrowTo(names, index + 1);
  names[index] = text.substr(0, arrow);
  xOffsets[index] = LeadingInteger(x);
  yOffsets[index] = LeadingInteger(y);
  patterns[index] = std::max(1, LeadingInteger(patternCount));
  framesPerPattern[index] = std::max(1, LeadingInteger(frames));
  RendererRefreshRequest = 1;
}

}  // namespace

bool EventInterpreter::ExecSystemOperationCommand() {
  if (!MakerFeatureGateOpen()) return true;
  const EventCommand& command = *currentCommand;
  const int32_t operation = command.ArgumentAt(1);
  auto expanded = [&] {
    return ExpandTextCodes(command.StringAt(0), eventId, commonId, mapId, true, false, nullptr, nullptr,
                           false);
  };
  switch (operation) {
    case kRestart:
      Restart();
      break;
    case kMakeFolder: {
      const std::string path = UsablePath(command.StringAt(0));
      if (!path.empty()) platform::CreateDirectoryA(path.c_str(), nullptr);
      break;
    }
    case kSaveScreen: {
      const std::string path = UsablePath(expanded());
      if (!path.empty() && GraphicsPortInstalled()) {
        Graphics().SaveDrawTargetToJpegFile(0, 0, RuntimeSettings.WindowWidth, RuntimeSettings.WindowHeight,
                                            path, kJpegQuality, 1);
      }
      break;
    }
    case kCopyFile:
      CopyWithin(expanded());
      break;
    case kMapSetting:
      ChangeMapSetting(expanded());
      break;
    default:
      break;
  }
  return true;
}
