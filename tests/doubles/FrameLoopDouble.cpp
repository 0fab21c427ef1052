// Double of the frame loop until it is built: the input of the frame is plain
// storage the test fills, and a frame only waits its 16 ms (pumping messages),
// so a running game idles instead of spinning.
#include "CallLog.h"
#include "Main/Windows/MessagePump.h"
#include "game/shell/FrameLoop.h"
#include "game/shell/InputState.h"
#include "game/shell/KeyScan.h"

#include <string>

InputState gInputState;

void RunFrameLoop(SceneRoot&) { WaitMilliseconds(16); }

// No key is down: the scan finds nothing.
int32_t ScanKeyboardCode(bool remember, bool newOnly, int32_t& last, int32_t code) {
  LogCall("ScanKeyboardCode", {std::to_string(remember), std::to_string(newOnly),
                               std::to_string(last), std::to_string(code)});
  last = 0;
  return 0;
}

// No pad button is down either.
int32_t ScanPadCode(bool remember, bool newOnly, int32_t& last, int32_t code) {
  LogCall("ScanPadCode", {std::to_string(remember), std::to_string(newOnly),
                          std::to_string(last), std::to_string(code)});
  last = 0;
  return 0;
}

std::string KeyCodeName(int32_t keyIndex) {
  LogCall("KeyCodeName", {std::to_string(keyIndex)});
  return "Key" + std::to_string(keyIndex);
}
