// The real log, writing "Log.txt" in a temporary folder on the test clock. The
// log keeps the folder of its first line, so the whole program works in one
// folder made before any test runs.
#include "Log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Direct3D11/D3D11Device.h"
#include "Memory.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"
#include "Windows/System.h"
#include "platform/TestClock.h"
#include "platform/com/ComClasses.h"
#include "tests/doubles/RecordingBackend.h"
#include "tests/library/Sound/SoundConvertTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

const std::string kByteOrderMark = "\xEF\xBB\xBF";

class LogFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "logtest-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(folder_);
  }

 private:
  std::filesystem::path folder_;
};

const auto* const kLogFolder = ::testing::AddGlobalTestEnvironment(new LogFolder);

std::string LogFileBytes() {
  std::ifstream file("Log.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every test starts from a newly opened log with the clock frozen at its start.
class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::TestClockFreeze();
    SetLogFileOutput(1);
    EndLogFile();
    InitLogFile();
  }
  void TearDown() override {
    SetLogFileOutput(1);
    platform::TestClockRelease();
  }
};

TEST_F(LogFile, LinesCarryTheTimeAndTheNesting) {
  ASSERT_EQ(LogFileBytes(), kByteOrderMark);
  platform::TestClockAdvance(1234);
  LogIndentIn();
  LogIndentIn();
  EXPECT_EQ(LogFormatUtf16(u"ZOrozedの初期化処理開始"), 0);
  LogIndentOut();
  LogIndentOut();
  LogIndentOut();
  LogIndentIn();
  platform::TestClockAdvance(66);
  EXPECT_EQ(LogAddUtf16(u"成功\n"), 0);
  EXPECT_EQ(LogFileBytes(), kByteOrderMark + "1234:\t\tZOrozedの初期化処理開始\r\n1300:\t成功\r\n");
}

TEST_F(LogFile, OnlyLineFeedsWithoutACarriageReturnBecomeCrLf) {
  struct Case {
    const char16_t* text;
    const char* line;
  } cases[] = {
      {u"a\nb\n", "0:a\r\nb\r\n"},
      {u"\n", "0:\r\n"},
      {u"a\rb\n", "0:a\rb\r\n"},
      // From the first CR LF on, the text is copied as it is.
      {u"a\nb\r\nc\nd\n", "0:a\r\nb\r\nc\nd\n"},
      {u"a\r\nb\n", "0:a\r\nb\n"},
  };
  for (const Case& c : cases) {
    EndLogFile();
    LogAddUtf16(c.text);
    EXPECT_EQ(LogFileBytes(), kByteOrderMark + c.line) << c.line;
  }
}

TEST_F(LogFile, ATextWithoutALineFeedIsContinuedWithoutATimeStamp) {
  LogIndentIn();
  LogAddUtf16(u"first a\nb ");
  platform::TestClockAdvance(5);
  LogAddUtf16(u"second\n");
  LogAddUtf16(u"third\n");
  LogIndentOut();
  EXPECT_EQ(LogFileBytes(), kByteOrderMark + "0:\tfirst a\r\nb second\r\n5:\tthird\r\n");
}

TEST_F(LogFile, EveryWriterConvertsItsTextToUtf8) {
  EXPECT_EQ(LogAddShiftJis("\x83\x65\x83\x58\x83\x67\n"), 0);
  EXPECT_EQ(LogAddWide(u"ワイド\n"), 0);
  EXPECT_EQ(LogAddText("narrow\n"), 0);
  EXPECT_EQ(LogAddAndFail("failed\n"), -1);
  EXPECT_EQ(LogFormatShiftJis("%s=%d", "\x83\x65", 5), 0);
  EXPECT_EQ(LogFormatWide(u"%s:%03d", u"ワイド", 7), 0);
  EXPECT_EQ(LogFormatUtf16(u"%sハンドル %d", u"Graph", 3), 0);
  EXPECT_EQ(LogFileBytes(), kByteOrderMark +
                                "0:テスト\r\n0:ワイド\r\n0:narrow\r\n0:failed\r\n0:テ=5\r\n"
                                "0:ワイド:007\r\n0:Graphハンドル 3\r\n");
}

