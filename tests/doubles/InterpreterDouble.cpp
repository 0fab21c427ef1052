// Double of the event interpreter until it is built. The variable store's
// number reads are logged in CallLog and answered from a table the test
// fills; ids below 1,000,000 are literals, as in the real store. The
// interpreter record's operations reset and copy its fields (only the main
// interpreter's start is logged); the watch sets are plain storage.
#include "InterpreterDouble.h"

#include <map>
#include <set>
#include <string>
#include <utility>

#include "CallLog.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/VariableStore.h"

namespace {

std::map<int32_t, int32_t>& Values() {
  static std::map<int32_t, int32_t> values;
  return values;
}

std::map<int32_t, std::string>& Strings() {
  static std::map<int32_t, std::string> strings;
  return strings;
}

int32_t mapOverrideUsed = -1;

// Number accesses below 1,000,000,000 take the one-shot map and reset it.
void TakeMapOverride(VariableStore& store, int32_t id) {
  if (id >= 1000000000) return;
  mapOverrideUsed = store.mapOverride;
  store.mapOverride = -1;
}

std::string OverrideText(const Database* variableDatabase) {
  return variableDatabase == nullptr ? "null" : "database";
}

}  // namespace

void SetDoubleNumberVariable(int32_t id, int32_t value) { Values()[id] = value; }

void ClearDoubleNumberVariables() { Values().clear(); }

int32_t VariableStore::GetNumberVariable(int32_t id, int32_t unused, Database* variableDatabase) {
  LogCall("GetNumberVariable",
          {std::to_string(id), std::to_string(unused), OverrideText(variableDatabase)});
  TakeMapOverride(*this, id);
  if (id < 1000000) return id;
  auto found = Values().find(id);
  return found == Values().end() ? 0 : found->second;
}

void SetDoubleStringVariable(int32_t id, std::string text) { Strings()[id] = std::move(text); }

void ClearDoubleStringVariables() { Strings().clear(); }

int32_t DoubleMapOverrideUsed() { return mapOverrideUsed; }

void VariableStore::SetNumberVariable(int32_t id, int32_t value, Database* variableDatabase) {
  LogCall("SetNumberVariable",
          {std::to_string(id), std::to_string(value), OverrideText(variableDatabase)});
  TakeMapOverride(*this, id);
  if (id >= 1000000) Values()[id] = value;
}

std::string& VariableStore::GetStringVariable(std::string& out, int32_t id, int32_t unused,
                                              Database* variableDatabase) {
  LogCall("GetStringVariable",
          {std::to_string(id), std::to_string(unused), OverrideText(variableDatabase)});
  auto found = Strings().find(id);
  out = found == Strings().end() ? std::string() : found->second;
  return out;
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
