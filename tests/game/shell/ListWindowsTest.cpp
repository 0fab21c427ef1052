// The test-play picture and variable lists: their pages as the recording port
// sees them, driven by scripted input through the real input poll.
#include "game/shell/ListWindows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "game/data/Database.h"
#include "game/interpreter/VariableStore.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/FrameLoop.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InputPoll.h"
#include "game/shell/InputState.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/doubles/RecordingGraphics.h"
#include "tests/support/GameDataReset.h"
#include "tests/support/KeptShellGlobals.h"

namespace {

// Keyboard indexes the scripts press: down arrow, left Ctrl and left Shift.
constexpr int kDownKey = 0xD0, kLeftCtrlKey = 0x1D, kLeftShiftKey = 0x2A;

// One pass of input: keys down and mouse buttons (1 left, 2 right, 4 middle).
struct Pass {
  // Indexes set to 1 in the recording port's key table for this pass.
  std::vector<int> keys;
  int mouse = 0;
  // A quit pass makes the pump return -1 instead of applying any input.
  bool quit = false;
};

// The frame loop's pump and wait are routed to static hooks that find the running fixture through
// script_. The list windows read the scripted input through the real poll, and the tests read
// their drawing from graphics_.lines.
class ListWindowsTest : public ::testing::Test {
 protected:
  KeptShellGlobals kept_;
  void SetUp() override {
    // script_ must be set before any pump runs, since both hooks dereference it.
    script_ = this;
    // Each frame of a list consumes one Pass through ScriptedPump and counts its wait in waits_.
    gFrameLoopCalls = {&ScriptedPump, &CountedWait};
    // Both lists draw nothing while this flag is 0.
    TestPlayFlag = 1;
    ForgetLoadedGameData();
    RuntimeSettings = RuntimeSettingsBlock();
    gInputState = InputState();
    gInputSettings = InputSettings();
    ForgetInputPollHistory();
    ReplayPlaying = false;
    // A closing list must restore this size; a close is expected to end with
    // SetDefaultFontSize(22).
    gScreenState.fontSize = 22;
    // A normal close leaves SceneMode at 1, while a quit from the pump sets it to -1.
    gSystemState.SceneMode = 1;
    MessageLanguage = 0;
    PictureListPage = 0;
    ClearPictureList(gPictures, false);
  }
  void TearDown() override {
    TestPlayFlag = 0;
    MessageLanguage = 1;
    ClearPictureList(gPictures, false);
    gSystemDatabase = Database();
    gInputState = InputState();
    ForgetInputPollHistory();
    script_ = nullptr;
  }

  // Each pump applies the next pass's input; after the script, every pass
  // asks to end the program so a list that does not close still returns.
  static int ScriptedPump() {
    ListWindowsTest& test = *script_;
    test.pumps_ += 1;
    if (test.passes_.empty()) return -1;
    // The pass is copied before it is erased from the front, because a reference to it would
    // dangle after the erase.
    const Pass pass = test.passes_.front();
    test.passes_.erase(test.passes_.begin());
    if (pass.quit) return -1;
    // Keys from the previous pass are cleared first, so a pass lists every key held and an empty
    // pass releases them all.
    test.graphics_.keyStates.fill(0);
    for (int key : pass.keys) test.graphics_.keyStates[static_cast<size_t>(key)] = 1;
    test.graphics_.mouseButtons = pass.mouse;
    return 0;
  }
  static int CountedWait(int) {
    // Waits are counted but never delay; 0 is returned whatever the argument.
    script_->waits_ += 1;
    return 0;
  }

