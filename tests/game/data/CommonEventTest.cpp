/*
 * Checks that CommonEventList reads back the common event file a fixture writer produces.
 * FullRecord builds a record, WriteCommonEventFile turns it into bytes, Load writes those bytes
 * into the scratch folder, and LoadCommonEvents reads them into list_. Each report the loader
 * raises lands in boxes_, and the expected texts are compared there. The fixture points the
 * globals DataFolder and gGameNumber at test values and restores them afterwards. Other tests
 * cover importing single record files at a slot, ReloadCommonEvents, and the global
 * CommonEventNameIndex, which each test clears once it has used it.
 */
#include "game/data/CommonEvent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/data/BasicInfo.h"
#include "tests/fixtures/CommonEventWriter.h"
#include "tests/game/data/DataTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Load writes to PathOf of this name but hands the loader only the name itself, so both must reach
// one file; SetUp makes that hold by pointing DataFolder at the scratch folder.
const char kCommonEventsName[] = "BasicData/CommonEvent.dat";

// A record with `sections` sections, every field a value of its own.
CommonEventContent FullRecord(int sections, int32_t storedId) {
  // Each field differs from the value a new record holds (trigger 0x12 against the default 0x20,
  // returnSlot 42 against -1), so a test can tell a field that was read from one that was left at
  // its default.
  CommonEventContent event;
  event.id = storedId;
  event.trigger = 0x12;
  event.conditionVariable = 1600003;
  event.conditionValue = -9;
  event.settingByte1 = 4;
  event.settingByte2 = 5;
  // The name carries storedId so records stay identifiable after loading, because the loaded id is
  // the list index and not this stored value.
  event.name = "Common " + std::to_string(storedId);
  CommandContent show;
  show.arguments = {101, 7};
  show.strings = {"hi"};
  CommandContent last;
  // After loading, the last command holds only kCommandListEnd, whatever was stored here, as the
  // section test checks.
  last.arguments = {55};
  event.commands = {show, last};
  event.bytes = {1, 2, 3};
  event.note = "note";
  // The number of optional sections written after the note, from 0 to 4; the tests check which
  // fields each count fills.
  event.sections = sections;
  event.textTable = {"t0", "t1", "t2"};
  event.settingTable = {9, 8, 7};
  event.textLists = {{"a"}, {}, {"b", "c"}};
  event.numberLists = {{1, 2}, {3}};
  // Six entries against the default of five; a record that reads section 1 keeps all six.
  event.numbers = {11, 12, 13, 14, 15, 16};
  event.extraNumber = 77;
  // The loaded slotTexts can be indexed at 99 even when only two were stored, so the reader keeps
  // at least 100 slots.
  event.slotTexts = {"slot0", "slot1"};
  event.extraText1 = "extra one";
  event.extraText2 = "extra two";
  event.returnSlot = 42;
  return event;
}

class CommonEventFile : public DataFileTestBase {
 protected:
  void SetUp() override {
    DataFileTestBase::SetUp();
    // The box texts expected below are the ones shown with MessageLanguage 0.
    MessageLanguage = 0;
    // Both globals are saved before they change, so TearDown can restore them and later tests see
    // the values they started with.
    savedFolder_ = DataFolder;
    savedGameNumber_ = gGameNumber;
    DataFolder = scratch_.Path().string() + "/";
    // 1000 lies outside the game numbers 20000 to 24399 that the version gate refuses for versions
    // 143 and 144, so ordinary loads pass the gate.
    gGameNumber = 1000;
  }
  void TearDown() override {
    // The globals are restored before the base TearDown runs, undoing SetUp in reverse order.
    DataFolder = savedFolder_;
    gGameNumber = savedGameNumber_;
    DataFileTestBase::TearDown();
  }
  std::string FilePath() const { return PathOf(kCommonEventsName); }
  // Returns the loader's result: 1 when the file loaded and 0 when it was refused.
  int Load(const CommonEventFileContent& content) {
    WriteFixtureBytes(FilePath(), WriteCommonEventFile(content));
    return list_.LoadCommonEvents(kCommonEventsName);
  }
  // A damaged file gives exactly one box, and it names the full path the file was written to.
  void ExpectDamageReport() {
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "コモンイベントファイル \"" + FilePath() + "\"が破損しています。");
    EXPECT_EQ(boxes_[0].caption, "Error");
    EXPECT_EQ(boxes_[0].type, platform::MB_OK | platform::MB_SYSTEMMODAL);
  }
  // Counts only the boxes that report a failed read because the data may be of another version;
  // unknown section tags and unaccepted version bytes both end here.
  int UnexpectedTagBoxes() const {
    int count = 0;
    for (const auto& box : boxes_) {
      if (box.caption == "読み込み失敗" &&
          box.text == "コモンイベントファイルの読み込みに失敗しました。\r\n"
                      "データのバージョンが違う可能性があります、最新ツールでロードしてください。") {
        ++count;
      }
    }
    return count;
  }

  // A load into a record that is already filled keeps the fields of sections it does not read, so
  // tests with several cases reset list_ before each one.
  CommonEventList list_;

 private:
  std::string savedFolder_;
  int32_t savedGameNumber_ = 0;
};

