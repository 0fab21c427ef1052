#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Sound/PlatformSoundDecoders.h"
#include "Sound/SoundConvert.h"
#include "platform/Modules.h"
#include "platform/audio/Acm.h"
#include "tests/fixtures/CompressedSoundWriters.h"
#include "tests/fixtures/Mp3Reference.h"
#include "tests/library/Sound/SoundConvertTestSupport.h"

namespace {

using convert_test::OpenedSound;
using convert_test::Slice;

// Only the platform's decoders after the library's own refused the file.
constexpr int kAcmOnly = SoundConvertSkipDirectShowMp3 | SoundConvertSkipMediaFoundation;

void StartAcm() {
  StartPlatformSoundDecoders();  // -1 when an earlier test started it
}

std::vector<uint8_t> Lame(int channels, int rate, int bitrate, int frames) {
  Mp3EncodeSpec spec;
  spec.channels = channels;
  spec.rate = rate;
  spec.bitrateKbps = bitrate;
  spec.samples = SoundTestSignal(channels, frames, rate, 21);
  return EncodeMp3File(spec);
}

// 21 s of 44,100 Hz stereo at 128 kbit/s, made once: a loop from 10 s to
// the end is longer than the part before it.
const std::vector<uint8_t>& LongMp3() {
  static const std::vector<uint8_t> file = Lame(2, 44100, 128, 44100 * 21);
  return file;
}

const std::vector<uint8_t>& LongMp3Pcm() {
  static const std::vector<uint8_t> pcm = DecodeMp3Reference(LongMp3(), 0, LongMp3().size(), 44100, 2);
  return pcm;
}

}  // namespace

TEST(AcmSoundConvert, StartAndEndLoadTheManagerOnce) {
  StartAcm();
  EXPECT_EQ(StartPlatformSoundDecoders(), -1);
  EXPECT_EQ(platform::GetModuleLoadCount("msacm32.dll"), 1);
  EXPECT_EQ(EndPlatformSoundDecoders(), 0);
  EXPECT_EQ(platform::GetModuleLoadCount("msacm32.dll"), 0);
  EXPECT_EQ(EndPlatformSoundDecoders(), -1);

  // Not started: both variants decline.
  const std::vector<uint8_t> mp3 = Lame(1, 22050, 32, 3000);
  OpenedSound declined(mp3, kAcmOnly);
  EXPECT_EQ(declined.result(), -1);
  OpenedSound declinedWave(WrapMp3InWave(mp3, 1, 22050, 32), kAcmOnly);
  EXPECT_EQ(declinedWave.result(), -1);

  EXPECT_EQ(StartPlatformSoundDecoders(), 0);
  EXPECT_EQ(platform::GetModuleLoadCount("msacm32.dll"), 1);
  OpenedSound opened(mp3, kAcmOnly);
  EXPECT_EQ(opened.result(), 0);
}

TEST(AcmSoundConvert, Mp3FilesDecodeAsBareMpg123DecodesTheirFrames) {
  StartAcm();
  const std::vector<uint8_t> stereo = Lame(2, 44100, 128, 20000);
  const std::vector<uint8_t> mono32 = Lame(1, 32000, 64, 20000);
  const std::vector<uint8_t> stereo48 = Lame(2, 48000, 320, 20000);
  const std::vector<uint8_t> mpeg2 = Lame(2, 22050, 64, 20000);
  const std::vector<uint8_t> mpeg2Mono = Lame(1, 24000, 144, 20000);
  const std::vector<uint8_t> mpeg25 = Lame(1, 11025, 16, 20000);
  const std::vector<uint8_t> mpeg25Low = Lame(2, 8000, 8, 20000);
  struct Row {
    const char* name;
    std::vector<uint8_t> file;
    const std::vector<uint8_t>* frames;
    size_t first;
    int channels, rate, samplesPerFrame;
  } rows[] = {
      {"Mpeg1Stereo", stereo, &stereo, 0, 2, 44100, 1152},
      {"Mpeg1Mono", mono32, &mono32, 0, 1, 32000, 1152},
      {"Mpeg1At320Id3v23", JoinBytes(Id3v2Tag(3, 500, false), stereo48), &stereo48, 510, 2, 48000, 1152},
      {"Mpeg2Id3v24Footer", JoinBytes(Id3v2Tag(4, 100, true), mpeg2), &mpeg2, 120, 2, 22050, 576},
      {"Mpeg2MonoTag", JoinBytes(mpeg2Mono, Id3v1Tag("x")), &mpeg2Mono, 0, 1, 24000, 576},
      {"Mpeg25", mpeg25, &mpeg25, 0, 1, 11025, 576},
      // A chunk holds more output than the buffer: nothing may be lost at the end.
      {"Mpeg25At8Kbits", mpeg25Low, &mpeg25Low, 0, 2, 8000, 576},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.frames->empty());
    const std::vector<uint8_t> expected =
        DecodeMp3Reference(row.frames->data(), row.frames->size(), row.rate, row.channels);
    OpenedSound sound(row.file);
    ASSERT_EQ(sound.result(), 0);
    EXPECT_EQ(sound.get()->kind, SoundConvertKind_Acm);
    const platform::WAVEFORMATEX format = sound.Format();
    EXPECT_EQ(format.wFormatTag, 1);
    EXPECT_EQ(format.nChannels, row.channels);
    EXPECT_EQ(format.nSamplesPerSec, static_cast<uint32_t>(row.rate));
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(sound.get()->dataStart, static_cast<int64_t>(row.first));
    EXPECT_EQ(sound.get()->dataSize, static_cast<int64_t>(row.frames->size()));
    EXPECT_EQ(sound.get()->outputBufferSize, int64_t{format.nAvgBytesPerSec} * 4 / 3);
    const int64_t total = GetSoundConvertTotalBytes(sound.get());
    EXPECT_EQ(total, static_cast<int64_t>(expected.size()));
    EXPECT_EQ(total % (row.samplesPerFrame * format.nBlockAlign), 0);
    EXPECT_EQ(sound.ReadRest(4093), expected);
    EXPECT_EQ(sound.DecodeWhole(), expected);
  }
}

