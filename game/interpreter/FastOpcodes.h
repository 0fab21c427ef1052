// The internal codes the pre-link pass gives common-event commands, and the
// linked database-cell access that the database command shares.
#pragma once

#include <array>
#include <cstdint>

#include "game/data/EventCommand.h"
#include "game/interpreter/EventInterpreter.h"

constexpr int32_t kSkipRun = 103000;               // jump over a run of no-ops
constexpr int32_t kSingleConditionFirst = 111000;  // + the operator
constexpr int32_t kLoopBreak = 171000;
constexpr int32_t kLoopContinue = 176000;
constexpr int32_t kCountedLoopSkip = 179000;       // a literal count of 0
constexpr int32_t kArithmeticFirst = 210000;       // + 10 x assignment + calculation
constexpr int32_t kDatabaseWrite = 250100;
constexpr int32_t kDatabaseRead = 250101;
constexpr int32_t kLinkedChoiceCase = 420000;
constexpr int32_t kUnboundedLoopEnd = 498000;
constexpr int32_t kCountedLoopEnd = 498001;
// Jump-list entry 0 of a case command of a linked numeric condition.
constexpr int32_t kLinkedCaseMark = 2;

// Linked database access (250100 write, 250101 read): jump list [1, int slot,
// assignment operator, direction, no-growth flag]; places [the cell's
// database, type and field, data number, variable, field default]. write
// chooses the direction, so the database command can run a linked command that
// still carries its own code.
void RunLinkedDatabaseAccess(EventInterpreter& interpreter, const EventCommand& command,
                             bool write);

// target OP= op1 CALC op2 for the assignments =, +=, -=, *= and the
// calculations +, -, x: what LinkedCalculation and LinkedAssignment give for
// them, in 32-bit arithmetic that wraps.
inline void RunSimpleArithmetic(const BoundPlace* places, uint32_t assignment,
                                uint32_t calculation) {
  const int32_t a = places[1].Read();
  const int32_t b = places[2].Read();
  const int32_t r = calculation == 0 ? a + b : calculation == 1 ? a - b : a * b;
  int32_t value = r;
  if (assignment != 0) {
    const int32_t left = places[0].Read();
    value = assignment == 1 ? left + r : assignment == 2 ? left - r : left * r;
  }
  places[0].Write(value);
}

// The fast opcodes loops are made of, run where the dispatcher stands: the
// simple arithmetic, the jumps by J0 and a counted loop end that goes round
// again. False, with nothing done, for any other command (or a damaged one):
// ExecFastOpcode runs those.
inline bool RunLoopFastOpcode(EventInterpreter& interpreter, const EventCommand& command,
                              int32_t code) {
  // Per code from 210000 on: 1 + 4 x assignment + calculation for the simple
  // forms, 0 for the others.
  static constexpr auto kSimpleForms = [] {
    std::array<uint8_t, 33> forms{};
    for (uint32_t assignment = 0; assignment < 4; ++assignment) {
      for (uint32_t calculation = 0; calculation < 3; ++calculation) {
        forms[10 * assignment + calculation] = static_cast<uint8_t>(1 + 4 * assignment + calculation);
      }
    }
    return forms;
  }();
  const auto simple = static_cast<uint32_t>(code - kArithmeticFirst);
  if (simple < kSimpleForms.size() && kSimpleForms[simple] != 0) {
    if (command.operands.size() < 3) return false;
    const uint32_t form = kSimpleForms[simple] - 1u;
    RunSimpleArithmetic(command.operands.data(), form / 4, form % 4);
    return true;
  }
  switch (code) {
    case kCountedLoopEnd: {
      std::vector<int32_t>& counters = interpreter.loopCounters;
      if (command.jumps.empty() || counters.empty() || counters.back() <= 0) return false;
      --counters.back();
      interpreter.line = command.jumps[0];
      return true;
    }
    case kSkipRun:
    case kCountedLoopSkip:
    case kUnboundedLoopEnd:
      if (command.jumps.empty()) return false;
      interpreter.line = command.jumps[0];
      return true;
    default:
      return false;
  }
}
