#include "platform/d3d/Rasteriser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/d3d/Formats.h"
#include "platform/d3d/Lanes.h"
#include "platform/d3d/RowInterpolation.h"
#include "platform/d3d/SampleFilter.h"
#include "platform/dxgi/Dxgi.h"

namespace platform {
namespace {

// Sub-pixel precision of triangle set-up: 8 bits, as the hardware has.
constexpr double kSubPixel = 256.0;
// Clip-space primitives are clipped to this many viewports around the real
// one, and screen positions are kept inside this bound, so fixed-point edge
// products stay within 64 bits.
constexpr float kGuardBand = 64.0f;
constexpr double kScreenLimit = 1048576.0;
constexpr float kMinimumW = 1e-7f;
static_assert(rows::kMaxRowComponents == 4 * kRasterVaryings);

struct ScreenVertex {
  double x = 0.0;
  double y = 0.0;
  float z = 0.0f;
  float invW = 1.0f;
  Varyings varyings{};
};

RasterVertex Mix(const RasterVertex& a, const RasterVertex& b, float t) {
  RasterVertex out;
  for (int c = 0; c < 4; ++c) out.position[c] = a.position[c] + (b.position[c] - a.position[c]) * t;
  for (int v = 0; v < kRasterVaryings; ++v) {
    for (int c = 0; c < 4; ++c)
      out.varyings[v][c] = a.varyings[v][c] + (b.varyings[v][c] - a.varyings[v][c]) * t;
  }
  return out;
}

// Signed distances of a clip-space position to the clip planes in use; a
// negative value is outside.
int PlaneDistances(const RasterState& state, const Vec4& p, float out[7]) {
  int n = 0;
  out[n++] = p[3] - kMinimumW;
  out[n++] = p[0] + kGuardBand * p[3];
  out[n++] = kGuardBand * p[3] - p[0];
  out[n++] = p[1] + kGuardBand * p[3];
  out[n++] = kGuardBand * p[3] - p[1];
  if (state.depthClip) {
    out[n++] = p[2];
    out[n++] = p[3] - p[2];
  }
  return n;
}

std::vector<RasterVertex> ClipPolygon(const RasterState& state, std::vector<RasterVertex> polygon) {
  float probe[7];
  const int planes = PlaneDistances(state, polygon[0].position, probe);
  for (int plane = 0; plane < planes && !polygon.empty(); ++plane) {
    std::vector<RasterVertex> kept;
    for (size_t i = 0; i < polygon.size(); ++i) {
      const RasterVertex& a = polygon[i];
      const RasterVertex& b = polygon[(i + 1) % polygon.size()];
      float da[7], db[7];
      PlaneDistances(state, a.position, da);
      PlaneDistances(state, b.position, db);
      if (da[plane] >= 0.0f) kept.push_back(a);
      if ((da[plane] >= 0.0f) != (db[plane] >= 0.0f)) {
        kept.push_back(Mix(a, b, da[plane] / (da[plane] - db[plane])));
      }
    }
    polygon = std::move(kept);
  }
  return polygon;
}

bool ClipSegment(const RasterState& state, RasterVertex* a, RasterVertex* b) {
  float da[7], db[7];
  const int planes = PlaneDistances(state, a->position, da);
  PlaneDistances(state, b->position, db);
  float t0 = 0.0f, t1 = 1.0f;
  for (int plane = 0; plane < planes; ++plane) {
    if (da[plane] < 0.0f && db[plane] < 0.0f) return false;
    const float t = da[plane] / (da[plane] - db[plane]);
    if (da[plane] < 0.0f) t0 = std::max(t0, t);
    if (db[plane] < 0.0f) t1 = std::min(t1, t);
  }
  if (t0 > t1) return false;
  const RasterVertex start = *a;
  const RasterVertex end = *b;
  if (t0 > 0.0f) *a = Mix(start, end, t0);
  if (t1 < 1.0f) *b = Mix(start, end, t1);
  return true;
}

struct TargetInfo {
  UINT format = 0;
  UINT elementBytes = 0;
  bool fixedPoint = false;
  bool fast8888 = false;  // R8G8B8A8, B8G8R8A8 or B8G8R8X8 unorm
  bool bgra = false;
  bool noAlpha = false;  // the fourth byte is unused: read as 1, written as 255
};

float Saturate(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }

// Rounded to nearest: the value is at least 0.5, so truncation is its floor.
uint8_t ToByte(float value) { return static_cast<uint8_t>(static_cast<int>(Saturate(value) * 255.0f + 0.5f)); }

bool ReadsSecondSource(const TargetBlend& blend) {
  for (UINT factor : {blend.source, blend.destination, blend.sourceAlpha, blend.destinationAlpha}) {
    if (factor >= 16 && factor <= 19) return true;
  }
  return false;
}

[[gnu::always_inline]] inline Vec4 Factor(UINT factor, const Vec4& source, const Vec4& source1, const Vec4& destination,
            const Vec4& constant) {
  switch (factor) {
    case 1: return {0.0f, 0.0f, 0.0f, 0.0f};
    case 3: return source;
    case 4: return {1 - source[0], 1 - source[1], 1 - source[2], 1 - source[3]};
    case 5: return {source[3], source[3], source[3], source[3]};
    case 6: { const float f = 1 - source[3]; return {f, f, f, f}; }
    case 7: return {destination[3], destination[3], destination[3], destination[3]};
    case 8: { const float f = 1 - destination[3]; return {f, f, f, f}; }
    case 9: return destination;
    case 10: return {1 - destination[0], 1 - destination[1], 1 - destination[2], 1 - destination[3]};
    case 11: { const float f = std::min(source[3], 1 - destination[3]); return {f, f, f, 1.0f}; }
    case 14: return constant;
    case 15: return {1 - constant[0], 1 - constant[1], 1 - constant[2], 1 - constant[3]};
    case 16: return source1;
    case 17: return {1 - source1[0], 1 - source1[1], 1 - source1[2], 1 - source1[3]};
    case 18: return {source1[3], source1[3], source1[3], source1[3]};
    case 19: { const float f = 1 - source1[3]; return {f, f, f, f}; }
    default: return {1.0f, 1.0f, 1.0f, 1.0f};
  }
}

// Direct3D 9's both-source-alpha factors name the destination factor too.
void ResolveBothSourceAlpha(UINT* source, UINT* destination) {
  if (*source == 12) {
    *source = 5;
    *destination = 6;
  } else if (*source == 13) {
    *source = 6;
    *destination = 5;
  }
}

struct BlendFactors {
  UINT source, destination, sourceAlpha, destinationAlpha;
};

BlendFactors ResolvedFactors(const TargetBlend& blend) {
  BlendFactors f{blend.source, blend.destination, blend.sourceAlpha, blend.destinationAlpha};
  ResolveBothSourceAlpha(&f.source, &f.destination);
  ResolveBothSourceAlpha(&f.sourceAlpha, &f.destinationAlpha);
  return f;
}

[[gnu::always_inline]] inline float Operate(UINT operation, float s, float fs, float d, float fd) {
  switch (operation) {
    case 2: return s * fs - d * fd;
    case 3: return d * fd - s * fs;
    case 4: return std::min(s, d);
    case 5: return std::max(s, d);
    default: return s * fs + d * fd;
  }
}

// The output merger's blend; inline so that the rasteriser's writes keep the
// factor look-ups out of a call.
[[gnu::always_inline]] inline Vec4 Blend(const TargetBlend& blend, const Vec4& source, const Vec4& source1,
                                         const Vec4& destination, const Vec4& factor, bool fixedPointTarget) {
  Vec4 s = source;
  Vec4 s1 = source1;
  if (fixedPointTarget) {
    for (int c = 0; c < 4; ++c) {
      s[c] = Saturate(s[c]);
      s1[c] = Saturate(s1[c]);
    }
  }
  const BlendFactors f = ResolvedFactors(blend);
  const Vec4 fs = Factor(f.source, s, s1, destination, factor);
  const Vec4 fd = Factor(f.destination, s, s1, destination, factor);
  const float fsa = Factor(f.sourceAlpha, s, s1, destination, factor)[3];
  const float fda = Factor(f.destinationAlpha, s, s1, destination, factor)[3];
  Vec4 out;
  for (int c = 0; c < 3; ++c) out[c] = Operate(blend.operation, s[c], fs[c], destination[c], fd[c]);
  out[3] = Operate(blend.operationAlpha, s[3], fsa, destination[3], fda);
  return out;
}

// One edge function of a triangle over its box, row by row: where along a
// row it is not negative, found without a division per row. Along a row it
// moves by `step` a pixel, from row to row by `rise`. Its value at the first
// pixel of a row is quotient x |step| + remainder (0 <= remainder < |step|),
// the floor division that gives the first (step > 0) or last (step < 0)
// pixel on its side; both parts move by whole steps from row to row.
class EdgeSteps {
 public:
  EdgeSteps() = default;
  EdgeSteps(long long value, long long step, long long rise)
      : first_(value), value_(value), step_(step), rise_(rise) {
    divisor_ = step < 0 ? -step : step;
    if (divisor_ == 0) return;
    FloorDivide(value, &quotient_, &remainder_);
    FloorDivide(rise, &riseQuotient_, &riseRemainder_);
  }

