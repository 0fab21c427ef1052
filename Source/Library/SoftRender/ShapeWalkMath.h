// Exact integer helpers for passing runs of circle and oval walk steps in
// closed form: 128-bit products, integer square roots, floor sums and a
// galloping search over monotone predicates.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

namespace softrender {

using Int128 = __int128;

// floor(sqrt(n)) for n >= 0.
inline int64_t FloorSqrt(Int128 n) {
  if (n <= 0) return 0;
  auto root = static_cast<Int128>(std::sqrt(static_cast<double>(n)));
  while (root > 0 && root * root > n) --root;
  while ((root + 1) * (root + 1) <= n) ++root;
  return static_cast<int64_t>(root);
}

// The sum of floor((a * i + b) / m) over i = 0 .. n - 1, for n, a, b >= 0 and
// m >= 1, by the Euclid-like reduction.
inline Int128 FloorSum(Int128 n, Int128 m, Int128 a, Int128 b) {
  using U = unsigned __int128;
  U un = static_cast<U>(n), um = static_cast<U>(m), ua = static_cast<U>(a), ub = static_cast<U>(b);
  U sum = 0;
  for (;;) {
    if (ua >= um) {
      sum += un * (un - 1) / 2 * (ua / um);
      ua %= um;
    }
    if (ub >= um) {
      sum += un * (ub / um);
      ub %= um;
    }
    const U top = ua * un + ub;
    if (top < um) break;
    un = top / um;
    ub = top % um;
    std::swap(um, ua);
  }
  return static_cast<Int128>(sum);
}

// The largest x in [lo, hi] for which pred holds, where pred(lo) holds and
// pred turns false at most once. Probes gallop from lo, so a near answer is
// found in few probes.
template <typename Pred>
int64_t LastTrue(int64_t lo, int64_t hi, Pred&& pred) {
  int64_t step = 1;
  while (hi - lo >= step) {
    if (!pred(lo + step)) {
      hi = lo + step - 1;
      break;
    }
    lo += step;
    if (step < (int64_t{1} << 61)) step *= 2;
  }
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo + 1) / 2;
    if (pred(mid)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

}  // namespace softrender
