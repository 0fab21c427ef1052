// The error log file and the chain of calling events in a report's location.
#include "game/shell/ErrorReports.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Window/WindowSettings.h"
#include "game/data/BasicInfo.h"
#include "game/data/SaveDataStore.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/RunLoop.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/ErrorWindow.h"
#include "game/shell/FrameLoop.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InputPoll.h"
#include "game/shell/InputState.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"
#include "tests/doubles/RecordingGraphics.h"
#include "tests/support/ErrorLogFolder.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/KeptShellGlobals.h"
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

  // The file is read in binary so the CRs of each line end reach the comparison unchanged.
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
  // Every entry ends with CR CR LF. A line feed inside an entry becomes CR LF, and an empty entry
  // leaves only its ending.
  EXPECT_TRUE(AppendErrorLog("A"));
  EXPECT_TRUE(AppendErrorLog("B\nC"));
  EXPECT_TRUE(AppendErrorLog(""));
  EXPECT_TRUE(AppendErrorLog("--------------------"));
  const std::string expected = std::string("A\r\r\nB\r\nC\r\r\n\r\r\n") +
                               std::string(20, '-') + "\r\r\n";
  EXPECT_EQ(LogBytes(), expected);
}

TEST_F(ErrorLogTest, ALogThatCannotBeOpenedIsRecreatedOnceAndReportedAsSuch) {
  // Root is not bound by the read-only mode, so the file would open and the test would show
  // nothing.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  { std::ofstream("Game_ErrorLog.txt") << "old"; }
  chmod("Game_ErrorLog.txt", 0444);
  // The read-only log cannot be opened, so the call reports failure. Yet the file is made anew
  // holding only the new entry, and the old text is gone.
  EXPECT_FALSE(AppendErrorLog("new"));
  EXPECT_EQ(LogBytes(), "new\r\r\n");
  // Once the log has been recreated, it opens and the next append succeeds.
  EXPECT_TRUE(AppendErrorLog("next"));
}

// On a full disk an entry that does not fit, whole or in part, is left out:
// the entries before it stay, whole, and the next one that fits follows them.
TEST_F(ErrorLogTest, AFullDiskKeepsTheEarlierEntriesWhole) {
  EXPECT_TRUE(AppendErrorLog("first"));
  EXPECT_TRUE(AppendErrorLog("second"));
  const std::string before = LogBytes();
  ASSERT_EQ(before, "first\r\r\nsecond\r\r\n");
  for (const rlim_t room : {rlim_t{0}, rlim_t{4096}}) {
    SCOPED_TRACE(room);
    // The limit allows the current 17 bytes plus 0 or 4096 more. The 8001-byte entry with its
    // 3-byte ending fits in neither, and the limit object lives only for this pass of the loop.
    FileSizeLimit full(before.size() + room);
    // The log was opened: the first attempt did not fail.
    EXPECT_TRUE(AppendErrorLog(std::string(8001, 'x')));
  }
  EXPECT_EQ(LogBytes(), before);
  EXPECT_TRUE(AppendErrorLog("third"));
  // After the loop, the next entry lands right after the untouched earlier ones.
  EXPECT_EQ(LogBytes(), before + "third\r\r\n");
}

