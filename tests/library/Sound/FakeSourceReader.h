// Pieces for tests that stand in for the platform's source reader under the
// Media Foundation sound decoder: a sample of bytes that all hold one value,
// and the reader creation put aside for one test, counting the readers made.
#pragma once

#include <atomic>
#include <vector>

#include "Windows/ApiTable.h"
#include "platform/media/MediaFoundation.h"

namespace sound_test {

// One sample of bytes that all hold one value.
class FilledSample final : public platform::ComObject<platform::IMFSample>, public platform::IMFMediaBuffer {
 public:
  FilledSample(size_t bytes, uint8_t value, platform::LONGLONG time)
      : ComObject(platform::IID_IMFSample), bytes_(bytes, value), time_(time) {}
  platform::HRESULT QueryInterface(const platform::IID& iid, void** object) override {
    return ComObject::QueryInterface(iid, object);
  }
  platform::ULONG AddRef() override { return ComObject::AddRef(); }
  platform::ULONG Release() override { return ComObject::Release(); }
  platform::HRESULT GetSampleTime(platform::LONGLONG* time) override {
    *time = time_;
    return platform::S_OK;
  }
  platform::HRESULT GetBufferCount(platform::DWORD* count) override {
    *count = 1;
    return platform::S_OK;
  }
  platform::HRESULT GetBufferByIndex(platform::DWORD, platform::IMFMediaBuffer** buffer) override {
    AddRef();
    *buffer = this;
    return platform::S_OK;
  }
  platform::HRESULT ConvertToContiguousBuffer(platform::IMFMediaBuffer** buffer) override {
    return GetBufferByIndex(0, buffer);
  }
  platform::HRESULT Lock(platform::BYTE** data, platform::DWORD*, platform::DWORD* length) override {
    *data = bytes_.data();
    *length = static_cast<platform::DWORD>(bytes_.size());
    return platform::S_OK;
  }
  platform::HRESULT Unlock() override { return platform::S_OK; }
  platform::HRESULT GetCurrentLength(platform::DWORD* length) override {
    *length = static_cast<platform::DWORD>(bytes_.size());
    return platform::S_OK;
  }

 private:
  std::vector<platform::BYTE> bytes_;
  platform::LONGLONG time_;
};

// While it lives, source readers over byte streams are made by `create` (by
// the platform when null), and counted. Readers are only made on the threads
// that open or step decoders: a test that uses this runs them on its own
// thread, or on threads it starts after this and joins before its end, so
// the entry put in the function table races with no other thread.
class SourceReaderCreation {
 public:
  using Create = platform::HRESULT (*)(platform::IMFByteStream*, platform::IMFAttributes*,
                                       platform::IMFSourceReader**);
  explicit SourceReaderCreation(Create create = nullptr) {
    EnsureApiTableLoaded();
    saved_ = gApiTable.MFCreateSourceReaderFromByteStream;
    Replacement() = create != nullptr ? create : reinterpret_cast<Create>(saved_);
    Made().store(0);
    gApiTable.MFCreateSourceReaderFromByteStream = reinterpret_cast<platform::FARPROC>(&Counted);
  }
  ~SourceReaderCreation() { gApiTable.MFCreateSourceReaderFromByteStream = saved_; }
  SourceReaderCreation(const SourceReaderCreation&) = delete;
  SourceReaderCreation& operator=(const SourceReaderCreation&) = delete;

  // Readers made since this began.
  int made() const { return Made().load(); }

 private:
  static Create& Replacement() {
    static Create create = nullptr;
    return create;
  }
  static std::atomic<int>& Made() {
    static std::atomic<int> made{0};
    return made;
  }
  static platform::HRESULT Counted(platform::IMFByteStream* stream, platform::IMFAttributes* attributes,
                                   platform::IMFSourceReader** reader) {
    ++Made();
    return Replacement()(stream, attributes, reader);
  }

  platform::FARPROC saved_ = nullptr;
};

}  // namespace sound_test
