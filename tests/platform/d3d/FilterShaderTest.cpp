// The image filters' shaders on both stand-in devices: every archive member
// and packaged channel mix makes a shader, and one quad drawn the way the
// filter bodies draw it (constants in the registers or buffer 3, the source
// in slot 0, the blend or extra graph in slot 1) gives the pixels the
// software filter of the same type gives.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/d3d/FilterShaderCatalogue.h"
#include "platform/d3d/ShaderCatalogue.h"
#include "platform/d3d/ShaderFunctors.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9StandIn.h"
#include "tests/platform/d3d/D3DTestSupport.h"
#include "tests/support/RecordingWindow.h"

namespace {

using namespace platform;
using d3d_test::D3DTest;
using d3d_test::ReadBack;
using d3d_test::TextureDesc;
using Bytes = std::vector<uint8_t>;
using Pixel = std::array<int, 4>;  // red, green, blue, alpha

// A picture as the tests build it: `pixels` holds width × height entries in row-major order, so
// texel (x, y) is at index y * width + x. A width of 0 marks a slot that is left unbound.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Pixel> pixels;  // row by row
};

// Builds a one-row picture whose width is the pixel count; for example, the four-pixel `kSource`
// becomes 4 × 1.
Picture Row(std::vector<Pixel> pixels) {
  Picture picture;
  picture.width = static_cast<int>(pixels.size());
  picture.height = 1;
  picture.pixels = std::move(pixels);
  return picture;
}

// The texture-coordinate sets of a resampling quad's corners (top-left,
// top-right, bottom-left, bottom-right), eight (u, v) pairs each.
using CornerSets = std::array<std::array<float, 16>, 4>;

// Everything one quad draw needs on either API; `Run` copies it and fills in the output size
// before the per-API paths read it.
struct FilterDraw {
  std::string shader;     // an archive member
  // `BlobBytes` checks this first, so any value of 0 or more wins over `shader`.
  int packaged = -1;      // or a packaged channel mix
  // Given exactly as the shader reads them. Direct3D 9 pads them to whole four-float registers
  // from register 0; Direct3D 11 pads or cuts them to the 320 floats of buffer 3. The two layouts
  // can differ for the same filter.
  std::vector<float> constants;
  Picture source;
  // Bound at slot 1 and, below, slot 2; slot 2 alone samples with wrapping, the other slots clamp.
  Picture second;
  Picture third;
  // One switch for every bound texture: bilinear when true, else point sampling.
  bool bilinear = false;
  int outWidth = 0;       // 0: the source's size
  int outHeight = 0;
  // When set, the quad carries these eight coordinate sets per corner instead of the two default
  // sets, and `sourceRight` is ignored.
  const CornerSets* sets = nullptr;
  float sourceRight = 1.0f;  // the source's right edge in texture coordinates
};

// Returns the encoded shader bytes for one API. A packaged mix index takes priority; otherwise the
// archive member is found by exact name. An unknown name records a failure and returns no bytes,
// so the shader creation that follows fails as well.
std::vector<uint8_t> BlobBytes(uint8_t api, const FilterDraw& draw) {
  if (draw.packaged >= 0) return EncodeShaderBlob(ChannelMixPackageBlob(api, static_cast<size_t>(draw.packaged)));
  for (const auto& [name, blob] : FilterArchiveFiles(api)) {
    if (name == draw.shader) return EncodeShaderBlob(blob);
  }
  ADD_FAILURE() << draw.shader << " is not in archive " << int(api);
  return {};
}

class FilterShaders : public D3DTest {
 protected:
  // Installs a device profile that offers the d3d9, d3d11 and dxgi modules before any test body
  // creates a device.
  void SetUp() override {
    D3DTest::SetUp();
    DeviceProfile profile = d3d_test::TwoOutputProfile();
    profile.modules = {"d3d9.dll", "d3d11.dll", "dxgi.dll"};
    profile.d3d9 = StandardD3D9Profile(true);
    Use(profile);
  }
  void TearDown() override {
    EXPECT_EQ(TakeD3DStandInErrors(), std::vector<std::string>{});
    D3DTest::TearDown();
  }

 public:
  // The output of the draw on Direct3D 9 (api 9) or 11, row by row.
  std::vector<Pixel> Run(int api, const FilterDraw& draw) {
    // A default output size of 0 means "as large as the source"; both dimensions are taken from
    // the source, but only when `outWidth` is 0.
    FilterDraw d = draw;
    if (d.outWidth == 0) d.outWidth = d.source.width, d.outHeight = d.source.height;
    return api == 9 ? Run9(d) : Run11(d);
  }

