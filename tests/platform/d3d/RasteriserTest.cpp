// The stand-in devices' rasteriser on its own: coverage rules for triangles,
// lines and points under both pixel-centre conventions, culling, depth, the
// blend factors and operations, writes into target formats, and sampling.
#include "platform/d3d/Rasteriser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "platform/d3d/Formats.h"
#include "platform/d3d/Sampling.h"
#include "platform/dxgi/Dxgi.h"

namespace {

using namespace platform;
using Pixels = std::set<std::pair<int, int>>;

constexpr int kSize = 64;

// Counts the pixels a draw shades.
struct Coverage {
  std::vector<int> hits = std::vector<int>(kSize * kSize, 0);
  std::vector<uint8_t> target = std::vector<uint8_t>(kSize * kSize * 4, 0);
  RasterState state;

  explicit Coverage(bool d3d9) {
    state.targets[0] = RasterSurface{target.data(), kSize, kSize, kSize * 4, DXGI_FORMAT_R8G8B8A8_UNORM};
    state.viewportWidth = kSize;
    state.viewportHeight = kSize;
    state.clipSpace = !d3d9;
    state.pixelCentre = d3d9 ? 0.0f : 0.5f;
  }

  void Draw(RasterTopology topology, const std::vector<RasterVertex>& vertices) {
    RasterisePrimitives(state, topology, vertices, [this](const PixelContext& p, std::array<Vec4, 8>*) {
      ++hits[p.y * kSize + p.x];
      return false;
    });
  }

  Pixels Covered() const {
    Pixels covered;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        if (hits[y * kSize + x] > 0) covered.insert({x, y});
      }
    }
    return covered;
  }
  int MostHits() const { return *std::max_element(hits.begin(), hits.end()); }
};

// A Direct3D 11 vertex at screen position (x, y) of the 64 x 64 viewport.
RasterVertex Clip(float x, float y, float z = 0.5f) {
  RasterVertex v;
  v.position = {x / 32.0f - 1.0f, 1.0f - y / 32.0f, z, 1.0f};
  return v;
}

// A Direct3D 9 pre-transformed vertex.
RasterVertex Screen(float x, float y, float z = 0.5f) {
  RasterVertex v;
  v.position = {x, y, z, 1.0f};
  return v;
}

Pixels Rectangle(int left, int top, int right, int bottom) {
  Pixels pixels;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) pixels.insert({x, y});
  }
  return pixels;
}

Pixels RowSpan(int row, int first, int last) { return Rectangle(first, row, last + 1, row + 1); }

TEST(Rasteriser, QuadsCoverExactlyTheirPixelsOnceUnderEitherCentre) {
  Coverage d3d9(true);
  d3d9.Draw(RasterTopology::TriangleStrip, {Screen(-0.5f, -0.5f), Screen(31.5f, -0.5f),
                                            Screen(-0.5f, 31.5f), Screen(31.5f, 31.5f)});
  EXPECT_EQ(d3d9.Covered(), Rectangle(0, 0, 32, 32));
  EXPECT_EQ(d3d9.MostHits(), 1);

  Coverage d3d11(false);
  d3d11.Draw(RasterTopology::TriangleList, {Clip(0, 0), Clip(32, 0), Clip(0, 32), Clip(32, 0),
                                            Clip(32, 32), Clip(0, 32)});
  EXPECT_EQ(d3d11.Covered(), Rectangle(0, 0, 32, 32));
  EXPECT_EQ(d3d11.MostHits(), 1);
}

TEST(Rasteriser, TrianglesSharingEdgesCoverEachPixelOnce) {
  // A fan of slivers around an off-grid centre, and a strip through exact
  // pixel centres: every edge is shared and every pixel is drawn once.
  Coverage fan(false);
  std::vector<RasterVertex> vertices{Clip(30.3f, 27.7f)};
  for (int i = 0; i <= 24; ++i) {
    const float angle = static_cast<float>(i) * 6.2831853f / 24.0f;
    vertices.push_back(Clip(30.3f + 20.0f * std::cos(angle), 27.7f + 20.0f * std::sin(angle)));
  }
  std::vector<RasterVertex> list;
  for (size_t i = 1; i + 1 < vertices.size(); ++i) {
    list.push_back(vertices[0]);
    list.push_back(vertices[i]);
    list.push_back(vertices[i + 1]);
  }
  fan.Draw(RasterTopology::TriangleList, list);
  EXPECT_EQ(fan.MostHits(), 1);
  EXPECT_GT(fan.Covered().size(), 1100u);  // about pi x 20 x 20

  Coverage strip(false);
  strip.Draw(RasterTopology::TriangleStrip,
             {Clip(2.5f, 2.5f), Clip(10.5f, 2.5f), Clip(2.5f, 10.5f), Clip(10.5f, 10.5f),
              Clip(2.5f, 18.5f), Clip(10.5f, 18.5f)});
  EXPECT_EQ(strip.Covered(), Rectangle(2, 2, 10, 18));
  EXPECT_EQ(strip.MostHits(), 1);
}

