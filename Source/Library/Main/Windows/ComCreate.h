// Creation of platform objects on the thread that set the object model up.
#pragma once

#include "platform/com/ComTypes.h"

// Creates the object at once, or, from a loading worker (fromWorker set), has
// the main thread create it and waits for that. The creation's result; from a
// thread that is not a worker, -1.
platform::HRESULT CoCreateInstanceOnMainThread(platform::REFCLSID classId,
                                               platform::IUnknown* outer,
                                               platform::DWORD context,
                                               platform::REFIID interfaceId, void** object,
                                               int fromWorker);
