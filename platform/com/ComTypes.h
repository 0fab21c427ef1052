// What the library passes to the platform's object creation: the reference
// forms of the class and interface ids, the context flags and the creation
// call's form.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

using REFCLSID = const CLSID&;
using REFIID = const IID&;

class IUnknown;  // platform/com/Unknown.h

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_ALL = 0x17;

constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

// CoCreateInstance: creates an object of the class and asks it for the interface.
using CoCreateInstanceProc = HRESULT (*)(REFCLSID classId, IUnknown* outer, DWORD context,
                                         REFIID interfaceId, void** object);

}  // namespace platform
