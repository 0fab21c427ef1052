// The image-load chain: the file is brought into memory whole, the readers
// are asked in turn over a memory stream, and the load options are applied to
// the image the first of them filled.
#include "Image/ImageLoad.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "CharCode.h"
#include "Image/BaseImageOps.h"
#include "Image/BlockDecode.h"
#include "Image/ColorConvert.h"
#include "Image/ImageCodecs.h"
#include "Image/ImageReadSupport.h"
#include "Image/ImageReaders.h"
#include "Image/PlatformImageDecoder.h"
#include "Image/WindowsBitmap.h"
#include "Memory.h"
#include "StringWrappers.h"

namespace {

using image_read::OwnedBytes;

// The settings the next loads take; any thread may load.
std::atomic<uint32_t> gTransparentColor{0};
// Like the colour above, this is copied into each settings record by FillImageLoadParams, so a
// change reaches only settings filled after it.
std::atomic<int> gTransparentToAlpha{0};
// This is 0 or 1, since SetPlatformImageDecoderLast turns any non-zero flag into 1.
// RunImageLoaders reads it on each call to place the platform readers before or after the built-in
// list.
std::atomic<int> gPlatformDecoderLast{0};

// RunImageLoaders tries these in this order and the first to return 0 wins, so an earlier entry
// takes data that a later one would also accept.
constexpr ImageLoader kBuiltInLoaders[] = {
    ReadBmpImage,   LoadJpegImage, DecodePngImage, LoadPngImageWithLibpng, ReadTgaImage,
    ReadDdsImage,   LoadTiffImage, ReadBgraImage,  ReadDbimImage,
};

// These are asked as a group, either before or after the whole built-in list.
constexpr ImageLoader kPlatformLoaders[] = {LoadImageWithWic};

// Each reader starts at the beginning of the stream with a zeroed record.
bool Offer(ImageLoader loader, ImageStream* stream, BASEIMAGE* image, int headerOnly) {
  // A reader that refused may have left the position anywhere, so every reader is rewound. The
  // record is zeroed so it never sees what an earlier refusal wrote.
  stream->ops.Seek(stream->data, 0, StreamSeekSet);
  std::memset(image, 0, sizeof(*image));
  // Only 0 counts as accepted; any other value moves on to the next reader.
  return loader(stream, image, headerOnly) == 0;
}

// Returns true as soon as one platform reader fills the image. On false the record holds whatever
// the last refusal left, and RunImageLoaders zeroes it at the end.
bool OfferPlatform(ImageStream* stream, BASEIMAGE* image, int headerOnly) {
  for (ImageLoader loader : kPlatformLoaders) {
    if (Offer(loader, stream, image, headerOnly)) return true;
  }
  return false;
}

// Every field must match, so an image with the same masks but a channel count or float flag set is
// converted rather than keyed in place.
bool IsExactlyArgb8(const ColorFormat& format) {
  return format.kind == 0 && format.channelCount == 0 && format.colorBits == 32 &&
         format.bytesPerPixel == 4 && format.floatFlag == 0 && format.redMask == 0xFF0000 &&
         format.greenMask == 0xFF00 && format.blueMask == 0xFF && format.alphaMask == 0xFF000000;
}

// An image without alpha becomes A8R8G8B8 whose pixels of the transparent
// colour are transparent black.
int KeyTransparentColor(BASEIMAGE* image, uint32_t transparentColor) {
  // Compressed blocks are decoded first so the format test and the pixel loop see plain pixels. On
  // -1, ApplyLoadOptions releases the image.
  if (DecodeDXTBaseImage(image, 1) != 0) return -1;
  if (!IsExactlyArgb8(image->format)) {
    BASEIMAGE converted;
    // The copy goes into a new A8R8G8B8 image of the same size. The old image is released only
    // after the copy succeeds, so on failure the original is still whole.
    if (MakeBaseImageARGB8(image->width, image->height, &converted) != 0) return -1;
    if (CopyBaseImageAt(0, 0, image, &converted) != 0) {
      ReleaseBaseImage(&converted);
      return -1;
    }
    // The record is replaced by value, so the image now owns the converted buffer.
    ReleaseBaseImage(image);
    *image = converted;
  }
  // Only pixels with alpha byte 0xFF and the colour's RGB match. For example, transparentColor
  // 0x00FF00FF gives the key 0xFFFF00FF.
  const uint32_t key = (transparentColor & 0xFFFFFF) | 0xFF000000;
  for (int y = 0; y < image->height; ++y) {
    // Rows are stepped by pitch, not width*4, because rows may be padded. The ptrdiff_t cast keeps
    // y*pitch from overflowing int.
    auto* row = static_cast<uint8_t*>(image->pixels) + static_cast<ptrdiff_t>(y) * image->pitch;
    for (int x = 0; x < image->width; ++x) {
      uint32_t pixel;
      // memcpy avoids a misaligned 32-bit load from the byte row.
      std::memcpy(&pixel, row + 4 * x, sizeof(pixel));
      // A matching pixel becomes all zero: alpha 0 and black, which is already a premultiplied
      // value.
      if (pixel == key) std::memset(row + 4 * x, 0, sizeof(pixel));
    }
  }
  return 0;
}

// The load options after a reader filled the image. 0, or -1 with the
// image released.
int ApplyLoadOptions(const ImageLoadSettings* settings, int mirror, int keepTransparent,
                     BASEIMAGE* image) {
  // Only the value 1 mirrors. Compressed blocks are decoded first, because flipping works on
  // pixels.
  if (mirror == 1) {
    DecodeDXTBaseImage(image, 1);
    FlipBaseImageHorizontal(image);
  }
  // This decodes even when premultiply is off.
  if (settings->decodeCompressed != 0) DecodeDXTBaseImage(image, 1);
  if (settings->premultiply != 0) {
    int result;
    // Keying replaces premultiplying only when all three hold: the image has no alpha, the
    // settings' mode is 1, and the caller did not ask to keep the transparent colour. Every other
    // image is premultiplied as it is.
    if (image->format.alphaWidth == 0 && settings->transparentToAlpha == 1 && keepTransparent == 0) {
      result = KeyTransparentColor(image, settings->transparentColor);
    } else {
      result = ConvertBaseImageToPremultipliedAlpha(image);
    }
    // If either path fails the image is freed, so the caller never gets a half-converted record.
    if (result != 0) {
      ReleaseBaseImage(image);
      return -1;
    }
  }
  return 0;
}

// Hands the image's pixels out as bitmap data. 0, or -1 with everything freed.
int MakeDibData(BASEIMAGE* image, platform::BITMAPINFO** bitmapInfo, void** bitmapPixels) {
  // Pixels are decoded first, so the bitmap data is made from plain pixels.
  DecodeDXTBaseImage(image, 1);
  // A zeroed block of DibInfoBytes from the tracked allocator; when it is handed out, the caller
  // frees it with TrackedFree.
  auto* info = static_cast<platform::BITMAPINFO*>(TrackedCalloc(DibInfoBytes, __FILE__, __LINE__));
  void* pixels = nullptr;
  // A failed allocation is treated like a failed conversion. Negative results fail; 0 and 1 both
  // succeed and differ only in who owns the rows below.
  const int result = info != nullptr ? ConvertBaseImageToDIBData(image, info, &pixels, 0, 0) : -1;
  if (result < 0) {
    if (info != nullptr) TrackedFree(info);
    ReleaseBaseImage(image);
    if (bitmapInfo != nullptr) *bitmapInfo = nullptr;
    if (bitmapPixels != nullptr) *bitmapPixels = nullptr;
    return -1;
  }
  // New rows free the image's; otherwise the image's rows are the caller's now.
  if (result == 1) image_read::FreeBytes(image->pixels);
  // Clearing the pointer keeps the returned record from pointing at pixels it no longer owns.
  image->pixels = nullptr;
  if (bitmapInfo != nullptr) {
    *bitmapInfo = info;
  } else {
    // Outputs the caller did not ask for are freed here.
    TrackedFree(info);
  }
  if (bitmapPixels != nullptr) {
    *bitmapPixels = pixels;
  } else {
    TrackedFree(pixels);
  }
  return 0;
}

// The whole file through the settings' file functions; null on failure.
uint8_t* ReadWholeFile(const ImageLoadSettings* settings, const char16_t* path, size_t* size) {
  // Files are read through the settings' file table, so the access functions chosen when the
  // settings were filled are the ones used.
  const FileAccessTable& files = settings->fileFunctions;
  if (path == nullptr || files.Open == nullptr) return nullptr;
  void* file = files.Open(path, 0, 1, 0);
  if (file == nullptr) return nullptr;
  uint8_t* bytes = nullptr;
  // The length comes from seeking to the end and telling. If that seek fails, nothing is read and
  // null is returned after closing.
  if (files.Seek(file, 0, StreamSeekEnd) == 0) {
    const int64_t length = files.Tell(file);
    files.Seek(file, 0, StreamSeekSet);
    // An empty file still gets a buffer, which no reader takes.
    bytes = length >= 0 && length <= image_read::kPixelByteLimit
                ? static_cast<uint8_t*>(TrackedAlloc(static_cast<size_t>(length), __FILE__, __LINE__))
                : nullptr;
    // A short read frees the buffer and returns null. A zero length skips the read.
    if (bytes != nullptr && length > 0 &&
        files.Read(bytes, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)) {
      TrackedFree(bytes);
      bytes = nullptr;
    }
    *size = static_cast<size_t>(length);
  }
  // The file is closed on every path that opened it.
  files.Close(file);
  return bytes;
}

}  // namespace