  // Narrows [from, to], pixels of the row counted from the box's left side,
  // to those on this edge's side (to below from: none).
  void Bound(long long* from, long long* to) const {
    if (step_ > 0) {
      *from = std::max(*from, -quotient_);  // the ceiling of -value / step
    } else if (step_ < 0) {
      *to = std::min(*to, quotient_);
    } else if (value_ < 0) {
      *to = -1;
    }
  }

  void NextRow() {
    value_ += rise_;
    if (divisor_ == 0) return;
    quotient_ += riseQuotient_;
    remainder_ += riseRemainder_;
    if (remainder_ >= divisor_) {
      remainder_ -= divisor_;
      ++quotient_;
    }
  }

  // The value at pixel `x` of row `row`, both from the box's top left.
  long long At(long long x, long long row) const { return first_ + rise_ * row + step_ * x; }

 private:
  void FloorDivide(long long value, long long* quotient, long long* remainder) const {
    *quotient = value / divisor_;
    *remainder = value % divisor_;
    if (*remainder < 0) {
      *remainder += divisor_;
      --*quotient;
    }
  }

  long long first_ = 0, value_ = 0, step_ = 0, rise_ = 0, divisor_ = 0;
  long long quotient_ = 0, remainder_ = 0, riseQuotient_ = 0, riseRemainder_ = 0;
};

// A triangle set up to be drawn a row at a time: its edges stepped row by
// row from the top of its box.
struct RowTriangle {
  bool valid = false;
  rows::RowJob* job = nullptr;
  std::array<EdgeSteps, 3> edges{};
  std::array<long long, 3> bias{};
  int x0 = 0, y0 = 0, y1 = -1;
  long long width = 0;

  // The covered pixels of row y (from the box's left side); rows are taken
  // in order from y0, each once. False when it covers none.
  bool NextRun(int y, long long* from, long long* to) {
    if (y < y0 || y > y1) return false;
    *from = 0;
    *to = width;
    for (EdgeSteps& e : edges) {
      e.Bound(from, to);
      e.NextRow();
    }
    return *from <= *to;
  }

