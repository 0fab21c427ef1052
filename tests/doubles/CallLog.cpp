#include "CallLog.h"

#include <mutex>

namespace {

struct Log {
  std::mutex lock;
  std::vector<std::string> calls;
};

Log& TheLog() {
  static Log log;
  return log;
}

}  // namespace

void RecordCall(const std::string& call) {
  std::lock_guard<std::mutex> hold(TheLog().lock);
  TheLog().calls.push_back(call);
}

std::vector<std::string> RecordedCalls() {
  std::lock_guard<std::mutex> hold(TheLog().lock);
  return TheLog().calls;
}

void ClearRecordedCalls() {
  std::lock_guard<std::mutex> hold(TheLog().lock);
  TheLog().calls.clear();
}
