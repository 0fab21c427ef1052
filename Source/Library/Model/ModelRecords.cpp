// Handle lookups and change flags of the model records.
#include "Model/ModelRecords.h"

#include <atomic>

#include "AsyncLoad.h"

namespace {

// Null for a negative handle or one whose type bits name another type. When the pending load is
// the only one and has a request index, it runs now on this thread; otherwise it is awaited. A
// failing load gives null, and after a load the record is looked up again.
HandleHeader* AwaitHandle(int handle, int type) {
  if (handle < 0 || (handle & HandleTypeBits) >> HandleTypeShift != type) return nullptr;
  HandleHeader* header = LookupHandleData(handle);
  if (header == nullptr) return nullptr;
  if (std::atomic_ref<int>(header->asyncLoadCount).load() != 0) {
    const int request = header->asyncRequestIndex;
    const int result = std::atomic_ref<int>(header->asyncLoadCount).load() == 1 && request >= 0
                           ? RunASyncLoadNow(request)
                           : AwaitHandleLoad(handle);
    if (result < 0) return nullptr;
    header = LookupHandleData(handle);
  }
  return header;
}

}  // namespace

Model* MDL_LookupModel(int handle) {
  return reinterpret_cast<Model*>(AwaitHandle(handle, HandleTypeModel));
}

ModelBase* MDL_LookupModelBase(int handle) {
  return reinterpret_cast<ModelBase*>(AwaitHandle(handle, HandleTypeModelBase));
}

// The same type checks as AwaitHandle, but the record returned may still be loading.
Model* MDL_LookupModelNoWait(int handle) {
  if (handle < 0 || (handle & HandleTypeBits) >> HandleTypeShift != HandleTypeModel) return nullptr;
  return reinterpret_cast<Model*>(LookupHandleData(handle));
}

int MDL_LoadPending(const HandleHeader* header) {
  return std::atomic_ref<int>(const_cast<HandleHeader*>(header)->asyncLoadCount).load() != 0 ? 1
                                                                                            : 0;
}

// Tests only the node's single mask word, never the mask array.
int ChangeFlags_Test(const ModelChangeRef* node) {
  return (*node->flags & node->check->mask) != 0 ? 1 : 0;
}

// With a mask array, maskCount consecutive words from the node's flag word are cleared.
void ChangeFlags_Clear(const ModelChangeRef* node) {
  const ModelChangeCheck* check = node->check;
  if (check->maskArray == nullptr) {
    *node->flags &= ~check->mask;
    return;
  }
  for (int i = 0; i < check->maskCount; ++i) node->flags[i] &= ~check->maskArray[i];
}

void ChangeFlags_Set(const ModelChangeRef* node) {
  const ModelChangeCheck* check = node->check;
  // The early return looks only at the node's own bits; the words below are not checked.
  if ((*node->flags & check->mask) != 0) return;
  if (check->maskArray == nullptr) {
    *node->flags |= check->mask;
    return;
  }
  for (int i = 0; i < check->maskCount; ++i) node->flags[i] |= check->maskArray[i];
}