TEST(Rasteriser, LinesLightThePixelsWhoseDiamondTheyLeave) {
  struct Case {
    bool d3d9;
    float x0, y0, x1, y1;
    Pixels expected;
  } cases[] = {
      {false, 10.4f, 5.5f, 20.4f, 5.5f, RowSpan(5, 10, 19)},
      {true, 10.0f, 5.0f, 19.9f, 5.0f, RowSpan(5, 10, 19)},
      // Backwards the start is lit and the end is not.
      {false, 20.4f, 5.5f, 10.4f, 5.5f, RowSpan(5, 11, 20)},
      // Along a column.
      {false, 7.5f, 2.4f, 7.5f, 9.4f, Rectangle(7, 2, 8, 9)},
      // A diagonal lights one pixel per column.
      {false, 0.5f, 0.5f, 4.5f, 4.5f, Pixels{{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
  };
  for (const Case& c : cases) {
    Coverage line(c.d3d9);
    line.Draw(RasterTopology::LineList, {c.d3d9 ? Screen(c.x0, c.y0) : Clip(c.x0, c.y0),
                                         c.d3d9 ? Screen(c.x1, c.y1) : Clip(c.x1, c.y1)});
    EXPECT_EQ(line.Covered(), c.expected) << c.x0 << "," << c.y0 << " " << c.d3d9;
  }
}

TEST(Rasteriser, PointsAreOnePixelSquaresAndStripsAndFansJoinTheirVertices) {
  Coverage points(false);
  points.Draw(RasterTopology::PointList, {Clip(10.5f, 7.5f), Clip(3.2f, 4.9f)});
  EXPECT_EQ(points.Covered(), (Pixels{{10, 7}, {3, 4}}));
  Coverage d3d9Points(true);
  d3d9Points.Draw(RasterTopology::PointList, {Screen(10.0f, 7.0f)});
  EXPECT_EQ(d3d9Points.Covered(), (Pixels{{10, 7}}));

  Coverage strip(false);
  strip.Draw(RasterTopology::LineStrip, {Clip(1.5f, 1.5f), Clip(5.5f, 1.5f), Clip(5.5f, 4.5f)});
  EXPECT_EQ(strip.Covered(), (Pixels{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {5, 2}, {5, 3}}));

  Coverage fan(true);
  fan.Draw(RasterTopology::TriangleFan, {Screen(-0.5f, -0.5f), Screen(7.5f, -0.5f),
                                         Screen(7.5f, 7.5f), Screen(-0.5f, 7.5f)});
  EXPECT_EQ(fan.Covered(), Rectangle(0, 0, 8, 8));
  EXPECT_EQ(fan.MostHits(), 1);
}

TEST(Rasteriser, WireframeDrawsTheEdgesOfFacesNotCulled) {
  Coverage wire(false);
  wire.state.wireframe = true;
  wire.state.cull = RasterCull::Back;
  wire.Draw(RasterTopology::TriangleList, {Clip(1.5f, 1.5f), Clip(5.5f, 1.5f), Clip(1.5f, 5.5f),
                                           Clip(10.5f, 1.5f), Clip(10.5f, 5.5f), Clip(14.5f, 1.5f)});
  // The second triangle faces away. The first: each edge lights the pixels
  // whose diamond it leaves, its start's and not its end's.
  EXPECT_EQ(wire.Covered(), (Pixels{{1, 1}, {2, 1}, {3, 1}, {4, 1},    // top, rightwards
                                    {5, 1}, {4, 2}, {3, 3}, {2, 4},    // diagonal, one a column
                                    {1, 5}, {1, 4}, {1, 3}, {1, 2}}));  // left, upwards
}

TEST(Rasteriser, CullingViewportScissorAndClipping) {
  // Clockwise on the screen is the front unless counter-clockwise is asked for.
  const std::vector<RasterVertex> clockwise{Clip(0, 0), Clip(8, 0), Clip(0, 8)};
  const std::vector<RasterVertex> counter{Clip(0, 0), Clip(0, 8), Clip(8, 0)};
  for (auto [cull, ccw, drawsClockwise, drawsCounter] :
       {std::tuple{RasterCull::Back, false, true, false}, std::tuple{RasterCull::Front, false, false, true},
        std::tuple{RasterCull::Back, true, false, true}, std::tuple{RasterCull::None, false, true, true}}) {
    Coverage a(false), b(false);
    a.state.cull = b.state.cull = cull;
    a.state.frontCounterClockwise = b.state.frontCounterClockwise = ccw;
    a.Draw(RasterTopology::TriangleList, clockwise);
    b.Draw(RasterTopology::TriangleList, counter);
    EXPECT_EQ(!a.Covered().empty(), drawsClockwise);
    EXPECT_EQ(!b.Covered().empty(), drawsCounter);
  }

  // A quad far larger than the screen, partly behind the eye, is clipped to the viewport.
  Coverage big(false);
  big.state.viewportX = 8;
  big.state.viewportY = 4;
  big.state.viewportWidth = 16;
  big.state.viewportHeight = 8;
  RasterVertex v[4];
  const float corners[4][2] = {{-1e6f, -1e6f}, {1e6f, -1e6f}, {-1e6f, 1e6f}, {1e6f, 1e6f}};
  for (int i = 0; i < 4; ++i) v[i].position = {corners[i][0], corners[i][1], 0.5f, 1.0f};
  v[3].position = {1e6f, 1e6f, -2.0f, 1.0f};  // in front of the near plane
  big.Draw(RasterTopology::TriangleStrip, {v[0], v[1], v[2], v[3]});
  EXPECT_EQ(big.MostHits(), 1);
  for (const auto& [x, y] : big.Covered()) {
    EXPECT_TRUE(x >= 8 && x < 24 && y >= 4 && y < 12) << x << "," << y;
  }
  EXPECT_TRUE(big.Covered().count({8, 4}));

  Coverage scissored(true);
  scissored.state.scissorEnable = true;
  scissored.state.scissorLeft = 2;
  scissored.state.scissorTop = 3;
  scissored.state.scissorRight = 5;
  scissored.state.scissorBottom = 4;
  scissored.Draw(RasterTopology::TriangleStrip, {Screen(-0.5f, -0.5f), Screen(31.5f, -0.5f),
                                                 Screen(-0.5f, 31.5f), Screen(31.5f, 31.5f)});
  EXPECT_EQ(scissored.Covered(), RowSpan(3, 2, 4));
}

TEST(Rasteriser, VaryingsArePerspectiveCorrect) {
  // Across a quad whose right edge is twice as far, the middle pixel column
  // reads the texture coordinate of a third of the way, not of half.
  Coverage quad(false);
  std::vector<RasterVertex> vertices;
  const float xs[2] = {0.0f, 64.0f};
  const float ws[2] = {1.0f, 2.0f};
  for (int i = 0; i < 4; ++i) {
    RasterVertex v = Clip(xs[i % 2], i < 2 ? 0.0f : 64.0f);
    for (float& c : v.position) c *= ws[i % 2];
    v.varyings[0][0] = static_cast<float>(i % 2);
    vertices.push_back(v);
  }
  float middle = -1.0f;
  RasterisePrimitives(quad.state, RasterTopology::TriangleStrip, vertices,
                      [&](const PixelContext& p, std::array<Vec4, 8>*) {
                        if (p.x == 31 && p.y == 10) middle = p.varyings[0][0];
                        return false;
                      });
  // Screen x of pixel 31's centre is 31.5 / 64; u = (s / 2) / (1 - s + s / 2).
  const float s = 31.5f / 64.0f;
  EXPECT_NEAR(middle, (s / 2) / (1 - s + s / 2), 1e-4f);
}

TEST(Rasteriser, DepthTestKeepsTheNearerSurfaceInEveryDepthFormat) {
  struct Case {
    UINT format;
    UINT bytes;
    std::vector<uint8_t> stored;  // the first pixel after both draws: z = 0.25
  } cases[] = {
      {DXGI_FORMAT_D16_UNORM, 2, {0x00, 0x40}},                   // 16383.75 -> 16384
      {DXGI_FORMAT_D24_UNORM_S8_UINT, 4, {0x00, 0x00, 0x40, 0x00}},  // 4194303.75 -> 4194304
      {DXGI_FORMAT_D32_FLOAT, 4, {0x00, 0x00, 0x80, 0x3E}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> depth(kSize * kSize * c.bytes, 0);
    Coverage draw(false);
    draw.state.depth = RasterSurface{depth.data(), kSize, kSize, kSize * c.bytes, c.format};
    draw.state.depthEnable = true;
    draw.state.depthWrite = true;
    draw.state.depthFunction = 2;  // less
    const float one = 1.0f;
    for (int i = 0; i < kSize * kSize; ++i) EncodeDepthStencil(c.format, true, one, false, 0, &depth[i * c.bytes]);
    auto quad = [&](float z, uint8_t red) {
      RasterisePrimitives(draw.state, RasterTopology::TriangleStrip,
                          {Clip(0, 0, z), Clip(4, 0, z), Clip(0, 4, z), Clip(4, 4, z)},
                          [red](const PixelContext&, std::array<Vec4, 8>* out) {
                            (*out)[0] = {red / 255.0f, 0.0f, 0.0f, 1.0f};
                            return true;
                          });
    };
    quad(0.25f, 10);
    quad(0.75f, 20);  // behind: fails
    EXPECT_EQ(draw.target[0], 10) << c.format;
    EXPECT_EQ(std::vector<uint8_t>(depth.begin(), depth.begin() + c.bytes), c.stored) << c.format;
  }
}

TEST(Rasteriser, BlendFactorsFollowTheirDefinitions) {
  const Vec4 source{0.8f, 0.4f, 0.2f, 0.6f};
  const Vec4 source1{0.1f, 0.2f, 0.3f, 0.4f};
  const Vec4 destination{0.5f, 0.25f, 1.0f, 0.3f};
  const Vec4 factor{0.2f, 0.4f, 0.6f, 0.8f};
  // Source factor, destination ZERO, ADD: the colour times the factor.
  struct Case {
    UINT factor;
    Vec4 weights;  // per channel; the alpha's from the factor's alpha column
  } cases[] = {
      {1, {0, 0, 0, 0}},
      {2, {1, 1, 1, 1}},
      {3, {0.8f, 0.4f, 0.2f, 0.6f}},
      {4, {0.2f, 0.6f, 0.8f, 0.4f}},
      {5, {0.6f, 0.6f, 0.6f, 0.6f}},
      {6, {0.4f, 0.4f, 0.4f, 0.4f}},
      {7, {0.3f, 0.3f, 0.3f, 0.3f}},
      {8, {0.7f, 0.7f, 0.7f, 0.7f}},
      {9, {0.5f, 0.25f, 1.0f, 0.3f}},
      {10, {0.5f, 0.75f, 0.0f, 0.7f}},
      {11, {0.6f, 0.6f, 0.6f, 1.0f}},  // min(As, 1 - Ad) = 0.6; alpha 1
      {14, {0.2f, 0.4f, 0.6f, 0.8f}},
      {15, {0.8f, 0.6f, 0.4f, 0.2f}},
      {16, {0.1f, 0.2f, 0.3f, 0.4f}},
      {17, {0.9f, 0.8f, 0.7f, 0.6f}},
      {18, {0.4f, 0.4f, 0.4f, 0.4f}},
      {19, {0.6f, 0.6f, 0.6f, 0.6f}},
  };
  for (const Case& c : cases) {
    TargetBlend blend{true, c.factor, 1, 1, c.factor, 1, 1, 15};
    const Vec4 out = BlendColors(blend, source, source1, destination, factor, false);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], source[i] * c.weights[i], 1e-6f) << c.factor << " " << i;
  }
  // Direct3D 9's both-source-alpha pair sets the destination factor too.
  const Vec4 both = BlendColors(TargetBlend{true, 12, 1, 1, 12, 1, 1, 15}, source, source1, destination, factor, false);
  EXPECT_NEAR(both[0], 0.8f * 0.6f + 0.5f * 0.4f, 1e-6f);
  const Vec4 inverse = BlendColors(TargetBlend{true, 13, 1, 1, 13, 1, 1, 15}, source, source1, destination, factor, false);
  EXPECT_NEAR(inverse[0], 0.8f * 0.4f + 0.5f * 0.6f, 1e-6f);
}

TEST(Rasteriser, BlendOperationsAndSeparateAlpha) {
  const Vec4 s{0.8f, 0.4f, 0.2f, 0.6f};
  const Vec4 d{0.5f, 0.25f, 1.0f, 0.3f};
  struct Case {
    UINT operation;
    Vec4 expected;
  } cases[] = {
      {1, {1.3f, 0.65f, 1.2f, 0.9f}},
      {2, {0.3f, 0.15f, -0.8f, 0.3f}},
      {3, {-0.3f, -0.15f, 0.8f, -0.3f}},
      {4, {0.5f, 0.25f, 0.2f, 0.3f}},
      {5, {0.8f, 0.4f, 1.0f, 0.6f}},
  };
  for (const Case& c : cases) {
    const Vec4 out = BlendColors(TargetBlend{true, 2, 2, c.operation, 2, 2, c.operation, 15}, s, s, d, s, false);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-6f) << c.operation << " " << i;
  }
  // Separate alpha: colour by source alpha, alpha kept from the destination.
  const Vec4 out = BlendColors(TargetBlend{true, 5, 6, 1, 1, 2, 1, 15}, s, s, d, s, false);
  EXPECT_NEAR(out[0], 0.8f * 0.6f + 0.5f * 0.4f, 1e-6f);
  EXPECT_NEAR(out[3], 0.3f, 1e-6f);
  // A fixed-point target clamps the source before blending.
  const Vec4 bright{2.0f, 0.5f, 0.5f, 1.0f};
  EXPECT_NEAR(BlendColors(TargetBlend{true, 2, 1, 1, 2, 1, 1, 15}, bright, bright, d, s, true)[0], 1.0f, 1e-6f);
  EXPECT_NEAR(BlendColors(TargetBlend{true, 2, 1, 1, 2, 1, 1, 15}, bright, bright, d, s, false)[0], 2.0f, 1e-6f);
}

// One output written over one element of a target format.
std::vector<uint8_t> WriteOne(UINT format, UINT bytes, const std::vector<uint8_t>& initial,
                              const TargetBlend& blend, const Vec4& color) {
  std::vector<uint8_t> element = initial;
  element.resize(bytes);
  RasterState state;
  state.targets[0] = RasterSurface{element.data(), 1, 1, bytes, format};
  state.blend[0] = blend;
  state.viewportWidth = 1;
  state.viewportHeight = 1;
  RasterisePrimitives(state, RasterTopology::PointList, {RasterVertex{{0.0f, 0.0f, 0.5f, 1.0f}, {}}},
                      [&](const PixelContext&, std::array<Vec4, 8>* out) {
                        (*out)[0] = color;
                        return true;
                      });
  return element;
}

TEST(Rasteriser, WritesRoundToNearestIntoEachTargetFormat) {
  const TargetBlend off;
  const TargetBlend alpha{true, 5, 6, 1, 5, 6, 1, 15};
  const Vec4 halfRed{1.0f, 0.0f, 0.0f, 0.5f};
  struct Case {
    UINT format;
    UINT bytes;
    std::vector<uint8_t> initial;
    TargetBlend blend;
    Vec4 color;
    std::vector<uint8_t> expected;
  } cases[] = {
      // 0.5 x 255 = 127.5 rounds up; alpha 0.5 x 0.5 + 1 x 0.5 = 0.75 -> 191.25 -> 191.
      {DXGI_FORMAT_R8G8B8A8_UNORM, 4, {0, 0, 255, 255}, alpha, halfRed, {128, 0, 128, 191}},
      {DXGI_FORMAT_B8G8R8A8_UNORM, 4, {255, 0, 0, 255}, alpha, halfRed, {128, 0, 128, 191}},
      {DXGI_FORMAT_B8G8R8X8_UNORM, 4, {0, 0, 0, 0}, off, halfRed, {0, 0, 255, 255}},
      // The unused byte reads as alpha 1: colour x destination alpha keeps the colour.
      {DXGI_FORMAT_B8G8R8X8_UNORM, 4, {0, 0, 0, 0}, TargetBlend{true, 7, 1, 1, 7, 1, 1, 15}, halfRed,
       {0, 0, 255, 255}},
      // 5-6-5: red 31, green 0.5 x 63 = 31.5 -> 32.
      {DXGI_FORMAT_B5G6R5_UNORM, 2, {}, off, {1.0f, 0.5f, 0.0f, 1.0f}, {0x00, 0xFC}},
      {DXGI_FORMAT_B5G5R5A1_UNORM, 2, {}, off, {0.0f, 0.0f, 1.0f, 0.6f}, {0x1F, 0x80}},
      {DXGI_FORMAT_B4G4R4A4_UNORM, 2, {}, off, {0.2f, 0.4f, 0.6f, 0.8f}, {0x69, 0xC3}},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, 8, {}, off, {0.1f, -2.0f, 65504.0f, 1.0f},
       {0x66, 0x2E, 0x00, 0xC0, 0xFF, 0x7B, 0x00, 0x3C}},
      {DXGI_FORMAT_R32_FLOAT, 4, {}, off, {1.5f, 0.0f, 0.0f, 0.0f}, {0x00, 0x00, 0xC0, 0x3F}},
      {DXGI_FORMAT_R16G16_UNORM, 4, {}, off, {0.5f, 1.0f, 0.0f, 0.0f}, {0x00, 0x80, 0xFF, 0xFF}},
      {DXGI_FORMAT_R8_UNORM, 1, {}, off, {0.2f, 0.0f, 0.0f, 0.0f}, {51}},
      // The write mask keeps green and alpha.
      {DXGI_FORMAT_R8G8B8A8_UNORM, 4, {9, 9, 9, 9}, TargetBlend{false, 2, 1, 1, 2, 1, 1, 5},
       {1.0f, 1.0f, 1.0f, 1.0f}, {255, 9, 255, 9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WriteOne(c.format, c.bytes, c.initial, c.blend, c.color), c.expected) << c.format;
  }
}

// A 4 x 2 RGBA8 texture whose red channel counts 0, 64, 128, 255 along row 0.
struct SmallTexture {
  std::vector<uint8_t> bytes = {0, 0, 0, 255, 64, 0, 0, 255, 128, 0, 0, 255, 255, 0, 0, 255,
                                0, 10, 0, 255, 0, 20, 0, 255, 0, 30, 0, 255, 0, 40, 0, 255};
  TextureSource source;
  SmallTexture() {
    source.format = DXGI_FORMAT_R8G8B8A8_UNORM;
    source.levels.push_back(TextureLevel{bytes.data(), 4, 2, 1, 16, 32});
  }
};

TEST(Sampling, AddressModesFiltersAndBorder) {
  SmallTexture texture;
  const Vec4 border{0.25f, 0.5f, 0.75f, 1.0f};
  struct Case {
    UINT mode;
    bool linear;
    float u;
    float red;  // in 255ths; -1: the border colour
  } cases[] = {
      {1, false, -0.125f, 255}, {2, false, -0.125f, 0}, {3, false, -0.125f, 0},
      {4, false, -0.125f, -1},  {5, false, -0.125f, 0}, {1, false, 1.125f, 0},
      {2, false, 1.125f, 255},  {3, false, 1.125f, 255}, {4, false, 1.125f, -1},
      {5, false, 1.125f, 255},  {5, false, -0.375f, 64},  // mirrored once: texel -2 reads texel 1
      {1, false, 2.375f, 64},   {2, false, 1.375f, 128},
      // Halfway between texel centres, and a quarter of the way.
      {3, true, 0.25f, 32},      {3, true, 0.3125f, 48},
      // Wrap blends the last texel with the first.
      {1, true, 0.0f, 127.5f},   {4, true, 0.0f, -2},  // half border, half texel 0
  };
  for (const Case& c : cases) {
    SamplerSettings sampler;
    sampler.magLinear = sampler.minLinear = c.linear;
    sampler.address[0] = sampler.address[1] = c.mode;
    sampler.border = border;
    const Vec4 out = SampleTexture(texture.source, sampler, {c.u, 0.25f, 0.0f, 0.0f}, 0.0f);
    if (c.red == -1) {
      EXPECT_EQ(out, border) << c.mode << " " << c.u;
    } else if (c.red == -2) {
      EXPECT_NEAR(out[0], 0.125f, 1e-6f) << c.mode;
    } else {
      EXPECT_NEAR(out[0] * 255.0f, c.red, 1e-3f) << c.mode << " " << c.u << " " << c.linear;
    }
  }
  // Vertically: bilinear between the rows of the first column.
  SamplerSettings linear;
  linear.magLinear = linear.minLinear = true;
  EXPECT_NEAR(SampleTexture(texture.source, linear, {0.125f, 0.5f, 0, 0}, 0.0f)[1] * 255.0f, 5.0f, 1e-3f);
}

TEST(Sampling, MipLevelsArraysCubesAndVolumes) {
  // Two levels: 2 x 2 of red 100, 1 x 1 of red 200.
  std::vector<uint8_t> top(16, 0), small(4, 0);
  for (int i = 0; i < 4; ++i) top[i * 4] = 100;
  small[0] = 200;
  TextureSource mipped;
  mipped.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  mipped.mipCount = 2;
  mipped.levels = {TextureLevel{top.data(), 2, 2, 1, 8, 16}, TextureLevel{small.data(), 1, 1, 1, 4, 4}};
  SamplerSettings sampler;
  sampler.mip = MipFilter::Point;
  EXPECT_NEAR(SampleTexture(mipped, sampler, {0.5f, 0.5f, 0, 0}, -1.0f)[0] * 255, 100, 1e-3f);
  EXPECT_NEAR(SampleTexture(mipped, sampler, {0.5f, 0.5f, 0, 0}, 1.0f)[0] * 255, 200, 1e-3f);
  sampler.mip = MipFilter::Linear;
  EXPECT_NEAR(SampleTexture(mipped, sampler, {0.5f, 0.5f, 0, 0}, 0.5f)[0] * 255, 150, 1e-3f);
  sampler.mip = MipFilter::None;
  EXPECT_NEAR(SampleTexture(mipped, sampler, {0.5f, 0.5f, 0, 0}, 1.0f)[0] * 255, 100, 1e-3f);
  // A footprint of two texels a pixel is level 1.
  EXPECT_FLOAT_EQ(TextureLod(mipped, 1.0f, 0.0f, 0.0f, 1.0f), 1.0f);

  // Six 1 x 1 faces of red 10 x (face + 1).
  std::vector<uint8_t> faces(24, 0);
  TextureSource cube;
  cube.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  cube.shape = TextureShape::Cube;
  cube.sliceCount = 6;
  for (int f = 0; f < 6; ++f) {
    faces[f * 4] = static_cast<uint8_t>(10 * (f + 1));
    cube.levels.push_back(TextureLevel{&faces[f * 4], 1, 1, 1, 4, 4});
  }
  const Vec4 directions[6] = {{1, 0.2f, 0, 0}, {-1, 0, 0.3f, 0}, {0.1f, 1, 0, 0},
                              {0, -1, 0, 0},   {0, 0.4f, 1, 0},  {0, 0, -1, 0}};
  for (int f = 0; f < 6; ++f) {
    EXPECT_NEAR(SampleTexture(cube, SamplerSettings{}, directions[f], 0.0f)[0] * 255, 10 * (f + 1), 1e-3f) << f;
  }

  // An array of three slices picks the rounded slice; a 1 x 1 x 2 volume its depth.
  TextureSource array = cube;
  array.shape = TextureShape::Array2D;
  array.sliceCount = 3;
  array.levels.resize(3);
  EXPECT_NEAR(SampleTexture(array, SamplerSettings{}, {0.5f, 0.5f, 1.4f, 0}, 0.0f)[0] * 255, 20, 1e-3f);
  EXPECT_NEAR(SampleTexture(array, SamplerSettings{}, {0.5f, 0.5f, 9.0f, 0}, 0.0f)[0] * 255, 30, 1e-3f);
  std::vector<uint8_t> volumeBytes = {50, 0, 0, 0, 150, 0, 0, 0};
  TextureSource volume;
  volume.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  volume.shape = TextureShape::Volume;
  volume.levels = {TextureLevel{volumeBytes.data(), 1, 1, 2, 4, 4}};
  EXPECT_NEAR(SampleTexture(volume, SamplerSettings{}, {0.5f, 0.5f, 0.75f, 0}, 0.0f)[0] * 255, 150, 1e-3f);
  SamplerSettings trilinear;
  trilinear.magLinear = true;
  EXPECT_NEAR(SampleTexture(volume, trilinear, {0.5f, 0.5f, 0.5f, 0}, 0.0f)[0] * 255, 100, 1e-3f);
}

TEST(Sampling, FormatsReadThroughTheFormatTable) {
  // BC1 block: colour 0 pure red, colour 1 pure blue, texel 0 index 2 (2/3 red + 1/3 blue).
  const uint8_t bc1[8] = {0x00, 0xF8, 0x1F, 0x00, 0x02, 0x00, 0x00, 0x00};
  const Vec4 texel = FetchTexel(DXGI_FORMAT_BC1_UNORM, TextureLevel{bc1, 4, 4, 1, 8, 8}, 0, 0, 0);
  EXPECT_EQ(texel, (Vec4{170 / 255.0f, 0.0f, 85 / 255.0f, 1.0f}));
  const uint8_t half[8] = {0x00, 0x38, 0x00, 0xBC, 0x00, 0x00, 0x00, 0x3C};  // 0.5, -1, 0, 1
  EXPECT_EQ(FetchTexel(DXGI_FORMAT_R16G16B16A16_FLOAT, TextureLevel{half, 1, 1, 1, 8, 8}, 0, 0, 0),
            (Vec4{0.5f, -1.0f, 0.0f, 1.0f}));
  const uint8_t bgra[4] = {10, 20, 30, 40};
  EXPECT_EQ(FetchTexel(DXGI_FORMAT_B8G8R8A8_UNORM, TextureLevel{bgra, 1, 1, 1, 4, 4}, 0, 0, 0),
            (Vec4{30 / 255.0f, 20 / 255.0f, 10 / 255.0f, 40 / 255.0f}));
  const uint8_t red[1] = {51};
  EXPECT_EQ(FetchTexel(DXGI_FORMAT_R8_UNORM, TextureLevel{red, 1, 1, 1, 1, 1}, 0, 0, 0),
            (Vec4{0.2f, 0.0f, 0.0f, 1.0f}));
  // Outside the level: zeros.
  EXPECT_EQ(FetchTexel(DXGI_FORMAT_B8G8R8A8_UNORM, TextureLevel{bgra, 1, 1, 1, 4, 4}, 1, 0, 0),
            (Vec4{0.0f, 0.0f, 0.0f, 0.0f}));
}

}  // namespace

