// The glue between the image chain and libjpeg, libpng and libtiff: the
// libraries read the library's streams and write its files through hooks,
// their errors long-jump back here, and their pixel layouts become
// ColorFormats. Every buffer size is computed in 64 bits and refused above
// 2 GiB; the savers write under a temporary name and replace the target only
// when the whole file is out.
#include "Image/ImageCodecs.h"

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "CharCode.h"
#include "Image/BaseImage.h"
#include "Image/BaseImageOps.h"
#include "Image/ImageReadSupport.h"
#include "Image/TiffPixels.h"
#include "platform/Paths.h"
#include "platform/ReplacingWrite.h"

// After the platform's types: libjpeg defines TRUE and FALSE as macros.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <png.h>
#include <tiffio.h>

namespace {

using image_read::OwnedBytes;

// 2 GiB (2,147,483,648 bytes): the largest pixel block any codec here allocates, and the largest
// single allocation libtiff is allowed.
constexpr int64_t kCodecBufferLimit = int64_t{1} << 31;
// Size of the JPEG source and destination buffers: the reader pulls at most this many bytes per
// refill, and the writer flushes in blocks of this size.
constexpr size_t kJpegBufferBytes = 4096;

// A buffer of a size computed in 64 bits; null above the limit.
uint8_t* AllocCodecBuffer(int64_t bytes) {
  // Zero and negative sizes are refused as well, so a zero-width or zero-height image gets no
  // buffer; exactly 2 GiB is still allowed.
  if (bytes <= 0 || bytes > kCodecBufferLimit) return nullptr;
  return image_read::AllocBytes(bytes);
}

// The saver's path: the wide one, or the current char code's converted in a
// 1024-byte buffer. Empty when there is none.
std::u16string SaverPath(const char16_t* widePath, const char* path) {
  if (widePath != nullptr) return widePath;
  if (path == nullptr) return {};
  // 512 char16_t units make the 1024 bytes passed as the buffer size.
  char16_t wide[512];
  // A conversion that returns zero or less gives an empty path, which each saver treats as
  // failure.
  if (CodeStrConvert(path, -1, GetCurrentCharCode(), wide, sizeof(wide), GetCurrentWideCode()) <= 0) {
    return {};
  }
  return wide;
}

// ---- JPEG ----

struct JpegError {
  // Must stay the first member: JpegErrorExit casts the library's err pointer, which points at
  // this manager, back to the whole JpegError to reach the jump buffer.
  jpeg_error_mgr manager;
  // Set by the setjmp in DecodeJpeg or EncodeJpeg before any library call that can fail.
  std::jmp_buf jump;
};

// The loaders log nothing.
void JpegOutputMessage(j_common_ptr) {}

// Takes the place of libjpeg's default error exit; control returns to the setjmp with 1, where the
// codec is destroyed and -1 returned.
[[noreturn]] void JpegErrorExit(j_common_ptr codec) {
  (*codec->err->output_message)(codec);
  std::longjmp(reinterpret_cast<JpegError*>(codec->err)->jump, 1);
}

// Takes libjpeg's defaults, then swaps in the silent message hook and the jumping exit; both
// codecs call it before the codec is created, since creation already reports through err.
void InstallJpegErrors(JpegError* error) {
  jpeg_std_error(&error->manager);
  error->manager.error_exit = JpegErrorExit;
  error->manager.output_message = JpegOutputMessage;
}

// The library's manager comes first so codec->src can be cast back; InstallJpegSource allocates it
// in the codec's permanent pool, so it is freed with the codec.
struct JpegSource {
  jpeg_source_mgr manager;
  JOCTET buffer[kJpegBufferBytes];
  // Nonzero until the first refill delivers data, so an empty stream is an error rather than a
  // truncated image.
  int32_t startOfFile;
  ImageStream* stream;
  // Bytes from the position at install to the stream's end; refills compare it with the stream's
  // current position, which LoadJpegImage has reset to 0.
  int64_t size;
};

void JpegInitSource(j_decompress_ptr codec) {
  reinterpret_cast<JpegSource*>(codec->src)->startOfFile = 1;
}

// Refills up to 4096 bytes without reading past size. Example: size 10000 at position 8192 leaves
// 1808 bytes, read in one refill; the next refill finds none.
boolean JpegFillInputBuffer(j_decompress_ptr codec) {
  auto* source = reinterpret_cast<JpegSource*>(codec->src);
  const int64_t position = source->stream->ops.Tell(source->stream->data);
  const int64_t remaining = source->size - position;
  size_t count = 0;
  if (remaining > 0) {
    const size_t wanted = remaining >= static_cast<int64_t>(kJpegBufferBytes)
                              ? kJpegBufferBytes
                              : static_cast<size_t>(remaining);
    count = image_read::ReadUpTo(source->stream, source->buffer, wanted);
  }
  if (count == 0) {
    // ERREXIT leaves through JpegErrorExit and does not return.
    if (source->startOfFile != 0) ERREXIT(codec, JERR_INPUT_EMPTY);
    WARNMS(codec, JWRN_JPEG_EOF);
    // An end-of-image marker: the library completes the picture.
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    count = 2;
  }
  source->manager.next_input_byte = source->buffer;
  source->manager.bytes_in_buffer = count;
  source->startOfFile = 0;
  return TRUE;
}

// Skips count bytes, refilling as often as needed. Example: with 100 bytes buffered and count
// 5000, 4900 remain after the first drop; a refill of 4096 leaves 804, which come from the next
// refill.
void JpegSkipInputData(j_decompress_ptr codec, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* manager = codec->src;
  while (count > static_cast<long>(manager->bytes_in_buffer)) {
    count -= static_cast<long>(manager->bytes_in_buffer);
    JpegFillInputBuffer(codec);
  }
  manager->next_input_byte += count;
  manager->bytes_in_buffer -= static_cast<size_t>(count);
}

void JpegTermSource(j_decompress_ptr) {}

// Puts this stream behind libjpeg's reads; the buffer starts empty, so the first read calls
// JpegFillInputBuffer.
void InstallJpegSource(j_decompress_ptr codec, ImageStream* stream) {
  auto* source = static_cast<JpegSource*>(
      (*codec->mem->alloc_small)(reinterpret_cast<j_common_ptr>(codec), JPOOL_PERMANENT, sizeof(JpegSource)));
  source->manager.init_source = JpegInitSource;
  source->manager.fill_input_buffer = JpegFillInputBuffer;
  source->manager.skip_input_data = JpegSkipInputData;
  source->manager.resync_to_restart = jpeg_resync_to_restart;
  source->manager.term_source = JpegTermSource;
  source->manager.bytes_in_buffer = 0;
  source->manager.next_input_byte = nullptr;
  source->stream = stream;
  const int64_t position = stream->ops.Tell(stream->data);
  source->size = image_read::StreamSize(stream) - position;
  codec->src = &source->manager;
}

// Destination manager, with the library's manager first for the same cast; its buffer is allocated
// anew at each compression start.
struct JpegDestination {
  jpeg_destination_mgr manager;
  platform::ReplacingWriter* file;
  JOCTET* buffer;
};

// Called by jpeg_start_compress; the buffer lives in JPOOL_IMAGE, so it is released when the
// compression finishes or the codec is destroyed.
void JpegInitDestination(j_compress_ptr codec) {
  auto* destination = reinterpret_cast<JpegDestination*>(codec->dest);
  destination->buffer = static_cast<JOCTET*>(
      (*codec->mem->alloc_small)(reinterpret_cast<j_common_ptr>(codec), JPOOL_IMAGE, kJpegBufferBytes));
  destination->manager.next_output_byte = destination->buffer;
  destination->manager.free_in_buffer = kJpegBufferBytes;
}

// A failed write ends the compression through the error exit.
boolean JpegEmptyOutputBuffer(j_compress_ptr codec) {
  auto* destination = reinterpret_cast<JpegDestination*>(codec->dest);
  // libjpeg calls this only when the buffer is full, so all 4096 bytes are written whatever
  // next_output_byte says.
  if (!destination->file->Write(destination->buffer, kJpegBufferBytes)) ERREXIT(codec, JERR_FILE_WRITE);
  destination->manager.next_output_byte = destination->buffer;
  destination->manager.free_in_buffer = kJpegBufferBytes;
  return TRUE;
}

// Called by jpeg_finish_compress for the part-filled tail. Example: 1000 bytes still free means
// 3096 used bytes to write; nothing is written when the buffer was just emptied.
void JpegTermDestination(j_compress_ptr codec) {
  auto* destination = reinterpret_cast<JpegDestination*>(codec->dest);
  const size_t used = kJpegBufferBytes - destination->manager.free_in_buffer;
  if (used > 0 && !destination->file->Write(destination->buffer, used)) ERREXIT(codec, JERR_FILE_WRITE);
}

// Allocates the manager from the permanent pool only when the codec has none, then points it at
// file; it must run after jpeg_CreateCompress and before jpeg_start_compress.
void InstallJpegDestination(j_compress_ptr codec, platform::ReplacingWriter* file) {
  if (codec->dest == nullptr) {
    codec->dest = static_cast<jpeg_destination_mgr*>((*codec->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(codec), JPOOL_PERMANENT, sizeof(JpegDestination)));
  }
  auto* destination = reinterpret_cast<JpegDestination*>(codec->dest);
  destination->manager.init_destination = JpegInitDestination;
  destination->manager.empty_output_buffer = JpegEmptyOutputBuffer;
  destination->manager.term_destination = JpegTermDestination;
  destination->file = file;
}

// One decoded line into the image's row: grey copied, RGB as B, G, R, CMYK
// as B = K x Y / 255 and so on. Kept out of the function that sets the long
// jump, which the compiler may not optimise.
[[gnu::noinline]] void StoreJpegLine(const uint8_t* source, uint8_t* row, int64_t width, int components) {
  // Grey lines hold one byte per pixel, so width bytes are copied.
  if (components == 1) {
    std::memcpy(row, source, static_cast<size_t>(width));
  } else if (components == 3) {
    for (int64_t x = 0; x < width; ++x) {
      row[3 * x] = source[3 * x + 2];
      row[3 * x + 1] = source[3 * x + 1];
      row[3 * x + 2] = source[3 * x];
    }
  } else {
    // Each of B, G and R is the K sample times the matching Y, M or C sample over 255. Example: K
    // 128 and Y 200 give 128 x 200 / 255 = 100 for blue.
    for (int64_t x = 0; x < width; ++x) {
      const int k = source[4 * x + 3];
      row[3 * x] = static_cast<uint8_t>(k * source[4 * x + 2] / 255);
      row[3 * x + 1] = static_cast<uint8_t>(k * source[4 * x + 1] / 255);
      row[3 * x + 2] = static_cast<uint8_t>(k * source[4 * x] / 255);
    }
  }
}

// Every line into its row, through `line` and the conversion when there is
// one. The rows' pointers go to libjpeg a few at a time, as many as it
// produces in one step.
[[gnu::noinline]] void ReadJpegLines(j_decompress_ptr codec, uint8_t* pixels, int64_t pitch, JSAMPARRAY line) {
  const int64_t width = codec->output_width;
  // One line at a time through the conversion buffer; jpeg_read_scanlines advances
  // output_scanline, so the row is chosen before each call.
  if (line != nullptr) {
    while (codec->output_scanline < codec->output_height) {
      uint8_t* row = pixels + pitch * codec->output_scanline;
      jpeg_read_scanlines(codec, line, 1);
      StoreJpegLine(line[0], row, width, codec->output_components);
    }
    return;
  }
  JSAMPROW rows[16];
  while (codec->output_scanline < codec->output_height) {
    const JDIMENSION first = codec->output_scanline;
    // At most 16 row pointers per call; 40 rows go as 16, 16 and 8. When libjpeg returns fewer,
    // the next pass starts again at the new output_scanline.
    const JDIMENSION count = std::min<JDIMENSION>(codec->output_height - first, 16);
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = pixels + pitch * (first + i);
    jpeg_read_scanlines(codec, rows, count);
  }
}

// Decodes into `pixels` (freed by the caller on failure). Apart from the
// loader so that no object with a destructor lives across the long jump.
int DecodeJpeg(ImageStream* stream, BASEIMAGE* image, int headerOnly, uint8_t** pixels) {
  jpeg_decompress_struct codec;
  JpegError error;
  codec.err = nullptr;
  InstallJpegErrors(&error);
  codec.err = &error.manager;
  // Any libjpeg error after this point returns here; a block already allocated stays in *pixels
  // for the caller to free.
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&codec);
    return -1;
  }
  jpeg_CreateDecompress(&codec, JPEG_LIB_VERSION, sizeof(codec));
  InstallJpegSource(&codec, stream);
  // With TRUE, a stream holding no image makes libjpeg raise an error, which jumps back to the
  // setjmp.
  jpeg_read_header(&codec, TRUE);
  // A header-only load reports width and height only: pitch stays 0 and the format is not set.
  if (headerOnly != 0) {
    image->width = static_cast<int32_t>(codec.image_width);
    image->height = static_cast<int32_t>(codec.image_height);
    image->pitch = 0;
    jpeg_destroy_decompress(&codec);
    return 0;
  }
  const int components = codec.num_components;
  // Only 1, 3 or 4 components are handled, and the raw size is checked in 64 bits before decoding.
  // Example: 30000 x 30000 x 3 is about 2.7e9 bytes, over 2 GiB, so it is refused.
  if ((components != 1 && components != 3 && components != 4) ||
      int64_t{codec.image_width} * components * codec.image_height > kCodecBufferLimit) {
    jpeg_destroy_decompress(&codec);
    return -1;
  }
  // Colour comes out of libjpeg-turbo as B, G, R itself, with the same
  // values as its R, G, B, so grey and colour lines are decoded straight
  // into the rows; only CMYK is converted line by line.
  if (codec.out_color_space == JCS_RGB) codec.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&codec);
  const int output = codec.output_components;
  const int64_t width = codec.output_width;
  const int64_t height = codec.output_height;
  // Four-sample CMYK output becomes three bytes per pixel after StoreJpegLine.
  const int bytesPerPixel = output == 4 ? 3 : output;
  const int64_t lineBytes = width * output;
  // Checked again on the output sizes that jpeg_start_decompress fixed; the pitch must also fit in
  // int32 for image->pitch.
  if ((output != 1 && output != 3 && output != 4) || lineBytes > kCodecBufferLimit ||
      width * bytesPerPixel * height > kCodecBufferLimit || width * bytesPerPixel > INT32_MAX) {
    jpeg_destroy_decompress(&codec);
    return -1;
  }
  // Grey and BGR output need no conversion and get no line buffer; any other output, such as
  // four-sample CMYK, is decoded into a line from the image pool and then converted.
  const bool straight = output == 1 || codec.out_color_space == JCS_EXT_BGR;
  JSAMPARRAY line = straight ? nullptr
                             : (*codec.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&codec), JPOOL_IMAGE,
                                                          static_cast<JDIMENSION>(lineBytes), 1);
  *pixels = AllocCodecBuffer(width * bytesPerPixel * height);
  if (*pixels == nullptr) {
    jpeg_destroy_decompress(&codec);
    return -1;
  }
  // The pitch is width x bytesPerPixel, so rows are packed with no padding.
  ReadJpegLines(&codec, *pixels, width * bytesPerPixel, line);
  jpeg_finish_decompress(&codec);
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->pitch = static_cast<int32_t>(width * bytesPerPixel);
  // Grey output gets the 8-bit grey format; three-sample colour and converted CMYK both end at 3
  // bytes per pixel with the RGB8 format.
  if (output == 1) {
    MakeColorFormatGray8(&image->format);
  } else {
    MakeColorFormatRGB8(&image->format);
  }
  jpeg_destroy_decompress(&codec);
  return 0;
}

