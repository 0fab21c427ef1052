/*
 * Checks that WAVE and RF64 files built from a WaveFileSpec by WriteWaveFile open in the library's
 * own WAVE decoder and come out as the expected PCM bytes. The bytes are read in steps, decoded
 * whole, and read again after seeks. Most tests open through OpenedSound and check its result
 * first. They then compare the reported WAVEFORMATEX, the total byte count and the bytes read
 * against buffers packed by the same helpers that built the file. 8-, 16- and 24-bit integer
 * samples pass through unchanged, while 32-bit integers and 32-bit floats come out as 16-bit
 * samples. Refused formats go on to the platform decoders with the stream rewound, and the chain
 * tests check which of those decoders a set of skip flags leaves to take a file.
 */
#include "Sound/SoundConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Sound/PlatformSoundDecoders.h"
#include "tests/doubles/LogDouble.h"
#include "tests/fixtures/CompressedSoundWriters.h"
#include "tests/library/Sound/SoundConvertTestSupport.h"

namespace {

using convert_test::OpenedSound;
using convert_test::Slice;

// Interleaved values that differ from frame to frame and channel to channel.
std::vector<int32_t> WaveRamp(int count, int32_t step, int32_t offset = 0) {
  // Value i is offset + i * step, so WaveRamp(90, 3, 2) gives 2, 5, 8 and so on; the caller picks
  // step and offset for the sample width it packs to.
  std::vector<int32_t> values;
  for (int i = 0; i < count; ++i) values.push_back(offset + i * step);
  return values;
}

// Every file the helpers build plays at 22,050 Hz; fields not set here keep WaveFileSpec's own
// defaults.
WaveFileSpec PcmSpec(int bits, int channels, std::vector<uint8_t> data) {
  WaveFileSpec spec;
  spec.fmt.channels = static_cast<uint16_t>(channels);
  spec.fmt.bitsPerSample = static_cast<uint16_t>(bits);
  spec.fmt.samplesPerSec = 22050;
  spec.data = std::move(data);
  return spec;
}

// Tag 3 marks IEEE float samples, and the 18-byte body carries the cbSize field after the 16 bytes
// of a plain PCM format; the 32 bits per sample come from PcmSpec.
WaveFileSpec FloatSpec(int channels, const std::vector<float>& values) {
  WaveFileSpec spec = PcmSpec(32, channels, PackFloats(values));
  spec.fmt.formatTag = 3;
  spec.fmt.bodySize = 18;
  return spec;
}

// Packs each value into two bytes, the output width for every converted 32-bit integer and float
// case.
std::vector<uint8_t> Pcm16(const std::vector<int32_t>& values) { return PackSamples(values, 2); }

// ---- Formats ----

struct WaveFormatCase {
  std::string name;
  WaveFileSpec spec;
  // bits and blockAlign are what the opened format must report, which for 32-bit integer and float
  // sources is the 16-bit output rather than the file's own width; pcm holds the exact bytes every
  // read must yield.
  int bits, blockAlign;
  std::vector<uint8_t> pcm;
};

std::vector<WaveFormatCase> FormatCases() {
  const std::vector<int32_t> bytes8 = WaveRamp(90, 3, 2);
  // The wider ramps sweep most of their range without leaving it: 120 words end at 31,523, 60
  // 24-bit values at 4,260,059 and 80 32-bit values at 2,087,000,079.
  const std::vector<int32_t> words = WaveRamp(120, 517, -30000);
  const std::vector<int32_t> words24 = WaveRamp(60, 140001, -4000000);
  const std::vector<int32_t> words32 = WaveRamp(80, 53000001, -2100000000);
  std::vector<int32_t> highHalves;
  // An arithmetic shift by 16 keeps the upper half of each 32-bit value, which is what the decoder
  // keeps: the first, -2,100,000,000, becomes -32,044.
  for (int32_t value : words32) highHalves.push_back(value >> 16);
  std::vector<float> floats;
  std::vector<int32_t> floatsAs16;
  for (int i = 0; i < 64; ++i) {
    // Steps of 1/32 from -1.0 up to 0.96875 are exact in a float, so the expected samples run from
    // -32,768 to 31,744 with no rounding question.
    floats.push_back(-1.0f + i / 32.0f);
    floatsAs16.push_back(static_cast<int32_t>((-1.0 + i / 32.0) * 32768.0));
  }

  std::vector<WaveFormatCase> cases;
  cases.push_back({"Pcm8Mono", PcmSpec(8, 1, PackSamples(bytes8, 1)), 8, 1, PackSamples(bytes8, 1)});
  cases.push_back({"Pcm16Stereo", PcmSpec(16, 2, Pcm16(words)), 16, 4, Pcm16(words)});
  cases.push_back({"Pcm24Stereo", PcmSpec(24, 2, PackSamples(words24, 3)), 24, 6, PackSamples(words24, 3)});
  // Thirty-two-bit integers leave as 16-bit frames, so the block align halves from 8 to 4.
  cases.push_back({"Pcm32AsHighHalves", PcmSpec(32, 2, PackSamples(words32, 4)), 16, 4, Pcm16(highHalves)});
  cases.push_back({"Float32", FloatSpec(2, floats), 16, 4, Pcm16(floatsAs16)});

  // The RF64 cases keep the same samples and expected PCM; only the container header differs.
  WaveFormatCase rf64 = {"Rf64Pcm16", PcmSpec(16, 2, Pcm16(words)), 16, 4, Pcm16(words)};
  rf64.spec.rf64 = true;
  cases.push_back(rf64);
  WaveFormatCase rf64Float = {"Rf64Float", FloatSpec(2, floats), 16, 4, Pcm16(floatsAs16)};
  rf64Float.spec.rf64 = true;
  cases.push_back(rf64Float);

  // "LIST", "bext" and odd chunks around the format and the data.
  WaveFormatCase chunks = {"ExtraAndOddChunks", PcmSpec(16, 1, Pcm16(words)), 16, 2, Pcm16(words)};
  // Odd-sized chunks such as odd1 and odd2 carry a pad byte that the parser has to step over to
  // reach the next chunk header.
  chunks.spec.beforeFmt = {{"LIST", std::vector<uint8_t>(26, 'l')}, {"odd1", {1, 2, 3}}};
  chunks.spec.beforeData = {{"bext", std::vector<uint8_t>(602, 'b')}, {"odd2", {9}}, {"fact", {4, 0, 0, 0}}};
  chunks.spec.afterData = {{"LIST", std::vector<uint8_t>(5, 'x')}};
  cases.push_back(chunks);
  // An odd data chunk (8-bit mono) keeps its pad byte out of the sound.
  cases.push_back({"Pcm8OddData", PcmSpec(8, 1, PackSamples(WaveRamp(301, 5), 1)), 8, 1, PackSamples(WaveRamp(301, 5), 1)});
  return cases;
}

// Each case is read in 7-byte pieces, which cut across frames of 2, 4 and 6 bytes, then decoded
// whole from the same open; the end flag must be set between the two.
TEST(SoundConvertWave, FormatsDecodeByStepsAndWhole) {
  for (const WaveFormatCase& c : FormatCases()) {
    SCOPED_TRACE(c.name);
    OpenedSound sound(WriteWaveFile(c.spec));
    ASSERT_EQ(sound.result(), 0);
    EXPECT_EQ(sound.get()->kind, SoundConvertKind_Wave);
    const platform::WAVEFORMATEX format = sound.Format();
    // Tag 1 is plain PCM, which the decoder reports for float sources too, since it converts them.
    EXPECT_EQ(format.wFormatTag, 1);
    EXPECT_EQ(format.nChannels, c.spec.fmt.channels);
    EXPECT_EQ(format.nSamplesPerSec, 22050u);
    EXPECT_EQ(format.wBitsPerSample, c.bits);
    EXPECT_EQ(format.nBlockAlign, c.blockAlign);
    // The average rate is rate times block align, e.g. 22,050 * 4 = 88,200 for 16-bit stereo.
    EXPECT_EQ(format.nAvgBytesPerSec, 22050u * c.blockAlign);
    EXPECT_EQ(GetSoundConvertTotalBytes(sound.get()), static_cast<int64_t>(c.pcm.size()));
    EXPECT_EQ(sound.ReadRest(7), c.pcm);
    EXPECT_EQ(IsSoundConvertEnd(sound.get()), 1);
    EXPECT_EQ(sound.DecodeWhole(), c.pcm);
  }
}

TEST(SoundConvertWave, FloatSamplesAreScaledTruncatedAndClamped) {
  // Traced through scale by 32,768, truncate, clamp: 0.5 gives 16,384, 1.5 gives 49,152 clamped to
  // 32,767, 0.00002 gives 0.66 truncated to 0, 0.99999 gives 32,767.67 truncated to 32,767, and
  // -1.5 clamps to -32,768.
  const std::vector<float> floats = {0.5f, -0.5f, 1.5f, -1.0f, 0.00002f, 1.0f, 0.99999f, -1.5f};
  OpenedSound sound(WriteWaveFile(FloatSpec(2, floats)));
  ASSERT_EQ(sound.result(), 0);
  EXPECT_EQ(sound.ReadRest(), Pcm16({16384, -16384, 32767, -32768, 0, 32767, 32767, -32768}));
}

TEST(SoundConvertWave, EveryFloatConvertsAsScaledTruncatedAndClamped) {
  // Edge values among random ones, an odd count of them so that blocks of
  // several samples end in a partial one.
  std::vector<float> floats = {0.0f, -0.0f, 1.0f, -1.0f, 32767.0f / 32768, 32767.5f / 32768, -32768.5f / 32768,
                               1e30f, -1e30f, 3e38f, -3e38f, 1e-30f, -1e-30f, 0.5f / 32768, -0.5f / 32768,
                               std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::denorm_min()};
  // A fixed seed and a linear congruential step make the same 20,001 values on every run, so a
  // failure can be replayed.
  uint32_t seed = 12345;
  while (floats.size() < 20001) {
    seed = seed * 1664525u + 1013904223u;
    float value;
    // Every bit pattern sometimes, mostly values around the full scale.
    if (seed % 4 == 0) {
      std::memcpy(&value, &seed, sizeof(value));
    } else {
      value = static_cast<float>(static_cast<int32_t>(seed) / 2147483648.0 * 1.25);
    }
    floats.push_back(value);
  }
  std::vector<int32_t> expected;
  for (float value : floats) {
    // The reference works in double, where scaling any float by 32,768 is exact, then truncates
    // toward zero and clamps; a NaN, found by comparing it to itself, expects 0.
    const double scaled = static_cast<double>(value) * 32768.0;
    expected.push_back(scaled != scaled ? 0 : static_cast<int32_t>(std::clamp(std::trunc(scaled), -32768.0, 32767.0)));
  }
  OpenedSound sound(WriteWaveFile(FloatSpec(1, floats)));
  ASSERT_EQ(sound.result(), 0);
  EXPECT_EQ(sound.DecodeWhole(), Pcm16(expected));
}

TEST(SoundConvertWave, FloatTotalIsHalfTheData) {
  // 352,800 bytes of 32-bit float are 88,200 samples; their 16-bit output is 176,400 bytes, while
  // dataSize keeps the file's own byte count.
  OpenedSound sound(WriteWaveFile(FloatSpec(2, std::vector<float>(352800 / 4, 0.25f))));
  ASSERT_EQ(sound.result(), 0);
  EXPECT_EQ(sound.get()->dataSize, 352800);
  EXPECT_EQ(GetSoundConvertTotalBytes(sound.get()), 176400);
}

TEST(SoundConvertWave, ShortFmtTakesItsBitsFromTheBlockAlign) {
  struct Row {
    // With a 16-byte body the bits come from blockAlign / channels * 8: 6 / 2 * 8 = 24 and 4 / 2 *
    // 8 = 16, not the stored 20 and 12, and cbSize is 0.
    int blockAlign, bits, bodySize, expectedBits, expectedExtra;
  } rows[] = {
      {6, 20, 16, 24, 0},  // 2 channels
      {4, 12, 16, 16, 0},
      {4, 12, 18, 12, 7},  // the 18-byte body is taken as it stands
      {8, 24, 18, 24, 7},  // so are padded samples in it, up to 4 bytes a channel
  };
  for (const Row& row : rows) {
    // The trace number joins body size and bits, e.g. 1,620 for the first row.
    SCOPED_TRACE(row.bodySize * 100 + row.bits);
    // The data holds ten frames of whatever block align the row sets, so its length stays a whole
    // number of frames.
    WaveFileSpec spec = PcmSpec(16, 2, std::vector<uint8_t>(row.blockAlign * 10, 0));
    spec.fmt.blockAlign = static_cast<uint16_t>(row.blockAlign);
    spec.fmt.bitsPerSample = static_cast<uint16_t>(row.bits);
    spec.fmt.bodySize = static_cast<uint32_t>(row.bodySize);
    spec.fmt.extraSize = 7;
    OpenedSound sound(WriteWaveFile(spec));
    ASSERT_EQ(sound.result(), 0);
    EXPECT_EQ(sound.Format().wBitsPerSample, row.expectedBits);
    EXPECT_EQ(sound.Format().cbSize, row.expectedExtra);
    EXPECT_EQ(sound.Format().nBlockAlign, row.blockAlign);
  }
}

TEST(SoundConvertWave, AverageBytesPerSecondIsRecomputed) {
  WaveFileSpec spec = PcmSpec(16, 2, Pcm16(WaveRamp(40, 1)));
  spec.fmt.avgBytesPerSec = 0;
  std::vector<uint8_t> file = WriteWaveFile(spec);
  // The writer fills a 0 in; store it back as the damaged file has it.
  const size_t fmt = 12 + 8;
  std::memset(file.data() + fmt + 8, 0, 4);
  OpenedSound sound(file);
  ASSERT_EQ(sound.result(), 0);
  // Two 16-bit channels make a 4-byte frame, so the rebuilt value is 88,200.
  EXPECT_EQ(sound.Format().nAvgBytesPerSec, 4u * 22050);
}

// ---- Refusals: the file goes on to the platform decoders ----

TEST(SoundConvertWave, RefusedFormatsArePassedOnWithTheStreamRewound) {
  // The result is not checked, so the decoders may have been started earlier in the run.
  StartPlatformSoundDecoders();  // -1 when already started
  struct Row {
    std::string name;
    WaveFileSpec spec;
  };
  std::vector<Row> rows;
  // Each row starts from the same valid 16-bit stereo spec and breaks one thing in it, so a
  // refusal can come only from that change.
  auto add = [&rows](std::string name, auto change) {
    WaveFileSpec spec = PcmSpec(16, 2, Pcm16(WaveRamp(40, 1)));
    change(spec);
    rows.push_back({std::move(name), spec});
  };
  add("Adpcm", [](WaveFileSpec& s) { s.fmt.formatTag = 2; });
  add("Extensible", [](WaveFileSpec& s) { s.fmt.formatTag = 0xFFFE, s.fmt.bodySize = 40; });
  add("NoChannels", [](WaveFileSpec& s) { s.fmt.channels = 0, s.fmt.blockAlign = 4; });
  add("NoBlockAlign", [](WaveFileSpec& s) { s.fmt.bitsPerSample = 0; });
  add("NoRate", [](WaveFileSpec& s) { s.fmt.samplesPerSec = 0, s.fmt.avgBytesPerSec = 1; });
  add("Float24", [](WaveFileSpec& s) { s.fmt.formatTag = 3, s.fmt.bitsPerSample = 24; });
  add("FloatBlockAlign6", [](WaveFileSpec& s) { s.fmt.formatTag = 3, s.fmt.bitsPerSample = 32, s.fmt.blockAlign = 6; });
  // A 6-byte frame for two 32-bit channels gives 3 bytes a channel, short of the 4 the samples
  // need; the float row above breaks the same rule.
  add("Int32BlockAlign6", [](WaveFileSpec& s) { s.fmt.bitsPerSample = 32, s.fmt.blockAlign = 6, s.fmt.bodySize = 18; });
  // A frame wider than four bytes a channel is no padding: 9 bytes for two
  // 16-bit channels; 16,388 bytes in the 16-byte body, whose 65,552 bits
  // would wrap to 16 in the bits field.
  add("FrameWiderThanItsSamples", [](WaveFileSpec& s) { s.fmt.blockAlign = 9, s.fmt.bodySize = 18; });
  add("FrameBitsPastTheBitsField", [](WaveFileSpec& s) { s.fmt.blockAlign = 16388; });
  add("HugeFmt", [](WaveFileSpec& s) { s.fmt.bodySize = 64 * 1024 + 2; });
  add("DataBeforeFmt", [](WaveFileSpec& s) { s.dataBeforeFmt = true; });
  add("NoData", [](WaveFileSpec& s) { s.data.clear(), s.dataBeforeFmt = true; });
  // 0xFFFFFFF0 times a 4-byte frame needs more than 32 bits for the average byte rate.
  add("RateTimesBlockOver32Bits", [](WaveFileSpec& s) { s.fmt.samplesPerSec = 0xFFFFFFF0u, s.fmt.avgBytesPerSec = 1; });
  {
    // The counterpart to HugeFmt: a 64 KiB fmt body still opens, so the limit falls between 65,536
    // and 65,538 bytes.
    WaveFileSpec spec = PcmSpec(16, 2, Pcm16(WaveRamp(40, 1)));
    spec.fmt.bodySize = 64 * 1024;
    OpenedSound largest(WriteWaveFile(spec));
    EXPECT_EQ(largest.result(), 0);
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> file = WriteWaveFile(row.spec);
    // The platform's source reader, which reads what it can, is left out.
    OpenedSound sound(file, SoundConvertSkipMediaFoundation);
    // With the WAVE decoder refusing and the platform decoders left in place failing, the open
    // returns -1 and leaves openFlag at 0.
    EXPECT_EQ(sound.result(), -1);
    EXPECT_EQ(sound.get()->openFlag, 0);
  }
}

TEST(SoundConvertWave, NotAWaveFileIsRefused) {
  for (const char* head : {"RIFX", "RIFF"}) {
    std::vector<uint8_t> file = WriteWaveFile(PcmSpec(16, 2, Pcm16(WaveRamp(40, 1))));
    // RIFX marks a big-endian RIFF file, which is refused; the second pass keeps RIFF but puts the
    // AVI form type at offset 8, where WAVE belongs.
    std::memcpy(file.data(), head, 4);
    if (std::string(head) == "RIFF") std::memcpy(file.data() + 8, "AVI ", 4);
    OpenedSound sound(file);
    EXPECT_EQ(sound.result(), -1) << head;
  }
}

// No output plays a sound above 200,000 Hz: the open refuses it whichever
// decoder took it, its own or the platform's.
TEST(SoundConvertChain, RatesAboveWhatTheOutputsPlayAreRefused) {
  for (int flags : {0, SoundConvertSkipWave}) {
    // 200,000 Hz is the last rate accepted; one more is refused whichever decoder opened the file.
    for (uint32_t rate : {200000u, 200001u}) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << ", " << rate << " Hz");
      WaveFileSpec spec = PcmSpec(16, 2, Pcm16(WaveRamp(400, 3)));
      spec.fmt.samplesPerSec = rate;
      OpenedSound sound(WriteWaveFile(spec), flags);
      if (rate == 200000u) {
        ASSERT_EQ(sound.result(), 0);
        // With SoundConvertSkipWave set, the MediaFoundation reader takes the same file, so the
        // rate check covers that decoder too.
        EXPECT_EQ(sound.get()->kind, flags == 0 ? SoundConvertKind_Wave : SoundConvertKind_MediaFoundation);
        EXPECT_EQ(sound.Format().nSamplesPerSec, rate);
      } else {
        EXPECT_EQ(sound.result(), -1);
        EXPECT_EQ(sound.get()->openFlag, 0);
      }
    }
  }
}

