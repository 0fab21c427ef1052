// Rows shaded at once against the same draws shaded pixel by pixel: the fast
// sampler, the row forms of the 2D and transfer shaders and the rasteriser's
// row path must give every byte the per-pixel path gives; so must the
// read-back's table for 8-bit levels against the element conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/d3d/Formats.h"
#include "platform/d3d/LevelReadBack.h"
#include "platform/d3d/Rasteriser.h"
#include "platform/d3d/RowInterpolation.h"
#include "platform/d3d/SampleFilter.h"
#include "platform/d3d/Sampling.h"
#include "platform/d3d/ShaderBlob.h"
#include "platform/d3d/ShaderFunctors.h"
#include "platform/dxgi/Dxgi.h"
#include "tests/platform/d3d/RowTestRandom.h"

namespace {

using namespace platform;

// Compares every bit of the four floats, so -0 differs from +0 and two NaNs match only when their
// bit patterns are identical; the tests need exact bit agreement, which an == comparison would not
// check.
bool SameBits(const Vec4& a, const Vec4& b) { return std::memcmp(a.data(), b.data(), sizeof(Vec4)) == 0; }

// A RowTestRandom that is handed a fixed set of special floats: NaN, both infinities, magnitudes
// of 3e9 that lie beyond the int32 range, -0 and a tiny 1e-30.
class Random : public RowTestRandom {
 public:
  explicit Random(unsigned seed)
      : RowTestRandom(seed, {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 3e9f, -3e9f, -0.0f, 1e-30f}) {}
};

// A texture of one level in an 8-bit four-channel format, or sometimes one
// the fast sampler leaves to the general path.
struct RandomTexture {
  std::vector<uint8_t> bytes;
  TextureSource source;

  // Width and height are small and the pitch adds zero or a few spare texels at each row's end, so
  // the sampler must honour the pitch rather than assume packed rows.
  explicit RandomTexture(Random* random) {
    const UINT width = static_cast<UINT>(random->Int(1, 9));
    const UINT height = static_cast<UINT>(random->Int(1, 9));
    const UINT pitch = width * 4 + static_cast<UINT>(random->Int(0, 2)) * 4;
    // One draw in ten picks the half-float format and one picks two mips before falling through to
    // an 8-bit format; the rest get a single 8-bit level in either channel order.
    switch (random->Int(0, 9)) {
      case 0: source.format = DXGI_FORMAT_R16G16B16A16_FLOAT; break;
      case 1: source.mipCount = 2; [[fallthrough]];
      default:
        source.format = random->Chance(50) ? DXGI_FORMAT_R8G8B8A8_UNORM : DXGI_FORMAT_B8G8R8A8_UNORM;
        break;
    }
    // The buffer is twice the size of one level's rows, which leaves spare room past the last row
    // of the first level.
    bytes.resize(size_t{pitch} * height * 2);
    for (uint8_t& b : bytes) b = random->Byte();
    // Half-float texels are rewritten two bytes at a time from finite values in [-0.5, 1.5], so
    // that format never holds random bit patterns such as NaN.
    if (source.format == DXGI_FORMAT_R16G16B16A16_FLOAT) {
      for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const uint16_t half = FloatToHalf(random->Float(-0.5f, 1.5f));
        std::memcpy(&bytes[i], &half, 2);
      }
    }
    source.levels.push_back(TextureLevel{bytes.data(), width, height, 1, pitch, 0});
    // The second mip is a 1x1 level at the start of the same bytes, with a pitch of one texel.
    if (source.mipCount == 2) source.levels.push_back(TextureLevel{bytes.data(), 1, 1, 1, 4, 0});
  }
};

// The minification filter matches the magnification filter nine times in ten, so mixed filters
// still occur. Bias and minimum LOD stay at zero most of the time, which keeps the common case
// common.
SamplerSettings RandomSampler(Random* random) {
  SamplerSettings sampler;
  sampler.magLinear = random->Chance(50);
  sampler.minLinear = random->Chance(90) ? sampler.magLinear : !sampler.magLinear;
  sampler.mip = static_cast<MipFilter>(random->Int(0, 2));
  // Each axis takes one of the Direct3D address modes 1 to 5 (wrap, mirror, clamp, border, mirror
  // once).
  for (UINT& mode : sampler.address) mode = static_cast<UINT>(random->Int(1, 5));
  for (float& c : sampler.border) c = random->Float(0.0f, 1.0f);
  sampler.mipBias = random->Chance(70) ? 0.0f : random->Float(-2.0f, 2.0f);
  sampler.minLod = random->Chance(70) ? 0.0f : random->Float(0.0f, 2.0f);
  return sampler;
}

