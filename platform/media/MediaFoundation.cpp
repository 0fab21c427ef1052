#include "platform/media/MediaFoundation.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Paths.h"
#include "platform/media/Ffmpeg.h"
#include "platform/media/IyuvFrame.h"
#include "platform/media/MediaInput.h"

namespace platform {
namespace {

constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT kBadStartupVersion = static_cast<HRESULT>(0xC00D36E3u);
constexpr AVRational kHundredNs = {1, 10000000};
// Packets of a selected stream that nobody reads are kept up to this count.
constexpr size_t kMaxQueuedPackets = 64;
// The read buffer of a file opened by path, the size FFmpeg gives its own.
constexpr int kFileIoBuffer = 32768;
// A byte-stream read that is never completed fails after this long.
constexpr std::chrono::milliseconds kReadTimeout{10000};

std::atomic<int> gStarted{0};
std::atomic<DWORD> gReadTimeoutForTest{0};
// Test switch: reads waited for give up at once, as when their time runs out.
std::atomic<bool> gGiveUpReadsForTest{false};

std::chrono::milliseconds ReadTimeout() {
  const DWORD forTest = gReadTimeoutForTest.load();
  return forTest != 0 ? std::chrono::milliseconds(forTest) : kReadTimeout;
}

// Sample bytes are written whole before they are handed out: a resize need
// not clear them first.
template <typename T>
struct UnclearedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnclearedAllocator<U>;
  };
  template <typename U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};
using SampleData = std::vector<BYTE, UnclearedAllocator<BYTE>>;

// Sample buffers come back here when their sample is released, so a reader
// that hands out frame after frame fills the same few blocks again instead of
// allocating (and for pictures, mapping) a new one for each. Samples may be
// released on any thread.
class SampleBufferPool {
 public:
  SampleData Take() {
    std::lock_guard<std::mutex> hold(lock_);
    if (spare_.empty()) return SampleData();
    SampleData bytes = std::move(spare_.back());
    spare_.pop_back();
    bytes.clear();
    return bytes;
  }
  void Give(SampleData bytes) {
    if (bytes.capacity() == 0) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (spare_.size() < kMostSpare) spare_.push_back(std::move(bytes));
  }

 private:
  // A caller holds a sample or two while it reads the next.
  static constexpr size_t kMostSpare = 4;
  std::mutex lock_;
  std::vector<SampleData> spare_;
};

// Asked only once a reader exists, which is made only when FFmpeg loaded.
const ffmpeg::Functions& Ff() { return *ffmpeg::Load(); }

// What Windows answers when a component's DLL is missing.
constexpr HRESULT kModuleNotFound = static_cast<HRESULT>(0x8007007Eu);

// One attribute store; a media type is the same store under its own interface.
template <typename Interface>
class AttributeStore : public ComObject<Interface> {
 public:
  explicit AttributeStore(const IID& iid) : ComObject<Interface>(iid) {}

  HRESULT GetUINT32(const GUID& key, UINT32* value) override {
    uint64_t v = 0;
    const HRESULT hr = Get(key, Kind::U32, &v, nullptr);
    if (hr == S_OK && value != nullptr) *value = static_cast<UINT32>(v);
    return hr;
  }
  HRESULT GetUINT64(const GUID& key, UINT64* value) override {
    uint64_t v = 0;
    const HRESULT hr = Get(key, Kind::U64, &v, nullptr);
    if (hr == S_OK && value != nullptr) *value = v;
    return hr;
  }
  HRESULT GetGUID(const GUID& key, GUID* value) override { return Get(key, Kind::Guid, nullptr, value); }
  HRESULT SetUINT32(const GUID& key, UINT32 value) override { return Set(key, Kind::U32, value, GUID_NULL); }
  HRESULT SetUINT64(const GUID& key, UINT64 value) override { return Set(key, Kind::U64, value, GUID_NULL); }
  HRESULT SetGUID(const GUID& key, const GUID& value) override { return Set(key, Kind::Guid, 0, value); }
  HRESULT GetCount(UINT32* count) override {
    if (count == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    *count = static_cast<UINT32>(items_.size());
    return S_OK;
  }
  HRESULT DeleteAllItems() override {
    std::lock_guard<std::mutex> hold(lock_);
    items_.clear();
    return S_OK;
  }

 private:
  enum class Kind { U32, U64, Guid };
  struct Item {
    GUID key;
    Kind kind;
    uint64_t number;
    GUID guid;
  };

  HRESULT Get(const GUID& key, Kind kind, uint64_t* number, GUID* guid) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const Item& item : items_) {
      if (!IsEqualGUID(item.key, key)) continue;
      if (item.kind != kind) return MF_E_INVALIDREQUEST;
      if (number != nullptr) *number = item.number;
      if (guid != nullptr) *guid = item.guid;
      return S_OK;
    }
    return MF_E_ATTRIBUTENOTFOUND;
  }
  HRESULT Set(const GUID& key, Kind kind, uint64_t number, const GUID& guid) {
    std::lock_guard<std::mutex> hold(lock_);
    for (Item& item : items_) {
      if (IsEqualGUID(item.key, key)) {
        item = Item{key, kind, number, guid};
        return S_OK;
      }
    }
    items_.push_back(Item{key, kind, number, guid});
    return S_OK;
  }

  std::mutex lock_;
  std::vector<Item> items_;
};

using MediaType = AttributeStore<IMFMediaType>;

class MediaBuffer final : public ComObject<IMFMediaBuffer> {
 public:
  MediaBuffer(SampleData bytes, std::shared_ptr<SampleBufferPool> pool)
      : ComObject(IID_IMFMediaBuffer), bytes_(std::move(bytes)), pool_(std::move(pool)) {}
  ~MediaBuffer() override {
    if (pool_ != nullptr) pool_->Give(std::move(bytes_));
  }
  HRESULT Lock(BYTE** data, DWORD* maxLength, DWORD* currentLength) override {
    if (data == nullptr) return E_POINTER;
    *data = bytes_.data();
    if (maxLength != nullptr) *maxLength = static_cast<DWORD>(bytes_.size());
    if (currentLength != nullptr) *currentLength = static_cast<DWORD>(bytes_.size());
    locked_ = true;
    return S_OK;
  }
  HRESULT Unlock() override {
    if (!locked_) return MF_E_INVALIDREQUEST;
    locked_ = false;
    return S_OK;
  }
  HRESULT GetCurrentLength(DWORD* length) override {
    if (length == nullptr) return E_POINTER;
    *length = static_cast<DWORD>(bytes_.size());
    return S_OK;
  }

