// The rasteriser's work on a run of one triangle row: the interpolation of
// the weights of the three vertices from the edge functions, the depth and
// every varying component the row function reads; and the write of the row
// function's outputs into an 8-bit four-channel target with its blend. The
// same operations in the same order as the pixel-by-pixel path, lane by
// lane, so every lane gets the bits that path gets; made for four lanes
// (SSE2) and, where the processor has it, eight (AVX2, without fused
// multiply-adds, which would round once where the pixel path rounds twice).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform::rows {

constexpr int kMaxRowComponents = 40;

struct RowJob {
  int count = 0;  // pixels; every buffer has room for first + count rounded up to eight
  int first = 0;  // where the run's first pixel goes in the buffers
  double inverseArea = 0.0;
  // The unbiased edge functions at the first pixel and their change a pixel.
  long long weights[3] = {};
  long long steps[3] = {};
  float invW[3] = {};
  float z[3] = {};
  float* depth = nullptr;  // null: no depth is needed
  // The edge functions at every pixel of the run and of its last group of
  // lanes are integers a double holds exactly (StepsExactly): stepped in
  // doubles they stay what converting each would give.
  bool exact = false;
  int components = 0;
  float vertexValues[kMaxRowComponents][3] = {};  // each component at the three vertices
  float* values[kMaxRowComponents] = {};
  bool copies = false;  // the rasteriser's: the row function's copy holds for the triangle
};

// Whether the job's edge functions at every pixel and a few lanes past it
// are integers a double holds exactly.
inline bool StepsExactly(const RowJob& job) {
  constexpr long long kExact = 1ll << 52;
  const long long reach = 4 * (static_cast<long long>(job.count) + 8);
  for (int e = 0; e < 3; ++e) {
    const long long w = job.weights[e], step = job.steps[e];
    if (!(w > -kExact && w < kExact && step > -kExact / reach && step < kExact / reach &&
          w + reach * step > -kExact && w + reach * step < kExact)) {
      return false;
    }
  }
  return true;
}

// The job with `L`'s lanes: L::kWidth pixels at a time (pixels past count up
// to the next whole group are worked out too, into the buffers' spare room).
template <typename L, bool kUnitW, bool kExact>
[[gnu::always_inline]] inline void InterpolateRowOf(const RowJob& job) {
  using F = typename L::F;
  using D = typename L::D;
  constexpr int W = L::kWidth;
  constexpr bool exact = kExact;
  const D scale = L::SetD(job.inverseArea);
  D low[3], high[3], step[3];
  for (int e = 0; e < 3; ++e) {
    // Sums and products of integers a double holds exactly, while exact.
    L::Ramp(static_cast<double>(job.weights[e]), static_cast<double>(job.steps[e]), &low[e], &high[e]);
    step[e] = L::SetD(static_cast<double>(job.steps[e] * W));
  }
  const F invWa = L::Set(job.invW[0]), invWb = L::Set(job.invW[1]), invWc = L::Set(job.invW[2]);
  const F za = L::Set(job.z[0]), zb = L::Set(job.z[1]), zc = L::Set(job.z[2]);
  const F one = L::Set(1.0f);
  // Locals: the stores may alias the job's fields. Components one at every
  // vertex first: their sum of products is the sum of the weights the
  // inverse is taken of (times one is the same value, NaN included), so
  // each is that sum times its inverse.
  const int count = job.count;
  float* const depth = job.depth != nullptr ? job.depth + job.first : nullptr;
  float* out[kMaxRowComponents];
  F va[kMaxRowComponents], vb[kMaxRowComponents], vc[kMaxRowComponents];
  int ones = 0;
  for (int n = 0; n < job.components; ++n) {
    const float* v = job.vertexValues[n];
    if (v[0] == 1.0f && v[1] == 1.0f && v[2] == 1.0f) out[ones++] = job.values[n] + job.first;
  }
  int components = ones;
  for (int n = 0; n < job.components; ++n) {
    const float* v = job.vertexValues[n];
    if (v[0] == 1.0f && v[1] == 1.0f && v[2] == 1.0f) continue;
    out[components] = job.values[n] + job.first;
    va[components] = L::Set(v[0]);
    vb[components] = L::Set(v[1]);
    vc[components++] = L::Set(v[2]);
  }
  for (int i = 0; i < count; i += W) {
    F l[3];
    if constexpr (exact) {
      for (int e = 0; e < 3; ++e) {
        l[e] = L::Narrow(L::MulD(low[e], scale), L::MulD(high[e], scale));
        low[e] = L::AddD(low[e], step[e]);
        high[e] = L::AddD(high[e], step[e]);
      }
    } else {
      alignas(32) float lanes[3][W];
      for (int e = 0; e < 3; ++e) {
        for (int k = 0; k < W; ++k) {
          const long long w = job.weights[e] + job.steps[e] * (i + k);
          lanes[e][k] = static_cast<float>(static_cast<double>(w) * job.inverseArea);
        }
        l[e] = L::Load(lanes[e]);
      }
    }
    // A weight times one is the weight (never NaN here): screen-space draws
    // skip the products.
    const F q0 = kUnitW ? l[0] : L::Mul(l[0], invWa), q1 = kUnitW ? l[1] : L::Mul(l[1], invWb);
    const F q2 = kUnitW ? l[2] : L::Mul(l[2], invWc);
    const F sumQ = L::Add(L::Add(q0, q1), q2);
    const F inverseQ = L::Div(one, sumQ);
    if (depth != nullptr) {
      L::Store(depth + i, L::Add(L::Add(L::Mul(l[0], za), L::Mul(l[1], zb)), L::Mul(l[2], zc)));
    }
    int n = 0;
    if (ones > 0) {
      const F value = L::Mul(sumQ, inverseQ);
      for (; n < ones; ++n) L::Store(out[n] + i, value);
    }
    for (; n < components; ++n) {
      const F sum = L::Add(L::Add(L::Mul(va[n], q0), L::Mul(vb[n], q1)), L::Mul(vc[n], q2));
      L::Store(out[n] + i, L::Mul(sum, inverseQ));
    }
  }
}