TEST(AcmSoundConvert, SeeksLandOnTheExactSample) {
  StartAcm();
  const std::vector<uint8_t> mp3 = Lame(2, 22050, 64, 30000);
  const std::vector<uint8_t> expected = DecodeMp3Reference(mp3, 0, mp3.size(), 22050, 2);
  OpenedSound sound(mp3);
  ASSERT_EQ(sound.result(), 0);
  const int64_t frames = static_cast<int64_t>(expected.size()) / 4;
  for (int64_t sample : {int64_t{12345}, int64_t{1}, int64_t{575}, int64_t{576}, frames - 1, int64_t{20000},
                         int64_t{0}, frames / 2, frames, frames + 1000}) {
    SCOPED_TRACE(sample);
    EXPECT_EQ(SeekSoundConvert(sound.get(), sample), 0);
    EXPECT_EQ(sound.Read(5000), Slice(expected, static_cast<size_t>(sample) * 4, 5000));
  }
}

TEST(AcmSoundConvert, LoopStreamMakesTheSeekBackToTheLoopStartCheap) {
  StartAcm();
  const std::vector<uint8_t>& expected = LongMp3Pcm();
  OpenedSound sound(LongMp3());
  ASSERT_EQ(sound.result(), 0);
  constexpr int64_t kLoopStart = 441000;  // 10 s
  constexpr int64_t kLoopStartBytes = kLoopStart * 4;
  SetSoundConvertLoopStart(sound.get(), kLoopStart);
  const AcmDecoderArea& area = sound.get()->decoder.acm;

  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    const std::vector<uint8_t> rest = sound.ReadRest(4096);
    const size_t from = pass == 0 ? 0 : kLoopStartBytes + 4096;
    EXPECT_EQ(rest.size(), expected.size() - from);
    EXPECT_TRUE(rest == Slice(expected, from, expected.size()));
    // The loop stream waits just short of the loop start.
    EXPECT_LE(area.loopOutputPosition, kLoopStartBytes);
    EXPECT_GE(area.loopOutputPosition, kLoopStartBytes - 10240);

    const long long before = platform::AcmDecodedByteCount();
    ASSERT_EQ(SeekSoundConvert(sound.get(), kLoopStart), 0);
    EXPECT_EQ(sound.Read(4096), Slice(expected, kLoopStartBytes, 4096));
    // At most the lead again, plus the chunk that reaches past the loop
    // start; starting over would decode 1,764,000 bytes.
    EXPECT_LT(platform::AcmDecodedByteCount() - before, 10240 + 2 * 30000);
  }
}

