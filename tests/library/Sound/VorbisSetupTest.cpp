#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "Sound/SoundConvert.h"
#include "Sound/VorbisSetup.h"
#include "fuzz/OggRepair.h"
#include "tests/library/Sound/SoundConvertTestSupport.h"

namespace {

using convert_test::OpenedSound;

std::vector<uint8_t> EncodedFile(int channels, int rate, float quality) {
  VorbisFileSpec spec;
  spec.channels = channels;
  spec.rate = rate;
  spec.quality = quality;
  spec.samples = SoundTestSignal(channels, 2000, rate, 3);
  return EncodeVorbisFile(spec);
}

// The first three packets of the file's one stream.
std::vector<std::vector<uint8_t>> HeaderPackets(const std::vector<uint8_t>& file) {
  ogg_sync_state sync;
  ogg_stream_state stream;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
  std::memcpy(buffer, file.data(), file.size());
  ogg_sync_wrote(&sync, static_cast<long>(file.size()));
  std::vector<std::vector<uint8_t>> packets;
  ogg_page page;
  bool started = false;
  while (packets.size() < 3 && ogg_sync_pageout(&sync, &page) == 1) {
    if (!started) ogg_stream_init(&stream, ogg_page_serialno(&page));
    started = true;
    ogg_stream_pagein(&stream, &page);
    ogg_packet packet;
    while (packets.size() < 3 && ogg_stream_packetout(&stream, &packet) == 1) {
      packets.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
  }
  if (started) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return packets;
}

bool Decodable(const std::vector<std::vector<uint8_t>>& headers, const std::vector<uint8_t>& setup) {
  return VorbisSetupDecodable(headers[0].data(), headers[0].size(), setup.data(), setup.size());
}

// The walker refuses the file's setup, and neither reader variant opens it
// as Vorbis (what opens anyway reads to its end).
void ExpectRefused(const std::vector<uint8_t>& file) {
  const auto headers = HeaderPackets(file);
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_FALSE(Decodable(headers, headers[2]));
  for (int variant : {0, 1}) {
    OpenedSound sound(file, 0, 2, variant);
    EXPECT_NE(sound.get()->kind, SoundConvertKind_OggVorbis) << variant;
    if (sound.result() == 0) sound.ReadRest();
  }
}

TEST(VorbisSetup, AcceptsWhatTheEncoderWritesAndRefusesItsCutSetups) {
  struct Case {
    int channels;
    int rate;
    float quality;
  };
  for (const Case& row : {Case{1, 8000, 0.0f}, Case{1, 22050, 0.1f}, Case{2, 44100, 0.2f}, Case{2, 48000, 1.0f},
                          Case{5, 44100, 0.5f}, Case{8, 48000, 0.3f}}) {
    SCOPED_TRACE(testing::Message() << row.channels << " channels at " << row.rate << " Hz, q " << row.quality);
    const auto headers = HeaderPackets(EncodedFile(row.channels, row.rate, row.quality));
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_TRUE(Decodable(headers, headers[2]));
    for (size_t cut : {size_t{0}, size_t{7}, headers[2].size() / 2, headers[2].size() - 1}) {
      EXPECT_FALSE(Decodable(headers, std::vector<uint8_t>(headers[2].begin(), headers[2].begin() + cut))) << cut;
    }
    // The setup is no identification header, nor the other way round.
    EXPECT_FALSE(VorbisSetupDecodable(headers[2].data(), headers[2].size(), headers[2].data(), headers[2].size()));
  }
}

// Eight bytes of one residue book's codeword lengths zeroed make lengths of
// one bit that the code has no room for; the Vorbis library took such a setup
// and divided by zero when it decoded with the book.
TEST(VorbisSetup, AFileWhoseResidueBookCannotBeDecodedIsRefused) {
  std::vector<uint8_t> file = EncodedFile(1, 22050, 0.2f);
  const uint8_t setupStart[] = {5, 'v', 'o', 'r', 'b', 'i', 's'};
  const auto found = std::search(file.begin(), file.end(), std::begin(setupStart), std::end(setupStart));
  constexpr ptrdiff_t kLengthsAt = 1849;
  ASSERT_GT(file.end() - found, kLengthsAt + 8);
  std::fill_n(found + kLengthsAt, 8, uint8_t{0});
  fuzz_ogg::RepairPages(file);
  ExpectRefused(file);
}

// A setup whose residue and floor books are sound but which also holds a
// book no code can be made of: the library failed the first decode, and the
// seek after it divided by zero in the books it had left zeroed.
TEST(VorbisSetup, AFileWithABookThatIsNoCodeIsRefusedThoughNothingUsesIt) {
  const std::vector<uint8_t> file = convert_test::KeptFuzzInput("vorbis-unused-book-not-a-code");
  ASSERT_FALSE(file.empty());
  ExpectRefused(file);
}

}  // namespace
