/*
 * Checks that TileSetList reads BasicData/TileSetData.dat under DataFolderPath, returning 1 on
 * success and 0 on failure, and records the file's version in RuntimeSettings.TilesetFormatLevel.
 * Version 4 records are taken as stored, while versions 1 to 3 are widened to 32 autotile slots by
 * inserting empty chips after the stored autotiles. A file that is missing or has a bad header
 * changes nothing, while a damaged record or trailer fails after keeping the records already read.
 * ConvertChipNumber maps chip numbers to chip indexes and reports the ones it cannot convert.
 */
#include "game/data/TileSet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/TileSetWriter.h"
#include "tests/game/data/DataTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Flags = std::vector<int32_t>;

// A record of `chips` chips: tag i is 100 + i, flag i is 1000 + i.
TileSetContent NumberedSet(const std::string& name, int chips) {
  TileSetContent set;
  set.name = name;
  for (int index = 0; index < 32; ++index) set.imageNames.push_back(name + "_" + std::to_string(index));
  for (int index = 0; index < chips; ++index) {
    // Tags are bytes, which holds for the at most 40 chips built here.
    set.tags.push_back(static_cast<uint8_t>(100 + index));
    set.flags.push_back(1000 + index);
  }
  return set;
}

// SetUp also saves the format level, which every successful load overwrites, and TearDown restores
// it.
class TileSetFile : public DataFileTestBase {
 protected:
  void SetUp() override {
    DataFileTestBase::SetUp();
    MessageLanguage = 0;
    savedFolderPath_ = DataFolderPath;
    savedLevel_ = RuntimeSettings.TilesetFormatLevel;
    DataFolderPath = scratch_.Path().string() + "/";
  }
  void TearDown() override {
    DataFolderPath = savedFolderPath_;
    RuntimeSettings.TilesetFormatLevel = savedLevel_;
    DataFileTestBase::TearDown();
  }
  // Writes the file at its fixed place and returns LoadTileSets' result.
  int Load(const TileSetFileContent& content) {
    WriteFixtureBytes(PathOf("BasicData/TileSetData.dat"), WriteTileSetFile(content));
    return list_.LoadTileSets();
  }
  void ExpectUnreadableReport() {
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "タイルセットデータの読み込みに失敗しました");
    EXPECT_EQ(boxes_[0].caption, "ファイル読み込みエラー");
    EXPECT_EQ(boxes_[0].type, platform::MB_OKCANCEL);
  }

  TileSetList list_;

 private:
  std::string savedFolderPath_;
  int savedLevel_ = 4;
};

TEST(TileSetRecord, NewRecordsAndLists) {
  TileSet set;
  ASSERT_EQ(set.tags.size(), 32u);
  // A new record's 32 tags equal their indexes, and its flags are 0.
  for (int index = 0; index < 32; ++index) EXPECT_EQ(set.tags[index], index);
  EXPECT_EQ(set.flags, Flags(32, 0));
  EXPECT_EQ(set.imageNames[31], "");
  EXPECT_EQ(TileSetList().sets.size(), 1u);
}

TEST_F(TileSetFile, VersionFourIsTakenAsStored) {
  for (bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled);
    TileSetFileContent content;
    content.scrambled = scrambled;
    content.seeds = {77, 0, 1};
    content.sets = {NumberedSet("Field", 40), NumberedSet("Town", 3)};
    // Level 0 before the load shows that the load itself sets 4.
    RuntimeSettings.TilesetFormatLevel = 0;
    ASSERT_EQ(Load(content), 1);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(RuntimeSettings.TilesetFormatLevel, 4);
    ASSERT_EQ(list_.sets.size(), 2u);
    const TileSet& set = list_.sets[0];
    EXPECT_EQ(set.name, "Field");
    for (int index = 0; index < 32; ++index) EXPECT_EQ(set.imageNames[index], "Field_" + std::to_string(index));
    // All 40 chips are kept, more than 32, with nothing inserted.
    EXPECT_EQ(set.tags, content.sets[0].tags);
    EXPECT_EQ(set.flags, content.sets[0].flags);
    EXPECT_EQ(list_.sets[1].tags, (Bytes{100, 101, 102}));
  }
}

