/*
 * Tests WriteVariablesToSave and ReadVariablesFromSave, which move a VariableStore's map self
 * variables, variable blocks, string variables, common-event self numbers and strings, and the
 * random generator's value through the global gSaveDataCursor. PartBytes builds byte images by
 * hand so reads can be fed exact layouts, including old versions and damaged counts. Written runs
 * the writer twice, first to count the size and then into a buffer of that size, while StartRead
 * loads bytes and sets the save version and string format a read depends on. SetUp gives the game
 * three common events and TearDown clears them.
 */
#include "game/interpreter/SaveVariables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/SaveDataCursor.h"
#include "game/interpreter/VariableStore.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/GameRecords.h"
#include "game/shell/Random.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

// Little-endian bytes of part C built by hand.
class PartBytes {
 public:
  // Appends the four bytes lowest first: Int(258) gives 02 01 00 00.
  PartBytes& Int(int32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
    return *this;
  }
  PartBytes& Byte(uint8_t value) {
    bytes.push_back(value);
    return *this;
  }
  // The length counts the terminating zero and is written in prefix bytes: "ab" with prefix 4
  // gives 03 00 00 00 'a' 'b' 00.
  PartBytes& Text(const std::string& text, int prefix) {
    const auto n = static_cast<int32_t>(text.size() + 1);
    for (int i = 0; i < prefix; ++i) bytes.push_back(static_cast<uint8_t>(n >> (8 * i)));
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return *this;
  }
  std::vector<uint8_t> bytes;
};

// The first pass's final position gives the size, and the EXPECT checks the second pass writes
// exactly that many bytes.
std::vector<uint8_t> Written(const VariableStore& store) {
  gSaveDataCursor.BeginWrite(1);
  WriteVariablesToSave(store);
  const int32_t counted = gSaveDataCursor.position;
  gSaveDataCursor.BeginWrite(0, static_cast<size_t>(counted));
  WriteVariablesToSave(store);
  EXPECT_EQ(gSaveDataCursor.position, counted);
  return gSaveDataCursor.buffer;
}

// utf8 is 1 for UTF-8 strings and 0 for code-page strings, which the read converts to UTF-8.
void StartRead(std::vector<uint8_t> bytes, uint16_t version, int32_t utf8) {
  gSaveDataCursor.BeginRead(std::move(bytes));
  gSaveDataCursor.saveVersion = version;
  gSaveDataCursor.stringFormat = utf8;
}

class SaveVariablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gCommonEvents = CommonEventList();
    gCommonEvents.ResizeCommonEventList(3);
    RuntimeSettings.CharsetIndex = 1;
  }
  void TearDown() override { gCommonEvents = CommonEventList(); }
};

TEST_F(SaveVariablesTest, StoreWrittenAndReadBackIsEqual) {
  VariableStore store;
  store.mapSelfVariables = {{{1, 2, 3}, {}}, {}, {{-7}}};
  store.variableBlocks[0] = {5, 6, 7};
  store.variableBlocks[9] = {-1};
  store.stringVariables = {"a", "", "テキスト"};
  store.commonSelfNumbers = {std::vector<int32_t>(100, 4), std::vector<int32_t>(100, 0),
                             std::vector<int32_t>(100, 9)};
  store.commonSelfStrings = {{"x", "", "", "", "y"}, std::vector<std::string>(5),
                             std::vector<std::string>(5, "z")};
  // The generator is set to 123456 before writing and to 1 before reading, so getting 123456 back
  // shows the read with true restores the saved value.
  RandomGenerator(kRandomSet, 123456);
  const std::vector<uint8_t> bytes = Written(store);
  RandomGenerator(kRandomSet, 1);
  StartRead(bytes, 142, 1);
  VariableStore read;
  // Blocks are emptied so the read alone must fill them.
  for (auto& block : read.variableBlocks) block.clear();
  ASSERT_TRUE(ReadVariablesFromSave(read, true));
  // Position equal to size shows the read used every byte.
  EXPECT_EQ(gSaveDataCursor.position, gSaveDataCursor.size);
  EXPECT_EQ(RandomGenerator(kRandomGet), 123456);
  EXPECT_EQ(read.mapSelfVariables, store.mapSelfVariables);
  EXPECT_EQ(read.variableBlocks, store.variableBlocks);
  EXPECT_EQ(read.stringVariables, store.stringVariables);
  EXPECT_EQ(read.commonSelfNumbers, store.commonSelfNumbers);
  EXPECT_EQ(read.commonSelfStrings, store.commonSelfStrings);

  // A snapshot's read leaves the generator alone.
  StartRead(bytes, 142, 1);
  ASSERT_TRUE(ReadVariablesFromSave(read, false));
  EXPECT_EQ(RandomGenerator(kRandomGet), 123456);
}