  // The unbiased edge functions at pixel `from` of row y.
  std::array<long long, 3> WeightsAt(long long from, int y) const {
    std::array<long long, 3> weights;
    for (int e = 0; e < 3; ++e) weights[e] = edges[e].At(from, y - y0) + bias[e];
    return weights;
  }
};

// Two triangles with one edge in common, at the fixed-point positions the
// rasteriser covers them by, and their third corners strictly on either side
// of it: no pixel centre is in both.
bool SidesOfOneEdge(const ScreenVertex one[3], const ScreenVertex two[3]) {
  long long p[6][2];
  for (int i = 0; i < 6; ++i) {
    const ScreenVertex& v = i < 3 ? one[i] : two[i - 3];
    p[i][0] = std::llround(v.x * kSubPixel);
    p[i][1] = std::llround(v.y * kSubPixel);
  }
  auto same = [&](int i, int j) { return p[i][0] == p[j][0] && p[i][1] == p[j][1]; };
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    for (int m = 3; m < 6; ++m) {
      const int n = m == 5 ? 3 : m + 1, o = m == 3 ? 5 : m == 4 ? 3 : 4;
      if (!((same(i, m) && same(j, n)) || (same(i, n) && same(j, m)))) continue;
      auto side = [&](int q) {
        return (p[j][0] - p[i][0]) * (p[q][1] - p[i][1]) - (p[j][1] - p[i][1]) * (p[q][0] - p[i][0]);
      };
      const long long sideK = side(k), sideO = side(o);
      return (sideK > 0 && sideO < 0) || (sideK < 0 && sideO > 0);
    }
  }
  return false;
}

class Rasteriser {
 public:
  // `varyings`: how many of the state's varyings the primitives carry.
  Rasteriser(const RasterState& state, const PixelFunction& shade, const RowFunction& row,
             int varyings)
      : state_(state), shade_(shade), row_(row), varyings_(varyings) {
    int width = 1 << 30;
    int height = 1 << 30;
    bool any = false;
    for (size_t i = 0; i < state.targets.size(); ++i) {
      const RasterSurface& target = state.targets[i];
      if (target.data == nullptr) continue;
      const FormatInfo* info = FindFormat(target.format);
      if (info == nullptr || info->kind == FormatKind::Block || info->kind == FormatKind::Depth)
        continue;
      TargetInfo& t = targets_[i];
      t.format = target.format;
      t.elementBytes = info->elementBytes;
      t.fixedPoint = info->kind == FormatKind::Unorm;
      t.noAlpha = target.format == DXGI_FORMAT_B8G8R8X8_UNORM;
      t.fast8888 = target.format == DXGI_FORMAT_R8G8B8A8_UNORM ||
                   target.format == DXGI_FORMAT_B8G8R8A8_UNORM || t.noAlpha;
      t.bgra = target.format == DXGI_FORMAT_B8G8R8A8_UNORM || t.noAlpha;
      width = std::min(width, target.width);
      height = std::min(height, target.height);
      any = true;
    }
    if (state.depth.data != nullptr && IsDepthFormat(state.depth.format)) {
      depthBytes_ = FindFormat(state.depth.format)->elementBytes;
      width = std::min(width, state.depth.width);
      height = std::min(height, state.depth.height);
      any = true;
    }
    if (!any) return;
    // Rows need a pixel function to stand for, and one target whose blend
    // reads output 0 only.
    bool rows = row_ && shade_ && targets_[0].elementBytes != 0 && !ReadsSecondSource(state.blend[0]);
    for (size_t i = 1; i < targets_.size(); ++i) rows = rows && targets_[i].elementBytes == 0;
    rows_ = rows;
    left_ = 0;
    top_ = 0;
    right_ = width;
    bottom_ = height;
    // Pixels whose centre lies inside the viewport.
    auto edge = [](float value) {
      return static_cast<int>(std::clamp(std::ceil(static_cast<double>(value) - 0.5), -1e9, 1e9));
    };
    const bool finite = std::isfinite(state.viewportX) && std::isfinite(state.viewportY) &&
                        std::isfinite(state.viewportWidth) && std::isfinite(state.viewportHeight);
    if (finite && state.viewportWidth > 0.0f && state.viewportHeight > 0.0f) {
      left_ = std::max(left_, edge(state.viewportX));
      top_ = std::max(top_, edge(state.viewportY));
      right_ = std::min(right_, edge(state.viewportX + state.viewportWidth));
      bottom_ = std::min(bottom_, edge(state.viewportY + state.viewportHeight));
    } else if (state.clipSpace || !finite) {
      right_ = left_;  // no viewport: nothing is drawn
    }
    if (state.scissorEnable) {
      left_ = std::max(left_, state.scissorLeft);
      top_ = std::max(top_, state.scissorTop);
      right_ = std::min(right_, state.scissorRight);
      bottom_ = std::min(bottom_, state.scissorBottom);
    }
    if (rows_ && !Empty()) {
      for (int component = 0; component < 4 * kRasterVaryings; ++component) {
        if ((row_.reads >> component & 1) != 0) rowComponents_.push_back(component);
      }
      // A piece of a run rounded up to whole eights fits; pieces are short
      // enough for every buffer to stay in the first-level cache, and as
      // long as that allows: each piece costs its passes' set-up, and the
      // two runs of a quad's row go as one where both fit.
      const size_t buffers = 5 + rowComponents_.size();
      const size_t piece = std::clamp<size_t>(kRowFloats / buffers / 8 * 8, kShortestPiece, kLongestPiece);
      rowStride_ = std::min<size_t>((static_cast<size_t>(right_ - left_) + 7) / 8 * 8, piece);
      rowSame_.assign(rowComponents_.size(), -1);
      // Per pixel: the depth, the components read, then the four of the output.
      rowFloats_.assign(RowRoom() * (5 + rowComponents_.size()), 0.0f);
      rowKept_.reset(new bool[RowRoom()]());
      const TargetBlend& blend = state.blend[0];
      const BlendFactors factors = ResolvedFactors(blend);
      rows::WriteJob& write = writeJob_;
      write.kept = rowKept_.get();
      write.bgra = targets_[0].bgra;
      write.noAlpha = targets_[0].noAlpha;
      write.blend = blend.enable;
      write.source = factors.source;
      write.destination = factors.destination;
      write.operation = blend.operation;
      write.sourceAlpha = factors.sourceAlpha;
      write.destinationAlpha = factors.destinationAlpha;
      write.operationAlpha = blend.operationAlpha;
      write.writeMask = blend.writeMask;
      for (int c = 0; c < 4; ++c) write.constant[c] = state.blendFactor[c];
    }
  }

  bool Empty() const { return left_ >= right_ || top_ >= bottom_; }

  // Where a triangle lies against the clip planes.
  enum class Placement { Outside, Crossing, Inside };
  Placement PlacementOf(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) const {
    if (!state_.clipSpace) return Placement::Inside;
    float da[7], db[7], dc[7];
    const int planes = PlaneDistances(state_, a.position, da);
    PlaneDistances(state_, b.position, db);
    PlaneDistances(state_, c.position, dc);
    bool inside = true;
    for (int p = 0; p < planes; ++p) {
      if (da[p] < 0.0f && db[p] < 0.0f && dc[p] < 0.0f) return Placement::Outside;
      inside = inside && da[p] >= 0.0f && db[p] >= 0.0f && dc[p] >= 0.0f;
    }
    return inside ? Placement::Inside : Placement::Crossing;
  }

