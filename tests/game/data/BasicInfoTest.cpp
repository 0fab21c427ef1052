/*
 * Tests how BasicInfo loads Game.dat bytes written by the fixture writer, plain and scrambled. The
 * tests cover where every setting byte, short setting and text lands, and the code-page
 * conversion. They also cover the charset and language mapping, the fixes applied after a load,
 * and the refusal of damaged or truncated files with the damage report. Newer-version warnings and
 * the missing-file box are checked, along with loading from loose files and archives. The GameDat
 * fixture fixes the message language and program version in SetUp, so the warning texts are
 * predictable.
 */
#include "game/data/BasicInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/ArchiveWriter.h"
#include "tests/fixtures/DataFileWriter.h"
#include "tests/fixtures/GameDatWriter.h"
#include "tests/game/data/DataTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every slot a value of its own, so a byte read into the wrong slot shows.
GameDatContent DistinctGameDat() {
  GameDatContent content = StandardGameDat();
  for (size_t index = 0; index < content.settingBytes.size(); ++index) {
    // Byte index i holds 100 + i, so index 5 reads back as 105; the slots set below are ones the
    // loader interprets.
    content.settingBytes[index] = static_cast<uint8_t>(100 + index);
  }
  content.settingBytes[0] = 40;  // tile size
  content.settingBytes[17] = 1;  // charset
  content.settingBytes[20] = 0;  // language
  content.settingBytes[21] = 1;  // the stored screen size holds
  for (size_t index = 0; index < content.shortSettings.size(); ++index) {
    // Short setting i holds 1000 + 7·i; slot 21 thus holds 1147, the game number that
    // PlainAndScrambledFilesFillEverySlot expects.
    content.shortSettings[index] = static_cast<int16_t>(1000 + 7 * index);
  }
  content.shortSettings[16] = 800;
  content.shortSettings[17] = 600;
  content.shortSettings[18] = 0;  // editor version: no warning
  for (size_t index = 0; index < content.texts.size(); ++index) {
    content.texts[index] = "text " + std::to_string(index);
  }
  content.hiddenText = "hidden!";
  return content;
}

class GameDat : public DataFileTestBase {
 protected:
  int Load(const GameDatContent& content, bool report = true) {
    return info_.LoadGameDatBytes(WriteGameDat(content), report);
  }
  int LoadBytes(Bytes bytes) { return info_.LoadGameDatBytes(std::move(bytes), true); }

  // The damaged-file report, in Japanese.
  static std::vector<LoggedCall> DamageReport() {
    return {{"ShowErrorWindow",
             {"1", "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません",
              "", ""}}};
  }

  void SetUp() override {
    DataFileTestBase::SetUp();
    MessageLanguage = 0;
    // The newer-data warning compares the file's version with this value and prints it as 3.27.
    ProgramVersion = 327;
  }

  BasicInfo info_;
};

