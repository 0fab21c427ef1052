// Command 300: common events called by name, and ".common" files read into
// the common-event list at run time and their first common event called.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/shell/FrameStep.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/fixtures/CommonEventWriter.h"
#include "tests/game/interpreter/ScriptRunSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kInsert = 300;
constexpr int32_t kCall = 210;
constexpr int32_t kWantReturn = 1 << 24;
const std::string kFile = "Events/Extra.common";
const std::string kOtherFile = "Events/Other.common";

int32_t Self(int32_t common, int32_t slot) { return 15000000 + 100 * common + slot; }

CommandContent AddToNormal(int32_t n, int32_t value) {
  CommandContent command;
  command.arguments = {121, V(n), value, 0, 0x0100};
  return command;
}

CommonEventContent Event(std::string name, std::vector<CommandContent> commands) {
  CommonEventContent event;
  event.name = std::move(name);
  event.commands = std::move(commands);
  event.commands.push_back(CommandContent{});
  return event;
}

class InsertCommonCommandTest : public ScriptRunTest {
 protected:
  void SetUp() override {
    ScriptRunTest::SetUp();
    GameFolder = (folder_.Path() / "game").string() + "/";
    InsertedCommonEventFiles.clear();
    CommonEventNameIndex.clear();
    gCommonEvents.ResizeCommonEventList(40);
    gVariables.ResetVariableStore();
  }
  void TearDown() override {
    InsertedCommonEventFiles.clear();
    CommonEventNameIndex.clear();
    GameFolder.clear();
    ScriptRunTest::TearDown();
  }

  // Three common events: the first adds 1 to V[0], "Second" 10 to V[1], and
  // an unnamed one 100 to V[2].
  void WriteExtraFile() const {
    const std::vector<CommonEventContent> events = {Event("First", {AddToNormal(0, 1)}),
                                                    Event("Second", {AddToNormal(1, 10)}),
                                                    Event("", {AddToNormal(2, 100)})};
    fs::create_directories(fs::path(GameFolder) / "Events");
    ASSERT_TRUE(WriteFixtureBytes(GameFolder + kFile, WriteCommonFile(events, true)));
  }
  // One common event that adds 1000 to V[3].
  void WriteOtherFile() const {
    ASSERT_TRUE(WriteFixtureBytes(GameFolder + kOtherFile,
                                  WriteCommonFile({Event("Other", {AddToNormal(3, 1000)})}, true)));
  }
  // The game's own common events, as a running game holds them; the first
  // place a file takes.
  static int32_t StartWithTheGamesCommonEvents() {
    gCommonEvents.LoadCommonEvents("BasicData/CommonEvent.dat");
    gVariables.ResetVariableStore();
    return static_cast<int32_t>(gCommonEvents.size());
  }
  // Saves to slot 1, loads it outside test play and runs the frame that
  // rebuilds the game around the save.
  void SaveLoadAndReload() {
    harness_->StartMain(Script({{220, {0, 1}}}));
    RunToEnd();
    harness_->StartMain(Script({{220, {1, 1}}}));
    harness_->StepFrame();
    ASSERT_TRUE(ReloadPending);
    StepFrame(harness_->scene);
    ASSERT_FALSE(ReloadPending);
  }
  void Insert(const std::string& name, uint8_t isMain = 1) {
    harness_->StartMain(Script({{kInsert, {0, 0}, 0, {name}}}));
    Main().isMain = isMain;
    RunToEnd();
  }
};

