// Soft sounds: the "SoftSound" handles, making and loading them, the sample
// conversions and copies between stores, and the load path that changes a
// sound's pitch or duration through float stores.
#include "Sound/SoftSound.h"

#include <cmath>
#include <cstring>

#include "AsyncLoad.h"
#include "FilePath.h"
#include "Log.h"
#include "Memory.h"
#include "Sound/SoundLoad.h"
#include "Sound/SoundOutput.h"
#include "Sound/SoundSystem.h"
#include "Window/CallLock.h"
#include "Windows/System.h"

namespace {

// The buffer's size in bytes, so it holds 1024 UTF-16 units including the terminating zero.
constexpr size_t kFullPathBytes = 2048;

// Only the tag is checked. Stores made by AddSoftSoundData with tag 3 always have 32 bits, because
// the float flag forces that width.
bool IsFloatFormat(const platform::WAVEFORMATEX& format) {
  return format.wFormatTag == platform::WAVE_FORMAT_IEEE_FLOAT;
}

// A valid store after its load, or null (also for players).
SoftSoundHandle* StoreOf(int soft) {
  // Passing 0 waits for the handle's pending load to end. Players are turned away because their
  // union bytes hold a list node, not a sample count and pointer.
  SoftSoundHandle* record = GetSoftSoundHandle(soft, 0);
  return record != nullptr && record->isPlayer == 0 ? record : nullptr;
}

// The bytes of count frames; false when they do not fit the address space.
bool StoreBytes(uint64_t count, uint32_t blockAlign, size_t* bytes) {
  // Guards count × blockAlign against overflowing size_t. For example, with a 32-bit size_t, 2^30
  // frames of 4 bytes would need 2^32 bytes, so the result is false. A zero block align gives 0
  // bytes and true.
  if (blockAlign != 0 && count > SIZE_MAX / blockAlign) return false;
  *bytes = static_cast<size_t>(count * blockAlign);
  return true;
}

size_t StoreBytes(const SoftSoundHandle* record) {
  // An overflowing product leaves 0 here. A store that was actually allocated passed the same
  // check in AddSoftSoundData, so its byte count is exact.
  size_t bytes = 0;
  StoreBytes(record->store.sampleCount, record->format.nBlockAlign, &bytes);
  return bytes;
}

// The Part's limits of each conversion: trunc, then limited; a NaN is silence.
uint8_t FloatToPcm8(float value) {
  // Maps -1..1 onto 0..255 with 127 as silence. For example, 0.0 gives 127, 0.5 gives 191, 1.0
  // gives 255 and -1.0 gives -1, which is clamped to 0. The NaN test relies on NaN comparing
  // unequal to itself.
  const float scaled = value * 128.0f + 127.0f;
  if (scaled != scaled) return 127;
  if (scaled >= 255.0f) return 255;
  if (scaled <= 0.0f) return 0;
  return static_cast<uint8_t>(scaled);
}

int16_t FloatToPcm16(float value) {
  // For example, 0.25 gives 8192. 1.0 gives 32768, which is clamped to 32767, and -1.0 stays at
  // -32768. The final cast truncates toward zero.
  const float scaled = value * 32768.0f;
  if (scaled != scaled) return 0;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<int16_t>(scaled);
}

template <typename From, typename To, typename Convert>
void ConvertEach(const void* from, void* to, size_t count, Convert convert) {
  const auto* in = static_cast<const From*>(from);
  auto* out = static_cast<To*>(to);
  // count is a number of sample values (frames × channels), not bytes, so From and To can differ
  // in width.
  for (size_t i = 0; i < count; ++i) out[i] = convert(in[i]);
}

// Both stores hold as many frames of as many channels.
bool SameShape(const SoftSoundHandle* a, const SoftSoundHandle* b) {
  // Bit width and format tag are not compared here; each caller checks those itself.
  return a->store.sampleCount == b->store.sampleCount && a->format.nChannels == b->format.nChannels;
}

size_t SampleValues(const SoftSoundHandle* record) {
  // For example, 1000 stereo frames give 2000 values.
  return static_cast<size_t>(record->store.sampleCount) * record->format.nChannels;
}

// Makes a type-4 handle and sets it up through body(handle) now, or queues
// the set-up (run, with the parameters that pack(handle, block, offset)
// writes). A failed make deletes the handle.
template <typename Body, typename Pack>
int MakeHandleWith(int async, ASyncLoadRoutine run, Body body, Pack pack) {
  // Fails before any handle is allocated, so nothing needs freeing.
  if (IsSoundSystemStarted() == 0) return -1;
  WaitWhileInactive();
  const int soft = AllocHandle(HandleTypeSoftSound, 0, -1);
  if (soft == -1) return -1;
  bool made;
  // A loader thread sets the handle up itself: a request it queued and then
  // waited for could wait for its own worker.
  if (async != 0 && IsMainThread() == 1) {
    // Here made only says the request was queued. The packed order must match the unpack order in
    // the matching async body, and a later failure is reported through EndSoundLayerLoad instead
    // of this return value.
    made = QueueHandleASyncRequest(soft, run, [&](void* block, int* offset) { pack(soft, block, offset); });
  } else {
    // The body returns 0 on success, as AddSoftSoundData and LoadSoftSoundBody do.
    made = body(soft) == 0;
  }
  if (!made) {
    // Freeing here means a caller never receives a handle whose set-up failed or was never queued.
    FreeHandle(soft, 0, nullptr);
    return -1;
  }
  return soft;
}

int MakeSoftSoundBody(int soft, int isPlayer, int channels, int bits, int rate, int64_t samples, int isFloat,
                      int templateSoft) {
  // The handle is looked up again because a queued request runs later, when the handle may no
  // longer be valid.
  if (IsSoundOutputStarted() == 0 || LookupSoftSoundHandle(soft) == nullptr) return -1;
  // The template's float flag reaches AddSoftSoundData, which then forces 32 bits whatever bits
  // the template reported.
  if (templateSoft != -1 && QuerySoftSoundFormat(templateSoft, &channels, &bits, &rate, &isFloat) != 0) return -1;
  return AddSoftSoundData(soft, isPlayer, channels, bits, rate, isFloat, samples);
}

void MakeSoftSoundAsyncBody(ASyncLoadRequest* request) {
  const unsigned char* parameters = ASyncLoadParameters(request);
  int offset = 0;
  // These reads follow the pack order in MakeSoftSoundHandle exactly: soft, isPlayer, channels,
  // bits, rate, a 64-bit sample count, isFloat and templateSoft.
  const int soft = UnpackASyncInt(parameters, &offset);
  const int isPlayer = UnpackASyncInt(parameters, &offset);
  const int channels = UnpackASyncInt(parameters, &offset);
  const int bits = UnpackASyncInt(parameters, &offset);
  const int rate = UnpackASyncInt(parameters, &offset);
  const int64_t samples = UnpackASyncInt64(parameters, &offset);
  const int isFloat = UnpackASyncInt(parameters, &offset);
  const int templateSoft = UnpackASyncInt(parameters, &offset);
  const int result = MakeSoftSoundBody(soft, isPlayer, channels, bits, rate, samples, isFloat, templateSoft);
  // The result goes to EndSoundLayerLoad with the handle, so a failed set-up on the loader thread
  // is reported there.
  EndSoundLayerLoad(soft, HandleTypeSoftSound, result, 1);
}

int LoadSoftSoundBody(const LoadSoundParams& params, int soft, const char16_t* path, const void* image, int size) {
  // A path selects file access; otherwise the image's size bytes are read through a memory stream.
  const StreamOps* ops = path != nullptr ? GetFileOps() : GetMemoryOps();
  void* stream = path != nullptr ? FileAccessOpen(path, 0, 1, 0)
                                 : static_cast<void*>(NewMemoryStream(image, static_cast<size_t>(size)));
  // A file that cannot be opened fails quietly.
  if (stream == nullptr) return -1;
  SoundConvert convert{};
  if (OpenSoundConvert(&convert, ops, stream, params.decoderDisableFlags, params.oggSampleBytes,
                       params.vorbisReaderVariant) != 0) {
    // The converter and the stream are closed together, so nothing stays open on this failure.
    CloseSoundConvertAndStream(&convert, ops->Close, stream);
    LogFormatUtf16(u"ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました");
    return -1;
  }
  platform::WAVEFORMATEX format{};
  void* pcm = nullptr;
  int64_t bytes = 0;
  const int decoded = DecodeWholeSoundConvert(&convert, &format, &pcm, &bytes);
  // Closing happens before the decode result is checked, so the stream is closed whether decoding
  // succeeded or not.
  CloseSoundConvertAndStream(&convert, ops->Close, stream);
  if (decoded != 0) {
    LogFormatUtf16(u"ソフトサウンド用の音声ファイルを格納するメモリ領域の確保に失敗しました");
    return -1;
  }
  const uint32_t blockAlign = format.nBlockAlign;
  // A trailing partial frame is dropped. For example, 1001 bytes with a 4-byte block align give
  // 250 frames.
  const int64_t samples = blockAlign != 0 && bytes > 0 ? bytes / blockAlign : 0;
  // For float data AddSoftSoundData forces 32 bits. If the decoder produced another float width,
  // the block aligns differ and the check below fails.
  int result = AddSoftSoundData(soft, 0, format.nChannels, format.wBitsPerSample,
                                static_cast<int>(format.nSamplesPerSec), IsFloatFormat(format) ? 1 : 0, samples);
  SoftSoundHandle* record = LookupSoftSoundHandle(soft);
  if (result == 0 && record != nullptr) {
    // The store's block align is the decoder's unless the float flag forced 32 bits.
    size_t fit = 0;
    if (record->format.nBlockAlign == blockAlign && StoreBytes(record->store.sampleCount, blockAlign, &fit)) {
      // Only whole frames are copied: fit is frames × block align, which never exceeds the decoded
      // byte count.
      if (fit != 0) std::memcpy(record->store.samples, pcm, fit);
    } else {
      result = -1;
    }
  }
  // The decoded buffer is freed on success and on a failed store alike; the handle itself is freed
  // by MakeHandleWith when result is -1.
  TrackedFree(pcm);
  return result;
}

void LoadSoftSoundAsyncBody(ASyncLoadRequest* request) {
  const unsigned char* parameters = ASyncLoadParameters(request);
  int offset = 0;
  // This reads in the pack order of LoadSoftSoundHandle: params, soft, path, image, size.
  const auto* params = static_cast<const LoadSoundParams*>(UnpackASyncStruct(parameters, &offset));
  const int soft = UnpackASyncInt(parameters, &offset);
  const char16_t* path = UnpackASyncString(parameters, &offset);
  const void* image = UnpackASyncPointer(parameters, &offset);
  const int size = UnpackASyncInt(parameters, &offset);
  const int result = LoadSoftSoundBody(*params, soft, path, image, size);
  EndSoundLayerLoad(soft, HandleTypeSoftSound, result, 1);
}

// The temporary stores of LoadSoundViaSoftSound (at most two at a time),
// deleted whatever happens.
class TemporaryStores {
 public:
  TemporaryStores() = default;
  TemporaryStores(const TemporaryStores&) = delete;
  TemporaryStores& operator=(const TemporaryStores&) = delete;
  // Frees any store still held, so every early return in LoadSoundViaSoftSound releases its
  // temporaries.
  ~TemporaryStores() {
    for (int soft : handles_) {
      if (soft != -1) FreeHandle(soft, 0, nullptr);
    }
  }

