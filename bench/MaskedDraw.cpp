// A full-screen DrawGraphAt of a graph with alpha through the mask layer on a
// 640 x 480 32-bit software screen, against pixman_image_composite32 of the
// same image: OVER of the premultiplied pixels through an a8 mask that is the
// layer's inverse (255 where the layer lets the draw through). Prints both
// times and our time over pixman's.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Graphics/DrawState.h"
#include "Graphics/GraphDraw.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/MaskLayer.h"
#include "Image/BaseImage.h"
#include "Window/WindowMode.h"
#include "Windows/ApiTable.h"
#include "Windows/System.h"
#include "bench/AlphaContent.h"
#include "bench/RatioReporter.h"
#include "bench/SoftwareFrontEnd.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Protected in 8 x 8 squares of a checkerboard.
uint8_t LayerByte(int x, int y) { return ((x / 8 + y / 8) & 1) != 0 ? 0xFF : 0; }

void Ours(benchmark::State& state) {
  const std::vector<uint32_t> pixels = MakeAlphaContent(kWidth, kHeight);
  BASEIMAGE image{};
  if (MakeBaseImageARGB8(kWidth, kHeight, &image) != 0) {
    state.SkipWithError("no image");
    return;
  }
  // Copied row by row because the base image's pitch need not equal kWidth * 4.
  for (int y = 0; y < kHeight; ++y) {
    std::memcpy(static_cast<uint8_t*>(image.pixels) + static_cast<ptrdiff_t>(y) * image.pitch,
                &pixels[static_cast<size_t>(y) * kWidth], kWidth * 4u);
  }
  const int graph = CreateGraphFromBaseImages(&image, nullptr, 0, 0);
  // The base image is released right after the graph is made from it.
  ReleaseBaseImage(&image);
  // The layer buffer is written directly below, so a missing buffer counts as a failure too.
  if (graph <= 0 || CreateMaskLayer() != 0 || MaskLayer.buffer == nullptr) {
    state.SkipWithError("the graph or the mask layer was not made");
    return;
  }
  for (int y = 0; y < kHeight; ++y) {
    // Rows of the layer are addressed through MaskLayer.pitch, one byte per pixel.
    for (int x = 0; x < kWidth; ++x) MaskLayer.buffer[y * MaskLayer.pitch + x] = LayerByte(x, y);
  }
  for (auto _ : state) {
    // The same graph is drawn at the origin each iteration over the whole 640 x 480 screen.
    DrawGraphAt(0, 0, graph, 1);
    benchmark::ClobberMemory();
  }
  DeleteMaskLayer();
  DeleteGraphHandle(graph);
  // Items are pixels, 307,200 per draw.
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

void Pixman(benchmark::State& state) {
  // OVER in pixman takes premultiplied colour, so the same content is premultiplied first.
  std::vector<uint32_t> premultiplied = Premultiplied(MakeAlphaContent(kWidth, kHeight));
  std::vector<uint8_t> open(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // The mask is the layer's inverse: 0 where the layer holds 0xFF, and 255 where it holds 0.
      open[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(0xFF - LayerByte(x, y));
    }
  }
  // The destination is filled once; later iterations composite onto the previous result.
  std::vector<uint32_t> screen(static_cast<size_t>(kWidth) * kHeight, 0xFF336699u);
  pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight,
                                                    premultiplied.data(), kWidth * 4);
  pixman_image_t* mask =
      pixman_image_create_bits(PIXMAN_a8, kWidth, kHeight, reinterpret_cast<uint32_t*>(open.data()),
                               kWidth);
  pixman_image_t* dest =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, screen.data(), kWidth * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, source, mask, dest, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(dest);
  pixman_image_unref(mask);
  pixman_image_unref(source);
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

void BM_Ours_MaskedAlphaDraw(benchmark::State& state) { Ours(state); }
void BM_Pixman_MaskedOver(benchmark::State& state) { Pixman(state); }

BENCHMARK(BM_Ours_MaskedAlphaDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman_MaskedOver)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!StartSoftwareFrontEnd()) return 1;
  // The clip covers the whole screen, and the blend mode is set once before any benchmark runs.
  SetDrawClipRect(0, 0, kWidth, kHeight);
  SetBlendMode(0, 255);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.TimeOf("BM_Ours_MaskedAlphaDraw");
  const double peer = reporter.TimeOf("BM_Pixman_MaskedOver");
  if (ours > 0 && peer > 0) {
    std::printf("masked full-screen alpha draw: DrawGraphAt %.0f us, pixman_image_composite32 %.0f us\n",
                ours, peer);
  }
  reporter.PrintRatio("masked alpha draw, our time / pixman's", "BM_Ours_MaskedAlphaDraw",
                      "BM_Pixman_MaskedOver");
  benchmark::Shutdown();
  Graphics_ShutDown();
  return 0;
}
