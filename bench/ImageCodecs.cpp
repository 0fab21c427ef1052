// The image codecs on 2048 x 2048 pictures held in memory, each against its
// library used bare on the same bytes: the own PNG decoder and the libpng
// loader against png_read_image (RGBA8, RGB16 and palette files), the JPEG
// loader against libjpeg-turbo, the TIFF loader against TIFFReadRGBAImage,
// and the platform decoder's GIF path against DGifSlurp with a palette
// expansion. Prints both times and our time over the peer's.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FileAccess.h"
#include "Image/BaseImage.h"
#include "Image/ImageCodecs.h"
#include "Image/PlatformImageDecoder.h"
#include "bench/RatioReporter.h"
#include "tests/fixtures/CodecImageWriters.h"

namespace {

using codec_fixtures::Bytes;

constexpr uint32_t kSide = 2048;

// Smooth gradients with a little noise, like a drawn picture.
uint16_t Sample(uint32_t x, uint32_t y, int channel, uint32_t* state) {
  *state = *state * 1103515245u + 12345u;
  // A linear congruential step updates the caller's state on each call. The gradient gets a
  // different slope per channel, times 16, plus noise from state bits 16 to 21 (0 to 63). At x =
  // 1, y = 0 and channel 0, that is 48 plus the noise. The uint16_t cast wraps large gradients
  // around.
  return static_cast<uint16_t>((x * (3 + channel) + y * (5 - channel)) * 16 + ((*state >> 16) & 0x3F));
}

Bytes PngFile(int colorType, int depth) {
  codec_fixtures::PngSpec spec;
  spec.width = kSide;
  spec.height = kSide;
  spec.colorType = colorType;
  spec.depth = depth;
  spec.filter = -1;
  const int channels = codec_fixtures::PngChannels(colorType);
  spec.samples.reserve(size_t{kSide} * kSide * channels);
  uint32_t state = 1;
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      for (int c = 0; c < channels; ++c) {
        const uint16_t value = Sample(x, y, c, &state);
        // 16-bit files keep the whole sample. 8-bit ones take bits 4 to 11, so (value >> 4) &
        // 0xFF.
        spec.samples.push_back(depth == 16 ? value : static_cast<uint16_t>(value >> 4 & 0xFF));
      }
    }
  }
  // Palette files get 256 entries, one for each possible 8-bit sample.
  if (colorType == 3) {
    for (uint32_t i = 0; i < 256; ++i) spec.palette.push_back(i * 0x010203u);
  }
  return codec_fixtures::WritePng(spec);
}

// Interleaved 8-bit samples for the TIFF, JPEG and GIF files. They use seed 7, so their noise
// differs from the PNG files'.
Bytes RgbSamples(int channels) {
  Bytes samples;
  samples.reserve(size_t{kSide} * kSide * channels);
  uint32_t state = 7;
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      for (int c = 0; c < channels; ++c) samples.push_back(static_cast<uint8_t>(Sample(x, y, c, &state) >> 4));
    }
  }
  return samples;
}

Bytes TiffFile() {
  codec_fixtures::TiffSpec spec;
  spec.width = kSide;
  spec.height = kSide;
  // 2048 rows at 16 per strip make 128 strips.
  spec.rowsPerStrip = 16;
  spec.samples = RgbSamples(4);
  return codec_fixtures::WriteTiff(spec);
}

// A single 2048 × 2048 frame whose indices come from a one-channel sample stream, with a 256-entry
// palette and index 0 marked transparent.
Bytes GifFile() {
  codec_fixtures::GifFrameSpec frame;
  frame.width = kSide;
  frame.height = kSide;
  frame.transparentIndex = 0;
  frame.indices = RgbSamples(1);
  std::vector<uint32_t> palette;
  for (uint32_t i = 0; i < 256; ++i) palette.push_back(i * 0x030201u);
  return codec_fixtures::WriteGif(kSide, kSide, palette, {frame});
}

// kFileKinds counts the kinds and sizes File's array, so any new kind must come before it.
enum FileKind { kPngRgba8, kPngRgb16, kPngPalette, kJpeg, kTiff, kGif, kFileKinds };

// Built once, on the first call, by encoding all six pictures. The initialiser order must match
// the enum. main calls this for every kind before the benchmarks, so encoding never falls inside a
// timed loop.
const Bytes& File(int kind) {
  static const Bytes files[kFileKinds] = {
      PngFile(6, 8), PngFile(2, 16), PngFile(3, 8), codec_fixtures::WriteJpeg(kSide, kSide, 3, RgbSamples(3), 90),
      TiffFile(),    GifFile(),
  };
  return files[kind];
}

// ---- Ours ----

