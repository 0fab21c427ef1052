// The sound system's start and end, the "Sound" handle type with its
// callbacks, the upkeep lists and their passes, pausing on deactivation and
// the bulk delete.
#include "Sound/SoundSystem.h"

#include <atomic>
#include <numbers>

#include "AsyncLoad.h"
#include "Base.h"
#include "Log.h"
#include "Memory.h"
#include "Sound/Mixer.h"
#include "Sound/MusicHandle.h"
#include "Sound/SoftSound.h"
#include "Sound/SoundOutput.h"
#include "Sound/SoundPlay.h"
#include "Sound/StreamSound.h"

// The shared sound state: the locks, the upkeep lists, the beep buffers, the load settings and the
// started flag.
SoundSystemState gSoundSystem;
int16_t gSoundSineTable[SoundSineTableSize];

namespace {

void InitList(SoundHandleList& list) { HandleListInit(&list.head, &list.tail); }

template <typename Visit>
void ForEachNode(SoundHandleList& list, Visit visit) {
  // Visits the nodes between the head and the last node; the last node, whose next is null, is
  // never handed to the visitor.
  for (HandleListNode* node = list.head.next; node != nullptr && node->next != nullptr; node = node->next) {
    visit(static_cast<SoundHandle*>(node->data));
  }
}

// Walks the list from its head, unlinking (through remove) each handle that
// stopped and starting again from the head after every removal.
template <typename Stopped, typename Remove>
void SweepList(SoundHandleList& list, Stopped stopped, Remove remove) {
  HandleListNode* node = list.head.next;
  while (node != nullptr && node->next != nullptr) {
    auto* record = static_cast<SoundHandle*>(node->data);
    // A node whose handle no longer looks up to the same record is passed over, not removed.
    if (LookupSoundHandle(node->handle) != record || !stopped(record)) {
      node = node->next;
      continue;
    }
    remove(record);
    // The removal unlinks or deletes the node, so its next link is not followed; the walk starts
    // again at the head.
    node = list.head.next;
  }
}

// The sound has stopped: a stream by its own answer; a normal sound when every
// buffer is valid and silent, a paused slot answering with what it did then.
bool HasStopped(SoundHandle* record) {
  if (record->isStream != 0) return IsStreamSoundPlaying(record->header.handle) == 0;
  // A handle with no buffers counts as stopped.
  for (int i = 0; i < record->bufferCount; ++i) {
    PlayBuffer* buffer = &record->buffers[i];
    // A buffer not valid keeps the handle in the list.
    if (buffer->valid == 0) return false;
    const int answer =
        record->pausedByDeactivation[i] != 0 ? record->wasPlayingWhenPaused[i] : PlayBufferIsPlaying(buffer);
    if (answer != 0) return false;
  }
  return true;
}

bool UpkeepReady() { return gSoundSystem.started != 0 && IsSoundOutputStarted() != 0; }

void BuildSineTable() {
  constexpr float pi = std::numbers::pi_v<float>;
  for (int i = 0; i < SoundSineTableSize; ++i) {
    const float index = static_cast<float>(i);
    // Steps of 2 pi / 65536: an index of 16384 is a quarter turn and stores 16384, the truncated
    // sine scaled by 16384.
    const float angle = (index * pi + index * pi) * (1.0f / 65536.0f);
    float sine = 0.0f;
    float cosine = 0.0f;
    SinCosFloat(angle, &sine, &cosine);
    gSoundSineTable[i] = static_cast<int16_t>(static_cast<int>(sine * 16384.0f));
  }
}

void SetListenerDefaults() {
  constexpr float pi = std::numbers::pi_v<float>;
  // Filled by position: the values land in the listener's members in their declared order.
  gSound3DListener = Sound3DListener{{0.0f, 0.0f, 0.0f},     {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f},
                                     {1.0f, 0.0f, 0.0f},     pi * 5.0f / 6.0f,   pi * 11.0f / 6.0f,
                                     1.0f,                   0.75f};
}

void ClearLoadSettings() {
  LoadSoundParams& settings = gSoundSystem.loadSettings;
  // All settings are zeroed first; the rates are then set to 1.0 and the ogg sample size to 2
  // bytes.
  settings = LoadSoundParams{};
  settings.pitchRate = 1.0f;
  settings.timeStretchRate = 1.0f;
  settings.oggSampleBytes = 2;
}

bool RegisterSoundTypes() {
  // Registered in order; the first failure skips the rest, and StartSoundSystem then calls
  // FailStart.
  return RegisterHandleType(HandleTypeSound, sizeof(SoundHandle), SoundHandleMaxCount, InitSoundHandle,
                            FreeSoundHandleData, DumpSoundHandle, u"Sound") == 0 &&
         RegisterHandleType(HandleTypeSoftSound, sizeof(SoftSoundHandle), SoftSoundHandleMaxCount, nullptr,
                            FreeSoftSoundHandleData, nullptr, u"SoftSound") == 0 &&
         RegisterHandleType(HandleTypeMusic, sizeof(MusicHandle), MusicHandleMaxCount, InitMusicHandle,
                            FreeMusicHandleData, nullptr, u"Music") == 0;
}

// Every sound handle but the kept ones, the soft-sound stores, then the players.
void DeleteUnkeptHandles() {
  DeleteHandlesOfType(HandleTypeSound, IsSoundHandleKept);
  // Soft-sound players are deleted in a pass before the stores.
  DeleteHandlesOfType(HandleTypeSoftSound, IsSoftSoundPlayer);
  DeleteHandlesOfType(HandleTypeSoftSound, IsSoftSoundStore);
}

int FailStart() {
  // ShutdownSoundSystem tests the started flag for the steps that need a full start, so it can
  // follow a start that failed partway.
  ShutdownSoundSystem();
  return -1;
}

// Drops one reference of the PCM a normal sound shares with its duplicates.
void ReleaseSharedPcm(SoundHandle* record) {
  // Under the Sound type lock, so duplicates releasing at once cannot both miss or both reach
  // zero.
  CsHold hold(SoundTypeLock(), __FILE__, __LINE__);
  if (record->pcmReferenceCount != nullptr && --*record->pcmReferenceCount == 0) {
    TrackedFree(record->pcm);
    TrackedFree(record->pcmReferenceCount);
  }
  // The pointers are cleared whether or not this was the last reference.
  record->pcm = nullptr;
  record->pcmReferenceCount = nullptr;
}

// The stream half of the delete. 1 keeps the record for the streams that
// still play through its ring.
int FreeStreamData(SoundHandle* record) {
  SoundSystemState& system = gSoundSystem;
  // A stream that plays through another handle's ring drops one sharer from that owner, and an
  // owner whose delete was put off is deleted again now.
  if (SoundHandle* owner = LookupSoundHandle(record->unionHandle); owner != nullptr && owner != record) {
    owner->sharerCount -= 1;
    if (owner->deletePending != 0) FreeHandle(owner->header.handle, 0, nullptr);
  }
  if (record->sharerCount != 0) {
    // The delete is put off; the last sharer to go ends it through the call above.
    record->deletePending = 1;
    return 1;
  }
  {
    CsHold hold(&system.streamLock, __FILE__, __LINE__);
    // Unlinked under the stream lock, which ProcessStreamSoundsAndBeeps holds while it walks the
    // list.
    HandleListRemove(&record->streamNode);
  }
  for (int i = 0; i < record->fileCount && i < StreamSoundMaxFiles; ++i) {
    ReleaseStreamSoundFile(&record->files[i], record->closeStream[i]);
  }
  // Only the first buffer, the stream's ring, is terminated.
  if (record->buffers[0].valid != 0) PlayBufferTerminate(&record->buffers[0]);
  return 0;
}

// A slot the pause and resume look at: valid, and present on the platform.
bool PausableSlot(PlayBuffer* buffer) {
  return buffer->valid != 0 && (IsLibraryMixing() != 0 || PlayBufferIsPresentWin(buffer) == 1);
}

}  // namespace

