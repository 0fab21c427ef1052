// Random streams for the archive decoders: the first byte picks LZ, Huffman or
// the sized Base64 text, the rest is the input. Outputs are exact-size heap
// blocks, so any overrun is seen.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ArchiveDecode.h"

namespace {

constexpr int64_t kOutputLimit = int64_t{1} << 22;

void Check(bool condition) {
  if (!condition) std::abort();
}

using Decoder = int64_t (*)(const void*, size_t, void*, size_t);

// Sizes the stream could not yield (a copy gives 2049 bytes per byte at most,
// a Huffman code takes a bit at least) are not worth a block.
void Decode(Decoder decode, int64_t mostPerByte, const uint8_t* input, size_t size) {
  // A copy of exactly the input's size.
  const std::vector<uint8_t> stream(input, input + size);
  const int64_t decoded = decode(stream.data(), stream.size(), nullptr, 0);
  if (decoded < 0 || decoded > kOutputLimit || decoded / mostPerByte > static_cast<int64_t>(size)) {
    return;
  }
  std::vector<uint8_t> out(static_cast<size_t>(decoded));
  const int64_t result = decode(stream.data(), stream.size(), out.data(), out.size());
  Check(result == -1 || result == decoded);
  if (decoded > 0) Check(decode(stream.data(), stream.size(), out.data(), out.size() - 1) == -1);
}

void DecodeText(const uint8_t* input, size_t size) {
  std::string text(reinterpret_cast<const char*>(input), size);
  const int64_t count = DecodeBase64Sized(text.c_str(), nullptr, 0);
  if (count < 0 || count > static_cast<int64_t>(size)) return;
  std::vector<uint8_t> out(static_cast<size_t>(count));
  const int64_t result = DecodeBase64Sized(text.c_str(), out.data(), out.size());
  Check(result == -1 || result == count);
  // In place, within the text's own bytes.
  DecodeBase64Sized(text.c_str(), text.data(), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  switch (data[0] % 3) {
    case 0: Decode(LzDecode, 2049, data + 1, size - 1); break;
    case 1: Decode(HuffmanDecode, 8, data + 1, size - 1); break;
    default: DecodeText(data + 1, size - 1); break;
  }
  Crc32(data, size);
  return 0;
}
