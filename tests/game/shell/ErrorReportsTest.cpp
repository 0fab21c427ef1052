// The error log file and the chain of calling events in a report's location.
#include "game/shell/ErrorReports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/interpreter/EventInterpreter.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// Runs the test inside a scratch folder, which is where the log is written.
class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(folder_.Path());
  }
  void TearDown() override { fs::current_path(previous_); }

  static std::string LogBytes() {
    std::ifstream file("Game_ErrorLog.txt", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  ScratchFolder folder_{"error_log"};
  fs::path previous_;
};

TEST_F(ErrorLogTest, EntriesEndWithCrCrLfAndInnerLineBreaksBecomeCrLf) {
  EXPECT_TRUE(AppendErrorLog("A"));
  EXPECT_TRUE(AppendErrorLog("B\nC"));
  EXPECT_TRUE(AppendErrorLog(""));
  EXPECT_TRUE(AppendErrorLog("--------------------"));
  const std::string expected = std::string("A\r\r\nB\r\nC\r\r\n\r\r\n") +
                               std::string(20, '-') + "\r\r\n";
  EXPECT_EQ(LogBytes(), expected);
}

TEST_F(ErrorLogTest, ALogThatCannotBeOpenedIsRecreatedOnceAndReportedAsSuch) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  { std::ofstream("Game_ErrorLog.txt") << "old"; }
  chmod("Game_ErrorLog.txt", 0444);
  EXPECT_FALSE(AppendErrorLog("new"));
  EXPECT_EQ(LogBytes(), "new\r\r\n");
  EXPECT_TRUE(AppendErrorLog("next"));
}

EventInterpreter Interpreter(int eventId, int commonId, int line) {
  EventInterpreter interpreter;
  interpreter.eventId = eventId;
  interpreter.commonId = commonId;
  interpreter.line = line;
  return interpreter;
}

TEST(CallChainText, ItemsNameEventCommonAndLineAndJoinOutwardOrInward) {
  EXPECT_EQ(MakeCallChainText(nullptr, true), "");

  EventInterpreter both = Interpreter(12, 5, 3);
  EXPECT_EQ(MakeCallChainText(&both, true), "Ev12 Common5 line3");
  EventInterpreter common = Interpreter(-1, 5, 3);
  EXPECT_EQ(MakeCallChainText(&common, false), "Common5 line3");
  EventInterpreter event = Interpreter(12, -1, 3);
  EXPECT_EQ(MakeCallChainText(&event, true), "Ev12  line3");

  // Map event 12 at stored line 11 called common event 7, which called 8.
  EventInterpreter caller = Interpreter(12, -1, 11);
  caller.children.push_back(Interpreter(-1, 7, 4));
  EventInterpreter& middle = caller.children.front();
  middle.parent = &caller;
  middle.children.push_back(Interpreter(-1, 8, 2));
  EventInterpreter& inner = middle.children.front();
  inner.parent = &middle;

  EXPECT_EQ(MakeCallChainText(&inner, true),
            "Common8 line2 <- \r\nCommon7 line3 <- \r\nEv12  line10");
  EXPECT_EQ(MakeCallChainText(&inner, false),
            "Ev12  line10 -> \r\nCommon7 line3 -> \r\nCommon8 line2");
  EXPECT_EQ(MakeCallChainText(&middle, false), MakeCallChainText(&caller, false));
}

}  // namespace
