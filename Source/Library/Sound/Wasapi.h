// WASAPI output: the start in exclusive or shared mode, the play thread that
// has the library's mixer fill the device's buffer, the notification client
// that notes default-device changes, and the reopen on the new device.
#pragma once

#include <atomic>
#include <cstdint>

#include "Sound/SoundOutput.h"
#include "platform/audio/MMDevice.h"

// 0, or -1: the exclusive setting cleared to ask for a shared retry, or the
// WASAPI-failed flag set.
int StartWasapiOutput();
// Joins the play thread and releases every WASAPI object. 0.
int StopWasapiOutput();
// The play thread: event-driven in exclusive mode, timed in shared mode.
platform::DWORD WasapiPlayThread(void* parameter);
// Frames the play thread keeps queued ahead of the device: the whole buffer
// in exclusive mode, two and a half device periods of it in shared mode.
uint32_t WasapiQueuedFrames();
// After a default-device change: closes WASAPI and opens it on the new
// device, keeping every playing sound where it is. 0.
int ReopenWasapiOnDeviceChange();

// The mixer's copy (MixOutputFormat) of the output format: little-endian,
// narrow samples at the top of their container.
void SetMixOutputFormat();
// The five lines that describe the output format.
void LogOutputFormat();

// A device format as the output keeps it: copied by its own size (18 bytes
// and its extension), a plain format widened to the extensible form.
void CopyDeviceFormat(const platform::WAVEFORMATEX* format, OutputWaveFormat* out);

namespace RuRaz {

using D_IMMNotificationClient = platform::IMMNotificationClient;

// Raises the device-changed flag when the default console playback device changes.
class D_CMMNotificationClient final : public D_IMMNotificationClient {
 public:
  D_CMMNotificationClient() = default;
  D_CMMNotificationClient(const D_CMMNotificationClient&) = delete;
  D_CMMNotificationClient& operator=(const D_CMMNotificationClient&) = delete;

  platform::HRESULT QueryInterface(const platform::IID& iid, void** object) override;
  platform::ULONG AddRef() override;
  // Deletes the object at 0.
  platform::ULONG Release() override;
  platform::HRESULT OnDeviceStateChanged(platform::LPCWSTR deviceId, platform::DWORD newState) override;
  platform::HRESULT OnDeviceAdded(platform::LPCWSTR deviceId) override;
  platform::HRESULT OnDeviceRemoved(platform::LPCWSTR deviceId) override;
  platform::HRESULT OnDefaultDeviceChanged(platform::EDataFlow flow, platform::ERole role,
                                           platform::LPCWSTR defaultDeviceId) override;
  platform::HRESULT OnPropertyValueChanged(platform::LPCWSTR deviceId, const platform::PROPERTYKEY key) override;

 private:
  ~D_CMMNotificationClient() = default;

  std::atomic<int> referenceCount_{1};
};

}  // namespace RuRaz
