// The dispatcher: the code table (code -> handler and how its result is
// treated) and the commands it carries out itself.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/data/TileSet.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/FastOpcodes.h"
#include "game/interpreter/RunLoop.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/Hotkeys.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SceneRoot.h"

namespace {

using T = CommandTreatment;
using I = EventInterpreter;

// The first dense band runs from -1 to 252 (and holds 260), the second from
// 270 to 499.
constexpr int32_t kFirstBandLow = -1;
// The band reaches 260 so that code 260 has a slot; the array holds 262 entries, indexed by code +
// 1.
constexpr int32_t kFirstBandHigh = 260;
constexpr int32_t kSecondBandLow = 270;
constexpr int32_t kSecondBandHigh = 499;
// Every code from here up is a fast opcode.
constexpr int32_t kFastOpcodeLow = 103000;

// Pairs a code with its entry; used only to build the bands.
struct Row {
  int32_t code;
  CommandEntry entry;
};

// Every code with a handler; the rest of both bands are no-ops.
constexpr Row kRows[] = {
    {-1, {&I::EndEventProcessing, T::kDone}},
    {101, {&I::ExecMessageCommand, T::kReturn}},
    {102, {&I::ExecShowChoicesCommand, T::kReturn}},
    {104, {&I::CloseChoiceWindowCommand, T::kDone}},
    {105, {&I::CloseMessageWindowCommand, T::kDone}},
    {106, {&I::ExecCommentCommand, T::kContinue}},
    {107, {&I::ClearDebugLogCommand, T::kContinue}},
    {111, {&I::ExecNumberConditionCommand, T::kContinue}},
    {112, {&I::ExecStringConditionCommand, T::kContinue}},
    {121, {&I::ExecVariableOperationCommand, T::kContinue}},
    {122, {&I::ExecStringOperationCommand, T::kReturn}},
    {123, {&I::ExecKeyInputCommand, T::kReturn}},
    {124, {&I::ExecExtendedVariableCommand, T::kContinue}},
    {125, {&I::ExecSimulateInputCommand, T::kContinue}},
    {126, {&I::ExecInputEnableCommand, T::kContinue}},
    {130, {&I::ExecTransferCommand, T::kReturn}},
    {140, {&I::ExecSoundCommand, T::kContinue}},
    {141, {&I::ObsoleteVoiceCommand, T::kContinue}},
    {150, {&I::ExecPictureCommand, T::kContinue}},
    {151, {&I::ExecScreenToneCommand, T::kReturn}},
    {160, {&I::SetTransitionCommand, T::kDone}},
    {161, {&I::PrepareTransitionCommand, T::kReturn}},
    {162, {&I::ExecRunTransitionCommand, T::kReturn}},
    {170, {&I::ExecLoopStartCommand, T::kContinue}},
    {171, {&I::BreakLoop, T::kContinue}},
    {172, {&I::EndEventProcessing, T::kDone}},
    {173, {&I::ExecEraseEventCommand, T::kReturn}},
    {174, {&I::ReturnToTitleCommand, T::kDone}},
    {175, {&I::ExecEndGameCommand, T::kReturn}},
    {176, {&I::ExecLoopContinueCommand, T::kContinue}},
    {177, {&I::FreezeMapDisplayCommand, T::kDone}},
    {178, {&I::UnfreezeMapDisplayCommand, T::kDone}},
    {179, {&I::ExecCountedLoopStartCommand, T::kContinue}},
    {180, {&I::WaitFramesCommand, T::kDone}},
    {201, {&I::ExecMoveRouteCommand, T::kReturn}},
    {202, {&I::WaitForMoveRoutesCommand, T::kDone}},
    {210, {&I::ExecCallCommonEventCommand, T::kReturn}},
    {211, {&I::ReserveEventCommand, T::kDone}},
    {213, {&I::ExecJumpToLabelCommand, T::kContinue}},
    {220, {&I::ExecSaveLoadCommand, T::kReturn}},
    {221, {&I::ExecReadSaveVariableCommand, T::kReturn}},
    {222, {&I::ExecWriteSaveVariableCommand, T::kReturn}},
    {230, {&I::SetCharacterUpdateCommand, T::kDone}},
    {231, {&I::ClearCharacterUpdateCommand, T::kDone}},
    {240, {&I::ChangeChipFlagsCommand, T::kDone}},
    {241, {&I::ChangeTileSetCommand, T::kDone}},
    {242, {&I::ExecSetTilesCommand, T::kReturn}},
    {250, {&I::ExecDatabaseCommand, T::kContinue}},
    {251, {&I::ExecDBCsvCommand, T::kContinue}},
    {252, {&I::ExecDBInsertCommand, T::kContinue}},
    {260, {&I::ExecDownloadCommand, T::kReturn}},
    {270, {&I::ExecPartyCommand, T::kReturn}},
    {280, {&I::ShakeScreenCommand, T::kDone}},
    {281, {&I::ExecScrollCommand, T::kReturn}},
    {290, {&I::ExecEffectCommand, T::kReturn}},
    {300, {&I::ExecInsertCommonCommand, T::kReturn}},
    {401, {&I::ExecCaseCommand, T::kContinue}},
    {402, {&I::ExecUnlinkedCaseCommand, T::kContinue}},
    {420, {&I::ExecCaseCommand, T::kContinue}},
    {421, {&I::ExecUnlinkedCaseCommand, T::kContinue}},
    {498, {&I::ExecLoopEndCommand, T::kContinue}},
    {499, {&I::ExecBranchEndCommand, T::kContinue}},
};

// The two dense bands, built from the rows when the program is compiled.
struct DenseBands {
  // Codes with no row keep a value-initialised CommandEntry.
  std::array<CommandEntry, kFirstBandHigh - kFirstBandLow + 1> first{};
  std::array<CommandEntry, kSecondBandHigh - kSecondBandLow + 1> second{};