void Loader(benchmark::State& state, ImageLoader loader, int kind) {
  const Bytes& file = File(kind);
  for (auto _ : state) {
    MemoryStream* memory = NewMemoryStream(file.data(), file.size());
    ImageStream stream{*GetMemoryOps(), memory};
    BASEIMAGE image{};
    const int result = loader(&stream, &image, 0);
    MemoryOpsClose(memory);
    if (result != 0) {
      state.SkipWithError("the loader refused the file");
      break;
    }
    benchmark::DoNotOptimize(image.pixels);
    ReleaseBaseImage(&image);
  }
}

// ---- The bare libraries ----

struct PngMemory {
  const Bytes* file;
  size_t at;
};

// png_error does not return: it jumps back to BarePng's setjmp. The check is written as size − at
// < length, which cannot underflow because at never passes size.
void PngMemoryRead(png_structp png, png_bytep data, png_size_t length) {
  auto* memory = static_cast<PngMemory*>(png_get_io_ptr(png));
  if (memory->file->size() - memory->at < length) png_error(png, "Read Error");
  std::memcpy(data, memory->file->data() + memory->at, length);
  memory->at += length;
}

void BarePng(benchmark::State& state, int kind) {
  const Bytes& file = File(kind);
  for (auto _ : state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Any libpng error lands here with a nonzero value; the structs are destroyed and the
    // benchmark stops.
    if (setjmp(png_jmpbuf(png)) != 0) {
      png_destroy_read_struct(&png, &info, nullptr);
      state.SkipWithError("libpng refused the file");
      break;
    }
    PngMemory memory{&file, 0};
    png_set_read_fn(png, &memory, PngMemoryRead);
    png_read_info(png, info);
    // Cuts 16-bit samples to 8 bits and orders colour bytes blue first. png_read_update_info must
    // follow these calls so that png_get_rowbytes reports the changed row width.
    png_set_strip_16(png);
    png_set_bgr(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // One buffer for the whole picture, with a row pointer into it for each of the 2048 rows.
    std::vector<uint8_t> pixels(rowBytes * kSide);
    std::vector<png_bytep> rows(kSide);
    for (uint32_t y = 0; y < kSide; ++y) rows[y] = pixels.data() + rowBytes * y;
    png_read_image(png, rows.data());
    // Reads any chunks after the image data, so the whole file is parsed, as a loader would do.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
}

void BareJpeg(benchmark::State& state) {
  const Bytes& file = File(kJpeg);
  for (auto _ : state) {
    int components = 0;
    const Bytes pixels = codec_fixtures::DecodeJpegBare(file, &components);
    benchmark::DoNotOptimize(pixels.data());
  }
}

struct TiffMemory {
  const Bytes* file;
  uint64_t at;
};

// Copies no more than is left, and at the end returns a short count or 0, which libtiff takes as
// the end of the data.
tmsize_t TiffMemoryRead(thandle_t handle, void* buffer, tmsize_t size) {
  auto* memory = static_cast<TiffMemory*>(handle);
  const uint64_t left = memory->at < memory->file->size() ? memory->file->size() - memory->at : 0;
  const uint64_t taken = static_cast<uint64_t>(size) < left ? static_cast<uint64_t>(size) : left;
  std::memcpy(buffer, memory->file->data() + memory->at, taken);
  memory->at += taken;
  return static_cast<tmsize_t>(taken);
}
tmsize_t TiffNoWrite(thandle_t, void*, tmsize_t) { return 0; }
// SEEK_SET uses the offset as it is; the other two add the cursor or the file size. It returns the
// new position.
toff_t TiffMemorySeek(thandle_t handle, toff_t offset, int whence) {
  auto* memory = static_cast<TiffMemory*>(handle);
  if (whence == SEEK_CUR) offset += memory->at;
  if (whence == SEEK_END) offset += memory->file->size();
  memory->at = offset;
  return offset;
}
int TiffNoClose(thandle_t) { return 0; }
toff_t TiffMemorySize(thandle_t handle) { return static_cast<TiffMemory*>(handle)->file->size(); }
// Returning 0 tells libtiff the file is not mapped, so every byte comes through TiffMemoryRead.
int TiffNoMap(thandle_t, void**, toff_t*) { return 0; }
void TiffNoUnmap(thandle_t, void*, toff_t) {}

void BareTiff(benchmark::State& state) {
  const Bytes& file = File(kTiff);
  for (auto _ : state) {
    TiffMemory memory{&file, 0};
    TIFF* tiff = TIFFClientOpen("bench", "r", &memory, TiffMemoryRead, TiffNoWrite, TiffMemorySeek, TiffNoClose,
                                TiffMemorySize, TiffNoMap, TiffNoUnmap);
    std::vector<uint32_t> pixels(size_t{kSide} * kSide);
    // TIFFReadRGBAImage returns 0 on failure. A failed open is folded into the same 0, so both
    // report one error. The final 0 asks it not to stop at the first error.
    const int read = tiff != nullptr ? TIFFReadRGBAImage(tiff, kSide, kSide, pixels.data(), 0) : 0;
    if (tiff != nullptr) TIFFClose(tiff);
    if (read == 0) {
      state.SkipWithError("libtiff refused the file");
      break;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
}

struct GifMemory {
  const Bytes* file;
  size_t at;
};

int GifMemoryRead(GifFileType* gif, GifByteType* buffer, int count) {
  auto* memory = static_cast<GifMemory*>(gif->UserData);
  const size_t left = memory->file->size() - memory->at;
  const size_t taken = static_cast<size_t>(count) < left ? static_cast<size_t>(count) : left;
  std::memcpy(buffer, memory->file->data() + memory->at, taken);
  memory->at += taken;
  return static_cast<int>(taken);
}

void BareGif(benchmark::State& state) {
  const Bytes& file = File(kGif);
  for (auto _ : state) {
    GifMemory memory{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&memory, GifMemoryRead, &error);
    // DGifSlurp reads every frame into SavedImages. Either failure, or a file with no frame,
    // closes the handle and stops the benchmark.
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
      if (gif != nullptr) DGifCloseFile(gif, &error);
      state.SkipWithError("giflib refused the file");
      break;
    }
    const SavedImage& frame = gif->SavedImages[0];
    // The frame's own colour map comes first, and the file-wide one is used otherwise.
    const ColorMapObject* map = frame.ImageDesc.ColorMap != nullptr ? frame.ImageDesc.ColorMap : gif->SColorMap;
    GraphicsControlBlock control{};
    // With -1 set first, no index counts as transparent when frame 0 has no graphics control
    // block.
    control.TransparentColor = -1;
    DGifSavedExtensionToGCB(gif, 0, &control);
    const size_t count = size_t{static_cast<uint32_t>(frame.ImageDesc.Width)} * static_cast<uint32_t>(frame.ImageDesc.Height);
    std::vector<uint8_t> pixels(count * 4);
    // Expands each index to four bytes in blue, green, red, alpha order. In this file, index 0
    // gets alpha 0 and every other index gets 255.
    for (size_t i = 0; i < count; ++i) {
      const int index = frame.RasterBits[i];
      const GifColorType& colour = map->Colors[index];
      pixels[4 * i] = colour.Blue;
      pixels[4 * i + 1] = colour.Green;
      pixels[4 * i + 2] = colour.Red;
      pixels[4 * i + 3] = index == control.TransparentColor ? 0 : 255;
    }
    DGifCloseFile(gif, &error);
    benchmark::DoNotOptimize(pixels.data());
  }
}

// Each capture is named "Loader/" plus its tag, or the function name plus "/" and its tag. main
// builds these same strings to pair each loader with its bare peer.
BENCHMARK_CAPTURE(Loader, OwnPng_rgba8, DecodePngImage, kPngRgba8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Loader, LibpngLoader_rgba8, LoadPngImageWithLibpng, kPngRgba8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BarePng, rgba8, kPngRgba8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Loader, OwnPng_rgb16, DecodePngImage, kPngRgb16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Loader, LibpngLoader_rgb16, LoadPngImageWithLibpng, kPngRgb16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BarePng, rgb16, kPngRgb16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Loader, OwnPng_palette, DecodePngImage, kPngPalette)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Loader, LibpngLoader_palette, LoadPngImageWithLibpng, kPngPalette)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BarePng, palette, kPngPalette)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Loader, Jpeg, LoadJpegImage, kJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BareJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Loader, Tiff, LoadTiffImage, kTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BareTiff)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Loader, WicGif, LoadImageWithWic, kGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BareGif)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The platform decoder's factory must exist before LoadImageWithWic runs, and it is released
  // after the last benchmark.
  CreateWicFactory();
  for (int kind = 0; kind < kFileKinds; ++kind) File(kind);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // For each PNG kind, both of our loaders are measured against the same bare png_read_image run.
  for (const char* png : {"rgba8", "rgb16", "palette"}) {
    const std::string bare = std::string("BarePng/") + png;
    reporter.PrintRatio(std::string("own PNG decoder, ") + png + ", our time / png_read_image's",
                        std::string("Loader/OwnPng_") + png, bare);
    reporter.PrintRatio(std::string("libpng loader, ") + png + ", our time / png_read_image's",
                        std::string("Loader/LibpngLoader_") + png, bare);
  }
  reporter.PrintRatio("JPEG loader, our time / bare libjpeg-turbo's", "Loader/Jpeg", "BareJpeg");
  reporter.PrintRatio("TIFF loader, our time / TIFFReadRGBAImage's", "Loader/Tiff", "BareTiff");
  reporter.PrintRatio("platform decoder's GIF, our time / DGifSlurp and expansion's", "Loader/WicGif", "BareGif");
  ReleaseWicFactory();
  benchmark::Shutdown();
  return 0;
}
