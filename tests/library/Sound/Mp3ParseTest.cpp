/*
 * Checks the MPEG audio frame header parser and the frame walk against values worked out
 * independently. FromTables rebuilds each header's bitrate, sample rate, samples per frame and
 * frame length from the format's tables. The first test compares ParseMp3FrameHeader with it over
 * every legal field combination. Walk feeds a byte vector through a memory stream to
 * FindMp3Frames. The walk tests build files from encoder output, ID3 tags, junk and repeated
 * hand-built frames, then check where frame data starts and ends, the first frame's format and the
 * sample total, or that the file is refused with -1.
 */
#include "Sound/Mp3Parse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/fixtures/CompressedSoundWriters.h"
#include "tests/fixtures/Mp3Reference.h"
#include "tests/fixtures/SoundWriters.h"

namespace {

// The tables as the format defines them, indexed by bitrate index 1 to 14.
constexpr int kMpeg1Layer1[] = {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
constexpr int kMpeg1Layer2[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr int kMpeg1Layer3[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kMpeg2Layer1[] = {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};
// FromTables uses the two MPEG-2 tables for any version bits other than 3, and Layers II and III
// share one of them.
constexpr int kMpeg2Layer23[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// The values ParseMp3FrameHeader must report for one header; length is the frame size in bytes.
struct Expected {
  int bitrate, rate, samples, length;
};

Expected FromTables(int versionBits, int layerBits, int bitrateIndex, int rateIndex, int padding) {
  const bool mpeg1 = versionBits == 3;
  const int layer = 4 - layerBits;
  const int* table = mpeg1 ? (layer == 1 ? kMpeg1Layer1 : layer == 2 ? kMpeg1Layer2 : kMpeg1Layer3)
                           : (layer == 1 ? kMpeg2Layer1 : kMpeg2Layer23);
  static const int kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  Expected e{table[bitrateIndex - 1], kRates[versionBits][rateIndex], 0, 0};
  if (layer == 1) {
    e.samples = 384;
    e.length = (12000 * e.bitrate / e.rate + padding) * 4;
  } else if (layer == 2) {
    e.samples = 1152;
    // Layer II uses 144000 for every version. Layer III below halves it for MPEG-2, whose frames
    // carry 576 samples.
    e.length = 144000 * e.bitrate / e.rate + padding;
  } else {
    e.samples = mpeg1 ? 1152 : 576;
    e.length = (mpeg1 ? 144000 : 72000) * e.bitrate / e.rate + padding;
  }
  return e;
}

// FindMp3Frames over a memory image.
int Walk(const std::vector<uint8_t>& file, Mp3Layout* layout) {
  // The stream is closed before returning; the layout filled by FindMp3Frames is all the caller
  // keeps.
  MemoryStream* stream = NewMemoryStream(file.data(), file.size());
  const int result = FindMp3Frames(GetMemoryOps(), stream, layout);
  MemoryOpsClose(stream);
  return result;
}

// Encodes a generated test signal with the given channel count, rate and bitrate into a complete
// MP3 file. The walk test asserts the result is not empty before using it.
std::vector<uint8_t> Lame(int channels, int rate, int bitrate, int frames = 4000) {
  Mp3EncodeSpec spec;
  spec.channels = channels;
  spec.rate = rate;
  spec.bitrateKbps = bitrate;
  spec.samples = SoundTestSignal(channels, frames, rate, 11);
  return EncodeMp3File(spec);
}

}  // namespace

// Fields are raw header bits: versions 3, 2 and 0, layer bits 3 to 1, bitrate indexes 1 to 14 and
// all four channel modes. This leaves out the reserved values that RefusedFields covers and the
// free-format index 0 that NamedCases covers.
TEST(Mp3FrameHeader, EveryVersionLayerBitrateAndRateAgreesWithTheTables) {
  int checked = 0;
  for (int version : {3, 2, 0}) {
    for (int layer : {3, 2, 1}) {
      for (int bitrate = 1; bitrate <= 14; ++bitrate) {
        for (int rate = 0; rate < 3; ++rate) {
          for (int padding = 0; padding < 2; ++padding) {
            for (int mode = 0; mode < 4; ++mode) {
              const std::vector<uint8_t> bytes = Mp3FrameHeaderBytes(version, layer, bitrate, rate, padding, mode);
              Mp3FrameHeader header;
              // ASSERT ends the test at the first refused header, since the checks below would
              // read an unfilled header.
              ASSERT_EQ(ParseMp3FrameHeader(bytes.data(), &header), 0);
              const Expected e = FromTables(version, layer, bitrate, rate, padding);
              SCOPED_TRACE(testing::Message() << version << " " << layer << " " << bitrate << " " << rate);
              EXPECT_EQ(header.version, version);
              // header.layer holds the layer number, not the raw bits.
              EXPECT_EQ(header.layer, 4 - layer);
              EXPECT_EQ(header.bitrateKbps, e.bitrate);
              EXPECT_EQ(header.sampleRate, e.rate);
              EXPECT_EQ(header.samplesPerFrame, e.samples);
              EXPECT_EQ(header.frameLength, e.length);
              EXPECT_EQ(header.padding, padding);
              // Only mode 3 is single channel; the other three modes all report two channels.
              EXPECT_EQ(header.channels, mode == 3 ? 1 : 2);
              ++checked;
            }
          }
        }
      }
    }
  }
  // 3 x 3 x 14 x 3 x 2 x 4 = 3024 headers; the count shows that no loop ran short.
  EXPECT_EQ(checked, 3 * 3 * 14 * 3 * 2 * 4);
}

TEST(Mp3FrameHeader, NamedCases) {
  Mp3FrameHeader header;
  // MPEG-2 Layer III, index 13: 144 kbit/s; 576 samples at 22,050 Hz.
  ASSERT_EQ(ParseMp3FrameHeader(Mp3FrameHeaderBytes(2, 1, 13, 0, 0, 0).data(), &header), 0);
  EXPECT_EQ(header.bitrateKbps, 144);
  EXPECT_EQ(header.sampleRate, 22050);
  EXPECT_EQ(header.samplesPerFrame, 576);
  // 72000 x 144 / 22050 truncates to 470 bytes.
  EXPECT_EQ(header.frameLength, 72000 * 144 / 22050);
  // 128 kbit/s MPEG-1 Layer III at 44,100 Hz: 417 bytes, 418 padded.
  ASSERT_EQ(ParseMp3FrameHeader(Mp3FrameHeaderBytes(3, 1, 9, 0, 1, 1).data(), &header), 0);
  EXPECT_EQ(header.frameLength, 418);
  // Free format: no bitrate, no length of its own.
  ASSERT_EQ(ParseMp3FrameHeader(Mp3FrameHeaderBytes(3, 1, 0, 0, 0, 0).data(), &header), 0);
  EXPECT_EQ(header.bitrateKbps, 0);
  // A free-format header parses successfully with zeros, yet FindMp3Frames refuses a file made of
  // such frames (FreeFormat in HandBuiltLayersAndRefusals).
  EXPECT_EQ(header.frameLength, 0);
}

// Reserved version bits 1, layer bits 0, bitrate index 15 and rate index 3 must each be refused,
// as must the two raw byte rows. Only the return value is checked, never the header left behind.
TEST(Mp3FrameHeader, RefusedFields) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"Version1", Mp3FrameHeaderBytes(1, 1, 9, 0, 0, 0)},
      {"Layer0", Mp3FrameHeaderBytes(3, 0, 9, 0, 0, 0)},
      {"Bitrate15", Mp3FrameHeaderBytes(3, 1, 15, 0, 0, 0)},
      {"Rate3", Mp3FrameHeaderBytes(3, 1, 9, 3, 0, 0)},
      {"NoSync", {0xFF, 0xC0, 0x90, 0x00}},
      {"NoFirstByte", {0xFE, 0xFB, 0x90, 0x00}},
  };
  for (const Row& row : rows) {
    Mp3FrameHeader header;
    // The row name goes into the failure message, since this loop has no SCOPED_TRACE.
    EXPECT_EQ(ParseMp3FrameHeader(row.bytes.data(), &header), -1) << row.name;
  }
}

TEST(Mp3FrameHeader, FormatBlockLaysOutTheFirstFrame) {
  Mp3FrameHeader header;
  // Padded 128 kbit/s MPEG-1 Layer III at 44,100 Hz in mode 3: the 418-byte frame from NamedCases,
  // single channel.
  ASSERT_EQ(ParseMp3FrameHeader(Mp3FrameHeaderBytes(3, 1, 9, 0, 1, 3).data(), &header), 0);
  platform::MPEGLAYER3WAVEFORMAT format;
  // Filling with 0xAB first makes any byte that BuildMpegLayer3Format leaves unwritten differ from
  // the expected image, which holds no 0xAB byte.
  std::memset(&format, 0xAB, sizeof(format));
  BuildMpegLayer3Format(header, &format);
  uint8_t bytes[30];
  // Only the first 30 bytes of the block are compared.
  std::memcpy(bytes, &format, sizeof(bytes));
  const uint8_t expected[30] = {0x55, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x80, 0x3E, 0, 0, 1, 0, 0,
                                0,    12, 0, 1, 0, 1,    0,    0, 0, 0xA2, 0x01, 1, 0, 0xBC, 0x02};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof(bytes)), 0);
}

