// Sound conversion through the platform's source reader (decoder kind 5):
// AAC in MP4 and WMA in ASF, written by FFmpeg's own encoders.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FileAccess.h"
#include "Sound/MediaFoundationDecode.h"
#include "Sound/Mp3Parse.h"
#include "Sound/SoundConvert.h"
#include "Windows/ApiTable.h"
#include "tests/fixtures/CompressedSoundWriters.h"
#include "tests/fixtures/MediaFileWriter.h"
#include "tests/fixtures/SoundWriters.h"
#include "tests/library/Sound/FakeSourceReader.h"
#include "tests/library/Sound/ReaderThreadGate.h"
#include "tests/library/Sound/SoundConvertTestSupport.h"
#include "tests/support/WaitFor.h"

namespace {

using convert_test::BytesOf;
using convert_test::OpenedSound;
using convert_test::Slice;
using sound_test::FilledSample;
using sound_test::SourceReaderCreation;
using sound_test::ThreadHooks;
using namespace platform;

// Every decoder before the platform's source reader is off.
constexpr int kOnlyMediaFoundation = 0x3F;

// AAC in MP4, mono at 8,000 Hz.
std::vector<uint8_t> WriteAac(int milliseconds) {
  MediaFileSpec spec;
  spec.container = "ipod";
  spec.audioCodec = "aac";
  spec.sampleRate = 8000;
  spec.audioMilliseconds = milliseconds;
  return WriteMediaFile(spec);
}

const std::vector<uint8_t>& AacSound() {
  static const std::vector<uint8_t> bytes = WriteAac(12000);
  return bytes;
}

// Long enough that the reader reads while it plays, not only as it opens.
const std::vector<uint8_t>& LongAacSound() {
  static const std::vector<uint8_t> bytes = WriteAac(100000);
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
  // The reader took the file whole as it opened: no reader thread was made.
  EXPECT_FALSE(sound.get()->decoder.mediaFoundation.byteStream->ThreadStarted());
  // Each second carries its own loudness.
  for (int second : {1, 4, 7}) {
    EXPECT_NEAR(Rms(pcm, static_cast<size_t>(second) * 8000 + 2000, 4000), ToneRms(second), ToneRms(second) * 0.1)
        << second;
  }
}

// What the platform's reader gives over the file, sample after sample, read
// as the decoder opens it: one sample, then back to the start.
std::vector<uint8_t> ReaderPcm(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> pcm;
  void* handle = NewMemoryStream(file.data(), file.size());
  D_SoundConvertMFByteStream* stream =
      D_SoundConvertMFByteStream::Create(GetMemoryOps(), handle, static_cast<int64_t>(file.size()));
  IMFSourceReader* reader = nullptr;
  IMFMediaType* type = nullptr;
  if (stream->Start() == S_OK && MFCreateSourceReaderFromByteStream(stream, nullptr, &reader) == S_OK &&
      MFCreateMediaType(&type) == S_OK) {
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr, type);
    for (int read = 0;; ++read) {
      DWORD flags = 0;
      IMFSample* sample = nullptr;
      if (reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &flags, nullptr, &sample) != S_OK ||
          sample == nullptr) {
        break;
      }
      IMFMediaBuffer* buffer = nullptr;
      BYTE* data = nullptr;
      DWORD length = 0;
      if (read > 0 && sample->ConvertToContiguousBuffer(&buffer) == S_OK &&
          buffer->Lock(&data, nullptr, &length) == S_OK) {
        pcm.insert(pcm.end(), data, data + length);
        buffer->Unlock();
      }
      if (buffer != nullptr) buffer->Release();
      sample->Release();
      if (read == 0) reader->SetCurrentPosition(GUID_NULL, MFTimePosition(0));
    }
  }
  if (type != nullptr) type->Release();
  if (reader != nullptr) reader->Release();
  stream->Release();
  MemoryOpsClose(handle);
  return pcm;
}

