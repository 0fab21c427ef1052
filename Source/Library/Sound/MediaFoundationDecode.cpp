#include "Sound/MediaFoundationDecode.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "Sound/PlatformSoundDecoders.h"
#include "Sound/SoundConvert.h"
#include "Windows/ApiTable.h"

using namespace platform;

namespace {

// Output is handed out in blocks of about this size.
constexpr int64_t kOutputBlock = 4096;
constexpr int64_t kHundredNsPerSecond = 10000000;
constexpr DWORD kWakeWaitMs = 16;
constexpr DWORD kCloseSleepMs = 2;
// Rebuilt readers that hand out nothing new before failing again: a stream
// that fails at the same place every time ends there instead of looping.
constexpr int32_t kMaxRebuildsWithoutProgress = 3;

template <typename Entry>
auto Api(FARPROC entry) {
  return reinterpret_cast<Entry>(entry);
}

HRESULT CreateAttributes(IMFAttributes** attributes, UINT32 size) {
  return Api<decltype(&MFCreateAttributes)>(gApiTable.MFCreateAttributes)(attributes, size);
}
HRESULT CreateMediaType(IMFMediaType** type) {
  return Api<decltype(&MFCreateMediaType)>(gApiTable.MFCreateMediaType)(type);
}
HRESULT CreateWaveFormat(IMFMediaType* type, WAVEFORMATEX** format) {
  UINT32 size = 0;
  return Api<decltype(&MFCreateWaveFormatExFromMFMediaType)>(gApiTable.MFCreateWaveFormatExFromMFMediaType)(
      type, format, &size, 0);
}
void FreeTaskMemory(void* block) {
  if (block != nullptr && gApiTable.CoTaskMemFree != nullptr) {
    Api<decltype(&CoTaskMemFree)>(gApiTable.CoTaskMemFree)(block);
  }
}

template <typename Interface>
void ReleaseInto(Interface** object) {
  if (*object != nullptr) (*object)->Release();
  *object = nullptr;
}

// a * b / c without overflow of the product; 0 for a divisor of 0.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  const __int128 value = static_cast<__int128>(a) * b / c;
  if (value > INT64_MAX) return INT64_MAX;
  if (value < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(value);
}

bool MediaFoundationPresent() {
  return gApiTable.mfplatModule != nullptr && gApiTable.mfreadwriteModule != nullptr &&
         gApiTable.MFStartup != nullptr && gApiTable.MFCreateSourceReaderFromURL != nullptr &&
         gApiTable.MFCreateSourceReaderFromByteStream != nullptr && gApiTable.MFCreateMediaType != nullptr &&
         gApiTable.MFCreateAttributes != nullptr && gApiTable.MFCreateAsyncResult != nullptr &&
         gApiTable.MFInvokeCallback != nullptr && gApiTable.MFCreateWaveFormatExFromMFMediaType != nullptr;
}

std::atomic<int> gMediaFoundationStarted{0};

// The stream length: Tell at the end, then back to where it was.
int64_t MeasureStream(SoundConvert* convert) {
  const int64_t position = convert->stream.Tell(convert->streamHandle);
  convert->stream.Seek(convert->streamHandle, 0, StreamSeekEnd);
  const int64_t length = convert->stream.Tell(convert->streamHandle);
  convert->stream.Seek(convert->streamHandle, position, StreamSeekSet);
  return length;
}

// Lets go of the sample buffer the staging PCM lies in.
void ReleaseStaging(MediaFoundationDecoderArea& area) {
  if (area.stagingBuffer != nullptr) {
    area.stagingBuffer->Unlock();
    area.stagingBuffer->Release();
  }
  area.stagingBuffer = nullptr;
  area.staging = nullptr;
  area.stagingCapacity = 0;
  area.stagingReadOffset = 0;
  area.stagingFill = 0;
}

// The conversion's stream is given back as the byte stream goes: a read
// given up and still out must not touch it after the caller closes it.
void ReleaseReader(MediaFoundationDecoderArea& area) {
  ReleaseInto(&area.reader);
  ReleaseInto(&area.currentType);
  ReleaseInto(&area.requestedType);
  if (area.byteStream != nullptr) area.byteStream->ReleaseStream(nullptr, nullptr);
  ReleaseInto(&area.byteStream);
}

// A byte stream over the conversion's stream, a reader on it asked for PCM on
// the first audio stream, and that stream's format (task memory). A reader
// rebuilt after a failed read reads even the header asynchronously, under
// the reader's limit for a read.
int BuildReader(SoundConvert* convert, int64_t length, WAVEFORMATEX** format, bool afterFailedRead) {
  MediaFoundationDecoderArea& area = convert->decoder.mediaFoundation;
  area.byteStream = D_SoundConvertMFByteStream::Create(&convert->stream, convert->streamHandle, length);
  if (area.byteStream == nullptr || area.byteStream->Start() != S_OK) return -1;
  if (afterFailedRead) area.byteStream->RefuseSynchronousReads();
  if (Api<decltype(&MFCreateSourceReaderFromByteStream)>(gApiTable.MFCreateSourceReaderFromByteStream)(
          area.byteStream, nullptr, &area.reader) != S_OK) {
    return -1;
  }
  if (CreateMediaType(&area.requestedType) != S_OK ||
      area.requestedType->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio) != S_OK ||
      area.requestedType->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM) != S_OK ||
      area.reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr, area.requestedType) != S_OK ||
      area.reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &area.currentType) != S_OK ||
      area.reader->SetStreamSelection(MF_SOURCE_READER_FIRST_AUDIO_STREAM, TRUE) != S_OK) {
    return -1;
  }
  return CreateWaveFormat(area.currentType, format) == S_OK ? 0 : -1;
}

