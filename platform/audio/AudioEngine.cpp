/*
 * Mixes every registered stream into one SDL output device as float stereo. The SDL callback
 * zeroes each period and adds each stream's frames in list order, converting sample formats to
 * float stereo and resampling through an SDL audio stream when a stream's rate differs from the
 * device's. Holders of the SDL audio subsystem and of the device are counted under one mutex, and
 * the device takes a system hold of its own. Streams live in a separate list under a second mutex
 * that the callback holds while it renders, so adding, removing or pausing waits out a period in
 * progress. Device hot-plug events reach registered endpoint notification clients through an SDL
 * event watch, and atomic switches let tests force failures that other code reads back.
 */
#include "platform/audio/AudioEngine.h"

#include <SDL.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// The single endpoint id handed to every default-device notification, whichever flow or role
// changed.
const WCHAR kAudioEndpointId[] = u"{0.0.0.00000000}.{sdl-default-output}";

namespace {

// Frames the device asks for at a time: short enough that a 10 ms ring keeps it fed.
constexpr Uint16 kCallbackFrames = 256;

// Per-stream mixing state; its buffers are sized once, when the stream is added, to one device
// period, so the callback never allocates.
struct EngineStream {
  int id = 0;
  AudioEngineSource* source = nullptr;
  AudioEngineFormat format{};
  // Bytes in one source frame: container bytes times channels, e.g. 16-bit stereo gives 2 × 2 = 4.
  UINT32 frameBytes = 0;
  // Float stereo at the device's rate: the frames are summed as they are.
  bool direct = false;
  // Non-null only when the stream's rate differs from the device's; it turns float stereo at the
  // stream's rate into float stereo at the device's, and it is freed with the stream.
  SDL_AudioStream* resampler = nullptr;
  std::vector<BYTE> raw;       // one chunk of the stream's frames
  std::vector<float> stereo;   // the same chunk as float stereo
  // One period of device-rate float stereo taken back out of resampler; left empty when there is
  // no resampler.
  std::vector<float> resampled;

  ~EngineStream() {
    if (resampler != nullptr) SDL_FreeAudioStream(resampler);
  }
};

// The owner is kept only so that every client of one owner can be removed at once.
struct EndpointClient {
  IMMNotificationClient* client;
  const void* owner;
};

// Process-wide state shared by the API calls and the device thread; each group of fields is
// guarded by the mutex declared just above it, while the atomics are read without a lock.
struct Engine {
  std::mutex lock;  // the counts, opening and closing
  // Each AcquireAudioSystem call and each open device counts one; SDL audio starts with the first
  // holder and quits with the last.
  int systemHolders = 0;
  // Whether SDL_InitSubSystem succeeded for the current holders; a failed start still counts a
  // holder that must be released.
  bool systemStarted = false;
  int deviceHolders = 0;
  // Atomic because the event watch compares removed devices against it without taking lock.
  std::atomic<SDL_AudioDeviceID> device{0};
  // What SDL actually granted; its freq and samples give the mixing rate and the period length
  // used to size stream buffers.
  SDL_AudioSpec spec{};

  std::mutex streamLock;  // the stream list, held by the callback while it reads
  std::vector<std::unique_ptr<EngineStream>> streams;
  // Starts at 1 and only grows, so an id never equals the -1 failure result and removed ids are
  // not reused.
  int nextStreamId = 1;

  std::mutex clientLock;  // the notification clients, held while they are told
  std::vector<EndpointClient> clients;