 private:
  SampleData bytes_;
  std::shared_ptr<SampleBufferPool> pool_;
  bool locked_ = false;
};

class Sample final : public ComObject<IMFSample> {
 public:
  Sample(SampleData bytes, std::shared_ptr<SampleBufferPool> pool, LONGLONG time)
      : ComObject(IID_IMFSample), buffer_(new MediaBuffer(std::move(bytes), std::move(pool))), time_(time) {}
  ~Sample() override { buffer_->Release(); }
  HRESULT GetSampleTime(LONGLONG* time) override {
    if (time == nullptr) return E_POINTER;
    *time = time_;
    return S_OK;
  }
  HRESULT GetBufferCount(DWORD* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) override {
    if (buffer == nullptr) return E_POINTER;
    if (index != 0) return E_INVALIDARG;
    buffer_->AddRef();
    *buffer = buffer_;
    return S_OK;
  }
  HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override { return GetBufferByIndex(0, buffer); }

 private:
  MediaBuffer* buffer_;
  LONGLONG time_;
};

template <typename Interface>
void AddRefIfAny(Interface* object) {
  if (object != nullptr) object->AddRef();
}
template <typename Interface>
void ReleaseIfAny(Interface*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

class AsyncResult final : public ComObject<IMFAsyncResult> {
 public:
  AsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state)
      : ComObject(IID_IMFAsyncResult), object_(object), callback_(callback), state_(state) {
    AddRefIfAny(object_);
    AddRefIfAny(callback_);
    AddRefIfAny(state_);
  }
  ~AsyncResult() override {
    ReleaseIfAny(object_);
    ReleaseIfAny(callback_);
    ReleaseIfAny(state_);
  }
  HRESULT GetState(IUnknown** state) override {
    if (state == nullptr) return E_POINTER;
    if (state_ == nullptr) return E_POINTER;
    state_->AddRef();
    *state = state_;
    return S_OK;
  }
  HRESULT GetStatus() override { return status_.load(); }
  HRESULT SetStatus(HRESULT status) override {
    status_.store(status);
    return S_OK;
  }
  HRESULT GetObject(IUnknown** object) override {
    if (object == nullptr) return E_POINTER;
    *object = object_;
    if (object_ == nullptr) return E_POINTER;
    object_->AddRef();
    return S_OK;
  }
  IUnknown* GetStateNoAddRef() override { return state_; }
  IMFAsyncCallback* callback() const { return callback_; }

 private:
  IUnknown* object_;
  IMFAsyncCallback* callback_;
  IUnknown* state_;
  std::atomic<HRESULT> status_{S_OK};
};

// The work queue that runs callbacks. It lives as long as the process, so a
// callback queued at exit never finds it gone.
class WorkQueue {
 public:
  static WorkQueue& Get() {
    static WorkQueue* const queue = new WorkQueue;
    return *queue;
  }
  void Put(AsyncResult* result) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      items_.push_back(result);
    }
    wake_.notify_one();
  }

 private:
  WorkQueue() { std::thread([this] { Run(); }).detach(); }
  void Run() {
    for (;;) {
      AsyncResult* result;
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [this] { return !items_.empty(); });
        result = items_.front();
        items_.pop_front();
      }
      if (result->callback() != nullptr) result->callback()->Invoke(result);
      result->Release();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<AsyncResult*> items_;
};

// One byte-stream read of a reader: the callback passed to BeginRead, which
// wakes the reader's thread to call EndRead itself, and the block the stream
// reads into. The block is the waiter's own, not FFmpeg's: a read given up
// after the timeout may still land, and its bytes must go where nothing is
// freed under them. The asynchronous result holds the waiter, and the stream
// holds the result until EndRead or its own end, so the block outlives every
// write.
class ReadWaiter final : public ComObject<IMFAsyncCallback> {
 public:
  ReadWaiter() : ComObject(IID_IMFAsyncCallback) {}
  HRESULT GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Invoke(IMFAsyncResult* result) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Nobody waits for a read given up: the stream keeps the result.
      if (abandoned_) return S_OK;
      result->AddRef();
      done_ = result;
    }
    wake_.notify_one();
    return S_OK;
  }
  BYTE* Block(size_t size) {
    if (block_.size() < size) block_.resize(size);
    return block_.data();
  }
  // The completed result (one reference for the caller), or null on timeout;
  // a waiter that timed out is given up and must not be used again.
  IMFAsyncResult* Wait(std::chrono::milliseconds timeout) {
    const Listed listed(this);
    std::unique_lock<std::mutex> hold(lock_);
    wake_.wait_for(hold, timeout, [this] { return done_ != nullptr || gGiveUpReadsForTest.load(); });
    IMFAsyncResult* result = std::exchange(done_, nullptr);
    if (result == nullptr) abandoned_ = true;
    return result;
  }
  // Has every wait in progress look at the give-up switch again.
  static void WakeWaits() {
    std::lock_guard<std::mutex> hold(WaitsLock());
    for (ReadWaiter* waiter : Waits()) {
      // Taken, so that a wait between its look and its sleep is not missed.
      { std::lock_guard<std::mutex> waiterHold(waiter->lock_); }
      waiter->wake_.notify_all();
    }
  }

 private:
  // The waiters in Wait, listed for the test switch; the list lock comes
  // before a waiter's own.
  static std::mutex& WaitsLock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<ReadWaiter*>& Waits() {
    static std::vector<ReadWaiter*> waits;
    return waits;
  }
  struct Listed {
    explicit Listed(ReadWaiter* waiter) : waiter(waiter) {
      std::lock_guard<std::mutex> hold(WaitsLock());
      Waits().push_back(waiter);
    }
    ~Listed() {
      std::lock_guard<std::mutex> hold(WaitsLock());
      std::vector<ReadWaiter*>& waits = Waits();
      waits.erase(std::find(waits.begin(), waits.end(), waiter));
    }
    ReadWaiter* waiter;
  };

  std::mutex lock_;
  std::condition_variable wake_;
  IMFAsyncResult* done_ = nullptr;
  bool abandoned_ = false;
  SampleData block_;
};