// A failed open gives the stream back. A read the byte stream's thread is
// still in is not waited for when the stream is one its owner closes (a
// memory stream's read always returns, and its image may be freed once the
// open returns): one that hangs would hold the caller for good. The byte
// stream then stays, the stream untouched, and the conversion counts as the
// reader's, so that CloseSoundConvertAndStream leaves the close to the read.
bool LeaveStreamToRead(SoundConvert* convert) {
  MediaFoundationDecoderArea& area = convert->decoder.mediaFoundation;
  if (area.byteStream == nullptr || convert->stream.Close == GetMemoryOps()->Close ||
      !area.byteStream->GiveStreamBackUnlessRead()) {
    return false;
  }
  ReleaseInto(&area.reader);
  ReleaseInto(&area.currentType);
  ReleaseInto(&area.requestedType);
  convert->kind = SoundConvertKind_MediaFoundation;
  return true;
}

// After a failed read: a new byte stream and reader, placed at the first
// byte not handed out yet.
int RebuildReader(SoundConvert* convert) {
  MediaFoundationDecoderArea& area = convert->decoder.mediaFoundation;
  // A read that never came back still uses the stream: nothing may move it,
  // so the sound ends here. The byte stream is kept, to be told who closes
  // the stream.
  if (area.byteStream != nullptr && area.byteStream->ReadInFlight()) {
    ReleaseInto(&area.reader);
    ReleaseInto(&area.currentType);
    ReleaseInto(&area.requestedType);
    return -1;
  }
  ReleaseReader(area);
  convert->stream.Seek(convert->streamHandle, 0, StreamSeekEnd);
  const int64_t length = convert->stream.Tell(convert->streamHandle);
  convert->stream.Seek(convert->streamHandle, 0, StreamSeekSet);
  WAVEFORMATEX* format = nullptr;
  const int built = BuildReader(convert, length, &format, true);
  FreeTaskMemory(format);
  if (built != 0) return -1;
  const int64_t blockAlign = convert->outputFormat.nBlockAlign;
  const int64_t samples = (convert->outputPosition + convert->outputFill) / blockAlign;
  const int64_t time = MulDiv64(samples, kHundredNsPerSecond, convert->outputFormat.nSamplesPerSec);
  return area.reader->SetCurrentPosition(GUID_NULL, MFTimePosition(time)) == S_OK ? 0 : -1;
}

}  // namespace

PROPVARIANT MFTimePosition(int64_t time) {
  PROPVARIANT value;
  std::memset(&value, 0, sizeof(value));
  value.vt = VT_I8;
  value.hVal = time;
  return value;
}

