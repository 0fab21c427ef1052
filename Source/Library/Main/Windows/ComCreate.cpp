/*
 * Creates platform objects through the API table's CoCreateInstance entry, either at once or on
 * the main thread. For a worker, the arguments are packed into a MainThreadCall record on the
 * caller's stack, and CallOnMainThread runs the record's function, which unpacks it and performs
 * the same direct creation.
 */
#include "Windows/ComCreate.h"

#include "AsyncLoad.h"
#include "Windows/ApiTable.h"

using namespace platform;

namespace {

// Without the entry every class counts as not registered.
HRESULT CreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId,
                       void** object) {
  EnsureApiTableLoaded();
  // A missing entry is reported as a class that is not registered, never as a crash.
  if (gApiTable.CoCreateInstance == nullptr) return REGDB_E_CLASSNOTREG;
  auto create = reinterpret_cast<CoCreateInstanceProc>(gApiTable.CoCreateInstance);
  return create(classId, outer, context, interfaceId, object);
}

// The worker's arguments, copied onto its stack for the main thread.
struct CoCreateInstanceCall : MainThreadCall {
  CLSID classId;
  DWORD context;
  IUnknown* outer;
  IID interfaceId;
  void** object;
};

int CoCreateInstanceMainThreadCall(MainThreadCall* call) {
  // This run function is set only on CoCreateInstanceCall records, so the downcast matches the
  // object.
  auto* create = static_cast<CoCreateInstanceCall*>(call);
  return CreateInstance(create->classId, create->outer, create->context, create->interfaceId,
                        create->object);
}

}  // namespace

HRESULT CoCreateInstanceOnMainThread(REFCLSID classId, IUnknown* outer, DWORD context,
                                     REFIID interfaceId, void** object, int fromWorker) {
  if (fromWorker == 0) return CreateInstance(classId, outer, context, interfaceId, object);
  // The record lives in this frame, so it must be finished with before CallOnMainThread returns;
  // the header states that the caller waits.
  CoCreateInstanceCall call{};
  call.run = CoCreateInstanceMainThreadCall;
  call.classId = classId;
  call.context = context;
  call.outer = outer;
  call.interfaceId = interfaceId;
  call.object = object;
  return CallOnMainThread(&call);
}
