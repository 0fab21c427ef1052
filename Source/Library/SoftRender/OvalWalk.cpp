// The state of the oval walk follows from u and the minor count t alone:
// v = floor(t b / K), q = t b - v K, and with S(t) the sum of v over the
// minor counts 1..t,
//   d = 3 - 2a^2 + 2u^2 - 2u + 2t + 4 S(t),
//   e = 3 - 2a^2 + 2u^2 - 4u + 4 S(t).
// While v <= u - 2 (the shallow part, near the end of the major axis) the
// walk reaches each minor count t >= 1 with the largest u for which
// d(u, t - 1) < 0. Once v >= u (the steep part) and d >= 0 it goes down one
// u per step, diagonally while e < 0; after its first straight step each row
// w is entered at the larger of that step's t and the first t with
// e(w + 1, t) >= 0. Between the two parts lies at most one point. Both
// closed forms are exact, so a jump lands on the state the single steps
// reach.
#include "SoftRender/OvalWalk.h"

#include <algorithm>

namespace softrender {
namespace {

// Single steps taken before a closed-form jump is tried: short distances are
// cheaper stepped.
constexpr int kStepsBeforeJump = 16;

// The largest w >= 0 with 2w^2 - 2w < room, or -1.
int64_t LargestBelow(Int128 room) {
  if (room <= 0) return -1;
  int64_t w = (1 + FloorSqrt(1 + 2 * room)) / 2;
  const auto fits = [&](Int128 x) { return 2 * x * x - 2 * x < room; };
  while (w > 0 && !fits(w)) --w;
  while (fits(Int128{w} + 1)) ++w;
  return w;
}

// The smallest z >= 1 with 2z^2 - 4z >= need.
int64_t SmallestReaching(Int128 need) {
  const auto reaches = [&](Int128 z) { return 2 * z * z - 4 * z >= need; };
  int64_t z = 1 + FloorSqrt(std::max<Int128>(0, 1 + need / 2));
  while (z > 1 && reaches(Int128{z} - 1)) --z;
  while (!reaches(z)) ++z;
  return z;
}

}  // namespace

OvalWalk::OvalWalk(int64_t a, int64_t b)
    : a_(a),
      b_(b),
      k_(a * a / b),
      base_(3 - 2 * Int128{a} * a),
      u_(a),
      v_(0),
      t_(0),
      q_(0),
      d_(3 - 2 * Int128{a}),
      e_(3 - 4 * Int128{a}) {}

int64_t OvalWalk::StepsToMinor(int64_t value) const {
  if (value <= 0) return 0;
  const Int128 steps = (Int128{value} * k_ + b_ - 1) / b_;
  return steps >= kNoStop ? kNoStop : static_cast<int64_t>(steps);
}

bool OvalWalk::AddMinor() {
  ++t_;
  q_ += b_;
  if (q_ < k_) return false;
  q_ -= k_;
  ++v_;
  return true;
}

OvalWalk::StepResult OvalWalk::Step() {
  ++iterations_;
  if (d_ < 0) {
    const bool raised = AddMinor();
    d_ += 4 * Int128{v_} + 2;
    e_ += 4 * Int128{v_};
    return {raised, raised};
  }
  --u_;
  if (e_ >= 0) {
    d_ -= 4 * Int128{u_};
    e_ += 2 - 4 * Int128{u_};
    return {true, false};
  }
  const bool raised = AddMinor();
  const Int128 change = 4 * (Int128{v_} - u_) + 2;
  d_ += change;
  e_ += change;
  return {true, raised};
}

void OvalWalk::PassMinorRun(int64_t limit) {
  if (d_ >= 0 || limit <= 0) return;
  const Int128 perStep = 4 * Int128{v_} + 2;
  const Int128 untilDecision = (-d_ + perStep - 1) / perStep;
  const int64_t beforeRaise = (k_ - q_ + b_ - 1) / b_ - 1;
  const auto count =
      static_cast<int64_t>(std::min<Int128>(untilDecision, std::min(beforeRaise, limit)));
  if (count <= 0) return;
  ++iterations_;
  t_ += count;
  q_ += count * b_;
  d_ += count * perStep;
  e_ += Int128{count} * 4 * v_;
}

void OvalWalk::Advance(int64_t stopU, int64_t stopT) {
  int stepped = 0;
  for (;;) {
    if (d_ < 0) {
      const int64_t before = t_;
      PassMinorRun(stopT - 1 - t_);
      if (t_ != before) continue;
      if (t_ + 1 >= stopT) return;
      // A minor step that raises v.
      Step();
    } else {
      if (u_ - 1 <= stopU) return;
      if (e_ < 0 && t_ + 1 >= stopT) return;
      Step();
    }
    if (++stepped > kStepsBeforeJump) {
      stepped = 0;
      Jump(stopU, stopT);
    }
  }
}

Int128 OvalWalk::MinorSum(int64_t t) const { return FloorSum(t, k_, b_, b_); }

Int128 OvalWalk::DecisionAt(int64_t u, int64_t t, Int128 sum) const {
  return base_ + 2 * Int128{u} * u - 2 * Int128{u} + 2 * Int128{t} + 4 * sum;
}

Int128 OvalWalk::SecondDecisionAt(int64_t u, Int128 sum) const {
  return base_ + 2 * Int128{u} * u - 4 * Int128{u} + 4 * sum;
}

void OvalWalk::SetState(int64_t u, int64_t t) {
  const Int128 product = Int128{t} * b_;
  const Int128 sum = MinorSum(t);
  u_ = u;
  t_ = t;
  v_ = static_cast<int64_t>(product / k_);
  q_ = static_cast<int64_t>(product - Int128{v_} * k_);
  d_ = DecisionAt(u, t, sum);
  e_ = SecondDecisionAt(u, sum);
}

bool OvalWalk::Jump(int64_t stopU, int64_t stopT) {
  ++iterations_;
  if (u_ <= stopU || t_ >= stopT) return false;
  if (v_ <= u_ - 2) return JumpShallow(stopU, stopT);
  if (v_ >= u_ && d_ >= 0) return JumpSteep(stopU, stopT);
  return false;
}

int64_t OvalWalk::ShallowU(int64_t column) const {
  const int64_t previous = column - 1;
  const Int128 room = -base_ - 2 * Int128{previous} - 4 * MinorSum(previous);
  return std::min(a_, LargestBelow(room));
}

// From a state where a minor count has just been reached: (ShallowU(t), t).
// A straight step down within a count leaves the walk between two of them.
bool OvalWalk::JumpShallow(int64_t stopU, int64_t stopT) {
  const int64_t cap = std::min(stopT, kNoStop) - 1;
  if (t_ < 1 || cap <= t_ || u_ != ShallowU(t_)) return false;
  // Minor counts c reached with u > stopU: d(stopU + 1, c - 1) < 0.
  const Int128 row = Int128{stopU} + 1;
  const Int128 room = -base_ - 2 * row * row + 2 * row;
  int64_t target = LastTrue(t_ - 1, cap - 1, [&](int64_t s) {
                     return 2 * Int128{s} + 4 * MinorSum(s) < room;
                   }) +
                   1;
  if (target <= t_) return false;
  // The closed form holds one count past the last shallow one.
  const auto shallow = [&](int64_t c) {
    return Int128{c} * b_ / k_ <= ShallowU(c) - 2;
  };
  target = std::min(target, LastTrue(t_, target - 1, shallow) + 1);
  if (target <= t_) return false;
  SetState(ShallowU(target), target);
  return true;
}

bool OvalWalk::JumpSteep(int64_t stopU, int64_t stopT) {
  const int64_t startU = u_, startT = t_;
  const int64_t rows = startU - (stopU + 1);
  if (rows <= 0) return false;
  const int64_t diagonals = std::min(rows, std::max<int64_t>(stopT - 1 - startT, 0));
  const auto secondAt = [&](int64_t u, int64_t t) {
    return SecondDecisionAt(u, MinorSum(t));
  };
  // Diagonal steps while e < 0; e grows along them.
  int64_t straight = 0;
  if (e_ < 0) {
    if (diagonals == 0) return false;
    const int64_t last = LastTrue(
        0, diagonals, [&](int64_t k) { return secondAt(startU - k, startT + k) < 0; });
    if (last == diagonals) {
      SetState(startU - last, startT + last);
      return true;
    }
    straight = last + 1;
  }
  // The first straight step leaves row u1 at t1; row w below it is entered
  // at max(t1, first t with e(w + 1, t) >= 0).
  const int64_t u1 = startU - straight, t1 = startT + straight;
  int64_t lowest = std::max<int64_t>(stopU + 1, 0);
  if (stopT < kNoStop) {
    // Rows entered before the count reaches stopT: e(w + 1, stopT - 1) >= 0.
    lowest = std::max(lowest, SmallestReaching(-base_ - 4 * MinorSum(stopT - 1)) - 1);
  }
  if (lowest <= u1 - 1) {
    const int64_t entered = lowest + 1;
    int64_t t = t1;
    if (secondAt(entered, t1) < 0) {
      t = LastTrue(t1, kNoStop, [&](int64_t s) { return secondAt(entered, s) < 0; }) + 1;
    }
    SetState(lowest, t);
    return true;
  }
  if (straight == 0) return false;
  SetState(u1, t1);
  return true;
}

}  // namespace softrender