// What FFmpeg's reads go through: the reader's byte stream and the waiter of
// its reads, kept from one read to the next while none times out.
struct ByteStreamReads {
  IMFByteStream* stream = nullptr;
  ReadWaiter* waiter = nullptr;
};

// Reads are served by the stream's own thread, and each costs two thread
// switches: a sound file that fits the buffer comes in one read, and a
// longer one in large pieces.
int IoBufferSize(IMFByteStream* stream) {
  constexpr QWORD kLeast = 32768;
  constexpr QWORD kMost = 262144;
  QWORD length = 0;
  if (stream->GetLength(&length) != S_OK) return static_cast<int>(kLeast);
  return static_cast<int>(std::clamp((length + 4095) / 4096 * 4096, kLeast, kMost));
}

// What a read of `read` bytes gives FFmpeg: nothing read before the end is a
// failed read, not the end.
int ReadAnswer(IMFByteStream* stream, ULONG read, int size) {
  if (read > 0) return static_cast<int>(std::min<ULONG>(read, static_cast<ULONG>(size)));
  BOOL end = TRUE;
  return stream->IsEndOfStream(&end) == S_OK && end == FALSE ? AVERROR(EIO) : AVERROR_EOF;
}

int ReadThroughByteStream(void* opaque, uint8_t* buffer, int size) {
  ByteStreamReads& reads = *static_cast<ByteStreamReads*>(opaque);
  IMFByteStream* stream = reads.stream;
  // At the end there is nothing to wait for.
  BOOL atEnd = FALSE;
  if (stream->IsEndOfStream(&atEnd) == S_OK && atEnd != FALSE) return AVERROR_EOF;
  // The header is looked at as the reader opens, synchronously: the stream's
  // thread, just made, may not have had its first turn yet, and waiting for it
  // costs more than the read. The media data is read asynchronously, and so
  // is the header of a stream that refuses a synchronous read (one that might
  // not return, and that the read limit is then to cover).
  QWORD position = 1;
  if (stream->GetCurrentPosition(&position) == S_OK && position == 0) {
    ULONG read = 0;
    if (stream->Read(buffer, static_cast<ULONG>(size), &read) == S_OK) return ReadAnswer(stream, read, size);
  }
  if (reads.waiter == nullptr) reads.waiter = new (std::nothrow) ReadWaiter;
  if (reads.waiter == nullptr) return AVERROR(ENOMEM);
  ReadWaiter* waiter = reads.waiter;
  BYTE* block = nullptr;
  try {
    block = waiter->Block(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return AVERROR(ENOMEM);
  }
  if (stream->BeginRead(block, static_cast<ULONG>(size), waiter, nullptr) != S_OK) return AVERROR(EIO);
  IMFAsyncResult* result = waiter->Wait(ReadTimeout());
  if (result == nullptr) {
    // The read may still land in the waiter's block, which its result keeps.
    reads.waiter = nullptr;
    waiter->Release();
    return AVERROR(EIO);
  }
  int answer = AVERROR(EIO);
  ULONG read = 0;
  if (stream->EndRead(result, &read) == S_OK) {
    answer = ReadAnswer(stream, read, size);
    if (answer > 0) std::memcpy(buffer, block, static_cast<size_t>(answer));
  }
  result->Release();
  return answer;
}

int64_t SeekThroughByteStream(void* opaque, int64_t offset, int whence) {
  IMFByteStream* stream = static_cast<ByteStreamReads*>(opaque)->stream;
  QWORD length = 0;
  if ((whence & AVSEEK_SIZE) != 0) {
    return stream->GetLength(&length) == S_OK ? static_cast<int64_t>(length) : -1;
  }
  MFBYTESTREAM_SEEK_ORIGIN origin = msoBegin;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      origin = msoCurrent;
      break;
    case SEEK_END:
      if (stream->GetLength(&length) != S_OK) return -1;
      offset += static_cast<int64_t>(length);
      break;
    default:
      return -1;
  }
  QWORD position = 0;
  if (stream->Seek(origin, offset, 0, &position) != S_OK) return -1;
  return static_cast<int64_t>(position);
}

struct StreamState {
  int index = -1;
  bool selected = false;
  bool decoded = false;  // a decoded type (PCM or IYUV) was set
  bool flushed = false;  // the decoder was given its end
  bool typeChanged = false;
  // Audio: the PCM type was settled by the first frame decoded; later frames
  // of another layout or rate are converted to it.
  bool settled = false;
  // Audio sample times: the time of the last frame that carried one (or of
  // the last seek) and the samples delivered since, so that frames without a
  // time of their own follow on from what went before.
  bool anchored = false;
  LONGLONG anchorTime = 0;
  int64_t samplesSinceAnchor = 0;
  AVCodecContext* codec = nullptr;
  IMFMediaType* type = nullptr;
  std::deque<AVPacket*> queue;
};

class SourceReader final : public ComObject<IMFSourceReader> {
 public:
  SourceReader() : ComObject(IID_IMFSourceReader) {}
  ~SourceReader() override {
    for (StreamState* state : {&audio_, &video_}) {
      ClearQueue(*state);
      Ff().avcodec_free_context(&state->codec);
      ReleaseIfAny(state->type);
    }
    Ff().av_packet_free(&spare_);
    Ff().swr_free(&resampler_);
    Ff().av_channel_layout_uninit(&resampleLayout_);
    Ff().sws_freeContext(scaler_);
    Ff().av_frame_free(&frame_);
    if (format_ != nullptr) Ff().avformat_close_input(&format_);
    if (io_ != nullptr) {
      Ff().av_freep(&io_->buffer);
      Ff().avio_context_free(&io_);
    }
    if (file_ >= 0) ::close(file_);
    ReleaseIfAny(reads_.waiter);
    ReleaseIfAny(reads_.stream);
  }

