// Stream sounds: adding their sources, playing and stopping the ring, play
// positions, and turning a normal sound into a stream sound.
#include "Sound/StreamSound.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Log.h"
#include "Memory.h"
#include "Sound/PlayBuffer.h"
#include "Sound/SoundLoad.h"
#include "Sound/SoundOutput.h"
#include "Sound/SoundPlay.h"
#include "Sound/SoundSystem.h"

namespace {

// The part of the format that sources of one stream share.
constexpr size_t kFormatBytes = 18;

bool LoopAreaSet(const LoadSoundParams& params) {
  return params.loopStartMs != params.loopEndMs || params.loopStartSamples != params.loopEndSamples;
}

// The source's conversion over a memory stream on its own image.
bool OpenOverImage(StreamSoundFile& file, const LoadSoundParams& params, int disableFlags) {
  file.memoryStream = NewMemoryStream(file.image, file.imageSize);
  if (file.memoryStream == nullptr) return false;
  file.streamOps = *GetMemoryOps();
  file.stream = file.memoryStream;
  if (OpenSoundConvert(&file.convert, GetMemoryOps(), file.memoryStream, disableFlags, params.oggSampleBytes,
                       params.vorbisReaderVariant) == 0) {
    return true;
  }
  MemoryOpsClose(file.memoryStream);
  file.memoryStream = nullptr;
  file.stream = nullptr;
  return false;
}

// The whole sound of a file image as PCM in a new tracked block.
bool DecodeImage(const LoadSoundParams& params, const void* image, size_t size, platform::WAVEFORMATEX* format,
                 void** pcm, int64_t* bytes) {
  MemoryStream* stream = NewMemoryStream(image, size);
  if (stream == nullptr) return false;
  SoundConvert convert{};
  bool decoded = false;
  if (OpenSoundConvert(&convert, GetMemoryOps(), stream, params.decoderDisableFlags, params.oggSampleBytes,
                       params.vorbisReaderVariant) == 0) {
    decoded = DecodeWholeSoundConvert(&convert, format, pcm, bytes) == 0;
    CloseSoundConvert(&convert);
  }
  MemoryOpsClose(stream);
  return decoded;
}

// Type 0: the stream decoded whole and kept as a WAVE image of its PCM.
bool PrepareDecodedSource(StreamSoundFile& file, const LoadSoundParams& params, const StreamOps* ops, void* stream) {
  void* whole = nullptr;
  size_t wholeSize = 0;
  if (ReadWholeStream(ops, stream, &whole, &wholeSize) != 0) {
    LogFormatUtf16(u"音声データの読み込みに失敗しました");
    return false;
  }
  platform::WAVEFORMATEX format{};
  void* pcm = nullptr;
  int64_t bytes = 0;
  const bool decoded = DecodeImage(params, whole, wholeSize, &format, &pcm, &bytes);
  TrackedFree(whole);
  if (!decoded) {
    LogFormatUtf16(u"音声データの変換に失敗しました");
    return false;
  }
  size_t imageSize = 0;
  const int built = bytes >= 0 && bytes <= UINT32_MAX
                        ? BuildWaveFileImage(&file.image, &imageSize, &format, kFormatBytes, pcm,
                                             static_cast<uint32_t>(bytes))
                        : -1;
  TrackedFree(pcm);
  if (built != 0) return false;
  file.imageSize = imageSize;
  // The image is a WAVE of our own, whatever decoders the params leave on.
  if (!OpenOverImage(file, params, 0)) {
    TrackedFree(file.image);
    file.image = nullptr;
    LogFormatUtf16(u"音声データのオープンに失敗しました");
    return false;
  }
  return true;
}

bool PrepareSource(StreamSoundFile& file, LoadSoundParams* params, const StreamOps* ops, void* stream, int type) {
  if (type == SoundStorageDecoded) return PrepareDecodedSource(file, *params, ops, stream);
  if (type == SoundStorageCompressed) {
    size_t size = 0;
    if (ReadWholeStream(ops, stream, &file.image, &size) != 0) {
      LogFormatUtf16(u"音声データの読み込みに失敗しました");
      return false;
    }
    file.imageSize = size;
    if (!OpenOverImage(file, *params, params->decoderDisableFlags)) {
      TrackedFree(file.image);
      file.image = nullptr;
      LogFormatUtf16(u"音声データのオープンに失敗しました");
      return false;
    }
  } else {
    // The file stays with the source even when the open fails: the caller
    // lets go of both together (a read of the failed open may still be in
    // the file).
    file.streamOps = *ops;
    file.stream = stream;
    if (OpenSoundConvert(&file.convert, ops, stream, params->decoderDisableFlags, params->oggSampleBytes,
                         params->vorbisReaderVariant) != 0) {
      LogFormatUtf16(u"音声データのオープンに失敗しました");
      return false;
    }
  }
  if (!LoopAreaSet(*params) && params->ignoreLoopInfo == 0) {
    int64_t start = -1;
    int64_t end = -1;
    if (GetSoundConvertLoopPoints(&file.convert, &start, &end) == 0) {
      params->loopStartSamples = start;
      params->loopEndSamples = end;
    }
  }
  return true;
}

uint64_t TotalSamplesOfSources(SoundHandle* record) {
  const uint64_t block = record->format.nBlockAlign;
  if (block == 0) return 0;
  uint64_t total = 0;
  for (int i = 0; i < record->fileCount; ++i) {
    const int64_t bytes = GetSoundConvertTotalBytes(&record->files[i].convert);
    if (bytes > 0) total += static_cast<uint64_t>(bytes) / block;
  }
  return total;
}

// The stream's size in bytes, its position left at the start; -1 when it
// cannot tell.
int64_t StreamBytes(const StreamOps* ops, void* stream) {
  const int64_t size = ops->Seek(stream, 0, StreamSeekEnd) == 0 ? ops->Tell(stream) : -1;
  ops->Seek(stream, 0, StreamSeekSet);
  return size;
}

// The most PCM the source can fill a ring with: the length it declares, where
// it declares one, and never more than its bytes honestly decode to.
int64_t FillableBytes(SoundConvert* convert, int64_t sourceBytes) {
  int64_t bytes = GetSoundConvertTotalBytes(convert);
  if (bytes <= 0) bytes = INT64_MAX;
  if (sourceBytes >= 0 && sourceBytes <= INT64_MAX / SoundPcmBytesPerFileByte) {
    bytes = std::min(bytes, sourceBytes * SoundPcmBytesPerFileByte);
  }
  return bytes;
}

// The first source's ring; the stream joins the stream list.
bool MakeRing(SoundHandle* record, int sound, StreamSoundFile& file, int64_t sourceBytes,
              const platform::WAVEFORMATEX& format, int type, int inAsyncThread) {
  const uint32_t size =
      StreamRingSize(format, type == SoundStorageFile ? 1 : 0, FillableBytes(&file.convert, sourceBytes));
  if (size == 0) {
    LogAddUtf16(u"ストリーム風サウンドバッファの作成に失敗しました\n");
    return false;
  }
  if (CreateSoundHandleBuffers(&format, static_cast<int>(size), 1, 1, sound, -1, inAsyncThread) != 0) return false;
  record->unionHandle = -1;
  record->ringSize = static_cast<int32_t>(size);
  record->frequency = static_cast<int32_t>(format.nSamplesPerSec);
  return true;
}

// The stream whose ring a new stream of this format may play through: one
// with a ring of its own. A union whose delete is pending takes no more
// sharers, so that it goes once its last sharer goes.
SoundHandle* UnionFor(int sound, int unionHandle, const platform::WAVEFORMATEX& format) {
  if (unionHandle == -1 || unionHandle == sound) return nullptr;
  SoundHandle* owner = LookupSoundHandle(unionHandle);
  if (owner == nullptr || owner->isStream == 0 || owner->unionHandle != -1 || owner->deletePending != 0 ||
      owner->buffers[0].valid == 0) {
    return nullptr;
  }
  return std::memcmp(&owner->format, &format, kFormatBytes) == 0 ? owner : nullptr;
}

// A stream of one buffer that plays through the union's ring.
void JoinUnion(SoundHandle* record, int sound, SoundHandle* owner) {
  record->isStream = 1;
  record->bufferCount = 1;
  record->unionHandle = owner->header.handle;
  owner->sharerCount += 1;
  CsHold hold(&gSoundSystem.streamLock, __FILE__, __LINE__);
  HandleListInsert(&gSoundSystem.streamList.head, &record->streamNode, sound, record);
}

// Resets the stream to its beginning: the next prime fills from the first source.
void RewindStream(SoundHandle* record) {
  record->jumpPending = 0;
  record->wrappedToStart = 0;
  record->fileWritePosition = 0;
  record->playedBytes = 0;
  record->repeatCounter = 0;
  record->currentFile = 0;
  record->active = 0;
}

SoundHandle* UsableStream(int sound, int inAsyncThread = 0) {
  if (IsSoundOutputStarted() == 0) return nullptr;
  SoundHandle* record = GetSoundHandle(sound, inAsyncThread);
  return record != nullptr && record->isStream != 0 ? record : nullptr;
}

// Counts the prepared source in as the stream's source `index`; false when it
// cannot join (another format than the first source's, or no ring).
bool JoinSource(SoundHandle* record, int sound, int index, int64_t sourceBytes, int repeatCount, int type,
                int unionHandle, int inAsyncThread) {
  CsHold hold(SoundTypeLock(), __FILE__, __LINE__);
  StreamSoundFile& file = record->files[index];
  platform::WAVEFORMATEX format{};
  GetSoundConvertFormat(&file.convert, &format);
  if (index > 0) {
    if (std::memcmp(&format, &record->format, kFormatBytes) != 0) {
      LogFormatUtf16(u"フォーマットの違う音声データは同時に使うことは出来ません");
      return false;
    }
  } else {
    if (SoundHandle* owner = UnionFor(sound, unionHandle, format)) {
      JoinUnion(record, sound, owner);
    } else if (!MakeRing(record, sound, file, sourceBytes, format, type, inAsyncThread)) {
      // A handle that cannot take a ring keeps the format it has.
      return false;
    }
    record->format = format;
    record->sharerCount = 0;
    record->bufferUser = -1;
    record->deletePending = 0;
  }
  file.repeatCount = static_cast<int8_t>(repeatCount);
  record->closeStream[index] = 0;
  if (type == SoundStorageFile) record->fromFile = 1;
  record->fileCount = index + 1;
  record->totalSamples = TotalSamplesOfSources(record);
  return true;
}

}  // namespace

