// Commands 101 (message), 102 (choice), 104 and 105 (close requests). At most
// one message and one choice are pending game-wide: an interpreter that meets
// another tries again every frame until the windows are free.
#include "game/interpreter/MessageCommand.h"

#include <cstdint>
#include <string>

#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/RunLoop.h"
#include "game/presentation/TextCodes.h"
#include "game/presentation/TextWindowState.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

constexpr int32_t kChoiceCode = 102;
constexpr size_t kStoredChoices = 10;

bool WindowsBusy() { return !PendingMessageText().empty() || !PendingChoiceText().empty(); }

}  // namespace

EventCommand CopyConstructEventCommand(const EventCommand& source) { return source; }

bool EventInterpreter::ExecMessageCommand() {
  if (WindowsBusy()) return false;
  ScreenState& screen = gScreenState;
  std::string text = ExpandTextCodes(currentCommand->StringAt(0), eventId, commonId, mapId, false,
                                     true, &screen.stringA, &screen.stringB, true);
  waitWindow = 1;
  MessageWaitKind() = 1;
  gSystemState.messageWaiter = this;
  PendingMessageText() = text.empty() ? std::string(" ") : text;
  LastMessageText() = text;
  SecondMessageText().clear();
  // The window takes its open delay from here for newer data.
  MessageOpenDelay() = TextWindowOpenDelay();
  if (RuntimeSettings.ClipBoard_Use >= 1 && MainText_to_ClipBoard >= 1) {
    CopyTextToClipboard(StripControlCodes(text));
  }
  MessageCloseRequest() = 0;
  // Errors found while the window types the text point at the message's own
  // line, also when a choice follows it.
  const int32_t messageLine = line;
  const size_t next = static_cast<size_t>(line) + 1;
  if (commandList != nullptr && next < commandList->size() &&
      (*commandList)[next].Code() == kChoiceCode) {
    ++line;
    currentCommand = &(*commandList)[next];
    MessageHoldMode() = 1;
    if (!ExecChoiceCommand(CopyConstructEventCommand(*currentCommand))) MessageHoldMode() = 0;
  }
  MessageSourceEvent() = eventId;
  MessageSourceCommon() = commonId;
  MessageSourceLine() = messageLine;
  return true;
}

bool EventInterpreter::ExecShowChoicesCommand() {
  if (WindowsBusy()) return false;
  MessageHoldMode() = 0;
  ExecChoiceCommand(CopyConstructEventCommand(*currentCommand));
  return true;
}

bool EventInterpreter::ExecChoiceCommand(EventCommand command) {
  const int32_t flags = command.ArgumentAt(1);
  ChoiceCount() = flags & 0xF;
  ChoiceCloseRequest() = 0;
  for (std::string& choice : ChoiceTexts()) choice.clear();
  bool allEmpty = true;
  for (size_t i = 0; i < command.strings.size(); ++i) {
    std::string text = ExpandTextCodes(command.strings[i], eventId, commonId, mapId, false, false,
                                       nullptr, nullptr, false);
    if (!text.empty()) allEmpty = false;
    PendingChoiceText() += text;
    PendingChoiceText() += '\n';
    if (i < kStoredChoices) ChoiceTexts()[i] = std::move(text);
  }
  waitWindow = 1;
  ChoiceCancelResult() = ((flags >> 4) & 0xF) - 2;
  ChoiceFlags() = (flags >> 8) & 0xF;
  gSystemState.choiceWaiter = this;
  ChoiceWaitIndent() = CommandIndent(command);
  if (!allEmpty) return true;
  // Nothing to choose from: answered at once with the cancel setting.
  ChoiceCloseRequest() = 1;
  MessageCloseRequest() = 0;
  PendingChoiceText().clear();
  branchStates[static_cast<size_t>(ChoiceWaitIndent())] = ChoiceCancelResult() + 2;
  waitWindow = 0;
  return false;
}

bool EventInterpreter::CloseChoiceWindowCommand() {
  ChoiceCloseRequest() = 1;
  return true;
}

bool EventInterpreter::CloseMessageWindowCommand() {
  MessageCloseRequest() = 1;
  return true;
}