  HRESULT OpenByteStream(IMFByteStream* stream) {
    reads_.stream = stream;
    reads_.stream->AddRef();
    if (!MakeIo(IoBufferSize(reads_.stream), &reads_, ReadThroughByteStream, SeekThroughByteStream)) {
      return E_OUTOFMEMORY;
    }
    return Open(nullptr);
  }

  // The file is read here rather than opened by FFmpeg, the same way as a
  // byte stream: FFmpeg opens nothing itself. What is not a regular file is
  // as missing as a name that is gone.
  HRESULT OpenPath(const std::string& path) {
    file_ = ffmpeg::OpenRegularFile(path);
    if (file_ < 0) return errno == ENOENT ? kFileNotFound : MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    if (!MakeIo(kFileIoBuffer, &file_, ffmpeg::ReadFile, ffmpeg::SeekFile)) return E_OUTOFMEMORY;
    return Open(path.c_str());
  }

  HRESULT GetStreamSelection(DWORD stream, BOOL* selected) override {
    StreamState* state = Find(stream);
    if (state == nullptr) return MF_E_INVALIDSTREAMNUMBER;
    if (selected == nullptr) return E_POINTER;
    *selected = state->selected ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT SetStreamSelection(DWORD stream, BOOL selected) override {
    if (stream == 0xFFFFFFFE) {  // every stream
      for (StreamState* state : {&audio_, &video_}) {
        if (state->index >= 0) Select(*state, selected != FALSE);
      }
      return S_OK;
    }
    StreamState* state = Find(stream);
    if (state == nullptr) return MF_E_INVALIDSTREAMNUMBER;
    Select(*state, selected != FALSE);
    return S_OK;
  }
  HRESULT GetCurrentMediaType(DWORD stream, IMFMediaType** type) override {
    if (type == nullptr) return E_POINTER;
    StreamState* state = Find(stream);
    if (state == nullptr) return MF_E_INVALIDSTREAMNUMBER;
    state->type->AddRef();
    *type = state->type;
    return S_OK;
  }
  HRESULT SetCurrentMediaType(DWORD stream, DWORD*, IMFMediaType* type) override {
    if (type == nullptr) return E_POINTER;
    StreamState* state = Find(stream);
    if (state == nullptr) return MF_E_INVALIDSTREAMNUMBER;
    GUID major = GUID_NULL;
    GUID subtype = GUID_NULL;
    type->GetGUID(MF_MT_MAJOR_TYPE, &major);
    type->GetGUID(MF_MT_SUBTYPE, &subtype);
    const bool isAudio = state == &audio_;
    if (!IsEqualGUID(major, isAudio ? MFMediaType_Audio : MFMediaType_Video) ||
        !IsEqualGUID(subtype, isAudio ? MFAudioFormat_PCM : MFVideoFormat_IYUV)) {
      return MF_E_INVALIDMEDIATYPE;
    }
    state->decoded = true;
    if (isAudio) {
      const AVCodecParameters* par = format_->streams[audio_.index]->codecpar;
      FillAudioType(par->ch_layout.nb_channels, par->sample_rate);
      // The next frame decoded settles the type anew, and the converter
      // follows it.
      audio_.settled = false;
      Ff().swr_free(&resampler_);
    } else {
      video_.type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV);
      video_.type->SetUINT32(MF_MT_DEFAULT_STRIDE, EvenWidth());
      video_.type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
    }
    return S_OK;
  }
  HRESULT SetCurrentPosition(const GUID& format, const PROPVARIANT& position) override {
    if (!IsEqualGUID(format, GUID_NULL)) return MF_E_INVALIDREQUEST;
    if (position.vt != VT_I8) return MF_E_INVALIDREQUEST;
    int64_t target = Ff().av_rescale_q(position.hVal, kHundredNs, AV_TIME_BASE_Q);
    if (format_->start_time != AV_NOPTS_VALUE) target += format_->start_time;
    if (Ff().av_seek_frame(format_, -1, target, AVSEEK_FLAG_BACKWARD) < 0) {
      if (Ff().avformat_seek_file(format_, -1, INT64_MIN, target, target, 0) < 0) return E_FAIL;
    }
    for (StreamState* state : {&audio_, &video_}) {
      ClearQueue(*state);
      if (state->codec != nullptr) Ff().avcodec_flush_buffers(state->codec);
      state->flushed = false;
      state->anchored = false;
      state->anchorTime = position.hVal;
    }
    // Samples the converter still holds belong before the new position.
    Ff().swr_free(&resampler_);
    ended_ = false;
    return S_OK;
  }
  HRESULT ReadSample(DWORD stream, DWORD, DWORD* actualStream, DWORD* streamFlags, LONGLONG* timestamp,
                     IMFSample** sample) override {
    StreamState* state = Find(stream);
    if (state == nullptr) return MF_E_INVALIDSTREAMNUMBER;
    if (!state->selected) return MF_E_INVALIDREQUEST;
    if (actualStream != nullptr) *actualStream = state == &audio_ ? 0 : 1;
    if (streamFlags != nullptr) *streamFlags = 0;
    if (sample != nullptr) *sample = nullptr;
    if (timestamp != nullptr) *timestamp = 0;
    auto deliver = [&](SampleData bytes, LONGLONG time) {
      DWORD flags = 0;
      if (state->typeChanged) {
        state->typeChanged = false;
        flags |= MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED;
      }
      if (streamFlags != nullptr) *streamFlags = flags;
      if (timestamp != nullptr) *timestamp = time;
      if (sample != nullptr) {
        *sample = new (std::nothrow) Sample(std::move(bytes), pool_, time);
      } else {
        pool_->Give(std::move(bytes));
      }
      return S_OK;
    };
    for (;;) {
      const int got = Ff().avcodec_receive_frame(state->codec, frame_);
      if (got == 0) {
        SampleData bytes = pool_->Take();
        LONGLONG time = 0;
        bool converted;
        if (state == &audio_) {
          bool rateConverted = false;
          converted = ConvertAudio(&bytes, &rateConverted);
          // A converted rate has no exact time of its own: the running sum
          // keeps the samples back to back.
          const bool timed = frame_->best_effort_timestamp != AV_NOPTS_VALUE || frame_->pts != AV_NOPTS_VALUE;
          if (timed && (!audio_.anchored || !rateConverted)) {
            audio_.anchorTime = FrameTime(audio_);
            audio_.samplesSinceAnchor = 0;
          }
          audio_.anchored = true;
          time = AudioTime(bytes.size());
        } else {
          converted = ConvertVideo(&bytes);
          time = FrameTime(*state);
        }
        Ff().av_frame_unref(frame_);
        if (!converted) {
          pool_->Give(std::move(bytes));
          continue;
        }
        return deliver(std::move(bytes), time);
      }
      if (got == AVERROR_EOF || (got != AVERROR(EAGAIN) && state->flushed)) {
        // The last samples a rate conversion still holds.
        SampleData tail;
        if (state == &audio_ && FlushResampler(&tail) && !tail.empty()) {
          const LONGLONG time = AudioTime(tail.size());
          return deliver(std::move(tail), time);
        }
        if (streamFlags != nullptr) *streamFlags = MF_SOURCE_READERF_ENDOFSTREAM;
        return S_OK;
      }
      // Any other answer is a packet the decoder refused (a damaged one, or
      // the short last block of a cut file): it is dropped and reading goes on.
      if (state->flushed) {
        if (streamFlags != nullptr) *streamFlags = MF_SOURCE_READERF_ENDOFSTREAM;
        return S_OK;
      }
      AVPacket* packet = nullptr;
      const HRESULT hr = NextPacket(*state, &packet);
      if (hr != S_OK) return hr;
      if (packet == nullptr) {
        state->flushed = true;
        Ff().avcodec_send_packet(state->codec, nullptr);
        continue;
      }
      if (state == &audio_) RetimeBlockPacket(packet);
      Ff().avcodec_send_packet(state->codec, packet);  // damaged packets are skipped
      // Emptied, the packet takes the next one read.
      Ff().av_packet_unref(packet);
      if (spare_ == nullptr) {
        spare_ = packet;
      } else {
        Ff().av_packet_free(&packet);
      }
    }
  }
  HRESULT GetPresentationAttribute(DWORD stream, const GUID& key, PROPVARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    if (stream != MF_SOURCE_READER_MEDIASOURCE) return MF_E_ATTRIBUTENOTFOUND;
    if (!IsEqualGUID(key, MF_PD_DURATION)) return MF_E_ATTRIBUTENOTFOUND;
    if (duration_ < 0) return MF_E_ATTRIBUTENOTFOUND;
    std::memset(value, 0, sizeof(*value));
    value->vt = VT_UI8;
    value->uhVal = static_cast<ULONGLONG>(duration_);
    return S_OK;
  }

