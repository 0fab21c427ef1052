// The handle registry: slot choice, check numbers, deletion (at once or by the
// pump's deferred pass) and the pending-load counters that deletion waits on.
#include "Handle.h"

#include <algorithm>
#include <atomic>

#include "AsyncLoad.h"
#include "CharCode.h"
#include "HandleEach.h"
#include "Log.h"
#include "Memory.h"
#include "Windows/System.h"

HandleTypeRecord HandleTypeTable[HandleTypeCount];

namespace {

// The two kinds of list node link alike.
template <typename Node>
void LinkAfter(Node* afterNode, Node* node) {
  node->previous = afterNode;
  node->next = afterNode->next;
  if (afterNode->next != nullptr) afterNode->next->previous = node;
  afterNode->next = node;
}

template <typename Node>
void Unlink(Node* node) {
  if (node->previous != nullptr) node->previous->next = node->next;
  if (node->next != nullptr) node->next->previous = node->previous;
}

// Deferred passes stop taking handles after this long (at least one per type).
constexpr int kDeferredPassMs = 2;

// The pending-load count is waited on without the type's lock.
int LoadCount(HandleHeader* header) {
  return std::atomic_ref<int>(header->asyncLoadCount).load();
}

int AddLoadCount(HandleHeader* header, int delta) {
  return std::atomic_ref<int>(header->asyncLoadCount).fetch_add(delta) + delta;
}

bool ValidType(int type) { return type >= 0 && type < HandleTypeCount; }

HandleTypeRecord* RegisteredRecord(int type) {
  if (!ValidType(type) || HandleTypeTable[type].registered == 0) return nullptr;
  return &HandleTypeTable[type];
}

HandleTypeRecord* RecordOf(TypedHandle handle) {
  if (handle < 0) return nullptr;
  return RegisteredRecord((handle & HandleTypeBits) >> HandleTypeShift);
}

// A type's slots are cleared a page at a time as handles reach them, so a
// large table costs no time or memory up front. Slots from a type's count
// here on are free and not yet written; every used slot lies below it.
constexpr int kSlotsPerStep = 4096 / static_cast<int>(sizeof(void*));
std::atomic<int> preparedSlots[HandleTypeCount];

int PreparedSlots(const HandleTypeRecord* record) {
  return preparedSlots[record - HandleTypeTable].load(std::memory_order_acquire);
}

// Clears the slots up to and including `slot`; the caller holds the type's
// lock (or is registering it). Lookups without the lock see the count only
// after the clearing.
void PrepareSlotsThrough(HandleTypeRecord* record, int slot) {
  std::atomic<int>& prepared = preparedSlots[record - HandleTypeTable];
  const int from = prepared.load(std::memory_order_relaxed);
  if (slot < from) return;
  const int target = std::min(record->maxCount, (slot / kSlotsPerStep + 1) * kSlotsPerStep);
  std::fill(record->slots + from, record->slots + target, nullptr);
  prepared.store(target, std::memory_order_release);
}

class TypeLockHold : public CsHold {
 public:
  explicit TypeLockHold(HandleTypeRecord* record) : CsHold(&record->lock, __FILE__, __LINE__) {}
};

// Runs work(record, data) with the handle's type locked; -1 for an invalid handle.
template <typename Work>
int WithLockedHandle(TypedHandle handle, Work work) {
  HandleTypeRecord* record = RecordOf(handle);
  if (record == nullptr) return -1;
  TypeLockHold hold(record);
  HandleHeader* header = LookupHandleData(handle);
  if (header == nullptr) return -1;
  return work(record, header);
}

int ChooseSlot(const HandleTypeRecord* record, TypedHandle wantedHandle) {
  if (wantedHandle >= 0) {
    const int wanted = wantedHandle & HandleSlotBits;
    if (wanted < record->maxCount &&
        (wanted >= PreparedSlots(record) || record->slots[wanted] == nullptr)) {
      return wanted;
    }
  }
  if (record->count == 0) return 0;
  if (record->highestSlot + 1 < record->maxCount) return record->highestSlot + 1;
  if (record->lowestSlot >= 2) return record->lowestSlot - 1;
  // The type is not full, so a free slot exists.
  int slot = 0;
  const int prepared = PreparedSlots(record);
  while (slot < prepared && record->slots[slot] != nullptr) ++slot;
  return slot;
}

void Unqueue(HandleTypeRecord* record, HandleHeader* header) {
  HandleListRemove(&header->deferredNode);
  header->deferred = 0;
  record->deferredCount -= 1;
}

// Points the neighbours of a node that moved with its data at its new place.
void Relink(HandleListNode* node, void* data) {
  node->data = data;
  node->previous->next = node;
  node->next->previous = node;
}

// Waits, with the type's lock let go, until the handle's loads have ended or
// it is gone; serves the loaders' main-thread calls meanwhile. The handle's
// data after the wait, or null when it was deleted.
HandleHeader* WaitForLoads(HandleTypeRecord* record, TypedHandle handle) {
  CsLeave(&record->lock);
  for (;;) {
    HandleHeader* header = LookupHandleData(handle);
    if (header == nullptr || LoadCount(header) == 0) break;
    ServeMainThreadCalls();
    ThreadSleepMs(0);
  }
  CsEnter(&record->lock, __FILE__, __LINE__);
  return LookupHandleData(handle);
}

// Deletes one handle; the caller holds the type's lock once. A pending load is
// cancelled, or waited for when it already runs. A handle kept by its delete
// routine stays live (and leaves the deferred queue, so passes do not retry it).
void DeleteHandleLocked(HandleTypeRecord* record, HandleHeader* header) {
  const TypedHandle handle = header->handle;
  if (LoadCount(header) != 0) {
    const int cancelled = header->asyncRequestIndex >= 0
                              ? DeleteASyncLoadRequest(header->asyncRequestIndex, 1)
                              : -2;
    if (cancelled < -1) {
      header = WaitForLoads(record, handle);
      if (header == nullptr) return;
    }
  }
  if (record->deleteRoutine != nullptr && record->deleteRoutine(header) == 1) {
    if (header->deferred != 0) Unqueue(record, header);
    return;
  }
  if (header->deleteWatch != nullptr) *header->deleteWatch = -1;
  HandleListRemove(&header->liveNode);
  if (header->deferred != 0) Unqueue(record, header);
  const int slot = handle & HandleSlotBits;
  record->slots[slot] = nullptr;
  TrackedFree(header);
  record->count -= 1;
  if (record->count == 0) {
    record->lowestSlot = 0;
    record->highestSlot = 0;
    return;
  }
  if (slot == record->highestSlot) {
    while (record->slots[record->highestSlot] == nullptr) record->highestSlot -= 1;
  }
  if (slot == record->lowestSlot) {
    while (record->slots[record->lowestSlot] == nullptr) record->lowestSlot += 1;
  }
}

HandleHeader* OldestIdleQueued(const HandleTypeRecord* record) {
  for (HandleListNode* node = record->deferredHead.next; node->next != nullptr; node = node->next) {
    auto* header = static_cast<HandleHeader*>(node->data);
    if (LoadCount(header) == 0) return header;
  }
  return nullptr;
}

// One pass over a type's queue; the handles still queued after it.
int RunDeferredPass(HandleTypeRecord* record, int start) {
  TypeLockHold hold(record);
  bool deletedOne = false;
  while (record->deferredCount > 0) {
    if (deletedOne && GetTimeMs() - start >= kDeferredPassMs) break;
    HandleHeader* oldest = OldestIdleQueued(record);
    if (oldest == nullptr) break;
    DeleteHandleLocked(record, oldest);
    deletedOne = true;
  }
  return record->deferredCount;
}

}  // namespace