// The expected value floors after clamping to plus or minus 1e8, and NaN gives 0 because NaN ==
// NaN is false. For example, -2.001 gives -3, 1.5e8 and +infinity give 100000000, -3e9 gives
// -100000000, and -0 gives 0.
TEST(FastSampling, FloorToIntIsTheClampedFloor) {
  // 8388607.5 is the largest float with a half fraction, 16777217.0f rounds to 16777216, and
  // 99999992 is the float just below 1e8. Values of 1e-40 are denormals whose floor is 0 or -1.
  const float cases[] = {0.0f, -0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 2.999f, -2.001f, 1e-40f, -1e-40f,
                         8388607.5f, -8388607.5f, 16777217.0f, 99999992.0f, 1e8f, -1e8f, 1.5e8f,
                         -3e9f, std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  for (float value : cases) {
    const int expected =
        value == value ? static_cast<int>(std::floor(std::clamp(value, -1e8f, 1e8f))) : 0;
    EXPECT_EQ(sampling::FloorToInt(value), expected) << value;
  }
}

// Random textures and samplers are drawn, and wherever the fast sampler agrees to take one, each
// fast sample must equal the general SampleTexture bit for bit.
TEST(FastSampling, SamplesAsTheGeneralPathWhereItApplies) {
  Random random(7);
  int prepared = 0;
  for (int round = 0; round < 400; ++round) {
    const RandomTexture texture(&random);
    const SamplerSettings sampler = RandomSampler(&random);
    FastTexture2D fast;
    // Prepare refuses some textures or sampler settings; those rounds are skipped and do not count
    // towards prepared.
    if (!fast.Prepare(texture.source, sampler)) continue;
    ++prepared;
    const auto& level = texture.source.levels[0];
    for (int i = 0; i < 40; ++i) {
      const float u = random.Coordinate(static_cast<int>(level.width));
      const float v = random.Coordinate(static_cast<int>(level.height));
      // The general path gets a random third coordinate. Because the fast sampler takes only u and
      // v, a 2D sample must not depend on it.
      const Vec4 expected = SampleTexture(texture.source, sampler, {u, v, random.Float(-2, 2), 1.0f}, 0.0f);
      ASSERT_TRUE(SameBits(fast.Sample(u, v), expected)) << round << " at " << u << ", " << v;
    }
  }
  // The fast sampler takes the common textures and leaves the others.
  EXPECT_GT(prepared, 200);
  // These checks show Prepare turning down a half-float texture, and an 8-bit texture whose shape
  // is a 2D array, even with default sampler settings.
  RandomTexture other(&random);
  other.source.format = DXGI_FORMAT_R16G16B16A16_FLOAT;
  EXPECT_FALSE(FastTexture2D().Prepare(other.source, SamplerSettings{}));
  other.source.format = DXGI_FORMAT_B8G8R8A8_UNORM;
  other.source.shape = TextureShape::Array2D;
  EXPECT_FALSE(FastTexture2D().Prepare(other.source, SamplerSettings{}));
}

// lanes::Unit turns four byte values into floats at once. Stepping b by 4 up to 256 covers every
// byte, and each lane must match the scalar table kUnitBytes exactly.
TEST(FastSampling, FourLanesReadEveryByteAsTheUnitTable) {
  for (int b = 0; b < 256; b += 4) {
    alignas(16) float units[4];
    // _mm_setr_epi32 puts b in lane 0, so units[i] holds the result for byte b + i.
    _mm_store_ps(units, lanes::Unit(_mm_setr_epi32(b, b + 1, b + 2, b + 3)));
    for (int i = 0; i < 4; ++i) {
      const float expected = sampling::kUnitBytes[static_cast<size_t>(b + i)];
      EXPECT_EQ(std::memcmp(&units[i], &expected, 4), 0) << b + i;
    }
  }
}

TEST(FastSampling, FourPointsAtOnceSampleAsOneAtATime) {
  Random random(9);
  int prepared = 0;
  for (int round = 0; round < 400; ++round) {
    const RandomTexture texture(&random);
    const SamplerSettings sampler = RandomSampler(&random);
    FastTexture2D fast;
    if (!fast.Prepare(texture.source, sampler)) continue;
    ++prepared;
    const auto& level = texture.source.levels[0];
    for (int i = 0; i < 10; ++i) {
      alignas(16) float u[4], v[4], channels[4][4];
      for (int lane = 0; lane < 4; ++lane) {
        u[lane] = random.Coordinate(static_cast<int>(level.width));
        v[lane] = random.Coordinate(static_cast<int>(level.height));
      }
      lanes::F4 out[4];
      // Sample4 returns one vector per channel, where out[c] holds channel c of all four points.
      // The loops below transpose this back into one Vec4 per point for comparison with the scalar
      // Sample.
      fast.Sample4(_mm_load_ps(u), _mm_load_ps(v), out);
      for (int c = 0; c < 4; ++c) _mm_store_ps(channels[c], out[c]);
      for (int lane = 0; lane < 4; ++lane) {
        const Vec4 got{channels[0][lane], channels[1][lane], channels[2][lane], channels[3][lane]};
        ASSERT_TRUE(SameBits(got, fast.Sample(u[lane], v[lane])))
            << round << " at " << u[lane] << ", " << v[lane];
      }
    }
  }
  EXPECT_GT(prepared, 200);
}

// For both 8-bit channel orders and every U address mode, six textures of up to 40 by 40 texels
// are drawn. Point rounds (every third) and linear rounds share one level, and the groups of four
// points must match SampleTexture bit for bit.
TEST(FastSampling, TheFloatCopyOfALevelSamplesAsTheGeneralPath) {
  Random random(11);
  for (UINT format : {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM}) {
    for (UINT modeU = 1; modeU <= 5; ++modeU) {
      for (int round = 0; round < 6; ++round) {
        const UINT width = static_cast<UINT>(random.Int(1, 40)), height = static_cast<UINT>(random.Int(1, 40));
        const UINT pitch = width * 4 + static_cast<UINT>(random.Int(0, 3)) * 4;
        std::vector<uint8_t> bytes(size_t{pitch} * height);
        for (uint8_t& b : bytes) b = random.Byte();
        TextureSource source;
        source.format = format;
        source.levels.push_back(TextureLevel{bytes.data(), width, height, 1, pitch, 0});
        SamplerSettings sampler = RandomSampler(&random);
        // Rounds 0 and 3 point sample and the other four filter linearly, so each mode sees both
        // filters.
        sampler.minLinear = sampler.magLinear = round % 3 != 0;
        sampler.address[0] = modeU;
        // In even rounds V uses the same mode as U; in odd rounds it is drawn at random, which
        // mixes modes across the axes.
        sampler.address[1] = round % 2 == 0 ? modeU : static_cast<UINT>(random.Int(1, 5));
        FastTexture2D fast;
        // A single 8-bit level with no array shape is always taken, whatever the sampler, so a
        // refusal here fails the test.
        ASSERT_TRUE(fast.Prepare(source, sampler));
        // Enough points for the sampler to switch to its copy of the level
        // part way; every other group inside the level, where the border
        // modes read the copy too.
        const int groups = static_cast<int>(width * height) + 20;
        for (int i = 0; i < groups; ++i) {
          alignas(16) float u[4], v[4], channels[4][4];
          for (int lane = 0; lane < 4; ++lane) {
            u[lane] = i % 2 == 0 ? random.Coordinate(static_cast<int>(width)) : random.Float(0.0f, 1.0f);
            v[lane] = i % 2 == 0 ? random.Coordinate(static_cast<int>(height)) : random.Float(0.0f, 1.0f);
          }
          lanes::F4 out[4];
          fast.Sample4(_mm_load_ps(u), _mm_load_ps(v), out);
          for (int c = 0; c < 4; ++c) _mm_store_ps(channels[c], out[c]);
          for (int lane = 0; lane < 4; ++lane) {
            const Vec4 got{channels[0][lane], channels[1][lane], channels[2][lane], channels[3][lane]};
            const Vec4 expected = SampleTexture(source, sampler, {u[lane], v[lane], 0.0f, 1.0f}, 0.0f);
            ASSERT_TRUE(SameBits(got, expected)) << format << " mode " << modeU << " round " << round << " at "
                                                 << u[lane] << ", " << v[lane];
          }
        }
        // Points reading the border go one at a time, without the copy;
        // point sampling never makes one.
        if (sampler.minLinear && sampler.address[0] != 4 && sampler.address[1] != 4) {
          // Mode 4 is the border mode. The copy is expected only when filtering is linear and
          // neither axis reads the border.
          EXPECT_TRUE(fast.Converted()) << format << " mode " << modeU << " round " << round;
        }
      }
    }
  }
}

// ReadLevelRGBA8 reads a whole 8-bit level into packed RGBA bytes, and each pixel must equal what
// ElementToRGBA8 makes of the same element, for both channel orders and the format without alpha.
TEST(FastReadBack, EightBitLevelsReadAsTheElementConversion) {
  Random random(5);
  for (UINT format : {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM}) {
    // Every value in every channel, and padding at the ends of the rows.
    const UINT width = 64, height = 4, pitch = width * 4 + 8;
    std::vector<uint8_t> bytes(size_t{pitch} * height);
    for (uint8_t& b : bytes) b = random.Byte();
    // The 256 pixels take the channel values p, 255 - p, 7p and 13p modulo 256. Because 7 and 13
    // are odd, each channel meets every byte value exactly once; for example, p = 37 stores 37,
    // 218, 3 and 225.
    for (UINT p = 0; p < width * height; ++p) {
      uint8_t* element = &bytes[size_t{p / width} * pitch + (p % width) * 4];
      const uint8_t values[4] = {static_cast<uint8_t>(p), static_cast<uint8_t>(255 - p),
                                 static_cast<uint8_t>(p * 7), static_cast<uint8_t>(p * 13)};
      std::memcpy(element, values, 4);
    }
    Rgba8Image image;
    // The padding bytes past each row stay random, so reading them as pixels would show up as a
    // mismatch.
    ASSERT_TRUE(ReadLevelRGBA8(format, TextureLevel{bytes.data(), width, height, 1, pitch, 0}, height, &image));
    for (UINT y = 0; y < height; ++y) {
      for (UINT x = 0; x < width; ++x) {
        uint8_t expected[4];
        // Elements are read through the source pitch, while image.pixels are packed at width * 4
        // bytes per row.
        ASSERT_TRUE(ElementToRGBA8(format, &bytes[size_t{y} * pitch + x * 4], expected));
        EXPECT_EQ(std::memcmp(&image.pixels[(size_t{y} * width + x) * 4], expected, 4), 0)
            << format << " at " << x << ", " << y;
      }
    }
  }
}

// The row interpolation four and eight lanes at a time against the pixel
// path's operations, one pixel at a time: every bit, for odd counts, edge
// functions too large to step in doubles, and vertex values that are NaN,
// infinite or -0. Which NaN comes out may differ (the compiler may swap the
// operands of a product); no byte drawn depends on it.
TEST(RowInterpolation, LanesGiveThePixelPathsBits) {
  // Bits must match, except that any NaN is accepted against any NaN.
  auto same = [](float got, float expected) {
    return std::memcmp(&got, &expected, 4) == 0 || (std::isnan(got) && std::isnan(expected));
  };
  Random random(13);
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(), -0.0f, 0.0f, 1e-40f, 3e38f};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    rows::RowJob job;
    job.count = random.Int(1, 37);
    // One draw in ten has an area of 2^40 to 2^60, so inverseArea becomes tiny.
    const long long area = random.Chance(10) ? (1ll << random.Int(40, 60)) : random.Int(1, 1 << 20);
    job.inverseArea = 1.0 / static_cast<double>(area);
    for (int e = 0; e < 3; ++e) {
      // Weights scaled by 2^33, and steps by 2^40 times up to 36 pixels, push weight + step * i
      // past 2^53, where doubles stop holding integers exactly.
      job.weights[e] = random.Int(-(1 << 20), 1 << 20) * (random.Chance(10) ? (1ll << 33) : 1);
      job.steps[e] = random.Int(-4096, 4096) * (random.Chance(5) ? (1ll << 40) : 1);
      // invW and z sometimes take NaN, infinity, -0, a denormal or 3e38, which tests how the
      // special values spread through the products.
      job.invW[e] = random.Chance(5) ? odd[random.Int(0, 6)] : random.Float(0.1f, 4.0f);
      job.z[e] = random.Chance(5) ? odd[random.Int(0, 6)] : random.Float(-0.5f, 1.5f);
    }
    // Screen-space draws: every vertex at w 1.
    if (random.Chance(30)) job.invW[0] = job.invW[1] = job.invW[2] = 1.0f;
    job.components = random.Int(0, 6);
    std::vector<float> buffers[2][7];
    for (int n = 0; n < job.components; ++n) {
      // Up to six components live in buffers 0 to 5, and buffer 6 holds depth.
      for (float& value : job.vertexValues[n]) value = random.Chance(10) ? odd[random.Int(0, 6)] : random.Float(-2, 2);
      // Components one at every vertex (white colours), and near misses.
      if (random.Chance(25)) {
        for (float& value : job.vertexValues[n]) value = 1.0f;
        // The near misses put -1, or the float just above 1, at one vertex of an otherwise
        // all-ones component, so a shortcut for constant ones must check every vertex.
        if (random.Chance(30)) job.vertexValues[n][random.Int(0, 2)] = random.Chance(50) ? -1.0f : 1.0f + 0x1p-23f;
      }
    }
    // StepsExactly is asked only after the weights and steps are final, so its answer fits this
    // job.
    job.exact = rows::StepsExactly(job);
    for (int pass = 0; pass < 2; ++pass) {
      // Each buffer is eight floats longer than the count, the width of the widest lane group.
      // Each pass starts from zeros in fresh buffers.
      for (auto& buffer : buffers[pass]) buffer.assign(static_cast<size_t>(job.count + 8), 0.0f);
      job.depth = buffers[pass][6].data();
      for (int n = 0; n < job.components; ++n) job.values[n] = buffers[pass][n].data();
      if (pass == 0) {
        rows::InterpolateRowNarrow(job);
      } else if (rows::WideRowsAvailable()) {
        rows::InterpolateRowWide(job);
      } else {
        // When eight-lane rows are missing, the narrow results are copied into the wide slot, so
        // the second pass checks nothing new.
        buffers[1][6] = buffers[0][6];
        for (int n = 0; n < job.components; ++n) buffers[1][n] = buffers[0][n];
      }
    }
    for (int i = 0; i < job.count; ++i) {
      float l[3];
      for (int e = 0; e < 3; ++e)
        l[e] = static_cast<float>(static_cast<double>(job.weights[e] + job.steps[e] * i) * job.inverseArea);
      const float p0 = l[0] * job.invW[0], p1 = l[1] * job.invW[1], p2 = l[2] * job.invW[2];
      // If every vertex has w 1, each p equals its l, and the three l sum to about 1.
      const float inverseQ = 1.0f / (p0 + p1 + p2);
      // Depth is interpolated linearly in screen space with no division by the sum, while the
      // components below are divided by it for perspective-correct values.
      const float depth = l[0] * job.z[0] + l[1] * job.z[1] + l[2] * job.z[2];
      for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(same(buffers[pass][6][static_cast<size_t>(i)], depth)) << "depth, pixel " << i;
        for (int n = 0; n < job.components; ++n) {
          const float* v = job.vertexValues[n];
          const float expected = (v[0] * p0 + v[1] * p1 + v[2] * p2) * inverseQ;
          ASSERT_TRUE(same(buffers[pass][n][static_cast<size_t>(i)], expected))
              << "pass " << pass << ", component " << n << ", pixel " << i;
        }
      }
    }
  }
}

