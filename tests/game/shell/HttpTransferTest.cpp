// The download job against a loopback server started by each test: files
// placed under the program folder, POST bodies, the text result, failures and
// their reports, a second start, an abort, the publisher's site rule, the
// request-history waits on the test clock, HTTPS, and the merge of a leftover
// download folder.
#include "Window/WindowSettings.h"
#include "game/shell/GameRecords.h"
#include "game/shell/HttpTransfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <time.h>

#include "Windows/System.h"
#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SoundManager.h"
#include "game/shell/Text.h"
#include "platform/Files.h"
#include "platform/Handles.h"
#include "platform/TestClock.h"
#include "platform/Threads.h"
#include "tests/doubles/CallLog.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/KeptShellGlobals.h"
#include "tests/support/ShownReports.h"
#include "tests/support/HttpTransferReset.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestCertificates.h"

namespace {

namespace fs = std::filesystem;
using loopback_http::Reply;
using loopback_http::Request;
using loopback_http::Server;

// Id of the string variable the text-result tests fill; they preset it to "before" so a failed or
// skipped answer shows up as that text left unchanged.
constexpr int32_t kStringVariable = 3000005;
// Expected title of the report shown when the finished download can't be copied to its
// destination; the copy test compares it with MessageLanguage set to 1.
const std::string kCopyFailed =
    "[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。";

// Reads the whole file in binary mode, so CR bytes and generated bytes compare byte for byte; a
// file that can't be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A reply with only its body set; every other field keeps Reply's defaults, which the tests below
// expect to end with status 1.
Reply Body(std::string body) {
  Reply reply;
  reply.body = std::move(body);
  return reply;
}

// A 302 answer pointing at location; its "moved" body must not end up in the file, since the
// redirect cases compare the file with the final server's body.
Reply Redirect(const std::string& location) {
  Reply reply = Body("moved");
  reply.status = 302;
  reply.reason = "Found";
  reply.headers = {{"Location", location}};
  return reply;
}

// The bytes a reply with generatedSize sends, byte i being loopback_http::GeneratedByte(i), so a
// whole received file can be compared at once.
std::string Generated(size_t size) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) bytes += loopback_http::GeneratedByte(i);
  return bytes;
}

// Sends a GET on the run's own handles as the worker does, up to the headers.
bool SendGet(HttpWorkerRun& run, const Server& server, const char* path) {
  // Opens the session with the agent text the first test expects as User-Agent and with direct
  // access, so no proxy applies; all three handles go into run, where ReceiveHttpHeaders,
  // ReceiveHttpBody and CloseRun find them.
  run.internet = platform::InternetOpenA("YORV RPG EDITOR", platform::INTERNET_OPEN_TYPE_DIRECT,
                                         nullptr, nullptr, 0);
  run.connection = platform::InternetConnectA(
      run.internet, "127.0.0.1", static_cast<platform::INTERNET_PORT>(server.Port()), nullptr,
      nullptr, platform::INTERNET_SERVICE_HTTP, 0, 0);
  run.request = platform::HttpOpenRequestA(run.connection, "GET", path, nullptr, nullptr, nullptr,
                                           platform::INTERNET_FLAG_RELOAD, 0);
  // A header length of -1 has the header text read up to its terminating NUL, as in the WinINet
  // call this mirrors; a nonzero result means the request went out.
  return platform::HttpSendRequestA(run.request, "Accept: */*\r\n\r\n",
                                    static_cast<platform::DWORD>(-1), nullptr, 0) != 0;
}

void CloseRun(HttpWorkerRun& run) {
  // Closes the request, then the connection, then the session, children before their parent;
  // exchange(nullptr) takes each handle and leaves null, so calling this twice closes nothing
  // twice.
  for (auto* handle : {&run.request, &run.connection, &run.internet}) {
    if (platform::HINTERNET taken = handle->exchange(nullptr)) platform::InternetCloseHandle(taken);
  }
}

// Gives each test a new scratch program folder and sets the shell globals the transfer reads to
// known values; TearDown undoes the process-wide test hooks.
class HttpTransferTest : public ::testing::Test {
 protected:
  // Declared first, so it is constructed before folder_ and before SetUp changes any global, and
  // destroyed after folder_.
  KeptShellGlobals kept_;
  void SetUp() override {
    // Only Proxy and ProxyPort decide the route once these are gone; the direct-connection test
    // sets http_proxy itself to show the environment is used when Proxy is empty.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                             "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      unsetenv(name);
    }
    // Downloads and temporary files land below this folder, read back through Under; reports show
    // paths with this prefix removed, such as "t.txt_tmp".
    GameFolder = folder_.Path().string() + "/";
    DataFolder = "Data/";
    Proxy.clear();
    ProxyPort.clear();
    TestPlayFlag = 0;
    MessageLanguage = 0;
    // The game number the publisher test replaces with kPublisherGameFirst and kPublisherGameEnd
    // to open and close the publisher's site.
    gBasicInfo.shortSettings[kGameNumberSlot] = 1234;
    // The play time the request-history waits are measured on; the history test sets it per case.
    gScreenState.valueA = 100;
    // Receives the HTTP status of the last answer (200, 404) or -1 when none came; zeroed so each
    // test sees only its own job's value.
    gSystemState.value6 = 0;
    // A fresh job state, so nothing published by an earlier test is read as this one's result.
    gHttpTransfer = HttpTransfer();
    // Reports are checked through the recorded calls, so each test starts with none.
    ClearRecordedCalls();
    ShowReportsInPlay();
  }

  void TearDown() override {
    // Ends any transfer still running before the test clock is released, then unsets the
    // certificate file the HTTPS tests pointed at inside the scratch folder.
    EndHttpTransfers();
    platform::TestClockRelease();
    platform::SetInternetTrustedCertificates(nullptr);
  }

  // Polls frame by frame until the job is idle again.
  static void Finish() {
    // The 30-second wall-clock limit turns a job that never ends into a failed assertion instead
    // of a hung run; each PollHttpTransfer stands for one frame and moves the worker's results
    // into gHttpTransfer.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (gHttpTransfer.busy && std::chrono::steady_clock::now() < limit) {
      PollHttpTransfer();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // An ASSERT in a helper only returns from Finish; the calling test goes on with its own
    // checks.
    ASSERT_EQ(gHttpTransfer.busy, 0);
  }

  // Starts the job and polls it to its end; the wait is checked on the way.
  void Run(const std::string& url, const std::string& localPath, bool noFile = false,
           int32_t textVariable = 0, bool post = false, const std::string& postText = "",
           bool codePage = false) {
    // Zeroed first so the EXPECT_NE below shows the start wrote a ticket.
    waitTicket_ = 0;
    ASSERT_TRUE(StartHttpTransfer(url, localPath, noFile, textVariable, &waitTicket_, post,
                                  postText, codePage));
    EXPECT_NE(waitTicket_, 0);
    // A job that failed at once, such as one to a port nobody listens on, may already be idle
    // here, so the held wait is checked only while it runs.
    if (gHttpTransfer.busy) {
      EXPECT_TRUE(HttpTransferHoldsWait(waitTicket_));
    }
    Finish();
    // Once the job has ended the main thread must no longer be held by its wait.
    EXPECT_FALSE(HttpTransferHoldsWait(waitTicket_));
  }

  std::string Text(int32_t id) {
    std::string out;
    return gVariables.GetStringVariable(out, id, 0, nullptr);
  }

  fs::path Under(const std::string& relative) const { return folder_.Path() / relative; }

  // Every file left below the program folder, as relative paths.
  std::vector<std::string> Files() const {
    // Only regular files are listed, so folders the tests create to take a name don't show;
    // sorting makes the comparisons independent of directory order.
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder_.Path())) {
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder_.Path()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The program folder of each test; ReadFile through Under, and Files, work below it.
  ScratchFolder folder_{"http_transfer"};
  // Tests that start a job without Run set it themselves before each start, to 0 or to 7.
  int32_t waitTicket_ = 7;
};

