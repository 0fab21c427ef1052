// Sound conversion through the platform's source reader (decoder kind 5):
// AAC in MP4 and WMA in ASF, written by FFmpeg's own encoders.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <cmath>
#include <cstring>
#include <vector>

#include "FileAccess.h"
#include "Sound/MediaFoundationDecode.h"
#include "Sound/SoundConvert.h"
#include "Windows/ApiTable.h"
#include "tests/fixtures/MediaFileWriter.h"
#include "tests/library/Sound/SoundConvertTestSupport.h"

namespace {

using convert_test::OpenedSound;
using namespace platform;

// Every decoder before the platform's source reader is off.
constexpr int kOnlyMediaFoundation = 0x3F;

const std::vector<uint8_t>& AacSound() {
  static const std::vector<uint8_t> bytes = [] {
    MediaFileSpec spec;
    spec.container = "ipod";
    spec.audioCodec = "aac";
    spec.sampleRate = 8000;
    spec.audioMilliseconds = 12000;
    return WriteMediaFile(spec);
  }();
  return bytes;
}

// Root mean square of 16-bit mono samples.
double Rms(const std::vector<uint8_t>& pcm, size_t from, size_t count) {
  double sum = 0;
  for (size_t i = from; i < from + count; ++i) {
    int16_t v;
    std::memcpy(&v, pcm.data() + 2 * i, 2);
    sum += static_cast<double>(v) * v;
  }
  return std::sqrt(sum / static_cast<double>(count));
}

double ToneRms(int second) { return SoundSecondLevel(second) / std::sqrt(2.0); }

TEST(MediaFoundationSound, AacInMp4DecodesToPcmOfTheWholeDuration) {
  ASSERT_FALSE(AacSound().empty());
  OpenedSound sound(AacSound(), kOnlyMediaFoundation);
  ASSERT_EQ(sound.result(), 0);
  EXPECT_EQ(sound.get()->kind, SoundConvertKind_MediaFoundation);
  const WAVEFORMATEX format = sound.Format();
  EXPECT_EQ(format.wFormatTag, 1);
  EXPECT_EQ(format.nChannels, 1);
  EXPECT_EQ(format.nSamplesPerSec, 8000u);
  EXPECT_EQ(format.wBitsPerSample, 16);
  EXPECT_EQ(format.nBlockAlign, 2);
  EXPECT_EQ(format.nAvgBytesPerSec, 16000u);
  EXPECT_EQ(sound.get()->outputBufferSize, 4096);
  // Total = average bytes per second x duration.
  const int64_t total = GetSoundConvertTotalBytes(sound.get());
  EXPECT_EQ(total, 16000 * sound.get()->decoder.mediaFoundation.duration / 10000000);
  EXPECT_NEAR(static_cast<double>(total), 192000.0, 2048.0);
  const std::vector<uint8_t> pcm = sound.ReadRest(3000);
  EXPECT_NEAR(static_cast<double>(pcm.size()), static_cast<double>(total), 2048.0);
  EXPECT_EQ(IsSoundConvertEnd(sound.get()), 1);
  // Each second carries its own loudness.
  for (int second : {1, 4, 7}) {
    EXPECT_NEAR(Rms(pcm, static_cast<size_t>(second) * 8000 + 2000, 4000), ToneRms(second), ToneRms(second) * 0.1)
        << second;
  }
}

TEST(MediaFoundationSound, WmaInAsfDecodes) {
  MediaFileSpec spec;
  spec.container = "asf";
  spec.audioCodec = "wmav2";
  spec.sampleRate = 22050;
  spec.channels = 2;
  spec.audioMilliseconds = 2000;
  const std::vector<uint8_t> wma = WriteMediaFile(spec);
  ASSERT_FALSE(wma.empty());
  OpenedSound sound(wma, kOnlyMediaFoundation);
  ASSERT_EQ(sound.result(), 0);
  const WAVEFORMATEX format = sound.Format();
  EXPECT_EQ(format.nChannels, 2);
  EXPECT_EQ(format.nSamplesPerSec, 22050u);
  EXPECT_EQ(format.nBlockAlign, 4);
  EXPECT_EQ(sound.get()->outputBufferSize, 4096);
  const int64_t total = GetSoundConvertTotalBytes(sound.get());
  EXPECT_EQ(total, 88200 * sound.get()->decoder.mediaFoundation.duration / 10000000);
  const std::vector<uint8_t> pcm = sound.ReadRest();
  EXPECT_NEAR(static_cast<double>(pcm.size()), 2.0 * 88200, 4.0 * 2048 * 4);
  EXPECT_EQ(pcm.size() % 4, 0u);
}

TEST(MediaFoundationSound, SeekToTenSecondsGivesSamplesFromTenSecondsOn) {
  OpenedSound sound(AacSound(), kOnlyMediaFoundation);
  ASSERT_EQ(sound.result(), 0);
  sound.Read(5000);
  ASSERT_EQ(SeekSoundConvert(sound.get(), 10 * 8000), 0);
  EXPECT_EQ(sound.get()->outputPosition, 160000);
  const std::vector<uint8_t> pcm = sound.ReadRest();
  // Two seconds are left: nothing from before the target came through.
  EXPECT_NEAR(static_cast<double>(pcm.size()), 32000.0, 2048.0);
  EXPECT_NEAR(Rms(pcm, 1000, 4000), ToneRms(10), ToneRms(10) * 0.1);
  EXPECT_NEAR(Rms(pcm, 9000, 4000), ToneRms(11), ToneRms(11) * 0.1);
}

TEST(MediaFoundationSound, StreamsNoPlatformDecoderReadsAreRefused) {
  const std::vector<uint8_t> junk(4000, 0x5A);
  OpenedSound sound(junk, kOnlyMediaFoundation);
  EXPECT_EQ(sound.result(), -1);
  // The disable flag ends the chain before the source reader.
  OpenedSound skipped(AacSound(), 0x7F);
  EXPECT_EQ(skipped.result(), -1);
}

// A memory stream whose reads fail (read nothing) once the countdown reaches 0.
std::atomic<int> gReadsBeforeFailure{-1};
size_t FailingRead(void* buffer, size_t size, size_t count, void* stream) {
  if (gReadsBeforeFailure.load() == 0) {
    gReadsBeforeFailure.store(-1);
    return 0;
  }
  if (gReadsBeforeFailure.load() > 0) gReadsBeforeFailure.fetch_sub(1);
  return GetMemoryOps()->Read(buffer, size, count, stream);
}

TEST(MediaFoundationSound, AReadFailureDuringPlayRebuildsTheReader) {
  const std::vector<uint8_t>& bytes = AacSound();
  StreamOps ops = *GetMemoryOps();
  ops.Read = FailingRead;
  MemoryStream* stream = NewMemoryStream(bytes.data(), bytes.size());
  SoundConvert convert;
  std::memset(&convert, 0, sizeof(convert));
  ASSERT_EQ(OpenSoundConvert(&convert, &ops, stream, kOnlyMediaFoundation, 2, 0), 0);
  std::vector<uint8_t> first(40000);
  ASSERT_EQ(ReadSoundConvert(&convert, first.data(), 40000), 40000);
  D_SoundConvertMFByteStream* before = convert.decoder.mediaFoundation.byteStream;
  gReadsBeforeFailure.store(0);
  std::vector<uint8_t> rest(300000);
  const int64_t got = ReadSoundConvert(&convert, rest.data(), 300000);
  EXPECT_NE(convert.decoder.mediaFoundation.byteStream, before);
  EXPECT_NEAR(static_cast<double>(40000 + got), 192000.0, 4096.0);
  rest.resize(static_cast<size_t>(got));
  // Second 5 (80,000 bytes in) still sounds at its own level.
  EXPECT_NEAR(Rms(rest, 40000 - 20000 + 1000, 4000), ToneRms(5), ToneRms(5) * 0.1);
  CloseSoundConvert(&convert);
  MemoryOpsClose(stream);
  gReadsBeforeFailure.store(-1);
}

// A callback that records the result it was invoked with.
class RecordingCallback final : public ComObject<IMFAsyncCallback> {
 public:
  RecordingCallback() : ComObject(IID_IMFAsyncCallback) {}
  HRESULT GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Invoke(IMFAsyncResult* result) override {
    invoked.store(result);
    return S_OK;
  }
  std::atomic<IMFAsyncResult*> invoked{nullptr};
};

class ByteStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApiTableLoaded();
    for (int i = 0; i < 256; ++i) bytes_[i] = static_cast<uint8_t>(i);
    handle_ = NewMemoryStream(bytes_, sizeof(bytes_));
    stream_ = D_SoundConvertMFByteStream::Create(GetMemoryOps(), &handle_, sizeof(bytes_));
    ASSERT_NE(stream_, nullptr);
    ASSERT_EQ(stream_->Start(), S_OK);
  }
  void TearDown() override {
    if (stream_ != nullptr) stream_->Release();
    MemoryOpsClose(handle_);
  }
  uint8_t bytes_[256];
  void* handle_ = nullptr;
  D_SoundConvertMFByteStream* stream_ = nullptr;
};