TEST(MediaFoundationSound, ThePcmHandedOutIsTheReadersSamplesByteForByte) {
  const std::vector<uint8_t> reference = ReaderPcm(AacSound());
  ASSERT_GT(reference.size(), 180000u);
  for (int64_t step : {1, 777, 4096, 16384}) {
    OpenedSound sound(AacSound(), kOnlyMediaFoundation);
    ASSERT_EQ(sound.result(), 0);
    EXPECT_TRUE(sound.ReadRest(step) == reference) << step;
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
  const std::vector<uint8_t>& bytes = LongAacSound();
  ASSERT_GT(bytes.size(), 300000u);
  StreamOps ops = *GetMemoryOps();
  ops.Read = FailingRead;
  MemoryStream* stream = NewMemoryStream(bytes.data(), bytes.size());
  SoundConvert convert;
  std::memset(&convert, 0, sizeof(convert));
  ASSERT_EQ(OpenSoundConvert(&convert, &ops, stream, kOnlyMediaFoundation, 2, 0), 0);
  std::vector<uint8_t> first(40000);
  ASSERT_EQ(ReadSoundConvert(&convert, first.data(), 40000), 40000);
  EXPECT_TRUE(convert.decoder.mediaFoundation.byteStream->ThreadStarted());
  std::vector<uint8_t> rest(1700000);
  int64_t got = 0;
  {
    // A new stream may take the freed one's address: the readers made tell.
    SourceReaderCreation creation;
    gReadsBeforeFailure.store(0);
    got = ReadSoundConvert(&convert, rest.data(), 1700000);
    EXPECT_EQ(creation.made(), 1);
  }
  EXPECT_NEAR(static_cast<double>(40000 + got), 1600000.0, 4096.0);
  rest.resize(static_cast<size_t>(got));
  // Seconds before and after the rebuild still sound at their own levels.
  for (int second : {5, 90, 99}) {
    EXPECT_NEAR(Rms(rest, static_cast<size_t>(second) * 8000 - 20000 + 1000, 4000), ToneRms(second),
                ToneRms(second) * 0.1)
        << second;
  }
  CloseSoundConvert(&convert);
  MemoryOpsClose(stream);
  gReadsBeforeFailure.store(-1);
}

// Memory-stream reads that, once held, wait in the stream until let go; and
// whether a held read has returned.
struct HeldReads {
  std::mutex lock;
  std::condition_variable changed;
  bool hold = false;
  int held = 0;
  bool returned = false;
};
HeldReads gHeld;

size_t HoldingRead(void* buffer, size_t size, size_t count, void* stream) {
  std::unique_lock<std::mutex> hold(gHeld.lock);
  if (!gHeld.hold) return GetMemoryOps()->Read(buffer, size, count, stream);
  ++gHeld.held;
  gHeld.changed.wait(hold, [] { return !gHeld.hold; });
  const size_t got = GetMemoryOps()->Read(buffer, size, count, stream);
  gHeld.returned = true;
  return got;
}

// A conversion whose stream goes back to a caller that may free it at once
// (a sound kept in memory, or a memory stream whose image the caller owns)
// waits for a read the stream's thread is in: closed alone, the caller then
// closing the stream, or closed with the memory stream's close, which the read
// must not be left to run after the image is gone.
TEST(MediaFoundationSound, ClosingWaitsForAReadInTheStreamItGivesBack) {
  const std::vector<uint8_t>& bytes = LongAacSound();
  StreamOps ops = *GetMemoryOps();
  ops.Read = HoldingRead;
  for (const bool withClose : {false, true}) {
    SCOPED_TRACE(withClose);
    MemoryStream* stream = NewMemoryStream(bytes.data(), bytes.size());
    auto convert = std::make_unique<SoundConvert>();
    std::memset(convert.get(), 0, sizeof(SoundConvert));
    ASSERT_EQ(OpenSoundConvert(convert.get(), &ops, stream, kOnlyMediaFoundation, 2, 0), 0);
    std::vector<uint8_t> pcm(40000);
    ASSERT_EQ(ReadSoundConvert(convert.get(), pcm.data(), 40000), 40000);
    ASSERT_TRUE(convert->decoder.mediaFoundation.byteStream->ThreadStarted());

    // A read the stream's thread took and is stuck in, then given up.
    {
      std::lock_guard<std::mutex> hold(gHeld.lock);
      gHeld.hold = true;
      gHeld.held = 0;
      gHeld.returned = false;
    }
    SetByteStreamReadTimeoutForTest(INFINITE);
    std::thread reading([&] {
      std::vector<uint8_t> rest(1700000);
      ReadSoundConvert(convert.get(), rest.data(), static_cast<int64_t>(rest.size()));
    });
    const bool taken = test_support::WaitFor([] {
      std::lock_guard<std::mutex> hold(gHeld.lock);
      return gHeld.held == 1;
    });
    SetByteStreamReadsGiveUpForTest(true);
    reading.join();
    SetByteStreamReadsGiveUpForTest(false);
    SetByteStreamReadTimeoutForTest(0);
    EXPECT_TRUE(taken);

    ASSERT_TRUE(ThreadHooks::Installed());
    std::atomic<bool> closed{false};
    bool readReturnedFirst = false;
    std::thread closer([&] {
      // Its waits go through the table, where they are noted.
      ThreadHooks::WatchWaitsOf(platform::GetCurrentThreadId());
      if (withClose) {
        CloseSoundConvertAndStream(convert.get(), MemoryOpsClose, stream);
      } else {
        CloseSoundConvert(convert.get());
      }
      std::lock_guard<std::mutex> hold(gHeld.lock);
      readReturnedFirst = gHeld.returned;
      closed = true;
    });
    EXPECT_TRUE(test_support::WaitFor([&] { return closed.load() || ThreadHooks::WatchedThreadWaited(); }));
    {
      std::lock_guard<std::mutex> hold(gHeld.lock);
      gHeld.hold = false;
    }
    gHeld.changed.notify_all();
    closer.join();
    ThreadHooks::WatchWaitsOf(0);
    EXPECT_TRUE(readReturnedFirst);
    if (!withClose) MemoryOpsClose(stream);
  }
}

// IMA ADPCM, stereo 22,050 Hz: 2,041 frames to a block of 2,048 bytes. The
// demuxer hands out several blocks in one packet, and the decoder gives a
// time only to the first block of each.
constexpr int kAdpcmBlockFrames = 2041;
constexpr size_t kAdpcmBlockBytes = 2048;

std::vector<uint8_t> AdpcmWave(int blocks) {
  SndfileWaveSpec spec;
  spec.imaAdpcm = true;
  spec.channels = 2;
  spec.rate = 22050;
  spec.pcm = SoundTestSignal(2, blocks * kAdpcmBlockFrames, 22050, 5);
  std::vector<uint8_t> wave = WriteWaveWithSndfile(spec);
  EXPECT_EQ(wave[32] | wave[33] << 8, static_cast<int>(kAdpcmBlockBytes));
  return wave;
}

// Decoders of IMA ADPCM round a step differently by a few levels: 16-bit
// sounds that agree in length and in every sample within `tolerance`.
void ExpectSamePcm(const std::vector<uint8_t>& got, const std::vector<uint8_t>& reference, int tolerance = 64) {
  ASSERT_EQ(got.size(), reference.size());
  int worst = 0;
  for (size_t i = 0; i + 1 < got.size(); i += 2) {
    int16_t a;
    int16_t b;
    std::memcpy(&a, got.data() + i, 2);
    std::memcpy(&b, reference.data() + i, 2);
    worst = std::max(worst, std::abs(a - b));
  }
  EXPECT_LE(worst, tolerance);
}

TEST(MediaFoundationSound, AdpcmBlocksWithoutTimesOfTheirOwnAllComeOutInPlace) {
  const std::vector<uint8_t> wave = AdpcmWave(12);
  ASSERT_FALSE(wave.empty());
  const std::vector<uint8_t> reference = Slice(BytesOf(ReadWaveWithSndfile(wave)), 0, 12u * kAdpcmBlockFrames * 4);
  ASSERT_EQ(reference.size(), 12u * kAdpcmBlockFrames * 4);
  OpenedSound sound(wave, kOnlyMediaFoundation);
  ASSERT_EQ(sound.result(), 0);
  ExpectSamePcm(sound.DecodeWhole(), reference);
  // A seek into a block that came without a time lands on its sample.
  const int64_t target = 5 * kAdpcmBlockFrames + 300;
  ASSERT_EQ(SeekSoundConvert(sound.get(), target), 0);
  ExpectSamePcm(sound.Read(8000), Slice(reference, static_cast<size_t>(target) * 4, 8000));
}

TEST(MediaFoundationSound, AShortLastAdpcmBlockEndsTheSoundAfterTheWholeBlocks) {
  const std::vector<uint8_t> wave = AdpcmWave(5);
  const std::vector<uint8_t> reference = BytesOf(ReadWaveWithSndfile(wave));
  // Fewer bytes than a block's header (4 per channel): the decoder refuses them.
  for (size_t tail : {2u, 7u}) {
    SCOPED_TRACE(tail);
    OpenedSound sound(TrimWaveData(wave, 4 * kAdpcmBlockBytes + tail), kOnlyMediaFoundation);
    ASSERT_EQ(sound.result(), 0);
    ExpectSamePcm(sound.DecodeWhole(), Slice(reference, 0, 4 * kAdpcmBlockFrames * 4));
    EXPECT_EQ(IsSoundConvertEnd(sound.get()), 1);
  }
}

// A memory stream that reads nothing at or after a position, as a file cut
// short under its reader.
std::atomic<int64_t> gFailFrom{-1};
size_t FailFromRead(void* buffer, size_t size, size_t count, void* stream) {
  const int64_t from = gFailFrom.load();
  const int64_t at = GetMemoryOps()->Tell(stream);
  if (from >= 0 && at >= from) return 0;
  if (from >= 0 && size == 1) count = std::min<size_t>(count, static_cast<size_t>(from - at));
  return GetMemoryOps()->Read(buffer, size, count, stream);
}

TEST(MediaFoundationSound, AnAdpcmWaveCutUnderItsReaderGivesTheSoundUpToTheCutInPlace) {
  const std::vector<uint8_t> wave = AdpcmWave(200);
  const std::vector<uint8_t> reference = BytesOf(ReadWaveWithSndfile(wave));
  StreamOps ops = *GetMemoryOps();
  ops.Read = FailFromRead;
  // Cuts at several places, most of them inside a packet of blocks: the
  // packet cut short is not played.
  for (int eighth = 1; eighth < 8; ++eighth) {
    SCOPED_TRACE(eighth);
    OpenedSound sound(wave, kOnlyMediaFoundation, 2, 0, &ops);
    ASSERT_EQ(sound.result(), 0);
    gFailFrom.store(static_cast<int64_t>(wave.size() * eighth / 8 + eighth * 777));
    // Every rebuilt reader fails at the same byte: the sound ends there.
    const std::vector<uint8_t> got = sound.DecodeWhole();
    gFailFrom.store(-1);
    EXPECT_GT(got.size(), reference.size() / 8 * eighth * 9 / 10);
    EXPECT_LT(got.size(), reference.size());
    ExpectSamePcm(got, Slice(reference, 0, got.size()));
    EXPECT_EQ(IsSoundConvertEnd(sound.get()), 1);
  }
}

// A read that fails once while an ADPCM wave plays: the reader rebuilt in its
// place seeks before it plays, and still times its blocks from the first.
TEST(MediaFoundationSound, AnAdpcmWaveReadFailingOnceGoesOnInPlace) {
  const std::vector<uint8_t> wave = AdpcmWave(200);
  const std::vector<uint8_t> reference = BytesOf(ReadWaveWithSndfile(wave));
  StreamOps ops = *GetMemoryOps();
  ops.Read = FailingRead;
  OpenedSound sound(wave, kOnlyMediaFoundation, 2, 0, &ops);
  ASSERT_EQ(sound.result(), 0);
  std::vector<uint8_t> got = sound.Read(40000);
  SourceReaderCreation creation;
  gReadsBeforeFailure.store(0);
  const std::vector<uint8_t> rest = sound.ReadRest(65536);
  gReadsBeforeFailure.store(-1);
  EXPECT_EQ(creation.made(), 1);
  got.insert(got.end(), rest.begin(), rest.end());
  ExpectSamePcm(got, Slice(reference, 0, 200u * kAdpcmBlockFrames * 4));
}

// A reader of 8,000 Hz mono PCM that starts from the beginning whatever
// position it is given, hands out three samples of 800 frames and then fails
// every read: a stream that breaks at the same place every time.
class BreakingReader final : public ComObject<IMFSourceReader> {
 public:
  BreakingReader() : ComObject(IID_IMFSourceReader) {}
  HRESULT GetStreamSelection(DWORD, BOOL*) override { return E_NOTIMPL; }
  HRESULT SetStreamSelection(DWORD, BOOL) override { return S_OK; }
  HRESULT GetCurrentMediaType(DWORD, IMFMediaType** type) override {
    MFCreateMediaType(type);
    (*type)->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    (*type)->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    (*type)->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, 1);
    (*type)->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, 8000);
    (*type)->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    return S_OK;
  }
  HRESULT SetCurrentMediaType(DWORD, DWORD*, IMFMediaType*) override { return S_OK; }
  HRESULT SetCurrentPosition(const GUID&, const PROPVARIANT&) override {
    next_ = 0;
    return S_OK;
  }
  HRESULT ReadSample(DWORD, DWORD, DWORD*, DWORD* flags, LONGLONG* time, IMFSample** sample) override {
    *flags = 0;
    *sample = nullptr;
    if (next_ >= 3) return E_FAIL;
    *time = next_ * 1000000;
    *sample = new FilledSample(1600, static_cast<uint8_t>(next_ + 1), *time);
    ++next_;
    return S_OK;
  }
  HRESULT GetPresentationAttribute(DWORD, const GUID&, PROPVARIANT* value) override {
    std::memset(value, 0, sizeof(*value));
    value->vt = VT_UI8;
    value->uhVal = 10000000;
    return S_OK;
  }
 private:
  int next_ = 0;
};

