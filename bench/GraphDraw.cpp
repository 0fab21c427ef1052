// One frame of tile drawing through DrawGraphAt on a 640 x 480 32-bit software
// screen: 3600 tiles of 16 x 16 and 900 of 32 x 32, each grid covering the
// screen, against pixman_image_composite32 of the same tiles onto an
// X8R8G8B8 image of the same size (SRC for the opaque tiles, OVER of the
// premultiplied ones for the tiles with alpha). Prints ns per call and our
// time over pixman's.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Graphics/DrawState.h"
#include "Graphics/GraphDraw.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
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
constexpr int kSmall = 16;
constexpr int kLarge = 32;
constexpr int kSmallCalls = 3600;  // 40 x 30 x 3 layers
constexpr int kLargeCalls = 900;   // 20 x 15 x 3 layers
// The total of tile draws in one Frame, 3600 + 900 = 4500; every benchmark reports it as items per
// iteration, and PrintPerCall divides a frame's time by it.
constexpr int kCalls = kSmallCalls + kLargeCalls;

// One square tile as tightly packed rows of side × side pixels, used both to fill a graph and as
// pixman's source bits.
struct Tile {
  std::vector<uint32_t> pixels;  // 0xAARRGGBB
  int side;
};

// Builds a tile from MakeAlphaContent and adds seed × 0x010203 to each whole pixel, so seeds 1 and
// 2 give the two tiles different colours. Only the low 24 bits of the sum are kept, so a carry out
// of red never reaches alpha. Alpha is then the content's own byte for alpha tiles, or forced to
// 0xFF for opaque ones.
Tile MakeTile(int side, bool alpha, unsigned seed) {
  Tile tile{MakeAlphaContent(side, side), side};
  for (uint32_t& pixel : tile.pixels) {
    pixel = ((pixel + seed * 0x010203u) & 0x00FFFFFFu) | (alpha ? pixel & 0xFF000000u : 0xFF000000u);
  }
  return tile;
}

// The tiles in a grid over the screen, three passes, for the given call.
template <typename Draw>
void Frame(Draw draw) {
  // Index 0 is the 16-pixel tile: 30 rows of 40 columns, drawn three times over.
  for (int layer = 0; layer < 3; ++layer) {
    for (int y = 0; y < kHeight; y += kSmall) {
      for (int x = 0; x < kWidth; x += kSmall) draw(0, x, y);
    }
  }
  // Index 1 is the 32-pixel tile, drawn after all small layers. Both sides run this same template,
  // so they make the same calls in the same order.
  for (int layer = 0; layer < 3; ++layer) {
    for (int y = 0; y < kHeight; y += kLarge) {
      for (int x = 0; x < kWidth; x += kLarge) draw(1, x, y);
    }
  }
}

// Makes an ARGB8 base image for alpha tiles and an XRGB8 one otherwise. A nonzero result from the
// maker becomes -1, which Ours rejects as a handle of 0 or below.
int MakeGraph(const Tile& tile, bool alpha) {
  BASEIMAGE image{};
  if ((alpha ? MakeBaseImageARGB8(tile.side, tile.side, &image)
             : MakeBaseImageXRGB8(tile.side, tile.side, &image)) != 0) {
    return -1;
  }
  // Copies one row at a time because the image's pitch need not equal side × 4, while tile rows
  // are packed with no gap.
  for (int y = 0; y < tile.side; ++y) {
    std::memcpy(static_cast<uint8_t*>(image.pixels) + static_cast<ptrdiff_t>(y) * image.pitch,
                &tile.pixels[static_cast<size_t>(y) * tile.side], tile.side * 4u);
  }
  // The base image is released right after the graph is made, and only the handle is returned.
  const int graph = CreateGraphFromBaseImages(&image, nullptr, 0, 0);
  ReleaseBaseImage(&image);
  return graph;
}

void Ours(benchmark::State& state, bool alpha) {
  const int graphs[2] = {MakeGraph(MakeTile(kSmall, alpha, 1), alpha),
                         MakeGraph(MakeTile(kLarge, alpha, 2), alpha)};
  if (graphs[0] <= 0 || graphs[1] <= 0) {
    state.SkipWithError("the tile graphs were not made");
    return;
  }
  // Passes 1 to DrawGraphAt for the alpha tiles and 0 for the opaque ones.
  const int trans = alpha ? 1 : 0;
  // The tiles must land on the screen.
  FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
  // An untimed frame onto the cleared screen. It proves the draws reach the main screen before any
  // time is counted.
  Frame([&](int which, int x, int y) { DrawGraphAt(x, y, graphs[which], trans); });
  // The tile at (0, 0) covers these two pixels. If both are still zero after the frame, the run is
  // reported as an error instead of timing draws that land nowhere.
  if ((GraphicsSystem.mainScreen.pixels[0] | GraphicsSystem.mainScreen.pixels[1]) == 0) {
    state.SkipWithError("the tiles were not drawn");
    return;
  }
  for (auto _ : state) {
    Frame([&](int which, int x, int y) { DrawGraphAt(x, y, graphs[which], trans); });
    benchmark::ClobberMemory();
  }
  DeleteGraphHandle(graphs[0]);
  DeleteGraphHandle(graphs[1]);
  // With 4500 items per iteration, the items rate counts single draws, not frames.
  state.SetItemsProcessed(int64_t(state.iterations()) * kCalls);
}