int SetImageLoadTransparentColor(uint32_t color) {
  // Only the low 24 bits are kept; for example, 0x12FF00FF is stored as 0x00FF00FF.
  gTransparentColor = color & 0xFFFFFF;
  return 0;
}

int SetImageLoadTransparentToAlpha(int mode) {
  gTransparentToAlpha = mode;
  return 0;
}

int SetPlatformImageDecoderLast(int flag) {
  // Any non-zero flag is stored as 1.
  gPlatformDecoderLast = flag != 0 ? 1 : 0;
  return 0;
}

int GetPlatformImageDecoderLast() { return gPlatformDecoderLast; }

int FillImageLoadLoaderList(ImageLoadSettings* settings, int headerOnly) {
  // No reader is ever registered, so the list stays empty.
  std::memset(settings->userLoaders, 0, sizeof(settings->userLoaders));
  settings->userLoaderCount = 0;
  // headerOnly travels in the settings so that RunImageLoaders can pass it to each built-in and
  // platform reader.
  settings->headerOnly = headerOnly;
  return 0;
}

// Each call takes a snapshot of the current globals and access tables. premultiply and
// decodeCompressed start at 0 for the caller to set afterwards.
int FillImageLoadParams(ImageLoadSettings* settings, int headerOnly) {
  FillImageLoadLoaderList(settings, headerOnly);
  settings->fileFunctions = *GetFileAccessTable();
  settings->fileStreamFunctions = *GetFileOps();
  settings->memoryStreamFunctions = *GetMemoryOps();
  settings->premultiply = 0;
  settings->decodeCompressed = 0;
  settings->transparentToAlpha = gTransparentToAlpha;
  settings->transparentColor = gTransparentColor;
  return 0;
}