// A run of outputs written into an R8G8B8A8, B8G8R8A8 or B8G8R8X8 target:
// the kept pixels only, blended (factors 1 to 15, the both-source-alpha
// pair resolved) and masked.
struct WriteJob {
  int count = 0;
  uint8_t* element = nullptr;  // the run's first pixel in the target
  const float* outputs[4] = {};
  const bool* kept = nullptr;
  bool bgra = false;
  bool noAlpha = false;  // the fourth byte is unused: read as 1, written as 255
  bool blend = false;
  unsigned source = 2, destination = 1, operation = 1;
  unsigned sourceAlpha = 2, destinationAlpha = 1, operationAlpha = 1;
  uint8_t writeMask = 15;
  float constant[4] = {};  // the blend factor
};

template <typename L>
[[gnu::always_inline]] inline void BlendFactor(unsigned factor, const typename L::F s[4], const typename L::F d[4],
                                               const float constant[4], typename L::F out[4]) {
  using F = typename L::F;
  const F one = L::Set(1.0f);
  auto all = [&](F value) {
    for (int c = 0; c < 4; ++c) out[c] = value;
  };
  switch (factor) {
    case 1: all(L::Set(0.0f)); return;
    case 3: for (int c = 0; c < 4; ++c) out[c] = s[c]; return;
    case 4: for (int c = 0; c < 4; ++c) out[c] = L::Sub(one, s[c]); return;
    case 5: all(s[3]); return;
    case 6: all(L::Sub(one, s[3])); return;
    case 7: all(d[3]); return;
    case 8: all(L::Sub(one, d[3])); return;
    case 9: for (int c = 0; c < 4; ++c) out[c] = d[c]; return;
    case 10: for (int c = 0; c < 4; ++c) out[c] = L::Sub(one, d[c]); return;
    case 11:
      all(L::Min(L::Sub(one, d[3]), s[3]));  // std::min(s, 1 - d)
      out[3] = one;
      return;
    case 14: for (int c = 0; c < 4; ++c) out[c] = L::Set(constant[c]); return;
    case 15: for (int c = 0; c < 4; ++c) out[c] = L::Sub(one, L::Set(constant[c])); return;
    default: all(one); return;
  }
}

