// Double of the Media Foundation decoder (kind 5): its open declines, as on a
// system without Media Foundation.
#include "Sound/PlatformSoundDecoders.h"
#include "tests/doubles/SoundDecoderCallLog.h"

int OpenMediaFoundationSoundConvert(SoundConvert* convert) {
  return DeclineSoundDecoderOpen("OpenMediaFoundation", convert);
}

int StepMediaFoundationSoundConvert(SoundConvert* convert) {
  RecordSoundDecoderCall("StepMediaFoundation", convert);
  return -1;
}

int SeekMediaFoundationSoundConvert(SoundConvert* convert, int64_t) {
  RecordSoundDecoderCall("SeekMediaFoundation", convert);
  return 0;
}

int64_t GetMediaFoundationSoundConvertTotalBytes(SoundConvert* convert) {
  RecordSoundDecoderCall("TotalMediaFoundation", convert);
  return 0;
}

int CloseMediaFoundationSoundConvert(SoundConvert* convert) {
  RecordSoundDecoderCall("CloseMediaFoundation", convert);
  return 0;
}