TEST_F(HttpTransferTest, GetPlacesTheFileUnderTheProgramFolder) {
  // The server echoes each request's target, so a file's text tells which URL filled it.
  Server server([](const Request& request) { return Body("body of " + request.target); });
  struct Case {
    const char* path;
    const char* localPath;
    const char* file;
  };
  // The query after "?" is dropped, so the first file is b.txt; a URL ending in "/" is saved as
  // index.htm; backslashes in the local path act as separators; a local path not ending in a
  // separator names the file itself.
  const Case cases[] = {
      {"/files/b.txt?name=x/y.txt", "Data/Save/", "Data/Save/b.txt"},
      {"/site/", "Data\\Pages\\", "Data/Pages/index.htm"},
      {"/a/c.bin", "Data/out.txt", "Data/out.txt"},
  };
  for (const Case& c : cases) {
    Run(server.Url(c.path, "http", "localhost"), c.localPath);
    EXPECT_EQ(gHttpTransfer.status, 1) << c.path;
    EXPECT_EQ(ReadFile(Under(c.file)), std::string("body of ") + c.path) << c.path;
  }
  // Exactly these three files, so no temporary file stayed behind.
  EXPECT_EQ(Files(), (std::vector<std::string>{"Data/Pages/index.htm", "Data/Save/b.txt",
                                               "Data/out.txt"}));
  EXPECT_EQ(gSystemState.value6, 200);
  EXPECT_EQ(gHttpTransfer.published.status, 1);
  // Values of the last case: "body of /a/c.bin" is 8 + 8 = 16 bytes, and the length was announced,
  // so total equals received.
  EXPECT_EQ(gHttpTransfer.published.received, 16);
  EXPECT_EQ(gHttpTransfer.published.total, 16);
  // fileName keeps the URL's last segment even though the last case saved the body as
  // Data/out.txt.
  EXPECT_EQ(gHttpTransfer.fileName, "c.bin");
  for (const Request& request : server.Requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.Header("Accept"), "*/*");
    EXPECT_EQ(request.Header("User-Agent"), "YORV RPG EDITOR");
    // A GET carries no body, so no Content-Length header is sent.
    EXPECT_FALSE(request.HasHeader("Content-Length"));
  }
  // A successful download shows no report.
  EXPECT_TRUE(RecordedCalls().empty());
}

TEST_F(HttpTransferTest, AUrlWithNothingAfterTheHostIsSavedUnderTheHostsNameThroughTheProxy) {
  // The proxy answers every request; the .invalid host doesn't resolve, so the file can only come
  // from the proxy.
  Server proxy([](const Request& request) {
    Reply reply = Body("front page");
    reply.chunked = true;  // no length: the total is published as -1
    (void)request;
    return reply;
  });
  Proxy = "127.0.0.1";
  ProxyPort = std::to_string(proxy.Port());
  // With nothing after the host, the file is named after the host and the request goes out with
  // "/" as its path.
  Run("http://front.invalid", "Data/");
  EXPECT_EQ(gHttpTransfer.status, 1);
  EXPECT_EQ(ReadFile(Under("Data/front.invalid")), "front page");
  EXPECT_EQ(gHttpTransfer.published.total, -1);
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // The proxy sees the absolute form of the URL, with the added "/".
  EXPECT_EQ(proxy.Requests()[0].target, "http://front.invalid/");
}

TEST_F(HttpTransferTest, ProxyNoConnectsDirectlyWhateverTheEnvironmentSays) {
  Server origin([](const Request&) { return Body("direct"); });
  Server proxy([](const Request&) { return Body("via proxy"); });
  // The environment names the second server as proxy; Proxy "NO" must still reach origin directly.
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.Port())).c_str(), 1);
  Proxy = "NO";
  Run(origin.Url("/d.txt"), "Data/", false);
  EXPECT_EQ(ReadFile(Under("Data/d.txt")), "direct");
  EXPECT_TRUE(proxy.Requests().empty());

  // Without a Proxy setting the environment's proxy is used.
  Proxy.clear();
  // Proxy is empty now, so the same environment variable routes this request through the proxy
  // server, which answers "via proxy".
  Run(origin.Url("/e.txt"), "Data/", false);
  EXPECT_EQ(ReadFile(Under("Data/e.txt")), "via proxy");
  unsetenv("http_proxy");
}

TEST_F(HttpTransferTest, PostSendsTheBodyWithItsContentTypeAndALaterGetSendsNone) {
  Server server([](const Request&) { return Body("ok"); });
  const std::string url = server.Url("/form.php", "http", "localhost");
  // Text between <<CONTENT>> and <<CONTENT_END>> becomes the Content-Type and what follows becomes
  // the body; the "x" before <<CONTENT>> is not sent.
  Run(url, "", true, 0, true, "x<<CONTENT>>application/json<<CONTENT_END>>{}");
  // Without <<CONTENT>> the marker is not taken apart: the whole text is the body and the form
  // content type is used.
  Run(url, "", true, 0, true, "a=1&b=<<CONTENT_END>>");
  // post is false, so postText is not sent at all.
  Run(url, "", true, 0, false, "ignored");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "{}");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, "a=1&b=<<CONTENT_END>>");
  EXPECT_EQ(requests[1].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[2].method, "GET");
  EXPECT_EQ(requests[2].body, "");
  EXPECT_FALSE(requests[2].HasHeader("Content-Length"));
  EXPECT_FALSE(requests[2].HasHeader("Content-Type"));
  // noFile with an empty local path writes nothing anywhere.
  EXPECT_TRUE(Files().empty());
}

TEST_F(HttpTransferTest, TheAnswerGoesToTheVariableOnlyAboveZeroConvertedWhenAsked) {
  // "あい" in code page 932, and a line break the text codes drop the CR of.
  Server server([](const Request& request) {
    return Body(request.target == "/sjis" ? std::string("\x82\xa0\x82\xa2") : "one\r\ntwo");
  });
  // CharsetIndex 1 selects the locale whose code page the assertion pins to 932, the one the
  // codePage flag converts from.
  RuntimeSettings.CharsetIndex = 1;
  ASSERT_EQ(LocaleCodePage(CurrentLocale()), 932);
  gVariables.SetStringVariable(kStringVariable, nullptr, "before");
  // A textVariable of 0 or below, here 0 and then -2, keeps the answer out of every variable.
  Run(server.Url("/plain", "http", "localhost"), "", true, 0);
  EXPECT_EQ(Text(kStringVariable), "before");
  Run(server.Url("/plain", "http", "localhost"), "", true, -2);
  EXPECT_EQ(Text(kStringVariable), "before");
  // A positive id takes the answer; "one\r\ntwo" is stored as "one\ntwo".
  Run(server.Url("/plain", "http", "localhost"), "", true, kStringVariable);
  EXPECT_EQ(Text(kStringVariable), "one\ntwo");
  // With codePage set the bytes are converted from code page 932; without it the same bytes are
  // stored unchanged.
  Run(server.Url("/sjis", "http", "localhost"), "", true, kStringVariable, false, "", true);
  EXPECT_EQ(Text(kStringVariable), "あい");
  Run(server.Url("/sjis", "http", "localhost"), "", true, kStringVariable, false, "", false);
  EXPECT_EQ(Text(kStringVariable), "\x82\xa0\x82\xa2");
  EXPECT_TRUE(Files().empty()) << "no file mode writes nothing";
}