TEST_F(InsertCommonCommandTest, AFileIsReadOnceAndItsCommonEventsJoinTheList) {
  WriteExtraFile();
  // Before the insertion the empty name and the file's names call nothing.
  Insert("");
  Insert("Second");
  EXPECT_EQ(Normals(3), (std::vector<int32_t>{0, 0, 0}));

  Insert(kFile);
  ASSERT_EQ(gCommonEvents.size(), 43u);
  EXPECT_EQ(Normals(3), (std::vector<int32_t>{1, 0, 0}));
  EXPECT_EQ(Main().lastCalledCommon, 40);
  EXPECT_EQ(InsertedCommonEventFiles, (std::map<std::string, int32_t>{{kFile, 40}}));
  EXPECT_EQ(CommonEventNameIndex.at("First"), 40);
  EXPECT_EQ(CommonEventNameIndex.at("Second"), 41);
  EXPECT_EQ(CommonEventNameIndex.at(""), 42);
  ASSERT_GE(gVariables.commonSelfNumbers.size(), 43u);
  EXPECT_EQ(gVariables.commonSelfNumbers[42].size(), 100u);
  EXPECT_EQ(gVariables.commonSelfStrings[42].size(), 5u);

  // A second insertion reads nothing and calls the same common event.
  fs::remove(GameFolder + kFile);
  Insert(kFile);
  EXPECT_EQ(gCommonEvents.size(), 43u);
  Insert("Second");
  Insert("");
  EXPECT_EQ(Normals(3), (std::vector<int32_t>{2, 10, 100}));

  // ".common" in capitals is a name, and names leaving the folder are not read.
  WriteExtraFile();
  for (const std::string& name : {std::string("Events/Extra.COMMON"), "../game/" + kFile,
                                  GameFolder + kFile, "C:" + kFile}) {
    Insert(name);
    EXPECT_EQ(gCommonEvents.size(), 43u) << name;
  }
  EXPECT_EQ(Normals(3), (std::vector<int32_t>{2, 10, 100}));
  EXPECT_TRUE(harness_->Reports().empty());
}