  // Runs when the program is compiled. Row codes up to 260 go to the first band and the rest to
  // the second, so every row code must lie inside one band. For example, -1 lands in first[0], 260
  // in first[261] and 401 in second[131].
  constexpr DenseBands() {
    for (const Row& row : kRows) {
      if (row.code <= kFirstBandHigh) {
        first[static_cast<size_t>(row.code - kFirstBandLow)] = row.entry;
      } else {
        second[static_cast<size_t>(row.code - kSecondBandLow)] = row.entry;
      }
    }
  }
};

constexpr DenseBands kBands;

// 253 to 259 lie between the first band's table and 260.
constexpr bool InFirstBandGap(int32_t code) { return code > 252 && code < kFirstBandHigh; }

int ScreenWidth() { return RuntimeSettings.WindowWidth; }
int ScreenHeight() { return RuntimeSettings.WindowHeight; }

bool WindowShown() { return gSystemState.windowFlag != 0; }

// Operand 1 of a chip change names a variable rather than a chip number.
constexpr int32_t kFirstVariableOperand = 1000000;
// This operand puts every chip's flags back to the defaults.
constexpr int32_t kRestoreChipFlags = -1000000;
// Before this data version a chip index read from a variable skips the
// sixteen autotile slots that older data did not have.
constexpr int kWideAutotileVersion = 230;
constexpr int32_t kOldAutotileSlots = 16;
// 211: relative common events from here, reservations from 500,000.
constexpr int32_t kRelativeCommonBase = 600000;
// At 600100 the relative offset is zero, which means the caller's own common event.
constexpr int32_t kRelativeCommonZero = 600100;
constexpr int32_t kReservationBase = 500000;

// The dispatcher's own lookup, kept where it can be inlined.
inline CommandEntry FindCommand(int32_t code) {
  // 253 to 259 skip both bands and, matching nothing below, get the default entry.
  if (code >= kFirstBandLow && code <= kFirstBandHigh && !InFirstBandGap(code)) {
    return kBands.first[static_cast<size_t>(code - kFirstBandLow)];
  }
  if (code >= kSecondBandLow && code <= kSecondBandHigh) {
    return kBands.second[static_cast<size_t>(code - kSecondBandLow)];
  }
  // 1000 and 1001 continue without running a handler.
  if (code == 1000 || code == 1001) return {nullptr, T::kContinue};
  if (code == 1002) return {&I::StopBatchCommand, T::kDone};
  if (code == 10001) return {&I::ExecSystemOperationCommand, T::kReturn};
  // All fast opcodes share one handler.
  if (code >= kFastOpcodeLow) return {&I::ExecFastOpcode, T::kContinue};
  return {};
}

}  // namespace

