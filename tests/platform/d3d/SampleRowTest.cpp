// The whole-row paths of the fast sampler and of the 2D and transfer shaders
// against their one-point references, bit for bit: every point of a row
// sampled as Sample samples it, every pixel shaded as the pixel functor
// shades it (outputs and kept flags), at four and at eight lanes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/d3d/Rasteriser.h"
#include "platform/d3d/SampleFilter.h"
#include "platform/d3d/Sampling.h"
#include "platform/d3d/ShaderBlob.h"
#include "platform/d3d/ShaderFunctors.h"
#include "platform/dxgi/Dxgi.h"
#include "tests/platform/d3d/RowTestRandom.h"

namespace {

using namespace platform;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool SameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }
// Same bits, or both NaN: which of two NaN operands a product keeps is the
// compiler's choice of operand order, in the pixel functor as in the rows.
bool SameShade(float a, float b) { return SameFloat(a, b) || (a != a && b != b); }

class RowRandom : public RowTestRandom {
 public:
  explicit RowRandom(unsigned seed) : RowTestRandom(seed, {kNaN, kInf, -kInf, 3e9f, -3e9f, -0.0f, 0.0f, 1e-30f, 1.0f}) {}
};

// One level of an 8-bit four-channel texture with odd sizes and padded rows.
struct RowTexture {
  std::vector<uint8_t> bytes;
  TextureSource source;

  RowTexture(RowRandom* random, UINT format, int largest) {
    const UINT width = static_cast<UINT>(random->Int(1, largest));
    const UINT height = static_cast<UINT>(random->Int(1, largest));
    // Mostly whole words of padding; sometimes a pitch the gather cannot take.
    const UINT pitch = width * 4 + static_cast<UINT>(random->Int(0, 3)) * (random->Chance(80) ? 4 : 1);
    bytes.resize(size_t{pitch} * height);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random->Int(0, 255));
    source.format = format;
    source.levels.push_back(TextureLevel{bytes.data(), width, height, 1, pitch, 0});
  }
};

// A row's worth of coordinates with room for the count rounded up to fours.
struct RowPoints {
  std::vector<float> u, v;
  RowPoints(RowRandom* random, int count, const TextureLevel& level) {
    const size_t room = static_cast<size_t>((count + 3) & ~3);
    u.resize(room, kNaN);
    v.resize(room, kNaN);
    // Sometimes a row as a quad gives it: steps along one line, or one
    // texel after another as a picture drawn at its size, from before the
    // level's start to past its end.
    const int kind = random->Int(0, 9);
    const float width = static_cast<float>(level.width), height = static_cast<float>(level.height);
    const float u0 = random->Float(-0.5f, 1.5f), du = random->Float(-0.05f, 0.05f), v0 = random->Float(-0.5f, 1.5f);
    const int start = random->Int(-9, static_cast<int>(level.width) + 2);
    const float row = (static_cast<float>(random->Int(-1, static_cast<int>(level.height))) + 0.5f) / height;
    const float rise = random->Float(-0.4f, 0.4f) / height;
    for (int i = 0; i < count; ++i) {
      if (kind < 3) {
        u[i] = u0 + du * static_cast<float>(i);
        v[i] = v0;
      } else if (kind < 6) {
        u[i] = (static_cast<float>(start + i) + 0.5f) / width;
        v[i] = row + (kind == 5 ? rise * static_cast<float>(i) : 0.0f);  // a slope crosses rows of texels
      } else {
        u[i] = random->Coordinate(static_cast<int>(level.width));
        v[i] = random->Coordinate(static_cast<int>(level.height));
      }
    }
  }
};

TEST(FastSamplingRows, EveryPointOfARowSamplesAsOnePointAtATime) {
  RowRandom random(23);
  for (UINT format : {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM}) {
    for (bool linear : {false, true}) {
      for (UINT modeU = 1; modeU <= 5; ++modeU) {
        for (int round = 0; round < 12; ++round) {
          SCOPED_TRACE(::testing::Message() << format << (linear ? " linear" : " point") << " mode " << modeU
                                            << " round " << round);
          const RowTexture texture(&random, format, round % 3 == 0 ? 40 : 9);
          SamplerSettings sampler;
          sampler.magLinear = sampler.minLinear = linear;
          sampler.address[0] = modeU;
          // Half the rounds clamp on both axes, the rows' own path.
          sampler.address[1] = round % 2 == 0 ? modeU : static_cast<UINT>(random.Int(1, 5));
          for (float& c : sampler.border) c = random.Float(0.0f, 1.0f);
          const TextureLevel& level = texture.source.levels[0];
          for (bool wide : {false, true}) {
            if (wide && !FastTexture2D::WideLanes()) continue;
            FastTexture2D fast;
            ASSERT_TRUE(fast.Prepare(texture.source, sampler));
            // Enough rows for a bilinear draw to switch to its float copy
            // part way: rows before it read the bytes, rows after the copy.
            const int rows = static_cast<int>(level.width * level.height) / 8 + 6;
            for (int r = 0; r < rows; ++r) {
              const int count = random.Int(1, 37);
              const RowPoints points(&random, count, level);
              const size_t room = points.u.size();
              std::vector<float> channels[4];
              for (auto& channel : channels) channel.assign(room, -7.0f);
              float* const out[4] = {channels[0].data(), channels[1].data(), channels[2].data(), channels[3].data()};
              fast.SampleRow(points.u.data(), points.v.data(), count, out, wide);
              for (int i = 0; i < count; ++i) {
                const Vec4 expected = fast.Sample(points.u[i], points.v[i]);
                for (int c = 0; c < 4; ++c) {
                  ASSERT_TRUE(SameFloat(channels[c][i], expected[c]))
                      << (wide ? "eight" : "four") << " lanes, point " << i << " of " << count << " at "
                      << points.u[i] << ", " << points.v[i] << " channel " << c;
                }
              }
            }
          }
        }
      }
    }
  }
}

