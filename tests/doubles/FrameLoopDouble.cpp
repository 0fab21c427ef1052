// Double of the frame loop until it is built: the input of the frame is plain
// storage the test fills.
#include "CallLog.h"
#include "game/shell/InputState.h"
#include "game/shell/KeyScan.h"

#include <string>

InputState gInputState;

// No key is down: the scan finds nothing.
int32_t ScanKeyboardCode(bool remember, bool newOnly, int32_t& last, int32_t code) {
  LogCall("ScanKeyboardCode", {std::to_string(remember), std::to_string(newOnly),
                               std::to_string(last), std::to_string(code)});
  last = 0;
  return 0;
}