CommandEntry LookUpCommand(int32_t code) { return FindCommand(code); }

// Runs commands starting at line itself, because the decrement lets each pass pre-increment. The
// run stops at the frame command limit, at the stop flag, at a command whose treatment ends the
// step, or at the end of the list.
bool EventInterpreter::ExecuteEventCommands() {
  SystemState& system = gSystemState;
  --line;
  while (true) {
    // Both limits are checked before each command is fetched.
    if (system.FrameCommandCounter >= kFrameCommandLimit) return true;
    if (system.StopFrameFlag != 0) return true;
    ++line;
    // The mirrored line is what WatchLocationSuffix reports.
    RunningInterpreter.line = line;
    // A damaged list that lacks its end command ends at its last command.
    if (commandList == nullptr || line < 0 || static_cast<size_t>(line) >= commandList->size()) {
      return EndEventProcessing();
    }
    // Handlers read their operands through currentCommand.
    currentCommand = &(*commandList)[static_cast<size_t>(line)];
    int32_t code = currentCommand->Code();
    if (code >= kFastOpcodeLow) {
      // What the pre-link pass made runs without the table. Runs of the
      // loops' own opcodes go on here: they cannot change the list.
      EventCommand* const commands = commandList->data();
      const size_t count = commandList->size();
      // When RunLoopFastOpcode declines an opcode, the loop ends with code still at or above
      // 103000, and ExecFastOpcode runs it below. A table command ends the loop through the break
      // instead.
      while (RunLoopFastOpcode(*this, *currentCommand, code)) {
        // Each fast opcode handled in the loop is counted before the next one is fetched.
        if (++system.FrameCommandCounter >= kFrameCommandLimit) return true;
        if (system.StopFrameFlag != 0) return true;
        ++line;
        RunningInterpreter.line = line;
        if (line < 0 || static_cast<size_t>(line) >= count) return EndEventProcessing();
        currentCommand = &commands[static_cast<size_t>(line)];
        code = currentCommand->Code();
        if (code < kFastOpcodeLow) break;
      }
    }
    if (code >= kFastOpcodeLow) {
      ExecFastOpcode();
    } else {
      const CommandEntry entry = FindCommand(code);
      switch (entry.treatment) {
        // kReturn hands back the handler's own result; kDone always returns true; kContinue runs
        // the handler when there is one and goes on to the next command; kNoOp just goes on.
        case T::kReturn:
          return (this->*entry.handler)();
        case T::kDone:
          (this->*entry.handler)();
          return true;
        case T::kContinue:
          if (entry.handler != nullptr) (this->*entry.handler)();
          break;
        case T::kNoOp:
          break;
      }
    }
    // Commands run through the table or through ExecFastOpcode are counted here.
    if (++system.FrameCommandCounter >= kFrameCommandLimit) return true;
  }
}

// The log is cleared only while its window is open.
bool EventInterpreter::ClearDebugLogCommand() {
  if (DebugLogWindowOpen != 0) {
    DebugLogText.clear();
    DebugLogRefreshPending = true;
  }
  return true;
}

bool EventInterpreter::ObsoleteVoiceCommand() {
  ShowErrorWindow(true,
                  LookupMessage(u"【合成音声】＜エラー＞ Yorv RPGエディターVer2.00より、合成音声機能は使用できなくなりました。"),
                  LookupMessage(u"この処理は実行されません。"), MakeProcessingPointText());
  return true;
}