  void AddPictures(int count) {
    for (int i = 0; i < count; ++i) {
      PictureSlot slot;
      // Pictures are numbered from 1 and named pic<n>.png, which the entry texts and footer counts
      // below rely on.
      slot.number = i + 1;
      slot.fileName = "pic" + std::to_string(i + 1) + ".png";
      slot.hidden = 0;
      gPictures.slots.push_back(slot);
    }
  }
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : graphics_.lines) {
      // rfind starting at 0 matches only lines that begin with the prefix.
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const std::string& line : Lines("DrawTextWithDefaultFont(")) texts.push_back(line);
    return texts;
  }
  // The footer lines drawn, in order.
  std::vector<std::string> Footers() const {
    std::vector<std::string> footers;
    for (const std::string& line : Texts()) {
      // The footer is picked out by its run of four blocks, while the heading and entries start
      // with a single block.
      if (line.find("■■■■  ") != std::string::npos) footers.push_back(line);
    }
    return footers;
  }

  // Static, so the plain function pointers in gFrameLoopCalls can reach the fixture.
  static inline ListWindowsTest* script_ = nullptr;
  RecordingGraphics graphics_;
  std::vector<Pass> passes_;
  int pumps_ = 0;
  int waits_ = 0;
};

// A system-database type with one number field and the named entries.
void GiveSystemType(size_t type, int count) {
  // Both tables grow only when too short to hold the type index, so types set earlier are kept.
  if (gSystemDatabase.types.size() <= type) gSystemDatabase.types.resize(type + 1);
  if (gSystemDatabase.definitions.size() <= type) gSystemDatabase.definitions.resize(type + 1);
  gSystemDatabase.types[type].fieldCodes = {1000};
  // The count is set through SetDBDataCount before the entries are named name0, name1 and so on.
  gSystemDatabase.SetDBDataCount(static_cast<int32_t>(type), count);
  std::vector<std::string> names;
  for (int n = 0; n < count; ++n) names.push_back("name" + std::to_string(n));
  gSystemDatabase.definitions[type].dataNames = names;
}

// Colours are packed as red × 65536 + green × 256 + blue, the form the recorded draws print; this
// one is 255, 255, 111.
const std::string kHeadingColour = std::to_string(255 * 65536 + 255 * 256 + 111);

TEST_F(ListWindowsTest, APageOfTheStandardWindowHoldsElevenPicturesFromLine2) {
  AddPictures(12);
  // One pass with left Ctrl held closes the window after its first page.
  passes_ = {{{kLeftCtrlKey}}};
  ShowPictureListWindow();
  const std::vector<std::string> texts = Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "DrawTextWithDefaultFont(0,0,■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / "
                      "キャンセル･Ctrlで抜ける）," + kHeadingColour + ")");
  EXPECT_EQ(texts[1].rfind("DrawTextWithDefaultFont(0,20,■ID: 1 / X:0 Y:0 [左上] サイズ=X:0 Y:0 / "
                           "ファイル:pic1.png,",
                           0),
            0u)
      << texts[1];
  // The footer shows the number of the last picture listed and the total. It sits 20 plus 40 per
  // picture down the page, so 11 pictures put it at 460.
  EXPECT_EQ(Footers(), (std::vector<std::string>{"DrawTextWithDefaultFont(0,460,■■■■  11 / 12 ■■■■," +
                                                  kHeadingColour + ")"}));
  // Exactly one separator segment, at y 54 in colour 127, 127, 255, is drawn for the page.
  EXPECT_EQ(std::count(graphics_.lines.begin(), graphics_.lines.end(),
                       "DrawLineSegment(0,54,610,54," + std::to_string(127 * 65536 + 127 * 256 + 255) +
                           ",1)"),
            1);
  // Ctrl closed it keeping the page; the capture is gone and the font size back.
  EXPECT_EQ(graphics_.LiveGraphs(), 0);
  EXPECT_EQ(graphics_.lines.back(), "SetDefaultFontSize(22)");
}

TEST_F(ListWindowsTest, SmallTilesAtScaleOneUseNinePixelLines) {
  // A tile size of 16 shrinks the line step to 9 pixels, so the first entry lands at 18 and its
  // next text at 27.
  RuntimeSettings.TileSize = 16;
  AddPictures(1);
  passes_ = {{{kLeftCtrlKey}}};
  ShowPictureListWindow();
  EXPECT_EQ(Texts()[1].rfind("DrawTextWithDefaultFont(0,18,", 0), 0u);
  EXPECT_EQ(Texts()[2].rfind("DrawTextWithDefaultFont(0,27,", 0), 0u);
}