// The pixel copy goes out through rows so that the caller frees it, even when an error jumps out
// after it was allocated.
int EncodeJpeg(platform::ReplacingWriter* file, BASEIMAGE* image, int quality, uint8_t** rows) {
  jpeg_compress_struct codec;
  JpegError error;
  InstallJpegErrors(&error);
  codec.err = &error.manager;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_compress(&codec);
    return -1;
  }
  jpeg_CreateCompress(&codec, JPEG_LIB_VERSION, sizeof(codec));
  InstallJpegDestination(&codec, file);
  const int64_t width = image->width;
  const int64_t height = image->height;
  // The saver's SavableImage check has made both sides positive, so the casts keep their values.
  codec.image_width = static_cast<JDIMENSION>(width);
  codec.image_height = static_cast<JDIMENSION>(height);
  codec.input_components = 3;
  codec.in_color_space = JCS_RGB;
  jpeg_set_defaults(&codec);
  // TRUE limits the quantisation tables to baseline values.
  jpeg_set_quality(&codec, quality, TRUE);
  jpeg_start_compress(&codec, TRUE);
  *rows = AllocCodecBuffer(width * 3 * height);
  if (*rows == nullptr) {
    jpeg_destroy_compress(&codec);
    return -1;
  }
  // Each pixel is read through GetBaseImagePixel, so any source format comes out as R, G, B bytes
  // to match in_color_space.
  for (int64_t y = 0; y < height; ++y) {
    uint8_t* row = *rows + width * 3 * y;
    for (int64_t x = 0; x < width; ++x) {
      int red = 0;
      int green = 0;
      int blue = 0;
      GetBaseImagePixel(image, static_cast<int>(x), static_cast<int>(y), &red, &green, &blue, nullptr);
      row[3 * x] = static_cast<uint8_t>(red);
      row[3 * x + 1] = static_cast<uint8_t>(green);
      row[3 * x + 2] = static_cast<uint8_t>(blue);
    }
  }
  // One call for every row.
  JSAMPROW* table = reinterpret_cast<JSAMPROW*>((*codec.mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(&codec), JPOOL_IMAGE, sizeof(JSAMPROW) * static_cast<size_t>(height)));
  for (int64_t y = 0; y < height; ++y) table[y] = *rows + width * 3 * y;
  JDIMENSION written = 0;
  // jpeg_write_scanlines may take fewer rows than offered, so the loop resumes from the count
  // written so far.
  while (written < codec.image_height) {
    written += jpeg_write_scanlines(&codec, table + written, codec.image_height - written);
  }
  // This calls JpegTermDestination to write the last partial buffer; a failed write there also
  // jumps back.
  jpeg_finish_compress(&codec);
  jpeg_destroy_compress(&codec);
  return 0;
}

