// The silent DirectSound: the object, its primary buffer and its secondary
// buffers. Nothing is heard; what a program can observe (cursors, status,
// locked bytes, volume, pan and frequency) behaves as on a real device.
#include "platform/audio/DirectSound.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

#include "platform/Time.h"

namespace platform {
namespace {

// {DEF00000-9C6D-47ED-AAF1-4DDA8F2B5C03}
constexpr GUID kDefaultPlayback = {0xDEF00000, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};

// Test mask: creating a buffer whose flags share any bit with it fails with DSERR_CONTROLUNAVAIL.
std::atomic<DWORD> refusedBufferFlags{0};
// Buffers currently alive, raised in SoundBuffer's constructor and lowered in its destructor.
std::atomic<int> liveBuffers{0};

LONGLONG CounterNow() {
  LARGE_INTEGER count{};
  QueryPerformanceCounter(&count);
  return count.QuadPart;
}

LONGLONG CounterFrequency() {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

// A secondary format must be PCM or 32-bit float, with whole bytes of up to 32 bits per sample.
// Its block align must equal channels times sample bytes (16-bit stereo must say 4), and its rate
// must lie within DirectSound's limits.
bool ValidSecondaryFormat(const WAVEFORMATEX& format) {
  if (format.wFormatTag != WAVE_FORMAT_PCM && format.wFormatTag != WAVE_FORMAT_IEEE_FLOAT) return false;
  if (format.nChannels == 0 || format.wBitsPerSample == 0 || format.wBitsPerSample % 8 != 0 ||
      format.wBitsPerSample > 32) {
    return false;
  }
  if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT && format.wBitsPerSample != 32) return false;
  if (format.nBlockAlign != format.nChannels * (format.wBitsPerSample / 8)) return false;
  return format.nSamplesPerSec >= DSBFREQUENCY_MIN && format.nSamplesPerSec <= DSBFREQUENCY_MAX;
}

// What the primary buffer accepts: PCM, mono or stereo, 8 or 16 bits.
bool ValidPrimaryFormat(const WAVEFORMATEX& format) {
  return format.wFormatTag == WAVE_FORMAT_PCM && (format.nChannels == 1 || format.nChannels == 2) &&
         (format.wBitsPerSample == 8 || format.wBitsPerSample == 16) && ValidSecondaryFormat(format);
}

// Primary and secondary buffers share this class and are told apart by DSBCAPS_PRIMARYBUFFER. A
// primary buffer holds no bytes and only takes a format. A secondary buffer derives its play
// cursor from the performance counter, and no audio moves.
class SoundBuffer final : public ComObject<IDirectSoundBuffer> {
 public:
  SoundBuffer(DWORD flags, const WAVEFORMATEX* format, DWORD bytes)
      : ComObject(IID_IDirectSoundBuffer), flags_(flags), bytes_(bytes, 0) {
    if (format != nullptr) {
      format_ = *format;
      // Only the base record is kept, so any extension bytes the caller described are dropped.
      format_.cbSize = 0;
      // The playback rate starts at the format's own rate until SetFrequency changes it.
      frequency_ = format_.nSamplesPerSec;
    }
    liveBuffers.fetch_add(1);
  }

  ~SoundBuffer() override { liveBuffers.fetch_sub(1); }

  HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override {
    if (IsPrimary()) return DSERR_INVALIDCALL;
    std::lock_guard<std::mutex> hold(lock_);
    // No device drains ahead of the cursor, so writing may start right at it.
    const DWORD cursor = CursorFrameLocked() * format_.nBlockAlign;
    if (playCursor != nullptr) *playCursor = cursor;
    if (writeCursor != nullptr) *writeCursor = cursor;
    return DS_OK;
  }

  HRESULT GetVolume(LONG* volume) override {
    if (volume == nullptr) return DSERR_INVALIDPARAM;
    if ((flags_ & DSBCAPS_CTRLVOLUME) == 0) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> hold(lock_);
    *volume = volume_;
    return DS_OK;
  }