// These are the table shapes a record has when section 1 was not read: 11 texts, 10 setting bytes,
// 10 text lists, 10 number lists and 5 numbers.
void ExpectDefaultTables(const CommonEvent& event) {
  EXPECT_EQ(event.textTable, std::vector<std::string>(11));
  EXPECT_EQ(event.settingTable, Bytes(10, 0));
  EXPECT_EQ(event.textLists, std::vector<std::vector<std::string>>(10));
  EXPECT_EQ(event.numberLists, std::vector<std::vector<int32_t>>(10));
  EXPECT_EQ(event.numbers, std::vector<int32_t>(5, 0));
}

TEST(CommonEventRecord, NewRecordsAndListsHoldTheirDefaults) {
  CommonEvent event;
  EXPECT_EQ(event.trigger, 0x20);
  EXPECT_EQ(event.conditionVariable, 2000000);
  // A new record already holds one command.
  EXPECT_EQ(event.commands.size(), 1u);
  EXPECT_EQ(event.bytes, Bytes{0});
  ExpectDefaultTables(event);
  EXPECT_EQ(event.returnSlot, -1);
  // A new list holds one record, with id 0.
  CommonEventList list;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, 0);
  // Growing gives each new record its index as its id; shrinking from 4 to 3 keeps record 0's name
  // and leaves list[2].id at 2.
  list.ResizeCommonEventList(4);
  list[0].name = "kept";
  list.ResizeCommonEventList(3);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "kept");
  EXPECT_EQ(list[2].id, 2);
}

