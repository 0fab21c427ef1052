#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Sound/SoundConvert.h"
#include "platform/Paths.h"
#include "tests/library/Sound/SoundConvertTestSupport.h"

namespace {

using convert_test::BareOpusDecode;
using convert_test::BareVorbisDecode;
using convert_test::OpenedSound;
using convert_test::Slice;

std::vector<uint8_t> VorbisFile(int channels, int rate, int frames, std::vector<std::string> comments = {}) {
  VorbisFileSpec spec;
  spec.channels = channels;
  spec.rate = rate;
  spec.samples = SoundTestSignal(channels, frames, rate, 3);
  spec.comments = std::move(comments);
  return EncodeVorbisFile(spec);
}

std::vector<uint8_t> OpusFile(int channels, int rate, int frames) {
  OpusFileSpec spec;
  spec.channels = channels;
  spec.rate = rate;
  spec.samples = SoundTestSignal(channels, frames, rate, 4);
  return EncodeOpusFile(spec);
}

// ---- Vorbis ----

TEST(SoundConvertVorbis, DecodesAsTheBareReaderInBothWordSizesAndVariants) {
  const std::vector<uint8_t> file = VorbisFile(2, 44100, 20000);
  for (int word : {1, 2}) {
    const std::vector<uint8_t> bare = BareVorbisDecode(file, word);
    ASSERT_EQ(bare.size(), 20000u * 2 * word);
    for (int variant : {0, 1}) {
      SCOPED_TRACE(word * 10 + variant);
      OpenedSound sound(file, 0, word, variant);
      ASSERT_EQ(sound.result(), 0);
      EXPECT_EQ(sound.get()->kind, SoundConvertKind_OggVorbis);
      const platform::WAVEFORMATEX format = sound.Format();
      EXPECT_EQ(format.wFormatTag, 1);
      EXPECT_EQ(format.nChannels, 2);
      EXPECT_EQ(format.nSamplesPerSec, 44100u);
      EXPECT_EQ(format.wBitsPerSample, 8 * word);
      EXPECT_EQ(format.nBlockAlign, 2 * word);
      EXPECT_EQ(format.nAvgBytesPerSec, 44100u * 2 * word);
      EXPECT_EQ(format.cbSize, 0);
      EXPECT_EQ(GetSoundConvertTotalBytes(sound.get()), static_cast<int64_t>(bare.size()));
      EXPECT_EQ(sound.ReadRest(3001), bare);
      EXPECT_EQ(IsSoundConvertEnd(sound.get()), 1);
      EXPECT_EQ(sound.DecodeWhole(), bare);
    }
  }
}

TEST(SoundConvertVorbis, EightBitOutputIsUnsigned) {
  // Silence is 128 in unsigned 8-bit PCM and 0 in signed 16-bit.
  VorbisFileSpec spec;
  spec.channels = 1;
  spec.samples.assign(8000, 0);
  const std::vector<uint8_t> file = EncodeVorbisFile(spec);
  OpenedSound bytes(file, 0, 1);
  ASSERT_EQ(bytes.result(), 0);
  const std::vector<uint8_t> pcm8 = bytes.ReadRest();
  ASSERT_EQ(pcm8.size(), 8000u);
  EXPECT_EQ(pcm8[4000], 128);
  OpenedSound words(file, 0, 2);
  const std::vector<uint8_t> pcm16 = words.ReadRest();
  ASSERT_EQ(pcm16.size(), 16000u);
  EXPECT_EQ(pcm16[8000], 0);
  EXPECT_EQ(pcm16[8001], 0);
}

TEST(SoundConvertVorbis, LoopCommentsNameTheLoop) {
  constexpr int64_t kTotal = 6000;
  struct Row {
    std::vector<std::string> comments;
    int64_t start, end;
  } rows[] = {
      {{"LOOPSTART=44100", "LOOPLENGTH=88200"}, 44100, 132300},
      {{"LOOPSTART=1000"}, 1000, kTotal},
      {{"LOOPLENGTH=500"}, 0, 500},
      {{"LOOPLENGTH=0"}, -1, -1},
      {{"loopstart=100", "looplength=200", "LoopStart=5"}, -1, -1},
      {{"LOOPSTART=100", "ARTIST=x", "LOOPSTART=300"}, 300, kTotal},
      {{"LOOPLENGTH=50", "LOOPLENGTH=70", "LOOPSTART=10"}, 10, 80},
      {{"LOOPSTART=-5", "LOOPLENGTH=40"}, 0, 40},
      {{"LOOPSTART=-5"}, -1, -1},
      {{"LOOPSTART=0"}, 0, kTotal},
      {{"LOOPSTART= 12abc"}, 12, kTotal},
      // Numbers beyond 64 bits are ignored; the earlier comment stands.
      {{"LOOPSTART=200", "LOOPSTART=99999999999999999999"}, 200, kTotal},
      {{"LOOPLENGTH=99999999999999999999"}, -1, -1},
      {{"LOOPSTART=9223372036854775807", "LOOPLENGTH=2"}, -1, -1},
      {{"TITLE=LOOPSTART=5"}, -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comments.front());
    OpenedSound sound(VorbisFile(1, 22050, kTotal, row.comments));
    ASSERT_EQ(sound.result(), 0);
    int64_t start = 7;
    int64_t end = 7;
    EXPECT_EQ(GetSoundConvertLoopPoints(sound.get(), &start, &end), row.start < 0 ? -1 : 0);
    EXPECT_EQ(start, row.start);
    EXPECT_EQ(end, row.end);
  }
}

TEST(SoundConvertVorbis, SeekToASampleContinuesWithThatSample) {
  const std::vector<uint8_t> file = VorbisFile(2, 44100, 30000);
  for (int word : {1, 2}) {
    const std::vector<uint8_t> whole = BareVorbisDecode(file, word);
    const int blockAlign = 2 * word;
    OpenedSound sound(file, 0, word);
    ASSERT_EQ(sound.result(), 0);
    for (int64_t n : {int64_t{12345}, int64_t{29990}, int64_t{1}, int64_t{20000}, int64_t{0}, int64_t{40000}}) {
      SCOPED_TRACE(word * 100000 + n);
      ASSERT_EQ(SeekSoundConvert(sound.get(), n), 0);
      const size_t from = static_cast<size_t>(std::min<int64_t>(n, 30000) * blockAlign);
      EXPECT_EQ(sound.Read(100 * blockAlign), Slice(whole, from, 100 * blockAlign));
    }
  }
}

// The file without one page from the middle of its stream.
std::vector<uint8_t> WithoutAMiddlePage(std::vector<uint8_t> file) {
  std::vector<size_t> pages;
  for (size_t at = 0; at + 4 <= file.size(); ++at) {
    if (std::memcmp(file.data() + at, "OggS", 4) == 0) pages.push_back(at);
  }
  EXPECT_GT(pages.size(), 6u);
  if (pages.size() <= 6) return file;
  const size_t middle = pages.size() / 2;
  file.erase(file.begin() + static_cast<std::ptrdiff_t>(pages[middle]),
             file.begin() + static_cast<std::ptrdiff_t>(pages[middle + 1]));
  return file;
}

TEST(SoundConvertVorbis, AMissingPageIsSkipped) {
  const std::vector<uint8_t> file = WithoutAMiddlePage(VorbisFile(1, 22050, 300000));
  const std::vector<uint8_t> bare = BareVorbisDecode(file, 2);
  OpenedSound sound(file);
  ASSERT_EQ(sound.result(), 0);
  const std::vector<uint8_t> pcm = sound.ReadRest();
  EXPECT_EQ(pcm, bare);
  // Well past the hole.
  EXPECT_GT(pcm.size(), 500000u);
}

// ---- Opus ----

// 5.1 as op_read gives it (front left, centre, front right, rear left, rear
// right, LFE) in the WAVE order (front left, front right, centre, LFE, rear
// left, rear right).
std::vector<uint8_t> SurroundInWaveOrder(const std::vector<uint8_t>& vorbisOrder) {
  static constexpr int kFrom[6] = {0, 2, 1, 5, 3, 4};
  std::vector<uint8_t> out(vorbisOrder.size());
  for (size_t frame = 0; frame + 12 <= vorbisOrder.size(); frame += 12) {
    for (int c = 0; c < 6; ++c) std::memcpy(&out[frame + 2 * c], &vorbisOrder[frame + 2 * kFrom[c]], 2);
  }
  return out;
}

TEST(SoundConvertOpus, DeliversSixteenBitAt48000AsTheBareReader) {
  struct Row {
    int channels, rate, frames;
    int64_t totalBytes;  // -1: about frames x 48000 / rate
  } rows[] = {
      {2, 48000, 48000, 192000},
      {1, 22050, 22050, -1},
      {6, 48000, 9600, 9600 * 12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rate * 10 + row.channels);
    const std::vector<uint8_t> file = OpusFile(row.channels, row.rate, row.frames);
    OpenedSound sound(file);
    ASSERT_EQ(sound.result(), 0);
    EXPECT_EQ(sound.get()->kind, SoundConvertKind_Opus);
    const platform::WAVEFORMATEX format = sound.Format();
    EXPECT_EQ(format.wFormatTag, 1);
    EXPECT_EQ(format.nChannels, row.channels);
    EXPECT_EQ(format.nSamplesPerSec, 48000u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(format.nBlockAlign, 2 * row.channels);
    EXPECT_EQ(format.nAvgBytesPerSec, 96000u * row.channels);
    const int64_t total = GetSoundConvertTotalBytes(sound.get());
    if (row.totalBytes >= 0) {
      EXPECT_EQ(total, row.totalBytes);
    } else {
      const int64_t expected = int64_t{row.frames} * 48000 / row.rate * 2 * row.channels;
      EXPECT_NEAR(static_cast<double>(total), static_cast<double>(expected), 2.0 * 2 * row.channels);
    }
    std::vector<uint8_t> bare = BareOpusDecode(file);
    EXPECT_EQ(static_cast<int64_t>(bare.size()), total);
    if (row.channels == 6) bare = SurroundInWaveOrder(bare);
    EXPECT_EQ(sound.ReadRest(777), bare);
    OpenedSound whole(file);
    EXPECT_EQ(whole.DecodeWhole(), bare);
  }
}

// 5.1 as the encoders take it: front left, centre, front right, rear left,
// rear right, LFE; each a 100 Hz tone of its own loudness.
constexpr int kSurroundLevels[6] = {1000, 3000, 5000, 7000, 9000, 11000};

std::vector<int16_t> SurroundTones(int rate, int frames) {
  std::vector<int16_t> samples;
  for (int i = 0; i < frames; ++i) {
    const double tone = std::sin(2 * M_PI * 100 * i / static_cast<double>(rate));
    for (int level : kSurroundLevels) samples.push_back(static_cast<int16_t>(level * tone));
  }
  return samples;
}

// The WAVE order: front left, front right, centre, LFE, rear left, rear right.
void ExpectSurroundInWaveOrder(const std::vector<uint8_t>& pcm, size_t frames) {
  ASSERT_EQ(pcm.size(), frames * 12);
  const int expected[6] = {1000, 5000, 3000, 11000, 7000, 9000};
  for (int c = 0; c < 6; ++c) {
    double sum = 0;
    for (size_t i = frames / 4; i < frames * 3 / 4; ++i) {
      const auto v = static_cast<int16_t>(pcm[i * 12 + c * 2] | pcm[i * 12 + c * 2 + 1] << 8);
      sum += static_cast<double>(v) * v;
    }
    EXPECT_NEAR(std::sqrt(sum / static_cast<double>(frames / 2)), expected[c] / std::sqrt(2.0), expected[c] * 0.15)
        << c;
  }
}

TEST(SoundConvertOpus, SurroundComesInTheWaveChannelOrder) {
  OpusFileSpec spec;
  spec.channels = 6;
  spec.bitrate = 384000;
  spec.samples = SurroundTones(48000, 48000);
  OpenedSound sound(EncodeOpusFile(spec));
  ASSERT_EQ(sound.result(), 0);
  ExpectSurroundInWaveOrder(sound.DecodeWhole(), 48000);
}

// Five channels (front left, centre, front right, rear left, rear right):
// the encoder's 5.1 mode keeps a block of its own for good, and a low-passed
// LFE would not keep its tone's loudness.
TEST(SoundConvertVorbis, SurroundComesInTheWaveChannelOrder) {
  VorbisFileSpec spec;
  spec.channels = 5;
  spec.rate = 44100;
  spec.quality = 0.5f;
  for (int i = 0; i < 44100; ++i) {
    const double tone = std::sin(2 * M_PI * 100 * i / 44100.0);
    for (int c = 0; c < 5; ++c) spec.samples.push_back(static_cast<int16_t>(kSurroundLevels[c] * tone));
  }
  OpenedSound sound(EncodeVorbisFile(spec));
  ASSERT_EQ(sound.result(), 0);
  const std::vector<uint8_t> pcm = sound.DecodeWhole();
  ASSERT_EQ(pcm.size(), 44100u * 10);
  // front left, front right, centre, rear left, rear right
  const int expected[5] = {1000, 5000, 3000, 7000, 9000};
  for (int c = 0; c < 5; ++c) {
    double sum = 0;
    for (size_t i = 11025; i < 33075; ++i) {
      const auto v = static_cast<int16_t>(pcm[i * 10 + c * 2] | pcm[i * 10 + c * 2 + 1] << 8);
      sum += static_cast<double>(v) * v;
    }
    EXPECT_NEAR(std::sqrt(sum / 22050), expected[c] / std::sqrt(2.0), expected[c] * 0.15) << c;
  }
}

// The reader's 16-bit output is dithered with a state that runs on from the
// open, so after other reads the same samples may differ in the last bits.
void ExpectNearSamples(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i + 1 < a.size(); i += 2) {
    const int x = static_cast<int16_t>(a[i] | a[i + 1] << 8);
    const int y = static_cast<int16_t>(b[i] | b[i + 1] << 8);
    ASSERT_NEAR(x, y, 8) << "at byte " << i;
  }
}

// A gap in the stream (a lost page) is passed over: the sound goes on after
// it, as far as the bare reader reads, instead of ending at the gap.
TEST(SoundConvertOpus, AMissingPageIsSkipped) {
  const std::vector<uint8_t> whole = OpusFile(1, 48000, 240000);
  const std::vector<uint8_t> file = WithoutAMiddlePage(whole);
  const std::vector<uint8_t> bare = BareOpusDecode(file);
  OpenedSound sound(file);
  ASSERT_EQ(sound.result(), 0);
  const std::vector<uint8_t> pcm = sound.ReadRest();
  EXPECT_EQ(pcm, bare);
  // Well past the middle: all but about the lost page.
  EXPECT_GT(pcm.size(), BareOpusDecode(whole).size() * 3 / 4);
}

TEST(SoundConvertOpus, SeekToASampleContinuesWithThatSample) {
  const std::vector<uint8_t> file = OpusFile(2, 48000, 48000);
  OpenedSound sound(file);
  ASSERT_EQ(sound.result(), 0);
  for (int64_t n : {int64_t{24000}, int64_t{100}, int64_t{47000}, int64_t{0}}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(SeekSoundConvert(sound.get(), n), 0);
    ExpectNearSamples(sound.Read(4000), Slice(BareOpusDecode(file, n), 0, 4000));
  }
  // A first seek right after the open matches the bare reader exactly.
  OpenedSound fresh(file);
  ASSERT_EQ(SeekSoundConvert(fresh.get(), 30000), 0);
  EXPECT_EQ(fresh.Read(4000), Slice(BareOpusDecode(file, 30000), 0, 4000));
  // Past the end: nothing more.
  ASSERT_EQ(SeekSoundConvert(sound.get(), 90000), 0);
  EXPECT_TRUE(sound.Read(16).empty());
  int64_t start, end;
  EXPECT_EQ(GetSoundConvertLoopPoints(sound.get(), &start, &end), -1);
  EXPECT_EQ(start, -1);
  EXPECT_EQ(end, -1);
}

// ---- Totals ----

// A damaged page gives the stream a sample total near 2^62 (six channels of
// 8-bit samples): its bytes are more than an int64 holds. The total stops at
// the largest whole-frame size instead of wrapping negative.
TEST(SoundConvertVorbis, ASampleTotalTooLargeForBytesGivesTheLargestWholeFrameTotal) {
  std::vector<uint8_t> file = convert_test::KeptFuzzInput("vorbis-last-granule-near-int64-max");
  ASSERT_FALSE(file.empty());
  // As the target opened it: 8-bit output.
  OpenedSound sound(std::move(file), 0, 1);
  ASSERT_EQ(sound.result(), 0);
  ASSERT_EQ(sound.get()->kind, SoundConvertKind_OggVorbis);
  ASSERT_EQ(sound.Format().nBlockAlign, 6);
  EXPECT_EQ(GetSoundConvertTotalBytes(sound.get()), INT64_MAX / 6 * 6);
  EXPECT_EQ(sound.get()->dataSize, INT64_MAX / 6 * 6);
  // What the file holds still plays, and ends.
  sound.ReadRest(4096);
  EXPECT_EQ(IsSoundConvertEnd(sound.get()), 1);
}

// ---- The chain over Ogg files ----

TEST(SoundConvertOgg, DisableFlagsChooseTheDecoder) {
  const std::vector<uint8_t> vorbis = VorbisFile(1, 22050, 2000);
  const std::vector<uint8_t> opus = OpusFile(1, 48000, 2000);
  struct Row {
    const std::vector<uint8_t>* file;
    int flags;
    int kind;  // -1: refused
  } rows[] = {
      {&vorbis, -3, SoundConvertKind_OggVorbis},
      {&opus, -3, -1},
      {&vorbis, SoundConvertSkipOggVorbis | SoundConvertSkipMediaFoundation, -1},
      {&opus, SoundConvertSkipOggVorbis, SoundConvertKind_Opus},
      {&opus, SoundConvertSkipOpus | SoundConvertSkipMediaFoundation, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    OpenedSound sound(*row.file, row.flags);
    EXPECT_EQ(sound.result(), row.kind < 0 ? -1 : 0);
    if (row.kind >= 0) {
      EXPECT_EQ(sound.get()->kind, row.kind);
    }
  }
}

// ---- Over a file stream ----

TEST(SoundConvertOgg, FileStreamsDecodeAsMemoryImages) {
  const int archiveUse = IsArchiveUseOn();
  SetArchiveUse(0);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("sound_convert_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  struct Row {
    const char* name;
    std::vector<uint8_t> file;
  } rows[] = {
      {"a.ogg", VorbisFile(2, 22050, 9000, {"LOOPSTART=100"})},
      {"b.opus", OpusFile(1, 48000, 4800)},
      {"c.wav", WriteWaveFile([] {
         WaveFileSpec spec;
         spec.fmt.formatTag = 3;
         spec.fmt.bitsPerSample = 32;
         spec.data = PackFloats(std::vector<float>(3000, -0.25f));
         spec.afterData = {{"smpl", WaveSmplBody(5, 9)}};
         return spec;
       }())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::filesystem::path path = folder / row.name;
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(row.file.data()), static_cast<std::streamsize>(row.file.size()));
    }
    OpenedSound memory(row.file);
    ASSERT_EQ(memory.result(), 0);
    void* stream = FileAccessOpen(platform::Utf8ToUtf16(path.string()).c_str(), 0, 1, 0);
    ASSERT_NE(stream, nullptr);
    SoundConvert convert{};
    ASSERT_EQ(OpenSoundConvert(&convert, GetFileOps(), stream, 0, 2, 0), 0);
    int64_t start = -1;
    int64_t end = -1;
    int64_t memoryStart = -1;
    int64_t memoryEnd = -1;
    GetSoundConvertLoopPoints(&convert, &start, &end);
    GetSoundConvertLoopPoints(memory.get(), &memoryStart, &memoryEnd);
    EXPECT_EQ(start, memoryStart);
    EXPECT_EQ(end, memoryEnd);
    std::vector<uint8_t> pcm(static_cast<size_t>(GetSoundConvertTotalBytes(&convert)) + 10);
    pcm.resize(static_cast<size_t>(ReadSoundConvert(&convert, pcm.data(), static_cast<int64_t>(pcm.size()))));
    EXPECT_EQ(pcm, memory.ReadRest());
    EXPECT_EQ(CloseSoundConvert(&convert), 0);
    // The conversion leaves the stream to its owner.
    EXPECT_EQ(FileOpsClose(stream), 0);
  }
  std::filesystem::remove_all(folder);
  SetArchiveUse(archiveUse);
}

}  // namespace