TEST_F(HttpTransferTest, AnErrorStatusFailsSilentlyAndShowsTheStatus) {
  Server server([](const Request&) {
    Reply reply = Body("missing");
    reply.status = 404;
    reply.reason = "Not Found";
    return reply;
  });
  // A 404 counts as a failure, with received -1, no report and no file, while value6 still shows
  // 404.
  Run(server.Url("/gone.txt", "http", "localhost"), "Data/");
  EXPECT_EQ(gHttpTransfer.status, -1);
  EXPECT_EQ(gHttpTransfer.published.status, -1);
  EXPECT_EQ(gHttpTransfer.received, -1);
  EXPECT_EQ(gSystemState.value6, 404);
  EXPECT_TRUE(RecordedCalls().empty());
  EXPECT_TRUE(Files().empty());

  // Nobody listening: the status is -1.
  Run("http://localhost:1/none.txt", "Data/");
  EXPECT_EQ(gHttpTransfer.status, -1);
  // With no answer at all value6 is -1.
  EXPECT_EQ(gSystemState.value6, -1);
  EXPECT_TRUE(RecordedCalls().empty());
  EXPECT_TRUE(Files().empty());
}

TEST_F(HttpTransferTest, ASecondStartWhileOneRunsIsRefusedAndChangesNothing) {
  // 5000 bytes with a stall after 100, so the first job is still running when the second start
  // comes.
  Server server([](const Request&) {
    Reply reply;
    reply.generatedSize = 5000;
    reply.stallAfter = 100;
    return reply;
  });
  int32_t first = 0;
  ASSERT_TRUE(StartHttpTransfer(server.Url("/first.bin", "http", "localhost"), "Data/", false, 0,
                                &first, false, "", false));
  int32_t second = 7;
  // Every argument of the refused start differs from the first one's, so the checks below show
  // none of them reached the job state.
  EXPECT_FALSE(StartHttpTransfer(server.Url("/second.bin"), "Other/", true, kStringVariable,
                                 &second, true, "x", true));
  // A refused start leaves the caller's ticket as it was.
  EXPECT_EQ(second, 7);
  EXPECT_TRUE(HttpTransferHoldsWait(first));
  EXPECT_FALSE(HttpTransferHoldsWait(second));
  EXPECT_EQ(gHttpTransfer.url, server.Url("/first.bin", "http", "localhost"));
  EXPECT_EQ(gHttpTransfer.fileName, "first.bin");
  EXPECT_EQ(gHttpTransfer.noFile, 0);
  EXPECT_EQ(gHttpTransfer.post, 0);
  EXPECT_EQ(gHttpTransfer.waitTicket, first);
  // Lets the stalled server send the rest, so the first job can finish.
  server.Release();
  Finish();
  EXPECT_FALSE(HttpTransferHoldsWait(first));
  std::string expected;
  // The same bytes Generated(5000) returns.
  for (size_t i = 0; i < 5000; ++i) expected += loopback_http::GeneratedByte(i);
  EXPECT_EQ(ReadFile(Under("Data/first.bin")), expected);
  // The refused start sent no request.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpTransferTest, AnAbortMidDownloadLeavesNoTemporaryFileAndAnIdleJob) {
  // 1 MiB stalling after 3000 bytes keeps the job mid-download for as long as the test needs.
  Server server([](const Request&) {
    Reply reply;
    reply.generatedSize = 1 << 20;
    reply.stallAfter = 3000;
    return reply;
  });
  waitTicket_ = 0;
  ASSERT_TRUE(StartHttpTransfer(server.Url("/big.bin", "http", "localhost"), "Data/", false, 0,
                                &waitTicket_, false, "", false));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls until the 3000 bytes sent before the stall are published; a total of 1 << 20 = 1,048,576
  // shows the length was announced.
  while (gHttpTransfer.published.received < 3000 && std::chrono::steady_clock::now() < limit) {
    PollHttpTransfer();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(gHttpTransfer.published.received, 3000);
  EXPECT_EQ(gHttpTransfer.published.total, 1 << 20);
  EXPECT_EQ(gHttpTransfer.published.status, 0);
  // The temporary file is the URL's file name with "_tmp", placed directly in the program folder
  // rather than under Data.
  EXPECT_TRUE(fs::exists(Under("big.bin_tmp")));
  // Shutting down mid-download ends the job with status -1, releases the wait, leaves no abandoned
  // thread and removes the temporary file.
  ShutdownHttpTransfer();
  EXPECT_EQ(gHttpTransfer.busy, 0);
  EXPECT_EQ(gHttpTransfer.status, -1);
  EXPECT_EQ(gHttpTransfer.published.status, -1);
  EXPECT_FALSE(HttpTransferHoldsWait(waitTicket_));
  EXPECT_EQ(gHttpTransfer.abandonedThread, nullptr);
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(RecordedCalls().empty());

  // The next job runs as usual.
  server.Release();
  // After the shut-down a new job, to another server, still runs to its end.
  Server next([](const Request&) { return Body("after"); });
  Run(next.Url("/after.txt", "http", "localhost"), "Data/");
  EXPECT_EQ(ReadFile(Under("Data/after.txt")), "after");

  // Aborted at once, while the worker connects or waits: it ends within the
  // shut-down's wait all the same.
  waitTicket_ = 0;
  // Shut down right after the start, while the worker is still connecting or waiting; no thread is
  // abandoned and no file is made.
  ASSERT_TRUE(StartHttpTransfer(next.Url("/quick.txt", "http", "localhost"), "Data/", false, 0,
                                &waitTicket_, false, "", false));
  ShutdownHttpTransfer();
  EXPECT_EQ(gHttpTransfer.abandonedThread, nullptr);
  EXPECT_EQ(gHttpTransfer.busy, 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"Data/after.txt"});
}

TEST_F(HttpTransferTest, RefusedRequestsReportWithTheirTexts) {
  const std::string kPathTitle =
      "[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。";
  const std::string kPathText =
      "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";
  struct Case {
    const char* url;
    const char* localPath;
    int testPlay;
    std::vector<std::string> calls;
  };
  // A publisher site host, reached with the game number 1234 from SetUp, is refused with the site
  // report.
  const std::string site = std::string("http://") + kPublisherSiteHosts[1] + "/x.txt";
  // Every case is refused during the start, yet StartHttpTransfer returns true and leaves the job
  // idle with status -1; a last segment of "..", or one holding ":" or "\", counts as no file
  // name; "../f.txt" and "C:/f.txt" are reported with TestPlayFlag 1, while "Data/../../f.txt"
  // with the flag at 0 is refused without a report.
  const std::vector<Case> cases = {
      {site.c_str(), "Data/", 0,
       {"ShowErrorWindow(1,公式サイトのURLには接続できません,URL : " + site + ",<processing point>)"}},
      {"nofilename", "Data/", 0,
       {"ShowErrorWindow(1,URLにファイル名が指定されていません,URL : nofilename,)"}},
      {"http://h.invalid/..", "Data/", 0,
       {"ShowErrorWindow(1,URLにファイル名が指定されていません,URL : http://h.invalid/..,)"}},
      {"http://h.invalid/a:b", "Data/", 0,
       {"ShowErrorWindow(1,URLにファイル名が指定されていません,URL : http://h.invalid/a:b,)"}},
      {"http://h.invalid/a\\b", "Data/", 0,
       {"ShowErrorWindow(1,URLにファイル名が指定されていません,URL : http://h.invalid/a\\b,)"}},
      {"http://h.invalid/f.txt", "../f.txt", 1,
       {"ShowErrorWindow(1," + kPathTitle + "," + kPathText + ",<processing point>)"}},
      {"http://h.invalid/f.txt", "C:/f.txt", 1,
       {"ShowErrorWindow(1," + kPathTitle + "," + kPathText + ",<processing point>)"}},
      {"http://h.invalid/f.txt", "Data/../../f.txt", 0, {}},
  };
  for (const Case& c : cases) {
    ClearRecordedCalls();
    TestPlayFlag = c.testPlay;
    // Reset to 7 so the check below shows no wait is held after a refusal.
    waitTicket_ = 7;
    EXPECT_TRUE(StartHttpTransfer(c.url, c.localPath, false, 0, &waitTicket_, false, "", false));
    std::vector<std::string> calls;
    // Each logged report is compared as text with its arguments.
    for (const LoggedCall& call : LoggedCalls()) calls.push_back(call.Text());
    EXPECT_EQ(calls, c.calls) << c.url << " " << c.localPath;
    EXPECT_EQ(gHttpTransfer.busy, 0);
    EXPECT_EQ(gHttpTransfer.status, -1);
    EXPECT_EQ(gHttpTransfer.thread, nullptr);
    EXPECT_FALSE(HttpTransferHoldsWait(waitTicket_));
  }
  EXPECT_TRUE(Files().empty());
}

