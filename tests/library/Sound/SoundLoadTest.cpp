// Loading sounds: from memory, loose files and archive members, the buffer
// counts, what goes to the stream sounds, duplicates, asynchronous loads, the
// loop text files and the file helpers.
#include "Sound/SoundLoad.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Archive.h"
#include "AsyncLoad.h"
#include "CharCode.h"
#include "FileAccess.h"
#include "Sound/PlatformSoundDecoders.h"
#include "Windows/System.h"
#include "fuzz/OggRepair.h"
#include "platform/Paths.h"
#include "tests/fixtures/ArchiveWriter.h"
#include "tests/fixtures/CompressedSoundWriters.h"
#include "tests/fixtures/MediaFileWriter.h"
#include "tests/fixtures/Mp3Reference.h"
#include "tests/library/Sound/FakeSourceReader.h"
#include "tests/library/Sound/HeapGrowthWatch.h"
#include "tests/library/Sound/SoundSystemTestSupport.h"
#include "tests/library/Sound/SoundTestSupport.h"
#include "tests/support/AsyncPool.h"
#include "tests/support/ScratchFolder.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace sound_system_test;
namespace fs = std::filesystem;

// The platform's form of a path.
std::u16string PlatformPath(const fs::path& path) {
  std::u16string wide = platform::Utf8ToUtf16(path.string());
  std::replace(wide.begin(), wide.end(), u'/', u'\\');
  return wide;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// An 8-bit mono WAVE of the given length at 4,000 Hz, small enough for a three-minute sound.
Bytes LongWave8(int frames) {
  WaveFileSpec spec;
  spec.fmt.channels = 1;
  spec.fmt.samplesPerSec = 4000;
  spec.fmt.bitsPerSample = 8;
  spec.data.assign(static_cast<size_t>(frames), 0x80);
  return WriteWaveFile(spec);
}

Bytes Vorbis(int frames, std::vector<std::string> comments = {}) {
  VorbisFileSpec spec;
  spec.channels = 2;
  spec.samples = SoundTestSignal(2, frames, 44100, 7);
  spec.comments = std::move(comments);
  return EncodeVorbisFile(spec);
}

// The 16-bit samples a buffer holds.
std::vector<int> BufferSamples(const PlayBuffer& buffer) {
  const auto* data = static_cast<const int16_t*>(buffer.block->data);
  return std::vector<int>(data, data + buffer.block->size / 2);
}

int LoadFile(const std::u16string& path, int bufferCount) {
  LoadSoundParams params;
  FillLoadSoundParams(&params);
  return LoadSoundHandleFromFile(&params, path.c_str(), bufferCount, -1, 0, 0);
}

class SoundLoad : public SoundSystemTest {
 protected:
  void TearDown() override {
    // The archives opened hold tracked blocks of their own.
    CloseUnreferencedArchives(1);
    InstallFileAccessTableWide(nullptr);
    SetArchiveExtensionWide(nullptr);
    SoundSystemTest::TearDown();
  }

  // A stream of one source with that source's storage and loop positions.
  static void ExpectStream(int sound, int storageType, int64_t loopPoint, int64_t loopStart) {
    const SoundHandle* record = Record(sound);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->isStream, 1);
    EXPECT_EQ(record->fileCount, 1);
    EXPECT_EQ(record->pcm, nullptr) << "no PCM of its own";
    EXPECT_EQ(record->files[0].storageType, storageType);
    EXPECT_EQ(record->fromFile, storageType == SoundStorageFile ? 1 : 0);
    EXPECT_EQ(record->files[0].loopPoint, static_cast<uint64_t>(loopPoint));
    EXPECT_EQ(record->files[0].loopStart, loopStart);
    EXPECT_EQ(record->files[0].repeatCount, loopStart == -1 ? 0 : -1);
  }

  ScratchFolder folder_{"sound_load"};
};

// ---- Memory, files and archives --------------------------------------------

TEST_F(SoundLoad, AWaveImageIsDecodedIntoEveryBuffer) {
  const std::vector<int32_t> samples = Ramp(200, -100);
  for (int count : {1, 3, 10}) {
    SCOPED_TRACE(count);
    const int sound = Load(Wave16(samples), count);
    ASSERT_NE(sound, -1);
    const SoundHandle* record = Record(sound);
    EXPECT_EQ(record->isStream, 0);
    EXPECT_EQ(record->bufferCount, count);
    EXPECT_EQ(record->pcmBytes, 400u);
    EXPECT_EQ(*record->pcmReferenceCount, 1);
    EXPECT_EQ(record->frequency, 44100);
    EXPECT_EQ(record->format.nSamplesPerSec, 44100u);
    EXPECT_EQ(GetSoundHandleTotalSamples(sound, 0), 200);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(BufferSamples(record->buffers[i]), std::vector<int>(samples.begin(), samples.end()));
    }
    EXPECT_EQ(record->buffers[count == 10 ? 9 : count].valid, count == 10 ? 1 : 0);
  }
}

TEST_F(SoundLoad, AVorbisImageLoadsWhole) {
  const Bytes image = Vorbis(4410);
  const int sound = Load(image, 2);
  ASSERT_NE(sound, -1);
  const SoundHandle* record = Record(sound);
  EXPECT_EQ(record->isStream, 0);
  EXPECT_EQ(record->format.nChannels, 2);
  EXPECT_EQ(record->format.wBitsPerSample, 16);
  EXPECT_EQ(GetSoundHandleTotalSamples(sound, 0), 4410);
  EXPECT_EQ(GetSoundHandleTotalTime(sound), 100);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  const std::vector<int> mixed = Mix(100);
  EXPECT_NE(std::count(mixed.begin(), mixed.end(), 0), 100) << "it sounds";
}

TEST_F(SoundLoad, BufferCountsOutsideOneToTenFailAMemoryLoad) {
  const Bytes image = Wave16(Ramp(50));
  EXPECT_EQ(Load(image, 11), -1);
  EXPECT_EQ(Load(image, 0), -1);
  EXPECT_EQ(HandleTypeTable[HandleTypeSound].count, 0) << "a failed load leaves no handle";
}

