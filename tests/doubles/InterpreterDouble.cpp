// Double of the event interpreter's variable store until it is built: number
// reads are logged in CallLog and answered from a table the test fills;
// ids below 1,000,000 are literals, as in the real store.
#include "InterpreterDouble.h"

#include <map>
#include <string>

#include "CallLog.h"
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
