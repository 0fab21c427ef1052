// Software triangles against pixman on the same 10,000 random triangles of
// mean area 400 pixels in a 640 x 480 X8R8G8B8 image: flat ones in blend
// mode 0 against pixman's OVER of an opaque solid colour, and textured ones
// from a 256 x 256 image (turned and scaled by each triangle's corners)
// against pixman's OVER of the image under the triangle's affine transform
// with nearest sampling, one pixman_composite_triangles call with an a1 mask
// per triangle. The covered pixel sets differ slightly at the edges, so only
// the throughputs are compared. Prints triangles and pixels per second of
// each and our time over pixman's.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "SoftRender/MemImg.h"
#include "SoftRender/MemImgDrawState.h"
#include "SoftRender/Triangle.h"
#include "bench/RatioReporter.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kTextureSide = 256;
constexpr int kTriangles = 10000;
// The target mean triangle area; MakeScene rescales the corner offsets to bring the measured mean
// close to it.
constexpr double kMeanArea = 400.0;

// Corners are stored three per triangle, so triangle i is corners[3 * i] to corners[3 * i + 2].
// colours holds one opaque entry per triangle, and meanArea is what the final corners measure.
struct Scene {
  std::vector<MemImgVertex> corners;  // three per triangle
  std::vector<uint32_t> colours;
  double meanArea = 0;
};

// Half the absolute cross product of two edges. For (0, 0), (10, 0), (0, 10) that is |10 * 10 - 0
// * 0| / 2 = 50.
double AreaOf(const MemImgVertex* v) {
  return std::abs(double(v[1].x - v[0].x) * (v[2].y - v[0].y) -
                  double(v[2].x - v[0].x) * (v[1].y - v[0].y)) /
         2.0;
}

// Corners around a random centre, at offsets scaled so that the mean area
// comes out at 400; each triangle's texture is the image turned by a random
// angle and scaled by up to a factor of two about the centre.
const Scene& MakeScene() {
  // Built once from seed 19, with the colours drawn last from the same generator, so every run and
  // both sides get the same triangles.
  static const Scene scene = [] {
    std::mt19937 random(19);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> offsets(kTriangles * 6), centres(kTriangles * 2), turns(kTriangles * 2);
    for (double& o : offsets) o = unit(random);
    for (int i = 0; i < kTriangles; ++i) {
      // Centres stay 50 pixels inside each edge: x runs from 50 to 590 and y from 50 to 430.
      centres[2 * i] = 50 + (unit(random) + 1) / 2 * (kWidth - 100);
      centres[2 * i + 1] = 50 + (unit(random) + 1) / 2 * (kHeight - 100);
      turns[2 * i] = unit(random) * M_PI;
      // The turn spans -pi to pi, and the zoom spans 0.75 to 1.75.
      turns[2 * i + 1] = 0.75 + (unit(random) + 1) * 0.5;
    }
    Scene out;
    double scale = 40;
    // Area grows with the square of the scale, so each pass multiplies the scale by sqrt(400 /
    // mean); a mean of 100 at scale 40 gives 80. Rounding corners to whole pixels keeps one pass
    // from landing exactly, so eight passes are made. The rescale after the last pass is never
    // used, and meanArea is the mean of the corners kept.
    for (int attempt = 0; attempt < 8; ++attempt) {
      out.corners.assign(kTriangles * 3, MemImgVertex{});
      double total = 0;
      for (int i = 0; i < kTriangles; ++i) {
        const double angle = turns[2 * i], zoom = turns[2 * i + 1];
        for (int k = 0; k < 3; ++k) {
          const double dx = offsets[6 * i + 2 * k] * scale, dy = offsets[6 * i + 2 * k + 1] * scale;
          MemImgVertex& v = out.corners[3 * i + k];
          v.x = static_cast<int32_t>(std::lround(centres[2 * i] + dx));
          v.y = static_cast<int32_t>(std::lround(centres[2 * i + 1] + dy));
          // The texture coordinate is the offset turned by the angle and scaled by the zoom,
          // placed about texel 128, the image's middle.
          v.u = static_cast<int32_t>(
              std::lround(kTextureSide / 2 + zoom * (std::cos(angle) * dx - std::sin(angle) * dy)));
          v.v = static_cast<int32_t>(
              std::lround(kTextureSide / 2 + zoom * (std::sin(angle) * dx + std::cos(angle) * dy)));
        }
        total += AreaOf(&out.corners[3 * i]);
      }
      out.meanArea = total / kTriangles;
      scale *= std::sqrt(kMeanArea / out.meanArea);
    }
    // Colours are opaque, with the low 24 bits random.
    for (int i = 0; i < kTriangles; ++i) out.colours.push_back(0xFF000000u | (random() & 0xFFFFFF));
    return out;
  }();
  return scene;
}

