// The runtime's process-wide settings, flags and records that the shell's
// suites change, taken when a test starts and put back when it ends (a fixture
// member is destroyed after TearDown), so that no test leans on what the one
// before it left: the programs run shuffled too. The system record cannot be
// copied; it goes back to a fresh process's.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "game/data/BasicInfo.h"
#include "game/interpreter/RunLoop.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/ErrorWindow.h"
#include "game/shell/FrameLoop.h"
#include "game/shell/GameRecords.h"
#include "game/shell/Hotkeys.h"
#include "game/shell/InfoLine.h"
#include "game/shell/InputState.h"
#include "game/shell/ListWindows.h"
#include "game/shell/Replay.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SceneRoot.h"
#include "game/shell/SoundManager.h"

class KeptShellGlobals {
 public:
  KeptShellGlobals() {
    Keep(RuntimeSettings);
    Keep(TestPlayFlag);
    Keep(SoftModeFlag);
    Keep(FrameSkip);
    Keep(Display_Number);
    Keep(Old_DirectX_Use);
    Keep(MainText_to_ClipBoard);
    Keep(SelectedText_to_ClipBoard_F2);
    Keep(MidiUsable);
    Keep(WindowMaximized);
    Keep(MonitorRect);
    Keep(ReplayPlaying);
    Keep(ReplayFinished);
    Keep(SaveJustLoaded);
    Keep(ReloadPending);
    Keep(CommandLine);
    Keep(GameFolder);
    Keep(DataFolder);
    Keep(DataFolderPath);
    Keep(ArchiveExtension);
    Keep(DataPathPrefix);
    Keep(SystemLanguageName);
    Keep(Proxy);
    Keep(ProxyPort);
    Keep(DebugLogText);
    Keep(InfoLineMode);
    Keep(InfoLineDrawRate);
    Keep(ResetHistory);
    Keep(TestPlayRefreshPending);
    Keep(GraphicsRestorePending);
    Keep(DebugLogWindowOpen);
    Keep(DebugLogRefreshPending);
    Keep(PictureListPage);
    Keep(VariableListOffsetX);
    Keep(RendererRefreshRequest);
    Keep(LastErrorText);
    Keep(gFrameLoopCalls);
    Keep(gErrorWindowDisplay);
    Keep(gBasicInfo);
    Keep(gScreenState);
    Keep(gInputState);
    Keep(gPictures);
    Keep(gMapState);
    Keep(gReplay);
    Keep(gSoundManager);
    Keep(RunningInterpreter);
    const int language = MessageLanguage.load();
    restores_.push_back([language] { MessageLanguage = language; });
  }
  ~KeptShellGlobals() {
    for (auto it = restores_.rbegin(); it != restores_.rend(); ++it) (*it)();
    gSystemState = SystemState();
  }
  KeptShellGlobals(const KeptShellGlobals&) = delete;
  KeptShellGlobals& operator=(const KeptShellGlobals&) = delete;

 private:
  template <typename T>
  void Keep(T& global) {
    restores_.push_back([&global, value = global] { global = value; });
  }

  std::vector<std::function<void()>> restores_;
};