TEST_F(ListWindowsTest, TheLastPageIgnoresDownAndAClickClosesToPageZero) {
  AddPictures(30);
  PictureListPage = 5;  // beyond the last page: opens on page 2
  // Down on the last page changes nothing, the empty pass releases it, and the left click closes
  // the window.
  passes_ = {{{kDownKey}}, {}, {{}, 1}};
  ShowPictureListWindow();
  // A single footer means the ignored Down drew no second page. At 11 pictures per page, page 2
  // lists 23 to 30, and its eight entries put the footer at 20 + 8 × 40 = 340.
  EXPECT_EQ(Footers(), (std::vector<std::string>{"DrawTextWithDefaultFont(0,340,■■■■  30 / 30 ■■■■," +
                                                 kHeadingColour + ")"}));
  // A click closes the window with the page reset to 0, unlike Ctrl, and SceneMode stays 1.
  EXPECT_EQ(PictureListPage, 0);
  EXPECT_EQ(gSystemState.SceneMode, 1);

  graphics_.ClearLines();
  // Down moves from page 0 to page 1 and redraws, then Ctrl closes while keeping page 1.
  passes_ = {{{kDownKey}}, {{kLeftCtrlKey}}};
  ShowPictureListWindow();
  const std::vector<std::string> footers = Footers();
  ASSERT_EQ(footers.size(), 2u);
  EXPECT_NE(footers[0].find("11 / 30"), std::string::npos);
  EXPECT_NE(footers[1].find("22 / 30"), std::string::npos);
  EXPECT_EQ(PictureListPage, 1);
}

TEST_F(ListWindowsTest, ShiftListsOnlyThePicturesUnderTheMouse) {
  AddPictures(3);
  // Picture 2 is drawn 20 x 20 at the top-left corner, where the mouse is.
  PictureSlot& under = gPictures.slots[1];
  under.unloaded = 0;
  under.divisionWidth = under.previousDivisionWidth = 20;
  under.divisionHeight = under.previousDivisionHeight = 20;
  // Left Shift is polled into gInputState before the window opens, so the list starts filtered to
  // the pictures under the mouse position taken by the same poll.
  graphics_.keyStates[kLeftShiftKey] = 1;
  PollInput(gInputState);
  passes_ = {{{kLeftCtrlKey}}};
  ShowPictureListWindow();
  const std::vector<std::string> texts = Texts();
  EXPECT_NE(texts[1].find("■ID: 2 /"), std::string::npos) << texts[1];
  // Only picture 2 passes the filter, so the footer reads 1 / 1.
  EXPECT_NE(Footers()[0].find("1 / 1"), std::string::npos);
}

TEST_F(ListWindowsTest, EntriesShowCornersTextsAndOrigins) {
  PictureSlot corners;
  corners.number = 7;
  corners.freeTransform = 1;
  corners.fileName = "warp.png";
  corners.targetCornerX = corners.startCornerX = {130, 150, 170, 190};
  corners.targetCornerY = corners.startCornerY = {140, 160, 180, 200};
  corners.showOrigin = {3, 12, -1, 5};
  corners.secondOrigin = {-1, -1, 40, 2};
  gPictures.slots.push_back(corners);
  PictureSlot text;
  text.number = 8;
  text.stringPicture = 1;
  // anchor 1 is shown with the centre tag instead of the top-left one, and the text's newline is
  // written as \n in the entry.
  text.anchor = 1;
  text.textObject.sourceText = "one\ntwo";
  gPictures.slots.push_back(text);
  passes_ = {{{kLeftCtrlKey}}};
  ShowPictureListWindow();
  const std::vector<std::string> texts = Texts();
  ASSERT_GE(texts.size(), 7u);
  EXPECT_NE(texts[1].find("■ID: 7 / 左上[130,140] 右上[150,160] 左下[170,180] 右下[190,200] / "
                          "自由変形:warp.png"),
            std::string::npos)
      << texts[1];
  EXPECT_NE(texts[3].find("【 Map3 Ev12 / 5行 】 /  最後に[移動]したEv 【 コモン40 / 2行 】"),
            std::string::npos)
      << texts[3];
  EXPECT_NE(texts[4].find("[中心] サイズ=X:0 Y:0 / 文字列:one\\ntwo,"), std::string::npos) << texts[4];
  EXPECT_EQ(Lines("DrawTriangleShape(").size(), 2u);
}

