// A 1024 x 1024 ARGB picture uploaded into a Direct3D 11 stand-in texture of
// R8G8B8A8, with one level and with the whole chain of halved levels,
// against pixman converting the same picture into a8b8g8r8 and, for the
// chain, halving it level by level with a bilinear 0.5 scale. Prints both
// times and our time over pixman's.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <vector>

#include "Direct3D11/D3D11Adapter.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11Texture.h"
#include "Graphics/Graphs.h"
#include "Image/ColorFormat.h"
#include "bench/AlphaContent.h"
#include "bench/PixmanLevels.h"
#include "bench/RatioReporter.h"
#include "platform/d3d/DeviceProfile.h"

namespace {

using namespace platform;

constexpr int kSize = 1024;
constexpr int kLevels = 11;

// The backend on a stand-in device, and one texture tile of the picture's
// size with the given level count.
class Upload {
 public:
  explicit Upload(int levels) {
    profile_.name = "bench";
    AdapterProfile adapter;
    adapter.description = u"Bench adapter";
    adapter.outputs.push_back(OutputProfile{u"\\\\.\\DISPLAY1", RECT{0, 0, 64, 64}, true, 60, nullptr});
    profile_.adapters.push_back(adapter);
    profile_.formats = StandardFormatCaps();
    SetDeviceProfile(&profile_);
    if (D3D11Interfaces.device == nullptr) {
      D3D11_LoadLibrary();
      DXGI_LoadLibrary(0);
      DXGIFactory_Create(0);
      Graphics_D3D11_EnumerateAdapters();
      D3D11_CreateDevice();
    }
    D3D11Formats.kinds[3] = DXGI_FORMAT_R8G8B8A8_UNORM;
    image_.formatIndex = 3;
    image_.desc.hardware = 1;
    image_.mipCount = levels;
    image_.textureCount = 1;
    tile_.texture = &storage_;
    tile_.usedWidth = tile_.textureWidth = kSize;
    tile_.usedHeight = tile_.textureHeight = kSize;
    image_.tiles = &tile_;
    Graphics_D3D11_CreateImageTextures(&image_, 0);
    pixels_ = MakeAlphaContent(kSize, kSize);
    MakeColorFormatARGB8(&picture_.format);
    picture_.width = kSize;
    picture_.height = kSize;
    picture_.pitch = kSize * 4;
    picture_.pixels = pixels_.data();
  }
  ~Upload() { Graphics_D3D11_ReleaseImageTextures(&image_); }

  int Run() {
    const RECT whole{0, 0, kSize, kSize};
    return Graphics_D3D11_TransferImageToTexture(&whole, 0, 0, &picture_, nullptr, &tile_, 0, 0);
  }

 private:
  DeviceProfile profile_;
  SharedImageRecord image_{};
  TextureTile tile_{};
  BackendTextureRecord storage_{};
  std::vector<uint32_t> pixels_;
  BASEIMAGE picture_{};
};

void BM_Ours_Upload(benchmark::State& state) {
  Upload upload(1);
  for (auto _ : state) benchmark::DoNotOptimize(upload.Run());
}

void BM_Ours_UploadMips(benchmark::State& state) {
  Upload upload(kLevels);
  for (auto _ : state) benchmark::DoNotOptimize(upload.Run());
}

// pixman: the conversion, and the halvings when asked.
void PixmanUpload(benchmark::State& state, bool mips) {
  PixmanUploadLevels(state, PIXMAN_a8b8g8r8, kSize, mips ? kLevels : 1);
}

void BM_Pixman_Upload(benchmark::State& state) { PixmanUpload(state, false); }
void BM_Pixman_UploadMips(benchmark::State& state) { PixmanUpload(state, true); }

BENCHMARK(BM_Ours_Upload)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman_Upload)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_UploadMips)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman_UploadMips)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("1024 x 1024 ARGB upload, our time / pixman's", "BM_Ours_Upload",
                      "BM_Pixman_Upload");
  reporter.PrintRatio("1024 x 1024 ARGB upload with levels, our time / pixman's",
                      "BM_Ours_UploadMips", "BM_Pixman_UploadMips");
  benchmark::Shutdown();
  return 0;
}