  // Two triangles of a list. Where both are whole on the screen and share
  // an edge with their other corners on either side of it (a quad, as
  // sprites are drawn), no pixel is in both: their rows are shaded side by
  // side, the two runs of a row as one where they meet. Otherwise one after
  // the other.
  void TrianglePair(const RasterVertex& a1, const RasterVertex& b1, const RasterVertex& c1, const RasterVertex& a2,
                    const RasterVertex& b2, const RasterVertex& c2) {
    if (!rows_ || state_.wireframe || PlacementOf(a1, b1, c1) != Placement::Inside ||
        PlacementOf(a2, b2, c2) != Placement::Inside) {
      Triangle(a1, b1, c1);
      Triangle(a2, b2, c2);
      return;
    }
    const ScreenVertex one[3] = {ToScreen(a1), ToScreen(b1), ToScreen(c1)};
    const ScreenVertex two[3] = {ToScreen(a2), ToScreen(b2), ToScreen(c2)};
    if (!SidesOfOneEdge(one, two)) {
      ScreenTriangle(one[0], one[1], one[2], true);
      ScreenTriangle(two[0], two[1], two[2], true);
      return;
    }
    RowTriangle& a = rowTriangles_[0];
    RowTriangle& b = rowTriangles_[1];
    ScreenTriangle(one[0], one[1], one[2], true, &a);
    const std::vector<int> sameInFirst = rowSame_;
    ScreenTriangle(two[0], two[1], two[2], true, &b);
    if (a.valid && b.valid && sameInFirst != rowSame_) {
      // The components share their buffers differently: one after the other.
      ScreenTriangle(one[0], one[1], one[2], true);
      ScreenTriangle(two[0], two[1], two[2], true);
      return;
    }
    // The buffers are laid out for the last triangle prepared, or for both.
    if (!b.valid) {
      if (a.valid) DrawRowTriangle(&a);
      return;
    }
    if (!a.valid) {
      DrawRowTriangle(&b);
      return;
    }
    for (int y = std::min(a.y0, b.y0); y <= std::max(a.y1, b.y1); ++y) {
      long long fromA = 0, toA = -1, fromB = 0, toB = -1;
      const bool inA = a.NextRun(y, &fromA, &toA), inB = b.NextRun(y, &fromB, &toB);
      const int startA = a.x0 + static_cast<int>(fromA), startB = b.x0 + static_cast<int>(fromB);
      const int countA = static_cast<int>(toA - fromA + 1), countB = static_cast<int>(toB - fromB + 1);
      if (inA && inB && countA + countB <= static_cast<int>(rowStride_) &&
          (startA + countA == startB || startB + countB == startA)) {
        const bool aLeft = startA < startB;
        RowTriangle& left = aLeft ? a : b;
        RowTriangle& right = aLeft ? b : a;
        const int leftCount = aLeft ? countA : countB, rightCount = aLeft ? countB : countA;
        InterpolateRun(left, 0, leftCount, y, aLeft ? fromA : fromB);
        InterpolateRun(right, leftCount, rightCount, y, aLeft ? fromB : fromA);
        ShadeAndWriteRow(std::min(startA, startB), y, leftCount + rightCount, a.job->copies && b.job->copies);
        continue;
      }
      if (inA) ShadeRow(*a.job, startA, y, countA, a.WeightsAt(fromA, y));
      if (inB) ShadeRow(*b.job, startB, y, countB, b.WeightsAt(fromB, y));
    }
  }

  void Triangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
    const Placement placement = PlacementOf(a, b, c);
    if (placement == Placement::Outside) return;
    if (placement == Placement::Inside) {
      ScreenTriangle(ToScreen(a), ToScreen(b), ToScreen(c), true);
      return;
    }
    const std::vector<RasterVertex> polygon = ClipPolygon(state_, {a, b, c});
    if (polygon.size() < 3) return;
    // The clipped polygon keeps the winding of its triangle, so the fan keeps it too.
    const ScreenVertex first = ToScreen(polygon[0]);
    for (size_t i = 1; i + 1 < polygon.size(); ++i)
      ScreenTriangle(first, ToScreen(polygon[i]), ToScreen(polygon[i + 1]), true);
  }

  void Line(RasterVertex a, RasterVertex b) {
    if (state_.clipSpace && !ClipSegment(state_, &a, &b)) return;
    ScreenLine(ToScreen(a), ToScreen(b));
  }

  void ScreenLine(const ScreenVertex& s0, const ScreenVertex& s1) {
    const double dx = s1.x - s0.x;
    const double dy = s1.y - s0.y;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const double major = xMajor ? dx : dy;
    if (major == 0.0) return;
    const double from = xMajor ? s0.x : s0.y;
    const double to = xMajor ? s1.x : s1.y;
    // A pixel is lit when the line leaves its diamond: along the major axis
    // the exit corner lies after the start and no later than the end.
    long long first = 0, last = 0;
    if (major > 0) {
      first = static_cast<long long>(std::floor(from));
      last = static_cast<long long>(std::floor(to - 1.0));
    } else {
      first = static_cast<long long>(std::ceil(to));
      last = static_cast<long long>(std::ceil(from)) - 1;
    }
    const int low = xMajor ? left_ : top_;
    const int high = xMajor ? right_ : bottom_;
    first = std::max<long long>(first, low);
    last = std::min<long long>(last, high - 1);
    PixelContext pixel;
    for (int v = 0; v < varyings_; ++v) {
      for (int c = 0; c < 4; ++c) {
        const float change = s1.varyings[v][c] - s0.varyings[v][c];
        const float step = static_cast<float>(change / (xMajor ? dx : dy));
        pixel.ddx[v][c] = xMajor ? step : 0.0f;
        pixel.ddy[v][c] = xMajor ? 0.0f : step;
      }
    }
    for (long long i = first; i <= last; ++i) {
      const double centre = static_cast<double>(i) + 0.5;
      const double t = (centre - from) / major;
      const double minor = (xMajor ? s0.y : s0.x) + t * (xMajor ? dy : dx);
      const long long other = static_cast<long long>(std::floor(minor));
      const int x = static_cast<int>(xMajor ? i : other);
      const int y = static_cast<int>(xMajor ? other : i);
      if (x < left_ || x >= right_ || y < top_ || y >= bottom_) continue;
      const float tc = static_cast<float>(std::clamp(t, 0.0, 1.0));
      const float w0 = (1.0f - tc) * s0.invW;
      const float w1 = tc * s1.invW;
      const float q = w0 + w1;
      pixel.x = x;
      pixel.y = y;
      pixel.depth = s0.z + (s1.z - s0.z) * tc;
      for (int v = 0; v < varyings_; ++v) {
        for (int c = 0; c < 4; ++c)
          pixel.varyings[v][c] = (s0.varyings[v][c] * w0 + s1.varyings[v][c] * w1) / q;
      }
      Shade(&pixel);
    }
  }

  void Point(const RasterVertex& v) {
    if (state_.clipSpace) {
      float d[7];
      const int planes = PlaneDistances(state_, v.position, d);
      for (int p = 0; p < planes; ++p) {
        if (d[p] < 0.0f) return;
      }
    }
    const ScreenVertex centre = ToScreen(v);
    ScreenVertex corners[4];
    for (int i = 0; i < 4; ++i) {
      corners[i] = centre;
      corners[i].x += (i == 1 || i == 2) ? 0.5 : -0.5;
      corners[i].y += (i >= 2) ? 0.5 : -0.5;
    }
    ScreenTriangle(corners[0], corners[1], corners[2], false);
    ScreenTriangle(corners[0], corners[2], corners[3], false);
  }