// ---- The platform chain and the disable flags ----

TEST(SoundConvertChain, PlatformDecodersFollowInOrderUnlessDisabled) {
  StartPlatformSoundDecoders();  // -1 when already started
  Mp3EncodeSpec spec;
  spec.channels = 1;
  spec.rate = 22050;
  spec.bitrateKbps = 32;
  spec.samples = SoundTestSignal(1, 4000, 22050, 8);
  // MP3 frames inside a RIFF WAVE: the compressed-WAVE variant takes the
  // file, and the MP3 variant finds the frames when it comes first.
  const std::vector<uint8_t> file = WrapMp3InWave(EncodeMp3File(spec), 1, 22050, 32);
  // Logged text whose presence each row compares against its directShow column, after
  // ClearLoggedTexts empties the log.
  const std::string directShowTried = "MP3変換用 NullRender の作成に失敗しました";
  constexpr int kNoAcm = SoundConvertSkipAcmWave | SoundConvertSkipAcmMp3;
  struct Row {
    int flags;
    int acmVariant;  // 0 refused, 1 compressed WAVE, 2 MP3
    bool directShow, mediaFoundation;
  } rows[] = {
      {0, 1, false, false},
      {SoundConvertSkipAcmWave, 2, false, false},
      {kNoAcm, 0, true, true},
      {kNoAcm | SoundConvertSkipMediaFoundation, 0, true, false},
      {kNoAcm | SoundConvertSkipDirectShowMp3, 0, false, true},
      {-3, 0, false, false},  // only Ogg Vorbis is left
      {-65, 0, false, true},
  };
  // Negative flag values set almost every bit: -3 clears only bit 1 and -65 only bit 6, and the
  // second leaves the MediaFoundation reader able to take the file.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    ClearLoggedTexts();
    OpenedSound sound(file, row.flags);
    // The open succeeds only when an ACM variant or the MediaFoundation reader takes the file; a
    // DirectShow attempt alone still ends in -1.
    EXPECT_EQ(sound.result(), row.acmVariant != 0 || row.mediaFoundation ? 0 : -1);
    if (row.mediaFoundation) {
      EXPECT_EQ(sound.get()->kind, SoundConvertKind_MediaFoundation);
    }
    if (row.acmVariant != 0) {
      EXPECT_EQ(sound.get()->kind, SoundConvertKind_Acm);
      // A totalSamples below zero marks the compressed-WAVE variant; the MP3 variant leaves it at
      // zero or above.
      EXPECT_EQ(sound.get()->decoder.acm.totalSamples < 0, row.acmVariant == 1);
    }
    EXPECT_EQ(LoggedText().find(directShowTried) != std::string::npos, row.directShow);
  }
}