// A load puts the game's own common events back: the file is read again into
// the places it had, where the self variables the save kept wait for it.
TEST_F(InsertCommonCommandTest, AfterALoadTheFileIsReadAgainAndFindsItsSavedSelfVariables) {
  const int32_t first = StartWithTheGamesCommonEvents();
  WriteExtraFile();
  Insert(kFile);
  gVariables.SetNumberVariable(Self(first, 0), 7, nullptr);
  SaveLoadAndReload();
  ASSERT_EQ(gCommonEvents.size(), static_cast<size_t>(first));
  EXPECT_TRUE(InsertedCommonEventFiles.empty());
  Insert("Second");  // not back before its file is
  EXPECT_EQ(Normals(2), (std::vector<int32_t>{1, 0}));
  Insert(kFile);
  EXPECT_EQ(gCommonEvents.size(), static_cast<size_t>(first) + 3);
  EXPECT_EQ(Normals(2), (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(InterpreterHarness::Number(Self(first, 0)), 7);
  Insert("Second");
  EXPECT_EQ(Normals(2), (std::vector<int32_t>{2, 10}));
}

// Another file inserted first after a load takes the freed places; the first
// file's names and its record never lead into it.
TEST_F(InsertCommonCommandTest, AfterALoadNoNameOrFileLeadsIntoAnotherFilesCommonEvents) {
  const int32_t first = StartWithTheGamesCommonEvents();
  WriteExtraFile();
  WriteOtherFile();
  Insert(kFile);
  SaveLoadAndReload();
  Insert(kOtherFile);
  EXPECT_EQ(Main().lastCalledCommon, first);
  Insert("First");
  Insert(kFile);
  EXPECT_EQ(Main().lastCalledCommon, first + 1);
  EXPECT_EQ(Normals(4), (std::vector<int32_t>{2, 0, 0, 1000}));
}

TEST_F(InsertCommonCommandTest, AMissingDamagedOrEmptyFileDoesNothing) {
  fs::create_directories(fs::path(GameFolder) / "Events");
  ASSERT_TRUE(WriteFixtureBytes(GameFolder + "Events/Bad.common", std::vector<uint8_t>{1, 2, 3}));
  ASSERT_TRUE(WriteFixtureBytes(GameFolder + "Events/Empty.common", WriteCommonFile({}, true)));
  for (const std::string& name : {std::string("Events/None.common"), std::string("Events/Bad.common"),
                                  std::string("Events/Empty.common")}) {
    Insert(name);
    EXPECT_EQ(gCommonEvents.size(), 40u) << name;
    EXPECT_TRUE(Main().children.empty()) << name;
  }
  EXPECT_TRUE(InsertedCommonEventFiles.empty());
  EXPECT_TRUE(harness_->Reports().empty());
}

TEST_F(InsertCommonCommandTest, TheRefusalsAndTheTestPlayNotice) {
  WriteExtraFile();
  // Not the main interpreter: the message, and nothing is read.
  Insert(kFile, 0);
  EXPECT_EQ(gCommonEvents.size(), 40u);
  ASSERT_EQ(harness_->Reports().size(), 1u);
  EXPECT_EQ(harness_->Reports()[0].arguments[1],
            "【エラー】並列イベント中では.commonファイルの読み込みはできません。");

  // During test play each insertion shows the notice and goes on.
  TestPlayFlag = 1;
  for (int time = 1; time <= 2; ++time) {
    ClearRecordedCalls();
    Insert(kFile);
    ASSERT_EQ(harness_->Reports().size(), 1u);
    EXPECT_EQ(harness_->Reports()[0].arguments[1],
              "【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。");
    EXPECT_EQ(harness_->Reports()[0].arguments[2], "正常動作は保証できませんのでご了承ください");
    EXPECT_EQ(InterpreterHarness::Number(V(0)), time);
  }
}

TEST_F(InsertCommonCommandTest, ACallFromDepth500IsMadeAndFrom501Refused) {
  InterpreterHarness::GiveCommon(7, Script({{180, {5}}}));
  CommonEventNameIndex["Deep"] = 7;
  for (int32_t depth : {500, 501}) {
    ClearRecordedCalls();
    harness_->StartMain(Script({{kInsert, {0, 0}, 0, {"Deep"}}}));
    Main().callDepth = depth;
    harness_->StepFrame();
    if (depth == 500) {
      ASSERT_EQ(Main().children.size(), 1u);
      EXPECT_EQ(Main().children[0].callDepth, 501);
      EXPECT_EQ(Main().children[0].commonId, 7);
      EXPECT_TRUE(harness_->Reports().empty());
    } else {
      EXPECT_TRUE(Main().children.empty());
      ASSERT_EQ(harness_->Reports().size(), 1u);
      EXPECT_EQ(harness_->Reports()[0].arguments[1],
                "コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。");
    }
  }
}

TEST_F(InsertCommonCommandTest, ArgumentsGoInAndTheReturnValueComesBackRebased) {
  // The callee keeps what it was given and returns 44 through self slot 3.
  InterpreterHarness::GiveCommon(20, Script({SetTo(0, 1600000), SetTo(1, 1600001),
                                             {121, {1600003, 44, 0, 0}}}));
  gCommonEvents[20].returnSlot = 3;
  CommonEventNameIndex["Callee"] = 20;
  // a = 2 (arguments 3 and 4), s = 1 (argument 5), return target argument 6;
  // the caller runs as common event 12.
  gVariables.SetStringVariable(kStrings + 1, nullptr, "text");
  Set(9, 9);
  InterpreterHarness::GiveCommon(12, Script({{kInsert, {0, 0x12 | kWantReturn, 7, V(9), kStrings + 1, 1600003}, 0,
                                              {"Callee"}}}));
  harness_->StartMain(gCommonEvents[12].commands, -1, 12);
  RunToEnd();
  EXPECT_EQ(InterpreterHarness::Number(V(0)), 7);
  EXPECT_EQ(InterpreterHarness::Number(V(1)), 9);
  EXPECT_EQ(InterpreterHarness::Text(Self(20, 5)), "text");
  EXPECT_EQ(InterpreterHarness::Number(Self(12, 3)), 44);
}

TEST_F(InsertCommonCommandTest, CallersFurtherUpRunOnAfterAnInsertion) {
  WriteExtraFile();
  // The main interpreter calls common event 4, which calls 5, which inserts
  // the file; 4 runs its list from the common-event list and then goes on.
  InterpreterHarness::GiveCommon(5, Script({{kInsert, {0, 0}, 0, {kFile}}, AddTo(3, 5)}));
  InterpreterHarness::GiveCommon(4, Script({{kCall, {500005, 0}}, AddTo(4, 6), AddTo(4, 1)}));
  PrelinkCommonEvents();
  const EventCommand* callerList = gCommonEvents[4].commands.data();
  RunUnlinked(Script({{kCall, {500004, 0}}}));
  EXPECT_EQ(gCommonEvents[4].commands.data(), callerList);
  EXPECT_EQ(gCommonEvents.size(), 43u);
  EXPECT_EQ(Normals(5), (std::vector<int32_t>{1, 0, 0, 5, 7}));
}

}  // namespace
