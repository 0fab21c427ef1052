// The loading pool: the request table, the workers' loop and wake-up rule,
// main-thread calls, run-now, and the packing of request parameters.
#include "AsyncLoad.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Handle.h"
#include "Log.h"
#include "Memory.h"
#include "Windows/FatalExit.h"
#include "Windows/MessagePump.h"
#include "Windows/System.h"

ASyncLoadPoolState ASyncLoadPool;

namespace {

static_assert(sizeof(ASyncLoadRequest) % 8 == 0, "parameters must start aligned");

ASyncLoadPoolState& pool = ASyncLoadPool;

// Main-thread calls are served for about this long per ServeMainThreadCalls.
constexpr int kServeMs = 2;
// How long a stop waits for the extra worker to go back to sleep; one stuck
// in a load is left to it.
constexpr int kExtraWorkerSettleMs = 2000;
// Texts and blocks start at this alignment within the parameters.
constexpr int kDataAlignment = 8;

// Read without the lock by IsMainThread on any thread.
int Initialised() { return std::atomic_ref<int>(pool.initialised).load(); }

class PoolLock : public CsHold {
 public:
  PoolLock() : CsHold(&pool.lock, __FILE__, __LINE__) {}
};

void Lock() { CsEnter(&pool.lock, __FILE__, __LINE__); }
void Unlock() { CsLeave(&pool.lock); }

bool IsOpen(ASyncLoadWorker& worker) { return IsLibraryThreadOpen(&worker.thread) != 0; }

// Stored by the worker itself: 1 after a leave of the lock has returned and
// before it suspends itself or ends, 0 once it runs again. The lock may be
// made again only while every worker that used it is out of it.
void MarkOutOfLock(ASyncLoadWorker& worker, int out) {
  std::atomic_ref<int>(worker.outOfLock).store(out, std::memory_order_release);
}

bool IsOutOfLock(ASyncLoadWorker& worker) {
  return std::atomic_ref<int>(worker.outOfLock).load(std::memory_order_acquire) != 0;
}

// A resume is counted by the platform, so it reaches a worker that has not
// suspended itself yet: it always takes effect.
void Resume(ASyncLoadWorker& worker) {
  worker.sleeping = 0;
  pool.runningCount += 1;
  ResumeLibraryThread(&worker.thread);
}

// A worker parked on a main-thread call whose call has been served.
bool ParkedAndServed(const ASyncLoadWorker& worker) {
  return worker.ended == 0 && worker.sleeping != 0 && worker.busy != 0 &&
         worker.parkedWithCall != 0 && worker.waitingForMain == 0;
}

// Resumes a worker that may be parked with a call.
void ResumeParked(ASyncLoadWorker& worker) {
  if (worker.parkedWithCall != 0) {
    worker.parkedWithCall = 0;
    pool.parkedCount -= 1;
  }
  Resume(worker);
}

// The regular worker to wake: one asleep in the middle of a request, the
// oldest request first, else the longest sleeper.
ASyncLoadWorker* WorkerToWake() {
  ASyncLoadWorker* oldest = nullptr;
  ASyncLoadWorker* longest = nullptr;
  for (int i = 0; i < ASyncLoadRegularWorkers; ++i) {
    ASyncLoadWorker& worker = pool.workers[i];
    if (worker.ended != 0 || worker.sleeping == 0 || worker.waitingForMain != 0 || !IsOpen(worker)) {
      continue;
    }
    if (worker.busy != 0 && worker.current != nullptr) {
      if (oldest == nullptr || worker.current->timeStamp < oldest->current->timeStamp) oldest = &worker;
    } else if (longest == nullptr || worker.sleepSince < longest->sleepSince) {
      longest = &worker;
    }
  }
  if (oldest != nullptr) return oldest;
  // Waking a worker with nothing to take would only make it wake the next one
  // before it sleeps again; closing wakes them all to end.
  if (pool.closing == 0 && pool.pendingCount == 0) return nullptr;
  return longest;
}

// The wake-up rule; the caller holds the lock. First the first worker whose
// main-thread call has been served, then one more while fewer than
// allowedRunning + extra are awake.
void WakeLocked(int extra) {
  for (ASyncLoadWorker& worker : pool.workers) {
    if (ParkedAndServed(worker) && IsOpen(worker)) {
      ResumeParked(worker);
      break;
    }
  }
  if (pool.runningCount >= pool.allowedRunning + extra) return;
  if (ASyncLoadWorker* worker = WorkerToWake()) ResumeParked(*worker);
}

// The request a regular worker takes: the oldest waiting one, the later entry
// on equal stamps. Caller holds the lock.
ASyncLoadRequest* OldestWaiting() {
  ASyncLoadRequest* oldest = nullptr;
  if (pool.pendingCount == 0) return nullptr;
  for (int i = 0; i < pool.tableLength; ++i) {
    ASyncLoadRequest* request = pool.requests[i];
    if (request == nullptr || request->running != 0) continue;
    if (oldest == nullptr || request->timeStamp <= oldest->timeStamp) oldest = request;
  }
  return oldest;
}

// Enters a request; its entry, or -1 when the table is full. Caller holds the lock.
int EnterLocked(ASyncLoadRequest* request) {
  if (pool.requestCount >= ASyncLoadTableSize) return -1;
  int entry = pool.tableLength;
  if (entry >= ASyncLoadTableSize) {
    entry = 0;
    while (pool.requests[entry] != nullptr) ++entry;
  }
  request->index = entry;
  request->running = 0;
  request->waiter = nullptr;
  request->timeStamp = GetTimeMs();
  pool.requests[entry] = request;
  if (entry == pool.tableLength) pool.tableLength += 1;
  pool.requestCount += 1;
  pool.pendingCount += 1;
  WakeLocked(0);
  return entry;
}

int EnterRequest(ASyncLoadRequest* request) {
  if (Initialised() == 0 || request == nullptr) return -1;
  int entry = -1;
  {
    PoolLock hold;
    entry = EnterLocked(request);
  }
  // A full table ends the process: nothing could ever load what is queued past it.
  if (entry < 0) {
    LogAddUtf16(u"非同期読み込みデータの数が許容量を越えました終了します\n");
    EndProcessAtOnce();
  }
  return entry;
}

void GoToSleep(ASyncLoadWorker& worker) {
  worker.sleeping = 1;
  worker.sleepSince = GetTimeMs();
  pool.runningCount -= 1;
}

void ASyncLoadWorkerMain(ThreadRecord*, void* parameter) {
  auto* worker = static_cast<ASyncLoadWorker*>(parameter);
  const bool extra = worker == &pool.workers[ASyncLoadExtraWorker];
  MarkOutOfLock(*worker, 0);
  Lock();
  // The extra worker is not stopped: it stays asleep for a later start.
  while (extra || pool.closing == 0) {
    ASyncLoadRequest* request = nullptr;
    if (!extra) {
      request = OldestWaiting();
      if (request != nullptr) {
        request->running = 1;
        pool.pendingCount -= 1;
      }
    } else if (pool.runNowFlag != 0) {
      // RunASyncLoadNow marked it running already.
      request = pool.requests[pool.runNowIndex];
      if (request == nullptr) pool.runNowFlag = 0;
    }
    if (request != nullptr) {
      const int index = request->index;
      worker->busy = 1;
      worker->current = request;
      Unlock();
      request->run(request);
      Lock();
      DeleteASyncLoadRequest(index, 0);
      worker->busy = 0;
      worker->current = nullptr;
      if (extra) pool.runNowFlag = 0;
      continue;
    }
    // Finding nothing and going to sleep happen under one hold of the lock,
    // so a request queued meanwhile sees this worker asleep and wakes one.
    if (!extra) WakeLocked(1);
    GoToSleep(*worker);
    Unlock();
    MarkOutOfLock(*worker, 1);
    SuspendCurrentThread();
    MarkOutOfLock(*worker, 0);
    Lock();
  }
  worker->ended = 1;
  pool.runningCount -= 1;
  Unlock();
  MarkOutOfLock(*worker, 1);
}

int ClampWorkers(int count) { return std::clamp(count, 1, ASyncLoadRegularWorkers); }

// Writes a value's bytes in the write pass; advances the offset in both.
void PutBytes(void* block, int* offset, const void* data, int size) {
  if (block != nullptr && size > 0) {
    std::memcpy(static_cast<unsigned char*>(block) + *offset, data, static_cast<size_t>(size));
  }
  *offset += size;
}

template <typename Value>
Value GetValue(const void* parameters, int* offset) {
  Value value;
  std::memcpy(&value, static_cast<const unsigned char*>(parameters) + *offset, sizeof(value));
  *offset += static_cast<int>(sizeof(value));
  return value;
}

// The padding that puts the data after a length field on the alignment.
int LengthFieldPadding(int offset) {
  const int dataStart = offset + static_cast<int>(sizeof(uint32_t));
  return (kDataAlignment - dataStart % kDataAlignment) % kDataAlignment;
}

// A length field (bytes + 2) and the bytes; null data with 0 bytes stores 2.
void PutSized(void* block, int* offset, const void* data, int size) {
  *offset += LengthFieldPadding(*offset);
  const uint32_t field = static_cast<uint32_t>(size) + 2;
  PutBytes(block, offset, &field, sizeof(field));
  PutBytes(block, offset, data, size);
}

// The data of a sized entry, or null when it holds no bytes.
const void* GetSized(const void* parameters, int* offset) {
  *offset += LengthFieldPadding(*offset);
  const uint32_t field = GetValue<uint32_t>(parameters, offset);
  if (field <= 2) return nullptr;
  const void* data = static_cast<const unsigned char*>(parameters) + *offset;
  *offset += static_cast<int>(field - 2);
  return data;
}

bool ExtraWorkerFree() {
  ASyncLoadWorker& extra = pool.workers[ASyncLoadExtraWorker];
  return pool.runNowFlag == 0 && extra.sleeping != 0;
}

bool RunNowBusy() {
  PoolLock hold;
  return !ExtraWorkerFree();
}

bool IsSet(const int* flag) {
  PoolLock hold;
  return *flag != 0;
}

}  // namespace