// The sizes a saver accepts.
bool SavableImage(const BASEIMAGE* image) {
  // Needs pixels and positive width and height, and also whatever side limits
  // image_read::SidesAccepted applies.
  return image != nullptr && image->pixels != nullptr && image->width > 0 && image->height > 0 &&
         image_read::SidesAccepted(image->width, image->height);
}

// ---- PNG ----

struct PngSource {
  ImageStream* stream;
  // Bytes from the open position to the stream's end; PngRead refuses any read that would go
  // beyond it.
  int64_t size;
};

// png_longjmp returns to the setjmp on png_jmpbuf in the decoder or encoder, and the message is
// dropped; PngWarning drops warnings.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// Reads are all or nothing: a short read or one past size raises a libpng error, which jumps out.
void PngRead(png_structp png, png_bytep data, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  const int64_t position = source->stream->ops.Tell(source->stream->data);
  if (source->size - position < static_cast<int64_t>(length) ||
      !image_read::ReadExact(source->stream, data, length)) {
    png_error(png, "Read Error");
  }
}

// A failed write raises a libpng error, so EncodePng returns -1 and the saver does not commit.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* file = static_cast<platform::ReplacingWriter*>(png_get_io_ptr(png));
  if (!file->Write(data, length)) png_error(png, "Write Error");
}