// Opaque random texels from a fixed seed, so the texture each side builds is identical.
std::vector<uint32_t> MakeTexture() {
  std::vector<uint32_t> pixels(kTextureSide * kTextureSide);
  std::mt19937 random(256);
  for (uint32_t& pixel : pixels) pixel = 0xFF000000u | (random() & 0xFFFFFF);
  return pixels;
}

// The destination is filled with the colour pixman's starts from. Mode 0 at 255 serves both the
// flat and the textured cases.
struct Ours {
  std::vector<uint32_t> texture = MakeTexture();
  MEMIMG source{};
  MEMIMG dest{};
  Ours() {
    SetupMemImg(&source, kTextureSide, kTextureSide, kTextureSide * 4, 0, MEMIMG_KIND_32BIT, 0, 0,
                0, texture.data());
    MakeMemImg(&dest, kWidth, kHeight, MEMIMG_KIND_32BIT);
    FillMemImg(&dest, nullptr, 0xFF336699);
    BuildMemImgTables();
    SetMemImgDrawArea({0, 0, kWidth, kHeight});
    SetMemImgBlendMode(0, 255);
    SetMemImgDrawBright(0xFFFFFF);
  }
  ~Ours() {
    ReleaseMemImg(&source);
    ReleaseMemImg(&dest);
  }
};

pixman_fixed_t Fixed(double value) { return pixman_double_to_fixed(value); }

pixman_triangle_t TriangleOf(const MemImgVertex* v) {
  // Corners at pixel centres, as ours takes them.
  const auto point = [](const MemImgVertex& c) {
    // Fixed gives 16.16 fixed point, so a corner at 10 becomes 10.5 * 65,536 = 688,128.
    return pixman_point_fixed_t{Fixed(c.x + 0.5), Fixed(c.y + 0.5)};
  };
  return pixman_triangle_t{point(v[0]), point(v[1]), point(v[2])};
}

// The affine map from destination to source that takes each corner to its
// texel: the rows of the inverse of [x y 1] applied to u and v.
pixman_transform_t TransformOf(const MemImgVertex* v) {
  // Solves for the affine map by Cramer's rule on the corners' x and y.
  const double x0 = v[0].x, y0 = v[0].y, x1 = v[1].x, y1 = v[1].y, x2 = v[2].x, y2 = v[2].y;
  const double det = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  // A degenerate triangle, with all corners on one line, keeps the identity transform.
  if (det == 0) return t;
  const auto row = [&](double a0, double a1, double a2, pixman_fixed_t* out) {
    // Computes the attribute's gradient over x and y. For (0, 0), (10, 0), (0, 10) with u of 0,
    // 20, 0: det is 100, dx is (20 * 10 - 0) / 100 = 2 and dy is 0, so u = 2x.
    const double dx = ((a1 - a0) * (y2 - y0) - (a2 - a0) * (y1 - y0)) / det;
    const double dy = ((a2 - a0) * (x1 - x0) - (a1 - a0) * (x2 - x0)) / det;
    out[0] = Fixed(dx);
    out[1] = Fixed(dy);
    // The offset makes the map give a0 at the first corner.
    out[2] = Fixed(a0 - dx * x0 - dy * y0);
  };
  row(v[0].u, v[1].u, v[2].u, t.matrix[0]);
  row(v[0].v, v[1].v, v[2].v, t.matrix[1]);
  return t;
}

// The texture's format is x8r8g8b8, so pixman treats it as opaque, and it is sampled nearest.
// Triangles and transforms are built once, before timing.
struct Pixman {
  std::vector<uint32_t> texture = MakeTexture();
  std::vector<uint32_t> destPixels = std::vector<uint32_t>(kWidth * kHeight, 0xFF336699);
  std::vector<pixman_triangle_t> triangles;
  std::vector<pixman_transform_t> transforms;
  pixman_image_t* source;
  pixman_image_t* dest;
  Pixman() {
    source = pixman_image_create_bits(PIXMAN_x8r8g8b8, kTextureSide, kTextureSide, texture.data(),
                                      kTextureSide * 4);
    pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
    dest = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, destPixels.data(),
                                    kWidth * 4);
    const Scene& scene = MakeScene();
    for (int i = 0; i < kTriangles; ++i) {
      triangles.push_back(TriangleOf(&scene.corners[3 * i]));
      transforms.push_back(TransformOf(&scene.corners[3 * i]));
    }
  }
  ~Pixman() {
    pixman_image_unref(dest);
    pixman_image_unref(source);
  }
};