int RunImageLoaders(const ImageLoadSettings* settings, ImageStream* stream, BASEIMAGE* image) {
  // Zeroed first, so the record is zero even when no user reader is tried.
  std::memset(image, 0, sizeof(*image));
  // The count is clamped to 0..ImageUserLoaderMax so a bad count cannot index past the array. Null
  // slots are skipped.
  const int count = std::min<int>(std::max<int>(settings->userLoaderCount, 0), ImageUserLoaderMax);
  for (int i = 0; i < count; ++i) {
    UserImageLoader loader = settings->userLoaders[i];
    if (loader == nullptr) continue;
    // User readers are rewound and given a zeroed record like the others, but get no header-only
    // flag. They are always asked before any built-in or platform reader.
    stream->ops.Seek(stream->data, 0, StreamSeekSet);
    std::memset(image, 0, sizeof(*image));
    if (loader(stream, image) == 0) return 0;
  }
  // The flag is read once per call, so one load sees a single order even if the flag changes
  // meanwhile.
  const bool platformLast = gPlatformDecoderLast != 0;
  if (!platformLast && OfferPlatform(stream, image, settings->headerOnly)) return 0;
  for (ImageLoader loader : kBuiltInLoaders) {
    if (Offer(loader, stream, image, settings->headerOnly)) return 0;
  }
  if (platformLast && OfferPlatform(stream, image, settings->headerOnly)) return 0;
  // When every reader refuses, the record is zeroed again so nothing a refusal wrote is returned.
  std::memset(image, 0, sizeof(*image));
  return -1;
}

