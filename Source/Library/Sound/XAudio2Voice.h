// Feeding an XAudio2 source voice from its play buffer: the voice callback
// submits the buffer's own samples in chunks of a sixtieth of a second, and
// a mono buffer is mirrored into its stereo work area when unlocked.
#pragma once

#include <cstdint>

#include "Sound/PlayBuffer.h"
#include "platform/audio/XAudio2.h"

namespace RuRaz {

using D_IXAudio2VoiceCallback = platform::IXAudio2VoiceCallback;

struct SOUNDBUFFER_CALLBACK final : D_IXAudio2VoiceCallback {
  explicit SOUNDBUFFER_CALLBACK(PlayBuffer* owner) : buffer(owner) {}
  virtual ~SOUNDBUFFER_CALLBACK() = default;

  // Submits chunks until the bytes the voice asked for are queued; a buffer
  // that does not loop is stopped once its last frame was submitted.
  void OnVoiceProcessingPassStart(platform::UINT32 bytesRequired) override;
  void OnVoiceProcessingPassEnd() override {}
  void OnStreamEnd() override {}
  void OnBufferStart(void* /*bufferContext*/) override {}
  // The reported position catches up with what was submitted.
  void OnBufferEnd(void* bufferContext) override;
  void OnLoopEnd(void* /*bufferContext*/) override {}
  void OnVoiceError(void* /*bufferContext*/, platform::HRESULT /*error*/) override {}

  PlayBuffer* buffer;
};

}  // namespace RuRaz

// Copies the unlocked parts of a mono 8- or 16-bit buffer into its work area
// as stereo frames with equal channels; other sample widths leave the work
// area silent. Nothing happens for a buffer without a work area. 0.
int MirrorUnlockedToStereo(PlayBuffer* buffer, const void* part1, uint32_t bytes1, const void* part2,
                           uint32_t bytes2);
