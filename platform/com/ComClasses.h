// The one table of COM classes: CoCreateInstance makes an object of a
// registered class and asks it for the interface. Stand-in modules and tests
// register the classes they provide; any other class is not registered.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "platform/WinTypes.h"
#include "platform/com/ComTypes.h"

namespace platform {

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// Makes an object answering the interface, or fails with the class's error.
using ComClassFactory = std::function<HRESULT(IUnknown* outer, REFIID interfaceId, void** object)>;

// The stand-in's own classes, in the table from its first use.
std::vector<std::pair<CLSID, ComClassFactory>> BuiltInComClasses();

// Replaces any earlier factory of the class.
void RegisterComClass(REFCLSID classId, ComClassFactory factory);
// Nothing when the class is not registered.
void UnregisterComClass(REFCLSID classId);

// REGDB_E_CLASSNOTREG for a class not in the table; E_POINTER for a null
// object pointer (which is cleared on every failure otherwise).
HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId,
                         void** object);
// S_OK for a thread's first start, S_FALSE for later ones; each needs its CoUninitialize.
HRESULT CoInitializeEx(LPVOID reserved, DWORD mode);
void CoUninitialize();
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in either case; a null text gives
// the null class. CO_E_CLASSSTRING for anything else.
HRESULT CLSIDFromString(LPCWSTR text, CLSID* classId);

// Starts not yet ended on the calling thread, for tests.
int ComStartCount();
// The context asked for by the latest CoCreateInstance on any thread, for tests.
DWORD LastCoCreateContext();

}  // namespace platform