TEST_F(CommonEventFile, RecordsEndingAtEverySectionLoad) {
  // Runs the whole check twice, once with the file plain and once scrambled, and the results must
  // not differ.
  for (bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled);
    CommonEventFileContent content;
    content.scrambled = scrambled;
    content.seeds = {0, 9, 250};
    // Records 0 to 4 end after 0 to 4 sections and carry stored ids 100 to 104, which the loader
    // does not keep.
    for (int sections = 0; sections <= 4; ++sections) content.events.push_back(FullRecord(sections, 100 + sections));
    // 0x90 introduces section 1 as 0x8F does.
    CommonEventContent other = FullRecord(1, 200);
    other.firstTag = 0x90;
    content.events.push_back(other);
    // A fresh list for each pass, so the scrambled pass cannot pass on values that the plain pass
    // left behind.
    list_ = CommonEventList();
    ASSERT_EQ(Load(content), 1);
    EXPECT_TRUE(boxes_.empty());
    ASSERT_EQ(list_.size(), 6u);
    for (size_t index = 0; index < list_.size(); ++index) {
      SCOPED_TRACE(index);
      const CommonEvent& event = list_[index];
      // Record 5 is the one introduced by 0x90, and it has one section.
      const int sections = index == 5 ? 1 : static_cast<int>(index);
      EXPECT_EQ(event.id, static_cast<int32_t>(index));
      EXPECT_EQ(event.trigger, 0x12);
      EXPECT_EQ(event.conditionVariable, 1600003);
      EXPECT_EQ(event.conditionValue, -9);
      EXPECT_EQ(event.settingByte1, 4);
      EXPECT_EQ(event.settingByte2, 5);
      ASSERT_EQ(event.commands.size(), 2u);
      EXPECT_EQ(event.commands[0].arguments, (std::vector<int32_t>{101, 7}));
      EXPECT_EQ(event.commands[1].arguments, std::vector<int32_t>{kCommandListEnd});
      EXPECT_EQ(event.bytes, (Bytes{1, 2, 3}));
      EXPECT_EQ(event.note, "note");
      if (sections >= 1) {
        std::vector<std::string> table = {"t0", "t1", "t2"};
        // The three entries read overwrite the front of the 11-entry default table, and the
        // remaining eight stay empty.
        table.resize(11);
        EXPECT_EQ(event.textTable, table);
        // The setting table is not padded: after section 1 it holds exactly the three bytes
        // stored.
        EXPECT_EQ(event.settingTable, (Bytes{9, 8, 7}));
        std::vector<std::vector<std::string>> textLists = {{"a"}, {}, {"b", "c"}};
        textLists.resize(10);
        EXPECT_EQ(event.textLists, textLists);
        std::vector<std::vector<int32_t>> numberLists = {{1, 2}, {3}};
        numberLists.resize(10);
        EXPECT_EQ(event.numberLists, numberLists);
        EXPECT_EQ(event.numbers, (std::vector<int32_t>{11, 12, 13, 14, 15, 16}));
      } else {
        ExpectDefaultTables(event);
      }
      // Section 2 brings extraNumber and slotTexts, section 3 brings extraText1, and section 4
      // brings extraText2 and returnSlot; a record that stops earlier keeps 0, "" and -1.
      EXPECT_EQ(event.extraNumber, sections >= 2 ? 77 : 0);
      EXPECT_EQ(event.slotTexts[1], sections >= 2 ? "slot1" : "");
      EXPECT_EQ(event.slotTexts[99], "");
      EXPECT_EQ(event.extraText1, sections >= 3 ? "extra one" : "");
      EXPECT_EQ(event.extraText2, sections >= 4 ? "extra two" : "");
      EXPECT_EQ(event.returnSlot, sections >= 4 ? 42 : -1);
    }
  }
}