TEST_F(SoundLoad, AFileLoadCapsTheBuffersAtTen) {
  const fs::path path = folder_.Write("se.wav", Wave16(Ramp(50)));
  const int sound = LoadFile(PlatformPath(path), 11);
  ASSERT_NE(sound, -1);
  EXPECT_EQ(Record(sound)->bufferCount, 10);
}

TEST_F(SoundLoad, ArchiveMembersLoadLikeLooseFiles) {
  InstallFileAccessTableWide(nullptr);
  SetArchiveExtensionWide(u"yorv");
  ArchiveWriter writer;
  const Bytes wave = Wave16(Ramp(80, 7));
  writer.AddFile("Sound/se.wav", EncodedBytes(wave.begin(), wave.end()), ArchiveCoding::Lz);
  writer.AddFile("Sound/bgm.ogg", EncodedBytes(Vorbis(2205)));
  folder_.Write("Data.yorv", writer.Build());
  const int se = LoadFile(PlatformPath(folder_.Path() / "Data/Sound/se.wav"), 3);
  ASSERT_NE(se, -1);
  EXPECT_EQ(Record(se)->bufferCount, 3);
  const std::vector<int32_t> ramp = Ramp(80, 7);
  EXPECT_EQ(BufferSamples(Record(se)->buffers[2]), std::vector<int>(ramp.begin(), ramp.end()));
  const int bgm = LoadFile(PlatformPath(folder_.Path() / "Data/Sound/bgm.ogg"), 1);
  ASSERT_NE(bgm, -1);
  EXPECT_EQ(GetSoundHandleTotalSamples(bgm, 0), 2205);
}

// An MP3 whose rate rises after its first frames is not the frame walk's:
// it goes whole to the next decoder, which keeps the lead.
TEST_F(SoundLoad, AnMp3WhoseRateRisesGoesWholeToTheNextDecoder) {
  const bool started = StartPlatformSoundDecoders() == 0;
  Mp3EncodeSpec lead;
  lead.rate = 22050;
  lead.bitrateKbps = 64;
  lead.infoFrame = false;
  lead.samples = SoundTestSignal(2, 3 * 576, 22050, 3);
  Mp3EncodeSpec main;
  main.samples = SoundTestSignal(2, 6000, 44100, 4);
  const Bytes leadFrames = EncodeMp3File(lead);
  const Bytes frames = EncodeMp3File(main);
  const Bytes image = JoinBytes(leadFrames, frames);

  // With only the platform's frame walk and its codec left, nothing takes it.
  gSoundSystem.loadSettings.decoderDisableFlags = SoundConvertSkipDirectShowMp3 | SoundConvertSkipMediaFoundation;
  EXPECT_EQ(Load(image), -1);
  EXPECT_TRUE(Logged("音声ファイルのＰＣＭへの変換に失敗しました\n"));

  gSoundSystem.loadSettings.decoderDisableFlags = SoundConvertSkipDirectShowMp3;
  const int sound = Load(image);
  ASSERT_NE(sound, -1);
  // The platform's source reader plays it all at the first frame's rate:
  // the lead, then the rest at half its sample count.
  const SoundHandle* record = Record(sound);
  EXPECT_EQ(record->format.nSamplesPerSec, 22050u);
  EXPECT_EQ(record->format.nChannels, 2);
  const auto leadSamples =
      static_cast<int64_t>(DecodeMp3Reference(leadFrames.data(), leadFrames.size(), 22050, 2).size() / 4);
  const auto mainSamples = static_cast<int64_t>(DecodeMp3Reference(frames.data(), frames.size(), 44100, 2).size() / 4);
  EXPECT_NEAR(GetSoundHandleTotalSamples(sound, 0), leadSamples + mainSamples / 2, 576);
  if (started) EndPlatformSoundDecoders();
}

TEST_F(SoundLoad, DamagedAndMissingSoundsFailWithTheirMessages) {
  const Bytes junk = Text("not a sound at all");
  EXPECT_EQ(Load(junk), -1);
  EXPECT_TRUE(Logged("音声ファイルのＰＣＭへの変換に失敗しました\n"));
  ClearLoggedTexts();
  const std::u16string missing = PlatformPath(folder_.Path() / "missing.wav");
  EXPECT_EQ(LoadFile(missing, 1), -1);
  const std::string path = fs::path(folder_.Path() / "missing.wav").string();
  std::string platformForm = path;
  std::replace(platformForm.begin(), platformForm.end(), '/', '\\');
  EXPECT_THAT(LoggedTexts(), ElementsAre("File Open Error : " + platformForm + "\n",
                                         "Sound File Load Error : " + platformForm + "\n"));
  EXPECT_EQ(HandleTypeTable[HandleTypeSound].count, 0);
}

TEST_F(SoundLoad, APathThatDoesNotFitIsRefused) {
  const std::u16string path = PlatformPath(folder_.Path()) + u"\\" + std::u16string(1100, u'a') + u".wav";
  EXPECT_EQ(LoadFile(path, 1), -1);
  EXPECT_EQ(HandleTypeTable[HandleTypeSound].count, 0);
}

// ---- What goes to the stream sounds ------------------------------------------

TEST_F(SoundLoad, SoundsWithALoopAreaAreStreamedFromMemory) {
  const Bytes smpl = Wave16(Ramp(6000), 1, 44100, {WaveChunk{"smpl", WaveSmplBody(1000, 5000)}});
  const Bytes vorbis = Vorbis(4410, {"LOOPSTART=441", "LOOPLENGTH=882"});
  for (const Bytes* image : {&smpl, &vorbis}) {
    const int sound = Load(*image, 3);
    ASSERT_NE(sound, -1);
    EXPECT_EQ(Record(sound)->bufferCount, 1) << "one ring, whatever the buffer count";
    if (image == &smpl) {
      ExpectStream(sound, SoundStorageCompressed, 1000, 5000);
    } else {
      ExpectStream(sound, SoundStorageCompressed, 441, 1323);
    }
  }
  // Unless loop information is to be ignored.
  SetSoundLoopInfoIgnoreFlag(1);
  const int plain = Load(smpl, 1);
  ASSERT_NE(plain, -1);
  EXPECT_EQ(Record(plain)->isStream, 0);
  EXPECT_EQ(Record(plain)->bufferCount, 1);
}