TEST_F(LogFile, LongTextsAreWrittenWhole) {
  const int allocationsBefore = GetTrackedAllocCount();
  const std::u16string text = std::u16string(3000, u'x') + u"\ny\n";
  LogAddUtf16(text.c_str());
  EXPECT_EQ(LogFileBytes(), kByteOrderMark + "0:" + std::string(3000, 'x') + "\r\ny\r\n");
  // A formatted text is cut at its 1024-unit buffer, then gets its line feed.
  EndLogFile();
  LogFormatUtf16(u"%s", text.c_str());
  EXPECT_EQ(LogFileBytes(), kByteOrderMark + "0:" + std::string(1023, 'x') + "\r\n");
  EXPECT_EQ(GetTrackedAllocCount(), allocationsBefore);
}

TEST_F(LogFile, ErrorWritersRecordTheLastErrorAlsoWhileOutputIsOff) {
  EXPECT_EQ(LogAddErrorUtf16(12, u"読み込み失敗\n"), -1);
  EXPECT_EQ(LibraryFrame.lastErrorCode, 12);
  EXPECT_EQ(std::u16string(LibraryFrame.lastErrorText), u"読み込み失敗\n");

  SetLogFileOutput(0);
  EXPECT_EQ(LogAddErrorUtf16(34, u"bad"), -1);
  EXPECT_EQ(LibraryFrame.lastErrorCode, 34);
  EXPECT_EQ(std::u16string(LibraryFrame.lastErrorText), u"bad");
  EXPECT_EQ(LogFormatErrorUtf16(56, u"size %d", 9), -1);
  EXPECT_EQ(LibraryFrame.lastErrorCode, 56);
  EXPECT_EQ(std::u16string(LibraryFrame.lastErrorText), u"size 9\n");
  EXPECT_EQ(LogAddUtf16(u"dropped\n"), 0);
  // Opening does nothing while writing is off.
  EndLogFile();
  InitLogFile();
  EXPECT_EQ(LogFileBytes(), kByteOrderMark + "0:読み込み失敗\r\n");
}

TEST_F(LogFile, ALineAfterTheEndRewritesTheFileAndRestartsTheClock) {
  platform::TestClockAdvance(700);
  LogAddUtf16(u"before\n");
  EndLogFile();
  platform::TestClockAdvance(300);
  LogIndentIn();
  LogAddUtf16(u"after\n");
  EXPECT_EQ(LogFileBytes(), kByteOrderMark + "0:after\r\n");
}

TEST_F(LogFile, WithoutTheMultimediaTimerNothingIsWritten) {
  const ApiTable saved = gApiTable;
  gApiTable.timeGetTime = nullptr;
  EXPECT_EQ(LogAddUtf16(u"lost\n"), 0);
  gApiTable = saved;
  EXPECT_EQ(LogFileBytes(), kByteOrderMark);
}

