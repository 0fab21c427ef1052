// MPEG audio frame headers and the walk over an MP3 file's frames: where the
// frames begin and end, how many samples they hold, and the format block the
// Audio Compression Manager is given for them.
#pragma once

#include <cstdint>

#include "FileAccess.h"
#include "platform/audio/Acm.h"

// Version numbers as the header stores them.
constexpr int Mp3VersionMpeg25 = 0;
constexpr int Mp3VersionMpeg2 = 2;
constexpr int Mp3VersionMpeg1 = 3;

struct Mp3FrameHeader {
  int version;      // Mp3Version*
  int layer;        // 1, 2 or 3
  int bitrateKbps;  // 0 for a free-format frame
  int sampleRate;
  int padding;      // 0 or 1
  int channels;     // 1 for the single-channel mode, else 2
  int samplesPerFrame;
  int frameLength;  // bytes, header included; 0 or 4 at most for a free-format frame
};

// -1 for a header without sync or with a reserved version, layer, bitrate or
// rate. A free-format header (bitrate index 0) parses with bitrate 0.
int ParseMp3FrameHeader(const uint8_t bytes[4], Mp3FrameHeader* header);

// The frames of a file, found by the walk: from the first frame to the end
// of the last, without a leading ID3v2 tag or a trailing "TAG" block.
struct Mp3Layout {
  int64_t firstFrame;  // stream position
  int64_t dataEnd;
  int64_t totalSamples;  // per channel, from the first frame on
  Mp3FrameHeader first;
};

// Walks the stream's frames twice and leaves the stream at the first frame.
// -1 when no frame is found, a header is refused, a frame is empty or free
// format, or the frames change rate or channels.
int FindMp3Frames(const StreamOps* ops, void* stream, Mp3Layout* layout);

// The MPEG Layer-3 format block of a frame (the whole block zeroed first).
void BuildMpegLayer3Format(const Mp3FrameHeader& frame, platform::MPEGLAYER3WAVEFORMAT* format);