  std::atomic<UINT64> callbacks{0};
  // paused is read by the callback; of the flags below, only noDevice is acted on in this file,
  // and the rest are read back through the accessors at the end.
  std::atomic<bool> paused{false};
  std::atomic<bool> clockFailing{false};
  std::atomic<bool> noDevice{false};
  std::atomic<bool> unalignedOnce{false};
  std::mutex switchLock;
  // Guarded by switchLock; an empty function accepts no exclusive format.
  std::function<bool(const WAVEFORMATEXTENSIBLE&)> exclusiveFormats;
};

Engine& State() {
  // Allocated on the first call, and static-local initialization makes that happen once across
  // threads; the engine is never deleted here, so no destructor runs while the device thread may
  // still use it.
  static Engine* engine = [] {
    auto* made = new Engine;
    // The device's thread outlives every holder but the process (the MIDI
    // player keeps it): a process forked while the callback reads the streams
    // would find their lock taken for good, so a fork waits for the callback.
    pthread_atfork([] { State().streamLock.lock(); }, [] { State().streamLock.unlock(); },
                   [] { State().streamLock.unlock(); });
    return made;
  }();
  return *engine;
}

// Converts one little-endian integer sample to a float in [-1, 1); 8-bit samples are unsigned
// around 128, so 0 gives -1.0 and 255 gives 127/128, while wider containers are signed.
float IntegerSample(const BYTE* p, WORD containerBits) {
  switch (containerBits) {
    case 8:
      return static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
    case 16:
      return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)))) / 32768.0f;
    case 24: {
      // The 24 bits are placed at the top of a 32-bit word so the cast to int32_t carries the
      // sign; bytes 00 00 80 give 0x80000000, i.e. -1.0.
      const uint32_t word = (uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24);
      return static_cast<float>(static_cast<int32_t>(word)) / 2147483648.0f;
    }
    // Any other width is read as 32-bit; Readable lets only 8, 16, 24 and 32 through.
    default: {
      const uint32_t word = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
      return static_cast<float>(static_cast<int32_t>(word)) / 2147483648.0f;
    }
  }
}

// Float samples are copied with memcpy because a frame's bytes need not be aligned for a float
// load.
float ReadSample(const BYTE* p, const AudioEngineFormat& format) {
  if (format.isFloat) {
    float value;
    std::memcpy(&value, p, sizeof(value));
    return value;
  }
  return IntegerSample(p, format.containerBits);
}

// Gate for AddAudioEngineStream: a stream needs channels and a rate, floats only as 32-bit, and
// integers only in 8-, 16-, 24- or 32-bit containers.
bool Readable(const AudioEngineFormat& format) {
  if (format.channels == 0 || format.rate == 0) return false;
  if (format.isFloat) return format.containerBits == 32;
  return format.containerBits == 8 || format.containerBits == 16 || format.containerBits == 24 ||
         format.containerBits == 32;
}

// Mixing is plain addition with no clamping, so loud streams can sum past 1.0.
void AddInto(float* out, const float* in, UINT32 samples) {
  for (UINT32 i = 0; i < samples; ++i) out[i] += in[i];
}

// Reads up to frames frames of the stream as float stereo into stereo.
UINT32 ReadChunk(EngineStream& stream, UINT32 frames) {
  // The source's count is clamped to frames so that the copy and the conversion stay within the
  // chunk buffers.
  const UINT32 got = std::min(stream.source->ReadAudioFrames(stream.raw.data(), frames), frames);
  if (stream.direct) {
    // Direct frames are already float stereo, 8 bytes each, and are copied unchanged.
    std::memcpy(stream.stereo.data(), stream.raw.data(), size_t(got) * 8);
  } else {
    ConvertAudioFramesToFloatStereo(stream.raw.data(), stream.format, got, stream.stereo.data());
  }
  return got;
}