TEST_F(TileSetFile, OlderVersionsAreWidenedToThirtyTwoAutotiles) {
  struct Case {
    int version;
    int storedNames;
    bool flagsAsBytes;
  };
  // Versions 1 and 2 store 8 image names and version 3 stores 16; only version 1 stores its flags
  // as single bytes.
  for (const Case& test : {Case{1, 8, true}, Case{2, 8, false}, Case{3, 16, false}}) {
    SCOPED_TRACE(test.version);
    TileSetFileContent content;
    content.version = test.version;
    TileSetContent set = NumberedSet("Old", 40);
    set.flags[0] = 0x10;
    set.flags[1] = 0x100;
    set.flags[2] = 0x01;
    set.flags[9] = 0x110;
    if (test.flagsAsBytes) {
      // Version 1 keeps only the low byte of each flag, so 0x110 at index 9 is stored as 0x10.
      for (size_t index = 3; index < set.flags.size(); ++index) set.flags[index] &= 0xFF;
      set.flags[1] = 0;  // a byte cannot hold 0x100
    }
    content.sets = {set};
    // Three records before the load become one, so a load replaces the list.
    list_.sets.resize(3);
    ASSERT_EQ(Load(content), 1);
    EXPECT_EQ(RuntimeSettings.TilesetFormatLevel, test.version);
    ASSERT_EQ(list_.sets.size(), 1u);
    const TileSet& read = list_.sets[0];
    for (int index = 0; index < 32; ++index) {
      EXPECT_EQ(read.imageNames[index], index < test.storedNames ? "Old_" + std::to_string(index) : "")
          << index;
    }
    // The stored chips keep their order around the inserted empty ones.
    Bytes tags;
    Flags flags;
    // Empty chips are inserted from index 8 for versions 1 and 2 and from index 16 for version 3,
    // up to index 32.
    const int firstEmpty = test.version <= 2 ? 8 : 16;
    for (int index = 0; index < firstEmpty; ++index) {
      tags.push_back(set.tags[index]);
      flags.push_back(set.flags[index]);
    }
    // The inserted chips have tag 0 and flag 0, unlike a new record, whose tags equal their
    // indexes.
    tags.resize(32, 0);
    flags.resize(32, 0);
    for (size_t index = firstEmpty; index < set.tags.size(); ++index) {
      tags.push_back(set.tags[index]);
      flags.push_back(set.flags[index]);
    }
    if (test.version <= 2) {
      for (int32_t& flag : flags) {
        // For versions 1 and 2, a flag with 0x10 or 0x100 set gains 0x200: 0x10 becomes 0x210,
        // 0x100 in version 2 becomes 0x300, and 0x01 stays.
        if (flag & 0x110) flag |= 0x200;
      }
      EXPECT_EQ(read.flags[0], 0x210);
      EXPECT_EQ(read.flags[2], 0x01);
      // Chip 8, tag 108, moves to index 32.
      EXPECT_EQ(read.tags[32], 108);
    } else {
      EXPECT_EQ(read.flags[0], 0x10);
    }
    if (test.version == 2) {
      EXPECT_EQ(read.flags[1], 0x300);
    }
    EXPECT_EQ(read.tags, tags);
    EXPECT_EQ(read.flags, flags);
    // 40 chips with 24 inserted at index 8 give 64; with 16 inserted at index 16 they give 56.
    EXPECT_EQ(read.tags.size(), test.version <= 2 ? 64u : 56u);
  }
}

TEST_F(TileSetFile, NamesWithoutTheirEndByteAreShownAndReadOn) {
  TileSetFileContent content;
  content.sets = {NumberedSet("A", 2), NumberedSet("B", 2)};
  content.sets[0].namesEnd = 0;
  ASSERT_EQ(Load(content), 1);
  // The damage is shown with an empty caption and MB_OK, yet the load returns 1, keeps the
  // record's tags and reads the next record.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "タイルセットのロードに失敗しました、ファイル破損の可能性があります");
  EXPECT_EQ(boxes_[0].caption, "");
  EXPECT_EQ(boxes_[0].type, platform::MB_OK);
  EXPECT_EQ(list_.sets[0].tags, (Bytes{100, 101}));
  EXPECT_EQ(list_.sets[1].name, "B");
}