// The row write four and eight lanes at a time against the per-pixel blend
// and rounding: every factor and operation the rows take, every write mask,
// the three formats, partly kept runs of odd lengths and outputs that are
// NaN, infinite, -0 or out of range.
TEST(RowWrite, LanesGiveThePixelPathsBytes) {
  // The odd outputs include 0.5/255, which rounds right at the edge between bytes 0 and 1, and 1 +
  // 2^-23, just above 1.
  Random random(17);
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(), -0.0f, 1e-40f, -1.0f, 2.0f, 0.5f / 255.0f,
                       3e9f, -3e9f, -1e-40f, 1.0f + 0x1p-23f};
  // The reference rounding: anything not above 0, including NaN because its comparisons fail,
  // gives 0, and anything at or above 1 gives 1. The result is then scaled to 255 and rounded half
  // up by truncating value + 0.5. For example, 1.1 gives 255, -0.1 and NaN give 0, and 0.5 gives
  // 128.
  auto toByte = [](float value) {
    const float saturated = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    return static_cast<uint8_t>(static_cast<int>(saturated * 255.0f + 0.5f));
  };
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    const int count = random.Int(1, 21);
    const UINT format = std::array<UINT, 3>{DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM,
                                            DXGI_FORMAT_B8G8R8X8_UNORM}[static_cast<size_t>(random.Int(0, 2))];
    TargetBlend blend;
    blend.enable = random.Chance(80);
    blend.source = static_cast<UINT>(random.Int(1, 15));
    blend.destination = static_cast<UINT>(random.Int(1, 15));
    blend.sourceAlpha = static_cast<UINT>(random.Int(1, 15));
    blend.destinationAlpha = static_cast<UINT>(random.Int(1, 15));
    // The both-source-alpha pair is resolved before the write.
    for (UINT* factor : {&blend.source, &blend.destination, &blend.sourceAlpha, &blend.destinationAlpha}) {
      // Factors 12 and 13 are the both-source-alpha pair. They are turned into 5, the source alpha
      // factor, because the row write never sees that pair.
      if (*factor == 12 || *factor == 13) *factor = 5;
    }
    blend.operation = static_cast<UINT>(random.Int(1, 5));
    blend.operationAlpha = static_cast<UINT>(random.Int(1, 5));
    // Each write-mask bit c enables channel c in RGBA order, red first, and half the rounds write
    // all four.
    blend.writeMask = static_cast<uint8_t>(random.Chance(50) ? 15 : random.Int(0, 15));
    // The source alpha blends the writes know when compiled, and near misses.
    if (random.Chance(40)) {
      blend.source = 5;
      blend.destination = 6;
      blend.operation = 1;
      blend.sourceAlpha = random.Chance(50) ? 2 : 5;
      blend.destinationAlpha = 6;
      blend.operationAlpha = 1;
      // The near miss sets either the alpha factor to 3 or the alpha operation to 3. Either change
      // leaves a blend that looks like the usual one but is not, so the write must take the
      // general route.
      if (random.Chance(20)) (random.Chance(50) ? blend.sourceAlpha : blend.operationAlpha) = 3;
    }
    const Vec4 constant{random.Float(0, 1), random.Float(0, 1), random.Float(0, 1), random.Float(0, 1)};
    std::vector<float> outputs[4];
    for (auto& channel : outputs) {
      channel.resize(static_cast<size_t>(count + 8));
      for (float& value : channel) value = random.Chance(10) ? odd[random.Int(0, 11)] : random.Float(-0.1f, 1.1f);
    }
    // Kept flags are either all 1 or each 1 with a 70 percent chance, so runs are broken at random
    // points.
    std::vector<uint8_t> kept(static_cast<size_t>(count + 8));
    const bool allKept = random.Chance(50);
    for (auto& flag : kept) flag = allKept || random.Chance(70) ? 1 : 0;
    // The target holds eight bytes past the last element. Because the comparison covers the whole
    // vector, a row write that touches anything past count elements fails.
    std::vector<uint8_t> before(static_cast<size_t>(count) * 4 + 8);
    for (uint8_t& b : before) b = random.Byte();

    rows::WriteJob job;
    job.count = count;
    for (int c = 0; c < 4; ++c) job.outputs[c] = outputs[c].data();
    // The flags are bytes holding only 0 or 1, which are read as bool.
    job.kept = reinterpret_cast<const bool*>(kept.data());
    job.bgra = format != DXGI_FORMAT_R8G8B8A8_UNORM;
    job.noAlpha = format == DXGI_FORMAT_B8G8R8X8_UNORM;
    job.blend = blend.enable;
    job.source = blend.source;
    job.destination = blend.destination;
    job.operation = blend.operation;
    job.sourceAlpha = blend.sourceAlpha;
    job.destinationAlpha = blend.destinationAlpha;
    job.operationAlpha = blend.operationAlpha;
    job.writeMask = blend.writeMask;
    for (int c = 0; c < 4; ++c) job.constant[c] = constant[c];

    std::vector<uint8_t> expected = before;
    // For BGRA targets red sits at byte 2 and blue at byte 0; otherwise bytes 0 and 2 are red and
    // blue in order.
    const int red = job.bgra ? 2 : 0;
    for (int i = 0; i < count; ++i) {
      if (kept[static_cast<size_t>(i)] == 0) continue;
      uint8_t* element = &expected[static_cast<size_t>(i) * 4];
      const auto& unit = sampling::kUnitBytes;
      // The destination is decoded through the same unit table as the sampler. A target without
      // alpha reads its alpha as 1.
      const Vec4 destination{unit[element[red]], unit[element[1]], unit[element[2 - red]],
                             job.noAlpha ? 1.0f : unit[element[3]]};
      const Vec4 source{outputs[0][static_cast<size_t>(i)], outputs[1][static_cast<size_t>(i)],
                        outputs[2][static_cast<size_t>(i)], outputs[3][static_cast<size_t>(i)]};
      Vec4 result = blend.enable ? BlendColors(blend, source, Vec4{}, destination, constant, true) : source;
      for (int c = 0; c < 4; ++c) {
        // Masked channels take the decoded destination value, which is rounded back to a byte
        // below.
        if ((blend.writeMask & (1 << c)) == 0) result[c] = destination[c];
      }
      element[red] = toByte(result[0]);
      element[1] = toByte(result[1]);
      element[2 - red] = toByte(result[2]);
      // A target without alpha always gets 0xFF in its fourth byte, whatever the mask or the blend
      // result.
      element[3] = job.noAlpha ? 0xFF : toByte(result[3]);
    }
    for (int wide = 0; wide < 2; ++wide) {
      // The eight-lane write is checked only where WideRowsAvailable reports it; the four-lane
      // write is checked in every round.
      if (wide == 1 && !rows::WideRowsAvailable()) continue;
      std::vector<uint8_t> drawn = before;
      job.element = drawn.data();
      if (wide == 1) {
        rows::WriteRowWide(job);
      } else {
        rows::WriteRowNarrow(job);
      }
      ASSERT_EQ(drawn, expected) << (wide == 1 ? "eight lanes" : "four lanes");
    }
  }
}

