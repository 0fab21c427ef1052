/*
 * Checks the archive decoders against hand-built streams and against the test encoders. The
 * decoders cover CRC-32, a size-prefixed Base64, an escape-byte LZ format, and a Huffman format
 * with a bit-packed header. HuffmanLzDecode takes a Huffman stream whose output, with an optional
 * stored middle, is an LZ stream, and decodes it through LZ in pieces. Decoders are asked for the
 * size with a null output, then given a block of exactly that size. They must return -1 for
 * damaged or cut input and for blocks that do not fit.
 */
#include "ArchiveDecode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/fixtures/ArchiveEncode.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

Bytes RandomBytes(size_t size, uint32_t seed) {
  Bytes bytes(size);
  std::mt19937 random(seed);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Mostly one byte, with rarer ones falling off geometrically: codes longer
// than nine bits.
Bytes SkewedBytes(size_t size, uint32_t seed) {
  Bytes bytes(size);
  std::mt19937 random(seed);
  // Value 0 has probability 0.6 and each next value is 0.4 times as likely, so rare bytes get long
  // codes; the modulo almost never changes a value.
  std::geometric_distribution<int> skew(0.6);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(skew(random) % 256);
  return bytes;
}

Bytes RepeatedBytes(size_t size, const char* pattern) {
  Bytes bytes(size);
  const size_t length = std::strlen(pattern);
  for (size_t index = 0; index < size; ++index) {
    bytes[index] = static_cast<uint8_t>(pattern[index % length]);
  }
  return bytes;
}

struct Sample {
  const char* name;
  Bytes data;
};

std::vector<Sample> Samples() {
  // Sizes of zero, one, two and eighteen bytes, long runs, short repeats and text, incompressible
  // random data and skewed data; each sample round-trips through every coding.
  return {
      {"empty", {}},
      {"one byte", {0x5A}},
      {"two bytes", {0, 0xFF}},
      {"eighteen zeros", Bytes(18, 0)},
      {"zeros", Bytes(70000, 0)},
      {"short pattern", RepeatedBytes(9000, "abcabcabd")},
      {"long run past one copy", RepeatedBytes(20000, "x")},
      {"text", RepeatedBytes(5000, "The quick brown fox jumps over the lazy dog. ")},
      {"random 1", RandomBytes(1, 1)},
      {"random 17", RandomBytes(17, 2)},
      {"random 1000", RandomBytes(1000, 3)},
      {"random 100000", RandomBytes(100000, 4)},
      {"skewed", SkewedBytes(30000, 5)},
  };
}

using Decoder = int64_t (*)(const void*, size_t, void*, size_t);

// Decodes with the size first, into a block of exactly that size.
Bytes RoundTrip(Decoder decode, const Bytes& stream) {
  // A null output with size zero asks only for the decoded size.
  const int64_t size = decode(stream.data(), stream.size(), nullptr, 0);
  // The error texts are returned as data, so a failure shows up as a mismatch naming the step that
  // failed.
  if (size < 0) return Text("size failed");
  Bytes out(static_cast<size_t>(size));
  if (decode(stream.data(), stream.size(), out.data(), out.size()) != size) {
    return Text("decode failed");
  }
  return out;
}

Bytes LzRoundTrip(const Bytes& stream) { return RoundTrip(LzDecode, stream); }
Bytes HuffmanRoundTrip(const Bytes& stream) { return RoundTrip(HuffmanDecode, stream); }

// An LZ stream with the given escape byte and body.
Bytes LzStream(uint32_t decodedSize, uint8_t escape, const Bytes& body) {
  // Nine header bytes: the decoded size and the total stream size as little-endian 32-bit words,
  // then the escape byte. The total counts the header, so an empty body gives 9.
  Bytes stream(9);
  const auto total = static_cast<uint32_t>(9 + body.size());
  for (int index = 0; index < 4; ++index) {
    stream[index] = static_cast<uint8_t>(decodedSize >> (8 * index));
    stream[4 + index] = static_cast<uint8_t>(total >> (8 * index));
  }
  stream[8] = escape;
  stream.insert(stream.end(), body.begin(), body.end());
  return stream;
}

// Writes fields most significant bit first, as the Huffman header holds them.
class HeaderBits {
 public:
  void Put(uint64_t value, int count) {
    // Each bit fills the next free position from the high end of the current byte, and a new zero
    // byte starts every eighth bit. Put(5, 3) on an empty writer gives 0xA0.
    for (int bit = count - 1; bit >= 0; --bit) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if (((value >> bit) & 1) != 0) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
      ++used_;
    }
  }
  Bytes bytes_;

 private:
  size_t used_ = 0;
};

