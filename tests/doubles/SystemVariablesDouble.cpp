// Double of the system variables until they are built (see the header).
#include "SystemVariablesDouble.h"

#include <map>
#include <string>
#include <utility>

#include "CallLog.h"
#include "CommandDoubleSupport.h"
#include "game/interpreter/VariableStore.h"

namespace {

// Numbers and texts live in separate function-local maps, so one index can hold a number and a
// text independently, and both maps keep their entries across tests.
std::map<int32_t, int32_t>& Numbers() {
  static std::map<int32_t, int32_t> numbers;
  return numbers;
}

std::map<int32_t, std::string>& Strings() {
  static std::map<int32_t, std::string> strings;
  return strings;
}

}  // namespace

void SetDoubleSystemVariable(int32_t index, int32_t value) { Numbers()[index] = value; }

void SetDoubleStringSystemVariable(int32_t index, std::string text) {
  Strings()[index] = std::move(text);
}

// Empties both maps; nothing else here removes entries.
void ClearDoubleSystemVariables() {
  Numbers().clear();
  Strings().clear();
}

// Each read is logged before the lookup; an index never set answers 0, and find leaves the map
// unchanged.
int32_t VariableStore::GetSystemVariable(int32_t index) {
  LogCall("GetSystemVariable", {std::to_string(index)});
  auto found = Numbers().find(index);
  return found == Numbers().end() ? 0 : found->second;
}

// Writes go to the same map that SetDoubleSystemVariable fills, so a later read returns them.
void VariableStore::SetSystemVariable(int32_t index, int32_t value) {
  LogCall("SetSystemVariable", {std::to_string(index), std::to_string(value)});
  Numbers()[index] = value;
}

// Fills the caller's out string and returns it; an unknown index gives an empty string.
std::string& VariableStore::GetStringSystemVariable(std::string& out, int32_t index) {
  LogCall("GetStringSystemVariable", {std::to_string(index)});
  auto found = Strings().find(index);
  out = found == Strings().end() ? std::string() : found->second;
  return out;
}

// The text is logged before it is moved into the map; out is then emptied.
void VariableStore::SetStringSystemVariable(std::string& out, int32_t index, std::string text) {
  LogCall("SetStringSystemVariable", {std::to_string(index), text});
  Strings()[index] = std::move(text);
  out.clear();
}

// Messages, choices and key input: logged with the line. A message or a
// choice holds the interpreter until the windows' double closes it.
bool EventInterpreter::ExecMessageCommand() {
  LogCall("ExecMessageCommand", {std::to_string(line)});
  waitWindow = 1;
  return true;
}

bool EventInterpreter::ExecShowChoicesCommand() {
  LogCall("ExecShowChoicesCommand", {std::to_string(line)});
  waitWindow = 1;
  return true;
}

DOUBLE_COMMAND(CloseChoiceWindowCommand)
DOUBLE_COMMAND(CloseMessageWindowCommand)

void EventInterpreter::PollKeyInput() {
  LogCall("PollKeyInput", {std::to_string(line)});
  // Clears waitKey at once, so a key wait ends on the first poll.
  waitKey = 0;
}