// Wider than the longest piece of a row (1024 pixels), so that runs cross
// pieces.
constexpr int kWidth = 1030;
// Eleven rows give several rows per triangle and let rows start and end past the surface edges.
constexpr int kHeight = 11;

// A surface's bytes, with a descriptor whose data pointer is left null. Each copy must point data
// at its own bytes, as the draw passes do, because copying the struct does not update the pointer.
struct Surface {
  std::vector<uint8_t> bytes;
  RasterSurface surface;
};

// Most formats get random bytes. Depth elements get floats in [0, 1], and half-float targets get,
// for a value v, the channels v/4, v/2, 3v/4 and v, so blending and depth tests see ordinary
// values.
Surface RandomSurface(Random* random, UINT format) {
  const UINT element = FindFormat(format)->elementBytes;
  Surface out;
  out.bytes.resize(size_t{element} * kWidth * kHeight);
  for (uint8_t& b : out.bytes) b = random->Byte();
  if (format == DXGI_FORMAT_D32_FLOAT || format == DXGI_FORMAT_R16G16B16A16_FLOAT) {
    for (size_t i = 0; i < out.bytes.size(); i += element) {
      const float value = random->Float(0.0f, 1.0f);
      if (format == DXGI_FORMAT_D32_FLOAT) {
        std::memcpy(&out.bytes[i], &value, 4);
      } else {
        for (UINT c = 0; c < 4; ++c) {
          const uint16_t half = FloatToHalf(value * static_cast<float>(c + 1) / 4.0f);
          std::memcpy(&out.bytes[i + 2 * c], &half, 2);
        }
      }
    }
  }
  // Rows are packed, so the pitch is the element size times kWidth.
  out.surface = RasterSurface{nullptr, kWidth, kHeight, size_t{element} * kWidth, format};
  return out;
}

