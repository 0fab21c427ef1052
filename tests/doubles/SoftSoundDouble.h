// Double of the soft sounds: loads and the pitch and stretch path are recorded
// in CallLog, with answers from the control below.
#pragma once

struct SoftSoundDoubleControl {
  int loadResult = -1;  // LoadSoftSoundHandle: the soft sound's handle, or -1
  int viaResult = 0;    // LoadSoundViaSoftSound
};

SoftSoundDoubleControl& SoftSoundDouble();
void ResetSoftSoundDouble();