// A table with more entries than its default (13 texts against 11) grows to the file's size
// instead of being cut.
TEST_F(CommonEventFile, TablesGrowToWhatTheFileHoldsAndSectionsLeftOutKeepOldValues) {
  CommonEventFileContent content;
  content.events = {FullRecord(4, 0)};
  content.events[0].textTable.assign(13, "x");
  content.events[0].textLists.assign(12, {"y", "z"});
  content.events[0].numberLists.assign(11, {5});
  ASSERT_EQ(Load(content), 1);
  EXPECT_EQ(list_[0].textTable.size(), 13u);
  EXPECT_EQ(list_[0].textLists.size(), 12u);
  EXPECT_EQ(list_[0].textLists[11], (std::vector<std::string>{"y", "z"}));
  EXPECT_EQ(list_[0].numberLists.size(), 11u);

  // Read again into the same record without sections: the tables are reset,
  // the fields of later sections stay as the earlier read left them.
  content.events = {FullRecord(0, 0)};
  // With an empty byte list neither the bytes nor the note are read, so the second load leaves
  // both as the first load set them.
  content.events[0].bytes.clear();
  ASSERT_EQ(Load(content), 1);
  ExpectDefaultTables(list_[0]);
  EXPECT_EQ(list_[0].bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(list_[0].note, "note");
  EXPECT_EQ(list_[0].returnSlot, 42);
  EXPECT_EQ(list_[0].extraText2, "extra two");
}

// The writer leaves the note out when there are no bytes; the fresh record keeps its defaults {0}
// and "", and the next record still reads correctly.
TEST_F(CommonEventFile, AnEmptyByteListHasNoNote) {
  CommonEventFileContent content;
  CommonEventContent event = FullRecord(0, 0);
  event.bytes.clear();
  event.note = "never stored";
  content.events = {event, FullRecord(0, 1)};
  ASSERT_EQ(Load(content), 1);
  EXPECT_EQ(list_[0].bytes, Bytes{0});
  EXPECT_EQ(list_[0].note, "");
  EXPECT_EQ(list_[1].name, "Common 1");
}

// Each case puts an unknown tag at one place in record 0 and expects one box; record 0 still reads
// its section 1 texts, and record 1 still loads.
TEST_F(CommonEventFile, UnknownSectionTagsAreShownOnceAndReadOn) {
  struct Case {
    const char* name;
    int sections;
    std::optional<uint8_t> firstTag;
    std::optional<uint8_t> lastTag;
    int32_t returnSlot;
  };
  const std::vector<Case> cases = {
      {"first tag read as section 1", 1, 0x93, std::nullopt, -1},
      {"after section 1", 1, std::nullopt, 0x93, -1},
      {"after section 3", 3, std::nullopt, 0x93, -1},
      {"0 after section 4", 4, std::nullopt, 0x00, 42},
      {"0x93 after section 4", 4, std::nullopt, 0x93, 42},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    boxes_.clear();
    list_ = CommonEventList();
    CommonEventFileContent content;
    CommonEventContent event = FullRecord(test.sections, 0);
    event.firstTag = test.firstTag;
    event.lastTag = test.lastTag;
    content.events = {event, FullRecord(2, 1)};
    ASSERT_EQ(Load(content), 1);
    EXPECT_EQ(UnexpectedTagBoxes(), 1);
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(list_[0].textTable[1], "t1");
    // returnSlot is 42 only when section 4 was read before the unknown tag appeared.
    EXPECT_EQ(list_[0].returnSlot, test.returnSlot);
    EXPECT_EQ(list_[1].name, "Common 1");
  }
}

TEST_F(CommonEventFile, VersionGateAndTrailer) {
  // Which box a refused file shows: the game-number gate's, or the one that
  // says the data is of another version (a version or trailer byte not read
  // here: the start-up ends the program on it, so it must not be silent).
  enum class Box { None, GameNumberGate, OtherVersion };
  struct Case {
    int32_t gameNumber;
    uint8_t version;
    uint8_t trailer;
    int result;
    Box box;
  };
  // For example {20000, 144, 144} is refused with the gate's box, while {19999, 144, 144} and
  // {24400, 143, 144} load; version 201 passes the gate at any game number here, and the version
  // 201 or 145 and the trailer 0 or 201 give the other-version box.
  const std::vector<Case> cases = {
      {1000, 143, 143, 1, Box::None},          {1000, 144, 144, 1, Box::None},
      {1000, 201, 144, 1, Box::None},          {20000, 201, 143, 1, Box::None},
      {24399, 201, 144, 1, Box::None},         {20000, 144, 144, 0, Box::GameNumberGate},
      {24399, 143, 143, 0, Box::GameNumberGate}, {19999, 144, 144, 1, Box::None},
      {24400, 143, 144, 1, Box::None},         {1000, 201, 201, 0, Box::OtherVersion},
      {1000, 145, 144, 0, Box::OtherVersion},  {1000, 144, 0, 0, Box::OtherVersion},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.gameNumber) + " " + std::to_string(test.version) + " " +
                 std::to_string(test.trailer));
    boxes_.clear();
    // gGameNumber is a global; TearDown restores the value SetUp saved.
    gGameNumber = test.gameNumber;
    CommonEventFileContent content;
    content.version = test.version;
    content.trailer = test.trailer;
    content.events = {FullRecord(4, 0)};
    EXPECT_EQ(Load(content), test.result);
    switch (test.box) {
      case Box::None: EXPECT_TRUE(boxes_.empty()); break;
      case Box::GameNumberGate:
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].caption, "Error");
        EXPECT_EQ(boxes_[0].type, platform::MB_OK | platform::MB_SYSTEMMODAL);
        EXPECT_EQ(boxes_[0].text,
                  "ゲーム基本設定とコモンイベントの編集時バージョンの整合性がとれませんでした。\r\n"
                  "コモンイベントファイルが読み込めません、起動を中止します。\r\n\r\n"
                  "「ゲーム基本設定」を開いて保存し直すことで解決できる可能性があります。");
        break;
      case Box::OtherVersion:
        EXPECT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(UnexpectedTagBoxes(), 1);
        break;
    }
  }
}