  HRESULT GetPan(LONG* pan) override {
    if (pan == nullptr) return DSERR_INVALIDPARAM;
    if ((flags_ & DSBCAPS_CTRLPAN) == 0) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> hold(lock_);
    *pan = pan_;
    return DS_OK;
  }

  HRESULT GetFrequency(DWORD* frequency) override {
    if (frequency == nullptr) return DSERR_INVALIDPARAM;
    if ((flags_ & DSBCAPS_CTRLFREQUENCY) == 0) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> hold(lock_);
    *frequency = frequency_;
    return DS_OK;
  }

  HRESULT GetStatus(DWORD* status) override {
    if (status == nullptr) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(lock_);
    // The cursor is read for its effect: a non-looping buffer that has reached its end is marked
    // stopped before the status is built.
    if (!IsPrimary()) CursorFrameLocked();
    *status = playing_ ? DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0) : 0;
    return DS_OK;
  }

  // Hands out pointers straight into the buffer, split where the region wraps: with 1000 bytes,
  // offset 800 and 300 bytes, part1 is 200 bytes at 800 and part2 is 100 bytes at 0.
  HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
               DWORD flags) override {
    if (IsPrimary()) return DSERR_INVALIDCALL;
    if (part1 == nullptr || bytes1 == nullptr) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(lock_);
    const DWORD size = static_cast<DWORD>(bytes_.size());
    if ((flags & DSBLOCK_FROMWRITECURSOR) != 0) offset = CursorFrameLocked() * format_.nBlockAlign;
    if ((flags & DSBLOCK_ENTIREBUFFER) != 0) bytes = size;
    // A region may wrap once but may never be larger than the whole buffer.
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    const DWORD first = bytes <= size - offset ? bytes : size - offset;
    // A wrapping region needs somewhere to return its second part.
    if (first < bytes && (part2 == nullptr || bytes2 == nullptr)) return DSERR_INVALIDPARAM;
    *part1 = bytes_.data() + offset;
    *bytes1 = first;
    if (part2 != nullptr) *part2 = first < bytes ? bytes_.data() : nullptr;
    if (bytes2 != nullptr) *bytes2 = bytes - first;
    return DS_OK;
  }