  // A float store of the format of `like` with count frames, or -1.
  int Make(const SoftSoundHandle* like, uint64_t count) {
    // Takes the first empty slot, else the second. If both slots are in use, the check below
    // refuses.
    int* slot = handles_[0] == -1 ? &handles_[0] : &handles_[1];
    // The count must fit the int64_t that MakeSoftSoundStore takes.
    if (*slot != -1 || count > static_cast<uint64_t>(INT64_MAX)) return -1;
    *slot = MakeSoftSoundStore(like->format.nChannels, 32, static_cast<int>(like->format.nSamplesPerSec),
                               static_cast<int64_t>(count), 1);
    // A queued make that failed has taken its handle with it.
    if (*slot != -1 && StoreOf(*slot) == nullptr) *slot = -1;
    // Because StoreOf has waited for the store's load, the returned handle is ready to read and
    // write.
    return *slot;
  }

  void Delete(int soft) {
    for (int& handle : handles_) {
      // The slot is cleared so the destructor does not free the same handle a second time.
      if (handle == soft) handle = -1;
    }
    FreeHandle(soft, 0, nullptr);
  }

 private:
  // -1 marks an empty slot.
  int handles_[2] = {-1, -1};
};

// trunc(count x rate) as a frame count; false when it is no count at all.
bool ScaledCount(uint64_t count, double rate, uint64_t* scaled) {
  // For example, 44100 frames at 1.5 give 66150, and at 0.3 give 13230.
  const double value = std::trunc(static_cast<double>(count) * rate);
  // The first test fails for NaN and negatives. The upper bound keeps the count below INT64_MAX
  // (about 9.22e18), which Make requires.
  if (!(value >= 0.0) || value >= 9.2e18) return false;
  *scaled = static_cast<uint64_t>(value);
  return true;
}

// Rejects NaN, both infinities, zero and negative rates.
bool UsableRate(float rate) { return std::isfinite(rate) && rate > 0.0f; }

}  // namespace