TEST_F(HttpTransferTest, ThePublishersGamesReachItsSiteAndMayKeepTheTemporaryFile) {
  Server proxy([](const Request&) { return Body("news"); });
  Proxy = "127.0.0.1";
  ProxyPort = std::to_string(proxy.Port());
  // kPublisherGameFirst lets this game reach the publisher's site, through the loopback proxy
  // since the host is not local.
  gBasicInfo.shortSettings[kGameNumberSlot] = static_cast<int16_t>(kPublisherGameFirst);
  const std::string url = std::string("http://") + kPublisherSiteHosts[0] + "/news.txt";
  // textVariable -2 with a file download keeps the temporary file "news.txt_tmp" in the program
  // folder and places nothing under Data.
  Run(url, "Data/", false, -2);
  EXPECT_EQ(gHttpTransfer.status, 1);
  EXPECT_EQ(Files(), std::vector<std::string>{"news.txt_tmp"});
  // With 0 the same download is placed as Data/news.txt and the temporary file goes.
  Run(url, "Data/", false, 0);
  EXPECT_EQ(Files(), (std::vector<std::string>{"Data/news.txt"}));
  // kPublisherGameEnd is outside the range: the start is refused and the proxy sees no third
  // request.
  gBasicInfo.shortSettings[kGameNumberSlot] = static_cast<int16_t>(kPublisherGameEnd);
  Run(url, "Data/", false, 0);
  EXPECT_EQ(gHttpTransfer.status, -1);
  EXPECT_EQ(proxy.Requests().size(), 2u);
}

TEST_F(HttpTransferTest, TemporaryFileRetriesAndACopyThatFails) {
  Server server([](const Request&) { return Body("content"); });
  // The first temporary name is taken by a folder: the next number is used.
  fs::create_directories(Under("t.txt_tmp"));
  // The folder at "t.txt_tmp" makes the job use "t.txt_tmp1", and after the copy that file is gone
  // too.
  Run(server.Url("/t.txt", "http", "localhost"), "Data/");
  EXPECT_EQ(ReadFile(Under("Data/t.txt")), "content");
  EXPECT_FALSE(fs::exists(Under("t.txt_tmp1")));

  // Every temporary name taken.
  ClearRecordedCalls();
  // Together with "t.txt_tmp", folders at "t.txt_tmp1" to "t.txt_tmp99" take all 100 names, so the
  // job gives up with a report.
  for (int i = 1; i < 100; ++i) fs::create_directories(Under("t.txt_tmp" + std::to_string(i)));
  Run(server.Url("/t.txt", "http", "localhost"), "Data/");
  EXPECT_EQ(gHttpTransfer.status, -1);
  EXPECT_EQ(RecordedCalls(),
            // Shown without the program folder.
            std::vector<std::string>{"ShowErrorWindow(1,ネット接続エラー：一時ファイルが作成できませんでした,"
                                     "t.txt_tmp,)"});
  // Removes the blocking folders, i == 0 standing for the name without a number.
  for (int i = 0; i < 100; ++i) fs::remove(Under("t.txt_tmp" + (i == 0 ? "" : std::to_string(i))));

  // A folder where the file belongs: the copy fails with the title that stays
  // in Japanese whatever the language.
  ClearRecordedCalls();
  MessageLanguage = 1;
  // A folder at the destination makes the copy from the temporary file fail.
  fs::create_directories(Under("Data/u.txt"));
  Run(server.Url("/u.txt", "http", "localhost"), "Data/u.txt");
  EXPECT_EQ(gHttpTransfer.status, -1);
  EXPECT_EQ(RecordedCalls(),
            std::vector<std::string>{"ShowErrorWindow(1," + kCopyFailed + ",Data/u.txt,)"});
  // Only the earlier download remains: the failed copy left neither its temporary file nor a file
  // at Data/u.txt.
  EXPECT_EQ(Files(), std::vector<std::string>{"Data/t.txt"});
}