TEST_F(SoundLoad, SoundsOf181SecondsAreStreamedAndShorterOnesDecoded) {
  const int shorter = Load(LongWave8(180 * 4000 + 3999));  // 180.99 s
  ASSERT_NE(shorter, -1);
  EXPECT_EQ(Record(shorter)->isStream, 0);
  EXPECT_EQ(Record(shorter)->bufferCount, 1);
  const int sound = Load(LongWave8(181 * 4000));
  ASSERT_NE(sound, -1);
  ExpectStream(sound, SoundStorageCompressed, 0, -1);
  EXPECT_EQ(GetSoundHandleTotalSamples(sound, 0), 181 * 4000);
}

// A WAVE image of silence.
Bytes SilentWave(int seconds, int channels, int rate, int bits) {
  WaveFileSpec spec;
  spec.fmt.channels = static_cast<uint16_t>(channels);
  spec.fmt.samplesPerSec = static_cast<uint32_t>(rate);
  spec.fmt.bitsPerSample = static_cast<uint16_t>(bits);
  spec.data.assign(static_cast<size_t>(seconds) * rate * channels * (bits / 8), 0);
  return WriteWaveFile(spec);
}

// Real sounds shorter than 181 seconds stay whole, however many bytes their
// PCM takes, so that sound effects can be duplicated; at 181 seconds they
// still go to the streams.
TEST_F(SoundLoad, LargeSoundsShorterThan181SecondsStayWholeAndDuplicate) {
  struct Row {
    int seconds;
    int channels;
    int rate;
    int bits;
    bool streamed;
  } rows[] = {
      {95, 2, 96000, 16, false},   // 36.5 MB
      {130, 2, 48000, 24, false},  // 37.4 MB
      {100, 6, 44100, 16, false},  // 52.9 MB
      {181, 2, 48000, 24, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.seconds << " s, " << row.channels << " channels, " << row.rate << " Hz, "
                                    << row.bits << " bits");
    const int64_t pcmBytes = int64_t{row.seconds} * row.rate * row.channels * (row.bits / 8);
    const int sound = Load(SilentWave(row.seconds, row.channels, row.rate, row.bits));
    ASSERT_NE(sound, -1);
    if (row.streamed) {
      ExpectStream(sound, SoundStorageCompressed, 0, -1);
      EXPECT_EQ(DuplicateSoundHandle(sound, 1), -1);
    } else {
      EXPECT_EQ(Record(sound)->isStream, 0);
      EXPECT_EQ(Record(sound)->pcmBytes, static_cast<uint32_t>(pcmBytes));
      EXPECT_NE(DuplicateSoundHandle(sound, 1), -1);
    }
    DeleteAllSoundHandles();
  }
}

// A FLAC file of a tone whose STREAMINFO declares `declaredFrames` frames,
// whatever it holds.
Bytes FlacDeclaring(int channels, int rate, int milliseconds, uint64_t declaredFrames) {
  MediaFileSpec spec;
  spec.container = "flac";
  spec.audioCodec = "flac";
  spec.channels = channels;
  spec.sampleRate = rate;
  spec.audioMilliseconds = milliseconds;
  Bytes flac = WriteMediaFile(spec);
  // "fLaC", STREAMINFO's block header, then its body, whose bytes 13 to 17
  // end in the 36-bit frame count.
  if (flac.size() < 42 || std::memcmp(flac.data(), "fLaC", 4) != 0 || (flac[4] & 0x7F) != 0) return {};
  flac[21] = static_cast<uint8_t>((flac[21] & 0xF0) | ((declaredFrames >> 32) & 0x0F));
  for (int i = 0; i < 4; ++i) flac[22 + i] = static_cast<uint8_t>(declaredFrames >> (24 - 8 * i));
  return flac;
}

// What the platform's source readers of one load were asked: the most
// tracked memory seen at any of their reads, and the PCM bytes each handed
// out, in the order they were made.
struct ReaderWatch {
  size_t mostTracked = 0;
  std::vector<int64_t> delivered;
};
ReaderWatch gReaderWatch;

// The platform's reader, watched.
class WatchedReader final : public platform::ComObject<platform::IMFSourceReader> {
 public:
  explicit WatchedReader(platform::IMFSourceReader* reader)
      : ComObject(platform::IID_IMFSourceReader), reader_(reader), index_(gReaderWatch.delivered.size()) {
    gReaderWatch.delivered.push_back(0);
  }
  ~WatchedReader() override { reader_->Release(); }
  platform::HRESULT GetStreamSelection(platform::DWORD stream, platform::BOOL* selected) override {
    return reader_->GetStreamSelection(stream, selected);
  }
  platform::HRESULT SetStreamSelection(platform::DWORD stream, platform::BOOL selected) override {
    return reader_->SetStreamSelection(stream, selected);
  }
  platform::HRESULT GetCurrentMediaType(platform::DWORD stream, platform::IMFMediaType** type) override {
    return reader_->GetCurrentMediaType(stream, type);
  }
  platform::HRESULT SetCurrentMediaType(platform::DWORD stream, platform::DWORD* reserved,
                                        platform::IMFMediaType* type) override {
    return reader_->SetCurrentMediaType(stream, reserved, type);
  }
  platform::HRESULT SetCurrentPosition(const platform::GUID& format, const platform::PROPVARIANT& position) override {
    return reader_->SetCurrentPosition(format, position);
  }
  platform::HRESULT ReadSample(platform::DWORD stream, platform::DWORD control, platform::DWORD* actual,
                               platform::DWORD* flags, platform::LONGLONG* time,
                               platform::IMFSample** sample) override {
    gReaderWatch.mostTracked = std::max(gReaderWatch.mostTracked, GetTrackedAllocBytes());
    const platform::HRESULT read = reader_->ReadSample(stream, control, actual, flags, time, sample);
    platform::IMFMediaBuffer* buffer = nullptr;
    platform::DWORD length = 0;
    if (read == platform::S_OK && *sample != nullptr && (*sample)->GetBufferByIndex(0, &buffer) == platform::S_OK) {
      buffer->GetCurrentLength(&length);
      buffer->Release();
    }
    gReaderWatch.delivered[index_] += length;
    return read;
  }
  platform::HRESULT GetPresentationAttribute(platform::DWORD stream, const platform::GUID& key,
                                             platform::PROPVARIANT* value) override {
    return reader_->GetPresentationAttribute(stream, key, value);
  }