// ---- Handles ----------------------------------------------------------------

SoftSoundHandle* LookupSoftSoundHandle(int soft) {
  return reinterpret_cast<SoftSoundHandle*>(LookupSoundLayerHandle(soft, HandleTypeSoftSound));
}

SoftSoundHandle* GetSoftSoundHandle(int soft, int inAsyncThread) {
  return reinterpret_cast<SoftSoundHandle*>(AwaitSoundLayerHandle(soft, HandleTypeSoftSound, inAsyncThread));
}

CsRecord* SoftSoundTypeLock() { return &HandleTypeTable[HandleTypeSoftSound].lock; }

int AddSoftSoundData(int soft, int isPlayer, int channels, int bits, int rate, int isFloat, int64_t samples) {
  if (IsSoundSystemStarted() == 0) return -1;
  SoftSoundHandle* record = LookupSoftSoundHandle(soft);
  if (record == nullptr) return -1;
  // The float flag overrides the bits given.
  if (isFloat != 0) bits = 32;
  // A format without whole frames or a rate has nothing to hold.
  if (channels < 1 || bits < 8 || rate < 1 || bits / 8 * channels > 0xFFFF || samples < 0) return -1;
  platform::WAVEFORMATEX& format = record->format;
  record->isPlayer = isPlayer != 0 ? 1 : 0;
  format.wFormatTag = isFloat != 0 ? platform::WAVE_FORMAT_IEEE_FLOAT : platform::WAVE_FORMAT_PCM;
  format.nChannels = static_cast<platform::WORD>(channels);
  // For example, 16 bits in 2 channels give a 4-byte frame.
  format.nBlockAlign = static_cast<platform::WORD>(bits / 8 * channels);
  format.nSamplesPerSec = static_cast<platform::DWORD>(rate);
  // For example, 4 bytes × 44100 Hz give 176400 bytes per second.
  format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  format.wBitsPerSample = static_cast<platform::WORD>(bits);
  format.cbSize = 0;

  // Stores and players use the same union bytes differently, so only one branch may touch its
  // side.
  if (record->isPlayer == 0) {
    record->store.sampleCount = static_cast<uint64_t>(samples);
    size_t bytes = 0;
    // Zero-filled, so a store nothing was written into is silence.
    record->store.samples =
        StoreBytes(record->store.sampleCount, format.nBlockAlign, &bytes) ? TrackedCalloc(bytes, __FILE__, __LINE__)
                                                                           : nullptr;
    if (record->store.samples == nullptr) {
      LogFormatUtf16(u"ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData");
      return -1;
    }
    return 0;
  }

  ByteRingInit(&record->ring);
  record->queuedSamples = 0;
  const uint32_t blockAlign = format.nBlockAlign;
  const uint32_t perSecond = format.nAvgBytesPerSec & 0xFFFFFF;
  // Rounds one second of bytes up to whole frames. At 176400 bytes per second with 4-byte frames
  // this is exactly 176400.
  const uint32_t size = (perSecond + blockAlign - 1) / blockAlign * blockAlign;
  // About a thirty-second of a second, rounded up to whole frames. For example, (176400 + 127) /
  // 128 = 1379 frames, which is 5516 bytes.
  const uint64_t lead =
      (uint64_t{format.nAvgBytesPerSec} + 32 * blockAlign - 1) / (32 * uint64_t{blockAlign}) * blockAlign;
  // The ring is kept twice the lead ahead of its cursor.
  if (size == 0 || 2 * lead >= size || PlayBufferCreate(&record->buffer, size, &format, nullptr, 0) != 0) {
    LogFormatUtf16(u"ソフトサウンドプレイヤー用サウンドバッファの作成に失敗しました");
    return -1;
  }
  record->bufferBytes = static_cast<int32_t>(size);
  record->writePosition = 0;
  // -1 means no silence has been written yet.
  record->silenceStart = -1;
  record->lastCursor = 0;
  record->ranDry = 0;
  record->leadBytes = static_cast<int32_t>(lead);
  record->started = 0;
  // The type lock guards the soft-player list and is held until the function returns.
  CsHold hold(SoftSoundTypeLock(), __FILE__, __LINE__);
  HandleListInsert(&gSoundSystem.softPlayerList.head, &record->playerNode, soft, record);
  return 0;
}

