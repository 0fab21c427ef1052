// Double of the event interpreter until it is built. The variable store's
// number reads are logged in CallLog and answered from a table the test
// fills; ids below 1,000,000 are literals, as in the real store. The
// interpreter record's operations reset and copy its fields (only the main
// interpreter's start is logged); the watch sets are plain storage.
#include "InterpreterDouble.h"

#include <map>
#include <set>
#include <string>

#include "CallLog.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/VariableStore.h"

namespace {

std::map<int32_t, int32_t>& Values() {
  static std::map<int32_t, int32_t> values;
  return values;
}

}  // namespace

void SetDoubleNumberVariable(int32_t id, int32_t value) { Values()[id] = value; }

void ClearDoubleNumberVariables() { Values().clear(); }

int32_t VariableStore::GetNumberVariable(int32_t id, int32_t unused, Database* variableDatabase) {
  LogCall("GetNumberVariable", {std::to_string(id), std::to_string(unused),
                                variableDatabase == nullptr ? "null" : "database"});
  if (id < 1000000) return id;
  auto found = Values().find(id);
  return found == Values().end() ? 0 : found->second;
}

// ---- the interpreter record's operations and the watch sets ----

std::set<int32_t> PictureWatchSet;
std::set<int32_t> ValueWatchSet;

void InitMainInterpreter(EventInterpreter& interpreter, int mainFlag) {
  LogCall("InitMainInterpreter", {std::to_string(mainFlag)});
  interpreter = EventInterpreter();
  interpreter.mainFlag = static_cast<uint8_t>(mainFlag);
}

void ResetEventInterpreter(EventInterpreter& interpreter) {
  const uint8_t mainFlag = interpreter.mainFlag;
  interpreter = EventInterpreter();
  interpreter.mainFlag = mainFlag;
}

void ReleaseEventInterpreter(EventInterpreter& interpreter) {
  interpreter.commands.clear();
  interpreter.commandList = nullptr;
}

void CopyAssignEventInterpreter(EventInterpreter& target, const EventInterpreter& source) {
  target = source;
}
