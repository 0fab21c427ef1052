#include "FileHandle.h"

#include <atomic>
#include <climits>

#include "AsyncLoad.h"
#include "CharCode.h"
#include "FilePath.h"
#include "Log.h"
#include "Memory.h"
#include "Windows/System.h"

namespace {

constexpr int kMaxFileHandles = 0x8000;
constexpr size_t kLocalPathBytes = 1024;
// Queued opens carry the full path, so a later change of the current
// directory does not change which file they open.
constexpr size_t kQueuedPathUnits = 3072 / sizeof(char16_t);

int gFileAccessInitialised = 0;

CsRecord* FileTypeLock() { return &HandleTypeTable[HandleTypeFile].lock; }

FileHandleData* FileData(TypedHandle handle) {
  if (handle < 0 || (handle & HandleTypeBits) >> HandleTypeShift != HandleTypeFile) return nullptr;
  return reinterpret_cast<FileHandleData*>(LookupHandleData(handle));
}

int InitNothing(HandleHeader*) { return 0; }

// A path in the current char code, in the wide code: the path itself when the
// two codes agree, else converted into a local buffer or, when longer, a
// tracked block.
class WidePath {
 public:
  explicit WidePath(const char* path) {
    if (path == nullptr) return;
    const CharEncoding charCode = GetCurrentCharCode();
    if (charCode == CharCodeUtf16LE) {
      path_ = reinterpret_cast<const char16_t*>(path);
      return;
    }
    const int needed = CodeStrConvert(path, -1, charCode, nullptr, 0, CharCodeUtf16LE);
    if (needed <= 0) return;
    char16_t* out = local_;
    if (static_cast<size_t>(needed) > sizeof(local_)) {
      block_ =
          static_cast<char16_t*>(TrackedAlloc(static_cast<size_t>(needed), __FILE__, __LINE__));
      if (block_ == nullptr) {
        outOfMemory_ = true;
        return;
      }
      out = block_;
    }
    if (CodeStrConvert(path, -1, charCode, out, static_cast<size_t>(needed), CharCodeUtf16LE) ==
        needed) {
      path_ = out;
    }
  }
  ~WidePath() { TrackedFree(block_); }
  WidePath(const WidePath&) = delete;
  WidePath& operator=(const WidePath&) = delete;

  // Null when the path could not be converted.
  const char16_t* get() const { return path_; }
  // Set when a long path found no memory for its conversion.
  bool outOfMemory() const { return outOfMemory_; }

 private:
  char16_t local_[kLocalPathBytes / sizeof(char16_t)];
  char16_t* block_ = nullptr;
  const char16_t* path_ = nullptr;
  bool outOfMemory_ = false;
};

// Main thread: finishes the loads pending on the handle, running its recorded
// request at once when it is the only one. 0; -1 when that fails or the handle
// was deleted meanwhile.
int FinishPendingLoad(TypedHandle handle) {
  FileHandleData* data = FileData(handle);
  if (data == nullptr) return -1;
  if (GetHandleASyncState(handle) == 1) {
    const int pending = std::atomic_ref<int>(data->header.asyncLoadCount).load();
    const int request = data->header.asyncRequestIndex;
    if (pending == 1 && request >= 0) RunASyncLoadNow(request);
    // Also after a run: the request may have ended by itself before it.
    if (AwaitHandleLoad(handle) != 0) return -1;
  }
  // A failed queued open deletes its handle while it ends the load, under the
  // type's lock: once the lock is had, the handle is either gone or stays.
  CsHold hold(FileTypeLock(), __FILE__, __LINE__);
  return FileData(handle) != nullptr ? 0 : -1;
}

void RunFileHandleOpenRequest(ASyncLoadRequest* request) {
  const unsigned char* parameters = ASyncLoadParameters(request);
  int offset = 0;
  const TypedHandle handle = UnpackASyncInt(parameters, &offset);
  const char16_t* path = UnpackASyncString(parameters, &offset);
  const int asyncReadFlag = UnpackASyncInt(parameters, &offset);
  const int result = OpenFileHandleStream(handle, path, asyncReadFlag, 1);
  CsHold hold(FileTypeLock(), __FILE__, __LINE__);
  if (FileHandleData* data = FileData(handle)) {
    data->header.asyncResult = result;
    // Deleted as the load ends, so later calls on the handle fail.
    if (result != 0) data->header.deleteAfterLoad = 1;
  }
  EndHandleASyncLoad(handle);
}

void RunFileHandleReadRequest(ASyncLoadRequest* request) {
  const unsigned char* parameters = ASyncLoadParameters(request);
  int offset = 0;
  const TypedHandle handle = UnpackASyncInt(parameters, &offset);
  void* buffer = UnpackASyncPointer(parameters, &offset);
  const auto byteCount = static_cast<size_t>(UnpackASyncInt64(parameters, &offset));
  const int64_t read = ReadFileHandleStream(handle, buffer, byteCount, 1);
  if (FileHandleData* data = FileData(handle)) {
    data->header.asyncResult = read > INT_MAX ? INT_MAX : static_cast<int>(read);
  }
  EndHandleASyncLoad(handle);
}

}  // namespace

int InitFileAccess() {
  if (gFileAccessInitialised != 0) return -1;
  LogAddUtf16(u"ファイルアクセス処理の初期化...");
  // The stream operation tables are constant; only the type needs registering.
  if (RegisterHandleType(HandleTypeFile, sizeof(FileHandleData), kMaxFileHandles, InitNothing,
                         CloseFileHandleData, DumpFileHandle, u"File") != 0) {
    LogAddUtf16(u"失敗\n");
    return -1;
  }
  LogAddUtf16(u"成功\n");
  gFileAccessInitialised = 1;
  return 0;
}

