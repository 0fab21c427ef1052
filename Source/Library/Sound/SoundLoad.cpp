// Loading sounds into sound handles, synchronously or on the loader threads,
// making their buffers, and duplicating them.
#include "Sound/SoundLoad.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "AsyncLoad.h"
#include "CharCode.h"
#include "FilePath.h"
#include "Log.h"
#include "Memory.h"
#include "Sound/SoftSound.h"
#include "Sound/SoundOutput.h"
#include "Sound/SoundPlay.h"
#include "Sound/SoundSystem.h"
#include "Sound/StreamSound.h"
#include "Windows/System.h"

namespace {

constexpr size_t kFullPathBytes = 2048;
constexpr size_t kLoopFileNameBytes = 3072;
// Sounds this long or longer are streamed from memory instead of decoded whole.
constexpr int64_t kStreamSeconds = 181;
// So are sounds whose PCM takes more than their file can honestly hold,
// however short: a few kilobytes of silence over many channels at a high
// rate would decode to hundreds of megabytes. Any file may decode to the
// bytes of 181 seconds of stereo 16-bit sound at 48 kHz, a larger one to as
// many times its own size as the lowest-rate codecs compress.
constexpr int64_t kWholeDecodeBytes = kStreamSeconds * 48000 * 2 * 2;

bool MillisecondPairSet(const LoadSoundParams& params) { return params.loopStartMs != params.loopEndMs; }
bool SamplePairSet(const LoadSoundParams& params) { return params.loopStartSamples != params.loopEndSamples; }
bool LoopAreaSet(const LoadSoundParams& params) { return MillisecondPairSet(params) || SamplePairSet(params); }

// The params' loop area onto the loaded handle; its result leaves the load's alone.
void ApplyLoopArea(const LoadSoundParams& params, int handle, int inAsyncThread) {
  if (params.ignoreLoopInfo != 0) return;
  if (MillisecondPairSet(params)) {
    SetSoundHandleLoopAreaTime(params.loopStartMs, params.loopEndMs, handle, inAsyncThread);
  } else if (SamplePairSet(params)) {
    SetSoundHandleLoopAreaSamples(params.loopStartSamples, params.loopEndSamples, handle, inAsyncThread);
  }
}

// The PCM bytes from which a sound of fileBytes goes to the streams: 181
// seconds of it or the budget of its file, whichever is less, in whole frames
// rounded up, so that a decode stopped there holds at least that much.
int64_t StreamFromBytes(const platform::WAVEFORMATEX& format, int64_t fileBytes) {
  const int64_t budget = std::max(kWholeDecodeBytes, SoundPcmBytesPerFileByte * fileBytes);
  const int64_t bytes = std::min<int64_t>(kStreamSeconds * format.nAvgBytesPerSec, budget);
  const int64_t blockAlign = std::max<int64_t>(format.nBlockAlign, 1);
  return (bytes + blockAlign - 1) / blockAlign * blockAlign;
}

// Copies the handle's PCM into each of its buffers.
int CopyPcmIntoBuffers(SoundHandle* record) {
  // An empty sound has nothing to transfer.
  if (record->pcmBytes == 0) return 0;
  const auto* pcm = static_cast<const unsigned char*>(record->pcm);
  for (int i = 0; i < record->bufferCount; ++i) {
    PlayBuffer* buffer = &record->buffers[i];
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t bytes1 = 0;
    uint32_t bytes2 = 0;
    if (PlayBufferLock(buffer, 0, record->pcmBytes, &part1, &bytes1, &part2, &bytes2) != 0) {
      LogFormatUtf16(u"サウンドデータの転送に失敗しました_1");
      return -1;
    }
    if (part1 != nullptr) std::memcpy(part1, pcm, bytes1);
    if (part2 != nullptr) std::memcpy(part2, pcm + bytes1, bytes2);
    if (PlayBufferUnlock(buffer, part1, bytes1, part2, bytes2) != 0) {
      LogFormatUtf16(u"サウンドデータの転送に失敗しました_2");
      return -1;
    }
  }
  return 0;
}

// Storage type 0: decodes the image and fills the handle's buffers. 0 when
// loaded, 1 when the sound is to be streamed from memory instead (it names
// a loop area, which goes into the params, or is too long or does not fit
// the buffers), -1 on failure.
int DecodeIntoBuffers(LoadSoundParams& params, int handle, const void* image, int size, int bufferCount,
                      int inAsyncThread) {
  MemoryStream* stream = NewMemoryStream(image, static_cast<size_t>(size));
  SoundConvert convert{};
  if (stream == nullptr || OpenSoundConvert(&convert, GetMemoryOps(), stream, params.decoderDisableFlags,
                                            params.oggSampleBytes, params.vorbisReaderVariant) != 0) {
    if (stream != nullptr) MemoryOpsClose(stream);
    LogFormatUtf16(u"音声ファイルのＰＣＭへの変換に失敗しました");
    return -1;
  }
  // The file's loop area and its length are known once it is open: a sound
  // that goes to the streams is not decoded here at all. A long or large one
  // is told by the length it declares, so that a small file declaring hours
  // never asks for their PCM, and one holding more than it declares is
  // decoded only up to the size that streams it.
  int64_t loopStart = -1;
  int64_t loopEnd = -1;
  const bool looped = !LoopAreaSet(params) && params.ignoreLoopInfo == 0 &&
                      GetSoundConvertLoopPoints(&convert, &loopStart, &loopEnd) == 0;
  platform::WAVEFORMATEX format{};
  GetSoundConvertFormat(&convert, &format);
  // The image is the whole file, also when it was read from a file or an archive.
  const int64_t streamBytes = StreamFromBytes(format, size);
  const bool streamed =
      looped || format.nAvgBytesPerSec == 0 || GetSoundConvertTotalBytes(&convert) >= streamBytes;
  void* pcm = nullptr;
  int64_t bytes = 0;
  const bool decoded = !streamed && DecodeWholeSoundConvert(&convert, &format, &pcm, &bytes, streamBytes) == 0;
  CloseSoundConvert(&convert);
  MemoryOpsClose(stream);
  if (!streamed && !decoded) {
    LogFormatUtf16(u"音声ファイルを格納するメモリ領域の確保に失敗しました");
    return -1;
  }
  if (looped) {
    params.loopStartSamples = loopStart;
    params.loopEndSamples = loopEnd;
    return 1;
  }
  if (streamed || bytes < 0 || bytes > INT_MAX || bytes >= streamBytes ||
      CreateSoundHandleBuffers(&format, static_cast<int>(bytes), 0, bufferCount, handle, -1, inAsyncThread) != 0) {
    TrackedFree(pcm);
    return 1;
  }
  SoundHandle* record = LookupSoundHandle(handle);
  auto* count = record != nullptr ? static_cast<int*>(TrackedAlloc(sizeof(int), __FILE__, __LINE__)) : nullptr;
  if (count == nullptr) {
    LogFormatUtf16(u"サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
    TrackedFree(pcm);
    return -1;
  }
  // The handle owns the PCM from here: deleting it frees what a failure leaves.
  record->frequency = static_cast<int32_t>(format.nSamplesPerSec);
  record->format = format;
  record->pcm = pcm;
  record->pcmBytes = static_cast<uint32_t>(bytes);
  *count = 1;
  record->pcmReferenceCount = count;
  return CopyPcmIntoBuffers(record);
}

// Loads through a soft sound, for pitch shift and time stretch. The result of
// LoadSoundViaSoftSound, or -1 when the soft sound cannot be loaded.
int LoadThroughSoftSound(const LoadSoundParams& params, int handle, int soft, int bufferCount, int inAsyncThread) {
  const int result = LoadSoundViaSoftSound(handle, &params, soft, bufferCount, inAsyncThread);
  FreeHandle(soft, 0, nullptr);
  return result;
}

// The end of a queued load: its result on the handle, and a failed load of a
// handle the load made deletes the handle as the load ends.
void EndQueuedLoad(int handle, int result, int deleteOnFailure) {
  EndSoundLayerLoad(handle, HandleTypeSound, result, deleteOnFailure);
}

void LoadSoundImageAsyncBody(ASyncLoadRequest* request) {
  const unsigned char* parameters = ASyncLoadParameters(request);
  int offset = 0;
  const auto* params = static_cast<const LoadSoundParams*>(UnpackASyncStruct(parameters, &offset));
  const int createFlag = UnpackASyncInt(parameters, &offset);
  const int handle = UnpackASyncInt(parameters, &offset);
  const void* image = UnpackASyncPointer(parameters, &offset);
  const int size = UnpackASyncInt(parameters, &offset);
  const int bufferCount = UnpackASyncInt(parameters, &offset);
  const int unionHandle = UnpackASyncInt(parameters, &offset);
  const int result = LoadSoundMemByMemImageBase(params, handle, image, size, bufferCount, unionHandle, 1);
  EndQueuedLoad(handle, result, createFlag);
}

void LoadSoundFileAsyncBody(ASyncLoadRequest* request) {
  const unsigned char* parameters = ASyncLoadParameters(request);
  int offset = 0;
  const auto* params = static_cast<const LoadSoundParams*>(UnpackASyncStruct(parameters, &offset));
  const int handle = UnpackASyncInt(parameters, &offset);
  const char16_t* path = UnpackASyncString(parameters, &offset);
  const int bufferCount = UnpackASyncInt(parameters, &offset);
  const int unionHandle = UnpackASyncInt(parameters, &offset);
  const int result = LoadSoundFileBody(params, handle, path, bufferCount, unionHandle, 1);
  EndQueuedLoad(handle, result, 1);
}

bool EndsInWav(const char16_t* path) {
  size_t length = 0;
  while (path[length] != 0) ++length;
  if (length < 3) return false;
  const char16_t* tail = path + length - 3;
  const char16_t wav[] = {u'w', u'a', u'v'};
  for (int i = 0; i < 3; ++i) {
    const char16_t c = tail[i] >= u'A' && tail[i] <= u'Z' ? static_cast<char16_t>(tail[i] + 32) : tail[i];
    if (c != wav[i]) return false;
  }
  return true;
}

}  // namespace

// ---- Settings ---------------------------------------------------------------

int SetSoundDataStorageType(int type) {
  if (static_cast<unsigned>(type) > 3) return -1;
  gSoundSystem.loadSettings.storageType = type == 1 ? 0 : type;
  return 0;
}

int SetSoundLoopInfoIgnoreFlag(int flag) {
  gSoundSystem.loadSettings.ignoreLoopInfo = flag;
  return 0;
}

void FillLoadSoundParams(LoadSoundParams* params) {
  *params = gSoundSystem.loadSettings;
  params->keep = 0;
  if (params->storageType == SoundStorageDecoded && LoopAreaSet(*params) && params->ignoreLoopInfo == 0) {
    params->storageType = SoundStorageCompressed;
  }
}

// ---- Loading from memory ----------------------------------------------------

int LoadSoundHandleFromMemImage(const void* image, int size, int bufferCount, int unionHandle) {
  LoadSoundParams params;
  FillLoadSoundParams(&params);
  return LoadSoundImageWithParams(&params, 1, -1, image, size, bufferCount, unionHandle, IsASyncLoadOn(), 0);
}

int LoadSoundImageWithParams(const LoadSoundParams* params, int createFlag, int handle, const void* image, int size,
                             int bufferCount, int unionHandle, int async, int inAsyncThread) {
  if (IsSoundOutputStarted() == 0) return -1;
  if (createFlag != 0) {
    handle = CreateSoundHandle(params->create3D, params->keep, inAsyncThread);
    if (handle == -1) return -1;
  } else if (inAsyncThread != 0) {
    BeginHandleASyncLoad(handle, -1);
  }
  const int success = createFlag != 0 ? handle : 0;
  const auto fail = [&] {
    if (inAsyncThread != 0) EndHandleASyncLoad(handle);
    if (createFlag != 0) FreeHandle(handle, 0, nullptr);
    return -1;
  };
  if (async != 0 && inAsyncThread == 0) {
    const bool queued = QueueHandleASyncRequest(handle, LoadSoundImageAsyncBody, [&](void* block, int* offset) {
      PackASyncStruct(block, offset, params, sizeof(LoadSoundParams));
      PackASyncInt(block, offset, createFlag);
      PackASyncInt(block, offset, handle);
      PackASyncPointer(block, offset, image);
      PackASyncInt(block, offset, size);
      PackASyncInt(block, offset, bufferCount);
      PackASyncInt(block, offset, unionHandle);
    });
    return queued ? success : fail();
  }
  if (LoadSoundMemByMemImageBase(params, handle, image, size, bufferCount, unionHandle, inAsyncThread) != 0) {
    return fail();
  }
  if (inAsyncThread != 0) EndHandleASyncLoad(handle);
  return success;
}

int LoadSoundMemByMemImageBase(const LoadSoundParams* given, int handle, const void* image, int size, int bufferCount,
                               int unionHandle, int inAsyncThread) {
  if (IsSoundOutputStarted() == 0 || bufferCount > SoundHandleMaxBuffers || bufferCount < 1 || image == nullptr ||
      size < 0) {
    return -1;
  }
  LoadSoundParams params = *given;
  if (params.pitchShift != 0 || params.timeStretch != 0) {
    const int soft = LoadSoftSoundHandle(&params, nullptr, image, size, 0);
    if (soft == -1) {
      LogFormatUtf16(u"LoadSoundMemByMemImageBase Error 1");
      return -1;
    }
    const int result = LoadThroughSoftSound(params, handle, soft, bufferCount, inAsyncThread);
    if (result < 0) {
      LogFormatUtf16(u"LoadSoundMemByMemImageBase Error %d", -result);
      return -1;
    }
    return 0;
  }
  if (params.storageType == SoundStorageDecoded) {
    const int decoded = DecodeIntoBuffers(params, handle, image, size, bufferCount, inAsyncThread);
    if (decoded < 0) return -1;
    if (decoded == 0) {
      ApplyLoopArea(params, handle, inAsyncThread);
      return 0;
    }
    params.storageType = SoundStorageCompressed;
  }
  // The stream sounds keep an image in memory also for file storage.
  if (AddStreamSoundImage(&params, image, size, 0, handle, params.storageType, unionHandle, inAsyncThread) == -1) {
    return -1;
  }
  PrimeStreamSound(handle, inAsyncThread);
  ApplyLoopArea(params, handle, inAsyncThread);
  return 0;
}

// ---- Loading from files -----------------------------------------------------

int LoadSoundHandleFromFile(const LoadSoundParams* params, const char16_t* path, int bufferCount, int unionHandle,
                            int async, int inAsyncThread) {
  if (IsSoundOutputStarted() == 0 || path == nullptr) return -1;
  const int handle = CreateSoundHandle(params->create3D, params->keep, inAsyncThread);
  if (handle == -1) return -1;
  char16_t fullPath[kFullPathBytes / sizeof(char16_t)];
  BuildFullPath(path, fullPath, sizeof(fullPath), nullptr);
  size_t length = 0;
  while (fullPath[length] != 0) ++length;
  // A path that filled the buffer may have been cut into another file's name.
  bool loaded = length + 1 < sizeof(fullPath) / sizeof(char16_t);
  if (loaded && async != 0 && inAsyncThread == 0) {
    loaded = QueueHandleASyncRequest(handle, LoadSoundFileAsyncBody, [&](void* block, int* offset) {
      PackASyncStruct(block, offset, params, sizeof(LoadSoundParams));
      PackASyncInt(block, offset, handle);
      PackASyncString(block, offset, fullPath);
      PackASyncInt(block, offset, bufferCount);
      PackASyncInt(block, offset, unionHandle);
    });
    if (loaded) return handle;
  } else if (loaded) {
    loaded = LoadSoundFileBody(params, handle, fullPath, bufferCount, unionHandle, inAsyncThread) == 0;
  }
  if (inAsyncThread != 0) EndHandleASyncLoad(handle);
  if (!loaded) {
    FreeHandle(handle, 0, nullptr);
    return -1;
  }
  return handle;
}

int LoadSoundFileBody(const LoadSoundParams* given, int handle, const char16_t* fullPath, int bufferCount,
                      int unionHandle, int inAsyncThread) {
  LoadSoundParams params = *given;
  bufferCount = std::min(bufferCount, SoundHandleMaxBuffers);
  if (!LoopAreaSet(params) && params.ignoreLoopInfo == 0) {
    char16_t loopFile[kLoopFileNameBytes / sizeof(char16_t)];
    int64_t start = 0;
    int64_t end = 0;
    if (MakeLoopInfoFileName(fullPath, loopFile, sizeof(loopFile)) == 0 && ReadLoopInfoFile(loopFile, &start, &end) == 0) {
      params.loopStartSamples = start;
      params.loopEndSamples = end;
      if (params.storageType == SoundStorageDecoded) params.storageType = SoundStorageCompressed;
    }
  }
  if (params.pitchShift != 0 || params.timeStretch != 0) {
    LoadSoundParams fresh;
    FillLoadSoundParams(&fresh);
    const int soft = LoadSoftSoundHandle(&fresh, fullPath, nullptr, 0, IsASyncLoadOn());
    if (soft == -1) {
      LogFormatUtf16(u"Sound File Load Error 2 : %s", fullPath);
      return -1;
    }
    const int result = LoadThroughSoftSound(params, handle, soft, bufferCount, inAsyncThread);
    if (result < 0) {
      LogFormatUtf16(u"Sound File Setup Error %d : %s", -result, fullPath);
      return -1;
    }
    ApplyLoopArea(params, handle, inAsyncThread);
    return 0;
  }
  if (params.storageType == SoundStorageDecoded) {
    void* image = nullptr;
    size_t size = 0;
    if (ReadWholeFile(fullPath, &image, &size, 1) != 0) {
      LogFormatUtf16(u"Sound File Load Error : %s", fullPath);
      return -1;
    }
    if (inAsyncThread != 0) BeginHandleASyncLoad(handle, -1);
    const int result = LoadSoundMemByMemImageBase(&params, handle, image, static_cast<int>(size), bufferCount, -1,
                                                  inAsyncThread);
    if (inAsyncThread != 0) EndHandleASyncLoad(handle);
    TrackedFree(image);
    if (result != 0) {
      LogFormatUtf16(u"Sound File Setup Error : %s", fullPath);
      return -1;
    }
    return 0;
  }
  if (AddStreamSoundFile(&params, fullPath, 0, handle, params.storageType, unionHandle, inAsyncThread) == -1) {
    return -1;
  }
  PrimeStreamSound(handle, inAsyncThread);
  ApplyLoopArea(params, handle, inAsyncThread);
  return 0;
}

int LoadBgmSoundHandle(const char* path) {
  if (path == nullptr) return -1;
  const CharEncoding code = GetCurrentCharCode();
  if (code == CharCodeUtf16LE) return LoadBgmSoundHandleWide(reinterpret_cast<const char16_t*>(path));
  char16_t local[512];
  char16_t* wide = local;
  const int needed = CodeStrConvert(path, -1, code, nullptr, 0, CharCodeUtf16LE);
  if (needed <= 0) return -1;
  if (static_cast<size_t>(needed) > sizeof(local)) {
    wide = static_cast<char16_t*>(TrackedAlloc(static_cast<size_t>(needed), __FILE__, __LINE__));
    if (wide == nullptr) return -1;
  }
  CodeStrConvert(path, -1, code, wide, static_cast<size_t>(needed), CharCodeUtf16LE);
  const int result = LoadBgmSoundHandleWide(wide);
  if (wide != local) TrackedFree(wide);
  return result;
}

int LoadBgmSoundHandleWide(const char16_t* path) {
  if (path == nullptr) return -1;
  int32_t& storageType = gSoundSystem.loadSettings.storageType;
  const int saved = storageType;
  storageType = EndsInWav(path) ? SoundStorageFile : SoundStorageCompressed;
  LoadSoundParams params;
  FillLoadSoundParams(&params);
  const int result = LoadSoundHandleFromFile(&params, path, 1, -1, IsASyncLoadOn(), 0);
  storageType = saved == 1 ? 0 : saved;
  return result;
}

// ---- Buffers and duplicates -------------------------------------------------

int CreateSoundHandleBuffers(const platform::WAVEFORMATEX* format, int bytes, int streamFlag, int bufferCount,
                             int sound, int sourceHandle, int inAsyncThread) {
  if (IsSoundOutputStarted() == 0) return -1;
  SoundHandle* record = GetSoundHandle(sound, inAsyncThread);
  if (record == nullptr) return -1;
  const SoundHandle* source = nullptr;
  if (sourceHandle != -1) {
    source = LookupSoundHandle(sourceHandle);
    if (source == nullptr || streamFlag != 0) return -1;
    bytes = static_cast<int>(std::min<uint32_t>(source->pcmBytes, INT_MAX));
    format = &source->format;
  }
  if (format == nullptr || bytes < 0) return -1;
  if (streamFlag == 0) {
    const int count = std::min(bufferCount, SoundHandleMaxBuffers);
    int made = 0;
    for (int i = 0; i < count; ++i) {
      PlayBuffer* buffer = &record->buffers[i];
      if (i == 0) {
        const bool duplicated =
            source != nullptr && PlayBufferDuplicate(buffer, &source->buffers[0], record->is3D) == 0;
        if (!duplicated &&
            PlayBufferCreate(buffer, static_cast<uint32_t>(bytes), format, nullptr, record->is3D) != 0) {
          LogAddUtf16(u"DirectSoundBuffer の作成に失敗しました\n");
          return -1;
        }
      } else {
        const PlayBuffer* from = source != nullptr ? &source->buffers[0] : &record->buffers[0];
        // The handle keeps the buffers made so far.
        if (PlayBufferDuplicate(buffer, from, record->is3D) != 0) break;
      }
      made = i + 1;
    }
    record->bufferCount = made;
  } else {
    if (PlayBufferCreate(&record->buffers[0], static_cast<uint32_t>(bytes), format, nullptr, record->is3D) != 0) {
      LogAddUtf16(u"ストリーム風サウンドバッファの作成に失敗しました\n");
      return -1;
    }
    record->bufferCount = 1;
  }
  record->isStream = streamFlag;
  if (streamFlag != 0) {
    CsHold hold(&gSoundSystem.streamLock, __FILE__, __LINE__);
    HandleListInsert(&gSoundSystem.streamList.head, &record->streamNode, sound, record);
  }
  return 0;
}

int DuplicateSoundHandle(int sound, int bufferCount) {
  if (IsSoundOutputStarted() == 0) return -1;
  const SoundHandle* source = GetSoundHandle(sound, 0);
  if (source == nullptr || source->isStream != 0) return -1;
  const int handle = CreateSoundHandle(source->is3D, source->keep, 0);
  if (handle == -1) return -1;
  SoundHandle* record = nullptr;
  {
    // Loader threads change the shared count too.
    CsHold hold(SoundTypeLock(), __FILE__, __LINE__);
    source = LookupSoundHandle(sound);
    record = LookupSoundHandle(handle);
    if (source == nullptr || record == nullptr) {
      FreeHandle(handle, 0, nullptr);
      return -1;
    }
    record->format = source->format;
    record->pcm = source->pcm;
    record->pcmBytes = source->pcmBytes;
    record->pcmReferenceCount = source->pcmReferenceCount;
    if (record->pcmReferenceCount != nullptr) *record->pcmReferenceCount += 1;
  }
  const int count = record->is3D != 0 ? 1 : std::clamp(bufferCount, 1, SoundHandleMaxBuffers);
  if (CreateSoundHandleBuffers(&record->format, static_cast<int>(std::min<uint32_t>(record->pcmBytes, INT_MAX)), 0,
                               count, handle, sound, 0) != 0) {
    LogAddUtf16(u"複製サウンドの DirectSoundBuffer の作成に失敗しました\n");
    FreeHandle(handle, 0, nullptr);
    return -1;
  }
  record->frequency = static_cast<int32_t>(record->format.nSamplesPerSec);
  if (CopyPcmIntoBuffers(record) != 0) {
    FreeHandle(handle, 0, nullptr);
    return -1;
  }
  return handle;
}
