// The audio endpoint over the audio engine: the device enumerator, the one
// output device, and its audio clients, whose rings the engine consumes.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/Threads.h"
#include "platform/Time.h"
#include "platform/audio/AudioClient.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/MMDevice.h"

namespace platform {
namespace {

// The format in its extensible form, when the engine can read it.
bool ReadClientFormat(const WAVEFORMATEX* format, WAVEFORMATEXTENSIBLE* out) {
  *out = WAVEFORMATEXTENSIBLE{};
  // An extensible format counts only when its cbSize covers the 22 extra bytes; then the whole
  // WAVEFORMATEXTENSIBLE is copied as given, so its SubFormat, mask and valid bits are checked
  // below like any other.
  if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22) {
    std::memcpy(out, format, sizeof(WAVEFORMATEXTENSIBLE));
  } else if (format->wFormatTag == WAVE_FORMAT_PCM || format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    // Plain PCM and IEEE float are lifted to the extensible form, so every later check and the
    // engine see one layout; all their bits count as valid.
    out->Format = *format;
    out->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    out->Format.cbSize = 22;
    out->Samples.wValidBitsPerSample = format->wBitsPerSample;
    // Only two channels get a speaker mask; any other count is left with mask 0.
    out->dwChannelMask = format->nChannels == 2 ? SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT : 0;
    out->SubFormat =
        format->wFormatTag == WAVE_FORMAT_PCM ? KSDATAFORMAT_SUBTYPE_PCM : KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  } else {
    return false;
  }
  const WAVEFORMATEX& base = out->Format;
  const bool isFloat = IsEqualGUID(out->SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
  // An extensible format whose SubFormat is neither PCM nor float is refused here, even though the
  // first branch accepted its tag.
  if (!isFloat && !IsEqualGUID(out->SubFormat, KSDATAFORMAT_SUBTYPE_PCM)) return false;
  if (base.nChannels == 0 || base.nSamplesPerSec == 0) return false;
  if (base.wBitsPerSample != 8 && base.wBitsPerSample != 16 && base.wBitsPerSample != 24 &&
      base.wBitsPerSample != 32) {
    return false;
  }
  // Float must be 32-bit; 8-, 16- and 24-bit samples are taken as integer PCM only.
  if (isFloat && base.wBitsPerSample != 32) return false;
  if (out->Samples.wValidBitsPerSample == 0 || out->Samples.wValidBitsPerSample > base.wBitsPerSample) return false;
  // The block must be exactly one frame of whole samples: stereo 16-bit needs nBlockAlign 2 * 16 /
  // 8 = 4, and any padding makes the format unreadable.
  return base.nBlockAlign == base.nChannels * base.wBitsPerSample / 8;
}

AudioEngineFormat EngineFormatOf(const WAVEFORMATEXTENSIBLE& format) {
  // The last field is true for float, false for integer PCM.
  return {format.Format.nSamplesPerSec, format.Format.nChannels, format.Format.wBitsPerSample,
          IsEqualGUID(format.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)};
}

WAVEFORMATEXTENSIBLE MixFormat(DWORD rate) {
  WAVEFORMATEXTENSIBLE format{};
  // Two 32-bit float channels at the engine's rate: 8 bytes a frame, so 48000 Hz gives 384000
  // bytes a second.
  format.Format = {WAVE_FORMAT_EXTENSIBLE, 2, rate, rate * 8, 8, 32, 22};
  format.Samples.wValidBitsPerSample = 32;
  format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  format.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  return format;
}

// Only channels, rate, sample size and float SubFormat are compared; a caller's channel mask and
// valid bits do not matter.
bool IsMixFormat(const WAVEFORMATEXTENSIBLE& format, DWORD rate) {
  const WAVEFORMATEXTENSIBLE mix = MixFormat(rate);
  return format.Format.nChannels == 2 && format.Format.nSamplesPerSec == rate &&
         format.Format.wBitsPerSample == 32 && IsEqualGUID(format.SubFormat, mix.SubFormat);
}

WAVEFORMATEX* NewTaskFormat(const WAVEFORMATEXTENSIBLE& format) {
  // The copy is COM task memory for the receiver to free with CoTaskMemFree; null when the
  // allocation fails.
  auto* copy = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
  if (copy != nullptr) *copy = format;
  return reinterpret_cast<WAVEFORMATEX*>(copy);
}

// Minimum shared buffer, in default device periods; see Initialize.
constexpr UINT32 kSharedBufferPeriods = 10;

// Whole frames that fill the duration, rounded up.
UINT32 FramesOf(REFERENCE_TIME duration, DWORD rate) {
  // Durations are in 100-ns units, so frames = duration * rate / 10^7, rounded up in 128 bits: 3
  // ms (30000) at 44100 Hz is 132.3, giving 133 frames. Results past 0x10000000 frames are clamped
  // there.
  const unsigned __int128 frames = (static_cast<unsigned __int128>(duration) * rate + 9999999) / 10000000;
  return frames > 0x10000000 ? 0x10000000 : static_cast<UINT32>(frames);
}

// A buffer of whole 128-byte blocks, as the device wants it.
UINT32 AlignFrames(UINT32 frames, UINT32 blockAlign) {
  // The step is the fewest frames whose bytes are a multiple of 128: for 6-byte frames lcm(128, 6)
  // = 384, a step of 64 frames, so 480 frames round up to 512. With 8-byte frames the step is 16
  // and 480 stays 480.
  const UINT32 step = std::lcm(128u, blockAlign) / blockAlign;
  return (frames + step - 1) / step * step;
}

// What an audio client, its render client and its clock share: the ring the
// client writes and the engine reads.
class ClientStream final : public AudioEngineSource {
 public:
  // Ring and staging both hold capacity_ frames, so any count GetBuffer grants fits the staging
  // area in one piece.
  ClientStream(const WAVEFORMATEXTENSIBLE& format, UINT32 bufferFrames, bool exclusive, bool eventDriven)
      : format_(format),
        blockAlign_(format.Format.nBlockAlign),
        bufferFrames_(bufferFrames),
        // Exclusive mode hands over whole buffers: one plays while the next is written.
        capacity_(exclusive ? bufferFrames * 2 : bufferFrames),
        exclusive_(exclusive),
        eventDriven_(eventDriven),
        ring_(size_t(capacity_) * blockAlign_),
        staging_(size_t(capacity_) * blockAlign_) {}