 private:
  ScreenVertex ToScreen(const RasterVertex& v) const {
    ScreenVertex s;
    s.varyings = v.varyings;
    const Vec4& p = v.position;
    if (state_.clipSpace) {
      s.invW = 1.0f / p[3];
      const double nx = static_cast<double>(p[0]) * s.invW;
      const double ny = static_cast<double>(p[1]) * s.invW;
      const float nz = p[2] * s.invW;
      s.x = state_.viewportX + (nx + 1.0) * 0.5 * state_.viewportWidth;
      s.y = state_.viewportY + (1.0 - ny) * 0.5 * state_.viewportHeight;
      s.z = state_.minDepth + nz * (state_.maxDepth - state_.minDepth);
      if (!state_.depthClip) s.z = std::clamp(s.z, state_.minDepth, state_.maxDepth);
    } else {
      s.x = p[0];
      s.y = p[1];
      s.z = p[2];
      s.invW = std::isfinite(p[3]) && p[3] > 0.0f ? p[3] : 1.0f;
    }
    // Pixel centres are at +0.5 here; a device with centres on whole
    // coordinates moves its positions by half a pixel.
    const double shift = 0.5 - state_.pixelCentre;
    s.x = std::isfinite(s.x) ? std::clamp(s.x + shift, -kScreenLimit, kScreenLimit) : 0.0;
    s.y = std::isfinite(s.y) ? std::clamp(s.y + shift, -kScreenLimit, kScreenLimit) : 0.0;
    return s;
  }

  // Draws the triangle; with `into` (rows only, no wireframe) sets it up
  // there to be drawn a row at a time, its `valid` false when nothing is drawn.
  void ScreenTriangle(const ScreenVertex& a, ScreenVertex b, ScreenVertex c, bool cullable,
                      RowTriangle* into = nullptr) {
    if (into != nullptr) into->valid = false;
    long long ax = std::llround(a.x * kSubPixel), ay = std::llround(a.y * kSubPixel);
    long long bx = std::llround(b.x * kSubPixel), by = std::llround(b.y * kSubPixel);
    long long cx = std::llround(c.x * kSubPixel), cy = std::llround(c.y * kSubPixel);
    long long area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
    if (area == 0) return;
    // With y downwards a positive area is clockwise on the screen.
    const bool clockwise = area > 0;
    const bool front = state_.frontCounterClockwise ? !clockwise : clockwise;
    if (cullable && ((state_.cull == RasterCull::Front && front) ||
                     (state_.cull == RasterCull::Back && !front))) {
      return;
    }
    if (state_.wireframe && cullable) {
      ScreenLine(a, b);
      ScreenLine(b, c);
      ScreenLine(c, a);
      return;
    }
    if (area < 0) {
      std::swap(b, c);
      std::swap(bx, cx);
      std::swap(by, cy);
      area = -area;
    }
    const long long minX = std::min({ax, bx, cx}), maxX = std::max({ax, bx, cx});
    const long long minY = std::min({ay, by, cy}), maxY = std::max({ay, by, cy});
    // Pixels whose centre (p + 0.5) can lie inside the box.
    const int x0 = static_cast<int>(std::max<long long>(left_, (minX - 128) / 256 - 1));
    const int x1 = static_cast<int>(std::min<long long>(right_ - 1, (maxX - 128) / 256 + 1));
    const int y0 = static_cast<int>(std::max<long long>(top_, (minY - 128) / 256 - 1));
    const int y1 = static_cast<int>(std::min<long long>(bottom_ - 1, (maxY - 128) / 256 + 1));
    if (x0 > x1 || y0 > y1) return;

    struct Edge {
      long long x, y, dx, dy;
      long long bias;  // 0 for a top or left edge, else one unit: its own pixels are excluded
      long long At(long long px, long long py) const { return dx * (py - y) - dy * (px - x) - bias; }
    };
    auto edge = [](long long xi, long long yi, long long xj, long long yj) {
      const long long dx = xj - xi, dy = yj - yi;
      const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
      return Edge{xi, yi, dx, dy, topLeft ? 0 : 1};
    };
    const Edge e0 = edge(bx, by, cx, cy);  // opposite a
    const Edge e1 = edge(cx, cy, ax, ay);  // opposite b
    const Edge e2 = edge(ax, ay, bx, by);  // opposite c

    const double inverseArea = 1.0 / static_cast<double>(area);
    // Each pixel to the right moves the edge functions by -dy pixels' worth.
    const long long step0 = -e0.dy * 256, step1 = -e1.dy * 256, step2 = -e2.dy * 256;
    const long long px0 = static_cast<long long>(x0) * 256 + 128;
    if (rows_) {
      RowTriangle own;
      RowTriangle& t = into != nullptr ? *into : own;
      t.job = into == &rowTriangles_[1] ? &rowJobs_[1] : &rowJobs_[0];
      rows::RowJob& job = *t.job;
      PrepareRowTriangle(a, b, c, inverseArea, {step0, step1, step2}, &job);
      const long long py0 = static_cast<long long>(y0) * 256 + 128;
      // Every run of the triangle steps its edge functions in doubles when
      // they are exact over the box and a group of lanes past it: being
      // linear they are largest at its corners (bias included).
      constexpr long long kExact = (1ll << 52) - 2;
      const long long pxEnd = static_cast<long long>(x1 + 16) * 256 + 128;
      const long long pyEnd = static_cast<long long>(y1) * 256 + 128;
      bool exact = true;
      for (const Edge* e : {&e0, &e1, &e2}) {
        for (const long long w : {e->At(px0, py0), e->At(pxEnd, py0), e->At(px0, pyEnd), e->At(pxEnd, pyEnd)})
          exact = exact && w > -kExact && w < kExact;
      }
      job.exact = exact;
      t.edges = {EdgeSteps(e0.At(px0, py0), step0, e0.dx * 256), EdgeSteps(e1.At(px0, py0), step1, e1.dx * 256),
                 EdgeSteps(e2.At(px0, py0), step2, e2.dx * 256)};
      t.bias = {e0.bias, e1.bias, e2.bias};
      t.x0 = x0;
      t.y0 = y0;
      t.y1 = y1;
      t.width = x1 - x0;
      t.valid = true;
      if (into == nullptr) DrawRowTriangle(&t);
      return;
    }
    // Rates of change of the varyings over the screen, for texture level
    // selection.
    PixelContext pixel;
    pixel.frontFacing = front;
    const double fx1 = b.x - a.x, fy1 = b.y - a.y, fx2 = c.x - a.x, fy2 = c.y - a.y;
    const double farea = fx1 * fy2 - fx2 * fy1;
    for (int v = 0; v < varyings_; ++v) {
      for (int k = 0; k < 4; ++k) {
        const double d1 = b.varyings[v][k] - a.varyings[v][k];
        const double d2 = c.varyings[v][k] - a.varyings[v][k];
        pixel.ddx[v][k] = farea != 0.0 ? static_cast<float>((d1 * fy2 - d2 * fy1) / farea) : 0.0f;
        pixel.ddy[v][k] = farea != 0.0 ? static_cast<float>((d2 * fx1 - d1 * fx2) / farea) : 0.0f;
      }
    }
    for (int y = y0; y <= y1; ++y) {
      const long long py = static_cast<long long>(y) * 256 + 128;
      long long w0 = e0.At(px0, py);
      long long w1 = e1.At(px0, py);
      long long w2 = e2.At(px0, py);
      // The covered pixels of a row are one run, the triangle being convex:
      // where each edge function, linear along the row, is not negative.
      long long from = 0, to = x1 - x0;
      for (const auto& [w, step] : {std::pair{w0, step0}, std::pair{w1, step1}, std::pair{w2, step2}}) {
        if (step > 0) {
          if (w < 0) from = std::max(from, (-w + step - 1) / step);
        } else if (step < 0) {
          to = w < 0 ? -1 : std::min(to, w / -step);
        } else if (w < 0) {
          to = -1;
        }
      }
      if (from > to) continue;
      const int first = x0 + static_cast<int>(from);
      const int last = x0 + static_cast<int>(to);
      w0 += step0 * from;
      w1 += step1 * from;
      w2 += step2 * from;
      for (int x = first; x <= last; ++x, w0 += step0, w1 += step1, w2 += step2) {
        // Weights without the edge bias.
        const float l0 = static_cast<float>((w0 + e0.bias) * inverseArea);
        const float l1 = static_cast<float>((w1 + e1.bias) * inverseArea);
        const float l2 = static_cast<float>((w2 + e2.bias) * inverseArea);
        const float p0 = l0 * a.invW, p1 = l1 * b.invW, p2 = l2 * c.invW;
        const float q = p0 + p1 + p2;
        pixel.x = x;
        pixel.y = y;
        pixel.depth = l0 * a.z + l1 * b.z + l2 * c.z;
        const float inverseQ = 1.0f / q;
        for (int v = 0; v < varyings_; ++v) {
          for (int k = 0; k < 4; ++k) {
            pixel.varyings[v][k] =
                (a.varyings[v][k] * p0 + b.varyings[v][k] * p1 + c.varyings[v][k] * p2) * inverseQ;
          }
        }
        Shade(&pixel);
      }
    }
  }