  HRESULT Play(DWORD /*reserved*/, DWORD /*priority*/, DWORD flags) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Rebasing at the current frame restarts the clock from now, so time spent stopped is not
    // counted and a second Play keeps the position.
    if (!IsPrimary()) Rebase(CursorFrameLocked());
    playing_ = true;
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
  }

  HRESULT SetCurrentPosition(DWORD position) override {
    if (IsPrimary()) return DSERR_INVALIDCALL;
    std::lock_guard<std::mutex> hold(lock_);
    if (position >= bytes_.size()) return DSERR_INVALIDPARAM;
    // Run first so that a buffer that has just run out is marked stopped before it is moved.
    CursorFrameLocked();
    // Byte positions are rounded down to a frame; e.g. 10 with 4-byte frames gives frame 2.
    Rebase(position / format_.nBlockAlign);
    return DS_OK;
  }

  HRESULT SetFormat(const WAVEFORMATEX* format) override {
    // Only the primary buffer's format can change; secondary buffers keep their creation format.
    if (!IsPrimary()) return DSERR_INVALIDCALL;
    if (format == nullptr) return DSERR_INVALIDPARAM;
    if (!ValidPrimaryFormat(*format)) return DSERR_BADFORMAT;
    std::lock_guard<std::mutex> hold(lock_);
    format_ = *format;
    format_.cbSize = 0;
    return DS_OK;
  }

  HRESULT SetVolume(LONG volume) override {
    if ((flags_ & DSBCAPS_CTRLVOLUME) == 0) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(lock_);
    volume_ = volume;
    return DS_OK;
  }

  HRESULT SetPan(LONG pan) override {
    if ((flags_ & DSBCAPS_CTRLPAN) == 0) return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(lock_);
    pan_ = pan;
    return DS_OK;
  }

  HRESULT SetFrequency(DWORD frequency) override {
    if (IsPrimary() || (flags_ & DSBCAPS_CTRLFREQUENCY) == 0) return DSERR_CONTROLUNAVAIL;
    if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX)) {
      return DSERR_INVALIDPARAM;
    }
    std::lock_guard<std::mutex> hold(lock_);
    // The cursor keeps its place; only its speed changes from here on.
    Rebase(CursorFrameLocked());
    // DSBFREQUENCY_ORIGINAL returns to the format's own rate.
    frequency_ = frequency == DSBFREQUENCY_ORIGINAL ? format_.nSamplesPerSec : frequency;
    return DS_OK;
  }

  HRESULT Stop() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!IsPrimary()) Rebase(CursorFrameLocked());
    playing_ = false;
    return DS_OK;
  }

  HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) override {
    if (IsPrimary()) return DSERR_INVALIDCALL;
    std::lock_guard<std::mutex> hold(lock_);
    // No data moves on unlock; the check only confirms that each part lies inside the buffer.
    if (!Inside(part1, bytes1) || (part2 != nullptr && !Inside(part2, bytes2))) return DSERR_INVALIDPARAM;
    return DS_OK;
  }

 private:
  bool IsPrimary() const { return (flags_ & DSBCAPS_PRIMARYBUFFER) != 0; }

  // A part may begin at the very end only when it holds zero bytes.
  bool Inside(const void* part, DWORD bytes) const {
    const auto* start = static_cast<const BYTE*>(part);
    return start >= bytes_.data() && start <= bytes_.data() + bytes_.size() &&
           bytes <= static_cast<size_t>(bytes_.data() + bytes_.size() - start);
  }

  // nBlockAlign is nonzero for secondary buffers, since their format passed ValidSecondaryFormat.
  DWORD FrameCount() const { return static_cast<DWORD>(bytes_.size() / format_.nBlockAlign); }

  // Restarts the cursor's clock at frame.
  void Rebase(DWORD frame) {
    baseFrame_ = frame;
    baseCounter_ = CounterNow();
  }

  // The play cursor in frames at this moment. A buffer that is not looping
  // stops at its end and rewinds, as the device leaves it.
  DWORD CursorFrameLocked() {
    if (!playing_) return baseFrame_;
    const DWORD frames = FrameCount();
    if (frames == 0) return 0;
    const LONGLONG elapsed = CounterNow() - baseCounter_;
    // The product of counter ticks and frequency is taken in 128 bits so it cannot overflow before
    // the division; a negative elapsed time counts as 0.
    const unsigned __int128 advanced =
        static_cast<unsigned __int128>(elapsed > 0 ? elapsed : 0) * frequency_ / CounterFrequency();
    const unsigned __int128 reached = advanced + baseFrame_;
    // E.g. at 44100 Hz with a 10 MHz counter, 5,000,000 ticks advance 22050 frames. From frame
    // 30000 in a 44100-frame buffer that reaches 52050, so a looping buffer is at frame 7950 and a
    // non-looping one stops and rewinds to 0.
    if (looping_) return static_cast<DWORD>(reached % frames);
    if (reached < frames) return static_cast<DWORD>(reached);
    playing_ = false;
    baseFrame_ = 0;
    return 0;
  }

  const DWORD flags_;
  std::mutex lock_;
  std::vector<BYTE> bytes_;
  // 16-bit stereo PCM at 44100 Hz, with 4-byte frames and 176400 bytes a second; the primary
  // buffer reports this until SetFormat.
  WAVEFORMATEX format_{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  DWORD frequency_ = 44100;
  LONG volume_ = 0;
  LONG pan_ = 0;
  bool playing_ = false;
  bool looping_ = false;
  DWORD baseFrame_ = 0;
  LONGLONG baseCounter_ = 0;
};