  // Called by the audio engine. Copies at most the queued frames, in two pieces when they wrap:
  // with capacity 960, readFrame_ 900, 200 queued and 480 asked, 60 frames come from the end, 140
  // from the start, readFrame_ becomes 140, and 200 is returned.
  UINT32 ReadAudioFrames(BYTE* data, UINT32 frames) override {
    std::lock_guard<std::mutex> hold(lock_);
    const UINT32 count = std::min(frames, queued_);
    const UINT32 first = std::min(count, capacity_ - readFrame_);
    std::memcpy(data, ring_.data() + size_t(readFrame_) * blockAlign_, size_t(first) * blockAlign_);
    std::memcpy(data + size_t(first) * blockAlign_, ring_.data(), size_t(count - first) * blockAlign_);
    readFrame_ = (readFrame_ + count) % capacity_;
    queued_ -= count;
    // consumed_ only ever grows; it is the clock's position and Reset leaves it alone.
    consumed_ += count;
    // A shared stream is told of every period the device takes, even one
    // that found its ring dry; an exclusive one when a whole buffer fits.
    if (!exclusive_ && eventDriven_ && event_ != nullptr) {
      platform::SetEvent(event_);
    } else if (count > 0) {
      SignalWhenRoomLocked();
    }
    return count;
  }

  const WAVEFORMATEXTENSIBLE& Format() const { return format_; }
  UINT32 BufferFrames() const { return bufferFrames_; }
  bool EventDriven() const { return eventDriven_; }

