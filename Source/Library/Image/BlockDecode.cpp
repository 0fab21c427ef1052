/*
 * Turns compressed and video pixel data into 32-bit pixels stored as blue, green, red, alpha
 * bytes. DecodeDXTBaseImage replaces a DXT1 to DXT5 image's block data with a new ARGB8 buffer,
 * decoding each 4 x 4 block through ColorTable, AlphaTable and DecodeBlock. The YUV decoders write
 * into an existing 4-byte-per-pixel BASEIMAGE at least as large as the frame, checked by
 * FrameTarget, converting each sample through WriteYuv; the Split functions copy the same samples
 * into a luma plane and an interleaved U, V plane instead. Packed layouts differ only in their
 * PackedOrder and two-by-two subsampled ones in their QuarterChroma, so one loop serves each
 * family.
 */
#include "Image/BlockDecode.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "Image/PixelMath.h"
#include "Memory.h"

namespace {

// One decoded pixel in memory order of A8R8G8B8.
struct Bgra {
  uint8_t b, g, r, a;
};

// RGB565 with blue in bits 0-4, green in 5-10 and red in 11-15, each scaled to 0..255 with
// truncation: a 5-bit 16 becomes 131, 31 becomes 255.
Bgra ExpandColor(uint16_t c) {
  return {static_cast<uint8_t>((c & 31) * 255 / 31),
          static_cast<uint8_t>(((c >> 5) & 63) * 255 / 63),
          static_cast<uint8_t>((c >> 11) * 255 / 31), 255};
}

// Weighted average, truncated: Mix(a, b, 2, 1, 3) is (2a + b) / 3.
uint8_t Mix(int a, int b, int weightA, int weightB, int divisor) {
  return static_cast<uint8_t>((a * weightA + b * weightB) / divisor);
}

// The four colours of a colour block; DXT1 blocks with colour 0 not above
// colour 1 have three colours and a transparent fourth.
void ColorTable(const uint8_t* block, bool dxt1, Bgra colors[4]) {
  const uint16_t c0 = LoadU16(block);
  const uint16_t c1 = LoadU16(block + 2);
  const Bgra a = ExpandColor(c0);
  const Bgra b = ExpandColor(c1);
  colors[0] = a;
  colors[1] = b;
  // DXT2 to DXT5 colour blocks always use four colours, whatever the order of c0 and c1.
  if (!dxt1 || c0 > c1) {
    colors[2] = {Mix(a.b, b.b, 2, 1, 3), Mix(a.g, b.g, 2, 1, 3), Mix(a.r, b.r, 2, 1, 3), 255};
    colors[3] = {Mix(a.b, b.b, 1, 2, 3), Mix(a.g, b.g, 1, 2, 3), Mix(a.r, b.r, 1, 2, 3), 255};
  } else {
    // Three-colour mode: colour 2 is the midpoint and colour 3 the same colour with alpha 0.
    colors[2] = {static_cast<uint8_t>((a.b + b.b) >> 1), static_cast<uint8_t>((a.g + b.g) >> 1),
                 static_cast<uint8_t>((a.r + b.r) >> 1), 255};
    colors[3] = colors[2];
    colors[3].a = 0;
  }
}

// Reads the given number of bytes, at most 8, as a little-endian value.
uint64_t LoadLE(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// Alphas of the 16 pixels of a DXT2 to DXT5 block.
void AlphaTable(const uint8_t* block, int kind, uint8_t alphas[16]) {
  // DXT2 and DXT3 store 4 explicit bits per pixel; multiplying by 17 maps 0..15 exactly onto
  // 0..255.
  if (kind == COLOR_FORMAT_KIND_DXT2 || kind == COLOR_FORMAT_KIND_DXT3) {
    const uint64_t bits = LoadLE(block, 8);
    for (int i = 0; i < 16; ++i) alphas[i] = static_cast<uint8_t>(((bits >> (4 * i)) & 15) * 17);
    return;
  }
  const int a0 = block[0];
  const int a1 = block[1];
  uint8_t table[8] = {static_cast<uint8_t>(a0), static_cast<uint8_t>(a1)};
  // DXT4 and DXT5: two endpoints plus six interpolated alphas when a0 > a1, else four interpolated
  // plus fixed 0 and 255. With a0 = 255 and a1 = 0, entry 2 is 255 * 6 / 7 = 218.
  if (a0 > a1) {
    for (int i = 1; i <= 6; ++i) table[i + 1] = Mix(a0, a1, 7 - i, i, 7);
  } else {
    for (int i = 1; i <= 4; ++i) table[i + 1] = Mix(a0, a1, 5 - i, i, 5);
    table[6] = 0;
    table[7] = 255;
  }
  // The 48 bits after the endpoints hold a 3-bit table index per pixel, pixel 0 in the lowest
  // bits.
  const uint64_t bits = LoadLE(block + 2, 6);
  for (int i = 0; i < 16; ++i) alphas[i] = table[(bits >> (3 * i)) & 7];
}

// Premultiplied colour brought back to straight colour, clamped to 255;
// alpha 0 clears the colour (DXT2) or keeps it (DXT4).
uint8_t Unpremultiply(uint8_t c, uint8_t a) {
  // Callers must pass a non-zero alpha. c = 64, a = 128 gives 127; any c above a clamps to 255.
  const int value = c * 255 / a;
  return static_cast<uint8_t>(value > 255 ? 255 : value);
}

void DecodeBlock(const uint8_t* block, int kind, uint8_t* dest, ptrdiff_t pitch) {
  const bool dxt1 = kind == COLOR_FORMAT_KIND_DXT1;
  // In DXT2 to DXT5 blocks the 8 alpha bytes precede the colour block; a DXT1 block is the colour
  // block alone and its alpha comes from the colour table.
  const uint8_t* colorBlock = dxt1 ? block : block + 8;
  Bgra colors[4];
  ColorTable(colorBlock, dxt1, colors);
  uint8_t alphas[16];
  if (!dxt1) AlphaTable(block, kind, alphas);
  // Two bits per pixel select a colour, pixel 0 in the lowest bits, row by row.
  const uint32_t indices = static_cast<uint32_t>(LoadLE(colorBlock + 4, 4));
  for (int i = 0; i < 16; ++i) {
    Bgra pixel = colors[(indices >> (2 * i)) & 3];
    if (!dxt1) {
      pixel.a = alphas[i];
      if (kind == COLOR_FORMAT_KIND_DXT2 || kind == COLOR_FORMAT_KIND_DXT4) {
        if (pixel.a != 0) {
          pixel = {Unpremultiply(pixel.b, pixel.a), Unpremultiply(pixel.g, pixel.a),
                   Unpremultiply(pixel.r, pixel.a), pixel.a};
        } else if (kind == COLOR_FORMAT_KIND_DXT2) {
          pixel = {0, 0, 0, 0};
        }
      }
    }
    // Pixel i lands at row i / 4, column i % 4 of the destination, 4 bytes per pixel.
    std::memcpy(dest + (i / 4) * pitch + (i % 4) * 4, &pixel, 4);
  }
}

// The BT.601 full-range conversion in 15 fractional bits; luma is not offset.
uint8_t ClampFixed(int32_t sum) {
  if (sum < 0) return 0;
  // 8355840 is 255 << 15, which keeps the shifted result within 0..255.
  if (sum > 8355840) return 255;
  return static_cast<uint8_t>(sum >> 15);
}

void WriteYuv(uint8_t* dest, int y, int u, int v) {
  // Y enters the fixed point unchanged; the factors are about 1.772 (U to blue), 0.344 and 0.714
  // (to green) and 1.402 (V to red), times 32768. Y = U = V = 128 gives 128 in every channel.
  const int32_t luma = y * 32768;
  dest[0] = ClampFixed(luma + 58064 * (u - 128));
  dest[1] = ClampFixed(luma - 11272 * (u - 128) - 23396 * (v - 128));
  dest[2] = ClampFixed(luma + 45940 * (v - 128));
  dest[3] = 255;
}

bool EmptyFrame(int width, int height) { return width <= 0 || height <= 0; }

// The output of the decode family; null when it cannot take a W x H frame.
uint8_t* FrameTarget(const BASEIMAGE* image, int width, int height) {
  // Rejects a target that is not 4 bytes per pixel or is smaller than the frame; a larger target
  // is written only inside the frame's width and height.
  if (image == nullptr || image->pixels == nullptr || IsBlockCompressed(image->format) ||
      image->format.bytesPerPixel != 4 || image->width < width || image->height < height) {
    return nullptr;
  }
  return static_cast<uint8_t*>(image->pixels);
}

uint8_t* TargetRow(uint8_t* pixels, const BASEIMAGE* image, int y) {
  // Target rows are spaced by the image's pitch, not by width * 4.
  return pixels + static_cast<ptrdiff_t>(y) * image->pitch;
}

// Byte offsets of the samples of a packed pixel pair.
struct PackedOrder {
  int y0, u, y1, v;
};

// Each 4-byte group carries two pixels: YUY2 is Y0 U Y1 V, UYVY is U Y0 V Y1, YVYU is Y0 V Y1 U;
// both pixels share the group's U and V.
constexpr PackedOrder kYuy2{0, 1, 2, 3};
constexpr PackedOrder kUyvy{1, 0, 3, 2};
constexpr PackedOrder kYvyu{0, 3, 2, 1};

int DecodePacked(const uint8_t* frame, int width, int height, BASEIMAGE* image, PackedOrder order) {
  if (EmptyFrame(width, height)) return 0;
  uint8_t* pixels = FrameTarget(image, width, height);
  if (pixels == nullptr) return -1;
  for (int y = 0; y < height; ++y) {
    // Source rows are width * 2 bytes; with an odd width the last pixel of each target row is not
    // written.
    const uint8_t* s = frame + static_cast<ptrdiff_t>(y) * width * 2;
    uint8_t* d = TargetRow(pixels, image, y);
    for (int pair = 0; pair < width / 2; ++pair, s += 4, d += 8) {
      WriteYuv(d, s[order.y0], s[order.u], s[order.v]);
      WriteYuv(d + 4, s[order.y1], s[order.u], s[order.v]);
    }
  }
  return 0;
}

int SplitPacked(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma,
                PackedOrder order) {
  if (EmptyFrame(width, height)) return 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = frame + static_cast<ptrdiff_t>(y) * width * 2;
    uint8_t* l = luma + static_cast<ptrdiff_t>(y) * width;
    uint8_t* c = chroma + static_cast<ptrdiff_t>(y) * width;
    // Luma rows are width bytes; each chroma row holds every pair's U and V side by side, also
    // width bytes per row.
    for (int pair = 0; pair < width / 2; ++pair, s += 4) {
      l[2 * pair] = s[order.y0];
      l[2 * pair + 1] = s[order.y1];
      c[2 * pair] = s[order.u];
      c[2 * pair + 1] = s[order.v];
    }
  }
  return 0;
}

// 2 x 2 layouts: the U and V of a pixel block at column pair i of row pair j.
struct QuarterChroma {
  const uint8_t* u;
  const uint8_t* v;
  ptrdiff_t stride;  // between row pairs
  ptrdiff_t step;    // between column pairs
};

QuarterChroma Nv12Chroma(const uint8_t* frame, int width, int height) {
  // NV12: one interleaved U, V plane follows the width x height luma plane; row pairs are width
  // bytes apart and column pairs 2, with V one byte after U.
  const uint8_t* plane = frame + static_cast<ptrdiff_t>(width) * height;
  return {plane, plane + 1, width, 2};
}

QuarterChroma Yv12Chroma(const uint8_t* frame, int width, int height) {
  // YV12: the V plane follows the luma, then the U plane, each (width / 2) x (height / 2) bytes.
  const uint8_t* vPlane = frame + static_cast<ptrdiff_t>(width) * height;
  const uint8_t* uPlane = vPlane + static_cast<ptrdiff_t>(width / 2) * (height / 2);
  return {uPlane, vPlane, width / 2, 1};
}

int DecodeQuarter(const uint8_t* frame, int width, int height, BASEIMAGE* image,
                  const QuarterChroma& chroma) {
  if (EmptyFrame(width, height)) return 0;
  uint8_t* pixels = FrameTarget(image, width, height);
  if (pixels == nullptr) return -1;
  for (int j = 0; j < height / 2; ++j) {
    for (int i = 0; i < width / 2; ++i) {
      // One U, V pair covers a 2 x 2 block of pixels; an odd last row or column is not written.
      const ptrdiff_t at = j * chroma.stride + i * chroma.step;
      const int u = chroma.u[at];
      const int v = chroma.v[at];
      for (int dy = 0; dy < 2; ++dy) {
        const uint8_t* l = frame + static_cast<ptrdiff_t>(2 * j + dy) * width + 2 * i;
        uint8_t* d = TargetRow(pixels, image, 2 * j + dy) + 8 * i;
        WriteYuv(d, l[0], u, v);
        WriteYuv(d + 4, l[1], u, v);
      }
    }
  }
  return 0;
}

int SplitQuarter(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma,
                 const QuarterChroma& source) {
  if (EmptyFrame(width, height)) return 0;
  // Only the even-sized part of the luma is copied; both outputs use width as row stride, the
  // chroma with one row per row pair and U and V interleaved.
  const int columns = width / 2 * 2;
  for (int y = 0; y < height / 2 * 2; ++y) {
    std::memcpy(luma + static_cast<ptrdiff_t>(y) * width, frame + static_cast<ptrdiff_t>(y) * width,
                static_cast<size_t>(columns));
  }
  for (int j = 0; j < height / 2; ++j) {
    uint8_t* c = chroma + static_cast<ptrdiff_t>(j) * width;
    for (int i = 0; i < width / 2; ++i) {
      const ptrdiff_t at = j * source.stride + i * source.step;
      c[2 * i] = source.u[at];
      c[2 * i + 1] = source.v[at];
    }
  }
  return 0;
}

}  // namespace

