// Wave output (waveOut): blocks of PCM queued on a device and played in
// order as a stream of the audio engine. Each played block comes back marked
// done through the device's callback function, on a thread of its own (never
// on the engine's audio thread), so the callback may queue the next block.
#pragma once

#include "platform/MultimediaErrors.h"
#include "platform/WinTypes.h"
#include "platform/audio/WaveFormat.h"

namespace platform {

struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*;

// One block of samples as the caller hands it over.
struct WAVEHDR {
  LPSTR lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};

constexpr UINT WAVE_MAPPER = static_cast<UINT>(-1);

constexpr DWORD WHDR_DONE = 0x00000001;
constexpr DWORD WHDR_PREPARED = 0x00000002;
constexpr DWORD WHDR_INQUEUE = 0x00000010;

constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
constexpr DWORD CALLBACK_NULL = 0x00000000;
constexpr DWORD CALLBACK_FUNCTION = 0x00030000;
constexpr DWORD WAVE_FORMAT_QUERY = 0x00000001;

constexpr UINT WOM_OPEN = 0x3BB;
constexpr UINT WOM_CLOSE = 0x3BC;
constexpr UINT WOM_DONE = 0x3BD;

constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

// The callback function: (device, message, instance, parameter 1, parameter 2).
// WOM_DONE carries the returned WAVEHDR in parameter 1.
using WaveOutProc = void (*)(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR parameter1,
                             DWORD_PTR parameter2);

// Device 0 or WAVE_MAPPER; PCM of 1 or 2 channels, 8 or 16 bits. Callbacks
// other than a function or none are refused (MMSYSERR_INVALFLAG).
MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags);
// WAVERR_STILLPLAYING while blocks are queued. Called from the callback
// function, a close fails with MMSYSERR_ERROR.
MMRESULT waveOutClose(HWAVEOUT device);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size);
// Drops what is queued: each block comes back done through the callback
// before the call returns (from another thread than the callback's).
MMRESULT waveOutReset(HWAVEOUT device);

// Devices open now, for tests.
int WaveOutOpenDeviceCount();

}  // namespace platform