namespace {

TEST(Formats, Direct3D9FormatsReadAndWriteTheirLayouts) {
  const float color[4] = {1.0f, 0.5f, 0.0f, 0.2f};
  struct Case {
    UINT d3dFormat;
    std::vector<uint8_t> bytes;  // `color` written
  } cases[] = {
      {20, {0, 128, 255}},                   // R8G8B8
      {21, {0, 128, 255, 51}},               // A8R8G8B8
      {22, {0, 128, 255, 255}},              // X8R8G8B8
      {23, {0x00, 0xFC}},                    // R5G6B5: green 31.5 -> 32
      {24, {0x00, 0xFE}},                    // X1R5G5B5
      {26, {0x80, 0x3F}},                    // A4R4G4B4: alpha 3
      {27, {0xF0}},                          // R3G3B2
      {28, {51}},                            // A8
      {29, {0xF0, 51}},                      // A8R3G3B2
      {30, {0x80, 0xFF}},                    // X4R4G4B4
      {31, {0xFF, 0x03, 0x08, 0x40}},        // A2B10G10R10
      {32, {255, 128, 0, 51}},               // A8B8G8R8
      {33, {255, 128, 0, 255}},              // X8B8G8R8
      {35, {0x00, 0x00, 0xF8, 0x7F}},        // A2R10G10B10
      {50, {255}},                           // L8 from red
      {51, {255, 51}},                       // A8L8
      {52, {0x3F}},                          // A4L4
      {81, {0xFF, 0xFF}},                    // L16
      {111, {0x00, 0x3C}},                   // R16F
  };
  for (const Case& c : cases) {
    const UINT format = FormatOfD3D9(c.d3dFormat);
    ASSERT_NE(format, 0u) << c.d3dFormat;
    const FormatInfo* info = FindFormat(format);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->elementBytes, c.bytes.size()) << c.d3dFormat;
    std::vector<uint8_t> element(c.bytes.size(), 0);
    ASSERT_TRUE(EncodeColor(format, color, element.data()));
    EXPECT_EQ(element, c.bytes) << c.d3dFormat;
  }
  // Luminance reads into red, green and blue.
  const uint8_t a8l8[2] = {51, 102};
  float rgba[4];
  ASSERT_TRUE(DecodeColor(FormatOfD3D9(51), a8l8, rgba));
  EXPECT_EQ((std::vector<float>(rgba, rgba + 4)), (std::vector<float>{0.2f, 0.2f, 0.2f, 0.4f}));
  // Ten-bit channels across byte boundaries read back as written.
  const uint8_t a2r10[4] = {0x00, 0x00, 0xF8, 0x7F};
  ASSERT_TRUE(DecodeColor(FormatOfD3D9(35), a2r10, rgba));
  EXPECT_FLOAT_EQ(rgba[1], 512.0f / 1023.0f);
  EXPECT_FLOAT_EQ(rgba[3], 1.0f / 3.0f);
  // DXT2 and DXT4 read as DXT3 and DXT5; depth formats have their DXGI twins or D32 of its own.
  EXPECT_EQ(FormatOfD3D9(0x32545844), static_cast<UINT>(DXGI_FORMAT_BC2_UNORM));
  EXPECT_EQ(FormatOfD3D9(0x34545844), static_cast<UINT>(DXGI_FORMAT_BC3_UNORM));
  EXPECT_EQ(FormatOfD3D9(77), static_cast<UINT>(DXGI_FORMAT_D24_UNORM_S8_UINT));
  uint8_t d32[4] = {};
  ASSERT_TRUE(EncodeDepthStencil(FormatOfD3D9(71), true, 0.5f, false, 0, d32));
  EXPECT_EQ(std::vector<uint8_t>(d32, d32 + 4), (std::vector<uint8_t>{0, 0, 0, 0x80}));
  EXPECT_EQ(FormatOfD3D9(41), 0u);  // P8
}

// The reader found once for a format reads every element as DecodeColor
// does, bit for bit (NaN, infinities and -0 in the float formats too), and
// exists for exactly the formats DecodeColor reads.
TEST(Formats, ElementReadersReadAsDecodeColor) {
  uint32_t state = 1;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<uint8_t>(state >> 24);
  };
  const uint32_t odd[] = {0x7FC00001u, 0xFF800000u, 0x80000000u, 0x00000001u};
  for (UINT base : {0u, kD3D9Own}) {
    for (UINT format = base; format < base + 256; ++format) {
      uint8_t element[16] = {};
      float expected[4], got[4];
      const bool decodes = DecodeColor(format, element, expected);
      const ElementReader read = FindElementReader(format);
      ASSERT_EQ(read != nullptr, decodes) << format;
      if (read == nullptr) continue;
      for (int round = 0; round < 64; ++round) {
        for (uint8_t& b : element) b = next();
        if (round % 4 == 0) std::memcpy(&element[4 * (round / 4 % 4)], &odd[round / 16], 4);
        DecodeColor(format, element, expected);
        read(format, element, got);
        ASSERT_EQ(std::memcmp(got, expected, sizeof(got)), 0) << format << " round " << round;
      }
    }
  }
}

}  // namespace
