// The platform's sound decoders, kinds 3 to 5 of sound conversion: the Audio
// Compression Manager for compressed WAVE and MP3, MP3 through DirectShow and
// the Media Foundation source reader. The front end reaches them through one
// dispatcher per operation that selects by kind.
#pragma once

#include <cstdint>

struct SoundConvert;

// The Audio Compression Manager's library, loaded once at library start-up.
// -1 when already started or when the library or one of its functions is
// missing.
int StartPlatformSoundDecoders();
// -1 when not started.
int EndPlatformSoundDecoders();

// The platform chain in its fixed order, each decoder unless its disable
// flag is set, the stream rewound after each refusal. -1 when none accepts.
int OpenPlatformSoundConvert(SoundConvert* convert, int disableFlags);
// Dispatchers by kind. An unknown kind fails the step and the seek and has a
// total of 0.
int StepPlatformSoundConvert(SoundConvert* convert);
int SeekPlatformSoundConvert(SoundConvert* convert, int64_t sample);
int64_t GetPlatformSoundConvertTotalBytes(SoundConvert* convert);
int ClosePlatformSoundConvert(SoundConvert* convert);

// Kind 3: the Audio Compression Manager. Both opens decline while its
// functions are not loaded.
int OpenAcmWaveSoundConvert(SoundConvert* convert);
int OpenAcmMp3SoundConvert(SoundConvert* convert);
int StepAcmSoundConvert(SoundConvert* convert);
int SeekAcmSoundConvert(SoundConvert* convert, int64_t sample);
int64_t GetAcmSoundConvertTotalBytes(SoundConvert* convert);
int CloseAcmSoundConvert(SoundConvert* convert);

// Kind 4: MP3 decoded whole through a DirectShow graph at open.
int DecodeMP3ViaDirectShow(SoundConvert* convert);
int StepDirectShowSoundConvert(SoundConvert* convert);
int SeekDirectShowSoundConvert(SoundConvert* convert, int64_t sample);
int64_t GetDirectShowSoundConvertTotalBytes(SoundConvert* convert);
int CloseDirectShowSoundConvert(SoundConvert* convert);

// Kind 5: the Media Foundation source reader. A failed open whose reader
// still has a read in a stream that its owner closes leaves the stream to
// that read: the kind is then set and the byte stream kept, the stream not
// touched, for CloseSoundConvertAndStream.
int OpenMediaFoundationSoundConvert(SoundConvert* convert);
int StepMediaFoundationSoundConvert(SoundConvert* convert);
int SeekMediaFoundationSoundConvert(SoundConvert* convert, int64_t sample);
int64_t GetMediaFoundationSoundConvertTotalBytes(SoundConvert* convert);
int CloseMediaFoundationSoundConvert(SoundConvert* convert);
// With a read of the byte stream in the conversion's stream, that stream is
// closed through `close` once the read returns, and true is answered;
// otherwise false, and the caller closes it (a read not yet begun in the
// stream never touches it).
bool CloseMediaFoundationStreamAfterRead(SoundConvert* convert, int (*close)(void* stream), void* stream);
