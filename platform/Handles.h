// Kernel objects behind the platform's HANDLE values (files, threads, events,
// find searches ...). Each stand-in module derives its own object kind.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Called by CloseHandle before the object is destroyed; FALSE refuses the close.
  virtual BOOL Close() { return TRUE; }
};

// Registers a new object and returns its handle.
HANDLE RegisterKernelObject(KernelObject* object);
// The object of a live handle, or null for a closed, invalid or foreign handle.
KernelObject* LookupKernelObject(HANDLE handle);
// Typed lookup: null when the handle is not live or is of another kind.
template <typename T>
T* LookupKernelObjectAs(HANDLE handle) {
  return dynamic_cast<T*>(LookupKernelObject(handle));
}

// Closes any kernel object handle; FALSE (last error 6) for a handle that is not open.
BOOL CloseHandle(HANDLE handle);

// The calling thread's last-error code, as the platform keeps it.
DWORD GetLastError();
void SetLastError(DWORD code);

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

}  // namespace platform