  // Draws the quad with pre-transformed vertices into an A8R8G8B8 render target the size of the
  // output, then copies the target into a system-memory surface and reads it back. Returns an
  // empty vector if no Direct3D 9 object can be made.
  std::vector<Pixel> Run9(const FilterDraw& draw) {
    std::vector<Pixel> out;
    IDirect3D9Ex* direct3d = nullptr;
    if (Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3d) != D3D_OK) {
      ADD_FAILURE() << "no Direct3D 9";
      return out;
    }
    // The 32 × 32 back buffer is only restored as the render target at the end; the filter draws
    // into its own target.
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = 32;
    parameters.BackBufferHeight = 32;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = window_.get();
    parameters.Windowed = TRUE;
    IDirect3DDevice9Ex* device = nullptr;
    EXPECT_EQ(direct3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, window_.get(),
                                       D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, nullptr,
                                       &device),
              D3D_OK);
    // Every created object lands here and is released once after the readback, so early paths
    // inside the lambda must still push what they made.
    std::vector<IUnknown*> objects;
    if (device != nullptr) {
      // An ASSERT failure inside this lambda returns only from the lambda, so the draw goes on
      // with that stage unbound.
      auto texture = [&](const Picture& picture, DWORD stage) {
        if (picture.width == 0) return;
        IDirect3DTexture9* made = nullptr;
        ASSERT_EQ(device->CreateTexture(picture.width, picture.height, 1, 0, D3DFMT_A8R8G8B8,
                                        D3DPOOL_MANAGED, &made, nullptr),
                  D3D_OK);
        objects.push_back(made);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(made->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < picture.height; ++y) {
          // Rows are addressed by the lock's pitch, which may be wider than width * 4.
          auto* row = static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
          for (int x = 0; x < picture.width; ++x) {
            const Pixel& p = picture.pixels[static_cast<size_t>(y * picture.width + x)];
            // A8R8G8B8 stores its bytes as blue, green, red, alpha, so the RGBA pixel is reordered
            // on upload and again on readback.
            const uint8_t bgra[4] = {uint8_t(p[2]), uint8_t(p[1]), uint8_t(p[0]), uint8_t(p[3])};
            std::memcpy(row + x * 4, bgra, 4);
          }
        }
        made->UnlockRect(0);
        device->SetTexture(stage, made);
        const DWORD filter = draw.bilinear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        device->SetSamplerState(stage, D3DSAMP_MINFILTER, filter);
        device->SetSamplerState(stage, D3DSAMP_MAGFILTER, filter);
        const DWORD address = stage == 2 ? 1 : 3;  // wrap the random vectors, else clamp
        device->SetSamplerState(stage, D3DSAMP_ADDRESSU, address);
        device->SetSamplerState(stage, D3DSAMP_ADDRESSV, address);
      };
      // Source at stage 0, the blend or extra graph at 1, and the wrapping graph at 2. Pictures
      // with width 0 are skipped, which leaves earlier bindings unchanged.
      texture(draw.source, 0);
      texture(draw.second, 1);
      texture(draw.third, 2);
      IDirect3DSurface9* target = nullptr;
      IDirect3DSurface9* readBack = nullptr;
      EXPECT_EQ(device->CreateRenderTarget(draw.outWidth, draw.outHeight, D3DFMT_A8R8G8B8,
                                           D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
                D3D_OK);
      EXPECT_EQ(device->CreateOffscreenPlainSurface(draw.outWidth, draw.outHeight, D3DFMT_A8R8G8B8,
                                                    D3DPOOL_SYSTEMMEM, &readBack, nullptr),
                D3D_OK);
      objects.push_back(target);
      objects.push_back(readBack);
      device->SetRenderTarget(0, target);
      // Clearing to 0 gives transparent black wherever the shader discards a pixel; the "bright
      // clip below half" case depends on this.
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
      const std::vector<uint8_t> code = BlobBytes(9, draw);
      // The bytes are copied into whole DWORDs, rounded up, with one extra zero word at the end.
      // For example, 10 bytes become 4 words.
      std::vector<DWORD> words((code.size() + 3) / 4 + 1, 0);
      std::memcpy(words.data(), code.data(), code.size());
      IDirect3DPixelShader9* shader = nullptr;
      EXPECT_EQ(device->CreatePixelShader(words.data(), &shader), D3D_OK);
      if (shader != nullptr) objects.push_back(shader);
      device->SetPixelShader(shader);
      std::vector<float> constants = draw.constants;
      // The registers take four floats each, so the count is rounded up. For example, 5 floats
      // become 8, which is two registers; an empty list sets nothing.
      constants.resize((constants.size() + 3) / 4 * 4, 0.0f);
      if (!constants.empty()) {
        device->SetPixelShaderConstantF(0, constants.data(), static_cast<UINT>(constants.size() / 4));
      }
      // Pre-transformed corners at −0.5 put pixel x's centre at texture coordinate (x + 0.5) /
      // width, so each output pixel samples its source texel's centre.
      const float left = -0.5f, top = -0.5f;
      const float right = static_cast<float>(draw.outWidth) - 0.5f;
      const float bottom = static_cast<float>(draw.outHeight) - 0.5f;
      device->BeginScene();
      if (draw.sets == nullptr) {
        struct Vertex {
          float x, y, z, rhw;
          DWORD diffuse, specular;
          float u, v, su, sv;
        };
        // The first coordinate set runs from 0 to `sourceRight` across the quad, and the second
        // always runs from 0 to 1. With 0.5, the first set covers the source's left half while the
        // second spans it all.
        const float u = draw.sourceRight;
        const Vertex quad[4] = {{left, top, 0, 1, 0, 0, 0, 0, 0, 0},
                                {right, top, 0, 1, 0, 0, u, 0, 1, 0},
                                {left, bottom, 0, 1, 0, 0, 0, 1, 0, 1},
                                {right, bottom, 0, 1, 0, 0, u, 1, 1, 1}};
        // The FVF flags must describe this `Vertex` layout exactly, or the coordinates would be
        // read from the wrong offsets.
        device->SetFVF(0x2C4);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
      } else {
        struct Vertex {
          float x, y, z, rhw;
          DWORD diffuse;
          float sets[16];
        };
        Vertex quad[4] = {{left, top, 0, 1, 0, {}}, {right, top, 0, 1, 0, {}},
                          {left, bottom, 0, 1, 0, {}}, {right, bottom, 0, 1, 0, {}}};
        // Each corner takes its eight (u, v) pairs from `sets`, in top-left, top-right,
        // bottom-left, bottom-right order, the same order as the strip.
        for (int v = 0; v < 4; ++v) std::memcpy(quad[v].sets, (*draw.sets)[v].data(), sizeof(quad[v].sets));
        // These flags likewise match the second `Vertex` layout, which has eight two-float
        // coordinate sets and no specular colour.
        device->SetFVF(0x844);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
      }
      device->EndScene();
      // The shader and textures are unbound before the objects in `objects` are released.
      device->SetPixelShader(nullptr);
      for (DWORD stage = 0; stage < 3; ++stage) device->SetTexture(stage, nullptr);
      // Copies the render target into the system-memory surface, since only that surface is locked
      // for reading.
      EXPECT_EQ(device->GetRenderTargetData(target, readBack), D3D_OK);
      D3DLOCKED_RECT locked{};
      if (readBack->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        for (int y = 0; y < draw.outHeight; ++y) {
          const auto* row = static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
          for (int x = 0; x < draw.outWidth; ++x) {
            out.push_back({row[x * 4 + 2], row[x * 4 + 1], row[x * 4], row[x * 4 + 3]});
          }
        }
        readBack->UnlockRect();
      }
      // Puts the back buffer back as render target 0, so the target released below is no longer
      // bound. `GetBackBuffer` adds a reference, which is dropped at once.
      IDirect3DSurface9* back = nullptr;
      device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
      device->SetRenderTarget(0, back);
      if (back != nullptr) back->Release();
      for (IUnknown* object : objects) object->Release();
      device->Release();
    }
    direct3d->Release();
    return out;
  }

  // The Direct3D 11 path. It uploads the pictures as R8G8B8A8 textures, puts the constants in
  // buffer 3, and draws a clip-space strip through one of two packaged vertex shaders before
  // reading the target back.
  std::vector<Pixel> Run11(const FilterDraw& draw) {
    std::vector<Pixel> out;
    ID3D11DeviceContext* context = nullptr;
    ID3D11Device* device = MakeDevice(&context);
    if (device == nullptr) {
      ADD_FAILURE() << "no Direct3D 11";
      return out;
    }
    std::vector<IUnknown*> objects;
    // Records every non-null object for the final release and passes the pointer through, so
    // creation and bookkeeping fit on one line.
    auto keep = [&](auto* object) {
      if (object != nullptr) objects.push_back(object);
      return object;
    };
    auto texture = [&](const Picture& picture, UINT slot) {
      if (picture.width == 0) return;
      Bytes texels;
      // R8G8B8A8 matches `Pixel`'s order, so channels are copied as they are, four bytes per
      // texel, with a row pitch of width * 4.
      for (const Pixel& p : picture.pixels) {
        for (int c : p) texels.push_back(static_cast<uint8_t>(c));
      }
      const D3D11_TEXTURE2D_DESC desc = TextureDesc(picture.width, picture.height, DXGI_FORMAT_R8G8B8A8_UNORM);
      const D3D11_SUBRESOURCE_DATA data{texels.data(), static_cast<UINT>(picture.width * 4), 0};
      ID3D11Texture2D* made = nullptr;
      ASSERT_EQ(device->CreateTexture2D(&desc, &data, &made), S_OK);
      keep(made);
      ID3D11ShaderResourceView* view = nullptr;
      ASSERT_EQ(device->CreateShaderResourceView(made, nullptr, &view), S_OK);
      keep(view);
      context->PSSetShaderResources(slot, 1, &view);
      D3D11_SAMPLER_DESC sampler{};
      sampler.Filter = draw.bilinear ? D3D11_FILTER_MIN_MAG_MIP_LINEAR : D3D11_FILTER_MIN_MAG_MIP_POINT;
      sampler.AddressU = sampler.AddressV = sampler.AddressW =
          slot == 2 ? D3D11_TEXTURE_ADDRESS_WRAP : D3D11_TEXTURE_ADDRESS_CLAMP;
      sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
      // A large MaxLOD puts no limit on the mip range the sampler may use.
      sampler.MaxLOD = 1e30f;
      ID3D11SamplerState* state = nullptr;
      ASSERT_EQ(device->CreateSamplerState(&sampler, &state), S_OK);
      keep(state);
      context->PSSetSamplers(slot, 1, &state);
    };
    texture(draw.source, 0);
    texture(draw.second, 1);
    texture(draw.third, 2);
    ID3D11Texture2D* target = nullptr;
    const D3D11_TEXTURE2D_DESC targetDesc =
        TextureDesc(draw.outWidth, draw.outHeight, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    EXPECT_EQ(device->CreateTexture2D(&targetDesc, nullptr, &target), S_OK);
    keep(target);
    ID3D11RenderTargetView* targetView = nullptr;
    EXPECT_EQ(device->CreateRenderTargetView(target, nullptr, &targetView), S_OK);
    keep(targetView);
    const FLOAT clear[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(targetView, clear);
    // The cleared transparent-black target is bound with no depth view, and the viewport below
    // covers the whole output.
    context->OMSetRenderTargets(1, &targetView, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, static_cast<FLOAT>(draw.outWidth), static_cast<FLOAT>(draw.outHeight), 0, 1};
    context->RSSetViewports(1, &viewport);

    // The filters' constant buffer: 1,280 bytes in slot 3.
    std::vector<float> constants = draw.constants;
    // Pads the constants with zeros, or cuts them, to exactly 320 floats. The occlusion pass's 296
    // floats, for example, fit with 24 floats of zero padding.
    constants.resize(320, 0.0f);
    const D3D11_BUFFER_DESC bufferDesc{1280, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA bufferData{constants.data(), 0, 0};
    ID3D11Buffer* buffer = nullptr;
    EXPECT_EQ(device->CreateBuffer(&bufferDesc, &bufferData, &buffer), S_OK);
    keep(buffer);
    context->PSSetConstantBuffers(3, 1, &buffer);

    // The stretch copy's transfer shaders: clip-space corners and two or
    // eight coordinate sets.
    const size_t coordinateSets = draw.sets != nullptr ? 8 : 2;
    ShaderBlob vertexBlob;
    // Entry 257 goes with the eight-set vertex layout and 256 with the two-set layout; the input
    // layout below is validated against whichever shader is chosen.
    EXPECT_TRUE(PackageEntryBlob(BlobPackage::D3D11Base, draw.sets != nullptr ? 257 : 256, &vertexBlob));
    const Bytes vertexCode = EncodeShaderBlob(vertexBlob);
    const Bytes pixelCode = BlobBytes(11, draw);
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    EXPECT_EQ(device->CreateVertexShader(vertexCode.data(), vertexCode.size(), nullptr, &vs), S_OK);
    EXPECT_EQ(device->CreatePixelShader(pixelCode.data(), pixelCode.size(), nullptr, &ps), S_OK);
    keep(vs);
    keep(ps);
    // POSITION sits at offset 0 and TEXCOORD i at 8 + 8i, so the stride is 24 bytes for two sets
    // and 72 for eight.
    std::vector<D3D11_INPUT_ELEMENT_DESC> elements = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    for (UINT i = 0; i < coordinateSets; ++i) {
      elements.push_back({"TEXCOORD", i, DXGI_FORMAT_R32G32_FLOAT, 0, 8 + 8 * i, D3D11_INPUT_PER_VERTEX_DATA, 0});
    }
    ID3D11InputLayout* layout = nullptr;
    EXPECT_EQ(device->CreateInputLayout(elements.data(), static_cast<UINT>(elements.size()),
                                        vertexCode.data(), vertexCode.size(), &layout),
              S_OK);
    keep(layout);
    std::vector<float> vertices;
    // Clip-space corners in strip order. Bit 0 of the corner index picks the right side and bit 1
    // the bottom, and the default coordinates below use the same two bits.
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int v = 0; v < 4; ++v) {
      vertices.push_back(corners[v][0]);
      vertices.push_back(corners[v][1]);
      if (draw.sets != nullptr) {
        vertices.insert(vertices.end(), (*draw.sets)[v].begin(), (*draw.sets)[v].end());
      } else {
        // This mirrors Direct3D 9's default sets: the first u runs to `sourceRight`, the second to
        // 1, and v is 0 at the top and 1 at the bottom.
        const bool right = (v & 1) != 0;
        const float t = (v & 2) != 0 ? 1.0f : 0.0f;
        vertices.insert(vertices.end(), {right ? draw.sourceRight : 0.0f, t, right ? 1.0f : 0.0f, t});
      }
    }
    const UINT stride = static_cast<UINT>(8 + 8 * coordinateSets);
    const D3D11_BUFFER_DESC vertexDesc{static_cast<UINT>(vertices.size() * 4), D3D11_USAGE_DEFAULT,
                                       D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA vertexData{vertices.data(), 0, 0};
    ID3D11Buffer* vertexBuffer = nullptr;
    EXPECT_EQ(device->CreateBuffer(&vertexDesc, &vertexData, &vertexBuffer), S_OK);
    keep(vertexBuffer);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    context->IASetInputLayout(layout);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    context->Draw(4, 0);

    // The result bytes are regrouped four at a time; a trailing partial group, if any, is dropped.
    const Bytes pixels = ReadBack(device, context, target, 0, 4);
    for (size_t at = 0; at + 3 < pixels.size(); at += 4) {
      out.push_back({pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]});
    }
    // The context state is cleared first, so no view or shader is still bound when the objects are
    // released.
    context->ClearState();
    for (IUnknown* object : objects) object->Release();
    context->Release();
    device->Release();
    return out;
  }

  // Serves as the device and focus window for the Direct3D 9 device.
  RecordingWindow window_{WS_POPUP, 10, 20, 32, 32};
};

// The pictures most cases filter: opaque colour, half-transparent dark
// (premultiplied-valid), white, transparent black; and the blend graph's.
const Picture kSource = Row({{200, 100, 50, 255}, {10, 20, 30, 128}, {255, 255, 255, 255}, {0, 0, 0, 0}});
// Blend pixels: an opaque green-blue, a 200-alpha brown, a half-transparent grey, and opaque red.
const Picture kBlend = Row({{0, 255, 100, 255}, {128, 64, 32, 200}, {100, 100, 100, 128}, {255, 0, 0, 255}});

// The common Rec. 601 luma weights, with a zero for alpha, used as the dot-product constants of
// several filters.
constexpr float kLuma[4] = {0.299f, 0.587f, 0.114f, 0.0f};

// Concatenates four-float groups in order. For example, {{a, b, c, d}, {e}} gives five floats.
std::vector<float> Floats(std::initializer_list<std::initializer_list<float>> groups) {
  std::vector<float> out;
  for (const auto& group : groups) out.insert(out.end(), group.begin(), group.end());
  return out;
}

// One expected row of pixels shared by both APIs, with a separate draw for each API because their
// constant layouts can differ.
struct Case {
  const char* what;
  FilterDraw draw9;   // shader empty and packaged < 0: no Direct3D 9 form
  FilterDraw draw11;  // likewise for Direct3D 11
  std::vector<Pixel> expected;
};

// Runs each draw that has a Direct3D 9 or 11 form against the same expected pixels. A draw with an
// empty `shader` still runs if it names a packaged mix.
void Check(FilterShaders* test, const Case& c) {
  const FilterDraw* draws[2] = {&c.draw9, &c.draw11};
  for (int i = 0; i < 2; ++i) {
    const FilterDraw& draw = *draws[i];
    if (draw.shader.empty() && draw.packaged < 0) continue;
    EXPECT_EQ(test->Run(i == 0 ? 9 : 11, draw), c.expected) << c.what << " on Direct3D " << (i == 0 ? 9 : 11);
  }
}

// A point-sampled draw over `kSource` unless told otherwise; the second picture defaults to width
// 0, so slot 1 stays unbound.
FilterDraw Draw(const std::string& shader, std::vector<float> constants, Picture second = {},
                bool bilinear = false) {
  FilterDraw draw;
  draw.shader = shader;
  draw.constants = std::move(constants);
  draw.source = kSource;
  draw.second = std::move(second);
  draw.bilinear = bilinear;
  return draw;
}

// The same draw with Direct3D 9's constants and Direct3D 11's.
Case Both(const char* what, const FilterDraw& draw, std::vector<Pixel> expected) {
  // Only for filters whose constants are laid out alike on both APIs.
  return {what, draw, draw, std::move(expected)};
}


// Checks each archive for unique names, blobs of the matching API, and a functor for every member.
// Both hold the 15 plain files and the 33 filters in plain and `_PMA` forms, which makes 81 names.
// Direct3D 9 adds its 4 own names and Direct3D 11 its 6, and the totals of 109 and 111 also count
// 24 members in each that are not named here.
TEST_F(FilterShaders, BothArchivesHoldEveryFilterFileAndEachHasAFunctor) {
  const std::vector<std::string> plain = {
      "Mono.pso", "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso",
      "DownScaleX2.pso", "DownScaleX4.pso", "DownScaleX8.pso", "PremultipliedAlpha.pso",
      "InterpolatedAlpha.pso", "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso",
      "Y2uv1ToRgb_RRA.pso", "Bicubic.pso", "Lanczos3.pso"};
  const std::vector<std::string> withPremultiplied = {
      "BrightClipGreater", "BrightClipFillGreater", "BrightClipLess", "BrightClipFillLess",
      "BrightnessScale", "Hsb_HSB_HLOCK", "Invert", "Level", "TwoColor", "GradientMap",
      "GradientMapRev", "Replacement", "RGBAMix_Base", "RGBAMix_SRSRSRBA", "RGBAMix_SGSGSGBR",
      "RGBAMix_SBSBSBBB", "RGBAMix_SRSGSBBA", "BasBF_Normal", "BasBF_Multiple", "BasBF_Difference",
      "BasBF_Add", "BasBF_Screen", "BasBF_Overlay", "BasBF_Dodge", "BasBF_Burn", "BasBF_Darken",
      "BasBF_Lighten", "BasBF_SoftLight", "BasBF_HardLight", "BasBF_Exclusion",
      "BasBF_Normal_AlphaCh", "BasBF_Add_AlphaCh", "BasBF_Multiple_AOnly"};
  const struct {
    uint8_t api;
    BlobPackage package;
    std::vector<std::string> own;
    size_t files;
  } archives[] = {
      {9, BlobPackage::D3D9FilterArchive,
       {"Hsb_RGB_TO_HSB.pso", "Hsb_RGB_TO_HSB_PMA.pso", "Hsb_HSB_TO_RGB.pso", "Hsb_HSB_TO_RGB_PMA.pso"},
       109},
      {11, BlobPackage::D3D11FilterArchive,
       {"Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso", "SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso",
        "FloatColorScale.pso"},
       111},
  };
  for (const auto& archive : archives) {
    std::set<std::string> names;
    for (const auto& [name, blob] : PackageArchiveFiles(archive.package)) {
      // `insert` returning false means the same name occurred twice in the archive.
      EXPECT_TRUE(names.insert(name).second) << name << " twice";
      EXPECT_EQ(blob.api, archive.api);
      EXPECT_TRUE(FindShaderFunctor(blob, nullptr)) << name;
    }
    EXPECT_EQ(names.size(), archive.files);
    std::vector<std::string> wanted = plain;
    wanted.insert(wanted.end(), archive.own.begin(), archive.own.end());
    for (const std::string& base : withPremultiplied) {
      wanted.push_back(base + ".pso");
      wanted.push_back(base + "_PMA.pso");
    }
    // `wanted` is rebuilt for each archive from the shared lists plus that archive's own names.
    for (const std::string& name : wanted) EXPECT_EQ(names.count(name), 1u) << name << " on " << int(archive.api);
    // The other backend's passes are not here.
    EXPECT_EQ(names.count(archive.api == 9 ? "SSAO.pso" : "Hsb_RGB_TO_HSB.pso"), 0u);
  }
  // The packaged mixes: entry 54 reads red, green, blue, alpha in place.
  for (BlobPackage package : {BlobPackage::D3D9Numbered, BlobPackage::D3D11FilterBlend}) {
    ShaderBlob blob;
    ASSERT_TRUE(PackageEntryBlob(package, 54, &blob));
    EXPECT_EQ(blob.family, BlobFamily::FilterChannelMix);
    EXPECT_EQ(blob.slot, 54);
    EXPECT_TRUE(FindShaderFunctor(blob, nullptr));
  }
}

// Source pixels (200, 100, 50, 255), (10, 20, 30, 128), white, clear; blend
// pixels (0, 255, 100, 255), (128, 64, 32, 200), (100, 100, 100, 128), red.
TEST_F(FilterShaders, BlendsAndChannelMixesGiveTheSoftwareResult) {
  // The blend cases sample bilinearly over `kBlend`, with the ratio repeated over four floats and
  // then a group of ones.
  auto blend = [](const char* shader, float ratio) {
    return Draw(shader, Floats({{ratio, ratio, ratio, ratio}, {1, 1, 1, 1}}), kBlend, true);
  };
  // The same mix values land in Direct3D 9's second register but are the whole of Direct3D 11's
  // buffer, so the two APIs get separate draws.
  FilterDraw mix9 = Draw("RGBAMix_Base.pso", Floats({{0, 0, 0, 0}, {7.5f, 4.5f, 1.5f, 3.5f}}), kBlend);
  FilterDraw mix11 = Draw("RGBAMix_Base.pso", Floats({{7.5f, 4.5f, 1.5f, 3.5f}}), kBlend);
  FilterDraw packaged = Draw("", {}, kBlend);
  // This evaluates to 294. The expected pixels are the source with red and blue exchanged and
  // green and alpha kept; for example, (200, 100, 50, 255) becomes (50, 100, 200, 255).
  packaged.packaged = 2 * (3 + 4 * (0 + 4 * (1 + 4 * 2)));  // blue, green, red, alpha
  const Case cases[] = {
      Both("normal at half", blend("BasBF_Normal.pso", 0.5f),
           {{100, 177, 74, 255}, {56, 37, 30, 128}, {216, 216, 216, 255}, {127, 0, 0, 0}}),
      Both("multiple", blend("BasBF_Multiple.pso", 1.0f),
           {{0, 99, 19, 255}, {6, 8, 8, 128}, {177, 177, 177, 255}, {0, 0, 0, 0}}),
      Both("add, premultiplied", blend("BasBF_Add_PMA.pso", 1.0f),
           {{200, 254, 149, 255}, {73, 51, 45, 128}, {255, 255, 255, 255}, {0, 0, 0, 0}}),
      Both("normal over the alpha channel", blend("BasBF_Normal_AlphaCh.pso", 1.0f),
           {{0, 254, 99, 255}, {113, 58, 31, 228}, {177, 177, 177, 255}, {255, 0, 0, 255}}),
      {"generic mix of (7, 4, 1, 3)", mix9, mix11,
       {{255, 0, 100, 255}, {200, 128, 20, 128}, {128, 100, 255, 255}, {255, 255, 0, 0}}},
      Both("named mix", Draw("RGBAMix_SRSRSRBA.pso", Floats({{0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 7.5f}}), kBlend),
           {{200, 200, 200, 255}, {10, 10, 10, 200}, {255, 255, 255, 128}, {0, 0, 0, 255}}),
      Both("packaged mix", packaged,
           {{50, 100, 200, 255}, {30, 20, 10, 128}, {255, 255, 255, 255}, {0, 0, 0, 0}}),
  };
  for (const Case& c : cases) Check(this, c);
}

// Cases over `kSource` for the single-picture colour filters and the ones that read a second
// graph, followed by one two-in-one luminance draw.
TEST_F(FilterShaders, ColourFiltersGiveTheSoftwareResult) {
  const float cb = 0.1f;
  const float cr = -0.2f;
  // With cb 0.1 and cr −0.2, the second register holds −0.2804, 0.177242 and 0.1772. Pixel 0's
  // luma is 124.2, which gives red 124.2 − 0.2804 × 255 ≈ 52 and green and blue ≈ 169, as
  // expected.
  const std::vector<float> mono =
      Floats({{kLuma[0], kLuma[1], kLuma[2], kLuma[3]}, {1.402f * cr, 0.34414f * cb - 0.71414f * cr, 1.772f * cb, 0}});
  // Threshold 0.5, the luma weights, and a fill of opaque blue. White's luma of 1 is above the
  // threshold, so it is filled, while pixel 0's luma of about 0.487 leaves it as it was.
  const std::vector<float> clip = Floats({{0.5f, 0.5f, 0.5f, 0.5f}, {kLuma[0], kLuma[1], kLuma[2], 0}, {0, 0, 1, 1}});
  // Level: the lookup table runs backwards; input 64-192, output 0-1.
  Picture table;
  table.width = 256;
  table.height = 1;
  for (int i = 0; i < 256; ++i) table.pixels.push_back({255 - i, 255 - i, 255 - i, 255 - i});
  // The input is shifted by 64/255 and scaled by 255/128. Red 200 lands past 1 and reads the
  // reversed table's last texel, 0; green 100 lands near 0.28 and reads about 182.
  const std::vector<float> level = {64.0f / 255.0f, 1.0f / (128.0f / 255.0f), 0.0f, 1.0f};
  // Point-sampled over four texels by luma. Pixel 0's luma of about 0.487 picks texel 1, (0, 20,
  // 0). Pixel 1's luma of about 0.071 picks texel 0. White lands on texel 3. The reversed map uses
  // 1 − luma instead, so pixel 0 picks texel 2.
  const Picture gradient = Row({{10, 0, 0, 255}, {0, 20, 0, 255}, {0, 0, 30, 255}, {40, 40, 40, 255}});
  const std::vector<float> luma(kLuma, kLuma + 4);
  const std::vector<float> hsb = {1.0f, 1.0f, -0.1f, 0, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1};
  const std::vector<float> hueLock = {2.5f, -0.5f, 0.2f, 0, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1};
  // Luminance from the source's blue, colour difference from the blend
  // picture's blue (U) and green (V).
  const std::vector<float> yuv = {1, 1, 0.5f, 0.5f};
  // In "two colour at 100", pixel 0's luma of about 124 is above 100 and takes the third
  // register's half-alpha blue, while the darker pixel 1 takes opaque red. In "replacement", only
  // pixel 1, an exact match of the first colour, becomes (1, 2, 3, 4).
  const Case cases[] = {
      Both("mono", Draw("Mono.pso", mono),
           {{52, 169, 169, 255}, {0, 63, 63, 128}, {183, 255, 255, 255}, {0, 45, 45, 0}}),
      Both("invert, premultiplied", Draw("Invert_PMA.pso", {}),
           {{55, 155, 205, 255}, {118, 108, 98, 128}, {0, 0, 0, 255}, {0, 0, 0, 0}}),
      Both("to premultiplied", Draw("PremultipliedAlpha.pso", {}),
           {{199, 99, 49, 255}, {5, 10, 15, 128}, {254, 254, 254, 255}, {0, 0, 0, 0}}),
      Both("from premultiplied", Draw("InterpolatedAlpha.pso", {}),
           {{200, 100, 50, 255}, {19, 39, 59, 128}, {255, 255, 255, 255}, {0, 0, 0, 0}}),
      Both("bright clip above half, filled", Draw("BrightClipFillGreater.pso", clip),
           {{200, 100, 50, 255}, {10, 20, 30, 128}, {0, 0, 255, 255}, {0, 0, 0, 0}}),
      // Clipped pixels without a fill keep the output's (cleared) pixel.
      Both("bright clip below half", Draw("BrightClipLess.pso", clip),
           {{0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 0}}),
      Both("bright scale 50-200", Draw("BrightnessScale.pso", {50.0f / 255.0f, 255.0f / 150.0f, 0, 0}),
           {{201, 101, 50, 255}, {0, 0, 0, 128}, {254, 254, 254, 255}, {0, 0, 0, 0}}),
      {"hue, saturation, brightness", Draw("Hsb_RGB_TO_HSB.pso", hsb), Draw("Hsb_HSB_BASE.pso", hsb),
       {{147, 223, 0, 255}, {18, 0, 35, 128}, {229, 229, 229, 255}, {0, 0, 0, 0}}},
      Both("hue lock", Draw("Hsb_HSB_HLOCK.pso", hueLock),
           {{120, 178, 149, 255}, {61, 69, 66, 128}, {254, 254, 254, 255}, {50, 50, 50, 0}}),
      Both("level", Draw("Level.pso", level, table, true),
           {{0, 182, 254, 255}, {254, 254, 254, 128}, {0, 0, 0, 255}, {254, 254, 254, 0}}),
      Both("two colour at 100",
           Draw("TwoColor.pso", Floats({{kLuma[0], kLuma[1], kLuma[2], 100.0f / 255.0f}, {1, 0, 0, 1}, {0, 0, 1, 0.5f}})),
           {{0, 0, 255, 127}, {255, 0, 0, 255}, {0, 0, 255, 127}, {255, 0, 0, 255}}),
      Both("gradient map", Draw("GradientMap.pso", luma, gradient),
           {{0, 20, 0, 255}, {10, 0, 0, 255}, {40, 40, 40, 255}, {10, 0, 0, 255}}),
      Both("gradient map reversed", Draw("GradientMapRev.pso", luma, gradient),
           {{0, 0, 30, 255}, {40, 40, 40, 255}, {10, 0, 0, 255}, {40, 40, 40, 255}}),
      Both("replacement",
           Draw("Replacement.pso", {10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 128 / 255.0f, 1 / 255.0f,
                                    2 / 255.0f, 3 / 255.0f, 4 / 255.0f}),
           {{200, 100, 50, 255}, {1, 2, 3, 4}, {255, 255, 255, 255}, {0, 0, 0, 0}}),
      Both("luminance and colour difference", Draw("Y2uv1ToRgb.pso", yuv, kBlend),
           {{228, 0, 0, 255}, {0, 108, 0, 255}, {215, 255, 205, 255}, {0, 135, 0, 255}}),
  };
  for (const Case& c : cases) Check(this, c);

  // Without a colour-difference graph the luminance texel carries Y in
  // blue, U in green and V in red; the "_RRA" form takes alpha from the
  // right half, c0.z further on, converted as red is.
  FilterDraw inOne;
  // Half the source width is drawn as the output, with `sourceRight` at 0.5, so the first
  // coordinate set covers the left half and the second spans the whole row.
  inOne.shader = "Y2uv2ToRgb_RRA.pso";
  inOne.constants = {0, 0, 0.5f, 0};
  inOne.source = Row({{150, 90, 120, 255}, {100, 200, 60, 255}, {128, 0, 200, 255}, {200, 0, 50, 255}});
  inOne.outWidth = 2;
  inOne.outHeight = 1;
  inOne.sourceRight = 0.5f;
  Check(this, Both("luminance with its colour difference and alpha", inOne, {{150, 117, 52, 200}, {20, 55, 187, 150}}));
}


// Within `tolerance` per channel.
void ExpectNear(const std::vector<Pixel>& got, const std::vector<Pixel>& expected, int tolerance,
                const std::string& what) {
  // A size mismatch stops the comparison before the per-channel loop could index past either
  // vector.
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(got[i][c], expected[i][c], tolerance) << what << " pixel " << i << " channel " << c;
    }
  }
}

