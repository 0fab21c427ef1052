#include "platform/audio/Acm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Modules.h"
#include "tests/fixtures/CompressedSoundWriters.h"
#include "tests/fixtures/Mp3Reference.h"
#include "tests/fixtures/SoundWriters.h"

using namespace platform;

namespace {

// Only the header fields are filled, and wBitsPerSample stays 0. The bytes per second passed in
// are carried along, but the tests expect the suggestion to ignore them: 16000 in still yields
// 176400 out for 44100 Hz stereo.
WAVEFORMATEX Layer3Format(WORD channels, DWORD rate, DWORD bytesPerSecond) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.nAvgBytesPerSec = bytesPerSecond;
  format.nBlockAlign = 1;
  format.cbSize = 12;
  return format;
}

// The tag-only flag asks for a destination whose tag matches the one preset in pcm, so PCM must be
// written there first. A failed suggestion is recorded as a test failure, but the struct is still
// returned.
WAVEFORMATEX Suggested(const WAVEFORMATEX& source) {
  WAVEFORMATEX pcm{};
  pcm.wFormatTag = WAVE_FORMAT_PCM;
  EXPECT_EQ(acmFormatSuggest(nullptr, &source, &pcm, sizeof(pcm), ACM_FORMATSUGGESTF_WFORMATTAG), MMSYSERR_NOERROR);
  return pcm;
}

// Feeds the source in chunks of at most 2,048 bytes into destinations of the
// given size, moving on by what each call used, until the source is used up.
std::vector<uint8_t> ConvertInChunks(HACMSTREAM stream, const std::vector<uint8_t>& source, DWORD room,
                                     bool* heldSomethingBack) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> destination(room);
  size_t used = 0;
  while (used < source.size()) {
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof(header);
    header.pbSrc = const_cast<uint8_t*>(source.data() + used);
    // Each call sees at most 2048 source bytes, so even a large destination takes several rounds
    // over the whole file.
    header.cbSrcLength = static_cast<DWORD>(std::min<size_t>(2048, source.size() - used));
    header.pbDst = destination.data();
    header.cbDstLength = room;
    EXPECT_EQ(acmStreamPrepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamUnprepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
    EXPECT_LE(header.cbDstLengthUsed, room);
    // A call that leaves source unused means decoded output is waiting for destination room; the
    // caller must offer those bytes again.
    if (header.cbSrcLengthUsed < header.cbSrcLength) *heldSomethingBack = true;
    // Without this guard, a call that neither consumes nor produces would loop forever on the same
    // offset.
    if (header.cbSrcLengthUsed == 0 && header.cbDstLengthUsed == 0) {
      ADD_FAILURE() << "no progress";
      break;
    }
    // Only cbDstLengthUsed bytes are valid; the rest of the reused destination buffer still holds
    // the previous round's data.
    out.insert(out.end(), destination.begin(), destination.begin() + header.cbDstLengthUsed);
    // The position moves on only by what was consumed, so held-back bytes are re-sent at the start
    // of the next chunk.
    used += header.cbSrcLengthUsed;
  }
  return out;
}

}  // namespace

TEST(AcmStandIn, ModuleOffersTheEightEntries) {
  HMODULE module = LoadLibraryA("MSACM32.DLL");
  ASSERT_NE(module, nullptr);
  for (const char* name : {"acmFormatSuggest", "acmStreamOpen", "acmStreamClose", "acmMetrics",
                           "acmStreamPrepareHeader", "acmStreamConvert", "acmStreamUnprepareHeader", "acmStreamSize"}) {
    EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
  }
  // A real ACM export outside the eight is absent, so the module offers only the listed entries.
  EXPECT_EQ(GetProcAddress(module, "acmDriverOpen"), nullptr);
  FreeLibrary(module);
}

