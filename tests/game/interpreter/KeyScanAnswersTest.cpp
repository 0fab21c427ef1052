// The key-input poll and the key configuration where they take their answer
// from the keyboard and pad scans and the key names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "InterpreterTestSupport.h"
#include "game/interpreter/KeyConfig.h"
#include "game/shell/InputState.h"

namespace {

class KeyScanAnswersTest : public InterpreterTestBase {
 protected:
  void SetUp() override {
    InterpreterTestBase::SetUp();
    gInputState = InputState();
  }
  // A key-input command into variable 0 with these flags, as a map event runs
  // it; waiting puts the line past it.
  void Start(int32_t flags, bool waiting) {
    EventCommand command;
    command.arguments = {123, 2000000, flags};
    commands_ = {command, EventCommand{}};
    interpreter_.commandList = &commands_;
    interpreter_.line = waiting ? 1 : 0;
    interpreter_.waitKey = waiting ? 1 : 0;
    gVariables.SetNumberVariable(2000000, 99, nullptr);
  }
  static int32_t Stored() { return gVariables.GetNumberVariable(2000000, 0, nullptr); }

  std::vector<EventCommand> commands_;
  EventInterpreter interpreter_;
};

TEST_F(KeyScanAnswersTest, KeyboardAndPadKindsStoreTheScansAnswer) {
  // No key or button is down: 0 at once, the wait goes on.
  for (int32_t kind : {0x100, 0x200}) {
    Start(kind, false);
    interpreter_.keyInputArg = 145;
    interpreter_.PollKeyInput();
    EXPECT_EQ(Stored(), 0) << kind;
    Start(kind, true);
    interpreter_.PollKeyInput();
    EXPECT_EQ(Stored(), 99) << kind;
    EXPECT_EQ(interpreter_.waitKey, 1) << kind;
  }
  // The operand names the key the keyboard scan tests.
  gInputState.keys[45] = 1;
  Start(0x100, false);
  interpreter_.keyInputArg = 145;
  interpreter_.PollKeyInput();
  EXPECT_EQ(Stored(), 145);
  // A waiting poll takes only a key that is new in this poll.
  gInputState.previousKeys[45] = 1;
  Start(0x100, true);
  interpreter_.keyInputArg = 0;
  interpreter_.PollKeyInput();
  EXPECT_EQ(Stored(), 99);
  gInputState.previousKeys[45] = 0;
  interpreter_.PollKeyInput();
  EXPECT_EQ(Stored(), 145);
  EXPECT_EQ(interpreter_.lastKeyCode, 0);
  // A pad operand outside the button codes scans for the lowest button down.
  gInputState.padBits = 0x60;
  Start(0x200, false);
  interpreter_.keyInputArg = 145;
  interpreter_.PollKeyInput();
  EXPECT_EQ(Stored(), 302);
}

TEST_F(KeyScanAnswersTest, AHeldKeyIsStoredOnEveryPollWithoutAWait) {
  // Polled each frame, as a parallel event does: the key or button is down
  // on all three frames, so from the second on it was down before too.
  struct Case {
    const char* name;
    int32_t flags;
    void (*hold)(bool before);
    int32_t code;
  };
  const Case cases[] = {
      {"any key", 0x100,
       [](bool before) {
         gInputState.keys[45] = 1;
         gInputState.previousKeys[45] = before ? 1 : 0;
       },
       145},
      {"a pad button", 0x200, [](bool) { gInputState.padBits = 0x20; }, 302},
  };
  for (const Case& c : cases) {
    gInputState = InputState();
    Start(c.flags, false);
    for (int poll = 0; poll < 3; ++poll) {
      c.hold(poll > 0);
      gVariables.SetNumberVariable(2000000, 99, nullptr);
      interpreter_.PollKeyInput();
      EXPECT_EQ(Stored(), c.code) << c.name << " poll " << poll;
    }
    // Released, it is 0 again.
    gInputState = InputState();
    interpreter_.PollKeyInput();
    EXPECT_EQ(Stored(), 0) << c.name;
  }
}

TEST_F(KeyScanAnswersTest, KeyboardNamesComeFromTheKeyIndex) {
  SetKeyConfig(102, 1, true, nullptr);
  std::string out;
  EXPECT_EQ(GetKeyConfigName(out, 1, true), "1");
  std::string viaVariable;
  EXPECT_EQ(gVariables.GetStringSystemVariable(viaVariable, 2), "1");
}

}  // namespace
