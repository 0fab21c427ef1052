// The management instrumentation (WMI) as the library asks it about
// Plug-and-Play devices: the locator, its services, an enumeration of class
// instances and their properties. Linux has none and the stand-in registers
// no class for it, so creating the locator fails as on a system without it.
// Only the methods the library calls are declared.
#pragma once

#include "platform/WinTypes.h"
#include "platform/com/ComMemory.h"
#include "platform/com/ComTypes.h"
#include "platform/com/Unknown.h"

namespace platform {

// {4590F811-1D3A-11D0-891F-00AA004B2E24}
inline constexpr CLSID CLSID_WbemLocator = {
    0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
// {DC12A687-737F-11CF-884D-00AA004B2E24}
inline constexpr IID IID_IWbemLocator = {
    0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

// Text with its length in the four bytes before it (SysAllocString).
using BSTR = WCHAR*;

// VT_EMPTY: ComMemory.h
constexpr USHORT VT_BSTR = 8;

struct VARIANT {
  USHORT vt;
  WORD reserved1;
  WORD reserved2;
  WORD reserved3;
  union {
    BSTR bstrVal;
    LONGLONG llVal;
    void* byref;
  };
};

constexpr DWORD RPC_C_AUTHN_WINNT = 10;
constexpr DWORD RPC_C_AUTHZ_NONE = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr DWORD EOAC_NONE = 0;

// Automation texts and values. A null text frees nothing.
BSTR SysAllocString(const WCHAR* text);
void SysFreeString(BSTR text);
void VariantInit(VARIANT* value);
// Frees a text the value holds and empties it.
HRESULT VariantClear(VARIANT* value);

using CoSetProxyBlanketProc = HRESULT (*)(IUnknown* proxy, DWORD authentication,
                                          DWORD authorisation, WCHAR* principal, DWORD level,
                                          DWORD impersonation, void* identity, DWORD capabilities);

class IWbemClassObject : public IUnknown {
 public:
  virtual HRESULT Get(const WCHAR* name, LONG flags, VARIANT* value, LONG* type, LONG* flavour) = 0;
};

class IEnumWbemClassObject : public IUnknown {
 public:
  // Up to count objects, waiting at most timeout ms; S_FALSE when fewer came.
  virtual HRESULT Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) = 0;
};

class IWbemServices : public IUnknown {
 public:
  virtual HRESULT CreateInstanceEnum(BSTR className, LONG flags, IUnknown* context,
                                     IEnumWbemClassObject** instances) = 0;
};

class IWbemLocator : public IUnknown {
 public:
  virtual HRESULT ConnectServer(BSTR nameSpace, BSTR user, BSTR password, BSTR locale,
                                LONG securityFlags, BSTR authority, IUnknown* context,
                                IWbemServices** services) = 0;
};

}  // namespace platform