  // The interpolation of a triangle's rows and their components' buffers. A
  // component with the vertex values of one before it has its values: white
  // vertex colours are worked out once a row, not four times. Components
  // zero at every vertex (so at every pixel) keep the zeros their buffer was
  // made with.
  void PrepareRowTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, double inverseArea,
                          const std::array<long long, 3>& steps, rows::RowJob* into) {
    rows::RowJob& job = *into;
    job.depth = depthBytes_ != 0 && state_.depthEnable ? rowFloats_.data() : nullptr;
    job.inverseArea = inverseArea;
    const ScreenVertex* vertices[3] = {&a, &b, &c};
    for (int e = 0; e < 3; ++e) {
      job.steps[e] = steps[e];
      job.invW[e] = vertices[e]->invW;
      job.z[e] = vertices[e]->z;
    }
    job.copies = static_cast<bool>(row_.copy);
    for (int e = 0; e < 3; ++e) job.copies = job.copies && vertices[e]->invW == 1.0f;
    for (int n = 0; n < 4 * kRasterVaryings && job.copies; ++n) {
      if ((row_.copyOnes >> n & 1) == 0) continue;
      for (int e = 0; e < 3; ++e) {
        job.copies = job.copies && n / 4 < varyings_ && vertices[e]->varyings[n / 4][n % 4] == 1.0f;
      }
    }
    job.components = 0;
    float* buffer = rowFloats_.data() + RowRoom();  // after the depth
    for (size_t n = 0; n < rowComponents_.size(); ++n, buffer += RowRoom()) {
      const int v = rowComponents_[n] / 4, k = rowComponents_[n] % 4;
      rowSame_[n] = -1;
      for (size_t m = 0; m < n && rowSame_[n] < 0 && v < varyings_; ++m) {
        const int ev = rowComponents_[m] / 4, ek = rowComponents_[m] % 4;
        if (ev < varyings_ && SameBits(a.varyings[ev][ek], a.varyings[v][k]) &&
            SameBits(b.varyings[ev][ek], b.varyings[v][k]) && SameBits(c.varyings[ev][ek], c.varyings[v][k])) {
          rowSame_[n] = static_cast<int>(m);
        }
      }
      if (rowSame_[n] >= 0) {
        const int earlier = rowComponents_[static_cast<size_t>(rowSame_[n])];
        rowPixels_.values[v][k] = rowPixels_.values[earlier / 4][earlier % 4];
        continue;
      }
      rowPixels_.values[v][k] = buffer;
      if (v >= varyings_) continue;
      float* vertexValues = job.vertexValues[job.components];
      vertexValues[0] = a.varyings[v][k];
      vertexValues[1] = b.varyings[v][k];
      vertexValues[2] = c.varyings[v][k];
      job.values[job.components++] = buffer;
    }
  }

  // A covered run of a row through the row function; `weights` are the
  // unbiased edge functions at its first pixel. Several pixels at a time,
  // each lane with the operations of the pixel-by-pixel path in the same
  // order: the bits match. Pixels past the run up to the next whole group
  // are worked out too (into the spare room of the buffers) and never
  // written.
  void ShadeRow(rows::RowJob& job, int x, int y, int count, const std::array<long long, 3>& weights) {
    for (int start = 0; start < count; start += static_cast<int>(rowStride_)) {
      const long long from = start;
      job.first = 0;
      job.count = std::min(count - start, static_cast<int>(rowStride_));
      for (int e = 0; e < 3; ++e) job.weights[e] = weights[e] + job.steps[e] * from;
      interpolateRow_(job);
      ShadeAndWriteRow(x + start, y, job.count, job.copies);
    }
  }

  void DrawRowTriangle(RowTriangle* t) {
    for (int y = t->y0; y <= t->y1; ++y) {
      long long from = 0, to = -1;
      if (t->NextRun(y, &from, &to))
        ShadeRow(*t->job, t->x0 + static_cast<int>(from), y, static_cast<int>(to - from + 1), t->WeightsAt(from, y));
    }
  }

  // Pixels from..from + count - 1 of the triangle's row y (from its box's
  // left side) into the row buffers from `first` on.
  void InterpolateRun(const RowTriangle& t, int first, int count, int y, long long from) {
    rows::RowJob& job = *t.job;
    job.first = first;
    job.count = count;
    const std::array<long long, 3> weights = t.WeightsAt(from, y);
    for (int e = 0; e < 3; ++e) job.weights[e] = weights[e];
    interpolateRow_(job);
  }

  // The interpolated row through the row function, then its depth test and
  // the write of the kept pixels; through the row function's copy where
  // it holds (`copies`: for the row's triangles) and the write is plain.
  void ShadeAndWriteRow(int x, int y, int count, bool copies) {
    const size_t width = RowRoom();
    float* depth = rowFloats_.data();
    const bool depthTest = depthBytes_ != 0 && state_.depthEnable;
    PixelRow& row = rowPixels_;
    row.x = x;
    row.y = y;
    row.count = count;
    const TargetInfo& info = targets_[0];
    const RasterSurface& target = state_.targets[0];
    const TargetBlend& blend = state_.blend[0];
    auto first = [&] {
      return target.data + static_cast<size_t>(y) * target.rowPitch + static_cast<size_t>(x) * info.elementBytes;
    };
    if (copies && info.fast8888 && !depthTest && rows::KindOf(writeJob_) == rows::WriteKind::Plain) {
      row_.copy(row, first(), info.bgra, info.noAlpha);
      return;
    }
    float* values = depth + width * (1 + rowComponents_.size());
    const RowOutputs outputs{values, values + width, values + 2 * width, values + 3 * width};
    row_.shade(row, outputs, rowKept_.get());
    if (blend.writeMask == 0 && !depthTest) return;
    uint8_t* element = first();
    if (info.fast8888 && !depthTest) {
      rows::WriteJob& write = writeJob_;
      write.count = count;
      write.element = element;
      for (int c = 0; c < 4; ++c) write.outputs[c] = outputs[c];
      writeRow_(write);
      return;
    }
    const Vec4 noSecond{};
    for (int i = 0; i < count; ++i, element += info.elementBytes) {
      if (!rowKept_[i] || (depthTest && !DepthPasses(x + i, y, depth[i]))) continue;
      const Vec4 output{outputs[0][i], outputs[1][i], outputs[2][i], outputs[3][i]};
      if (blend.writeMask != 0) Write(info, blend, output, noSecond, element);
    }
  }

  // The depth test and write of a shaded pixel; true when it passes.
  bool DepthPasses(int x, int y, float depth) {
    if (depthBytes_ == 0 || !state_.depthEnable) return true;
    const RasterSurface& d = state_.depth;
    uint8_t* element = d.data + static_cast<size_t>(y) * d.rowPitch + static_cast<size_t>(x) * depthBytes_;
    float stored[4];
    DecodeColor(d.format, element, stored);
    const float z = Saturate(depth);
    if (!CompareValues(state_.depthFunction, z, stored[0])) return false;
    if (state_.depthWrite) EncodeDepthStencil(d.format, true, z, false, 0, element);
    return true;
  }

  void Shade(PixelContext* pixel) {
    std::array<Vec4, 8> outputs{};
    if (shade_ && !shade_(*pixel, &outputs)) return;
    const int x = pixel->x;
    const int y = pixel->y;
    if (!DepthPasses(x, y, pixel->depth) || !shade_) return;
    for (size_t i = 0; i < targets_.size(); ++i) {
      const TargetInfo& info = targets_[i];
      if (info.elementBytes == 0) continue;
      const RasterSurface& target = state_.targets[i];
      const TargetBlend& blend = state_.blend[i];
      if (blend.writeMask == 0) continue;
      uint8_t* element =
          target.data + static_cast<size_t>(y) * target.rowPitch + static_cast<size_t>(x) * info.elementBytes;
      Write(info, blend, outputs[i], outputs[1], element);
    }
  }

  void Write(const TargetInfo& info, const TargetBlend& blend, const Vec4& source,
             const Vec4& source1, uint8_t* element) {
    Vec4 result = source;
    Vec4 destination{0.0f, 0.0f, 0.0f, 1.0f};
    const bool needsDestination = blend.enable || blend.writeMask != 15;
    if (needsDestination) {
      if (info.fast8888) {
        const auto& unit = sampling::kUnitBytes;
        destination = {unit[element[info.bgra ? 2 : 0]], unit[element[1]],
                       unit[element[info.bgra ? 0 : 2]], info.noAlpha ? 1.0f : unit[element[3]]};
      } else {
        float d[4];
        DecodeColor(info.format, element, d);
        destination = {d[0], d[1], d[2], d[3]};
      }
    }
    if (blend.enable) {
      result = Blend(blend, source, source1, destination, state_.blendFactor, info.fixedPoint);
    }
    for (int c = 0; c < 4; ++c) {
      if ((blend.writeMask & (1 << c)) == 0) result[c] = destination[c];
    }
    if (info.fast8888) {
      element[info.bgra ? 2 : 0] = ToByte(result[0]);
      element[1] = ToByte(result[1]);
      element[info.bgra ? 0 : 2] = ToByte(result[2]);
      element[3] = info.noAlpha ? 0xFF : ToByte(result[3]);
      return;
    }
    const float out[4] = {result[0], result[1], result[2], result[3]};
    EncodeColor(info.format, out, element);
  }

  const RasterState& state_;
  const PixelFunction& shade_;
  const RowFunction& row_;
  static constexpr size_t kShortestPiece = 128, kLongestPiece = 1024;
  static constexpr size_t kRowFloats = 8192;  // all row buffers' floats, at most (but for the shortest piece)
  static bool SameBits(float x, float y) { return std::memcmp(&x, &y, sizeof(float)) == 0; }
  bool rows_ = false;  // triangles go a row at a time through `row_`
  std::vector<int> rowComponents_;  // 4 v + c of each component the row function reads
  std::vector<int> rowSame_;        // for each, the earlier one it equals in the triangle, or -1
  size_t rowStride_ = 0;  // the longest piece of a row, a whole number of eights
  // Floats of each row buffer: a piece and a group of lanes more, for a run
  // of two triangles whose second part starts inside the piece.
  size_t RowRoom() const { return rowStride_ + 8; }
  PixelRow rowPixels_;    // kept between rows: its arrays stay where they are
  // The interpolation of a triangle's rows, and of a second one's that
  // shares their buffers.
  rows::RowJob rowJobs_[2];
  RowTriangle rowTriangles_[2];
  rows::WriteJob writeJob_;  // the write of rows into an 8-bit four-channel target
  // Eight lanes at a time where the processor has AVX2.
  void (*interpolateRow_)(const rows::RowJob&) =
      rows::WideRowsAvailable() ? rows::InterpolateRowWide : rows::InterpolateRowNarrow;
  void (*writeRow_)(const rows::WriteJob&) = rows::WideRowsAvailable() ? rows::WriteRowWide : rows::WriteRowNarrow;
  std::vector<float> rowFloats_;
  std::unique_ptr<bool[]> rowKept_;
  std::array<TargetInfo, 8> targets_{};
  const int varyings_;
  UINT depthBytes_ = 0;
  int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
};

}  // namespace