TEST(Mp3Walk, EncodedStreamsWithTheirTags) {
  const std::vector<uint8_t> stereo = Lame(2, 44100, 128);
  const std::vector<uint8_t> mono22 = Lame(1, 22050, 32);
  const std::vector<uint8_t> mono8 = Lame(1, 8000, 8);
  ASSERT_FALSE(stereo.empty());
  ASSERT_FALSE(mono22.empty());
  ASSERT_FALSE(mono8.empty());
  const std::vector<uint8_t> id3v23 = Id3v2Tag(3, 1000, false);
  const std::vector<uint8_t> id3v24 = Id3v2Tag(4, 333, true);
  // A footer flag in an older tag version means no footer.
  std::vector<uint8_t> id3v23Flagged = Id3v2Tag(3, 200, false);
  // Byte 5 of an ID3v2 header is its flags byte; 0x10 there is the footer flag, set here on a
  // version 3 tag.
  id3v23Flagged[5] = 0x10;
  const std::vector<uint8_t> tag = Id3v1Tag("title");
  // None of these bytes is 0xFF, so no sync can start inside them; the walk must skip all 77.
  const std::vector<uint8_t> junk(77, 0x11);

  // first is where frame data must start. For an ID3v2 tag that is 10 header bytes plus the tag's
  // size, or 20 plus the size for a version 4 tag with its footer, so 1000 gives 1010 and 333
  // gives 353. A version 3 tag with the footer flag still takes 10 (200 gives 210). A trailing
  // ID3v1 tag leaves first at 0 and must fall past dataEnd.
  struct Row {
    const char* name;
    std::vector<uint8_t> file;
    const std::vector<uint8_t>* frames;
    int64_t first;
    int rate, channels, samplesPerFrame;
  } rows[] = {
      {"Bare", stereo, &stereo, 0, 44100, 2, 1152},
      {"Id3v23", JoinBytes(id3v23, stereo), &stereo, 1010, 44100, 2, 1152},
      {"Id3v24Footer", JoinBytes(id3v24, stereo), &stereo, 20 + 333, 44100, 2, 1152},
      {"Id3v23FlagNoFooter", JoinBytes(id3v23Flagged, stereo), &stereo, 210, 44100, 2, 1152},
      {"TrailingTag", JoinBytes(mono22, tag), &mono22, 0, 22050, 1, 576},
      {"BothTags", JoinBytes(id3v24, mono8, tag), &mono8, 353, 8000, 1, 576},
      {"JunkFirst", JoinBytes(junk, mono22), &mono22, 77, 22050, 1, 576},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Mp3Layout layout;
    ASSERT_EQ(Walk(row.file, &layout), 0);
    EXPECT_EQ(layout.firstFrame, row.first);
    // dataEnd is exclusive and covers exactly the encoded frames, so tags before or after lie
    // outside the range.
    EXPECT_EQ(layout.dataEnd, row.first + static_cast<int64_t>(row.frames->size()));
    EXPECT_EQ(layout.first.sampleRate, row.rate);
    EXPECT_EQ(layout.first.channels, row.channels);
    const std::vector<uint8_t> decoded =
        DecodeMp3Reference(row.frames->data(), row.frames->size(), row.rate, row.channels);
    // The reference decoder yields two bytes per sample per channel, so dividing by 2 x channels
    // gives sample frames; the walk's total must match exactly.
    EXPECT_EQ(layout.totalSamples, static_cast<int64_t>(decoded.size()) / (2 * row.channels));
    // Totals are whole frames: 1152 samples per frame for the 44100 Hz stream, 576 for the
    // lower-rate ones.
    EXPECT_EQ(layout.totalSamples % row.samplesPerFrame, 0);
  }
}

