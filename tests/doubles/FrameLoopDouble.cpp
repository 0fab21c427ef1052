// Double of the frame loop until it is built: the input of the frame is plain
// storage the test fills, and a frame only waits its 16 ms (pumping messages),
// so a running game idles instead of spinning.
#include "Main/Windows/MessagePump.h"
#include "game/shell/FrameLoop.h"
#include "game/shell/InputState.h"

InputState gInputState;

void RunFrameLoop(SceneRoot&) { WaitMilliseconds(16); }