// Every count 1: the tree is complete and each byte's code is its own bits,
// most significant first.
Bytes EqualCountsStream(const Bytes& data) {
  HeaderBits header;
  header.Put(63, 6);  // a 64-bit size field
  header.Put(data.size(), 64);
  header.Put(0, 6);
  header.Put(0, 1);
  header.Put(0, 3);  // count[0] = 1
  header.Put(0, 1);
  header.Put(1, 2);
  for (int symbol = 1; symbol < 256; ++symbol) header.Put(0, 6);  // +0
  Bytes stream = header.bytes_;
  for (uint8_t byte : data) {
    // The header is written most significant bit first, but code bits are taken from each byte's
    // low bit upward. Each byte's eight-bit code is therefore stored reversed, so 0x01 becomes
    // 0x80.
    uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit) {
      reversed |= static_cast<uint8_t>(((byte >> (7 - bit)) & 1) << bit);
    }
    stream.push_back(reversed);
  }
  return stream;
}

// ---- CRC-32 and sized Base64 ----

TEST(ArchiveDecoders, Crc32OfTheCheckText) {
  // Feeding the text in two parts through Crc32Update matches the one-pass result, and empty input
  // gives 0.
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32("", 0), 0u);
  EXPECT_EQ(Crc32Update(Crc32("1234", 4), "56789", 5), 0xCBF43926u);
}

TEST(ArchiveDecoders, SizedBase64OfTheCheckText) {
  // The null query returns the decoded size alone, and the same text then fills exactly three
  // bytes. Encoding "abc" gives back the same text, so the format is pinned both ways.
  EXPECT_EQ(DecodeBase64Sized("AwAAAAYWJj", nullptr, 0), 3);
  char out[3] = {};
  EXPECT_EQ(DecodeBase64Sized("AwAAAAYWJj", out, sizeof(out)), 3);
  EXPECT_EQ(std::string(out, 3), "abc");
  EXPECT_EQ(EncodeBase64Sized("abc", 3), "AwAAAAYWJj");
}

TEST(ArchiveDecoders, SizedBase64RoundTripsAndDecodesInPlace) {
  for (const Sample& sample : Samples()) {
    const std::string text = EncodeBase64Sized(sample.data);
    EXPECT_EQ(DecodeBase64Sized(text.c_str(), nullptr, 0), static_cast<int64_t>(sample.data.size()))
        << sample.name;
    // Decoding into the text's own buffer passes only if output written from the front never
    // overwrites characters still to be read.
    std::string inPlace = text;
    ASSERT_EQ(DecodeBase64Sized(inPlace.c_str(), inPlace.data(), inPlace.size()),
              static_cast<int64_t>(sample.data.size()))
        << sample.name;
    EXPECT_EQ(
        Bytes(inPlace.begin(), inPlace.begin() + static_cast<std::ptrdiff_t>(sample.data.size())),
        sample.data)
        << sample.name;
  }
}

TEST(ArchiveDecoders, SizedBase64RefusesShortTextsAndOutputs) {
  char out[8] = {'x'};
  // A text too short for its size prefix is refused, even for a size query.
  EXPECT_EQ(DecodeBase64Sized("AwAAA", nullptr, 0), -1);
  // Three bytes claimed, two characters of them present.
  EXPECT_EQ(DecodeBase64Sized("AwAAAAYW", out, sizeof(out)), -1);
  // A refused decode leaves the output untouched.
  EXPECT_EQ(out[0], 'x');
  // A two-byte output is too small for the three bytes claimed.
  EXPECT_EQ(DecodeBase64Sized("AwAAAAYWJj", out, 2), -1);
  // Characters outside the alphabet count as 0.
  EXPECT_EQ(DecodeBase64Sized("AwAAAA!!!!", out, sizeof(out)), 3);
  EXPECT_EQ(Bytes(out, out + 3), Bytes(3, 0));
}