// ---- Handles ----------------------------------------------------------------

HandleHeader* LookupSoundLayerHandle(int handle, int type) {
  // Negative handles and handles whose type bits name another type answer null.
  if (handle < 0 || (handle & HandleTypeBits) >> HandleTypeShift != type) return nullptr;
  return LookupHandleData(handle);
}

HandleHeader* AwaitSoundLayerHandle(int handle, int type, int inAsyncThread) {
  HandleHeader* header = LookupSoundLayerHandle(handle, type);
  if (header == nullptr || inAsyncThread != 0) return header;
  // Read atomically because loader threads change the count; with no load pending there is nothing
  // to wait for.
  if (std::atomic_ref<int>(header->asyncLoadCount).load() == 0) return header;
  if (IsMainThread() == 1) {
    // A load nobody has taken yet runs now instead of waiting its turn.
    const int request = header->asyncRequestIndex;
    // Only when exactly one load is pending and it has a request index.
    if (std::atomic_ref<int>(header->asyncLoadCount).load() == 1 && request >= 0) RunASyncLoadNow(request);
    // A failed wait answers null.
    if (AwaitHandleLoad(handle) != 0) return nullptr;
  } else {
    while (GetHandleASyncState(handle) == 1) ThreadSleepMs(1);
  }
  // A failed load deletes its handle as it ends, under the type's lock.
  CsHold hold(&HandleTypeTable[type].lock, __FILE__, __LINE__);
  // Looked up again under the lock, so a handle its failed load deleted answers null.
  return LookupSoundLayerHandle(handle, type);
}