int LoadImageToBaseImageCore(const ImageLoadSettings* settings, const char16_t* path,
                             const void* memoryImage, size_t memorySize, int fromMemory,
                             int makeDib, int mirror, int keepTransparent, BASEIMAGE* image,
                             platform::BITMAPINFO** bitmapInfo, void** bitmapPixels) {
  // This holds the file's bytes until return. A memory image is never freed here.
  OwnedBytes fileBytes;
  const void* bytes = memoryImage;
  size_t size = memorySize;
  // From a path, the size comes from the file. From memory, a null image fails, but the given size
  // is passed through as it is.
  if (fromMemory == 0) {
    fileBytes.Reset(ReadWholeFile(settings, path, &size));
    if (!fileBytes) return -1;
    bytes = fileBytes.get();
  } else if (memoryImage == nullptr) {
    return -1;
  }
  // The stream is closed right after the readers run, before any option is applied. The file
  // buffer is freed on return.
  MemoryStream* memory = NewMemoryStream(bytes, size);
  if (memory == nullptr) return -1;
  ImageStream stream{settings->memoryStreamFunctions, memory};
  BASEIMAGE loaded;
  const int found = RunImageLoaders(settings, &stream, &loaded);
  stream.ops.Close(memory);
  if (found != 0) return -1;
  // A header-only load skips the options, since there are no pixels to transform.
  if (settings->headerOnly != 0) {
    *image = loaded;
    return 0;
  }
  // On failure, ApplyLoadOptions has already released the loaded image, and the caller's record is
  // left unwritten.
  if (ApplyLoadOptions(settings, mirror, keepTransparent, &loaded) != 0) return -1;
  // A bitmap load hands its pixels out through the bitmap outputs only.
  if (makeDib != 0) return MakeDibData(&loaded, bitmapInfo, bitmapPixels) != 0 ? -1 : 0;
  *image = loaded;
  return 0;
}

int LoadImageToBaseImageW(const char16_t* path, const void* memoryImage, size_t memorySize,
                          int fromMemory, int makeDib, int mirror, int keepTransparent,
                          BASEIMAGE* image, platform::BITMAPINFO** bitmapInfo,
                          void** bitmapPixels) {
  // Settings are filled fresh on each call, so this entry point always does full loads with
  // premultiply and decodeCompressed off.
  ImageLoadSettings settings;
  FillImageLoadParams(&settings, 0);
  return LoadImageToBaseImageCore(&settings, path, memoryImage, memorySize, fromMemory, makeDib,
                                  mirror, keepTransparent, image, bitmapInfo, bitmapPixels);
}

