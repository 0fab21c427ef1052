// Helpers of the branch and loop commands that the fast opcodes share.
#pragma once

#include <cstdint>

class EventInterpreter;
struct EventCommand;

// The jump list of a linked numeric condition: 0: 1; 1: the condition count;
// 2..5: the operators; 6..9: the case command of each condition; 10: the else
// case or the branch end; 11: 0.
constexpr size_t kConditionJumpCount = 12;

// Operators of conditions: 0 >, 1 >=, 2 =, 3 <=, 4 <, 5 !=, 6 every bit of
// right set in left; any other never holds.
bool CompareNumbers(int32_t left, int32_t right, int32_t op);

// A scan of a damaged list found nothing: the list ends as at its end command.
void EndListAtBrokenScan(EventInterpreter& interpreter);
// Moves line to just before the next command at the current command's indent.
bool SkipToSameIndent(EventInterpreter& interpreter);
// Moves line back to the nearest earlier command at the indent (a loop
// start); false, with the list ended, when there is none.
bool MoveBackToIndent(EventInterpreter& interpreter, int32_t indent);
// Pops both loop stacks.
void PopLoop(EventInterpreter& interpreter);

// A loop start as a jump to a label records it on its way: the start's own
// (signed) indent x 10, plus 1 for an unbounded loop.
int32_t LoopEntry(const EventCommand& loop);
// The indent of an entry, rounded down so that negative indents come back.
int32_t LoopEntryIndent(int32_t entry);
// The iterations left that entering the recorded loop starts with: an
// unbounded loop's count, 0 for a counted one (its count was spent outside).
int32_t LoopEntryCounter(int32_t entry);