TEST(Mp3Walk, HandBuiltLayersAndRefusals) {
  // Layer I, MPEG-1, 128 kbit/s at 32,000 Hz: (12000 x 128 / 32000) x 4 = 192 bytes.
  const std::vector<uint8_t> layer1 = RepeatMp3Frame(Mp3FrameHeaderBytes(3, 3, 4, 2, 0, 3), 192, 10);
  // Layer II, MPEG-2, 64 kbit/s at 24,000 Hz: 144000 x 64 / 24000 = 384 bytes.
  const std::vector<uint8_t> layer2 = RepeatMp3Frame(Mp3FrameHeaderBytes(2, 2, 8, 1, 0, 0), 384, 7);
  Mp3Layout layout;
  ASSERT_EQ(Walk(layer1, &layout), 0);
  EXPECT_EQ(layout.totalSamples, 10 * 384);
  EXPECT_EQ(layout.dataEnd, 1920);
  // Mode 3 in the header means a single channel.
  EXPECT_EQ(layout.first.channels, 1);
  // The same layout is reused; each walk overwrites the fields checked here.
  ASSERT_EQ(Walk(layer2, &layout), 0);
  EXPECT_EQ(layout.totalSamples, 7 * 1152);
  EXPECT_EQ(layout.first.sampleRate, 24000);

  // A frame cut short ends the data at the end of the file.
  const std::vector<uint8_t> cut(layer2.begin(), layer2.end() - 100);
  ASSERT_EQ(Walk(cut, &layout), 0);
  EXPECT_EQ(layout.dataEnd, static_cast<int64_t>(cut.size()));
  // The cut frame still counts toward the total: seven frames, 7 x 1152, although the last one
  // lacks 100 of its 384 bytes.
  EXPECT_EQ(layout.totalSamples, 7 * 1152);

  // Bytes after the last frame that hold no sync end the walk there.
  const std::vector<uint8_t> tail = JoinBytes(layer1, std::vector<uint8_t>(50, 0x20));
  ASSERT_EQ(Walk(tail, &layout), 0);
  // The 0x20 filler ends the walk without refusing the file, and dataEnd stays at the end of the
  // last whole frame.
  EXPECT_EQ(layout.dataEnd, 1920);

  // Each file must give -1: no bytes, bytes with no sync, free-format frames with no length, a
  // reserved bitrate index between valid frames, and one channel changing to two. Two more tag
  // cases must also fail: an ID3v2 size past the end of the file, and a tag with nothing after it.
  struct Refused {
    const char* name;
    std::vector<uint8_t> file;
  } refused[] = {
      {"Empty", {}},
      {"NoFrames", std::vector<uint8_t>(3000, 0x42)},
      {"FreeFormat", RepeatMp3Frame(Mp3FrameHeaderBytes(3, 1, 0, 0, 0, 0), 400, 5)},
      {"RefusedHeaderAfterFrames", JoinBytes(layer1, Mp3FrameHeaderBytes(3, 1, 15, 0, 0, 0), layer1)},
      {"ChannelsChange", JoinBytes(layer1, RepeatMp3Frame(Mp3FrameHeaderBytes(3, 3, 4, 2, 0, 0), 192, 3))},
      {"Id3BeyondTheFile", JoinBytes(Id3v2Tag(3, 0, false), layer1)},
      {"OnlyId3", Id3v2Tag(4, 64, true)},
  };
  // The claimed size is patched after joining: larger than the file.
  refused[5].file[6] = 0x7F;
  // The patch above reaches Id3BeyondTheFile by index 5, so reordering these rows would move it
  // onto another file.
  for (const Refused& row : refused) EXPECT_EQ(Walk(row.file, &layout), -1) << row.name;
}

