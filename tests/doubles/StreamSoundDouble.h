// Double of the stream sounds: every call that changes something is recorded
// in CallLog with its arguments; answers come from the control below.
#pragma once

#include <functional>

struct StreamSoundDoubleControl {
  int addResult = 0;      // AddStreamSoundImage and AddStreamSoundFile
  int playing = 0;        // IsStreamSoundPlaying, not recorded (the upkeep asks often)
  int convertResult = -1;  // ConvertSoundHandleToStream
  // Runs inside ConvertSoundHandleToStream before it answers, to stand for the conversion.
  std::function<void(int sound)> onConvert;
};

StreamSoundDoubleControl& StreamSoundDouble();
void ResetStreamSoundDouble();
