// Doubles of the Audio Compression Manager and DirectShow decoders (kinds 3
// and 4) and of their start and end: every open declines, as on a system
// without them.
#include "Sound/PlatformSoundDecoders.h"
#include "tests/doubles/SoundDecoderCallLog.h"

// Logs with no convert and returns -1, so starting these decoders always reports failure.
int StartPlatformSoundDecoders() {
  RecordSoundDecoderCall("StartPlatformSoundDecoders", nullptr);
  return -1;
}

// Ending fails the same way, -1, after the call is logged with no convert.
int EndPlatformSoundDecoders() {
  RecordSoundDecoderCall("EndPlatformSoundDecoders", nullptr);
  return -1;
}

// Both ACM opens hand their short name and the convert to DeclineSoundDecoderOpen and return
// whatever it answers.
int OpenAcmWaveSoundConvert(SoundConvert* convert) { return DeclineSoundDecoderOpen("OpenAcmWave", convert); }
int OpenAcmMp3SoundConvert(SoundConvert* convert) { return DeclineSoundDecoderOpen("OpenAcmMp3", convert); }

// Each per-stream call logs a short tag rather than its own name, e.g. StepAcm; a step returns -1
// while seek, total size and close return 0.
int StepAcmSoundConvert(SoundConvert* convert) {
  RecordSoundDecoderCall("StepAcm", convert);
  return -1;
}

int SeekAcmSoundConvert(SoundConvert* convert, int64_t) {
  RecordSoundDecoderCall("SeekAcm", convert);
  return 0;
}

int64_t GetAcmSoundConvertTotalBytes(SoundConvert* convert) {
  RecordSoundDecoderCall("TotalAcm", convert);
  return 0;
}

int CloseAcmSoundConvert(SoundConvert* convert) {
  RecordSoundDecoderCall("CloseAcm", convert);
  return 0;
}

// The DirectShow open goes through the same DeclineSoundDecoderOpen path as the ACM opens.
int DecodeMP3ViaDirectShow(SoundConvert* convert) { return DeclineSoundDecoderOpen("DecodeMP3ViaDirectShow", convert); }

int StepDirectShowSoundConvert(SoundConvert* convert) {
  RecordSoundDecoderCall("StepDirectShow", convert);
  return -1;
}

int SeekDirectShowSoundConvert(SoundConvert* convert, int64_t) {
  RecordSoundDecoderCall("SeekDirectShow", convert);
  return 0;
}

int64_t GetDirectShowSoundConvertTotalBytes(SoundConvert* convert) {
  RecordSoundDecoderCall("TotalDirectShow", convert);
  return 0;
}

int CloseDirectShowSoundConvert(SoundConvert* convert) {
  RecordSoundDecoderCall("CloseDirectShow", convert);
  return 0;
}