int MakeSoftSoundHandle(int isPlayer, int channels, int bits, int rate, int64_t samples, int isFloat,
                        int templateSoft, int async) {
  // The pack lambda writes in the order MakeSoftSoundAsyncBody reads. Both lambdas capture by
  // reference, which holds because MakeHandleWith calls them before returning.
  return MakeHandleWith(
      async, MakeSoftSoundAsyncBody,
      [&](int soft) { return MakeSoftSoundBody(soft, isPlayer, channels, bits, rate, samples, isFloat, templateSoft); },
      [&](int soft, void* block, int* offset) {
        PackASyncInt(block, offset, soft);
        PackASyncInt(block, offset, isPlayer);
        PackASyncInt(block, offset, channels);
        PackASyncInt(block, offset, bits);
        PackASyncInt(block, offset, rate);
        PackASyncInt64(block, offset, samples);
        PackASyncInt(block, offset, isFloat);
        PackASyncInt(block, offset, templateSoft);
      });
}

int MakeSoftSoundStore(int channels, int bits, int rate, int64_t samples, int isFloat) {
  // Always a store, never a player, and without a template.
  return MakeSoftSoundHandle(0, channels, bits, rate, samples, isFloat, -1, IsASyncLoadOn());
}

int LoadSoftSoundHandle(const LoadSoundParams* params, const char16_t* path, const void* image, int size,
                        int async) {
  // Either a path, or a non-null image with a non-negative size, is needed.
  if (params == nullptr || (path == nullptr && (image == nullptr || size < 0))) return -1;
  char16_t fullPath[kFullPathBytes / sizeof(char16_t)] = {};
  if (path != nullptr) {
    BuildFullPath(path, fullPath, sizeof(fullPath), nullptr);
    size_t length = 0;
    while (fullPath[length] != 0) ++length;
    // A path that filled the buffer may have been cut into another file's name.
    if (length + 1 >= sizeof(fullPath) / sizeof(char16_t)) return -1;
  }
  // fullPath lives on this stack frame. The synchronous body uses it within the call, and the
  // queued path packs it as a string before returning.
  const char16_t* source = path != nullptr ? fullPath : nullptr;
  return MakeHandleWith(
      async, LoadSoftSoundAsyncBody, [&](int soft) { return LoadSoftSoundBody(*params, soft, source, image, size); },
      [&](int soft, void* block, int* offset) {
        // params are packed by their size and the image only as a pointer; LoadSoftSoundBody reads
        // the bytes it points at when the request runs.
        PackASyncStruct(block, offset, params, sizeof(LoadSoundParams));
        PackASyncInt(block, offset, soft);
        PackASyncString(block, offset, source);
        PackASyncPointer(block, offset, image);
        PackASyncInt(block, offset, size);
      });
}