int RegisterHandleType(int type, int dataSize, int maxCount, HandleRoutine initRoutine,
                       HandleRoutine deleteRoutine, HandleRoutine dumpRoutine,
                       const char16_t* name) {
  if (!ValidType(type) || HandleTypeTable[type].registered != 0) return -1;
  if (dataSize < static_cast<int>(sizeof(HandleHeader)) || maxCount <= 0 ||
      maxCount > HandleSlotBits + 1) {
    return -1;
  }
  auto** slots = static_cast<void**>(
      TrackedAlloc(static_cast<size_t>(maxCount) * sizeof(void*), __FILE__, __LINE__));
  if (slots == nullptr) return -1;

  HandleTypeRecord* record = &HandleTypeTable[type];
  const int nextCheck = record->nextCheck;
  *record = HandleTypeRecord{};
  record->nextCheck = nextCheck;
  record->slots = slots;
  record->typeMask = type << HandleTypeShift;
  record->dataSize = dataSize;
  record->maxCount = maxCount;
  // Slot 0 is always set: walks over an empty type read it.
  preparedSlots[type].store(0, std::memory_order_relaxed);
  PrepareSlotsThrough(record, 0);
  record->initRoutine = initRoutine;
  record->deleteRoutine = deleteRoutine;
  record->dumpRoutine = dumpRoutine;
  record->name = name;
  if (name != nullptr) {
    CodeStrConvert(name, -1, GetCurrentWideCode(), record->nameUtf16, sizeof(record->nameUtf16),
                   CharCodeUtf16LE);
    record->nameUtf16[sizeof(record->nameUtf16) / sizeof(char16_t) - 1] = 0;
  }
  HandleListInit(&record->liveHead, &record->liveTail);
  HandleListInit(&record->deferredHead, &record->deferredTail);
  CsInit(&record->lock);
  record->registered = 1;
  return 0;
}

