// Shared by the suites of branches, loops, calls and the variable operation:
// the fixture game in a harness, scripts run to their end as a map event runs
// them (unlinked) or as a linked common event, and small command builders.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/interpreter/CommonCalls.h"
#include "platform/MessageBox.h"
#include "tests/support/InterpreterHarness.h"
#include "tests/support/ScratchFolder.h"

constexpr int32_t kNormal = 2000000;
constexpr int32_t kStrings = 3000000;
// The common event a linked script runs as.
constexpr size_t kLinkedCommon = 4;

inline int32_t V(int32_t n) { return kNormal + n; }

// Commands, for ScriptBuilder::Add.
struct Op {
  int32_t code;
  std::vector<int32_t> ints;
  uint8_t indent = 0;
  std::vector<std::string> strings = {};
};

// V[n] = value (a literal below 1,000,000 or a variable).
inline Op SetTo(int32_t n, int32_t value, uint8_t indent = 0) {
  return {121, {V(n), value, 0, 0x0000}, indent};
}
// V[n] += value.
inline Op AddTo(int32_t n, int32_t value, uint8_t indent = 0) {
  return {121, {V(n), value, 0, 0x0100}, indent};
}
// One condition: V[n] op literal.
inline Op If(int32_t n, int32_t op, int32_t literal, uint8_t indent = 0) {
  return {111, {1, V(n), literal, 0x10 | op}, indent};
}
inline Op Case(int32_t number, uint8_t indent = 0) { return {401, {number}, indent}; }
inline Op Else(uint8_t indent = 0) { return {420, {0}, indent}; }
inline Op End(int32_t code, uint8_t indent = 0) { return {code, {}, indent}; }

inline std::vector<EventCommand> Script(const std::vector<Op>& ops) {
  ScriptBuilder builder;
  for (const Op& op : ops) builder.Add(op.code, op.ints, op.strings, op.indent);
  return builder.Build();
}

class ScriptRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetMessageBoxHook([](const platform::MessageBoxRecord&) { return platform::IDOK; });
    harness_ = std::make_unique<InterpreterHarness>((folder_.Path() / "game").string());
    ASSERT_TRUE(harness_->loaded);
    if (gCommonEvents.size() <= kLinkedCommon) gCommonEvents.ResizeCommonEventList(kLinkedCommon + 1);
    gVariables.ResetVariableStore();
  }
  void TearDown() override {
    harness_.reset();
    TestPlayFlag = 0;
    platform::SetMessageBoxHook(nullptr);
  }
  static EventInterpreter& Main() { return gScreenState.mainInterpreter; }

  // As a map event runs it: never linked.
  void RunUnlinked(std::vector<EventCommand> list) {
    harness_->StartMain(std::move(list), -1, -1);
    RunToEnd();
  }
  // As common event kLinkedCommon, after the pre-link pass.
  void RunLinked(std::vector<EventCommand> list) {
    gCommonEvents[kLinkedCommon].commands = std::move(list);
    PrelinkCommonEvents();
    harness_->StartMain(gCommonEvents[kLinkedCommon].commands, -1, static_cast<int32_t>(kLinkedCommon));
    RunToEnd();
  }
  void RunToEnd(int frames = 5) {
    for (int i = 0; i < frames && Main().commandList != nullptr; ++i) harness_->StepFrame();
  }
  // Normal variables 0 to count - 1.
  static std::vector<int32_t> Normals(int32_t count) {
    std::vector<int32_t> values;
    for (int32_t n = 0; n < count; ++n) values.push_back(InterpreterHarness::Number(V(n)));
    return values;
  }
  static void Set(int32_t n, int32_t value) { gVariables.SetNumberVariable(V(n), value, nullptr); }

  ScratchFolder folder_{"script-run"};
  std::unique_ptr<InterpreterHarness> harness_;
};
