// Draws through the Direct3D 11 stand-in: only our blobs are shader code,
// layouts are checked against their blob, and the base package's functors
// draw the pixels the backend expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/d3d/ShaderBlob.h"
#include "platform/d3d/ShaderCatalogue.h"
#include "tests/platform/d3d/D3DTestSupport.h"

namespace {

using namespace platform;
using d3d_test::D3DTest;
using d3d_test::ReadBack;
using d3d_test::TextureDesc;
using Bytes = std::vector<uint8_t>;

// Looks up entry `entry` of the base package and encodes it into the byte form the device's shader
// creation calls take; a failed lookup marks the test failed but still encodes and returns the
// default blob.
Bytes BaseBlob(size_t entry) {
  ShaderBlob blob;
  EXPECT_TRUE(PackageEntryBlob(BlobPackage::D3D11Base, entry, &blob));
  return EncodeShaderBlob(blob);
}

// The layouts of vertex kinds 0 and 1.
const D3D11_INPUT_ELEMENT_DESC kKind0[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0}};
// Kind 2 matches the 40-byte vertex the blend-graph test builds: 16 bytes of position, two colours
// at 16 and 20, then two coordinate pairs at 24 and 32.
const D3D11_INPUT_ELEMENT_DESC kKind2[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 1, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 32, D3D11_INPUT_PER_VERTEX_DATA, 0}};
// Kind 1 reads the texture coordinate at 20, right after the colour, so it matches Vertex fed with
// a stride of 28; kind 0 stops at 20 bytes.
const D3D11_INPUT_ELEMENT_DESC kKind1[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0}};

// Laid out without padding as 16 bytes of position, 4 of colour and 8 of coordinates; Draw copies
// only the first stride bytes of each, so stride 20 drops u and v and stride 28 keeps them.
struct Vertex {
  float x, y, z, rhw;
  uint8_t color[4];
  float u, v;
};

// Fixture owning one device and context; every COM object the tests create goes through Keep so
// that TearDown can release it.
class D3D11Draw : public D3DTest {
 protected:
  // An ASSERT here stops the test body from running without a device.
  void SetUp() override {
    D3DTest::SetUp();
    device_ = MakeDevice(&context_);
    ASSERT_NE(device_, nullptr);
  }
  // Releases kept objects in creation order, then clears and releases the context and the device,
  // and only then checks that the device recorded no errors, so a problem found during release
  // still fails the test.
  void TearDown() override {
    for (IUnknown* object : objects_) object->Release();
    if (context_ != nullptr) {
      context_->ClearState();
      context_->Release();
    }
    if (device_ != nullptr) device_->Release();
    EXPECT_EQ(TakeD3DStandInErrors(), std::vector<std::string>{});
    D3DTest::TearDown();
  }

  // Records non-null objects for release at TearDown and returns the pointer so calls can be
  // wrapped inline; a null result is passed through and not recorded.
  template <typename T>
  T* Keep(T* object) {
    if (object != nullptr) objects_.push_back(object);
    return object;
  }

