// The game's font faces and font cache, and the icon images: default faces by
// language, face requests from saves, one font per face, size, edge and
// selector with the clear above 100 and the retry of failed creations, and
// icons from the list file and from the folder search.
#include "game/presentation/GameFonts.h"
#include "game/shell/GameRecords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Archive.h"
#include "tests/fixtures/ArchiveWriter.h"
#include "tests/fixtures/PngWriter.h"
#include "tests/game/presentation/ImageFolderSupport.h"
#include "tests/game/presentation/PresentationTestSupport.h"

namespace {

class GameFontsTest : public PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    // The cache is replaced after the base set-up and before its tear-down, so handle lists, live
    // counts and faces left by one test never reach the next.
    gFontFaces = FontHandleCache();
  }
  void TearDown() override {
    gFontFaces = FontHandleCache();
    PresentationTest::TearDown();
  }

  // The cast keeps only the low eight bits, so -3 is stored as the byte 253; the language case for
  // -3 shows the set-up still reads it as a negative value.
  static void SetLanguage(int value) {
    gBasicInfo.settingBytes[kCharsetSlot] = static_cast<uint8_t>(value);
  }
  // Basic face names sit in the text table from kFirstFontFaceSlot on, so slot 1 is the second
  // face name.
  static void SetBasicFace(int slot, const std::string& name) {
    gBasicInfo.texts[kFirstFontFaceSlot + slot] = name;
  }
  // Keeps, in call order, the recorded graphics lines that begin with the name followed directly
  // by "(", so a name that is only the start of a longer call name does not match.
  std::vector<std::string> LinesNamed(const std::string& name) const {
    std::vector<std::string> found;
    for (const std::string& line : graphics_.lines) {
      if (line.rfind(name + "(", 0) == 0) found.push_back(line);
    }
    return found;
  }
  std::vector<std::string> Reports() const {
    std::vector<std::string> texts;
    // Only ShowErrorWindow calls count as reports; their texts come back in the order they were
    // made.
    for (const LoggedCall& call : LoggedCallsNamed("ShowErrorWindow")) texts.push_back(call.Text());
    return texts;
  }
};