TEST(SoundConvertChain, DispatchersSelectByKind) {
  SoundConvert convert;
  // Zeroing the record leaves every decoder pointer null, so each dispatcher sees an empty record
  // of the kind set below.
  std::memset(&convert, 0, sizeof(convert));
  // An empty record of each platform kind: nothing to step, seek or total.
  for (int kind : {3, 4, 5}) {
    SCOPED_TRACE(kind);
    convert.kind = kind;
    EXPECT_EQ(StepPlatformSoundConvert(&convert), -1);
    EXPECT_EQ(SeekPlatformSoundConvert(&convert, 10), 0);
    EXPECT_EQ(GetPlatformSoundConvertTotalBytes(&convert), 0);
    EXPECT_EQ(ClosePlatformSoundConvert(&convert), 0);
  }
  for (int kind : {6, 9, -1}) {
    convert.kind = kind;
    EXPECT_EQ(StepPlatformSoundConvert(&convert), -1);
    // Unlike the empty platform records above, whose seek returns 0, these kinds return -1 from
    // seek as well as from step.
    EXPECT_EQ(SeekPlatformSoundConvert(&convert, 10), -1);
    EXPECT_EQ(GetPlatformSoundConvertTotalBytes(&convert), 0);
  }
}

// ---- Loop points ----

