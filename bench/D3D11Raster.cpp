// The Direct3D 11 stand-in's rasteriser against pixman at 640 x 480: a
// full-screen textured quad of an opaque picture, and 500 alpha-blended
// 32 x 32 sprites, each drawn through the base package's vertex kind 1 and
// textured pixel shader with point sampling; pixman composites the same
// pictures OVER with nearest sampling. Prints both times and our time over
// pixman's.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/AlphaContent.h"
#include "bench/RatioReporter.h"
#include "platform/d3d/DeviceProfile.h"
#include "platform/d3d/ShaderBlob.h"
#include "platform/d3d/ShaderCatalogue.h"
#include "platform/d3d11/D3D11.h"
#include "platform/d3d11/D3D11StandIn.h"
#include "platform/dxgi/Dxgi.h"

namespace {

using namespace platform;

// The target, the viewport and the pixman screen all use this size, so both sides of the
// full-screen case touch the same 640 x 480 = 307,200 pixels.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Our side puts all kSprites quads into one vertex buffer and draws them with one Draw call;
// pixman's side makes one composite call per sprite.
constexpr int kSprites = 500;
constexpr int kSprite = 32;

// The layout must match the input layout built in Stage: four position floats at byte 0, the four
// colour bytes at byte 16 and the two texture coordinates at byte 20, for a 28-byte stride. Moving
// or resizing a field means changing those offsets too.
struct Vertex {
  float x, y, z, rhw;
  uint8_t color[4];
  float u, v;
};

// Sprite positions, the same for both sides.
std::vector<std::pair<int, int>> SpritePlaces() {
  // A fixed seed makes every call return the same list, which is how both sides end up drawing at
  // the same places.
  std::mt19937 random(500);
  std::vector<std::pair<int, int>> places;
  for (int i = 0; i < kSprites; ++i)
    places.push_back({static_cast<int>(random() % (kWidth - kSprite)), static_cast<int>(random() % (kHeight - kSprite))});
  return places;
}

// Setting every alpha byte to 255 turns pixman's OVER into a plain copy, which matches our
// full-screen draw with blending off. The vector is taken by value, so the caller's pixels stay as
// they were.
std::vector<uint32_t> Opaque(std::vector<uint32_t> pixels) {
  for (uint32_t& pixel : pixels) pixel |= 0xFF000000u;
  return pixels;
}

// A device with a 640 x 480 B8G8R8A8 target and the 2D pipeline bound.
class Stage {
 public:
  // Each created object goes into a member that starts out null. If a step fails, its member stays
  // null, and the destructor releases only the members that are set.
  Stage() {
    profile_.name = "bench";
    AdapterProfile adapter;
    adapter.description = u"Bench adapter";
    adapter.outputs.push_back(OutputProfile{u"\\\\.\\DISPLAY1", RECT{0, 0, kWidth, kHeight}, true, 60, nullptr});
    profile_.adapters.push_back(adapter);
    profile_.formats = StandardFormatCaps();
    SetDeviceProfile(&profile_);
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                      &device_, nullptr, &context_);
    ShaderBlob vertexBlob, pixelBlob;
    PackageEntryBlob(BlobPackage::D3D11Base, 1, &vertexBlob);
    PackageEntryBlob(BlobPackage::D3D11Base, 22, &pixelBlob);
    // The package entries are blobs and are encoded to bytecode before the device sees them. The
    // vertex bytecode is kept alive here because the input layout below is checked against it too.
    const std::vector<uint8_t> vertexCode = EncodeShaderBlob(vertexBlob);
    const std::vector<uint8_t> pixelCode = EncodeShaderBlob(pixelBlob);
    device_->CreateVertexShader(vertexCode.data(), vertexCode.size(), nullptr, &vertexShader_);
    device_->CreatePixelShader(pixelCode.data(), pixelCode.size(), nullptr, &pixelShader_);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    device_->CreateInputLayout(elements, 3, vertexCode.data(), vertexCode.size(), &layout_);
    D3D11_TEXTURE2D_DESC desc{kWidth, kHeight, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0},
                              D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
    device_->CreateTexture2D(&desc, nullptr, &target_);
    device_->CreateRenderTargetView(target_, nullptr, &targetView_);
    // The first two rows are (2/640, 0, 0, -1) and (0, -2/480, 0, 1). Taken against (x, y, z, 1),
    // they send pixel x 0 to -1 and 640 to 1, and pixel y 0 to 1 and 480 to -1. The other 48
    // floats stay zero.
    float transform[64] = {2.0f / kWidth, 0, 0, -1, 0, -2.0f / kHeight, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
    float base[20] = {1, 1, 1, 1, 0, -1.0f / 255.0f};
    const int greater = 5;
    // memcpy stores the bit pattern of the integer 5 in float slot 8. An assignment would convert
    // it and store the float 5.0 instead.
    std::memcpy(&base[8], &greater, 4);
    vertexConstants_ = Buffer(D3D11_BIND_CONSTANT_BUFFER, transform, sizeof(transform));
    pixelConstants_ = Buffer(D3D11_BIND_CONSTANT_BUFFER, base, sizeof(base));
    D3D11_SAMPLER_DESC point{D3D11_FILTER_MIN_MAG_MIP_POINT, 3, 3, 3, 0, 1, 1, {0, 0, 0, 0}, 0, 0};
    device_->CreateSamplerState(&point, &sampler_);
    D3D11_BLEND_DESC blend{};
    // With blending on, the colour is the source times its alpha plus the target times one minus
    // the source alpha. Alpha is the source plus the target times one minus the source alpha. This
    // expects straight, not premultiplied, source colour.
    blend.RenderTarget[0] = {TRUE, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD,
                             D3D11_BLEND_ONE, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD, 15};
    device_->CreateBlendState(&blend, &alphaBlend_);
  }
  ~Stage() {
    // ClearState first unbinds everything from the context, so none of the objects released below
    // is still bound in the pipeline.
    context_->ClearState();
    // Objects are released in reverse order of creation, and the device goes last. Members that
    // were never created, or never prepared because Prepare did not run, are still null and are
    // skipped.
    for (IUnknown* object : std::initializer_list<IUnknown*>{
             alphaBlend_, sampler_, pixelConstants_, vertexConstants_, targetView_, target_, layout_,
             pixelShader_, vertexShader_, vertices_, view_, texture_, context_, device_}) {
      if (object != nullptr) object->Release();
    }
    SetDeviceProfile(nullptr);
  }