// Adds up to frames frames of the stream into out.
void Render(EngineStream& stream, float* out, UINT32 frames) {
  // Buffers hold one device period, so a larger request is read in several chunks.
  const UINT32 chunk = static_cast<UINT32>(stream.stereo.size() / 2);
  if (stream.resampler == nullptr) {
    UINT32 done = 0;
    while (done < frames) {
      const UINT32 want = std::min(frames - done, chunk);
      const UINT32 got = ReadChunk(stream, want);
      AddInto(out + size_t(done) * 2, stream.stereo.data(), got * 2);
      done += got;
      // A short read means the source has no more for now; the rest of this stream's share of the
      // period stays silent.
      if (got < want) break;
    }
    return;
  }
  UINT32 done = 0;
  while (done < frames) {
    const UINT32 want = std::min(frames - done, chunk);
    // Bytes of float stereo wanted, 8 per frame: e.g. 256 frames ask for 2048 bytes.
    const int bytes = static_cast<int>(want * 8);
    while (SDL_AudioStreamAvailable(stream.resampler) < bytes) {
      // A stream that ran dry keeps its last frames in the resampler until it goes on.
      const UINT32 got = ReadChunk(stream, chunk);
      // The source is dry, so only what the resampler already holds is taken below.
      if (got == 0) break;
      SDL_AudioStreamPut(stream.resampler, stream.stereo.data(), static_cast<int>(got * 8));
    }
    const int taken = SDL_AudioStreamGet(stream.resampler, stream.resampled.data(), bytes);
    // Nothing came out of the resampler, so the stream adds silence for the rest of the period.
    if (taken <= 0) break;
    const UINT32 frameCount = static_cast<UINT32>(taken) / 8;
    AddInto(out + size_t(done) * 2, stream.resampled.data(), frameCount * 2);
    done += frameCount;
    if (frameCount < want) break;
  }
}

// SDL's device callback, run on its audio thread. length counts bytes of the granted F32 stereo
// format, 8 per frame. The buffer is zeroed first so that streams can be added into it and a
// paused engine outputs silence.
void Callback(void* /*user*/, Uint8* bytes, int length) {
  Engine& engine = State();
  auto* out = reinterpret_cast<float*>(bytes);
  const UINT32 frames = static_cast<UINT32>(length) / 8;
  std::fill(out, out + size_t(frames) * 2, 0.0f);
  {
    // Looked at under the lock that the pause is set under: once the pause
    // returns, no stream is read.
    std::lock_guard<std::mutex> hold(engine.streamLock);
    if (!engine.paused.load()) {
      for (auto& stream : engine.streams) Render(*stream, out, frames);
    }
  }
  engine.callbacks.fetch_add(1);
}

// Calls each client under clientLock, so RemoveAudioEndpointClient waits for a notification in
// progress and a removed client is not called afterwards.
void Notify(EDataFlow flow, ERole role) {
  Engine& engine = State();
  std::lock_guard<std::mutex> hold(engine.clientLock);
  for (const EndpointClient& entry : engine.clients) {
    entry.client->OnDefaultDeviceChanged(flow, role, kAudioEndpointId);
  }
}

// Another output device, or the loss of ours, may move the default: the
// clients are told for every role, as the platform tells them.
int WatchDeviceEvents(void* /*user*/, SDL_Event* event) {
  // Only output-device arrivals and removals matter; capture devices are ignored.
  if (event->type != SDL_AUDIODEVICEADDED && event->type != SDL_AUDIODEVICEREMOVED) return 0;
  if (event->adevice.iscapture != 0) return 0;
  // Removing some other output device leaves the open one in place, so only the loss of the open
  // device is reported.
  if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.which != State().device) return 0;
  for (ERole role : {eConsole, eMultimedia, eCommunications}) Notify(eRender, role);
  return 0;
}

// Engine lock held.
void StartSystemLocked(Engine& engine) {
  // Only the first holder starts SDL audio; later ones just count, even if that start failed.
  if (engine.systemHolders++ > 0) return;
  engine.systemStarted = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  // Devices present at the start were announced before the watch begins.
  if (engine.systemStarted) SDL_AddEventWatch(WatchDeviceEvents, nullptr);
}

void EndSystemLocked(Engine& engine) {
  // A release with no holders is ignored, so the count never goes negative.
  if (engine.systemHolders == 0 || --engine.systemHolders > 0) return;
  if (engine.systemStarted) {
    SDL_DelEventWatch(WatchDeviceEvents, nullptr);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  engine.systemStarted = false;
}

}  // namespace

// Frames are read interleaved at containerBits/8 bytes per sample; e.g. a 3-channel 16-bit frame
// is 6 bytes, and its samples 0 and 1 become left and right.
void ConvertAudioFramesToFloatStereo(const BYTE* data, const AudioEngineFormat& format, UINT32 frames,
                                     float* out) {
  const UINT32 sampleBytes = format.containerBits / 8;
  const UINT32 frameBytes = sampleBytes * format.channels;
  for (UINT32 i = 0; i < frames; ++i) {
    const BYTE* frame = data + size_t(i) * frameBytes;
    const float left = ReadSample(frame, format);
    out[size_t(i) * 2] = left;
    out[size_t(i) * 2 + 1] = format.channels >= 2 ? ReadSample(frame + sampleBytes, format) : left;
  }
}