void PngFlush(png_structp) {}

// Brings a tRNS value to 8 bits the way the samples were.
int PngKeyTo8Bits(int value, int depth) {
  switch (depth) {
    case 1:
      return (value & 1) * 255;
    case 2:
      return (value & 3) * 85;
    case 4:
      return (value & 15) * 17;
    case 16:
      return value >> 8;
    default:
      return value & 0xFF;
  }
}

// A new A8R8G8B8 block of the grey or grey-and-alpha rows, or of keyed rows.
// Wide rows hold the 16-bit samples (big-endian) of keyed grey or B, G, R
// data: their high bytes are kept and the key is matched on whole samples.
[[gnu::noinline]] uint8_t* PngToArgb(const uint8_t* rows, int64_t rowBytes, int64_t width, int64_t height,
                                     int colorType, const png_color_16& key, bool keyed, bool wide) {
  // The block is packed at 4 bytes per pixel; rowBytes describes the source rows, which are laid
  // out differently.
  uint8_t* block = AllocCodecBuffer(width * 4 * height);
  if (block == nullptr) return nullptr;
  const int step = wide ? 2 : 1;
  // A sample is one byte, or two bytes read big-endian when wide.
  const auto sample = [wide](const uint8_t* at) { return wide ? at[0] << 8 | at[1] : at[0]; };
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* source = rows + rowBytes * y;
    uint8_t* row = block + width * 4 * y;
    for (int64_t x = 0; x < width; ++x) {
      uint8_t* pixel = row + 4 * x;
      // png_set_bgr makes RGB rows B, G, R, so the first sample is compared with the key's blue; a
      // pixel is transparent only when all three samples match.
      if (colorType == PNG_COLOR_TYPE_RGB) {
        const uint8_t* at = source + 3 * step * x;
        pixel[0] = at[0];
        pixel[1] = at[step];
        pixel[2] = at[2 * step];
        pixel[3] = keyed && sample(at) == key.blue && sample(at + step) == key.green &&
                           sample(at + 2 * step) == key.red
                       ? 0
                       : 255;
      } else if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        // Grey-and-alpha is never wide, since keyedWide excludes it, so its samples were already
        // stripped to 8 bits.
        pixel[0] = pixel[1] = pixel[2] = source[2 * x];
        pixel[3] = source[2 * x + 1];
      } else {
        // Keyed grey: the only byte, or the high byte of a wide sample, goes to B, G and R.
        const uint8_t* at = source + step * x;
        pixel[0] = pixel[1] = pixel[2] = at[0];
        pixel[3] = keyed && sample(at) == key.gray ? 0 : 255;
      }
    }
  }
  return block;
}

