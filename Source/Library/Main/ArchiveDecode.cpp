#include "ArchiveDecode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

uint32_t ReadU32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// ---- LZ ----

constexpr size_t kLzHeaderBytes = 9;

// Copies length bytes from distance bytes back. An overlapping copy repeats
// the last distance bytes: each block copies what the one before wrote, so the
// block doubles while the pattern repeats. Nothing is written past the copy.
void CopyMatchExactly(uint8_t* out, size_t distance, size_t length) {
  const uint8_t* source = out - distance;
  if (distance >= length) {
    std::memcpy(out, source, length);
    return;
  }
  size_t block = distance;
  while (length > 0) {
    const size_t step = block < length ? block : length;
    std::memcpy(out, source, step);
    out += step;
    length -= step;
    block += block;
  }
}

// The same where up to 15 bytes past the copy may be written over.
void CopyMatch(uint8_t* out, size_t distance, size_t length) {
#if defined(__SSE2__)
  const uint8_t* source = out - distance;
  // Short copies from far enough back, when the output has room past them:
  // sixteen bytes at a time, each block reading only bytes already final.
  if (distance >= 16 && length <= 64) {
    for (size_t at = 0; at < length; at += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at)));
    }
    return;
  }
#endif
  CopyMatchExactly(out, distance, length);
}

// ---- Huffman ----

constexpr int kLeaves = 256;
constexpr int kNodes = 511;
constexpr int kRoot = kNodes - 1;
// The table resolves codes of up to this many bits in one step; longer ones
// go on from the node it reaches a bit at a time. A larger table than the
// 9 bits the format was made with only takes fewer steps: a code is a code.
constexpr int kTableBits = 11;
constexpr int kTableDepthShift = 12;

// Reads the header, most significant bit of each byte first.
class MsbBitReader {
 public:
  MsbBitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Read(int count, uint64_t* value) {
    if (count > 0 && (size_ * 8 - bit_) < static_cast<size_t>(count)) return false;
    uint64_t result = 0;
    for (int index = 0; index < count; ++index, ++bit_) {
      result = result << 1 | ((data_[bit_ >> 3] >> (7 - (bit_ & 7))) & 1u);
    }
    *value = result;
    return true;
  }

  // A 6-bit width w, then a (w + 1)-bit value.
  bool ReadSized(uint64_t* value) {
    uint64_t width = 0;
    return Read(6, &width) && Read(static_cast<int>(width) + 1, value);
  }

  size_t NextWholeByte() const { return (bit_ + 7) >> 3; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t bit_ = 0;
};

struct HuffmanTree {
  uint16_t child[kNodes][2];
  // Per index of the next kTableBits code bits (first code bit in bit 0): the
  // node reached in the low 12 bits and its depth above them.
  uint16_t table[1 << kTableBits];
};

// Nodes 256 ... 510 join the two lightest nodes without a parent; a later node
// displaces an earlier pick only when strictly lighter, so ties go to the
// lower index.
void BuildTree(const uint16_t counts[kLeaves], HuffmanTree* tree) {
  uint32_t weight[kNodes];
  bool joined[kNodes] = {};
  for (int leaf = 0; leaf < kLeaves; ++leaf) weight[leaf] = counts[leaf];
  for (int node = kLeaves; node < kNodes; ++node) {
    int lightest = -1;
    int second = -1;
    for (int index = 0; index < node; ++index) {
      if (joined[index]) continue;
      if (lightest < 0 || weight[index] < weight[lightest]) {
        second = lightest;
        lightest = index;
      } else if (second < 0 || weight[index] < weight[second]) {
        second = index;
      }
    }
    weight[node] = weight[lightest] + weight[second];
    tree->child[node][0] = static_cast<uint16_t>(lightest);
    tree->child[node][1] = static_cast<uint16_t>(second);
    joined[lightest] = true;
    joined[second] = true;
  }
  for (int index = 0; index < (1 << kTableBits); ++index) {
    int node = kRoot;
    int depth = 0;
    while (node >= kLeaves && depth < kTableBits) {
      node = tree->child[node][(index >> depth) & 1];
      ++depth;
    }
    tree->table[index] = static_cast<uint16_t>(node | depth << kTableDepthShift);
  }
}

// Reads the codes, least significant bit of each byte first. `bits` counts
// the stream's bits held in `buffer`; above them the buffer is zero or holds
// bits of bytes not yet counted, which a later refill adds again unchanged.
class LsbBitReader {
 public:
  LsbBitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  void Refill() {
    if (size_ - position_ >= 8) {
      uint64_t word;
      std::memcpy(&word, data_ + position_, 8);
      buffer_ |= word << bits_;
      position_ += (63 - bits_) >> 3;
      bits_ |= 56;
      return;
    }
    while (bits_ <= 56 && position_ < size_) {
      buffer_ |= static_cast<uint64_t>(data_[position_++]) << bits_;
      bits_ += 8;
    }
  }