// All four channels equal, alpha included.
Pixel Grey(int value) { return {value, value, value, value}; }


// A Gauss pass over one bright texel: weights 0.4, 0.2, 0.1 at taps 0, 1.5
// and 3.5 texels, each pair of texels summed as the software sums them.
TEST_F(FilterShaders, GaussAndDownScaleSumTheirTexelsAsTheSoftwareDoes) {
  // An impulse of 255 at texel 4 of eight black texels.
  Picture impulse = Row(std::vector<Pixel>(8, Grey(0)));
  impulse.pixels[4] = Grey(255);
  const float weights[16] = {0.4f, 0.2f, 0.1f};
  const float taps[16] = {0, 1.5f, 3.5f, 5.5f, 7.5f, 9.5f, 11.5f, 13.5f,
                          15.5f, 17.5f, 19.5f, 21.5f, 23.5f, 25.5f, 27.5f, 29.5f};
  FilterDraw gauss9;
  gauss9.shader = "Gauss_08Pixel_PS.pso";
  gauss9.source = impulse;
  gauss9.bilinear = true;
  // The Direct3D 9 form adds a leading register of {8, 1, 0, 0}, then the 16 weights in four
  // registers, then each tap in its own register. Taps are divided by the width 8 to get texture
  // units, for 84 floats in all.
  gauss9.constants = {8, 1, 0, 0};
  gauss9.constants.insert(gauss9.constants.end(), weights, weights + 16);
  for (float tap : taps) gauss9.constants.insert(gauss9.constants.end(), {tap / 8.0f, 0, 0, 0});
  FilterDraw gauss11 = gauss9;
  // Direct3D 11 packs the same weights first and then the taps as (u, v) pairs: 16 + 32 = 48
  // floats.
  gauss11.constants.assign(weights, weights + 16);
  for (float tap : taps) gauss11.constants.insert(gauss11.constants.end(), {tap / 8.0f, 0});
  std::vector<Pixel> blurred;
  // A bilinear tap at 1.5 texels averages the texels 1 and 2 away, so each of them gets 0.2 × 255
  // / 2 ≈ 25. Texels 3 and 4 away get 0.1 × 255 / 2 ≈ 12, and the centre gets 0.4 × 255, read back
  // as 101.
  for (int value : {12, 12, 25, 25, 101, 25, 25, 12}) blurred.push_back(Grey(value));
  Check(this, {"Gauss, horizontal pass", gauss9, gauss11, blurred});

  // Down scale by 4: an 8 x 4 picture to 2 x 1, four bilinear samples at
  // (+-1, +-1) texels around each block's centre.
  Picture picture;
  picture.width = 8;
  picture.height = 4;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) picture.pixels.push_back({x * 16 + y * 4, x * 3 + y * 5, (x * y * 7) % 256, 255 - x * 8});
  }
  FilterDraw down9;
  down9.shader = "DownScaleX4.pso";
  down9.source = picture;
  down9.bilinear = true;
  down9.outWidth = 2;
  down9.outHeight = 1;
  FilterDraw down11 = down9;
  // The offsets are one texel in texture units, x / 8 and y / 4; Direct3D 9 gives each its own
  // register, while Direct3D 11 packs them as pairs.
  for (auto [x, y] : {std::pair{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}) {
    down9.constants.insert(down9.constants.end(), {x / 8.0f, y / 4.0f, 0, 0});
    down11.constants.insert(down11.constants.end(), {x / 8.0f, y / 4.0f});
  }
  Check(this, {"down scale by 4", down9, down11, {{30, 12, 15, 243}, {94, 24, 57, 211}}});

  // Factor 1 goes through the x2 shader with one zero offset and keeps the picture.
  FilterDraw same = Draw("DownScaleX2.pso", {0, 0, 0, 0}, {}, true);
  Check(this, Both("down scale by 1", same, kSource.pixels));
  // Direct3D 9's second HSB pass carries the first pass's result.
  FilterDraw second = Draw("Hsb_HSB_TO_RGB.pso", {0.5f, 0.2f, 0.1f, 0});
  // This runs on Direct3D 9 only, with these constants, and must return `kSource` unchanged.
  EXPECT_EQ(Run(9, second), kSource.pixels);
}

