// Double of the MIDI device's end notification: calls are recorded in CallLog.
#include "CallLog.h"
#include "Sound/SoundActivation.h"

int OnMidiPlayEnd() {
  RecordCall("OnMidiPlayEnd");
  return 0;
}
