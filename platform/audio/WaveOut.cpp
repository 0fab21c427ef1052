/*
 * Emulates waveOut devices: each handle is an engine stream whose queue of caller blocks the audio
 * thread drains in ReadAudioFrames. Finished blocks are not reported from that thread. ReturnFront
 * posts WOM_DONE to a pending list, and a per-device callback thread delivers it to the caller's
 * function, so the callback can call back into these functions. One mutex per device guards the
 * queue, offset, pending list and header flags, and a global set of open handles validates every
 * handle. A close needs an empty queue and posts WOM_CLOSE before joining the thread.
 */
#include "platform/audio/WaveOut.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/audio/AudioEngine.h"

struct platform::HWAVEOUT__ final : platform::AudioEngineSource {
  std::mutex lock;
  std::condition_variable wake;       // the callback thread has work
  std::condition_variable delivered;  // a callback returned
  std::deque<WAVEHDR*> queue;         // playing first
  // Only the front block is partly played. The offset is reset whenever that block leaves the
  // queue.
  DWORD frontOffset = 0;              // bytes of the first block already played
  // Messages for the callback thread: (message, header or null).
  std::deque<std::pair<UINT, WAVEHDR*>> pending;
  // Callbacks running now with the lock released; waveOutReset waits until this is 0.
  int inCallback = 0;
  // Once set, the callback thread still delivers every pending message and then exits.
  bool closing = false;
  WaveOutProc proc = nullptr;
  DWORD_PTR instance = 0;
  WORD blockAlign = 0;
  int streamId = -1;
  std::thread callbackThread;

  // The engine's audio thread: copies whole frames of the queued blocks and
  // hands each finished block to the callback thread.
  UINT32 ReadAudioFrames(BYTE* data, UINT32 frames) override {
    std::lock_guard<std::mutex> hold(lock);
    UINT32 written = 0;
    while (written < frames && !queue.empty()) {
      WAVEHDR* header = queue.front();
      // Rounded down to whole frames: 1001 bytes at blockAlign 4 plays 1000, and the trailing
      // partial frame is skipped.
      const DWORD usable = header->dwBufferLength - header->dwBufferLength % blockAlign;
      const DWORD left = (usable - std::min(frontOffset, usable)) / blockAlign;
      const UINT32 count = std::min<UINT32>(left, frames - written);
      std::memcpy(data + size_t{written} * blockAlign, header->lpData + frontOffset, size_t{count} * blockAlign);
      written += count;
      frontOffset += count * blockAlign;
      // A block shorter than one frame has usable 0 and is returned at once with nothing copied.
      if (frontOffset >= usable) ReturnFront();
    }
    return written;
  }

  // Under the lock.
  void ReturnFront() {
    WAVEHDR* header = queue.front();
    queue.pop_front();
    frontOffset = 0;
    // The flags change before the message is queued, so by the time the callback sees the header
    // it is already out of the queue and may be written or unprepared again.
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    pending.emplace_back(WOM_DONE, header);
    wake.notify_one();
  }

  void RunCallbacks() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      wake.wait(hold, [this] { return !pending.empty() || closing; });
      // Empty here only when closing, so WOM_CLOSE and any WOM_DONE queued before it are delivered
      // first.
      if (pending.empty()) return;
      const auto [message, header] = pending.front();
      pending.pop_front();
      ++inCallback;
      // The lock is released during the callback so the callback can call waveOutWrite or
      // waveOutReset, which take this lock.
      hold.unlock();
      if (proc != nullptr) {
        proc(this, message, instance, reinterpret_cast<DWORD_PTR>(header), 0);
      }
      hold.lock();
      --inCallback;
      delivered.notify_all();
    }
  }

  // Close and the reset wait are refused or skipped on this thread, because the thread would
  // otherwise wait on itself.
  bool OnCallbackThread() const { return std::this_thread::get_id() == callbackThread.get_id(); }
};