// Every call but Initialize fails with DSERR_UNINITIALIZED until Initialize succeeds.
class DirectSoundObject final : public ComObject<IDirectSound> {
 public:
  DirectSoundObject() : ComObject(IID_IDirectSound) {}

  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer) override {
    if (!initialised_.load()) return DSERR_UNINITIALIZED;
    if (desc == nullptr || buffer == nullptr) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (outer != nullptr) return DSERR_NOAGGREGATION;
    // The size without the 3D algorithm is the older form of the record.
    if (desc->dwSize != sizeof(DSBUFFERDESC) && desc->dwSize != offsetof(DSBUFFERDESC, guid3DAlgorithm)) {
      return DSERR_INVALIDPARAM;
    }
    if ((desc->dwFlags & refusedBufferFlags.load()) != 0) return DSERR_CONTROLUNAVAIL;
    SoundBuffer* made = nullptr;
    if ((desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0) {
      // The primary buffer's size and format belong to the device, so the caller may give neither.
      if (desc->dwBufferBytes != 0 || desc->lpwfxFormat != nullptr) return DSERR_INVALIDPARAM;
      made = new (std::nothrow) SoundBuffer(desc->dwFlags, nullptr, 0);
    } else {
      if (desc->lpwfxFormat == nullptr || desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) {
        return DSERR_INVALIDPARAM;
      }
      if (!ValidSecondaryFormat(*desc->lpwfxFormat)) return DSERR_BADFORMAT;
      // A buffer must hold at least one whole frame.
      if (desc->dwBufferBytes < desc->lpwfxFormat->nBlockAlign) return DSERR_INVALIDPARAM;
      // Nothrow new covers only the object itself; the byte vector that the constructor allocates
      // can still throw bad_alloc, which is caught here.
      try {
        made = new SoundBuffer(desc->dwFlags, desc->lpwfxFormat, desc->dwBufferBytes);
      } catch (const std::bad_alloc&) {
        made = nullptr;
      }
    }
    if (made == nullptr) return DSERR_OUTOFMEMORY;
    *buffer = made;
    return DS_OK;
  }

  HRESULT GetCaps(DSCAPS* caps) override {
    if (!initialised_.load()) return DSERR_UNINITIALIZED;
    // The caller must set dwSize to the record's size; the rest of the record is overwritten.
    if (caps == nullptr || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    *caps = DSCAPS{};
    caps->dwSize = sizeof(DSCAPS);
    caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                    DSCAPS_CONTINUOUSRATE | DSCAPS_EMULDRIVER | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                    DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
    caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    caps->dwPrimaryBuffers = 1;
    return DS_OK;
  }

  HRESULT SetCooperativeLevel(HWND /*window*/, DWORD level) override {
    if (!initialised_.load()) return DSERR_UNINITIALIZED;
    // Levels are only range-checked; none of them changes how the object behaves.
    if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    return DS_OK;
  }

  HRESULT Initialize(const GUID* device) override {
    // Null asks for the default device; the only other GUID accepted is one naming that same
    // device explicitly.
    if (device != nullptr && !IsEqualGUID(*device, kDefaultPlayback)) return DSERR_NODRIVER;
    // exchange makes a second Initialize fail even when two threads race.
    if (initialised_.exchange(true)) return DSERR_ALREADYINITIALIZED;
    return DS_OK;
  }

 private:
  std::atomic<bool> initialised_{false};
};

}  // namespace

HRESULT CreateDirectSoundObject(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  auto* made = new (std::nothrow) DirectSoundObject();
  if (made == nullptr) return E_OUTOFMEMORY;
  // Under COM's reference rules, QueryInterface gives the caller its own reference, and the
  // creation reference is dropped straight after, so the object lives only as long as the
  // references handed out.
  const HRESULT result = made->QueryInterface(iid, object);
  made->Release();
  return result;
}

HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context) {
  if (callback == nullptr) return DSERR_INVALIDPARAM;
  // Lists a single device, whose null GUID means the default device; the callback's result is not
  // checked.
  callback(nullptr, u"Primary Sound Driver", u"", context);
  return DS_OK;
}

void SetDirectSoundRefusedBufferFlags(DWORD flags) { refusedBufferFlags = flags; }

int GetDirectSoundLiveBufferCount() { return liveBuffers.load(); }

}  // namespace platform
