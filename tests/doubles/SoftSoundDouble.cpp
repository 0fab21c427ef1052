// Double of the soft sounds: the loads, the pitch and stretch path, the
// handle callbacks and filters, the players' pause and resume and their
// refill. Calls are recorded in CallLog.
#include "SoftSoundDouble.h"

#include <string>

#include "CallLog.h"
#include "Sound/SoftSound.h"
#include "Sound/SoundActivation.h"
#include "Sound/SoundUpkeep.h"

SoftSoundDoubleControl& SoftSoundDouble() {
  static SoftSoundDoubleControl control;
  return control;
}

void ResetSoftSoundDouble() { SoftSoundDouble() = SoftSoundDoubleControl{}; }

int PauseResumeSoftSoundPlayers(int pause) {
  RecordCall("PauseResumeSoftSoundPlayers(" + std::to_string(pause) + ")");
  return 0;
}

int RefillSoftSoundPlayers() {
  RecordCall("RefillSoftSoundPlayers");
  return 0;
}

int LoadSoftSoundHandle(const LoadSoundParams* /*params*/, const char16_t* path, const void* image, int size,
                        int async) {
  LogCall("LoadSoftSoundHandle",
          {path != nullptr ? "path" : "image", std::to_string(image != nullptr ? size : 0), std::to_string(async)});
  return SoftSoundDouble().loadResult;
}

int LoadSoundViaSoftSound(int /*sound*/, const LoadSoundParams* params, int soft, int bufferCount,
                          int inAsyncThread) {
  LogCall("LoadSoundViaSoftSound", {std::to_string(params->pitchShift), std::to_string(params->timeStretch),
                                    std::to_string(soft), std::to_string(bufferCount), std::to_string(inAsyncThread)});
  return SoftSoundDouble().viaResult;
}

int FreeSoftSoundHandleData(HandleHeader* /*data*/) { return 0; }

int IsSoftSoundPlayer(HandleHeader* data) { return reinterpret_cast<SoftSoundHandle*>(data)->isPlayer != 0 ? 1 : 0; }

int IsSoftSoundStore(HandleHeader* data) { return reinterpret_cast<SoftSoundHandle*>(data)->isPlayer == 0 ? 1 : 0; }