int DecodeDXTBaseImage(BASEIMAGE* image, int freeOld) {
  const int kind = image->format.kind;
  if (kind == COLOR_FORMAT_KIND_UNCOMPRESSED) return 0;
  // Kinds above DXT5 are refused, as is a missing buffer.
  if (kind > COLOR_FORMAT_KIND_DXT5 || image->pixels == nullptr) return -1;
  // The stored face size includes every mip level, so it is the stride between cube faces even
  // though only the top level is decoded.
  const int64_t faceSize = GetBaseImageDataSize(image);
  if (faceSize < 0) return -1;
  // Output covers whole blocks: a 5 x 5 image becomes 2 x 2 blocks, 8 x 8 pixels at pitch 32,
  // while width and height stay 5.
  const int64_t blocksX = (int64_t{image->width} + 3) / 4;
  const int64_t blocksY = (int64_t{image->height} + 3) / 4;
  const int64_t pitch = blocksX * 16;
  const int64_t faceBytes = blocksY * 4 * pitch;
  const int faces = image->cubeFlag ? 6 : 1;
  // pitch goes into an int32 field and the whole buffer size has to fit in int as well.
  if (pitch > INT_MAX || faceBytes * faces > INT_MAX) return -1;
  auto* decoded = static_cast<uint8_t*>(
      TrackedAlloc(static_cast<size_t>(faceBytes * faces), __FILE__, __LINE__));
  if (decoded == nullptr) return -1;
  // DXT1 blocks are 8 bytes, the other kinds 16.
  const int blockBytes = kind == COLOR_FORMAT_KIND_DXT1 ? 8 : 16;
  const auto* stored = static_cast<const uint8_t*>(image->pixels);
  for (int face = 0; face < faces; ++face) {
    const uint8_t* blocks = stored + face * faceSize;
    uint8_t* out = decoded + face * faceBytes;
    for (int64_t by = 0; by < blocksY; ++by) {
      for (int64_t bx = 0; bx < blocksX; ++bx, blocks += blockBytes) {
        DecodeBlock(blocks, kind, out + by * 4 * pitch + bx * 16, static_cast<ptrdiff_t>(pitch));
      }
    }
  }
  // With freeOld 0 the old block buffer is neither freed nor referenced by the record any more, so
  // releasing it is left to whoever still holds that pointer.
  if (freeOld) TrackedFree(image->pixels);
  image->pixels = decoded;
  MakeColorFormatARGB8(&image->format);
  image->pitch = static_cast<int32_t>(pitch);
  // Only the top level of each face was decoded; the buffer holds no others.
  image->mipCount = 0;
  return 0;
}