TEST_F(SaveVariablesTest, LongStringsAreCutWhenSaved) {
  VariableStore store;
  store.stringVariables = {std::string(40000, 'q')};
  // A 40000-character string comes back cut to 32000.
  StartRead(Written(store), 142, 1);
  VariableStore read;
  ASSERT_TRUE(ReadVariablesFromSave(read, false));
  EXPECT_EQ(read.stringVariables[0], std::string(32000, 'q'));
}

// Part C with no maps and no blocks, the strings given, and common-event lists
// of the counts given.
PartBytes StringsAndCommons(const std::vector<std::string>& strings, int prefix, int32_t commons) {
  PartBytes part;
  // Order of part C: generator value, map count, block count, string count and strings, then the
  // number lists and string lists of the common events.
  part.Int(1).Int(0).Int(0).Int(static_cast<int32_t>(strings.size()));
  for (const std::string& text : strings) part.Text(text, prefix);
  part.Int(commons);
  // Common event i gets one number, i + 10, and one string "s", so index 4 holds 14.
  for (int32_t i = 0; i < commons; ++i) part.Byte(1).Int(i + 10);
  part.Int(commons);
  for (int32_t i = 0; i < commons; ++i) part.Byte(1).Text("s", prefix);
  return part;
}

TEST_F(SaveVariablesTest, OldVersionsUseShortPrefixesAndOldSequences) {
  const std::string stored = "\x82\xA0\x01\x05";
  for (uint16_t version : {110, 124, 125}) {
    // Versions below 111 use two-byte length prefixes and later ones four.
    const int prefix = version < 111 ? 2 : 4;
    StartRead(StringsAndCommons({stored}, prefix, 0).bytes, version, 0);
    VariableStore read;
    ASSERT_TRUE(ReadVariablesFromSave(read, false)) << version;
    // Versions below 125 pass through UpgradeControlSequences before conversion, while 125
    // converts the text as stored.
    const std::string upgraded = version < 125 ? UpgradeControlSequences(stored) : stored;
    const std::string expected = CodePageTextToUtf8(upgraded, "jpn_jpn.932");
    EXPECT_EQ(read.stringVariables.at(0), expected) << version;
  }
}

// The old sequence's code byte (5) must not be read as a length, which
// would leave the code-page text after it unconverted.
TEST_F(SaveVariablesTest, OldSequencesInsideCodePageTextAreUpgradedBeforeConversion) {
  const std::string stored = "\x82\xA0\x01\x05\x82\xA2";
  for (uint16_t version : {110, 124}) {
    StartRead(StringsAndCommons({stored}, version < 111 ? 2 : 4, 0).bytes, version, 0);
    VariableStore read;
    ASSERT_TRUE(ReadVariablesFromSave(read, false)) << version;
    EXPECT_EQ(read.stringVariables.at(0), "あ\x01\x02\x05い") << version;
  }
}

TEST_F(SaveVariablesTest, CommonEventListsAreFittedToTheGame) {
  struct Case {
    int32_t saved;
    int32_t game;
  };
  // Both cases end with 8 lists each, the larger count; when the save has fewer, the added lists
  // hold 100 zeros and 5 empty strings.
  for (const Case c : {Case{5, 8}, Case{8, 5}}) {
    gCommonEvents = CommonEventList();
    gCommonEvents.ResizeCommonEventList(static_cast<size_t>(c.game));
    StartRead(StringsAndCommons({}, 4, c.saved).bytes, 142, 1);
    VariableStore read;
    read.commonSelfNumbers.clear();
    read.commonSelfStrings.clear();
    ASSERT_TRUE(ReadVariablesFromSave(read, false));
    const auto size = static_cast<size_t>(std::max(c.saved, c.game));
    ASSERT_EQ(read.commonSelfNumbers.size(), size);
    ASSERT_EQ(read.commonSelfStrings.size(), size);
    std::vector<int32_t> numbers(100, 0);
    numbers[0] = 14;
    // A saved list of one number is filled to 100, while the saved list of one string stays at one
    // entry.
    EXPECT_EQ(read.commonSelfNumbers[4], numbers);
    EXPECT_EQ(read.commonSelfStrings[4], std::vector<std::string>{"s"});
    for (size_t i = static_cast<size_t>(c.saved); i < size; ++i) {
      EXPECT_EQ(read.commonSelfNumbers[i], std::vector<int32_t>(100, 0));
      EXPECT_EQ(read.commonSelfStrings[i], std::vector<std::string>(5));
    }
  }
}