 private:
  bool MakeIo(int size, void* opaque, int (*read)(void*, uint8_t*, int),
              int64_t (*seek)(void*, int64_t, int)) {
    auto* buffer = static_cast<unsigned char*>(Ff().av_malloc(static_cast<size_t>(size)));
    if (buffer == nullptr) return false;
    io_ = Ff().avio_alloc_context(buffer, size, 0, opaque, read, nullptr, seek);
    if (io_ == nullptr) Ff().av_free(buffer);
    return io_ != nullptr;
  }

  // `name` only helps to recognise the format.
  HRESULT Open(const char* name) {
    const int opened = ffmpeg::OpenInput(Ff(), io_, name, &format_);
    if (opened == AVERROR(ENOMEM)) return E_OUTOFMEMORY;
    if (opened < 0) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    // The WAVE demuxer leaves the stream at the first block.
    const int64_t dataStart = format_->pb != nullptr ? Ff().avio_seek(format_->pb, 0, SEEK_CUR) : -1;
    if (Ff().avformat_find_stream_info(format_, nullptr) < 0) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    frame_ = Ff().av_frame_alloc();
    if (frame_ == nullptr) return E_OUTOFMEMORY;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      const AVCodecParameters* par = format_->streams[i]->codecpar;
      StreamState* state = par->codec_type == AVMEDIA_TYPE_AUDIO   ? &audio_
                           : par->codec_type == AVMEDIA_TYPE_VIDEO ? &video_
                                                                   : nullptr;
      if (state == nullptr || state->index >= 0) continue;
      if (par->codec_type == AVMEDIA_TYPE_VIDEO && (par->width <= 0 || par->height <= 0)) continue;
      if (par->codec_type == AVMEDIA_TYPE_AUDIO &&
          (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0 || par->ch_layout.nb_channels > 8)) {
        continue;
      }
      const AVCodec* decoder = Ff().avcodec_find_decoder(par->codec_id);
      if (decoder == nullptr) continue;
      AVCodecContext* codec = Ff().avcodec_alloc_context3(decoder);
      if (codec == nullptr) return E_OUTOFMEMORY;
      if (Ff().avcodec_parameters_to_context(codec, par) < 0 || ffmpeg::OpenDecoder(Ff(), codec, decoder) < 0) {
        Ff().avcodec_free_context(&codec);
        continue;
      }
      codec->pkt_timebase = format_->streams[i]->time_base;
      state->index = static_cast<int>(i);
      state->codec = codec;
      state->selected = true;
      state->type = new (std::nothrow) MediaType(IID_IMFMediaType);
      if (state->type == nullptr) return E_OUTOFMEMORY;
      if (state == &audio_) {
        audio_.type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
        audio_.type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_Compressed);
        audio_.type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, static_cast<UINT32>(par->ch_layout.nb_channels));
        audio_.type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, static_cast<UINT32>(par->sample_rate));
        audioChannels_ = static_cast<UINT32>(par->ch_layout.nb_channels);
        audioRate_ = static_cast<UINT32>(par->sample_rate);
      } else {
        FillVideoType(format_->streams[i]);
      }
    }
    if (audio_.index < 0 && video_.index < 0) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    if (audio_.index >= 0 && std::strcmp(format_->iformat->name, "wav") == 0) {
      AVCodecParameters* par = format_->streams[audio_.index]->codecpar;
      blockSamples_ = par->block_align > 0 ? Ff().av_get_audio_frame_duration2(par, par->block_align) : 0;
      blockTiming_ = blockSamples_ > 0;
      // Known from the start, so that a reader that seeks before it plays
      // (one rebuilt after a failed read) times its blocks from the first.
      if (dataStart > 0) firstBlockPosition_ = dataStart;
    }
    duration_ = -1;
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
      duration_ = Ff().av_rescale_q(format_->duration, AV_TIME_BASE_Q, kHundredNs);
    }
    return S_OK;
  }

  void FillVideoType(const AVStream* stream) {
    const AVCodecParameters* par = stream->codecpar;
    // The container's base rate; the average over a short file is rough.
    AVRational rate = stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->avg_frame_rate;
    if (rate.num < 0 || rate.den < 0) rate = {0, 0};
    AVRational aspect = par->sample_aspect_ratio;
    if (aspect.num <= 0 || aspect.den <= 0) aspect = {1, 1};
    IMFMediaType* type = video_.type;
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_Compressed);
    type->SetUINT64(MF_MT_FRAME_SIZE, (static_cast<UINT64>(par->width) << 32) | static_cast<UINT32>(par->height));
    type->SetUINT64(MF_MT_FRAME_RATE, (static_cast<UINT64>(rate.num) << 32) | static_cast<UINT32>(rate.den));
    type->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO,
                    (static_cast<UINT64>(aspect.num) << 32) | static_cast<UINT32>(aspect.den));
  }

  // The audio type as PCM, with its numbers kept at hand for every frame.
  void FillAudioType(int channels, int rate) {
    FillPcmType(audio_.type, channels, rate);
    audioChannels_ = static_cast<UINT32>(channels);
    audioRate_ = static_cast<UINT32>(rate);
  }

  static void FillPcmType(IMFMediaType* type, int channels, int rate) {
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, static_cast<UINT32>(channels));
    type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, static_cast<UINT32>(rate));
    type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, static_cast<UINT32>(channels * 2));
    type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, static_cast<UINT32>(channels * 2 * rate));
  }

  int EvenWidth() const {
    const int width = format_->streams[video_.index]->codecpar->width;
    return (width + 1) & ~1;
  }

  StreamState* Find(DWORD stream) {
    StreamState* state = nullptr;
    if (stream == MF_SOURCE_READER_FIRST_AUDIO_STREAM) {
      state = &audio_;
    } else if (stream == MF_SOURCE_READER_FIRST_VIDEO_STREAM) {
      state = &video_;
    } else if (stream < format_->nb_streams) {
      state = static_cast<int>(stream) == audio_.index   ? &audio_
              : static_cast<int>(stream) == video_.index ? &video_
                                                         : nullptr;
    }
    return state != nullptr && state->index >= 0 ? state : nullptr;
  }

  static void Select(StreamState& state, bool selected) {
    state.selected = selected;
    if (!selected) ClearQueue(state);
  }

  static void ClearQueue(StreamState& state) {
    for (AVPacket* packet : state.queue) Ff().av_packet_free(&packet);
    state.queue.clear();
  }

  // The next packet of the stream (null at the end of the file).
  HRESULT NextPacket(StreamState& state, AVPacket** out) {
    if (!state.queue.empty()) {
      *out = state.queue.front();
      state.queue.pop_front();
      return S_OK;
    }
    for (;;) {
      if (ended_) return S_OK;
      AVPacket* packet = spare_ != nullptr ? std::exchange(spare_, nullptr) : Ff().av_packet_alloc();
      if (packet == nullptr) return E_OUTOFMEMORY;
      const int read = Ff().av_read_frame(format_, packet);
      if (read < 0) {
        Ff().av_packet_free(&packet);
        const bool failed = format_->pb != nullptr && format_->pb->error != 0 && format_->pb->error != AVERROR_EOF;
        if (!failed && (read == AVERROR_EOF || Ff().avio_feof(format_->pb))) {
          ended_ = true;
          return S_OK;
        }
        return E_FAIL;
      }
      // A packet cut short by a failed read (not by the file's end) is no
      // packet: decoded, its partial blocks would play as noise.
      if ((packet->flags & AV_PKT_FLAG_CORRUPT) != 0 && format_->pb != nullptr && format_->pb->error != 0 &&
          format_->pb->error != AVERROR_EOF) {
        Ff().av_packet_free(&packet);
        return E_FAIL;
      }
      if (packet->stream_index == state.index) {
        *out = packet;
        return S_OK;
      }
      StreamState* other = packet->stream_index == audio_.index   ? &audio_
                           : packet->stream_index == video_.index ? &video_
                                                                  : nullptr;
      if (other != nullptr && other->selected) {
        other->queue.push_back(packet);
        if (other->queue.size() > kMaxQueuedPackets) {
          Ff().av_packet_free(&other->queue.front());
          other->queue.pop_front();
        }
      } else {
        Ff().av_packet_free(&packet);
      }
    }
  }

  LONGLONG FrameTime(const StreamState& state) {
    int64_t pts = frame_->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = frame_->pts;
    const AVStream* stream = format_->streams[state.index];
    if (pts == AV_NOPTS_VALUE) return 0;
    if (stream->start_time != AV_NOPTS_VALUE && format_->start_time != AV_NOPTS_VALUE) {
      pts -= Ff().av_rescale_q(format_->start_time, AV_TIME_BASE_Q, stream->time_base);
    }
    return Ff().av_rescale_q(pts, stream->time_base, kHundredNs);
  }

  // A WAVE file of fixed-size blocks holds its sound back to back from the
  // first packet on, so a packet's place gives its exact time. The demuxer
  // times packets after a seek from the rounded average byte rate instead,
  // some samples off for ADPCM.
  void RetimeBlockPacket(AVPacket* packet) {
    if (!blockTiming_ || packet->pos < 0) return;
    if (firstBlockPosition_ < 0) {
      firstBlockPosition_ = packet->pos;
      return;
    }
    const AVCodecParameters* par = format_->streams[audio_.index]->codecpar;
    const int64_t offset = packet->pos - firstBlockPosition_;
    if (offset < 0 || offset % par->block_align != 0) return;
    const int64_t samples = offset / par->block_align * blockSamples_;
    packet->pts = Ff().av_rescale_q(samples, AVRational{1, par->sample_rate}, format_->streams[audio_.index]->time_base);
    packet->dts = packet->pts;
  }

  // The time of audio that starts `bytes` of PCM before the running sum's
  // end, which then moves past them.
  LONGLONG AudioTime(size_t bytes) {
    const UINT32 channels = audioChannels_;
    const UINT32 rate = audioRate_;
    if (channels == 0 || rate == 0) return audio_.anchorTime;
    // Rounded to the nearest 100 ns, so that the sample count comes back
    // exactly from the time.
    const LONGLONG time = audio_.anchorTime + Ff().av_rescale(audio_.samplesSinceAnchor, 10000000, rate);
    audio_.samplesSinceAnchor += static_cast<int64_t>(bytes / (size_t{channels} * 2));
    return time;
  }

  // Appends what the converter still holds of the previous input and drops
  // the converter. False when that fails.
  bool FlushResampler(SampleData* bytes) {
    if (resampler_ == nullptr) return true;
    bool flushed = true;
    const UINT32 channels = audioChannels_;
    const int room = Ff().swr_get_out_samples(resampler_, 0);
    if (room > 0 && channels > 0) {
      const size_t at = bytes->size();
      bytes->resize(at + static_cast<size_t>(room) * channels * 2);
      uint8_t* out = bytes->data() + at;
      const int done = Ff().swr_convert(resampler_, &out, room, nullptr, 0);
      flushed = done >= 0;
      bytes->resize(at + static_cast<size_t>(std::max(done, 0)) * channels * 2);
    }
    Ff().swr_free(&resampler_);
    return flushed;
  }

  // The frame as 16-bit PCM of the stream's type. The first frame decoded
  // settles the type (a change from what the container said is announced);
  // later frames of another layout or rate are converted to it, as the
  // platform's reader converts to the type that was set.
  bool ConvertAudio(SampleData* bytes, bool* rateConverted) {
    const int channels = frame_->ch_layout.nb_channels;
    // The MPEG audio decoder stamps a frame with the rate of the frame before
    // it; its context holds the rate of the frame just decoded.
    const int rate = audio_.codec->sample_rate > 0 ? audio_.codec->sample_rate : frame_->sample_rate;
    if (channels <= 0 || channels > 8 || rate <= 0 || frame_->nb_samples <= 0) return false;
    UINT32 typeChannels = audioChannels_;
    UINT32 typeRate = audioRate_;
    if (!audio_.settled) {
      if (static_cast<int>(typeChannels) != channels || static_cast<int>(typeRate) != rate) {
        FillAudioType(channels, rate);
        audio_.typeChanged = true;
        typeChannels = static_cast<UINT32>(channels);
        typeRate = static_cast<UINT32>(rate);
      }
      audio_.settled = true;
    }
    *rateConverted = static_cast<int>(typeRate) != rate;
    if (resampler_ == nullptr || resampleFormat_ != frame_->format || resampleRate_ != rate ||
        Ff().av_channel_layout_compare(&resampleLayout_, &frame_->ch_layout) != 0) {
      if (!FlushResampler(bytes)) return false;
      AVChannelLayout in{};
      AVChannelLayout out{};
      if (frame_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        Ff().av_channel_layout_default(&in, channels);
      } else if (Ff().av_channel_layout_copy(&in, &frame_->ch_layout) < 0) {
        return false;
      }
      Ff().av_channel_layout_default(&out, static_cast<int>(typeChannels));
      const bool made = Ff().swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_S16, static_cast<int>(typeRate), &in,
                                            static_cast<AVSampleFormat>(frame_->format), rate, 0, nullptr) >= 0 &&
                        Ff().swr_init(resampler_) >= 0;
      Ff().av_channel_layout_uninit(&in);
      Ff().av_channel_layout_uninit(&out);
      Ff().av_channel_layout_uninit(&resampleLayout_);
      if (!made || Ff().av_channel_layout_copy(&resampleLayout_, &frame_->ch_layout) < 0) {
        Ff().swr_free(&resampler_);
        return false;
      }
      resampleFormat_ = frame_->format;
      resampleRate_ = rate;
    }
    const int room = Ff().swr_get_out_samples(resampler_, frame_->nb_samples);
    if (room < 0) return false;
    const size_t frameBytes = size_t{typeChannels} * 2;
    const size_t at = bytes->size();
    bytes->resize(at + static_cast<size_t>(room) * frameBytes);
    uint8_t* out = bytes->data() + at;
    const int done = Ff().swr_convert(resampler_, &out, room, const_cast<const uint8_t**>(frame_->extended_data),
                                 frame_->nb_samples);
    if (done < 0) return false;
    bytes->resize(at + static_cast<size_t>(done) * frameBytes);
    return !bytes->empty();
  }

  bool ConvertVideo(SampleData* bytes) {
    const int width = format_->streams[video_.index]->codecpar->width;
    const int height = format_->streams[video_.index]->codecpar->height;
    if (frame_->width <= 0 || frame_->height <= 0) return false;
    const size_t size = IyuvFrameBytes(width, height);
    if (frame_->format == AV_PIX_FMT_YUV420P && frame_->width == width && frame_->height == height) {
      // Already the sample's form: the planes are copied as they stand.
      bytes->resize(size);
      CopyPlanarToIyuv(frame_->data, frame_->linesize, width, height, bytes->data());
      return true;
    }
    scaler_ = Ff().sws_getCachedContext(scaler_, frame_->width, frame_->height,
                                   static_cast<AVPixelFormat>(frame_->format), width, height, AV_PIX_FMT_YUV420P,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) return false;
    const int yPitch = (width + 1) & ~1;
    const int uvPitch = yPitch / 2;
    const size_t ySize = static_cast<size_t>(yPitch) * static_cast<size_t>(height);
    const size_t uvSize = (size - ySize) / 2;
    // Room for the scaler's row overrun, cut off afterwards.
    bytes->assign(size + 64, 0);
    uint8_t* planes[4] = {bytes->data(), bytes->data() + ySize, bytes->data() + ySize + uvSize, nullptr};
    int pitches[4] = {yPitch, uvPitch, uvPitch, 0};
    if (Ff().sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, planes, pitches) <= 0) return false;
    bytes->resize(size);
    return true;
  }

  ByteStreamReads reads_;
  int file_ = -1;  // the file opened by path
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVFrame* frame_ = nullptr;
  StreamState audio_;
  StreamState video_;
  AVPacket* spare_ = nullptr;  // an emptied packet for the next read
  SwrContext* resampler_ = nullptr;
  int resampleFormat_ = -1;
  int resampleRate_ = 0;
  AVChannelLayout resampleLayout_{};
  SwsContext* scaler_ = nullptr;
  std::shared_ptr<SampleBufferPool> pool_ = std::make_shared<SampleBufferPool>();
  // The audio type's channels and rate as the reader last set them.
  UINT32 audioChannels_ = 0;
  UINT32 audioRate_ = 0;
  int64_t duration_ = -1;
  bool ended_ = false;
  bool blockTiming_ = false;  // audio packets timed by their place (RetimeBlockPacket)
  int blockSamples_ = 0;
  int64_t firstBlockPosition_ = -1;
};

}  // namespace