namespace rows {
namespace {

struct NarrowLanes {
  using F = __m128;
  using D = __m128d;
  static constexpr int kWidth = 4;
  static constexpr bool kPackSaturates = false;
  static F Set(float v) { return _mm_set1_ps(v); }
  static D SetD(double v) { return _mm_set1_pd(v); }
  static F Load(const float* p) { return _mm_loadu_ps(p); }
  static void Store(float* p, F v) { _mm_storeu_ps(p, v); }
  static F Add(F a, F b) { return _mm_add_ps(a, b); }
  static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F Div(F a, F b) { return _mm_div_ps(a, b); }
  static D AddD(D a, D b) { return _mm_add_pd(a, b); }
  static D MulD(D a, D b) { return _mm_mul_pd(a, b); }
  static F Narrow(D low, D high) { return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)); }
  // Pixels 0 and 1, 2 and 3 of a value stepping by `step`.
  static void Ramp(double w, double step, D* low, D* high) {
    *low = _mm_add_pd(_mm_set1_pd(w), _mm_mul_pd(_mm_set1_pd(step), _mm_setr_pd(0, 1)));
    *high = _mm_add_pd(_mm_set1_pd(w), _mm_mul_pd(_mm_set1_pd(step), _mm_setr_pd(2, 3)));
  }
  using I = __m128i;
  static I SetI(int v) { return _mm_set1_epi32(v); }
  static I LoadI(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  static void StoreI(void* p, I v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
  // The first n (1 to 3) words; the rest zero.
  static I LoadPart(const void* p, int n) {
    alignas(16) uint32_t words[4] = {};
    std::memcpy(words, p, 4 * static_cast<size_t>(n));
    return _mm_load_si128(reinterpret_cast<const __m128i*>(words));
  }
  static void StorePart(void* p, I v, int n) {
    alignas(16) uint32_t words[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), v);
    std::memcpy(p, words, 4 * static_cast<size_t>(n));
  }
  static F Sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F Min(F a, F b) { return _mm_min_ps(a, b); }
  static F Max(F a, F b) { return _mm_max_ps(a, b); }
  static I Truncate(F v) { return _mm_cvttps_epi32(v); }
  static F ToFloat(I v) { return _mm_cvtepi32_ps(v); }
  static I And(I a, I b) { return _mm_and_si128(a, b); }
  static I Or(I a, I b) { return _mm_or_si128(a, b); }
  static I AndNot(I a, I b) { return _mm_andnot_si128(a, b); }
  static I ShiftRight(I v, int bits) { return _mm_srl_epi32(v, _mm_cvtsi32_si128(bits)); }
  // Byte `index` of each lane.
  static I ByteOf(I words, int index) { return lanes::ByteOf(words, index); }
  // Bytes 0 to 255 in lanes as the four bytes of each pixel, in this order.
  static I Pack(I first, I second, I third, I fourth) {
    return _mm_or_si128(_mm_or_si128(first, _mm_slli_epi32(second, 8)),
                        _mm_or_si128(_mm_slli_epi32(third, 16), _mm_slli_epi32(fourth, 24)));
  }
  static bool AllKept(const bool* kept, int n) {
    uint32_t flags;
    std::memcpy(&flags, kept, 4);
    return n == 4 && flags == 0x01010101u;
  }
  // Four flags, bytes 0 or 1, as lanes of all bits or none.
  static I KeptMask(const bool* kept) {
    int flags;
    std::memcpy(&flags, kept, 4);
    const I zero = _mm_setzero_si128();
    return _mm_cmpgt_epi32(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(flags), zero), zero), zero);
  }
};

}  // namespace