TEST_F(SaveVariablesTest, ShortSelfNumberListsAreFilledAndLongerOnesKept) {
  PartBytes part;
  // Two common-event number lists follow, one of 3 values and one of 150, and then a count of 0
  // string lists.
  part.Int(1).Int(0).Int(0).Int(0).Int(2);
  part.Byte(3).Int(7).Int(8).Int(9);
  part.Byte(150);
  for (int i = 0; i < 150; ++i) part.Int(i);
  part.Int(0);
  StartRead(part.bytes, 142, 1);
  VariableStore read;
  ASSERT_TRUE(ReadVariablesFromSave(read, false));
  std::vector<int32_t> filled(100, 0);
  filled[0] = 7;
  filled[1] = 8;
  filled[2] = 9;
  EXPECT_EQ(read.commonSelfNumbers.at(0), filled);
  ASSERT_EQ(read.commonSelfNumbers.at(1).size(), 150u);
  EXPECT_EQ(read.commonSelfNumbers[1][149], 149);

  // Written back, the longer list keeps its bytes.
  const std::vector<uint8_t> written = Written(read);
  PartBytes longer;
  longer.Byte(150);
  for (int i = 0; i < 150; ++i) longer.Int(i);
  EXPECT_NE(std::search(written.begin(), written.end(), longer.bytes.begin(), longer.bytes.end()),
            written.end());
}

TEST_F(SaveVariablesTest, BlocksKeepTheirLengthAndClearTheRest) {
  PartBytes part;
  // One block of 100 values 1 to 100, then zero strings and zero lists of each common-event kind.
  part.Int(1).Int(0).Int(1).Int(100);
  for (int i = 0; i < 100; ++i) part.Int(i + 1);
  part.Int(0).Int(0).Int(0);
  // A block of 200 keeps its length, takes the 100 saved values and has the rest cleared from -5
  // to 0; a block of 50 grows to 100.
  for (size_t length : {200u, 50u}) {
    StartRead(part.bytes, 142, 1);
    VariableStore read;
    read.variableBlocks[0].assign(length, -5);
    ASSERT_TRUE(ReadVariablesFromSave(read, false));
    ASSERT_EQ(read.variableBlocks[0].size(), std::max<size_t>(length, 100));
    EXPECT_EQ(read.variableBlocks[0][99], 100);
    if (length == 200) {
      EXPECT_EQ(read.variableBlocks[0][150], 0);
    }
  }
}

TEST_F(SaveVariablesTest, TenBlocksAreWrittenEvenEmptyAndBlocksNotReadAreEmptied) {
  VariableStore empty;
  empty.mapSelfVariables.clear();
  for (auto& block : empty.variableBlocks) block.clear();
  empty.stringVariables.clear();
  empty.commonSelfNumbers.clear();
  empty.commonSelfStrings.clear();
  RandomGenerator(kRandomSet, 77);
  PartBytes expected;
  // An empty store still writes ten block lengths of 0 after the generator value and map count.
  expected.Int(77).Int(0).Int(10);
  for (int b = 0; b < 10; ++b) expected.Int(0);
  expected.Int(0).Int(0).Int(0);
  EXPECT_EQ(Written(empty), expected.bytes);

  // A save of three blocks read over a store that held a sixth.
  PartBytes three;
  three.Int(1).Int(0).Int(3);
  // Each block has length 2 holding b and b + 10, so block 2 is {2, 12}, and block 5, absent from
  // the save, is emptied.
  for (int b = 0; b < 3; ++b) three.Int(2).Int(b).Int(b + 10);
  three.Int(0).Int(0).Int(0);
  StartRead(three.bytes, 142, 1);
  VariableStore read;
  for (auto& block : read.variableBlocks) block.clear();
  read.variableBlocks[5] = {7, 7};
  ASSERT_TRUE(ReadVariablesFromSave(read, false));
  EXPECT_EQ(read.variableBlocks[2], (std::vector<int32_t>{2, 12}));
  EXPECT_TRUE(read.variableBlocks[5].empty());
}

TEST_F(SaveVariablesTest, CountsThatCannotBeThereAreDamage) {
  const std::vector<std::vector<uint8_t>> damaged = {
      PartBytes().Int(1).Int(-1).bytes,                  // maps
      PartBytes().Int(1).Int(0).Int(10000).bytes,        // blocks above 9,999
      PartBytes().Int(1).Int(0).Int(1).Int(1 << 30).bytes,  // a block the data cannot hold
      PartBytes().Int(1).Int(0).Int(0).Int(0).Int(10001).bytes,  // common events
      PartBytes().Int(1).Int(0).Int(0).Int(1).Int(-5).bytes,     // a negative string length
      PartBytes().Int(1).Int(3).bytes,                   // data ends
  };
  // Each damaged image makes the read return false and sets the cursor's overflow flag; the last
  // claims 3 maps with no bytes after.
  for (size_t i = 0; i < damaged.size(); ++i) {
    StartRead(damaged[i], 142, 1);
    VariableStore read;
    EXPECT_FALSE(ReadVariablesFromSave(read, false)) << i;
    EXPECT_TRUE(gSaveDataCursor.overflow) << i;
  }
}

}  // namespace