// No file is written, so the loader returns 0 with a read-error box that is different from the
// damage report.
TEST_F(CommonEventFile, AMissingFileIsReported) {
  EXPECT_EQ(list_.LoadCommonEvents(kCommonEventsName), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "コモンイベントデータの読み込みに失敗しました");
  EXPECT_EQ(boxes_[0].caption, "読み込みエラー");
}

TEST_F(CommonEventFile, DamagedRecordsAreReportedAndEarlierOnesKept) {
  struct Case {
    const char* name;
    CommonEventContent damaged;
  };
  std::vector<Case> cases;
  // Each case is a full four-section record, stored as id 1, with one field changed.
  auto add = [&](const char* name, auto change) {
    CommonEventContent event = FullRecord(4, 1);
    change(event);
    cases.push_back({name, event});
  };
  add("lead byte 0", [](CommonEventContent& e) { e.lead = 0; });
  add("no commands", [](CommonEventContent& e) { e.commandCount = 0; });
  add("negative command count", [](CommonEventContent& e) { e.commandCount = -1; });
  // A count far beyond the commands the remaining bytes can hold.
  add("commands not there", [](CommonEventContent& e) { e.commandCount = 100000; });
  add("first tag 0", [](CommonEventContent& e) { e.firstTag = 0; });
  add("0 after section 1", [](CommonEventContent& e) { e.sections = 1; e.lastTag = 0; });
  add("0 after section 3", [](CommonEventContent& e) { e.sections = 3; e.lastTag = 0; });
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    boxes_.clear();
    list_ = CommonEventList();
    CommonEventFileContent content;
    // The damaged record sits between two sound ones; the load fails with one damage report, the
    // record before it stays loaded, and the list already holds all three slots.
    content.events = {FullRecord(4, 0), test.damaged, FullRecord(4, 2)};
    EXPECT_EQ(Load(content), 0);
    ExpectDamageReport();
    ASSERT_EQ(list_.size(), 3u);
    EXPECT_EQ(list_[0].name, "Common 0");
    EXPECT_EQ(list_[1].id, 1);
  }

  // A count the file cannot hold is refused before the list is touched.
  boxes_.clear();
  list_ = CommonEventList();
  CommonEventFileContent content;
  content.events = {FullRecord(4, 0)};
  content.count = 0x7FFFFFFF;
  EXPECT_EQ(Load(content), 0);
  ExpectDamageReport();
  // The list is still the single default record, so the count was refused before the list was
  // resized.
  EXPECT_EQ(list_.size(), 1u);
}

TEST_F(CommonEventFile, EveryTruncationFailsWithoutReadingOutside) {
  CommonEventFileContent content;
  content.events = {FullRecord(4, 0), FullRecord(2, 1)};
  const Bytes whole = WriteCommonEventFile(content);
  // Every prefix shorter than the file, from zero bytes up, must return 0 with one damage report
  // naming "cut", the name LoadCommonEventsBytes is given for reports.
  for (size_t size = 0; size < whole.size(); ++size) {
    boxes_.clear();
    list_ = CommonEventList();
    EXPECT_EQ(list_.LoadCommonEventsBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)),
                                          "cut"),
              0)
        << size;
    // The start-up ends the program on a refused file: it always says why, once.
    ASSERT_EQ(boxes_.size(), 1u) << size;
    EXPECT_EQ(boxes_[0].text, "コモンイベントファイル \"cut\"が破損しています。") << size;
  }
  EXPECT_EQ(list_.LoadCommonEventsBytes(whole, "whole"), 1);
}

// Cut lengths traced below: the name from 600 to 511 bytes, a table text from 513 to 511, a slot
// text from 300 to 255, and texts of exactly 2047 bytes kept whole.
TEST_F(CommonEventFile, TextsAreCutToTheirWorkAreas) {
  CommonEventFileContent content;
  CommonEventContent event = FullRecord(4, 0);
  event.name = std::string(600, 'n');
  event.textTable = {std::string(513, 't')};
  event.slotTexts = {std::string(300, 's')};
  // Three-byte characters: 2,047 bytes end inside the 683rd.
  for (int index = 0; index < 1000; ++index) event.extraText1 += "あ";
  event.extraText2 = std::string(2047, 'e');
  content.events = {event};
  ASSERT_EQ(Load(content), 1);
  EXPECT_EQ(list_[0].name, std::string(511, 'n'));
  EXPECT_EQ(list_[0].textTable[0], std::string(511, 't'));
  EXPECT_EQ(list_[0].slotTexts[0], std::string(255, 's'));
  // 682 whole characters make 2046 bytes, so the character that would cross the 2047-byte limit is
  // dropped entirely.
  EXPECT_EQ(list_[0].extraText1.size(), 682u * 3);
  EXPECT_EQ(list_[0].extraText2, std::string(2047, 'e'));
}