 private:
  platform::IMFSourceReader* reader_;
  size_t index_;
};

platform::HRESULT CreateWatchedReader(platform::IMFByteStream* stream, platform::IMFAttributes* attributes,
                                      platform::IMFSourceReader** reader) {
  platform::IMFSourceReader* made = nullptr;
  const platform::HRESULT created = platform::MFCreateSourceReaderFromByteStream(stream, attributes, &made);
  *reader = created == platform::S_OK ? new WatchedReader(made) : nullptr;
  return created;
}

// A small sound effect declaring an hour of 8-channel 48 kHz sound (2.8 GB
// of PCM) goes to the streams by the length it declares, kept as its own
// small image: nothing near the hour's PCM is ever asked for.
TEST_F(SoundLoad, ASoundDeclaringAnHourIsStreamedWithoutDecodingIt) {
  constexpr uint64_t kHour = 3600ull * 48000;
  const Bytes flac = FlacDeclaring(8, 48000, 500, kHour);
  ASSERT_FALSE(flac.empty());
  gReaderWatch = ReaderWatch{};
  const size_t before = GetTrackedAllocBytes();
  int sound = -1;
  {
    sound_test::SourceReaderCreation creation(CreateWatchedReader);
    sound = Load(flac, 3);
  }
  ASSERT_NE(sound, -1);
  ExpectStream(sound, SoundStorageCompressed, 0, -1);
  EXPECT_EQ(GetSoundHandleTotalSamples(sound, 0), static_cast<int64_t>(kHour));
  EXPECT_LT(gReaderWatch.mostTracked, before + (100u << 20));
  EXPECT_LT(GetTrackedAllocBytes(), before + (100u << 20));
}

// A silent FLAC file as WriteSilentFlac writes it, grown by a padding block
// of `padding` bytes after STREAMINFO.
Bytes PaddedSilentFlac(int channels, uint32_t rate, uint32_t frames, uint64_t declaredFrames, uint32_t padding) {
  Bytes flac = WriteSilentFlac(channels, rate, frames, declaredFrames);
  // STREAMINFO, from byte 4 to 42, is no longer the last block.
  flac[4] &= 0x7F;
  Bytes block = {0x81, static_cast<uint8_t>(padding >> 16), static_cast<uint8_t>(padding >> 8),
                 static_cast<uint8_t>(padding)};
  block.resize(4 + padding, 0);
  flac.insert(flac.begin() + 42, block.begin(), block.end());
  return flac;
}

// Bytes rounded up to whole frames of 7 channels of 16 bits.
int64_t InWholeFramesOf14(int64_t bytes) { return (bytes + 13) / 14 * 14; }

// A sound holding more than it declares is decoded only as far as the size
// that streams it, and then streamed: a sound effect declaring a second but
// holding 200 up to 181 seconds; one of 7 channels at 48 kHz up to the budget
// of a small file, and up to 256 times its size for a larger one, in whole
// frames that reach it (frames of 14 bytes, of which neither is a multiple).
TEST_F(SoundLoad, ASoundHoldingMoreThanItDeclaresIsDecodedOnlyUpToWhatStreamsIt) {
  const Bytes large = PaddedSilentFlac(7, 48000, 3500000, 48000, 150000);
  struct Row {
    std::string name;
    Bytes flac;
    int64_t limit;
  } rows[] = {
      {"181 seconds", FlacDeclaring(1, 8000, 200000, 8000), 181 * 16000},
      {"the budget", WriteSilentFlac(7, 48000, 2600000, 48000), InWholeFramesOf14(181 * 48000 * 4)},
      {"256 times the file", large, InWholeFramesOf14(256 * static_cast<int64_t>(large.size()))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.flac.empty());
    gReaderWatch = ReaderWatch{};
    int sound = -1;
    {
      sound_test::SourceReaderCreation creation(CreateWatchedReader);
      sound = Load(row.flac);
    }
    ASSERT_NE(sound, -1);
    ExpectStream(sound, SoundStorageCompressed, 0, -1);
    // The whole decode's reader, then the stream's.
    ASSERT_EQ(gReaderWatch.delivered.size(), 2u);
    EXPECT_GE(gReaderWatch.delivered[0], row.limit);
    // Past the limit by no more than the sample that reached it, and the one
    // the open reads first.
    EXPECT_LT(gReaderWatch.delivered[0], row.limit + 2 * 65536);
  }
}

// Declaring a second, what a sound holds beyond it still decides: 180.86
// seconds stay in memory whole, 181.01 seconds go to the streams (lengths
// in whole frames of 1152 samples, as the encoder writes them).
TEST_F(SoundLoad, ASoundHoldingMoreThanItDeclaresIsKeptWholeBelow181Seconds) {
  const Bytes shorter = FlacDeclaring(1, 8000, 180864, 8000);
  ASSERT_FALSE(shorter.empty());
  const int sound = Load(shorter);
  ASSERT_NE(sound, -1);
  EXPECT_EQ(Record(sound)->isStream, 0);
  EXPECT_EQ(GetSoundHandleTotalSamples(sound, 0), 1256 * 1152);
  const Bytes whole = FlacDeclaring(1, 8000, 181008, 8000);
  ASSERT_FALSE(whole.empty());
  const int streamed = Load(whole);
  ASSERT_NE(streamed, -1);
  ExpectStream(streamed, SoundStorageCompressed, 0, -1);
}

