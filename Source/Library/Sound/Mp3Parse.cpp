#include "Sound/Mp3Parse.h"

#include <cstring>

namespace {

// Bitrates in kbit/s by index 1 to 14; index 0 is free format.
constexpr int kBitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 Layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2 and 2.5 Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2 and 2.5 Layers II, III
};

constexpr int kMpeg1Rates[3] = {44100, 48000, 32000};

constexpr int64_t kId3HeaderSize = 10;
constexpr int64_t kTrailingTagSize = 128;

// Byte reads and seeks over the stream through a small window, since the walk
// reads headers a byte at a time. Reads at or past `limit` end the stream.
class ByteReader {
 public:
  ByteReader(const StreamOps* ops, void* stream, int64_t limit) : ops_(ops), stream_(stream), limit_(limit) {}

  void SeekTo(int64_t position) { position_ = position; }
  int64_t Position() const { return position_; }

  // -1 at the end.
  int Next() {
    if (position_ >= limit_) return -1;
    if (position_ < windowStart_ || position_ >= windowStart_ + windowSize_) {
      if (ops_->Seek(stream_, position_, StreamSeekSet) != 0) return -1;
      windowStart_ = position_;
      windowSize_ = static_cast<int64_t>(ops_->Read(window_, 1, sizeof(window_), stream_));
      if (windowSize_ <= 0) {
        windowSize_ = 0;
        return -1;
      }
    }
    return window_[position_++ - windowStart_];
  }

 private:
  const StreamOps* ops_;
  void* stream_;
  int64_t limit_;
  int64_t position_ = 0;
  int64_t windowStart_ = 0;
  int64_t windowSize_ = 0;
  uint8_t window_[4096];
};

// The next header at or after the reader's position, and where it starts.
// False at the end of the stream.
bool FindSync(ByteReader& reader, uint8_t header[4], int64_t* start) {
  for (;;) {
    int byte = reader.Next();
    if (byte < 0) return false;
    if (byte != 0xFF) continue;
    *start = reader.Position() - 1;
    byte = reader.Next();
    if (byte < 0) return false;
    if ((byte & 0xE0) != 0xE0) continue;
    header[0] = 0xFF;
    header[1] = static_cast<uint8_t>(byte);
    for (int i = 2; i < 4; ++i) {
      byte = reader.Next();
      if (byte < 0) return false;
      header[i] = static_cast<uint8_t>(byte);
    }
    return true;
  }
}

// Where the frames may begin: after an ID3v2 tag (and its footer). -1 when
// the tag claims more than the file holds.
int64_t FramesStart(const StreamOps* ops, void* stream, int64_t fileSize) {
  uint8_t tag[kId3HeaderSize];
  ops->Seek(stream, 0, StreamSeekSet);
  if (ops->Read(tag, 1, sizeof(tag), stream) != sizeof(tag) || std::memcmp(tag, "ID3", 3) != 0) return 0;
  int64_t size = 0;
  for (int i = 6; i < 10; ++i) size = (size << 7) | (tag[i] & 0x7F);
  int64_t start = kId3HeaderSize + size;
  if (tag[3] == 4 && (tag[5] & 0x10) != 0) start += kId3HeaderSize;
  return start <= fileSize ? start : -1;
}

bool HasTrailingTag(const StreamOps* ops, void* stream, int64_t fileSize) {
  if (fileSize <= kTrailingTagSize) return false;
  char id[3];
  ops->Seek(stream, fileSize - kTrailingTagSize, StreamSeekSet);
  return ops->Read(id, 1, sizeof(id), stream) == sizeof(id) && std::memcmp(id, "TAG", 3) == 0;
}

enum class PassEnd { Limit, EndOfStream, Failed };

struct Pass {
  bool second;
  int highestRate;  // of the first pass; read by the second
  bool found = false;
  Mp3Layout layout{};
};

// One walk from `start`: every frame of the first pass raises the highest
// rate; in the second pass the first frame at the highest rate is the first
// frame, and every other one must have its rate and channel count.
PassEnd WalkFrames(ByteReader& reader, int64_t start, int64_t limit, Pass* pass) {
  reader.SeekTo(start);
  for (;;) {
    uint8_t bytes[4];
    int64_t frameStart = 0;
    if (!FindSync(reader, bytes, &frameStart)) return PassEnd::EndOfStream;
    Mp3FrameHeader frame;
    // Free-format frames carry no length in their header: not taken here.
    if (ParseMp3FrameHeader(bytes, &frame) != 0 || frame.frameLength == 0 || frame.bitrateKbps == 0) {
      return PassEnd::Failed;
    }
    if (!pass->second) {
      if (frame.sampleRate > pass->highestRate) pass->highestRate = frame.sampleRate;
      if (!pass->found) {
        pass->found = true;
        pass->layout.firstFrame = frameStart;
        pass->layout.first = frame;
      }
    } else if (!pass->found) {
      // Frames at a lower rate ahead of the first mean the rate changes in
      // the file: it is left whole to the next decoder rather than losing them.
      if (frame.sampleRate != pass->highestRate) return PassEnd::Failed;
      pass->found = true;
      pass->layout.firstFrame = frameStart;
      pass->layout.first = frame;
    } else if (frame.sampleRate != pass->layout.first.sampleRate || frame.channels != pass->layout.first.channels) {
      return PassEnd::Failed;
    }
    pass->layout.totalSamples += frame.samplesPerFrame;
    const int64_t frameEnd = frameStart + frame.frameLength;
    pass->layout.dataEnd = frameEnd;
    if (frameEnd >= limit) {
      pass->layout.dataEnd = limit;
      return PassEnd::Limit;
    }
    reader.SeekTo(frameEnd);
  }
}

}  // namespace