int InitASyncLoad(int mainThreadId) {
  if (Initialised() != 0) return -1;
  LogAddUtf16(u"非同期読み込み処理の初期化...");
  std::atomic_ref<int>(pool.mainThreadId).store(mainThreadId);
  CsInit(&pool.lock);
  pool.closing = 0;
  pool.workerCount = ASyncLoadRegularWorkers;
  pool.runNowFlag = 0;
  pool.callCount = 0;
  pool.parkedCount = 0;
  std::atomic_ref<int>(pool.initialised).store(1);
  LogAddUtf16(u"成功\n");
  return 0;
}

int TermASyncLoad() {
  if (Initialised() == 0) return -1;
  std::atomic_ref<int>(pool.initialised).store(0);
  CsDelete(&pool.lock);
  return 0;
}

int StartASyncLoadThreads(int logicalProcessors) {
  if (Initialised() == 0) return -1;
  {
    PoolLock hold;
    pool.workerCount = ASyncLoadRegularWorkers;
    pool.allowedRunning = ClampWorkers(pool.configuredCount > 0 ? pool.configuredCount
                                                                 : logicalProcessors - 1);
    const int now = GetTimeMs();
    for (int i = 0; i < ASyncLoadWorkerTotal; ++i) {
      ASyncLoadWorker& worker = pool.workers[i];
      // Workers still open are kept: the extra worker outlives a stop.
      if (IsOpen(worker)) continue;
      worker = ASyncLoadWorker{};
      if (SpawnThread(&worker.thread, ASyncLoadWorkerMain, &worker) != 0) return -1;
      SetLibraryThreadPriority(&worker.thread, i == ASyncLoadExtraWorker ? 2 : 1);
      worker.sleeping = 1;
      worker.sleepSince = now;
      // Suspended before its first entry.
      MarkOutOfLock(worker, 1);
    }
  }
  ThreadSleepMs(16);
  return 0;
}

