/*
 * Keeps one process-wide list of logged calls behind a mutex. LogCall appends a name with its
 * argument texts, and the readers return copies. RecordCall and RecordedCalls are the text form of
 * the same list: a text is parsed into a name and arguments on the way in and rebuilt by
 * LoggedCall::Text on the way out, so "f(a,b)" comes back unchanged.
 */
#include "CallLog.h"

#include <mutex>
#include <utility>

namespace {

struct Log {
  std::mutex lock;
  std::vector<LoggedCall> calls;
};

Log& TheLog() {
  static Log log;
  return log;
}

// "name(a,b)" as a call; a text without a closing parenthesis is all name.
LoggedCall ParseCall(const std::string& text) {
  size_t open = text.find('(');
  if (open == std::string::npos || text.empty() || text.back() != ')') return {text, {}};
  LoggedCall call{text.substr(0, open), {}};
  std::string argument;
  int depth = 0;
  // Only commas at depth 0 split arguments, so "f(a,g(b,c))" gives f with "a" and "g(b,c)". The
  // loop stops one short of the end, which leaves out the closing ')'.
  for (size_t i = open + 1; i + 1 < text.size(); ++i) {
    char c = text[i];
    if (c == ',' && depth == 0) {
      call.arguments.push_back(std::exchange(argument, {}));
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')') --depth;
    argument += c;
  }
  // The last argument is always pushed, so "f()" gives one empty argument, and Text rebuilds that
  // as "f()".
  call.arguments.push_back(argument);
  return call;
}

}  // namespace

std::string LoggedCall::Text() const {
  if (arguments.empty()) return name;
  std::string text = name + "(";
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i != 0) text += ',';
    text += arguments[i];
  }
  return text + ")";
}

void LogCall(std::string name, std::vector<std::string> arguments) {
  std::lock_guard<std::mutex> hold(TheLog().lock);
  TheLog().calls.push_back(LoggedCall{std::move(name), std::move(arguments)});
}

std::vector<LoggedCall> LoggedCalls() {
  std::lock_guard<std::mutex> hold(TheLog().lock);
  return TheLog().calls;
}

std::vector<LoggedCall> LoggedCallsNamed(const std::string& name) {
  std::vector<LoggedCall> named;
  // Filters a snapshot taken under the lock, so the filtering itself runs without holding it.
  for (LoggedCall& call : LoggedCalls()) {
    if (call.name == name) named.push_back(std::move(call));
  }
  return named;
}

void RecordCall(const std::string& call) {
  LoggedCall parsed = ParseCall(call);
  LogCall(std::move(parsed.name), std::move(parsed.arguments));
}

std::vector<std::string> RecordedCalls() {
  std::vector<std::string> texts;
  for (const LoggedCall& call : LoggedCalls()) texts.push_back(call.Text());
  return texts;
}

void ClearRecordedCalls() {
  std::lock_guard<std::mutex> hold(TheLog().lock);
  TheLog().calls.clear();
}