template <typename L>
[[gnu::always_inline]] inline typename L::F BlendOperate(unsigned operation, typename L::F s, typename L::F fs,
                                                         typename L::F d, typename L::F fd) {
  switch (operation) {
    case 2: return L::Sub(L::Mul(s, fs), L::Mul(d, fd));
    case 3: return L::Sub(L::Mul(d, fd), L::Mul(s, fs));
    case 4: return L::Min(d, s);  // std::min(s, d)
    case 5: return L::Max(d, s);  // std::max(s, d)
    default: return L::Add(L::Mul(s, fs), L::Mul(d, fd));
  }
}

// The scalar Saturate: NaN and -0 give +0.
template <typename L>
[[gnu::always_inline]] inline typename L::F Saturated(typename L::F v) {
  return L::Min(L::Max(v, L::Set(0.0f)), L::Set(1.0f));
}

// The scalar ToByte: the saturated value times 255, plus one half, truncated.
// Where Pack saturates, values up to one need no lower bound: a negative
// value, NaN (min gives its second operand) and what overflows truncate to
// 0 or below, which Pack makes 0, as for the saturated +0.
template <typename L>
[[gnu::always_inline]] inline typename L::I ToBytes(typename L::F v) {
  const typename L::F bounded = L::kPackSaturates ? L::Min(L::Set(1.0f), v) : Saturated<L>(v);
  return L::Truncate(L::Add(L::Mul(bounded, L::Set(255.0f)), L::Set(0.5f)));
}

// Bytes 0 to 255 in 32-bit lanes as byte / 255, with a short head of 1 / 255
// whose product with a byte is exact and the float nearest the rest (see
// lanes::Unit).
template <typename L>
[[gnu::always_inline]] inline typename L::F Unit(typename L::I bytes) {
  const typename L::F value = L::ToFloat(bytes);
  return L::Add(L::Mul(value, L::Set(0x1.01p-8f)), L::Mul(value, L::Set(0x1.010102p-24f)));
}

// Writes the common blends take with their factors known when compiled:
// none and every channel written, or the source alpha blend with every
// channel written and the alpha blended with factors one or source alpha
// against one minus source alpha, added. Any other goes the general way.
enum class WriteKind { General, Plain, OverOneAlpha, OverSourceAlpha };

inline WriteKind KindOf(const WriteJob& job) {
  if (job.writeMask != 15) return WriteKind::General;
  if (!job.blend) return WriteKind::Plain;
  if (job.source != 5 || job.destination != 6 || job.operation != 1 || job.destinationAlpha != 6 ||
      job.operationAlpha != 1) {
    return WriteKind::General;
  }
  return job.sourceAlpha == 2 ? WriteKind::OverOneAlpha
         : job.sourceAlpha == 5 ? WriteKind::OverSourceAlpha
                                : WriteKind::General;
}