// Argument 2 packs the time into its low 16 bits, used only when there are fewer than four
// arguments, and the option into bit 16. For example, 0x1001E gives time 30 and option 1.
bool EventInterpreter::SetTransitionCommand() {
  const EventCommand& command = *currentCommand;
  const int32_t packed = command.ArgumentAt(2);
  const int32_t time = command.arguments.size() >= 4 ? ReadNumberArg(command.ArgumentAt(3))
                                                     : static_cast<int32_t>(packed & 0xFFFF);
  gScreenState.transitionEntry = command.ArgumentAt(1);
  gScreenState.transitionTime = time;
  gScreenState.transitionOption = static_cast<uint8_t>((packed >> 16) & 1);
  SetTransitionImage(gSystemState, gScreenState.transitionEntry, time,
                     gScreenState.transitionOption);
  return true;
}

bool EventInterpreter::PrepareTransitionCommand() {
  // Under kReturn, this false becomes the result of the step.
  if (WindowShown() || gSystemState.transitionActive != 0) return false;
  gSystemState.screenHeld = 1;
  // Without a graphics port the screen is held but nothing is captured.
  if (GraphicsPortInstalled()) {
    Graphics().CaptureDrawTargetToGraph(0, 0, ScreenWidth(), ScreenHeight(),
                                        gSystemState.captureGraph, 1);
  }
  return true;
}

bool EventInterpreter::ReturnToTitleCommand() {
  // The scene mode is set before processing ends.
  gSystemState.SceneMode = 0;
  ResetHistory = 2;  // reset by a command
  return EndEventProcessing();
}

bool EventInterpreter::FreezeMapDisplayCommand() {
  // The current frame is captured into frozenScreen while the map display is off.
  gScreenState.mapDisplay = 0;
  if (GraphicsPortInstalled()) {
    Graphics().CaptureDrawTargetToGraph(0, 0, ScreenWidth(), ScreenHeight(),
                                        gSystemState.frozenScreen, 1);
  }
  return true;
}

bool EventInterpreter::UnfreezeMapDisplayCommand() {
  gScreenState.mapDisplay = 1;
  return true;
}

bool EventInterpreter::WaitFramesCommand() {
  const int32_t operand = currentCommand->ArgumentAt(1);
  // A random operand is drawn a second time for the wait itself.
  waitFrames = ReadNumberArg(operand) < 0 ? 0 : ReadNumberArg(operand);
  return true;
}

bool EventInterpreter::WaitForMoveRoutesCommand() {
  waitMoves = 1;
  return true;
}

// Example: with commonId 3, n = 600102 gives index 5, clamped to the common events, and becomes
// 500005. A value of 500000 or more reserves common event n % 500000. A smaller value names a map
// event.
bool EventInterpreter::ReserveEventCommand() {
  int32_t n = ReadNumberArg(currentCommand->ArgumentAt(1));
  const int32_t commonCount = static_cast<int32_t>(gCommonEvents.size());
  if (n >= kRelativeCommonBase) {
    // Without common events, a relative reservation does nothing.
    if (commonCount == 0) return true;
    const int64_t index = std::clamp<int64_t>(int64_t{commonId} + n - kRelativeCommonZero, 0,
                                              commonCount - 1);
    n = static_cast<int32_t>(index) + kReservationBase;
  }
  if (n >= kReservationBase) {
    const int32_t reserved = n % kReservationBase;
    // A common event that does not exist is no reservation.
    if (reserved < commonCount) gSystemState.nextEvent = reserved;
    return true;
  }
  const int index = gMapState.map.FindMapEventIndex(n);
  if (index < 0 || static_cast<size_t>(index) >= gMapState.events.size()) return true;
  Game_Event& event = gMapState.events[static_cast<size_t>(index)];
  // The event starts only when it has commands and EraseFrames is -1.
  if (!event.Commands.empty() && event.EraseFrames == -1) event.StartRequested = 1;
  return true;
}

bool EventInterpreter::SetCharacterUpdateCommand() {
  gScreenState.MoveDuringEvents = 1;
  return true;
}

