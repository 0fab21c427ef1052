// The picture list: lookups through the bucket keys, the three shows over a
// range, the copy onto a range, the frame update, the bands, the save read,
// clearing, move assignment, file names and the watch line.
#include "game/presentation/PictureList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/data/SaveDataCursor.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/RunLoop.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/PictureFilterCopy.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureOperations.h"
#include "game/shell/DebugLogWindow.h"
#include "tests/game/presentation/PresentationTestSupport.h"

namespace {

// Fixture for the picture list. It starts from an empty list. Teardown also resets the interpreter
// point, debug window flag, watch set and map id that some tests set.
class PictureListTest : public PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    MessageLanguage = 0;
    gPictures = PictureList();
  }
  void TearDown() override {
    gPictures = PictureList();
    gPictureImageCache = PictureImageCache();
    RunningInterpreter = ProcessingPoint();
    DebugLogWindowOpen = 0;
    PictureWatchSet.clear();
    gMapState.mapId = -1;
    PresentationTest::TearDown();
  }

  // Inserts a slot at the lower bound of its number, keeping the slots sorted, then rebuilds the
  // bucket keys so lookups are exact. If the number is already there, the new slot goes before the
  // old one. The reference lasts until the next insert.
  static PictureSlot& Give(int32_t number, const std::string& name = "") {
    auto at = std::lower_bound(
        gPictures.slots.begin(), gPictures.slots.end(), number,
        [](const PictureSlot& slot, int32_t wanted) { return slot.number < wanted; });
    at = gPictures.slots.insert(at, PictureSlot());
    at->number = number;
    at->fileName = name;
    RebuildPictureIndex(gPictures);
    return *at;
  }
  static std::vector<int32_t> Numbers() {
    std::vector<int32_t> numbers;
    for (const PictureSlot& slot : gPictures.slots) numbers.push_back(slot.number);
    return numbers;
  }
  // Text of each recorded call with that name, in order.
  static std::vector<std::string> Calls(const std::string& name) {
    std::vector<std::string> calls;
    for (const LoggedCall& call : LoggedCallsNamed(name)) calls.push_back(call.Text());
    return calls;
  }
  std::vector<std::string> Lines(const std::string& head) const {
    std::vector<std::string> found;
    for (const std::string& line : graphics_.lines) {
      if (line.starts_with(head)) found.push_back(line);
    }
    return found;
  }
  // The index a correct lookup must return: the first slot whose number is not below the given
  // one, or the size of the list if there is none.
  static int32_t LowerBound(int32_t number) {
    return static_cast<int32_t>(
        std::lower_bound(
            gPictures.slots.begin(), gPictures.slots.end(), number,
            [](const PictureSlot& slot, int32_t wanted) { return slot.number < wanted; }) -
        gPictures.slots.begin());
  }
  // A shape shown at once on first to last.
  static void ShowSquares(int32_t first, int32_t last, int32_t delay = 0) {
    // The 10 and 10 operands become each slot's divisionsX (see the show test). The operand after
    // the colour is the delay.
    ShowPicture(first, last, "<SQUARE>", 10, 10, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464,
                delay, 0, 1);
  }
};

// An empty list answers 0 for any number.
TEST_F(PictureListTest, LookupsGoThroughTheKeysAndStayExactAfterInserts) {
  EXPECT_EQ(FindPictureIndex(gPictures, 5), 0);
  for (int32_t i = 0; i < 64; ++i) Give(i * 10);
  // With 64 slots numbered 0 to 630, key i holds the number of slot 2i+2. Key 0 is slot 2's 20,
  // and key 30 is slot 62's 620. Key 31 would be slot 64, past the end, so it stays 0.
  EXPECT_EQ(gPictures.bucketKeys[0], 20);
  EXPECT_EQ(gPictures.bucketKeys[30], 620);
  EXPECT_EQ(gPictures.bucketKeys[31], 0);
  // 15 falls between 10 and 20, giving index 2. 631 is above all numbers, giving the size of 64.
  // -5 gives 0.
  EXPECT_EQ(FindPictureIndex(gPictures, 15), 2);
  EXPECT_EQ(FindPictureIndex(gPictures, 631), 64);
  EXPECT_EQ(FindPictureIndex(gPictures, -5), 0);
  // Inserted slots without a rebuild: every lookup still exact.
  for (int32_t number : {-3, 1, 2, 3, 333, 334, 629, 700}) {
    auto at = gPictures.slots.begin() + LowerBound(number);
    gPictures.slots.insert(at, PictureSlot())->number = number;
  }
  for (int32_t number = -10; number <= 710; ++number) {
    ASSERT_EQ(FindPictureIndex(gPictures, number), LowerBound(number)) << number;
  }
  // An empty list keeps its keys, which then lead to index 0.
  const PictureBucketKeys keys = gPictures.bucketKeys;
  gPictures.slots.clear();
  RebuildPictureIndex(gPictures);
  EXPECT_EQ(gPictures.bucketKeys, keys);
  EXPECT_EQ(FindPictureIndex(gPictures, 400), 0);
  EXPECT_EQ(PictureCount(), 0);
}