TEST(SoundConvertWave, SmplChunkGivesTheFirstLoop) {
  const std::vector<uint8_t> smpl = WaveSmplBody(1000, 5000);
  // Sixty bytes hold the smpl header and one loop record, so cutting one byte leaves no whole
  // loop, and 24 more bytes make room for exactly a second record.
  ASSERT_EQ(smpl.size(), 60u);
  std::vector<uint8_t> cut(smpl.begin(), smpl.begin() + 59);
  std::vector<uint8_t> longer = smpl;
  longer.resize(84, 0xEE);  // a second loop record

  struct Row {
    std::string name;
    bool rf64;
    std::vector<WaveChunk> before, after;
    int64_t start, end;
  };
  const Row rows[] = {
      {"AfterData", false, {}, {{"LIST", {1, 2, 3}}, {"smpl", smpl}}, 1000, 5000},
      {"BeforeData", false, {{"smpl", smpl}}, {{"LIST", {1, 2}}}, 1000, 5000},
      {"Rf64AfterData", true, {}, {{"smpl", smpl}}, 1000, 5000},
      {"Rf64BeforeData", true, {{"smpl", smpl}}, {}, 1000, 5000},
      {"TwoLoopRecords", false, {}, {{"smpl", longer}}, 1000, 5000},
      {"Cut", false, {}, {{"smpl", cut}}, -1, -1},
      {"None", false, {{"LIST", {1}}}, {{"cue ", {0, 0, 0, 0}}}, -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WaveFileSpec spec = PcmSpec(16, 2, Pcm16(WaveRamp(40, 1)));
    spec.rf64 = row.rf64;
    spec.beforeData = row.before;
    spec.afterData = row.after;
    OpenedSound sound(WriteWaveFile(spec));
    ASSERT_EQ(sound.result(), 0);
    // Seven is a sentinel: on a refusal both outputs must still be rewritten to -1 rather than
    // left as they were.
    int64_t start = 7;
    int64_t end = 7;
    EXPECT_EQ(GetSoundConvertLoopPoints(sound.get(), &start, &end), row.start < 0 ? -1 : 0);
    EXPECT_EQ(start, row.start);
    EXPECT_EQ(end, row.end);
    // The search leaves the stream at the data.
    EXPECT_EQ(sound.ReadRest(), Pcm16(WaveRamp(40, 1)));
  }
}

// ---- RF64 and damaged sizes ----

TEST(SoundConvertWave, Rf64TakesItsDataSizeFromDs64) {
  // 400 values make 800 bytes of data, a size that only the ds64 chunk states once the data
  // chunk's own size is 0xFFFFFFFF.
  WaveFileSpec spec = PcmSpec(16, 2, Pcm16(WaveRamp(400, 3)));
  spec.rf64 = true;
  spec.rf64DataChunkSize = 0xFFFFFFFF;
  spec.afterData = {{"smpl", WaveSmplBody(3, 90)}};
  // The odd 11-byte JUNK chunk shifts every later chunk by its pad byte.
  spec.beforeFmt = {{"JUNK", std::vector<uint8_t>(11, 0)}};
  OpenedSound sound(WriteWaveFile(spec));
  ASSERT_EQ(sound.result(), 0);
  EXPECT_EQ(sound.get()->dataSize, 800);
  EXPECT_EQ(sound.ReadRest(), Pcm16(WaveRamp(400, 3)));
  int64_t start, end;
  EXPECT_EQ(GetSoundConvertLoopPoints(sound.get(), &start, &end), 0);
  EXPECT_EQ(end, 90);
}

TEST(SoundConvertWave, DataSizeIsCutToTheStreamAndToWholeFrames) {
  struct Row {
    bool rf64;
    int64_t claimed;
    size_t bytes;
    int64_t expected;
  } rows[] = {
      {false, 0xFFFFFFF0, 160, 160},          // larger than the file
      {true, int64_t{1} << 62, 160, 160},     // larger than anything
      {false, 163, 160, 160},                 // a partial frame claimed
      {false, 150, 160, 148},                 // less than stored, cut to frames
      {true, 150, 160, 148},
  };
  // The rows trace the cut: a claim of 163, or of more than the file holds, falls to the 160 bytes
  // stored, and 150 rounds down to 37 frames of 4 bytes, 148.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.claimed);
    // bytes / 2 values of 16 bits make exactly the stored byte count, e.g. 80 values for 160
    // bytes.
    WaveFileSpec spec = PcmSpec(16, 2, Pcm16(WaveRamp(static_cast<int>(row.bytes / 2), 9)));
    spec.rf64 = row.rf64;
    spec.claimedDataSize = row.claimed;
    OpenedSound sound(WriteWaveFile(spec));
    ASSERT_EQ(sound.result(), 0);
    EXPECT_EQ(GetSoundConvertTotalBytes(sound.get()), row.expected);
    // Reading in 64-byte pieces must stop at the cut size, not at the data actually stored.
    EXPECT_EQ(sound.ReadRest(64).size(), static_cast<size_t>(row.expected));
    EXPECT_EQ(IsSoundConvertEnd(sound.get()), 1);
  }
}