// A pixel shader of the 2D or transfer families with its constants.
struct RandomShader {
  ShaderFunctor functor;
  // Pixel constants, read by float index. Index 4 is the premultiply switch, 5 the alpha
  // reference, 8 the comparison function held as an int, and 16 to 18 the added colour.
  std::vector<float> constants = std::vector<float>(24, 0.0f);
  // Chooses the Direct3D 9 form of the shader. The draws bind its constants at slot 0 instead of
  // slot 1.
  bool d3d9 = false;

  explicit RandomShader(Random* random) {
    ShaderBlob blob;
    blob.stage = BlobStage::Pixel;
    d3d9 = random->Chance(30);
    blob.api = d3d9 ? 9 : 11;
    // One draw in six is untextured and one is a transfer; the rest are textured, nine in ten of
    // them in slots 0 to 55.
    switch (random->Int(0, 5)) {
      case 0:
        blob.family = BlobFamily::PixelUntextured;
        blob.slot = static_cast<uint16_t>(random->Int(0, 13));
        break;
      case 1:
        blob.family = BlobFamily::PixelTransfer;
        break;
      default:
        blob.family = BlobFamily::PixelTextured;
        blob.slot = static_cast<uint16_t>(random->Chance(90) ? random->Int(0, 55) : random->Int(56, 223));
        break;
    }
    EXPECT_TRUE(FindShaderFunctor(blob, &functor));
    for (float& c : constants) c = random->Float(0.0f, 1.0f);
    constants[4] = random->Chance(50) ? 0.0f : 1.0f;                   // premultiply
    // A reference of -1/255 is below every alpha, so comparisons against it keep or drop all
    // pixels alike.
    constants[5] = random->Chance(50) ? -1.0f / 255.0f : random->Float(0.0f, 1.0f);  // alpha reference
    const int compare = random->Int(1, 8);
    // The comparison function goes in as an int's bits, not as a float value.
    std::memcpy(&constants[8], &compare, 4);
    if (random->Chance(60)) constants[16] = constants[17] = constants[18] = 0.0f;  // no added colour
  }
};

TargetBlend RandomBlend(Random* random) {
  TargetBlend blend;
  blend.enable = random->Chance(70);
  // One factor in twenty is a second-source factor, 16 to 19.
  auto factor = [&] { return static_cast<UINT>(random->Chance(95) ? random->Int(1, 15) : random->Int(16, 19)); };
  if (random->Chance(50)) {
    // Half the blends start from source alpha and inverse source alpha for colour; the alpha part
    // is still drawn at random.
    blend.source = 5;  // the usual alpha blend
    blend.destination = 6;
  } else {
    blend.source = factor();
    blend.destination = factor();
  }
  blend.operation = static_cast<UINT>(random->Chance(70) ? 1 : random->Int(1, 5));
  blend.sourceAlpha = factor();
  blend.destinationAlpha = factor();
  blend.operationAlpha = static_cast<UINT>(random->Int(1, 5));
  blend.writeMask = static_cast<uint8_t>(random->Chance(70) ? 15 : random->Int(0, 15));
  return blend;
}