void SetByteStreamReadTimeoutForTest(DWORD milliseconds) { gReadTimeoutForTest.store(milliseconds); }

void SetByteStreamReadsGiveUpForTest(bool giveUp) {
  gGiveUpReadsForTest.store(giveUp);
  if (giveUp) ReadWaiter::WakeWaits();
}

HRESULT MFStartup(ULONG version, DWORD) {
  if (version != MF_VERSION) return kBadStartupVersion;
  gStarted.store(1);
  return S_OK;
}

HRESULT MFShutdown() {
  gStarted.store(0);
  return S_OK;
}

HRESULT MFCreateMediaType(IMFMediaType** type) {
  if (type == nullptr) return E_POINTER;
  *type = new (std::nothrow) MediaType(IID_IMFMediaType);
  return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32) {
  if (attributes == nullptr) return E_POINTER;
  *attributes = new (std::nothrow) AttributeStore<IMFAttributes>(IID_IMFAttributes);
  return *attributes != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT MFCreateWaveFormatExFromMFMediaType(IMFMediaType* type, WAVEFORMATEX** format, UINT32* size, UINT32) {
  if (type == nullptr || format == nullptr) return E_POINTER;
  GUID major = GUID_NULL;
  GUID subtype = GUID_NULL;
  UINT32 channels = 0;
  UINT32 rate = 0;
  UINT32 bits = 0;
  if (type->GetGUID(MF_MT_MAJOR_TYPE, &major) != S_OK || !IsEqualGUID(major, MFMediaType_Audio) ||
      type->GetGUID(MF_MT_SUBTYPE, &subtype) != S_OK || !IsEqualGUID(subtype, MFAudioFormat_PCM) ||
      type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels) != S_OK ||
      type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate) != S_OK ||
      type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits) != S_OK) {
    return MF_E_INVALIDMEDIATYPE;
  }
  auto* wave = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
  if (wave == nullptr) return E_OUTOFMEMORY;
  wave->wFormatTag = 1;
  wave->nChannels = static_cast<WORD>(channels);
  wave->nSamplesPerSec = rate;
  wave->wBitsPerSample = static_cast<WORD>(bits);
  wave->nBlockAlign = static_cast<WORD>(channels * bits / 8);
  wave->nAvgBytesPerSec = wave->nBlockAlign * rate;
  wave->cbSize = 0;
  *format = wave;
  if (size != nullptr) *size = sizeof(WAVEFORMATEX);
  return S_OK;
}