int FreeSoftSoundHandleData(HandleHeader* data) {
  auto* record = reinterpret_cast<SoftSoundHandle*>(data);
  // A player owns a ring, a play buffer and a list entry, removed under the type lock. A store
  // owns only its samples.
  if (record->isPlayer != 0) {
    CsHold hold(SoftSoundTypeLock(), __FILE__, __LINE__);
    ByteRingFree(&record->ring);
    if (record->buffer.valid != 0) PlayBufferTerminate(&record->buffer);
    HandleListRemove(&record->playerNode);
    return 0;
  }
  TrackedFree(record->store.samples);
  // The pointer is cleared so a later free of the record finds nothing left to release.
  record->store.samples = nullptr;
  return 0;
}

// IsSoftSoundPlayer and IsSoftSoundStore are exact complements for any record.
int IsSoftSoundPlayer(HandleHeader* data) { return reinterpret_cast<SoftSoundHandle*>(data)->isPlayer != 0 ? 1 : 0; }

int IsSoftSoundStore(HandleHeader* data) { return reinterpret_cast<SoftSoundHandle*>(data)->isPlayer == 0 ? 1 : 0; }

// ---- Stores -----------------------------------------------------------------

int QuerySoftSoundFormat(int soft, int* channels, int* bits, int* rate, int* isFloat) {
  if (IsSoundOutputStarted() == 0) return -1;
  const SoftSoundHandle* record = StoreOf(soft);
  if (record == nullptr) return -1;
  const platform::WAVEFORMATEX& format = record->format;
  if (channels != nullptr) *channels = format.nChannels;
  if (bits != nullptr) *bits = format.wBitsPerSample;
  if (rate != nullptr) *rate = static_cast<int>(format.nSamplesPerSec);
  // The flag comes from the tag, not from the bit width.
  if (isFloat != nullptr) *isFloat = IsFloatFormat(format) ? 1 : 0;
  return 0;
}