int UnregisterHandleType(int type) {
  HandleTypeRecord* record = RegisteredRecord(type);
  if (record == nullptr) return -1;
  DeleteHandlesOfType(type, nullptr);
  TrackedFree(record->slots);
  CsDelete(&record->lock);
  const int nextCheck = record->nextCheck;
  *record = HandleTypeRecord{};
  record->nextCheck = nextCheck;
  return 0;
}

TypedHandle AllocHandle(int type, int asynchronous, TypedHandle wantedHandle) {
  HandleTypeRecord* record = RegisteredRecord(type);
  if (record == nullptr) return -1;
  TypeLockHold hold(record);
  if (record->count >= record->maxCount) {
    LogFormatUtf16(u"%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません",
                   record->nameUtf16, record->maxCount);
    return -1;
  }
  const int slot = ChooseSlot(record, wantedHandle);
  auto* header = static_cast<HandleHeader*>(
      TrackedCalloc(static_cast<size_t>(record->dataSize), __FILE__, __LINE__));
  if (header == nullptr) {
    LogFormatUtf16(u"%sハンドルのデータを格納するメモリ領域の確保に失敗しました",
                   record->nameUtf16);
    return -1;
  }
  int check = 0;
  if (wantedHandle < 0) {
    check = record->nextCheck + 1;
    if (check > HandleCheckLimit) check = 0;
    record->nextCheck = check;
  } else {
    check = (wantedHandle & HandleCheckBits) >> HandleCheckShift;
  }
  const TypedHandle handle = check << HandleCheckShift | record->typeMask | slot;

  header->check = check;
  header->handle = handle;
  header->dataSize = record->dataSize;
  header->asyncRequestIndex = -1;
  if (asynchronous != 0) header->asyncLoadCount = 1;
  PrepareSlotsThrough(record, slot);
  record->slots[slot] = header;
  if (record->count == 0) {
    record->lowestSlot = slot;
    record->highestSlot = slot;
  } else {
    if (slot < record->lowestSlot) record->lowestSlot = slot;
    if (slot > record->highestSlot) record->highestSlot = slot;
  }
  record->count += 1;
  HandleListInsert(&record->liveHead, &header->liveNode, handle, header);
  if (record->initRoutine != nullptr) record->initRoutine(header);
  return handle;
}

HandleHeader* LookupHandleData(TypedHandle handle) {
  const HandleTypeRecord* record = RecordOf(handle);
  if (record == nullptr || (handle & HandleTypeBits) != record->typeMask) return nullptr;
  const int slot = handle & HandleSlotBits;
  if (slot >= record->maxCount || slot >= PreparedSlots(record)) return nullptr;
  auto* header = static_cast<HandleHeader*>(record->slots[slot]);
  if (header == nullptr || header->check << HandleCheckShift != (handle & HandleCheckBits)) {
    return nullptr;
  }
  return header;
}

int FreeHandle(TypedHandle handle, int deferFlag, void* asyncContext) {
  return WithLockedHandle(handle, [&](HandleTypeRecord* record, HandleHeader* header) {
    if (header->deferred != 0) return -1;
    if (deferFlag != 0 || asyncContext != nullptr) {
      header->deferred = 1;
      HandleListInsert(record->deferredTail.previous, &header->deferredNode, handle, header);
      record->deferredCount += 1;
      return 0;
    }
    DeleteHandleLocked(record, header);
    return 0;
  });
}

int DeleteGraphHandle(TypedHandle handle) { return FreeHandle(handle, IsASyncLoadOn(), nullptr); }