// A game can ship a link at the log's name. The log removes it and makes its
// own file; where the link stays (a folder that does not let it go, as the
// refusing delete stands in for) the file is left alone and nothing is logged.
TEST_F(LogFile, ALinkAtTheNameIsNeverWrittenThrough) {
  const ScratchFolder scratch("log_outside");
  const std::filesystem::path outside = scratch.Path();
  scratch.Write("kept.txt", {'o', 'l', 'd'});
  const ApiTable saved = gApiTable;
  for (const bool deletes : {true, false}) {
    for (const char* target : {"kept.txt", "absent.txt"}) {
      SCOPED_TRACE(std::string(target) + (deletes ? "" : ", the delete refused"));
      EndLogFile();
      std::filesystem::remove("Log.txt");
      std::filesystem::create_symlink(outside / target, "Log.txt");
      if (!deletes) gApiTable.DeleteFileW = [](platform::LPCWSTR) { return platform::BOOL{0}; };
      InitLogFile();
      LogAddUtf16(u"line\n");
      gApiTable = saved;
      EXPECT_EQ(std::filesystem::is_symlink(std::filesystem::symlink_status("Log.txt")), !deletes);
      if (deletes) {
        EXPECT_EQ(LogFileBytes(), kByteOrderMark + "0:line\r\n");
      }
    }
  }
  std::ifstream kept(outside / "kept.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(outside / "absent.txt")));
  std::filesystem::remove("Log.txt");
}

// A decoder that gives up logs its failure as a line of its own: the failed
// tries of one sound and whatever is logged next each keep their own time.
TEST_F(LogFile, EachDecoderFailureIsALineOfItsOwn) {
  const std::vector<uint8_t> bytes(64, 0xFF);  // never read: no graph is had
  const int comStarts = platform::ComStartCount();
  for (int i = 0; i < 2; ++i) {
    SoundConvert convert{};
    EXPECT_EQ(convert_test::DecodeWithDirectShowOnly(bytes, &convert), -1);
    platform::TestClockAdvance(7);
  }
  LogFormatUtf16(u"次の行");
  const std::string failure = "MP3変換用 NullRender の作成に失敗しました\r\n";
  EXPECT_EQ(LogFileBytes(), kByteOrderMark + "0:" + failure + "7:" + failure + "14:次の行\r\n");
  while (platform::ComStartCount() > comStarts) platform::CoUninitialize();
}

// Reports log while they hold the memory lock; lines take tracked memory.
// Neither order may wait on the other.
TEST_F(LogFile, LinesAndHeapReportsFromTwoThreadsDoNotDeadlock) {
  platform::TestClockRelease();
  const std::u16string longText = std::u16string(2000, u'y') + u"\n";
  auto run = std::async(std::launch::async, [&] {
    std::thread reporter([] {
      for (int i = 0; i < 100; ++i) DumpTrackedAllocs();
    });
    for (int i = 0; i < 300; ++i) {
      LogAddUtf16(longText.c_str());
      LogFormatUtf16(u"%s", longText.c_str());
    }
    reporter.join();
  });
  if (run.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "the log and the memory lock deadlocked";
    std::_Exit(1);
  }
  run.get();
  EXPECT_NE(LogFileBytes().find("Alloc memory dump"), std::string::npos);
}

TEST(ScreenLog, NeedsTheWindowAndTheActiveBackendsDevice) {
  struct Case {
    bool window;
    bool directDraw;
    int d3d11;
    int result;
  } cases[] = {
      {false, false, 0, -1}, {true, false, 0, -1}, {false, true, 1, -1},
      {true, true, 0, 0},    {true, false, 1, 0},
  };
  int windowRecord = 0;
  int directDrawRecord = 0;
  // Only whether the device exists is asked; nothing calls it.
  int deviceRecord = 0;
  InstallRecordingBackend(1);
  for (const Case& c : cases) {
    WindowSettings.mainWindow =
        c.window ? reinterpret_cast<platform::HWND>(&windowRecord) : nullptr;
    RecordingBackendControl().directDraw = c.directDraw ? &directDrawRecord : nullptr;
    D3D11Interfaces.device =
        c.d3d11 != 0 ? reinterpret_cast<platform::ID3D11Device*>(&deviceRecord) : nullptr;
    EXPECT_EQ(InitScreenLog(), c.result) << c.window << c.directDraw << c.d3d11;
    EXPECT_EQ(IsScreenLogOn(), 0);
    EXPECT_EQ(EndScreenLog(), 0);
  }
  WindowSettings.mainWindow = nullptr;
  RemoveRecordingBackend();
  D3D11Interfaces.device = nullptr;
}

}  // namespace
