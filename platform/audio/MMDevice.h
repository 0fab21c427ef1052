// The audio endpoints: the device enumerator with its default-device
// notifications, the endpoint device and its property store. The one
// endpoint is the audio engine's output device.
#pragma once

#include "platform/WinTypes.h"
#include "platform/com/ComMemory.h"
#include "platform/com/ComTypes.h"
#include "platform/com/Unknown.h"

namespace platform {

enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };

constexpr DWORD DEVICE_STATE_ACTIVE = 0x1;
constexpr DWORD STGM_READ = 0x0;
// No such endpoint (HRESULT of ERROR_NOT_FOUND).
constexpr HRESULT E_NOTFOUND = static_cast<HRESULT>(0x80070490u);

// {BCDE0395-E52F-467C-8E3D-C4579291692E}
inline constexpr CLSID CLSID_MMDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
// {A95664D2-9614-4F35-A746-DE8DB63617E6}
inline constexpr IID IID_IMMDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
// {D666063F-1587-4E43-81F1-B948E807363F}
inline constexpr IID IID_IMMDevice = {0xD666063F, 0x1587, 0x4E43, {0x81, 0xF1, 0xB9, 0x48, 0xE8, 0x07, 0x36, 0x3F}};
// {7991EEC9-7E89-4D85-8390-6C703CEC60C0}
inline constexpr IID IID_IMMNotificationClient = {0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};
// {886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}
inline constexpr IID IID_IPropertyStore = {0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};
// {A45C254E-DF1C-4EFD-8020-67D146A850E0}, 14
inline constexpr PROPERTYKEY PKEY_Device_FriendlyName = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

class IPropertyStore : public IUnknown {
 public:
  // The value belongs to the caller, who clears it with PropVariantClear. A key
  // the store does not hold answers S_OK with an empty value.
  virtual HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) = 0;

 protected:
  ~IPropertyStore() = default;
};

// Told about endpoint changes on a thread of the platform's.
class IMMNotificationClient : public IUnknown {
 public:
  virtual HRESULT OnDeviceStateChanged(LPCWSTR deviceId, DWORD newState) = 0;
  virtual HRESULT OnDeviceAdded(LPCWSTR deviceId) = 0;
  virtual HRESULT OnDeviceRemoved(LPCWSTR deviceId) = 0;
  virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR defaultDeviceId) = 0;
  virtual HRESULT OnPropertyValueChanged(LPCWSTR deviceId, const PROPERTYKEY key) = 0;

 protected:
  ~IMMNotificationClient() = default;
};

class IMMDevice : public IUnknown {
 public:
  // IID_IAudioClient makes a new audio client of the device.
  virtual HRESULT Activate(REFIID interfaceId, DWORD context, PROPVARIANT* parameters, void** object) = 0;
  virtual HRESULT OpenPropertyStore(DWORD access, IPropertyStore** store) = 0;
  // Task memory, freed by the caller.
  virtual HRESULT GetId(LPWSTR* id) = 0;
  virtual HRESULT GetState(DWORD* state) = 0;

 protected:
  ~IMMDevice() = default;
};

class IMMDeviceEnumerator : public IUnknown {
 public:
  // E_NOTFOUND when no output device can be opened (and for capture).
  virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) = 0;
  // The client is not referenced: it stays alive until it is unregistered,
  // after which it is never called again.
  virtual HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
  virtual HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;

 protected:
  ~IMMDeviceEnumerator() = default;
};

// The class object's creation, as the COM class table calls it.
HRESULT CreateMMDeviceEnumerator(const IID& iid, void** object);

}  // namespace platform