// Makes clip-space or screen-space vertices spread over and just past the surface. They include
// perspective, special placements and shared edges, so each row path meets the edge cases the
// per-pixel path handles.
std::vector<RasterVertex> RandomVertices(Random* random, bool clipSpace, int count) {
  std::vector<RasterVertex> vertices(static_cast<size_t>(count));
  const bool perspective = random->Chance(30);
  // Sometimes the first triangle spans the surface, for rows longer than a
  // piece of a row.
  const bool wide = random->Chance(25);
  for (size_t i = 0; i < vertices.size(); ++i) {
    RasterVertex& v = vertices[i];
    // One position in five is a whole pixel, which puts edges exactly on pixel boundaries.
    float x = random->Chance(20) ? static_cast<float>(random->Int(-4, kWidth + 4))
                                 : random->Float(-8.0f, kWidth + 8.0f);
    // In the wide triangle, vertex 1 lies two to three surface widths to the right and vertex 2
    // two to three heights below. Vertices 0 and 2, and 0 and 1 respectively, start just left of
    // or above the origin.
    if (wide && i < 3) x = i == 1 ? random->Float(2.0f * kWidth, 3.0f * kWidth) : random->Float(-8.0f, 0.0f);
    float y = random->Chance(20) ? static_cast<float>(random->Int(-4, kHeight + 4))
                                 : random->Float(-8.0f, kHeight + 8.0f);
    // Far off the surface on the screen, where edge functions outgrow
    // what a double holds exactly.
    if (!clipSpace && random->Chance(2)) x = random->Chance(50) ? 9e5f : -9e5f;
    if (!clipSpace && random->Chance(2)) y = random->Chance(50) ? 9e5f : -9e5f;
    // Pixel centres and half pixels, where the top-left rule decides.
    if (random->Chance(15)) x = static_cast<float>(random->Int(-8, 2 * kWidth + 8)) / 2.0f;
    if (random->Chance(15)) y = static_cast<float>(random->Int(-8, 2 * kHeight + 8)) / 2.0f;
    if (wide && i < 3) y = i == 2 ? random->Float(2.0f * kHeight, 3.0f * kHeight) : random->Float(-8.0f, 0.0f);
    // A third of the draws give each vertex its own w between 0.25 and 3, and the rest give w 1.
    const float w = perspective ? random->Float(0.25f, 3.0f) : 1.0f;
    const float z = random->Float(-0.2f, 1.2f);
    if (clipSpace) {
      // Screen x and y map to -1..1 with y flipped, and every component is scaled by w. For
      // example, x = 515 and y = 0 map to (0, 1) before the scaling.
      v.position = {(x / kWidth * 2.0f - 1.0f) * w, (1.0f - y / kHeight * 2.0f) * w, z * w, w};
    } else {
      // Screen-space positions carry 1/w in their fourth component, not w.
      v.position = {x, y, z, perspective ? 1.0f / w : 1.0f};
    }
    for (int c = 0; c < 4; ++c) {
      v.varyings[kVaryingColor0][c] = random->Chance(80) ? random->Float(-0.1f, 1.1f) : 1.0f;
      v.varyings[kVaryingColor1][c] = random->Float(0.0f, 1.0f);
      v.varyings[kVaryingTexCoord0][c] = random->Float(-1.5f, 2.5f);
    }
    // Three vertices in a hundred put NaN, infinity or -0 into one channel of one of the first
    // three varying slots.
    if (random->Chance(3)) {
      const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.0f};
      v.varyings[random->Int(0, 2)][random->Int(0, 3)] = odd[random->Int(0, 2)];
    }
  }
  // Often quads: each second triangle of a list shares an edge of the one
  // before, its third corner on either side (or, sometimes, the same side).
  if (random->Chance(40)) {
    // The second triangle becomes (old third, old second, new third), so it shares the first
    // triangle's second edge in reverse order. Its free corner is random, so it lands on either
    // side.
    for (size_t i = 0; i + 5 < vertices.size(); i += 6) {
      vertices[i + 3] = vertices[i + 2];
      vertices[i + 4] = vertices[i + 1];
    }
  }
  // One colour at every vertex, often white: components alike in every
  // vertex share their values.
  if (random->Chance(30)) {
    Vec4 shared{1.0f, 1.0f, 1.0f, 1.0f};
    if (random->Chance(50)) {
      for (float& c : shared) c = random->Float(0.0f, 1.0f);
      // Green is made equal to red, so two components agree across all vertices even when the
      // colour is not white.
      shared[1] = shared[0];
    }
    for (RasterVertex& v : vertices) v.varyings[kVaryingColor0] = shared;
  }
  return vertices;
}

// Random draws of every topology, both spaces, scissor, culling, blending, depth and a second
// target are each rendered twice: once pixel by pixel and once with the shader's row form. All
// three surfaces must come out byte for byte the same.
TEST(RowShading, DrawsGiveTheBytesOfThePerPixelPath) {
  Random random(11);
  int byRows = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // Four draws in five are triangle lists; the rest use any of the six topologies, including
    // lists.
    const RasterTopology topology =
        random.Chance(80) ? RasterTopology::TriangleList
                          : static_cast<RasterTopology>(random.Int(0, 5));
    const bool clipSpace = random.Chance(60);
    RasterState state;
    state.clipSpace = clipSpace;
    // Clip-space draws put pixel centres at 0.5 and screen-space draws put them at 0.
    state.pixelCentre = clipSpace ? 0.5f : 0.0f;
    state.viewportX = static_cast<float>(random.Int(-3, 3));
    state.viewportY = static_cast<float>(random.Int(-3, 3));
    state.viewportWidth = kWidth;
    state.viewportHeight = kHeight;
    state.depthClip = random.Chance(80);
    state.scissorEnable = random.Chance(20);
    state.scissorLeft = random.Int(0, 8);
    state.scissorTop = random.Int(0, 8);
    state.scissorRight = random.Int(8, kWidth);
    state.scissorBottom = random.Int(8, kHeight);
    state.cull = static_cast<RasterCull>(random.Int(0, 2));
    state.blend[0] = RandomBlend(&random);
    state.blendFactor = {random.Float(0, 1), random.Float(0, 1), random.Float(0, 1), random.Float(0, 1)};
    static const UINT kFormats[] = {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM,
                                    DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R16G16B16A16_FLOAT};
    const Surface target = RandomSurface(&random, kFormats[random.Int(0, 3)]);
    const bool depth = random.Chance(30);
    // The depth buffer and second target are always made, and compared, even when unused. When
    // unbound they must stay untouched in both passes.
    const Surface depthBuffer = RandomSurface(&random, DXGI_FORMAT_D32_FLOAT);
    state.depthEnable = depth;
    state.depthWrite = random.Chance(70);
    state.depthFunction = static_cast<UINT>(random.Int(1, 8));
    const bool second = random.Chance(10);
    const Surface secondTarget = RandomSurface(&random, DXGI_FORMAT_R8G8B8A8_UNORM);

    const RandomShader shader(&random);
    const RandomTexture texture(&random);
    ShaderBindings bindings;
    // One draw in twenty leaves the texture unbound, so shaders that sample must cope without it
    // in both paths.
    bindings.pixelConstants[shader.d3d9 ? 0 : 1] = {shader.constants.data(), shader.constants.size()};
    if (random.Chance(95)) bindings.textures[0] = &texture.source;
    bindings.samplers[0] = RandomSampler(&random);
    const std::vector<RasterVertex> vertices = RandomVertices(&random, clipSpace, 3 * random.Int(1, 4));

    const PixelFunction shade = [&](const PixelContext& pixel, std::array<Vec4, 8>* outputs) {
      return shader.functor.pixel(bindings, pixel, outputs);
    };
    RowFunction rows;
    // Some shaders have no row form. Their second pass then renders pixel by pixel again, so they
    // pass trivially and do not count in byRows.
    if (shader.functor.pixelRows) rows = shader.functor.pixelRows(bindings);
    if (rows) ++byRows;

    // The same draw pixel by pixel, then with the row form.
    std::vector<uint8_t> results[2][3];
    for (int pass = 0; pass < 2; ++pass) {
      // Each pass works on fresh copies of the surfaces, so both start from identical bytes.
      Surface drawn = target, drawnDepth = depthBuffer, drawnSecond = secondTarget;
      state.targets[0] = drawn.surface;
      state.targets[0].data = drawn.bytes.data();
      if (depth) {
        state.depth = drawnDepth.surface;
        state.depth.data = drawnDepth.bytes.data();
      }
      if (second) {
        state.targets[1] = drawnSecond.surface;
        state.targets[1].data = drawnSecond.bytes.data();
      }
      // An empty RowFunction forces the per-pixel path in the first pass.
      RasterisePrimitives(state, topology, vertices, shade, pass == 0 ? RowFunction{} : rows);
      results[pass][0] = drawn.bytes;
      results[pass][1] = drawnDepth.bytes;
      results[pass][2] = drawnSecond.bytes;
    }
    EXPECT_EQ(results[1][0], results[0][0]) << "target";
    EXPECT_EQ(results[1][1], results[0][1]) << "depth";
    EXPECT_EQ(results[1][2], results[0][2]) << "second target";
    // Stops at the first failing round rather than flooding the output with later ones.
    if (::testing::Test::HasFailure()) break;
  }
  // Most draws had a row form to check.
  EXPECT_GT(byRows, 150);
}

