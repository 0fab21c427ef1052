// The shared-mode and exclusive-mode audio stream of an endpoint: the audio
// client, its render client and its clock. A started client is a stream of
// the audio engine, ahead of every other stream.
#pragma once

#include "platform/WinTypes.h"
#include "platform/audio/WaveFormat.h"
#include "platform/com/ComTypes.h"
#include "platform/com/Unknown.h"

namespace platform {

// 100-nanosecond units.
using REFERENCE_TIME = LONGLONG;

enum AUDCLNT_SHAREMODE { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };

constexpr DWORD AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x00040000;
constexpr DWORD AUDCLNT_BUFFERFLAGS_SILENT = 0x2;

constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = static_cast<HRESULT>(0x88890001u);
constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = static_cast<HRESULT>(0x88890002u);
constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88890004u);
constexpr HRESULT AUDCLNT_E_NOT_STOPPED = static_cast<HRESULT>(0x88890005u);
constexpr HRESULT AUDCLNT_E_BUFFER_TOO_LARGE = static_cast<HRESULT>(0x88890006u);
constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER = static_cast<HRESULT>(0x88890007u);
constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = static_cast<HRESULT>(0x88890008u);
constexpr HRESULT AUDCLNT_E_INVALID_SIZE = static_cast<HRESULT>(0x88890009u);
constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED = static_cast<HRESULT>(0x88890011u);
constexpr HRESULT AUDCLNT_E_BUFDURATION_PERIOD_NOT_EQUAL = static_cast<HRESULT>(0x88890013u);
constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_SET = static_cast<HRESULT>(0x88890014u);
constexpr HRESULT AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED = static_cast<HRESULT>(0x88890019u);
constexpr HRESULT AUDCLNT_E_INVALID_DEVICE_PERIOD = static_cast<HRESULT>(0x88890020u);

// {1CB9AD4C-DBFA-4C32-B178-C2F568A703B2}
inline constexpr IID IID_IAudioClient = {0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
// {F294ACFC-3146-4483-A7BF-ADDCA7C260E2}
inline constexpr IID IID_IAudioRenderClient = {0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};
// {CD63314F-3FBA-4A1B-812C-EF96358728E7}
inline constexpr IID IID_IAudioClock = {0xCD63314F, 0x3FBA, 0x4A1B, {0x81, 0x2C, 0xEF, 0x96, 0x35, 0x87, 0x28, 0xE7}};

// The device period: 10 ms by default, 3 ms at the least.
constexpr REFERENCE_TIME kAudioDefaultDevicePeriod = 100000;
constexpr REFERENCE_TIME kAudioMinimumDevicePeriod = 30000;

class IAudioClient : public IUnknown {
 public:
  // Shared mode takes the mix format only; exclusive mode the formats the
  // device accepts, with a periodicity equal to the duration when it is
  // event-driven. The buffer holds the duration's frames (shared mode: at
  // least two of the engine's periods).
  virtual HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                             REFERENCE_TIME periodicity, const WAVEFORMATEX* format, const GUID* sessionId) = 0;
  // Frames; after an Initialize refused as not aligned, the aligned count.
  virtual HRESULT GetBufferSize(UINT32* frames) = 0;
  // Frames written and not yet consumed by the engine.
  virtual HRESULT GetCurrentPadding(UINT32* frames) = 0;
  // S_OK or AUDCLNT_E_UNSUPPORTED_FORMAT; shared mode with closest given
  // answers S_FALSE and the mix format for another format.
  virtual HRESULT IsFormatSupported(AUDCLNT_SHAREMODE mode, const WAVEFORMATEX* format,
                                    WAVEFORMATEX** closest) = 0;
  // A WAVEFORMATEXTENSIBLE of 32-bit float in task memory.
  virtual HRESULT GetMixFormat(WAVEFORMATEX** format) = 0;
  virtual HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Reset() = 0;
  // Exclusive mode sets it after each buffer the engine consumed.
  virtual HRESULT SetEventHandle(HANDLE event) = 0;
  // IID_IAudioRenderClient or IID_IAudioClock.
  virtual HRESULT GetService(REFIID interfaceId, void** object) = 0;

 protected:
  ~IAudioClient() = default;
};

class IAudioRenderClient : public IUnknown {
 public:
  virtual HRESULT GetBuffer(UINT32 frames, BYTE** data) = 0;
  virtual HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) = 0;

 protected:
  ~IAudioRenderClient() = default;
};

class IAudioClock : public IUnknown {
 public:
  // Frames per second of the stream's format.
  virtual HRESULT GetFrequency(UINT64* frequency) = 0;
  // Frames the engine consumed since the client started; the counter's time
  // in 100-ns units when asked.
  virtual HRESULT GetPosition(UINT64* position, UINT64* counterPosition) = 0;

 protected:
  ~IAudioClock() = default;
};

}  // namespace platform