HRESULT CreateBreakingReader(IMFByteStream*, IMFAttributes*, IMFSourceReader** reader) {
  *reader = new BreakingReader;
  return S_OK;
}

TEST(MediaFoundationSound, AReaderThatBreaksAtTheSamePlaceAfterEveryRebuildEndsTheSound) {
  SourceReaderCreation creation(&CreateBreakingReader);
  {
    OpenedSound sound(std::vector<uint8_t>(4000, 0x11), kOnlyMediaFoundation);
    ASSERT_EQ(sound.result(), 0);
    // Each rebuilt reader repeats what was handed out already, then breaks again.
    const std::vector<uint8_t> pcm = sound.ReadRest(4096);
    EXPECT_EQ(pcm.size(), 4800u);
    EXPECT_EQ(pcm[4799], 3);
    EXPECT_EQ(IsSoundConvertEnd(sound.get()), 1);
    EXPECT_EQ(creation.made(), 1 + 3);
  }
}

TEST(MediaFoundationSound, TheWholeSoundIsWholeFrames) {
  // Plain PCM, whose length the reader knows to the microsecond.
  struct Row {
    int channels;
    int rate;
    int frames;
  } rows[] = {{2, 44100, 100}, {1, 22050, 77}, {2, 48000, 1}, {1, 8000, 12345}, {2, 11025, 333}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.frames);
    WaveFileSpec spec;
    spec.fmt.channels = static_cast<uint16_t>(row.channels);
    spec.fmt.samplesPerSec = static_cast<uint32_t>(row.rate);
    spec.data = BytesOf(SoundTestSignal(row.channels, row.frames, row.rate, 3));
    OpenedSound sound(WriteWaveFile(spec), kOnlyMediaFoundation);
    ASSERT_EQ(sound.result(), 0);
    EXPECT_EQ(GetSoundConvertTotalBytes(sound.get()), static_cast<int64_t>(spec.data.size()));
    EXPECT_EQ(sound.DecodeWhole(), spec.data);
  }
}

