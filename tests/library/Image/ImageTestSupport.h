// Formats and pixel buffers for the image tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Image/BaseImage.h"
#include "Image/ColorFormat.h"
#include "Memory.h"

namespace image_test {

// Builds a packed-pixel format from a total bit count and one mask per channel, using the short
// form of MakeColorFormat; kA4R4G4B4 below, for example, is 16 bits with red 0xF00 and alpha
// 0xF000.
inline ColorFormat Packed(int bits, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  ColorFormat format;
  MakeColorFormat(&format, bits, red, green, blue, alpha);
  return format;
}

// Passes zero for the packed bit count and for every mask, so the format is described only by its
// channel count, bits per channel and float flag.
inline ColorFormat PerChannel(int count, int bits, int floatFlag) {
  ColorFormat format;
  MakeColorFormat(&format, 0, 0, 0, 0, 0, count, bits, floatFlag);
  return format;
}

// Turns a library builder that fills a ColorFormat through a pointer into a value for the
// constants below; the builder's int result is dropped.
inline ColorFormat Built(int (*build)(ColorFormat*)) {
  ColorFormat format;
  build(&format);
  return format;
}

inline ColorFormat Palette8(int alphaFlag) {
  ColorFormat format;
  MakeColorFormatPAL8(&format, alphaFlag);
  return format;
}

// The software renderer's single-channel blend formats: every channel the
// whole pixel, all positions 0.
inline ColorFormat SingleChannel(int bytes) {
  ColorFormat format;
  // Zeroing first is what leaves every position and every field not set below at 0.
  std::memset(&format, 0, sizeof(format));
  // Only 1 byte gets the 8-bit mask; any other count gets 0xFFFF, so bytes 2 gives mask 0xFFFF and
  // width 16.
  const uint32_t mask = bytes == 1 ? 0xFFu : 0xFFFFu;
  const uint8_t width = static_cast<uint8_t>(8 * bytes);
  format.bytesPerPixel = static_cast<uint8_t>(bytes);
  format.colorBits = width;
  format.redWidth = format.greenWidth = format.blueWidth = format.alphaWidth = width;
  format.redMask = format.greenMask = format.blueMask = format.alphaMask = mask;
  return format;
}

// These are C++17 inline variables, so every translation unit that includes this header shares one
// instance, built during static initialisation.
inline const ColorFormat kArgb8 = Built(MakeColorFormatARGB8);
inline const ColorFormat kXrgb8 = Built(MakeColorFormatXRGB8);
inline const ColorFormat kAbgr8 = Built(MakeColorFormatABGR8);
inline const ColorFormat kRgb8 = Built(MakeColorFormatRGB8);
inline const ColorFormat kBgr8 = Built(MakeColorFormatBGR8);
inline const ColorFormat kR5G6B5 = Built(MakeColorFormatR5G6B5);
inline const ColorFormat kX1R5G5B5 = Built(MakeColorFormatX1R5G5B5);
inline const ColorFormat kGray8 = Built(MakeColorFormatGray8);
// These two formats have no builder of their own, so their masks are given directly.
inline const ColorFormat kA4R4G4B4 = Packed(16, 0xF00, 0xF0, 0xF, 0xF000);
inline const ColorFormat kA2R10G10B10 = Packed(32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000);

// An image record of a block-compressed kind (A8R8G8B8 fields, as the DDS
// reader gives them) owning a copy of `blocks`, or no pixels when empty.
inline BASEIMAGE Compressed(int kind, int width, int height, const std::vector<uint8_t>& blocks,
                            int mipCount = 0, int cubeFlag = 0) {
  // Value-initialising leaves pixels null and every field that is not assigned below at zero.
  BASEIMAGE image{};
  MakeColorFormatARGB8(&image.format);
  // The kind is written after the ARGB8 builder runs, so the masks stay those of A8R8G8B8 while
  // kind marks the block compression.
  image.format.kind = static_cast<uint8_t>(kind);
  image.width = width;
  image.height = height;
  image.mipCount = mipCount;
  image.cubeFlag = cubeFlag;
  // An empty vector keeps pixels null; otherwise the image gets a TrackedAlloc block the size of
  // blocks, tagged with this file and line.
  if (!blocks.empty()) {
    image.pixels = TrackedAlloc(blocks.size(), __FILE__, __LINE__);
    std::memcpy(image.pixels, blocks.data(), blocks.size());
  }
  return image;
}

// Little-endian byte images of values of a given size.
template <typename T>
std::vector<uint8_t> BytesOf(std::initializer_list<T> values) {
  // This copies the values' object representation, so on a little-endian host
  // BytesOf<uint16_t>({0x1234}) yields {0x34, 0x12}.
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

// Keeps the low three bytes of each value, lowest first, and drops bits 24 to 31: 0x00ABCDEF gives
// EF CD AB.
inline std::vector<uint8_t> Bytes24(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> bytes;
  for (uint32_t v : values) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    bytes.push_back(static_cast<uint8_t>(v >> 16));
  }
  return bytes;
}

// memcpy reads from any alignment, so p may point into a 3-byte-pixel row.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// A base image of a format with every byte set, released at scope end.
class OwnedImage {
 public:
  OwnedImage(int width, int height, const ColorFormat& format, uint8_t fill = 0) {
    MakeBaseImageOfFormat(width, height, &format, &image_);
    // Fills pitch × height bytes, so any row padding past width × bytesPerPixel is set as well; if
    // no pixels were allocated, nothing is filled.
    if (image_.pixels) std::memset(image_.pixels, fill, static_cast<size_t>(image_.pitch) * height);
  }
  ~OwnedImage() { ReleaseBaseImage(&image_); }
  // Copying is deleted so ReleaseBaseImage runs once per image.
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;

  BASEIMAGE* get() { return &image_; }
  BASEIMAGE& operator*() { return image_; }
  BASEIMAGE* operator->() { return &image_; }
  // Neither Row nor At checks bounds. With pitch 12, Row(2) starts at byte 24, and At then adds x
  // × bytesPerPixel.
  uint8_t* Row(int y) { return static_cast<uint8_t*>(image_.pixels) + y * image_.pitch; }
  uint8_t* At(int x, int y) { return Row(y) + x * image_.format.bytesPerPixel; }

 private:
  BASEIMAGE image_{};
};

}  // namespace image_test
