// Command 140: plays, preloads or releases a music, background sound or sound
// effect given by number or by file name, or frees the unused sounds.
#include <cstdint>
#include <string>

#include "game/interpreter/EventInterpreter.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/GameRecords.h"
#include "game/shell/SoundManager.h"

namespace {

enum Operation : int32_t { kPlay = 0, kPreload = 1, kRelease = 2, kFreeUnused = 3 };
enum Source : int32_t { kPackedNumber = 0, kNumberOperand = 1, kFileName = 2 };
constexpr int32_t kSoundEffect = 2;
// No sound: stops the channel when played.
constexpr int32_t kNoSound = -1;
// Skips playing and preloading.
constexpr int32_t kSkipSound = -2;
// The audio manager dealt with a by-name request itself.
constexpr int32_t kHandledByName = -10;

}  // namespace

// The flags word holds the operation in bits 0-3, the sound type in bits 4-7, the packed number in
// bits 8-23 and the number's source in bits 24-27. For example, flags 0x530 plays type 3, number
// 5, from the packed field. A source other than 0 to 2 leaves the number at kNoSound.
bool EventInterpreter::ExecSoundCommand() {
  const EventCommand& command = *currentCommand;
  auto operand = [&](size_t index) { return ReadNumberArg(command.ArgumentAt(index)); };
  const int32_t flags = command.ArgumentAt(1);
  const int32_t operation = flags & 0xF;
  const int32_t type = (flags >> 4) & 0xF;
  const int32_t source = (flags >> 24) & 0xF;

  int32_t number = kNoSound;
  if (source == kPackedNumber) {
    number = (flags >> 8) & 0xFFFF;
  } else if (source == kNumberOperand) {
    number = operand(3);
    // Releasing kNoSound by operand ends the command before the frames operand is read.
    if (operation == kRelease && number == kNoSound) return true;
  }
  const int32_t frames = operand(2);
  const int32_t start = command.arguments.size() >= 5 ? operand(4) : 0;
  if (source == kFileName) {
    const std::string name = ControlSequencesToEscapes(ExpandTextCodes(
        command.StringAt(0), eventId, commonId, mapId, true, false, nullptr, nullptr, false));
    const int32_t volume = operand(5);
    const int32_t frequency = operand(6);
    // Operand 7 is the loop for music and background sounds but the overlap for sound effects.
    const int32_t loop = type == kSoundEffect ? 0 : operand(7);
    number = gSoundManager.PlaySoundByName(type, frames, loop, volume, frequency, start, name);
    // Any other answer is the sound's number and goes through the switch like a numbered sound.
    if (number == kHandledByName) return true;
  }
  const int32_t overlap =
      type == kSoundEffect && command.arguments.size() >= 8 ? operand(7) : 0;

  switch (operation) {
    case kPlay:
      if (number != kSkipSound) gSoundManager.PlaySoundByType(type, number, frames, start, overlap);
      break;
    case kPreload:
      if (number != kSkipSound) gSoundManager.LoadSystemSound(type, number);
      break;
    case kRelease:
      // Release and freeing do not check for kSkipSound, and freeing ignores the number.
      gSoundManager.ReleaseSoundHandle(type, number);
      break;
    case kFreeUnused:
      gSoundManager.FreeUnusedSounds(0);
      break;
    default:
      break;
  }
  return true;
}