int SetASyncLoadWorkerCount(int count) {
  if (Initialised() == 0) {
    pool.configuredCount = count;
    return 0;
  }
  PoolLock hold;
  pool.allowedRunning = std::clamp(count, 1, pool.workerCount);
  return 0;
}

int StopASyncLoadThreads() {
  if (Initialised() == 0) return 0;
  {
    PoolLock hold;
    pool.closing = 1;
  }
  for (int i = 0; i < ASyncLoadRegularWorkers; ++i) {
    ASyncLoadWorker& worker = pool.workers[i];
    if (!IsOpen(worker)) continue;
    for (;;) {
      {
        PoolLock hold;
        // Ended, and its last leave has returned, so that a later start or
        // end can make or delete the lock again.
        if (worker.ended != 0 && IsOutOfLock(worker)) break;
        if (pool.runningCount == 0) WakeLocked(0);
      }
      ServeMainThreadCalls();
      ThreadSleepMs(1);
    }
    PoolLock hold;
    CloseLibraryThread(&worker.thread);
  }
  // The extra worker stays suspended; it may still be finishing a run-now
  // request the main thread stopped waiting for.
  ASyncLoadWorker& extra = pool.workers[ASyncLoadExtraWorker];
  const int start = GetTimeMs();
  while (IsOpen(extra) && (RunNowBusy() || !IsOutOfLock(extra)) &&
         GetTimeMs() - start < kExtraWorkerSettleMs) {
    ServeMainThreadCalls();
    ThreadSleepMs(1);
  }
  PoolLock hold;
  pool.closing = 0;
  return 0;
}