// Each case checks the chosen face in both the cache and the screen state, the exact run of
// installation checks, which stops at the first nonzero answer, and one SetDefaultFontName call
// with character set 7.
TEST_F(GameFontsTest, DefaultFaceFollowsTheLanguageTable) {
  struct Case {
    int language;
    std::map<std::string, int> installed;
    std::string chosen;
    std::vector<std::string> tested;
  };
  const std::vector<Case> cases = {
      // 102 mod 100 = 2: the Korean list, the first one when none is there.
      {102, {}, "Malgun Gothic", {"Malgun Gothic", "Batang", "Gulim"}},
      {2, {{"Gulim", 1}}, "Gulim", {"Malgun Gothic", "Batang", "Gulim"}},
      // Japanese: the last one untested.
      {1, {}, "MS Gothic", {"Yu Gothic UI", "Meiryo"}},
      {0, {{"Meiryo", 1}}, "Meiryo", {"Yu Gothic UI", "Meiryo"}},
      // A negative byte is Japanese too; a check that cannot answer counts.
      {-3, {{"Yu Gothic UI", -1}}, "Yu Gothic UI", {"Yu Gothic UI"}},
      {3, {{"PMingLiu", 1}}, "PMingLiu", {"Microsoft JhengHei", "微軟正黑體", "PMingLiu"}},
      {4, {{"SimHei", 1}}, "SimHei", {"Microsoft YaHei", "黑体", "SimHei"}},
      {5, {}, "Arial", {"Tahoma", "Segoe UI", "Times New Roman", "MS Serif", "System"}},
      {7, {{"Times New Roman", 1}}, "Times New Roman", {"Segoe UI", "Times New Roman"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    gFontFaces = FontHandleCache();
    // The recording layer answers each installation check from this map; a name not in it answers
    // 0.
    graphics_.installedFonts = c.installed;
    graphics_.ClearLines();
    SetLanguage(c.language);
    SetupFontFaces();
    EXPECT_EQ(gFontFaces.defaultFace, c.chosen);
    EXPECT_EQ(gScreenState.fontFace, c.chosen);
    std::vector<std::string> expected;
    // The expected checks pass character set -1 and record the installed value, so an answer of -1
    // ends the run just as 1 does.
    for (const std::string& name : c.tested) {
      const auto found = c.installed.find(name);
      expected.push_back("CheckFontNameInstalled(" + name + ",-1) -> " +
                         std::to_string(found == c.installed.end() ? 0 : found->second));
    }
    EXPECT_EQ(LinesNamed("CheckFontNameInstalled"), expected);
    EXPECT_EQ(LinesNamed("SetDefaultFontName"),
              std::vector<std::string>{"SetDefaultFontName(" + c.chosen + ",7)"});
  }
}

TEST_F(GameFontsTest, LanguagesWithoutAListKeepTheFaceAndEmptyFacesTakeIt) {
  SetLanguage(8);
  SetBasicFace(1, "Game Face");
  // With language 8 there is no list to test, so no face is chosen and the default stays empty.
  SetupFontFaces();
  // The first set-up has no face yet.
  EXPECT_EQ(gFontFaces.defaultFace, "");
  // The size and thickness defaults are set before anything else is recorded.
  EXPECT_EQ(graphics_.lines[0], "SetDefaultFontSize(10)");
  EXPECT_EQ(graphics_.lines[1], "SetDefaultFontThickness(5)");
  EXPECT_TRUE(LinesNamed("CheckFontNameInstalled").empty());

  // Language 5 finds none of its names installed and takes its default; language 9 then has no
  // list and keeps that face.
  SetLanguage(5);
  SetupFontFaces();
  SetLanguage(9);
  SetupFontFaces();
  EXPECT_EQ(gFontFaces.defaultFace, "Arial");
  // Empty face slots take the default, while slot 1 keeps its basic name.
  EXPECT_EQ(gFontFaces.faceNames, (std::vector<std::string>{"Arial", "Game Face", "Arial", "Arial"}));
  EXPECT_EQ(gFontFaces.charSets, (std::array<int32_t, 4>{7, 7, 7, 7}));
  EXPECT_EQ(gFontFaces.codeFormat, 65001);
}

TEST_F(GameFontsTest, SmoothingModeChoosesTypesSelectorAndScale) {
  struct Case {
    int mode;
    int plain, edged, selector, scale;
  };
  for (const Case& c : std::vector<Case>{{0, 34, 35, 1, 100},
                                         {1, 0, 1, 0, 100},
                                         {2, 0, 1, 0, 200},
                                         // Unknown modes leave the types as they were.
                                         {3, 0, 1, 0, 100}}) {
    SCOPED_TRACE(c.mode);
    gFontFaces = FontHandleCache();
    // Preset to 200 so that each case shows whether its mode resets the scale: modes 0, 1 and 3
    // bring it to 100 and mode 2 keeps 200.
    gFontFaces.renderScalePercent = 200;
    gBasicInfo.settingBytes[kFontDrawingModeSlot] = static_cast<uint8_t>(c.mode);
    SetupFontFaces();
    EXPECT_EQ(gFontFaces.plainType, c.plain);
    EXPECT_EQ(gFontFaces.edgedType, c.edged);
    EXPECT_EQ(gFontFaces.defaultSelector, c.selector);
    EXPECT_EQ(gFontFaces.renderScalePercent, c.scale);
  }
}

TEST_F(GameFontsTest, FaceRequestsRecordValidityAndFallBack) {
  SetLanguage(5);
  SetBasicFace(1, "Basic One");
  SetupFontFaces();
  // Only "Wanted" is installed from here on, so "Missing" fails its check.
  graphics_.installedFonts = {{"Wanted", 1}};
  graphics_.ClearLines();

  // A valid face is stored, marked 1 and checked with character set 7; then every font handle is
  // reset, so fonts made with the old face are not reused.
  EXPECT_TRUE(SetFontFace(1, "Wanted"));
  EXPECT_EQ(gFontFaces.faceNames[1], "Wanted");
  EXPECT_EQ(gScreenState.fontValues[1], 1);
  EXPECT_EQ(graphics_.lines,
            (std::vector<std::string>{"CheckFontNameInstalled(Wanted,7) -> 1", "ResetAllFontHandles()"}));

  // An empty request brings back the basic face for the slot, while the screen state records the
  // empty name with value 0.
  EXPECT_TRUE(SetFontFace(1, ""));
  EXPECT_EQ(gFontFaces.faceNames[1], "Basic One");
  EXPECT_EQ(gScreenState.fontFaces[1], "");
  EXPECT_EQ(gScreenState.fontValues[1], 0);

  // A failed check gives the cache the default face, but the screen state keeps the requested
  // name, marked -1.
  EXPECT_TRUE(SetFontFace(2, "Missing"));
  EXPECT_EQ(gFontFaces.faceNames[2], "Arial");
  EXPECT_EQ(gScreenState.fontFaces[2], "Missing");
  EXPECT_EQ(gScreenState.fontValues[2], -1);

  // Slot 4 also sets the screen state's main face, and a failed name there puts the default face
  // in its place.
  EXPECT_TRUE(SetFontFace(4, "Wanted"));
  EXPECT_EQ(gScreenState.fontFace, "Wanted");
  EXPECT_EQ(gScreenState.fontValues[4], 1);
  EXPECT_TRUE(SetFontFace(4, "Missing"));
  EXPECT_EQ(gScreenState.fontFace, "Arial");

  // Slots beyond the five change nothing.
  EXPECT_TRUE(SetFontFace(5, "Wanted"));
  // Out-of-range slots still return true, and the screen state keeps exactly five faces.
  EXPECT_TRUE(SetFontFace(-1, "Wanted"));
  EXPECT_EQ(gScreenState.fontFaces.size(), 5u);
}

TEST_F(GameFontsTest, FontsAreMadeOncePerFaceSizeEdgeAndSelector) {
  SetLanguage(5);
  SetupFontFaces();  // mode 0: default selector 1, types 34 and 35
  graphics_.ClearLines();
  // The arguments read as face, size, thickness, edge and selector, as the recorded
  // CreateFontToHandle calls show.
  const int32_t first = GetCachedFontHandle(0, 24, 5, 0, 0);
  EXPECT_EQ(GetCachedFontHandle(0, 24, 5, 0, 0), first);
  // Two requests give one creation; the cell count is set on each side of it.
  EXPECT_EQ(graphics_.lines,
            (std::vector<std::string>{"SetFontCacheCellCount(170)",
                                      "CreateFontToHandle(Arial,24,5,0,7,0,0,-1) -> font1",
                                      "SetFontCacheCellCount(170)"}));
  // Lists are indexed by face, edge width, selector and then size.
  EXPECT_EQ(gFontFaces.handleLists[0][0][0][24], first);

  graphics_.ClearLines();
  GetCachedFontHandle(0, 24, 5, 2, 1);   // edged, anti-aliased
  GetCachedFontHandle(0, 24, 5, 0, -1);  // the default selector's list: 1
  // Face 1 was empty and took the default face, yet it has its own list, so a fourth font is made.
  GetCachedFontHandle(1, 24, 5, 0, 1);   // same list as the one before, other face
  EXPECT_EQ(LinesNamed("CreateFontToHandle"),
            (std::vector<std::string>{"CreateFontToHandle(Arial,24,5,35,7,2,0,-1) -> font2",
                                      "CreateFontToHandle(Arial,24,5,34,7,0,0,-1) -> font3",
                                      "CreateFontToHandle(Arial,24,5,34,7,0,0,-1) -> font4"}));
  // The request with selector 1 returns the handle made for selector -1, so -1 is stored under the
  // default selector's list.
  EXPECT_EQ(GetCachedFontHandle(0, 24, 5, 0, 1), gFontFaces.handleLists[0][0][1][24]);
  EXPECT_EQ(gFontFaces.liveCount, 4);
}

TEST_F(GameFontsTest, TheCacheClearsAboveOneHundredLiveFonts) {
  // Sizes 1 to 101 make 101 fonts and no clear has happened yet.
  for (int size = 1; size <= 101; ++size) GetCachedFontHandle(0, size, 5, 0, 0);
  EXPECT_EQ(gFontFaces.liveCount, 101);
  EXPECT_TRUE(LinesNamed("ResetAllFontHandles").empty());
  // Size 1 is already cached, yet with more than 100 live fonts this request clears all of them
  // and makes size 1 again, leaving one live font.
  GetCachedFontHandle(0, 1, 5, 0, 0);
  EXPECT_EQ(LinesNamed("ResetAllFontHandles").size(), 1u);
  EXPECT_EQ(gFontFaces.liveCount, 1);
  EXPECT_EQ(graphics_.LiveFonts(), 1);
}

TEST_F(GameFontsTest, AFailedCreationIsRetriedAfterAClearThenReported) {
  SetLanguage(5);
  SetBasicFace(2, "Fragile");
  SetupFontFaces();
  // The recording layer fails the next one creation of this face.
  graphics_.failingFonts = {{"Fragile", 1}};
  graphics_.ClearLines();
  // The first attempt returns -1, the cache is cleared and the second attempt succeeds, so nothing
  // is reported and the face is kept.
  const int32_t retried = GetCachedFontHandle(2, 300, 5, 0, 0);
  EXPECT_EQ(graphics_.NameOf(retried), "font1");
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(gFontFaces.faceNames[2], "Fragile");
  // The clear cut the list to 200 sizes; it is lengthened again to hold 300.
  EXPECT_EQ(LinesNamed("CreateFontToHandle"),
            (std::vector<std::string>{"CreateFontToHandle(Fragile,300,5,0,7,0,0,-1) -> -1",
                                      "CreateFontToHandle(Fragile,300,5,0,7,0,0,-1) -> font1"}));
  // Holding index 300 needs 301 entries.
  EXPECT_EQ(gFontFaces.handleLists[2][0][0].size(), 301u);
  EXPECT_EQ(gFontFaces.handleLists[2][0][0][300], retried);

  // Now both attempts fail: the face is reported once, replaced by the default face, and the font
  // is made with that face.
  graphics_.failingFonts = {{"Fragile", 2}};
  graphics_.ClearLines();
  ClearRecordedCalls();
  // A crafted negative edge width is held to 0.
  const int32_t fallback = GetCachedFontHandle(2, 20, 5, -4, 0);
  EXPECT_EQ(LinesNamed("CreateFontToHandle"),
            (std::vector<std::string>{"CreateFontToHandle(Fragile,20,5,0,7,0,0,-1) -> -1",
                                      "CreateFontToHandle(Fragile,20,5,0,7,0,0,-1) -> -1",
                                      "CreateFontToHandle(Arial,20,5,0,7,0,0,-1) -> font2"}));
  EXPECT_EQ(Reports(), std::vector<std::string>{
                           "ShowErrorWindow(1,Fragile,This font was not generable.,)"});
  EXPECT_EQ(gFontFaces.faceNames[2], "Arial");
  EXPECT_EQ(gFontFaces.handleLists[2][0][0][20], fallback);
  // The clear before the retry dropped the earlier font, so only the new one is live.
  EXPECT_EQ(gFontFaces.liveCount, 1);
}

// A size is made as asked and kept in the slot of that size, up to 4096
// pixels (the platform makes no larger face); a negative size has no slot and
// takes the smallest.
TEST_F(GameFontsTest, FontsAreMadeAtTheSizeAsked) {
  struct Case {
    int32_t size;
    int32_t made;
    size_t listLength;
  };
  // Size 0 fits the 200 slots; 257 lengthens the list to 258; 100000 is made at 4096; -6 is made
  // at 1 and stored in slot 1.
  for (const Case& c : {Case{0, 0, 200}, Case{257, 257, 258}, Case{4096, 4096, 4097},
                        Case{100000, 4096, 4097}, Case{-6, 1, 200}}) {
    SCOPED_TRACE(c.size);
    // Clearing between cases means each case makes exactly one font and starts from lists of 200.
    ClearFontCache();
    graphics_.ClearLines();
    const int32_t handle = GetCachedFontHandle(1, c.size, 5, 0, 0);
    const std::vector<std::string> made = LinesNamed("CreateFontToHandle");
    ASSERT_EQ(made.size(), 1u);
    // Face 1 has no name here because no set-up ran, hence the empty name right after the
    // parenthesis.
    EXPECT_EQ(made[0].rfind("CreateFontToHandle(," + std::to_string(c.made) + ",", 0), 0u) << made[0];
    const std::vector<int32_t>& list = gFontFaces.handleLists[1][0][0];
    ASSERT_EQ(list.size(), c.listLength);
    EXPECT_EQ(list[static_cast<size_t>(c.made)], handle);
  }
}

TEST_F(GameFontsTest, ClearingCutsAndFillsEveryListToTwoHundred) {
  // Face 3, edge 9, selector 1 grows to 251 entries, so the clear must shorten this list as well
  // as fill it.
  GetCachedFontHandle(3, 250, 5, 9, 1);
  EXPECT_EQ(gFontFaces.handleLists[3][9][1].size(), 251u);
  ClearFontCache();
  for (const auto& row : gFontFaces.handleLists) {
    for (const auto& edge : row) {
      for (const std::vector<int32_t>& list : edge) {
        EXPECT_EQ(list, std::vector<int32_t>(200, 0));
      }
    }
  }
  EXPECT_EQ(gFontFaces.liveCount, 0);
  EXPECT_EQ(graphics_.LiveFonts(), 0);
}

class IconImagesTest : public GameFontsTest {
 protected:
  void SetUp() override {
    GameFontsTest::SetUp();
    // Icons are read from the BasicData folder inside the data folder.
    std::filesystem::create_directories(data_.Path() + "BasicData");
  }
  // Pairs each nonzero icon handle with its recorded graph name, in ascending icon number.
  std::vector<std::pair<int, std::string>> Loaded() const {
    std::vector<std::pair<int, std::string>> loaded;
    for (size_t i = 0; i < gFontFaces.iconHandles.size(); ++i) {
      if (gFontFaces.iconHandles[i] != 0) {
        loaded.emplace_back(static_cast<int>(i), graphics_.NameOf(gFontFaces.iconHandles[i]));
      }
    }
    return loaded;
  }
  void WriteList(const std::string& text) const {
    // The bytes are written as given, so CR and LF in the text reach the loader unchanged.
    data_.WriteBytes("BasicData/EncodedIconList.xxxxx",
                     std::vector<uint8_t>(text.begin(), text.end()));
  }

  ImageDataFolder data_;
};

TEST_F(IconImagesTest, TheListFileNumbersIconsFromItsLines) {
  data_.WritePng("BasicData/icon12.png", 24, 16);
  data_.WritePng("BasicData/icon0005.png", 8, 8);
  data_.WritePng("BasicData/face7.png", 10, 12);
  data_.WritePng("BasicData/ab", 4, 4);
  // CRs go, a short line names nothing, a missing file is quiet, the last
  // line needs no line feed.
  WriteList("icon12.png\r\nicon0005.png\nab\n\nicon99.png\nface7.png");
  LoadIconImages();
  // The number comes from the four characters after the first four of a name: "12.p" gives 12,
  // "0005" gives 5 and "7.pn" gives 7; graph names follow the line order, and the missing
  // icon99.png makes no graph.
  EXPECT_EQ(Loaded(), (std::vector<std::pair<int, std::string>>{
                          {5, "graph2"}, {7, "graph3"}, {12, "graph1"}}));
  // The handle table is one longer than the highest icon number.
  EXPECT_EQ(gFontFaces.iconHandles.size(), 13u);
  EXPECT_EQ(gFontFaces.iconWidths[12], 24);
  EXPECT_EQ(gFontFaces.iconHeights[12], 16);
  EXPECT_EQ(gFontFaces.iconWidths[7], 10);
  EXPECT_EQ(gFontFaces.iconHeights[7], 12);
  EXPECT_TRUE(Reports().empty());
  // Icons are loaded from their full path with flag 0.
  EXPECT_EQ(LinesNamed("LoadGraphFromFile")[0],
            "LoadGraphFromFile(" + data_.Path() + "BasicData/icon12.png,0) -> graph1");
}

// A list file that a game ships as a link out of the game folder is missing:
// it is not read, and the icons are searched for instead.
TEST_F(IconImagesTest, AListFileThatLeadsOutIsMissing) {
  ScratchFolder player{"icon_list_outside"};
  GameFolder = data_.Path();
  data_.WritePng("BasicData/icon12.png", 24, 16);
  data_.WritePng("BasicData/face7.png", 10, 12);
  const std::string list = "face7.png\n";
  const auto kept = player.Write("list.txt", std::vector<uint8_t>(list.begin(), list.end()));
  // The list inside the game folder is a link to a file outside it.
  std::filesystem::create_symlink(kept, data_.Path() + "BasicData/EncodedIconList.xxxxx");
  LoadIconImages();
  // Only icon12.png is found: the search takes icon-named files, and face7.png could only have
  // come through the list.
  EXPECT_EQ(Loaded(), (std::vector<std::pair<int, std::string>>{{12, "graph1"}}));
}

TEST_F(IconImagesTest, TheListAndItsIconsAlsoComeFromAnArchive) {
  // Setting this extension makes the file layer read the Packed/ data folder from Packed.yorv.
  SetArchiveExtensionWide(u"yorv");
  ArchiveWriter writer;
  const std::string list = "icon4.png\n";
  writer.AddFile("BasicData/EncodedIconList.xxxxx", std::vector<uint8_t>(list.begin(), list.end()),
                 ArchiveCoding::Lz);
  writer.AddFile("BasicData/icon4.png", WriteFlatPng(6, 10, 0xFF000000));
  ASSERT_TRUE(writer.WriteTo(data_.Path() + "Packed.yorv"));
  DataFolder = data_.Path() + "Packed/";
  TestPlayFlag = 1;  // the image comes through the file layer too
  LoadIconImages();
  EXPECT_EQ(Loaded(), (std::vector<std::pair<int, std::string>>{{4, "graph1"}}));
  EXPECT_EQ(gFontFaces.iconWidths[4], 6);
  EXPECT_EQ(gFontFaces.iconHeights[4], 10);
  // The flag, the extension and the open archives are put back so later tests read plain files.
  TestPlayFlag = 0;
  SetArchiveExtensionWide(nullptr);
  CloseUnreferencedArchives(1);
}

TEST_F(IconImagesTest, ALaterEntryTakesTheNumberAndReloadingDeletesTheIcons) {
  data_.WritePng("BasicData/icon3.png", 8, 8);
  data_.WritePng("BasicData/icon003.png", 16, 32);
  data_.WritePng("BasicData/iconX.png", 4, 4);
  WriteList("icon3.png\nicon003.png\niconX.png\n");
  LoadIconImages();
  // "X.pn" reads as 0.
  EXPECT_EQ(Loaded(), (std::vector<std::pair<int, std::string>>{{0, "graph3"}, {3, "graph2"}}));
  EXPECT_EQ(gFontFaces.iconWidths[3], 16);
  EXPECT_EQ(gFontFaces.iconHeights[3], 32);
  // The replaced graph stays alive.
  EXPECT_EQ(graphics_.LiveGraphs(), 3);

  // Without the list the folder search runs; the reload first deletes each loaded icon handle in
  // ascending number, and graph1, no longer in the table, is not deleted.
  std::filesystem::remove(data_.Path() + "BasicData/EncodedIconList.xxxxx");
  graphics_.ClearLines();
  LoadIconImages();
  EXPECT_EQ(LinesNamed("DeleteGraphHandle"),
            (std::vector<std::string>{"DeleteGraphHandle(graph3)", "DeleteGraphHandle(graph2)"}));
  // The search finds icon003.png before icon3.png; iconX.png matches too.
  EXPECT_EQ(Loaded(), (std::vector<std::pair<int, std::string>>{{0, "graph6"}, {3, "graph5"}}));
  // The search reads icon003.png before icon3.png, so the 8-pixel icon3.png holds number 3.
  EXPECT_EQ(gFontFaces.iconWidths[3], 8);
  EXPECT_EQ(gFontFaces.iconWidths[0], 4);
}

TEST_F(IconImagesTest, TheFolderSearchTakesOneToThreeDigitsAndFourAbove999) {
  for (const char* name : {"icon5.png", "icon0005.png", "icon1005.png", "icon123.png",
                           "icon0999.png", "icon12345.png", "other1.png"}) {
    data_.WritePng(std::string("BasicData/") + name, 8, 8);
  }
  LoadIconImages();
  std::vector<int> numbers;
  for (const auto& [number, name] : Loaded()) numbers.push_back(number);
  // icon0005.png, icon0999.png and icon12345.png fall outside the rule; other1.png is no icon
  // name.
  EXPECT_EQ(numbers, (std::vector<int>{5, 123, 1005}));
  // The table grows to hold number 1005.
  EXPECT_EQ(gFontFaces.iconWidths[1005], 8);
  EXPECT_TRUE(Reports().empty());
}

}  // namespace