void AcquireAudioSystem() {
  Engine& engine = State();
  std::lock_guard<std::mutex> hold(engine.lock);
  StartSystemLocked(engine);
}

void ReleaseAudioSystem() {
  Engine& engine = State();
  std::lock_guard<std::mutex> hold(engine.lock);
  EndSystemLocked(engine);
}

// The first holder opens the device, which also takes a system hold; later holders only count and
// share it.
bool AcquireAudioDevice() {
  Engine& engine = State();
  std::lock_guard<std::mutex> hold(engine.lock);
  if (engine.deviceHolders > 0) {
    ++engine.deviceHolders;
    return true;
  }
  // The test switch makes opening fail as if there were no output device.
  if (engine.noDevice.load()) return false;
  StartSystemLocked(engine);
  if (engine.systemStarted) {
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(kAudioEngineRequestedRate);
    // Only a frequency change is allowed, so format and channels are granted as asked; the
    // callback relies on F32 stereo.
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = kCallbackFrames;
    wanted.callback = Callback;
    // Because a frequency change is allowed, the device may run at a rate other than 44100; spec
    // records that rate and every stream is converted to it.
    engine.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &engine.spec, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  }
  // Either SDL audio did not start or no device opened, so the system hold taken above is given
  // back.
  if (engine.device == 0) {
    EndSystemLocked(engine);
    return false;
  }
  engine.deviceHolders = 1;
  // SDL opens devices paused, and unpausing starts the callbacks.
  SDL_PauseAudioDevice(engine.device, 0);
  return true;
}

void ReleaseAudioDevice() {
  Engine& engine = State();
  std::lock_guard<std::mutex> hold(engine.lock);
  if (engine.deviceHolders == 0 || --engine.deviceHolders > 0) return;
  SDL_CloseAudioDevice(engine.device);
  engine.device = 0;
  // Clearing spec makes the rate and period queries report 0 until the next open.
  engine.spec = SDL_AudioSpec{};
  EndSystemLocked(engine);
}

DWORD AudioEngineRate() {
  Engine& engine = State();
  std::lock_guard<std::mutex> hold(engine.lock);
  return engine.device != 0 ? static_cast<DWORD>(engine.spec.freq) : 0;
}

UINT32 AudioEngineCallbackFrames() {
  Engine& engine = State();
  std::lock_guard<std::mutex> hold(engine.lock);
  return engine.device != 0 ? engine.spec.samples : 0;
}

// Stream buffers are sized from the device period read here. The stream reaches the callback only
// once it has been fully built and inserted under streamLock.
int AddAudioEngineStream(AudioEngineSource* source, const AudioEngineFormat& format, bool first) {
  if (source == nullptr || !Readable(format)) return -1;
  const DWORD rate = AudioEngineRate();
  const UINT32 chunk = AudioEngineCallbackFrames();
  // 0 means no device is open, so there is no rate to mix to.
  if (rate == 0) return -1;
  auto stream = std::make_unique<EngineStream>();
  stream->source = source;
  stream->format = format;
  stream->frameBytes = format.containerBits / 8 * format.channels;
  // Only float stereo at the device rate skips conversion; e.g. 48000 Hz float stereo on a 44100
  // Hz device is converted and then resampled from 48000 to 44100.
  stream->direct = format.isFloat && format.channels == 2 && format.rate == rate;
  if (format.rate != rate) {
    stream->resampler = SDL_NewAudioStream(AUDIO_F32SYS, 2, static_cast<int>(format.rate), AUDIO_F32SYS, 2,
                                           static_cast<int>(rate));
    // A failure before the insert leaves nothing registered, and the unique_ptr frees the partly
    // built stream.
    if (stream->resampler == nullptr) return -1;
    stream->resampled.resize(size_t(chunk) * 2);
  }
  stream->raw.resize(size_t(chunk) * stream->frameBytes);
  stream->stereo.resize(size_t(chunk) * 2);
  Engine& engine = State();
  std::lock_guard<std::mutex> hold(engine.streamLock);
  stream->id = engine.nextStreamId++;
  const int id = stream->id;
  // List order is summing order; first puts the stream ahead of all others.
  engine.streams.insert(first ? engine.streams.begin() : engine.streams.end(), std::move(stream));
  return id;
}