ASyncLoadRequest* AllocASyncLoadRequest(int parameterBytes) {
  const size_t size = sizeof(ASyncLoadRequest) + static_cast<size_t>(std::max(parameterBytes, 0));
  auto* request = static_cast<ASyncLoadRequest*>(TrackedAlloc(size, __FILE__, __LINE__));
  if (request == nullptr || parameterBytes < 0) {
    TrackedFree(request);
    // The size of the block asked for: this build's header is larger than
    // the 24 bytes of a 32-bit one.
    LogFormatUtf16(u"非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました",
                   parameterBytes + static_cast<int>(sizeof(ASyncLoadRequest)));
    return nullptr;
  }
  *request = ASyncLoadRequest{};
  return request;
}

int PackASyncInt(void* block, int* offset, int value) {
  PutBytes(block, offset, &value, sizeof(value));
  return 0;
}

int PackASyncInt64(void* block, int* offset, int64_t value) {
  PutBytes(block, offset, &value, sizeof(value));
  return 0;
}

int PackASyncPointer(void* block, int* offset, const void* value) {
  PutBytes(block, offset, &value, sizeof(value));
  return 0;
}

int PackASyncString(void* block, int* offset, const char16_t* text) {
  int bytes = 0;
  if (text != nullptr) {
    int length = 0;
    while (text[length] != 0) ++length;
    bytes = (length + 1) * static_cast<int>(sizeof(char16_t));
  }
  PutSized(block, offset, text, bytes);
  return 0;
}

int PackASyncStruct(void* block, int* offset, const void* data, int size) {
  PutSized(block, offset, data, data != nullptr ? std::max(size, 0) : 0);
  return 0;
}

int UnpackASyncInt(const void* parameters, int* offset) {
  return GetValue<int>(parameters, offset);
}

int64_t UnpackASyncInt64(const void* parameters, int* offset) {
  return GetValue<int64_t>(parameters, offset);
}

void* UnpackASyncPointer(const void* parameters, int* offset) {
  return GetValue<void*>(parameters, offset);
}

const char16_t* UnpackASyncString(const void* parameters, int* offset) {
  return static_cast<const char16_t*>(GetSized(parameters, offset));
}

const void* UnpackASyncStruct(const void* parameters, int* offset) {
  return GetSized(parameters, offset);
}

int QueueASyncLoadRequest(ASyncLoadRequest* request) {
  return EnterRequest(request) >= 0 ? 0 : -1;
}

int QueueHandleASyncLoad(int handle, ASyncLoadRequest* request) {
  if (handle < 0) return -1;
  const int type = (handle & HandleTypeBits) >> HandleTypeShift;
  if (HandleTypeTable[type].registered == 0) return -1;
  // The run's EndHandleASyncLoad takes this lock, so it waits until the
  // request is on the handle's account.
  CsHold hold(&HandleTypeTable[type].lock, __FILE__, __LINE__);
  HandleHeader* header = LookupHandleData(handle);
  if (header == nullptr) return -1;
  const bool madeLoading = std::atomic_ref<int>(header->asyncLoadCount).load() > 0 &&
                           header->asyncRequestIndex < 0;
  const int entry = EnterRequest(request);
  if (entry < 0) {
    // Nothing else would ever end the load the handle was made with.
    if (madeLoading) EndHandleASyncLoad(handle);
    return -1;
  }
  if (madeLoading) {
    header->asyncRequestIndex = entry;
  } else {
    BeginHandleASyncLoad(handle, entry);
  }
  return 0;
}

int DeleteASyncLoadRequest(int index, int onlyIfIdle) {
  if (Initialised() == 0 || index < 0 || index >= ASyncLoadTableSize) return -1;
  PoolLock hold;
  ASyncLoadRequest* request = pool.requests[index];
  if (request == nullptr) return -1;
  if (onlyIfIdle != 0 && request->running != 0) return -2;
  if (request->waiter != nullptr) *request->waiter = 1;
  if (request->running == 0) pool.pendingCount -= 1;
  pool.requestCount -= 1;
  pool.requests[index] = nullptr;
  if (index == pool.tableLength - 1) {
    while (pool.tableLength > 0 && pool.requests[pool.tableLength - 1] == nullptr) {
      pool.tableLength -= 1;
    }
  }
  TrackedFree(request);
  return 0;
}