TEST_F(PictureListTest, AShowInsertsTheMissingNumbersAroundExistingOnes) {
  const int startGraphs = graphics_.LiveGraphs();
  // Slot 6 exists before the show, with divisionsX 77, and shows a filtered copy it holds.
  PictureSlot& six = Give(6, "<SQUARE>");
  six.divisionsX = 77;
  // 6 showed a filtered copy of an image it did not own.
  six.filteredGraph = six.graph = graphics_.CreateDrawableGraph(8, 8, 1);
  six.divisionGraphs = {graphics_.DeriveGraphRegion(0, 0, 8, 8, six.graph)};
  six.filterList = {{3, 0, 0, 0, 0}};
  gMapState.mapId = 4;
  RunningInterpreter = {12, 3, 40};
  // The show covers 5 to 7. Only 5 and 7 are inserted; 6 is refilled in place.
  ShowSquares(5, 7);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{5, 6, 7}));
  // 6 kept its slot (its size was replaced) and gave up its copy.
  EXPECT_EQ(gPictures.slots[1].filteredGraph, -1);
  EXPECT_TRUE(gPictures.slots[1].filterList.empty());
  // The dropped copy and its division are freed, leaving no graph above the start count.
  EXPECT_EQ(graphics_.LiveGraphs(), startGraphs);
  for (const PictureSlot& slot : gPictures.slots) {
    EXPECT_EQ(slot.shapeKind, 0);
    EXPECT_EQ(slot.divisionsX, 10);
    // The show origin is the map id followed by the three fields of the running interpreter point.
    EXPECT_EQ(slot.showOrigin, (std::array<int32_t, 4>{4, 12, 3, 40}));
  }
  EXPECT_EQ(gPictures.slotCount, 3);
  EXPECT_EQ(PictureNumberAt(2), 7);

  ClearRecordedCalls();
  // A range whose last number is below its first shows nothing and records no call.
  ShowSquares(7, 5);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{5, 6, 7}));
  EXPECT_TRUE(LoggedCalls().empty());
}

// 0..9999 is exactly 10000 pictures and draws no warning. 0..10000 is 10001 pictures: one warning
// naming the range, then every slot is shown anyway.
TEST_F(PictureListTest, RangesOfTenThousandOrMoreWarnOnceAndShowAllTheSame) {
  ShowSquares(0, 9999, 1);
  EXPECT_TRUE(Calls("ShowErrorWindow").empty());
  EXPECT_EQ(gPictures.slots.size(), 10000u);
  gPictures = PictureList();
  ShowSquares(0, 10000, 1);
  EXPECT_EQ(
      Calls("ShowErrorWindow"),
      (std::vector<std::string>{
          "ShowErrorWindow(1,[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！"
          "　クラッシュの危険性があります！,0 - 10000,<processing point>)"}));
  EXPECT_EQ(gPictures.slots.size(), 10001u);
  EXPECT_EQ(gPictures.slots.back().number, 10000);
  // With delay 1 the show is queued on the slot rather than applied.
  EXPECT_EQ(gPictures.slots.back().delayInts.size(), 1u);
}

TEST_F(PictureListTest, TheOtherTwoShowsHandEachSlotToTheirLoader) {
  // Slot 2 already exists and receives the same queued record as the new slot 1.
  Give(2);
  ShowPictureFreeTransform(1, 2, "f.png", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                           18, 19, 20, 1);
  ShowStringPicture(3, 3, "Hi", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 2, 3}));
  // Each delayed show is queued on its slot with all its operands.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(gPictures.slots[i].delayInts,
              (std::vector<std::vector<int32_t>>{{20, 5,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 1}}));
    EXPECT_EQ(gPictures.slots[i].delayStrings,
              (std::vector<std::vector<std::string>>{{"f.png"}}));
  }
  EXPECT_EQ(gPictures.slots[2].delayInts,
            (std::vector<std::vector<int32_t>>{{12, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}}));
  EXPECT_EQ(gPictures.slots[2].delayStrings, (std::vector<std::vector<std::string>>{{"Hi"}}));
}