void InterpolateRowNarrow(const RowJob& job) { InterpolateRow<NarrowLanes>(job); }
void WriteRowNarrow(const WriteJob& job) { WriteRow<NarrowLanes>(job); }

}  // namespace rows

bool CompareValues(UINT function, float value, float reference) {
  switch (function) {
    case 1: return false;
    case 2: return value < reference;
    case 3: return value == reference;
    case 4: return value <= reference;
    case 5: return value > reference;
    case 6: return value != reference;
    case 7: return value >= reference;
    default: return true;
  }
}

Vec4 BlendColors(const TargetBlend& blend, const Vec4& source, const Vec4& source1,
                 const Vec4& destination, const Vec4& factor, bool fixedPointTarget) {
  return Blend(blend, source, source1, destination, factor, fixedPointTarget);
}

// Varyings after the last one that some vertex sets are zero at every pixel:
// they need no interpolation.
int VaryingsInUse(const RasterState& state, const std::vector<RasterVertex>& vertices) {
  int used = 0;
  const int limit = std::clamp(state.varyingCount, 0, kRasterVaryings);
  for (const RasterVertex& vertex : vertices) {
    for (int v = limit - 1; v >= used; --v) {
      const Vec4& value = vertex.varyings[v];
      if (value[0] != 0.0f || value[1] != 0.0f || value[2] != 0.0f || value[3] != 0.0f) {
        used = v + 1;
        break;
      }
    }
    if (used == limit) break;
  }
  return used;
}

void RasterisePrimitives(const RasterState& state, RasterTopology topology,
                         const std::vector<RasterVertex>& vertices, const PixelFunction& shade,
                         const RowFunction& row) {
  Rasteriser raster(state, shade, row, VaryingsInUse(state, vertices));
  if (raster.Empty()) return;
  const size_t n = vertices.size();
  switch (topology) {
    case RasterTopology::PointList:
      for (const RasterVertex& v : vertices) raster.Point(v);
      break;
    case RasterTopology::LineList:
      for (size_t i = 0; i + 1 < n; i += 2) raster.Line(vertices[i], vertices[i + 1]);
      break;
    case RasterTopology::LineStrip:
      for (size_t i = 0; i + 1 < n; ++i) raster.Line(vertices[i], vertices[i + 1]);
      break;
    case RasterTopology::TriangleList: {
      size_t i = 0;
      for (; i + 5 < n; i += 6) {
        raster.TrianglePair(vertices[i], vertices[i + 1], vertices[i + 2], vertices[i + 3], vertices[i + 4],
                            vertices[i + 5]);
      }
      for (; i + 2 < n; i += 3) raster.Triangle(vertices[i], vertices[i + 1], vertices[i + 2]);
      break;
    }
    case RasterTopology::TriangleStrip: {
      // Every second triangle of a strip is turned so that all keep one
      // winding; each with the one before, as the strips of quads pair them.
      size_t i = 0;
      for (; i + 3 < n; i += 2) {
        raster.TrianglePair(vertices[i], vertices[i + 1], vertices[i + 2], vertices[i + 2], vertices[i + 1],
                            vertices[i + 3]);
      }
      if (i + 2 < n) raster.Triangle(vertices[i], vertices[i + 1], vertices[i + 2]);
      break;
    }
    case RasterTopology::TriangleFan:
      for (size_t i = 1; i + 1 < n; ++i) raster.Triangle(vertices[0], vertices[i], vertices[i + 1]);
      break;
  }
}

}  // namespace platform