// Frames at a lower rate ahead of the highest one are a rate change too:
// the walk refuses the file, so the next decoder gets it whole.
TEST(Mp3Walk, FramesAheadOfTheHighestRateAreRefused) {
  const std::vector<uint8_t> at44 = Lame(2, 44100, 128, 3000);
  const std::vector<uint8_t> at48 = Lame(2, 48000, 128, 3000);
  // Layer II, MPEG-2, 64 kbit/s: 384 bytes at 24,000 Hz, 417 at 22,050 Hz.
  const std::vector<uint8_t> layer2At24 = RepeatMp3Frame(Mp3FrameHeaderBytes(2, 2, 8, 1, 0, 0), 384, 3);
  // 144000 x 64 / 22050 truncates to 417, the length these headers imply at rate index 0.
  const std::vector<uint8_t> layer2At22 = RepeatMp3Frame(Mp3FrameHeaderBytes(2, 2, 8, 0, 0, 0), 417, 2);
  // Two 22050 Hz frames ahead of three at 24000 Hz must be refused, just as a 44100 Hz stream
  // followed by a 48000 Hz one is. The control row joins two copies of one rate and walks all six
  // frames.
  struct Row {
    const char* name;
    std::vector<uint8_t> file;
    int result;
  } rows[] = {
      {"HandBuilt", JoinBytes(layer2At22, layer2At24), -1},
      {"Encoded", JoinBytes(at44, at48), -1},
      {"OneRate", JoinBytes(layer2At24, layer2At24), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Mp3Layout layout;
    ASSERT_EQ(Walk(row.file, &layout), row.result);
    // Refused rows leave no layout to check.
    if (row.result != 0) continue;
    EXPECT_EQ(layout.firstFrame, 0);
    EXPECT_EQ(layout.first.sampleRate, 24000);
    // Six 1152-sample frames from the two joined copies, spanning the whole file.
    EXPECT_EQ(layout.totalSamples, 6 * 1152);
    EXPECT_EQ(layout.dataEnd, static_cast<int64_t>(row.file.size()));
  }
}

// With the previous test, this covers a rate change in either direction: a drop after the first
// stream here, and a rise then a drop in the three-part file.
TEST(Mp3Walk, AnotherRateAfterTheFirstFrameIsRefused) {
  const std::vector<uint8_t> at44 = Lame(2, 44100, 128, 3000);
  const std::vector<uint8_t> at48 = Lame(2, 48000, 128, 3000);
  Mp3Layout layout;
  EXPECT_EQ(Walk(JoinBytes(at48, at44), &layout), -1);
  EXPECT_EQ(Walk(JoinBytes(at44, at48, at44), &layout), -1);
}