int StartMediaFoundation() {
  if (gMediaFoundationStarted.exchange(1) != 0) return 0;
  if (Api<decltype(&MFStartup)>(gApiTable.MFStartup)(MF_VERSION, MFSTARTUP_FULL) == S_OK) return 0;
  // Not started: nothing to shut down, and the next user tries again.
  gMediaFoundationStarted.store(0);
  return -1;
}

int StopMediaFoundation() {
  if (gMediaFoundationStarted.exchange(0) == 0) return 0;
  if (gApiTable.MFShutdown != nullptr) Api<decltype(&MFShutdown)>(gApiTable.MFShutdown)();
  return 0;
}

// ---- the byte stream ----

D_SoundConvertMFByteStream* D_SoundConvertMFByteStream::Create(const StreamOps* ops, void* handle,
                                                               int64_t length) {
  auto* stream = new (std::nothrow) D_SoundConvertMFByteStream;
  if (stream == nullptr) return nullptr;
  stream->ops_ = *ops;
  stream->handle_ = handle;
  stream->length_ = length;
  EnsureApiTableLoaded();
  CsInit(&stream->lock_);
  stream->AddRef();
  if (gApiTable.MFCreateAttributes != nullptr) CreateAttributes(&stream->attributes_, 0);
  return stream;
}

HRESULT D_SoundConvertMFByteStream::Start() {
  wake_ = gApiTable.CreateEventA(nullptr, FALSE, FALSE, nullptr);
  return wake_ != nullptr ? S_OK : E_FAIL;
}

// The reader thread is made by the first asynchronous read: a sound whose
// reader takes it whole as it opens never needs one, and a thread made and
// joined for every open costs more than such a decode's reads. Caller holds
// the lock.
bool D_SoundConvertMFByteStream::StartThreadLocked() {
  if (stop_.load() != 0 || wake_ == nullptr) return false;
  if (thread_ != nullptr) return true;
  thread_ = gApiTable.CreateThread(nullptr, 0, ReaderThread, this, 0, &threadId_);
  return thread_ != nullptr;
}

D_SoundConvertMFByteStream::~D_SoundConvertMFByteStream() {
  Close();
  ReleaseInto(&attributes_);
  ReleaseInto(&result_);
  CsDelete(&lock_);
}