void RemoveAudioEngineStream(int id) {
  Engine& engine = State();
  // Declared before the lock, so it is destroyed after the lock is released. The stream's
  // resampler is therefore freed outside streamLock, while the erase under the lock keeps the
  // callback from seeing the stream again.
  std::unique_ptr<EngineStream> removed;
  std::lock_guard<std::mutex> hold(engine.streamLock);
  auto found = std::find_if(engine.streams.begin(), engine.streams.end(),
                            [id](const auto& stream) { return stream->id == id; });
  if (found == engine.streams.end()) return;
  removed = std::move(*found);
  engine.streams.erase(found);
}

int AudioEngineStreamCount() {
  Engine& engine = State();
  std::lock_guard<std::mutex> hold(engine.streamLock);
  return static_cast<int>(engine.streams.size());
}

UINT64 AudioEngineCallbackCount() { return State().callbacks.load(); }

void AddAudioEndpointClient(IMMNotificationClient* client, const void* owner) {
  Engine& engine = State();
  std::lock_guard<std::mutex> hold(engine.clientLock);
  engine.clients.push_back({client, owner});
}

void RemoveAudioEndpointClient(IMMNotificationClient* client) {
  Engine& engine = State();
  std::lock_guard<std::mutex> hold(engine.clientLock);
  auto found = std::find_if(engine.clients.begin(), engine.clients.end(),
                            [client](const EndpointClient& entry) { return entry.client == client; });
  if (found != engine.clients.end()) engine.clients.erase(found);
}

void RemoveAudioEndpointClientsOf(const void* owner) {
  Engine& engine = State();
  std::lock_guard<std::mutex> hold(engine.clientLock);
  std::erase_if(engine.clients, [owner](const EndpointClient& entry) { return entry.owner == owner; });
}

void SetAudioEnginePaused(bool paused) {
  Engine& engine = State();
  std::lock_guard<std::mutex> hold(engine.streamLock);
  engine.paused = paused;
}
void SetAudioEngineClockFailing(bool failing) { State().clockFailing = failing; }
void SetAudioEngineNoDevice(bool noDevice) { State().noDevice = noDevice; }
void SetAudioEngineUnalignedOnce() { State().unalignedOnce = true; }

void SetAudioEngineExclusiveFormats(std::function<bool(const WAVEFORMATEXTENSIBLE&)> accepts) {
  Engine& engine = State();
  std::lock_guard<std::mutex> hold(engine.switchLock);
  engine.exclusiveFormats = std::move(accepts);
}

void SimulateDefaultAudioDeviceChange(EDataFlow flow, ERole role) { Notify(flow, role); }

void ResetAudioEngineSwitches() {
  SetAudioEnginePaused(false);
  SetAudioEngineClockFailing(false);
  SetAudioEngineNoDevice(false);
  // Set directly because SetAudioEngineUnalignedOnce can only arm the refusal.
  State().unalignedOnce = false;
  SetAudioEngineExclusiveFormats(nullptr);
}

bool IsAudioEngineClockFailing() { return State().clockFailing.load(); }

// exchange clears the flag in the same step that reads it, so one arming yields true exactly once,
// even across threads.
bool TakeAudioEngineUnalignedRefusal() { return State().unalignedOnce.exchange(false); }

bool AudioEngineAcceptsExclusive(const WAVEFORMATEXTENSIBLE& format) {
  Engine& engine = State();
  std::lock_guard<std::mutex> hold(engine.switchLock);
  // An empty function accepts nothing, and the predicate runs while switchLock is held.
  return engine.exclusiveFormats && engine.exclusiveFormats(format);
}

}  // namespace platform
