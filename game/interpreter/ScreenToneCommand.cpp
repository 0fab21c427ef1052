// Command 151: starts a gradual change of the screen's colour tone, or a
// flash of one colour that fades out. The presentation's frame update runs
// the change.
#include <array>
#include <cstdint>

#include "game/interpreter/EventInterpreter.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/GameRecords.h"

namespace {

constexpr int32_t kFlashBit = 1 << 24;
// The packed form keeps the three percentages in the flags word.
constexpr size_t kFullFormInts = 4;

// Percentages: 100 is neutral. Fields are 16 bits wide, as saves keep them.
int16_t ToneComponent(int32_t percent) {
  return static_cast<int16_t>((int64_t{percent} - 100) * 255 / 100);
}
int16_t FlashComponent(int32_t percent) {
  return static_cast<int16_t>(255 + (int64_t{percent} - 100) * 255 / 100);
}

}  // namespace

bool EventInterpreter::ExecScreenToneCommand() {
  const EventCommand& command = *currentCommand;
  const int32_t flags = command.ArgumentAt(1);
  int16_t frames = 0;
  std::array<int32_t, 3> percent{};
  if (command.arguments.size() < kFullFormInts) {
    frames = static_cast<int16_t>(int64_t{ReadNumberArg(command.ArgumentAt(2))} + 1);
    percent = {flags & 0xFF, (flags >> 8) & 0xFF, (flags >> 16) & 0xFF};
  } else {
    // Random operands are drawn in this order.
    frames = static_cast<int16_t>(int64_t{ReadNumberArg(command.ArgumentAt(2))} + 1);
    percent[2] = ReadNumberArg(command.ArgumentAt(5));
    percent[1] = ReadNumberArg(command.ArgumentAt(4));
    percent[0] = ReadNumberArg(command.ArgumentAt(3));
  }

  ScreenState& screen = gScreenState;
  if ((flags & kFlashBit) != 0) {
    screen.flashDuration = frames;
    screen.flashFramesLeft = frames;
    for (size_t i = 0; i < 3; ++i) screen.flashColour[i] = FlashComponent(percent[i]);
    return true;
  }
  screen.toneDuration = frames;
  screen.toneFramesLeft = frames;
  screen.toneStart = screen.tone;
  for (size_t i = 0; i < 3; ++i) screen.toneTarget[i] = ToneComponent(percent[i]);
  if (frames == 0) {
    // A change without length: the target at once, so the frame update
    // never divides by a total of 0.
    screen.tone = screen.toneTarget;
    screen.toneFramesLeft = -1;
  }
  return true;
}
