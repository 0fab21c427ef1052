// A 1024 x 1024 ARGB picture uploaded with its whole chain of halved levels
// into a default-pool Direct3D 9 stand-in texture (through a pooled
// system-memory texture and one UpdateTexture), against pixman converting
// the same picture and halving it level by level with a bilinear 0.5 scale.
// Prints both times and our time over pixman's.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9SysMemPool.h"
#include "Direct3D9/D3D9Texture.h"
#include "Graphics/Graphs.h"
#include "Image/ColorFormat.h"
#include "bench/AlphaContent.h"
#include "bench/PixmanLevels.h"
#include "bench/RatioReporter.h"
#include "platform/d3d/DeviceProfile.h"
#include "platform/d3d9/D3D9.h"

namespace {

using namespace platform;

constexpr int kSize = 1024;
// Halving 1024 ten times reaches 1, so the full chain has 11 levels: 1024, 512, ..., 2, 1.
constexpr int kLevels = 11;

// The device on the stand-in and one default-pool tile with every level.
class Upload {
 public:
  Upload() {
    profile_.name = "bench";
    profile_.modules = {"d3d9.dll"};
    AdapterProfile adapter;
    adapter.description = u"Bench adapter";
    adapter.outputs.push_back(OutputProfile{u"\\\\.\\DISPLAY1", RECT{0, 0, 64, 64}, true, 60, nullptr});
    profile_.adapters.push_back(adapter);
    profile_.d3d9 = StandardD3D9Profile(true);
    SetDeviceProfile(&profile_);
    IDirect3D9Ex* direct3d = nullptr;
    Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3d);
    D3DPRESENT_PARAMETERS parameters{};
    // The device only has to exist for the texture calls, so a 16 x 16 back buffer is enough.
    parameters.BackBufferWidth = parameters.BackBufferHeight = 16;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.Windowed = TRUE;
    parameters.hDeviceWindow = reinterpret_cast<HWND>(1);  // never shown
    IDirect3DDevice9Ex* device = nullptr;
    // If either creation fails, the device stays null. Then no texture is made, and the null
    // checks below skip the work that needs it.
    if (direct3d != nullptr)
      direct3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                               &parameters, nullptr, &device);
    // IDirect3D9Ex derives from IDirect3D9, so one pointer fills both fields. The same holds for
    // the device fields.
    D3D9Interfaces.direct3d = direct3d;
    D3D9Interfaces.direct3d9Ex = direct3d;
    D3D9Interfaces.device = device;
    D3D9Interfaces.device9Ex = device;
    IDirect3DTexture9* texture = nullptr;
    if (device != nullptr)
      D3D9Dev_CreateTexture(kSize, kSize, kLevels, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                            nullptr);
    objects_.texture = texture;
    // The surface reference taken here is held in objects_ and released in the destructor, before
    // the texture.
    if (texture != nullptr) texture->GetSurfaceLevel(0, &objects_.surfaces[0]);
    // The tile's backend record gets a byte copy of the texture and surface pointers. objects_
    // remains the owner that the destructor releases. The copy must come after GetSurfaceLevel so
    // that it includes surface 0.
    std::memcpy(storage_.storage, &objects_, sizeof objects_);
    image_.desc.hardware = 1;
    image_.mipCount = kLevels;
    image_.textureCount = 1;
    tile_.texture = &storage_;
    tile_.usedWidth = tile_.textureWidth = kSize;
    tile_.usedHeight = tile_.textureHeight = kSize;
    image_.tiles = &tile_;
    // The GraphRecord is built in place in record_ and points at image_, which points at tile_,
    // which points at storage_. All of these are members of Upload, so an Upload must stay where
    // it was built; a copy would point into the old object.
    graph_ = new (record_) GraphRecord{};
    graph_->image = &image_;
    pixels_ = MakeAlphaContent(kSize, kSize);
    MakeColorFormatARGB8(&picture_.format);
    picture_.width = kSize;
    picture_.height = kSize;
    picture_.pitch = kSize * 4;
    picture_.pixels = pixels_.data();
  }
  ~Upload() {
    // The system-memory pools are released before the default-pool surface and texture, and the
    // surface before its texture.
    Graphics_D3D9_ReleaseSysMemPools();
    if (objects_.surfaces[0] != nullptr) objects_.surfaces[0]->Release();
    if (objects_.texture != nullptr) objects_.texture->Release();
  }

  int Run() {
    const RECT whole{0, 0, kSize, kSize};
    // Each call transfers the whole 1024 x 1024 picture again, so every timed iteration repeats
    // the full upload, levels included.
    return Graphics_D3D9_TransferImageToGraph(&whole, 0, 0, graph_, &picture_, nullptr, 0, 0, 1, 0);
  }

 private:
  DeviceProfile profile_;
  D3D9ImageTextures objects_{};
  SharedImageRecord image_{};
  TextureTile tile_{};
  BackendTextureRecord storage_{};
  alignas(GraphRecord) unsigned char record_[kGraphRecordBytes]{};
  GraphRecord* graph_ = nullptr;
  std::vector<uint32_t> pixels_;
  BASEIMAGE picture_{};
};

void BM_Ours_UploadMips(benchmark::State& state) {
  Upload upload;
  for (auto _ : state) benchmark::DoNotOptimize(upload.Run());
}

// pixman: the conversion into the texture's layout, then the halvings.
void BM_Pixman_UploadMips(benchmark::State& state) {
  // The format is a8r8g8b8, the same byte layout as the D3DFMT_A8R8G8B8 texture. pixman's cost is
  // then the copy and the 10 halvings.
  PixmanUploadLevels(state, PIXMAN_a8r8g8b8, kSize, kLevels);
}

BENCHMARK(BM_Ours_UploadMips)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman_UploadMips)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratio uses the times the reporter collected, so it is printed only after both benchmarks
  // have run.
  reporter.PrintRatio("1024 x 1024 ARGB upload with levels into a default-pool texture, our time / pixman's",
                      "BM_Ours_UploadMips", "BM_Pixman_UploadMips");
  benchmark::Shutdown();
  return 0;
}