TEST(BasicInfoDefaults, FreshRecordHoldsTheDefaultsAndDrawsItsGameNumber) {
  // The first two draws of a thread's generator are 41 and 18467.
  BasicInfo info;
  // Building the record on a fresh thread gives its generator a known start, so the drawn game
  // number is the same on every run.
  std::thread([&] { info = BasicInfo(); }).join();
  EXPECT_EQ(info.GameNumber(), 24967);
  EXPECT_EQ(info.settingBytes,
            (Bytes{32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
                   0,  1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
  // The last short setting holds the drawn game number.
  EXPECT_EQ(info.shortSettings, (std::vector<int16_t>{0, 1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32,
                                                      64, 64, 10000, 640, 480, 0, 0, 0, 24967}));
  ASSERT_EQ(info.texts.size(), 13u);
  EXPECT_EQ(info.texts[0], LookupMessage(u"新規ゲーム名"));
  for (size_t index = 1; index < info.texts.size(); ++index) EXPECT_EQ(info.texts[index], "");
  EXPECT_EQ(info.dataEncoding, -1);
}

TEST_F(GameDat, PlainAndScrambledFilesFillEverySlot) {
  for (bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled);
    GameDatContent content = DistinctGameDat();
    content.scrambled = scrambled;
    content.seeds = {17, 'M', 250};
    BasicInfo info;
    ASSERT_EQ(info.LoadGameDatBytes(WriteGameDat(content), true), 1);
    Bytes expectedBytes = content.settingBytes;
    // Bytes 22 to 31 are replaced after the load whatever was stored (1 everywhere, 0 at 23), as
    // the test-play keys case below shows.
    for (int index = 22; index <= 31; ++index) expectedBytes[index] = index == 23 ? 0 : 1;
    EXPECT_EQ(info.settingBytes, expectedBytes);
    EXPECT_EQ(info.shortSettings, content.shortSettings);
    std::vector<std::string> expectedTexts = content.texts;
    // Text slot 2 holds the hidden text instead of the stored text.
    expectedTexts[2] = "hidden!";
    EXPECT_EQ(info.texts, expectedTexts);
    EXPECT_EQ(info.TileSize(), 40);
    // Byte 21 is 1, so the stored width of 800 is kept rather than one derived from the tiles.
    EXPECT_EQ(info.ScreenWidth(), 800);
    EXPECT_EQ(info.GameNumber(), 1147);
    EXPECT_EQ(gGameNumber, 1147);
    EXPECT_EQ(info.dataEncoding, 1);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(LoggedCalls().empty());
  }
}

TEST_F(GameDat, HasNoSumToCheck) {
  GameDatContent content = StandardGameDat();
  content.scrambled = true;
  content.seeds = {9, 9, 9};
  Bytes bytes = WriteGameDat(content);
  // The title's first letter, after the header, the setting bytes and the two counts.
  bytes[10 + 4 + 35 + 4 + 4] ^= 0x20;
  ASSERT_EQ(LoadBytes(bytes), 1);
  EXPECT_EQ(info_.texts[0], "fixture Game");
  EXPECT_TRUE(LoggedCalls().empty());
}

TEST_F(GameDat, CodePageTextsAreConvertedAndOldVersionsMarked) {
  GameDatContent content = StandardGameDat();
  content.utf8 = false;
  content.texts[0] = "\x83\x65\x83\x58\x83\x67";  // テスト in Shift-JIS
  content.texts[3] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
  content.hiddenText = "\x82\xa0";
  ASSERT_EQ(Load(content), 1);
  EXPECT_EQ(info_.texts[0], "テスト");
  EXPECT_EQ(info_.texts[3], "ＭＳ ゴシック");
  // Unlike the visible texts, the hidden text is not converted from the code page.
  EXPECT_EQ(info_.texts[2], "\x82\xa0") << "the hidden text is kept as stored";
  EXPECT_EQ(info_.dataEncoding, 0);
  // The version reported depends only on the encoding: 229 for code-page data, 10000 for UTF-8.
  EXPECT_EQ(info_.DataVersion(), 229);

  content.utf8 = true;
  content.texts[0] = "テスト";
  ASSERT_EQ(Load(content), 1);
  EXPECT_EQ(info_.texts[0], "テスト");
  EXPECT_EQ(info_.DataVersion(), 10000);
}

TEST_F(GameDat, CharsetAndLanguageComeFromTheirBytes) {
  struct Case {
    uint8_t charset;
    uint8_t language;
    int charsetIndex;
    int messageLanguage;
  };
  // Charset bytes 0, 1, 128 and 255 map to index 1 and keep the language byte. Bytes 2 and 6 keep
  // their own index and force language 1. Bytes 7 and 127 map to index 0 and force language 1.
  const Case cases[] = {
      {0, 0, 1, 0},   {0, 1, 1, 1},   {1, 0, 1, 0}, {1, 1, 1, 1},   {2, 0, 2, 1},
      {6, 0, 6, 1},   {128, 1, 1, 1}, {255, 0, 1, 0}, {7, 0, 0, 1}, {127, 0, 0, 1},
  };
  for (const Case& test : cases) {
    GameDatContent content = StandardGameDat();
    content.settingBytes[17] = test.charset;
    content.settingBytes[20] = test.language;
    ASSERT_EQ(Load(content), 1);
    EXPECT_EQ(RuntimeSettings.CharsetIndex, test.charsetIndex) << int{test.charset};
    EXPECT_EQ(MessageLanguage, test.messageLanguage) << int{test.charset};
  }
}

TEST_F(GameDat, ShortAndLongTablesKeepEverySlotInPlace) {
  GameDatContent content = DistinctGameDat();
  ASSERT_EQ(Load(content), 1);

  GameDatContent older = StandardGameDat();
  older.settingBytes.resize(5);
  older.shortSettings.resize(3);
  older.texts = {"Older"};
  ASSERT_EQ(Load(older), 1);
  // Slot 4 comes from the standard file; slot 5 keeps 100 + 5 from DistinctGameDat because the
  // shorter file stops before it.
  EXPECT_EQ(info_.settingBytes[4], 60);
  EXPECT_EQ(info_.settingBytes[5], 105) << "left from the earlier load";
  EXPECT_EQ(info_.settingBytes.size(), 35u);
  EXPECT_EQ(info_.shortSettings[2], 1);
  // 1000 + 7·3 = 1021, left from the first load.
  EXPECT_EQ(info_.shortSettings[3], 1021);
  EXPECT_EQ(info_.texts[0], "Older");
  EXPECT_EQ(info_.texts[1], "text 1");
  EXPECT_EQ(info_.texts[2], "") << "no hidden text this time";

  GameDatContent newer = StandardGameDat();
  newer.settingBytes.resize(40, 9);
  newer.shortSettings.resize(25, 3);
  newer.texts.resize(15, "extra");
  ASSERT_EQ(Load(newer), 1);
  EXPECT_EQ(info_.settingBytes.size(), 40u);
  EXPECT_EQ(info_.settingBytes[39], 9);
  EXPECT_EQ(info_.TileSize(), 32);
  EXPECT_EQ(info_.shortSettings.size(), 25u);
  EXPECT_EQ(info_.shortSettings[24], 3);
  // Slot 21 keeps the standard file's value; the filler of 3 only begins past the standard length.
  EXPECT_EQ(info_.GameNumber(), 20000);
  EXPECT_EQ(info_.texts.size(), 15u);
  EXPECT_EQ(info_.wideTexts.size(), 15u);
  EXPECT_EQ(info_.texts[14], "extra");
}

TEST_F(GameDat, PostLoadFixes) {
  struct Case {
    const char* name;
    std::function<void(GameDatContent&)> change;
    std::function<void(const BasicInfo&)> check;
  };
  const Case cases[] = {
      {"narrow screen", [](GameDatContent& c) { c.settingBytes[21] = 1; c.shortSettings[16] = 50; },
       [](const BasicInfo& i) { EXPECT_EQ(i.ScreenWidth(), 100); }},
      {"wide screen", [](GameDatContent& c) { c.settingBytes[21] = 1; c.shortSettings[16] = 2000; },
       [](const BasicInfo& i) { EXPECT_EQ(i.ScreenWidth(), 1920); }},
      {"tall screen", [](GameDatContent& c) { c.settingBytes[21] = 1; c.shortSettings[17] = -5; },
       [](const BasicInfo& i) { EXPECT_EQ(i.ScreenHeight(), 100); }},
      {"screen from tiles",
       [](GameDatContent& c) { c.settingBytes[0] = 16; c.shortSettings[16] = 2000; },
       [](const BasicInfo& i) {
         EXPECT_EQ(i.ScreenWidth(), 320);
         EXPECT_EQ(i.ScreenHeight(), 240);
       }},
      {"screen from large tiles", [](GameDatContent& c) { c.settingBytes[0] = 48; },
       [](const BasicInfo& i) {
         EXPECT_EQ(i.ScreenWidth(), 960);
         EXPECT_EQ(i.ScreenHeight(), 720);
       }},
      {"steps below 1",
       [](GameDatContent& c) { c.shortSettings[1] = 0; c.shortSettings[14] = -3; c.shortSettings[0] = -3; },
       [](const BasicInfo& i) {
         EXPECT_EQ(i.shortSettings[1], 1);
         EXPECT_EQ(i.shortSettings[14], 1);
         EXPECT_EQ(i.shortSettings[0], -3);
       }},
      {"test-play keys", [](GameDatContent& c) { std::fill_n(c.settingBytes.begin() + 22, 10, 0); },
       [](const BasicInfo& i) {
         EXPECT_EQ(Bytes(i.settingBytes.begin() + 22, i.settingBytes.begin() + 32),
                   (Bytes{1, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    GameDatContent content = StandardGameDat();
    test.change(content);
    BasicInfo info;
    ASSERT_EQ(info.LoadGameDatBytes(WriteGameDat(content), true), 1);
    test.check(info);
  }
}

TEST_F(GameDat, AnUnknownTileSizeIsReadAndFixedLikeAnyOther) {
  // The start-up keeps the previous tile size for these; the file is sound.
  for (uint8_t tileSize : {24, 0}) {
    SCOPED_TRACE(static_cast<int>(tileSize));
    GameDatContent content = StandardGameDat();
    content.settingBytes[0] = tileSize;
    content.settingBytes[21] = 0;
    content.shortSettings[1] = 0;
    ClearRecordedCalls();
    BasicInfo info;
    ASSERT_EQ(info.LoadGameDatBytes(WriteGameDat(content), true), 1);
    EXPECT_TRUE(LoggedCalls().empty());
    EXPECT_EQ(info.TileSize(), tileSize);
    EXPECT_EQ(info.shortSettings[1], 1) << "the post-load fixes ran";
    // 24 gives 480 × 360; 0 gives 0, which the clamp lifts to 100 × 100.
    EXPECT_EQ(info.ScreenWidth(), std::max(100, tileSize * 20));
    EXPECT_EQ(info.ScreenHeight(), std::max(100, tileSize * 15));
  }
}

TEST_F(GameDat, HiddenTextAndEndMarkers) {
  GameDatContent content = StandardGameDat();
  // The embedded NUL is kept, so the hidden text is read by its length, not up to a terminator.
  content.hiddenText = std::string("a\0b", 3);
  content.endMarker = 0xC3;
  ASSERT_EQ(Load(content), 1);
  EXPECT_EQ(info_.texts[2], std::string("a\0b", 3));

  content.endMarker = 0xC4;
  // Cleared first, so the 50 checked below must come from this failed load.
  info_.shortSettings[16] = 0;
  content.shortSettings[16] = 50;
  content.settingBytes[21] = 1;
  // An end marker other than 0xC3 fails the load even though the fields before it were read.
  EXPECT_EQ(Load(content, false), 0);
  EXPECT_EQ(LoggedCalls(), DamageReport()) << "reported with reports off too";
  EXPECT_EQ(info_.ScreenWidth(), 50) << "read, but not fixed";
  // The read buffer is released after the failure.
  EXPECT_TRUE(gDataReadCursor.buffer.empty());
}

TEST_F(GameDat, DamagedFilesAreRefusedBeforeTheyAreRead) {
  struct Case {
    const char* name;
    std::function<void(GameDatContent&)> change;
  };
  const Case cases[] = {
      {"negative byte count", [](GameDatContent& c) { c.settingByteCount = -1; }},
      {"byte count past the end", [](GameDatContent& c) { c.settingByteCount = 100000; }},
      {"text count past the end", [](GameDatContent& c) { c.textCount = 0x7FFFFFFF; }},
      {"negative hidden length", [](GameDatContent& c) { c.hiddenLength = -2; }},
      {"hidden length past the end", [](GameDatContent& c) { c.hiddenLength = 0x40000000; }},
      {"short count past the end", [](GameDatContent& c) { c.shortCount = 1 << 20; }},
      {"first table past the end", [](GameDatContent& c) { c.firstTableOffset = 1 << 20; }},
      {"negative second table", [](GameDatContent& c) { c.secondTableOffset = -4; }},
      {"hidden byte past the end",
       [](GameDatContent& c) { c.secondTableOffset = 0; c.firstTableOffset = 0; }},
      {"marker past the end", [](GameDatContent& c) { c.markerOffset = 100000; }},
      {"negative marker", [](GameDatContent& c) { c.markerOffset = -1; }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    GameDatContent content = StandardGameDat();
    content.hiddenText = "xyz";
    test.change(content);
    ClearRecordedCalls();
    // Each count or offset is checked against the file before anything is taken from it.
    EXPECT_EQ(Load(content), 0);
    EXPECT_EQ(LoggedCalls(), DamageReport());
  }

  Bytes whole = WriteGameDat(StandardGameDat());
  // Truncations at the start, inside the header, inside the byte table, and one byte short of the
  // end are all refused.
  for (size_t size : {size_t{0}, size_t{9}, size_t{14}, size_t{60}, whole.size() - 1}) {
    ClearRecordedCalls();
    EXPECT_EQ(LoadBytes(Bytes(whole.begin(), whole.begin() + size)), 0) << size;
    EXPECT_EQ(LoggedCalls(), DamageReport()) << size;
  }
  // The title's count (after the header, the byte count and bytes, the text
  // count) made to run past the file.
  Bytes cut = whole;
  // 10 + 4 + 35 + 4 + 3 = 56 is the last of the title count's four bytes, one byte before the
  // letter flipped in HasNoSumToCheck.
  cut[10 + 4 + 35 + 4 + 3] = 0x7F;
  EXPECT_EQ(LoadBytes(cut), 0);
}

TEST_F(GameDat, NewerDataIsWarnedOfAndStillRead) {
  GameDatContent content = StandardGameDat();
  content.shortSettings[18] = 330;
  // A stored version of 330 is above ProgramVersion 327, so a warning box is shown but the load
  // still returns 1.
  ASSERT_EQ(Load(content), 1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "エラー");
  EXPECT_EQ(boxes_[0].text,
            "編集されたゲームデータのバージョンよりGame.exeのバージョンの方が\r\n"
            "古いため、クラッシュする可能性があります。\r\n"
            "その場合は新しいGame.exeを使用してください。\r\n\r\n"
            "ゲームデータのバージョン:3.30\r\nGame.exeのバージョン:3.27");
  EXPECT_EQ(boxes_[0].type & 0xF, platform::MB_OK);

  MessageLanguage = 1;
  // The language byte makes the load set MessageLanguage to 1, so the box comes in English.
  content.settingBytes[20] = 1;
  ASSERT_EQ(Load(content), 1);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1].caption, "Error");
  EXPECT_NE(boxes_[1].text.find("Game data version:3.30\r\nGame.exe version:3.27"),
            std::string::npos);

  content.shortSettings[18] = 327;
  ASSERT_EQ(Load(content), 1);
  content.shortSettings[18] = 400;
  ASSERT_EQ(Load(content, false), 1);
  EXPECT_EQ(boxes_.size(), 2u) << "the same version, and reports off, give no box";
}

TEST_F(GameDat, ReadsFromLooseFilesAndArchivesAndReportsAMissingOne) {
  GameDatContent content = DistinctGameDat();
  content.scrambled = true;
  content.seeds = {3, 1, 4};
  WriteFixtureBytes(PathOf("Data/BasicData/Game.dat"), WriteGameDat(content));
  ASSERT_EQ(info_.LoadGameDat(PathOf("Data/BasicData/Game.dat"), true), 1);
  EXPECT_EQ(info_.texts[5], "text 5");

  ArchiveWriter writer;
  content.texts[5] = "packed";
  writer.AddFile("BasicData/Game.dat", WriteGameDat(content), ArchiveCoding::Lz);
  ASSERT_TRUE(writer.WriteTo(PathOf("Packed.yorv")));
  // The Packed folder is served from Packed.yorv; the changed text shows that the archive's entry
  // was the one read.
  ASSERT_EQ(info_.LoadGameDat(PathOf("Packed/BasicData/Game.dat"), true), 1);
  EXPECT_EQ(info_.texts[5], "packed");

  const std::string missing = PathOf("Data/BasicData/Missing.dat");
  // A missing file returns 0 either way, and only shows its box when reports are on.
  EXPECT_EQ(info_.LoadGameDat(missing, false), 0);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(info_.LoadGameDat(missing, true), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "読み込みエラー");
  EXPECT_EQ(boxes_[0].text, "基本情報データ " + missing +
                                " が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。\r\n\r\n"
                                "・ファイルが存在しない。\r\n・暗号化ファイルとGame.exeのバージョンが異なる。");
  EXPECT_EQ(boxes_[0].type & 0xF, platform::MB_OKCANCEL);
  // A missing file is reported through a message box alone, unlike the damage report, which goes
  // through ShowErrorWindow.
  EXPECT_TRUE(LoggedCalls().empty());
}

}  // namespace