HRESULT MFCreateAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state,
                            IMFAsyncResult** result) {
  if (result == nullptr) return E_POINTER;
  *result = new (std::nothrow) AsyncResult(object, callback, state);
  return *result != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT MFInvokeCallback(IMFAsyncResult* result) {
  if (result == nullptr) return E_POINTER;
  // The reader's own waiter only wakes the reader's thread: it is told at
  // once rather than through the work thread, a thread switch less per read.
  // The woken reader may end the read and drop the result before Invoke
  // returns: the reference taken here keeps the result, and so the waiter,
  // until then.
  auto* queued = static_cast<AsyncResult*>(result);
  if (auto* waiter = dynamic_cast<ReadWaiter*>(queued->callback()); waiter != nullptr) {
    result->AddRef();
    const HRESULT invoked = waiter->Invoke(result);
    result->Release();
    return invoked;
  }
  result->AddRef();
  WorkQueue::Get().Put(queued);
  return S_OK;
}

HRESULT MFCreateSourceReaderFromByteStream(IMFByteStream* stream, IMFAttributes*, IMFSourceReader** reader) {
  if (stream == nullptr || reader == nullptr) return E_POINTER;
  *reader = nullptr;
  if (ffmpeg::Load() == nullptr) return kModuleNotFound;
  auto* made = new (std::nothrow) SourceReader;
  if (made == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = made->OpenByteStream(stream);
  if (hr != S_OK) {
    made->Release();
    return hr;
  }
  *reader = made;
  return S_OK;
}

HRESULT MFCreateSourceReaderFromURL(LPCWSTR url, IMFAttributes*, IMFSourceReader** reader) {
  if (url == nullptr || reader == nullptr) return E_POINTER;
  *reader = nullptr;
  const ResolvedPath resolved = ResolvePath(WideText(url));
  if (!resolved.exists) return kFileNotFound;
  if (ffmpeg::Load() == nullptr) return kModuleNotFound;
  auto* made = new (std::nothrow) SourceReader;
  if (made == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = made->OpenPath(resolved.path);
  if (hr != S_OK) {
    made->Release();
    return hr;
  }
  *reader = made;
  return S_OK;
}

}  // namespace platform