  void SetEvent(HANDLE event) {
    std::lock_guard<std::mutex> hold(lock_);
    event_ = event;
  }
  bool HasEvent() {
    std::lock_guard<std::mutex> hold(lock_);
    return event_ != nullptr;
  }
  // A started exclusive stream with room for a buffer wants one at once.
  void SignalWhenRoom() {
    std::lock_guard<std::mutex> hold(lock_);
    SignalWhenRoomLocked();
  }

  UINT32 Padding() {
    std::lock_guard<std::mutex> hold(lock_);
    return queued_;
  }

  UINT64 Consumed() {
    std::lock_guard<std::mutex> hold(lock_);
    return consumed_;
  }

  // Drops every queued frame; a buffer handed out by GetBuffer stays pending, and the consumed
  // count is kept.
  void Reset() {
    std::lock_guard<std::mutex> hold(lock_);
    queued_ = 0;
    readFrame_ = 0;
  }

  // Hands out the start of the staging area, never the ring itself; ReleaseBuffer copies from it.
  // Only one buffer may be out at a time, and it may not be larger than the ring's free frames.
  HRESULT GetBuffer(UINT32 frames, BYTE** data) {
    if (data == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    *data = nullptr;
    if (pendingOut_) return AUDCLNT_E_OUT_OF_ORDER;
    if (frames > capacity_ - queued_) return AUDCLNT_E_BUFFER_TOO_LARGE;
    pending_ = frames;
    pendingOut_ = true;
    *data = staging_.data();
    return S_OK;
  }

  HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) {
    std::lock_guard<std::mutex> hold(lock_);
    // With no buffer out, releasing zero frames is accepted as a no-op; any other count is out of
    // order.
    if (!pendingOut_) return frames == 0 ? S_OK : AUDCLNT_E_OUT_OF_ORDER;
    // Fewer frames than were asked for may be released; the rest of the staging area is ignored.
    if (frames > pending_) return AUDCLNT_E_INVALID_SIZE;
    // With the silent flag the staging bytes are ignored and zeros are queued instead.
    const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
    // New frames go right after the last queued one; GetBuffer already ensured they fit, so
    // nothing queued is overwritten.
    UINT32 write = (readFrame_ + queued_) % capacity_;
    // Each pass writes up to the ring's end, then wraps to its start: at most two passes.
    for (UINT32 done = 0; done < frames;) {
      const UINT32 run = std::min(frames - done, capacity_ - write);
      BYTE* target = ring_.data() + size_t(write) * blockAlign_;
      if (silent) {
        std::memset(target, 0, size_t(run) * blockAlign_);
      } else {
        std::memcpy(target, staging_.data() + size_t(done) * blockAlign_, size_t(run) * blockAlign_);
      }
      done += run;
      write = (write + run) % capacity_;
    }
    queued_ += frames;
    pendingOut_ = false;
    return S_OK;
  }

 private:
  void SignalWhenRoomLocked() {
    // Signals only when a whole buffer fits. A shared ring is exactly one buffer long, so there
    // this means the ring is empty.
    if (eventDriven_ && event_ != nullptr && capacity_ - queued_ >= bufferFrames_) platform::SetEvent(event_);
  }

