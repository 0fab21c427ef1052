// Command 300: a common event called by its name, or the first common event of
// a ".common" file read into the list at run time, with the arguments and the
// return value of a common-event call.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/interpreter/CommonCalls.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

constexpr uint32_t kExpandName = 1u << 8;
constexpr int32_t kMostCallDepth = 500;
constexpr int32_t kNoCommon = -1;

// A name that leaves the game folder: a leading separator, a drive, or "..".
bool LeavesGameFolder(const std::string& name) {
  return (!name.empty() && (name[0] == '/' || name[0] == '\\')) ||
         name.find(':') != std::string::npos || name.find("..") != std::string::npos;
}

// Self variables for the common events first .. first + count - 1: the
// lists gain one fresh list each. Lists already there are kept: after a load
// they hold what the save kept for these places, for the file inserted again.
// The lists reach the new common events in any case.
void GiveSelfVariables(int32_t first, int32_t count) {
  auto& numbers = gVariables.commonSelfNumbers;
  auto& strings = gVariables.commonSelfStrings;
  const size_t end = static_cast<size_t>(first) + static_cast<size_t>(count);
  const std::vector<int32_t> freshNumbers(kCommonSelfSlotCount, 0);
  const std::vector<std::string> freshStrings(kCommonSelfStringCount);
  numbers.resize(std::max(numbers.size() + static_cast<size_t>(count), end), freshNumbers);
  strings.resize(std::max(strings.size() + static_cast<size_t>(count), end), freshStrings);
}

// Reads the file into the list's end once and answers its first common event;
// kNoCommon when it cannot be read or the interpreter may not read it.
int32_t InsertCommonFile(EventInterpreter& interpreter, const std::string& name) {
  if (interpreter.isMain == 0) {
    ShowErrorWindow(true, LookupMessage(u"【エラー】並列イベント中では.commonファイルの読み込みはできません。"),
                    MakeProcessingPointText(), "");
    return kNoCommon;
  }
  if (TestPlayFlag != 0) {
    ShowErrorWindow(true,
                    LookupMessage(u"【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。"),
                    LookupMessage(u"正常動作は保証できませんのでご了承ください"), MakeProcessingPointText());
  }
  int32_t first = 0;
  const auto inserted = InsertedCommonEventFiles.find(name);
  if (inserted != InsertedCommonEventFiles.end()) {
    first = inserted->second;
  } else {
    first = static_cast<int32_t>(gCommonEvents.size());
    const std::string path = LeavesGameFolder(name) ? std::string() : ResolveGamePath(name);
    if (path.empty()) return kNoCommon;
    const int count = gCommonEvents.ImportCommonEventFile(path, first);
    // A file of no common events is not recorded: its slot is the next
    // file's first.
    if (count <= 0) return kNoCommon;
    GiveSelfVariables(first, count);
    InsertedCommonEventFiles[name] = first;
    for (int32_t common = first; common < first + count; ++common) {
      CommonEventNameIndex[gCommonEvents[static_cast<size_t>(common)].name] = common;
    }
  }
  // Records keep their places as the list grows; the reference is set again
  // all the same, as the list may have been read anew under it.
  if (interpreter.commonId != kNoCommon &&
      static_cast<size_t>(interpreter.commonId) < gCommonEvents.size()) {
    interpreter.commandList = &gCommonEvents[static_cast<size_t>(interpreter.commonId)].commands;
  }
  PrelinkCommonEvents();
  return first;
}

}  // namespace

bool EventInterpreter::ExecInsertCommonCommand() {
  // A copy: the pre-link pass rewrites the lists, this command's among them.
  const EventCommand command = *currentCommand;
  const uint32_t flags = static_cast<uint32_t>(command.ArgumentAt(2));
  std::string name = command.StringAt(0);
  if ((flags & kExpandName) != 0) {
    name = ExpandTextCodes(std::move(name), eventId, commonId, gMapState.mapId, true, false, nullptr,
                           nullptr, false);
  }

  int32_t common = kNoCommon;
  if (name.find(".common") != std::string::npos) {
    common = InsertCommonFile(*this, name);
  } else {
    const auto found = CommonEventNameIndex.find(name);
    if (found != CommonEventNameIndex.end()) common = found->second;
  }
  // An index entry the list no longer holds names nothing to call.
  if (common < 0 || static_cast<size_t>(common) >= gCommonEvents.size()) return true;

  if (callDepth > kMostCallDepth) {
    ShowErrorWindow(true, LookupMessage(u"コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。"),
                    MakeProcessingPointText(), "");
    return true;
  }
  PassCommonCallArguments(*this, command, common);
  lastCalledCommon = common;
  // Exactly one child: the first is kept and reset, any others go.
  if (children.empty()) children.emplace_back();
  children.resize(1);
  SetUpCommonEventChild(*this, children.front(), common);
  SetUpCommonReturn(*this, command, common);
  return true;
}