// With no descriptor left the log cannot be opened, yet it is the game's
// own: that entry is lost and reported as a failed first attempt, but the log
// keeps every entry it held. Run in a child whose descriptor table is full.
TEST_F(ErrorLogTest, ALogIsKeptWholeWhenNoDescriptorIsLeft) {
  ASSERT_TRUE(AppendErrorLog("first"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit few{};
    getrlimit(RLIMIT_NOFILE, &few);
    // The limit drops to the lower of the current one and 64, so the dup loop below runs out after
    // at most 64 descriptors.
    few.rlim_cur = std::min<rlim_t>(few.rlim_cur, 64);
    setrlimit(RLIMIT_NOFILE, &few);
    while (dup(STDERR_FILENO) >= 0) {
    }
    // Any failure other than a full table exits with 2, so the test cannot pass on some other
    // error.
    if (errno != EMFILE) _exit(2);
    // _exit ends the child without running exit handlers or flushing inherited streams. Exit code
    // 0 means the append reported failure, and 1 means it claimed success.
    _exit(AppendErrorLog("lost") ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The parent's log still holds only the earlier entry, and appends work again outside the child.
  EXPECT_EQ(LogBytes(), "first\r\r\n");
  EXPECT_TRUE(AppendErrorLog("next"));
  EXPECT_EQ(LogBytes(), "first\r\r\nnext\r\r\n");
}

std::string FileText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A game can ship a link at the log's name, or something else that is not a
// file: it is never written through (nor waited on) but replaced, wherever it
// leads, and reported as a first attempt that failed.
TEST_F(ErrorLogTest, AnythingButAFileAtTheNameIsReplacedNotWrittenThrough) {
  ScratchFolder outside{"error_log_outside"};
  const fs::path kept = outside.Write("kept.txt", {'o', 'l', 'd'});
  const fs::path absent = outside.Path() / "absent.txt";
  fs::create_directory("logs");
  { std::ofstream("logs/errors.txt") << "inside"; }
  // There are four cases: a link to an existing outside file, a dangling link, a relative link to
  // a file inside the folder, and an empty path that selects a FIFO instead of a link.
  for (const fs::path& target : {kept, absent, fs::path("logs/errors.txt"), fs::path()}) {
    SCOPED_TRACE(target);
    // Each case starts with nothing at the name, so the previous case's log is removed.
    fs::remove("Game_ErrorLog.txt");
    if (target.empty()) {
      // Opening a FIFO for writing would block until a reader opened it. The append is expected to
      // replace the FIFO instead.
      ASSERT_EQ(mkfifo("Game_ErrorLog.txt", 0666), 0);
    } else {
      fs::create_symlink(target, "Game_ErrorLog.txt");
    }
    // The replacement is reported as a failed first attempt. The name then holds a plain file with
    // the entry, and the next append succeeds.
    EXPECT_FALSE(AppendErrorLog("x"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("Game_ErrorLog.txt")));
    EXPECT_EQ(LogBytes(), "x\r\r\n");
    EXPECT_TRUE(AppendErrorLog("y"));
    EXPECT_EQ(LogBytes(), "x\r\r\ny\r\r\n");
  }
  // After all four cases, every target is as it was, and the dangling link's target was never
  // created.
  EXPECT_EQ(FileText(kept), "old");
  EXPECT_FALSE(fs::exists(fs::symlink_status(absent)));
  EXPECT_EQ(FileText("logs/errors.txt"), "inside");
}

// Builds an interpreter with only the event id, common id and line set. In the tests below, -1
// marks an id as absent.
EventInterpreter Interpreter(int eventId, int commonId, int line) {
  EventInterpreter interpreter;
  interpreter.eventId = eventId;
  interpreter.commonId = commonId;
  interpreter.line = line;
  return interpreter;
}

TEST(CallChainText, ItemsNameEventCommonAndLineAndJoinOutwardOrInward) {
  // A null interpreter gives an empty text.
  EXPECT_EQ(MakeCallChainText(nullptr, true), "");

  EventInterpreter both = Interpreter(12, 5, 3);
  EXPECT_EQ(MakeCallChainText(&both, true), "Ev12 Common5 line3");
  EventInterpreter common = Interpreter(-1, 5, 3);
  EXPECT_EQ(MakeCallChainText(&common, false), "Common5 line3");
  EventInterpreter event = Interpreter(12, -1, 3);
  // Without a common id the common part is empty, but its separating space stays, which gives two
  // spaces.
  EXPECT_EQ(MakeCallChainText(&event, true), "Ev12  line3");

  // Map event 12 at stored line 11 called common event 7, which called 8.
  EventInterpreter caller = Interpreter(12, -1, 11);
  // The parent pointers are set by hand. The references stay valid because nothing more is pushed
  // into either children vector.
  caller.children.push_back(Interpreter(-1, 7, 4));
  EventInterpreter& middle = caller.children.front();
  middle.parent = &caller;
  middle.children.push_back(Interpreter(-1, 8, 2));
  EventInterpreter& inner = middle.children.front();
  inner.parent = &middle;

  // The innermost item shows its own line, 2, while each caller shows its stored line less one, so
  // 4 becomes 3 and 11 becomes 10. Outward items end with " <- " and CRLF.
  EXPECT_EQ(MakeCallChainText(&inner, true),
            "Common8 line2 <- \r\nCommon7 line3 <- \r\nEv12  line10");
  // Inward, the outermost caller comes first and items end with " -> " and CRLF.
  EXPECT_EQ(MakeCallChainText(&inner, false),
            "Ev12  line10 -> \r\nCommon7 line3 -> \r\nCommon8 line2");
  // Joined inward, the text is the same whether the middle item or the outermost one is passed.
  EXPECT_EQ(MakeCallChainText(&middle, false), MakeCallChainText(&caller, false));
}


// Measures every byte of the default font 10 pixels wide.
class MeasuringGraphics : public RecordingGraphics {
 public:
  // The base call still records the measurement, while the width returned is 10 pixels per byte.
  int GetTextWidthToHandle(const std::string& text, int length, int font, int vertical) override {
    RecordingGraphics::GetTextWidthToHandle(text, length, font, vertical);
    return static_cast<int>(text.size()) * 10;
  }
};

// The real window over the recording port, its wait run with a scripted
// pump: the pump reports the end at pump number endAt (0: never).
class ErrorWindowTest : public ::testing::Test {
 public:
  KeptShellGlobals kept_;
  // Sets the key's state on the recording port, where 1 means held down.
  void Hold(int key, bool down) { graphics.keyStates[key] = down ? 1 : 0; }

 protected:
  void SetUp() override {
    Reset();
  }
  void TearDown() override {
    WindowSettings.closing = 0;
    gSystemState = SystemState();
    gScreenState = ScreenState();
    gInputState = InputState();
    ForgetInputPollHistory();
    RunningInterpreter = ProcessingPoint();
    LastErrorText.clear();
    DebugLogText.clear();
  }
  void Reset() {
    gErrorWindowDisplay = {&DrawErrorWindow, &WaitForErrorDismissal};
    gSystemState = SystemState();
    gSystemState.SceneMode = 1;
    gScreenState = ScreenState();
    gInputState = InputState();
    // Forgetting the poll history makes a key that is already held count as a fresh press at the
    // first poll.
    ForgetInputPollHistory();
    ReloadPending = false;
    WindowSettings.closing = 0;
    gMaskScreen = MaskScreen();
    RunningInterpreter = ProcessingPoint();
    LastErrorText.clear();
    DebugLogText.clear();
    // Paths in reports are shortened against this folder.
    GameFolder = "/srv/game/";
    MessageLanguage = 0;
    pumps = waits = endAt = 0;
    // Pump and Wait are static, so they reach the counters only through the static members.
    gFrameLoopCalls = {&Pump, &Wait};
    graphics.keyStates.fill(0);
    graphics.ClearLines();
  }

  // Pumps are counted from 1, so an endAt of 0 never matches and the program never ends.
  static int Pump() { return ++pumps == endAt ? -1 : 0; }
  static int Wait(int milliseconds) {
    // Every wait the window makes is expected to last 16 milliseconds.
    EXPECT_EQ(milliseconds, 16);
    ++waits;
    return 0;
  }
  bool Drew(const std::string& line) const {
    return std::find(graphics.lines.begin(), graphics.lines.end(), line) != graphics.lines.end();
  }
  std::string Text(int x, int y, const std::string& text) const {
    return "DrawTextToHandle(" + std::to_string(x) + "," + std::to_string(y) + "," + text + "," +
           std::to_string(255 * 65536 + 255 * 256 + 255) + ",-2,0,0)";
  }

  static constexpr int kEnter = 0x1C, kF11 = 0x57;
  static inline int pumps = 0, waits = 0, endAt = 0;
  // Lets a captureless lambda, which can convert to a plain function pointer, reach the fixture.
  static inline ErrorWindowTest* current = nullptr;
  ErrorLogFolder log;
  MeasuringGraphics graphics;
};

TEST_F(ErrorWindowTest, ReportsAreDroppedWhileTheStateIsReplacedOrOutsidePlay) {
  // Each case blocks the report: scene mode 0 or -1, a pending reload, or a set stop-frame flag.
  const std::vector<std::function<void()>> cases = {
      [] { gSystemState.SceneMode = 0; },
      [] { gSystemState.SceneMode = -1; },
      [] { ReloadPending = true; },
      [] { gSystemState.StopFrameFlag = 1; },
  };
  for (size_t index = 0; index < cases.size(); ++index) {
    Reset();
    cases[index]();
    ShowErrorWindow(true, "heading", "detail", "location");
    ReloadPending = false;
    EXPECT_TRUE(log.Entries().empty()) << index;
    EXPECT_EQ(LastErrorText, "") << index;
    EXPECT_EQ(DebugLogText, "") << index;
    EXPECT_TRUE(graphics.lines.empty()) << index;
  }
}

// A load holds the frame, and with it the reports, while it rebuilds the
// game; the one report that must get through shows and leaves the hold as it was.
TEST_F(ErrorWindowTest, AReportThroughTheStopShowsAndLeavesTheStopAsItWas) {
  for (const uint8_t stop : {uint8_t{1}, uint8_t{0}}) {
    Reset();
    Hold(kEnter, true);
    gSystemState.StopFrameFlag = stop;
    ShowErrorWindowWhileStopped(true, "heading", "detail", "location");
    // Each report is shown through the stop, and the flag is back at 1 or 0 afterwards.
    EXPECT_EQ(LastErrorText, "heading\ndetail\nlocation") << int{stop};
    EXPECT_EQ(gSystemState.StopFrameFlag, stop);
  }
  // Two reports give four log entries each: the three texts and the separator line.
  EXPECT_EQ(log.Entries().size(), 8u);
}

TEST_F(ErrorWindowTest, AReportIsLoggedShortenedDrawnKeptAndDismissedByAFreshPress) {
  Hold(kEnter, true);
  RunningInterpreter.eventId = 3;
  RunningInterpreter.commonId = 7;
  RunningInterpreter.line = 9;
  // The heading loses everything through the folder; the others only a
  // folder they begin with.
  ShowErrorWindow(true, "Missing /srv/game/Data/x.png", "see /srv/game/a.txt", "/srv/game/p");
  EXPECT_EQ(log.Entries(), (std::vector<std::string>{"Data/x.png", "see /srv/game/a.txt", "p",
                                                     "--------------------"}));
  EXPECT_EQ(LastErrorText, "Data/x.png\nsee /srv/game/a.txt\np");
  EXPECT_EQ(DebugLogText, std::string("Data/x.png\r\nsee /srv/game/a.txt\r\n") +
                              Utf8ToCodePage("p -->[MapEv 3/ｺﾓﾝ7/9行]", CurrentLocale()) + "\r\n");
  // Enter is held, but the poll history was cleared, so it counts as a fresh press: two pumps and
  // no wait.
  EXPECT_EQ(pumps, 2);
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(gSystemState.SceneMode, 1);

  // The first twelve calls set the font and draw a 96-pixel-tall, 640-pixel-wide box from y 192 at
  // blend 240. They then draw the heading at 10,200.
  const std::vector<std::string> drawn(graphics.lines.begin(), graphics.lines.begin() + 12);
  EXPECT_EQ(drawn, (std::vector<std::string>{
                       std::string("SetDefaultFontName(") + LookupMessage(u"Meiryo") + ",-1)",
                       "SetDefaultFontSize(11)",
                       "SetDefaultFontType(2)",
                       "SetDefaultFontThickness(5)",
                       "SetBlendMode(1,240)",
                       "MakeColorCode(0,50,0) -> 12800",
                       "DrawRectangle(0,192,640,288,12800,1)",
                       "SetBlendMode(0,255)",
                       "SetDrawColorScale(255,255,255)",
                       "MakeColorCode(255,255,255) -> 16777215",
                       "GetTextWidthToHandle(Data/x.png,-1,-2,0) -> -1",
                       Text(10, 200, "Data/x.png"),
                   }))
      << graphics.Text();
  EXPECT_TRUE(Drew(Text(10, 234, "see /srv/game/a.txt"))) << graphics.Text();
  EXPECT_TRUE(Drew(Text(10, 260, "p"))) << graphics.Text();
  EXPECT_TRUE(Drew("FlipScreen()")) << graphics.Text();
  // The font size is put back last, after the flip.
  EXPECT_EQ(graphics.lines.back(), "SetDefaultFontSize(22)");
}

TEST_F(ErrorWindowTest, TheBoxSpansTheWindowWidthRoundedToTheScale) {
  const RuntimeSettingsBlock saved = RuntimeSettings;
  RuntimeSettings.ScreenScale = 2;
  // A width of 641 at scale 2 still yields the 640-wide box.
  RuntimeSettings.WindowWidth = 641;
  Hold(kEnter, true);
  ShowErrorWindow(true, "h", "d", "");
  RuntimeSettings = saved;
  EXPECT_TRUE(Drew("DrawRectangle(0,192,640,288,12800,1)")) << graphics.Text();
}

TEST_F(ErrorWindowTest, AnOverWideTextIsSplitAtTheStartOfACharacter) {
  // 74 bytes: the middle byte is inside "う", which goes to the second line.
  const std::string wide = std::string(30, 'a') + "あいう" + std::string(35, 'b');
  Hold(kEnter, true);
  ShowErrorWindow(true, wide, std::string(64, 'd'), std::string(70, 'l'));
  EXPECT_TRUE(Drew(Text(10, 200, std::string(30, 'a') + "あい"))) << graphics.Text();
  EXPECT_TRUE(Drew(Text(10, 210, "う" + std::string(35, 'b')))) << graphics.Text();
  // 640 pixels is not less than the window's 640: two lines.
  EXPECT_TRUE(Drew(Text(10, 234, std::string(32, 'd')))) << graphics.Text();
  EXPECT_TRUE(Drew(Text(10, 244, std::string(32, 'd')))) << graphics.Text();
  // The location is never split.
  EXPECT_TRUE(Drew(Text(10, 260, std::string(70, 'l')))) << graphics.Text();
}

TEST_F(ErrorWindowTest, AHeldConfirmDismissesAfterElevenPollsAFreshPressAtOnce) {
  Hold(kEnter, true);
  // This poll records Enter as already held, so the report needs ten waits and twenty-two pumps
  // before it is dismissed.
  PollInput(gInputState);  // held from before the report
  ShowErrorWindow(true, "h", "d", "");
  EXPECT_EQ(waits, 10);
  EXPECT_EQ(pumps, 22);

  Hold(kEnter, false);
  // After a poll with Enter up, the replaced wait presses Enter on its second call, so the third
  // poll sees a fresh press.
  PollInput(gInputState);
  waits = 0;
  // Released now, pressed at the third poll.
  gFrameLoopCalls.wait = [](int) {
    if (++waits == 2) current->Hold(kEnter, true);
    return 0;
  };
  current = this;
  ShowErrorWindow(true, "h", "d", "");
  EXPECT_EQ(waits, 2);
  // Eight entries in all: four for each of the two reports.
  EXPECT_EQ(log.Entries().size(), 8u);
}

TEST_F(ErrorWindowTest, F11SwitchesTheScreenModeAndDismisses) {
  gBasicInfo.settingBytes.assign(40, 1);
  TestPlayFlag = 0;
  Hold(kF11, true);
  // Holding F11 switches the window mode flag to 1 and dismisses at once without a wait, leaving
  // the scene in play.
  ShowErrorWindow(true, "h", "d", "");
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(gSystemState.SceneMode, 1);
  EXPECT_EQ(RuntimeSettings.WindowModeFlag, 1);
  EXPECT_EQ(graphics.lines.back(), "SetDefaultFontSize(22)");
  // BasicInfo is reset here because Reset does not touch it.
  gBasicInfo = BasicInfo();
}

TEST_F(ErrorWindowTest, TheEndOfTheProgramOrAClosingWindowTurnsAReportIntoAQuit) {
  endAt = 4;  // the second pump after the first wait reports the end
  ShowErrorWindow(true, "h", "d", "l");
  // The end turns the report into a quit: scene -1, the frame command counter at its limit, and
  // one wait. The full log and the error text are still kept, but the font is not restored.
  EXPECT_EQ(gSystemState.SceneMode, -1);
  EXPECT_EQ(gSystemState.FrameCommandCounter, kFrameCommandLimit);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(log.Entries().size(), 4u);
  EXPECT_EQ(LastErrorText, "h\nd\nl");
  EXPECT_FALSE(Drew("SetDefaultFontSize(22)")) << graphics.Text();

  Reset();
  WindowSettings.closing = 1;
  // With the window closing, the report is still logged, but nothing is drawn, no pump runs and no
  // text is kept.
  ShowErrorWindow(true, "h", "d", "l");
  EXPECT_EQ(gSystemState.SceneMode, -1);
  EXPECT_EQ(gSystemState.FrameCommandCounter, kFrameCommandLimit);
  EXPECT_EQ(log.Entries().size(), 8u);
  EXPECT_TRUE(graphics.lines.empty()) << graphics.Text();
  EXPECT_EQ(LastErrorText, "");
  EXPECT_EQ(pumps, 0);
}

TEST_F(ErrorWindowTest, QueuedSavesAreWrittenFirstWhenAsked) {
  ScratchFolder saves("error-window-saves");
  const std::string path = (saves.Path() / "Queued.sav").string();
  for (bool flush : {false, true}) {
    Reset();
    gSaveStore = SaveDataStore();
    // One save is queued for write-back inside a scratch folder.
    gSaveStore.writeBack[path] = 1;
    Hold(kEnter, true);
    ShowErrorWindow(flush, "h", "d", "");
    // Only a report asked to flush writes the queue out and empties it.
    EXPECT_EQ(gSaveStore.writeBack.empty(), flush);
  }
  gSaveStore = SaveDataStore();
}

TEST(ProcessingPointText, NamesTheRunningInterpreterOrTheRecordedPoint) {
  const KeptShellGlobals kept;
  for (int language : {0, 1}) {
    MessageLanguage = language;
    // With no interpreter set, the recorded common id and line are named.
    RunningInterpreter = ProcessingPoint();
    RunningInterpreter.commonId = 3;
    RunningInterpreter.line = 7;
    const std::string opener = LookupMessage(u"処理地点:【");
    EXPECT_EQ(MakeProcessingPointText(),
              opener + FormatText(LookupMessage(u"コモンEv %d "), 3) +
                  FormatText(LookupMessage(u"行 %d 】"), 7));

    // A common event called by map event 12, whose stored line has moved past the call.
    EventInterpreter caller = Interpreter(12, -1, 11);
    caller.children.push_back(Interpreter(-1, 5, 2));
    EventInterpreter& callee = caller.children.front();
    callee.parent = &caller;
    RunningInterpreter.interpreter = &callee;
    EXPECT_EQ(MakeProcessingPointText(),
              opener + FormatText(LookupMessage(u"コモンEv %d "), 5) +
                  FormatText(LookupMessage(u"行 %d 】"), 2) + "       <=[ Ev12  line10 ]");
    RunningInterpreter.interpreter = &caller;
    // The outermost map event has no caller, so its stored line, 11, is named unchanged.
    EXPECT_EQ(MakeProcessingPointText(),
              opener + FormatText(LookupMessage(u"マップEv %d "), 12) +
                  FormatText(LookupMessage(u"行 %d 】"), 11));
  }
  MessageLanguage = 0;
  RunningInterpreter = ProcessingPoint();
  RunningInterpreter.commonId = 3;
  RunningInterpreter.line = 7;
  // In language 0 each lookup returns its key unchanged, so the text equals the keys with the
  // numbers filled in.
  EXPECT_EQ(MakeProcessingPointText(), "処理地点:【コモンEv 3 行 7 】");
  RunningInterpreter = ProcessingPoint();
}

}  // namespace