TEST_F(HttpTransferTest, AWriteThatFailsEndsTheDownloadAndLeavesTheFileAsItWas) {
  Server server([](const Request&) {
    Reply reply;
    // 300000 bytes, more than either file below can take.
    reply.generatedSize = 300000;
    return reply;
  });
  // A full disk: the body stops at the first write it refuses.
  {
    HttpWorkerRun run;
    // Writes to /dev/full fail for lack of space, so the first write of the body is refused.
    run.temporaryFile = platform::CreateFileW(Utf8ToWide("/dev/full"), platform::GENERIC_WRITE, 0,
                                              nullptr, platform::OPEN_EXISTING,
                                              platform::FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(run.temporaryFile, platform::INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SendGet(run, server, "/full.bin"));
    ASSERT_TRUE(ReceiveHttpHeaders(run));
    // The body stops at that write: ReceiveHttpBody fails, writeFailed is set and fewer than
    // 300000 bytes are counted.
    EXPECT_FALSE(ReceiveHttpBody(run));
    EXPECT_TRUE(run.writeFailed);
    EXPECT_LT(run.received, 300000);
    platform::CloseHandle(run.temporaryFile);
    CloseRun(run);
  }
  // A temporary file that can take only part of the body: the job fails, the
  // file already in place keeps its bytes, none is made where there was none,
  // and the temporary file goes.
  fs::create_directories(Under("Data"));
  // An existing destination, to show a failed download leaves its bytes alone.
  std::ofstream(Under("Data/kept.bin"), std::ios::binary) << "kept";
  {
    // While limit lives, the temporary file can take only part of the 300000-byte body, for both
    // downloads in this block.
    const FileSizeLimit limit(10000);
    Run(server.Url("/kept.bin", "http", "localhost"), "Data/");
    EXPECT_EQ(gHttpTransfer.status, -1);
    Run(server.Url("/new.bin", "http", "localhost"), "Data/");
    EXPECT_EQ(gHttpTransfer.status, -1);
  }
  EXPECT_TRUE(ReadFile(Under("Data/kept.bin")) == "kept");
  // new.bin was not created and no temporary file stayed.
  EXPECT_EQ(Files(), std::vector<std::string>{"Data/kept.bin"});
  EXPECT_TRUE(RecordedCalls().empty());
  // With room again the same download goes through.
  Run(server.Url("/new.bin", "http", "localhost"), "Data/");
  // The same URL that failed under the limit now completes.
  EXPECT_EQ(gHttpTransfer.status, 1);
  EXPECT_TRUE(ReadFile(Under("Data/new.bin")) == Generated(300000));
}

TEST_F(HttpTransferTest, HttpsAcceptsAnotherHostsOrAnExpiredCertificateButNoUnknownAuthority) {
  using namespace test_certificates;
  // The authority's certificate goes to a PEM file the transfer is told to trust; stranger signs a
  // localhost certificate the transfer doesn't know.
  Issued authority = Issue("Test Authority", nullptr, -10, 3650, 1);
  Issued otherHost = Issue("other-host.invalid", &authority, -1, 365, 2);
  Issued expired = Issue("localhost", &authority, -30, -1, 3);
  Issued stranger = Issue("Unknown Authority", nullptr, -10, 3650, 4);
  Issued strangers = Issue("localhost", &stranger, -1, 365, 5);
  const fs::path pem = Under("authority.pem");
  ASSERT_TRUE(WritePem(authority, pem.string()));
  platform::SetInternetTrustedCertificates(pem.c_str());
  struct Case {
    Issued* certificate;
    const char* file;
    int status;
  };
  // A certificate for another host name and an expired one are accepted; the one from the unknown
  // authority fails with status -1, no report and no file.
  const Case cases[] = {{&otherHost, "a.txt", 1}, {&expired, "b.txt", 1}, {&strangers, "c.txt", -1}};
  for (const Case& c : cases) {
    SSL_CTX* context = ServerContext(*c.certificate);
    {
      // The server is destroyed at the end of this block, before its context is freed below.
      Server server([](const Request&) { return Body("secure"); }, context);
      Run(server.Url(std::string("/") + c.file, "https", "localhost"), "Data/");
      EXPECT_EQ(gHttpTransfer.status, c.status) << c.file;
    }
    SSL_CTX_free(context);
  }
  EXPECT_EQ(ReadFile(Under("Data/a.txt")), "secure");
  EXPECT_EQ(ReadFile(Under("Data/b.txt")), "secure");
  EXPECT_FALSE(fs::exists(Under("Data/c.txt")));
  EXPECT_TRUE(RecordedCalls().empty());
  for (Issued* issued : {&authority, &otherHost, &expired, &stranger, &strangers}) Free(*issued);
}

TEST_F(HttpTransferTest, ALengthPastTheCounterIsRefusedAtTheHeadersAndNoneIsTakenAhead) {
  Server server([](const Request& request) {
    Reply reply;
    reply.generatedSize = 300000;
    // The connection ends long before either length.
    reply.lengthOverride = request.target == "/most.bin" ? "2147483647" : "2147483648";
    return reply;
  });
  // The most the received counter holds: a download into a file holds none
  // of the body, which goes to the file as it arrives.
  const fs::path file = Under("cut.bin_tmp");
  // The test opens the temporary file itself, as the job would, so only the receive functions run.
  const auto openFile = [&](HttpWorkerRun& run) {
    run.temporaryFile = platform::CreateFileW(Utf8ToWide(file.c_str()), platform::GENERIC_WRITE, 0,
                                              nullptr, platform::CREATE_ALWAYS,
                                              platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  {
    HttpWorkerRun run;
    openFile(run);
    ASSERT_TRUE(SendGet(run, server, "/most.bin"));
    ASSERT_TRUE(ReceiveHttpHeaders(run));
    // INT32_MAX is taken as the announced total.
    EXPECT_EQ(run.total, INT32_MAX);
    // The connection closes after 300000 bytes, short of the announced length.
    EXPECT_FALSE(ReceiveHttpBody(run)) << "the body was cut";
    platform::CloseHandle(run.temporaryFile);
    CloseRun(run);
    // All 300000 bytes were counted and written while the receive buffer stayed under 4096 bytes
    // of capacity: a file download keeps none of the body in memory.
    EXPECT_EQ(run.received, 300000);
    EXPECT_LT(run.receiveBuffer.Bytes().capacity(), 4096u);
    EXPECT_TRUE(ReadFile(file) == Generated(300000));
  }
  // One more is refused before any of the body is read, into a file or as text.
  for (const bool keep : {false, true}) {
    HttpWorkerRun run;
    // keep true stands for a text answer, with no temporary file and the answer going to
    // kStringVariable.
    run.noFile = keep;
    run.textVariable = keep ? kStringVariable : 0;
    if (!keep) openFile(run);
    ASSERT_TRUE(SendGet(run, server, "/more.bin"));
    // One past INT32_MAX is refused at the headers in both modes, before any body byte is counted
    // or buffered.
    EXPECT_FALSE(ReceiveHttpHeaders(run)) << keep;
    if (!keep) platform::CloseHandle(run.temporaryFile);
    CloseRun(run);
    EXPECT_EQ(run.received, 0) << keep;
    EXPECT_LT(run.receiveBuffer.Bytes().capacity(), 4096u) << keep;
  }
  // The refused file run wrote nothing into the file it opened.
  EXPECT_EQ(fs::file_size(file), 0u);
  fs::remove(file);
  for (const char* path : {"/most.bin", "/more.bin"}) {
    // Through the whole job "/most.bin" fails because its body is cut and "/more.bin" fails at the
    // headers; neither leaves a file or a report.
    Run(server.Url(path, "http", "localhost"), "Data/");
    EXPECT_EQ(gHttpTransfer.status, -1) << path;
  }
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(RecordedCalls().empty());
}

TEST_F(HttpTransferTest, AnAnswerKeptAsTextPastTheMemoryLimitFails) {
  Server server([](const Request&) {
    Reply reply;
    // One byte more than an answer kept as text may hold in memory.
    reply.generatedSize = static_cast<size_t>(kMaxHttpBodyInMemory) + 1;
    return reply;
  });
  gVariables.SetStringVariable(kStringVariable, nullptr, "before");
  Run(server.Url("/big.txt", "http", "localhost"), "", true, kStringVariable);
  EXPECT_EQ(gHttpTransfer.status, -1);
  // The failed answer leaves the variable as it was.
  EXPECT_EQ(Text(kStringVariable), "before");
  EXPECT_TRUE(RecordedCalls().empty());
}

// 20,000 codes of a string variable: the answer's expansion takes one poll in
// step with its size, and one that would pass what a transfer may hold fails.
TEST_F(HttpTransferTest, AnAnswersTextCodesExpandInOneQuickPollUpToTheMemoryLimit) {
  std::string codes;
  // "\s[3]" is 5 characters, so 20000 codes make 100000.
  for (int i = 0; i < 20000; ++i) codes += "\\s[3]";
  ASSERT_EQ(codes.size(), 100000u);
  Server server([&](const Request&) { return Body(codes); });
  // The longest poll of the job, which must end, in time spent by this thread
  // (a loaded machine may keep it waiting for longer).
  const auto runWith = [&](size_t variable) {
    // Each "\s[3]" expands to this variable's text, as the checks show: with 500 characters the
    // answer becomes 20000 × 500 = 10,000,000 "x".
    gVariables.SetStringVariable(3000003, nullptr, std::string(variable, 'x'));
    gVariables.SetStringVariable(kStringVariable, nullptr, "before");
    waitTicket_ = 0;
    EXPECT_TRUE(StartHttpTransfer(server.Url("/codes.txt", "http", "localhost"), "", true,
                                  kStringVariable, &waitTicket_, false, "", false));
    // Thread CPU time leaves out time spent waiting for the processor, so a busy machine doesn't
    // fail the two-second check.
    const auto threadTime = [] {
      timespec now{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
      return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    std::chrono::nanoseconds longest{0};
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (gHttpTransfer.busy && std::chrono::steady_clock::now() < limit) {
      const auto start = threadTime();
      PollHttpTransfer();
      // Only the costliest single poll is kept, the one that carries the expansion.
      longest = std::max(longest, threadTime() - start);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(gHttpTransfer.busy, 0);
    return longest;
  };
  // 10 MB. Expanded in place, each code would move all the text after it:
  // some 100 GB in all.
  EXPECT_LT(runWith(500), std::chrono::seconds(2));
  // The expansion of 10,000,000 characters succeeds.
  EXPECT_EQ(gHttpTransfer.status, 1);
  EXPECT_TRUE(Text(kStringVariable) == std::string(10000000, 'x'));
  // Past 100,000,000 bytes.
  runWith(5001);
  // 5001 characters give 20000 × 5001 = 100,020,000, past the 100,000,000 a transfer may hold, so
  // the job fails.
  EXPECT_EQ(gHttpTransfer.status, -1);
  // One more poll after the job went idle still publishes -1.
  PollHttpTransfer();
  EXPECT_EQ(gHttpTransfer.published.status, -1);
  EXPECT_EQ(Text(kStringVariable), "before");
  EXPECT_TRUE(RecordedCalls().empty());
}

TEST_F(HttpTransferTest, RedirectsStayOnHttpAndNeverLeaveHttps) {
  using namespace test_certificates;
  Issued authority = Issue("Test Authority", nullptr, -10, 3650, 1);
  Issued host = Issue("localhost", &authority, -1, 365, 2);
  const fs::path pem = Under("authority.pem");
  ASSERT_TRUE(WritePem(authority, pem.string()));
  platform::SetInternetTrustedCertificates(pem.c_str());
  // One server context for the localhost certificate the trusted authority issued, shared by the
  // secure server below.
  SSL_CTX* context = ServerContext(host);
  {
    Server target([](const Request&) { return Body("target"); });
    std::string secureUrl;
    // Both servers share this handler; secureUrl is captured by reference and filled once the
    // secure server has its port.
    const auto redirect = [&](const Request& request) {
      if (request.target == "/to-http") return Redirect(target.Url("/r.txt"));
      if (request.target == "/to-ftp") return Redirect(target.Url("/r.txt", "ftp"));
      if (request.target == "/to-https") return Redirect(secureUrl + "/r.txt");
      return Body("secure");
    };
    Server plain(redirect);
    Server secure(redirect, context);
    secureUrl = secure.Url("", "https", "localhost");
    struct Case {
      std::string url;
      int status;
      const char* file;
      int targetConnections;  // what the plain target has seen after the case
    };
    // Redirects from http to http or https, and from https to https, are followed; http to ftp and
    // https to http end with -1; the target count stays at 1 after the first case, so a refused
    // redirect to it doesn't connect.
    const Case cases[] = {
        {plain.Url("/to-http", "http", "localhost"), 1, "target", 1},
        {plain.Url("/to-https", "http", "localhost"), 1, "secure", 1},
        {secure.Url("/to-https", "https", "localhost"), 1, "secure", 1},
        {plain.Url("/to-ftp", "http", "localhost"), -1, nullptr, 1},
        {secure.Url("/to-http", "https", "localhost"), -1, nullptr, 1},
    };
    for (const Case& c : cases) {
      Run(c.url, "Data/r.txt");
      EXPECT_EQ(gHttpTransfer.status, c.status) << c.url;
      if (c.file != nullptr) {
        EXPECT_EQ(ReadFile(Under("Data/r.txt")), c.file) << c.url;
      } else {
        EXPECT_FALSE(fs::exists(Under("Data/r.txt"))) << c.url;
      }
      EXPECT_EQ(target.Connections(), c.targetConnections) << c.url;
      // Clears the destination so the next case sees only its own file.
      fs::remove(Under("Data/r.txt"));
    }
    EXPECT_TRUE(RecordedCalls().empty());
  }
  SSL_CTX_free(context);
  for (Issued* issued : {&authority, &host}) Free(*issued);
}

TEST_F(HttpTransferTest, AServerThatFallsSilentAfterItsHeadersEndsTheJobAfterAMinute) {
  Server server([](const Request&) {
    Reply reply;
    reply.generatedSize = 1000;
    // stallAfter 0: the headers go out and then nothing, so value6 shows 200 though the body never
    // comes.
    reply.stallAfter = 0;
    return reply;
  });
  // Freezes the test clock so only TestClockAdvance moves it; the worker's silence timeout is
  // measured on it.
  platform::TestClockFreeze();
  waitTicket_ = 0;
  ASSERT_TRUE(StartHttpTransfer(server.Url("/silent.bin", "http", "localhost"), "Data/", false, 0,
                                &waitTicket_, false, "", false));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits in real time until the server has sent its headers and stalled, before the clock starts
  // moving.
  while (!server.Stalled() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(server.Stalled());
  // The clock moves a second a step; the worker notices within its own waits.
  uint32_t advanced = 0;
  while (gHttpTransfer.busy && std::chrono::steady_clock::now() < limit) {
    // One second of test clock per step; the job ends once at least kInternetReceiveTimeout has
    // passed, while the same 20-second real limit covers both loops.
    platform::TestClockAdvance(1000);
    advanced += 1000;
    PollHttpTransfer();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(gHttpTransfer.busy, 0);
  EXPECT_EQ(gHttpTransfer.status, -1);
  EXPECT_GE(advanced, platform::kInternetReceiveTimeout);
  EXPECT_EQ(gSystemState.value6, 200);
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(RecordedCalls().empty());
  server.Release();
}

TEST_F(HttpTransferTest, AServerThatTricklesEndsTheJobWithinTwoMinutes) {
  // A byte every five seconds of the clock: never silent for a minute.
  platform::TestClockFreeze();
  Server server([](const Request&) {
    Reply reply;
    reply.generatedSize = 1000;
    // Before each byte this waits until the test clock reaches next and then moves next 5000 ms
    // on; next starts at the clock's value when the reply is made, so the first byte goes at once;
    // a stopping server makes it return false.
    reply.trickle = [next = platform::GetTickCount64()](const std::atomic<bool>& stopping) mutable {
      while (!stopping && platform::GetTickCount64() < next) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      next += 5000;
      return !stopping;
    };
    return reply;
  });
  waitTicket_ = 0;
  ASSERT_TRUE(StartHttpTransfer(server.Url("/slow.bin", "http", "localhost"), "Data/", false, 0,
                                &waitTicket_, false, "", false));
  // The clock moves on five seconds whenever the last byte has come.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  uint32_t advanced = 0;
  int32_t received = 0;
  // The clock moves 5 s only when a new byte has been published, so each byte unblocks the next;
  // 130000 ms bounds the loop should the job not stop.
  while (gHttpTransfer.busy && advanced <= 130000 && std::chrono::steady_clock::now() < limit) {
    PollHttpTransfer();
    if (gHttpTransfer.published.received > received) {
      received = gHttpTransfer.published.received;
      platform::TestClockAdvance(5000);
      advanced += 5000;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_EQ(gHttpTransfer.busy, 0);
  EXPECT_EQ(gHttpTransfer.status, -1);
  // The job ended between kInternetLowSpeedTime and 120000 ms of test clock, although bytes kept
  // coming.
  EXPECT_GE(advanced, platform::kInternetLowSpeedTime);
  EXPECT_LE(advanced, 120000u);
  // At least 10 bytes arrived, one per 5-second step.
  EXPECT_GE(received, 10);
  EXPECT_EQ(gSystemState.value6, 200);
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(RecordedCalls().empty());
}

TEST_F(HttpTransferTest, WithoutAFileTheUrlsLastSegmentNeedNotBeAFileName) {
  Server server([](const Request&) { return Body("answer"); });
  // With noFile a last segment of ".", ".." or "a:b", refused for a file download, is accepted.
  for (const char* path : {"/dir/.", "/dir/..", "/a:b"}) {
    ClearRecordedCalls();
    gVariables.SetStringVariable(kStringVariable, nullptr, "before");
    Run(server.Url(path, "http", "localhost"), "", true, kStringVariable);
    EXPECT_EQ(gHttpTransfer.status, 1) << path;
    EXPECT_EQ(Text(kStringVariable), "answer") << path;
    EXPECT_TRUE(RecordedCalls().empty()) << path;
  }
  // fileName holds the last case's segment.
  EXPECT_EQ(gHttpTransfer.fileName, "a:b");
  // A URL without any "/" still names nothing.
  ClearRecordedCalls();
  // A URL without any "/" is refused even without a file.
  Run("nofilename", "", true, kStringVariable);
  EXPECT_EQ(RecordedCalls(), std::vector<std::string>{
      "ShowErrorWindow(1,URLにファイル名が指定されていません,URL : nofilename,)"});
  EXPECT_TRUE(Files().empty());
}

TEST_F(HttpTransferTest, RequestsWithinThirtySecondsOfPlayTimeWaitOnTheMainThread) {
  // With the clock frozen, stepping on each read and moved by sleeps, the main thread's wait is
  // measured through GetTimeMs on the test clock.
  platform::TestClockFreeze();
  platform::TestClockSetStepPerRead(1);
  platform::TestClockSetSleepAdvances(true);
  struct Case {
    const char* url;
    int32_t playTime;
    int wait;
  };
  // Nothing listens on port 1: each job fails at once.
  const Case cases[] = {
      {"http://127.0.0.1:1/a", 100, 0},      // history: 100
      {"http://127.0.0.1:1/a", 100, 200},    // 100 100
      {"http://127.0.0.1:1/a", 110, 400},    // 110 100 100
      {"http://localhost:1/a", 110, 0},      // not counted, never slowed
      {"http://127.0.0.1:1/a", 120, 400},    // the third previous is not looked at
      {"http://127.0.0.1:1/a", 120, 1400},   // ... the fourth is
      {"http://127.0.0.1:1/a", 129, 2400},   // all five
      {"http://127.0.0.1:1/a", 140, 1400},   // 140 129 120 120 110 100: 100 is too old
      {"http://127.0.0.1:1/a", 159, 400},    // 159 140 129 120 120 110: two within 30 s
      {"http://127.0.0.1:1/a", 200, 0},
  };
  // The expected waits follow the histories in the comments: 200 when the last request is within
  // 30 s, 400 when the one before it is too, 1400 when the fourth previous is, 2400 when the fifth
  // is; at 140 the fourth previous, 110, is exactly 30 s old and counts, giving 1400, and at 159
  // only 140 and 129 count, giving 400.
  for (const Case& c : cases) {
    gScreenState.valueA = c.playTime;
    const int before = GetTimeMs();
    waitTicket_ = 0;
    // The start returns only after the wait; the job itself then fails at once on port 1.
    ASSERT_TRUE(StartHttpTransfer(c.url, "", true, 0, &waitTicket_, false, "", false));
    const int waited = GetTimeMs() - before;
    Finish();
    EXPECT_GE(waited, c.wait) << c.url << " at " << c.playTime;
    EXPECT_LT(waited, c.wait + 150) << c.url << " at " << c.playTime;
  }
}

TEST_F(HttpTransferTest, MergeDownloadFolderMovesTheLeftoverDownloadsIntoTheDataFolder) {
  // With no download folder the merge does nothing.
  MergeDownloadFolder();  // nothing to merge
  fs::create_directories(Under("Data/_NetDownloadData/Map/Sub"));
  std::ofstream(Under("Data/_NetDownloadData/Map/Sub/m.dat")) << "map";
  std::ofstream(Under("Data/_NetDownloadData/top.txt")) << "new";
  fs::create_directories(Under("Data"));
  std::ofstream(Under("Data/top.txt")) << "old";
  std::ofstream(Under("Data/keep.txt")) << "keep";
  // Moves the download folder's tree into Data, replacing top.txt with the downloaded one and
  // leaving keep.txt, then removes _NetDownloadData.
  MergeDownloadFolder();
  EXPECT_FALSE(fs::exists(Under("Data/_NetDownloadData")));
  EXPECT_EQ(ReadFile(Under("Data/Map/Sub/m.dat")), "map");
  EXPECT_EQ(ReadFile(Under("Data/top.txt")), "new");
  EXPECT_EQ(ReadFile(Under("Data/keep.txt")), "keep");
  EXPECT_EQ(Files(), (std::vector<std::string>{"Data/Map/Sub/m.dat", "Data/keep.txt",
                                               "Data/top.txt"}));
}

// A game can ship links: none of them lets the merge take or delete the
// player's files, and a link that stays in the data folder still works.
TEST_F(HttpTransferTest, MergeDownloadFolderNeverMovesThroughALinkOutOfTheGameFolder) {
  // A folder outside the game folder holding one player file.
  ScratchFolder player{"http_player"};
  std::ofstream(player.Path() / "photo.jpg") << "photo";
  const fs::path download = Under("Data/_NetDownloadData");
  fs::create_directories(download);
  std::ofstream(download / "new.txt") << "new";
  // Two links in the download folder lead to the player's folder and file.
  fs::create_directory_symlink(player.Path(), download / "v");
  fs::create_symlink(player.Path() / "photo.jpg", download / "f.jpg");
  // new.txt is moved; both links stay in the download folder and the player's file keeps its text.
  MergeDownloadFolder();
  EXPECT_EQ(ReadFile(Under("Data/new.txt")), "new");
  EXPECT_FALSE(fs::exists(fs::symlink_status(Under("Data/v"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Under("Data/f.jpg"))));
  EXPECT_TRUE(fs::is_symlink(download / "v"));
  EXPECT_TRUE(fs::is_symlink(download / "f.jpg"));
  EXPECT_EQ(ReadFile(player.Path() / "photo.jpg"), "photo");

  // The download folder itself a link: nothing is taken from where it leads.
  fs::remove_all(download);
  // The download folder itself now leads to the player's folder.
  fs::create_directory_symlink(player.Path(), download);
  MergeDownloadFolder();
  EXPECT_FALSE(fs::exists(Under("Data/photo.jpg")));
  EXPECT_EQ(ReadFile(player.Path() / "photo.jpg"), "photo");

  // A link in the data folder that leads out: nothing is moved through it.
  fs::remove(download);
  fs::create_directories(download / "w");
  std::ofstream(download / "w/photo.jpg") << "replaced";
  // Data/w leads out, so download/w/photo.jpg stays where it is instead of replacing the player's
  // photo.
  fs::create_directory_symlink(player.Path(), Under("Data/w"));
  MergeDownloadFolder();
  EXPECT_EQ(ReadFile(player.Path() / "photo.jpg"), "photo");
  EXPECT_EQ(ReadFile(download / "w/photo.jpg"), "replaced");

  // One that stays in the data folder is moved through.
  fs::remove(Under("Data/w"));
  fs::create_directories(Under("Data/Pictures"));
  // A relative link to "Pictures" stays inside Data, so the merge moves through it, and the
  // emptied download folder goes.
  fs::create_directory_symlink("Pictures", Under("Data/w"));
  MergeDownloadFolder();
  EXPECT_EQ(ReadFile(Under("Data/Pictures/photo.jpg")), "replaced");
  EXPECT_FALSE(fs::exists(download));
  // The player's folder still holds its one file.
  EXPECT_EQ(std::distance(fs::directory_iterator(player.Path()), fs::directory_iterator()), 1);
}

// The game ships "Data" as a link to "gamedata", stored as "GameData": the
// merge empties and fills the folder the check found.
TEST_F(HttpTransferTest, MergeDownloadFolderMergesInTheDataFolderTheCheckFound) {
  // The download sits under "GameData" while the link names "gamedata", so resolving the link
  // needs a lookup that ignores letter case.
  fs::create_directories(Under("GameData/_NetDownloadData"));
  std::ofstream(Under("GameData/_NetDownloadData/new.txt")) << "new";
  fs::create_directory_symlink("gamedata", Under("Data"));
  // The merged file lands in the folder the link resolves to, and the link stays a link.
  MergeDownloadFolder();
  EXPECT_EQ(ReadFile(Under("GameData/new.txt")), "new");
  EXPECT_FALSE(fs::exists(Under("GameData/_NetDownloadData")));
  EXPECT_TRUE(fs::is_symlink(Under("Data")));
}

TEST_F(HttpTransferTest, ADownloadNeverWritesThroughALinkOutOfTheGameFolder) {
  ScratchFolder player{"http_player"};
  // A folder outside the game folder whose file must keep its text.
  std::ofstream(player.Path() / "keep.txt") << "keep";
  Server server([](const Request& request) { return Body("body of " + request.target); });
  // A link planted at the temporary name goes; only the link.
  fs::create_symlink(player.Path() / "keep.txt", Under("b.txt_tmp"));
  // The link planted at the temporary name is removed, not written through: the body lands in
  // Data/b.txt.
  Run(server.Url("/b.txt", "http", "localhost"), "Data/");
  EXPECT_EQ(gHttpTransfer.status, 1);
  EXPECT_EQ(ReadFile(Under("Data/b.txt")), "body of /b.txt");
  EXPECT_EQ(ReadFile(player.Path() / "keep.txt"), "keep");
  EXPECT_FALSE(fs::exists(fs::symlink_status(Under("b.txt_tmp"))));

  // A destination that a link leads out of the game folder (the folder, or
  // the file in it named by the URL) is refused at the start as one outside
  // the game folder, and nothing is made where the link leads.
  fs::create_directory_symlink(player.Path(), Under("Data/Out"));
  fs::create_symlink(player.Path() / "keep.txt", Under("Data/c.txt"));
  // Each destination resolves out of the game folder: the Out link, a folder below it that doesn't
  // exist yet, the c.txt link, and Data/ where the URL's name c.txt is that link; each is refused
  // at the start with the outside-folder report naming the local path.
  for (const std::string localPath : {"Data/Out/", "Data/Out/Sub/", "Data/c.txt", "Data/"}) {
    ClearRecordedCalls();
    Run(server.Url("/c.txt", "http", "localhost"), localPath);
    EXPECT_EQ(gHttpTransfer.status, -1) << localPath;
    EXPECT_EQ(RecordedCalls(),
              std::vector<std::string>{
                  "ShowErrorWindow(1,エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)," +
                  localPath + ",<processing point>)"});
  }
  EXPECT_EQ(ReadFile(player.Path() / "keep.txt"), "keep");
  // Nothing was made in the player's folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(player.Path()), fs::directory_iterator()), 1);

  // A link that stays in the game folder still works.
  fs::create_directories(Under("Data/Pages"));
  // Data/In is a relative link to Data/Pages, inside the game folder, so the download goes through
  // it.
  fs::create_directory_symlink("Pages", Under("Data/In"));
  Run(server.Url("/d.txt", "http", "localhost"), "Data/In/");
  EXPECT_EQ(gHttpTransfer.status, 1);
  EXPECT_EQ(ReadFile(Under("Data/Pages/d.txt")), "body of /d.txt");
}

TEST(HttpReceive, ContentLengthsAndTheBufferLimit) {
  struct Case {
    const char* text;
    int64_t length;
  };
  // Surrounding spaces are skipped and lengths past 32 bits are read; a sign, other characters,
  // empty text or a value past int64 give -1.
  const Case cases[] = {{"0", 0},          {"123", 123},        {" 42 ", 42},
                        {"5000000000", 5000000000}, {"-1", -1}, {"", -1},
                        {"12a", -1},       {"+5", -1},          {"9999999999999999999", -1}};
  for (const Case& c : cases) EXPECT_EQ(ReadContentLength(c.text), c.length) << c.text;

  HttpReceiveBuffer buffer;
  // With an announced length of 5 an append that would pass it is refused whole and adds nothing,
  // so "de" still fits after "def" fails.
  ASSERT_TRUE(buffer.Begin(5, true));
  EXPECT_TRUE(buffer.Append("abc", 3));
  EXPECT_FALSE(buffer.Append("def", 3)) << "more than announced";
  EXPECT_TRUE(buffer.Append("de", 2));
  EXPECT_FALSE(buffer.Append("f", 1));
  EXPECT_EQ(buffer.Size(), 5u);
  // Text is NUL-terminated after the 5 bytes.
  EXPECT_STREQ(buffer.Text(), "abcde");

  // An unknown length (-1) is held to kUnknownHttpLength: 95 blocks of 1 MiB are 99,614,720 bytes,
  // a 96th would pass 100,000,000, and the remaining 385,280 bytes fill it exactly.
  ASSERT_TRUE(buffer.Begin(-1, true));
  std::string block(1 << 20, 'x');
  for (int i = 0; i < 95; ++i) ASSERT_TRUE(buffer.Append(block.data(), block.size()));
  EXPECT_FALSE(buffer.Append(block.data(), block.size())) << "past 100,000,000 without a length";
  EXPECT_TRUE(buffer.Append(block.data(), kUnknownHttpLength - 95 * block.size()));
  EXPECT_EQ(buffer.Size(), static_cast<size_t>(kUnknownHttpLength));

  ASSERT_TRUE(buffer.Begin(4, true));
  // The 3 bytes include a NUL; the answer text ends there, giving "a".
  buffer.Append("a\0b", 3);
  EXPECT_EQ(HttpAnswerText(buffer, false, "jpn_jpn.932"), "a");

  // Kept bytes may not pass the memory limit, whatever was announced; bytes
  // that are only counted are held to the announced length, which may not
  // pass the received counter.
  EXPECT_FALSE(buffer.Begin(kMaxHttpBodyInMemory + 1, true));
  // Kept bytes are held to kMaxHttpBodyInMemory.
  ASSERT_TRUE(buffer.Begin(kMaxHttpBodyInMemory, true));
  // With keep false an announced length past kMaxHttpLength is refused, 5,000,000,000 among them.
  EXPECT_FALSE(buffer.Begin(5000000000, false));
  EXPECT_FALSE(buffer.Begin(kMaxHttpLength + 1, false));
  ASSERT_TRUE(buffer.Begin(kMaxHttpLength, false));
  // Counted only: 100 MiB, 104,857,600 bytes, are counted while Bytes holds just the terminating
  // byte, so Text is empty.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(buffer.Append(block.data(), block.size()));
  EXPECT_EQ(buffer.Size(), 100u << 20);
  EXPECT_EQ(buffer.Bytes().size(), 1u);
  EXPECT_EQ(buffer.Text()[0], '\0');
}

TEST(HttpReceive, TheReceivedCounterStopsAtItsLargestValue) {
  struct Case {
    int32_t received;
    size_t count;
    int32_t total;
    int32_t expected;
  };
  // 1000 + 4096 = 5096 stays within the total; INT32_MAX - 100 + 4096 passes INT32_MAX and stops
  // there; INT32_MAX stays; 5 GiB with an unknown length also stops at INT32_MAX.
  const Case cases[] = {
      {1000, 4096, 100000, 5096},
      {INT32_MAX - 100, 4096, INT32_MAX, INT32_MAX},
      {INT32_MAX, 4096, INT32_MAX, INT32_MAX},
      {0, size_t{5} << 30, kUnknownHttpLength, INT32_MAX},
  };
  for (const Case& c : cases) {
    HttpWorkerRun run;
    run.startTime = 1000;
    run.received = c.received;
    run.total = c.total;
    // The time 11000 against a start of 1000 gives elapsed 10 in every case, and speed is received
    // divided by it, 5096 / 10 = 509 in the first.
    CountReceivedBytes(run, c.count, 11000);
    EXPECT_EQ(run.received, c.expected) << c.received << " + " << c.count;
    EXPECT_EQ(run.elapsed, 10);
    EXPECT_EQ(run.speed, c.expected / 10);
    // Remaining stays at 0 or above in each case, including a clamped count and an unknown total.
    EXPECT_GE(run.remaining, 0);
  }
}

}  // namespace