// Frames of an MP3 stream without tags.
int CountMp3Frames(const std::vector<uint8_t>& mp3) {
  int frames = 0;
  for (size_t at = 0; at + 4 <= mp3.size(); ++frames) {
    Mp3FrameHeader header;
    if (ParseMp3FrameHeader(mp3.data() + at, &header) != 0 || header.frameLength <= 0) return -1;
    at += static_cast<size_t>(header.frameLength);
  }
  return frames;
}

std::vector<uint8_t> SineMp3(int channels, int rate, int frames, double hz) {
  Mp3EncodeSpec spec;
  spec.channels = channels;
  spec.rate = rate;
  spec.infoFrame = false;
  for (int i = 0; i < frames; ++i) {
    const auto value = static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * i / rate));
    for (int c = 0; c < channels; ++c) spec.samples.push_back(value);
  }
  return EncodeMp3File(spec);
}

TEST(MediaFoundationSound, AWholeDecodeTakesWhatTheDurationEstimateMisses) {
  // The reader estimates an MP3's duration from its bit rate: a few frames short here.
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const std::vector<uint8_t> mp3 = SineMp3(channels, 44100, 1000, 440);
    OpenedSound blockwise(mp3, kOnlyMediaFoundation);
    ASSERT_EQ(blockwise.result(), 0);
    const std::vector<uint8_t> everything = blockwise.ReadRest(4096);
    OpenedSound whole(mp3, kOnlyMediaFoundation);
    ASSERT_EQ(whole.result(), 0);
    const int64_t total = GetSoundConvertTotalBytes(whole.get());
    EXPECT_EQ(total % (2 * channels), 0);
    ASSERT_LT(total, static_cast<int64_t>(everything.size()));
    EXPECT_EQ(whole.DecodeWhole(), everything);
  }
}