bool EventInterpreter::ClearCharacterUpdateCommand() {
  gScreenState.MoveDuringEvents = 0;
  return true;
}

// An operand below 1000000 is a literal chip number converted through ConvertChipNumber. For a
// variable, old data (version below 230, or encoding other than 1) shifts indices of 16 and above
// by 16; for example, 20 becomes 36. An index outside the flags is ignored.
bool EventInterpreter::ChangeChipFlagsCommand() {
  const int32_t operand = currentCommand->ArgumentAt(1);
  if (operand == kRestoreChipFlags) {
    gMapState.tileFlags = gMapState.defaultTileFlags;
  } else {
    int32_t index = ReadNumberArg(operand);
    if (operand < kFirstVariableOperand) {
      index = ConvertChipNumber(operand);
    } else if (index >= kOldAutotileSlots &&
               (gBasicInfo.DataVersion() < kWideAutotileVersion || gBasicInfo.dataEncoding != 1)) {
      index += kOldAutotileSlots;
    }
    if (gScreenState.tileValue == 1) ++index;  // the chip-layout setting
    if (index >= 0 && static_cast<size_t>(index) < gMapState.tileFlags.size()) {
      gMapState.tileFlags[static_cast<size_t>(index)] = currentCommand->ArgumentAt(2);
    }
  }
  // The renderer keeps each chip's draw pass: it takes the new flags.
  RendererRefreshRequest = 1;
  return true;
}

// A tileset id outside the list leaves everything unchanged.
bool EventInterpreter::ChangeTileSetCommand() {
  const int32_t t = ReadNumberArg(currentCommand->ArgumentAt(1));
  MapState& map = gMapState;
  if (t < 0 || static_cast<size_t>(t) >= map.tileSetList.sets.size()) return true;
  map.tileset = map.tileSetList.sets[static_cast<size_t>(t)];
  // Image 0 is the base image, and images 1 up to kAutotileImageCount are the autotiles.
  map.baseImageName = map.tileset.imageNames[0];
  for (int i = 0; i < kAutotileImageCount; ++i) {
    map.autotileImageNames[static_cast<size_t>(i)] = map.tileset.imageNames[static_cast<size_t>(i) + 1];
  }
  map.tileFlags = map.tileset.flags;
  // Copying the flags into the defaults as well means a later restore (-1000000) returns to this
  // tileset's flags.
  map.defaultTileFlags = map.tileset.flags;
  map.tileTags = map.tileset.tags;
  RendererRefreshRequest = 1;
  gSystemState.ReloadMapTilesFlag = 1;
  return true;
}

// Bits 0-3 of argument 1 give the amplitude exponent, bits 4-7 the speed exponent and bits 8-11
// the kind. For example, 0x123 is kind 1 with amplitude 8 and speed 4, written to shake[0],
// shake[1], shake[4] (frames + 1) and shake[8].
bool EventInterpreter::ShakeScreenCommand() {
  const int32_t packed = currentCommand->ArgumentAt(1);
  const int32_t kind = (packed >> 8) & 0xF;
  std::array<int32_t, 10>& shake = gMapState.shakeState;
  if (kind <= 1) {
    const int32_t frames = ReadNumberArg(currentCommand->ArgumentAt(2));
    const int32_t amplitude = 1 << (packed & 0xF);
    const int32_t speed = 1 << ((packed >> 4) & 0xF);
    // Kind 1 shakes the first (x) axis, kind 0 the second (y) axis.
    const size_t axis = kind == 1 ? 0 : 1;
    shake[axis * 2] = amplitude;
    shake[axis * 2 + 1] = speed;
    shake[4 + axis] = frames + 1;
    shake[8 + axis] = 1;
  } else if (kind == 2) {
    // Kind 2 zeroes both frame counters; kinds above 2 change nothing.
    shake[4] = 0;
    shake[5] = 0;
  }
  return true;
}

// Does nothing itself; its kDone treatment ends the step.
bool EventInterpreter::StopBatchCommand() { return true; }