// A memory stream whose reads deliver nothing past a given position, as a
// file that shrank or a failing device would.
struct FailingStream {
  // Not owned by FailingStream; the test closes it with MemoryOpsClose after the convert is
  // closed.
  MemoryStream* memory;
  // Byte position at or past which Read returns 0, here 1000, inside the data chunk of both
  // images.
  int64_t failFrom;
};

TEST(SoundConvertWave, AReadOfNothingEndsTheSound) {
  const std::vector<uint8_t> file = WriteWaveFile(PcmSpec(16, 2, Pcm16(WaveRamp(4000, 7))));
  for (bool useFloat : {false, true}) {
    const std::vector<uint8_t> image =
        useFloat ? WriteWaveFile(FloatSpec(2, std::vector<float>(4000, 0.125f))) : file;
    FailingStream failing{NewMemoryStream(image.data(), image.size()), 1000};
    // Starts from the memory ops, so any operation not replaced keeps its behavior, then routes
    // Tell, Seek and Read to the wrapped memory stream.
    StreamOps ops = *GetMemoryOps();
    ops.Tell = [](void* s) { return MemoryOpsTell(static_cast<FailingStream*>(s)->memory); };
    ops.Seek = [](void* s, int64_t offset, int origin) {
      return MemoryOpsSeek(static_cast<FailingStream*>(s)->memory, offset, origin);
    };
    ops.Read = [](void* buffer, size_t size, size_t count, void* s) -> size_t {
      auto* stream = static_cast<FailingStream*>(s);
      // The check uses the position before the read, so a read starting below 1000 still completes
      // in full and the next one returns nothing.
      if (MemoryOpsTell(stream->memory) >= stream->failFrom) return 0;
      return MemoryOpsRead(buffer, size, count, stream->memory);
    };
    SoundConvert convert;
    std::memset(&convert, 0, sizeof(convert));
    ASSERT_EQ(OpenSoundConvert(&convert, &ops, &failing, 0, 2, 0), 0);
    std::vector<uint8_t> out(20000);
    const int64_t got = ReadSoundConvert(&convert, out.data(), static_cast<int64_t>(out.size()));
    // A short read still returns what was decoded before the failure, and the end flag is set so
    // that callers stop asking.
    EXPECT_GT(got, 0);
    EXPECT_LT(got, 16000);
    EXPECT_EQ(IsSoundConvertEnd(&convert), 1);
    EXPECT_EQ(CloseSoundConvert(&convert), 0);
    MemoryOpsClose(failing.memory);
  }
}

