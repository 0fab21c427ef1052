#include "game/shell/ErrorReports.h"

#include <cstdio>
#include <string>
#include <vector>

#include "game/interpreter/EventInterpreter.h"
#include "game/shell/Text.h"
#include "platform/ReplacingWrite.h"

std::string LastErrorText;

namespace {

constexpr const char* kErrorLogName = "Game_ErrorLog.txt";

// One item of the chain: "Ev12 Common5 line3" and its shorter forms.
std::string ChainItem(const EventInterpreter& interpreter) {
  const bool hasEvent = interpreter.eventId != -1;
  const bool hasCommon = interpreter.commonId != -1;
  const int line = interpreter.line - (interpreter.children.empty() ? 0 : 1);
  return FormatText("%s%s%s%s%s line%d", hasEvent ? "Ev" : "",
                    hasEvent ? IntToText(interpreter.eventId) : "", hasEvent ? " " : "",
                    hasCommon ? "Common" : "", hasCommon ? IntToText(interpreter.commonId) : "",
                    line);
}

}  // namespace

bool AppendErrorLog(const std::string& text) {
  // Only a file of the log's own at exactly its name is appended to: a game's
  // link there, or anything else, is never written through but replaced.
  const std::string entry = TextModeLines(text + "\r\n");
  // An entry that cannot be added (a full disk, no descriptor left) leaves
  // the log as it was: only what refuses the open at the name is made anew.
  const platform::AppendResult result = platform::AppendToOwnFile(kErrorLogName, entry);
  if (result == platform::AppendResult::kAppended || result == platform::AppendResult::kNotWritten) {
    return true;
  }
  if (result == platform::AppendResult::kNotOpened) return false;
  std::remove(kErrorLogName);
  platform::AppendToOwnFile(kErrorLogName, entry);
  return false;
}

std::string MakeCallChainText(const EventInterpreter* interpreter, bool outward) {
  if (interpreter == nullptr) return {};
  std::vector<const EventInterpreter*> chain;
  if (outward) {
    for (const EventInterpreter* at = interpreter; at != nullptr; at = at->parent) {
      chain.push_back(at);
    }
  } else {
    const EventInterpreter* outermost = interpreter;
    while (outermost->parent != nullptr) outermost = outermost->parent;
    for (const EventInterpreter* at = outermost; at != nullptr;
         at = at->children.empty() ? nullptr : &at->children.front()) {
      chain.push_back(at);
    }
  }
  const char* joint = outward ? " <- \r\n" : " -> \r\n";
  std::string text;
  for (size_t index = 0; index < chain.size(); ++index) {
    if (index > 0) text += joint;
    text += ChainItem(*chain[index]);
  }
  return text;
}