// Stereo 16-bit sounds at 48 kHz stay whole up to 181 seconds; a small file
// of more bytes a second goes to the streams once its PCM reaches as many
// bytes as those 181 seconds, however short it is.
TEST_F(SoundLoad, SoundsWhosePcmPassesTheWholeDecodeBudgetAreStreamed) {
  constexpr int64_t kBudgetFrames4Channels = 181 * 48000 / 2;
  struct Row {
    int channels;
    uint64_t declaredFrames;
    bool streamed;
  } rows[] = {
      {2, 181 * 48000 - 1, false},
      {4, kBudgetFrames4Channels - 1, false},
      {4, kBudgetFrames4Channels, true},
      {8, 60 * 48000, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.channels << " channels, " << row.declaredFrames << " frames");
    const Bytes flac = FlacDeclaring(row.channels, 48000, 300, row.declaredFrames);
    ASSERT_FALSE(flac.empty());
    const int sound = Load(flac);
    ASSERT_NE(sound, -1);
    if (row.streamed) {
      ExpectStream(sound, SoundStorageCompressed, 0, -1);
      EXPECT_EQ(GetSoundHandleTotalSamples(sound, 0), static_cast<int64_t>(row.declaredFrames));
    } else {
      EXPECT_EQ(Record(sound)->isStream, 0);
      EXPECT_EQ(Record(sound)->format.nChannels, row.channels);
    }
    DeleteAllSoundHandles();
  }
}

// An 8-channel Vorbis file of half a second at 44.1 kHz whose identification
// header declares `rate` and whose last granule position declares `frames`
// frames, its pages' check sums made right again. The sound spans several
// pages, so that the reader takes the first granule position as it is.
Bytes VorbisDeclaring(uint32_t rate, uint64_t frames) {
  VorbisFileSpec spec;
  spec.channels = 8;
  spec.samples = SoundTestSignal(8, 22050, 44100, 5);
  Bytes file = EncodeVorbisFile(spec);
  // The identification packet: type 1, "vorbis", the version, the channel
  // count, then the rate.
  const uint8_t head[] = {1, 'v', 'o', 'r', 'b', 'i', 's'};
  const auto id = std::search(file.begin(), file.end(), std::begin(head), std::end(head));
  const uint8_t capture[] = {'O', 'g', 'g', 'S'};
  const auto last = std::find_end(file.begin(), file.end(), std::begin(capture), std::end(capture));
  if (file.end() - id < 16 || file.end() - last < 27) return {};
  for (int i = 0; i < 4; ++i) id[12 + i] = static_cast<uint8_t>(rate >> (8 * i));
  for (int i = 0; i < 8; ++i) last[6 + i] = static_cast<uint8_t>(frames >> (8 * i));
  fuzz_ogg::RepairPages(file);
  return file;
}

// A sound whose rate no output plays fails as a conversion does, on every
// road: decoded whole, streamed from memory and streamed from the file. None
// asks for the memory its rate would make room for: 600 s of 8-channel
// Vorbis at 44.1 kHz that its rate makes 0.1 s (423 MB of PCM), 180 s of
// 8-channel FLAC at 655,350 Hz (1.9 GB), stereo A-law at the Vorbis file's
// rate (1 GB for a second of output).
TEST_F(SoundLoad, ASoundAtARateNoOutputPlaysFailsOnEveryRoad) {
  const bool started = StartPlatformSoundDecoders() == 0;
  constexpr uint32_t kLyingRate = 268435455;
  struct File {
    std::string name;
    Bytes image;
  } files[] = {
      {"vorbis.ogg", VorbisDeclaring(kLyingRate, 600ull * 44100)},
      {"flac.flac", WriteSilentFlac(8, 655350, 65535, 180ull * 655350)},
      {"alaw.wav", WriteG711Wave(6, 2, static_cast<int>(kLyingRate), Bytes(8000, 0xD5))},
  };
  struct Road {
    std::string name;
    int storageType;
    bool fromFile;
    std::string message;
  } roads[] = {
      {"whole", SoundStorageDecoded, false, "音声ファイルのＰＣＭへの変換に失敗しました\n"},
      {"memory stream", SoundStorageCompressed, false, "音声データのオープンに失敗しました\n"},
      {"file stream", SoundStorageFile, true, "音声データのオープンに失敗しました\n"},
  };
  for (const File& file : files) {
    ASSERT_FALSE(file.image.empty()) << file.name;
    const fs::path path = folder_.Write(file.name, file.image);
    for (const Road& road : roads) {
      SCOPED_TRACE(file.name + ", " + road.name);
      ASSERT_EQ(SetSoundDataStorageType(road.storageType), 0);
      ClearLoggedTexts();
      const size_t before = GetTrackedAllocBytes();
      int sound = 0;
      {
        HeapGrowthWatch watch;
        sound = road.fromFile ? LoadFile(PlatformPath(path), 1) : Load(file.image);
        EXPECT_LT(HeapGrowthWatch::MostTracked(), before + (100u << 20));
      }
      EXPECT_EQ(sound, -1);
      EXPECT_TRUE(Logged(road.message));
      EXPECT_EQ(HandleTypeTable[HandleTypeSound].count, 0);
    }
  }
  if (started) EndPlatformSoundDecoders();
}

// A small file whose PCM would take hundreds of megabytes is not decoded
// whole, even when it is shorter than 181 seconds: 8-channel Vorbis declaring
// 600 s at 44.1 kHz, which a rate of 200,000 Hz makes 132 s (423 MB of PCM).
TEST_F(SoundLoad, ASmallFileOfHundredsOfMegabytesOfPcmIsStreamed) {
  const Bytes vorbis = VorbisDeclaring(SoundConvertMaxRate, 600ull * 44100);
  ASSERT_FALSE(vorbis.empty());
  const size_t before = GetTrackedAllocBytes();
  int sound = -1;
  {
    HeapGrowthWatch watch;
    sound = Load(vorbis);
    EXPECT_LT(HeapGrowthWatch::MostTracked(), before + (100u << 20));
  }
  ASSERT_NE(sound, -1);
  ExpectStream(sound, SoundStorageCompressed, 0, -1);
  EXPECT_EQ(Record(sound)->files[0].convert.outputFormat.nSamplesPerSec, SoundConvertMaxRate);
  EXPECT_EQ(GetSoundHandleTotalSamples(sound, 0), 600 * 44100);

  // Streamed from the file, its ring holds no more than the file's bytes can
  // honestly decode to (in whole 16-byte frames), not 13 seconds of its rate
  // (41.6 MB).
  ASSERT_EQ(SetSoundDataStorageType(SoundStorageFile), 0);
  const int fromFile = LoadFile(PlatformPath(folder_.Write("silence.ogg", vorbis)), 1);
  ASSERT_NE(fromFile, -1);
  EXPECT_EQ(Record(fromFile)->files[0].storageType, SoundStorageFile);
  EXPECT_EQ(Record(fromFile)->ringSize, (vorbis.size() * 256 + 15) / 16 * 16);
}

