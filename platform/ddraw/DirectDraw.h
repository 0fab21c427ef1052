// DirectDraw 7 as the library uses it: an object made through the COM class
// table, initialised for the primary display, told its cooperative level,
// and waited on for the vertical blank. It is there with or without a device
// profile; its blanks are the platform clock's (platform/d3d/VerticalBlank.h).
#pragma once

#include "platform/WinTypes.h"
#include "platform/com/ComTypes.h"
#include "platform/com/Unknown.h"

namespace platform {

// {3C305196-50DB-11D3-9CFE-00C04FD930C5}
inline constexpr CLSID CLSID_DirectDraw7 = {0x3C305196, 0x50DB, 0x11D3, {0x9C, 0xFE, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}};
// {15E65EC0-3B9C-11D2-B92F-00609797EA5B}
inline constexpr IID IID_IDirectDraw7 = {0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};

constexpr HRESULT DD_OK = S_OK;
constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DDERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DDERR_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT DDERR_ALREADYINITIALIZED = static_cast<HRESULT>(0x88760005u);
constexpr HRESULT DDERR_INVALIDOBJECT = static_cast<HRESULT>(0x88760082u);

constexpr DWORD DDSCL_FULLSCREEN = 0x1;
constexpr DWORD DDSCL_ALLOWREBOOT = 0x2;
constexpr DWORD DDSCL_NOWINDOWCHANGES = 0x4;
constexpr DWORD DDSCL_NORMAL = 0x8;
constexpr DWORD DDSCL_EXCLUSIVE = 0x10;
constexpr DWORD DDSCL_ALLOWMODEX = 0x40;
constexpr DWORD DDSCL_FPUSETUP = 0x200;
constexpr DWORD DDSCL_MULTITHREADED = 0x400;
constexpr DWORD DDSCL_FPUPRESERVE = 0x1000;

constexpr DWORD DDWAITVB_BLOCKBEGIN = 0x1;
constexpr DWORD DDWAITVB_BLOCKBEGINEVENT = 0x2;
constexpr DWORD DDWAITVB_BLOCKEND = 0x4;

class IDirectDraw7 : public IUnknown {
 public:
  // `driver` null: the primary display.
  virtual HRESULT Initialize(GUID* driver) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  // Only DDWAITVB_BLOCKBEGIN is offered; the event form answers DDERR_UNSUPPORTED.
  virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
};

// The class's factory in the COM class table. Faults of "DirectDraw7::Create"
// and "IDirectDraw7::Initialize" (platform/d3d/DeviceObservation.h) make
// creation and Initialize fail.
HRESULT CreateDirectDraw7Object(const IID& iid, void** object);

}  // namespace platform