// Sign changes of the first channel over `frames` frames from `from`.
int ZeroCrossings(const std::vector<uint8_t>& pcm, int channels, size_t from, size_t frames) {
  int crossings = 0;
  int16_t previous = 0;
  for (size_t i = from; i < from + frames; ++i) {
    int16_t v;
    std::memcpy(&v, pcm.data() + i * channels * 2, 2);
    if (i > from && (v < 0) != (previous < 0)) ++crossings;
    previous = v;
  }
  return crossings;
}

TEST(MediaFoundationSound, FormatChangesInsideTheStreamAreConvertedToTheFirstFormat) {
  struct Row {
    int firstChannels, firstRate, secondChannels, secondRate;
  } rows[] = {{1, 44100, 2, 44100}, {2, 44100, 1, 44100}, {2, 44100, 2, 48000}, {1, 48000, 2, 32000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.secondChannels << " " << row.secondRate);
    const std::vector<uint8_t> first = SineMp3(row.firstChannels, row.firstRate, row.firstRate, 440);
    const std::vector<uint8_t> second = SineMp3(row.secondChannels, row.secondRate, row.secondRate, 1000);
    const int firstFrames = CountMp3Frames(first);
    const int secondFrames = CountMp3Frames(second);
    ASSERT_GT(firstFrames, 0);
    ASSERT_GT(secondFrames, 0);
    OpenedSound sound(JoinBytes(first, second), kOnlyMediaFoundation);
    ASSERT_EQ(sound.result(), 0);
    const WAVEFORMATEX format = sound.Format();
    EXPECT_EQ(format.nChannels, row.firstChannels);
    EXPECT_EQ(format.nSamplesPerSec, static_cast<DWORD>(row.firstRate));
    const std::vector<uint8_t> pcm = sound.DecodeWhole();
    const double expected =
        firstFrames * 1152.0 + secondFrames * 1152.0 * row.firstRate / row.secondRate;
    const size_t frames = pcm.size() / format.nBlockAlign;
    EXPECT_NEAR(static_cast<double>(frames), expected, 32.0);
    // Each part at its own pitch: 880 and 2,000 crossings a second.
    const auto rate = static_cast<size_t>(row.firstRate);
    EXPECT_NEAR(ZeroCrossings(pcm, format.nChannels, rate / 4, rate / 2), 440, 4);
    EXPECT_NEAR(ZeroCrossings(pcm, format.nChannels, frames - rate * 3 / 4, rate / 2), 1000, 4);
  }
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
    stream_ = D_SoundConvertMFByteStream::Create(GetMemoryOps(), handle_, sizeof(bytes_));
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
  // A second read, a synchronous read and a seek wait for the pending one,
  // and its position is not asked while the read may move it.
  EXPECT_EQ(stream_->BeginRead(got, 8, callback, nullptr), E_FAIL);
  EXPECT_EQ(stream_->Read(got, 1, &read), E_FAIL);
  EXPECT_EQ(stream_->Seek(msoBegin, 0, 0, &position), E_FAIL);
  EXPECT_EQ(stream_->GetCurrentPosition(&position), E_FAIL);
  BOOL atEnd = FALSE;
  EXPECT_EQ(stream_->IsEndOfStream(&atEnd), E_FAIL);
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

TEST_F(ByteStreamTest, TheFirstAsynchronousReadMakesTheReaderThreadAndCloseEndsIt) {
  BYTE got[4] = {};
  ULONG read = 0;
  EXPECT_EQ(stream_->Read(got, 4, &read), S_OK);
  EXPECT_FALSE(stream_->ThreadStarted());
  auto* callback = new RecordingCallback;
  ASSERT_EQ(stream_->BeginRead(got, 4, callback, nullptr), S_OK);
  while (callback->invoked.load() == nullptr) std::this_thread::yield();
  EXPECT_EQ(stream_->EndRead(callback->invoked.load(), &read), S_OK);
  EXPECT_EQ(got[0], 4);
  EXPECT_TRUE(stream_->ThreadStarted());
  // The thread now waits for the next read.
  EXPECT_FALSE(stream_->ThreadEnded());
  EXPECT_EQ(stream_->Close(), S_OK);
  EXPECT_TRUE(stream_->ThreadEnded());
  EXPECT_EQ(stream_->Close(), S_OK);
  // A closed stream serves no more reads.
  EXPECT_EQ(stream_->BeginRead(got, 4, callback, nullptr), E_FAIL);
  callback->Release();
}

TEST_F(ByteStreamTest, CloseWithoutAnAsynchronousReadHasNoThreadToEnd) {
  EXPECT_EQ(stream_->Close(), S_OK);
  EXPECT_FALSE(stream_->ThreadStarted());
  auto* callback = new RecordingCallback;
  BYTE got[4] = {};
  EXPECT_EQ(stream_->BeginRead(got, 4, callback, nullptr), E_FAIL);
  EXPECT_FALSE(stream_->ThreadStarted());
  callback->Release();
}

}  // namespace