int DecodePngWithLibpng(ImageStream* stream, BASEIMAGE* image, int headerOnly, uint8_t** pixels,
                        png_bytepp* rowTable) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (png == nullptr) return -1;
  png_infop info = png_create_info_struct(png);
  // The setjmp is tested only once info exists; every later libpng error lands here and destroys
  // both structs, and the caller frees whatever is already in *pixels and *rowTable.
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return -1;
  }
  // The size limit counts from the current position, which the loader has reset to the stream's
  // start.
  PngSource source{stream, image_read::StreamSize(stream) - stream->ops.Tell(stream->data)};
  png_set_read_fn(png, &source, PngRead);
  // 0 because the loader rewound before the signature, so libpng reads and checks all eight bytes
  // itself.
  png_set_sig_bytes(png, 0);
  png_read_info(png, info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int colorType = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
  // A transparent colour of 16-bit data is matched on whole samples, so
  // those rows keep their 16 bits until the key is applied.
  png_color_16p transparent = nullptr;
  png_bytep alphas = nullptr;
  int alphaCount = 0;
  const bool keyed = png_get_tRNS(png, info, &alphas, &alphaCount, &transparent) != 0;
  // Only 16-bit grey or RGB with a tRNS colour keeps 16 bits; all else is stripped to 8, so keys
  // and samples are compared on one scale.
  const bool keyedWide = keyed && transparent != nullptr && depth == 16 &&
                         (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_RGB);
  if (!keyedWide) png_set_strip_16(png);
  // Packing gives low-depth samples one byte each, packswap reverses the order of pixels within a
  // packed byte, bgr swaps the colour order, and interlace handling makes png_read_image run every
  // pass.
  png_set_packing(png);
  png_set_packswap(png);
  png_set_bgr(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  png_set_interlace_handling(png);
  // Applies the transforms to info, so png_get_rowbytes gives the transformed row size: 100 pixels
  // of 16-bit keyed RGB give 600 bytes.
  png_read_update_info(png, info);
  const int64_t rowBytes = static_cast<int64_t>(png_get_rowbytes(png, info));
  // One row must fit in int32, the whole block in 2 GiB, and an ARGB pitch of width x 4 in int32
  // in case the image is converted.
  if (rowBytes > INT32_MAX || rowBytes * height > kCodecBufferLimit || int64_t{width} * 4 > INT32_MAX) {
    png_destroy_read_struct(&png, &info, nullptr);
    return -1;
  }

  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->pitch = static_cast<int32_t>(rowBytes);
  if (headerOnly == 0) {
    *pixels = AllocCodecBuffer(rowBytes * height);
    *rowTable = static_cast<png_bytepp>(TrackedAlloc(sizeof(png_bytep) * (height > 0 ? height : 1), __FILE__, __LINE__));
    if (*pixels == nullptr || *rowTable == nullptr) {
      png_destroy_read_struct(&png, &info, nullptr);
      return -1;
    }
    // Rows are packed at rowBytes each, and png_read_image fills them through this table.
    for (png_uint_32 y = 0; y < height; ++y) (*rowTable)[y] = *pixels + rowBytes * y;
    png_read_image(png, *rowTable);
    png_read_end(png, nullptr);
  }

  ColorFormat& format = image->format;
  png_color_16 key{};
  // An 8-bit copy of the key, used when rows were stripped; the wide path passes the raw 16-bit
  // tRNS values instead.
  if (keyed && transparent != nullptr) {
    key.gray = static_cast<png_uint_16>(PngKeyTo8Bits(transparent->gray, depth));
    key.red = static_cast<png_uint_16>(PngKeyTo8Bits(transparent->red, depth));
    key.green = static_cast<png_uint_16>(PngKeyTo8Bits(transparent->green, depth));
    key.blue = static_cast<png_uint_16>(PngKeyTo8Bits(transparent->blue, depth));
  }
  bool toArgb = false;
  switch (colorType) {
    case PNG_COLOR_TYPE_PALETTE: {
      MakeColorFormatPAL8Header(&format);
      png_colorp palette = nullptr;
      int entries = 0;
      png_get_PLTE(png, info, &palette, &entries);
      // Capped at 256 entries; maxPaletteIndex is one below the count, so -1 when there are none.
      if (entries > 256) entries = 256;
      format.maxPaletteIndex = entries - 1;
      for (int i = 0; i < entries; ++i) {
        format.palette[i] = PaletteEntry{palette[i].blue, palette[i].green, palette[i].red, 0};
      }
      if (keyed) {
        // Entries past the end of the tRNS list are opaque.
        for (int i = 0; i < entries; ++i) format.palette[i].alpha = i < alphaCount ? alphas[i] : 255;
        format.alphaWidth = 8;
        format.alphaPosition = 24;
        format.alphaMask = 0xFF000000;
      }
      break;
    }
    case PNG_COLOR_TYPE_GRAY:
      if (keyed) {
        toArgb = true;
      } else {
        MakeColorFormatGray8(&format);
      }
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      toArgb = true;
      break;
    // After png_set_bgr the bytes are B, G, R, A, so the colour format is widened to 4 bytes with
    // alpha in the top byte of each 32-bit pixel.
    case PNG_COLOR_TYPE_RGB_ALPHA:
      MakeColorFormatRGB8(&format);
      format.bytesPerPixel = 4;
      format.colorBits = 32;
      format.alphaWidth = 8;
      format.alphaPosition = 24;
      format.alphaMask = 0xFF000000;
      UpdateColorFormatUnusedMask(&format);
      break;
    default:
      if (keyed) {
        toArgb = true;
      } else {
        MakeColorFormatRGB8(&format);
      }
      break;
  }
  // Keyed grey, keyed RGB and all grey-and-alpha images become A8R8G8B8; a header-only load has no
  // pixels, so only its format and pitch change.
  if (toArgb) {
    MakeColorFormatARGB8(&format);
    image->pitch = static_cast<int32_t>(int64_t{width} * 4);
    if (*pixels != nullptr) {
      uint8_t* block = PngToArgb(*pixels, rowBytes, width, height, colorType, keyedWide ? *transparent : key,
                                 keyed, keyedWide);
      if (block == nullptr) {
        png_destroy_read_struct(&png, &info, nullptr);
        return -1;
      }
      // The stripped rows are no longer needed once the block holds every pixel.
      image_read::FreeBytes(*pixels);
      *pixels = block;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return 0;
}

// Writes 8-bit RGB or RGBA rows built through GetBaseImagePixel; rows and rowTable go back to the
// caller, which frees them on every path.
int EncodePng(platform::ReplacingWriter* file, BASEIMAGE* image, int compressionLevel, uint8_t** rows,
              png_bytepp* rowTable) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (png == nullptr) return -1;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return -1;
  }
  png_set_write_fn(png, file, PngWrite, PngFlush);
  // All filter types are allowed, so libpng picks one per row.
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  png_set_compression_level(png, compressionLevel);
  // Any alpha bits in the source format select RGBA; otherwise the alpha value is fetched but not
  // written.
  const bool alpha = image->format.alphaWidth != 0;
  const int64_t width = image->width;
  const int64_t height = image->height;
  const int channels = alpha ? 4 : 3;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  *rows = AllocCodecBuffer(width * channels * height);
  *rowTable = static_cast<png_bytepp>(TrackedAlloc(sizeof(png_bytep) * static_cast<size_t>(height), __FILE__, __LINE__));
  if (*rows == nullptr || *rowTable == nullptr) {
    png_destroy_write_struct(&png, &info);
    return -1;
  }
  for (int64_t y = 0; y < height; ++y) {
    uint8_t* row = *rows + width * channels * y;
    (*rowTable)[y] = row;
    for (int64_t x = 0; x < width; ++x) {
      int components[4] = {0, 0, 0, 0};
      GetBaseImagePixel(image, static_cast<int>(x), static_cast<int>(y), &components[0], &components[1],
                        &components[2], &components[3]);
      // Components go out as R, G, B and, with alpha, A; with three channels the fourth is
      // skipped.
      for (int c = 0; c < channels; ++c) row[channels * x + c] = static_cast<uint8_t>(components[c]);
    }
  }
  png_write_image(png, *rowTable);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return 0;
}

// ---- TIFF ----

struct TiffClient {
  ImageStream* stream;
  // Absolute end of the stream; reads stop there, and TiffSize reports it.
  int64_t end;
};

// Reads at most up to end and returns the count actually read, 0 at or past the end.
tmsize_t TiffRead(thandle_t handle, void* buffer, tmsize_t size) {
  auto* client = static_cast<TiffClient*>(handle);
  const int64_t left = client->end - client->stream->ops.Tell(client->stream->data);
  const int64_t wanted = size < left ? size : left;
  if (wanted <= 0) return 0;
  return static_cast<tmsize_t>(image_read::ReadUpTo(client->stream, buffer, static_cast<size_t>(wanted)));
}

// The file is opened with mode r; this hook reports every byte as written without writing any.
tmsize_t TiffWrite(thandle_t, void*, tmsize_t size) { return size; }

// Maps the C seek origins to the stream's own and returns the position reached.
toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
  auto* client = static_cast<TiffClient*>(handle);
  const int origin = whence == SEEK_CUR ? StreamSeekCurrent : whence == SEEK_END ? StreamSeekEnd : StreamSeekSet;
  client->stream->ops.Seek(client->stream->data, static_cast<int64_t>(offset), origin);
  return static_cast<toff_t>(client->stream->ops.Tell(client->stream->data));
}