  // Default-usage buffer with no CPU access, filled from `data` at creation; each call makes a new
  // buffer that lives until TearDown.
  ID3D11Buffer* Buffer(UINT bind, const void* data, UINT bytes) {
    D3D11_BUFFER_DESC desc{bytes, D3D11_USAGE_DEFAULT, bind, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    EXPECT_EQ(device_->CreateBuffer(&desc, &initial, &buffer), S_OK);
    return Keep(buffer);
  }

  // A target of the given size, cleared to zero, with the 2D constants of
  // the backend: screen-to-clip in vertex slot 1, the pixel base constants
  // (alpha test off: reference -1/255, greater) in pixel slot 1.
  void Target(int width, int height, float alphaReference = -1.0f / 255.0f, int compare = 5,
              std::array<float, 4> factor = {1, 1, 1, 1}) {
    // Each call replaces the texture, so target_ names the latest target; earlier ones stay in
    // objects_ until TearDown.
    target_ = Keep(MakeTexture(TextureDesc(width, height, DXGI_FORMAT_R8G8B8A8_UNORM,
                                           D3D11_BIND_RENDER_TARGET)));
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(device_->CreateRenderTargetView(target_, nullptr, &view), S_OK);
    Keep(view);
    const FLOAT clear[4] = {0, 0, 0, 0};
    context_->ClearRenderTargetView(view, clear);
    context_->OMSetRenderTargets(1, &view, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, static_cast<FLOAT>(width), static_cast<FLOAT>(height), 0, 1};
    context_->RSSetViewports(1, &viewport);
    // Read as rows of four floats, row 0 gives 2·x/width − 1 and row 1 gives 1 − 2·y/height. With
    // width 64, x 0 maps to −1 and x 32 to 0; y 0 maps to +1, the top. Only the first 16 of the 64
    // floats are set.
    float transform[64] = {};
    transform[0] = 2.0f / width;
    transform[3] = -1.0f;
    transform[5] = -2.0f / height;
    transform[7] = 1.0f;
    transform[10] = 1.0f;
    transform[15] = 1.0f;
    ID3D11Buffer* vertexConstants = Buffer(D3D11_BIND_CONSTANT_BUFFER, transform, sizeof(transform));
    context_->VSSetConstantBuffers(1, 1, &vertexConstants);
    // Floats 0 to 3 take the factor colour and float 5 the alpha reference.
    float base[20] = {factor[0], factor[1], factor[2], factor[3]};
    base[5] = alphaReference;
    // memcpy stores the int's bit pattern in float 8 rather than a converted float value, so the
    // shader side reads the integer as written.
    std::memcpy(&base[8], &compare, sizeof(compare));
    ID3D11Buffer* pixelConstants = Buffer(D3D11_BIND_CONSTANT_BUFFER, base, sizeof(base));
    context_->PSSetConstantBuffers(1, 1, &pixelConstants);
    // Pixel uses this width to find rows in a read-back target.
    width_ = width;
  }

  // Assumes four bytes per texel for the row pitch; without texels the texture is created with no
  // initial data. The caller is responsible for calling Keep.
  ID3D11Texture2D* MakeTexture(const D3D11_TEXTURE2D_DESC& desc, const void* texels = nullptr) {
    D3D11_SUBRESOURCE_DATA data{texels, desc.Width * 4, 0};
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(device_->CreateTexture2D(&desc, texels != nullptr ? &data : nullptr, &texture), S_OK);
    return texture;
  }

  // Square RGBA8 pictures of the given side bound to slots 0, 1 ...
  void BindPictures(std::initializer_list<const uint8_t*> pictures, UINT side) {
    // Views are bound from slot 0 in list order, so the first picture is slot 0 and the second
    // slot 1; a failed view creation returns early before anything is bound.
    std::vector<ID3D11ShaderResourceView*> views;
    for (const uint8_t* texels : pictures) {
      ID3D11Texture2D* texture = Keep(MakeTexture(TextureDesc(side, side, DXGI_FORMAT_R8G8B8A8_UNORM), texels));
      ID3D11ShaderResourceView* view = nullptr;
      ASSERT_EQ(device_->CreateShaderResourceView(texture, nullptr, &view), S_OK);
      views.push_back(Keep(view));
    }
    context_->PSSetShaderResources(0, static_cast<UINT>(views.size()), views.data());
  }

  // The layout is checked against the vertex blob, so `elements` must supply every input that blob
  // declares; each ASSERT returns early and leaves no shaders bound.
  void Shaders(size_t vertexEntry, size_t pixelEntry, const D3D11_INPUT_ELEMENT_DESC* elements,
               UINT count) {
    const Bytes vertexCode = BaseBlob(vertexEntry);
    const Bytes pixelCode = BaseBlob(pixelEntry);
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    ID3D11InputLayout* layout = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(vertexCode.data(), vertexCode.size(), nullptr, &vs), S_OK);
    ASSERT_EQ(device_->CreatePixelShader(pixelCode.data(), pixelCode.size(), nullptr, &ps), S_OK);
    ASSERT_EQ(device_->CreateInputLayout(elements, count, vertexCode.data(), vertexCode.size(), &layout), S_OK);
    context_->VSSetShader(Keep(vs), nullptr, 0);
    context_->PSSetShader(Keep(ps), nullptr, 0);
    context_->IASetInputLayout(Keep(layout));
  }

  // Packs the first `stride` bytes of each Vertex back to back, so the buffer matches the layout
  // bound by Shaders rather than the full struct size.
  void Draw(const std::vector<Vertex>& vertices, D3D11_PRIMITIVE_TOPOLOGY topology, UINT stride) {
    std::vector<uint8_t> bytes;
    for (const Vertex& v : vertices) {
      const auto* p = reinterpret_cast<const uint8_t*>(&v);
      bytes.insert(bytes.end(), p, p + stride);
    }
    ID3D11Buffer* buffer = Buffer(D3D11_BIND_VERTEX_BUFFER, bytes.data(), static_cast<UINT>(bytes.size()));
    const UINT offset = 0;
    context_->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context_->IASetPrimitiveTopology(topology);
    context_->Draw(static_cast<UINT>(vertices.size()), 0);
  }