void EndSoundLayerLoad(int handle, int type, int result, int deleteOnFailure) {
  CsHold hold(&HandleTypeTable[type].lock, __FILE__, __LINE__);
  if (HandleHeader* header = LookupSoundLayerHandle(handle, type)) {
    header->asyncResult = result;
    // The delete is only marked here; the load's end is reported even when the lookup fails.
    if (result != 0 && deleteOnFailure != 0) header->deleteAfterLoad = 1;
  }
  EndHandleASyncLoad(handle);
}

SoundHandle* LookupSoundHandle(int sound) {
  // Never waits for a pending load, unlike GetSoundHandle.
  return reinterpret_cast<SoundHandle*>(LookupSoundLayerHandle(sound, HandleTypeSound));
}

SoundHandle* GetSoundHandle(int sound, int inAsyncThread) {
  return reinterpret_cast<SoundHandle*>(AwaitSoundLayerHandle(sound, HandleTypeSound, inAsyncThread));
}

CsRecord* SoundTypeLock() { return &HandleTypeTable[HandleTypeSound].lock; }

int CreateSoundHandle(int is3D, int keep, int asyncFlag, int wantedHandle) {
  const int handle = AllocHandle(HandleTypeSound, asyncFlag, wantedHandle);
  if (handle == -1) return -1;
  // The handle was just allocated, so the lookup is not checked for null.
  SoundHandle* record = LookupSoundHandle(handle);
  record->is3D = is3D;
  record->keep = keep;
  // The reverb parameters are filled only when the output runs.
  if (IsSoundOutputStarted() != 0) GetReverbPresetWin(record->reverbParameters, 0);
  if (is3D != 0) {
    CsHold hold(&gSoundSystem.lock3D, __FILE__, __LINE__);
    // FreeSoundHandleData takes the handle off this list under the same lock.
    HandleListInsert(&gSoundSystem.list3D.head, &record->node3D, handle, record);
  }
  return handle;
}

int InitSoundHandle(HandleHeader* data) {
  auto* record = reinterpret_cast<SoundHandle*>(data);
  // Level 0 is full volume, pan 0 the centre and frequency 0 the data's own rate.
  for (int32_t& volume : record->volume) volume = 0;
  record->pan = 0;
  record->frequency = 0;
  record->radius3D = 14.0f;
  for (int i = 0; i < 3; ++i) {
    record->position3D[i] = 0.0f;
    record->velocity3D[i] = 0.0f;
  }
  record->fileCount = 0;
  record->fromFile = 0;
  // -1 is a negative handle, so a lookup of it answers null.
  record->unionHandle = -1;
  record->bufferUser = -1;
  return 0;
}