// ---- LZ ----

TEST(ArchiveDecoders, LzItemsByHand) {
  struct Case {
    const char* name;
    Bytes stream;
    Bytes expected;
  };
  // Expected outputs follow by hand: 'q' followed by a copy of 10 from distance 1 gives eleven
  // q's. "abc" followed by a copy of 6 from three back gives "abcabcabc".
  const Case cases[] = {
      {"escape twice is the escape byte", LzStream(1, 0x10, {0x10, 0x10}), {0x10}},
      {"distance 1 length 10 repeats the last byte", LzStream(11, 0xFF, {'q', 0xFF, 6 << 3, 0x00}),
       Bytes(11, 'q')},
      // With escape 0x10, code 0x11 is k = 0x10: length 6, one distance byte.
      {"a code above the escape is one less", LzStream(9, 0x10, {'a', 'b', 'c', 0x10, 0x11, 0x02}),
       Text("abcabcabc")},
      {"a code below the escape is itself",
       LzStream(8, 0x80, {'a', 'b', 'c', 'd', 0x80, 0x00, 0x03}), Text("abcdabcd")},
      // k = 0x0C: extra length byte 1 gives (1 << 5 | 1) + 4 = 37; two distance bytes.
      {"an extra length byte and a two-byte distance",
       LzStream(38, 0xF0, {'z', 0xF0, 0x0D, 0x01, 0x00, 0x00}), Bytes(38, 'z')},
  };
  for (const Case& item : cases) EXPECT_EQ(LzRoundTrip(item.stream), item.expected) << item.name;
}

TEST(ArchiveDecoders, LzRefusesDamagedStreams) {
  struct Case {
    const char* name;
    Bytes stream;
    size_t streamSize;
  };
  // Each stream has a well-formed header but is broken in the one way named below. The last case
  // passes a stream size one byte short of what the header claims.
  const Bytes copyBeforeStart = LzStream(5, 0xFF, {'a', 0xFF, 0x00, 0x01});
  const Bytes copyPastOutput = LzStream(3, 0xFF, {'a', 0xFF, 0x00, 0x00});
  const Bytes cutCopy = LzStream(5, 0xFF, {'a', 0xFF, 0x04});
  const Bytes cutEscape = LzStream(2, 0xFF, {'a', 0xFF});
  const Bytes shortBody = LzStream(4, 0xFF, {'a', 'b'});
  const Bytes longBody = LzStream(1, 0xFF, {'a', 'b'});
  const Bytes claimsMore = LzStream(2, 0xFF, {'a', 'b'});
  const Case cases[] = {
      {"copy from before the output", copyBeforeStart, copyBeforeStart.size()},
      {"copy past the output", copyPastOutput, copyPastOutput.size()},
      {"copy cut by the stream's end", cutCopy, cutCopy.size()},
      {"escape as the last byte", cutEscape, cutEscape.size()},
      {"body ends before the output is full", shortBody, shortBody.size()},
      {"literal past the output", longBody, longBody.size()},
      {"stream size beyond the input", claimsMore, claimsMore.size() - 1},
  };
  for (const Case& item : cases) {
    const int64_t size = LzDecode(item.stream.data(), item.streamSize, nullptr, 0);
    // At least one byte is kept so out.data() is usable when the size query gives 0; a failed size
    // query already counts as the refusal.
    Bytes out(size > 0 ? static_cast<size_t>(size) : 1);
    EXPECT_EQ(size >= 0 ? LzDecode(item.stream.data(), item.streamSize, out.data(),
                                   static_cast<size_t>(size))
                        : -1,
              -1)
        << item.name;
  }
  // Eight bytes cannot hold the nine-byte header.
  EXPECT_EQ(LzDecode(shortBody.data(), 8, nullptr, 0), -1);
  const Bytes good = LzEncode(Text("hello"));
  Bytes out(6);
  // The output block must match the decoded size exactly, neither larger nor smaller.
  EXPECT_EQ(LzDecode(good.data(), good.size(), out.data(), 6), -1)
      << "output larger than the decoded size";
  EXPECT_EQ(LzDecode(good.data(), good.size(), out.data(), 4), -1)
      << "output smaller than the decoded size";
}