int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<toff_t>(static_cast<TiffClient*>(handle)->end); }
// A file held in memory is handed to libtiff whole, as it hands a mapped
// file: it reads straight from it, and its RGBA reader refuses uncompressed
// tiles of three samples when it has to read them through the hooks.
int TiffMap(thandle_t handle, void** base, toff_t* size) {
  const ImageStream* stream = static_cast<TiffClient*>(handle)->stream;
  // Only memory streams, known by their read hook, are mapped; any other stream returns 0 and is
  // read through TiffRead.
  if (stream->ops.Read != MemoryOpsRead) return 0;
  const auto* memory = static_cast<const MemoryStream*>(stream->data);
  if (memory->image == nullptr) return 0;
  *base = const_cast<void*>(memory->image);
  *size = memory->imageSize;
  return 1;
}
void TiffUnmap(thandle_t, void*, toff_t) {}
// Returning 1 marks each error and warning as handled, so libtiff prints nothing.
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The whole image through libtiff's RGBA reader, which reads strips and
// tiles alike and turns the picture upright by its orientation, straight
// into the pixels. False when libtiff cannot read it.
bool ReadTiffImage(TIFF* tiff, uint32_t width, uint32_t height, uint32_t* pixels) {
  char message[1024];
  TIFFRGBAImage reader;
  // TIFFRGBAImageOK refuses layouts the RGBA reader cannot handle; the reason written to message
  // is dropped.
  if (TIFFRGBAImageOK(tiff, message) == 0 || TIFFRGBAImageBegin(&reader, tiff, 0, message) == 0) return false;
  reader.req_orientation = ORIENTATION_TOPLEFT;
  // A fourth sample of unknown meaning is read as libtiff reads it; only one
  // the file calls premultiplied is brought back to straight alpha.
  uint16_t extraCount = 0;
  uint16_t* extraKinds = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
  const bool premultiplied = reader.alpha == EXTRASAMPLE_ASSOCALPHA && extraCount > 0 && extraKinds != nullptr &&
                             extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
  // The common layouts are written as the library's pixels while they are
  // decoded; the others are turned into them afterwards.
  const bool written = InstallTiffPixelWriters(&reader, premultiplied);
  // Unassociated alpha is kept straight: the reader would premultiply the
  // colours through this table, so it is made to give them back unchanged.
  if (!written && reader.alpha == EXTRASAMPLE_UNASSALPHA && reader.UaToAa != nullptr) {
    // UaToAa is indexed alpha x 256 + colour; with this identity table colour 100 under alpha 50
    // stays 100.
    for (int alpha = 0; alpha < 256; ++alpha) {
      for (int colour = 0; colour < 256; ++colour) reader.UaToAa[alpha * 256 + colour] = static_cast<uint8_t>(colour);
    }
  }
  // The reader's size must match the one the buffer was sized for; on any mismatch nothing is
  // read.
  const int read = reader.width == width && reader.height == height ? TIFFRGBAImageGet(&reader, pixels, width, height) : 0;
  // The reader is ended on every path once Begin has succeeded.
  TIFFRGBAImageEnd(&reader);
  if (read == 0) return false;
  // Only layouts the installed writers did not handle are converted, over all width x height
  // pixels.
  if (!written) TiffRgbaToLibraryPixels(pixels, size_t{width} * height, premultiplied);
  return true;
}

}  // namespace

