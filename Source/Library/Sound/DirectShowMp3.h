// Decoder kind 4 of sound conversion: an MPEG audio file decoded whole at
// open by a DirectShow graph run without a clock (memory source, the
// platform's decoders, a sample grabber collecting PCM, a null renderer);
// the steps then copy from the collected PCM. The open and the other
// operations are declared in Sound/PlatformSoundDecoders.h.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"

namespace platform {
class IBaseFilter;
class IMediaSample;
class IPin;
}  // namespace platform

struct DirectShowDecoderArea {
  unsigned char* pcm;  // all decoded PCM; null once growing it failed
  int64_t pcmCapacity;
  int64_t pcmSize;
  int64_t pcmReadPosition;  // the next byte to hand out
};

// The grabber's callback: appends the sample's bytes to the record's PCM,
// growing the buffer in 1 MiB steps. Always 0.
platform::HRESULT CollectGrabbedSamples(platform::IMediaSample* sample, int64_t startTime, int64_t endTime,
                                        platform::BOOL typeChanged, void* convert);

// The filter's first pin of the direction (0 input, 1 output), with a
// reference the caller releases; null when it has none. Every other pin and
// the enumerator are released.
platform::IPin* FindFilterPinByDirection(platform::IBaseFilter* filter, int direction);