  // Binds a picture (A8R8G8B8 words, as B8G8R8A8 bytes) and the quads to draw.
  void Prepare(const std::vector<uint32_t>& picture, int width, int height,
               const std::vector<Vertex>& quads, bool blend) {
    // The picture's own size is used, which is 640 x 480 for the full-screen case and 32 x 32 for
    // a sprite. Only the target has the screen's size.
    D3D11_TEXTURE2D_DESC desc{static_cast<UINT>(width), static_cast<UINT>(height), 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM,
                              {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // Rows are packed with no padding, so the pitch is width times 4 bytes: 128 bytes for a
    // 32-pixel sprite row.
    D3D11_SUBRESOURCE_DATA data{picture.data(), static_cast<UINT>(width * 4), 0};
    device_->CreateTexture2D(&desc, &data, &texture_);
    device_->CreateShaderResourceView(texture_, nullptr, &view_);
    vertices_ = Buffer(D3D11_BIND_VERTEX_BUFFER, quads.data(), static_cast<UINT>(quads.size() * sizeof(Vertex)));
    // Six vertices per quad: the full-screen case draws 6 and the sprite case 500 x 6 = 3,000.
    count_ = static_cast<UINT>(quads.size());
    const UINT stride = sizeof(Vertex), offset = 0;
    const D3D11_VIEWPORT viewport{0, 0, kWidth, kHeight, 0, 1};
    // All state is bound once here. Draw then only issues the call, so the timed loop measures
    // drawing and not binding.
    context_->OMSetRenderTargets(1, &targetView_, nullptr);
    context_->RSSetViewports(1, &viewport);
    context_->IASetInputLayout(layout_);
    context_->IASetVertexBuffers(0, 1, &vertices_, &stride, &offset);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->VSSetShader(vertexShader_, nullptr, 0);
    context_->PSSetShader(pixelShader_, nullptr, 0);
    // Both constant buffers go to slot 1 of their stage, and the texture and sampler go to slot 0.
    context_->VSSetConstantBuffers(1, 1, &vertexConstants_);
    context_->PSSetConstantBuffers(1, 1, &pixelConstants_);
    context_->PSSetShaderResources(0, 1, &view_);
    context_->PSSetSamplers(0, 1, &sampler_);
    // A null blend state means no blending, so the full-screen quad overwrites the target.
    context_->OMSetBlendState(blend ? alphaBlend_ : nullptr, nullptr, 0xFFFFFFFF);
  }

  // Draws count_ vertices from the start of the buffer bound in Prepare, so Prepare must run
  // before this.
  void Draw() { context_->Draw(count_, 0); }

 private:
  // Makes a default-usage buffer filled from bytes at creation. It returns null if the device
  // refuses the buffer.
  ID3D11Buffer* Buffer(UINT bind, const void* bytes, UINT size) {
    D3D11_BUFFER_DESC desc{size, D3D11_USAGE_DEFAULT, bind, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA data{bytes, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    device_->CreateBuffer(&desc, &data, &buffer);
    return buffer;
  }

  DeviceProfile profile_;
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  ID3D11VertexShader* vertexShader_ = nullptr;
  ID3D11PixelShader* pixelShader_ = nullptr;
  ID3D11InputLayout* layout_ = nullptr;
  ID3D11Texture2D* target_ = nullptr;
  ID3D11RenderTargetView* targetView_ = nullptr;
  ID3D11Buffer* vertexConstants_ = nullptr;
  ID3D11Buffer* pixelConstants_ = nullptr;
  ID3D11SamplerState* sampler_ = nullptr;
  ID3D11BlendState* alphaBlend_ = nullptr;
  ID3D11Texture2D* texture_ = nullptr;
  ID3D11ShaderResourceView* view_ = nullptr;
  ID3D11Buffer* vertices_ = nullptr;
  UINT count_ = 0;
};

void AddQuad(std::vector<Vertex>* out, float x, float y, float width, float height) {
  // The vertex colour is white, so it leaves the texture unchanged wherever the shader multiplies
  // by it.
  auto v = [](float px, float py, float u, float t) { return Vertex{px, py, 0, 1, {255, 255, 255, 255}, u, t}; };
  // Two triangles that share the diagonal from top right to bottom left. Texture corners run from
  // 0 to 1, so the whole picture covers the rectangle. For example, AddQuad(out, 10, 20, 32, 32)
  // spans (10, 20) to (42, 52).
  out->insert(out->end(), {v(x, y, 0, 0), v(x + width, y, 1, 0), v(x, y + height, 0, 1),
                           v(x + width, y, 1, 0), v(x + width, y + height, 1, 1), v(x, y + height, 0, 1)});
}

void BM_Ours_FullScreenQuad(benchmark::State& state) {
  Stage stage;
  std::vector<Vertex> quad;
  AddQuad(&quad, 0, 0, kWidth, kHeight);
  stage.Prepare(Opaque(MakeAlphaContent(kWidth, kHeight)), kWidth, kHeight, quad, false);
  for (auto _ : state) {
    stage.Draw();
    // TakeD3D11Draws runs inside the timed loop, so its cost counts toward each iteration.
    TakeD3D11Draws();
  }
}

void BM_Pixman_FullScreenQuad(benchmark::State& state) {
  std::vector<uint32_t> picture = Opaque(MakeAlphaContent(kWidth, kHeight));
  // The fill is opaque, and so is the picture, so each composite fully replaces the screen.
  std::vector<uint32_t> screen(kWidth * kHeight, 0xFF336699);
  pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, picture.data(), kWidth * 4);
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, screen.data(), kWidth * 4);
  pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, dest, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    // ClobberMemory keeps the compiler from treating the writes into screen as unused and dropping
    // them.
    benchmark::ClobberMemory();
  }
  pixman_image_unref(dest);
  pixman_image_unref(source);
}

void BM_Ours_Sprites(benchmark::State& state) {
  Stage stage;
  std::vector<Vertex> quads;
  for (const auto& [x, y] : SpritePlaces()) AddQuad(&quads, static_cast<float>(x), static_cast<float>(y), kSprite, kSprite);
  stage.Prepare(MakeAlphaContent(kSprite, kSprite), kSprite, kSprite, quads, true);
  for (auto _ : state) {
    stage.Draw();
    TakeD3D11Draws();
  }
}

void BM_Pixman_Sprites(benchmark::State& state) {
  // pixman's OVER takes premultiplied colour, so the sprite is premultiplied here. Our side
  // instead blends the straight-alpha picture by its source alpha.
  std::vector<uint32_t> sprite = Premultiplied(MakeAlphaContent(kSprite, kSprite));
  std::vector<uint32_t> screen(kWidth * kHeight, 0xFF336699);
  pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSprite, kSprite, sprite.data(), kSprite * 4);
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, screen.data(), kWidth * 4);
  pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
  const auto places = SpritePlaces();
  for (auto _ : state) {
    // Each iteration blends onto whatever the previous one left, as our side does, since neither
    // side clears its target between iterations.
    for (const auto& [x, y] : places)
      pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, dest, 0, 0, 0, 0, x, y, kSprite, kSprite);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(dest);
  pixman_image_unref(source);
}

BENCHMARK(BM_Ours_FullScreenQuad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman_FullScreenQuad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_Sprites)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman_Sprites)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // The ratios are read from the times the reporter collected, so they can only be printed after
  // every benchmark has run.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("640 x 480 textured quad, our time / pixman's", "BM_Ours_FullScreenQuad",
                      "BM_Pixman_FullScreenQuad");
  reporter.PrintRatio("500 blended 32 x 32 sprites, our time / pixman's", "BM_Ours_Sprites",
                      "BM_Pixman_Sprites");
  benchmark::Shutdown();
  return 0;
}