int TermFileAccess() {
  if (gFileAccessInitialised == 0) return -1;
  UnregisterHandleType(HandleTypeFile);
  gFileAccessInitialised = 0;
  return 0;
}

TypedHandle FileHandleOpen(const char* path, int asyncReadFlag) {
  const WidePath wide(path);
  if (wide.outOfMemory()) return -1;
  if (wide.get() == nullptr) return 0;
  return FileHandleOpenBase(wide.get(), asyncReadFlag, IsASyncLoadOn());
}

TypedHandle FileHandleOpenBase(const char16_t* path, int asyncReadFlag, int queueFlag) {
  if (path == nullptr) return 0;
  if (gFileAccessInitialised == 0) InitFileAccess();
  const TypedHandle handle = AllocHandle(HandleTypeFile, 0, -1);
  if (handle == -1) return 0;
  if (queueFlag == 0) {
    if (OpenFileHandleStream(handle, path, asyncReadFlag, 0) == 0) return handle;
    FreeHandle(handle, 0, nullptr);
    return 0;
  }
  char16_t full[kQueuedPathUnits];
  BuildFullPath(path, full, sizeof(full), nullptr);
  size_t length = 0;
  while (full[length] != 0) ++length;
  // A path that filled the buffer may have been cut, and would open another file.
  const bool queued =
      length + 1 < kQueuedPathUnits &&
      QueueHandleASyncRequest(handle, RunFileHandleOpenRequest, [&](void* block, int* offset) {
        PackASyncInt(block, offset, handle);
        PackASyncString(block, offset, full);
        PackASyncInt(block, offset, asyncReadFlag);
      });
  if (!queued) {
    FreeHandle(handle, 0, nullptr);
    return 0;
  }
  return handle;
}

int OpenFileHandleStream(TypedHandle handle, const char16_t* path, int asyncReadFlag,
                         int fromRequest) {
  if (FileData(handle) == nullptr) return -1;
  if (fromRequest == 0 && FinishPendingLoad(handle) != 0) return -1;
  FileHandleData* data = FileData(handle);
  if (data == nullptr || path == nullptr) return -1;
  void* stream = FileAccessOpen(path, 0, 1, asyncReadFlag != 0 ? 1 : 0);
  if (stream == nullptr) return -1;
  data->stream = stream;
  data->ops = *GetFileOps();
  return 0;
}

int64_t FileHandleRead(void* buffer, size_t byteCount, TypedHandle handle) {
  return FileHandleReadBase(handle, buffer, byteCount, IsASyncLoadOn());
}

int64_t FileHandleReadBase(TypedHandle handle, void* buffer, size_t byteCount, int queueFlag) {
  if (FileData(handle) == nullptr || FinishPendingLoad(handle) != 0) return -1;
  if (queueFlag == 0) return ReadFileHandleStream(handle, buffer, byteCount, 0);
  const bool queued =
      QueueHandleASyncRequest(handle, RunFileHandleReadRequest, [&](void* block, int* offset) {
        PackASyncInt(block, offset, handle);
        PackASyncPointer(block, offset, buffer);
        PackASyncInt64(block, offset, static_cast<int64_t>(byteCount));
      });
  return queued ? 0 : -1;
}

int64_t ReadFileHandleStream(TypedHandle handle, void* buffer, size_t byteCount, int fromRequest) {
  if (FileData(handle) == nullptr) return -1;
  if (fromRequest == 0 && FinishPendingLoad(handle) != 0) return -1;
  FileHandleData* data = FileData(handle);
  if (data == nullptr || data->stream == nullptr) return -1;
  if (buffer == nullptr || byteCount == 0) return 0;
  return static_cast<int64_t>(data->ops.Read(buffer, 1, byteCount, data->stream));
}

int64_t GetFileSizeByPath(const char* path) {
  const WidePath wide(path);
  if (wide.get() == nullptr) return -1;
  void* stream = FileAccessOpen(wide.get(), 0, 1, 0);
  if (stream == nullptr) return -1;
  const StreamOps* ops = GetFileOps();
  ops->Seek(stream, 0, StreamSeekEnd);
  const int64_t size = ops->Tell(stream);
  ops->Close(stream);
  return size;
}

int64_t FileHandleSize(TypedHandle handle) {
  if (FileData(handle) == nullptr || FinishPendingLoad(handle) != 0) return -1;
  FileHandleData* data = FileData(handle);
  if (data == nullptr || data->stream == nullptr) return -1;
  const int64_t position = data->ops.Tell(data->stream);
  if (position < 0 || data->ops.Seek(data->stream, 0, StreamSeekEnd) != 0) return -1;
  const int64_t size = data->ops.Tell(data->stream);
  data->ops.Seek(data->stream, position, StreamSeekSet);
  return size;
}

int CloseFileHandleData(HandleHeader* header) {
  auto* data = reinterpret_cast<FileHandleData*>(header);
  if (data->stream != nullptr) {
    const FileAccessTable* table = GetFileAccessTable();
    if (table->Close != nullptr) table->Close(data->stream);
    data->stream = nullptr;
  }
  return 0;
}

int DumpFileHandle(HandleHeader* header) {
  auto* data = reinterpret_cast<FileHandleData*>(header);
  int64_t size = -1;
  int64_t position = -1;
  // A queued open that has not run yet has no stream to ask.
  if (data->stream != nullptr) {
    position = data->ops.Tell(data->stream);
    data->ops.Seek(data->stream, 0, StreamSeekEnd);
    size = data->ops.Tell(data->stream);
    data->ops.Seek(data->stream, position, StreamSeekSet);
  }
  LogFormatUtf16(u"Handle:0x%08x Type:Normal    FileSize:%lld CurrentPos:%lld", header->handle,
                 static_cast<long long>(size), static_cast<long long>(position));
  return 0;
}
