// The image-load chain: every image file, from a path or from memory, is
// brought into memory whole and offered to the readers in turn until one
// fills a BASEIMAGE; the load options (mirroring, block decoding,
// premultiplied alpha, bitmap data) are applied afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FileAccess.h"
#include "Image/BaseImage.h"

namespace platform {
struct BITMAPINFO;
}

// What a reader is given: the stream operations and the stream.
struct ImageStream {
  StreamOps ops;
  void* data;
};

// A reader: 0 when it recognised the data and filled the image, non-zero
// otherwise, and then with no pixel buffer left behind. With the header-only
// flag only the format and the sizes are filled.
using ImageLoader = int (*)(ImageStream* stream, BASEIMAGE* image, int headerOnly);
// Readers an application registers are called without the flag.
using UserImageLoader = int (*)(ImageStream* stream, BASEIMAGE* image);

constexpr int ImageUserLoaderMax = 10;

// The settings of one load, taken from the library's state when it is asked for.
struct ImageLoadSettings {
  UserImageLoader userLoaders[ImageUserLoaderMax];
  int32_t userLoaderCount;
  int32_t headerOnly;
  FileAccessTable fileFunctions;
  StreamOps fileStreamFunctions;
  StreamOps memoryStreamFunctions;
  // Loaded images become premultiplied alpha.
  int32_t premultiply;
  // Block-compressed images are decoded to A8R8G8B8.
  int32_t decodeCompressed;
  // While premultiplying an image without alpha, the transparent colour
  // becomes transparent black.
  int32_t transparentToAlpha;
  uint32_t transparentColor;  // 0x00RRGGBB
};

// The settings the draw-state setters keep for the loads to come (the
// transparent colour as 0x00RRGGBB; the mode 0 until the draw state's reset
// sets it). 0.
int SetImageLoadTransparentColor(uint32_t color);
int SetImageLoadTransparentToAlpha(int mode);
// Set when the platform's imaging component starts: from then on its reader
// is asked after the built-in ones instead of before them.
int SetPlatformImageDecoderLast(int flag);
int GetPlatformImageDecoderLast();

int FillImageLoadLoaderList(ImageLoadSettings* settings, int headerOnly);
int FillImageLoadParams(ImageLoadSettings* settings, int headerOnly);

// Asks the user readers, the platform reader (first or last) and the
// built-in readers in turn, each from the start of the stream. 0 or -1.
int RunImageLoaders(const ImageLoadSettings* settings, ImageStream* stream, BASEIMAGE* image);

// Loads from the path (fromMemory 0) or the memory image; the image is
// written only on success. With makeDib the pixels are handed out as bitmap
// data: *bitmapInfo gets a new 1068-byte bitmap info and *bitmapPixels the
// top-down rows (the caller frees both with TrackedFree), and the image gets
// the record without pixels. 0 or -1.
int LoadImageToBaseImageCore(const ImageLoadSettings* settings, const char16_t* path,
                             const void* memoryImage, size_t memorySize, int fromMemory,
                             int makeDib, int mirror, int keepTransparent, BASEIMAGE* image,
                             platform::BITMAPINFO** bitmapInfo, void** bitmapPixels);
int LoadImageToBaseImageW(const char16_t* path, const void* memoryImage, size_t memorySize,
                          int fromMemory, int makeDib, int mirror, int keepTransparent,
                          BASEIMAGE* image, platform::BITMAPINFO** bitmapInfo,
                          void** bitmapPixels);

// Where the alpha image comes from.
constexpr int AlphaImageFromFile = 0;
constexpr int AlphaImageFromMemory = 1;

// Loads the colour image, then its alpha image (the "_a" file beside it, or
// the alpha memory image). -1 when the colour image fails; 0 when the alpha
// image loaded; 1 when there was none to load or it failed (the colour image
// stays loaded).
int LoadBaseImageWithAlphaImage(const ImageLoadSettings* settings, const char16_t* path,
                                const void* memoryImage, size_t memorySize, int fromMemory,
                                const void* alphaMemoryImage, size_t alphaMemorySize,
                                int alphaSource, BASEIMAGE* image, BASEIMAGE* alphaImage,
                                int mirror, int keepTransparent);

// "dir/pic.png" -> "dir/pic_a.png": "_a" before the last point of the path,
// or at its end. The buffer size is in bytes. 0.
int MakeAlphaImageFileName(const char16_t* path, char16_t* buffer, size_t bufferBytes);