int DecodeNV11ToBaseImage(const uint8_t* frame, int width, int height, BASEIMAGE* image) {
  if (EmptyFrame(width, height)) return 0;
  uint8_t* pixels = FrameTarget(image, width, height);
  if (pixels == nullptr) return -1;
  // The chroma plane after the luma has one U, V pair per 4 pixels, width / 2 bytes per row;
  // pixels past the last full group of 4 are not written.
  const uint8_t* chroma = frame + static_cast<ptrdiff_t>(width) * height;
  for (int y = 0; y < height; ++y) {
    const uint8_t* l = frame + static_cast<ptrdiff_t>(y) * width;
    const uint8_t* c = chroma + static_cast<ptrdiff_t>(y) * (width / 2);
    uint8_t* d = TargetRow(pixels, image, y);
    for (int group = 0; group < width / 4; ++group) {
      for (int k = 0; k < 4; ++k)
        WriteYuv(d + 16 * group + 4 * k, l[4 * group + k], c[2 * group], c[2 * group + 1]);
    }
  }
  return 0;
}

int DecodeNV12ToBaseImage(const uint8_t* frame, int width, int height, BASEIMAGE* image) {
  return DecodeQuarter(frame, width, height, image, Nv12Chroma(frame, width, height));
}

int DecodeYV12ToBaseImage(const uint8_t* frame, int width, int height, BASEIMAGE* image) {
  return DecodeQuarter(frame, width, height, image, Yv12Chroma(frame, width, height));
}

