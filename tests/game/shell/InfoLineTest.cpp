/*
 * Checks UpdateInfoLine, which writes the main window title and draws text overlays, against a
 * RecordingGraphics double that logs each call as a text line. SetUp freezes the test clock and
 * resets the info-line memory, the frame-rate count and the shell globals, so every test starts in
 * mode -10, in Japanese, with no test play and no replay. TearDown restores them. Titles and Texts
 * parse the logged lines back into title strings and into drawn texts keyed by position. The tests
 * cover the title wording per language and mode, rewriting only on change, the countdown after a
 * window scale change, the test-play timing line, the replay time and the test-play overlay.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "Main/Windows/System.h"
#include "game/data/BasicInfo.h"
#include "game/data/Database.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/FrameLoop.h"
#include "game/shell/GameRecords.h"
#include "game/shell/Hotkeys.h"
#include "game/shell/InfoLine.h"
#include "game/shell/InputState.h"
#include "game/shell/Replay.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SoundManager.h"
#include "platform/TestClock.h"
#include "tests/doubles/RecordingGraphics.h"
#include "tests/support/KeptShellGlobals.h"

namespace {

class InfoLineTest : public ::testing::Test {
 protected:
  KeptShellGlobals kept_;
  void SetUp() override {
    // With the clock frozen, elapsed time moves only by TestClockAdvance, so rates and countdowns
    // come out exact.
    platform::TestClockFreeze();
    ForgetInfoLineState();
    ForgetFrameRateCount();
    // From -10 the first update settles on mode 0, as the first test checks.
    InfoLineMode = -10;
    gSystemState = SystemState();
    gScreenState = ScreenState();
    gInputState = InputState();
    gPictures = PictureList();
    gMapState = MapState();
    RuntimeSettings = RuntimeSettingsBlock();
    InitBasicInfo(gBasicInfo);
    // The two slots joined give the "Quest Ver1.0" that starts every expected title.
    gBasicInfo.texts[kGameTitleSlot] = "Quest";
    gBasicInfo.texts[kTitleAdditionSlot] = " Ver1.0";
    TestPlayFlag = 0;
    SoftModeFlag = 0;
    ReplayPlaying = false;
    MessageLanguage = 0;
  }
  void TearDown() override {
    platform::TestClockRelease();
    gSystemState = SystemState();
    gScreenState = ScreenState();
    gInputState = InputState();
    gPictures = PictureList();
    gMapState = MapState();
    gSystemDatabase = Database();
    InitBasicInfo(gBasicInfo);
    TestPlayFlag = 0;
    ReplayPlaying = false;
    MessageLanguage = 0;
    gSoundManager = SoundManager();
  }

  // The titles set since the last look, and forgets them.
  std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    const std::string head = "SetMainWindowTitle(";
    const std::string tail = ") -> 0";
    for (const std::string& line : graphics.lines) {
      // Searching backwards from position 0 makes this a starts-with test.
      if (line.rfind(head, 0) == 0) {
        // Strips the call name and the trailing ") -> 0", so "SetMainWindowTitle(Quest) -> 0"
        // yields "Quest"; it assumes every matching line carries that tail.
        titles.push_back(line.substr(head.size(), line.size() - head.size() - tail.size()));
      }
    }
    // Clearing the log means the next call sees only titles set after this one, which is how tests
    // check that nothing was rewritten.
    graphics.ClearLines();
    return titles;
  }
  // The texts drawn, by their position "x,y".
  std::map<std::string, std::vector<std::string>> Texts() const {
    std::map<std::string, std::vector<std::string>> texts;
    for (const std::string& line : graphics.lines) {
      const std::string head = "DrawTextToHandle(";
      if (line.rfind(head, 0) != 0 || line.back() != ')') continue;
      // x,y,text,colour then font, edge and vertical.
      const std::string body = line.substr(head.size(), line.size() - head.size() - 1);
      size_t cut = body.size();
      // Three backward searches leave cut on the comma before the font field, which drops font,
      // edge and vertical.
      for (int field = 0; field < 3; ++field) cut = body.rfind(',', cut - 1);
      // afterY is the second comma, so the key is "x,y" and commas inside the text stay in the
      // value, because the cuts are counted from both ends. For
      // "DrawTextToHandle(0,22,[A],16742520,f,e,v)" the key is "0,22" and the value is
      // "[A],16742520".
      const size_t afterY = body.find(',', body.find(',') + 1);
      texts[body.substr(0, afterY)].push_back(body.substr(afterY + 1, cut - afterY - 1));
    }
    return texts;
  }
  // The title shown while a window scale change counts down, with the seconds left.
  static std::string Notice(int seconds) {
    return "画面が停止した場合は「F4:元サイズ」か「F11：全画面化」を押してプレイを続けてください。[消去まで " +
           std::to_string(seconds) + " 秒]";
  }

  RecordingGraphics graphics;
};

// The plain mode-0 title, with no soft-mode part and no cursor-lock part.
const std::string kJapaneseTitle = "Quest Ver1.0 　　 F4:画面変更 / F8:情報変更";

TEST_F(InfoLineTest, TheGameTitleInBothLanguagesWithAndWithoutTheLock) {
  struct Case {
    int language;
    int soft;
    int lockAllowed;
    int lock;
    std::string title;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, 0, kJapaneseTitle},
      {0, 1, 1, 1,
       "Quest Ver1.0 　【ソフトウェアモード】　 F4:画面変更 / F8:情報変更 / F9:カーソルロック[ON]"},
      {0, 0, 1, 0, "Quest Ver1.0 　　 F4:画面変更 / F8:情報変更 / F9:カーソルロック[OFF]"},
      {1, 0, 0, 0, "Quest Ver1.0      F4:Change Display / F8:Change Info"},
      {1, 1, 1, 1,
       "Quest Ver1.0   [Software Mode]   F4:Change Display / F8:Change Info / F9:Mouse Lock[ON]"},
  };
  for (const Case& c : cases) {
    // Forgetting the state in each case makes the first update write, even when the title matches
    // the previous case.
    ForgetInfoLineState();
    MessageLanguage = c.language;
    SoftModeFlag = c.soft;
    // The F9 lock part appears only when the lock is allowed, and it shows ON or OFF from
    // cursorLock.
    gSystemState.cursorLockAllowed = c.lockAllowed;
    gSystemState.cursorLock = c.lock;
    InfoLineMode = -10;
    UpdateInfoLine();
    EXPECT_EQ(Titles(), (std::vector<std::string>{c.title})) << c.language << c.soft;
    EXPECT_EQ(InfoLineMode, 0);
    UpdateInfoLine();  // shown already: not written again
    EXPECT_TRUE(Titles().empty());
  }
}

TEST_F(InfoLineTest, TheRateLineIsWrittenOnlyWhenWhatItShowsChanges) {
  InfoLineMode = 1;
  UpdateInfoLine();
  // The second update writes nothing, so only one title is expected.
  UpdateInfoLine();
  EXPECT_EQ(Titles(), (std::vector<std::string>{
                          "[描画FPS60/内部FPS0] [高スペック用/なめらか(F5で変更)]　 F8:情報変更"}));
  // Speed mode 2 with a slot value of 0 turns the speed label into the low-spec text without the
  // F5 hint, and allowing the lock adds F9.
  gScreenState.speedMode = 2;
  gBasicInfo.settingBytes[kSpeedKeySlot] = 0;
  gSystemState.cursorLockAllowed = 1;
  gSystemState.cursorLock = 0;
  UpdateInfoLine();
  UpdateInfoLine();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"[描画FPS60/内部FPS0] [低スペック用/ガクガク]　 "
                                                "F8:情報変更 / F9:カーソルロック[OFF]"}));
  // Four drawn so far; a second later the count is the new draw rate.
  platform::TestClockAdvance(1000);
  // This fifth update, a second later, writes rate 5 and stores it in InfoLineDrawRate.
  UpdateInfoLine();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"[描画FPS5/内部FPS0] [低スペック用/ガクガク]　 "
                                                "F8:情報変更 / F9:カーソルロック[OFF]"}));
  EXPECT_EQ(InfoLineDrawRate, 5);
}

TEST_F(InfoLineTest, AScaleChangeCountsDownInTheTitleThenThePreviousLineReturns) {
  InfoLineMode = 0;
  UpdateInfoLine();
  Titles();
  // Any scale other than 1.0 starts the notice countdown on the next update.
  graphics.windowScaleX = 2.0;
  std::vector<std::string> titles;
  // Cumulative times of 0, 600, 1600, 2600 and 3600 ms give the notices for 3, 2, 1 and 0 seconds,
  // and then the earlier title.
  for (uint32_t step : {0u, 600u, 1000u, 1000u, 1000u}) {
    platform::TestClockAdvance(step);
    UpdateInfoLine();
    for (const std::string& title : Titles()) titles.push_back(title);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{Notice(3), Notice(2), Notice(1), Notice(0),
                                              kJapaneseTitle}));

  // Back to 1.0: no notice.
  graphics.windowScaleX = 1.0;
  UpdateInfoLine();
  EXPECT_TRUE(Titles().empty());

  // F8 during a notice ends it at once.
  graphics.windowScaleX = 3.0;
  UpdateInfoLine();
  EXPECT_EQ(Titles(), (std::vector<std::string>{Notice(3)}));
  // Switching the mode ends the notice and writes the rate line straight away.
  InfoLineMode = 1;
  UpdateInfoLine();
  // One frame was drawn in each of the last whole seconds.
  EXPECT_EQ(Titles(), (std::vector<std::string>{
                          "[描画FPS1/内部FPS0] [高スペック用/なめらか(F5で変更)]　 F8:情報変更"}));
}

TEST_F(InfoLineTest, TheNoticeCountsDownAcrossTheClockWrap) {
  InfoLineMode = 0;
  UpdateInfoLine();
  const uint32_t now = static_cast<uint32_t>(GetTimeMs());
  // Masking to 31 bits places the clock 500 ms before 0x7FFFFFFF whatever its current reading, so
  // the next 1000 ms crosses the wrap.
  platform::TestClockAdvance((0x7FFFFFFFu - 500u - now) & 0x7FFFFFFFu);
  graphics.windowScaleX = 2.0;
  Titles();
  UpdateInfoLine();
  platform::TestClockAdvance(1000);  // past the wrap
  UpdateInfoLine();
  // The notice still steps from 3 to 2, so the elapsed time is measured through the wrap.
  EXPECT_EQ(Titles(), (std::vector<std::string>{Notice(3), Notice(2)}));
  platform::TestClockAdvance(3000);
  UpdateInfoLine();
  // 4000 ms after the change the notice is over and the mode-0 title returns.
  EXPECT_EQ(Titles(), (std::vector<std::string>{kJapaneseTitle}));
}

TEST_F(InfoLineTest, TestPlayShowsTheTimesEveryFifthDrawWithTheirBar) {
  TestPlayFlag = 1;
  // The mouse at 300,200 with scale 2 appears as X150 Y100, so the position is divided by the
  // screen scale.
  RuntimeSettings.ScreenScale = 2;
  graphics.mousePosition = {300, 200};
  graphics.extraGraphHandles = 7;
  // 16650 shows as 16.6ms, cut rather than rounded, and 12345 shows as 12.3k.
  gSystemState.lastDrawTime = 16650;
  gSystemState.FrameCommandCounter = 12345;
  struct Case {
    std::array<int64_t, 5> updates;
    std::string bar;
  };
  // The time shown is the largest of the five entries, and the bar grows with it: 0.8ms has none,
  // while 35.4ms and 90.0ms get ten bars and five squares, with one or six stars.
  const std::vector<Case> cases = {
      {{1000, 35400, -5, 200, 0}, "35.4ms||||||||||■■■■■★"},
      {{-3000, 800, 0, 0, 0}, "0.8ms"},
      {{90000, 0, 0, 0, 0}, "90.0ms||||||||||■■■■■★★★★★★"},
  };
  for (const Case& c : cases) {
    gSystemState.updateTimeHistory = c.updates;
    InfoLineMode = 1;
    // During test play only every fifth update writes a title, so these four write none.
    for (int draw = 0; draw < 4; ++draw) UpdateInfoLine();
    EXPECT_TRUE(Titles().empty());
    UpdateInfoLine();
    EXPECT_EQ(Titles(),
              (std::vector<std::string>{"FPS[描画60=16.6ms<NoSkip>/内部0]ﾏｳｽX150 Y100/ｽﾌﾟﾗｲﾄ7枚 "
                                        "[(12.3k)Ev処理]=" +
                                        c.bar}));
  }
  // The largest count of the last five lines.
  gSystemState.FrameCommandCounter = 0;
  // Speed mode 1 shows <Skipx2> where mode 0 showed <NoSkip>.
  gScreenState.speedMode = 1;
  for (int draw = 0; draw < 5; ++draw) UpdateInfoLine();
  const std::vector<std::string> titles = Titles();
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_NE(titles[0].find("<Skipx2>"), std::string::npos);
  EXPECT_NE(titles[0].find("[(12.3k)"), std::string::npos);
}

TEST_F(InfoLineTest, AReplayShowsItsPlayTime) {
  ReplayPlaying = true;
  // 219660 frames at 60 a second is 3661 seconds, drawn as 01:01:01 at 530,460 in colour 15461375.
  gReplay.framesPlayed = 216000 + 3600 + 60;
  UpdateInfoLine();
  // gReplay is reset here because TearDown leaves it alone.
  gReplay = ReplayRecorder();
  EXPECT_EQ(Texts()["530,460"], (std::vector<std::string>{"01:01:01,15461375"}));
}

TEST_F(InfoLineTest, TheTestPlayOverlayListsWhatIsLoadedAndRunning) {
  TestPlayFlag = 1;
  InfoLineMode = 0;
  gInputState.f8.held = 1;
  // Twenty-five slots numbered 1 to 25 give "ピクチャ 25" and the three rows of numbers checked at the
  // end.
  gPictures.slots.resize(25);
  for (size_t index = 0; index < 25; ++index) {
    gPictures.slots[index].number = static_cast<int32_t>(index) + 1;
  }
  gSystemDatabase.types.resize(4);
  gSystemDatabase.types[1].fieldCodes = {2000, 1000, 1001, 1002};
  gSystemDatabase.SetDBDataCount(1, 2);
  gSystemDatabase.WriteDBString(1, 1, 0, "Town.ogg");
  // The database string Town.ogg and the cached name Data/SE/Hit.ogg are both listed under the
  // sound heading, at y 83 and 95.
  gSoundManager.handleMaps[0][1] = 9;
  SoundNameCache()[1]["Data/SE/Hit.ogg"] = 12;
  std::vector<EventCommand> commands;
  EventInterpreter& main = gScreenState.mainInterpreter;
  // The interpreter points at a local vector, so it is reset right after the update, before
  // commands goes out of scope.
  main.commandList = &commands;
  main.eventId = 3;
  main.line = 5;
  main.children.resize(1);
  main.children[0].commonId = 7;
  main.children[0].line = 2;
  UpdateInfoLine();
  main = EventInterpreter();

  std::map<std::string, std::vector<std::string>> texts = Texts();
  const std::string white = "16777215";
  const std::string heading = "16742520";  // (255, 120, 120)
  EXPECT_EQ(texts["0,0"],
            (std::vector<std::string>{"[デバッグデータ]　　[ピクチャ 25(画像数0)] ｽﾌﾟﾗｲﾄ数 0 / "
                                      "[音声数 1]/ 現在マップ -1," + white}));
  EXPECT_EQ(texts["0,22"], (std::vector<std::string>{"[実行中並列コモン]," + heading}));
  EXPECT_EQ(texts["0,37"], (std::vector<std::string>{"[実行中イベント]," + heading}));
  EXPECT_EQ(texts["120,37"], (std::vector<std::string>{"<Ev3 4行> -> < ｺﾓﾝ7 2行>," + white}));
  EXPECT_EQ(texts["0,59"], (std::vector<std::string>{"[読込ピクチャ]," + heading}));
  EXPECT_EQ(texts["0,71"], (std::vector<std::string>{"[読込サウンド]," + heading}));
  EXPECT_EQ(texts["0,83"], (std::vector<std::string>{"Town.ogg," + white}));
  EXPECT_EQ(texts["0,95"], (std::vector<std::string>{"Data/SE/Hit.ogg," + white}));
  EXPECT_EQ(texts["320,62"], (std::vector<std::string>{"[読込スプライト]," + heading}));
  // The picture numbers: rows of 11, 10 and 4.
  std::map<int, int> perRow;
  for (const auto& [at, drawn] : texts) {
    const int y = std::stoi(at.substr(at.find(',') + 1));
    // From y 322 down, the rows hold only picture numbers.
    if (y >= 322) perRow[y] += static_cast<int>(drawn.size());
  }
  EXPECT_EQ(perRow, (std::map<int, int>{{322, 11}, {334, 10}, {346, 4}}));
  // The eleventh number ends the first row at x 600, and the twelfth starts the next row at x 0,
  // 12 pixels lower.
  EXPECT_EQ(texts["600,322"], (std::vector<std::string>{"11,," + white}));
  EXPECT_EQ(texts["0,334"], (std::vector<std::string>{"12,," + white}));
}

}  // namespace
