/*
 * Keeps every call in one ordered list that reads back two ways: as a name with its arguments, and
 * as the flat text of the call. ClearRecordedCalls empties the list between tests.
 */
#include "tests/doubles/CallLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DoublesCallLog, OneOrderedLogOfNamesAndArguments) {
  ClearRecordedCalls();
  LogCall("ShowErrorWindow", {"1", "a, b", "", ""});
  // Commas nested in parentheses stay in one argument, so f(1,2) is a single argument. A bare name
  // gives no arguments, while empty parentheses give one empty argument.
  RecordCall("Graphics_Screen_SwitchMode(-1,640,f(1,2))");
  RecordCall("ResetKeyInputs");
  RecordCall("Empty()");
  EXPECT_EQ(LoggedCalls(), (std::vector<LoggedCall>{
                               {"ShowErrorWindow", {"1", "a, b", "", ""}},
                               {"Graphics_Screen_SwitchMode", {"-1", "640", "f(1,2)"}},
                               {"ResetKeyInputs", {}},
                               {"Empty", {""}},
                           }));
  EXPECT_EQ(RecordedCalls(), (std::vector<std::string>{
                                 "ShowErrorWindow(1,a, b,,)",
                                 "Graphics_Screen_SwitchMode(-1,640,f(1,2))",
                                 "ResetKeyInputs",
                                 "Empty()",
                             }));
  EXPECT_EQ(LoggedCallsNamed("ResetKeyInputs").size(), 1u);
  ClearRecordedCalls();
  EXPECT_TRUE(LoggedCalls().empty());
}

}  // namespace