int LoadJpegImage(ImageStream* stream, BASEIMAGE* image, int headerOnly) {
  uint8_t first = 0;
  // A JPEG starts with 0xFF; one byte is peeked and the stream is put back to 0 before the check,
  // so a refused stream is left at its start.
  if (!image_read::ReadExact(stream, &first, 1)) return -1;
  stream->ops.Seek(stream->data, 0, StreamSeekSet);
  if (first != 0xFF) return -1;
  uint8_t* pixels = nullptr;
  // A partly filled block is freed here, since the decoder hands it out through pixels before it
  // can fail.
  if (DecodeJpeg(stream, image, headerOnly, &pixels) != 0) {
    image_read::FreeBytes(pixels);
    return image_read::ClearOnFailure(-1, image);
  }
  // A header-only load leaves pixels null.
  image->pixels = pixels;
  return 0;
}

int LoadPngImageWithLibpng(ImageStream* stream, BASEIMAGE* image, int headerOnly) {
  uint8_t signature[8];
  // The eight-byte PNG signature, peeked and rewound as in the JPEG check.
  if (!image_read::ReadExact(stream, signature, sizeof(signature))) return -1;
  stream->ops.Seek(stream->data, 0, StreamSeekSet);
  if (png_sig_cmp(signature, 0, sizeof(signature)) != 0) return -1;
  uint8_t* pixels = nullptr;
  png_bytepp rowTable = nullptr;
  const int result = DecodePngWithLibpng(stream, image, headerOnly, &pixels, &rowTable);
  // The row table is freed on every path; only the pixel block outlives success.
  image_read::FreeBytes(rowTable);
  if (result != 0) {
    image_read::FreeBytes(pixels);
    return image_read::ClearOnFailure(-1, image);
  }
  image->pixels = pixels;
  return 0;
}