TEST_F(ByteStreamTest, AnswersItsInterfacesAndRefusesOthers) {
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(stream_->QueryInterface(IID_IMFAttributes, &object), S_OK);
  ASSERT_NE(object, nullptr);
  UINT32 count = 99;
  EXPECT_EQ(static_cast<IMFAttributes*>(object)->GetCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  static_cast<IMFAttributes*>(object)->Release();
  EXPECT_EQ(stream_->QueryInterface(IID_IMFByteStream, &object), S_OK);
  EXPECT_EQ(object, static_cast<IMFByteStream*>(stream_));
  EXPECT_EQ(stream_->Release(), 1u);
  object = reinterpret_cast<void*>(1);
  EXPECT_EQ(stream_->QueryInterface(IID_IMFSample, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(stream_->QueryInterface(IID_IMFByteStream, nullptr), E_INVALIDARG);
  DWORD capabilities = 0;
  stream_->GetCapabilities(&capabilities);
  EXPECT_EQ(capabilities, 5u);
  QWORD length = 0;
  stream_->GetLength(&length);
  EXPECT_EQ(length, 256u);
  EXPECT_EQ(stream_->SetLength(3), E_NOTIMPL);
  EXPECT_EQ(stream_->Write(nullptr, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(stream_->Flush(), E_NOTIMPL);
}

TEST_F(ByteStreamTest, ReadsSeeksAndAsynchronousReads) {
  QWORD position = 0;
  EXPECT_EQ(stream_->Seek(msoBegin, 100, 0, &position), S_OK);
  EXPECT_EQ(position, 100u);
  EXPECT_EQ(stream_->Seek(static_cast<MFBYTESTREAM_SEEK_ORIGIN>(2), 0, 0, &position), E_INVALIDARG);
  BYTE got[8] = {};
  ULONG read = 0;
  EXPECT_EQ(stream_->Read(got, 4, &read), S_OK);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(got[0], 100);
  EXPECT_EQ(got[3], 103);

  auto* callback = new RecordingCallback;
  EXPECT_EQ(stream_->BeginRead(got, 8, callback, nullptr), S_OK);
  // A second read, a synchronous read and a seek wait for the pending one.
  EXPECT_EQ(stream_->BeginRead(got, 8, callback, nullptr), E_FAIL);
  EXPECT_EQ(stream_->Read(got, 1, &read), E_FAIL);
  EXPECT_EQ(stream_->Seek(msoBegin, 0, 0, nullptr), S_OK);
  while (callback->invoked.load() == nullptr) std::this_thread::yield();
  EXPECT_EQ(stream_->EndRead(nullptr, &read), E_FAIL);
  EXPECT_EQ(stream_->EndRead(callback->invoked.load(), &read), S_OK);
  EXPECT_EQ(read, 8u);
  EXPECT_EQ(got[0], 104);
  EXPECT_EQ(got[7], 111);
  EXPECT_EQ(stream_->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 112u);
  BOOL end = TRUE;
  stream_->IsEndOfStream(&end);
  EXPECT_EQ(end, FALSE);
  stream_->SetCurrentPosition(256);
  stream_->IsEndOfStream(&end);
  EXPECT_EQ(end, TRUE);
  callback->Release();
}

TEST_F(ByteStreamTest, CloseEndsTheWaitingReaderThread) {
  EXPECT_FALSE(stream_->ThreadEnded());
  EXPECT_EQ(stream_->Close(), S_OK);
  EXPECT_TRUE(stream_->ThreadEnded());
  EXPECT_EQ(stream_->Close(), S_OK);
}

}  // namespace
