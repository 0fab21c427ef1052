// Command 260: the transfer it hands to the download job for each option, its
// refusals and reports, and the interpreter wait that the job holds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/shell/HttpTransfer.h"
#include "platform/Handles.h"
#include "platform/Threads.h"
#include "tests/game/interpreter/CommandTestSupport.h"
#include "tests/game/interpreter/ScriptRunSupport.h"
#include "tests/support/HttpTransferReset.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScratchFolder.h"

namespace {

constexpr int32_t kDownload = 260;
constexpr int32_t kGateGame = 41200;
// "あ" in UTF-8 and in code page 932.
const std::string kA = "\xE3\x81\x82";
const std::string kA932 = "\x82\xA0";

// Every request is answered with a short text.
loopback_http::Reply Answer(const loopback_http::Request&) {
  loopback_http::Reply reply;
  reply.body = "answer";
  return reply;
}

// Polls frame by frame until the job is idle again.
void FinishTransfer() {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (gHttpTransfer.busy && std::chrono::steady_clock::now() < limit) {
    PollHttpTransfer();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(gHttpTransfer.busy, 0);
}

class DownloadCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    GameFolder = folder_.Path().string() + "/";
    gBasicInfo.shortSettings[kGameNumberSlot] = 1234;
    gBasicInfo.dataEncoding = 0;
    RuntimeSettings.CharsetIndex = 1;
    TestPlayFlag = 0;
    gHttpTransfer = HttpTransfer();
  }
  void TearDown() override {
    EndHttpTransfers();
    GameFolder.clear();
    CommandTest::TearDown();
  }
  ScratchFolder folder_{"download-command"};

  bool Download(std::vector<int32_t> ints, std::vector<std::string> strings) {
    return Run(&EventInterpreter::ExecDownloadCommand, kDownload, std::move(ints), std::move(strings));
  }
};

TEST_F(DownloadCommandTest, TheOptionsShapeTheTransfer) {
  const std::string url = "http://localhost:1/a.txt?q=" + kA + " b";
  struct Case {
    const char* name;
    int32_t encoding;  // 1: the game's data is UTF-8
    std::vector<int32_t> ints;
    std::vector<std::string> strings;
    std::string url;
    bool post;
    std::string body;
    bool codePage;
  };
  const Case cases[] = {
      {"plain get", 0, {0, 0}, {url, "Data/"}, "http://localhost:1/a.txt?q=" + kA932 + " b", false, "", true},
      {"query encoded", 0, {0, 0, 0x4}, {url, ""}, "http://localhost:1/a.txt?q=%82%A0+b", false, "", true},
      {"no query to encode", 0, {0, 0, 0x4}, {"http://localhost:1/a b.txt", ""}, "http://localhost:1/a b.txt",
       false, "", true},
      {"utf-8 url kept", 1, {0, 0, 0x2}, {url, ""}, url, false, "", true},
      {"utf-8 url needs utf-8 data", 0, {0, 0, 0x2}, {url, ""}, "http://localhost:1/a.txt?q=" + kA932 + " b",
       false, "", true},
      {"post", 0, {0, 0, 0x10}, {"http://localhost:1/p.txt", "", "k=" + kA}, "http://localhost:1/p.txt", true,
       "k=" + kA932, true},
      {"post utf-8", 1, {0, 0, 0x30}, {"http://localhost:1/p.txt", "", "k=" + kA}, "http://localhost:1/p.txt",
       true, "k=" + kA, true},
      {"post encoded", 0, {0, 0, 0x50}, {"http://localhost:1/p.txt", "", "k=" + kA + " "},
       "http://localhost:1/p.txt", true, "k=%82%A0+", true},
      {"post needs a body text", 0, {0, 0, 0x10}, {"http://localhost:1/p.txt", ""}, "http://localhost:1/p.txt",
       false, "", true},
      {"utf-8 answer", 1, {0, 0, 0x100}, {"http://localhost:1/a.txt", ""}, "http://localhost:1/a.txt", false, "",
       false},
      {"utf-8 answer needs utf-8 data", 0, {0, 0, 0x100}, {"http://localhost:1/a.txt", ""},
       "http://localhost:1/a.txt", false, "", true},
  };
  for (const Case& c : cases) {
    gBasicInfo.dataEncoding = c.encoding;
    EXPECT_TRUE(Download(c.ints, c.strings)) << c.name;
    EXPECT_EQ(gHttpTransfer.busy, 1) << c.name;
    EXPECT_EQ(gHttpTransfer.url, c.url) << c.name;
    EXPECT_EQ(gHttpTransfer.post, c.post ? 1 : 0) << c.name;
    EXPECT_EQ(gHttpTransfer.postText, c.body) << c.name;
    EXPECT_EQ(gHttpTransfer.codePage, c.codePage ? 1 : 0) << c.name;
    EXPECT_EQ(interpreter_.downloadWait, 0) << c.name;
    EndHttpTransfers();
  }
  EXPECT_TRUE(Reports().empty());
}

