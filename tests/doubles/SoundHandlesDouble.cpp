// Double of the sound handles: pause and resume, the started flag and the
// upkeep passes the sound thread runs. Calls are recorded in CallLog.
#include "SoundHandlesDouble.h"

#include <atomic>
#include <string>

#include "CallLog.h"
#include "Sound/SoundActivation.h"
#include "Sound/SoundUpkeep.h"

namespace {
std::atomic<int> started{0};
}  // namespace

void SetSoundSystemStartedDouble(int value) { started = value; }

int IsSoundSystemStarted() { return started.load(); }

int PauseResumeSoundHandles(int pause) {
  RecordCall("PauseResumeSoundHandles(" + std::to_string(pause) + ")");
  return 0;
}

int ProcessStreamSoundsAndBeeps() {
  RecordCall("ProcessStreamSoundsAndBeeps");
  return 0;
}

int ProcessSoundBufferCycles() {
  RecordCall("ProcessSoundBufferCycles");
  return 0;
}

int SweepStoppedPlayingSounds() {
  RecordCall("SweepStoppedPlayingSounds");
  return 0;
}
