// The software rasteriser behind both stand-in devices. The devices run
// their input assembly and vertex functor, then hand shaded vertices here:
// clipping, the viewport, triangles by the top-left rule, lines by the
// diamond-exit rule, points as one-pixel squares, perspective-correct
// varyings, the pixel functor, the depth test and the blend into every
// render-target format of Formats.h. Direct3D 11 draws with pixel centres at
// +0.5; Direct3D 9 with centres on whole coordinates (`pixelCentre` 0).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/WinTypes.h"
#include "platform/d3d/Sampling.h"

namespace platform {

// Varyings between the vertex and the pixel functors. The built-in functors
// keep colour 0 and 1 in the first two, texture coordinates 0 to 7 after them.
constexpr int kRasterVaryings = 10;
using Varyings = std::array<Vec4, kRasterVaryings>;

struct RasterVertex {
  // Clip space (x, y, z, w); with `clipSpace` off, screen x, y, z and rhw.
  Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
  Varyings varyings{};
};

// One render target or depth buffer: a subresource's bytes in its format.
struct RasterSurface {
  uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  size_t rowPitch = 0;
  UINT format = 0;
};

// Factors and operations as both APIs number them (factors 1 zero to 19
// inverse second-source alpha, 12 and 13 the Direct3D 9 both-source-alpha
// pair; operations 1 add, 2 subtract, 3 reverse subtract, 4 min, 5 max).
struct TargetBlend {
  bool enable = false;
  UINT source = 2;
  UINT destination = 1;
  UINT operation = 1;
  UINT sourceAlpha = 2;
  UINT destinationAlpha = 1;
  UINT operationAlpha = 1;
  uint8_t writeMask = 15;
};

enum class RasterCull { None, Front, Back };

struct RasterState {
  std::array<RasterSurface, 8> targets{};
  std::array<TargetBlend, 8> blend{};
  Vec4 blendFactor{1.0f, 1.0f, 1.0f, 1.0f};
  RasterSurface depth{};  // no data: no depth buffer
  bool depthEnable = false;
  bool depthWrite = false;
  UINT depthFunction = 2;  // comparison codes 1 never to 8 always
  float viewportX = 0.0f;
  float viewportY = 0.0f;
  float viewportWidth = 0.0f;
  float viewportHeight = 0.0f;
  float minDepth = 0.0f;
  float maxDepth = 1.0f;
  bool scissorEnable = false;
  int scissorLeft = 0;
  int scissorTop = 0;
  int scissorRight = 0;
  int scissorBottom = 0;
  bool clipSpace = true;
  bool depthClip = true;
  float pixelCentre = 0.5f;
  RasterCull cull = RasterCull::None;
  bool frontCounterClockwise = false;
  bool wireframe = false;  // triangles drawn as their edges' lines
  // Varyings the pixel functor reads, from the first; the rest stay zero.
  int varyingCount = kRasterVaryings;
};

// What a pixel functor sees of its pixel.
struct PixelContext {
  int x = 0;
  int y = 0;
  float depth = 0.0f;
  bool frontFacing = true;
  Varyings varyings{};
  // Screen-space rates of change of each varying over the primitive.
  Varyings ddx{};
  Varyings ddy{};
};

// Fills the outputs of the render targets; false discards the pixel.
using PixelFunction = std::function<bool(const PixelContext& pixel, std::array<Vec4, 8>* outputs)>;

// A run of pixels of one row for a row function: pixels x to x + count - 1
// of row y. values[v][c][i] is component c of varying v at pixel i, for the
// components the function reads (null for the others). Every array has room
// for count rounded up to whole fours: a function may work four pixels at a
// time and read past count (values there are of no use).
struct PixelRow {
  int x = 0;
  int y = 0;
  int count = 0;
  std::array<std::array<const float*, 4>, kRasterVaryings> values{};
};

// The row form of a pixel function, for draws that take it: it gives every
// pixel of a row the output 0 the pixel function gives it, component c of
// pixel i in outputs[c][i] (kept false where that one returns false). It
// may write past count up to the next four. It reads only the varying
// components in `reads` (bit 4 v + c for component c of varying v): no
// rates of change, depth or facing, and no output 1 to 7. Triangles into a
// single target whose blend reads no second source run a row at a time
// through it; the rest go pixel by pixel.
using RowOutputs = std::array<float*, 4>;
//
// `copy`, where set, is a shortcut for triangles whose components in
// `copyOnes` are exactly 1 and whose w is 1 at every vertex, written with
// no blend, every channel and no depth test into an R8G8B8A8, B8G8R8A8
// (`bgra`) or B8G8R8X8 (`noAlpha`: fourth byte 255) target: it writes the
// bytes the shade and that write would give straight into the row's pixels
// from `element` on, leaving the pixels it would not keep. It reads only
// the components in `reads` and never writes past count.
struct RowFunction {
  std::function<void(const PixelRow& row, const RowOutputs& outputs, bool* kept)> shade;
  uint64_t reads = 0;
  std::function<void(const PixelRow& row, uint8_t* element, bool bgra, bool noAlpha)> copy;
  uint64_t copyOnes = 0;
  explicit operator bool() const { return static_cast<bool>(shade); }
};

// The `reads` bits of components 0 to count - 1 of varying v.
constexpr uint64_t RowReads(int v, int count = 4) { return ((uint64_t{1} << count) - 1) << (4 * v); }

enum class RasterTopology { PointList, LineList, LineStrip, TriangleList, TriangleStrip, TriangleFan };

// Draws the vertices, already in draw order (indices resolved), as the topology.
// `row`, when set, is `shade`'s row form.
void RasterisePrimitives(const RasterState& state, RasterTopology topology,
                         const std::vector<RasterVertex>& vertices, const PixelFunction& shade,
                         const RowFunction& row = {});

// The blend of one output into one destination value, as the output merger
// does it (the source clamped to 0..1 first when the target is fixed point).
Vec4 BlendColors(const TargetBlend& blend, const Vec4& source, const Vec4& source1,
                 const Vec4& destination, const Vec4& factor, bool fixedPointTarget);

// The comparison of both APIs' codes: 1 never, 2 less, 3 equal, 4 less-equal,
// 5 greater, 6 not-equal, 7 greater-equal, 8 always.
bool CompareValues(UINT function, float value, float reference);

}  // namespace platform
