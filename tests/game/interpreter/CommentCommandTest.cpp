/*
 * Tests the comment command and the debug log it writes to. Covered here are
 * `PictureWatch`/`ValWatch` directives, `MessageBox` comments, plain comments, and the watch lines
 * written when `WriteNumberArg` or `WriteStringArg` stores to a watched id. The fixture resets
 * variables and an interpreter for map event 3, with `RunningInterpreter` set to {3, -1, 7}; the 7
 * appears in each log line's location. Text is appended only while `DebugLogWindowOpen` is set,
 * but the tests check `DebugLogRefreshPending` on its own. Expected log text is given as bytes in
 * the game's code page.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/shell/DebugLog.h"
#include "tests/game/interpreter/InterpreterTestSupport.h"

namespace {

class CommentCommandTest : public InterpreterTestBase {
 protected:
  void SetUp() override {
    InterpreterTestBase::SetUp();
    RuntimeSettings.CharsetIndex = 1;  // code page 932
    // Thirteen common events, so common event 12 exists for the `ValWatch` test.
    gCommonEvents.ResizeCommonEventList(13);
    gVariables.ResetVariableStore();
    ResetEventInterpreter(interpreter_);
    interpreter_.mapId = kTestMap;
    interpreter_.eventId = 3;
    RunningInterpreter = {3, -1, 7};
  }

  // Builds a one-string code 106 command and calls the handler directly, returning its result.
  bool Comment(const std::string& text) {
    command_.arguments = {106};
    command_.strings = {text};
    interpreter_.currentCommand = &command_;
    return interpreter_.ExecCommentCommand();
  }

  EventInterpreter interpreter_;
  EventCommand command_;
};

TEST_F(CommentCommandTest, WatchLinesAreWrittenInTheGamesCodePage) {
  DebugLogWindowOpen = 1;
  ValueWatchSet[2000001] = 1;
  ValueWatchSet[3000001] = 1;
  interpreter_.WriteNumberArg(2000001, 42);
  // The expected `"\x83" "A"` is split into two literals because `\x83A` would be read as a single
  // hex escape.
  interpreter_.WriteStringArg(3000001, "\xE3\x82\xA2");  // katakana A
  EXPECT_EQ(DebugLogText,
            "# ValWatch=>  2000001 = 42\r\n     -->[MapEv3/7\x8Ds]\r\n"
            "# ValWatch=>  3000001 = \x83" "A\r\n     -->[MapEv3/7\x8Ds]\r\n");
  EXPECT_TRUE(DebugLogRefreshPending);

  // English in code page 1252, from common event 5.
  DebugLogText.clear();
  // Switching the language and code page changes the line layout (no padding around `=`) and the
  // location text (`Common5/12line`).
  MessageLanguage = 1;
  RuntimeSettings.CharsetIndex = 5;
  RunningInterpreter = {-1, 5, 12};
  interpreter_.WriteNumberArg(2000001, -7);
  interpreter_.WriteStringArg(3000001, "caf\xC3\xA9");
  EXPECT_EQ(DebugLogText,
            "# ValWatch=> 2000001=-7\r\n     -->[Common5/12line]\r\n"
            "# ValWatch=> 3000001=caf\xE9\r\n     -->[Common5/12line]\r\n");
  // The stores themselves happened.
  EXPECT_EQ(gVariables.variableBlocks[0][1], -7);
  // Only the log text is converted; the stored string keeps its UTF-8 bytes.
  EXPECT_EQ(gVariables.stringVariables[1], "caf\xC3\xA9");
}

TEST_F(CommentCommandTest, AWatchedStoreWhileTheLogIsClosedWritesNothing) {
  ValueWatchSet[2000001] = 1;
  interpreter_.WriteNumberArg(2000001, 42);
  EXPECT_EQ(DebugLogText, "");
  EXPECT_FALSE(DebugLogRefreshPending);
  // The store still happens while the log is closed.
  EXPECT_EQ(gVariables.variableBlocks[0][1], 42);
}

TEST_F(CommentCommandTest, PictureWatchModes) {
  DebugLogWindowOpen = 1;
  EXPECT_TRUE(Comment("PictureWatch:ON=5"));
  EXPECT_EQ(PictureWatchSet, (std::map<int32_t, int32_t>{{5, 1}}));
  EXPECT_TRUE(Comment("PictureWatch:OFF=5"));
  EXPECT_TRUE(PictureWatchSet.empty());
  Comment("PictureWatch:ON=5");
  // A number without `ON=` turns the watch off, as does a blank before it.
  Comment("PictureWatch:5");
  EXPECT_TRUE(PictureWatchSet.empty());
  // Blanks before the number are skipped: off, with 5.
  Comment("PictureWatch:ON=5");
  Comment("PictureWatch: 5");
  EXPECT_TRUE(PictureWatchSet.empty());
  // A blank before "ON=" turns the directive off with 0.
  Comment("PictureWatch: ON=5");
  EXPECT_TRUE(PictureWatchSet.empty());
  const std::string start = "# \x8AJ\x8En \xCB\xDF\xB8\xC1\xAC\x94\xD4\x8D\x86\x8A\xC4\x8E\x8B 5\r\n";
  const std::string end = "# \x8FI\x97\xB9 \xCB\xDF\xB8\xC1\xAC\x94\xD4\x8D\x86\x8A\xC4\x8E\x8B ";
  // `ON=5` writes a start line and each turn-off writes an end line, which gives three start/end
  // pairs for 5. The last directive writes only an end line, with 0.
  EXPECT_EQ(DebugLogText, start + end + "5\r\n" + start + end + "5\r\n" + start + end + "5\r\n" +
                              end + "0\r\n");
  // With the log closed only the pending flag tells of it.
  DebugLogText.clear();
  DebugLogWindowOpen = 0;
  DebugLogRefreshPending = false;
  // `\v[1]` expands to normal variable 1, which is 0 after the reset, so picture 0 is watched.
  Comment("PictureWatch:ON=\\v[1]");
  EXPECT_EQ(PictureWatchSet, (std::map<int32_t, int32_t>{{0, 1}}));
  EXPECT_EQ(DebugLogText, "");
  EXPECT_TRUE(DebugLogRefreshPending);
}

TEST_F(CommentCommandTest, ValueWatchesTakeTheGlobalFormOfTheId) {
  DebugLogWindowOpen = 1;
  interpreter_.eventId = -1;
  interpreter_.commonId = 12;
  RunningInterpreter = {-1, 12, 4};
  Comment("ValWatch:ON=1600003");
  // Id 1600003 in common event 12 is kept as 15001203, i.e. 15000000 + 100 × 12 + 3, the same
  // global form as the store below.
  EXPECT_EQ(ValueWatchSet, (std::map<int32_t, int32_t>{{15001203, 1}}));
  interpreter_.WriteNumberArg(1600003, 8);
  EXPECT_EQ(gVariables.commonSelfNumbers[12][3], 8);
  EXPECT_EQ(DebugLogText,
            "# \x8AJ\x8En \x95\xCF\x90\x94\x8A\xC4\x8E\x8B=> 15001203\r\n"
            "# ValWatch=>  15001203 = 8\r\n     -->[\xBA\xD3\xDD" "12/4\x8Ds]\r\n");
  DebugLogText.clear();
  Comment("ValWatch:OFF=1600003");
  EXPECT_TRUE(ValueWatchSet.empty());
  EXPECT_EQ(DebugLogText, "# \x92\xE2\x8E~ \x95\xCF\x90\x94\x8A\xC4\x8E\x8B=> 15001203\r\n");
  // A map event's self variable without a map event: reported, not watched.
  DebugLogText.clear();
  Comment("ValWatch:ON=1100005");
  EXPECT_TRUE(ValueWatchSet.empty());
  // Only the error report is produced: no `# ` watch line is written for the refused id.
  EXPECT_EQ(DebugLogText.find("# "), std::string::npos) << "only the report reaches the log";
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{ShownError(
                           "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100005",
                           kPoint, "")}));
}

TEST_F(CommentCommandTest, SelfVariableStoresWithoutAMapEventAreRefused) {
  interpreter_.eventId = -1;
  interpreter_.commonId = 1;
  gVariables.SetNumberVariable(1000005, 6, nullptr);
  interpreter_.WriteNumberArg(1100005, 9);
  // The refused store leaves the value already there, 6.
  EXPECT_EQ(gVariables.GetNumberVariable(1000005, 0, nullptr), 6);
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{ShownError(
                           "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100005",
                           kPoint, "")}));
  // Texts pass the id on as it is, where the store refuses it.
  ClearRecordedCalls();
  // `WriteStringArg` passes 1100005 on unchanged, so the refusal comes from the string store, with
  // its own message.
  interpreter_.WriteStringArg(1100005, "x");
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{ShownError(
                           "格納先 1100005 代入値「x」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました",
                           kPoint, "")}));
  // With a map event the store goes to its own map.
  interpreter_.eventId = 3;
  interpreter_.mapId = 2;
  interpreter_.commonId = -1;
  interpreter_.WriteNumberArg(1100005, 9);
  gVariables.mapOverride = 2;
  // With event 3 on map 2, self slot 5 written through 1100005 reads back as 1000035 under map
  // override 2.
  EXPECT_EQ(gVariables.GetNumberVariable(1000035, 0, nullptr), 9);
}

TEST_F(CommentCommandTest, PlainCommentsEndWithTheirLocation) {
  // With the log closed, the comment returns true but writes nothing and does not flag a refresh.
  EXPECT_TRUE(Comment("first\nsecond"));
  EXPECT_EQ(DebugLogText, "");
  EXPECT_FALSE(DebugLogRefreshPending);
  DebugLogWindowOpen = 1;
  Comment("first\nsecond");
  gVariables.SetNumberVariable(2000001, 5, nullptr);
  // In the expected log, `\c[2]` is dropped, `\v[1]` becomes 5, each `\n` becomes `\r\n`, and the
  // location is appended to the last line.
  Comment("\\c[2]red \\v[1]");
  EXPECT_EQ(DebugLogText,
            "first\r\nsecond -->[MapEv3/7\x8Ds]\r\n"
            "red 5 -->[MapEv3/7\x8Ds]\r\n");
  EXPECT_TRUE(DebugLogRefreshPending);
}

TEST_F(CommentCommandTest, AMessageBoxShowsTheExpandedTextAndIsLoggedLikeAComment) {
  gVariables.SetNumberVariable(2000001, 5, nullptr);
  DebugLogWindowOpen = 1;
  EXPECT_TRUE(Comment("MessageBox:Coins \\v[1]"));
  // `boxes_` records each message box the base fixture intercepted.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "Message");
  EXPECT_EQ(boxes_[0].text, "Coins 5");
  EXPECT_EQ(boxes_[0].type, platform::MB_OK);
  EXPECT_EQ(boxes_[0].buttons, std::vector<int>{platform::IDOK});
  EXPECT_EQ(DebugLogText, "MessageBox:Coins 5 -->[MapEv3/7\x8Ds]\r\n");
}

TEST_F(CommentCommandTest, TheLineWriterConvertsAndEndsEachLine) {
  RuntimeSettings.CharsetIndex = 5;
  // Under code page index 5, `é` in UTF-8 becomes byte 0xE9, and even an empty line gets its
  // `\r\n`.
  AppendDebugLogLine("a\xC3\xA9");
  AppendDebugLogLine("");
  EXPECT_EQ(DebugLogText, "a\xE9\r\n\r\n");
  EXPECT_TRUE(DebugLogRefreshPending);
}

}  // namespace