TEST_F(PictureListTest, TheUpdateRemovesFinishedSlotsRunByRun) {
  // Slots 1 to 6 are hidden except 4. Slot 50 is hidden but still has a queued show. "gone.png" is
  // queued for release.
  for (int32_t number : {1, 2, 3, 4, 5, 6}) Give(number).hidden = 1;
  gPictures.slots[3].hidden = 0;  // number 4
  Give(50).hidden = 1;
  gPictures.slots.back().delayInts = {{3, 0}};
  gPictures.slots.back().delayStrings = {{"a.png"}};
  gPictureImageCache.releaseSet["gone.png"] = 1;
  UpdatePictures();
  // Hidden slots with an empty queue are removed; slot 4, visible, and slot 50, with a queue,
  // stay.
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{4, 50}));
  // Both kept slots were updated once: the countdown and the queue moved on.
  EXPECT_EQ(gPictures.slots[0].framesLeft, -1);
  // The queued record's first value counts down by one each update, from 3 to 2.
  EXPECT_EQ(gPictures.slots[1].delayInts, (std::vector<std::vector<int32_t>>{{2, 0}}));
  EXPECT_EQ(gPictures.slotCount, 2);
  // The update also runs the image release, which empties the queue.
  EXPECT_TRUE(gPictureImageCache.releaseSet.empty());
  // Once its queue is empty the hidden slot goes too.
  gPictures.slots.back().delayInts.clear();
  UpdatePictures();
  EXPECT_EQ(Numbers(), std::vector<int32_t>{4});
  gPictures.slots[0].hidden = 1;
  UpdatePictures();
  EXPECT_TRUE(gPictures.slots.empty());
}

TEST_F(PictureListTest, CopiesOntoARange) {
  // SoftModeFlag is set to 0 for this test.
  SoftModeFlag = 0;
  const int startGraphs = graphics_.LiveGraphs();
  // Source 3 shows an image with one division and an invert filter applied, so it holds a filtered
  // copy of its own.
  PictureSlot& source = Give(3, "s.png");
  source.targetOpacity = 77;
  source.unloaded = 0;
  source.imageWidth = source.divisionWidth = 16;
  source.imageHeight = source.divisionHeight = 16;
  const int32_t image = source.graph = graphics_.CreateEmptyGraph(16, 16, 0);
  const int32_t division = graphics_.DeriveGraphRegion(0, 0, 16, 16, image);
  source.divisionGraphs = {division};
  const PictureFilterEntry invert{3, 0, 0, 0, 0};
  source.filterList = {invert};
  ApplyPictureFilter(source, invert);
  Give(8, "eight.png");
  gMapState.mapId = 2;
  RunningInterpreter = {-1, 6, 11};
  graphics_.ClearLines();
  // Copies 3 onto 1..5 without moving. 3 is inside the range, so it is overwritten by a copy of
  // itself. Slot 8 is outside the range and untouched.
  CopyPictureToRange(1, 5, 3, false);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 2, 3, 4, 5, 8}));
  std::vector<std::string> filtered;
  for (size_t i = 0; i < 5; ++i) {
    const PictureSlot& copy = gPictures.slots[i];
    EXPECT_EQ(copy.fileName, "s.png");
    EXPECT_EQ(copy.targetOpacity, 77);
    // Each copy owns a filtered copy of the image of its own.
    EXPECT_EQ(copy.ownGraph, image);
    EXPECT_EQ(copy.ownDivisionGraphs, std::vector<int32_t>{division});
    EXPECT_EQ(copy.graph, copy.filteredGraph);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(copy.graph, gPictures.slots[j].graph);
    EXPECT_EQ(copy.filterList, std::vector<PictureFilterEntry>{invert});
    EXPECT_EQ(copy.showOrigin, (std::array<int32_t, 4>{2, -1, 6, 11}));
    filtered.push_back("ApplyGraphFilter(" + graphics_.NameOf(copy.graph) + ",6)");
  }
  // The filter is applied once per copy.
  EXPECT_EQ(Lines("ApplyGraphFilter"), filtered);
  // 3 was replaced by its own copy, deleting the old one: the image and its
  // division, and a copy with its division per picture.
  EXPECT_EQ(graphics_.LiveGraphs(), startGraphs + 2 + 5 * 2);

  // The move form: 10 and 11 get copies and the source 3 is removed. Six copies now live, each
  // with its filtered copy and division.
  CopyPictureToRange(10, 11, 3, true);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 2, 4, 5, 8, 10, 11}));
  EXPECT_EQ(gPictures.slots.back().fileName, "s.png");
  EXPECT_EQ(graphics_.LiveGraphs(), startGraphs + 2 + 6 * 2);

  // Onto its own number, from a missing source, or onto an empty list:
  // nothing.
  ClearRecordedCalls();
  CopyPictureToRange(8, 8, 8, false);
  CopyPictureToRange(20, 21, 3, false);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 2, 4, 5, 8, 10, 11}));
  EXPECT_EQ(gPictures.slots[4].fileName, "eight.png");
  EXPECT_TRUE(LoggedCalls().empty());
  PictureList saved = gPictures;
  gPictures = PictureList();
  // Empty list: the source cannot be found, so no slot is made.
  CopyPictureToRange(1, 2, 3, false);
  EXPECT_TRUE(gPictures.slots.empty());
  gPictures = saved;

  // Last below first: as many copies as the range is long, numbered upward
  // from the first, so 6 is not reached and 8 takes its own copy; the move
  // form onto 12..10 leaves 10 and 11 and takes 1 away.
  CopyPictureToRange(7, 6, 8, false);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 2, 4, 5, 7, 8, 10, 11}));
  EXPECT_EQ(gPictures.slots[4].fileName, "eight.png");
  EXPECT_EQ(gPictures.slots[5].fileName, "eight.png");
  CopyPictureToRange(12, 10, 1, true);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{2, 4, 5, 7, 8, 10, 11, 12, 13, 14}));
}

