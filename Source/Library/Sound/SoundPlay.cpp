// Playing and controlling sound handles: buffers taken in turn, stop modes,
// the two volume curves, pan, frequency, positions and times, loop points.
#include "Sound/SoundPlay.h"

#include <algorithm>
#include <climits>

#include "Base.h"
#include "Log.h"
#include "Sound/Mixer.h"
#include "Sound/SoundOutput.h"
#include "Sound/SoundSystem.h"
#include "Sound/StreamSound.h"
#include "Window/CallLock.h"
#include "Windows/MessagePump.h"

namespace {

// The floor for every level this file sets, in hundredths of a decibel below full (0 is full):
// ChangeSoundHandleVolume gives it for a volume of 0, and both volume setters clamp to it.
constexpr int kSilence = -10000;

// The record an operation may use: the output open, the handle valid, its load ended.
SoundHandle* UsableHandle(int sound, int inAsyncThread = 0) {
  // A closed output answers null before any lookup, so no load is waited for.
  if (IsSoundOutputStarted() == 0) return nullptr;
  // Unless inAsyncThread is set, GetSoundHandle waits for a pending load of the handle and answers
  // null if that load failed.
  return GetSoundHandle(sound, inAsyncThread);
}

PlayBuffer* CurrentBuffer(SoundHandle* record) {
  const int index = record->currentBuffer;
  // Only the index is checked against the array; neither bufferCount nor the buffer's valid flag
  // is looked at here.
  if (index < 0 || index >= SoundHandleMaxBuffers) return nullptr;
  return &record->buffers[index];
}

// Clamped so a negative or oversized bufferCount can never index past the buffers array in the
// loops below.
int BufferCount(const SoundHandle* record) { return std::clamp(record->bufferCount, 0, SoundHandleMaxBuffers); }

// Levels go to every buffer of a normal sound, and to a stream's ring only
// while the stream plays through it: a shared ring sounds for its user alone.
template <typename Apply>
void ForEachLevelBuffer(SoundHandle* record, Apply apply) {
  if (record->isStream != 0) {
    // With no ring in use nothing is applied; the callers still store the value in the record.
    if (PlayBuffer* ring = StreamBufferInUse(record)) apply(ring);
    return;
  }
  for (int i = 0; i < BufferCount(record); ++i) apply(&record->buffers[i]);
}

// The buffer whose levels a query reads; null for a stream whose shared ring
// another stream uses, which answers with the levels it keeps.
PlayBuffer* LevelBuffer(SoundHandle* record) {
  if (record->isStream != 0) return StreamBufferInUse(record);
  return CurrentBuffer(record);
}

// Links the handle into an upkeep list unless it is there already.
void JoinList(CsRecord* lock, SoundHandleList& list, int32_t& member, HandleListNode& node, SoundHandle* record) {
  // The lock covers both the membership check and the insert, so two callers cannot both insert
  // the node.
  CsHold hold(lock, __FILE__, __LINE__);
  if (member != 0) return;
  HandleListInsert(&list.head, &node, record->header.handle, record);
  member = 1;
}

// Clamps a 128-bit result into int64_t, so the conversions below saturate instead of wrapping.
int64_t Saturate(__int128 value) {
  if (value > INT64_MAX) return INT64_MAX;
  if (value < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(value);
}

int64_t TotalSamplesOf(const SoundHandle* record) {
  // A stream keeps its own unsigned total, capped at INT64_MAX.
  if (record->isStream != 0) return record->totalSamples > INT64_MAX ? INT64_MAX : int64_t(record->totalSamples);
  const uint32_t blockAlign = record->format.nBlockAlign;
  // A normal sound divides its PCM bytes by the block size: 176400 bytes at a block of 4 is 44100
  // samples. A block size of 0 gives 0.
  return blockAlign != 0 ? record->pcmBytes / blockAlign : 0;
}

// The XAudio2 output lets a sound end by itself, as the library's mixer does.
bool BuffersEndByThemselves() {
  const SoundOutputState& state = gSoundOutputState;
  // True when the library mixes, or when useXAudio2 and wasapiFailed are both set;
  // StopSoundHandleRecord then clears the loop flag instead of restarting the buffer.
  return IsLibraryMixing() != 0 || (state.useXAudio2 != 0 && state.wasapiFailed != 0);
}

// A loop time as a sample of the handle's rate: -1 stays -1 (clears); below
// that it is refused (false).
bool LoopTimeToSample(int sound, int64_t milliseconds, int inAsyncThread, int64_t* sample) {
  // Checked before any lookup, so a refused time never waits for a load.
  if (milliseconds < -1) return false;
  if (milliseconds == -1) {
    *sample = -1;
    return true;
  }
  SoundHandle* record = UsableHandle(sound, inAsyncThread);
  if (record == nullptr) return false;
  *sample = MsToSamples(static_cast<int>(record->format.nSamplesPerSec), milliseconds);
  return true;
}

// The steps both loop bodies share: the sample checked against the length,
// a normal sound turned into a stream sound, one source only. The stream's
// record, or null when the body fails.
SoundHandle* LoopBodyRecord(int64_t sample, int sound, int inAsyncThread, const char16_t* multiFileMessage) {
  // No wait here: both callers have waited through UsableHandle before taking the Sound type lock.
  SoundHandle* record = LookupSoundHandle(sound);
  // The sample must be -1 or more and below the total, so a sound of 0 samples accepts only -1.
  if (record == nullptr || sample < -1 || !(sample < TotalSamplesOf(record))) return nullptr;
  if (record->isStream == 0) {
    // The conversion to a stream is not made on a loader thread.
    if (inAsyncThread != 0 || ConvertSoundHandleToStream(sound) != 0) return nullptr;
    // Looked up again instead of reusing the pointer from before the conversion; null here fails
    // the body.
    record = LookupSoundHandle(sound);
    if (record == nullptr) return nullptr;
  }
  // A handle made from two or more files takes no loop position; the caller's message goes to the
  // log.
  if (record->fileCount >= 2) {
    LogAddUtf16(multiFileMessage);
    return nullptr;
  }
  return record;
}

}  // namespace

// The product is formed in 128 bits, so a huge millisecond count cannot overflow before the
// division: 441 samples for 10 ms at 44100 Hz. Negative values truncate toward zero.
int64_t MsToSamples(int rate, int64_t milliseconds) {
  return Saturate(static_cast<__int128>(rate) * milliseconds / 1000);
}

int64_t SamplesToMs(int rate, int64_t samples) {
  // A rate of 0 or below would divide by zero, so -1 is returned.
  if (rate <= 0) return -1;
  // 66150 samples at 44100 Hz give 1500 ms.
  return Saturate(static_cast<__int128>(samples) * 1000 / rate);
}

// ---- Playing ----------------------------------------------------------------

int PrepareNextSoundBuffer(SoundHandle* record, int fromTop) {
  uint32_t position = 0;
  // The position of the buffer played last is read before moving on, so a play that is not from
  // the top resumes where that buffer stood; without a valid buffer it stays 0.
  if (PlayBuffer* current = CurrentBuffer(record); current != nullptr && current->valid != 0) {
    PlayBufferGetPosition(current, &position, nullptr);
  }
  int next = record->currentBuffer + 1;
  // Round robin: with 3 buffers the index after 2 is 0, and an index of -1 also becomes 0.
  if (next >= BufferCount(record) || next < 0) next = 0;
  // The index moves even when the checks below fail.
  record->currentBuffer = next;
  PlayBuffer* buffer = &record->buffers[next];
  if (buffer->valid == 0) return -1;
  const int playing = PlayBufferIsPlaying(buffer);
  if (playing == -1) return -1;
  if (playing != 0) {
    // Not from the top and already playing: the buffer is left alone and 1 tells PlaySoundHandle
    // there is nothing to start.
    if (fromTop == 0) return 1;
    PlayBufferStop(buffer, 0);
  }
  uint32_t start = fromTop != 0 ? 0 : position;
  // A sound that played to its end starts over rather than playing nothing.
  const uint32_t blockAlign = buffer->format.nBlockAlign;
  // The byte position is turned into samples: block 4, 1000 samples, position 4000 gives sample
  // 1000, which is not below 1000, so play starts at 0.
  if (blockAlign == 0 || start / blockAlign >= buffer->sampleCount) start = 0;
  PlayBufferSetPosition(buffer, start);
  // The handle's stored levels are applied each time a buffer is prepared, so the buffer plays
  // with the current volume, pan and frequency.
  for (int channel = 0; channel < 8; ++channel) PlayBufferSetVolume(buffer, channel, record->volume[channel]);
  PlayBufferSetPan(buffer, std::clamp(record->pan, -10000, 10000));
  PlayBufferSetFrequency(buffer, record->frequency);
  ApplySound3DValues(record, buffer);
  return 0;
}

void ApplySound3DValues(SoundHandle* record, PlayBuffer* buffer) {
  if (record->is3D == 0) return;
  PlayBufferSet3DPosition(buffer, record->position3D);
  PlayBufferSet3DRadius(buffer, record->radius3D);
  PlayBufferSet3DVelocity(buffer, record->velocity3D);
  // The refresh runs only for a 3D buffer that has a 3D change pending.
  if (buffer->is3D != 0 && buffer->changed3D != 0) PlayBufferRefresh3D(buffer, 0);
}

void JoinSoundUpkeepLists(SoundHandle* record) {
  SoundSystemState& system = gSoundSystem;
  // Only 3D sounds join the cycle list; every played sound joins the playing list.
  if (record->is3D != 0) {
    JoinList(&system.cycleLock, system.cycleList, record->inCycleList, record->cycleNode, record);
  }
  JoinList(&system.playingLock, system.playingList, record->inPlayingList, record->playingNode, record);
}

void WaitForSoundEnd(int sound) {
  int pumped = PumpMessagesUnlocked();
  // Polls every millisecond; an invalid handle answers -1 and ends the wait, as does a non-zero
  // pump result.
  while (pumped == 0 && IsSoundHandlePlaying(sound) == 1) {
    ThreadSleepMs(1);
    pumped = PumpMessagesUnlocked();
  }
}

int PlaySoundHandle(int sound, int playType, int fromTop) {
  if (IsSoundOutputStarted() == 0) return -1;
  // Checked before WaitWhileInactive so a closed output returns at once.
  WaitWhileInactive();
  SoundHandle* record = UsableHandle(sound);
  if (record == nullptr) return -1;
  if (record->isStream != 0) return PlayStreamSound(sound, playType, fromTop);
  const int prepared = PrepareNextSoundBuffer(record, fromTop);
  // 1 means the buffer already plays and nothing was restarted; that counts as success.
  if (prepared == 1) return 0;
  if (prepared != 0) return -1;
  // Only SoundPlayLoop loops; the normal and background types play once.
  if (PlayBufferPlay(&record->buffers[record->currentBuffer], playType == SoundPlayLoop ? 1 : 0) != 0) return -1;
  // Joined after a successful start, so the upkeep sweeps see the sound and take it off once it
  // has stopped.
  JoinSoundUpkeepLists(record);
  if (playType == SoundPlayNormal) WaitForSoundEnd(sound);
  return 0;
}

int StopSoundHandleRecord(SoundHandle* record, int mode) {
  const int count = BufferCount(record);
  // Mode 0 also clears the deactivation slots, so a later resume does not restart a sound stopped
  // here.
  if (mode == 0) {
    for (int i = 0; i < count; ++i) {
      record->pausedByDeactivation[i] = 0;
      record->wasPlayingWhenPaused[i] = 0;
      const int playing = PlayBufferIsPlaying(&record->buffers[i]);
      // The first failing buffer ends the call; the buffers after it are not stopped.
      if (playing == -1) return -1;
      if (playing != 0) PlayBufferStop(&record->buffers[i], 1);
    }
    return 0;
  }
  const bool endByThemselves = BuffersEndByThemselves();
  for (int i = 0; i < count; ++i) {
    PlayBuffer* buffer = &record->buffers[i];
    const int playing = PlayBufferIsPlaying(buffer);
    if (playing == -1) return -1;
    if (playing == 0) continue;
    if (endByThemselves) {
      CsHold hold(MixListLock(), __FILE__, __LINE__);
      // Changed under the mixer's list lock so the mixer reads a whole value; the buffer then ends
      // at the end of its data.
      buffer->loop = 0;
    } else {
      PlayBufferStop(buffer, 0);
      // Without an output that ends a sound by itself, the buffer is stopped and played again with
      // looping off, so the current pass is its last.
      PlayBufferPlay(buffer, 0);
    }
  }
  return 0;
}

int StopSoundHandle(int sound, int mode) {
  SoundHandle* record = UsableHandle(sound);
  if (record == nullptr) return -1;
  if (record->isStream != 0) return StopStreamSound(sound, mode);
  return StopSoundHandleRecord(record, mode);
}

int IsSoundHandlePlaying(int sound) {
  SoundHandle* record = UsableHandle(sound);
  if (record == nullptr) return -1;
  if (record->isStream != 0) return IsStreamSoundPlaying(sound);
  for (int i = 0; i < BufferCount(record); ++i) {
    // A slot paused by deactivation answers with what it did when paused, so a paused sound still
    // reports that it plays.
    const int answer = record->pausedByDeactivation[i] != 0 ? record->wasPlayingWhenPaused[i]
                                                             : PlayBufferIsPlaying(&record->buffers[i]);
    if (answer != 0) return 1;
  }
  return 0;
}

// ---- Levels -----------------------------------------------------------------

namespace {

int SetAllVolumes(SoundHandle* record, int level) {
  ForEachLevelBuffer(record, [level](PlayBuffer* buffer) { PlayBufferSetVolumeAll(buffer, level); });
  // Stored for all eight channels even when a stream's ring is not in use, so channel queries and
  // later plays read the new level.
  for (int32_t& volume : record->volume) volume = level;
  return 0;
}

}  // namespace

int ChangeSoundHandleVolume(int volume, int sound) {
  SoundHandle* record = UsableHandle(sound);
  if (record == nullptr) return -1;
  // A negative volume counts as 0, which is silence.
  const int value = std::max(volume, 0);
  int level = kSilence;
  if (value != 0) {
    const double factor = gSoundSystem.volumeCurveMode == 0 ? 50.0 : 10.0;
    // Mode 0 gives 5000 x log10(v/255), any other mode 1000 x log10(v/255), truncated: 128 gives
    // -1496 or -299, 255 gives 0, 1 in mode 0 gives -12032, clamped to -10000. Volumes above 255
    // give levels above 0.
    level = std::max(TruncateDoubleToInt(Log10Double(value / 255.0) * factor * 100.0), kSilence);
  }
  return SetAllVolumes(record, level);
}

int SetSoundVolumeCurveMode(int mode) {
  gSoundSystem.volumeCurveMode = mode;
  return 0;
}

int SetSoundHandleVolumeDb(int volume, int sound) {
  SoundHandle* record = UsableHandle(sound);
  if (record == nullptr) return -1;
  // 10000 maps to level 0, 5000 to -5000, and anything at or below 0 to the floor; the subtraction
  // is done in 64 bits.
  const int64_t level = std::max<int64_t>(int64_t{volume} - 10000, kSilence);
  return SetAllVolumes(record, static_cast<int>(std::min<int64_t>(level, INT_MAX)));
}

int GetSoundHandleChannelVolume(int channel, int sound) {
  SoundHandle* record = UsableHandle(sound);
  if (record == nullptr) return -1;
  int volume = 0;
  PlayBuffer* buffer = LevelBuffer(record);
  // A stream whose shared ring another stream uses answers from its stored levels, for channels 0
  // to 7 only.
  if (buffer == nullptr && record->isStream != 0 && channel >= 0 && channel < 8) return record->volume[channel] + 10000;
  if (buffer == nullptr || PlayBufferGetVolume(buffer, channel, &volume) != 0) return -1;
  // The offset undoes the one SetSoundHandleVolumeDb subtracts, so a full level reads 10000.
  return volume + 10000;
}

int SetSoundHandlePan(int pan, int sound) {
  SoundHandle* record = UsableHandle(sound);
  if (record == nullptr) return -1;
  const int limited = std::clamp(pan, -10000, 10000);
  ForEachLevelBuffer(record, [limited](PlayBuffer* buffer) { PlayBufferSetPan(buffer, limited); });
  // The clamped pan is stored for PrepareNextSoundBuffer and for queries on a stream whose ring is
  // in use elsewhere.
  record->pan = limited;
  return 0;
}

int GetSoundHandlePan(int sound) {
  SoundHandle* record = UsableHandle(sound);
  if (record == nullptr) return -1;
  int pan = 0;
  PlayBuffer* buffer = LevelBuffer(record);
  if (buffer == nullptr && record->isStream != 0) return record->pan;
  if (buffer == nullptr || PlayBufferGetPan(buffer, &pan) != 0) return -1;
  return pan;
}

int SetSoundHandleFrequency(int hz, int sound) {
  SoundHandle* record = UsableHandle(sound);
  if (record == nullptr) return -1;
  // 0 is stored and sent to the buffers; GetSoundHandleFrequency answers the data's own rate for a
  // stored 0.
  if (hz == -1) hz = 0;
  ForEachLevelBuffer(record, [hz](PlayBuffer* buffer) { PlayBufferSetFrequency(buffer, hz); });
  record->frequency = hz;
  return 0;
}

int GetSoundHandleFrequency(int sound) {
  SoundHandle* record = UsableHandle(sound);
  if (record == nullptr) return -1;
  int frequency = 0;
  PlayBuffer* buffer = LevelBuffer(record);
  if (buffer == nullptr && record->isStream != 0) {
    // A stored 0 or less answers the format's sample rate.
    return record->frequency > 0 ? record->frequency : static_cast<int>(record->format.nSamplesPerSec);
  }
  if (buffer == nullptr || PlayBufferGetFrequency(buffer, &frequency) != 0) return -1;
  return frequency;
}

// ---- Positions and times ----------------------------------------------------

int SetSoundHandlePositionBytes(int64_t bytes, int sound) {
  SoundHandle* record = UsableHandle(sound);
  if (record == nullptr || bytes < 0) return -1;
  if (record->isStream != 0) return SetStreamSoundPositionBytes(bytes, sound);
  // A position past 32 bits is refused rather than cut to its low bits.
  PlayBuffer* buffer = CurrentBuffer(record);
  if (bytes > UINT32_MAX || buffer == nullptr) return -1;
  // Only the handle's current buffer moves; the other buffers keep their positions.
  return PlayBufferSetPosition(buffer, static_cast<uint32_t>(bytes));
}

int SetSoundHandlePlayTime(int64_t milliseconds, int sound) {
  SoundHandle* record = UsableHandle(sound);
  if (record == nullptr || milliseconds < 0) return -1;
  if (record->isStream != 0) return SetStreamSoundPlayTime(milliseconds, sound);
  const int64_t samples = MsToSamples(static_cast<int>(record->format.nSamplesPerSec), milliseconds);
  // In 128 bits: 1500 ms at 44100 Hz with a block of 4 is 66150 x 4 = 264600 bytes.
  const __int128 bytes = static_cast<__int128>(samples) * record->format.nBlockAlign;
  PlayBuffer* buffer = CurrentBuffer(record);
  if (bytes > UINT32_MAX || buffer == nullptr) return -1;
  return PlayBufferSetPosition(buffer, static_cast<uint32_t>(bytes));
}

int64_t GetSoundHandlePositionBytes(int sound) {
  SoundHandle* record = UsableHandle(sound);
  if (record == nullptr) return -1;
  if (record->isStream != 0) return GetStreamSoundPositionBytes(sound);
  uint32_t position = 0;
  PlayBuffer* buffer = CurrentBuffer(record);
  if (buffer == nullptr || PlayBufferGetPosition(buffer, &position, nullptr) != 0) return -1;
  // The position of the current buffer alone, in bytes.
  return position;
}

int64_t GetSoundHandlePlayTime(int sound) {
  SoundHandle* record = UsableHandle(sound);
  if (record == nullptr) return -1;
  if (record->isStream != 0) return GetStreamSoundPlayTime(sound);
  const int64_t bytes = GetSoundHandlePositionBytes(sound);
  const uint32_t blockAlign = record->format.nBlockAlign;
  if (bytes < 0 || blockAlign == 0) return -1;
  // 264600 bytes at a block of 4 are 66150 samples, which is 1500 ms at 44100 Hz.
  return SamplesToMs(static_cast<int>(record->format.nSamplesPerSec), bytes / blockAlign);
}

int64_t GetSoundHandleTotalSamples(int sound, int inAsyncThread) {
  SoundHandle* record = UsableHandle(sound, inAsyncThread);
  if (record == nullptr) return -1;
  return TotalSamplesOf(record);
}

int64_t GetSoundHandleTotalTime(int sound) {
  SoundHandle* record = UsableHandle(sound);
  if (record == nullptr) return -1;
  // A rate of 0 makes SamplesToMs answer -1.
  return SamplesToMs(static_cast<int>(record->format.nSamplesPerSec), TotalSamplesOf(record));
}

// ---- Loop positions ---------------------------------------------------------

int SetSoundHandleLoopTime(int64_t milliseconds, int sound) {
  int64_t sample = 0;
  // The same as SetSoundHandleLoopPointTime called outside a loader thread.
  if (!LoopTimeToSample(sound, milliseconds, 0, &sample)) return -1;
  return SetSoundHandleLoopPointSample(sample, sound);
}

int SetSoundHandleLoopPointTime(int64_t milliseconds, int sound, int inAsyncThread) {
  int64_t sample = 0;
  if (!LoopTimeToSample(sound, milliseconds, inAsyncThread, &sample)) return -1;
  return SetLoopPointSampleBody(sample, sound, inAsyncThread);
}

int SetSoundHandleLoopPointSample(int64_t sample, int sound) { return SetLoopPointSampleBody(sample, sound, 0); }

int SetSoundHandleLoopStartTime(int64_t milliseconds, int sound, int inAsyncThread) {
  int64_t sample = 0;
  if (!LoopTimeToSample(sound, milliseconds, inAsyncThread, &sample)) return -1;
  return SetLoopStartSampleBody(sample, sound, inAsyncThread);
}

int SetSoundHandleLoopStartSample(int64_t sample, int sound) { return SetLoopStartSampleBody(sample, sound, 0); }

int SetLoopPointSampleBody(int64_t sample, int sound, int inAsyncThread) {
  // The wait for a pending load comes before the lock, which the load needs to end.
  if (UsableHandle(sound, inAsyncThread) == nullptr) return -1;
  // The lock covers the length check, the stream conversion and every write to files[0].
  CsHold hold(SoundTypeLock(), __FILE__, __LINE__);
  // Clearing writes files[0] without converting a normal sound to a stream.
  if (sample == -1) {
    SoundHandle* record = LookupSoundHandle(sound);
    // The length check still applies, so a handle whose total is below 0 refuses even the clear.
    if (record == nullptr || !(sample < TotalSamplesOf(record))) return -1;
    record->files[0].loopPoint = 0;
    record->files[0].repeatCount = 0;
    return 0;
  }
  SoundHandle* record = LoopBodyRecord(
      sample, sound, inAsyncThread,
      u"二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n");
  if (record == nullptr) return -1;
  StreamSoundFile& file = record->files[0];
  file.loopPoint = static_cast<uint64_t>(sample);
  // The converter of the file is given the same sample, so the decoder and the record agree on the
  // position.
  SetSoundConvertLoopStart(&file.convert, sample);
  // A set loop point stores a repeat count of -1, where clearing stores 0.
  file.repeatCount = -1;
  return 0;
}

int SetLoopStartSampleBody(int64_t sample, int sound, int inAsyncThread) {
  if (UsableHandle(sound, inAsyncThread) == nullptr) return -1;
  CsHold hold(SoundTypeLock(), __FILE__, __LINE__);
  SoundHandle* record = LoopBodyRecord(
      sample, sound, inAsyncThread,
      u"二つ以上の音声ファイルから作成されたサウンドハンドルにループ開始位置を指定する事は出来ません\n");
  if (record == nullptr) return -1;
  StreamSoundFile& file = record->files[0];
  // -1 passes LoopBodyRecord first, so clearing the loop start also turns a normal sound into a
  // stream.
  if (sample == -1) {
    file.loopStart = -1;
    return 0;
  }
  file.loopStart = sample;
  // Data past the new loop start is in the ring already: refill from where it plays.
  if (static_cast<__int128>(sample) * record->format.nBlockAlign < record->fileWritePosition) {
    UpdateStreamPlayedBytes(sound, -1, inAsyncThread);
    // The played bytes are brought up to date first, and the stream is then set to that same
    // position.
    SetStreamPositionBody(static_cast<int64_t>(record->playedBytes), sound, inAsyncThread);
  }
  return 0;
}

int SetSoundHandleLoopAreaSamples(int64_t start, int64_t end, int sound, int inAsyncThread) {
  // The area must not be empty: equal ends are refused.
  if (!(start < end)) return -1;
  // The loop point is set first and stays set if the loop start then fails.
  if (SetLoopPointSampleBody(start, sound, inAsyncThread) != 0) return -1;
  return SetLoopStartSampleBody(end, sound, inAsyncThread);
}

int SetSoundHandleLoopAreaTime(int64_t start, int64_t end, int sound, int inAsyncThread) {
  if (!(start < end)) return -1;
  // The times are compared before conversion, so equal milliseconds are refused.
  if (SetSoundHandleLoopPointTime(start, sound, inAsyncThread) != 0) return -1;
  return SetSoundHandleLoopStartTime(end, sound, inAsyncThread);
}