int FreeSoundHandleData(HandleHeader* data) {
  auto* record = reinterpret_cast<SoundHandle*>(data);
  SoundSystemState& system = gSoundSystem;
  // The whole delete runs under the Sound type lock.
  CsHold typeHold(SoundTypeLock(), __FILE__, __LINE__);
  if (record->isStream != 0) {
    StopStreamSound(data->handle, 0);
  } else if (record->buffers[0].valid != 0) {
    // A normal sound is stopped only when its first buffer is valid.
    StopSoundHandleRecord(record, 0);
  }
  if (record->is3D != 0) {
    {
      CsHold hold(&system.lock3D, __FILE__, __LINE__);
      HandleListRemove(&record->node3D);
    }
    CsHold hold(&system.cycleLock, __FILE__, __LINE__);
    if (record->inCycleList != 0) {
      HandleListRemove(&record->cycleNode);
      record->inCycleList = 0;
    }
  }
  {
    CsHold hold(&system.playingLock, __FILE__, __LINE__);
    if (record->inPlayingList != 0) {
      HandleListRemove(&record->playingNode);
      record->inPlayingList = 0;
    }
  }
  // The handle leaves the play-finish delete list here, which is how SweepPlayFinishDeleteSounds'
  // FreeHandle takes it off.
  if (record->deleteAfterPlay != 0) {
    HandleListRemove(&record->deleteAfterPlayNode);
    record->deleteAfterPlay = 0;
  }
  // A stream's answer of 1 keeps the record for its sharers.
  if (record->isStream != 0) return FreeStreamData(record);
  for (int i = 0; i < record->bufferCount && i < SoundHandleMaxBuffers; ++i) {
    if (record->buffers[i].valid != 0) PlayBufferTerminate(&record->buffers[i]);
  }
  ReleaseSharedPcm(record);
  return 0;
}

int DumpSoundHandle(HandleHeader* data) {
  const auto* record = reinterpret_cast<const SoundHandle*>(data);
  const platform::WAVEFORMATEX& format = record->format;
  if (record->isStream != 0) {
    LogFormatUtf16(u"Handle:0x%08x Type:Stream SamplePerSec:%d BitsPerSample:%d Channels:%d", data->handle,
                   static_cast<int>(format.nSamplesPerSec), format.wBitsPerSample, format.nChannels);
  } else {
    // Samples as PCM bytes over the block size, truncated to int; 0 when the block size is 0.
    const int samples = format.nBlockAlign != 0 ? static_cast<int>(record->pcmBytes / format.nBlockAlign) : 0;
    LogFormatUtf16(u"Handle:0x%08x Type:Normal SamplePerSec:%d BitsPerSample:%d Channels:%d Samples:%d",
                   data->handle, static_cast<int>(format.nSamplesPerSec), format.wBitsPerSample, format.nChannels,
                   samples);
  }
  return 0;
}

int IsSoundHandleKept(HandleHeader* data) { return reinterpret_cast<SoundHandle*>(data)->keep; }

// ---- Start and end ----------------------------------------------------------

int StartSoundSystem() {
  SoundSystemState& system = gSoundSystem;
  // A second start fails without shutting down the first.
  if (system.started != 0) return -1;
  // 44100 Hz unless a rate was set before the start.
  if (system.outputRate == 0) system.outputRate = 44100;
  if (!RegisterSoundTypes()) return FailStart();

  CsInit(&system.lock3D);
  CsInit(&system.cycleLock);
  CsInit(&system.playingLock);
  CsInit(&system.streamLock);
  // The locks and lists are made before the output starts and before any handle exists.
  InitList(system.list3D);
  InitList(system.cycleList);
  InitList(system.playingList);
  InitList(system.streamList);
  InitList(system.softPlayerList);
  InitList(system.deleteAfterPlayList);
  InitMixList();

  // The 8-bit table is a constant of the mixer.
  BuildSineTable();
  {
    CsHold hold(MixListLock(), __FILE__, __LINE__);
    // The frame total is reset under the mixer's lock.
    gMixedFrameTotal = 0;
  }
  if (StartSoundOutput() != 0) return FailStart();

  SetListenerDefaults();
  ClearLoadSettings();
  system.started = 1;
  // Deletes every sound handle not marked keep and every soft-sound handle.
  DeleteUnkeptHandles();

  if (StartSoundOutputLate() != 0) return FailStart();
  if (IsLibraryMixing() != 0) {
    CsHold hold(MixListLock(), __FILE__, __LINE__);
    // Half a second of output frames: 24000 at 48000 Hz.
    gMixLimiter.releaseFrames = static_cast<int>(gMixOutputFormat.samplesPerSec / 2);
  }
  // The sound thread runs already and reads the beep records under the Sound
  // type lock: they are made under it, so it never sees one half made.
  int beeps;
  {
    CsHold hold(SoundTypeLock(), __FILE__, __LINE__);
    beeps = CreateBeepBuffers();
  }
  if (beeps != 0) return FailStart();
  return 0;
}