int LoadBaseImageWithAlphaImage(const ImageLoadSettings* settings, const char16_t* path,
                                const void* memoryImage, size_t memorySize, int fromMemory,
                                const void* alphaMemoryImage, size_t alphaMemorySize,
                                int alphaSource, BASEIMAGE* image, BASEIMAGE* alphaImage,
                                int mirror, int keepTransparent) {
  // The colour image is loaded with no bitmap outputs. Its failure is the only case that returns
  // -1.
  if (LoadImageToBaseImageCore(settings, path, memoryImage, memorySize, fromMemory, 0, mirror,
                               keepTransparent, image, nullptr, nullptr) != 0) {
    return -1;
  }
  // With nowhere to put an alpha image, the colour load alone returns 1, not 0.
  if (alphaImage == nullptr) return 1;
  std::memset(alphaImage, 0, sizeof(*alphaImage));
  int loaded = -1;
  if (alphaSource == AlphaImageFromFile) {
    // A colour image loaded from memory has no path to build the alpha file name from.
    if (path == nullptr) return 1;
    char16_t alphaPath[1536];
    // The size is passed in bytes: 1536 char16_t make 3072 bytes.
    MakeAlphaImageFileName(path, alphaPath, sizeof(alphaPath));
    // The alpha image gets the same mirroring and keepTransparent 0, so its pixels line up with
    // the colour image.
    loaded = LoadImageToBaseImageCore(settings, alphaPath, nullptr, 0, 0, 0, mirror, 0, alphaImage,
                                      nullptr, nullptr);
  } else if (alphaSource == AlphaImageFromMemory) {
    loaded = LoadImageToBaseImageCore(settings, nullptr, alphaMemoryImage, alphaMemorySize, 1, 0,
                                      mirror, 0, alphaImage, nullptr, nullptr);
  } else {
    return 1;
  }
  // A failed alpha load does not undo the colour image, which stays loaded in *image.
  return loaded == 0 ? 0 : 1;
}

int MakeAlphaImageFileName(const char16_t* path, char16_t* buffer, size_t bufferBytes) {
  // The path is walked in the current wide encoding, so each character is stepped over whole,
  // however many units it takes.
  const CharEncoding code = GetCurrentWideCode();
  const auto* bytes = reinterpret_cast<const uint8_t*>(path);
  // The byte offsets of the end and of the last point, read character by character.
  size_t end = 0;
  // SIZE_MAX marks that no point was found.
  size_t lastPoint = SIZE_MAX;
  for (;;) {
    int length = 0;
    const uint32_t character = CodeReadChar(bytes + end, code, &length);
    // A zero character or one that cannot be read ends the scan.
    if (character == 0 || length <= 0) break;
    if (character == '.') lastPoint = end;
    end += static_cast<size_t>(length);
  }
  // For example, "dir/pic.png" splits just before ".png", while "dir/pic" splits at its end and
  // becomes "dir/pic_a".
  const size_t split = lastPoint != SIZE_MAX ? lastPoint : end;
  const int unit = CodeUnitSize(code);
  std::vector<uint8_t> made(bytes, bytes + split);
  // The suffix is written with CodeWriteChar so its bytes are in the same encoding as the copied
  // path.
  for (const char16_t character : {u'_', u'a'}) {
    uint8_t written[8];
    const int count = CodeWriteChar(character, code, written, sizeof(written));
    made.insert(made.end(), written, written + count);
  }
  made.insert(made.end(), bytes + split, bytes + end);
  // The terminator is one code unit, or 2 bytes if the unit size is not positive.
  made.insert(made.end(), static_cast<size_t>(unit > 0 ? unit : 2), 0);
  WideStrCpyS(buffer, bufferBytes, reinterpret_cast<const char16_t*>(made.data()));
  return 0;
}