int64_t GetSoftSoundSampleCount(int soft) {
  if (IsSoundOutputStarted() == 0) return -1;
  const SoftSoundHandle* record = StoreOf(soft);
  return record != nullptr ? static_cast<int64_t>(record->store.sampleCount) : -1;
}

int ConvertSoftSoundFloatToPcm(int floatSoft, int pcmSoft) {
  if (IsSoundOutputStarted() == 0) return -1;
  const SoftSoundHandle* source = StoreOf(floatSoft);
  SoftSoundHandle* destination = StoreOf(pcmSoft);
  // A source with any tag other than PCM is accepted, which with tags 1 and 3 means float.
  if (source == nullptr || destination == nullptr || source->format.wFormatTag == platform::WAVE_FORMAT_PCM ||
      destination->format.wFormatTag != platform::WAVE_FORMAT_PCM || !SameShape(source, destination)) {
    return -1;
  }
  const size_t count = SampleValues(source);
  // Only 8 and 16-bit targets are written. Other widths still return 0 with the destination
  // unchanged.
  switch (destination->format.wBitsPerSample) {
    case 8:
      ConvertEach<float, uint8_t>(source->store.samples, destination->store.samples, count, FloatToPcm8);
      break;
    case 16:
      ConvertEach<float, int16_t>(source->store.samples, destination->store.samples, count, FloatToPcm16);
      break;
    default:
      break;
  }
  return 0;
}

int ConvertSoftSoundPcmToFloat(int pcmSoft, int floatSoft) {
  if (IsSoundOutputStarted() == 0) return -1;
  const SoftSoundHandle* source = StoreOf(pcmSoft);
  SoftSoundHandle* destination = StoreOf(floatSoft);
  if (source == nullptr || destination == nullptr || IsFloatFormat(source->format) ||
      !IsFloatFormat(destination->format) || !SameShape(source, destination)) {
    return -1;
  }
  const size_t count = SampleValues(source);
  switch (source->format.wBitsPerSample) {
    case 8:
      ConvertEach<uint8_t, float>(source->store.samples, destination->store.samples, count, [](uint8_t value) {
        // The inverse of FloatToPcm8's scale. For example, 127 gives 0.0, 255 gives 1.0 and 0
        // gives -0.9921875.
        return static_cast<float>(value - 127) * (1.0f / 128.0f);
      });
      break;
    case 16:
      ConvertEach<int16_t, float>(source->store.samples, destination->store.samples, count,
                                  [](int16_t value) { return static_cast<float>(value) * (1.0f / 32768.0f); });
      break;
    default:
      break;
  }
  return 0;
}

int CopySoftSoundData(int source, int destination) {
  if (IsSoundOutputStarted() == 0) return -1;
  const SoftSoundHandle* from = StoreOf(source);
  SoftSoundHandle* to = StoreOf(destination);
  if (from == nullptr || to == nullptr || !SameShape(from, to) ||
      from->format.wBitsPerSample != to->format.wBitsPerSample || from->format.wFormatTag != to->format.wFormatTag) {
    return -1;
  }
  const size_t bytes = StoreBytes(from);
  // Copying a store onto itself is skipped, since memcpy needs regions that do not overlap.
  if (bytes != 0 && from != to) std::memcpy(to->store.samples, from->store.samples, bytes);
  return 0;
}

