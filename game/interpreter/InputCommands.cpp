// Commands 125 and 126: input that counts for the next poll only, and the
// switches that keep groups of real input away from the poll and the player.
#include <cstdint>

#include "game/interpreter/EventInterpreter.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InputState.h"

namespace {

constexpr int32_t kFirstKeyCode = 100;
constexpr int32_t kLastKeyCode = 355;
// The key-code operand that stands for every key.
constexpr int32_t kEveryKey = -1;

int32_t Kind(int32_t flags) { return static_cast<int32_t>(static_cast<uint32_t>(flags) >> 28); }
bool Bit(int32_t flags, int bit) { return ((flags >> bit) & 1) != 0; }

// Codes outside the table use its first or last slot.
size_t KeySlot(int32_t code) {
  if (code < kFirstKeyCode) return 0;
  if (code > kLastKeyCode) return kKeySlotCount - 1;
  return static_cast<size_t>(code - kFirstKeyCode);
}

// Flag bit of a command button, with its slot among the simulated buttons
// and the two enable bytes it switches (poll, player).
struct ButtonBit {
  int bit;
  size_t simulated;
  size_t polled;
  size_t played;
};
constexpr ButtonBit kButtonBits[] = {
    {0, 0, 0, 7},   // confirm
    {1, 1, 1, 8},   // cancel
    {2, 2, 2, 9},   // sub
    {7, 3, 3, 10},  // up
    {4, 4, 4, 11},  // down
    {5, 5, 5, 12},  // left
    {6, 6, 6, 13},  // right
};

constexpr size_t kMouseFlag = 14;
constexpr size_t kPadFlag = 15;

}  // namespace

bool EventInterpreter::ExecSimulateInputCommand() {
  const EventCommand& command = *currentCommand;
  const int32_t flags = command.ArgumentAt(1);
  SimulatedInput& simulated = gSimulatedInput;
  switch (Kind(flags)) {
    case 0:
      for (const ButtonBit& button : kButtonBits) {
        if (Bit(flags, button.bit)) simulated.buttons[button.simulated] = 1;
      }
      break;
    case 1:
      simulated.keys[KeySlot(ReadNumberArg(command.ArgumentAt(2)))] = 1;
      break;
    case 2:
      for (int button = 0; button < 3; ++button) {
        if (Bit(flags, button)) simulated.mouseButtons[static_cast<size_t>(button)] = 1;
      }
      if (Bit(flags, 3)) {
        simulated.mouseX = ReadNumberArg(command.ArgumentAt(2));
        simulated.mouseY = ReadNumberArg(command.ArgumentAt(3));
      }
      if (Bit(flags, 4)) simulated.wheel = ReadNumberArg(command.ArgumentAt(2));
      break;
    default:
      break;
  }
  return true;
}

bool EventInterpreter::ExecInputEnableCommand() {
  const EventCommand& command = *currentCommand;
  const int32_t flags = command.ArgumentAt(1);
  InputEnableSettings& enable = gInputEnable;
  switch (Kind(flags)) {
    case 0: {
      // Bit 8: events still read the button, the player does not act on it;
      // bit 9: off for both.
      const uint8_t polled = Bit(flags, 9) ? 0 : 1;
      const uint8_t played = Bit(flags, 8) || Bit(flags, 9) ? 0 : 1;
      for (const ButtonBit& button : kButtonBits) {
        if (!Bit(flags, button.bit)) continue;
        enable.flags[button.polled] = polled;
        enable.flags[button.played] = played;
      }
      break;
    }
    case 1: {
      const uint8_t on = Bit(flags, 8) ? 0 : 1;
      switch (flags & 0xF) {
        case 0:
          if (command.ArgumentAt(2) == kEveryKey) {
            enable.keys.fill(on);
          } else {
            enable.keys[KeySlot(ReadNumberArg(command.ArgumentAt(2)))] = on;
          }
          break;
        case 1:
          enable.flags[kMouseFlag] = on;
          break;
        case 2:
          enable.flags[kPadFlag] = on;
          break;
        case 3:
          enable.keys.fill(on);
          enable.flags[kMouseFlag] = on;
          enable.flags[kPadFlag] = on;
          break;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
  return true;
}
