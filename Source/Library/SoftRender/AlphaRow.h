// Rows of an A8R8G8B8 source drawn onto a 32-bit destination with any
// bright and without blend image, in blend mode 0 or in blend mode 1 at a
// parameter of 1 to 254: the software renderer's alpha sprites, tiles and
// text; and rows of a 32-bit source faded by a blend image in mode 0, the
// screen transitions. Several pixels run at once in 16-bit lanes; every pixel
// comes out as BlendPixel32 makes it, bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace softrender {

// How the pixels of a row are classed (see PixelClass).
enum class AlphaRowClasses : uint8_t {
  ByAlpha,  // by their alpha, as with the transparent flag: 0 skipped, 255 opaque
  Blended,  // every pixel blended by its alpha
  Given,    // by a byte per pixel: kAlphaRowSkip, kAlphaRowOpaque or kAlphaRowBlended
};

constexpr uint8_t kAlphaRowSkip = 0;
constexpr uint8_t kAlphaRowOpaque = 1;
constexpr uint8_t kAlphaRowBlended = 2;

// The instruction sets a row may use: the widest the processor has (AVX2 or
// SSE2), SSE2 alone, or none (the rule, a pixel at a time).
enum class AlphaRowSteps : uint8_t { Widest, Sse2, None };

// The widest run-length line the run path decodes into pixel classes; a wider
// source takes the pixel-at-a-time loop.
constexpr int kAlphaRowMaxClassedWidth = 4096;

// Draws width pixels of source over dest. Mode is 0 or 1 (param 1 to 254);
// bright is the draw bright (blue in the lowest byte), white or not; classes
// are read only for AlphaRowClasses::Given. The result is the same with any
// steps.
template <int Mode, AlphaRowClasses Classes>
void DrawAlphaRow32(const uint8_t* source, uint8_t* dest, ptrdiff_t width, int param, uint32_t bright,
                    const uint8_t* classes, AlphaRowSteps steps = AlphaRowSteps::Widest);

// Bytes a class buffer needs past the row's width.
constexpr int kAlphaRowClassRoom = 64;

// Fills classes[0, width) from one line of run-length data and returns the
// data after the line's end byte; the kAlphaRowClassRoom bytes after the row
// may be written too. A run is cut at width; pixels the runs do not reach are
// skipped.
const uint8_t* ClassifyAlphaRuns(const uint8_t* runs, int width, uint8_t* classes);

// Draws width pixels of a 32-bit source over dest in mode 0 with a white
// bright, each faded by its factor in fades (0 to 255, as the fade table
// gives them); with Keyed a source pixel equal to key is not drawn. The
// result is the same with any steps.
template <bool Keyed>
void DrawFadeRow32(const uint8_t* source, uint8_t* dest, ptrdiff_t width, const uint8_t* fades, uint32_t key,
                   AlphaRowSteps steps = AlphaRowSteps::Widest);

extern template void DrawFadeRow32<false>(const uint8_t*, uint8_t*, ptrdiff_t, const uint8_t*, uint32_t,
                                          AlphaRowSteps);
extern template void DrawFadeRow32<true>(const uint8_t*, uint8_t*, ptrdiff_t, const uint8_t*, uint32_t,
                                         AlphaRowSteps);

extern template void DrawAlphaRow32<0, AlphaRowClasses::ByAlpha>(const uint8_t*, uint8_t*, ptrdiff_t, int,
                                                                 uint32_t, const uint8_t*, AlphaRowSteps);
extern template void DrawAlphaRow32<0, AlphaRowClasses::Blended>(const uint8_t*, uint8_t*, ptrdiff_t, int,
                                                                 uint32_t, const uint8_t*, AlphaRowSteps);
extern template void DrawAlphaRow32<0, AlphaRowClasses::Given>(const uint8_t*, uint8_t*, ptrdiff_t, int,
                                                                 uint32_t, const uint8_t*, AlphaRowSteps);
extern template void DrawAlphaRow32<1, AlphaRowClasses::ByAlpha>(const uint8_t*, uint8_t*, ptrdiff_t, int,
                                                                 uint32_t, const uint8_t*, AlphaRowSteps);
extern template void DrawAlphaRow32<1, AlphaRowClasses::Blended>(const uint8_t*, uint8_t*, ptrdiff_t, int,
                                                                 uint32_t, const uint8_t*, AlphaRowSteps);
extern template void DrawAlphaRow32<1, AlphaRowClasses::Given>(const uint8_t*, uint8_t*, ptrdiff_t, int,
                                                                 uint32_t, const uint8_t*, AlphaRowSteps);

}  // namespace softrender