// Sprites: quads of two triangles, whose rows are shaded side by side and
// whose runs meet on the diagonal; blended, at whole, half and any
// positions, either diagonal, either winding, overlapping one another.
TEST(RowShading, QuadsGiveTheBytesOfThePerPixelPath) {
  // Only shaders with a row form are drawn, since the others would compare the per-pixel path
  // against itself.
  Random random(19);
  int byRows = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    RandomShader shader(&random);
    const RandomTexture texture(&random);
    ShaderBindings bindings;
    bindings.pixelConstants[shader.d3d9 ? 0 : 1] = {shader.constants.data(), shader.constants.size()};
    bindings.textures[0] = &texture.source;
    bindings.samplers[0] = RandomSampler(&random);
    RowFunction rows;
    if (shader.functor.pixelRows) rows = shader.functor.pixelRows(bindings);
    if (!rows) continue;
    ++byRows;
    RasterState state;
    state.clipSpace = random.Chance(50);
    state.pixelCentre = state.clipSpace ? 0.5f : 0.0f;
    state.viewportWidth = kWidth;
    state.viewportHeight = kHeight;
    state.cull = static_cast<RasterCull>(random.Int(0, 2));
    state.blend[0] = RandomBlend(&random);
    // Half the draws use a fixed blend in place of the random one, to stress the common
    // alpha-blended sprite case.
    if (random.Chance(50)) state.blend[0] = TargetBlend{true, 5, 6, 1, 2, 6, 1, 15};
    const Surface target = RandomSurface(&random, random.Chance(50) ? DXGI_FORMAT_B8G8R8A8_UNORM
                                                                    : DXGI_FORMAT_R8G8B8A8_UNORM);
    std::vector<RasterVertex> vertices;
    // Lists of quads, or strips of their corners, which pair their
    // triangles as the lists do (and join the quads with more).
    const bool strip = random.Chance(30);
    for (int quad = random.Int(1, 6); quad > 0; --quad) {
      // A position is a whole pixel, a half pixel or any float, starting just left of or above the
      // surface.
      auto place = [&](float limit) {
        switch (random.Int(0, 2)) {
          case 0: return static_cast<float>(random.Int(-2, static_cast<int>(limit)));
          case 1: return static_cast<float>(random.Int(-4, 2 * static_cast<int>(limit))) / 2.0f;
          default: return random.Float(-2.0f, limit);
        }
      };
      // Near one another, and now and then wider than a piece of a row.
      const float left = place(140.0f), top = place(kHeight);
      // Because place can return -2, a size of place + 1 can be as small as -1, so some quads are
      // thin, empty or flipped, and flipping reverses their winding.
      const float right = left + place(random.Chance(10) ? kWidth : 40.0f) + 1.0f, bottom = top + place(8.0f) + 1.0f;
      RasterVertex corners[4];
      for (int c = 0; c < 4; ++c) {
        const float x = c % 2 == 0 ? left : right, y = c < 2 ? top : bottom;
        RasterVertex& v = corners[c];
        v.position = state.clipSpace ? Vec4{x / kWidth * 2.0f - 1.0f, 1.0f - y / kHeight * 2.0f, 0.5f, 1.0f}
                                     : Vec4{x, y, 0.5f, 1.0f};
        for (int k = 0; k < 4; ++k) v.varyings[kVaryingColor0][k] = random.Chance(70) ? 1.0f : random.Float(0, 1);
        v.varyings[kVaryingTexCoord0] = {c % 2 == 0 ? 0.0f : 1.0f, c < 2 ? 0.0f : 1.0f, 0.0f, 0.0f};
      }
      // Corners 0 1 / 2 3; the diagonal 1-2 or 0-3, clockwise or not.
      static const int kDiagonal[2][6] = {{0, 1, 2, 2, 1, 3}, {0, 1, 3, 0, 3, 2}};
      // The first split runs along corners 1 and 2, the second along corners 0 and 3.
      const int* order = kDiagonal[random.Int(0, 1)];
      const bool turn = random.Chance(30);
      if (strip) {
        // Turning swaps each pair of corners to 1 0 3 2. That mirrors the quad's order and so the
        // strip's winding, and consecutive quads in one strip are joined by extra triangles.
        for (int c : {0, 1, 2, 3}) vertices.push_back(corners[turn ? c ^ 1 : c]);
        continue;
      }
      // Turning reverses each triangle's own order: positions 0 1 2 read 2 1 0, and 3 4 5 read 5 4
      // 3.
      for (int i = 0; i < 6; ++i) vertices.push_back(corners[order[turn ? (i / 3) * 3 + 2 - i % 3 : i]]);
    }
    const PixelFunction shade = [&](const PixelContext& pixel, std::array<Vec4, 8>* outputs) {
      return shader.functor.pixel(bindings, pixel, outputs);
    };
    std::vector<uint8_t> results[2];
    for (int pass = 0; pass < 2; ++pass) {
      Surface drawn = target;
      state.targets[0] = drawn.surface;
      state.targets[0].data = drawn.bytes.data();
      // Strips use the same vertex array, so the strip rounds exercise the rasteriser's strip
      // pairing against the same row form.
      RasterisePrimitives(state, strip ? RasterTopology::TriangleStrip : RasterTopology::TriangleList, vertices,
                          shade, pass == 0 ? RowFunction{} : rows);
      results[pass] = drawn.bytes;
    }
    ASSERT_EQ(results[1], results[0]);
  }
  EXPECT_GT(byRows, 100);
}

}  // namespace

