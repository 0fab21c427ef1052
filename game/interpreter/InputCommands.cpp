// Commands 125 and 126: input that counts for the next poll only, and the
// switches that keep groups of real input away from the poll and the player.
#include <cstdint>

#include "game/interpreter/EventInterpreter.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InputState.h"

namespace {

constexpr int32_t kFirstKeyCode = 100;
constexpr int32_t kLastKeyCode = 355;
constexpr size_t kLastKeySlot = kLastKeyCode - kFirstKeyCode;
// The key-code operand that stands for every key.
constexpr int32_t kEveryKey = -1;

int32_t Kind(int32_t flags) { return static_cast<int32_t>(static_cast<uint32_t>(flags) >> 28); }
bool Bit(int32_t flags, int bit) { return ((flags >> bit) & 1) != 0; }

// Codes outside the table use its first or last slot.
size_t KeySlot(int32_t code) {
  if (code < kFirstKeyCode) return 0;
  if (code > kLastKeyCode) return kLastKeySlot;
  return static_cast<size_t>(code - kFirstKeyCode);
}

// Flag bit of a command button, its forced input and the two enable bytes
// it switches (poll, player).
struct ButtonBit {
  int bit;
  uint8_t InputState::*forced;
  int polled;
  int played;
};
constexpr ButtonBit kButtonBits[] = {
    {0, &InputState::forcedConfirm, 0, 7},
    {1, &InputState::forcedCancel, 1, 8},
    {2, &InputState::forcedSub, 2, 9},
    {7, &InputState::forcedUp, 3, 10},
    {4, &InputState::forcedDown, 4, 11},
    {5, &InputState::forcedLeft, 5, 12},
    {6, &InputState::forcedRight, 6, 13},
};

constexpr int kMouseFlag = 14;
constexpr int kPadFlag = 15;

}  // namespace

bool EventInterpreter::ExecSimulateInputCommand() {
  const EventCommand& command = *currentCommand;
  const int32_t flags = command.ArgumentAt(1);
  InputState& input = gInputState;
  switch (Kind(flags)) {
    case 0:
      for (const ButtonBit& button : kButtonBits) {
        if (Bit(flags, button.bit)) input.*button.forced = 1;
      }
      break;
    case 1:
      input.forcedKeys[KeySlot(ReadNumberArg(command.ArgumentAt(2)))] = 1;
      break;
    case 2:
      if (Bit(flags, 0)) input.forcedMouseLeft = 1;
      if (Bit(flags, 1)) input.forcedMouseRight = 1;
      if (Bit(flags, 2)) input.forcedMouseMiddle = 1;
      if (Bit(flags, 3)) {
        input.forcedMouseX = ReadNumberArg(command.ArgumentAt(2));
        input.forcedMouseY = ReadNumberArg(command.ArgumentAt(3));
      }
      if (Bit(flags, 4)) {
        input.forcedWheel = ReadNumberArg(command.ArgumentAt(2));
        // -1000 read from the operand still means "not forced".
        input.forcedWheelOn = input.forcedWheel != InputState::kNotForced;
      }
      break;
    default:
      return true;
  }
  input.forcedByCommand = 1;
  return true;
}

bool EventInterpreter::ExecInputEnableCommand() {
  const EventCommand& command = *currentCommand;
  const int32_t flags = command.ArgumentAt(1);
  InputState& input = gInputState;
  switch (Kind(flags)) {
    case 0: {
      // Bit 8: events still read the button, the player does not act on it;
      // bit 9: off for both.
      const uint8_t polled = Bit(flags, 9) ? 0 : 1;
      const uint8_t played = Bit(flags, 8) || Bit(flags, 9) ? 0 : 1;
      for (const ButtonBit& button : kButtonBits) {
        if (!Bit(flags, button.bit)) continue;
        InputEnableFlag(input, button.polled) = polled;
        InputEnableFlag(input, button.played) = played;
      }
      break;
    }
    case 1: {
      const uint8_t on = Bit(flags, 8) ? 0 : 1;
      switch (flags & 0xF) {
        case 0:
          if (command.ArgumentAt(2) == kEveryKey) {
            input.keyEnabled.fill(on);
          } else {
            input.keyEnabled[KeySlot(ReadNumberArg(command.ArgumentAt(2)))] = on;
          }
          break;
        case 1:
          InputEnableFlag(input, kMouseFlag) = on;
          break;
        case 2:
          InputEnableFlag(input, kPadFlag) = on;
          break;
        case 3:
          input.keyEnabled.fill(on);
          InputEnableFlag(input, kMouseFlag) = on;
          InputEnableFlag(input, kPadFlag) = on;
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
