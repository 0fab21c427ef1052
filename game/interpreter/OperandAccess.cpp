// Reading command operands: the relative forms of this event's self variables
// and data and of this common event's self variables become global ids, then
// the live store answers.
#include <string>

#include "game/data/BasicInfo.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/VariableStore.h"

namespace {

// Before this data version every access took the interpreter's map.
constexpr int kCommonMapVersion = 317;

}  // namespace

int32_t EventInterpreter::ReadNumberArg(int32_t argument) {
  if (argument < 1000000) return argument;
  int32_t id = argument;
  if (id >= 1100000 && id <= 1199999) {
    id = 1000000 + 10 * eventId + id % 10;
  } else if (id >= 1600000 && id <= 1699999) {
    id = 15000000 + 100 * commonId + id % 100;
  } else if (id >= 9190000 && id <= 9199999) {
    id = 9100000 + 10 * eventId + id % 10;
  }
  UseOwnMapForNextAccess();
  return gVariables.GetNumberVariable(id, 0, nullptr);
}

std::string& EventInterpreter::ReadStringArg(std::string& out, int32_t argument) {
  int32_t id = argument;
  if (id >= 1600000 && id <= 1699999) {
    id = 15000000 + 100 * commonId + id % 100;
  } else if (id >= 9190000 && id <= 9199999) {
    id = 9100000 + 10 * eventId + id % 10;
  }
  UseOwnMapForNextAccess();
  return gVariables.GetStringVariable(out, id, 0, nullptr);
}

void EventInterpreter::UseOwnMapForNextAccess() {
  // A map event reaches the self variables of its own map.
  if (commonId == -1 || gBasicInfo.DataVersion() < kCommonMapVersion) gVariables.mapOverride = mapId;
}
