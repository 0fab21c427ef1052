// The beep buffers, the sound system's three tone rings, and the file a
// capture of the output was written to.
#include <cstring>
#include <memory>

#include "Log.h"
#include "Memory.h"
#include "Sound/SoundSystem.h"
#include "Windows/PlatformFile.h"

namespace {

// Mono 16-bit at 44,100 Hz.
constexpr platform::WAVEFORMATEX kBeepFormat{platform::WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
// Each refill writes this many 16-bit samples: 5,512 × 2 = 11,024 bytes per lock.
constexpr uint32_t kBeepRefillSamples = 5512;

// Resets only the cursors and pending changes; the waveform pointer and the buffer record are left
// alone, so callers free or recreate those themselves.
void ClearBeepState(BeepBuffer& beep) {
  beep.writePosition = 0;
  beep.readIndex = 0;
  beep.waveformLength = 0;
  beep.volumeChangePending = 0;
  beep.volumeChangeTime = 0;
  beep.stopPending = 0;
  beep.stopTime = 0;
}

// The next sample of the waveform, silence without one.
int16_t NextBeepSample(BeepBuffer& beep) {
  int16_t sample = 0;
  if (beep.waveform != nullptr && beep.waveformLength != 0) {
    // A read index left past a shorter waveform restarts at its first sample.
    if (beep.readIndex >= beep.waveformLength) beep.readIndex = 0;
    sample = beep.waveform[beep.readIndex];
    beep.readIndex = beep.readIndex + 1 == beep.waveformLength ? 0 : beep.readIndex + 1;
  }
  // The write cursor moves on silence too, so it always matches the number of samples written and
  // wraps at BeepBufferSamples.
  beep.writePosition = beep.writePosition + 1 == BeepBufferSamples ? 0 : beep.writePosition + 1;
  return sample;
}

void FillBeepPart(BeepBuffer& beep, void* part, uint32_t bytes) {
  auto* out = static_cast<unsigned char*>(part);
  // Samples go out low byte first; an odd trailing byte in a part is left unwritten.
  for (uint32_t i = 0; i + 2 <= bytes; i += 2) {
    const auto sample = static_cast<uint16_t>(NextBeepSample(beep));
    out[i] = static_cast<unsigned char>(sample);
    out[i + 1] = static_cast<unsigned char>(sample >> 8);
  }
}

void PutU32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void PutU16(unsigned char* at, uint16_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

}  // namespace

int CreateBeepBuffers() {
  for (BeepBuffer& beep : gSoundSystem.beeps) {
    // A buffer that is already valid counts as a failure; beeps created before it in this loop
    // stay created.
    if (beep.buffer.valid != 0) {
      LogAddUtf16(u"BEEP音用のサウンドバッファの作成に失敗しました\n");
      return -1;
    }
    ClearBeepState(beep);
    // A fresh record (value-initialised, so all zero): nothing of an earlier
    // buffer carries over.
    std::destroy_at(&beep.buffer);
    std::construct_at(&beep.buffer);
    // BeepBufferSamples × 2 bytes: one 16-bit mono sample per slot.
    if (PlayBufferCreate(&beep.buffer, BeepBufferSamples * 2, &kBeepFormat, nullptr, 0) != 0) {
      LogAddUtf16(u"BEEP音用のサウンドバッファの作成に失敗しました\n");
      return -1;
    }
  }
  return 0;
}

int RefillBeepBuffer(int index) {
  if (index < 0 || index >= BeepBufferCount) return -1;
  BeepBuffer& beep = gSoundSystem.beeps[index];
  void* part1 = nullptr;
  void* part2 = nullptr;
  uint32_t bytes1 = 0;
  uint32_t bytes2 = 0;
  // The lock starts at the byte of the write cursor; FillBeepPart advances that cursor, so the
  // next refill continues where this one ended.
  if (PlayBufferLock(&beep.buffer, beep.writePosition * 2, kBeepRefillSamples * 2, &part1, &bytes1, &part2,
                     &bytes2) != 0) {
    LogAddUtf16(u"BEEP音用のサウンドバッファのロックに失敗しました\n");
    return -1;
  }
  if (part1 != nullptr) FillBeepPart(beep, part1, bytes1);
  if (part2 != nullptr) FillBeepPart(beep, part2, bytes2);
  PlayBufferUnlock(&beep.buffer, part1, bytes1, part2, bytes2);
  return 0;
}

int ReleaseBeepBuffers() {
  SoundSystemState& system = gSoundSystem;
  for (BeepBuffer& beep : system.beeps) {
    if (beep.buffer.valid != 0) {
      // A playing buffer is stopped before it is terminated.
      if (beep.buffer.playing != 0) PlayBufferStop(&beep.buffer, 0);
      PlayBufferTerminate(&beep.buffer);
    }
    // The waveform is freed even when its buffer was never created.
    TrackedFree(beep.waveform);
    beep.waveform = nullptr;
    ClearBeepState(beep);
  }
  system.beepActive = 0;
  system.activeBeep = 0;
  return 0;
}

int FinishSoundCaptureFile() {
  SoundSystemState& system = gSoundSystem;
  if (system.capturing == 0) return 0;
  // Stereo 16-bit at 44,100 Hz: 4 bytes a frame.
  const uint32_t dataBytes = system.captureSamples * 4;
  unsigned char header[46];
  std::memcpy(header, "RIFF", 4);
  // The RIFF size is the file length minus 8: the 46-byte header gives 38, plus the data; e.g.
  // 1,000 samples give 4,000 data bytes and 4,038.
  PutU32(header + 4, dataBytes + 38);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  // An 18-byte fmt chunk, with the zero extra-size field written below.
  PutU32(header + 16, 18);
  PutU16(header + 20, platform::WAVE_FORMAT_PCM);
  PutU16(header + 22, 2);
  PutU32(header + 24, 44100);
  // Bytes per second: 44,100 × 4.
  PutU32(header + 28, 176400);
  PutU16(header + 32, 4);
  PutU16(header + 34, 16);
  PutU16(header + 36, 0);
  std::memcpy(header + 38, "data", 4);
  PutU32(header + 42, dataBytes);
  // The header overwrites the file's first 46 bytes; without a file the capture state is still
  // cleared.
  if (system.captureFile != nullptr) {
    WritableFileSeek(system.captureFile, 0, 0, 0);
    WritableFileWrite(system.captureFile, header, sizeof(header), nullptr);
    WritableFileClose(system.captureFile);
  }
  system.captureFile = nullptr;
  system.capturing = 0;
  return 0;
}
