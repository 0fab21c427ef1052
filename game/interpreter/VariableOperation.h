// The variable operation's pieces that the fast opcodes share.
#pragma once

#include <cstdint>

#include "game/data/EventCommand.h"

class EventInterpreter;

// Entry 0 of a linked variable operation's jump list.
constexpr int32_t kLinkedThreeOperands = 1;  // target, A, B
constexpr int32_t kLinkedTwoOperands = 2;    // target, A: B is 0 under + or -

// The linked form's 32-bit wrapping arithmetic. INT_MIN / -1 stays INT_MIN
// and a remainder by 0 or -1 is 0. A calculation divided by 0 clears store.
int32_t LinkedCalculation(int32_t op, int32_t a, int32_t b, bool& store);
// False when nothing is stored: a division by 0 or an operator above 11.
bool LinkedAssignment(int32_t op, int32_t left, int32_t r, int32_t a, int32_t b, int32_t& out);
// Runs the linked form over the command's bound places.
void RunLinkedVariableOperation(const EventCommand& command);

// The string target of the general form.
void RunStringOperation(EventInterpreter& interpreter, const EventCommand& command, int32_t target);
