// Windows bitmaps and base images, both ways, through the platform's memory
// device contexts and DIB sections.
#include "Image/WindowsBitmap.h"

#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Image/BlockDecode.h"
#include "Image/ColorConvert.h"
#include "Image/ImageLoad.h"
#include "Image/ImageReadSupport.h"
#include "Log.h"
#include "Memory.h"
#include "Windows/ApiTable.h"

using platform::BITMAPINFO;
using platform::BITMAPINFOHEADER;
using platform::HBITMAP;
using platform::HDC;
using platform::HGDIOBJ;

namespace {

using image_read::RoundUp4;

// Size of the header alone; in every BITMAPINFO handled here the colour masks or palette entries
// start right after these bytes.
constexpr size_t kInfoBytes = sizeof(BITMAPINFOHEADER);

// Reads the index-th 32-bit word after the header as raw bytes: index 0, 1 and 2 are the red,
// green and blue masks of a BI_BITFIELDS DIB, so index 2 reads the four bytes starting 8 bytes
// past the header.
uint32_t InfoMask(const BITMAPINFO* info, int index) {
  uint32_t mask;
  std::memcpy(&mask, reinterpret_cast<const uint8_t*>(info) + kInfoBytes + 4 * index, sizeof(mask));
  return mask;
}

// Position: the lowest set bit; width: the run of set bits from there.
void SetChannel(uint32_t mask, uint8_t* width, uint8_t* position, uint32_t* storedMask) {
  *storedMask = mask;
  // A zero mask gives a channel of width 0 at position 0, and that channel then adds nothing to
  // the width sum in MakeBaseImageFromDIB.
  if (mask == 0) {
    *width = 0;
    *position = 0;
    return;
  }
  *position = static_cast<uint8_t>(std::countr_zero(mask));
  *width = static_cast<uint8_t>(std::countr_one(mask >> *position));
}

// A header of a top-down DIB of the given size and bits.
BITMAPINFOHEADER TopDownHeader(int width, int height, int bitCount, uint32_t compression) {
  // Zero-initialised, so the image size and colour counts stay 0; the negative height at the next
  // steps is what makes the rows run top to bottom.
  BITMAPINFOHEADER header{};
  header.biSize = kInfoBytes;
  header.biWidth = width;
  header.biHeight = -height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<platform::WORD>(bitCount);
  header.biCompression = compression;
  return header;
}

// Deletes a memory context on every path.
class MemoryDc {
 public:
  // A context compatible with the screen; dc_ may be null when creation fails, so every caller
  // checks get() before using it.
  MemoryDc() : dc_(CallApi(gApiTable.CreateCompatibleDC, nullptr, nullptr)) {}
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  ~MemoryDc() {
    if (dc_ != nullptr) CallApi(gApiTable.DeleteDC, 0, dc_);
  }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

}  // namespace

int DrawDibAs24BitImage(const BITMAPINFO* info, const void* bits, BASEIMAGE* image) {
  EnsureApiTableLoaded();
  const int width = info->bmiHeader.biWidth;
  // A bottom-up source has a positive height; the 24-bit section is always top-down.
  const int height = std::abs(info->bmiHeader.biHeight);
  BITMAPINFO sectionInfo{};
  sectionInfo.bmiHeader = TopDownHeader(width, height, 24, platform::BI_RGB);
  MemoryDc dc;
  void* sectionBits = nullptr;
  const HBITMAP section =
      dc.get() == nullptr
          ? nullptr
          : CallApi(gApiTable.CreateDIBSection, nullptr, dc.get(), &sectionInfo,
                    platform::DIB_RGB_COLORS, &sectionBits, nullptr, 0u);
  if (section == nullptr) {
    LogAddUtf16(u"ＤＩＢの作成に失敗しました3\n");
    return -1;
  }
  platform::BITMAP bitmap{};
  // Reads the section's row size and bit pointer back from the platform, because the section's own
  // row layout is what gets copied.
  CallApi(gApiTable.GetObjectA, 0, section, static_cast<int>(sizeof(bitmap)), &bitmap);
  // Example: a 5-pixel row of 24 bits is 15 bytes, which rounds up to a pitch of 16.
  const int64_t pitch = RoundUp4(bitmap.bmWidthBytes);
  // The section must be selected into the context for SetDIBitsToDevice to draw into it; the
  // previous object is put back before the section is deleted.
  const HGDIOBJ previous = CallApi(gApiTable.SelectObject, nullptr, dc.get(), section);
  const int scans = CallApi(gApiTable.SetDIBitsToDevice, 0, dc.get(), 0, 0,
                            static_cast<platform::DWORD>(width), static_cast<platform::DWORD>(height),
                            0, 0, 0u, static_cast<platform::UINT>(height), bits, info,
                            platform::DIB_RGB_COLORS);
  CallApi(gApiTable.SelectObject, nullptr, dc.get(), previous);
  // A DIB the platform cannot read draws nothing.
  uint8_t* pixels = nullptr;
  // A zero scan count means the platform drew nothing, and no image is made from the section.
  if (scans != 0 && bitmap.bmBits != nullptr) {
    pixels = image_read::AllocBytes(pitch * bitmap.bmHeight);
    if (pixels == nullptr) {
      LogAddUtf16(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
    } else {
      // Copied row by row, since the image's pitch and the section's row size may differ.
      for (int y = 0; y < bitmap.bmHeight; ++y) {
        std::memcpy(pixels + y * pitch, static_cast<const uint8_t*>(bitmap.bmBits) + y * int64_t{bitmap.bmWidthBytes},
                    static_cast<size_t>(bitmap.bmWidthBytes));
      }
    }
  }
  // The section is deleted on every path after the copy; only the newly allocated pixels outlive
  // the call, owned by the image.
  CallApi(gApiTable.DeleteObject, 0, section);
  if (pixels == nullptr) return -1;
  MakeColorFormatRGB8(&image->format);
  image->width = width;
  image->height = height;
  image->pitch = static_cast<int32_t>(pitch);
  image->pixels = pixels;
  return 0;
}

int MakeBaseImageFromDIB(const BITMAPINFO* info, const void* pixels, BASEIMAGE* image, int copy) {
  // Cleared first, so every failure leaves a zeroed image for the caller.
  std::memset(image, 0, sizeof(*image));
  if (info == nullptr || pixels == nullptr) return -1;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  // INT_MIN is refused before std::abs, which cannot represent its magnitude.
  if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT_MIN ||
      !image_read::SidesAccepted(header.biWidth, std::abs(header.biHeight))) {
    return -1;
  }
  const int width = header.biWidth;
  const int height = std::abs(header.biHeight);
  const int bits = header.biBitCount;
  const bool topDown = header.biHeight < 0;
  ColorFormat& format = image->format;
  // Top-down bitfield DIBs are used as they are: the three masks after the header give each
  // channel's width and position.
  if (topDown && (bits == 16 || bits == 24 || bits == 32) && header.biCompression == platform::BI_BITFIELDS) {
    format.colorBits = static_cast<uint8_t>(bits);
    format.bytesPerPixel = static_cast<uint8_t>(bits / 8);
    SetChannel(InfoMask(info, 0), &format.redWidth, &format.redPosition, &format.redMask);
    SetChannel(InfoMask(info, 1), &format.greenWidth, &format.greenPosition, &format.greenMask);
    SetChannel(InfoMask(info, 2), &format.blueWidth, &format.bluePosition, &format.blueMask);
    // Example: 16 bits with 5-5-5 masks sum to 15, so bit 15 becomes the unused mask 0x8000; a
    // 32-bit 8-8-8 layout gives 0xFF000000.
    if (format.redWidth + format.greenWidth + format.blueWidth != bits) {
      // Shifting 1u by 32 is undefined, so 32 bits takes the full mask directly.
      const uint32_t all = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
      format.unusedMask = all & ~(format.redMask | format.greenMask | format.blueMask);
    }
  } else if (topDown && (bits == 16 || bits == 24) && header.biCompression == platform::BI_RGB) {
    // A 16-bit BI_RGB DIB is laid out as X1R5G5B5 and a 24-bit one as R8G8B8.
    if (bits == 16) {
      MakeColorFormatX1R5G5B5(&format);
    } else {
      MakeColorFormatRGB8(&format);
    }
    UpdateColorFormatUnusedMask(&format);
  } else if (topDown && bits == 32 && header.biCompression == platform::BI_RGB) {
    // A top-down 32-bit BI_RGB DIB is refused rather than drawn.
    return -1;
  } else {
    // The platform draws every other DIB into 24 bits.
    const int result = DrawDibAs24BitImage(info, pixels, image);
    if (result != 0) std::memset(image, 0, sizeof(*image));
    // A drawn image always owns its new pixels, hence 1 on success.
    return result == 0 ? 1 : -1;
  }
  image->width = width;
  image->height = height;
  // Example: width 3 at 3 bytes per pixel is 9 bytes, padded to a 12-byte pitch.
  const int64_t pitch = RoundUp4(int64_t{width} * format.bytesPerPixel);
  if (pitch * height > image_read::kPixelByteLimit) {
    std::memset(image, 0, sizeof(*image));
    return -1;
  }
  image->pitch = static_cast<int32_t>(pitch);
  // Without a copy the image points into the caller's array, which must outlive it; the pitch
  // computed above is taken as the layout of those rows.
  if (copy != 1) {
    image->pixels = const_cast<void*>(pixels);
    return 0;
  }
  image->pixels = image_read::AllocBytes(pitch * height);
  if (image->pixels == nullptr) {
    std::memset(image, 0, sizeof(*image));
    return -1;
  }
  std::memcpy(image->pixels, pixels, static_cast<size_t>(pitch * height));
  return 1;
}

int ConvertBaseImageToDIBData(BASEIMAGE* image, BITMAPINFO* info, void** pixels, int copy,
                              int force24) {
  *pixels = nullptr;
  // A block-compressed image is decoded in place first, so the format read below is the decoded
  // one.
  if (DecodeDXTBaseImage(image, 1) != 0 || image->pixels == nullptr || image->width <= 0 ||
      image->height <= 0) {
    return -1;
  }
  const ColorFormat& format = image->format;
  const int width = image->width;
  const int height = image->height;
  // Only the header is cleared; the palette area is written below only for 8-bit output.
  std::memset(info, 0, kInfoBytes);
  // 8-bit images stay 8-bit with their palette unless force24 is set; every other image becomes
  // 24-bit.
  const bool palette = format.colorBits == 8 && force24 == 0;
  info->bmiHeader = TopDownHeader(width, height, palette ? 8 : 24, platform::BI_RGB);
  const int64_t stride = RoundUp4(int64_t{width} * (palette ? 1 : 3));
  // True when the pixels are already the 24-bit DIB byte order with no alpha or extra channels, so
  // they can be used without conversion.
  const bool rgb8 = format.kind == 0 && format.channelCount == 0 && format.colorBits == 24 &&
                    format.redMask == 0xFF0000 && format.greenMask == 0xFF00 && format.blueMask == 0xFF;

  if (palette) {
    // The palette is copied after the header; the 8-bit rows themselves are handled by the code
    // after this chain.
    std::memcpy(reinterpret_cast<uint8_t*>(info) + kInfoBytes, format.palette, sizeof(format.palette));
  } else if (!rgb8 || copy == 1) {
    auto* rows = image_read::AllocBytes(stride * height);
    if (rows == nullptr) return -1;
    ColorFormat rgb;
    MakeColorFormatRGB8(&rgb);
    const int rect[4] = {0, 0, width, height};
    if (ConvertColorFormatBlt(rows, static_cast<int>(stride), &rgb, image->pixels, image->pitch,
                              &format, nullptr, 0, nullptr, 0, 0, rect, 0, 0, 0, 0, 0, 0, 0,
                              0) < 0) {
      image_read::FreeBytes(rows);
      return -1;
    }
    *pixels = rows;
    return 1;
  }
  // Rows already in the layout: the image's own buffer unless a copy is asked
  // for or the pitch differs.
  if (copy != 1 && image->pitch == stride) {
    *pixels = image->pixels;
    return 0;
  }
  const int64_t rowBytes = int64_t{width} * (palette ? 1 : 3);
  // Zeroed, so each row's padding up to the stride is 0.
  auto* rows = image_read::AllocZeroed(stride * height);
  if (rows == nullptr) return -1;
  for (int y = 0; y < height; ++y) {
    std::memcpy(rows + y * stride, static_cast<const uint8_t*>(image->pixels) + y * int64_t{image->pitch},
                static_cast<size_t>(rowBytes));
  }
  *pixels = rows;
  return 1;
}

HBITMAP CreateDIBGraph(const BITMAPINFO* info, const void* pixels, int mirror, ColorFormat* wanted) {
  if (info == nullptr || pixels == nullptr) return nullptr;
  EnsureApiTableLoaded();
  const BITMAPINFOHEADER& source = info->bmiHeader;
  // INT_MIN has no positive magnitude for std::abs.
  if (source.biHeight == INT_MIN) return nullptr;
  // Zeroed, so masks and palette entries that are not written below are 0.
  auto* made = static_cast<uint8_t*>(TrackedCalloc(DibInfoBytes, __FILE__, __LINE__));
  if (made == nullptr) {
    LogAddUtf16(u"メモリの確保に失敗しました in CreateDIBGraph \n");
    return nullptr;
  }
  const int width = source.biWidth;
  const int height = std::abs(source.biHeight);
  // Without a wanted format or an 8-bit source, the section is plain 24-bit.
  BITMAPINFOHEADER header = TopDownHeader(width, height, 24, platform::BI_RGB);
  // Writes the red, green and blue masks right after the header, where a BI_BITFIELDS section
  // expects them.
  const auto setMasks = [made](uint32_t red, uint32_t green, uint32_t blue) {
    const uint32_t masks[3] = {red, green, blue};
    std::memcpy(made + kInfoBytes, masks, sizeof(masks));
  };
  if (wanted == nullptr) {
    if (source.biBitCount == 8) {
      header.biBitCount = 8;
      header.biCompression = source.biCompression;
      // The source's palette as it gives it; entries it does not give stay 0.
      const uint32_t entries = source.biClrUsed == 0 || source.biClrUsed > 256 ? 256 : source.biClrUsed;
      std::memcpy(made + kInfoBytes, reinterpret_cast<const uint8_t*>(info) + source.biSize, entries * 4);
    }
  } else if (wanted->colorBits == 16) {
    header.biBitCount = 16;
    header.biCompression = platform::BI_BITFIELDS;
    setMasks(wanted->redMask, wanted->greenMask, wanted->blueMask);
  } else if (wanted->colorBits > 24 && source.biBitCount != 24) {
    header.biBitCount = wanted->colorBits;
    header.biCompression = platform::BI_BITFIELDS;
    setMasks(wanted->redMask, wanted->greenMask, wanted->blueMask);
  } else if (wanted->colorBits == 32 && source.biBitCount == 24) {
    // The caller's wanted format is overwritten here, so the caller learns that the section is
    // R8G8B8.
    MakeColorFormatRGB8(wanted);
    header.biBitCount = 24;
  } else {
    // Any other wanted depth is taken as BI_RGB, with the palette copied for 8 bits or fewer.
    header.biBitCount = wanted->colorBits;
    // A palette section takes the wanted format's palette.
    if (wanted->colorBits <= 8) std::memcpy(made + kInfoBytes, wanted->palette, sizeof(wanted->palette));
  }
  // The header goes in last, over the first bytes, once the masks or palette behind it are in
  // place.
  std::memcpy(made, &header, sizeof(header));

  const auto* sectionInfo = reinterpret_cast<const BITMAPINFO*>(made);
  MemoryDc dc;
  void* bits = nullptr;
  const HBITMAP section =
      dc.get() == nullptr ? nullptr
                          : CallApi(gApiTable.CreateDIBSection, nullptr, dc.get(), sectionInfo,
                                    platform::DIB_RGB_COLORS, &bits, nullptr, 0u);
  // Freed before the result is checked, so every path releases it.
  TrackedFree(made);
  if (section == nullptr) {
    LogAddUtf16(u"ＤＩＢの作成に失敗しました3\n");
    return nullptr;
  }
  if (bits == nullptr) {
    LogAddUtf16(u"ＤＩＢの作成に失敗しました2\n");
    CallApi(gApiTable.DeleteObject, 0, section);
    return nullptr;
  }
  const HGDIOBJ previous = CallApi(gApiTable.SelectObject, nullptr, dc.get(), section);
  // Starting at source x = width with a negative width reads each row right to left, which flips
  // the image horizontally.
  if (mirror != 0) {
    // The whole source read from its right edge leftwards, right side up.
    CallApi(gApiTable.StretchDIBits, 0, dc.get(), 0, 0, width, height, width, 0, -width, height,
            pixels, info, platform::DIB_RGB_COLORS, platform::SRCCOPY);
  } else {
    CallApi(gApiTable.SetDIBitsToDevice, 0, dc.get(), 0, 0, static_cast<platform::DWORD>(width),
            static_cast<platform::DWORD>(height), 0, 0, 0u, static_cast<platform::UINT>(height),
            pixels, info, platform::DIB_RGB_COLORS);
  }
  // Deselected so the caller receives a section that is no longer held by the context destroyed on
  // return; the caller owns and deletes the section.
  CallApi(gApiTable.SelectObject, nullptr, dc.get(), previous);
  return section;
}

HBITMAP LoadDIBGraph(const char16_t* path, const void* memoryImage, size_t memorySize,
                     int fromMemory, int mirror, ColorFormat* wanted) {
  ImageLoadSettings settings;
  // Default load settings; the core load then outputs a DIB header and pixels, both freed here
  // once the section is made.
  FillImageLoadParams(&settings, 0);
  BASEIMAGE image;
  BITMAPINFO* info = nullptr;
  void* pixels = nullptr;
  if (LoadImageToBaseImageCore(&settings, path, memoryImage, memorySize, fromMemory, 1, 0, 0,
                               &image, &info, &pixels) != 0) {
    return nullptr;
  }
  const HBITMAP section = CreateDIBGraph(info, pixels, mirror, wanted);
  TrackedFree(info);
  TrackedFree(pixels);
  return section;
}

HBITMAP LoadDIBGraphFromFile(const char16_t* path, int mirror, ColorFormat* wanted) {
  return LoadDIBGraph(path, nullptr, 0, 0, mirror, wanted);
}