// Resampling an 8-texel ramp to 16 pixels: away from the edges both give
// the ramp of the new size.
TEST_F(FilterShaders, BicubicAndLanczosTurnARampIntoARamp) {
  // Red and green climb by 32 per texel from 16 while blue falls by 32 from 255.
  std::vector<Pixel> ramp;
  for (int i = 0; i < 8; ++i) ramp.push_back({16 + 32 * i, 16 + 32 * i, 255 - 32 * i, 255});
  const float tw = 8.0f;
  const float th = 1.0f;
  // The corners' coordinate sets: the base corner shifted by the taps.
  auto sets = [&](std::vector<float> columns, std::vector<float> rows) {
    CornerSets corners{};
    for (int v = 0; v < 4; ++v) {
      const float u = (v & 1) != 0 ? 1.0f : 0.0f;
      const float t = (v & 2) != 0 ? 1.0f : 0.0f;
      int set = 0;
      for (float column : columns) {
        for (float row : rows) {
          corners[v][set * 2] = u + column / tw;
          corners[v][set * 2 + 1] = t + row / th;
          ++set;
        }
      }
    }
    return corners;
  };
  const CornerSets bicubicSets = sets({-1.5f, -0.5f}, {-1.5f, -0.5f, 0.5f, 1.5f});
  const CornerSets lanczosSets = sets({-0.5f}, {-2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f});
  struct Resample {
    const char* shader;
    const CornerSets* sets;
    float step;
  } const resamples[] = {{"Bicubic.pso", &bicubicSets, 2.0f / tw}, {"Lanczos3.pso", &lanczosSets, 1.0f / tw}};
  for (const Resample& r : resamples) {
    FilterDraw draw;
    draw.shader = r.shader;
    draw.source = Row(ramp);
    draw.outWidth = 16;
    draw.outHeight = 1;
    draw.sets = r.sets;
    FilterDraw draw9 = draw;
    // Direct3D 9 takes two registers, the size and then the step; Direct3D 11 packs them into one.
    draw9.constants = {tw, th, 0, 0, r.step, 0, 0, 0};
    FilterDraw draw11 = draw;
    draw11.constants = {tw, th, r.step, 0};
    for (int api : {9, 11}) {
      const std::vector<Pixel> got = Run(api, api == 9 ? draw9 : draw11);
      ASSERT_EQ(got.size(), 16u) << r.shader;
      // Output x lies over source texel (x + 0.5) / 2 - 0.5: the ramp
      // 16 + 32 p is 8 + 16 x.
      for (int x = 3; x <= 12; ++x) {
        const std::string what = std::string(r.shader) + " on " + std::to_string(api) + " at " + std::to_string(x);
        EXPECT_NEAR(got[x][0], 8 + 16 * x, 1) << what;
        EXPECT_NEAR(got[x][2], 255 - (8 + 16 * x - 16), 1) << what;
        EXPECT_EQ(got[x][3], 255) << what;
      }
    }
  }
}

