// Storing command results, and the comment command with the test-play
// debugging directives: a message box, picture and value watches, and plain
// comments copied into the debug log.
#include <string>
#include <string_view>
#include <utility>

#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/RunLoop.h"
#include "game/interpreter/VariableStore.h"
#include "game/interpreter/WatchLines.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/DebugLog.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/Text.h"
#include "platform/MessageBox.h"

namespace {

// Each directive is matched only at the very start of the comment text.
constexpr std::string_view kMessageBoxDirective = "MessageBox:";
constexpr std::string_view kPictureWatchDirective = "PictureWatch:";
constexpr std::string_view kValueWatchDirective = "ValWatch:";

bool DebugLogOpen() { return DebugLogWindowOpen != 0; }

// Numbers and texts alike are formatted into the catalogue's line, so the
// translated line keeps its own spelling of the two values.
void LogWatchedStore(int32_t id, const std::string& value) {
  // Logs only while the log window is open and only for watched ids, with the value already turned
  // into text.
  if (!DebugLogOpen() || !ValueWatchSet.contains(id)) return;
  AppendDebugLogLine(FormatText(LookupMessage(u"# ValWatch=>  %d = %s"), id, value.c_str()) +
                     "\r\n    " + WatchLocationSuffix());
}

// "ON=" or "OFF=" right after the directive; neither means off.
bool TakeWatchMode(std::string& rest) {
  // "ON=12" leaves "12" and gives true; "OFF=12" leaves "12" and gives false; a bare "12" is left
  // unchanged and also gives false, so it stops the watch.
  if (rest.starts_with("ON=")) {
    rest.erase(0, 3);
    return true;
  }
  if (rest.starts_with("OFF=")) rest.erase(0, 4);
  return false;
}

void LogWatchChange(const std::string& line) {
  if (DebugLogOpen()) {
    AppendDebugLogLine(line);
  } else {
    // While the log is closed, nothing is written; a refresh is marked as pending instead.
    DebugLogRefreshPending = true;
  }
}

}  // namespace

// Builds " -->[", then "MapEv<id>/" when an event is running, then the common part when a common
// event is running, then the line part ending in "]". Each part is taken from RunningInterpreter.
std::string WatchLocationSuffix() {
  std::string suffix = " -->[";
  if (RunningInterpreter.eventId != -1) suffix += FormatText("MapEv%d/", RunningInterpreter.eventId);
  if (RunningInterpreter.commonId != -1) {
    suffix += FormatText(LookupMessage(u"ｺﾓﾝ%d/"), RunningInterpreter.commonId);
  }
  suffix += FormatText(LookupMessage(u"%d行]"), RunningInterpreter.line);
  return suffix;
}

void LogPictureWatch(int32_t first, int32_t last, const std::string& operation) {
  if (!DebugLogOpen() || PictureWatchSet.empty()) return;
  // Walks the watched pictures in key order, from the first id not below first up to last. For
  // example, with watches on 3, 7 and 12 and a range of 5 to 10, only 7 is logged.
  for (auto it = PictureWatchSet.lower_bound(first); it != PictureWatchSet.end() && it->first <= last;
       ++it) {
    AppendDebugLogLine(FormatText(LookupMessage(u"# PictureWatch=> %d <%s>"), it->first,
                                  operation.c_str()) +
                       "\r\n    " + WatchLocationSuffix());
  }
}

// Example: with commonId 2, 1600005 becomes 15000205. With eventId 7, 1100003 becomes 1000073 and
// 9190004 becomes 9100074. Other ids pass unchanged. The result is false only for the map self
// range when there is no map event, after the error report.
bool EventInterpreter::RebaseStoredId(int32_t& id) {
  if (id >= 1600000 && id <= 1699999) {
    id = 15000000 + 100 * commonId + id % 100;
  } else if (id >= 1100000 && id <= 1199999) {
    if (eventId == -1) {
      ShowErrorWindow(
          true,
          FormatText(LookupMessage(u"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
                     id),
          MakeProcessingPointText(), "");
      return false;
    }
    id = 1000000 + 10 * eventId + id % 10;
  } else if (id >= 9190000 && id <= 9199999) {
    id = 9100000 + 10 * eventId + id % 10;
  }
  return true;
}

void EventInterpreter::WriteNumberArg(int32_t argument, int32_t value) {
  int32_t id = argument;
  if (!RebaseStoredId(id)) return;
  // The watch is checked after rebasing, so watches hold global ids.
  LogWatchedStore(id, std::to_string(value));
  UseOwnMapForNextAccess();
  gVariables.SetNumberVariable(id, value, nullptr);
}

void EventInterpreter::WriteStringArg(int32_t argument, std::string text) {
  int32_t id = argument;
  // Map self variables hold numbers only: their ids pass on unchanged.
  if (id >= 1600000 && id <= 1699999) {
    id = 15000000 + 100 * commonId + id % 100;
  } else if (id >= 9190000 && id <= 9199999) {
    id = 9100000 + 10 * eventId + id % 10;
  }
  LogWatchedStore(id, text);
  UseOwnMapForNextAccess();
  gVariables.SetStringVariable(id, nullptr, std::move(text));
}

bool EventInterpreter::ExecCommentCommand() {
  const std::string text = currentCommand != nullptr ? currentCommand->StringAt(0) : std::string();
  auto expand = [this](std::string source) {
    return ExpandTextCodes(std::move(source), eventId, commonId, mapId, false, false, nullptr,
                           nullptr, false);
  };
  // A message box does not end the command: the text goes on to the later checks and, while the
  // log is open, into the log with its prefix.
  if (text.starts_with(kMessageBoxDirective)) {
    const std::string shown = expand(text.substr(kMessageBoxDirective.size()));
    platform::MessageBoxW(nullptr, Utf8ToWide(shown.c_str()), u"Message", platform::MB_OK);
  }
  if (text.starts_with(kPictureWatchDirective)) {
    std::string rest = text.substr(kPictureWatchDirective.size());
    const bool on = TakeWatchMode(rest);
    // Text codes are expanded before the number is read, so the number can come from a code.
    const int32_t number = LeadingInteger(expand(rest));
    if (on) {
      PictureWatchSet[number] = 1;
      LogWatchChange(FormatText(LookupMessage(u"# 開始 ﾋﾟｸﾁｬ番号監視 %d"), number));
    } else {
      PictureWatchSet.erase(number);
      LogWatchChange(FormatText(LookupMessage(u"# 終了 ﾋﾟｸﾁｬ番号監視 %d"), number));
    }
    return true;
  }
  if (text.starts_with(kValueWatchDirective)) {
    std::string rest = text.substr(kValueWatchDirective.size());
    const bool on = TakeWatchMode(rest);
    int32_t id = LeadingInteger(expand(rest));
    // Rebased like a store, so the watched id matches the one LogWatchedStore checks. A map self
    // id without a map event changes nothing.
    if (!RebaseStoredId(id)) return true;
    if (on) {
      ValueWatchSet[id] = 1;
      LogWatchChange(FormatText(LookupMessage(u"# 開始 変数監視=> %d"), id));
    } else {
      ValueWatchSet.erase(id);
      LogWatchChange(FormatText(LookupMessage(u"# 停止 変数監視=> %d"), id));
    }
    return true;
  }
  if (!DebugLogOpen()) return true;
  // Newlines become CRLF and control codes are removed before the location suffix is added.
  const std::string lines = StripControlCodes(ReplaceAll(expand(text), "\n", "\r\n"));
  AppendDebugLogLine(lines + WatchLocationSuffix());
  return true;
}
