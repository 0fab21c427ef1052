// Double of the model records module's drawing, deletion and vertex-buffer
// operations: each call is kept in CallLog with its handle (or 0 for a
// record) and may run a test's hook before it answers.
#pragma once

#include <functional>
#include <string>

// Called with the operation's name and handle; null for none.
void SetModelRecordsDoubleHook(std::function<void(const std::string& name, int handle)> hook);
// What MDL_TerminateModelBase answers (0 unless set).
void SetModelBaseTerminateResult(int result);