// ---- Reads, seeks, close ----

TEST(SoundConvertWave, SeekToASampleContinuesWithThatSample) {
  for (const WaveFormatCase& c : FormatCases()) {
    SCOPED_TRACE(c.name);
    OpenedSound sound(WriteWaveFile(c.spec));
    ASSERT_EQ(sound.result(), 0);
    // Seek positions are in frames of blockAlign output bytes, so frame n starts at n * blockAlign
    // in pcm.
    const int64_t frames = static_cast<int64_t>(c.pcm.size()) / c.blockAlign;
    // frames + 5 lies past the end; the min below puts the expected slice at the end of pcm.
    for (int64_t n : {frames / 2, frames - 1, int64_t{0}, frames / 3 + 1, frames + 5}) {
      SCOPED_TRACE(n);
      ASSERT_EQ(SeekSoundConvert(sound.get(), n), 0);
      const size_t from = static_cast<size_t>(std::min(n, frames) * c.blockAlign);
      EXPECT_EQ(sound.Read(5 * c.blockAlign), Slice(c.pcm, from, 5 * c.blockAlign));
    }
  }
}

TEST(SoundConvertWave, SeeksWithinFifteenBytesChangeNothing) {
  const std::vector<int32_t> values = WaveRamp(400, 11);  // 200 frames of 4 bytes
  const std::vector<uint8_t> pcm = Pcm16(values);
  OpenedSound sound(WriteWaveFile(PcmSpec(16, 2, Pcm16(values))));
  ASSERT_EQ(sound.result(), 0);
  ASSERT_EQ(sound.Read(100).size(), 100u);  // at sample 25
  // The slack is measured from the current byte, 100 here: sample 22 is byte 88 and sample 28 is
  // byte 112, both within 15, so neither seek moves the stream.
  EXPECT_EQ(SeekSoundConvert(sound.get(), 22), 0);  // 12 bytes back
  EXPECT_EQ(SeekSoundConvert(sound.get(), 28), 0);  // 12 bytes on
  // Both 12-byte seeks stayed within the slack, so the read continues from byte 100, where the
  // first read stopped.
  EXPECT_EQ(sound.Read(8), Slice(pcm, 100, 8));
  EXPECT_EQ(SeekSoundConvert(sound.get(), 23), 0);  // 92: 16 bytes back from 108
  // Sample 23 starts at byte 92, far enough back to move, so the read starts there and ends at
  // byte 100.
  EXPECT_EQ(sound.Read(8), Slice(pcm, 92, 8));
  EXPECT_EQ(SeekSoundConvert(sound.get(), 29), 0);  // 116: 16 bytes on from 100
  EXPECT_EQ(sound.Read(4), Slice(pcm, 116, 4));

  // At the end: a seek within the slack leaves the end as it is.
  sound.ReadRest();
  ASSERT_EQ(IsSoundConvertEnd(sound.get()), 1);
  EXPECT_EQ(sound.Read(4).size(), 0u);
  EXPECT_EQ(SeekSoundConvert(sound.get(), 197), 0);  // 12 bytes back
  EXPECT_EQ(IsSoundConvertEnd(sound.get()), 1);
  EXPECT_EQ(sound.Read(4).size(), 0u);
  // Sample 196 is byte 784, 16 back from the end at 800 and so past the slack; the end flag clears
  // and 16 bytes remain.
  EXPECT_EQ(SeekSoundConvert(sound.get(), 196), 0);
  EXPECT_EQ(IsSoundConvertEnd(sound.get()), 0);
  EXPECT_EQ(sound.ReadRest(), Slice(pcm, 784, 16));
}