  uint64_t buffer_ = 0;
  int bits_ = 0;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// Decodes the codes a run of bytes at a time: each call goes on where the
// last one stopped.
class HuffmanCodeReader {
 public:
  HuffmanCodeReader(const HuffmanTree& tree, const uint8_t* codes, size_t codeBytes)
      : tree_(tree), reader_(codes, codeBytes) {}

  // False when the codes end before count more bytes.
  bool Decode(uint8_t* out, size_t count) {
    const HuffmanTree& tree = tree_;
    LsbBitReader& reader = reader_;
    for (size_t index = 0; index < count; ++index) {
      if (reader.bits_ < kTableBits) reader.Refill();
      const unsigned entry = tree.table[reader.buffer_ & ((1u << kTableBits) - 1)];
      const int depth = static_cast<int>(entry >> kTableDepthShift);
      // The lookup saw zeros past the stream's end.
      if (depth > reader.bits_) return false;
      reader.buffer_ >>= depth;
      reader.bits_ -= depth;
      unsigned node = entry & ((1u << kTableDepthShift) - 1);
      while (node >= kLeaves) {
        if (reader.bits_ == 0) {
          reader.Refill();
          if (reader.bits_ == 0) return false;
        }
        node = tree.child[node][reader.buffer_ & 1];
        reader.buffer_ >>= 1;
        --reader.bits_;
      }
      out[index] = static_cast<uint8_t>(node);
    }
    return true;
  }

