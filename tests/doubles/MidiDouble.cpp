// Double of the MIDI device's end notification, the music handles' callbacks
// and upkeep, and of the output back ends built with them (DirectMusic, ASIO,
// waveOut, XAudio2). Each start fails as on a system without that back end: it clears
// its own setting and the own-mixing flag. Calls are recorded in CallLog.
#include "CallLog.h"
#include "Sound/Mixer.h"
#include "Sound/MusicHandle.h"
#include "Sound/SoundActivation.h"
#include "Sound/SoundBackEnds.h"
#include "Sound/SoundOutput.h"

int OnMidiPlayEnd() {
  RecordCall("OnMidiPlayEnd");
  return 0;
}

int InitMusicHandle(HandleHeader* data) {
  reinterpret_cast<MusicHandle*>(data)->volume = 255;
  return 0;
}

int FreeMusicHandleData(HandleHeader* /*data*/) {
  RecordCall("FreeMusicHandleData");
  return 0;
}

int StartDirectMusicOutput() {
  RecordCall("StartDirectMusicOutput");
  gSoundOutputState.directMusicMode = 0;
  return -1;
}

int StartAsioOutput() {
  RecordCall("StartAsioOutput");
  gSoundOutputState.useAsio = 0;
  gSoundOwnMixing = 0;
  return -1;
}

int StartWaveOutOutput() {
  RecordCall("StartWaveOutOutput");
  gSoundOutputState.useWaveOut = 0;
  gSoundOwnMixing = 0;
  return -1;
}

int StartXAudio2Output() {
  RecordCall("StartXAudio2Output");
  gSoundOutputState.useXAudio2 = 0;
  return -1;
}

int FinishXAudio2Start() {
  RecordCall("FinishXAudio2Start");
  return 0;
}

int DeleteTemporaryMidiFile() { return 0; }

int ShutdownDirectMusicOutput() {
  RecordCall("ShutdownDirectMusicOutput");
  return 0;
}

int ShutdownWaveOutOutput() {
  RecordCall("ShutdownWaveOutOutput");
  return 0;
}

int ShutdownAsioOutput() {
  RecordCall("ShutdownAsioOutput");
  return 0;
}

int ShutdownXAudio2Output() {
  RecordCall("ShutdownXAudio2Output");
  return 0;
}

// Runs in every message pump, so it is not recorded.
int ProcessMusicHandles() { return 0; }

int StopMusicPlayback() {
  RecordCall("StopMusicPlayback");
  return 0;
}
