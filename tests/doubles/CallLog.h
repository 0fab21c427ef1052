// The calls that recording doubles saw, in order, across every double that
// records into it: tests read it to check which neighbours were called and how.
#pragma once

#include <string>
#include <vector>

void RecordCall(const std::string& call);
std::vector<std::string> RecordedCalls();
void ClearRecordedCalls();
