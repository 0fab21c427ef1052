/*
 * Checks how text input boxes are drawn for interpreters that hold a text entry handle. The
 * fixture fills system database type 12 with colour entries 10 to 12, sets a box size and a font
 * setting, and doubles the screen scale. Drawn() reads the fake graphics log and then clears it,
 * so each check sees only the calls made since the last read. The tests cover which interpreter in
 * a chain of children draws, how the font setting maps to a font type, and the order in which the
 * main, map-event and parallel common-event interpreters are visited.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/interpreter/TextInputBox.h"
#include "tests/game/interpreter/CommandTestSupport.h"

namespace {

class TextInputBoxTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // Resizing to 13 makes index 12 exist. Entries 10, 11 and 12 become the text, cursor and
    // composition colours that the first test expects, each packed as r*65536+g*256+b.
    gSystemDatabase.types.resize(13);
    DBType& colours = gSystemDatabase.types[12];
    colours.fieldCodes = {1000, 1001, 1002};
    colours.entries.assign(13, DBEntry{{0, 0, 0}, {}});
    colours.entries[10] = DBEntry{{1, 2, 3}, {}};
    colours.entries[11] = DBEntry{{-5, 20, 30}, {}};
    colours.entries[12] = DBEntry{{255, 0, 7}, {}};
    // With screen scale 2 these values appear doubled, as 300,800, in every DrawKeyInputTextAt
    // line.
    gScreenState.textInputBoxSize = {150, 400};
    gScreenState.inputBoxValue = 2;
    // The scale is global, so it is saved here and put back in TearDown before other tests run.
    savedScale_ = RuntimeSettings.ScreenScale;
    RuntimeSettings.ScreenScale = 2;
  }
  void TearDown() override {
    RuntimeSettings.ScreenScale = savedScale_;
    CommandTest::TearDown();
  }
  std::vector<std::string> Drawn() {
    std::vector<std::string> lines;
    for (const std::string& line : graphics_.lines) {
      // MakeColorCode calls are dropped because the colours are already checked through the values
      // passed to SetKeyInputColors.
      if (line.rfind("MakeColorCode", 0) != 0) lines.push_back(line);
    }
    graphics_.ClearLines();
    return lines;
  }
  int savedScale_ = 1;
};

TEST_F(TextInputBoxTest, TheInnermostChildsEntryIsDrawn) {
  EventInterpreter& main = gScreenState.mainInterpreter;
  // With no entry handle set, the main interpreter draws nothing.
  main.DrawTextInputBox();
  EXPECT_TRUE(Drawn().empty());

  main.children.resize(1);
  main.children[0].textEntryHandle = 7;
  graphics_.ClearLines();
  DrawTextInputBoxes();
  // Entry 10 is (1,2,3), which packs to 65536+512+3 = 66051.
  const std::string text = std::to_string(1 * 65536 + 2 * 256 + 3);
  const std::string cursor = std::to_string(20 * 256 + 30);  // -5 counts as 0
  const std::string composition = std::to_string(255 * 65536 + 7);
  EXPECT_EQ(Drawn(), (std::vector<std::string>{
                         "SetKeyInputColors(" + text + "," + text + "," + cursor + "," + text +
                             "," + composition + "," + text + "," + composition +
                             ",0,0,0,-1,-1,-1,-1,-1,-1,-1)",
                         "SetDefaultFontType(1)", "DrawKeyInputTextAt(300,800,7,1)"}));
  // gScreenState is shared, so the child is removed to keep later tests from drawing it.
  main.children.clear();
}

TEST_F(TextInputBoxTest, FontSettingsOutsideTheTableKeepTheFont) {
  // Setting 2 gives font 1 in the first test. Settings 7 and -1 fall outside the table, so no
  // SetDefaultFontType call is made and only the colour and draw lines remain.
  const std::pair<int, std::string> cases[] = {
      {0, "SetDefaultFontType(0)"}, {1, "SetDefaultFontType(34)"},
      {3, "SetDefaultFontType(35)"}, {7, ""}, {-1, ""}};
  interpreter_.textEntryHandle = 3;
  for (const auto& [setting, line] : cases) {
    gScreenState.inputBoxValue = setting;
    interpreter_.DrawTextInputBox();
    const std::vector<std::string> drawn = Drawn();
    // Two lines means colours and draw only; three means a font line sits between them at index 1.
    ASSERT_EQ(drawn.size(), line.empty() ? 2u : 3u) << setting;
    if (!line.empty()) {
      EXPECT_EQ(drawn[1], line);
    }
  }
}

TEST_F(TextInputBoxTest, ThePassVisitsMapEventsAndParallelCommonEvents) {
  gMapState.events[2].Interpreters.resize(1);
  gMapState.events[2].Interpreters[0].textEntryHandle = 4;
  gMapState.parallelCommonEvents.resize(2);
  gMapState.parallelCommonEvents[1].interpreters.resize(1);
  gMapState.parallelCommonEvents[1].interpreters[0].textEntryHandle = 5;
  gScreenState.mainInterpreter.textEntryHandle = 6;
  DrawTextInputBoxes();
  std::vector<std::string> draws;
  // Only the draw lines are kept; their handles show the order: main interpreter (6), then map
  // event 2 (4), then parallel common event 1 (5).
  for (const std::string& line : Drawn()) {
    if (line.rfind("DrawKeyInputTextAt", 0) == 0) draws.push_back(line);
  }
  EXPECT_EQ(draws, (std::vector<std::string>{"DrawKeyInputTextAt(300,800,6,1)",
                                             "DrawKeyInputTextAt(300,800,4,1)",
                                             "DrawKeyInputTextAt(300,800,5,1)"}));
  // The main interpreter is global, so its handle is cleared for the tests that follow.
  gScreenState.mainInterpreter.textEntryHandle = 0;
}

}  // namespace