TEST(FastSamplingRows, AnEmptyRowWritesNothing) {
  RowRandom random(3);
  const RowTexture texture(&random, DXGI_FORMAT_B8G8R8A8_UNORM, 4);
  FastTexture2D fast;
  ASSERT_TRUE(fast.Prepare(texture.source, SamplerSettings{}));
  float channel = -7.0f;
  float* const out[4] = {&channel, &channel, &channel, &channel};
  fast.SampleRow(nullptr, nullptr, 0, out, true);
  EXPECT_EQ(channel, -7.0f);
}

// The 2D shader's and the transfer shader's pixel functors against their
// row forms over random rows: same output bits, same kept flags.
TEST(ShaderRows, RowFormsShadeEveryPixelAsThePixelFunctor) {
  RowRandom random(41);
  struct Family {
    BlobFamily family;
    int slots;
  };
  const Family families[] = {{BlobFamily::PixelTextured, 56}, {BlobFamily::PixelUntextured, 14},
                             {BlobFamily::PixelTransfer, 1}};
  for (const Family& family : families) {
    for (int api : {11, 9}) {
      for (int slot = 0; slot < family.slots; ++slot) {
        SCOPED_TRACE(::testing::Message() << "api " << api << " family " << static_cast<int>(family.family)
                                          << " slot " << slot);
        ShaderBlob blob;
        blob.stage = BlobStage::Pixel;
        blob.api = static_cast<uint8_t>(api);
        blob.family = family.family;
        blob.slot = static_cast<uint16_t>(slot);
        ShaderFunctor functor;
        ASSERT_TRUE(FindShaderFunctor(blob, &functor));
        for (int round = 0; round < 4; ++round) {
          // Constants: factor, premultiply, alpha reference, compare, added colour.
          std::vector<float> constants(24, 0.0f);
          for (float& c : constants) c = random.Float(0.0f, 1.0f);
          constants[4] = round % 2 == 0 ? 0.0f : 1.0f;
          constants[5] = random.Chance(50) ? -1.0f / 255.0f : random.Float(0.0f, 1.0f);
          const int compare = random.Int(1, 8);
          std::memcpy(&constants[8], &compare, 4);
          if (round < 2) constants[16] = constants[17] = constants[18] = 0.0f;
          const RowTexture texture(&random, random.Chance(50) ? DXGI_FORMAT_R8G8B8A8_UNORM : DXGI_FORMAT_B8G8R8A8_UNORM,
                                   9);
          ShaderBindings bindings;
          bindings.pixelConstants[api == 9 ? 0 : 1] = {constants.data(), constants.size()};
          if (round != 3 || slot % 2 == 0) bindings.textures[0] = &texture.source;  // sometimes none
          bindings.samplers[0].magLinear = bindings.samplers[0].minLinear = random.Chance(50);
          for (UINT& mode : bindings.samplers[0].address) mode = random.Chance(60) ? 3 : static_cast<UINT>(random.Int(1, 5));
          const RowFunction rows = functor.pixelRows(bindings);
          ASSERT_TRUE(static_cast<bool>(rows));
          for (int r = 0; r < 6; ++r) {
            const int count = random.Int(1, 41);
            const size_t room = static_cast<size_t>((count + 3) & ~3);
            const RowPoints points(&random, count, texture.source.levels[0]);
            // Colours in and a little outside 0..1, and broken ones.
            std::vector<float> colour[4];
            for (auto& channel : colour) {
              channel.resize(room);
              for (float& value : channel) {
                value = random.Chance(5) ? (random.Chance(50) ? kNaN : -0.0f) : random.Float(-0.1f, 1.1f);
              }
            }
            // Sometimes one buffer for all four, as white vertex colours give.
            const bool oneBuffer = random.Chance(30);
            if (oneBuffer) colour[1] = colour[2] = colour[3] = colour[0];
            PixelRow row;
            row.count = count;
            for (int c = 0; c < 4; ++c) row.values[kVaryingColor0][c] = colour[oneBuffer ? 0 : c].data();
            row.values[kVaryingTexCoord0][0] = points.u.data();
            row.values[kVaryingTexCoord0][1] = points.v.data();
            std::vector<float> outputs[4];
            for (auto& channel : outputs) channel.assign(room, -7.0f);
            std::vector<char> kept(room, 2);
            rows.shade(row, {outputs[0].data(), outputs[1].data(), outputs[2].data(), outputs[3].data()},
                       reinterpret_cast<bool*>(kept.data()));
            for (int i = 0; i < count; ++i) {
              PixelContext pixel;
              for (int c = 0; c < 4; ++c) pixel.varyings[kVaryingColor0][c] = colour[c][i];
              pixel.varyings[kVaryingTexCoord0] = {points.u[i], points.v[i], 0.0f, 1.0f};
              std::array<Vec4, 8> expected{};
              const bool pass = functor.pixel(bindings, pixel, &expected);
              ASSERT_EQ(kept[i], pass ? 1 : 0) << "pixel " << i << " of " << count;
              if (!pass) continue;  // a discarded pixel's output is of no use
              for (int c = 0; c < 4; ++c) {
                ASSERT_TRUE(SameShade(outputs[c][i], expected[0][c]))
                    << "pixel " << i << " of " << count << " channel " << c << ": " << outputs[c][i] << " for "
                    << expected[0][c];
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
