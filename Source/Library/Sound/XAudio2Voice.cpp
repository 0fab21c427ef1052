/*
 * Feeds XAudio2 source voices from play buffers and mirrors mono buffers into stereo. At each
 * processing pass the voice callback submits slices that point straight into the buffer's block,
 * advancing the buffer's frame position and wrapping it when the buffer loops. When a slice ends,
 * the submitted position is copied into the reported one. When the voice's channel count differs
 * from the buffer's, the samples come from the block's work area, which MirrorUnlockedToStereo
 * fills from the data after each unlock.
 */
#include "Sound/XAudio2Voice.h"

#include <algorithm>
#include <cstring>

namespace RuRaz {

// A chunk is a sixtieth of a second of frames: at 44100 Hz it is 735 frames, which is 2940 bytes
// with 16-bit stereo frames of 4 bytes.
void SOUNDBUFFER_CALLBACK::OnVoiceProcessingPassStart(platform::UINT32 bytesRequired) {
  PlayBuffer* const owner = buffer;
  uint32_t position = owner->position;
  const int loop = owner->loop;
  const uint32_t chunk = owner->format.nSamplesPerSec / 60;
  const uint32_t frameBytes = owner->format.wBitsPerSample * owner->voiceChannelCount / 8;
  // Returns early on a zero frame size, because the request is divided by it below, and when there
  // is no block or no voice.
  if (frameBytes == 0 || owner->block == nullptr || owner->sourceVoice == nullptr) return;
  // A mono buffer whose voice is stereo plays from the work area; a block
  // shared with such a buffer still holds its own samples in the data.
  const bool fromWorkArea = owner->voiceChannelCount != owner->format.nChannels;
  if (fromWorkArea && owner->block->workArea == nullptr) return;
  const auto* source = static_cast<const uint8_t*>(fromWorkArea ? owner->block->workArea : owner->block->data);
  const uint32_t count = owner->sampleCount;
  uint32_t submitted = 0;
  while (submitted < bytesRequired) {
    // At the end of the samples, a looping buffer starts again at frame 0 within the same pass; a
    // buffer that does not loop is stopped and nothing more is submitted.
    if (position >= count) {
      if (loop == 0) {
        PlayBufferStop(owner, 0);
        break;
      }
      position = 0;
    }
    uint32_t frames = std::min(chunk, count - position);
    uint32_t bytes = frames * frameBytes;
    // A slice is cut to the whole frames that fit the request: with a 1000-byte request and 4-byte
    // frames, 250 frames are submitted.
    if (bytes > bytesRequired) {
      frames = bytesRequired / frameBytes;
      bytes = frames * frameBytes;
    }
    // Zero frames, from a request smaller than one frame or from a rate below 60 Hz that gives a
    // zero chunk, ends the pass.
    if (frames == 0) break;
    platform::XAUDIO2_BUFFER submission{};
    submission.AudioBytes = bytes;
    submission.pAudioData = source + size_t{position} * frameBytes;
    // The buffer itself is the context that OnBufferEnd receives.
    submission.pContext = owner;
    owner->sourceVoice->SubmitSourceBuffer(&submission, nullptr);
    submitted += bytes;
    position += frames;
  }
  owner->position = position;
}

void SOUNDBUFFER_CALLBACK::OnBufferEnd(void* bufferContext) {
  auto* owner = static_cast<PlayBuffer*>(bufferContext);
  if (owner != nullptr) owner->reportedPosition = owner->position;
}

}  // namespace RuRaz

namespace {

// One mono part, from byte offset `offset` of the data, into the work area.
void MirrorPart(PlayBuffer* buffer, const uint8_t* part, uint32_t bytes) {
  SampleBlock* block = buffer->block;
  const auto* data = static_cast<const uint8_t*>(block->data);
  // A part outside the block's data is ignored, and a part is cut at the end of the data.
  if (part == nullptr || part < data || part >= data + block->size) return;
  const uint32_t offset = static_cast<uint32_t>(part - data);
  bytes = std::min(bytes, block->size - offset);
  auto* work = static_cast<uint8_t*>(block->workArea);
  // Each mono sample is written twice at double its offset: a 16-bit sample at data byte 10 fills
  // work bytes 20 to 23, and an 8-bit one at byte 10 fills bytes 20 and 21.
  if (buffer->format.wBitsPerSample == 16) {
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
      std::memcpy(work + size_t{offset + i} * 2, part + i, 2);
      std::memcpy(work + size_t{offset + i} * 2 + 2, part + i, 2);
    }
  } else if (buffer->format.wBitsPerSample == 8) {
    for (uint32_t i = 0; i < bytes; ++i) {
      work[size_t{offset + i} * 2] = part[i];
      work[size_t{offset + i} * 2 + 1] = part[i];
    }
  }
}

}  // namespace

int MirrorUnlockedToStereo(PlayBuffer* buffer, const void* part1, uint32_t bytes1, const void* part2,
                           uint32_t bytes2) {
  if (buffer->block == nullptr || buffer->block->workArea == nullptr || buffer->format.nChannels != 1) return 0;
  MirrorPart(buffer, static_cast<const uint8_t*>(part1), bytes1);
  MirrorPart(buffer, static_cast<const uint8_t*>(part2), bytes2);
  return 0;
}
