// The one ordered log of the calls that recording doubles saw, across every
// double that records into it: tests and the interpreter harness read it to
// check which neighbours were called, in which order and with what.
#pragma once

#include <string>
#include <vector>

// One call: the function's name and its arguments as texts.
struct LoggedCall {
  std::string name;
  std::vector<std::string> arguments;
  // "name" without arguments, else "name(a,b,...)".
  std::string Text() const;
  bool operator==(const LoggedCall&) const = default;
};

void LogCall(std::string name, std::vector<std::string> arguments = {});
std::vector<LoggedCall> LoggedCalls();
// The calls of one name, in order.
std::vector<LoggedCall> LoggedCallsNamed(const std::string& name);

// The same log as texts. A recorded "name(a,b)" is split at its outer
// parentheses and at the commas between them.
void RecordCall(const std::string& call);
std::vector<std::string> RecordedCalls();
void ClearRecordedCalls();
