// The Direct3D 11 flip on the stand-in device: a 640 x 480 sub back buffer
// copied bilinearly into a 1280 x 960 swap-chain buffer and presented,
// against pixman's bilinear scale of the same 640 x 480 picture to
// 1280 x 960. Prints both times and our time over pixman's.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <vector>

#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11Present.h"
#include "Direct3D11/D3D11StartUp.h"
#include "Graphics/GraphicsScreen.h"
#include "Window/WindowSettings.h"
#include "bench/AlphaContent.h"
#include "bench/RatioReporter.h"
#include "platform/d3d/DeviceProfile.h"
#include "tests/support/RecordingWindow.h"

namespace {

using namespace platform;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// More than the frames the device keeps.
constexpr int kWarmUpFlips = 10;

// The backend started on a stand-in device for a 640 x 480 screen shown at
// twice its size in a 1280 x 960 window.
class Flip {
 public:
  Flip() : window_(WS_POPUP, 0, 0, 2 * kWidth, 2 * kHeight) {
    profile_.name = "bench";
    AdapterProfile adapter;
    adapter.description = u"Bench adapter";
    adapter.outputs.push_back(
        OutputProfile{u"\\\\.\\DISPLAY1", RECT{0, 0, 1920, 1080}, true, 60, nullptr});
    profile_.adapters.push_back(adapter);
    profile_.formats = StandardFormatCaps();
    SetDeviceProfile(&profile_);
    WindowSettings.mainWindow = window_.get();
    WindowSettings.windowed = 1;
    WindowSettings.clientRect = {0, 0, 2 * kWidth, 2 * kHeight};
    WindowSettings.scaleX = WindowSettings.scaleY = 2.0;
    GraphicsScreen.width = kWidth;
    GraphicsScreen.height = kHeight;
    GraphicsScreen.colorDepth = 32;
    GraphicsScreen.vsyncWaitOff = 1;
    ready_ = Graphics_D3D11_StartUp() == 0 && Graphics_D3D11_FinishStartUp() == 0;
    // The device keeps the last frames for its observers: the first flips
    // fill fresh pages for them, later ones reuse the bytes of the frames let
    // go. Those first flips are made here, so that a flip is timed as a
    // running game makes it.
    for (int i = 0; i < kWarmUpFlips && ready_; ++i) ready_ = Graphics_D3D11_FlipScreen() == 0;
  }
  ~Flip() {
    Graphics_D3D11_ShutDown();
    WindowSettings = WindowSettingsState{};
    SetDeviceProfile(nullptr);
  }

  bool ready() const { return ready_; }
  int Run() { return Graphics_D3D11_FlipScreen(); }

 private:
  RecordingWindow window_;
  DeviceProfile profile_;
  bool ready_ = false;
};

void BM_Ours_Flip(benchmark::State& state) {
  Flip flip;
  if (!flip.ready()) {
    state.SkipWithError("the backend did not start");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(flip.Run());
}

void BM_Pixman_Flip(benchmark::State& state) {
  std::vector<uint32_t> picture = MakeAlphaContent(kWidth, kHeight);
  std::vector<uint32_t> scaled(4u * kWidth * kHeight);
  pixman_image_t* source =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, picture.data(), kWidth * 4);
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_x8r8g8b8, 2 * kWidth, 2 * kHeight,
                                                  scaled.data(), 2 * kWidth * 4);
  pixman_transform_t half;
  pixman_transform_init_scale(&half, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
  pixman_image_set_transform(source, &half);
  pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, dest, 0, 0, 0, 0, 0, 0, 2 * kWidth,
                             2 * kHeight);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(dest);
  pixman_image_unref(source);
}

BENCHMARK(BM_Ours_Flip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman_Flip)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("640 x 480 flip into 1280 x 960, our time / pixman's", "BM_Ours_Flip",
                      "BM_Pixman_Flip");
  benchmark::Shutdown();
  return 0;
}