TEST(SoundConvertWave, WholeDecodeStartsFromTheFirstSampleAfterReads) {
  const std::vector<uint8_t> pcm = Pcm16(WaveRamp(400, 11));
  // 1,000 bytes is more than the 800 stored, so one pass starts its whole decode with the end flag
  // already set.
  for (int64_t readFirst : {0, 6, 1000}) {
    OpenedSound sound(WriteWaveFile(PcmSpec(16, 2, pcm)));
    ASSERT_EQ(sound.result(), 0);
    sound.Read(readFirst);
    EXPECT_EQ(sound.DecodeWhole(), pcm) << readFirst;
  }
}

TEST(SoundConvertWave, CloseAndReadOfAClosedRecord) {
  OpenedSound sound(WriteWaveFile(PcmSpec(8, 1, PackSamples(WaveRamp(10, 1), 1))));
  ASSERT_EQ(sound.result(), 0);
  EXPECT_EQ(CloseSoundConvert(sound.get()), 0);
  // A second close of the same record returns -1, and reads on a closed or null record return 0
  // bytes.
  EXPECT_EQ(CloseSoundConvert(sound.get()), -1);
  uint8_t byte;
  EXPECT_EQ(ReadSoundConvert(sound.get(), &byte, 1), 0);
  EXPECT_EQ(ReadSoundConvert(nullptr, &byte, 1), 0);
  EXPECT_EQ(CloseSoundConvert(nullptr), -1);
}