TEST_F(PictureListTest, EachBandDrawsItsNumbersAndMaskingGoesOffAfterwards) {
  // Masking is switched off even when the band has nothing to draw.
  gMaskScreen.active = true;
  DrawPictureLayer(0);
  EXPECT_EQ(graphics_.lines, std::vector<std::string>{"SetMaskLayerEnabled(0)"});
  gMaskScreen.active = false;
  graphics_.ClearLines();
  DrawPictureLayer(1);
  EXPECT_TRUE(graphics_.lines.empty());
  // Squares one pixel high whose width is their place in the list.
  const std::vector<int32_t> numbers = {-100001, -100000, -99999, -1, 0, 99999, 100000};
  for (size_t i = 0; i < numbers.size(); ++i) {
    PictureSlot& slot = Give(numbers[i]);
    slot.unloaded = 0;
    slot.shape = 1;
    slot.shapeKind = 0;
    slot.divisionsX = static_cast<int32_t>(i) + 1;
    slot.divisionsY = 1;
    slot.targetOpacity = slot.startOpacity = 255;
  }
  struct Case {
    int band;
    std::vector<int> widths;
  };
  for (const Case& c : std::vector<Case>{
           {-2, {1, 2}}, {-1, {3, 4}}, {0, {5, 6}}, {1, {7}}, {2, {}}}) {
    graphics_.ClearLines();
    DrawPictureLayer(c.band);
    std::vector<std::string> expected;
    for (int width : c.widths) {
      expected.push_back("DrawRectangle(0,0," + std::to_string(width) + ",1,16777215,1)");
    }
    std::vector<std::string> drawn;
    for (const std::string& line : graphics_.lines) {
      if (line.starts_with("DrawRectangle")) drawn.push_back(line);
    }
    EXPECT_EQ(drawn, expected) << c.band;
  }
}