// ---- Pitch shift and time stretch -------------------------------------------

int LoadSoundViaSoftSound(int sound, const LoadSoundParams* params, int soft, int bufferCount, int inAsyncThread) {
  // The soft sound's own load is waited for also on a loader thread.
  const SoftSoundHandle* loaded = StoreOf(soft);
  if (params == nullptr || loaded == nullptr) return -1;
  // All temporary stores are freed on every return below.
  TemporaryStores stores;
  int result = stores.Make(loaded, loaded->store.sampleCount);
  if (result == -1) return -1;
  const int first = result;
  // The first store is always a float copy of the same length, whatever the source format.
  const int copied = IsFloatFormat(loaded->format) ? CopySoftSoundData(soft, first)
                                                   : ConvertSoftSoundPcmToFloat(soft, first);
  if (copied != 0) return -1;
  const SoftSoundHandle* floats = StoreOf(first);
  if (floats == nullptr) return -1;
  const uint64_t count = floats->store.sampleCount;

  // Stretching to count × rate and resampling back to count frames raises the pitch by rate. For
  // example, rate 5 runs two doublings (5 to 2.5 to 1.25), then a 1.25 step, for 2 × 2 × 1.25 = 5
  // in all.
  if (params->pitchShift != 0) {
    // Not finite or not above 0 names no store length (and infinity no end of the halving).
    float rate = params->pitchRate;
    if (!UsableRate(rate)) return -3;
    // Each doubling stretch resampled back raises the pitch by 2.
    while (rate > 2.0f) {
      // The doubled count must not overflow.
      const int twice = count <= UINT64_MAX / 2 ? stores.Make(floats, count * 2) : -1;
      if (twice == -1) return -2;
      StretchSoftSoundDuration(first, twice);
      ResampleSoftSound(twice, first);
      // The store is deleted at once because only two slots exist and the next step needs one.
      stores.Delete(twice);
      rate /= 2.0f;
    }
    uint64_t scaled = 0;
    // A rate below 1 skips the loop, and the shorter stretch resampled back lowers the pitch.
    const int last = ScaledCount(count, rate, &scaled) ? stores.Make(floats, scaled) : -1;
    if (last == -1) return -3;
    StretchSoftSoundDuration(first, last);
    ResampleSoftSound(last, first);
    stores.Delete(last);
  }

  int output = first;
  if (params->timeStretch != 0) {
    const float rate = params->timeStretchRate;
    uint64_t scaled = 0;
    if (!UsableRate(rate) || !ScaledCount(count, rate, &scaled)) return -4;
    // A length the stretch refuses because it is the same keeps the sound as it is.
    if (scaled != count) {
      // This takes the second slot; the first still holds the float copy.
      output = stores.Make(floats, scaled);
      if (output == -1) return -4;
      StretchSoftSoundDuration(first, output);
    }
  }

  const SoftSoundHandle* record = StoreOf(output);
  if (record == nullptr) return -5;
  const size_t bytes = StoreBytes(record);
  void* image = nullptr;
  size_t imageSize = 0;
  // The loader takes an image of at most INT_MAX bytes.
  if (bytes > static_cast<size_t>(INT32_MAX) - 64 ||
      BuildWaveFileImage(&image, &imageSize, &record->format, sizeof(platform::WAVEFORMATEX), record->store.samples,
                         static_cast<uint32_t>(bytes)) != 0) {
    return -6;
  }
  // The copy clears pitch and stretch and sets both rates to 1, so the image, already processed,
  // is loaded without a second shift or stretch.
  LoadSoundParams plain = *params;
  plain.pitchShift = 0;
  plain.timeStretch = 0;
  plain.pitchRate = 1.0f;
  plain.timeStretchRate = 1.0f;
  // -7 covers any failure of the image load.
  result = LoadSoundImageWithParams(&plain, 0, sound, image, static_cast<int>(imageSize), bufferCount, -1, 0,
                                    inAsyncThread) != 0
               ? -7
               : 0;
  // The image is freed after the load call returns, whether it succeeded or failed.
  TrackedFree(image);
  return result;
}
