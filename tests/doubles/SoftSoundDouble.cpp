// Double of the soft-sound players' pause and resume: calls are recorded in CallLog.
#include <string>

#include "CallLog.h"
#include "Sound/SoundActivation.h"

int PauseResumeSoftSoundPlayers(int pause) {
  RecordCall("PauseResumeSoftSoundPlayers(" + std::to_string(pause) + ")");
  return 0;
}