 private:
  const HuffmanTree& tree_;
  LsbBitReader reader_;
};

// Reads the header into the decoded size and the tree; the codes start at
// *codeStart. False when the header runs past the stream.
bool ReadHuffmanHeader(const uint8_t* in, size_t streamSize, uint64_t* decodedSize, HuffmanTree* tree,
                       size_t* codeStart) {
  MsbBitReader header(in, streamSize);
  if (!header.ReadSized(decodedSize) || *decodedSize > static_cast<uint64_t>(INT64_MAX)) return false;
  uint64_t skipped = 0;
  if (!header.ReadSized(&skipped)) return false;
  uint16_t counts[kLeaves];
  for (int symbol = 0; symbol < kLeaves; ++symbol) {
    uint64_t width = 0;
    uint64_t negative = 0;
    uint64_t magnitude = 0;
    if (!header.Read(3, &width) || !header.Read(1, &negative) ||
        !header.Read((static_cast<int>(width) + 1) * 2, &magnitude)) {
      return false;
    }
    const auto delta = static_cast<uint16_t>(magnitude);
    if (symbol == 0) {
      counts[0] = delta;
    } else {
      counts[symbol] = static_cast<uint16_t>(negative != 0 ? counts[symbol - 1] - delta
                                                           : counts[symbol - 1] + delta);
    }
  }
  BuildTree(counts, tree);
  *codeStart = header.NextWholeByte();
  return *codeStart <= streamSize;
}

// LZ items from p up to end into the output; -> where the items stopped, or
// null for damage. Unless the end is the stream's own, an item is begun only
// with kLzLongestItem bytes left, so none is cut by the end of a piece: the
// escape, the code, a length byte and four distance bytes, which the whole
// decoder accepts as well.
constexpr size_t kLzLongestItem = 7;

struct LzOutput {
  uint8_t* start;
  uint8_t* out;
  uint8_t* end;
  uint8_t escape;
};

const uint8_t* DecodeLzItems(LzOutput& o, const uint8_t* p, const uint8_t* const end, bool last) {
  const uint8_t escape = o.escape;
  uint8_t* out = o.out;
  uint8_t* const outEnd = o.end;
  while (p < end && (last || static_cast<size_t>(end - p) >= kLzLongestItem)) {
    if (*p != escape) {
#if defined(__SSE2__)
      // Sixteen bytes stored at once, kept up to the first escape byte among
      // them; what lies past the literals is written over by what follows.
      if (end - p >= 16 && outEnd - out >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned escapes = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(escape)))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        const size_t run = escapes != 0 ? static_cast<size_t>(std::countr_zero(escapes)) : 16;
        out += run;
        p += run;
        continue;
      }
#endif
      // A run of literals up to the next escape byte, at once.
      const size_t room = static_cast<size_t>(outEnd - out);
      if (room == 0) return nullptr;
      const size_t span = std::min(static_cast<size_t>(end - p), room);
      const auto* found = static_cast<const uint8_t*>(std::memchr(p, escape, span));
      const size_t run = found != nullptr ? static_cast<size_t>(found - p) : span;
      std::memcpy(out, p, run);
      out += run;
      p += run;
      continue;
    }
    ++p;
    if (p == end) return nullptr;
    const uint8_t code = *p++;
    if (code == escape) {
      if (out == outEnd) return nullptr;
      *out++ = escape;
      continue;
    }
    const unsigned k = code > escape ? code - 1u : code;
    size_t length = k >> 3;
    if ((k & 4) != 0) {
      if (p == end) return nullptr;
      length |= static_cast<size_t>(*p++) << 5;
    }
    length += 4;
    const size_t distanceBytes = (k & 3) + 1;
    if (static_cast<size_t>(end - p) < distanceBytes) return nullptr;
    size_t distance = 0;
    for (size_t index = 0; index < distanceBytes; ++index) {
      distance |= static_cast<size_t>(p[index]) << (8 * index);
    }
    p += distanceBytes;
    distance += 1;
    if (distance > static_cast<size_t>(out - o.start) || length > static_cast<size_t>(outEnd - out)) {
      return nullptr;
    }
    if (static_cast<size_t>(outEnd - out) >= length + 15) {
      CopyMatch(out, distance, length);
    } else {
      CopyMatchExactly(out, distance, length);
    }
    out += length;
  }
  o.out = out;
  return p;
}

// ---- CRC-32 ----

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t index = 0; index < 256; ++index) {
    uint32_t value = index;
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 1) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    }
    table[index] = value;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// ---- Base64 ----

constexpr std::array<uint8_t, 256> MakeBase64Values() {
  std::array<uint8_t, 256> values{};
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int index = 0; index < 64; ++index) {
    values[static_cast<uint8_t>(alphabet[index])] = static_cast<uint8_t>(index);
  }
  return values;
}

constexpr std::array<uint8_t, 256> kBase64Values = MakeBase64Values();

uint32_t Base64Value(char character) { return kBase64Values[static_cast<uint8_t>(character)]; }

// Four characters give three bytes, from the top of a 24-bit group.
uint32_t Base64Group(const char* text, int characters) {
  uint32_t group = 0;
  for (int index = 0; index < 4; ++index) {
    group = group << 6 | (index < characters ? Base64Value(text[index]) : 0);
  }
  return group;
}

