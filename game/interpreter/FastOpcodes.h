// The internal codes the pre-link pass gives common-event commands, and the
// linked database-cell access that the database command shares.
#pragma once

#include <cstdint>

#include "game/data/EventCommand.h"

class EventInterpreter;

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
