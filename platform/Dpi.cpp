/*
 * Keeps the process DPI awareness in an atomic starting at 0, and counts every set call, rejected
 * values included.
 */
#include "platform/Dpi.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<int> gAwareness{0};
std::atomic<int> gSetCallCount{0};

}  // namespace

HRESULT SetProcessDpiAwareness(PROCESS_DPI_AWARENESS value) {
  ++gSetCallCount;
  // Only 0 to 2 are stored; any other value leaves the stored one as it was.
  if (value < 0 || value > 2) return E_INVALIDARG;
  gAwareness = value;
  return S_OK;
}

HRESULT GetProcessDpiAwareness(HANDLE, PROCESS_DPI_AWARENESS* value) {
  if (value == nullptr) return E_INVALIDARG;
  *value = gAwareness;
  return S_OK;
}

int GetSetProcessDpiAwarenessCallCount() { return gSetCallCount; }

}  // namespace platform
