// Commands 220 to 222: save, load and load for replay, and one variable read
// from or written into a save file.
#include <cstdint>
#include <string>

#include "game/data/SaveDataStore.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

// The values of argument 1; any other value runs none of the three branches but still finishes the
// command.
enum SaveOperation : int32_t { kSave = 0, kLoad = 1, kLoadForReplay = 2 };

// A file named by slot keeps the default prefix; a file named by text replaces the prefix and
// keeps slot 0.
struct SaveFileOperand {
  std::string prefix = "Save/SaveData";
  int32_t slot = 0;
};

// A name typed with the escape of a backslash, or doubled backslashes,
// becomes a plain name.
std::string CleanFileName(std::string name) {
  // Escapes become backslashes before the doubled ones collapse, so an escape beside a backslash
  // also ends as one; each loop runs until no match is left, so four backslashes become two and
  // then one.
  const std::string escaped("\x01\x02\x01", 3);
  while (name.find(escaped) != std::string::npos) name = ReplaceAll(name, escaped, "\\");
  while (name.find("\\\\") != std::string::npos) name = ReplaceAll(name, "\\\\", "\\");
  return name;
}

// Only the prefix is checked, because a slot number alone names no path; on refusal the error
// window names the prefix, and the caller ends the command with true, having read and written
// nothing.
bool PathAllowed(const SaveFileOperand& file) {
  if (IsSafeGamePath(file.prefix, 1)) return true;
  ShowErrorWindow(
      true,
      LookupMessage(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
      file.prefix, MakeProcessingPointText());
  return false;
}

}  // namespace

bool EventInterpreter::ExecSaveLoadCommand() {
  FlushPendingSaves();
  const EventCommand& command = *currentCommand;
  SaveFileOperand file;
  std::string text;
  ReadStringArg(text, command.ArgumentAt(2));
  // When argument 2 reads as the text "<<ERROR>>", it is taken as a number operand that gives the
  // slot, and the default prefix stays.
  if (text == "<<ERROR>>") {
    file.slot = ReadNumberArg(command.ArgumentAt(2));
  } else {
    file.prefix = CleanFileName(text);
  }
  if (!PathAllowed(file)) return true;

  switch (command.ArgumentAt(1)) {
    case kSave:
      CopyInputEnableToScreenState(gScreenState);
      SaveGame(file.slot, file.prefix);
      break;
    case kLoad:
      // Inside a parallel event (isParallel at least 1) the load is refused with an error window
      // and no file is read.
      if (isParallel >= 1) {
        ShowErrorWindow(
            true,
            LookupMessage(u"【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！"),
            MakeProcessingPointText(), {});
        break;
      }
      if (gSaveStore.ReadSaveFile(file.slot, true, false, file.prefix)) {
        ExecRunTransitionCommand();
        // Dropping the main interpreter's command list keeps it from running further commands of
        // the list it held before the load.
        gScreenState.mainInterpreter.commandList = nullptr;
        SaveJustLoaded = true;
        // The next frame rebuilds windows, sounds and common events for the new state.
        ReloadPending = true;
      }
      break;
    case kLoadForReplay:
      // Replay loading only marks the save as loaded: it runs no transition, requests no reload on
      // the next frame and makes no parallel check.
      if (gSaveStore.ReadSaveFile(file.slot, false, true, file.prefix)) SaveJustLoaded = true;
      break;
    default:
      break;
  }
  return true;
}

namespace {

// The save file and the id inside it, as commands 221 and 222 give them.
struct SaveVariableOperands {
  SaveFileOperand file;
  int32_t id = 0;
};

}  // namespace

// Unlike ExecSaveLoadCommand, this decides the file operand's kind with IsNumberVariableId instead
// of probing for "<<ERROR>>". The id is argument 3 as given, or ReadNumberArg of it when a fifth
// argument exists with bit 0 set.
static SaveVariableOperands ReadSaveVariableOperands(EventInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  SaveVariableOperands operands;
  if (IsNumberVariableId(command.ArgumentAt(2))) {
    operands.file.slot = interpreter.ReadNumberArg(command.ArgumentAt(2));
  } else {
    std::string text;
    operands.file.prefix = CleanFileName(interpreter.ReadStringArg(text, command.ArgumentAt(2)));
  }
  operands.id = command.ArgumentAt(3);
  if (command.arguments.size() >= 5 && (command.ArgumentAt(4) & 1) != 0) {
    operands.id = interpreter.ReadNumberArg(operands.id);
  }
  return operands;
}

bool EventInterpreter::ExecReadSaveVariableCommand() {
  const SaveVariableOperands operands = ReadSaveVariableOperands(*this);
  if (!PathAllowed(operands.file)) return true;
  const int32_t target = currentCommand->ArgumentAt(1);
  // The target's kind picks which value is read: a number target gets the file's number at the id,
  // and any other target gets its string.
  if (IsNumberVariableId(target)) {
    WriteNumberArg(target, ReadSaveFileNumber(operands.file.slot, operands.id, operands.file.prefix));
  } else {
    WriteStringArg(target, ReadSaveFileString(operands.file.slot, operands.id, operands.file.prefix));
  }
  return true;
}

bool EventInterpreter::ExecWriteSaveVariableCommand() {
  const SaveVariableOperands operands = ReadSaveVariableOperands(*this);
  if (!PathAllowed(operands.file)) return true;
  const int32_t source = currentCommand->ArgumentAt(1);
  // The source's kind picks whether a number or a string is stored at the id.
  if (IsNumberVariableId(source)) {
    WriteSaveFileNumber(operands.file.slot, operands.id, ReadNumberArg(source),
                        operands.file.prefix);
  } else {
    std::string text;
    WriteSaveFileString(operands.file.slot, operands.id, ReadStringArg(text, source),
                        operands.file.prefix);
  }
  return true;
}