namespace platform {

namespace {

std::mutex gDevicesLock;
std::set<HWAVEOUT> gDevices;

bool IsOpen(HWAVEOUT device) {
  std::lock_guard<std::mutex> hold(gDevicesLock);
  return device != nullptr && gDevices.count(device) != 0;
}

bool IsPlayableFormat(const WAVEFORMATEX& format) {
  // The block size must match the other fields, for example 2 channels at 16 bits gives 4.
  return format.wFormatTag == WAVE_FORMAT_PCM && (format.nChannels == 1 || format.nChannels == 2) &&
         (format.wBitsPerSample == 8 || format.wBitsPerSample == 16) && format.nSamplesPerSec > 0 &&
         format.nBlockAlign == format.nChannels * format.wBitsPerSample / 8;
}

MMRESULT CheckHeader(HWAVEOUT device, const WAVEHDR* header, UINT size) {
  if (!IsOpen(device)) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags) {
  if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
  if (format == nullptr) return MMSYSERR_INVALPARAM;
  if (!IsPlayableFormat(*format)) return WAVERR_BADFORMAT;
  const DWORD callbackType = flags & CALLBACK_TYPEMASK;
  if (callbackType != CALLBACK_NULL && (callbackType != CALLBACK_FUNCTION || callback == 0)) {
    return MMSYSERR_INVALFLAG;
  }
  // A query checks the format and flags, then returns without opening anything.
  if ((flags & WAVE_FORMAT_QUERY) != 0) return MMSYSERR_NOERROR;
  if (device == nullptr) return MMSYSERR_INVALPARAM;
  *device = nullptr;
  // The device hold is released again on every later failure.
  if (!AcquireAudioDevice()) return MMSYSERR_NODRIVER;
  auto* made = new HWAVEOUT__;
  made->proc = callbackType == CALLBACK_FUNCTION ? reinterpret_cast<WaveOutProc>(callback) : nullptr;
  made->instance = instance;
  made->blockAlign = format->nBlockAlign;
  const AudioEngineFormat streamFormat{format->nSamplesPerSec, format->nChannels, format->wBitsPerSample, false};
  made->streamId = AddAudioEngineStream(made, streamFormat, false);
  if (made->streamId < 0) {
    delete made;
    ReleaseAudioDevice();
    return MMSYSERR_NODRIVER;
  }
  // Queued before the thread starts, so WOM_OPEN is the first message the callback receives.
  made->pending.emplace_back(WOM_OPEN, nullptr);
  made->callbackThread = std::thread([made] { made->RunCallbacks(); });
  {
    std::lock_guard<std::mutex> hold(gDevicesLock);
    // Registered only when fully built, so the handle is not accepted before then.
    gDevices.insert(made);
  }
  *device = made;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
  if (!IsOpen(device)) return MMSYSERR_INVALHANDLE;
  if (device->OnCallbackThread()) return MMSYSERR_ERROR;
  {
    std::lock_guard<std::mutex> hold(device->lock);
    if (!device->queue.empty()) return WAVERR_STILLPLAYING;
  }
  {
    std::lock_guard<std::mutex> hold(gDevicesLock);
    // Removed from the set first so further calls on the handle get MMSYSERR_INVALHANDLE.
    gDevices.erase(device);
  }
  // The stream is removed before the thread stops, so the audio thread no longer reads from the
  // device being deleted.
  RemoveAudioEngineStream(device->streamId);
  {
    std::lock_guard<std::mutex> hold(device->lock);
    device->pending.emplace_back(WOM_CLOSE, nullptr);
    device->closing = true;
    device->wake.notify_one();
  }
  device->callbackThread.join();
  delete device;
  ReleaseAudioDevice();
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
  if (const MMRESULT checked = CheckHeader(device, header, size); checked != MMSYSERR_NOERROR) return checked;
  if (header->lpData == nullptr) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> hold(device->lock);
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
  if (const MMRESULT checked = CheckHeader(device, header, size); checked != MMSYSERR_NOERROR) return checked;
  std::lock_guard<std::mutex> hold(device->lock);
  if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size) {
  if (const MMRESULT checked = CheckHeader(device, header, size); checked != MMSYSERR_NOERROR) return checked;
  std::lock_guard<std::mutex> hold(device->lock);
  if ((header->dwFlags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
  if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
  // Queued behind any blocks already playing.
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  device->queue.push_back(header);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device) {
  if (!IsOpen(device)) return MMSYSERR_INVALHANDLE;
  std::unique_lock<std::mutex> hold(device->lock);
  while (!device->queue.empty()) device->ReturnFront();
  if (device->OnCallbackThread()) return MMSYSERR_NOERROR;
  // Also waits for any WOM_OPEN or WOM_DONE already pending, not only the blocks dropped here.
  device->delivered.wait(hold, [device] { return device->pending.empty() && device->inCallback == 0; });
  return MMSYSERR_NOERROR;
}

int WaveOutOpenDeviceCount() {
  std::lock_guard<std::mutex> hold(gDevicesLock);
  return static_cast<int>(gDevices.size());
}

}  // namespace platform