void Finish(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * kTriangles);
}

void BM_Ours_FlatTriangles(benchmark::State& state) {
  const Scene& scene = MakeScene();
  Ours ours;
  for (auto _ : state) {
    for (int i = 0; i < kTriangles; ++i) {
      DrawMemImgTriangle(&ours.dest, nullptr, &scene.corners[3 * i], 0, nullptr, scene.colours[i]);
    }
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void BM_Pixman_FlatTriangles(benchmark::State& state) {
  const Scene& scene = MakeScene();
  Pixman pixman;
  std::vector<pixman_image_t*> solids;
  for (uint32_t colour : scene.colours) {
    // Each 8-bit channel times 257 fills pixman's 16-bit range, so 0xFF becomes 0xFFFF.
    const pixman_color_t c{static_cast<uint16_t>(((colour >> 16) & 0xFF) * 257),
                           static_cast<uint16_t>(((colour >> 8) & 0xFF) * 257),
                           static_cast<uint16_t>((colour & 0xFF) * 257), 0xFFFF};
    // The solid images are made before timing and released after it, so only the compositing is
    // measured.
    solids.push_back(pixman_image_create_solid_fill(&c));
  }
  for (auto _ : state) {
    for (int i = 0; i < kTriangles; ++i) {
      // Each call renders one triangle through an a1 mask, with no offset on source or
      // destination.
      pixman_composite_triangles(PIXMAN_OP_OVER, solids[i], pixman.dest, PIXMAN_a1, 0, 0, 0, 0, 1,
                                 &pixman.triangles[i]);
    }
    benchmark::ClobberMemory();
  }
  for (pixman_image_t* solid : solids) pixman_image_unref(solid);
  Finish(state);
}

void BM_Ours_TexturedTriangles(benchmark::State& state) {
  const Scene& scene = MakeScene();
  Ours ours;
  for (auto _ : state) {
    for (int i = 0; i < kTriangles; ++i) {
      // Colour 0 is passed here, since the texture supplies the pixels.
      DrawMemImgTriangle(&ours.dest, &ours.source, &scene.corners[3 * i], 0, nullptr, 0);
    }
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void BM_Pixman_TexturedTriangles(benchmark::State& state) {
  Pixman pixman;
  for (auto _ : state) {
    for (int i = 0; i < kTriangles; ++i) {
      // Setting the transform counts in each triangle's timed cost, because each triangle maps the
      // texture its own way.
      pixman_image_set_transform(pixman.source, &pixman.transforms[i]);
      pixman_composite_triangles(PIXMAN_OP_OVER, pixman.source, pixman.dest, PIXMAN_a1, 0, 0, 0, 0,
                                 1, &pixman.triangles[i]);
    }
    benchmark::ClobberMemory();
  }
  Finish(state);
}

BENCHMARK(BM_Ours_FlatTriangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_FlatTriangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_TexturedTriangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_TexturedTriangles)->Unit(benchmark::kMillisecond);

void PrintThroughput(const RatioReporter& reporter, const char* label, const std::string& ours,
                     const std::string& peer) {
  const double oursMs = reporter.TimeOf(ours), peerMs = reporter.TimeOf(peer);
  if (oursMs <= 0 || peerMs <= 0) return;
  // Pixel rates rest on the mean area, not on counted pixels. Times are in milliseconds: 10,000
  // triangles in 5 ms is 2,000,000 triangles/s, and 4,000,000 pixels in 5 ms is 800 Mpixel/s.
  const double pixels = kTriangles * MakeScene().meanArea;
  std::printf("%s: ours %.0f triangles/s (%.1f Mpixel/s), pixman %.0f triangles/s (%.1f Mpixel/s)\n",
              label, kTriangles * 1e3 / oursMs, pixels / oursMs / 1e3, kTriangles * 1e3 / peerMs,
              pixels / peerMs / 1e3);
  reporter.PrintRatio(std::string(label) + ", our time / pixman's", ours, peer);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // If no case ran, the scene is built here on first use.
  std::printf("%d triangles, mean area %.1f pixels\n", kTriangles, MakeScene().meanArea);
  PrintThroughput(reporter, "flat triangles", "BM_Ours_FlatTriangles", "BM_Pixman_FlatTriangles");
  PrintThroughput(reporter, "textured triangles", "BM_Ours_TexturedTriangles",
                  "BM_Pixman_TexturedTriangles");
  benchmark::Shutdown();
  return 0;
}
