// Decoder kind 5 of sound conversion: the platform's Media Foundation source
// reader, for whatever audio the platform decodes (AAC, WMA ...). The reader
// reads the conversion's stream through D_SoundConvertMFByteStream, whose own
// thread serves its asynchronous reads. The operations are declared in
// Sound/PlatformSoundDecoders.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "FileAccess.h"
#include "Windows/Thread.h"
#include "platform/media/MediaFoundation.h"

class D_SoundConvertMFByteStream;

// Media Foundation is started once per process, by the first decoder or
// movie that needs it: -1 when that start fails (later calls answer 0).
int StartMediaFoundation();
// Clears the started flag and shuts the platform part down when started.
int StopMediaFoundation();
// A source reader position: time in 100-ns units as VT_I8.
platform::PROPVARIANT MFTimePosition(int64_t time);

struct MediaFoundationDecoderArea {
  platform::IMFSourceReader* reader;
  platform::IMFMediaType* currentType;
  platform::IMFMediaType* requestedType;  // audio, PCM
  D_SoundConvertMFByteStream* byteStream;
  int64_t duration;  // 100-ns units
  // The last sample's buffer, held locked while its PCM is handed out (null
  // when none is held); the staging PCM lies in it.
  platform::IMFMediaBuffer* stagingBuffer;
  int64_t stagingCapacity;  // bytes of PCM the held buffer gives
  unsigned char* staging;   // PCM of the last sample read
  int64_t stagingReadOffset;
  int64_t stagingFill;
  // Readers rebuilt after failed reads since a read last handed out new
  // sound; a reader that fails again at the same place is given up.
  int32_t rebuildsWithoutProgress;
};

// The conversion's stream presented as the platform's byte stream. Made with
// one reference; the last Release closes it and ends its reader thread.
class D_SoundConvertMFByteStream final : public platform::IMFByteStream {
 public:
  // Null when memory runs out. The stream functions and the stream are
  // copied: a read given up may be served after the conversion record that
  // held them is gone.
  static D_SoundConvertMFByteStream* Create(const StreamOps* ops, void* handle, int64_t length);
  // The wake event; E_FAIL when it cannot be made. The reader thread follows
  // with the first asynchronous read.
  platform::HRESULT Start();

  platform::HRESULT QueryInterface(const platform::IID& iid, void** object) override;
  platform::ULONG AddRef() override;
  platform::ULONG Release() override;
  platform::HRESULT GetCapabilities(platform::DWORD* capabilities) override;
  platform::HRESULT GetLength(platform::QWORD* length) override;
  platform::HRESULT SetLength(platform::QWORD length) override;
  platform::HRESULT GetCurrentPosition(platform::QWORD* position) override;
  platform::HRESULT SetCurrentPosition(platform::QWORD position) override;
  platform::HRESULT IsEndOfStream(platform::BOOL* end) override;
  platform::HRESULT Read(platform::BYTE* buffer, platform::ULONG length, platform::ULONG* read) override;
  platform::HRESULT BeginRead(platform::BYTE* buffer, platform::ULONG length, platform::IMFAsyncCallback* callback,
                              platform::IUnknown* state) override;
  platform::HRESULT EndRead(platform::IMFAsyncResult* result, platform::ULONG* read) override;
  platform::HRESULT Write(const platform::BYTE* buffer, platform::ULONG length, platform::ULONG* written) override;
  platform::HRESULT BeginWrite(const platform::BYTE* buffer, platform::ULONG length,
                               platform::IMFAsyncCallback* callback, platform::IUnknown* state) override;
  platform::HRESULT EndWrite(platform::IMFAsyncResult* result, platform::ULONG* written) override;
  platform::HRESULT Seek(platform::MFBYTESTREAM_SEEK_ORIGIN origin, platform::LONGLONG offset, platform::DWORD flags,
                         platform::QWORD* position) override;
  platform::HRESULT Flush() override;
  platform::HRESULT Close() override;

  // From now on a synchronous Read is refused (E_FAIL): a stream whose read
  // failed once is read only asynchronously, where its reader gives a read
  // up after its limit, since one that hangs would hang its caller and the
  // sound locks that caller holds.
  void RefuseSynchronousReads();
  // Whether an asynchronous read is out (asked for and not yet returned from
  // the stream): one that never returns keeps the stream busy for good, so
  // nothing else may touch the stream.
  bool ReadInFlight();
  // Gives the stream back without waiting: nothing touches it from then on,
  // except a read the thread is in, which is answered true. That stream is
  // then still the read's; ReleaseStream with a close hands it its close.
  bool GiveStreamBackUnlessRead();
  // Gives the stream back to its owner: nothing touches it from then on. A
  // read the thread has not taken yet is answered empty. A read the thread
  // is in keeps the stream until it returns: given `close`, the read closes
  // the stream after it (never, when it never returns) and true is answered;
  // without, it is waited for, since the owner may free the stream at once (a
  // memory stream's read always returns). Otherwise false: the caller closes
  // the stream.
  bool ReleaseStream(int (*close)(void* stream), void* stream);

  // For tests: whether the reader thread was made, and whether it has ended.
  bool ThreadStarted() const { return thread_ != nullptr || threadEnded_ != 0; }
  bool ThreadEnded() const { return threadEnded_ != 0; }

 private:
  D_SoundConvertMFByteStream() = default;
  ~D_SoundConvertMFByteStream();
  static platform::DWORD ReaderThread(void* self);
  bool StartThreadLocked();
  int64_t TellLocked();

  std::atomic<int32_t> references_{0};
  int32_t readPending_ = 0;
  platform::IMFAsyncResult* result_ = nullptr;
  platform::BYTE* readBuffer_ = nullptr;
  platform::ULONG readLength_ = 0;
  int32_t bytesRead_ = 0;
  StreamOps ops_{};
  void* handle_ = nullptr;
  // The stream was given back: it is not touched again.
  int32_t released_ = 0;
  int32_t synchronousReadsRefused_ = 0;
  int64_t length_ = 0;
  platform::IMFAttributes* attributes_ = nullptr;
  CsRecord lock_{};
  platform::HANDLE thread_ = nullptr;
  platform::DWORD threadId_ = 0;
  platform::HANDLE wake_ = nullptr;
  std::atomic<int32_t> stop_{0};
  std::atomic<int32_t> threadEnded_{0};
  // An asynchronous read asked for and not yet returned from the stream. It
  // holds a reference, so the stream outlives a read that its reader gave up.
  int32_t outstanding_ = 0;
  int32_t reading_ = 0;  // the reader thread has taken it and is in the stream
  // Set when a read returns from the stream, while ReleaseStream waits for it.
  platform::HANDLE readReturned_ = nullptr;
  // A Close that did not wait for a read in flight leaves the thread to close
  // its own handle and the wake event as it ends.
  int32_t threadClosesHandles_ = 0;
  platform::HANDLE orphanThread_ = nullptr;
  // What closes the stream after that read, and the stream it closes.
  int (*closeAfterRead_)(void* stream) = nullptr;
  void* streamToClose_ = nullptr;
};