TEST_F(SoundLoad, StorageTypesTwoAndThreeHandTheImageToTheStreams) {
  EXPECT_EQ(SetSoundDataStorageType(4), -1);
  EXPECT_EQ(SetSoundDataStorageType(-1), -1);
  EXPECT_EQ(SetSoundDataStorageType(1), 0);
  EXPECT_EQ(gSoundSystem.loadSettings.storageType, 0);
  const Bytes image = Wave16(Ramp(50));
  for (int type : {2, 3}) {
    ASSERT_EQ(SetSoundDataStorageType(type), 0);
    const int sound = Load(image);
    ASSERT_NE(sound, -1);
    // An image is kept in memory also for file storage.
    ExpectStream(sound, SoundStorageCompressed, 0, -1);
  }
  // A stream that cannot be set up fails the load.
  const int before = HandleTypeTable[HandleTypeSound].count;
  ClearLoggedTexts();
  EXPECT_EQ(Load(Text("not a sound at all")), -1);
  EXPECT_TRUE(Logged("音声データのオープンに失敗しました\n"));
  EXPECT_TRUE(Logged("ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n"));
  EXPECT_EQ(HandleTypeTable[HandleTypeSound].count, before);
}

TEST_F(SoundLoad, ALoopTextFileBesideTheSoundMakesItAStream) {
  folder_.Write("bgm.wav", Wave16(Ramp(3000)));
  folder_.Write("bgm_loop.txt", Text("LOOPSTART=1000\r\nLOOPLENGTH=500\r\n"));
  const int sound = LoadFile(PlatformPath(folder_.Path() / "bgm.wav"), 1);
  ASSERT_NE(sound, -1);
  ExpectStream(sound, SoundStorageCompressed, 1000, 1500);
  // With loop information ignored the file is decoded whole.
  SetSoundLoopInfoIgnoreFlag(1);
  const int plain = LoadFile(PlatformPath(folder_.Path() / "bgm.wav"), 1);
  ASSERT_NE(plain, -1);
  EXPECT_EQ(Record(plain)->isStream, 0);
}

TEST_F(SoundLoad, BackgroundMusicStreamsWaveFilesFromTheFile) {
  SetSoundDataStorageType(0);
  folder_.Write("theme.WAV", Wave16(Ramp(50)));
  folder_.Write("theme.ogg", Vorbis(441));
  const std::string wav = (folder_.Path() / "theme.WAV").string();
  const int wave = LoadBgmSoundHandle(wav.c_str());
  ASSERT_NE(wave, -1);
  ExpectStream(wave, SoundStorageFile, 0, -1);
  const int ogg = LoadBgmSoundHandleWide(PlatformPath(folder_.Path() / "theme.ogg").c_str());
  ASSERT_NE(ogg, -1);
  ExpectStream(ogg, SoundStorageCompressed, 0, -1);
  // A name shorter than three characters does not end in "wav"; here it names no file.
  EXPECT_EQ(LoadBgmSoundHandleWide(u"av"), -1);
  EXPECT_EQ(gSoundSystem.loadSettings.storageType, 0) << "the setting comes back";
}

// ---- Buffers and duplicates -------------------------------------------------

// A DirectSound object that makes only so many more buffers.
class RationedDirectSound final : public platform::IDirectSound {
 public:
  // Buffers smaller than minBytes are refused too.
  RationedDirectSound(platform::IDirectSound* real, int allowed, uint32_t minBytes = 0)
      : real_(real), allowed_(allowed), minBytes_(minBytes) {}
  platform::HRESULT QueryInterface(const platform::IID& iid, void** object) override {
    return real_->QueryInterface(iid, object);
  }
  platform::ULONG AddRef() override { return real_->AddRef(); }
  platform::ULONG Release() override { return real_->Release(); }
  platform::HRESULT CreateSoundBuffer(const platform::DSBUFFERDESC* desc, platform::IDirectSoundBuffer** buffer,
                                      platform::IUnknown* outer) override {
    if (allowed_ <= 0 || desc->dwBufferBytes < minBytes_) return platform::DSERR_ALLOCATED;
    allowed_ -= 1;
    return real_->CreateSoundBuffer(desc, buffer, outer);
  }
  platform::HRESULT GetCaps(platform::DSCAPS* caps) override { return real_->GetCaps(caps); }
  platform::HRESULT SetCooperativeLevel(platform::HWND window, platform::DWORD level) override {
    return real_->SetCooperativeLevel(window, level);
  }
  platform::HRESULT Initialize(const platform::GUID* device) override { return real_->Initialize(device); }

 private:
  platform::IDirectSound* real_;
  int allowed_;
  uint32_t minBytes_;
};

TEST_F(SoundLoad, WhenOnlyTheFirstBufferCanBeMadeTheLoadKeepsIt) {
  ShutdownSoundSystem();
  gSoundOutputState.wasapiFailed = 1;  // DirectSound: every buffer is the platform's
  ASSERT_EQ(StartSoundSystem(), 0);
  ASSERT_EQ(IsLibraryMixing(), 0);
  platform::IDirectSound* real = gSoundOutputState.directSound;
  RationedDirectSound rationed(real, 1);
  gSoundOutputState.directSound = &rationed;
  const Bytes image = Wave16(Ramp(100));
  const int sound = Load(image, 3);
  ASSERT_NE(sound, -1);
  EXPECT_EQ(Record(sound)->bufferCount, 1);
  EXPECT_EQ(Record(sound)->isStream, 0);
  // Not even the first: the sound is streamed instead, through a ring of a second.
  RationedDirectSound ringOnly(real, 1, 44100 * 2);
  gSoundOutputState.directSound = &ringOnly;
  ClearLoggedTexts();
  const int streamed = Load(image, 3);
  ASSERT_NE(streamed, -1);
  EXPECT_THAT(LoggedTexts(), ElementsAre("DirectSoundBuffer の作成に失敗しました\n"));
  ExpectStream(streamed, SoundStorageCompressed, 0, -1);
  gSoundOutputState.directSound = &rationed;
  // Nor for a duplicate.
  EXPECT_EQ(DuplicateSoundHandle(sound, 1), -1);
  EXPECT_TRUE(Logged("複製サウンドの DirectSoundBuffer の作成に失敗しました\n"));
  gSoundOutputState.directSound = real;
  const int duplicate = DuplicateSoundHandle(sound, 2);
  ASSERT_NE(duplicate, -1);
  EXPECT_EQ(Record(duplicate)->bufferCount, 2);
}