TEST_F(DownloadCommandTest, TheAnswerVariableAndTheRequestingEventAreRecorded) {
  interpreter_.commonId = 12;
  SetVariable(4, 7);
  EXPECT_TRUE(Download({0x1, 1600003}, {"http://localhost:1/\\v[4].txt", "Data/\\v[4]/"}));
  EXPECT_EQ(gHttpTransfer.url, "http://localhost:1/7.txt");
  EXPECT_EQ(gHttpTransfer.localPath, "Data/7/");
  EXPECT_EQ(gHttpTransfer.noFile, 1);
  EXPECT_EQ(gHttpTransfer.textVariable, 15001203);
  EXPECT_EQ(gHttpTransfer.eventId, 12);
  EXPECT_EQ(gHttpTransfer.commonEventId, 12);
  EXPECT_EQ(gHttpTransfer.mapId, kTestMap);
}

TEST_F(DownloadCommandTest, RefusalsAndReports) {
  const std::string url = "http://localhost:1/a.txt";
  // -4 always, -1 inside the maker-feature gate: nothing starts.
  EXPECT_TRUE(Download({0, -4}, {url, ""}));
  EXPECT_EQ(gHttpTransfer.busy, 0);
  gBasicInfo.shortSettings[kGameNumberSlot] = static_cast<int16_t>(kGateGame);
  EXPECT_TRUE(Download({0, -1}, {url, ""}));
  EXPECT_EQ(gHttpTransfer.busy, 0);
  EXPECT_TRUE(Reports().empty());

  // A folder the game ships as a link to one of the player's.
  ScratchFolder player("download-player");
  std::filesystem::create_directory_symlink(player.Path(), folder_.Path() / "Out");
  for (const std::string path : {"Data/../x/", "//server/x", "Out/", "Out/Sub/x.txt"}) {
    ClearRecordedCalls();
    EXPECT_TRUE(Download({0, 0}, {url, path}));
    EXPECT_EQ(gHttpTransfer.busy, 0) << path;
    EXPECT_EQ(Reports(), (std::vector<LoggedCall>{ShownError(
                             "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)", path,
                             kPoint)}));
  }

  // A second command while the first runs: the raw URL text, and the running
  // job keeps its request and its requesting event.
  EXPECT_TRUE(Download({0, 0}, {url, ""}));
  interpreter_.eventId = 3;
  ClearRecordedCalls();
  EXPECT_TRUE(Download({0x2, 0}, {"http://localhost:1/\\v[1].txt", ""}));
  EXPECT_EQ(Reports(), (std::vector<LoggedCall>{ShownError(
                           "前のインターネット接続が未終了です、以下のURLに接続できませんでした",
                           "http://localhost:1/\\v[1].txt", "")}));
  EXPECT_EQ(gHttpTransfer.url, url);
  EXPECT_EQ(gHttpTransfer.eventId, 12);
  EXPECT_EQ(interpreter_.downloadWait, 0);
}

// A folder name with a bad byte, to a server that answers: the game ships the
// link "dl" U+FFFD, which the byte would become on the way to the file.
TEST_F(DownloadCommandTest, AFolderNameThatIsNotUtf8IsRefused) {
  loopback_http::Server server(Answer);
  ScratchFolder player("download-player");
  std::filesystem::create_directory_symlink(player.Path(), folder_.Path() / "dl\xEF\xBF\xBD");
  const std::string up = "\xC0\xAE\xC0\xAE\xC0\xAF" + player.Path().filename().string() + "/";
  for (const std::string& path : {std::string("dl\xFF/"), up}) {
    EXPECT_TRUE(Download({0, 0}, {server.Url("/a.txt", "http", "localhost"), path}));
    EXPECT_EQ(Reports(), (std::vector<LoggedCall>{ShownError(
                             "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)", path,
                             kPoint)}));
    FinishTransfer();
  }
  EXPECT_TRUE(std::filesystem::is_empty(player.Path()));
}

