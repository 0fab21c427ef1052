// The common events as the interpreter runs them.
#pragma once

#include <cstdint>

class EventInterpreter;
struct CommonEvent;
struct CommonEventRunner;
struct EventCommand;

// Gives the runner a fresh interpreter on its common event's commands when the
// common event may run (trigger 3 always, 2 while its condition holds) and it
// has none; empties it when the common event may not run.
void RefreshParallelCommonEvent(CommonEventRunner& runner);
// The condition of a conditional trigger: its variable (a self slot of the
// common event for 1,600,000 to 1,699,999) against the value.
bool CommonConditionHolds(const CommonEvent& event);
// Rewrites the common events' command lists into their fast internal forms.
void PrelinkCommonEvents();

// The parts of a call of common event `common` by a command whose argument 2
// holds the argument counts and flags (bits 0 to 3 numbers, 4 to 7 strings,
// 12 + j string j from text j + 1, 24 a return value) and whose arguments
// from 3 on hold the operands, then the return target.
// The arguments into the callee's common self slots 0 and up, 5 and up.
void PassCommonCallArguments(EventInterpreter& caller, const EventCommand& command, int32_t common);
// The child reset and set to run the callee one level deeper.
void SetUpCommonEventChild(EventInterpreter& caller, EventInterpreter& child, int32_t common);
// returnSource and returnTarget, the target rebased for the caller (0: none).
void SetUpCommonReturn(EventInterpreter& caller, const EventCommand& command, int32_t common);
