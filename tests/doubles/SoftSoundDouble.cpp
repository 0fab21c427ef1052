// Double of the soft-sound players' pause and resume and their refill: calls
// are recorded in CallLog.
#include <string>

#include "CallLog.h"
#include "Sound/SoundActivation.h"
#include "Sound/SoundUpkeep.h"

int PauseResumeSoftSoundPlayers(int pause) {
  RecordCall("PauseResumeSoftSoundPlayers(" + std::to_string(pause) + ")");
  return 0;
}

int RefillSoftSoundPlayers() {
  RecordCall("RefillSoftSoundPlayers");
  return 0;
}