int LoadTiffImage(ImageStream* stream, BASEIMAGE* image, int headerOnly) {
  // Where the TIFF header starts; the byte-order bytes are read from here, and the stream is put
  // back here before libtiff opens it.
  const int64_t position = stream->ops.Tell(stream->data);
  TiffClient client{stream, image_read::StreamSize(stream)};
  char order[2];
  // A TIFF begins with II or MM for its byte order; anything else is declined before libtiff is
  // opened.
  if (!image_read::ReadExact(stream, order, 2) || order[0] != order[1] || (order[0] != 'I' && order[0] != 'M')) {
    return -1;
  }
  stream->ops.Seek(stream->data, position, StreamSeekSet);
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return -1;
  TIFFOpenOptionsSetErrorHandlerExtR(options, TiffQuiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
  // libtiff refuses any single allocation over 2 GiB, the same limit as the pixel block.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kCodecBufferLimit));
  // client lives in this frame as long as the TIFF handle does; the handle is closed before each
  // return that follows.
  TIFF* tiff = TIFFClientOpenExt("Read", "r", &client, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                 TiffMap, TiffUnmap, options);
  TIFFOpenOptionsFree(options);
  if (tiff == nullptr) return -1;
  uint32_t height = 0;
  uint32_t width = 0;
  // Missing tags leave the sizes at 0, and a height of 0 loads as success without pixels.
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  const int64_t pitch = int64_t{width} * 4;
  // Each row is width x 4 bytes. Example: 20000 x 30000 gives 80000-byte rows and 2.4e9 bytes,
  // over 2 GiB, so it is refused.
  if (pitch > INT32_MAX || height > INT32_MAX || pitch * height > kCodecBufferLimit) {
    TIFFClose(tiff);
    return image_read::ClearOnFailure(-1, image);
  }
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->pitch = static_cast<int32_t>(pitch);
  MakeColorFormatARGB8(&image->format);
  if (headerOnly != 0 || height == 0) {
    TIFFClose(tiff);
    return 0;
  }
  // OwnedBytes frees the block on each failure path; Release hands it to image on success.
  OwnedBytes pixels(AllocCodecBuffer(pitch * height));
  const bool read = pixels && ReadTiffImage(tiff, width, height, reinterpret_cast<uint32_t*>(pixels.get()));
  TIFFClose(tiff);
  if (!read) return image_read::ClearOnFailure(-1, image);
  image->pixels = pixels.Release();
  return 0;
}

// The last argument is ignored. rows is freed whatever the outcome.
int WriteJpegFile(const char16_t* widePath, const char* path, BASEIMAGE* image, int quality, int) {
  const std::u16string target = SaverPath(widePath, path);
  if (target.empty() || !SavableImage(image)) return -1;
  platform::ReplacingWriter file(platform::Utf16ToUtf8(target));
  if (!file.IsOpen()) return -1;
  uint8_t* rows = nullptr;
  const int result = EncodeJpeg(&file, image, quality, &rows);
  image_read::FreeBytes(rows);
  // Commit runs only after EncodeJpeg returned 0, and a failed commit also gives -1.
  return result == 0 && file.Commit() ? 0 : -1;
}

int WritePngFile(const char16_t* widePath, const char* path, BASEIMAGE* image, int compressionLevel) {
  const std::u16string target = SaverPath(widePath, path);
  if (target.empty() || !SavableImage(image)) return -1;
  platform::ReplacingWriter file(platform::Utf16ToUtf8(target));
  if (!file.IsOpen()) return -1;
  uint8_t* rows = nullptr;
  png_bytepp rowTable = nullptr;
  const int result = EncodePng(&file, image, compressionLevel, &rows, &rowTable);
  // Both buffers are freed on every path, after EncodePng has destroyed its PNG structures.
  image_read::FreeBytes(rowTable);
  image_read::FreeBytes(rows);
  return result == 0 && file.Commit() ? 0 : -1;
}
