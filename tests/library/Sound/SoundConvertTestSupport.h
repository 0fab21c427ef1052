// Sound conversions over memory images for the conversion suites, and the
// bare Ogg readers they are compared with.
#pragma once

#include <gtest/gtest.h>
#include <opusfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileAccess.h"
#include "Memory.h"
#include "Sound/PlatformSoundDecoders.h"
#include "Sound/SoundConvert.h"
#include "fuzz/OggRepair.h"
#include "tests/fixtures/SoundWriters.h"

namespace convert_test {

#if defined(FUZZ_CORPUS_DIR)
// A file kept in the sound-conversion fuzz corpus as the target decodes it:
// without its option byte, its Ogg pages given their right check sums. Empty
// when the file is missing.
inline std::vector<uint8_t> KeptFuzzInput(const std::string& name) {
  std::ifstream input(std::string(FUZZ_CORPUS_DIR "/SoundConvertFuzz/") + name, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  if (file.empty()) return file;
  file.erase(file.begin());
  fuzz_ogg::RepairPages(file);
  return file;
}
#endif

// A conversion over a memory stream on its own copy of the image, read
// through the memory stream's functions or the caller's stand-ins for them.
class OpenedSound {
 public:
  explicit OpenedSound(std::vector<uint8_t> image, int disableFlags = 0, int oggSampleBytes = 2,
                       int variant = 0, const StreamOps* ops = nullptr)
      : image_(std::move(image)) {
    std::memset(&convert_, 0, sizeof(convert_));
    stream_ = NewMemoryStream(image_.data(), image_.size());
    result_ = OpenSoundConvert(&convert_, ops != nullptr ? ops : GetMemoryOps(), stream_, disableFlags,
                               oggSampleBytes, variant);
  }
  ~OpenedSound() {
    if (convert_.openFlag != 0) CloseSoundConvert(&convert_);
    MemoryOpsClose(stream_);
  }
  OpenedSound(const OpenedSound&) = delete;
  OpenedSound& operator=(const OpenedSound&) = delete;

  int result() const { return result_; }
  SoundConvert* get() { return &convert_; }
  platform::WAVEFORMATEX Format() {
    platform::WAVEFORMATEX format;
    GetSoundConvertFormat(&convert_, &format);
    return format;
  }
  // Everything that is left, read in steps of the given size.
  std::vector<uint8_t> ReadRest(int64_t step = 1000) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> block(static_cast<size_t>(step));
    for (;;) {
      const int64_t got = ReadSoundConvert(&convert_, block.data(), step);
      out.insert(out.end(), block.begin(), block.begin() + got);
      if (got < step) return out;
    }
  }
  std::vector<uint8_t> Read(int64_t bytes) {
    std::vector<uint8_t> out(static_cast<size_t>(bytes));
    out.resize(static_cast<size_t>(ReadSoundConvert(&convert_, out.data(), bytes)));
    return out;
  }
  std::vector<uint8_t> DecodeWhole() {
    platform::WAVEFORMATEX format;
    void* buffer = nullptr;
    int64_t bytes = -1;
    EXPECT_EQ(DecodeWholeSoundConvert(&convert_, &format, &buffer, &bytes), 0);
    EXPECT_EQ(std::memcmp(&format, &convert_.outputFormat, sizeof(format)), 0);
    if (buffer == nullptr) return {};
    std::vector<uint8_t> out(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + bytes);
    TrackedFree(buffer);
    return out;
  }

 private:
  std::vector<uint8_t> image_;
  MemoryStream* stream_ = nullptr;
  SoundConvert convert_;
  int result_ = -1;
};

// Runs only the DirectShow MP3 decoder's open over a memory image; the
// stream is closed again, the record keeps what the open left.
inline int DecodeWithDirectShowOnly(const std::vector<uint8_t>& image, SoundConvert* convert) {
  MemoryStream* stream = NewMemoryStream(image.data(), image.size());
  convert->stream = *GetMemoryOps();
  convert->streamHandle = stream;
  const int result = DecodeMP3ViaDirectShow(convert);
  MemoryOpsClose(stream);
  convert->streamHandle = nullptr;
  return result;
}

inline std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  from = std::min(from, bytes.size());
  count = std::min(count, bytes.size() - from);
  return {bytes.begin() + from, bytes.begin() + from + count};
}

inline std::vector<uint8_t> BytesOf(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out(samples.size() * 2);
  std::memcpy(out.data(), samples.data(), out.size());
  return out;
}

// ---- The bare readers over the same bytes ----

struct BareImage {
  const std::vector<uint8_t>* bytes;
  size_t position = 0;
};

inline size_t BareVorbisRead(void* buffer, size_t size, size_t count, void* source) {
  auto* image = static_cast<BareImage*>(source);
  const size_t n = std::min(size * count, image->bytes->size() - image->position);
  std::memcpy(buffer, image->bytes->data() + image->position, n);
  image->position += n;
  return n / size;
}

inline int BareSeek(BareImage* image, int64_t offset, int origin) {
  const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? static_cast<int64_t>(image->position)
                                                                   : static_cast<int64_t>(image->bytes->size());
  if (base + offset < 0) return -1;
  image->position = std::min(static_cast<size_t>(base + offset), image->bytes->size());
  return 0;
}

// Everything ov_read gives from sample `from` on, holes skipped.
inline std::vector<uint8_t> BareVorbisDecode(const std::vector<uint8_t>& file, int word, int64_t from = 0) {
  BareImage image{&file};
  ov_callbacks hooks = {
      BareVorbisRead,
      [](void* source, ogg_int64_t offset, int origin) {
        return BareSeek(static_cast<BareImage*>(source), offset, origin);
      },
      nullptr, [](void* source) { return static_cast<long>(static_cast<BareImage*>(source)->position); }};
  OggVorbis_File reader;
  std::vector<uint8_t> out;
  if (ov_open_callbacks(&image, &reader, nullptr, 0, hooks) != 0) return out;
  if (from != 0) ov_pcm_seek(&reader, from);
  char block[4096];
  for (;;) {
    int link;
    const long got = ov_read(&reader, block, sizeof(block), 0, word, word == 2 ? 1 : 0, &link);
    if (got == OV_HOLE) continue;
    if (got <= 0) break;
    out.insert(out.end(), block, block + got);
  }
  ov_clear(&reader);
  return out;
}

// Everything op_read gives from sample `from` on, as little-endian bytes.
inline std::vector<uint8_t> BareOpusDecode(const std::vector<uint8_t>& file, int64_t from = 0) {
  int error = 0;
  OggOpusFile* reader = op_open_memory(file.data(), file.size(), &error);
  std::vector<uint8_t> out;
  if (reader == nullptr) return out;
  if (from != 0) op_pcm_seek(reader, from);
  const int channels = op_head(reader, -1)->channel_count;
  std::vector<opus_int16> block(5760 * 2 * static_cast<size_t>(channels));
  for (;;) {
    const int frames = op_read(reader, block.data(), static_cast<int>(block.size()), nullptr);
    if (frames == OP_HOLE) continue;
    if (frames <= 0) break;
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
    out.insert(out.end(), bytes, bytes + static_cast<size_t>(frames) * channels * 2);
  }
  op_free(reader);
  return out;
}

}  // namespace convert_test