class PictureListSaveTest : public PictureListTest {
 protected:
  // The first pass, with mode 1, only moves the position. Its end position sizes the buffer for
  // the second pass, which writes the record bytes.
  static void Append(std::vector<uint8_t>& bytes, const PictureSlot& slot) {
    SaveDataCursor cursor;
    cursor.BeginWrite(1);
    WritePictureToSave(slot, cursor);
    cursor.BeginWrite(0, static_cast<size_t>(cursor.position));
    WritePictureToSave(slot, cursor);
    bytes.insert(bytes.end(), cursor.buffer.begin(), cursor.buffer.end());
  }
  // The picture count as two bytes, low byte first.
  static std::vector<uint8_t> Count(uint16_t count) {
    return {static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)};
  }
  static PictureSlot Numbered(int32_t number, uint8_t hidden = 0) {
    PictureSlot slot;
    slot.number = number;
    slot.hidden = hidden;
    slot.fileName = "p" + std::to_string(number) + ".png";
    return slot;
  }
  bool Read(std::vector<uint8_t> bytes) {
    // A fresh cursor per read, so overflow reflects only this read.
    cursor_ = SaveDataCursor();
    cursor_.BeginRead(std::move(bytes));
    return ReadPicturesFromSave(gPictures, cursor_, 0);
  }
  SaveDataCursor cursor_;
};

TEST_F(PictureListSaveTest, ThePicturesReadBackWithoutTheHiddenOnes) {
  // Slot 99 exists before the read and is gone afterwards: the read replaces the list.
  Give(99);
  std::vector<uint8_t> bytes = Count(4);
  Append(bytes, Numbered(7));
  Append(bytes, Numbered(2, 1));
  Append(bytes, Numbered(9));
  // Out of order in damaged data: sorted for the lookups.
  Append(bytes, Numbered(3));
  EXPECT_TRUE(Read(bytes));
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{3, 7, 9}));
  EXPECT_EQ(gPictures.slots[1].fileName, "p7.png");
  EXPECT_EQ(gPictures.slotCount, 3);
  // 8 falls between 7 and 9, giving index 2, so the index was rebuilt after sorting.
  EXPECT_EQ(FindPictureIndex(gPictures, 8), 2);

  EXPECT_TRUE(Read(Count(0)));
  EXPECT_TRUE(gPictures.slots.empty());
  bytes = Count(1);
  Append(bytes, Numbered(2, 1));
  EXPECT_TRUE(Read(bytes));
  EXPECT_TRUE(gPictures.slots.empty());
}

TEST_F(PictureListSaveTest, ShortDataFailsWithTheOverflowFlag) {
  // One byte cannot hold the two-byte count.
  EXPECT_FALSE(Read({1}));
  EXPECT_TRUE(cursor_.overflow);
  // A record that runs out: false, not a list read as whole.
  std::vector<uint8_t> bytes = Count(2);
  Append(bytes, Numbered(7));
  std::vector<uint8_t> second;
  Append(second, Numbered(8));
  // Only the first 10 bytes of the second record follow the first record.
  bytes.insert(bytes.end(), second.begin(), second.begin() + 10);
  EXPECT_FALSE(Read(bytes));
  EXPECT_TRUE(cursor_.overflow);
  // The count is unsigned: 40000 pictures are no negative count.
  bytes = Count(40000);
  EXPECT_FALSE(Read(bytes));
  EXPECT_TRUE(cursor_.overflow);
}