TEST_F(SoundLoad, ADuplicateSharesThePcmAndTheLastOneFreesIt) {
  const std::vector<int32_t> samples = Ramp(300, 11);
  const int source = Load(Wave16(samples), 3);
  ASSERT_NE(source, -1);
  const int duplicate = DuplicateSoundHandle(source, 20);
  ASSERT_NE(duplicate, -1);
  const SoundHandle* original = Record(source);
  const SoundHandle* copy = Record(duplicate);
  EXPECT_EQ(copy->pcm, original->pcm);
  EXPECT_EQ(copy->pcmReferenceCount, original->pcmReferenceCount);
  EXPECT_EQ(*copy->pcmReferenceCount, 2);
  EXPECT_EQ(copy->bufferCount, 10);
  EXPECT_EQ(copy->frequency, 44100);

  const int blocks = GetTrackedAllocCount();
  FreeHandle(source, 0, nullptr);
  EXPECT_EQ(*copy->pcmReferenceCount, 1);
  ASSERT_EQ(PlaySoundHandle(duplicate, SoundPlayBack, 1), 0);
  EXPECT_THAT(Mix(3), ElementsAre(11, 12, 13));
  const int afterSource = GetTrackedAllocCount();
  EXPECT_LT(afterSource, blocks);
  FreeHandle(duplicate, 0, nullptr);
  // The handle's data, its shared sample block, the PCM and its count.
  EXPECT_EQ(GetTrackedAllocCount(), afterSource - 4);
}

TEST_F(SoundLoad, DuplicatesOfStreamsAnd3DSounds) {
  SoundHandle* stream = Record(CreateSoundHandle(0, 0, 0));
  stream->isStream = 1;
  EXPECT_EQ(DuplicateSoundHandle(stream->header.handle, 1), -1);
  EXPECT_EQ(DuplicateSoundHandle(-1, 1), -1);
  gSoundSystem.loadSettings.create3D = 1;
  const int source = Load(Wave16(Ramp(20)), 2);
  const int duplicate = DuplicateSoundHandle(source, 5);
  ASSERT_NE(duplicate, -1);
  EXPECT_EQ(Record(duplicate)->is3D, 1);
  EXPECT_EQ(Record(duplicate)->bufferCount, 1);
}

TEST_F(SoundLoad, StreamBuffersAreOneRingOnTheStreamList) {
  const platform::WAVEFORMATEX format = sound_test::PcmFormat(16, 1, 22050);
  const int sound = CreateSoundHandle(0, 0, 0);
  ASSERT_EQ(CreateSoundHandleBuffers(&format, 22050 * 2, 1, 5, sound, -1, 0), 0);
  const SoundHandle* record = Record(sound);
  EXPECT_EQ(record->isStream, 1);
  EXPECT_EQ(record->bufferCount, 1);
  EXPECT_EQ(record->buffers[0].sampleCount, 22050u);
  EXPECT_EQ(gSoundSystem.streamList.head.next, &record->streamNode);
  EXPECT_EQ(CreateSoundHandleBuffers(&format, 100, 1, 1, CreateSoundHandle(0, 0, 0), sound, 0), -1)
      << "a stream from a source is refused";
}

// ---- Asynchronous loads -----------------------------------------------------

TEST_F(SoundLoad, AnAsynchronousLoadReturnsAtOnceAndCompletesOnFirstUse) {
  TestASyncLoadPool pool(1);
  std::atomic<bool> release{false};
  std::atomic<bool> blocking{false};
  std::function<void()> blocker = [&] {
    blocking = true;
    WaitUntil([&] { return release.load(); });
  };
  QueueBody(&blocker);
  ASSERT_TRUE(WaitUntil([&] { return blocking.load(); }));

  SetASyncLoadOn(1);
  const Bytes image = Wave16(Ramp(120, 3));
  const int sound = Load(image, 3);
  const Bytes junk = Text("garbage, not a sound");
  const int broken = Load(junk, 1);
  SetASyncLoadOn(0);
  ASSERT_NE(sound, -1);
  ASSERT_NE(broken, -1);
  EXPECT_EQ(GetHandleASyncState(sound), 1);
  EXPECT_EQ(Record(sound)->bufferCount, 0);
  // The only worker is busy: the first use runs the load itself.
  EXPECT_EQ(GetSoundHandleTotalSamples(sound, 0), 120);
  EXPECT_EQ(GetHandleASyncState(sound), 0);
  EXPECT_EQ(Record(sound)->bufferCount, 3);
  ASSERT_EQ(PlaySoundHandle(sound, SoundPlayBack, 1), 0);
  EXPECT_THAT(Mix(2), ElementsAre(3, 4));
  // A load that failed takes its handle with it.
  EXPECT_EQ(IsSoundHandlePlaying(broken), -1);
  EXPECT_EQ(Record(broken), nullptr);
  release = true;
  ASSERT_TRUE(ServeUntil([] { return GetASyncLoadRequestCount() == 0; }));
}

TEST_F(SoundLoad, AnAsynchronousFileLoadRunsOnALoaderThread) {
  TestASyncLoadPool pool(1);
  const fs::path path = folder_.Write("se.wav", Wave16(Ramp(64, 5)));
  LoadSoundParams params;
  FillLoadSoundParams(&params);
  const int sound = LoadSoundHandleFromFile(&params, PlatformPath(path).c_str(), 2, -1, 1, 0);
  ASSERT_NE(sound, -1);
  ASSERT_TRUE(ServeUntil([sound] { return GetHandleASyncState(sound) == 0; }));
  EXPECT_EQ(Record(sound)->header.asyncResult, 0);
  EXPECT_EQ(Record(sound)->bufferCount, 2);
  EXPECT_EQ(GetSoundHandleTotalSamples(sound, 0), 64);
}