  // RGBA of a pixel of the target.
  std::vector<uint8_t> Pixel(const Bytes& pixels, int x, int y) const {
    // Example: with width 64, pixel (10, 40) starts at (40·64 + 10)·4 = 10280. Assumes rows of
    // width_·4 bytes with no padding.
    const size_t at = (static_cast<size_t>(y) * width_ + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
  }

  // Two triangles over the rectangle in pixel coordinates, with texture coordinates running from 0
  // to 1 from the top-left corner and every vertex sharing `color`.
  static std::vector<Vertex> Quad(float left, float top, float right, float bottom,
                                  std::array<uint8_t, 4> color = {255, 255, 255, 255}) {
    auto v = [&](float x, float y, float u, float t) {
      return Vertex{x, y, 0.0f, 1.0f, {color[0], color[1], color[2], color[3]}, u, t};
    };
    return {v(left, top, 0, 0), v(right, top, 1, 0), v(left, bottom, 0, 1),
            v(right, top, 1, 0), v(right, bottom, 1, 1), v(left, bottom, 0, 1)};
  }

  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  ID3D11Texture2D* target_ = nullptr;
  int width_ = 0;
  std::vector<IUnknown*> objects_;
};

// Checks the device's validation: foreign bytes, wrong-stage or wrong-API blobs and unmatched
// layouts all get E_INVALIDARG.
TEST_F(D3D11Draw, OnlyOurBlobsAreShaderCodeAndLayoutsMatchTheirBlob) {
  const Bytes vertexCode = BaseBlob(1);
  const Bytes pixelCode = BaseBlob(22);
  // Starts with the DXBC tag but is not an encoded package blob, so both shader stages refuse it.
  const uint8_t foreign[] = {'D', 'X', 'B', 'C', 1, 2, 3, 4};
  ID3D11VertexShader* vs = nullptr;
  ID3D11PixelShader* ps = nullptr;
  EXPECT_EQ(device_->CreateVertexShader(foreign, sizeof(foreign), nullptr, &vs), E_INVALIDARG);
  EXPECT_EQ(device_->CreatePixelShader(foreign, sizeof(foreign), nullptr, &ps), E_INVALIDARG);
  // A blob of the other stage, or made for Direct3D 9, is refused too.
  EXPECT_EQ(device_->CreateVertexShader(pixelCode.data(), pixelCode.size(), nullptr, &vs), E_INVALIDARG);
  // Same pixel entry as pixelCode with only api changed to 9, so the target API field is the one
  // difference from an accepted blob.
  ShaderBlob d3d9;
  PackageEntryBlob(BlobPackage::D3D11Base, 22, &d3d9);
  d3d9.api = 9;
  const Bytes d3d9Code = EncodeShaderBlob(d3d9);
  EXPECT_EQ(device_->CreatePixelShader(d3d9Code.data(), d3d9Code.size(), nullptr, &ps), E_INVALIDARG);
  // A placeholder has no functor.
  const Bytes placeholder = EncodeShaderBlob(PackageArchiveFiles(BlobPackage::Live2DD3D11)[0].second);
  EXPECT_EQ(device_->CreatePixelShader(placeholder.data(), placeholder.size(), nullptr, &ps), E_INVALIDARG);
  EXPECT_EQ(device_->CreateVertexShader(vertexCode.data(), vertexCode.size(), nullptr, &vs), S_OK);
  EXPECT_EQ(device_->CreatePixelShader(pixelCode.data(), pixelCode.size(), nullptr, &ps), S_OK);
  Keep(vs);
  Keep(ps);

  ID3D11InputLayout* layout = nullptr;
  // The layout's signature must also come from an encoded blob.
  EXPECT_EQ(device_->CreateInputLayout(kKind1, 3, foreign, sizeof(foreign), &layout), E_INVALIDARG);
  // Kind 0's layout lacks the texture coordinate kind 1 declares; extra elements are fine.
  EXPECT_EQ(device_->CreateInputLayout(kKind0, 2, vertexCode.data(), vertexCode.size(), &layout), E_INVALIDARG);
  const Bytes kind0 = BaseBlob(0);
  // Kind 1's layout supplies everything the kind-0 blob declares plus a coordinate it ignores, so
  // it is accepted.
  EXPECT_EQ(device_->CreateInputLayout(kKind1, 3, kind0.data(), kind0.size(), &layout), S_OK);
  Keep(layout);
  // A null output pointer asks only for validation, which returns S_FALSE when the layout would
  // have been created.
  EXPECT_EQ(device_->CreateInputLayout(kKind1, 3, vertexCode.data(), vertexCode.size(), nullptr), S_FALSE);
}

// Untextured kind 0: vertex colour only, stride 20.
TEST_F(D3D11Draw, AQuadAndALineCoverTheirPixels) {
  Target(64, 64);
  Shaders(0, 8, kKind0, 2);
  Draw(Quad(0, 0, 32, 32, {255, 0, 0, 255}), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 20);
  // Pixel centres on row 40 sit at x + 0.5, so centres 10.5 through 19.5 lie in [10.4, 20.4] and
  // 20.5 does not, which gives x 10 to 19.
  Draw({Vertex{10.4f, 40.5f, 0, 1, {0, 255, 0, 255}, 0, 0}, Vertex{20.4f, 40.5f, 0, 1, {0, 255, 0, 255}, 0, 0}},
       D3D11_PRIMITIVE_TOPOLOGY_LINELIST, 20);
  const Bytes pixels = ReadBack(device_, context_, target_, 0, 4);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      std::vector<uint8_t> expected{0, 0, 0, 0};
      // The quad from 0 to 32 covers centres 0.5 to 31.5, which are pixels 0 to 31.
      if (x < 32 && y < 32) expected = {255, 0, 0, 255};
      if (y == 40 && x >= 10 && x <= 19) expected = {0, 255, 0, 255};
      ASSERT_EQ(Pixel(pixels, x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(D3D11Draw, IndexedStripsReadSixteenAndThirtyTwoBitIndices) {
  Target(16, 16);
  Shaders(0, 8, kKind0, 2);
  const std::vector<Vertex> corners = {
      Vertex{0, 0, 0, 1, {0, 0, 255, 255}, 0, 0}, Vertex{8, 0, 0, 1, {0, 0, 255, 255}, 0, 0},
      Vertex{0, 8, 0, 1, {0, 0, 255, 255}, 0, 0}, Vertex{8, 8, 0, 1, {0, 0, 255, 255}, 0, 0}};
  std::vector<uint8_t> bytes;
  for (const Vertex& v : corners) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + 20);
  }
  ID3D11Buffer* vertices = Buffer(D3D11_BIND_VERTEX_BUFFER, bytes.data(), static_cast<UINT>(bytes.size()));
  const UINT stride = 20, offset = 0;
  context_->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
  context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  // The 4-byte offset passed to IASetIndexBuffer skips the two leading 9s, so the draw reads
  // indices 0, 1, 2, 3 as a strip over pixels 0 to 7.
  const uint16_t shortIndices[] = {9, 9, 0, 1, 2, 3};
  ID3D11Buffer* shorts = Buffer(D3D11_BIND_INDEX_BUFFER, shortIndices, sizeof(shortIndices));
  context_->IASetIndexBuffer(shorts, DXGI_FORMAT_R16_UINT, 4);
  context_->DrawIndexed(4, 0, 0);
  // 32-bit indices with a base vertex: the same quad moved 8 pixels down.
  const std::vector<Vertex> lower = {Vertex{0, 8, 0, 1, {0, 255, 0, 255}, 0, 0}, Vertex{8, 8, 0, 1, {0, 255, 0, 255}, 0, 0},
                                     Vertex{0, 16, 0, 1, {0, 255, 0, 255}, 0, 0}, Vertex{8, 16, 0, 1, {0, 255, 0, 255}, 0, 0}};
  bytes.clear();
  for (const Vertex& v : lower) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + 20);
  }
  ID3D11Buffer* more = Buffer(D3D11_BIND_VERTEX_BUFFER, bytes.data(), static_cast<UINT>(bytes.size()));
  context_->IASetVertexBuffers(0, 1, &more, &stride, &offset);
  const uint32_t longIndices[] = {0, 1, 2, 3};
  ID3D11Buffer* longs = Buffer(D3D11_BIND_INDEX_BUFFER, longIndices, sizeof(longIndices));
  context_->IASetIndexBuffer(longs, DXGI_FORMAT_R32_UINT, 0);
  context_->DrawIndexed(3, 1, -1);  // indices 1, 2, 3 less one: vertices 0, 1, 2
  const Bytes pixels = ReadBack(device_, context_, target_, 0, 4);
  EXPECT_EQ(Pixel(pixels, 0, 0), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(Pixel(pixels, 7, 7), (std::vector<uint8_t>{0, 0, 255, 255}));
  // (8, 0) lies just right of the blue quad.
  EXPECT_EQ(Pixel(pixels, 8, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
  // The one triangle drawn has vertices (0,8), (8,8) and (0,16); centre (0.5, 8.5) is inside,
  // while centre (7.5, 15.5) is past its diagonal because 7.5 + 7.5 exceeds 8.
  EXPECT_EQ(Pixel(pixels, 0, 8), (std::vector<uint8_t>{0, 255, 0, 255}));
  EXPECT_EQ(Pixel(pixels, 7, 15), (std::vector<uint8_t>{0, 0, 0, 0}));  // one triangle only
}

// Each case draws a white quad textured by one 1x1 texel over a freshly cleared 4x4 target.
TEST_F(D3D11Draw, TexturedSetGivesEachVariantsPixels) {
  struct Case {
    size_t entry;  // 22 + ((variant x 2 + colour) x 2 + plain alpha) x 2 + full compare
    std::vector<uint8_t> expected;
  } cases[] = {
      {22 + 0 * 8, {200, 100, 50, 128}},
      {22 + 1 * 8, {227, 177, 152, 128}},  // toward white as alpha falls
      {22 + 2 * 8, {55, 155, 205, 128}},   // inverted
      {22 + 3 * 8, {255, 255, 200, 128}},  // x 4
      {22 + 4 * 8, {100, 50, 25, 128}},    // premultiplied
      {22 + 5 * 8, {28, 78, 103, 128}},    // inverted, premultiplied
      {22 + 6 * 8, {128, 128, 100, 128}},  // x 4, premultiplied
      {22 + 4, {255, 255, 255, 128}},      // colour switch: the texture's colour is white
      {22 + 2, {200, 100, 50, 255}},       // plain alpha
  };
  // Premultiplied: 200·128/255 ≈ 100.4 gives 100. Toward white: 200 + 55·(1 − 128/255) ≈ 227.
  // Inverted: 255 − 200 = 55. Times 4: 50·4 = 200, and the other channels clamp to 255.
  const uint8_t texel[4] = {200, 100, 50, 128};
  for (const Case& c : cases) {
    // Target runs per case, so each case starts from a cleared target with the default constants.
    Target(4, 4);
    Shaders(1, c.entry, kKind1, 3);
    BindPictures({texel}, 1);
    Draw(Quad(0, 0, 4, 4), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 28);
    const Bytes pixels = ReadBack(device_, context_, target_, 0, 4);
    EXPECT_EQ(Pixel(pixels, 2, 1), c.expected) << c.entry;
  }
}

TEST_F(D3D11Draw, AlphaTestOfThePixelBaseConstants) {
  // Texel alpha 16: "greater than 16" drops it, "greater than 15" keeps it;
  // a full-compare shader reads the compare function (7, greater-equal).
  struct Case {
    size_t entry;
    float reference;
    int compare;
    bool drawn;
  } cases[] = {
      {22, 16 / 255.0f, 5, false}, {22, 15 / 255.0f, 5, true}, {23, 16 / 255.0f, 7, true},
      {23, 17 / 255.0f, 7, false}, {23, 16 / 255.0f, 3, true},  {23, 16 / 255.0f, 1, false},
      {9, 0.5f, 8, true},  // untextured, full compare, always
  };
  const uint8_t texel[4] = {255, 255, 255, 16};
  for (const Case& c : cases) {
    // Target writes this case's reference and compare into the pixel constants, and the factor
    // stays 1.
    Target(4, 4, c.reference, c.compare);
    Shaders(1, c.entry, kKind1, 3);
    BindPictures({texel}, 1);
    Draw(Quad(0, 0, 4, 4), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 28);
    const Bytes pixels = ReadBack(device_, context_, target_, 0, 4);
    // Entries below 22 are taken as untextured here.
    const int alpha = c.entry < 22 ? 255 : 16;  // untextured: the vertex's alpha
    // A dropped pixel keeps the clear value, so its alpha is 0.
    EXPECT_EQ(Pixel(pixels, 1, 1)[3], c.drawn ? alpha : 0) << c.entry << " " << c.compare;
  }
}

TEST_F(D3D11Draw, BlendGraphGroupsMixTheBlendTexture) {
  // The graph (slot 0) read at the second coordinates, the blend graph
  // (slot 1) at the first; the factor colour carries the kind's parameters.
  struct Case {
    int group;
    std::array<float, 4> factor;
    std::vector<uint8_t> expected;
  } cases[] = {
      {1, {1, 1, 1, 0.5f}, {105, 60, 40, 160}},  // cross-fade halfway
      {2, {0, 0, 1, 0}, {200, 100, 50, 65}},     // wipe, range below 2: the blend alpha
      {2, {0, 0, 4, -0.5f}, {200, 100, 50, 0}},  // (0.255 - 0.5) x 4 clamps to 0
      {2, {0, 0, 2, 0.5f}, {200, 100, 50, 255}},
      {3, {1, 1, 1, 1}, {200, 100, 50, 65}},     // alpha mask
  };
  // Cross-fade halfway averages each channel: (200 + 10)/2 = 105 and (255 + 65)/2 = 160. The blend
  // alpha 65 is about 0.255, and by the third case's rule the fourth case gives (0.255 + 0.5)·2 ≈
  // 1.51, which clamps to 255.
  const uint8_t graph[4] = {200, 100, 50, 255};
  const uint8_t blendGraph[4] = {10, 20, 30, 65};
  for (const Case& c : cases) {
    Target(4, 4, -1.0f / 255.0f, 5, c.factor);
    // Groups sit 56 entries apart after 22, and the factor reaches the shader through Target's
    // pixel constants.
    Shaders(2, 22 + 56 * c.group, kKind2, 5);
    BindPictures({graph, blendGraph}, 1);
    // 16 + 4 + 4 + 16 = 40 bytes, matching the offsets of kKind2.
    struct BlendVertex {
      float x, y, z, rhw;
      uint8_t diffuse[4], specular[4];
      float u0, v0, u1, v1;
    };
    // Both coordinate pairs are equal, so each 1x1 texture is read at the same place whichever
    // pair the shader uses.
    const BlendVertex quad[6] = {{0, 0, 0, 1, {255, 255, 255, 255}, {0, 0, 0, 0}, 0, 0, 0, 0},
                                 {4, 0, 0, 1, {255, 255, 255, 255}, {0, 0, 0, 0}, 1, 0, 1, 0},
                                 {0, 4, 0, 1, {255, 255, 255, 255}, {0, 0, 0, 0}, 0, 1, 0, 1},
                                 {4, 0, 0, 1, {255, 255, 255, 255}, {0, 0, 0, 0}, 1, 0, 1, 0},
                                 {4, 4, 0, 1, {255, 255, 255, 255}, {0, 0, 0, 0}, 1, 1, 1, 1},
                                 {0, 4, 0, 1, {255, 255, 255, 255}, {0, 0, 0, 0}, 0, 1, 0, 1}};
    ID3D11Buffer* buffer = Buffer(D3D11_BIND_VERTEX_BUFFER, quad, sizeof(quad));
    const UINT stride = sizeof(BlendVertex), offset = 0;
    context_->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->Draw(6, 0);
    const Bytes pixels = ReadBack(device_, context_, target_, 0, 4);
    EXPECT_EQ(Pixel(pixels, 2, 2), c.expected) << c.group << " " << c.factor[2];
  }
}

TEST_F(D3D11Draw, SimpleTransferCopiesAndMasksScaleAlpha) {
  // The stretch copy's pair: clip-space positions, the first source at the
  // first coordinates. A 2 x 2 picture stretched over a 4 x 4 target.
  const uint8_t picture[16] = {10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255, 40, 0, 0, 255};
  // Mask alphas per texel are 255, 0, 128 and 64, and its reds are 0, 0, 255 and 0; case 246
  // scales alpha 255 by them, giving 0 at top right and 128 at bottom left.
  const uint8_t mask[16] = {0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 128, 0, 0, 0, 64};
  const D3D11_INPUT_ELEMENT_DESC transfer[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0}};
  // Six floats make 24 bytes per vertex: clip x and y, then the two coordinate pairs. The
  // four-vertex strip covers the whole target.
  const float strip[4][6] = {{-1, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 1, 0}, {-1, -1, 0, 1, 0, 1}, {1, -1, 1, 1, 1, 1}};
  struct Case {
    size_t pixelEntry;
    std::vector<uint8_t> topLeft, topRight, bottomLeft;
  } cases[] = {
      {258, {10, 0, 0, 255}, {20, 0, 0, 255}, {30, 0, 0, 255}},
      // Mask: alpha times the mask's alpha. Reversed (the screen mask's
      // finish): the picture as it is where the mask is 0, nothing elsewhere.
      {246, {10, 0, 0, 255}, {20, 0, 0, 0}, {30, 0, 0, 128}},
      {247, {0, 0, 0, 0}, {20, 0, 0, 255}, {0, 0, 0, 0}},
      // Channel 1 (red) of the mask graph.
      {249, {10, 0, 0, 0}, {20, 0, 0, 0}, {30, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    Target(4, 4);
    Shaders(256, c.pixelEntry, transfer, 3);
    BindPictures({picture, mask}, 2);
    D3D11_SAMPLER_DESC point{D3D11_FILTER_MIN_MAG_MIP_POINT, 3, 3, 3, 0, 1, 1, {0, 0, 0, 0}, 0, 1000};
    ID3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(device_->CreateSamplerState(&point, &sampler), S_OK);
    // One point sampler serves both slots; it is kept once, so it is released once.
    ID3D11SamplerState* samplers[2] = {Keep(sampler), sampler};
    context_->PSSetSamplers(0, 2, samplers);
    ID3D11Buffer* buffer = Buffer(D3D11_BIND_VERTEX_BUFFER, strip, sizeof(strip));
    const UINT stride = 24, offset = 0;
    context_->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context_->Draw(4, 0);
    const Bytes pixels = ReadBack(device_, context_, target_, 0, 4);
    // Pixel (1,1) samples u = 1.5/4 = 0.375, the first texel column; (2,0) samples u 0.625, the
    // second column; (0,3) samples v 0.875, the second row. That gives reds 10, 20 and 30.
    EXPECT_EQ(Pixel(pixels, 1, 1), c.topLeft) << c.pixelEntry;
    EXPECT_EQ(Pixel(pixels, 2, 0), c.topRight) << c.pixelEntry;
    EXPECT_EQ(Pixel(pixels, 0, 3), c.bottomLeft) << c.pixelEntry;
  }
}

TEST_F(D3D11Draw, BlendStateAndSamplerApply) {
  Target(4, 4);
  Shaders(1, 22, kKind1, 3);
  // A 2 x 1 texture sampled bilinearly between its texels at the quad's middle.
  const uint8_t texels[8] = {0, 0, 0, 255, 200, 0, 0, 255};
  ID3D11Texture2D* texture = Keep(MakeTexture(TextureDesc(2, 1, DXGI_FORMAT_R8G8B8A8_UNORM), texels));
  ID3D11ShaderResourceView* view = nullptr;
  device_->CreateShaderResourceView(texture, nullptr, &view);
  context_->PSSetShaderResources(0, 1, &view);
  Keep(view);
  D3D11_SAMPLER_DESC point{D3D11_FILTER_MIN_MAG_MIP_POINT, 3, 3, 3, 0, 1, 1, {0, 0, 0, 0}, 0, 1000};
  ID3D11SamplerState* sampler = nullptr;
  ASSERT_EQ(device_->CreateSamplerState(&point, &sampler), S_OK);
  context_->PSSetSamplers(0, 1, &sampler);
  Keep(sampler);
  D3D11_BLEND_DESC blend{};
  // Colour adds source to destination, while alpha takes the source only, so alpha stays 255 after
  // both draws.
  blend.RenderTarget[0] = {TRUE, D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD,
                           D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 15};
  ID3D11BlendState* state = nullptr;
  ASSERT_EQ(device_->CreateBlendState(&blend, &state), S_OK);
  context_->OMSetBlendState(state, nullptr, 0xFFFFFFFF);
  Keep(state);
  Draw(Quad(0, 0, 4, 4), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 28);
  Draw(Quad(0, 0, 4, 4), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 28);  // adds up
  const Bytes pixels = ReadBack(device_, context_, target_, 0, 4);
  // Pixel 0 samples u = 0.125, the black texel, so adding it twice changes nothing.
  EXPECT_EQ(Pixel(pixels, 0, 0), (std::vector<uint8_t>{0, 0, 0, 255}));
  EXPECT_EQ(Pixel(pixels, 3, 0), (std::vector<uint8_t>{255, 0, 0, 255}));  // 200 + 200 clamps
}

}  // namespace

namespace {

// The model package's shaders: constants laid out as the backend writes
// them, a unit quad facing the viewer at eye depth 0.5 (or skinned by two
// bones), and the fixed-function pipeline's numbers for the same light.
class D3D11ModelDraw : public D3D11Draw {
 protected:
  // Entries of the per-vertex lighting vertex family (group from 632) and of
  // the per-vertex lighting normal pixel family (from 2076).
  static constexpr size_t kPerVertexFirst = 632;
  // UseShaders adds these bases to its vertex index and to the fixed pixel entry 8.
  static constexpr size_t kPerVertexNormalPixelFirst = 2076;

  // The struct's offsets 0, 12, 24, 28, 32, 48, 64 and 68 are the ones UseShaders declares;
  // indices and weights are read only by the skinned layout.
  struct ModelVertex {
    float position[3];
    float normal[3];
    uint8_t diffuse[4], specular[4];
    float tex0[4], tex1[4];
    uint8_t indices[4];
    float weights[4];
  };

  // Every model test draws into a 34x34 target. The transform constants get a 4x4 identity at
  // floats 16 to 31 and two 3x4 identity row sets at 32 and 44, while floats 0 to 15 stay zero.
  void SetUp() override {
    D3D11Draw::SetUp();
    Target(34, 34);
    for (float& value : common_) value = 0.0f;
    for (float& value : transform_) value = 0.0f;
    for (int i = 0; i < 4; ++i) {
      transform_[16 + 5 * i] = 1.0f;  // projection
      if (i < 3) {
        transform_[32 + 5 * i] = 1.0f;  // view rows
        transform_[44 + 5 * i] = 1.0f;  // world rows
      }
    }
  }

  // Returns 10 for 3 and 0 for any other value; the tests add multiples of 20 to the result.
  static size_t Combination(int t0) { return t0 == 3 ? 10 : 0; }

  // Binds the shaders of vertex family index `vertexIndex` (per-vertex
  // lighting) and the matching pixel shader, with the constants as they are.
  void UseShaders(size_t vertexIndex, bool skinned) {
    // The pixel shader is always entry 8 of the normal pixel family, whatever vertex index is
    // given.
    ShaderBlob blob;
    ASSERT_TRUE(PackageEntryBlob(BlobPackage::D3D11Model, kPerVertexFirst + vertexIndex, &blob));
    const Bytes vertexCode = EncodeShaderBlob(blob);
    ASSERT_TRUE(PackageEntryBlob(BlobPackage::D3D11Model, kPerVertexNormalPixelFirst + 8, &blob));
    const Bytes pixelCode = EncodeShaderBlob(blob);
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(vertexCode.data(), vertexCode.size(), nullptr, &vs),
              S_OK);
    ASSERT_EQ(device_->CreatePixelShader(pixelCode.data(), pixelCode.size(), nullptr, &ps), S_OK);
    std::vector<D3D11_INPUT_ELEMENT_DESC> elements = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 1, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 28, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 32, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 48, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    // Blend indices and weights at 64 and 68 are declared only when skinned, so the unskinned
    // layout leaves them out.
    if (skinned) {
      elements.push_back(
          {"BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, 64, D3D11_INPUT_PER_VERTEX_DATA, 0});
      elements.push_back({"BLENDWEIGHT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 68,
                          D3D11_INPUT_PER_VERTEX_DATA, 0});
    }
    ID3D11InputLayout* layout = nullptr;
    ASSERT_EQ(device_->CreateInputLayout(elements.data(), static_cast<UINT>(elements.size()),
                                         vertexCode.data(), vertexCode.size(), &layout),
              S_OK);
    context_->VSSetShader(Keep(vs), nullptr, 0);
    context_->PSSetShader(Keep(ps), nullptr, 0);
    context_->IASetInputLayout(Keep(layout));
    // The arrays are read into new buffers here, which is why the fog part changes common_ and
    // then calls UseShaders again.
    ID3D11Buffer* common = Buffer(D3D11_BIND_CONSTANT_BUFFER, common_, sizeof(common_));
    ID3D11Buffer* transform = Buffer(D3D11_BIND_CONSTANT_BUFFER, transform_, sizeof(transform_));
    ID3D11Buffer* palette = Buffer(D3D11_BIND_CONSTANT_BUFFER, palette_, sizeof(palette_));
    context_->VSSetConstantBuffers(0, 1, &common);
    context_->VSSetConstantBuffers(1, 1, &transform);
    // The palette goes to vertex slot 3, and the common constants feed both stages at slot 0.
    context_->VSSetConstantBuffers(3, 1, &palette);
    context_->PSSetConstantBuffers(0, 1, &common);
  }

  // A quad from clip x left to right, full height, at depth 0.5.
  void DrawQuad(float left, float right, float weight = 1.0f) {
    // The normal faces −z, the diffuse is white, and the two bone weights always sum to 1.
    auto v = [&](float x, float y) {
      ModelVertex vertex{};
      vertex.position[0] = x;
      vertex.position[1] = y;
      vertex.position[2] = 0.5f;
      vertex.normal[2] = -1.0f;
      for (uint8_t& c : vertex.diffuse) c = 255;
      vertex.indices[0] = 3;  // entry 1's first row
      vertex.indices[1] = 6;  // entry 2's
      vertex.weights[0] = weight;
      vertex.weights[1] = 1.0f - weight;
      return vertex;
    };
    const ModelVertex quad[6] = {v(left, 1), v(right, 1), v(left, -1),
                                 v(right, 1), v(right, -1), v(left, -1)};
    ID3D11Buffer* buffer = Buffer(D3D11_BIND_VERTEX_BUFFER, quad, sizeof(quad));
    const UINT stride = sizeof(ModelVertex);
    const UINT offset = 0;
    context_->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->Draw(6, 0);
  }

  // Compares red, green and blue only; each wanted value is clamped to [0, 1], scaled to 255 and
  // allowed a difference of 1.
  void ExpectColour(const Bytes& pixel, float red, float green, float blue, const char* what) {
    const float wanted[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(pixel[c], std::clamp(wanted[c], 0.0f, 1.0f) * 255.0f, 1.0f) << what << " " << c;
    }
  }

  // SetUp zeroes common_ and transform_; palette_ starts zeroed with twelve floats per entry.
  float common_[192];
  float transform_[64];
  float palette_[648] = {};
};

TEST_F(D3D11ModelDraw, PerVertexLightingIsTheFixedFunctionPipelines) {
  // The light and material of the Direct3D 9 device's lighting test: a
  // directional light straight onto the quad, global ambient 0x404040.
  const float ga = 64.0f / 255.0f;
  const float diffuse[4] = {0.5f, 1.0f, 0.75f, 1.0f};
  const float ambient[3] = {0.5f, 0.5f, 1.0f};
  const float emissive[3] = {0.125f, 0.0f, 0.0f};
  // Floats 168 to 171 take the material diffuse.
  std::memcpy(&common_[168], diffuse, sizeof diffuse);
  for (int i = 0; i < 3; ++i) common_[176 + i] = ga * ambient[i] + emissive[i];
  common_[180] = 8.0f;
  const int directional = 3;
  // The light type goes in as an int's bit pattern, as Target does for the compare function.
  std::memcpy(&common_[0], &directional, 4);
  common_[10] = 1.0f;                                        // direction
  common_[12] = 0.5f, common_[13] = 0.5f, common_[14] = 0.25f;  // diffuse
  common_[20] = 0.25f * ambient[0];                          // ambient x material ambient
  UseShaders(Combination(3), false);
  DrawQuad(-1, 1);
  Bytes pixels = ReadBack(device_, context_, target_, 0, 4);
  ExpectColour(Pixel(pixels, 16, 16), 0.5f * (ga + 0.25f) + 0.5f * 0.5f + 0.125f,
               0.5f * ga + 1.0f * 0.5f, 1.0f * ga + 0.75f * 0.25f, "directional");

  // Linear fog from 0 to 2 toward red: three quarters of the colour stay.
  common_[184] = 1.0f;
  common_[185] = -0.5f;
  common_[188] = 1.0f;
  // These are the same sums as the first check, with 0.5·0.5 and 0.75·0.25 worked out.
  const float lit[3] = {0.5f * (ga + 0.25f) + 0.25f + 0.125f, 0.5f * ga + 0.5f, ga + 0.1875f};
  UseShaders(Combination(3) + 20 * 3, false);
  DrawQuad(-1, 1);
  // Eye depth 0.5 in a range from 0 to 2 leaves (2 − 0.5)/2 = 0.75 of the lit colour and adds 0.25
  // of the red fog.
  pixels = ReadBack(device_, context_, target_, 0, 4);
  ExpectColour(Pixel(pixels, 16, 16), 0.75f * lit[0] + 0.25f, 0.75f * lit[1], 0.75f * lit[2],
               "fogged");
}

TEST_F(D3D11ModelDraw, FourBoneShadersSkinByThePalette) {
  // Palette entries 1 and 2 move x by +0.5 and -0.5; weights 0.75 and 0.25.
  for (int entry : {1, 2}) {
    // Each entry is a 3x4 identity with its x translation in float 3; entry 1 starts at float 12,
    // row 3, and entry 2 at float 24, row 6, matching DrawQuad's indices.
    float* rows = &palette_[12 * entry];
    rows[0] = rows[5] = rows[10] = 1.0f;
    rows[3] = entry == 1 ? 0.5f : -0.5f;
  }
  // Unlit through the lit family: no light, white emissive.
  common_[176] = common_[177] = common_[178] = 1.0f;
  // Float 171 is the material diffuse alpha slot that the lighting test fills.
  common_[171] = 1.0f;
  UseShaders(Combination(0) + 20 * 8, true);
  // The shift 0.75·0.5 − 0.25·0.5 = 0.25 moves the quad from −0.5..0.5 to −0.25..0.75, and (x +
  // 1)/2·34 puts its edges at 12.75 and 29.75.
  DrawQuad(-0.5f, 0.5f, 0.75f);
  const Bytes pixels = ReadBack(device_, context_, target_, 0, 4);
  // From clip x -0.25 to 0.75: pixels 12.75 to 29.75 of 34, centres at +0.5.
  EXPECT_EQ(Pixel(pixels, 12, 16)[3], 0);
  // Pixel 12's centre 12.5 lies left of 12.75 while pixel 13's is inside; centre 29.5 is in and
  // 30.5 is out.
  EXPECT_EQ(Pixel(pixels, 13, 16), (std::vector<uint8_t>{255, 255, 255, 255}));
  EXPECT_EQ(Pixel(pixels, 29, 16)[3], 255);
  EXPECT_EQ(Pixel(pixels, 30, 16)[3], 0);
}

}  // namespace
