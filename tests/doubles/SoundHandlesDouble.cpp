// Double of the sound handles' pause and resume: calls are recorded in CallLog.
#include <string>

#include "CallLog.h"
#include "Sound/SoundActivation.h"

int PauseResumeSoundHandles(int pause) {
  RecordCall("PauseResumeSoundHandles(" + std::to_string(pause) + ")");
  return 0;
}