TEST(AcmSoundConvert, SeekBeforeTheLoopStreamRestartsTheMainStream) {
  StartAcm();
  const std::vector<uint8_t>& expected = LongMp3Pcm();
  OpenedSound sound(LongMp3());
  ASSERT_EQ(sound.result(), 0);
  SetSoundConvertLoopStart(sound.get(), 441000);
  sound.Read(44100 * 4 * 11);
  const AcmDecoderArea& area = sound.get()->decoder.acm;
  const int64_t loopPosition = area.loopOutputPosition;
  ASSERT_GE(loopPosition, 441000 * 4 - 10240);
  const platform::HACMSTREAM loopStream = area.loopStream;

  const long long before = platform::AcmDecodedByteCount();
  ASSERT_EQ(SeekSoundConvert(sound.get(), 44100), 0);
  EXPECT_EQ(sound.Read(8000), Slice(expected, 44100 * 4, 8000));
  // From the first frame again, and the loop stream stays where it was.
  EXPECT_GE(platform::AcmDecodedByteCount() - before, 44100 * 4);
  EXPECT_EQ(area.loopStream, loopStream);
  EXPECT_EQ(area.loopOutputPosition, loopPosition);

  // A loop start moved before the loop stream sends it back to the start.
  SetSoundConvertLoopStart(sound.get(), 1000);
  sound.Read(sound.get()->outputBufferSize + 4);
  EXPECT_EQ(area.loopOutputPosition, 0);
}

TEST(AcmSoundConvert, CompressedWaves) {
  StartAcm();
  const std::vector<uint8_t> mp3 = Lame(2, 32000, 96, 12000);
  const std::vector<uint8_t> expected = DecodeMp3Reference(mp3, 0, mp3.size(), 32000, 2);
  const std::vector<uint8_t> wave = WrapMp3InWave(mp3, 2, 32000, 96);
  const std::vector<uint8_t> bext(602, 0x33);
  const std::vector<uint8_t> list = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 2, 0, 0, 0, 'x', 0};

  // The WAVE variant reads the data chunk whole and sizes the PCM by the manager.
  for (const std::vector<uint8_t>& file : {wave, InsertChunkBeforeFmt(wave, "bext", bext)}) {
    OpenedSound sound(file, kAcmOnly);
    ASSERT_EQ(sound.result(), 0);
    EXPECT_EQ(sound.get()->decoder.acm.totalSamples, -1);
    EXPECT_EQ(sound.get()->dataSize, static_cast<int64_t>(mp3.size()));
    EXPECT_EQ(sound.get()->outputBufferSize, 32000 * 4);
    const int64_t estimate = (static_cast<int64_t>(mp3.size()) * 128000 + 11999) / 12000;
    EXPECT_EQ(GetSoundConvertTotalBytes(sound.get()), (estimate + 3) / 4 * 4);
    EXPECT_EQ(sound.ReadRest(), expected);
  }
  // A chunk ahead of "fmt " other than "bext" makes the WAVE variant decline;
  // the MP3 variant then finds the frames inside.
  const std::vector<uint8_t> listFirst = InsertChunkBeforeFmt(wave, "LIST", list);
  OpenedSound onlyWave(listFirst, kAcmOnly | SoundConvertSkipAcmMp3);
  EXPECT_EQ(onlyWave.result(), -1);
  OpenedSound asMp3(listFirst, kAcmOnly);
  ASSERT_EQ(asMp3.result(), 0);
  EXPECT_GE(asMp3.get()->decoder.acm.totalSamples, 0);

  // A data chunk that claims more than the file holds is read as far as it goes.
  std::vector<uint8_t> claimsMore = wave;
  const size_t dataAt = 12 + 8 + 30;
  ASSERT_EQ(std::memcmp(claimsMore.data() + dataAt, "data", 4), 0);
  std::memset(claimsMore.data() + dataAt + 4, 0xFF, 4);
  OpenedSound clipped(claimsMore, kAcmOnly | SoundConvertSkipAcmMp3);
  ASSERT_EQ(clipped.result(), 0);
  EXPECT_EQ(clipped.get()->dataSize, static_cast<int64_t>(wave.size() - dataAt - 8));
  EXPECT_EQ(clipped.ReadRest(), expected);
}