TEST_F(ListWindowsTest, AStringPictureShowsTheSequencesLeftInItsTextAsEscapes) {
  // A ruby keeps its base, sequences included; an edge-on sequence in it is
  // written "\E". The cut to 150 bytes comes after that writing.
  const std::string ruby = "\x01\x02\x09";
  const std::string edgeOn = "\x01\x02\x05";
  // 148 plain bytes plus the two-character \E make exactly 150, so the cut falls right after the
  // escape and none of the b's are shown.
  const std::string longBase = std::string(148, 'a') + edgeOn + std::string(10, 'b');
  for (const std::string& text : {ruby + "A" + edgeOn + "B,r]\ntail", ruby + longBase + ",r]"}) {
    PictureSlot slot;
    slot.number = static_cast<int32_t>(gPictures.slots.size()) + 1;
    slot.stringPicture = 1;
    slot.textObject.sourceText = text;
    gPictures.slots.push_back(slot);
  }
  passes_ = {{{kLeftCtrlKey}}};
  ShowPictureListWindow();
  const std::vector<std::string> texts = Texts();
  ASSERT_GE(texts.size(), 5u);
  EXPECT_NE(texts[1].find("/ 文字列:A\\EB\\ntail,"), std::string::npos) << texts[1];
  EXPECT_NE(texts[4].find("/ 文字列:" + std::string(148, 'a') + "\\E,"), std::string::npos)
      << texts[4];
}

TEST_F(ListWindowsTest, AnEmptyListShowsTheFooterZeroOfZero) {
  // A single left click closes the empty list on its first frame.
  passes_ = {{{}, 1}};
  ShowPictureListWindow();
  // With no entries, the footer sits directly under the heading at y 20 and counts 0 of 0.
  EXPECT_EQ(Footers(), (std::vector<std::string>{"DrawTextWithDefaultFont(0,20,■■■■  0 / 0 ■■■■," +
                                                 kHeadingColour + ")"}));
  EXPECT_EQ(PictureListPage, 0);
}

TEST_F(ListWindowsTest, TinyWindowsStillShowAPicturePerPage) {
  RuntimeSettings.WindowWidth = 40;
  RuntimeSettings.WindowHeight = 20;
  AddPictures(2);
  passes_ = {{{}, 1}, {}, {{}, 1}};
  ShowPictureListWindow();
  // Two footers mean two pages were drawn, one picture to each.
  EXPECT_EQ(Footers().size(), 2u);
}

TEST_F(ListWindowsTest, AQuitFromThePumpEndsTheSceneAtOnce) {
  AddPictures(1);
  // A quit pass makes the very first pump return -1, so the list ends without drawing a further
  // frame.
  passes_ = {{{}, 0, true}};
  ShowPictureListWindow();
  EXPECT_EQ(gSystemState.SceneMode, -1);
  EXPECT_EQ(pumps_, 1);
  // Even on a quit, the window frees every graph it made.
  EXPECT_EQ(graphics_.LiveGraphs(), 0);

  gSystemState.SceneMode = 1;
  pumps_ = 0;
  passes_ = {{{}, 0, true}};
  // The variable list reacts to the quit from the pump in the same way.
  ShowVariableListWindow(true);
  EXPECT_EQ(gSystemState.SceneMode, -1);
  EXPECT_EQ(pumps_, 1);
}

TEST_F(ListWindowsTest, OutsideTestPlayNothingOpens) {
  TestPlayFlag = 0;
  ShowPictureListWindow();
  ShowVariableListWindow(true);
  EXPECT_TRUE(graphics_.lines.empty());
}