int ParseMp3FrameHeader(const uint8_t bytes[4], Mp3FrameHeader* header) {
  if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return -1;
  const int version = (bytes[1] >> 3) & 3;
  const int layerBits = (bytes[1] >> 1) & 3;
  const int bitrateIndex = bytes[2] >> 4;
  const int rateIndex = (bytes[2] >> 2) & 3;
  if (version == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3) return -1;

  Mp3FrameHeader frame{};
  frame.version = version;
  frame.layer = 4 - layerBits;
  frame.padding = (bytes[2] >> 1) & 1;
  frame.channels = ((bytes[3] >> 6) & 3) == 3 ? 1 : 2;
  const bool mpeg1 = version == Mp3VersionMpeg1;
  const int table = mpeg1 ? frame.layer - 1 : (frame.layer == 1 ? 3 : 4);
  frame.bitrateKbps = kBitrates[table][bitrateIndex];
  const int divisor = version == Mp3VersionMpeg1 ? 1 : version == Mp3VersionMpeg2 ? 2 : 4;
  frame.sampleRate = kMpeg1Rates[rateIndex] / divisor;
  const int rate = frame.sampleRate;
  switch (frame.layer) {
    case 1:
      frame.samplesPerFrame = 384;
      frame.frameLength = (12000 * frame.bitrateKbps / rate + frame.padding) * 4;
      break;
    case 2:
      frame.samplesPerFrame = 1152;
      frame.frameLength = 144000 * frame.bitrateKbps / rate + frame.padding;
      break;
    default:
      frame.samplesPerFrame = mpeg1 ? 1152 : 576;
      frame.frameLength = (mpeg1 ? 144000 : 72000) * frame.bitrateKbps / rate + frame.padding;
      break;
  }
  *header = frame;
  return 0;
}

int FindMp3Frames(const StreamOps* ops, void* stream, Mp3Layout* layout) {
  if (ops->Seek(stream, 0, StreamSeekEnd) != 0) return -1;
  const int64_t fileSize = ops->Tell(stream);
  ops->Seek(stream, 0, StreamSeekSet);
  if (fileSize <= 0) return -1;
  const int64_t start = FramesStart(ops, stream, fileSize);
  if (start < 0) return -1;
  const int64_t limit = fileSize - (HasTrailingTag(ops, stream, fileSize) ? kTrailingTagSize : 0);

  ByteReader reader(ops, stream, limit);
  Pass first{false, 0};
  PassEnd end = WalkFrames(reader, start, limit, &first);
  Pass chosen = first;
  if (end == PassEnd::Limit) {
    Pass second{true, first.highestRate};
    end = WalkFrames(reader, start, limit, &second);
    chosen = second;
  }
  if (end == PassEnd::Failed || !chosen.found) return -1;
  *layout = chosen.layout;
  ops->Seek(stream, layout->firstFrame, StreamSeekSet);
  return 0;
}

void BuildMpegLayer3Format(const Mp3FrameHeader& frame, platform::MPEGLAYER3WAVEFORMAT* format) {
  std::memset(format, 0, sizeof(*format));
  format->wfx.wFormatTag = platform::WAVE_FORMAT_MPEGLAYER3;
  format->wfx.nChannels = static_cast<platform::WORD>(frame.channels);
  format->wfx.nSamplesPerSec = static_cast<platform::DWORD>(frame.sampleRate);
  format->wfx.nAvgBytesPerSec = static_cast<platform::DWORD>(frame.bitrateKbps * 1000 / 8);
  format->wfx.nBlockAlign = 1;
  format->wfx.wBitsPerSample = 0;
  format->wfx.cbSize = sizeof(platform::MPEGLAYER3WAVEFORMAT) - sizeof(platform::WAVEFORMATEX);
  format->wID = platform::MPEGLAYER3_ID_MPEG;
  format->fdwFlags = static_cast<platform::DWORD>(frame.padding);
  format->nBlockSize = static_cast<platform::WORD>(frame.frameLength);
  format->nFramesPerBlock = 1;
  format->nCodecDelay = 700;
}
