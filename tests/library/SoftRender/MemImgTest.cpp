// Memory images: set-up, formats, sub-views and reference counts,
// caller-owned buffers, fills, copies, the conversion of base images with
// palette, second plane and run-length data, and the draw state's tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Image/BaseImage.h"
#include "Memory.h"
#include "SoftRender/MemImgDraw.h"
#include "tests/library/SoftRender/SoftRenderTestSupport.h"

namespace {

using softrender_test::BytesOf;
using softrender_test::FillRandom;
using softrender_test::GetPaletteEntry;
using softrender_test::GetPixel;
using softrender_test::ScopedMemImg;
using softrender_test::SetPixel;

// Pitch is the row bytes rounded up to a multiple of 16: 100 pixels of kind 0 are 200 bytes,
// giving 208 with shift -1. 128 pixels give 256 with shift 8, and width 0 gives pitch 0.
TEST(MemImgSetup, PitchAndPitchShift) {
  struct Case {
    int width, height, kind, pitch, shift;
  };
  const Case cases[] = {{100, 10, 0, 208, -1}, {128, 10, 0, 256, 8}, {6, 1, 0, 16, 4},
                        {2, 1, 0, 16, -1},     {4, 1, 1, 16, 4},     {3, 2, 2, 16, -1},
                        {0, 1, 1, 0, -1}};
  for (const Case& c : cases) {
    ScopedMemImg image;
    ASSERT_EQ(MakeMemImg(image.get(), c.width, c.height, c.kind), 0);
    EXPECT_EQ(image->base->pitch, c.pitch) << c.width << " x " << c.height;
    EXPECT_EQ(image->base->pitchShift, c.shift) << c.width << " x " << c.height;
  }
  // A given pitch is kept, and its shift found from it.
  ScopedMemImg given;
  // A pitch of 64, larger than the 40 bytes a row needs, is kept; 64 is 2 to the 6th, so the shift
  // is 6.
  ASSERT_EQ(SetupMemImg(given.get(), 10, 2, 64, 0, 1, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(given->base->pitch, 64);
  EXPECT_EQ(given->base->pitchShift, 6);
}

TEST(MemImgSetup, KindsAndFlags) {
  struct Case {
    int kind, palette, alpha;
    int bytes, paletteAfter, alphaAfter;
  };
  // Palette wins over alpha: kind 1 with both becomes an 8-bit palette image with no alpha. Kinds
  // 2 and 3 drop both flags, and kind 0 with alpha widens to 4 bytes.
  const Case cases[] = {
      {0, 0, 0, 2, 0, 0}, {0, 0, 1, 4, 0, 1}, {0, 1, 0, 1, 1, 0}, {1, 0, 1, 4, 0, 1},
      {1, 1, 1, 1, 1, 0}, {2, 1, 1, 1, 0, 0}, {3, 1, 1, 2, 0, 0},
  };
  for (const Case& c : cases) {
    ScopedMemImg image;
    ASSERT_EQ(SetupMemImg(image.get(), 3, 3, -1, 0, c.kind, c.palette, c.alpha, 0, nullptr), 0);
    const MemImgBase& base = *image->base;
    EXPECT_EQ(base.format->bytesPerPixel, c.bytes) << "kind " << c.kind;
    EXPECT_EQ(base.paletteFlag, c.paletteAfter) << "kind " << c.kind;
    EXPECT_EQ(base.alphaFlag, c.alphaAfter) << "kind " << c.kind;
    // A palette buffer exists exactly when the palette flag survives setup.
    EXPECT_EQ(base.palette != nullptr, c.paletteAfter == 1);
    // The format is the shared record for the flags as they stand after setup, not as they were
    // asked for.
    EXPECT_EQ(base.format, GetMemImgColorFormat(c.kind, base.alphaFlag, base.paletteFlag));
    EXPECT_EQ(base.refCount, 1);
    EXPECT_EQ(base.useTransparentColor, 1);
  }
}

TEST(MemImgSetup, SharedFormats) {
  // Kind 0 with alpha keeps 5-6-5 colour in the low 16 bits and puts alpha in byte 2 of a 32-bit
  // pixel.
  const ColorFormat* f = GetMemImgColorFormat(0, 1, 0);
  EXPECT_EQ(f->colorBits, 32);
  EXPECT_EQ(f->redMask, 0xF800u);
  EXPECT_EQ(f->alphaMask, 0x00FF0000u);
  f = GetMemImgColorFormat(1, 0, 1);
  EXPECT_EQ(f->colorBits, 8);
  EXPECT_EQ(f->bytesPerPixel, 1);
  EXPECT_EQ(f->redMask, 0x00FF0000u);
  f = GetMemImgColorFormat(1, 1, 0);
  EXPECT_EQ(f->alphaMask, 0xFF000000u);
  // Kind 3 is a single 16-bit channel: the red mask spans all 16 bits, and the alpha width is 16.
  f = GetMemImgColorFormat(3, 0, 0);
  EXPECT_EQ(f->bytesPerPixel, 2);
  EXPECT_EQ(f->colorBits, 16);
  EXPECT_EQ(f->redMask, 0xFFFFu);
  EXPECT_EQ(f->alphaWidth, 16);
  EXPECT_EQ(f->redPosition, 0);
  // The format of kind 2 ignores both flags, and repeated calls return the same pointer, so
  // formats can be compared by address.
  EXPECT_EQ(GetMemImgColorFormat(2, 1, 1), GetMemImgColorFormat(2, 0, 0));
  EXPECT_EQ(GetMemImgColorFormat(1, 1, 0), GetMemImgColorFormat(1, 1, 0));
  // Kinds outside 0 to 3 have no format.
  EXPECT_EQ(GetMemImgColorFormat(4, 0, 0), nullptr);
  EXPECT_EQ(GetMemImgColorFormat(-1, 0, 0), nullptr);
}

TEST(MemImgSetup, RefusalsKeepNothing) {
  ScopedMemImg image;
  ASSERT_EQ(MakeMemImg(image.get(), 4, 4, 1), 0);
  // Setting up a record that is already set up is refused, and the record stays byte for byte as
  // it was.
  const MEMIMG before = image.image;
  EXPECT_EQ(SetupMemImg(image.get(), 8, 8, -1, 0, 1, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(std::memcmp(&before, &image.image, sizeof(MEMIMG)), 0);

  // The tracked allocation count must end where it began, so a refused setup leaves no allocation
  // behind.
  const int allocations = GetTrackedAllocCount();
  struct Case {
    int width, height, pitch, kind;
  };
  // Refused cases are: negative sizes; pitch 15, below the 16 bytes 4 pixels need; pitch -2; kinds
  // 4 and -1; a width whose row bytes pass 32 bits; a 2^30 by 2^30 image; and 2^26 rows at pitch
  // 64, which is 2^32 bytes.
  const Case refused[] = {
      {-1, 4, -1, 1},       {4, -1, -1, 1}, {4, 4, 15, 1},          {4, 4, -2, 1},
      {4, 4, -1, 4},        {4, 4, -1, -1}, {0x7FFFFFFF, 1, -1, 1}, {0x40000000, 0x40000000, -1, 1},
      {1, 0x4000000, 64, 1}};
  for (const Case& c : refused) {
    MEMIMG record{};
    EXPECT_EQ(SetupMemImg(&record, c.width, c.height, c.pitch, 0, c.kind, 0, 0, 1, nullptr), -1)
        << c.width << " x " << c.height << " pitch " << c.pitch << " kind " << c.kind;
    // A refused record keeps marker 0, so it reads as never set up.
    EXPECT_EQ(record.marker, 0);
    EXPECT_EQ(IsMemImgValid(&record), 0);
  }
  EXPECT_EQ(GetTrackedAllocCount(), allocations);
}

TEST(MemImgSetup, AuxiliaryPlanes) {
  ScopedMemImg alpha, plain, blend;
  // With alpha and the ninth argument 1, the premultiplied plane is made and secondPlane points at
  // it; an image without alpha gets only run-length data, and kind 2 gets neither.
  ASSERT_EQ(SetupMemImg(alpha.get(), 5, 3, -1, 0, 1, 0, 1, 1, nullptr), 0);
  EXPECT_NE(alpha->base->premultiplied, nullptr);
  EXPECT_EQ(alpha->secondPlane, alpha->base->premultiplied);
  EXPECT_NE(alpha->base->runLength, nullptr);
  ASSERT_EQ(SetupMemImg(plain.get(), 5, 3, -1, 0, 0, 0, 0, 1, nullptr), 0);
  EXPECT_EQ(plain->base->premultiplied, nullptr);
  EXPECT_EQ(plain->secondPlane, nullptr);
  EXPECT_NE(plain->base->runLength, nullptr);
  ASSERT_EQ(SetupMemImg(blend.get(), 5, 3, -1, 0, 2, 0, 0, 1, nullptr), 0);
  EXPECT_EQ(blend->base->runLength, nullptr);
}

TEST(MemImgViews, SubViewsShareTheBase) {
  const int allocations = GetTrackedAllocCount();
  MEMIMG image{}, view{}, inner{};
  ASSERT_EQ(SetupMemImg(&image, 8, 6, -1, 0, 1, 0, 1, 1, nullptr), 0);
  MakeMemImgSubView(&view, &image, 2, 1, 5, 4);
  ASSERT_EQ(IsMemImgValid(&view), 1);
  // A view's pointers are offset by x times the pixel size plus y times the parent's pitch: here 2
  // * 4 + 1 * pitch. The second plane uses the same offsets.
  EXPECT_EQ(view.pixels, image.pixels + 2 * 4 + image.base->pitch);
  EXPECT_EQ(view.secondPlane, image.secondPlane + 2 * 4 + image.base->pitch);
  // Each view takes a reference on the shared base.
  EXPECT_EQ(image.base->refCount, 2);
  MakeMemImgSubView(&inner, &view, 1, 1, 4, 3);
  // Offsets add up: (1, 1) inside a view at (2, 1) is (3, 2) in the parent.
  EXPECT_EQ(inner.pixels, image.pixels + 3 * 4 + 2 * image.base->pitch);
  EXPECT_EQ(image.base->refCount, 3);

  // Releasing the parent keeps the pixels for the views.
  ReleaseMemImg(&image);
  // Release clears only the record passed in; the base survives while views hold it.
  EXPECT_EQ(image.marker, 0);
  EXPECT_EQ(image.base, nullptr);
  // Pixel (3, 2) of the inner view is (6, 4) in the parent and (4, 3) in the first view, so the
  // write shows through there.
  SetPixel(inner, 3, 2, 0x01020304);
  EXPECT_EQ(GetPixel(view, 4, 3), 0x01020304u);
  ReleaseMemImg(&view);
  ReleaseMemImg(&view);  // not set up any more: nothing happens
  EXPECT_EQ(inner.base->refCount, 1);
  ReleaseMemImg(&inner);
  // The last release frees the base and pixels, bringing the count back to where it began.
  EXPECT_EQ(GetTrackedAllocCount(), allocations);
}

TEST(MemImgViews, SubViewBounds) {
  ScopedMemImg image;
  ASSERT_EQ(MakeMemImg(image.get(), 4, 3, 0), 0);
  struct Case {
    int x, y, width, height;
    bool accepted;
  };
  // A view must lie inside the parent with a non-negative origin; an empty view at the far corner
  // (4, 3) is accepted.
  const Case cases[] = {{0, 0, 4, 3, true},  {0, 0, 5, 3, false},  {0, 0, 4, 4, false},
                        {1, 0, 4, 3, false}, {-1, 0, 2, 2, false}, {0, -1, 2, 2, false},
                        {4, 3, 0, 0, true}};
  for (const Case& c : cases) {
    MEMIMG view{};
    MakeMemImgSubView(&view, image.get(), c.x, c.y, c.width, c.height);
    EXPECT_EQ(IsMemImgValid(&view) == 1, c.accepted) << c.x << ", " << c.y << " " << c.width;
    ReleaseMemImg(&view);
  }
  // Back to 1, so refused views took no reference and releasing them did nothing.
  EXPECT_EQ(image->base->refCount, 1);
}

TEST(MemImgViews, CallerOwnedBufferIsNeverFreed) {
  std::vector<uint8_t> buffer(64 * 3, 0xEE);
  MEMIMG image{}, view{};
  // The given buffer becomes the pixels directly, with a 64-byte pitch over 10 pixels of 4 bytes.
  ASSERT_EQ(SetupMemImg(&image, 10, 3, 64, 0, 1, 0, 0, 0, buffer.data()), 0);
  EXPECT_EQ(image.pixels, buffer.data());
  EXPECT_EQ(image.base->callerOwnedPixels, 1);
  MakeMemImgSubView(&view, &image, 1, 1, 2, 2);
  SetPixel(view, 0, 0, 0x11223344);
  ReleaseMemImg(&image);
  ReleaseMemImg(&view);
  uint32_t value;
  // View pixel (0, 0) is parent (1, 1), at byte 64 + 4; it still holds the write after both
  // releases, so the buffer was not freed.
  std::memcpy(&value, buffer.data() + 64 + 4, 4);
  EXPECT_EQ(value, 0x11223344u);
}

TEST(MemImgViews, DefaultKind) {
  for (int kind : {0, 1}) {
    // Kind -1 takes the default set here; the default is left at 1 after the loop.
    SetMemImgDefaultPixelKind(kind);
    ScopedMemImg image;
    ASSERT_EQ(MakeMemImg(image.get(), 2, 2, -1), 0);
    EXPECT_EQ(image->base->pixelKind, kind);
  }
}

TEST(MemImgFill, ClipsToTheView) {
  for (int kind : {0, 1, 2}) {
    ScopedMemImg image;
    ASSERT_EQ(MakeMemImg(image.get(), 6, 4, kind), 0);
    // A null rectangle fills the whole view.
    FillMemImg(image.get(), nullptr, 0);
    // The rectangle is clipped to x 0 to 2 and y 2 to 3 of the 6 by 4 image.
    const platform::RECT rect{-2, 2, 3, 9};
    FillMemImg(image.get(), &rect, 0xA1B2C3D4);
    // The value is cut to the pixel size: all 32 bits for kind 1, the low 16 for kind 0, the low
    // byte for kind 2.
    const uint32_t value = kind == 1 ? 0xA1B2C3D4u : kind == 0 ? 0xC3D4u : 0xD4u;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(GetPixel(image.image, x, y), x < 3 && y >= 2 ? value : 0u) << kind;
      }
    }
    // A rectangle wholly outside changes nothing.
    const platform::RECT outside{7, 0, 9, 4};
    FillMemImg(image.get(), &outside, 0x55);
    EXPECT_EQ(GetPixel(image.image, 5, 0), 0u);
  }
  // A sub-view fills only its own rectangle.
  ScopedMemImg image;
  MEMIMG view{};
  ASSERT_EQ(MakeMemImg(image.get(), 4, 4, 1), 0);
  FillMemImg(image.get(), nullptr, 0);
  MakeMemImgSubView(&view, image.get(), 1, 1, 2, 2);
  // For a view, a null rectangle means the view itself, here (1, 1) to (2, 2) of the parent.
  FillMemImg(&view, nullptr, 7);
  EXPECT_EQ(GetPixel(image.image, 1, 1), 7u);
  EXPECT_EQ(GetPixel(image.image, 2, 2), 7u);
  EXPECT_EQ(GetPixel(image.image, 3, 3), 0u);
  EXPECT_EQ(GetPixel(image.image, 0, 1), 0u);
  ReleaseMemImg(&view);
}

// Fills over whole rows of pixels at a time, checked pixel by pixel: random
// rectangles (odd widths and offsets, clipped) and values whose bytes differ
// or agree, on every pixel size.
TEST(MemImgFill, RandomRectanglesMatchAPixelByPixelFill) {
  std::mt19937 random(117);
  for (int kind : {0, 1, 2}) {
    ScopedMemImg image;
    ASSERT_EQ(MakeMemImg(image.get(), 37, 9, kind), 0);
    const int bytes = BytesOf(image.image);
    const uint32_t keep = bytes == 4 ? 0xFFFFFFFFu : bytes == 2 ? 0xFFFFu : 0xFFu;
    std::vector<uint32_t> expected(37 * 9);
    for (int round = 0; round < 200; ++round) {
      // A random background and a snapshot of it, so pixels outside the rectangle must come
      // through unchanged.
      FillRandom(image.image, random);
      for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 37; ++x) expected[static_cast<size_t>(y * 37 + x)] = GetPixel(image.image, x, y);
      }
      // left runs -4 to 40, top -2 to 10, width 0 to 41, height 0 to 11, so rectangles may be
      // empty, start before the image, or run past 37 by 9.
      const int left = static_cast<int>(random() % 45) - 4;
      const int top = static_cast<int>(random() % 13) - 2;
      const platform::RECT rect{left, top, left + static_cast<int>(random() % 42),
                                top + static_cast<int>(random() % 12)};
      // Every third round uses a value whose four bytes are equal.
      const uint32_t value = round % 3 == 0 ? (random() & 0xFF) * 0x01010101u : static_cast<uint32_t>(random());
      FillMemImg(image.get(), &rect, value);
      for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 37; ++x) {
          const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
          ASSERT_EQ(GetPixel(image.image, x, y), inside ? value & keep : expected[static_cast<size_t>(y * 37 + x)])
              << "kind " << kind << " round " << round << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(MemImgCopy, ConvertsAndClips) {
  ScopedMemImg source, dest;
  ASSERT_EQ(MakeMemImg(source.get(), 3, 2, 1), 0);
  ASSERT_EQ(MakeMemImg(dest.get(), 4, 4, 0), 0);
  FillMemImg(dest.get(), nullptr, 0);
  for (int y = 0; y < 2; ++y) {
    // Row pixels are pure red, green and blue as x goes 0, 1, 2.
    for (int x = 0; x < 3; ++x) SetPixel(source.image, x, y, 0x00FF0000u >> (8 * x));
  }
  // At (2, 3) only row 3 and columns 2 and 3 fit in the 4 by 4 destination, so the copy is clipped
  // to two pixels.
  EXPECT_EQ(CopyMemImgRect(dest.get(), source.get(), nullptr, 2, 3), 0);
  // Full red and green convert to full 5-6-5 fields.
  EXPECT_EQ(GetPixel(dest.image, 2, 3), 0xF800u);
  EXPECT_EQ(GetPixel(dest.image, 3, 3), 0x07E0u);
  EXPECT_EQ(GetPixel(dest.image, 1, 3), 0u);
  const platform::RECT rect{1, 0, 3, 1};
  // Source columns 1 and 2 placed at x = -1: the green one is clipped off, and blue lands at x =
  // 0.
  EXPECT_EQ(CopyMemImgRect(dest.get(), source.get(), &rect, -1, 0), 0);
  EXPECT_EQ(GetPixel(dest.image, 0, 0), 0x001Fu);
  // A copy lying wholly outside still returns 0; only a source that is not set up gives -1.
  EXPECT_EQ(CopyMemImgRect(dest.get(), source.get(), nullptr, 9, 9), 0);
  MEMIMG unset{};
  EXPECT_EQ(CopyMemImgRect(dest.get(), &unset, nullptr, 0, 0), -1);
}

TEST(MemImgCopy, OverlappingRowsOfOneImage) {
  ScopedMemImg image;
  ASSERT_EQ(MakeMemImg(image.get(), 5, 1, 1), 0);
  for (int x = 0; x < 5; ++x) SetPixel(image.image, x, 0, static_cast<uint32_t>(x + 1));
  const platform::RECT rect{0, 0, 4, 1};
  EXPECT_EQ(CopyMemImgRect(image.get(), image.get(), &rect, 1, 0), 0);
  // Copying x 0 to 3 one place right within the row gives 1, 1, 2, 3, 4, so overlapping source and
  // destination do not smear.
  for (int x = 0; x < 5; ++x) EXPECT_EQ(GetPixel(image.image, x, 0), x == 0 ? 1u : uint32_t(x));
}

TEST(MemImgCopy, PaletteAndSingleChannelImages) {
  ScopedMemImg palette, colour, blend;
  ASSERT_EQ(SetupMemImg(palette.get(), 2, 1, -1, 0, 1, 1, 0, 0, nullptr), 0);
  softrender_test::SetPaletteEntry(*palette->base, 3, 0x00123456);
  SetPixel(palette.image, 0, 0, 3);
  SetPixel(palette.image, 1, 0, 3);
  ASSERT_EQ(MakeMemImg(colour.get(), 2, 1, 1), 0);
  CopyMemImgRect(colour.get(), palette.get(), nullptr, 0, 0);
  // Index 3 is looked up in the palette; only the low 24 bits are compared.
  EXPECT_EQ(GetPixel(colour.image, 0, 0) & 0xFFFFFF, 0x123456u);
  // Into a blend image the red channel goes.
  ASSERT_EQ(MakeMemImg(blend.get(), 2, 1, 2), 0);
  SetPixel(colour.image, 1, 0, 0x00C01020);
  EXPECT_EQ(CopyMemImgRect(blend.get(), colour.get(), nullptr, 0, 0), 0);
  // Entry 3's red byte 0x12 and pixel 1's red byte 0xC0 are what the single-channel image keeps.
  EXPECT_EQ(GetPixel(blend.image, 0, 0), 0x12u);
  EXPECT_EQ(GetPixel(blend.image, 1, 0), 0xC0u);
}

TEST(MemImgBaseCopy, PaletteEntriesAndUse) {
  BASEIMAGE base{};
  ASSERT_EQ(MakeBaseImagePAL8(4, 2, &base, 0), 0);
  for (int i = 0; i < 256; ++i) {
    // Bytes are blue, green, red and a fourth byte; the fourth does not reach the kind 1 entry,
    // whose top byte is 0.
    base.format.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 0xF8, 9};
  }
  auto* pixels = static_cast<uint8_t*>(base.pixels);
  const uint8_t indices[2][4] = {{0, 1, 2, 6}, {3, 4, 5, 2}};
  for (int y = 0; y < 2; ++y) std::memcpy(pixels + y * base.pitch, indices[y], 4);
  for (int kind : {0, 1}) {
    ScopedMemImg image;
    ASSERT_EQ(SetupMemImg(image.get(), 4, 2, -1, 0, kind, 1, 0, 0, nullptr), 0);
    EXPECT_EQ(CopyBaseImageToMemImg(&base, nullptr, image.get(), 0, 0, 4, 2, 0, 0, 1), 0);
    const MemImgBase& b = *image->base;
    // The pixels use indices 0 to 6, and paletteUsed is 7.
    EXPECT_EQ(b.paletteUsed, 7);
    // Indices are copied as they are, not turned into colours.
    EXPECT_EQ(GetPixel(image.image, 3, 0), 6u);
    // Entry 6: blue 6, green 249, red 0xF8.
    EXPECT_EQ(GetPaletteEntry(b, 6),
              kind == 1 ? 0x00F8F906u : ((0xF8u >> 3) << 11) | ((249u >> 2) << 5) | (6u >> 3));
    // The copy matches over all 256 entries: 4 bytes each for kind 1, 2 for kind 0.
    EXPECT_EQ(std::memcmp(b.palette, b.paletteCopy, kind == 1 ? 1024 : 512), 0);
  }
  ReleaseBaseImage(&base);
}

TEST(MemImgBaseCopy, TransparentStateAndSingleChannel) {
  BASEIMAGE base{};
  ASSERT_EQ(MakeBaseImageXRGB8(2, 1, &base), 0);
  static_cast<uint32_t*>(base.pixels)[0] = 0x00AB0000;
  static_cast<uint32_t*>(base.pixels)[1] = 0x00330000;
  ScopedMemImg image, alpha, blend;
  ASSERT_EQ(MakeMemImg(image.get(), 2, 1, 1), 0);
  // For an image without alpha, the last argument sets useTransparentColor.
  EXPECT_EQ(CopyBaseImageToMemImg(&base, nullptr, image.get(), 0, 0, 2, 1, 0, 0, 0), 0);
  EXPECT_EQ(image->base->useTransparentColor, 0);
  EXPECT_EQ(CopyBaseImageToMemImg(&base, nullptr, image.get(), 0, 0, 2, 1, 0, 0, 1), 0);
  EXPECT_EQ(image->base->useTransparentColor, 1);
  ASSERT_EQ(SetupMemImg(alpha.get(), 2, 1, -1, 0, 1, 0, 1, 0, nullptr), 0);
  EXPECT_EQ(CopyBaseImageToMemImg(&base, nullptr, alpha.get(), 0, 0, 2, 1, 0, 0, 0), 0);
  // An alpha image keeps 1 even when 0 is passed.
  EXPECT_EQ(alpha->base->useTransparentColor, 1);
  ASSERT_EQ(MakeMemImg(blend.get(), 2, 1, 2), 0);
  EXPECT_EQ(CopyBaseImageToMemImg(&base, nullptr, blend.get(), 0, 0, 2, 1, 0, 0, 1), 0);
  EXPECT_EQ(GetPixel(blend.image, 0, 0), 0xABu);
  EXPECT_EQ(GetPixel(blend.image, 1, 0), 0x33u);
  // Nothing left after clipping is refused like an empty conversion.
  EXPECT_LT(CopyBaseImageToMemImg(&base, nullptr, image.get(), 2, 0, 2, 1, 0, 0, 0), 0);
  // The destination x 5 lies past the 2-wide image.
  EXPECT_LT(CopyBaseImageToMemImg(&base, nullptr, image.get(), 0, 0, 2, 1, 5, 0, 0), 0);
  ReleaseBaseImage(&base);
}

// Makes a 32-bit base image from rows of A8R8G8B8 values.
BASEIMAGE MakeArgbBase(const std::vector<std::vector<uint32_t>>& rows) {
  // Width comes from the first row, so rows must be non-empty and all of the same length; each is
  // copied at the base image's pitch.
  BASEIMAGE base{};
  const int width = static_cast<int>(rows[0].size());
  EXPECT_EQ(MakeBaseImageARGB8(width, static_cast<int>(rows.size()), &base), 0);
  for (size_t y = 0; y < rows.size(); ++y) {
    std::memcpy(static_cast<uint8_t*>(base.pixels) + y * base.pitch, rows[y].data(),
                rows[y].size() * 4);
  }
  return base;
}

TEST(MemImgBaseCopy, SecondPlaneIsPremultiplied) {
  BASEIMAGE base = MakeArgbBase({{0x80FF8040, 0xFF102030}, {0x00FFFFFF, 0x40FFFFFF}});
  ScopedMemImg image;
  ASSERT_EQ(SetupMemImg(image.get(), 2, 2, -1, 0, 1, 0, 1, 1, nullptr), 0);
  ASSERT_EQ(CopyBaseImageToMemImg(&base, nullptr, image.get(), 0, 0, 2, 2, 0, 0, 1), 0);
  EXPECT_EQ(image->base->premultipliedValid, 1);
  const auto plane = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, image->secondPlane + y * image->base->pitch + 4 * x, 4);
    return v;
  };
  // Each channel becomes channel * alpha >> 8 and alpha is kept: 0xFF at alpha 0x80 gives 0x7F,
  // 0x40 gives 0x20, and alpha 0 gives all zero.
  EXPECT_EQ(plane(0, 0), 0x807F4020u);
  EXPECT_EQ(plane(1, 0), 0xFF0F1F2Fu);
  EXPECT_EQ(plane(0, 1), 0x00000000u);
  EXPECT_EQ(plane(1, 1), 0x403F3F3Fu);

  // Kind 0: the 5-6-5 channels in place, alpha in byte 2, byte 3 cleared.
  ScopedMemImg sixteen;
  ASSERT_EQ(SetupMemImg(sixteen.get(), 2, 2, -1, 0, 0, 0, 1, 1, nullptr), 0);
  ASSERT_EQ(CopyBaseImageToMemImg(&base, nullptr, sixteen.get(), 0, 0, 2, 2, 0, 0, 1), 0);
  uint32_t stored, premultiplied;
  std::memcpy(&stored, sixteen->pixels, 4);
  std::memcpy(&premultiplied, sixteen->secondPlane, 4);
  EXPECT_EQ(stored & 0x00FFFFFF, 0x0080FC08u);  // red 31, green 32, blue 8, alpha 128
  // The same rule on the 5-6-5 fields: 31 * 128 >> 8 is 15, 32 gives 16, and 8 gives 4, with alpha
  // 128 in byte 2.
  EXPECT_EQ(premultiplied, (128u << 16) | (15u << 11) | (16u << 5) | 4u);

  // A partial copy leaves the derived data invalid.
  ASSERT_EQ(CopyBaseImageToMemImg(&base, nullptr, image.get(), 0, 0, 1, 2, 0, 0, 1), 0);
  EXPECT_EQ(image->base->premultipliedValid, 0);
  EXPECT_EQ(image->base->runLengthValid, 0);
  ReleaseBaseImage(&base);
}

TEST(MemImgBaseCopy, RunLengthLines) {
  // 130 pixels of the transparent colour: runs of 64, 64 and 2.
  std::vector<uint32_t> keyed(130, 0xFF123456);
  BASEIMAGE base = MakeArgbBase({keyed});
  ScopedMemImg image;
  // The fifth argument is the transparent colour, equal to every pixel here, and the image has no
  // alpha flag.
  ASSERT_EQ(SetupMemImg(image.get(), 130, 1, -1, 0xFF123456, 1, 0, 0, 1, nullptr), 0);
  ASSERT_EQ(CopyBaseImageToMemImg(&base, nullptr, image.get(), 0, 0, 130, 1, 0, 0, 1), 0);
  EXPECT_EQ(image->base->runLengthValid, 1);
  const uint8_t keyedRuns[] = {0x3F, 0x3F, 0x01, 0xC0};
  // Only the leading bytes of the runLength buffer are compared.
  EXPECT_EQ(std::memcmp(image->base->runLength, keyedRuns, sizeof(keyedRuns)), 0);
  ReleaseBaseImage(&base);

  // 3 opaque, 2 half-transparent, 1 invisible; then a second line.
  base = MakeArgbBase({{0xFF000001, 0xFF000002, 0xFF000003, 0x80000004, 0x01000005, 0x00000006},
                       {0x00000000, 0xFE000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000}});
  for (int kind : {0, 1}) {
    ScopedMemImg alpha;
    ASSERT_EQ(SetupMemImg(alpha.get(), 6, 2, -1, 0, kind, 0, 1, 1, nullptr), 0);
    ASSERT_EQ(CopyBaseImageToMemImg(&base, nullptr, alpha.get(), 0, 0, 6, 2, 0, 0, 1), 0);
    const uint8_t alphaRuns[] = {0x42, 0x81, 0x00, 0xC0, 0x00, 0x80, 0x43, 0xC0};
    // Kinds 0 and 1 give the same runs, since runs follow the source alpha, not the stored pixel
    // size.
    EXPECT_EQ(std::memcmp(alpha->base->runLength, alphaRuns, sizeof(alphaRuns)), 0) << kind;
  }
  ReleaseBaseImage(&base);

  // A palette image compares indices with its transparent index.
  BASEIMAGE indexed{};
  ASSERT_EQ(MakeBaseImagePAL8(5, 1, &indexed, 0), 0);
  const uint8_t row[5] = {2, 2, 9, 2, 4};
  std::memcpy(indexed.pixels, row, 5);
  ScopedMemImg palette;
  // Here the fifth argument 2 is a transparent index, matched against raw indices rather than
  // colours.
  ASSERT_EQ(SetupMemImg(palette.get(), 5, 1, -1, 2, 0, 1, 0, 1, nullptr), 0);
  ASSERT_EQ(CopyBaseImageToMemImg(&indexed, nullptr, palette.get(), 0, 0, 5, 1, 0, 0, 1), 0);
  const uint8_t paletteRuns[] = {0x01, 0x40, 0x00, 0x40, 0xC0};
  EXPECT_EQ(std::memcmp(palette->base->runLength, paletteRuns, sizeof(paletteRuns)), 0);
  ReleaseBaseImage(&indexed);
}

TEST(MemImgBaseCopy, AlphaImageGivesTheAlpha) {
  BASEIMAGE colour = MakeArgbBase({{0x00112233, 0x00445566}});
  BASEIMAGE alphaImage = MakeArgbBase({{0x00800000, 0x00FF0000}});
  ScopedMemImg image;
  ASSERT_EQ(SetupMemImg(image.get(), 2, 1, -1, 0, 1, 0, 1, 0, nullptr), 0);
  // Alpha is taken from the second image's red byte, 0x80 and 0xFF; the colour image's own alpha
  // of 0 is not used.
  ASSERT_EQ(CopyBaseImageToMemImg(&colour, &alphaImage, image.get(), 0, 0, 2, 1, 0, 0, 0), 0);
  EXPECT_EQ(GetPixel(image.image, 0, 0), 0x80112233u);
  EXPECT_EQ(GetPixel(image.image, 1, 0), 0xFF445566u);
  ReleaseBaseImage(&colour);
  ReleaseBaseImage(&alphaImage);
}

TEST(MemImgDrawState, Tables) {
  BuildMemImgTables();
  for (int a = 0; a < 256; ++a) {
    // Products divided by 255 with truncation, over all of 0 to 255 squared.
    for (int b = 0; b < 256; ++b) ASSERT_EQ(MemImgMulTable[a][b], a * b / 255);
    for (int d = -255; d <= 255; ++d) ASSERT_EQ(MemImgSignedMulRow(a)[d], a * d / 255);
  }
  // Signed rows truncate toward zero: 128 * -31 / 255 is -15.56, giving -15 rather than -16, the
  // same size as the unsigned 15.
  EXPECT_EQ(MemImgSignedMulRow(128)[-31], -15);
  EXPECT_EQ(MemImgMulTable[128][31], 15);
}

TEST(MemImgDrawState, LerpTableMixesSixBitValuesTruncated) {
  BuildMemImgTables();
  struct Case {
    int k, i, j, value;
  };
  // Every case fits (i * k + j * (63 - k)) / 63 truncated: k 0 gives j, k 63 gives i, and k 10 on
  // 5 and 7 gives 421 / 63, which is 6.
  const Case cases[] = {{0, 17, 42, 42}, {63, 17, 42, 17}, {31, 63, 0, 31}, {32, 63, 0, 32},
                        {32, 0, 63, 31}, {1, 0, 63, 62},   {31, 10, 50, 30}, {10, 5, 7, 6},
                        {63, 63, 63, 63}};
  for (const Case& c : cases) {
    EXPECT_EQ(MemImgLerpTable6[c.k][c.i][c.j], c.value) << c.k << " " << c.i << " " << c.j;
  }
}

TEST(MemImgDrawState, FadeTable) {
  // With the first value 0, every entry is 255 whatever the second.
  SetMemImgBlendImageParams(0, 77);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(MemImgFadeTable[i], 255);
  SetMemImgBlendImageParams(128, 0);
  // With range 0, a hard step at the threshold: below is 0, the threshold itself is 128, above is
  // 255.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(MemImgFadeTable[i], i < 128 ? 0 : i == 128 ? 128 : 255);
  SetMemImgBlendImageParams(255, 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(MemImgFadeTable[i], i == 255 ? 1 : 0);
  SetMemImgBlendImageParams(100, 9);
  // With threshold 100 and range 9, the values climb from 3 at 94 to 255 at 104.
  EXPECT_EQ(MemImgFadeTable[94], 3);
  EXPECT_EQ(MemImgFadeTable[95], 29);
  EXPECT_EQ(MemImgFadeTable[103], 233);
  EXPECT_EQ(MemImgFadeTable[104], 255);
  // Out-of-range values are clamped: a negative range would divide by zero.
  uint8_t clamped[256];
  SetMemImgBlendImageParams(300, -4);
  std::memcpy(clamped, MemImgFadeTable, 256);
  SetMemImgBlendImageParams(255, 0);
  // 300 and -4 give the same table as 255 and 0.
  EXPECT_EQ(std::memcmp(clamped, MemImgFadeTable, 256), 0);
}

TEST(MemImgDrawState, SettersAndViewClamp) {
  SetMemImgBlendMode(1, 300);
  // The blend parameter is clamped into 0 to 255, while the mode is stored as given.
  EXPECT_EQ(gMemImgDrawState.blendParam, 255);
  SetMemImgBlendMode(3, -7);
  EXPECT_EQ(gMemImgDrawState.blendMode, 3);
  EXPECT_EQ(gMemImgDrawState.blendParam, 0);
  SetMemImgDrawBright(0x12345678);
  EXPECT_EQ(gMemImgDrawState.drawBright, 0x12345678u);
  SetMemImgDrawArea({-5, 2, 50, 7});
  ScopedMemImg image;
  ASSERT_EQ(MakeMemImg(image.get(), 20, 5, 1), 0);
  // The draw area is intersected with the 20 by 5 image: left -5 becomes 0, right 50 becomes 20,
  // bottom 7 becomes 5, and top 2 is kept. This state stays global until the next setter or canvas
  // sets it again.
  const platform::RECT area = ClampDrawAreaToView(image.image);
  EXPECT_EQ(area.left, 0);
  EXPECT_EQ(area.top, 2);
  EXPECT_EQ(area.right, 20);
  EXPECT_EQ(area.bottom, 5);
}

}  // namespace