int GetASyncLoadRequestCount() {
  if (Initialised() == 0) return 0;
  PoolLock hold;
  return pool.requestCount;
}

int IsMainThread() {
  return Initialised() != 0 &&
                 GetCurrentLibraryThreadId() == std::atomic_ref<int>(pool.mainThreadId).load()
             ? 1
             : 0;
}

int CallOnMainThread(MainThreadCall* call) {
  if (Initialised() == 0) return -1;
  const int self = GetCurrentLibraryThreadId();
  Lock();
  ASyncLoadWorker* worker = nullptr;
  for (ASyncLoadWorker& candidate : pool.workers) {
    if (IsOpen(candidate) && static_cast<int>(candidate.thread.threadId) == self) {
      worker = &candidate;
      break;
    }
  }
  if (worker == nullptr) {
    Unlock();
    LogAddUtf16(u"非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました\n");
    return -1;
  }
  call->result = 0;
  call->workerIndex = static_cast<int>(worker - pool.workers);
  worker->waitingForMain = 1;
  pool.calls[pool.callCount] = call;
  pool.callCount += 1;
  // Another worker carries on while this one is parked.
  WakeLocked(1);
  GoToSleep(*worker);
  worker->parkedWithCall = 1;
  pool.parkedCount += 1;
  Unlock();
  SuspendCurrentThread();
  return call->result;
}

int ServeMainThreadCalls() {
  if (IsMainThread() == 0) return -1;
  PoolLock hold;
  if (pool.callCount > 0) {
    const int start = GetTimeMs();
    int served = 0;
    while (served < pool.callCount && GetTimeMs() - start <= kServeMs) {
      MainThreadCall* call = pool.calls[served];
      served += 1;
      call->result = call->run(call);
      pool.workers[call->workerIndex].waitingForMain = 0;
      WakeLocked(0);
    }
    std::copy(pool.calls + served, pool.calls + pool.callCount, pool.calls);
    pool.callCount -= served;
  }
  if (pool.requestCount > 0) {
    const int keep = std::min(pool.requestCount,
                              pool.allowedRunning == 1 ? 1 : pool.allowedRunning - 1);
    for (int missing = keep - pool.runningCount; missing > 0; --missing) WakeLocked(0);
  }
  return 0;
}

int RunASyncLoadNow(int index) {
  if (IsMainThread() == 0 || index < 0 || index >= ASyncLoadTableSize) return -1;
  ASyncLoadWorker& extra = pool.workers[ASyncLoadExtraWorker];
  Lock();
  for (;;) {
    ASyncLoadRequest* request = pool.requests[index];
    if (request == nullptr || !IsOpen(extra)) {
      Unlock();
      return -1;
    }
    if (request->running != 0) {
      // A worker runs it: wait until it is removed.
      int removed = 0;
      request->waiter = &removed;
      Unlock();
      while (!IsSet(&removed)) {
        ServeMainThreadCalls();
        ThreadSleepMs(0);
      }
      return 0;
    }
    if (ExtraWorkerFree()) break;
    // The extra worker still runs an earlier request (this call came from a
    // message handled while that one was waited for): let it finish.
    Unlock();
    ServeMainThreadCalls();
    ThreadSleepMs(1);
    Lock();
  }
  pool.requests[index]->running = 1;
  pool.pendingCount -= 1;
  pool.runNowIndex = index;
  pool.runNowFlag = 1;
  Resume(extra);
  Unlock();
  while (RunNowBusy()) {
    if (PumpMessagesUnlocked() != 0) break;
    ServeMainThreadCalls();
    ThreadSleepMs(1);
  }
  return 0;
}

int WakeASyncLoadWorker(int extra) {
  if (Initialised() == 0) return 0;
  PoolLock hold;
  WakeLocked(extra);
  return 0;
}

HandleHeader* LookupHandleDataAfterLoad(int handle) {
  HandleHeader* header = LookupHandleData(handle);
  if (header == nullptr) return nullptr;
  const int pending = std::atomic_ref<int>(header->asyncLoadCount).load();
  if (pending == 0) return header;
  const int request = header->asyncRequestIndex;
  const int result = pending == 1 && request >= 0 ? RunASyncLoadNow(request) : AwaitHandleLoad(handle);
  if (result < 0) return nullptr;
  return LookupHandleData(handle);
}