TEST(AcmSoundConvert, AdpcmIsPassedOnByTheManagersRefusal) {
  StartAcm();
  SndfileWaveSpec spec;
  spec.imaAdpcm = true;
  spec.channels = 1;
  spec.rate = 22050;
  spec.pcm = SoundTestSignal(1, 5000, 22050, 2);
  std::vector<uint8_t> adpcm = WriteWaveWithSndfile(spec);
  ASSERT_FALSE(adpcm.empty());
  ASSERT_EQ(adpcm[20], 0x11);  // the IMA ADPCM tag
  // Samples that look like an MP3 frame's header do not make the file an MP3.
  const std::vector<uint8_t> sync = Mp3FrameHeaderBytes(3, 1, 9, 0, 0, 0);
  std::copy(sync.begin(), sync.end(), adpcm.end() - 600);
  const int streams = platform::AcmOpenStreamCount();
  for (const std::vector<uint8_t>& file : {adpcm, InsertChunkBeforeFmt(adpcm, "bext", std::vector<uint8_t>(256, 0))}) {
    OpenedSound sound(file);
    // The platform's source reader takes it, from the rewound stream.
    EXPECT_EQ(sound.result(), 0);
    EXPECT_EQ(sound.get()->kind, SoundConvertKind_MediaFoundation);
  }
  EXPECT_EQ(platform::AcmOpenStreamCount(), streams);
}

TEST(AcmSoundConvert, CompandedWavesDecodeHereEvenWithAnMp3SyncInTheirSamples) {
  StartAcm();
  // An MPEG-1 Layer III header (128 kbit/s, 44,100 Hz) among the samples, then every code.
  std::vector<uint8_t> codes = Mp3FrameHeaderBytes(3, 1, 9, 0, 0, 0);
  for (int i = 0; i < 256; ++i) codes.push_back(static_cast<uint8_t>(i));
  for (uint16_t tag : {platform::WAVE_FORMAT_ALAW, platform::WAVE_FORMAT_MULAW}) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << tag << " " << channels);
      const std::vector<uint8_t> wave = WriteG711Wave(tag, channels, 8000, codes);
      const std::vector<int16_t> reference = ReadWaveWithSndfile(wave);
      ASSERT_EQ(reference.size(), codes.size());
      OpenedSound sound(wave);
      ASSERT_EQ(sound.result(), 0);
      EXPECT_EQ(sound.get()->kind, SoundConvertKind_Acm);
      const platform::WAVEFORMATEX format = sound.Format();
      EXPECT_EQ(format.nChannels, channels);
      EXPECT_EQ(format.nSamplesPerSec, 8000u);
      EXPECT_EQ(format.wBitsPerSample, 16);
      EXPECT_EQ(GetSoundConvertTotalBytes(sound.get()), static_cast<int64_t>(codes.size() * 2));
      EXPECT_EQ(sound.DecodeWhole(), convert_test::BytesOf(reference));
    }
  }
}

TEST(AcmSoundConvert, DamagedMp3sNeitherCrashNorLeak) {
  StartAcm();
  const std::vector<uint8_t> mp3 = Lame(2, 44100, 128, 20000);
  const int streams = platform::AcmOpenStreamCount();
  std::vector<std::vector<uint8_t>> files;
  files.push_back(Slice(mp3, 0, mp3.size() / 2 + 7));  // cut inside a frame
  std::vector<uint8_t> holed = mp3;
  std::memset(holed.data() + holed.size() / 3, 0, 3000);  // frames zeroed in the middle
  files.push_back(holed);
  std::vector<uint8_t> flipped = mp3;
  for (size_t i = 500; i < flipped.size(); i += 97) flipped[i] ^= 0x5A;
  files.push_back(flipped);
  for (const std::vector<uint8_t>& file : files) {
    OpenedSound sound(file, kAcmOnly);
    if (sound.result() != 0) continue;
    const int64_t total = GetSoundConvertTotalBytes(sound.get());
    const std::vector<uint8_t> pcm = sound.ReadRest();
    EXPECT_LE(static_cast<int64_t>(pcm.size()), total + 100000);
    EXPECT_EQ(SeekSoundConvert(sound.get(), 1000), 0);
    sound.ReadRest();
  }
  EXPECT_EQ(platform::AcmOpenStreamCount(), streams);
}

TEST(AcmSoundConvert, RateSwitchGoesOnToTheNextDecoders) {
  StartAcm();
  const std::vector<uint8_t> at44 = Lame(2, 44100, 128, 3000);
  const std::vector<uint8_t> at48 = Lame(2, 48000, 128, 3000);
  // Frames at a lower rate after the first frame of the highest one, and
  // ahead of it.
  for (const std::vector<uint8_t>& file : {JoinBytes(at48, at44), JoinBytes(at44, at48)}) {
    OpenedSound sound(file, SoundConvertSkipDirectShowMp3);
    // The platform's source reader takes it, from the rewound stream.
    EXPECT_EQ(sound.result(), 0);
    EXPECT_EQ(sound.get()->kind, SoundConvertKind_MediaFoundation);
  }
}