// ---- Files around the load --------------------------------------------------

TEST(SoundWaveImage, IsLaidOutChunkByChunkWithoutPadding) {
  const platform::WAVEFORMATEX format = sound_test::PcmFormat(8, 1, 8000);
  const uint8_t data[3] = {1, 2, 3};
  void* image = nullptr;
  size_t size = 0;
  ASSERT_EQ(BuildWaveFileImage(&image, &size, &format, 18, data, 3), 0);
  ASSERT_EQ(size, 28u + 18u + 3u);
  const Bytes expected = {'R', 'I', 'F', 'F', 41, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 18, 0, 0, 0,
                          1,   0,   1,   0,   0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 0, 0,
                          'd', 'a', 't', 'a', 3,  0, 0, 0, 1, 2, 3};
  const auto* bytes = static_cast<const uint8_t*>(image);
  EXPECT_EQ(Bytes(bytes, bytes + size), expected);
  TrackedFree(image);
}

TEST(SoundLoopFileName, ReplacesTheExtensionOfTheFileName) {
  struct Case {
    std::u16string path;
    size_t capacity;
    int result;
    std::u16string name;
  };
  const Case cases[] = {
      {u"Data\\BGM\\bgm.ogg", 3072, 0, u"Data\\BGM\\bgm_loop.txt"},
      {u"Data\\BGM\\bgm.final.wav", 3072, 0, u"Data\\BGM\\bgm.final_loop.txt"},
      {u"Data\\BGM\\bgm", 3072, 0, u"Data\\BGM\\bgm_loop.txt"},
      {u"Data\\v1.2/bgm", 3072, 0, u"Data\\v1.2/bgm_loop.txt"},
      {u"a.ogg", 22, 0, u"a_loop.txt"},  // ten units and the terminator
      {u"a.ogg", 21, -1, u""},
  };
  for (const Case& c : cases) {
    char16_t name[1536] = {u'?'};
    EXPECT_EQ(MakeLoopInfoFileName(c.path.c_str(), name, c.capacity), c.result);
    EXPECT_EQ(std::u16string(name), c.name);
  }
}

Bytes Utf16(const std::u16string& text, bool bigEndian) {
  Bytes bytes = bigEndian ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
  for (char16_t c : text) {
    const auto high = static_cast<uint8_t>(c >> 8);
    const auto low = static_cast<uint8_t>(c);
    bytes.push_back(bigEndian ? high : low);
    bytes.push_back(bigEndian ? low : high);
  }
  return bytes;
}

TEST(SoundLoopFile, ReadsTheLoopAreaInEveryTextCode) {
  ScratchFolder folder("sound_loop_file");
  struct Case {
    const char* name;
    Bytes bytes;
    int result;
    int64_t start;
    int64_t end;
  };
  const std::string ascii = "LOOPSTART=1000\r\nLOOPLENGTH=500\r\n";
  // "ループ" in code page 932 before the keys.
  const Bytes sjis = {0x83, 0x8B, 0x81, 0x5B, 0x83, 0x76, '\n'};
  Bytes shiftJis = sjis;
  shiftJis.insert(shiftJis.end(), ascii.begin(), ascii.end());
  Bytes utf8 = {0xEF, 0xBB, 0xBF};
  utf8.insert(utf8.end(), ascii.begin(), ascii.end());
  const Bytes overflow = Text("LOOPSTART=99999999999999999999\nLOOPEND=5\n");
  // 480 bytes of UTF-16 hold 239 characters and the terminator.
  const std::string padding(230, ' ');
  const Case cases[] = {
      {"UTF-16LE", Utf16(u"LOOPSTART=1000\r\nLOOPLENGTH=500\r\n", false), 0, 1000, 1500},
      {"UTF-16BE", Utf16(u"LOOPSTART=1000\r\nLOOPEND=3000\r\n", true), 0, 1000, 3000},
      {"UTF-8", utf8, 0, 1000, 1500},
      {"code page 932", shiftJis, 0, 1000, 1500},
      {"spaces and text between", Text("LOOPSTART = x 12 ;\nLOOPEND : = 20"), 0, 12, 20},
      {"start alone", Text("LOOPSTART=1000"), -1, 0, 0},
      {"start alone with a line end", Text("LOOPSTART=1000\n"), -1, 0, 0},
      {"start not below the end", Text("LOOPSTART=1000\nLOOPEND=1000"), -1, 0, 0},
      {"another keyword", Text("LOOPSTART=10\nLOOPSTOP=20"), -1, 0, 0},
      {"not the start first", Text("LENGTH=5 LOOPSTART=10 LOOPEND=20"), -1, 0, 0},
      {"lower case", Text("loopstart=10\nloopend=20"), -1, 0, 0},
      {"digits beyond 64 bits", overflow, -1, 0, 0},
      {"a length that overflows", Text("LOOPSTART=9223372036854775000\nLOOPLENGTH=9000\n"), -1, 0, 0},
      {"the end past 480 bytes", Text("LOOPSTART=10" + padding + "LOOPEND=20"), -1, 0, 0},
      {"the end within 480 bytes", Text("LOOPSTART=10" + padding.substr(0, 200) + "LOOPEND=20"), 0, 10, 20},
      {"too short", Text("LO"), -1, 0, 0},
  };
  for (const Case& c : cases) {
    const fs::path path = folder.Write("bgm_loop.txt", c.bytes);
    int64_t start = -7;
    int64_t end = -7;
    EXPECT_EQ(ReadLoopInfoFile(PlatformPath(path).c_str(), &start, &end), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(start, c.start) << c.name;
      EXPECT_EQ(end, c.end) << c.name;
    }
  }
  const int blocks = GetTrackedAllocCount();
  int64_t start = 0;
  int64_t end = 0;
  EXPECT_EQ(ReadLoopInfoFile(PlatformPath(folder.Path() / "missing_loop.txt").c_str(), &start, &end), -1);
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

}  // namespace
