// Command lists read from the input bytes as the game's data files hold them,
// run by the main interpreter for two frames in the headless game, with every
// command handler built so far. No frame may run past the runaway guard. The
// common events stay the fixture's, so a list that reserves one does not
// start itself again and again.
#include "fuzz/InterpreterFuzzSupport.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/PictureList.h"
#include "game/shell/GameRecords.h"
#include "game/shell/SoundManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InterpreterHarness& harness = FuzzHarness("interpreter-fuzz");
  std::vector<EventCommand> commands = ReadFuzzCommands(data, size);
  // A fresh game state for every input.
  ResetFuzzGameState();
  harness.StartMain(commands);
  RunFuzzFrames(harness);
  return 0;
}
