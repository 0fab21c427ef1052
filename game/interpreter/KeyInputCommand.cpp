// Command 123, key input: records its operand and primes the previous-key
// state, then polls once or waits for a key; the run loop polls while it
// waits.
#include <cstdint>

#include "game/interpreter/EventInterpreter.h"
#include "game/shell/InputState.h"
#include "game/shell/KeyScan.h"

namespace {

constexpr int32_t kWaitForKey = 0x80;
constexpr int32_t kHasOperand = 0x1000;
constexpr int32_t kKeyboard = 1;
constexpr int32_t kPad = 2;
constexpr int32_t kFirstPadBit = 0x10;
constexpr int32_t kFirstPadCode = 301;
constexpr int kPadButtons = 15;

// The code of the lowest pressed button, 0 when none is.
int32_t FirstPressedPadCode(int32_t bits) {
  for (int button = 0; button < kPadButtons; ++button) {
    if ((bits & (kFirstPadBit << button)) != 0) return kFirstPadCode + button;
  }
  return 0;
}

}  // namespace

bool EventInterpreter::ExecKeyInputCommand() {
  const EventCommand& command = *currentCommand;
  const int32_t flags = command.ArgumentAt(2);
  keyInputArg = (flags & kHasOperand) != 0 && command.arguments.size() >= 4
                    ? ReadNumberArg(command.ArgumentAt(3))
                    : 0;
  if ((flags & kWaitForKey) == 0) {
    PollKeyInput();
    return true;
  }
  waitKey = 1;
  const int32_t device = (flags >> 8) & 0xF;
  if (device == kKeyboard) {
    ScanKeyboardCode(true, false, lastKeyCode, -1);
  } else if (device == kPad) {
    lastPadCode = FirstPressedPadCode(gInputState.padBits);
  }
  return true;
}