  // The format is fixed when the stream is made.
  const WAVEFORMATEXTENSIBLE format_;
  const UINT32 blockAlign_;
  const UINT32 bufferFrames_;
  // In frames: bufferFrames_, doubled for exclusive streams.
  const UINT32 capacity_;
  const bool exclusive_;
  const bool eventDriven_;
  // Guards every field below; the engine reads from its own thread while the client writes.
  std::mutex lock_;
  std::vector<BYTE> ring_;
  std::vector<BYTE> staging_;
  // Index of the oldest queued frame in the ring.
  UINT32 readFrame_ = 0;
  // Frames written and not yet read: the padding.
  UINT32 queued_ = 0;
  // Frames granted by the outstanding GetBuffer, valid while pendingOut_ is set.
  UINT32 pending_ = 0;
  bool pendingOut_ = false;
  // Total frames the engine has read since Initialize.
  UINT64 consumed_ = 0;
  // The client's event, not owned here; null until SetEventHandle.
  HANDLE event_ = nullptr;
};

// Shares the stream, so it keeps working on the ring even after its audio client is released.
class RenderClient final : public ComObject<IAudioRenderClient> {
 public:
  explicit RenderClient(std::shared_ptr<ClientStream> stream)
      : ComObject(IID_IAudioRenderClient), stream_(std::move(stream)) {}
  HRESULT GetBuffer(UINT32 frames, BYTE** data) override { return stream_->GetBuffer(frames, data); }
  HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) override { return stream_->ReleaseBuffer(frames, flags); }

 private:
  std::shared_ptr<ClientStream> stream_;
};

class AudioClock final : public ComObject<IAudioClock> {
 public:
  // Shares the stream the same way, reading its consumed count.
  explicit AudioClock(std::shared_ptr<ClientStream> stream) : ComObject(IID_IAudioClock), stream_(std::move(stream)) {}

  HRESULT GetFrequency(UINT64* frequency) override {
    if (frequency == nullptr) return E_POINTER;
    *frequency = stream_->Format().Format.nSamplesPerSec;
    return S_OK;
  }

  HRESULT GetPosition(UINT64* position, UINT64* counterPosition) override {
    if (position == nullptr) return E_POINTER;
    // The engine can report its clock failing; the position is then refused as if the device were
    // gone.
    if (IsAudioEngineClockFailing()) return AUDCLNT_E_DEVICE_INVALIDATED;
    *position = stream_->Consumed();
    if (counterPosition != nullptr) {
      LARGE_INTEGER count{};
      LARGE_INTEGER frequency{};
      QueryPerformanceCounter(&count);
      // Counter ticks become 100-ns units through 128 bits so the product cannot overflow:
      // 2000000000 ticks at 1000000000 per second give 20000000, two seconds.
      QueryPerformanceFrequency(&frequency);
      *counterPosition = static_cast<UINT64>(static_cast<unsigned __int128>(count.QuadPart) * 10000000 /
                                             static_cast<UINT64>(frequency.QuadPart));
    }
    return S_OK;
  }

 private:
  std::shared_ptr<ClientStream> stream_;
};

class AudioClient final : public ComObject<IAudioClient> {
 public:
  AudioClient() : ComObject(IID_IAudioClient) {}

  // Holds the device it was activated on.
  bool Open() {
    holdsDevice_ = AcquireAudioDevice();
    return holdsDevice_;
  }

  HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                     REFERENCE_TIME periodicity, const WAVEFORMATEX* format, const GUID* /*sessionId*/) override {
    // Checks run in this order, so a second Initialize fails before its format is looked at.
    if (stream_ != nullptr) return AUDCLNT_E_ALREADY_INITIALIZED;
    if (format == nullptr) return E_POINTER;
    WAVEFORMATEXTENSIBLE wanted{};
    if (!ReadClientFormat(format, &wanted)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    const bool exclusive = mode == AUDCLNT_SHAREMODE_EXCLUSIVE;
    const bool eventDriven = (streamFlags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) != 0;
    // Zero or negative durations mean the default 10 ms period.
    if (bufferDuration <= 0) bufferDuration = kAudioDefaultDevicePeriod;
    if (exclusive) {
      if (!AudioEngineAcceptsExclusive(wanted)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
      if (bufferDuration < kAudioMinimumDevicePeriod) return AUDCLNT_E_INVALID_DEVICE_PERIOD;
      // Event-driven exclusive streams must pass equal duration and periodicity; timer-driven ones
      // may pass any periodicity.
      if (eventDriven && periodicity != bufferDuration) return AUDCLNT_E_BUFDURATION_PERIOD_NOT_EQUAL;
    } else {
      if (!IsMixFormat(wanted, AudioEngineRate())) return AUDCLNT_E_UNSUPPORTED_FORMAT;
      // Shared mode takes no periodicity of its own.
      if (periodicity != 0) return E_INVALIDARG;
    }
    UINT32 frames = FramesOf(bufferDuration, wanted.Format.nSamplesPerSec);
    // When the engine holds an alignment refusal, Initialize fails here with no stream made;
    // GetBufferSize then reports the aligned count so the caller can compute a new duration and
    // call Initialize again.
    if (TakeAudioEngineUnalignedRefusal()) {
      alignedFrames_ = AlignFrames(frames, wanted.Format.nBlockAlign);
      return AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED;
    }
    // A shared buffer holds at least ten device periods, several times what
    // the platform's engine gives: room for a client that would rather queue
    // more than risk the device running dry on a busy machine. The library's
    // own feed keeps two and a half periods of it queued, so what it writes is
    // heard soon.
    if (!exclusive) {
      // At 48000 Hz one period is 480 frames, so a shared buffer is at least 4800 frames (100 ms)
      // even when 10 ms was asked for, or twice the engine's callback frames when that is larger.
      frames = std::max({frames, kSharedBufferPeriods * FramesOf(kAudioDefaultDevicePeriod, wanted.Format.nSamplesPerSec),
                         2 * AudioEngineCallbackFrames()});
    }
    try {
      stream_ = std::make_shared<ClientStream>(wanted, frames, exclusive, eventDriven);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  // Before Initialize succeeds, the only size reported is the aligned count of a refused
  // Initialize.
  HRESULT GetBufferSize(UINT32* frames) override {
    if (frames == nullptr) return E_POINTER;
    if (stream_ == nullptr) {
      if (alignedFrames_ == 0) return AUDCLNT_E_NOT_INITIALIZED;
      *frames = alignedFrames_;
      return S_OK;
    }
    *frames = stream_->BufferFrames();
    return S_OK;
  }

  HRESULT GetCurrentPadding(UINT32* frames) override {
    if (frames == nullptr) return E_POINTER;
    if (stream_ == nullptr) return AUDCLNT_E_NOT_INITIALIZED;
    *frames = stream_->Padding();
    return S_OK;
  }

  HRESULT IsFormatSupported(AUDCLNT_SHAREMODE mode, const WAVEFORMATEX* format, WAVEFORMATEX** closest) override {
    if (format == nullptr) return E_POINTER;
    if (closest != nullptr) *closest = nullptr;
    WAVEFORMATEXTENSIBLE wanted{};
    const bool readable = ReadClientFormat(format, &wanted);
    if (mode == AUDCLNT_SHAREMODE_EXCLUSIVE) {
      // Exclusive mode never suggests a closest format.
      return readable && AudioEngineAcceptsExclusive(wanted) ? S_OK : AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    const DWORD rate = AudioEngineRate();
    if (readable && IsMixFormat(wanted, rate)) return S_OK;
    if (closest == nullptr) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    *closest = NewTaskFormat(MixFormat(rate));
    // S_FALSE with the mix format means a different format would work; the returned copy belongs
    // to the caller.
    return *closest != nullptr ? S_FALSE : E_OUTOFMEMORY;
  }

  HRESULT GetMixFormat(WAVEFORMATEX** format) override {
    if (format == nullptr) return E_POINTER;
    *format = NewTaskFormat(MixFormat(AudioEngineRate()));
    return *format != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) override {
    // Either pointer may be null, not both.
    if (defaultPeriod == nullptr && minimumPeriod == nullptr) return E_POINTER;
    if (defaultPeriod != nullptr) *defaultPeriod = kAudioDefaultDevicePeriod;
    if (minimumPeriod != nullptr) *minimumPeriod = kAudioMinimumDevicePeriod;
    return S_OK;
  }

  HRESULT Start() override {
    if (stream_ == nullptr) return AUDCLNT_E_NOT_INITIALIZED;
    // A positive streamId_ means the engine is reading the stream; zero means stopped.
    if (streamId_ > 0) return AUDCLNT_E_NOT_STOPPED;
    // An event-driven stream cannot start until SetEventHandle has given it an event.
    if (stream_->EventDriven() && !stream_->HasEvent()) return AUDCLNT_E_EVENTHANDLE_NOT_SET;
    streamId_ = AddAudioEngineStream(stream_.get(), EngineFormatOf(stream_->Format()), true);
    // A negative id means the engine refused the stream; streamId_ goes back to zero so a later
    // Start may try again.
    if (streamId_ < 0) {
      streamId_ = 0;
      return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    stream_->SignalWhenRoom();
    return S_OK;
  }

  // Stopping keeps the queued frames; Reset is what discards them.
  HRESULT Stop() override {
    if (stream_ == nullptr) return AUDCLNT_E_NOT_INITIALIZED;
    // Stopping a stopped client is not an error but answers S_FALSE.
    if (streamId_ == 0) return S_FALSE;
    RemoveAudioEngineStream(streamId_);
    streamId_ = 0;
    return S_OK;
  }

  HRESULT Reset() override {
    if (stream_ == nullptr) return AUDCLNT_E_NOT_INITIALIZED;
    if (streamId_ > 0) return AUDCLNT_E_NOT_STOPPED;
    stream_->Reset();
    return S_OK;
  }

  HRESULT SetEventHandle(HANDLE event) override {
    if (event == nullptr) return E_INVALIDARG;
    if (stream_ == nullptr) return AUDCLNT_E_NOT_INITIALIZED;
    // Only a stream initialized with the event-callback flag takes an event.
    if (!stream_->EventDriven()) return AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED;
    stream_->SetEvent(event);
    return S_OK;
  }

  // Each call makes a new object sharing the same stream, so several render clients or clocks may
  // exist at once.
  HRESULT GetService(REFIID interfaceId, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (stream_ == nullptr) return AUDCLNT_E_NOT_INITIALIZED;
    IUnknown* made = nullptr;
    if (IsEqualGUID(interfaceId, IID_IAudioRenderClient)) {
      made = new (std::nothrow) RenderClient(stream_);
    } else if (IsEqualGUID(interfaceId, IID_IAudioClock)) {
      made = new (std::nothrow) AudioClock(stream_);
    } else {
      return E_NOINTERFACE;
    }
    if (made == nullptr) return E_OUTOFMEMORY;
    *object = made;
    return S_OK;
  }

 protected:
  // The stream leaves the engine before the device hold is given up.
  ~AudioClient() override {
    if (streamId_ > 0) RemoveAudioEngineStream(streamId_);
    if (holdsDevice_) ReleaseAudioDevice();
  }

 private:
  bool holdsDevice_ = false;
  std::shared_ptr<ClientStream> stream_;
  int streamId_ = 0;
  UINT32 alignedFrames_ = 0;
};

// Copies the terminating zero as well; null on allocation failure.
WCHAR* NewTaskString(const std::u16string& text) {
  auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return copy;
}

class PropertyStore final : public ComObject<IPropertyStore> {
 public:
  explicit PropertyStore(std::u16string friendlyName)
      : ComObject(IID_IPropertyStore), friendlyName_(std::move(friendlyName)) {}

  // Only the friendly name is answered; any other key gets S_OK with an all-zero, empty value.
  HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    std::memset(value, 0, sizeof(PROPVARIANT));
    if (!IsEqualGUID(key.fmtid, PKEY_Device_FriendlyName.fmtid) || key.pid != PKEY_Device_FriendlyName.pid) {
      return S_OK;
    }
    value->pwszVal = NewTaskString(friendlyName_);
    if (value->pwszVal == nullptr) return E_OUTOFMEMORY;
    value->vt = VT_LPWSTR;
    return S_OK;
  }

 private:
  const std::u16string friendlyName_;
};

// SDL's name of the default output, or the driver's.
std::u16string DefaultDeviceName() {
  // SDL allocates the name; it is freed with SDL_free once converted.
  char* name = nullptr;
  SDL_AudioSpec spec{};
  if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name != nullptr) {
    std::u16string text = Utf8ToUtf16(name);
    SDL_free(name);
    return text;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  // Without a default device name, the driver's name is used, or "default" when there is none,
  // followed by " output".
  return Utf8ToUtf16(std::string(driver != nullptr ? driver : "default") + " output");
}

class Device final : public ComObject<IMMDevice> {
 public:
  Device() : ComObject(IID_IMMDevice) {}

  // The name is only read once the device is held; a device that cannot be held is never returned.
  bool Open() {
    holdsDevice_ = AcquireAudioDevice();
    if (holdsDevice_) friendlyName_ = DefaultDeviceName();
    return holdsDevice_;
  }

  HRESULT Activate(REFIID interfaceId, DWORD /*context*/, PROPVARIANT* /*parameters*/, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The device activates only audio clients; each activation makes a new client that holds the
    // device on its own.
    if (!IsEqualGUID(interfaceId, IID_IAudioClient)) return E_NOINTERFACE;
    auto* client = new (std::nothrow) AudioClient();
    if (client == nullptr) return E_OUTOFMEMORY;
    if (!client->Open()) {
      client->Release();
      return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    *object = static_cast<IAudioClient*>(client);
    return S_OK;
  }

  HRESULT OpenPropertyStore(DWORD /*access*/, IPropertyStore** store) override {
    if (store == nullptr) return E_POINTER;
    *store = new (std::nothrow) PropertyStore(friendlyName_);
    return *store != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT GetId(LPWSTR* id) override {
    if (id == nullptr) return E_POINTER;
    *id = NewTaskString(kAudioEndpointId);
    return *id != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT GetState(DWORD* state) override {
    if (state == nullptr) return E_POINTER;
    *state = DEVICE_STATE_ACTIVE;
    return S_OK;
  }

 protected:
  // The device hold is given up only if Open took it.
  ~Device() override {
    if (holdsDevice_) ReleaseAudioDevice();
  }

 private:
  bool holdsDevice_ = false;
  std::u16string friendlyName_;
};

class DeviceEnumerator final : public ComObject<IMMDeviceEnumerator> {
 public:
  // The audio system is held for as long as the enumerator lives.
  DeviceEnumerator() : ComObject(IID_IMMDeviceEnumerator) { AcquireAudioSystem(); }

  HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole /*role*/, IMMDevice** device) override {
    if (device == nullptr) return E_POINTER;
    *device = nullptr;
    // Only the render flow has an endpoint; the role is ignored.
    if (flow != eRender) return E_NOTFOUND;
    auto* made = new (std::nothrow) Device();
    if (made == nullptr) return E_OUTOFMEMORY;
    if (!made->Open()) {
      made->Release();
      return E_NOTFOUND;
    }
    *device = made;
    return S_OK;
  }

  HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    if (client == nullptr) return E_POINTER;
    // Clients are recorded with this enumerator, so its destructor can remove every one it
    // registered.
    AddAudioEndpointClient(client, this);
    return S_OK;
  }

  HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    if (client == nullptr) return E_POINTER;
    RemoveAudioEndpointClient(client);
    return S_OK;
  }

 protected:
  // Notification clients go before the audio system is released.
  ~DeviceEnumerator() override {
    RemoveAudioEndpointClientsOf(this);
    ReleaseAudioSystem();
  }
};

}  // namespace

HRESULT CreateMMDeviceEnumerator(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  auto* made = new (std::nothrow) DeviceEnumerator();
  if (made == nullptr) return E_OUTOFMEMORY;
  // QueryInterface adds the caller's reference and the Release drops the one taken by new, so when
  // the iid is refused the enumerator is destroyed and object stays null.
  const HRESULT result = made->QueryInterface(iid, object);
  made->Release();
  return result;
}

}  // namespace platform