void Pixman(benchmark::State& state, bool alpha) {
  Tile tiles[2] = {MakeTile(kSmall, alpha, 1), MakeTile(kLarge, alpha, 2)};
  pixman_image_t* sources[2] = {};
  std::vector<uint32_t> premultiplied[2];
  for (int index = 0; index < 2; ++index) {
    // For OVER, pixman takes a8r8g8b8 pixels as premultiplied, so alpha tiles get a premultiplied
    // copy. Opaque tiles are used unchanged under x8r8g8b8.
    premultiplied[index] = alpha ? Premultiplied(tiles[index].pixels) : tiles[index].pixels;
    // pixman draws from the vector's buffer, so each element of premultiplied must outlive its
    // source image, which is released only after the loop.
    sources[index] = pixman_image_create_bits(alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8,
                                              tiles[index].side, tiles[index].side,
                                              premultiplied[index].data(), tiles[index].side * 4);
  }
  // Every pixel starts with the same opaque colour, and x8r8g8b8 ignores the top byte.
  std::vector<uint32_t> screen(static_cast<size_t>(kWidth) * kHeight, 0xFF336699u);
  pixman_image_t* dest =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, screen.data(), kWidth * 4);
  const pixman_op_t op = alpha ? PIXMAN_OP_OVER : PIXMAN_OP_SRC;
  for (auto _ : state) {
    Frame([&](int which, int x, int y) {
      const int side = tiles[which].side;
      // Copies the whole tile from its origin, with no mask, to (x, y) on the screen image.
      pixman_image_composite32(op, sources[which], nullptr, dest, 0, 0, 0, 0, x, y, side, side);
    });
    benchmark::ClobberMemory();
  }
  pixman_image_unref(dest);
  for (pixman_image_t* source : sources) pixman_image_unref(source);
  state.SetItemsProcessed(int64_t(state.iterations()) * kCalls);
}

void BM_Ours_Opaque(benchmark::State& state) { Ours(state, false); }
void BM_Pixman_Opaque(benchmark::State& state) { Pixman(state, false); }
void BM_Ours_Alpha(benchmark::State& state) { Ours(state, true); }
void BM_Pixman_Alpha(benchmark::State& state) { Pixman(state, true); }

BENCHMARK(BM_Ours_Opaque)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman_Opaque)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_Alpha)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman_Alpha)->Unit(benchmark::kMicrosecond);

// Turns the two per-frame times in microseconds into nanoseconds per call. At 450 µs per frame,
// 450 × 1000 / 4500 gives 100 ns.
void PrintPerCall(const RatioReporter& reporter, const char* label, const std::string& ours,
                  const std::string& peer) {
  const double oursUs = reporter.TimeOf(ours);
  const double peerUs = reporter.TimeOf(peer);
  // Prints nothing unless both times are positive.
  if (oursUs <= 0 || peerUs <= 0) return;
  std::printf("%s: DrawGraphAt %.0f ns per call, pixman_image_composite32 %.0f ns per call\n",
              label, oursUs * 1000.0 / kCalls, peerUs * 1000.0 / kCalls);
  reporter.PrintRatio(std::string(label) + ", our time / pixman's", ours, peer);
}

}  // namespace

int main(int argc, char** argv) {
  // The software front end must be up before any graph, screen or draw setting is used; if it
  // fails, the program exits with 1.
  if (!StartSoftwareFrontEnd()) return 1;
  // The whole screen as the draw area, blending off.
  SetDrawClipRect(0, 0, kWidth, kHeight);
  SetBlendMode(0, 255);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintPerCall(reporter, "opaque tiles (SRC)", "BM_Ours_Opaque", "BM_Pixman_Opaque");
  PrintPerCall(reporter, "alpha tiles (OVER)", "BM_Ours_Alpha", "BM_Pixman_Alpha");
  benchmark::Shutdown();
  // Graphics are shut down only after the benchmark library is finished.
  Graphics_ShutDown();
  return 0;
}