TEST_F(ListWindowsTest, TheVariableListWithoutSystemVariablesShowsTheirHeadingAlone) {
  // Type 14's three entries appear under the normal-variable heading and type 4's one entry under
  // the string heading. Types 5 and 6, left at zero, leave their two headings with nothing under
  // them.
  GiveSystemType(14, 3);
  GiveSystemType(4, 1);
  GiveSystemType(5, 0);
  GiveSystemType(6, 0);
  gVariables.ResetVariableStore();
  passes_ = {{{}, 1}};
  ShowVariableListWindow(true);
  const std::vector<std::string> texts = Texts();
  std::vector<std::string> shown;
  // The colour after the last comma is cut off, so only position and text are compared.
  for (const std::string& line : texts) shown.push_back(line.substr(0, line.rfind(',')) + ")");
  ASSERT_GE(shown.size(), 7u);
  // Headings and entries share one 10-pixel step: this heading is at 10, its three entries at 20
  // to 40, and the next heading at 50.
  EXPECT_EQ(shown[1], "DrawTextWithDefaultFont(0,10,■通常変数-----)");
  EXPECT_EQ(shown[2].rfind("DrawTextWithDefaultFont(0,20,■V0-00:    0(", 0), 0u) << shown[2];
  EXPECT_EQ(shown[5], "DrawTextWithDefaultFont(0,50,■文字列変数---)");
  EXPECT_EQ(shown[7], "DrawTextWithDefaultFont(0,70,■ｼｽﾃﾑ変数-----)");
  EXPECT_EQ(shown[8], "DrawTextWithDefaultFont(0,80,■ｼｽﾃﾑ文字列(読み取り専用)---)");
  // Nine texts in all: the first text, four headings and four entries.
  EXPECT_EQ(shown.size(), 9u);
}

TEST_F(ListWindowsTest, AnEmptyDatabaseDrawsTheBarFrameOnly) {
  passes_ = {{{}, 1}};
  ShowVariableListWindow(true);
  // Even with no database types, the bar's outline from 5,470 to 635,480 is drawn, and it is the
  // only rectangle recorded there.
  EXPECT_EQ(Lines("DrawRectangle(5,470,635,480,"),
            (std::vector<std::string>{"DrawRectangle(5,470,635,480," +
                                      std::to_string(225 * 65536 + 225 * 256 + 255) + ",0)"}));
}

TEST_F(ListWindowsTest, FullColumnsBreakThePageAndHeadingsNeverDo) {
  // Two columns fit the visible 640; entry 90 starts page two.
  GiveSystemType(14, 95);
  for (size_t type : {4, 5, 6}) GiveSystemType(type, 0);
  gVariables.ResetVariableStore();
  passes_ = {{{}, 1}, {}, {{}, 1}};
  ShowVariableListWindow(true);
  const std::vector<std::string> texts = Texts();
  auto at = [&](const std::string& entry) {
    for (const std::string& line : texts) {
      if (line.find(entry) != std::string::npos) return line.substr(0, line.find(entry));
    }
    return std::string("missing");
  };
  // Column one runs from y 0 to 450 in 10-pixel steps, and its first two rows sit above V0-00,
  // leaving room for V0-00 to V0-43. The second column, at x 320, has no heading and takes all 46
  // rows for V0-44 to V0-89.
  EXPECT_EQ(at("■V0-43:"), "DrawTextWithDefaultFont(0,450,");
  EXPECT_EQ(at("■V0-44:"), "DrawTextWithDefaultFont(320,0,");
  EXPECT_EQ(at("■V0-89:"), "DrawTextWithDefaultFont(320,450,");
  EXPECT_EQ(at("■V0-90:"), "DrawTextWithDefaultFont(0,0,");
  // The headings after the last entry follow it down page two's first column.
  EXPECT_EQ(at("■文字列変数---"), "DrawTextWithDefaultFont(0,50,");
  // One flip for each of the two pages drawn.
  EXPECT_EQ(graphics_.flips, 2);
}

}  // namespace