// True when none of the first `count` characters is the terminator.
bool TextHolds(const char* text, size_t count) {
  for (size_t index = 0; index < count; ++index) {
    if (text[index] == 0) return false;
  }
  return true;
}

}  // namespace

int64_t LzDecode(const void* stream, size_t streamSize, void* output, size_t outputSize) {
  if (stream == nullptr || streamSize < kLzHeaderBytes) return -1;
  const auto* in = static_cast<const uint8_t*>(stream);
  const uint32_t decodedSize = ReadU32(in);
  const uint32_t streamBytes = ReadU32(in + 4);
  if (streamBytes < kLzHeaderBytes || streamBytes > streamSize) return -1;
  if (output == nullptr) return decodedSize;
  if (outputSize != decodedSize) return -1;

  auto* const start = static_cast<uint8_t*>(output);
  LzOutput o{start, start, start + decodedSize, in[8]};
  if (DecodeLzItems(o, in + kLzHeaderBytes, in + streamBytes, true) == nullptr) return -1;
  return o.out == o.end ? static_cast<int64_t>(decodedSize) : -1;
}

int64_t HuffmanDecode(const void* stream, size_t streamSize, void* output, size_t outputSize) {
  if (stream == nullptr) return -1;
  const auto* in = static_cast<const uint8_t*>(stream);
  MsbBitReader sizeOnly(in, streamSize);
  uint64_t decodedSize = 0;
  if (!sizeOnly.ReadSized(&decodedSize) || decodedSize > static_cast<uint64_t>(INT64_MAX)) return -1;
  if (output == nullptr) return static_cast<int64_t>(decodedSize);
  if (outputSize != decodedSize) return -1;
  if (decodedSize == 0) return 0;

  HuffmanTree tree;
  size_t codeStart = 0;
  if (!ReadHuffmanHeader(in, streamSize, &decodedSize, &tree, &codeStart)) return -1;
  HuffmanCodeReader codes(tree, in + codeStart, streamSize - codeStart);
  if (!codes.Decode(static_cast<uint8_t*>(output), outputSize)) return -1;
  return static_cast<int64_t>(decodedSize);
}