TEST(SoundConvertWave, LoopStartIsKeptInOutputBytes) {
  OpenedSound sound(WriteWaveFile(FloatSpec(2, std::vector<float>(40, 0.0f))));
  ASSERT_EQ(sound.result(), 0);
  EXPECT_EQ(SetSoundConvertLoopStart(sound.get(), 7), 0);
  // The source frame is 8 bytes of float stereo, but seven frames are stored as 7 * 4 = 28 bytes
  // of the 16-bit output.
  EXPECT_EQ(sound.get()->loopStartBytes, 28);  // 16-bit stereo output
}

// ---- WAVEs from libsndfile ----

// libsndfile writes its RF64 files with the extensible tag, which this decoder
// passes on; the same file with the plain tag put in its place decodes.
std::vector<uint8_t> WithPlainTag(std::vector<uint8_t> file, uint16_t tag) {
  // Walks the RIFF chunks from offset 12, past the RIFF header, reading each little-endian size
  // and adding a pad byte when it is odd, until the fmt chunk turns up; a file without one comes
  // back unchanged. The at + 10 bound keeps the size and both tag bytes inside the file.
  for (size_t at = 12; at + 10 <= file.size();) {
    const uint32_t size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | uint32_t{file[at + 7]} << 24;
    if (std::memcmp(file.data() + at, "fmt ", 4) == 0) {
      // The tag is the first two bytes of the fmt body, stored low byte first.
      file[at + 8] = static_cast<uint8_t>(tag);
      file[at + 9] = static_cast<uint8_t>(tag >> 8);
      break;
    }
    at += 8 + size + (size & 1);
  }
  return file;
}

// Files written through libsndfile check the decoder against a second writer: the RF64 ones open
// only through the platform reader until their tag is patched to plain, and the smpl-style
// instrument loop must come back as frame positions.
TEST(SoundConvertWave, SndfileWavesDecodeToTheirSamples) {
  const std::vector<int16_t> pcm = SoundTestSignal(2, 3000, 44100, 5);
  std::vector<float> floats;
  // An amplitude of 1.2 pushes the peaks past full scale, so the clamping path is taken.
  for (int i = 0; i < 2000; ++i) floats.push_back(static_cast<float>(std::sin(i * 0.05) * 1.2));
  std::vector<int32_t> floatsAs16;
  for (float value : floats) {
    const double scaled = value * 32768.0;
    // Clamping before the cast gives the same samples as truncating then clamping: any value from
    // 32,767 up to 32,768 truncates to 32,767 either way.
    floatsAs16.push_back(scaled >= 32767 ? 32767 : scaled <= -32768 ? -32768 : static_cast<int32_t>(scaled));
  }

  struct Row {
    std::string name;
    SndfileWaveSpec spec;
    uint16_t plainTag;  // 0: the file as written
    std::vector<uint8_t> expected;
    int64_t loopStart, loopEnd;
  };
  std::vector<Row> rows;
  SndfileWaveSpec rf64;
  rf64.rf64 = true;
  rf64.pcm = pcm;
  // Tag 1 replaces the extensible tag for 16-bit PCM, and 3 does the same below for float, so the
  // plain decoder takes the RF64 files.
  rows.push_back({"Rf64Pcm16", rf64, 1, convert_test::BytesOf(pcm), -1, -1});
  SndfileWaveSpec rf64Float;
  rf64Float.rf64 = true;
  rf64Float.floatData = true;
  rf64Float.channels = 1;
  rf64Float.floats = floats;
  rows.push_back({"Rf64Float", rf64Float, 3, Pcm16(floatsAs16), -1, -1});
  SndfileWaveSpec wavFloat = rf64Float;
  wavFloat.rf64 = false;
  rows.push_back({"Float", wavFloat, 0, Pcm16(floatsAs16), -1, -1});
  SndfileWaveSpec looped;
  looped.pcm = pcm;
  looped.loop = true;
  looped.loopStart = 1200;
  looped.loopEnd = 2800;
  // The chunk stores the last sample of the loop.
  rows.push_back({"InstrumentLoop", looped, 0, convert_test::BytesOf(pcm), 1200, 2799});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> file = WriteWaveWithSndfile(row.spec);
    ASSERT_FALSE(file.empty());
    if (row.plainTag != 0) {
      // Only the platform's source reader takes the extensible form, from the rewound stream.
      OpenedSound extensible(file);
      EXPECT_EQ(extensible.result(), 0);
      EXPECT_EQ(extensible.get()->kind, SoundConvertKind_MediaFoundation);
    }
    // Plain-tag rows decode the patched copy; the Float and InstrumentLoop rows are decoded as
    // written.
    OpenedSound sound(row.plainTag != 0 ? WithPlainTag(file, row.plainTag) : file);
    ASSERT_EQ(sound.result(), 0);
    EXPECT_EQ(sound.Format().nSamplesPerSec, 44100u);
    EXPECT_EQ(GetSoundConvertTotalBytes(sound.get()), static_cast<int64_t>(row.expected.size()));
    EXPECT_EQ(sound.ReadRest(), row.expected);
    int64_t start, end;
    // The return value is not checked; rows without a loop expect both outputs at -1.
    GetSoundConvertLoopPoints(sound.get(), &start, &end);
    EXPECT_EQ(start, row.loopStart);
    EXPECT_EQ(end, row.loopEnd);
  }
}

}  // namespace
