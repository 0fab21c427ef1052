// The common events as the interpreter runs them.
#pragma once

struct CommonEvent;
struct CommonEventRunner;

// Gives the runner a fresh interpreter on its common event's commands when the
// common event may run (trigger 3 always, 2 while its condition holds) and it
// has none; empties it when the common event may not run.
void RefreshParallelCommonEvent(CommonEventRunner& runner);
// The condition of a conditional trigger: its variable (a self slot of the
// common event for 1,600,000 to 1,699,999) against the value.
bool CommonConditionHolds(const CommonEvent& event);
// Rewrites the common events' command lists into their fast internal forms.
void PrelinkCommonEvents();