int DecodeYUY2ToBaseImage(const uint8_t* frame, int width, int height, BASEIMAGE* image) {
  return DecodePacked(frame, width, height, image, kYuy2);
}

int DecodeUYVYToBaseImage(const uint8_t* frame, int width, int height, BASEIMAGE* image) {
  return DecodePacked(frame, width, height, image, kUyvy);
}

int DecodeYVYUToBaseImage(const uint8_t* frame, int width, int height, BASEIMAGE* image) {
  return DecodePacked(frame, width, height, image, kYvyu);
}

int SplitNV11ToPlanes(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma) {
  if (EmptyFrame(width, height)) return 0;
  // Copies whole groups of 4 per row: width / 4 * 4 luma bytes and width / 4 * 2 chroma bytes,
  // chroma rows width / 2 apart in both source and output.
  const uint8_t* source = frame + static_cast<ptrdiff_t>(width) * height;
  const int chromaStride = width / 2;
  for (int y = 0; y < height; ++y) {
    std::memcpy(luma + static_cast<ptrdiff_t>(y) * width, frame + static_cast<ptrdiff_t>(y) * width,
                static_cast<size_t>(width / 4 * 4));
    std::memcpy(chroma + static_cast<ptrdiff_t>(y) * chromaStride,
                source + static_cast<ptrdiff_t>(y) * chromaStride,
                static_cast<size_t>(width / 4 * 2));
  }
  return 0;
}

int SplitNV12ToPlanes(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma) {
  return SplitQuarter(frame, width, height, luma, chroma, Nv12Chroma(frame, width, height));
}

int SplitYV12ToPlanes(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma) {
  return SplitQuarter(frame, width, height, luma, chroma, Yv12Chroma(frame, width, height));
}

int SplitYUY2ToPlanes(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma) {
  return SplitPacked(frame, width, height, luma, chroma, kYuy2);
}

int SplitUYVYToPlanes(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma) {
  return SplitPacked(frame, width, height, luma, chroma, kUyvy);
}

int SplitYVYUToPlanes(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma) {
  return SplitPacked(frame, width, height, luma, chroma, kYvyu);
}