// Importing three records at slot 10 into a five-record list gives 13 records; slots 5 to 9 are
// new empty records, and each id equals its index.
TEST_F(CommonEventFile, ImportGrowsTheListFromItsFirstSlot) {
  list_.ResizeCommonEventList(5);
  list_[4].name = "stays";
  const EventCommand* firstCommands = list_[0].commands.data();
  // Pointers taken before the import check that growing the list moves neither the records nor
  // their command storage.
  const CommonEvent* firstRecord = &list_[0];
  const std::string path = PathOf("Extra.common");
  std::vector<CommonEventContent> events = {FullRecord(4, 900), FullRecord(0, 901), FullRecord(2, 902)};
  WriteFixtureBytes(path, WriteCommonFile(events, true));
  EXPECT_EQ(list_.ImportCommonEventFile(path, 10), 3);
  ASSERT_EQ(list_.size(), 13u);
  for (size_t index = 0; index < list_.size(); ++index) EXPECT_EQ(list_[index].id, static_cast<int32_t>(index));
  EXPECT_EQ(list_[4].name, "stays");
  for (size_t index = 5; index < 10; ++index) EXPECT_EQ(list_[index].name, "");
  EXPECT_EQ(list_[10].name, "Common 900");
  EXPECT_EQ(list_[10].returnSlot, 42);
  EXPECT_EQ(list_[11].name, "Common 901");
  EXPECT_EQ(list_[12].extraNumber, 77);
  EXPECT_EQ(list_[12].commands.back().Code(), kCommandListEnd);
  // Records keep their places as the list grows.
  EXPECT_EQ(&list_[0], firstRecord);
  EXPECT_EQ(list_[0].commands.data(), firstCommands);
  // The index maps each non-empty name to its slot, so the empty names in slots 0 to 3 and 5 to 9
  // leave no entry.
  RebuildCommonEventNameIndex(list_);
  EXPECT_EQ(CommonEventNameIndex, (std::map<std::string, int32_t>{
                                      {"Common 900", 10}, {"Common 901", 11}, {"Common 902", 12}, {"stays", 4}}));
  // CommonEventNameIndex is a global, so it is cleared here, before later tests read it.
  CommonEventNameIndex.clear();

  // Into the middle of the list: records at and after the slot are overwritten.
  EXPECT_EQ(list_.ImportCommonEventFile(path, 1), 3);
  EXPECT_EQ(list_.size(), 13u);
  EXPECT_EQ(list_[1].name, "Common 900");
  EXPECT_EQ(list_[1].id, 1);
  EXPECT_EQ(list_[4].name, "stays");
  EXPECT_TRUE(boxes_.empty());
}

