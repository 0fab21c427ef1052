// The common events as the interpreter runs them.
#pragma once

struct CommonEventRunner;

// Gives the runner a fresh interpreter on its common event's commands when the
// common event may run (trigger 3 always, 2 while its condition holds) and it
// has none; empties it when the common event may not run.
void RefreshParallelCommonEvent(CommonEventRunner& runner);
// Rewrites the common events' command lists into their fast internal forms.
void PrelinkCommonEvents();