TEST(ArchiveDecoders, LzRoundTripsTheEncoder) {
  for (const Sample& sample : Samples()) {
    EXPECT_EQ(LzRoundTrip(LzEncode(sample.data)), sample.data) << sample.name;
  }
  // Runs longer than one copy, and distances that need three bytes.
  Bytes far = RandomBytes(70000, 9);
  // Appends a copy of the first 30000 random bytes, 70000 bytes back. Random data cannot shrink,
  // so staying under 75000 bytes proves the encoder found that distant copy.
  far.insert(far.end(), far.begin(), far.begin() + 30000);
  EXPECT_EQ(LzRoundTrip(LzEncode(far)), far);
  EXPECT_LT(LzEncode(far).size(), 75000u);
}

// ---- Huffman ----

TEST(ArchiveDecoders, HuffmanEqualCountsGiveEightBitCodes) {
  const Bytes data = {0x00, 0x12, 0xA5, 0xFF, 0x80, 0x7F, 0x01, 0x12, 0x34, 0x56,
                      0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F, 0x55, 0xAA, 0xC3, 0x3C};
  // With all codes eight bits long, the decoded bytes are the data itself, which checks header
  // reading and code order independently of the encoder.
  EXPECT_EQ(HuffmanRoundTrip(EqualCountsStream(data)), data);
}

TEST(ArchiveDecoders, HuffmanReadsNoByteAfterTheLastCode) {
  // Five bytes decode bit by bit; the stream ends right after their codes, in
  // an exact-size block.
  const Bytes data = {1, 2, 3, 4, 5};
  const Bytes stream = EqualCountsStream(data);
  // A heap block of exactly the stream's size means any read past the last code byte leaves the
  // allocation, where memory checkers can report it.
  auto* exact = new uint8_t[stream.size()];
  std::memcpy(exact, stream.data(), stream.size());
  Bytes out(5);
  EXPECT_EQ(HuffmanDecode(exact, stream.size(), out.data(), out.size()), 5);
  EXPECT_EQ(out, data);
  // One byte short leaves the last code incomplete, and the decode must be refused.
  EXPECT_EQ(HuffmanDecode(exact, stream.size() - 1, out.data(), out.size()), -1);
  delete[] exact;
}

TEST(ArchiveDecoders, HuffmanRefusesDamagedStreams) {
  const Bytes stream = HuffmanEncode(RandomBytes(3000, 7));
  Bytes out(3000);
  // An output one byte too small and a stream one byte short are both refused.
  EXPECT_EQ(HuffmanDecode(stream.data(), stream.size(), out.data(), 2999), -1);
  EXPECT_EQ(HuffmanDecode(stream.data(), stream.size() - 1, out.data(), out.size()), -1);
  // Cut within the counts, and within the size field.
  EXPECT_EQ(HuffmanDecode(stream.data(), 40, out.data(), out.size()), -1);
  // An empty stream has no header at all.
  EXPECT_EQ(HuffmanDecode(stream.data(), 0, nullptr, 0), -1);
  const Bytes empty = HuffmanEncode(Bytes{});
  // The encoding of empty data declares size 0 and decodes to zero bytes, with or without an
  // output pointer.
  EXPECT_EQ(HuffmanDecode(empty.data(), empty.size(), nullptr, 0), 0);
  EXPECT_EQ(HuffmanDecode(empty.data(), empty.size(), out.data(), 0), 0);
}

TEST(ArchiveDecoders, HuffmanRoundTripsTheEncoder) {
  for (const Sample& sample : Samples()) {
    EXPECT_EQ(HuffmanRoundTrip(HuffmanEncode(sample.data)), sample.data) << sample.name;
    // Also round-trips an LZ stream wrapped in Huffman, the layering HuffmanLzDecode decodes in
    // one pass.
    EXPECT_EQ(LzRoundTrip(HuffmanRoundTrip(HuffmanEncode(LzEncode(sample.data)))), sample.data)
        << sample.name;
  }
}

// The Huffman output that holds an LZ stream, decoded whole and then as LZ, as
// an archive member is laid out: the LZ stream is the Huffman output's first
// firstPart bytes, the middle, then the rest of the Huffman output.
struct PieceResult {
  int64_t result;
  Bytes out;
};