int ShutdownSoundSystem() {
  SoundSystemState& system = gSoundSystem;
  LogAddUtf16(u"サウンド関連の終了処理... ");
  // The sound thread is stopped before the beep buffers and handles are released.
  StopSoundThread();
  ReleaseBeepBuffers();
  FinishSoundCaptureFile();
  if (system.started != 0) DeleteUnkeptHandles();
  DeleteHandlesOfType(HandleTypeMusic, nullptr);
  UnregisterHandleType(HandleTypeSound);
  UnregisterHandleType(HandleTypeSoftSound);
  UnregisterHandleType(HandleTypeMusic);
  if (system.started != 0) {
    // The locks are deleted only when the started flag is set.
    CsDelete(&system.lock3D);
    CsDelete(&system.cycleLock);
    CsDelete(&system.playingLock);
    CsDelete(&system.streamLock);
  }
  ShutdownSoundOutput();
  EndMixBuffer();
  system.started = 0;
  LogAddUtf16(u"完了\n");
  return 0;
}

int IsSoundSystemStarted() { return gSoundSystem.started != 0 ? 1 : 0; }

int DeleteAllSoundHandles() {
  if (gSoundSystem.started == 0) return -1;
  // Kept handles survive, as in DeleteUnkeptHandles; soft-sound handles are not touched.
  DeleteHandlesOfType(HandleTypeSound, IsSoundHandleKept);
  return 0;
}

// ---- Upkeep -----------------------------------------------------------------

int ProcessStreamSoundsAndBeeps() {
  SoundSystemState& system = gSoundSystem;
  if (!UpkeepReady()) return -1;
  // The Sound type lock is taken before the stream, cycle and playing locks, here and in the other
  // passes.
  CsHold typeHold(SoundTypeLock(), __FILE__, __LINE__);
  {
    CsHold hold(&system.streamLock, __FILE__, __LINE__);
    ForEachNode(system.streamList, [](SoundHandle* record) {
      // Only active streams are refilled.
      if (record->active != 0) RefillStreamSound(record->header.handle, 0);
    });
  }
  for (int i = 0; i < BeepBufferCount; ++i) {
    BeepBuffer& beep = system.beeps[i];
    if (beep.buffer.valid == 0) continue;
    if (PlayBufferIsPlaying(&beep.buffer) == 1) {
      uint32_t position = 0;
      PlayBufferGetPosition(&beep.buffer, &position, nullptr);
      // The byte position is halved to samples: write 3000, position 1000 bytes gives 2500 queued,
      // which triggers a refill. A negative difference wraps by the buffer's length.
      int queued = static_cast<int>(beep.writePosition) - static_cast<int>(position / 2);
      if (queued < 0) queued += static_cast<int>(BeepBufferSamples);
      if (queued <= 5512) RefillBeepBuffer(i);
    }
    // Pending changes wait 15 ms; a clock that went backwards ends the wait.
    const auto due = [](uint32_t stamp) {
      const auto now = static_cast<uint32_t>(GetTimeMs());
      return now < stamp || now - stamp > 15;
    };
    if (beep.volumeChangePending != 0 && due(beep.volumeChangeTime)) {
      // All channels return to level 0, full volume.
      for (int& volume : beep.buffer.volume) volume = 0;
      PlayBufferRefreshVolume(&beep.buffer);
      beep.volumeChangePending = 0;
      beep.volumeChangeTime = 0;
    }
    if (beep.stopPending != 0 && due(beep.stopTime)) {
      PlayBufferStop(&beep.buffer, 0);
      beep.stopPending = 0;
      beep.stopTime = 0;
    }
  }
  return 0;
}