HRESULT D_SoundConvertMFByteStream::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_INVALIDARG;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMFByteStream)) {
    AddRef();
    *object = static_cast<IMFByteStream*>(this);
    return S_OK;
  }
  if (IsEqualGUID(iid, IID_IMFAttributes) && attributes_ != nullptr) {
    attributes_->AddRef();
    *object = attributes_;
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG D_SoundConvertMFByteStream::AddRef() { return static_cast<ULONG>(references_.fetch_add(1) + 1); }

ULONG D_SoundConvertMFByteStream::Release() {
  const int32_t left = references_.fetch_sub(1) - 1;
  if (left == 0) {
    references_.store(1);  // the destruction cannot start twice
    delete this;
    return 0;
  }
  return static_cast<ULONG>(left);
}

HRESULT D_SoundConvertMFByteStream::GetCapabilities(DWORD* capabilities) {
  if (capabilities == nullptr) return E_INVALIDARG;
  *capabilities = MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE;
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::GetLength(QWORD* length) {
  if (length == nullptr) return E_INVALIDARG;
  *length = static_cast<QWORD>(length_);
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::SetLength(QWORD) { return E_NOTIMPL; }

int64_t D_SoundConvertMFByteStream::TellLocked() { return ops_.Tell(handle_); }

// While a read is pending the stream is the reader thread's (and after a
// read given up, perhaps for good): its position is not asked, and a seek
// fails rather than answer a position it did not move to. A stream given
// back is not touched at all.
HRESULT D_SoundConvertMFByteStream::GetCurrentPosition(QWORD* position) {
  if (position == nullptr) return E_INVALIDARG;
  CsHold hold(&lock_, __FILE__, __LINE__);
  if (readPending_ != 0 || released_ != 0) return E_FAIL;
  *position = static_cast<QWORD>(TellLocked());
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::SetCurrentPosition(QWORD position) {
  return Seek(msoBegin, static_cast<LONGLONG>(position), 0, nullptr);
}

HRESULT D_SoundConvertMFByteStream::IsEndOfStream(BOOL* end) {
  if (end == nullptr) return E_INVALIDARG;
  CsHold hold(&lock_, __FILE__, __LINE__);
  if (readPending_ != 0 || released_ != 0) return E_FAIL;
  *end = TellLocked() >= length_ ? TRUE : FALSE;
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Read(BYTE* buffer, ULONG length, ULONG* read) {
  CsHold hold(&lock_, __FILE__, __LINE__);
  if (readPending_ != 0 || released_ != 0 || synchronousReadsRefused_ != 0) return E_FAIL;
  const size_t got = ops_.Read(buffer, 1, length, handle_);
  if (read != nullptr) *read = static_cast<ULONG>(got);
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::BeginRead(BYTE* buffer, ULONG length, IMFAsyncCallback* callback,
                                              IUnknown* state) {
  EnsureApiTableLoaded();
  CsHold hold(&lock_, __FILE__, __LINE__);
  if (readPending_ != 0 || released_ != 0 || !StartThreadLocked()) return E_FAIL;
  IMFAsyncResult* result = nullptr;
  const HRESULT made =
      Api<decltype(&MFCreateAsyncResult)>(gApiTable.MFCreateAsyncResult)(nullptr, callback, state, &result);
  if (made != S_OK) return made;
  result_ = result;
  readBuffer_ = buffer;
  readLength_ = length;
  readPending_ = 1;
  bytesRead_ = 0;
  outstanding_ = 1;
  AddRef();
  gApiTable.SetEvent(wake_);
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::EndRead(IMFAsyncResult* result, ULONG* read) {
  CsHold hold(&lock_, __FILE__, __LINE__);
  if (readPending_ == 0 || result == nullptr || result != result_) return E_FAIL;
  if (read != nullptr) *read = static_cast<ULONG>(bytesRead_);
  ReleaseInto(&result_);
  readPending_ = 0;
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Write(const BYTE*, ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT D_SoundConvertMFByteStream::BeginWrite(const BYTE*, ULONG, IMFAsyncCallback*, IUnknown*) {
  return E_NOTIMPL;
}
HRESULT D_SoundConvertMFByteStream::EndWrite(IMFAsyncResult*, ULONG*) { return E_NOTIMPL; }
HRESULT D_SoundConvertMFByteStream::Flush() { return E_NOTIMPL; }

HRESULT D_SoundConvertMFByteStream::Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD,
                                         QWORD* position) {
  if (origin != msoBegin && origin != msoCurrent) return E_INVALIDARG;
  CsHold hold(&lock_, __FILE__, __LINE__);
  if (readPending_ != 0 || released_ != 0) return E_FAIL;
  ops_.Seek(handle_, offset, origin == msoBegin ? StreamSeekSet : StreamSeekCurrent);
  if (position != nullptr) *position = static_cast<QWORD>(TellLocked());
  return S_OK;
}

void D_SoundConvertMFByteStream::RefuseSynchronousReads() {
  CsHold hold(&lock_, __FILE__, __LINE__);
  synchronousReadsRefused_ = 1;
}

bool D_SoundConvertMFByteStream::ReadInFlight() {
  CsHold hold(&lock_, __FILE__, __LINE__);
  return outstanding_ != 0;
}

bool D_SoundConvertMFByteStream::GiveStreamBackUnlessRead() {
  CsHold hold(&lock_, __FILE__, __LINE__);
  released_ = 1;
  return reading_ != 0;
}

bool D_SoundConvertMFByteStream::ReleaseStream(int (*close)(void* stream), void* stream) {
  HANDLE returned = nullptr;
  {
    CsHold hold(&lock_, __FILE__, __LINE__);
    released_ = 1;
    if (reading_ == 0) return false;
    if (close != nullptr) {
      closeAfterRead_ = close;
      streamToClose_ = stream;
      return true;
    }
    // Its close was handed to the read already.
    if (closeAfterRead_ != nullptr) return false;
    returned = gApiTable.CreateEventA(nullptr, TRUE, FALSE, nullptr);
    readReturned_ = returned;
  }
  // Without an event the steps only bound a wait that the platform cannot make.
  for (;;) {
    {
      CsHold hold(&lock_, __FILE__, __LINE__);
      if (reading_ == 0) {
        readReturned_ = nullptr;
        break;
      }
    }
    if (returned == nullptr || gApiTable.WaitForSingleObject(returned, INFINITE) == WAIT_FAILED) {
      gApiTable.Sleep(kCloseSleepMs);
    }
  }
  if (returned != nullptr) gApiTable.CloseHandle(returned);
  return false;
}

// A read in flight is not waited for: one that never returns would hold the
// caller (and the sound locks it holds) for good. The read keeps the stream
// alive; its thread ends after it. On the reader thread itself (its read
// held the last reference) there is nothing to wait for.
HRESULT D_SoundConvertMFByteStream::Close() {
  HANDLE thread;
  bool onReaderThread;
  {
    CsHold hold(&lock_, __FILE__, __LINE__);
    stop_.store(1);
    thread = thread_;
    onReaderThread = thread != nullptr && gApiTable.GetCurrentThreadId() == threadId_;
    if (thread != nullptr && outstanding_ != 0 && !onReaderThread) {
      threadClosesHandles_ = 1;
      orphanThread_ = thread;
      thread_ = nullptr;
      return S_OK;
    }
  }
  if (thread != nullptr) {
    if (!onReaderThread) {
      // Woken, the thread finds the stop flag at once instead of at the end
      // of its wait, and its end wakes this wait; the steps only bound a wait
      // that the platform cannot make.
      gApiTable.SetEvent(wake_);
      while (threadEnded_.load() == 0) {
        if (gApiTable.WaitForSingleObject(thread, kCloseSleepMs) == WAIT_FAILED) gApiTable.Sleep(kCloseSleepMs);
      }
    }
    gApiTable.CloseHandle(thread);
    thread_ = nullptr;
  }
  if (wake_ != nullptr) gApiTable.CloseHandle(wake_);
  wake_ = nullptr;
  return S_OK;
}

DWORD D_SoundConvertMFByteStream::ReaderThread(void* parameter) {
  auto* self = static_cast<D_SoundConvertMFByteStream*>(parameter);
  EnsureApiTableLoaded();
  for (;;) {
    const DWORD waited = gApiTable.WaitForSingleObject(self->wake_, kWakeWaitMs);
    CsEnter(&self->lock_, __FILE__, __LINE__);
    // A read asked for is always answered: it holds a reference that only its
    // end gives back. After the stream was given back it is answered empty.
    if (self->outstanding_ == 0) {
      const bool leave = waited == WAIT_FAILED || self->stop_.load() != 0;
      CsLeave(&self->lock_);
      if (leave) break;
      continue;
    }
    const bool serve = self->released_ == 0;
    self->reading_ = serve ? 1 : 0;
    BYTE* buffer = self->readBuffer_;
    const ULONG length = self->readLength_;
    IMFAsyncResult* result = self->result_;
    CsLeave(&self->lock_);
    // Read and Seek refuse the stream while the read is pending.
    const size_t got = serve ? self->ops_.Read(buffer, 1, length, self->handle_) : 0;
    CsEnter(&self->lock_, __FILE__, __LINE__);
    self->bytesRead_ = static_cast<int32_t>(std::min<size_t>(got, length));
    self->reading_ = 0;
    self->outstanding_ = 0;
    if (self->readReturned_ != nullptr) gApiTable.SetEvent(self->readReturned_);
    int (*close)(void*) = std::exchange(self->closeAfterRead_, nullptr);
    void* toClose = self->streamToClose_;
    const bool stopped = self->stop_.load() != 0;
    const bool closeHandles = self->threadClosesHandles_ != 0;
    CsLeave(&self->lock_);
    // The stream's owner left it to this read.
    if (close != nullptr) close(toClose);
    Api<decltype(&MFInvokeCallback)>(gApiTable.MFInvokeCallback)(result);
    if (stopped) {
      if (closeHandles) {
        gApiTable.CloseHandle(self->wake_);
        self->wake_ = nullptr;
        gApiTable.CloseHandle(std::exchange(self->orphanThread_, nullptr));
      }
      self->threadEnded_.store(1);
      self->Release();
      return 0;
    }
    // The read's reference may have been the last: the stream is gone.
    if (self->Release() == 0) return 0;
  }
  self->threadEnded_.store(1);
  return 0;
}

// ---- decoder kind 5 ----

int OpenMediaFoundationSoundConvert(SoundConvert* convert) {
  EnsureApiTableLoaded();
  if (!MediaFoundationPresent()) return -1;
  const int64_t length = MeasureStream(convert);
  MediaFoundationDecoderArea& area = convert->decoder.mediaFoundation;
  std::memset(&area, 0, sizeof(area));
  WAVEFORMATEX* format = nullptr;
  auto fail = [&] {
    ReleaseStaging(area);
    FreeTaskMemory(format);
    if (LeaveStreamToRead(convert)) return -1;
    ReleaseReader(area);
    return -1;
  };
  if (StartMediaFoundation() != 0) return fail();
  if (BuildReader(convert, length, &format, false) != 0) return fail();

  DWORD flags = 0;
  LONGLONG time = 0;
  IMFSample* sample = nullptr;
  if (area.reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &flags, &time, &sample) != S_OK) {
    return fail();
  }
  ReleaseInto(&sample);
  if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) {
    ReleaseInto(&area.currentType);
    FreeTaskMemory(format);
    format = nullptr;
    if (area.reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &area.currentType) != S_OK ||
        CreateWaveFormat(area.currentType, &format) != S_OK) {
      return fail();
    }
  }
  if (area.reader->SetCurrentPosition(GUID_NULL, MFTimePosition(0)) != S_OK) return fail();
  PROPVARIANT duration;
  std::memset(&duration, 0, sizeof(duration));
  if (area.reader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &duration) != S_OK) {
    return fail();
  }
  area.duration = static_cast<int64_t>(duration.uhVal);
  const WORD channels = format->nChannels;
  const DWORD rate = format->nSamplesPerSec;
  const WORD bits = format->wBitsPerSample;
  const int64_t blockAlign = static_cast<int64_t>(channels) * bits / 8;
  // A format the output cannot describe would divide by zero later.
  if (blockAlign <= 0 || blockAlign > 0xFFFF || rate == 0 || area.duration < 0) return fail();

  ReleaseStaging(area);

  WAVEFORMATEX& out = convert->outputFormat;
  out.wFormatTag = 1;
  out.nChannels = channels;
  out.nSamplesPerSec = rate;
  out.wBitsPerSample = bits;
  out.nBlockAlign = static_cast<WORD>(blockAlign);
  out.nAvgBytesPerSec = static_cast<DWORD>(blockAlign * rate);
  out.cbSize = 0;
  convert->outputBufferSize = blockAlign * ((kOutputBlock + blockAlign - 1) / blockAlign);
  convert->kind = SoundConvertKind_MediaFoundation;
  convert->dataSize = GetMediaFoundationSoundConvertTotalBytes(convert);
  FreeTaskMemory(format);
  return 0;
}

int StepMediaFoundationSoundConvert(SoundConvert* convert) {
  MediaFoundationDecoderArea& area = convert->decoder.mediaFoundation;
  const int64_t blockAlign = convert->outputFormat.nBlockAlign;
  while (area.stagingReadOffset >= area.stagingFill) {
    ReleaseStaging(area);
    if (area.reader == nullptr) return -1;
    DWORD flags = 0;
    LONGLONG time = 0;
    IMFSample* sample = nullptr;
    if (area.reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &flags, &time, &sample) != S_OK) {
      if (area.rebuildsWithoutProgress >= kMaxRebuildsWithoutProgress) return -1;
      ++area.rebuildsWithoutProgress;
      if (RebuildReader(convert) != 0) return -1;
      if (area.reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &flags, &time, &sample) !=
          S_OK) {
        return -1;
      }
    }
    if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) {
      ReleaseInto(&sample);
      continue;
    }
    if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0 || sample == nullptr) {
      ReleaseInto(&sample);
      return -1;
    }
    // The sample's place in whole blocks: time stamps are rounded to 100 ns,
    // so a sample that follows the last one exactly may be stamped a hair early.
    const int64_t blocks =
        static_cast<int64_t>((static_cast<__int128>(time) * convert->outputFormat.nSamplesPerSec +
                              kHundredNsPerSecond / 2) /
                             kHundredNsPerSecond);
    const int64_t start = blocks * blockAlign;
    IMFMediaBuffer* buffer = nullptr;
    BYTE* data = nullptr;
    DWORD dataLength = 0;
    const bool locked =
        sample->ConvertToContiguousBuffer(&buffer) == S_OK && buffer->Lock(&data, nullptr, &dataLength) == S_OK;
    // The buffer outlives the sample by its own reference.
    ReleaseInto(&sample);
    if (!locked) {
      ReleaseInto(&buffer);
      return -1;
    }
    if (dataLength == 0) {
      buffer->Unlock();
      ReleaseInto(&buffer);
      return -1;
    }
    // What lies before the next byte due (left over from a seek, which lands
    // on an earlier point) is dropped.
    int64_t skip = convert->outputPosition - start;
    if (skip < 0) skip = 0;
    skip -= skip % blockAlign;
    if (skip >= static_cast<int64_t>(dataLength)) {
      buffer->Unlock();
      ReleaseInto(&buffer);
      continue;
    }
    // The PCM is handed out from the sample's own buffer, held locked until
    // it is used up: a copy into a staging block of our own would only be
    // copied again.
    area.stagingBuffer = buffer;
    area.staging = data + skip;
    area.stagingCapacity = static_cast<int64_t>(dataLength) - skip;
    area.stagingFill = area.stagingCapacity;
    area.stagingReadOffset = 0;
    area.rebuildsWithoutProgress = 0;
  }
  int64_t n = area.stagingFill - area.stagingReadOffset;
  if (n > convert->outputBufferSize) n = convert->outputBufferSize;
  std::memcpy(convert->outputBuffer, area.staging + area.stagingReadOffset, static_cast<size_t>(n));
  area.stagingReadOffset += n;
  convert->outputFill = n;
  return 0;
}