// Maps draw their ground from the tilesets: a file that cannot be read is
// reported, whatever the cause, and the list stays as it was.
TEST_F(TileSetFile, UnreadableFilesAreReportedAndChangeNothing) {
  list_.sets[0].name = "before";
  RuntimeSettings.TilesetFormatLevel = 4;
  auto expectRefused = [&](const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(list_.LoadTileSets(), 0);
    ExpectUnreadableReport();
    boxes_.clear();
  };
  expectRefused("missing");
  // A directory at the file's path is refused like a missing file.
  std::filesystem::create_directories(PathOf("BasicData/TileSetData.dat"));
  expectRefused("a folder in its place");
  std::filesystem::remove(PathOf("BasicData/TileSetData.dat"));
  TileSetFileContent content;
  content.sets = {NumberedSet("A", 2)};
  const Bytes whole = WriteTileSetFile(content);
  // 0, 1 and 10 bytes are all refused.
  for (size_t size : {size_t{0}, size_t{1}, size_t{10}}) {
    WriteFixtureBytes(PathOf("BasicData/TileSetData.dat"), Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    expectRefused(std::to_string(size) + " bytes");
  }
  // Files whose version tag is 206, 211 or 0 are refused.
  for (uint8_t tag : {206, 211, 0}) {
    content.versionTag = tag;
    WriteFixtureBytes(PathOf("BasicData/TileSetData.dat"), WriteTileSetFile(content));
    expectRefused("version tag " + std::to_string(tag));
  }
  // None of these attempts touched the list or the format level.
  EXPECT_EQ(list_.sets.size(), 1u);
  EXPECT_EQ(list_.sets[0].name, "before");
  EXPECT_EQ(RuntimeSettings.TilesetFormatLevel, 4);
}

TEST_F(TileSetFile, AWrongTrailerIsReportedAndTheRecordsStay) {
  TileSetFileContent content;
  content.version = 1;
  // Version 1 with a trailer byte of 210: the load returns 0 and reports.
  content.trailer = 210;
  content.sets = {NumberedSet("A", 8)};
  EXPECT_EQ(Load(content), 0);
  ExpectUnreadableReport();
  // The record read before the trailer stays, widened: 8 stored chips plus 24 inserted make 32
  // tags.
  EXPECT_EQ(list_.sets[0].name, "A");
  EXPECT_EQ(list_.sets[0].tags.size(), 32u);
}

TEST_F(TileSetFile, DamagedRecordsAreRefused) {
  struct Case {
    const char* name;
    int version;
    int tags;
    int flags;
  };
  // Each case stores fewer tags or flags than its version needs: 8 for versions 1 and 2 and 16 for
  // version 3.
  const std::vector<Case> cases = {
      {"version 1 with 7 tags", 1, 7, 8},
      {"version 2 with 7 flags", 2, 8, 7},
      {"version 3 with 15 tags", 3, 15, 16},
      {"version 3 with no flags", 3, 16, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    boxes_.clear();
    // The list is reset for each case so its contents reflect this load only.
    list_ = TileSetList();
    TileSetFileContent content;
    content.version = test.version;
    TileSetContent damaged = NumberedSet("damaged", test.tags);
    damaged.flags.resize(static_cast<size_t>(test.flags));
    content.sets = {NumberedSet("A", 16), damaged};
    EXPECT_EQ(Load(content), 0);
    ExpectUnreadableReport();
    ASSERT_EQ(list_.sets.size(), 2u);
    EXPECT_EQ(list_.sets[0].name, "A");
    // The damaged record is left as a new one, not half widened.
    EXPECT_EQ(list_.sets[1].name, "");
    EXPECT_EQ(list_.sets[1].tags.size(), 32u);
  }

  boxes_.clear();
  list_ = TileSetList();
  TileSetFileContent content;
  content.sets = {NumberedSet("A", 2)};
  // A record count of 2^30 is refused, and the list keeps its single record.
  content.count = 1 << 30;
  EXPECT_EQ(Load(content), 0);
  ExpectUnreadableReport();
  EXPECT_EQ(list_.sets.size(), 1u);
}

TEST_F(TileSetFile, EveryTruncationFails) {
  TileSetFileContent content;
  content.version = 2;
  content.sets = {NumberedSet("A", 10), NumberedSet("B", 9)};
  const Bytes whole = WriteTileSetFile(content);
  // Every length short of the whole file fails with exactly one report.
  for (size_t size = 0; size < whole.size(); ++size) {
    boxes_.clear();
    list_ = TileSetList();
    EXPECT_EQ(list_.LoadTileSetBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)), "cut"),
              0)
        << size;
    EXPECT_EQ(boxes_.size(), 1u) << size;
  }
  // The whole bytes load, so the failures came from the cut alone.
  EXPECT_EQ(list_.LoadTileSetBytes(whole, "whole"), 1);
}

TEST_F(TileSetFile, TextsAreCutToTheirWorkArea) {
  TileSetFileContent content;
  TileSetContent set = NumberedSet("A", 2);
  set.name = std::string(1500, 'n');
  set.imageNames[3] = std::string(1023, 'i');
  content.sets = {set};
  ASSERT_EQ(Load(content), 1);
  // A name of 1500 characters is cut to 1023; an image name of exactly 1023 is kept.
  EXPECT_EQ(list_.sets[0].name, std::string(1023, 'n'));
  EXPECT_EQ(list_.sets[0].imageNames[3], std::string(1023, 'i'));
}

TEST(ChipNumbers, ConvertToChipIndexesOrAreReported) {
  ClearRecordedCalls();
  ShowReportsInPlay();
  MessageLanguage = 0;
  // Numbers 0 to 7 stay, numbers of 8 and above add 24 (100 becomes 124), and -11 to -34 map to
  // minus the number minus 3 (-25 becomes 22).
  const std::vector<std::pair<int, int>> table = {
      {0, 0},     {7, 7},     {8, 32},    {100, 124}, {-11, 8},  {-18, 15},
      {-19, 16},  {-34, 31},  {-25, 22},
  };
  for (const auto& [number, index] : table) EXPECT_EQ(ConvertChipNumber(number), index) << number;
  EXPECT_TRUE(LoggedCalls().empty());

  // Numbers outside these ranges return 0 and log one ShowErrorWindow call carrying the number.
  for (int number : {-1, -10, -35, -1000000}) {
    ClearRecordedCalls();
    EXPECT_EQ(ConvertChipNumber(number), 0) << number;
    EXPECT_EQ(LoggedCalls(),
              (std::vector<LoggedCall>{
                  {"ShowErrorWindow",
                   {"1", "チップ番号変換に失敗しました、開発者に連絡してください",
                    "変換しようとしたチップ番号 [" + std::to_string(number) + "]", "<processing point>"}}}));
  }
  // Cleared at the end so no recorded call reaches the next test.
  ClearRecordedCalls();
}

}  // namespace