PieceResult WholeThenLz(const Bytes& huffman, size_t huffmanOutput, size_t firstPart, const Bytes& middle,
                        size_t outputSize) {
  // The Huffman output is decoded whole first; if that fails, the result stays -1 and the output
  // stays zeroed.
  Bytes decoded(huffmanOutput);
  PieceResult whole{-1, Bytes(outputSize)};
  if (HuffmanDecode(huffman.data(), huffman.size(), decoded.data(), decoded.size()) < 0) return whole;
  // Rebuilds the LZ stream by putting the stored middle back between the first firstPart bytes and
  // the rest.
  Bytes lz(decoded.begin(), decoded.begin() + static_cast<long>(firstPart));
  lz.insert(lz.end(), middle.begin(), middle.end());
  lz.insert(lz.end(), decoded.begin() + static_cast<long>(firstPart), decoded.end());
  whole.result = LzDecode(lz.data(), lz.size(), whole.out.data(), whole.out.size());
  return whole;
}

PieceResult InPieces(const Bytes& huffman, size_t huffmanOutput, size_t firstPart, const Bytes& middle,
                     size_t outputSize) {
  PieceResult pieces{-1, Bytes(outputSize)};
  // An empty middle is passed as a null pointer with size zero.
  pieces.result = HuffmanLzDecode(huffman.data(), huffman.size(), huffmanOutput, firstPart,
                                  middle.empty() ? nullptr : middle.data(), middle.size(), pieces.out.data(),
                                  pieces.out.size());
  return pieces;
}

TEST(ArchiveDecoders, HuffmanIntoLzInPiecesGivesWhatTheWholeDecodesGive) {
  std::vector<Sample> samples = Samples();
  // Around the decoder's 32 KiB pieces, and items cut by them.
  for (const size_t size : {32767u, 32768u, 32769u, 65536u + 7u, 200000u}) {
    samples.push_back({"text around a piece", RepeatedBytes(size, "fox 12 jumps; dog 7 sleeps\r\n")});
    samples.push_back({"random around a piece", RandomBytes(size, static_cast<uint32_t>(size))});
    samples.push_back({"skewed around a piece", SkewedBytes(size, static_cast<uint32_t>(size) + 1)});
  }
  std::mt19937 random(99);
  for (const Sample& sample : samples) {
    Bytes lz = LzEncode(sample.data);
    // Variant 0 is unchanged and 1 has junk after the stream. Variants 2 and 3 change three body
    // bytes, 4 cuts the body, and 5 cuts the Huffman stream. Damaged variants need only match the
    // whole decode's result.
    for (int variant = 0; variant < 6; ++variant) {
      Bytes stream = lz;
      std::string name = std::string(sample.name) + " variant " + std::to_string(variant);
      if (variant == 1) {
        // Bytes past the stream's own end are not items.
        for (int i = 0; i < 40; ++i) stream.push_back(static_cast<uint8_t>(random()));
      } else if (variant >= 2 && variant <= 4 && stream.size() > 9) {
        // Damage: bytes of the body changed, or the stream cut short.
        if (variant == 4) {
          // Keeps the header and anywhere from none to all but one of the body bytes.
          stream.resize(9 + random() % (stream.size() - 9));
        } else {
          for (int i = 0; i < 3; ++i) stream[9 + random() % (stream.size() - 9)] = static_cast<uint8_t>(random());
        }
      }
      const size_t outputSize = sample.data.size();
      // Whole: the Huffman output is the LZ stream.
      Bytes huffman = HuffmanEncode(stream);
      // Drops from one byte up to about half the stream's length from the end of the Huffman
      // stream.
      if (variant == 5 && huffman.size() > 1) huffman.resize(huffman.size() - 1 - random() % huffman.size() / 2);
      PieceResult expected = WholeThenLz(huffman, stream.size(), stream.size(), {}, outputSize);
      PieceResult got = InPieces(huffman, stream.size(), stream.size(), {}, outputSize);
      EXPECT_EQ(got.result, expected.result) << name;
      // Outputs are compared only when the whole decode succeeded; on failure, only the two -1
      // results must agree.
      if (expected.result >= 0) {
        EXPECT_EQ(got.out, expected.out) << name;
      }
      if (variant == 0 || variant == 1) {
        EXPECT_EQ(got.out, sample.data) << name;
      }
      // Spans: the two ends coded together, the middle stored.
      for (const size_t span : {size_t{0}, size_t{1}, stream.size() / 3, stream.size() / 2}) {
        // A span of 0 stores the whole LZ stream as the middle; spans whose two ends would overlap
        // are skipped.
        if (2 * span > stream.size()) continue;
        Bytes ends(stream.begin(), stream.begin() + static_cast<long>(span));
        ends.insert(ends.end(), stream.end() - static_cast<long>(span), stream.end());
        const Bytes middle(stream.begin() + static_cast<long>(span), stream.end() - static_cast<long>(span));
        const Bytes endsCoded = HuffmanEncode(ends);
        expected = WholeThenLz(endsCoded, ends.size(), span, middle, outputSize);
        got = InPieces(endsCoded, ends.size(), span, middle, outputSize);
        EXPECT_EQ(got.result, expected.result) << name << " span " << span;
        if (expected.result >= 0) {
          EXPECT_EQ(got.out, expected.out) << name << " span " << span;
        }
      }
    }
  }
  // A Huffman output of another size than the layout says is refused.
  const Bytes lz = LzEncode(Text("abcabcabcabc"));
  const Bytes huffman = HuffmanEncode(lz);
  Bytes out(12);
  // Declaring the Huffman output one byte longer than it is must fail, as must an output block one
  // byte short. The exact sizes give all 12 bytes.
  EXPECT_EQ(HuffmanLzDecode(huffman.data(), huffman.size(), lz.size() + 1, lz.size() + 1, nullptr, 0, out.data(),
                            out.size()),
            -1);
  EXPECT_EQ(HuffmanLzDecode(huffman.data(), huffman.size(), lz.size(), lz.size(), nullptr, 0, out.data(), 11), -1);
  EXPECT_EQ(HuffmanLzDecode(huffman.data(), huffman.size(), lz.size(), lz.size(), nullptr, 0, out.data(), 12), 12);
}