// The plain textured shader with white vertex colours and w of 1, point
// sampled and written plainly into an 8-bit target, copies the texels'
// bytes: against the per-pixel path over random textures of both orders and
// odd sizes, broken coordinates, alpha tests that drop texels of alpha 0 or
// more, and the draws the copy must leave to the shader: colours a float
// short of white, w other than 1, added colour, premultiplied alpha.
TEST(RowShading, TexelCopiesGiveTheBytesOfThePerPixelPath) {
  Random random(29);
  int copiedDraws = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    ShaderBlob blob;
    blob.stage = BlobStage::Pixel;
    blob.family = BlobFamily::PixelTextured;
    const bool d3d9 = random.Chance(30);
    blob.api = d3d9 ? 9 : 11;
    // The Direct3D 11 textured shader comes in slot 0 or 1, with 1 being the full comparison;
    // Direct3D 9 uses only slot 0.
    blob.slot = static_cast<uint16_t>(d3d9 ? 0 : random.Int(0, 1));  // the full compare or not
    ShaderFunctor functor;
    ASSERT_TRUE(FindShaderFunctor(blob, &functor));
    std::vector<float> constants(24, 0.0f);
    // The alpha reference is -1/255, 0, 0.5 or a random value in [0, 1].
    constants[5] = std::array<float, 4>{-1.0f / 255.0f, 0.0f, 0.5f, random.Float(0.0f, 1.0f)}[random.Int(0, 3)];
    const int compare = random.Int(1, 8);
    std::memcpy(&constants[8], &compare, 4);
    // Kinds 4 to 9 are the plain draws that the copy may take.
    const int kind = random.Int(0, 9);  // 0 near white, 1 w not 1, 2 added colour, 3 premultiplied
    // A single added-colour channel of 1/255 is enough to change a byte, so the copy must notice
    // it.
    if (kind == 2) constants[16 + random.Int(0, 2)] = 1.0f / 255.0f;
    if (kind == 3) constants[4] = 1.0f;

    RandomTexture texture(&random);
    // The texture is forced to an 8-bit format with one level. Any half-float bytes it already
    // held are now read as 8-bit texels.
    texture.source.format = random.Chance(50) ? DXGI_FORMAT_R8G8B8A8_UNORM : DXGI_FORMAT_B8G8R8A8_UNORM;
    texture.source.mipCount = 1;
    texture.source.levels.resize(1);
    // Every fourth byte is alpha in both orders. Some alphas are forced to 0 or 255 so that alpha
    // tests split texels cleanly.
    for (size_t i = 3; i < texture.bytes.size(); i += 4) {
      if (random.Chance(30)) texture.bytes[i] = random.Chance(50) ? 0 : 255;
    }
    ShaderBindings bindings;
    bindings.pixelConstants[d3d9 ? 0 : 1] = {constants.data(), constants.size()};
    bindings.textures[0] = &texture.source;
    // Default sampler settings with all axes clamped; the shader is expected to point sample here.
    for (UINT& mode : bindings.samplers[0].address) mode = 3;  // point, clamped
    // The textured family always has a row form, and the draws fail without one.
    RowFunction rows = functor.pixelRows(bindings);
    ASSERT_TRUE(static_cast<bool>(rows));
    int copies = 0;
    // The copy is wrapped to count its calls while still doing its work, so the draw result stays
    // the same.
    if (rows.copy) {
      rows.copy = [&copies, copy = rows.copy](const PixelRow& row, uint8_t* element, bool bgra, bool noAlpha) {
        ++copies;
        copy(row, element, bgra, noAlpha);
      };
    }

    RasterState state;
    state.clipSpace = random.Chance(50);
    state.pixelCentre = state.clipSpace ? 0.5f : 0.0f;
    state.viewportWidth = kWidth;
    state.viewportHeight = kHeight;
    static const UINT kTargets[] = {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM,
                                    DXGI_FORMAT_B8G8R8X8_UNORM};
    const Surface target = RandomSurface(&random, kTargets[random.Int(0, 2)]);
    std::vector<RasterVertex> vertices;
    // Kind 0 uses the largest float below 1 for every colour channel. Some vertices then have one
    // channel set back to exactly 1, so white is missed by only one step.
    const float white = kind == 0 ? std::nextafter(1.0f, 0.0f) : 1.0f;
    for (int quad = random.Int(1, 4); quad > 0; --quad) {
      const float left = static_cast<float>(random.Int(0, 200)) + (random.Chance(50) ? 0.0f : random.Float(0, 1));
      const float top = random.Float(-2.0f, kHeight - 2.0f);
      const float right = left + random.Float(1.0f, random.Chance(20) ? kWidth : 60.0f);
      const float bottom = top + random.Float(1.0f, 9.0f);
      const int size = static_cast<int>(texture.source.levels[0].width);
      RasterVertex corners[4];
      for (int c = 0; c < 4; ++c) {
        RasterVertex& v = corners[c];
        // Kind 1 uses w 0.5. In screen space that value is the stored reciprocal, so w there is 2.
        const float x = c % 2 == 0 ? left : right, y = c < 2 ? top : bottom, w = kind == 1 ? 0.5f : 1.0f;
        v.position = state.clipSpace ? Vec4{(x / kWidth * 2.0f - 1.0f) * w, (1.0f - y / kHeight * 2.0f) * w, 0.5f, w}
                                     : Vec4{x, y, 0.5f, w};  // w here is its reciprocal
        v.varyings[kVaryingColor0] = {white, white, white, white};
        if (kind == 0 && random.Chance(50)) v.varyings[kVaryingColor0][random.Int(0, 3)] = 1.0f;
        // Mostly the picture across the quad, sometimes odd coordinates.
        v.varyings[kVaryingTexCoord0] = {c % 2 == 0 ? 0.0f : 1.0f, c < 2 ? 0.0f : 1.0f, 0.0f, 0.0f};
        // One corner in five moves one texture coordinate somewhere random, which breaks the plain
        // mapping of texels to pixels.
        if (random.Chance(20)) v.varyings[kVaryingTexCoord0][random.Int(0, 1)] = random.Coordinate(size);
      }
      // Each quad is split along corners 1 and 2, in one winding.
      for (int c : {0, 1, 2, 2, 1, 3}) vertices.push_back(corners[c]);
    }
    const PixelFunction shade = [&](const PixelContext& pixel, std::array<Vec4, 8>* outputs) {
      return functor.pixel(bindings, pixel, outputs);
    };
    std::vector<uint8_t> results[2];
    for (int pass = 0; pass < 2; ++pass) {
      Surface drawn = target;
      state.targets[0] = drawn.surface;
      state.targets[0].data = drawn.bytes.data();
      RasterisePrimitives(state, RasterTopology::TriangleList, vertices, shade, pass == 0 ? RowFunction{} : rows);
      results[pass] = drawn.bytes;
    }
    // The bytes must match even when the copy is used, so copying is only an exact shortcut.
    ASSERT_EQ(results[1], results[0]);
    // Direct3D 9's shader adds no colour and premultiplies nothing.
    if (kind <= 1 || (kind <= 3 && !d3d9)) {
      EXPECT_EQ(copies, 0) << "kind " << kind;
    } else if (FastTexture2D::WideLanes() && !state.clipSpace) {
      // No alpha test, or one that keeps all, none, or texels of some alpha
      // on. (Clipped corners get colours mixed of white, not always white.)
      const bool fullCompare = !d3d9 && blob.slot == 1;
      // Under the full comparison, functions 1, 5, 7 and 8 (never, greater, greater-equal, always)
      // keep all texels, none of them, or only those above the reference. The copy is then
      // expected, as it is when there is no full comparison.
      if (!fullCompare || compare == 1 || compare == 5 || compare == 7 || compare == 8) {
        EXPECT_GT(copies, 0) << "compare " << compare;
      }
    }
    // A draw counts once if its copy ran at least once.
    copiedDraws += copies > 0;
  }
  // Across all rounds the copy must have been used somewhere, so it cannot be dead code that the
  // byte checks never reach.
  EXPECT_GT(copiedDraws, 0);
}