// The reload after a load or in test play: the list is the file's again, and
// neither the inserted file nor its names are remembered.
TEST_F(CommonEventFile, AReloadForgetsInsertedFilesAndTheirNames) {
  CommonEventFileContent file;
  file.events = {FullRecord(0, 0), FullRecord(0, 1)};
  WriteFixtureBytes(FilePath(), WriteCommonEventFile(file));
  ASSERT_EQ(ReloadCommonEvents(list_), 1);
  // The import at slot 2 grows the list to three records, and the hand-set map entry stands for an
  // inserted file.
  ASSERT_EQ(list_.ImportCommonEventBytes(WriteCommonFile({FullRecord(0, 900)}, true), 2), 1);
  InsertedCommonEventFiles["Extra.common"] = 2;
  RebuildCommonEventNameIndex(list_);

  EXPECT_EQ(ReloadCommonEvents(list_), 1);
  EXPECT_EQ(list_.size(), 2u);
  EXPECT_TRUE(InsertedCommonEventFiles.empty());
  EXPECT_EQ(CommonEventNameIndex, (std::map<std::string, int32_t>{{"Common 0", 0}, {"Common 1", 1}}));

  // Without the file the load fails (and says so); an emptied list keeps one record.
  std::filesystem::remove(FilePath());
  // Even starting from an empty list, the failed reload leaves one record behind.
  list_.events.clear();
  InsertedCommonEventFiles["Extra.common"] = 2;
  EXPECT_EQ(ReloadCommonEvents(list_), 0);
  EXPECT_EQ(list_.size(), 1u);
  EXPECT_TRUE(InsertedCommonEventFiles.empty());
  EXPECT_TRUE(CommonEventNameIndex.empty());
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(CommonEventFile, ImportReadsTextsAsItsMagicSays) {
  // With CharsetIndex 1, the file written with false has its texts decoded from the code page; the
  // file written with true gives the same name read as UTF-8.
  RuntimeSettings.CharsetIndex = 1;
  CommonEventContent event = FullRecord(0, 0);
  event.name = "\x83\x65\x83\x58\x83\x67";  // "テスト" in Shift-JIS
  EXPECT_EQ(list_.ImportCommonEventBytes(WriteCommonFile({event}, false), 0), 1);
  EXPECT_EQ(list_[0].name, "テスト");
  event.name = "テスト";
  EXPECT_EQ(list_.ImportCommonEventBytes(WriteCommonFile({event}, true), 0), 1);
  EXPECT_EQ(list_[0].name, "テスト");
}

// Each refusal returns -1 and leaves the list at two records without showing any box.
TEST_F(CommonEventFile, ImportRefusesWhatItCannotHold) {
  list_.ResizeCommonEventList(2);
  const std::vector<CommonEventContent> events = {FullRecord(0, 0)};
  EXPECT_EQ(list_.ImportCommonEventFile(PathOf("None.common"), 2), -1);
  EXPECT_EQ(list_.ImportCommonEventBytes(WriteCommonFile(events, true, 0x030C386E), 2), -1);
  // Two bytes are too few for any header.
  EXPECT_EQ(list_.ImportCommonEventBytes(Bytes{0x6D, 0x38}, 2), -1);
  EXPECT_EQ(list_.ImportCommonEventBytes(WriteCommonFile(events, true, std::nullopt, 1000), 2), -1);
  EXPECT_EQ(list_.ImportCommonEventBytes(WriteCommonFile(events, true, std::nullopt, -1), 2), -1);
  // A negative start slot is refused.
  EXPECT_EQ(list_.ImportCommonEventBytes(WriteCommonFile(events, true), -1), -1);
  // Ids from 10,000 on cannot be filled.
  EXPECT_EQ(list_.ImportCommonEventBytes(WriteCommonFile({events[0], events[0]}, true), 9999), -1);
  EXPECT_EQ(list_.size(), 2u);
  EXPECT_TRUE(boxes_.empty());

  // A damaged record is not reported; the count is still the file's.
  CommonEventContent damaged = FullRecord(4, 0);
  damaged.lead = 0;
  // The damaged record is passed over silently, and the result is the number of records the file
  // holds.
  EXPECT_EQ(list_.ImportCommonEventBytes(WriteCommonFile({damaged, FullRecord(0, 1)}, true), 0), 2);
  EXPECT_TRUE(boxes_.empty());
}

// Two records share "door", so the later slot, 3, wins; the empty name of record 1 gets no entry.
TEST(CommonEventNames, TheLaterOfTwoEqualNamesWinsAndEmptyNamesAreLeftOut) {
  CommonEventList list;
  list.ResizeCommonEventList(5);
  list[0].name = "door";
  list[1].name = "";
  list[2].name = "chest";
  list[3].name = "door";
  // The stale entry set here is gone after the rebuild, so the rebuild starts from an empty map.
  CommonEventNameIndex[""] = 99;
  RebuildCommonEventNameIndex(list);
  EXPECT_EQ(CommonEventNameIndex, (std::map<std::string, int32_t>{{"chest", 2}, {"door", 3}}));
  CommonEventNameIndex.clear();
}

}  // namespace