int64_t HuffmanLzDecode(const void* huffman, size_t huffmanSize, size_t huffmanOutput, size_t firstPart,
                        const void* middle, size_t middleSize, void* output, size_t outputSize) {
  if (huffman == nullptr || firstPart > huffmanOutput || (middle == nullptr && middleSize != 0)) return -1;
  const auto* in = static_cast<const uint8_t*>(huffman);
  // What HuffmanDecode refuses for an output of huffmanOutput bytes.
  MsbBitReader sizeOnly(in, huffmanSize);
  uint64_t decodedSize = 0;
  if (!sizeOnly.ReadSized(&decodedSize) || decodedSize != huffmanOutput) return -1;
  if (huffmanOutput == 0) return LzDecode(middle, middleSize, output, outputSize);
  HuffmanTree tree;
  size_t codeStart = 0;
  if (!ReadHuffmanHeader(in, huffmanSize, &decodedSize, &tree, &codeStart)) return -1;
  HuffmanCodeReader codes(tree, in + codeStart, huffmanSize - codeStart);

  // The LZ stream passes through a window a piece at a time: the Huffman
  // output's first part, the middle as stored, then the rest of the Huffman
  // output. The codes are all decoded, also past the LZ stream's end.
  constexpr size_t kPiece = 32768;
  uint8_t window[kPiece + kLzLongestItem];
  size_t huffmanLeft[2] = {firstPart, huffmanOutput - firstPart};
  size_t middleAt = 0;
  int part = 0;  // the first Huffman part, the middle, the last Huffman part; 3: all taken
  size_t held = 0;
  auto fill = [&]() -> bool {
    while (held < sizeof window && part < 3) {
      const size_t room = sizeof window - held;
      if (part == 1) {
        const size_t count = std::min(room, middleSize - middleAt);
        if (count != 0) std::memcpy(window + held, static_cast<const uint8_t*>(middle) + middleAt, count);
        middleAt += count;
        held += count;
        if (middleAt == middleSize) ++part;
        continue;
      }
      size_t& left = huffmanLeft[part / 2];
      const size_t count = std::min(room, left);
      if (!codes.Decode(window + held, count)) return false;
      left -= count;
      held += count;
      if (left == 0) ++part;
    }
    return true;
  };
  if (!fill()) return -1;
  if (held < kLzHeaderBytes) return -1;
  const uint32_t lzDecoded = ReadU32(window);
  const uint64_t streamBytes = ReadU32(window + 4);
  if (streamBytes < kLzHeaderBytes || streamBytes > huffmanOutput + middleSize) return -1;
  // As LzDecode: without an output, the size (once the codes have all decoded).
  auto drain = [&]() -> bool {
    while (part < 3) {
      held = 0;
      if (!fill()) return false;
    }
    return true;
  };
  if (output == nullptr) return drain() ? static_cast<int64_t>(lzDecoded) : -1;
  if (outputSize != lzDecoded) return -1;
  auto* const start = static_cast<uint8_t*>(output);
  LzOutput o{start, start, start + lzDecoded, window[8]};
  uint64_t base = 0;  // the stream offset of window[0]
  size_t used = kLzHeaderBytes;
  for (;;) {
    const bool last = base + held >= streamBytes;
    const size_t bodyEnd = last ? static_cast<size_t>(streamBytes - base) : held;
    const uint8_t* stop = DecodeLzItems(o, window + used, window + bodyEnd, last);
    if (stop == nullptr) return -1;
    if (last) break;
    // Less than an item is left: it goes to the front, the window fills up.
    used = static_cast<size_t>(stop - window);
    std::memmove(window, window + used, held - used);
    base += used;
    held -= used;
    used = 0;
    if (!fill()) return -1;
  }
  if (!drain()) return -1;
  return o.out == o.end ? static_cast<int64_t>(lzDecoded) : -1;
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t value = ~crc;
  for (size_t index = 0; index < size; ++index) {
    value = kCrcTable[(value ^ bytes[index]) & 0xFF] ^ (value >> 8);
  }
  return ~value;
}

uint32_t Crc32(const void* data, size_t size) { return Crc32Update(0, data, size); }

int64_t DecodeBase64Sized(const char* text, void* output, size_t outputSize) {
  if (text == nullptr || !TextHolds(text, 6)) return -1;
  // The count's four bytes, little-endian, fill the first 32 of 36 bits.
  const uint64_t bits =
      static_cast<uint64_t>(Base64Group(text, 4)) << 12 | Base64Group(text + 4, 2) >> 12;
  const auto count = static_cast<uint32_t>(bits >> 4);
  const uint32_t n =
      (count >> 24) | ((count >> 8) & 0xFF00u) | ((count << 8) & 0xFF0000u) | (count << 24);
  if (output == nullptr) return n;

  const size_t groups = n / 3;
  const size_t rest = n % 3;
  const size_t characters = groups * 4 + (rest == 0 ? 0 : rest + 1);
  if (outputSize < n || !TextHolds(text + 6, characters)) return -1;
  // In place, each group is read before its bytes are written, and they land
  // before the characters still to be read.
  const char* in = text + 6;
  auto* out = static_cast<uint8_t*>(output);
  for (size_t group = 0; group < groups; ++group, in += 4, out += 3) {
    const uint32_t value = Base64Group(in, 4);
    out[0] = static_cast<uint8_t>(value >> 16);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value);
  }
  if (rest != 0) {
    const uint32_t value = Base64Group(in, static_cast<int>(rest) + 1);
    out[0] = static_cast<uint8_t>(value >> 16);
    if (rest == 2) out[1] = static_cast<uint8_t>(value >> 8);
  }
  return n;
}
