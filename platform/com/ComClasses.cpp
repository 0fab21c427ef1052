/*
 * Keeps the process-wide list of class factories behind one mutex: registering replaces or appends
 * an entry, and CoCreateInstance copies the matching factory out under the lock and then calls it
 * unlocked. COM start counts are kept per thread.
 */
#include "platform/com/ComClasses.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/com/Unknown.h"

namespace platform {
namespace {

struct ComClassTable {
  std::mutex lock;
  std::vector<std::pair<CLSID, ComClassFactory>> classes;
};

ComClassTable& Table() {
  // Built on first use with the built-in classes and never deleted, so calls made during static
  // destruction still find it.
  static ComClassTable* table = [] {
    auto* made = new ComClassTable;
    made->classes = BuiltInComClasses();
    return made;
  }();
  return *table;
}

// Per thread, so a CoInitializeEx on one thread does not count for another.
thread_local int tComStarts = 0;
std::atomic<DWORD> gLastContext{0};

}  // namespace

void RegisterComClass(REFCLSID classId, ComClassFactory factory) {
  ComClassTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  for (auto& entry : table.classes) {
    if (IsEqualGUID(entry.first, classId)) {
      entry.second = std::move(factory);
      return;
    }
  }
  table.classes.emplace_back(classId, std::move(factory));
}

void UnregisterComClass(REFCLSID classId) {
  ComClassTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  std::erase_if(table.classes, [&](const auto& entry) { return IsEqualGUID(entry.first, classId); });
}

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId,
                         void** object) {
  // Recorded before any check, so a call with a null object pointer still updates it.
  gLastContext = context;
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  ComClassFactory factory;
  {
    ComClassTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    for (const auto& entry : table.classes) {
      // RegisterComClass keeps one entry per class, so at most one entry matches.
      if (IsEqualGUID(entry.first, classId)) factory = entry.second;
    }
  }
  if (!factory) return REGDB_E_CLASSNOTREG;
  // The factory runs unlocked: it may create further objects.
  return factory(outer, interfaceId, object);
}

// The first call on a thread returns S_OK; the second and any later ones return S_FALSE.
HRESULT CoInitializeEx(LPVOID, DWORD) { return tComStarts++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  // Extra calls leave the count at zero instead of making it negative.
  if (tComStarts > 0) --tComStarts;
}

int ComStartCount() { return tComStarts; }

DWORD LastCoCreateContext() { return gLastContext; }

}  // namespace platform