int ProcessSoundBufferCycles() {
  SoundSystemState& system = gSoundSystem;
  if (!UpkeepReady()) return -1;
  CsHold typeHold(SoundTypeLock(), __FILE__, __LINE__);
  CsHold hold(&system.cycleLock, __FILE__, __LINE__);
  const auto done = [](SoundHandle* record) {
    // Only the platform's buffers have a cycle to wait for.
    if (IsLibraryMixing() != 0) return true;
    bool active = false;
    for (int i = 0; i < record->bufferCount; ++i) {
      if (record->buffers[i].valid != 0 && PlayBufferCycleWin(&record->buffers[i]) == 0) active = true;
    }
    return !active;
  };
  // The flag is cleared with the unlink so JoinSoundUpkeepLists can add the handle again.
  SweepList(system.cycleList, done, [](SoundHandle* record) {
    record->inCycleList = 0;
    HandleListRemove(&record->cycleNode);
  });
  return 0;
}

int SweepStoppedPlayingSounds() {
  SoundSystemState& system = gSoundSystem;
  if (!UpkeepReady()) return -1;
  CsHold typeHold(SoundTypeLock(), __FILE__, __LINE__);
  CsHold hold(&system.playingLock, __FILE__, __LINE__);
  // The flag is cleared with the unlink, so the next play joins the list again.
  SweepList(system.playingList, HasStopped, [](SoundHandle* record) {
    record->inPlayingList = 0;
    HandleListRemove(&record->playingNode);
  });
  return 0;
}

int SweepPlayFinishDeleteSounds() {
  // No list lock is taken here; the delete takes the Sound type lock.
  if (!UpkeepReady()) return -1;
  // The delete takes the handle off the list.
  SweepList(gSoundSystem.deleteAfterPlayList, HasStopped,
            [](SoundHandle* record) { FreeHandle(record->header.handle, 0, nullptr); });
  return 0;
}

void PauseResumeBufferSlot(PlayBuffer* buffer, int32_t* paused, int32_t* wasPlaying, int pause) {
  if (!PausableSlot(buffer)) return;
  if (pause != 0) {
    // A slot already paused keeps what it recorded, so a second pause does not overwrite it.
    if (*paused != 0) return;
    const int playing = PlayBufferIsPlaying(buffer);
    if (playing == -1) {
      *paused = 0;
      return;
    }
    *paused = 1;
    *wasPlaying = playing;
    if (playing == 1) PlayBufferStop(buffer, 1);
  } else {
    // Only a slot that was playing restarts, with its buffer's own loop flag; the paused mark is
    // cleared either way.
    if (*paused != 0 && *wasPlaying != 0) PlayBufferPlay(buffer, buffer->loop);
    *paused = 0;
  }
}

int PauseResumeSoundHandles(int pause) {
  SoundSystemState& system = gSoundSystem;
  if (!UpkeepReady()) return -1;
  CsHold typeHold(SoundTypeLock(), __FILE__, __LINE__);
  {
    CsHold hold(&system.playingLock, __FILE__, __LINE__);
    ForEachNode(system.playingList, [pause](SoundHandle* record) {
      // All slots are visited, not just bufferCount; PausableSlot skips the ones that are not
      // valid.
      for (int i = 0; i < SoundHandleMaxBuffers; ++i) {
        PlayBuffer* buffer = &record->buffers[i];
        // A stream pauses its ring while it plays through it, a shared one too.
        if (record->isStream != 0 && i == 0) {
          buffer = StreamBufferInUse(record);
          // A stream with no ring in use skips slot 0; its other slots use their own buffers.
          if (buffer == nullptr) continue;
        }
        PauseResumeBufferSlot(buffer, &record->pausedByDeactivation[i], &record->wasPlayingWhenPaused[i], pause);
      }
    });
  }
  if (system.beepActive != 0) {
    PlayBuffer* beep = &system.beeps[system.activeBeep].buffer;
    if (pause != 0) {
      PlayBufferStop(beep, 0);
    } else {
      // The active beep is stopped on pause and played again, looping, on resume.
      PlayBufferPlay(beep, 1);
    }
  }
  return 0;
}