template <typename L, WriteKind kKind>
[[gnu::always_inline]] inline void WriteRowOf(const WriteJob& job) {
  using F = typename L::F;
  using I = typename L::I;
  constexpr int W = L::kWidth;
  constexpr bool kOver = kKind == WriteKind::OverOneAlpha || kKind == WriteKind::OverSourceAlpha;
  const int red = job.bgra ? 2 : 0, blue = 2 - red;
  const bool blend = kKind == WriteKind::General ? job.blend : kOver;
  const uint8_t writeMask = kKind == WriteKind::General ? job.writeMask : 15;
  const unsigned sourceFactor = kOver ? 5 : job.source, destinationFactor = kOver ? 6 : job.destination;
  const unsigned operation = kOver ? 1 : job.operation, operationAlpha = kOver ? 1 : job.operationAlpha;
  const unsigned sourceAlphaFactor = kKind == WriteKind::OverOneAlpha      ? 2
                                     : kKind == WriteKind::OverSourceAlpha ? 5
                                                                           : job.sourceAlpha;
  const unsigned destinationAlphaFactor = kOver ? 6 : job.destinationAlpha;
  const bool needsDestination = blend || writeMask != 15;
  const F one = L::Set(1.0f);
  const I byteMask = L::SetI(0xFF);  // alpha 255 where the fourth byte is unused
  // Locals: the stores may alias the job.
  const int count = job.count;
  uint8_t* const first = job.element;
  const float* const outputs[4] = {job.outputs[0], job.outputs[1], job.outputs[2], job.outputs[3]};
  const bool* const keptFlags = job.kept;
  const bool noAlpha = job.noAlpha, bgra = job.bgra;
  for (int i = 0; i < count; i += W) {
    const int n = count - i < W ? count - i : W;
    uint8_t* element = first + 4 * i;
    // A short run reads and writes nothing past its end.
    const bool whole = n == W;
    const bool allKept = L::AllKept(keptFlags + i, n);
    I old = L::SetI(0);
    if (needsDestination || !allKept) old = whole ? L::LoadI(element) : L::LoadPart(element, n);
    F result[4], destination[4] = {L::Set(0.0f), L::Set(0.0f), L::Set(0.0f), one};
    for (int c = 0; c < 4; ++c) result[c] = L::Load(outputs[c] + i);
    if (needsDestination) {
      destination[0] = Unit<L>(L::ByteOf(old, red));
      destination[1] = Unit<L>(L::ByteOf(old, 1));
      destination[2] = Unit<L>(L::ByteOf(old, blue));
      destination[3] = noAlpha ? one : Unit<L>(L::ShiftRight(old, 24));
    }
    if (blend) {
      F s[4], fs[4], fd[4], fsa[4], fda[4];
      for (int c = 0; c < 4; ++c) s[c] = Saturated<L>(result[c]);
      BlendFactor<L>(sourceFactor, s, destination, job.constant, fs);
      BlendFactor<L>(destinationFactor, s, destination, job.constant, fd);
      BlendFactor<L>(sourceAlphaFactor, s, destination, job.constant, fsa);
      BlendFactor<L>(destinationAlphaFactor, s, destination, job.constant, fda);
      for (int c = 0; c < 3; ++c) result[c] = BlendOperate<L>(operation, s[c], fs[c], destination[c], fd[c]);
      result[3] = BlendOperate<L>(operationAlpha, s[3], fsa[3], destination[3], fda[3]);
    }
    for (int c = 0; c < 4; ++c) {
      if ((writeMask & (1 << c)) == 0) result[c] = destination[c];
    }
    const I alpha = noAlpha ? byteMask : ToBytes<L>(result[3]);
    const I r = ToBytes<L>(result[0]), b = ToBytes<L>(result[2]);
    I packed = bgra ? L::Pack(b, ToBytes<L>(result[1]), r, alpha) : L::Pack(r, ToBytes<L>(result[1]), b, alpha);
    if (!allKept) {
      const I keep = L::KeptMask(keptFlags + i);
      packed = L::Or(L::And(keep, packed), L::AndNot(keep, old));
    }
    if (whole) {
      L::StoreI(element, packed);
    } else {
      L::StorePart(element, packed, n);
    }
  }
}

template <typename L>
[[gnu::always_inline]] inline void WriteRow(const WriteJob& job) {
  switch (KindOf(job)) {
    case WriteKind::Plain: WriteRowOf<L, WriteKind::Plain>(job); return;
    case WriteKind::OverOneAlpha: WriteRowOf<L, WriteKind::OverOneAlpha>(job); return;
    case WriteKind::OverSourceAlpha: WriteRowOf<L, WriteKind::OverSourceAlpha>(job); return;
    default: WriteRowOf<L, WriteKind::General>(job); return;
  }
}

template <typename L>
[[gnu::always_inline]] inline void InterpolateRow(const RowJob& job) {
  const bool unitW = job.invW[0] == 1.0f && job.invW[1] == 1.0f && job.invW[2] == 1.0f;
  if (job.exact) {
    unitW ? InterpolateRowOf<L, true, true>(job) : InterpolateRowOf<L, false, true>(job);
  } else {
    unitW ? InterpolateRowOf<L, true, false>(job) : InterpolateRowOf<L, false, false>(job);
  }
}

// The job four lanes at a time.
void InterpolateRowNarrow(const RowJob& job);
void WriteRowNarrow(const WriteJob& job);
// The jobs eight lanes at a time; only where WideRowsAvailable().
void InterpolateRowWide(const RowJob& job);
void WriteRowWide(const WriteJob& job);
bool WideRowsAvailable();

}  // namespace platform::rows
