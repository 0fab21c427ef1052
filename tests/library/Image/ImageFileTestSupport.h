// Running the image readers over file bytes, and scratch folders for the
// savers and the chain's path loads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileAccess.h"
#include "Image/BaseImage.h"
#include "Image/ImageLoad.h"
#include "platform/Paths.h"

namespace image_file_test {

inline ImageStream MemoryImageStream(MemoryStream* memory) { return {*GetMemoryOps(), memory}; }

// The memory operations behind another read function: a stream that readers
// taking memory streams only must not recognise as one.
inline size_t ForwardedRead(void* buffer, size_t size, size_t count, void* stream) {
  return MemoryOpsRead(buffer, size, count, stream);
}

// One reader over the bytes; the image is released at scope end.
class ReadImage {
 public:
  ReadImage(ImageLoader reader, const std::vector<uint8_t>& bytes, int headerOnly = 0,
            bool notMemoryStream = false)
      : bytes_(bytes) {
    MemoryStream* memory = NewMemoryStream(bytes_.data(), bytes_.size());
    ImageStream stream = MemoryImageStream(memory);
    if (notMemoryStream) stream.ops.Read = ForwardedRead;
    result = reader(&stream, &image, headerOnly);
    MemoryOpsClose(memory);
  }
  ~ReadImage() { ReleaseBaseImage(&image); }
  ReadImage(const ReadImage&) = delete;
  ReadImage& operator=(const ReadImage&) = delete;

  const uint8_t* Row(int y) const {
    return static_cast<const uint8_t*>(image.pixels) + static_cast<ptrdiff_t>(y) * image.pitch;
  }
  // The row's first `count` bytes.
  std::vector<uint8_t> RowBytes(int y, int count) const { return {Row(y), Row(y) + count}; }

  int result = -1;
  BASEIMAGE image{};

 private:
  std::vector<uint8_t> bytes_;
};

// Reads the first and the last byte of every row an accepted image claims,
// so that a buffer shorter than its rows shows up under the address sanitizer.
inline uint32_t TouchRows(const BASEIMAGE& image) {
  if (image.pixels == nullptr || image.format.kind != 0) return 0;
  const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(image.width) * image.format.bytesPerPixel;
  uint32_t sum = 0;
  for (int y = 0; y < image.height; ++y) {
    const auto* row = static_cast<const uint8_t*>(image.pixels) + static_cast<ptrdiff_t>(y) * image.pitch;
    sum += row[0] + row[rowBytes - 1];
  }
  return sum;
}

// Reads the bytes unless their header claims a picture too large to be worth
// a test's time; a refused or accepted read must stay in bounds either way.
inline void ReadSafely(ImageLoader reader, const std::vector<uint8_t>& bytes) {
  {
    ReadImage header(reader, bytes, 1);
    if (header.result == 0 && int64_t{header.image.width} * header.image.height > (1 << 20)) return;
  }
  ReadImage read(reader, bytes);
  if (read.result == 0) {
    TouchRows(read.image);
  } else {
    EXPECT_EQ(read.image.pixels, nullptr);
  }
}

// Every prefix of the file, and the file with each byte of its first
// `headerBytes` flipped: the reader refuses or delivers rows it really holds.
inline void ExpectDamageIsSafe(ImageLoader reader, const std::vector<uint8_t>& file, size_t headerBytes) {
  for (size_t length = 0; length < file.size(); ++length) {
    ReadSafely(reader, std::vector<uint8_t>(file.begin(), file.begin() + length));
  }
  for (size_t at = 0; at < std::min(headerBytes, file.size()); ++at) {
    for (const uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::vector<uint8_t> damaged = file;
      damaged[at] ^= flip;
      ReadSafely(reader, damaged);
    }
  }
}

// A folder of its own below the temporary folder, removed at scope end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("ruraz_" + name + "_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               std::to_string(reinterpret_cast<uintptr_t>(this)))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  std::filesystem::path File(const std::string& name) const { return path_ / name; }
  std::u16string Wide(const std::string& name) const { return platform::Utf8ToUtf16(File(name).string()); }

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(File(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace image_file_test