int SeekMediaFoundationSoundConvert(SoundConvert* convert, int64_t sample) {
  MediaFoundationDecoderArea& area = convert->decoder.mediaFoundation;
  const int64_t time = MulDiv64(sample, kHundredNsPerSecond, convert->outputFormat.nSamplesPerSec);
  if (area.reader != nullptr) area.reader->SetCurrentPosition(GUID_NULL, MFTimePosition(time));
  ReleaseStaging(area);
  convert->outputFill = 0;
  convert->outputReadPosition = 0;
  convert->outputPosition = MulDiv64(sample, convert->outputFormat.nBlockAlign, 1);
  return 0;
}

// Average bytes per second x duration, to the nearest whole sample frame: a
// size that split a frame would leave a broken frame at the end of the sound.
int64_t GetMediaFoundationSoundConvertTotalBytes(SoundConvert* convert) {
  const __int128 scaled = static_cast<__int128>(convert->outputFormat.nSamplesPerSec) *
                              convert->decoder.mediaFoundation.duration +
                          kHundredNsPerSecond / 2;
  const int64_t frames = static_cast<int64_t>(std::min<__int128>(scaled / kHundredNsPerSecond, INT64_MAX));
  return SoundFrameBytes(frames, convert->outputFormat.nBlockAlign);
}

bool CloseMediaFoundationStreamAfterRead(SoundConvert* convert, int (*close)(void* stream), void* stream) {
  D_SoundConvertMFByteStream* byteStream = convert->decoder.mediaFoundation.byteStream;
  return byteStream != nullptr && byteStream->ReleaseStream(close, stream);
}

int CloseMediaFoundationSoundConvert(SoundConvert* convert) {
  MediaFoundationDecoderArea& area = convert->decoder.mediaFoundation;
  ReleaseReader(area);
  ReleaseStaging(area);
  return 0;
}