// The file the answer would go to is the name checked, with the URL's file
// name in a folder path: one the game ships as a link to a player's file is
// refused at once, like a folder that leads out.
TEST_F(DownloadCommandTest, TheFileTheAnswerGoesToIsTheNameChecked) {
  loopback_http::Server server(Answer);
  ScratchFolder player("download-player");
  const std::filesystem::path keep = player.Write("keep.txt", {'k', 'e', 'e', 'p'});
  std::filesystem::create_directories(folder_.Path() / "dl");
  std::filesystem::create_symlink(keep, folder_.Path() / "dl/a.txt");
  std::filesystem::create_symlink(keep, folder_.Path() / "b.txt");
  struct Case {
    const char* url;
    const char* path;
  };
  for (const Case& c : {Case{"/a.txt", "dl/"}, Case{"/a.txt", "dl\\"}, Case{"/b.txt", ""}}) {
    ClearRecordedCalls();
    EXPECT_TRUE(Download({0, 0}, {server.Url(c.url, "http", "localhost"), c.path}));
    FinishTransfer();
    EXPECT_EQ(Reports(), (std::vector<LoggedCall>{ShownError(
                             "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)", c.path,
                             kPoint)}))
        << c.path;
  }
  std::ifstream kept(keep);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(player.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

// The wait through the run loop, against a loopback server that holds its
// answer until released.
class DownloadWaitTest : public ScriptRunTest {
 protected:
  void SetUp() override {
    ScriptRunTest::SetUp();
    GameFolder = (folder_.Path() / "game").string() + "/";
    gHttpTransfer = HttpTransfer();
  }
  void TearDown() override {
    EndHttpTransfers();
    GameFolder.clear();
    ScriptRunTest::TearDown();
  }
  static std::vector<EventCommand> DownloadThenSet(const std::string& url, int32_t flags) {
    return Script({{kDownload, {flags, 3000005}, 0, {url, ""}}, SetTo(0, 1)});
  }
  loopback_http::Server server_{[](const loopback_http::Request&) {
    loopback_http::Reply reply;
    reply.body = "answer";
    reply.stallAfter = 2;
    return reply;
  }};
};

TEST_F(DownloadWaitTest, TheInterpreterWaitsOnlyWhenAskedUntilTheJobEnds) {
  const std::string url = server_.Url("/a.txt", "http", "localhost");
  harness_->StartMain(DownloadThenSet(url, 0x1));
  harness_->StepFrame();
  EXPECT_EQ(InterpreterHarness::Number(V(0)), 1);
  EndHttpTransfers();

  harness_->StartMain(DownloadThenSet(url, 0x3));
  harness_->RunFrames(3);
  EXPECT_EQ(InterpreterHarness::Number(V(0)), 1);
  Set(0, 0);
  harness_->RunFrames(3);
  EXPECT_EQ(InterpreterHarness::Number(V(0)), 0);
  EXPECT_TRUE(HttpTransferHoldsWait(Main().downloadWait));
  server_.Release();
  FinishTransfer();
  harness_->StepFrame();
  EXPECT_EQ(InterpreterHarness::Number(V(0)), 1);
  EXPECT_EQ(InterpreterHarness::Text(3000005), "answer");
  EXPECT_EQ(Main().downloadWait, 0);
}

TEST_F(DownloadWaitTest, AnInterpreterReleasedDuringTheTransferIsNeverWritten) {
  const std::string url = server_.Url("/a.txt", "http", "localhost");
  auto waiting = std::make_unique<EventInterpreter>();
  ResetEventInterpreter(*waiting);
  std::vector<EventCommand> list = DownloadThenSet(url, 0x3);
  waiting->commandList = &list;
  waiting->currentCommand = &list[0];
  waiting->isMain = 0;
  ASSERT_TRUE(waiting->ExecDownloadCommand());
  const int32_t ticket = waiting->downloadWait;
  EXPECT_TRUE(HttpTransferHoldsWait(ticket));
  // Copies taken now, as snapshots are: releasing one leaves the wait held.
  EventInterpreter copy;
  CopyAssignEventInterpreter(copy, *waiting);
  {
    EventInterpreter snapshot(*waiting);
    ReleaseEventInterpreter(snapshot);
  }
  EXPECT_TRUE(HttpTransferHoldsWait(ticket));

  ReleaseEventInterpreter(*waiting);
  waiting.reset();
  EXPECT_FALSE(HttpTransferHoldsWait(ticket));
  EXPECT_EQ(gHttpTransfer.busy, 1);
  server_.Release();
  FinishTransfer();
  EXPECT_EQ(InterpreterHarness::Text(3000005), "answer");

  // The copy comes back with a wait no job holds: it runs on.
  copy.line = 1;
  EXPECT_EQ(copy.downloadWait, -ticket);
  RunEventInterpreter(copy);
  EXPECT_EQ(copy.downloadWait, 0);
  EXPECT_EQ(InterpreterHarness::Number(V(0)), 1);
}

}  // namespace
