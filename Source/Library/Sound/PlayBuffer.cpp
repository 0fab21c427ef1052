// The platform-independent halves of the play buffers: the library-mixing
// branch of every operation, the level maps and the library's 3D step.
#include "Sound/PlayBuffer.h"

#include <algorithm>
#include <cmath>

#include "Sound/Mixer.h"
#include "Sound/SoundOutput.h"

// The one listener that Run3DStep measures every library-mixed 3D buffer against.
Sound3DListener gSound3DListener;

namespace {

// Levels are in hundredths of a decibel, so this is -100 dB, the floor that every level map here
// clamps to.
constexpr int kSilence = -10000;

// What the mixer can read: 8, 16 or 24-bit integer samples, a frame that holds
// every channel it reads, and a rate to step by.
bool MixerReadable(const platform::WAVEFORMATEX& format) {
  const int bits = format.wBitsPerSample;
  if (format.wFormatTag == platform::WAVE_FORMAT_IEEE_FLOAT) return false;
  if (bits != 8 && bits != 16 && bits != 24) return false;
  if (format.nChannels == 0 || format.nSamplesPerSec == 0) return false;
  // Only the first two channels are read. For example, 16-bit stereo needs nBlockAlign of at least
  // 4, and 6-channel 24-bit with nBlockAlign 18 passes because 18 >= 6.
  const int readChannels = format.nChannels >= 2 ? 2 : 1;
  return format.nBlockAlign >= readChannels * (bits / 8);
}

bool FrequencyOverridden(const PlayBuffer* buffer) {
  // False for -1 and for a rate equal to the format's: a frequency of 44100 on a 44100 Hz format
  // does not count as overridden.
  return buffer->frequency > 0 && static_cast<uint32_t>(buffer->frequency) != buffer->format.nSamplesPerSec;
}

void SetVector(float* to, float x, float y, float z) {
  to[0] = x;
  to[1] = y;
  to[2] = z;
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A gain as a level in hundredths of a decibel; no gain is silence.
int GainToLevel(double gain) {
  // Written as a negation so that NaN also maps to silence.
  if (!(gain > 0.0)) return kSilence;
  // For example, a gain of 0.5 gives about -602. Gains above 1 clamp to 0, and tiny ones clamp to
  // -10000.
  const double level = 100.0 * 20.0 * std::log10(gain);
  return static_cast<int>(std::clamp(level, double{kSilence}, 0.0));
}

bool IsPlayingNow(PlayBuffer* buffer) {
  // Under library mixing the atomic flag is the truth, because the mixer clears it at a buffer's
  // end. Otherwise the platform is asked.
  if (IsLibraryMixing() != 0) return buffer->playing.load(std::memory_order_acquire) != 0;
  return PlayBufferIsPlayingWin(buffer) == 1;
}

// The library's 3D step: distance, the listener's cone and the side the
// sound comes from become the buffer's 3D volume factor and 3D pan.
void Run3DStep(PlayBuffer* buffer) {
  const Sound3DListener& listener = gSound3DListener;
  float r[3];
  for (int i = 0; i < 3; ++i) r[i] = buffer->position3D[i] - listener.position[i];
  // The floor keeps the division below finite when the sound sits exactly on the listener.
  const float distance = std::max(std::sqrt(Dot(r, r)), 1e-13f);
  float n[3];
  for (int i = 0; i < 3; ++i) n[i] = r[i] / distance;
  const float radius = buffer->radius3D;
  // Linear falloff to 0 at the radius. For example, radius 10 and distance 4 give 0.6. A radius of
  // 0 always gives 0, since distance is never 0.
  const float distanceGain = distance <= radius ? 1.0f - distance / radius : 0.0f;
  // Doubled, so that it compares against the cone's full width rather than its half-angle.
  const float angle = 2.0f * std::acos(std::clamp(Dot(n, listener.front), -1.0f, 1.0f));
  float coneVolume;
  // A cone whose outer angle does not exceed its inner one uses the inner volume everywhere, which
  // also avoids a zero divisor below.
  if (angle < listener.coneInnerAngle || listener.coneOuterAngle <= listener.coneInnerAngle) {
    coneVolume = listener.coneInnerVolume;
  } else if (angle > listener.coneOuterAngle) {
    coneVolume = listener.coneOuterVolume;
  } else {
    // For example, inner 60, outer 120 and angle 90 give t = 0.5, halfway between the two volumes.
    const float t = (angle - listener.coneInnerAngle) / (listener.coneOuterAngle - listener.coneInnerAngle);
    coneVolume = listener.coneInnerVolume + (listener.coneOuterVolume - listener.coneInnerVolume) * t;
  }
  buffer->volume3DFactor = coneVolume * distanceGain;
  // The side comes from projecting onto the listener's right vector. The ±0.8 clamp means
  // PlayBufferChannelLevels never scales a side below 0.2 of its gain.
  buffer->pan3D = std::clamp(Dot(n, listener.right), -0.8f, 0.8f);
  // Turns the new 3D factor and pan into the mixer's volume and pan factors.
  PlayBufferRefreshVolume(buffer);
}

template <typename Store>
int Set3DValue(PlayBuffer* buffer, bool unchanged, Store store) {
  // A non-3D buffer fails even when the value is unchanged.
  if (buffer->is3D == 0) return -1;
  // An unchanged value neither stores nor marks changed3D, so it triggers no refresh.
  if (unchanged) return 0;
  store();
  buffer->changed3D = 1;
  // Pushed at once only while valid and playing. Otherwise changed3D waits for a later
  // PlayBufferRefresh3D.
  if (buffer->valid != 0 && IsPlayingNow(buffer)) PlayBufferRefresh3D(buffer, 0);
  return 0;
}

bool SameVector(const float* stored, const float* given) {
  for (int i = 0; i < 3; ++i) {
    // Tolerance of 0.001 per component. The negated test makes a NaN component count as a change.
    if (!(std::fabs(given[i] - stored[i]) < 0.001f)) return false;
  }
  return true;
}

// Takes the buffer out of the MixList when it is there and clears its playing
// flag, under the mixing lock; true when the flag was set. The platform's
// stop runs after the lock is let go, so no platform lock nests inside it.
bool LeaveMixList(PlayBuffer* buffer) {
  CsHold hold(MixListLock(), __FILE__, __LINE__);
  if (buffer->inMixList != 0) {
    ChainNodeUnlink(&buffer->mixNode);
    buffer->inMixList = 0;
  }
  // Read and cleared in one step, so only one of two racing callers sees 1 and runs the platform
  // stop.
  return buffer->playing.exchange(0, std::memory_order_acq_rel) == 1;
}

}  // namespace

float SoundVolumeToFactor(int volume) {
  if (volume <= kSilence) return 0.0f;
  // 10^(level/2000), since levels are hundredths of a decibel: -2000 gives 0.1 and -600 about 0.5.
  // Positive levels give gains above 1.
  return static_cast<float>(std::pow(10.0, volume / 2000.0));
}

float SoundPanToFactor(int pan) {
  if (pan <= -10000) return -1.0f;
  if (pan >= 10000) return 1.0f;
  if (pan == 0) return 0.0f;
  // For example, pan 2000 gives 1 - 0.1 = 0.9, and pan -600 gives about -0.5.
  const float side = static_cast<float>(1.0 - std::pow(10.0, -std::abs(pan) / 2000.0));
  return pan < 0 ? -side : side;
}

SoundVolumePan MapChannelLevelsToVolumePan(int levelLeft, int levelRight, int pan) {
  const int left = std::clamp(levelLeft, kSilence, 0);
  const int right = std::clamp(levelRight, kSilence, 0);
  pan = std::clamp(pan, -10000, 10000);
  // The pan attenuates the opposite side linearly. For example, pan 5000 gives leftSide 5000 and
  // rightSide 10000.
  const int leftSide = pan < 0 ? 10000 : 10000 - pan;
  const int rightSide = pan < 0 ? 10000 + pan : 10000;
  // Levels are shifted into 0 ... 10000 and then scaled by their side. For example, left -2000
  // becomes 8000, or 4000 at leftSide 5000.
  const int a = (left + 10000) * leftSide / 10000;
  const int b = (right + 10000) * rightSide / 10000;
  // The louder side sets the volume, and the ratio sets the pan. With a = 8000 and b = 4000:
  // volume -2000, pan -10000 + 5000 = -5000. Here a > b, so a is never 0.
  if (a > b) return {a - 10000, -10000 - static_cast<int>((-10000.0f / a) * b)};
  if (a < b) return {b - 10000, 10000 - static_cast<int>((10000.0f / b) * a)};
  // Equal sides, including both silent (0 and 0), give a centred pan without dividing.
  return {a - 10000, 0};
}

void PlayBufferChannelLevels(const PlayBuffer* buffer, int* left, int* right) {
  if (buffer->is3D == 0) {
    *left = *right = buffer->volume[0];
    return;
  }
  double gainLeft = std::pow(10.0, buffer->volume[0] / 2000.0);
  double gainRight = std::pow(10.0, buffer->volume[1] / 2000.0);
  const float pan = buffer->pan3D;
  // A negative pan scales the left gain by 1 + pan, and a positive one scales the right gain by 1
  // - pan. For example, pan 0.5 halves the right gain.
  if (pan < 0) gainLeft *= 1 + pan;
  if (pan > 0) gainRight *= 1 - pan;
  *left = GainToLevel(buffer->volume3DFactor * gainLeft);
  *right = GainToLevel(buffer->volume3DFactor * gainRight);
}

int PlayBufferCreate(PlayBuffer* buffer, uint32_t byteSize, const platform::WAVEFORMATEX* format,
                     const PlayBuffer* source, int is3D) {
  // A valid buffer must be terminated before it is created again.
  if (buffer->valid != 0) return -1;
  const bool library = IsLibraryMixing() != 0;
  if (source != nullptr) {
    // Under library mixing a duplicate needs the source's sample block to share.
    if (source->valid == 0 || (library && source->block == nullptr)) return -1;
  } else if (format == nullptr || format->nBlockAlign == 0 || (library && !MixerReadable(*format))) {
    return -1;
  }
  // Pointers are cleared before any platform call, so the failure paths below see only what this
  // call made.
  buffer->block = nullptr;
  buffer->directSoundBuffer = nullptr;
  buffer->sourceVoice = nullptr;
  buffer->voiceCallback = nullptr;
  buffer->submixVoice = nullptr;
  buffer->reverbEffect = nullptr;
  buffer->reverbOffState = 0;
  buffer->reverbOffTime = 0;
  buffer->is3D = is3D;

  if (library) {
    if (source != nullptr) {
      // The duplicate holds the same block as the source rather than a copy. It is retained, and
      // then released in PlayBufferTerminate.
      RetainSampleBlock(source->block);
      buffer->block = source->block;
    } else {
      buffer->block = AllocSampleBlock(byteSize, 0);
    }
    if (buffer->block == nullptr) return -1;
  } else if (PlayBufferCreateWin(buffer, byteSize, format, source, is3D) != 0) {
    ReleaseSampleBlock(buffer->block);
    buffer->block = nullptr;
    return -1;
  }

  // Playback state starts fresh for new and duplicated buffers alike, so a duplicate starts at
  // frame 0, stopped.
  buffer->playing = 0;
  buffer->reportedPosition = 0;
  buffer->position = 0;
  buffer->finePosition = 0.0;
  buffer->resampling = 0;
  buffer->loop = 0;
  buffer->panFactor = 0.0f;
  buffer->volumeFactor = 1.0f;
  buffer->startRecorded = 0;
  buffer->startSample = 0;
  buffer->frequencySet = 0;
  buffer->inMixList = 0;
  buffer->mixNode = ChainNode{};

  // A duplicate inherits the source's pan, volumes, frequency, sample count and format.
  if (source != nullptr) {
    buffer->pan = source->pan;
    std::copy(std::begin(source->volume), std::end(source->volume), buffer->volume);
    buffer->frequency = source->frequency;
    buffer->sampleCount = source->sampleCount;
    buffer->format = source->format;
  } else {
    buffer->pan = 0;
    std::fill(std::begin(buffer->volume), std::end(buffer->volume), 0);
    buffer->frequency = -1;
    // Truncates: 1000 or 1003 bytes with nBlockAlign 4 both give 250 frames.
    buffer->sampleCount = byteSize / format->nBlockAlign;
    buffer->format = *format;
  }

  if (is3D != 0) {
    // Set so that the first PlayBufferRefresh3D pushes the values.
    buffer->changed3D = 1;
    // A failed 3D half undoes the platform buffer and the block, and leaves valid at 0.
    if (!library && PlayBufferCreate3DWin(buffer, source, is3D) != 0) {
      PlayBufferTerminateWin(buffer);
      ReleaseSampleBlock(buffer->block);
      buffer->block = nullptr;
      return -1;
    }
    // Cone and radii are copied only from a source. A new buffer sets just the four vectors and
    // keeps whatever cone3D and radii the record already held.
    if (source != nullptr) {
      std::copy_n(source->position3D, 3, buffer->position3D);
      std::copy_n(source->front3D, 3, buffer->front3D);
      std::copy_n(source->top3D, 3, buffer->top3D);
      std::copy_n(source->velocity3D, 3, buffer->velocity3D);
      std::copy_n(source->cone3D, 4, buffer->cone3D);
      buffer->radius3D = source->radius3D;
      buffer->innerRadius3D = source->innerRadius3D;
    } else {
      SetVector(buffer->position3D, 0, 0, 0);
      // The default orientation faces +z with +y up.
      SetVector(buffer->front3D, 0, 0, 1);
      SetVector(buffer->top3D, 0, 1, 0);
      SetVector(buffer->velocity3D, 0, 0, 0);
    }
  }
  // Set last, so every failure return leaves the record invalid.
  buffer->valid = 1;
  return 0;
}

int PlayBufferDuplicate(PlayBuffer* destination, const PlayBuffer* source, int is3D) {
  if (source->valid == 0) return -1;
  return PlayBufferCreate(destination, 0, nullptr, source, is3D);
}

int PlayBufferTerminate(PlayBuffer* buffer) {
  if (buffer->valid == 0) return -1;
  // Decided under the mixing lock: the mixer may be ending this buffer and
  // unlinking its node right now, and the record's memory must outlive that.
  const bool wasPlaying = LeaveMixList(buffer);
  // The mixer needs nothing beyond the unlink. The platform stop runs only for a buffer that was
  // playing.
  if (wasPlaying && IsLibraryMixing() == 0) PlayBufferStopWin(buffer, 0);
  // Library mixing made no platform objects: nothing to end there.
  PlayBufferTerminateWin(buffer);
  ReleaseSampleBlock(buffer->block);
  buffer->block = nullptr;
  buffer->valid = 0;
  return 0;
}

int PlayBufferPlay(PlayBuffer* buffer, int loop) {
  if (buffer->valid == 0) return -1;
  // Off library mixing, loop is stored without the lock and the platform plays.
  if (IsLibraryMixing() == 0) {
    buffer->loop = loop;
    return PlayBufferPlayWin(buffer, loop);
  }
  CsHold hold(MixListLock(), __FILE__, __LINE__);
  buffer->loop = loop;
  // A buffer already in the MixList only resumes: its recorded start stays as it was.
  if (buffer->inMixList == 0) {
    ChainNodeInsert(&gMixList.head, &buffer->mixNode, buffer);
    buffer->inMixList = 1;
    // The output frames mixed so far, in this buffer's frames.
    const uint32_t outputRate = gMixOutputFormat.samplesPerSec;
    // The 128-bit product keeps the rate times the frame total from overflowing. For example, a
    // 44100 Hz buffer, a 48000 Hz output and 96000 mixed frames give 88200.
    const int64_t mixed =
        outputRate != 0
            ? static_cast<int64_t>(static_cast<unsigned __int128>(buffer->format.nSamplesPerSec) *
                                   gMixedFrameTotal / outputRate)
            : 0;
    // Backdated by the current position: at position 1000 the start is 87200, the moment frame 0
    // would have played.
    buffer->startSample = mixed - buffer->position;
    buffer->startRecorded = 1;
  }
  // Released after the insert, so that readers using acquire see a listed buffer.
  buffer->playing.store(1, std::memory_order_release);
  return 0;
}

int PlayBufferStop(PlayBuffer* buffer, int reverbOff) {
  if (buffer->valid == 0) return -1;
  // The unlink and the flag clear happen in both modes. Under library mixing that is the whole
  // stop.
  LeaveMixList(buffer);
  if (IsLibraryMixing() != 0) return 0;
  return PlayBufferStopWin(buffer, reverbOff);
}

int PlayBufferIsPlaying(PlayBuffer* buffer) {
  if (buffer->valid == 0) return -1;
  if (IsLibraryMixing() != 0) return IsPlayingNow(buffer) ? 1 : 0;
  return PlayBufferIsPlayingWin(buffer);
}

int PlayBufferLock(PlayBuffer* buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                   void** part2, uint32_t* bytes2) {
  if (buffer->valid == 0) return -1;
  // Computed in 64 bits so that count times nBlockAlign cannot wrap.
  const uint64_t total = uint64_t{buffer->sampleCount} * buffer->format.nBlockAlign;
  // offset must lie inside the buffer, and bytes may be at most the whole buffer.
  if (offset >= total || bytes > total) return -1;
  if (IsLibraryMixing() == 0) return PlayBufferLockWin(buffer, offset, bytes, part1, bytes1, part2, bytes2);
  return PlayBufferLockSamples(buffer, offset, bytes, part1, bytes1, part2, bytes2);
}

int PlayBufferLockSamples(PlayBuffer* buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                          void** part2, uint32_t* bytes2) {
  const uint64_t total = uint64_t{buffer->sampleCount} * buffer->format.nBlockAlign;
  // Expects the ranges that PlayBufferLock checks.
  auto* data = static_cast<uint8_t*>(buffer->block->data);
  // Counted in bytes, so a split never reaches past the last whole frame.
  const uint32_t toEnd = static_cast<uint32_t>(total - offset);
  *part1 = data + offset;
  // A wrap. With total 1000, offset 800 and bytes 300, part1 is 200 bytes at 800 and part2 is 100
  // bytes from the start.
  if (bytes > toEnd) {
    *bytes1 = toEnd;
    *part2 = data;
    *bytes2 = bytes - toEnd;
  } else {
    *bytes1 = bytes;
    *part2 = nullptr;
    *bytes2 = 0;
  }
  return 0;
}

int PlayBufferUnlock(PlayBuffer* buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
  if (buffer->valid == 0) return -1;
  // Library mixing writes straight into the block, so there is nothing to unlock.
  if (IsLibraryMixing() != 0) return 0;
  return PlayBufferUnlockWin(buffer, part1, bytes1, part2, bytes2);
}

int PlayBufferGetPosition(PlayBuffer* buffer, uint32_t* playPosition, uint32_t* writePosition) {
  if (buffer->valid == 0) return -1;
  if (IsLibraryMixing() == 0) return PlayBufferGetPositionWin(buffer, playPosition, writePosition);
  const uint32_t blockAlign = buffer->format.nBlockAlign;
  uint32_t reportedFrames;
  bool playing;
  {
    // The mixer moves the position, and ends the buffer, on its own thread.
    CsHold hold(MixListLock(), __FILE__, __LINE__);
    // Both are read under one hold, so the position and the flag match.
    reportedFrames = buffer->reportedPosition;
    playing = buffer->playing.load(std::memory_order_relaxed) != 0;
  }
  // Frames become bytes. The write position is always this reported position.
  const uint32_t reported = reportedFrames * blockAlign;
  if (writePosition != nullptr) *writePosition = reported;
  if (playPosition == nullptr) return 0;
  *playPosition = reported;
  uint64_t devicePosition = 0;
  uint64_t deviceFrequency = 0;
  // Any of these keeps the reported position: stopped, no start recorded, a frequency ever set, or
  // no usable device clock.
  if (!playing || buffer->startRecorded == 0 || buffer->frequencySet != 0 ||
      FrequencyOverridden(buffer) || GetOutputClockWin(&devicePosition, &deviceFrequency) != 0 ||
      deviceFrequency == 0) {
    return 0;
  }
  // The device clock says where the device is; the start says where frame 0 played.
  const double played = std::trunc(double(buffer->format.nSamplesPerSec) * double(devicePosition) /
                                   double(deviceFrequency));
  // Saturates before the cast, since a double near 2^63 would not convert.
  const int64_t now = played >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(played);
  const uint64_t count = buffer->sampleCount;
  // Before the recorded start nothing has played yet.
  if (now < buffer->startSample) {
    *playPosition = 0;
    return 0;
  }
  const uint64_t elapsed = static_cast<uint64_t>(now - buffer->startSample);
  uint64_t frame;
  // Looping wraps and otherwise pins at the end. With count 1000 and elapsed 2500, looping gives
  // 500 and a one-shot gives 1000.
  if (elapsed < count) {
    frame = elapsed;
  } else if (buffer->loop != 0) {
    frame = elapsed % count;
  } else {
    frame = count;
  }
  *playPosition = static_cast<uint32_t>(frame * blockAlign);
  return 0;
}

int PlayBufferSetPosition(PlayBuffer* buffer, uint32_t bytes) {
  if (buffer->valid == 0) return -1;
  // Bytes round down to a frame, and that frame must lie inside the buffer.
  const uint32_t frame = bytes / buffer->format.nBlockAlign;
  if (frame >= buffer->sampleCount) return -1;
  if (IsLibraryMixing() == 0) return PlayBufferSetPositionWin(buffer, bytes);
  CsHold hold(MixListLock(), __FILE__, __LINE__);
  buffer->position = frame;
  buffer->reportedPosition = frame;
  // All three positions move together, so the mixer and the report agree.
  buffer->finePosition = frame;
  // An active override keeps resampling from the new whole frame.
  if (!FrequencyOverridden(buffer)) buffer->resampling = 0;
  // GetPosition then uses the reported position until PlayBufferPlay records a start, which it
  // does only when it inserts the buffer into the MixList.
  buffer->startRecorded = 0;
  return 0;
}

int PlayBufferGetFrequency(PlayBuffer* buffer, int* frequency) {
  if (buffer->valid == 0) return -1;
  if (IsLibraryMixing() == 0) return PlayBufferGetFrequencyWin(buffer, frequency);
  *frequency = buffer->frequency > 0 ? buffer->frequency : static_cast<int>(buffer->format.nSamplesPerSec);
  return 0;
}

int PlayBufferSetFrequency(PlayBuffer* buffer, int frequency) {
  if (buffer->valid == 0) return -1;
  // 0, and -1 or any rate below, mean the format's own rate.
  buffer->frequency = frequency > 0 ? frequency : -1;
  // Only PlayBufferCreate clears this, so the device clock stays unused for position from now on.
  buffer->frequencySet = 1;
  if (IsLibraryMixing() == 0) return PlayBufferSetFrequencyWin(buffer, frequency > 0 ? frequency : 0);
  CsHold hold(MixListLock(), __FILE__, __LINE__);
  // Resampling begins from the current whole frame.
  if (FrequencyOverridden(buffer)) {
    buffer->resampling = 1;
    buffer->finePosition = buffer->position;
  } else if (std::fabs(buffer->finePosition - buffer->position) < 0.0001) {
    buffer->resampling = 0;
  }
  return 0;
}

int PlayBufferGetPan(PlayBuffer* buffer, int* pan) {
  if (buffer->valid == 0) return -1;
  if (pan != nullptr) *pan = buffer->pan;
  return 0;
}

int PlayBufferSetPan(PlayBuffer* buffer, int pan) {
  if (buffer->valid == 0) return -1;
  // The pan is clamped on store. Volumes are stored as given.
  buffer->pan = std::clamp(pan, -10000, 10000);
  return PlayBufferRefreshVolume(buffer);
}

int PlayBufferGetVolume(PlayBuffer* buffer, int channel, int* volume) {
  // Channels 0 ... 7, one per entry of volume.
  if (buffer->valid == 0 || channel < 0 || channel > 7) return -1;
  if (volume != nullptr) *volume = buffer->volume[channel];
  return 0;
}

int PlayBufferSetVolume(PlayBuffer* buffer, int channel, int volume) {
  if (buffer->valid == 0 || channel < 0 || channel > 7) return -1;
  buffer->volume[channel] = volume;
  return PlayBufferRefreshVolume(buffer);
}

int PlayBufferSetVolumeAll(PlayBuffer* buffer, int volume) {
  if (buffer->valid == 0) return -1;
  std::fill(std::begin(buffer->volume), std::end(buffer->volume), volume);
  return PlayBufferRefreshVolume(buffer);
}

int PlayBufferRefreshVolume(PlayBuffer* buffer) {
  if (buffer->valid == 0) return -1;
  if (IsLibraryMixing() == 0) return PlayBufferRefreshVolumeWin(buffer);
  // Non-3D buffers take channel 0's level and the pan directly.
  if (buffer->is3D == 0) {
    buffer->volumeFactor = SoundVolumeToFactor(buffer->volume[0]);
    buffer->panFactor = SoundPanToFactor(buffer->pan);
    return 0;
  }
  int left;
  int right;
  // 3D buffers fold the 3D step's factor and pan into two levels, then into one volume and pan.
  PlayBufferChannelLevels(buffer, &left, &right);
  const SoundVolumePan mapped = MapChannelLevelsToVolumePan(left, right, buffer->pan);
  buffer->volumeFactor = SoundVolumeToFactor(mapped.volume);
  buffer->panFactor = SoundPanToFactor(mapped.pan);
  return 0;
}

int PlayBufferSet3DPosition(PlayBuffer* buffer, const float position[3]) {
  // The lambda runs only when the position changed. It keeps the record and the platform emitter's
  // copy alike.
  return Set3DValue(buffer, SameVector(buffer->position3D, position),
                    [&] {
                      std::copy_n(position, 3, buffer->position3D);
                      PlayBufferSet3DPositionWin(buffer, position);
                    });
}

int PlayBufferSet3DVelocity(PlayBuffer* buffer, const float velocity[3]) {
  return Set3DValue(buffer, SameVector(buffer->velocity3D, velocity),
                    [&] {
                      std::copy_n(velocity, 3, buffer->velocity3D);
                      PlayBufferSet3DVelocityWin(buffer, velocity);
                    });
}

int PlayBufferSet3DRadius(PlayBuffer* buffer, float radius) {
  // The radius uses the same 0.001 tolerance as the vectors.
  return Set3DValue(buffer, std::fabs(radius - buffer->radius3D) < 0.001f, [&] {
    buffer->radius3D = radius;
    PlayBufferSet3DRadiusWin(buffer, radius);
  });
}

int PlayBufferRefresh3D(PlayBuffer* buffer, int force) {
  if (buffer->is3D == 0 || buffer->valid == 0) return -1;
  // An unforced refresh with nothing changed does nothing and succeeds.
  if (force == 0 && buffer->changed3D == 0) return 0;
  // XAudio2 places the sound itself; every other back end takes the library's step.
  if (IsLibraryMixing() != 0 || PlayBufferRefresh3DWin(buffer) != 0) Run3DStep(buffer);
  // Cleared whichever step ran.
  buffer->changed3D = 0;
  return 0;
}