// Direct3D 11 only: the occlusion passes and the float colour scale.
TEST_F(FilterShaders, OcclusionPassesAndTheFloatColourScale) {
  // A 4 × 4 identity matrix, used twice in the occlusion constants.
  std::vector<float> identity(16, 0.0f);
  for (int i = 0; i < 4; ++i) identity[i * 5] = 1.0f;
  // Pass 0 over a step: the left half at depth 0.5, the right nearer at
  // 0.2. Every kernel vector points half a unit right (one texel) and 0.1
  // toward the camera, so the pixel left of the step sees all its samples
  // hidden and the others none.
  std::vector<float> occlusion = {1.0f, 1.0f, 0.01f, 1.0f, 1.0f, 100.0f, 4.0f, 1.0f};
  // The layout is 8 leading floats, two 16-float matrices, and 64 kernel vectors of four floats
  // each: 296 floats, within the buffer's 320.
  occlusion.insert(occlusion.end(), identity.begin(), identity.end());
  occlusion.insert(occlusion.end(), identity.begin(), identity.end());
  for (int i = 0; i < 64; ++i) occlusion.insert(occlusion.end(), {0.5f, 0.0f, 0.1f, 1.0f});
  FilterDraw pass0;
  pass0.shader = "SSAO.pso";
  pass0.constants = occlusion;
  pass0.source = Row(std::vector<Pixel>(4, Grey(255)));
  // The second picture holds the depth values: 128/255 is about 0.5 and 51/255 is 0.2.
  pass0.second = Row({Grey(128), Grey(128), Grey(51), Grey(51)});
  // The third picture goes to slot 2, which alone wraps.
  pass0.third = Row(std::vector<Pixel>(4, Pixel{255, 128, 0, 255}));
  EXPECT_EQ(Run(11, pass0), (std::vector<Pixel>{{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}}));

  // Pass 1: the mean over the neighbours within 0.1 of the centre's depth.
  FilterDraw pass1;
  pass1.shader = "SSAO_Blur.pso";
  // The right pair's depth, 230, is 0.4 away from the left pair's 128, beyond the 0.1 limit, so
  // the right pixels keep 255.
  pass1.constants = {0.1f, 0, 0, 0, 4, 1, 0, 0};
  pass1.source = Row({Grey(255), Grey(0), Grey(255), Grey(255)});
  pass1.second = Row({Grey(128), Grey(128), Grey(230), Grey(230)});
  EXPECT_EQ(Run(11, pass1), (std::vector<Pixel>{{191, 191, 191, 255}, {170, 170, 170, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}}));

  // Pass 2: the colour graph moved toward red by half the occlusion.
  FilterDraw pass2;
  pass2.shader = "SSAO_MIX.pso";
  // Pixel 1's occlusion value of 0 moves the brown halfway to red: (128 + 255) / 2 ≈ 192, 64 / 2 =
  // 32 and 32 / 2 = 16. Pixel 0's value of 255 leaves its colour unchanged.
  pass2.constants = {1, 0, 0, 0, 0.5f};
  pass2.source = Row({Grey(255), Grey(0), Grey(128), Grey(255)});
  pass2.second = kBlend;
  ExpectNear(Run(11, pass2), {{0, 255, 100, 255}, {192, 32, 16, 200}, {139, 75, 75, 128}, {255, 0, 0, 255}}, 1,
             "occlusion mix");

  // Per-channel scale (0.5, 1, 2, 1) plus 0.1 on red. Pixel 0 becomes 200 × 0.5 + 25.5 ≈ 126, 100
  // and 100. White's blue of 510 saturates at 255, and clear black gets red 26.
  FilterDraw scale = Draw("FloatColorScale.pso", {0.5f, 1, 2, 1, 0.1f, 0, 0, 0});
  ExpectNear(Run(11, scale), {{126, 100, 100, 255}, {31, 20, 60, 128}, {153, 255, 255, 255}, {26, 0, 0, 0}}, 1,
             "float colour scale");
}

}  // namespace