// Stereo 44100 Hz gives 16-bit PCM with a block of 2 channels × 2 bytes = 4 and 44100 × 4 = 176400
// bytes per second. Mono 11025 Hz gives a block of 2 and 11025 × 2 = 22050.
TEST(AcmStandIn, SuggestsPcmForMpegLayer3AndRefusesOtherTags) {
  const WAVEFORMATEX stereo = Suggested(Layer3Format(2, 44100, 16000));
  EXPECT_EQ(stereo.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(stereo.nChannels, 2);
  EXPECT_EQ(stereo.nSamplesPerSec, 44100u);
  EXPECT_EQ(stereo.wBitsPerSample, 16);
  EXPECT_EQ(stereo.nBlockAlign, 4);
  EXPECT_EQ(stereo.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(stereo.cbSize, 0);
  const WAVEFORMATEX mono = Suggested(Layer3Format(1, 11025, 2000));
  EXPECT_EQ(mono.nChannels, 1);
  EXPECT_EQ(mono.nBlockAlign, 2);
  EXPECT_EQ(mono.nAvgBytesPerSec, 22050u);

  // These tags, PCM among them, are refused by both suggestion and stream open, and the refused
  // open leaves the handle null.
  for (WORD tag : {WORD{0x0001}, WORD{0x0002}, WORD{0x0011}, WORD{0x0050}, WORD{0xFFFE}}) {
    WAVEFORMATEX source = Layer3Format(2, 44100, 16000);
    source.wFormatTag = tag;
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    EXPECT_EQ(acmFormatSuggest(nullptr, &source, &pcm, sizeof(pcm), ACM_FORMATSUGGESTF_WFORMATTAG), ACMERR_NOTPOSSIBLE)
        << tag;
    HACMSTREAM stream = nullptr;
    EXPECT_EQ(acmStreamOpen(&stream, nullptr, &source, &stereo, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME),
              ACMERR_NOTPOSSIBLE);
    EXPECT_EQ(stream, nullptr);
  }
  // Channel counts and rates no MPEG stream has.
  for (const WAVEFORMATEX& odd : {Layer3Format(3, 44100, 16000), Layer3Format(2, 44000, 16000)}) {
    WAVEFORMATEX pcm{};
    EXPECT_EQ(acmFormatSuggest(nullptr, &odd, &pcm, sizeof(pcm), ACM_FORMATSUGGESTF_WFORMATTAG), ACMERR_NOTPOSSIBLE);
  }
  WAVEFORMATEX small{};
  const WAVEFORMATEX source = Layer3Format(2, 44100, 16000);
  // A 14-byte destination is smaller than a WAVEFORMATEX. It is refused as a bad parameter rather
  // than as an impossible conversion.
  EXPECT_EQ(acmFormatSuggest(nullptr, &source, &small, 14, ACM_FORMATSUGGESTF_WFORMATTAG), MMSYSERR_INVALPARAM);
}

// The largest format size equals MPEGLAYER3WAVEFORMAT, and any metric other than the one asked
// here is expected to be unsupported.
TEST(AcmStandIn, MetricsAndSizes) {
  DWORD size = 0;
  EXPECT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &size), MMSYSERR_NOERROR);
  EXPECT_EQ(size, sizeof(MPEGLAYER3WAVEFORMAT));
  EXPECT_EQ(acmMetrics(nullptr, 10, &size), MMSYSERR_NOTSUPPORTED);

  const WAVEFORMATEX source = Layer3Format(2, 44100, 16000);
  const WAVEFORMATEX pcm = Suggested(source);
  HACMSTREAM stream = nullptr;
  ASSERT_EQ(acmStreamOpen(&stream, nullptr, &source, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME),
            MMSYSERR_NOERROR);
  DWORD bytes = 0;
  // Sizes scale by the ratio of the two byte rates: 16000 source bytes, one second at the source
  // rate, become 176400 PCM bytes, and the reverse gives 16000 back.
  EXPECT_EQ(acmStreamSize(stream, 16000, &bytes, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
  EXPECT_EQ(bytes, 176400u);
  EXPECT_EQ(acmStreamSize(stream, 176400, &bytes, ACM_STREAMSIZEF_DESTINATION), MMSYSERR_NOERROR);
  EXPECT_EQ(bytes, 16000u);
  EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_NOERROR);
  // Once closed, the handle is invalid for every call, including a second close.
  EXPECT_EQ(acmStreamSize(stream, 16000, &bytes, ACM_STREAMSIZEF_SOURCE), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_INVALHANDLE);
}

// The reference decoder's output over the whole file is the expected stream, and it must exceed
// one second of 16-bit stereo, i.e. 176400 bytes.
TEST(AcmStandIn, ChunkedConversionDeliversEveryByteOfTheDecoder) {
  Mp3EncodeSpec spec;
  spec.samples = SoundTestSignal(2, 44100, 44100, 3);
  const std::vector<uint8_t> mp3 = EncodeMp3File(spec);
  ASSERT_FALSE(mp3.empty());
  const std::vector<uint8_t> expected = DecodeMp3Reference(mp3, 0, mp3.size(), 44100, 2);
  ASSERT_GT(expected.size(), 44100u * 4);

  const WAVEFORMATEX source = Layer3Format(2, 44100, 16000);
  const WAVEFORMATEX pcm = Suggested(source);
  // Destinations far smaller than a chunk's output, one not a whole number
  // of blocks, and one larger than everything.
  for (DWORD room : {DWORD{4606}, DWORD{20000}, DWORD{1 << 22}}) {
    SCOPED_TRACE(room);
    const int streamsBefore = AcmOpenStreamCount();
    HACMSTREAM stream = nullptr;
    ASSERT_EQ(acmStreamOpen(&stream, nullptr, &source, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME),
              MMSYSERR_NOERROR);
    EXPECT_EQ(AcmOpenStreamCount(), streamsBefore + 1);
    // The difference in the decoded-byte counter must equal the output length, so nothing is
    // decoded twice or dropped across rounds.
    const long long decodedBefore = AcmDecodedByteCount();
    bool heldBack = false;
    const std::vector<uint8_t> out = ConvertInChunks(stream, mp3, room, &heldBack);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(AcmDecodedByteCount() - decodedBefore, static_cast<long long>(expected.size()));
    // Output waiting for room keeps source back; with room for all, nothing is.
    EXPECT_EQ(heldBack, room < 30000);
    EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(AcmOpenStreamCount(), streamsBefore);
  }
}

TEST(AcmStandIn, ConvertNeedsAPreparedHeaderAndAnOpenStream) {
  const WAVEFORMATEX source = Layer3Format(1, 22050, 4000);
  const WAVEFORMATEX pcm = Suggested(source);
  HACMSTREAM stream = nullptr;
  ASSERT_EQ(acmStreamOpen(&stream, nullptr, &source, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME),
            MMSYSERR_NOERROR);
  uint8_t in[16] = {};
  uint8_t out[64];
  ACMSTREAMHEADER header{};
  header.cbStruct = sizeof(header);
  header.pbSrc = in;
  header.cbSrcLength = sizeof(in);
  header.pbDst = out;
  header.cbDstLength = sizeof(out);
  // Before acmStreamPrepareHeader, both convert and unprepare refuse the header.
  EXPECT_EQ(acmStreamConvert(stream, &header, 0), ACMERR_UNPREPARED);
  EXPECT_EQ(acmStreamUnprepareHeader(stream, &header, 0), ACMERR_UNPREPARED);
  ACMSTREAMHEADER small = header;
  small.cbStruct = 8;
  // A header whose cbStruct is only 8 bytes cannot be prepared.
  EXPECT_NE(acmStreamPrepareHeader(stream, &small, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(acmStreamPrepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
  // Zeros are no frame: used, nothing out.
  EXPECT_EQ(acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
  // All 16 zero bytes count as consumed, so a buffer without a frame does not stall the caller.
  EXPECT_EQ(header.cbSrcLengthUsed, sizeof(in));
  EXPECT_EQ(header.cbDstLengthUsed, 0u);
  EXPECT_NE(header.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE, 0u);
  EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_NOERROR);
  // Even a prepared header is refused after its stream is closed.
  EXPECT_EQ(acmStreamConvert(stream, &header, 0), MMSYSERR_INVALHANDLE);

  // A destination that is not what the codec gives is refused.
  WAVEFORMATEX eightBit = pcm;
  eightBit.wBitsPerSample = 8;
  eightBit.nBlockAlign = 1;
  // The codec only produces 16-bit output, so an 8-bit destination is refused. A query-only open
  // with a null handle pointer succeeds for the suggested format.
  EXPECT_EQ(acmStreamOpen(&stream, nullptr, &source, &eightBit, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
  EXPECT_EQ(acmStreamOpen(nullptr, nullptr, &source, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_QUERY), MMSYSERR_NOERROR);
}

TEST(AcmStandIn, G711CodesExpandAsLibsndfileReadsThem) {
  // Every code once, then again in another order.
  std::vector<uint8_t> codes;
  // Because 37 is odd, i * 37 + 11 modulo 256 visits all 256 codes again, e.g. i = 1 gives 48, so
  // the source is 512 codes.
  for (int i = 0; i < 256; ++i) codes.push_back(static_cast<uint8_t>(i));
  for (int i = 0; i < 256; ++i) codes.push_back(static_cast<uint8_t>(i * 37 + 11));
  for (WORD tag : {WAVE_FORMAT_ALAW, WAVE_FORMAT_MULAW}) {
    for (WORD channels : {WORD{1}, WORD{2}}) {
      SCOPED_TRACE(::testing::Message() << tag << " " << channels);
      const std::vector<int16_t> reference = ReadWaveWithSndfile(WriteG711Wave(tag, channels, 8000, codes));
      ASSERT_EQ(reference.size(), codes.size());
      // libsndfile's 16-bit samples, taken as raw bytes, are the expected output: 512 codes become
      // 1024 bytes.
      std::vector<uint8_t> expected(reference.size() * 2);
      std::memcpy(expected.data(), reference.data(), expected.size());

      WAVEFORMATEX source{};
      source.wFormatTag = tag;
      source.nChannels = channels;
      source.nSamplesPerSec = 8000;
      source.nAvgBytesPerSec = 8000u * channels;
      // G.711 is one byte per sample, so the block and byte rate are the channel count and 8000 ×
      // channels.
      source.nBlockAlign = channels;
      source.wBitsPerSample = 8;
      const WAVEFORMATEX pcm = Suggested(source);
      EXPECT_EQ(pcm.nChannels, channels);
      EXPECT_EQ(pcm.nSamplesPerSec, 8000u);
      EXPECT_EQ(pcm.wBitsPerSample, 16);
      HACMSTREAM stream = nullptr;
      ASSERT_EQ(acmStreamOpen(&stream, nullptr, &source, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME),
                MMSYSERR_NOERROR);
      DWORD bytes = 0;
      EXPECT_EQ(acmStreamSize(stream, static_cast<DWORD>(codes.size()), &bytes, ACM_STREAMSIZEF_SOURCE),
                MMSYSERR_NOERROR);
      EXPECT_EQ(bytes, expected.size());
      // Room for a frame and a bit at a time, and room for everything.
      for (DWORD room : {DWORD{7}, DWORD{1 << 16}}) {
        bool heldBack = false;
        EXPECT_EQ(ConvertInChunks(stream, codes, room, &heldBack), expected) << room;
      }
      EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_NOERROR);
    }
  }
}
