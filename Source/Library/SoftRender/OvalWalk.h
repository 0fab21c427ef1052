// The oval walk: a circle walk over the larger radius a whose steps along
// the smaller radius b are thinned by an accumulator, with u counting down
// the major axis from a and v counting up the minor axis from 0. Besides the
// single step it can pass, exactly, runs of steps that draw nothing, so that
// a huge or very flat oval costs about as much as what it shows.
#pragma once

#include <cstdint>

#include "SoftRender/ShapeWalkMath.h"

namespace softrender {

class OvalWalk {
 public:
  // No stop on the minor count: beyond any count a walk reaches (at most
  // about a^2 <= 2^62).
  static constexpr int64_t kNoStop = INT64_MAX - 1;

  struct StepResult {
    bool moved;   // u lowered or v raised
    bool raised;  // v raised
  };

  // a >= b >= 1.
  OvalWalk(int64_t a, int64_t b);

  int64_t u() const { return u_; }
  int64_t v() const { return v_; }
  // Minor and diagonal steps taken so far: v is floor(t * b / K).
  int64_t t() const { return t_; }
  bool DecisionNonNegative() const { return d_ >= 0; }
  int64_t iterations() const { return iterations_; }

  // The first count of minor and diagonal steps at which v reaches value
  // (kNoStop when that lies beyond any walk).
  int64_t StepsToMinor(int64_t value) const;

  StepResult Step();
  // Takes at once the coming minor steps that raise nothing (they change
  // only the decision values and the accumulator), at most limit of them.
  void PassMinorRun(int64_t limit);
  // Takes every coming step after which u > stopU and t < stopT still hold;
  // stops before the first step that would break either.
  void Advance(int64_t stopU, int64_t stopT);

 private:
  Int128 MinorSum(int64_t t) const;  // sum of v over minor counts 1..t
  Int128 DecisionAt(int64_t u, int64_t t, Int128 sum) const;
  Int128 SecondDecisionAt(int64_t u, Int128 sum) const;
  void SetState(int64_t u, int64_t t);
  bool AddMinor();
  bool Jump(int64_t stopU, int64_t stopT);
  bool JumpShallow(int64_t stopU, int64_t stopT);
  bool JumpSteep(int64_t stopU, int64_t stopT);
  int64_t ShallowU(int64_t column) const;

  int64_t a_, b_, k_;
  Int128 base_;  // 3 - 2a^2
  int64_t u_, v_, t_, q_;
  Int128 d_, e_;
  int64_t iterations_ = 0;
};

}  // namespace softrender
