// One picture pass of 100 alpha pictures (128 x 128, zoom 150) through
// DrawPicture and the library's software renderer on a 640 x 480 32-bit
// screen, against pixman compositing the same images (premultiplied) onto an
// X8R8G8B8 image of the same size with the same scale transform (OVER,
// nearest). Prints pictures per millisecond for both and our time over
// pixman's.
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
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/PictureDraw.h"
#include "game/presentation/PictureSlot.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSide = 128;
constexpr int kPictures = 100;
constexpr int kZoom = 150;
// Each picture covers 128 * 150 / 100 = 192 pixels a side on screen, which the pixman peer uses as
// its composite size.
constexpr int kZoomedSide = kSide * kZoom / 100;

// Picture i's top-left corner: ten rows of ten, overlapping.
int PlaceX(int i) { return (i % 10) * 48; }
// Ten across at 48-pixel steps and ten down at 30-pixel steps. Picture 37, for example, sits at (7
// * 48, 3 * 30) = (336, 90). The farthest, picture 99, reaches 432 + 192 = 624 across and 270 +
// 192 = 462 down, so every zoomed picture stays inside 640 x 480.
int PlaceY(int i) { return (i / 10) * 30; }

// Returns -1 when the base image cannot be made; otherwise it returns the handle from
// CreateGraphFromBaseImages, which the caller treats as failed at zero or below.
int MakeGraph(const std::vector<uint32_t>& pixels) {
  BASEIMAGE image{};
  if (MakeBaseImageARGB8(kSide, kSide, &image) != 0) return -1;
  for (int y = 0; y < kSide; ++y) {
    // Rows are copied one at a time because the image's pitch may differ from the 128 * 4 bytes of
    // a packed source row.
    std::memcpy(static_cast<uint8_t*>(image.pixels) + static_cast<ptrdiff_t>(y) * image.pitch,
                &pixels[static_cast<size_t>(y) * kSide], kSide * 4u);
  }
  const int graph = CreateGraphFromBaseImages(&image, nullptr, 0, 0);
  ReleaseBaseImage(&image);
  return graph;
}

// All 100 slots share the one graph. Start and target values are equal, so every pass draws the
// same positions, zoom and opacity.
std::vector<PictureSlot> MakePictures(int graph) {
  std::vector<PictureSlot> slots(kPictures);
  for (int i = 0; i < kPictures; ++i) {
    PictureSlot& slot = slots[static_cast<size_t>(i)];
    slot.number = i;
    slot.unloaded = 0;
    slot.divisionGraphs = {graph};
    slot.divisionWidth = slot.previousDivisionWidth = kSide;
    slot.divisionHeight = slot.previousDivisionHeight = kSide;
    slot.targetX = slot.startX = PlaceX(i);
    slot.targetY = slot.startY = PlaceY(i);
    slot.targetZoomX = slot.startZoomX = kZoom;
    slot.targetZoomY = slot.startZoomY = kZoom;
    slot.targetOpacity = slot.startOpacity = 255;
  }
  return slots;
}

void BM_DrawPicture(benchmark::State& state) {
  const int graph = MakeGraph(MakeAlphaContent(kSide, kSide));
  if (graph <= 0) {
    state.SkipWithError("the picture graph was not made");
    return;
  }
  std::vector<PictureSlot> slots = MakePictures(graph);
  // The screen is cleared only once, so measured passes draw over the previous pass's output.
  FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
  // An unmeasured pass. Its result on the last slot decides whether drawing happened before any
  // timing starts.
  for (PictureSlot& slot : slots) DrawPicture(slot, true);
  if (slots.back().lastBlendParameter != 255) {
    state.SkipWithError("the pictures were not drawn");
    return;
  }
  for (auto _ : state) {
    for (PictureSlot& slot : slots) DrawPicture(slot, true);
    benchmark::ClobberMemory();
  }
  DeleteGraphHandle(graph);
  state.SetItemsProcessed(int64_t(state.iterations()) * kPictures);
}

void BM_PixmanScaledOver(benchmark::State& state) {
  std::vector<uint32_t> premultiplied = Premultiplied(MakeAlphaContent(kSide, kSide));
  pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide,
                                                    premultiplied.data(), kSide * 4);
  // Destination pixels map back into the source by 100 / 150.
  pixman_transform_t transform;
  // Pixman's transform maps destination pixels back to source pixels, so the factor is 100 / 150,
  // not 1.5.
  pixman_transform_init_scale(&transform, pixman_double_to_fixed(100.0 / kZoom),
                              pixman_double_to_fixed(100.0 / kZoom));
  pixman_image_set_transform(source, &transform);
  pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
  // Opaque black, matching the cleared screen. The top byte is ignored by the x8r8g8b8 format.
  std::vector<uint32_t> screen(static_cast<size_t>(kWidth) * kHeight, 0xFF000000u);
  pixman_image_t* dest =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, screen.data(), kWidth * 4);
  for (auto _ : state) {
    for (int i = 0; i < kPictures; ++i) {
      pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, dest, 0, 0, 0, 0, PlaceX(i),
                               PlaceY(i), kZoomedSide, kZoomedSide);
    }
    benchmark::ClobberMemory();
  }
  pixman_image_unref(dest);
  pixman_image_unref(source);
  state.SetItemsProcessed(int64_t(state.iterations()) * kPictures);
}

BENCHMARK(BM_DrawPicture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanScaledOver)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The software front end, the full-screen clip, the graphics port and the soft mode flag are all
  // set before any benchmark runs DrawPicture.
  if (!StartSoftwareFrontEnd()) return 1;
  SetDrawClipRect(0, 0, kWidth, kHeight);
  InstallGraphicsPort(&LibraryGraphicsPort());
  SoftModeFlag = 1;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double oursUs = reporter.TimeOf("BM_DrawPicture");
  const double peerUs = reporter.TimeOf("BM_PixmanScaledOver");
  // A skipped or filtered-out benchmark would leave a time of zero. The guard keeps it out of the
  // division. A pass of 500 microseconds gives 100 * 1000 / 500 = 200 pictures per millisecond.
  if (oursUs > 0 && peerUs > 0) {
    std::printf("DrawPicture %.1f pictures/ms, pixman %.1f pictures/ms\n",
                kPictures * 1000.0 / oursUs, kPictures * 1000.0 / peerUs);
  }
  reporter.PrintRatio("our time / pixman's", "BM_DrawPicture", "BM_PixmanScaledOver");
  benchmark::Shutdown();
  // Graphics are shut down only after the benchmark library is done.
  Graphics_ShutDown();
  return 0;
}
