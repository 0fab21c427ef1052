// A fixture that runs one command handler at a time on an interpreter of map
// event 12 (index 1 of the test map), with the port recording.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/doubles/RecordingGraphics.h"
#include "tests/game/interpreter/InterpreterTestSupport.h"

class CommandTest : public InterpreterTestBase {
 protected:
  void SetUp() override {
    InterpreterTestBase::SetUp();
    gVariables.ResetVariableStore();
    ResetEventInterpreter(interpreter_);
    interpreter_.mapId = kTestMap;
    interpreter_.eventId = 12;
    RunningInterpreter = {12, -1, 4};
  }

  // Runs the handler on the command code, ints...; strings; the calls it
  // made are in CallLog.
  bool Run(bool (EventInterpreter::*handler)(), int32_t code, std::vector<int32_t> ints,
           std::vector<std::string> strings = {}) {
    command_.arguments = {code};
    command_.arguments.insert(command_.arguments.end(), ints.begin(), ints.end());
    command_.strings = std::move(strings);
    interpreter_.currentCommand = &command_;
    ClearRecordedCalls();
    graphics_.ClearLines();
    return (interpreter_.*handler)();
  }

  static void SetVariable(int32_t n, int32_t value) {
    gVariables.SetNumberVariable(kNormalBase + n, value, nullptr);
  }
  static constexpr int32_t kNormalBase = 2000000;

  RecordingGraphics graphics_;
  EventInterpreter interpreter_;
  EventCommand command_;
};