// ---- Sources ----------------------------------------------------------------

int AddSreamSound(LoadSoundParams* params, const StreamOps* ops, void* stream, int repeatCount, int sound, int type,
                  int* callerCloses, int unionHandle, int inAsyncThread) {
  if (callerCloses != nullptr) *callerCloses = 1;
  if (IsSoundOutputStarted() == 0 || params == nullptr || ops == nullptr) return -1;
  if (type == 1) type = SoundStorageDecoded;
  if (type != SoundStorageDecoded && type != SoundStorageCompressed && type != SoundStorageFile) return -1;
  SoundHandle* record = GetSoundHandle(sound, inAsyncThread);
  if (record == nullptr) return -1;
  int index = 0;
  {
    CsHold hold(SoundTypeLock(), __FILE__, __LINE__);
    if (record->fileCount > 0) {
      PlayBuffer* buffer = nullptr;
      if (record->isStream == 0) {
        LogAddUtf16(u"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
        return -1;
      }
      if (AcquireStreamBuffer(sound, record, &buffer, 0) == 0 && PlayBufferIsPlaying(buffer) == 1) {
        LogAddUtf16(u"既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
        return -1;
      }
      if (record->fileCount >= StreamSoundMaxFiles) {
        LogAddUtf16(u"ストリーム風サウンドの制御データ領域がいっぱいです\n");
        return -1;
      }
    }
    index = record->fileCount;
    StreamSoundFile& file = record->files[index];
    std::memset(static_cast<void*>(&file), 0, sizeof(file));
    file.storageType = type;
    file.loopStart = -1;
  }
  const int64_t sourceBytes = StreamBytes(ops, stream);

  // Decoding can take long: the upkeep goes on meanwhile, as the new source is
  // not counted until it is complete.
  StreamSoundFile& file = record->files[index];
  const bool fromFile = type == SoundStorageFile;
  if (PrepareSource(file, params, ops, stream, type)) {
    if (JoinSource(record, sound, index, sourceBytes, repeatCount, type, unionHandle, inAsyncThread)) {
      if (callerCloses != nullptr) *callerCloses = fromFile ? 0 : 1;
      return 0;
    }
  } else if (!fromFile) {
    return -1;
  }
  // Let go outside the lock, and a file together with its close: a read of
  // the file that never returns keeps the file until it does, and waiting
  // for it would hold every sound call.
  ReleaseStreamSoundFile(&file, fromFile ? 1 : 0);
  if (fromFile && callerCloses != nullptr) *callerCloses = 0;
  return -1;
}

int AddStreamSoundFile(LoadSoundParams* params, const char16_t* path, int repeatCount, int sound, int type,
                       int unionHandle, int inAsyncThread) {
  if (IsSoundOutputStarted() == 0 || path == nullptr || GetSoundHandle(sound, inAsyncThread) == nullptr) return -1;
  void* file = FileAccessOpen(path, 0, 1, 0);
  if (file == nullptr) {
    LogFormatUtf16(u"Sound File Open Error : %s", path);
    return -1;
  }
  int callerCloses = 1;
  if (AddSreamSound(params, GetFileOps(), file, repeatCount, sound, type, &callerCloses, unionHandle,
                    inAsyncThread) == -1) {
    if (callerCloses != 0) FileOpsClose(file);
    LogFormatUtf16(u"Sound File Setup Error : %s", path);
    return -1;
  }
  if (callerCloses != 0) FileOpsClose(file);
  CsHold hold(SoundTypeLock(), __FILE__, __LINE__);
  if (SoundHandle* record = LookupSoundHandle(sound)) record->closeStream[record->fileCount - 1] = 1;
  return 0;
}

int AddStreamSoundImage(LoadSoundParams* params, const void* image, int size, int repeatCount, int sound, int type,
                        int unionHandle, int inAsyncThread) {
  if (image == nullptr || size < 0) return -1;
  // The image is the caller's: the stream keeps a copy of it.
  if (type == SoundStorageFile) type = SoundStorageCompressed;
  MemoryStream* stream = NewMemoryStream(image, static_cast<size_t>(size));
  if (stream == nullptr) {
    LogAddUtf16(u"ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
    return -1;
  }
  int callerCloses = 1;
  if (AddSreamSound(params, GetMemoryOps(), stream, repeatCount, sound, type, &callerCloses, unionHandle,
                    inAsyncThread) == -1) {
    MemoryOpsClose(stream);
    LogAddUtf16(u"ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
    return -1;
  }
  if (callerCloses != 0) MemoryOpsClose(stream);
  CsHold hold(SoundTypeLock(), __FILE__, __LINE__);
  if (SoundHandle* record = LookupSoundHandle(sound)) record->closeStream[record->fileCount - 1] = 1;
  return 0;
}

void ReleaseStreamSoundFile(StreamSoundFile* file, int closeFile) {
  const bool closes = closeFile != 0 && file->storageType == SoundStorageFile && file->stream != nullptr;
  CloseSoundConvertAndStream(&file->convert, closes ? file->streamOps.Close : nullptr, file->stream);
  file->stream = nullptr;
  if (file->memoryStream != nullptr) MemoryOpsClose(file->memoryStream);
  file->memoryStream = nullptr;
  TrackedFree(file->image);
  file->image = nullptr;
}

int ReadWholeStream(const StreamOps* ops, void* stream, void** image, size_t* size) {
  ops->Seek(stream, 0, StreamSeekEnd);
  const int64_t length = ops->Tell(stream);
  ops->Seek(stream, 0, StreamSeekSet);
  // Memory streams and sound loads address at most 32 bits.
  void* block = length >= 0 && length <= UINT32_MAX
                    ? TrackedAlloc(static_cast<size_t>(std::max<int64_t>(length, 1)), __FILE__, __LINE__)
                    : nullptr;
  if (block == nullptr) {
    LogFormatUtf16(u"ストリームの読み込みに必要なメモリの確保に失敗しました");
    return -1;
  }
  const size_t read = length > 0 ? ops->Read(block, 1, static_cast<size_t>(length), stream) : 0;
  *image = block;
  *size = std::min(read, static_cast<size_t>(length));
  return 0;
}

// ---- Playing ----------------------------------------------------------------

int IsStreamSoundPlaying(int sound) {
  if (IsSoundOutputStarted() == 0) return -1;
  CsHold hold(SoundTypeLock(), __FILE__, __LINE__);
  SoundHandle* record = LookupSoundHandle(sound);
  if (record == nullptr) return -1;
  PlayBuffer* buffer = nullptr;
  if (AcquireStreamBuffer(sound, record, &buffer, 0) != 0) return 0;
  if (record->pausedByDeactivation[0] != 0) return record->wasPlayingWhenPaused[0] != 0 ? 1 : 0;
  return PlayBufferIsPlaying(buffer) != 0 ? 1 : 0;
}

int PrepareStreamPlay(int sound, SoundHandle* record, int playType, int fromTop, PlayBuffer** buffer) {
  if (AcquireStreamBuffer(sound, record, buffer, 1) != 0) return -1;
  if (fromTop == 0 && IsStreamSoundPlaying(sound) == 1) return 1;
  StopStreamSound(sound, 0);
  const bool loopChanged = ((playType ^ record->streamPlayType) & 2) != 0;
  if (loopChanged && record->wrappedToStart != 0) RewindStream(record);
  if (fromTop != 0) {
    record->wrappedToStart = 0;
    if (record->playedBytes != 0) RewindStream(record);
  }
  record->streamPlayType = playType;
  record->leaveLoop = 0;
  PrimeStreamSound(sound, 0);
  PlayBufferSetVolumeAll(*buffer, record->volume[0]);
  PlayBufferSetPan(*buffer, std::clamp(record->pan, -10000, 10000));
  PlayBufferRefreshVolume(*buffer);
  PlayBufferSetFrequency(*buffer, record->frequency);
  ApplySound3DValues(record, *buffer);
  return 0;
}

int PlayStreamSound(int sound, int playType, int fromTop) {
  SoundHandle* record = UsableStream(sound);
  if (record == nullptr) return -1;
  {
    CsHold hold(SoundTypeLock(), __FILE__, __LINE__);
    record = LookupSoundHandle(sound);
    PlayBuffer* buffer = nullptr;
    if (record == nullptr || PrepareStreamPlay(sound, record, playType, fromTop, &buffer) != 0 ||
        PlayBufferPlay(buffer, 1) != 0) {
      return -1;
    }
    JoinSoundUpkeepLists(record);
  }
  if (playType == SoundPlayNormal) WaitForSoundEnd(sound);
  return 0;
}

int StopStreamSound(int sound, int mode) {
  if (IsSoundOutputStarted() == 0) return -1;
  CsHold hold(SoundTypeLock(), __FILE__, __LINE__);
  SoundHandle* record = LookupSoundHandle(sound);
  if (record == nullptr) return -1;
  UpdateStreamPlayedBytes(sound, -1, 0);
  PlayBuffer* buffer = nullptr;
  if (AcquireStreamBuffer(sound, record, &buffer, 0) != 0) return 0;
  if (mode == 1) {
    record->leaveLoop = 1;
    if (record->streamPlayType == SoundPlayLoop) record->streamPlayType = SoundPlayBack;
    return 0;
  }
  // The ring is free for the union's other streams.
  if (record->unionHandle != -1) {
    if (SoundHandle* owner = LookupSoundHandle(record->unionHandle)) owner->bufferUser = -1;
  }
  // A stop while the window is inactive must not be undone by the activation.
  record->pausedByDeactivation[0] = 0;
  record->wasPlayingWhenPaused[0] = 0;
  const int playing = PlayBufferIsPlaying(buffer);
  if (playing == -1) return -1;
  if (playing != 0) PlayBufferStop(buffer, 1);
  return 0;
}

// ---- Positions --------------------------------------------------------------

int64_t GetStreamSoundPositionBytes(int sound) {
  if (UsableStream(sound) == nullptr) return -1;
  CsHold hold(SoundTypeLock(), __FILE__, __LINE__);
  SoundHandle* record = LookupSoundHandle(sound);
  if (record == nullptr) return -1;
  UpdateStreamPlayedBytes(sound, -1, 0);
  return record->playedBytes > INT64_MAX ? INT64_MAX : static_cast<int64_t>(record->playedBytes);
}

int64_t GetStreamSoundPlayTime(int sound) {
  if (UsableStream(sound) == nullptr) return -1;
  int64_t time = 0;
  {
    CsHold hold(SoundTypeLock(), __FILE__, __LINE__);
    SoundHandle* record = LookupSoundHandle(sound);
    const uint32_t block = record != nullptr ? record->format.nBlockAlign : 0;
    if (block == 0) return -1;
    UpdateStreamPlayedBytes(sound, -1, 0);
    const uint64_t samples = record->playedBytes / block;
    time = SamplesToMs(static_cast<int>(record->format.nSamplesPerSec),
                       samples > INT64_MAX ? INT64_MAX : static_cast<int64_t>(samples));
  }
  return std::min(time, GetSoundHandleTotalTime(sound));
}

int SetStreamSoundPositionBytes(int64_t bytes, int sound) { return SetStreamPositionBody(bytes, sound, 0); }

int SetStreamSoundPlayTime(int64_t milliseconds, int sound) {
  SoundHandle* record = UsableStream(sound);
  if (record == nullptr || milliseconds < 0) return -1;
  const __int128 bytes = static_cast<__int128>(MsToSamples(static_cast<int>(record->format.nSamplesPerSec),
                                                           milliseconds)) *
                         record->format.nBlockAlign;
  return SetStreamSoundPositionBytes(bytes > INT64_MAX ? INT64_MAX : static_cast<int64_t>(bytes), sound);
}

int SetStreamPositionBody(int64_t bytes, int sound, int inAsyncThread) {
  SoundHandle* record = UsableStream(sound, inAsyncThread);
  if (record == nullptr) return -1;
  const bool wasPlaying = IsStreamSoundPlaying(sound) == 1;
  StopStreamSound(sound, 0);
  int result = -1;
  {
    CsHold hold(SoundTypeLock(), __FILE__, __LINE__);
    record = LookupSoundHandle(sound);
    const uint64_t block = record != nullptr ? record->format.nBlockAlign : 0;
    if (block != 0 && bytes >= 0 && static_cast<uint64_t>(bytes) / block <= record->totalSamples &&
        record->fileCount < 2) {
      // Whole blocks only: a split frame would shift every later sample in the ring.
      const uint64_t aligned = static_cast<uint64_t>(bytes) / block * block;
      record->repeatCounter = 0;
      record->jumpPending = 0;
      record->currentFile = 0;
      record->playedBytes = aligned;
      record->fileWritePosition = static_cast<int64_t>(aligned);
      record->active = 0;
      result = 0;
    }
  }
  if (wasPlaying && record != nullptr) PlayStreamSound(sound, record->streamPlayType, 0);
  return result;
}

// ---- Normal sounds into streams ---------------------------------------------

int ConvertSoundHandleToStream(int sound) {
  if (IsSoundOutputStarted() == 0) return -1;
  SoundHandle* record = GetSoundHandle(sound, 0);
  if (record == nullptr) return -1;
  if (record->isStream != 0) return 0;
  void* image = nullptr;
  size_t size = 0;
  if (BuildWaveFileImage(&image, &size, &record->format, kFormatBytes, record->pcm, record->pcmBytes) != 0) return -1;
  const int volume = GetSoundHandleChannelVolume(0, sound);
  const int64_t position = GetSoundHandlePositionBytes(sound);
  // As the handle keeps them: a pan of -1 is a pan, not a failure.
  const int frequency = record->frequency;
  const int pan = record->pan;
  const int is3D = record->is3D;
  // The flag that spares it from the bulk delete stays with the sound.
  const int keep = record->keep;
  StopSoundHandle(sound, 0);
  FreeHandle(sound, 0, nullptr);

  const int handle = CreateSoundHandle(is3D, keep, 0, sound);
  MemoryStream* stream = handle == sound ? NewMemoryStream(image, size) : nullptr;
  LoadSoundParams params;
  FillLoadSoundParams(&params);
  int callerCloses = 1;
  const bool made = stream != nullptr && AddSreamSound(&params, GetMemoryOps(), stream, 0, handle, SoundStorageDecoded,
                                                       &callerCloses, -1, 0) == 0;
  if (stream != nullptr) MemoryOpsClose(stream);
  TrackedFree(image);
  if (!made) {
    LogAddUtf16(u"ストリームサウンドハンドルの作成に失敗しました\n");
    if (handle != -1) FreeHandle(handle, 0, nullptr);
    return -1;
  }
  if (volume != -1) SetSoundHandleVolumeDb(volume, sound);
  if (position >= 0) SetSoundHandlePositionBytes(position, sound);
  SetSoundHandleFrequency(frequency, sound);
  SetSoundHandlePan(pan, sound);
  return 0;
}
