/*
 * Tracks every registered kernel object in one mutex-guarded set; a HANDLE is simply the object's
 * address and counts as live only while it is in that set. CloseHandle takes the object out of the
 * set, then calls Close and deletes it. The last-error code is a thread_local value, so each
 * thread reads back only its own.
 */
#include "platform/Handles.h"

#include <mutex>
#include <unordered_set>

namespace platform {
namespace {

std::mutex gHandleMutex;
std::unordered_set<KernelObject*>& LiveObjects() {
  static std::unordered_set<KernelObject*> objects;
  return objects;
}

thread_local DWORD tLastError = 0;

}  // namespace

HANDLE RegisterKernelObject(KernelObject* object) {
  if (object == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(gHandleMutex);
  LiveObjects().insert(object);
  return object;
}

KernelObject* LookupKernelObject(HANDLE handle) {
  std::lock_guard<std::mutex> lock(gHandleMutex);
  auto* object = static_cast<KernelObject*>(handle);
  return LiveObjects().count(object) != 0 ? object : nullptr;
}

BOOL CloseHandle(HANDLE handle) {
  KernelObject* object = nullptr;
  {
    std::lock_guard<std::mutex> lock(gHandleMutex);
    object = static_cast<KernelObject*>(handle);
    if (LiveObjects().count(object) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    LiveObjects().erase(object);
  }
  // Close runs only after the entry is erased and the mutex released. A concurrent lookup of this
  // handle therefore already fails, and Close may call RegisterKernelObject or LookupKernelObject
  // without deadlocking. Close's answer is only passed back: the object is deleted either way.
  BOOL closed = object->Close();
  delete object;
  return closed;
}

DWORD GetLastError() { return tLastError; }
void SetLastError(DWORD code) { tLastError = code; }

}  // namespace platform