TEST_F(PictureListSaveTest, ManyPicturesReadBack) {
  std::vector<uint8_t> record;
  Append(record, Numbered(0));
  // 33000 is above the largest signed 16-bit value, so only an unsigned count reads it whole.
  std::vector<uint8_t> bytes = Count(33000);
  for (int32_t i = 0; i < 33000; ++i) {
    const size_t at = bytes.size();
    bytes.insert(bytes.end(), record.begin(), record.end());
    // The number comes first in a record.
    bytes[at] = static_cast<uint8_t>(i & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(i >> 8);
  }
  EXPECT_TRUE(Read(bytes));
  ASSERT_EQ(gPictures.slots.size(), 33000u);
  EXPECT_EQ(gPictures.slots.back().number, 32999);
}

TEST_F(PictureListTest, ClearingAndMoving) {
  Give(1);
  Give(2);
  gPictures.lookupCursor = 5;
  // A cached image and the screenshot entry, whose graph ScreenState keeps.
  const int graph = graphics_.CreateEmptyGraph(8, 8, 0);
  const int division = graphics_.CreateEmptyGraph(4, 4, 0);
  const int screenshot = graphics_.CreateEmptyGraph(8, 8, 0);
  gScreenState.screenshot = screenshot;
  PictureImageCache& cache = gPictureImageCache;
  for (auto [name, g] :
       {std::pair<std::string, int>{"a.png", graph}, {kScreenshotName, screenshot}}) {
    cache.names.push_back(name);
    cache.graphs.push_back(g);
    cache.divisionGraphs.push_back(name == "a.png" ? std::vector<int32_t>{division}
                                                   : std::vector<int32_t>{});
  }
  cache.releaseSet["x"] = 1;

  // Without release: slots, count and keys are cleared. The lookup cursor and both cache entries
  // stay.
  ClearPictureList(gPictures, false);
  EXPECT_TRUE(gPictures.slots.empty());
  EXPECT_EQ(gPictures.slotCount, 0);
  EXPECT_EQ(gPictures.bucketKeys, PictureBucketKeys{});
  EXPECT_EQ(gPictures.lookupCursor, 5);
  EXPECT_EQ(cache.EntryCount(), 2);

  Give(1);
  // With release: every entry and the release queue are dropped, and the cached graph and its
  // division are freed. The screenshot graph stays live because ScreenState keeps it.
  ClearPictureList(gPictures, true);
  EXPECT_EQ(cache.EntryCount(), 0);
  EXPECT_TRUE(cache.releaseSet.empty());
  EXPECT_FALSE(graphics_.IsLive(graph));
  EXPECT_FALSE(graphics_.IsLive(division));
  EXPECT_TRUE(graphics_.IsLive(screenshot));

  // Move assignment takes slots, count, keys and cursor; to itself it keeps them.
  PictureList other;
  other.slots.emplace_back();
  other.slots.back().number = 42;
  RebuildPictureIndex(other);
  other.bucketKeys[31] = 9;
  other.lookupCursor = 3;
  gPictures = std::move(other);
  EXPECT_EQ(Numbers(), std::vector<int32_t>{42});
  EXPECT_EQ(gPictures.bucketKeys[31], 9);
  EXPECT_EQ(gPictures.lookupCursor, 3);
  PictureList& self = gPictures;
  // Moving the list onto itself leaves its slots as they were.
  gPictures = std::move(self);
  EXPECT_EQ(Numbers(), std::vector<int32_t>{42});
}

TEST_F(PictureListTest, FileNamesForTheTextCode) {
  // A number not in the list gives "<<NotFound>>".
  EXPECT_EQ(GetPictureFileName(1), "<<NotFound>>");
  Give(1, "<SQUARE>");
  PictureSlot& text = Give(2, "unused");
  text.stringPicture = 1;
  // For a text picture the name is its source text, cut at the first NUL. The 8-byte string
  // becomes "A\x01\x03xB".
  text.textObject.sourceText = std::string("A\x01\x03xB\0C", 8);
  // A file name is also cut at the first NUL, leaving "pic.png".
  Give(3, std::string("pic.png\0junk", 12));
  EXPECT_EQ(GetPictureFileName(1), "<SQUARE>");
  EXPECT_EQ(GetPictureFileName(2), "A\x01\x03xB");
  EXPECT_EQ(GetPictureFileName(3), "pic.png");
  EXPECT_EQ(GetPictureFileName(4), "<<NotFound>>");
  EXPECT_EQ(GetPictureFileName(0), "<<NotFound>>");
}

TEST_F(PictureListTest, TheWatchLine) {
  PictureSlot& slot = Give(12);
  DebugLogWindowOpen = 1;
  // Nothing is produced until the number is in PictureWatchSet, and nothing once the debug log
  // window is closed.
  EXPECT_EQ(MakePictureWatchText(slot, 1), "");
  PictureWatchSet = {{12, 1}};
  RunningInterpreter = {-1, 4, 30};
  // Kind 1 is labelled Move and kind 0 New. With the interpreter's first field at -1, the place
  // shows the second field and the line; otherwise it shows the map event and the line.
  EXPECT_EQ(MakePictureWatchText(slot, 1), "# PictureWatch=> 12 <Move/D>\r\n     -->[ｺﾓﾝ4/30行]");
  RunningInterpreter = {7, -1, 2};
  EXPECT_EQ(MakePictureWatchText(slot, 0), "# PictureWatch=> 12 <New/D>\r\n     -->[MapEv7/2行]");
  EXPECT_EQ(MakePictureWatchText(slot, 2).substr(0, 29), "# PictureWatch=> 12 <Delete/D");
  // Kind 2 is labelled Delete; kind 9 has no label.
  EXPECT_EQ(MakePictureWatchText(slot, 9).substr(0, 23), "# PictureWatch=> 12 </D");
  DebugLogWindowOpen = 0;
  EXPECT_EQ(MakePictureWatchText(slot, 1), "");
}

}  // namespace