// The longest item: a length byte and four distance bytes. Begun at each
// stream offset around the end of the first 32 KiB piece, it decodes in
// pieces as it does whole.
TEST(ArchiveDecoders, HuffmanIntoLzInPiecesTakesTheLongestItemAcrossAPiece) {
  for (const size_t itemAt : {32766u, 32767u, 32768u, 32769u, 32770u}) {
    // Literals up to the item, none of them the escape byte 0xFF.
    Bytes body(itemAt - 9);
    for (size_t index = 0; index < body.size(); ++index) body[index] = static_cast<uint8_t>(index % 251);
    Bytes expected = body;
    // k = 7: a length byte 1 gives (1 << 5) + 4 = 36; distance 251 in four bytes.
    const Bytes item = {0xFF, 0x07, 0x01, 250, 0, 0, 0};
    body.insert(body.end(), item.begin(), item.end());
    // Each of the 36 copied bytes repeats the byte 251 back, which is what the decoder must
    // reproduce.
    for (size_t index = 0; index < 36; ++index) expected.push_back(expected[expected.size() - 251]);
    for (uint8_t tail : {'e', 'n', 'd'}) {
      body.push_back(tail);
      expected.push_back(tail);
    }
    const Bytes stream = LzStream(static_cast<uint32_t>(expected.size()), 0xFF, body);
    const std::string name = "item at " + std::to_string(itemAt);
    ASSERT_EQ(LzRoundTrip(stream), expected) << name;
    const Bytes huffman = HuffmanEncode(stream);
    const PieceResult got = InPieces(huffman, stream.size(), stream.size(), {}, expected.size());
    EXPECT_EQ(got.result, static_cast<int64_t>(expected.size())) << name;
    EXPECT_EQ(got.out, expected) << name;
    // The same with the item's first bytes coded and the rest stored.
    const size_t span = itemAt + 2;
    Bytes ends(stream.begin(), stream.begin() + static_cast<long>(span));
    const Bytes middle(stream.begin() + static_cast<long>(span), stream.end());
    const PieceResult split = InPieces(HuffmanEncode(ends), ends.size(), span, middle, expected.size());
    EXPECT_EQ(split.result, static_cast<int64_t>(expected.size())) << name;
    EXPECT_EQ(split.out, expected) << name;
  }
}

}  // namespace