int DeleteHandlesOfType(int type, HandleRoutine filter) {
  HandleTypeRecord* record = RegisteredRecord(type);
  if (record == nullptr) return -1;
  TypeLockHold hold(record);
  // One walk up the slots: a handle kept by its delete routine is not tried again.
  ForEachHandleSlot(type, [&](HandleHeader* header) {
    if (filter == nullptr || filter(header) == 0) DeleteHandleLocked(record, header);
  });
  return 0;
}

int RunDeferredDeletes(int all) {
  if (IsMainThread() != 1) return -1;
  const int start = GetTimeMs();
  for (;;) {
    int queued = 0;
    for (int type = 0; type < HandleTypeCount; ++type) {
      HandleTypeRecord* record = RegisteredRecord(type);
      if (record != nullptr && record->deferredCount > 0) queued += RunDeferredPass(record, start);
    }
    if (all == 0 || queued == 0) return 0;
    ServeMainThreadCalls();
  }
}

int SetHandleDeleteWatch(TypedHandle handle, int* watch) {
  HandleHeader* header = LookupHandleData(handle);
  if (header == nullptr) return -1;
  header->deleteWatch = watch;
  return 0;
}

int ResizeHandleData(TypedHandle handle, int newSize) {
  HandleHeader* current = LookupHandleData(handle);
  if (current == nullptr) return -1;
  if (newSize == current->dataSize) return 0;
  if (newSize < static_cast<int>(sizeof(HandleHeader))) return -1;
  return WithLockedHandle(handle, [&](HandleTypeRecord* record, HandleHeader* header) {
    auto* moved = static_cast<HandleHeader*>(
        TrackedRealloc(header, static_cast<size_t>(newSize), __FILE__, __LINE__));
    if (moved == nullptr) return -1;
    if (moved != header) {
      record->slots[handle & HandleSlotBits] = moved;
      Relink(&moved->liveNode, moved);
      if (moved->deferred != 0) Relink(&moved->deferredNode, moved);
    }
    return 0;
  });
}

int BeginHandleASyncLoad(TypedHandle handle, int requestIndex) {
  return WithLockedHandle(handle, [&](HandleTypeRecord*, HandleHeader* header) {
    AddLoadCount(header, 1);
    header->asyncRequestIndex = requestIndex;
    return 0;
  });
}

int EndHandleASyncLoad(TypedHandle handle) {
  return WithLockedHandle(handle, [&](HandleTypeRecord*, HandleHeader* header) {
    if (LoadCount(header) == 0) return -1;
    if (AddLoadCount(header, -1) != 0) return 0;
    if (header->loadEndRoutine != nullptr) header->loadEndRoutine(handle, header->loadEndData);
    if (header->deleteAfterLoad != 0) FreeHandle(handle, 0, nullptr);
    return 0;
  });
}

int GetHandleASyncState(TypedHandle handle) {
  HandleHeader* header = LookupHandleData(handle);
  if (header == nullptr) return -1;
  return LoadCount(header) != 0 ? 1 : 0;
}

int AwaitHandleLoad(TypedHandle handle) {
  if (IsMainThread() != 1) return -1;
  HandleHeader* header = LookupHandleData(handle);
  if (header == nullptr) return -1;
  while (LoadCount(header) != 0) {
    ServeMainThreadCalls();
    ThreadSleepMs(1);
    header = LookupHandleData(handle);
    if (header == nullptr) return -1;
  }
  return 0;
}

int HandleListInit(HandleListNode* head, HandleListNode* tail) {
  *head = HandleListNode{-1, nullptr, nullptr, tail};
  *tail = HandleListNode{-1, nullptr, head, nullptr};
  return 0;
}

int HandleListInsert(HandleListNode* afterNode, HandleListNode* node, int handle, void* data) {
  node->handle = handle;
  node->data = data;
  LinkAfter(afterNode, node);
  return 0;
}

int HandleListRemove(HandleListNode* node) {
  Unlink(node);
  node->previous = nullptr;
  node->next = nullptr;
  return 0;
}

int ChainListInit(ChainNode* head, ChainNode* tail) {
  *head = ChainNode{nullptr, nullptr, tail};
  *tail = ChainNode{nullptr, head, nullptr};
  return 0;
}

int ChainNodeInsert(ChainNode* afterNode, ChainNode* node, void* data) {
  node->data = data;
  LinkAfter(afterNode, node);
  return 0;
}

int ChainNodeUnlink(ChainNode* node) {
  Unlink(node);
  return 0;
}
