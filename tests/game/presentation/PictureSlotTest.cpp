// The picture slot: its defaults and reset, its copies and moves, and its
// record in save data at every version, with and without loading the image.
#include "game/presentation/PictureSlot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/data/SaveDataCursor.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureList.h"
#include "tests/fixtures/PictureRecordWriter.h"
#include "tests/game/presentation/ImageFolderSupport.h"
#include "tests/game/presentation/PresentationTestSupport.h"
#include "tests/support/ErrorLogFolder.h"

namespace {

// The first pass, begun with 1, only advances the position. That position then sizes the buffer
// for the real write. Both passes must succeed and end at the same place without overflow, so
// measuring and writing agree byte for byte.
std::vector<uint8_t> Written(const PictureSlot& slot) {
  SaveDataCursor cursor;
  cursor.BeginWrite(1);
  EXPECT_TRUE(WritePictureToSave(slot, cursor));
  const int32_t counted = cursor.position;
  cursor.BeginWrite(0, static_cast<size_t>(counted));
  EXPECT_TRUE(WritePictureToSave(slot, cursor));
  EXPECT_EQ(cursor.position, counted);
  EXPECT_FALSE(cursor.overflow);
  return cursor.buffer;
}

// Besides the slot and the result of the read, this keeps where the cursor stopped and whether it
// overflowed. Truncation cases can then be told apart from success.
struct ReadResult {
  bool read = false;
  PictureSlot slot;
  int32_t position = 0;
  bool overflow = false;
};

// The version and string format are set on the cursor before the read. Format 0 is used to read
// code page text. A load flag of 1 makes the reader also load the picture's image.
ReadResult Read(const std::vector<uint8_t>& bytes, int version, int32_t loadFlag = 0,
                int32_t stringFormat = 1) {
  SaveDataCursor cursor;
  cursor.BeginRead(bytes);
  cursor.saveVersion = static_cast<uint16_t>(version);
  cursor.stringFormat = stringFormat;
  ReadResult result;
  result.read = ReadPictureFromSave(result.slot, cursor, loadFlag);
  result.position = cursor.position;
  result.overflow = cursor.overflow;
  return result;
}

// A record whose every stored value differs from its neighbours, so an item
// out of place shows.
SavedPicture DistinctRecord() {
  SavedPicture p;
  p.number = 7;
  p.eraseAtEnd = 1;
  p.anchor = 2;
  p.text = "pic.png";
  // The fields are x, y and divisions across and down. The slot's 10.75 and -10.75 are written as
  // whole numbers, 10 and -10.
  p.placement = {10, -10, 4, 2};
  // The fields are pattern, opacity, blend, frames left and duration. The zoom of 150.9 in the
  // slot is stored as 150.
  p.move = {3, 200, 1, 9, 30};
  p.zoomAndAngle = {150, 50, 900};
  p.tints = {11, 12, 13, 14, 15, 16};
  // These 18 values are the tint effect (4), effect2 (6) and effect4 (8), in the stored orders
  // given in DistinctSlot.
  for (int i = 0; i < 18; ++i) p.effects10[i] = 100 + i;
  p.mapLinked = 1;
  p.optionBit = 1;
  p.freeTransform = 1;
  p.corners = {1, 2, 3, 4, 5, 6, 7, 8};
  p.flash = {201, 202, 203, 204};
  p.effect7 = {301, 302, 303, 304, 305};
  p.patternAnimation = {401, 402, 403, 404, 405, 406};
  // These are the three values after the leading -1 of the show origin, then the same for the
  // second origin.
  p.origins = {501, 502, 503, 504, 505, 506};
  p.shapeValues = {601, 602, 603};
  // These 21 values are effect11 (6), effect12 (6), effect13 (4), the text option (1) and effect14
  // (4).
  for (int i = 0; i < 21; ++i) p.effects15[i] = 700 + i;
  p.movieValues = {801, 802, 803, 804, 805};
  p.filters = {{1, 2, 3, 4, 5}, {9}};
  // The fields are mask flag, screenshot kind, cut, cut x, cut width, cut y and cut height.
  p.tail = {1, 0, 1, 2, 3, 4, 5};
  return p;
}

// The slot that the record above stores, built field by field.
PictureSlot DistinctSlot() {
  PictureSlot s;
  s.number = 7;
  s.eraseAtEnd = 1;
  s.anchor = 2;
  s.fileName = "pic.png";
  // The fractional values check that the writer stores whole numbers.
  s.targetX = 10.75;
  s.targetY = -10.75;
  s.divisionsX = 4;
  s.divisionsY = 2;
  s.targetPattern = 3;
  s.targetOpacity = 200;
  s.targetBlend = 1;
  s.framesLeft = 9;
  s.duration = 30;
  s.targetZoomX = 150.9;
  s.targetZoomY = 50;
  s.targetAngle = 900;
  s.targetTint = {11, 12, 13};
  s.startTint = {14, 15, 16};
  // Stored: target, start, frames left, duration.
  s.tintEffect = {100, 101, 103, 102};
  // Stored: target a, target b, start a, start b, frames left, duration.
  s.effect2 = {104, 106, 105, 107, 109, 108};
  // Stored: a and b pairs, frames left, duration, then c.
  s.effect4 = {110, 111, 112, 113, 116, 117, 115, 114};
  s.mapLinked = 1;
  s.optionBit = 1;
  s.freeTransform = 1;
  s.targetCornerX = {1, 2, 3, 4};
  s.targetCornerY = {5, 6, 7, 8};
  s.effect5And6 = {201, 202, 203, 204};
  s.effect7 = {301, 302, 303, 304, 305};
  s.patternAnimation = {401, 402, 403, 404, 405, 406};
  s.showOrigin = {-1, 501, 502, 503};
  s.secondOrigin = {-1, 504, 505, 506};
  s.shapeKind = 601;
  s.shapeParameter = 602;
  s.shapeFilled = 603;
  s.effect11 = {700, 701, 702, 703, 704, 705};
  s.effect12 = {706, 707, 708, 709, 710, 711};
  s.effect13 = {712, 713, 714, 715};
  s.textOption = 716;
  s.effect14 = {717, 718, 719, 720};
  s.moviePosition = 801;
  s.moviePlaying = 802;
  s.movieLoop = 803;
  s.movieVolume = 804;
  s.movieSpeed = 805;
  s.filterList = {{1, 2, 3, 4, 5}, {9}};
  s.maskFlag = 1;
  s.screenshotKind = 0;
  s.cut = 1;
  s.cutX = 2;
  s.cutWidth = 3;
  s.cutY = 4;
  s.cutHeight = 5;
  return s;
}

class PictureSlotTest : public PresentationTest {
 protected:
  // Reads can queue image releases in the global cache, so the cache and the list are reset after
  // each test.
  void TearDown() override {
    gPictures = PictureList();
    gPictureImageCache = PictureImageCache();
    PresentationTest::TearDown();
  }
};

TEST_F(PictureSlotTest, ADefaultSlotIsFreeUnloadedAndNeutral) {
  const PictureSlot slot;
  EXPECT_EQ(slot.number, -1);
  EXPECT_EQ(slot.targetPattern, 1);
  EXPECT_EQ(slot.divisionsX, 1);
  EXPECT_EQ(slot.divisionsY, 1);
  EXPECT_EQ(slot.targetZoomX, 100.0);
  EXPECT_EQ(slot.targetZoomY, 100.0);
  EXPECT_EQ(slot.tintEffect[0], 6579300);
  EXPECT_EQ(slot.tintEffect[1], 6579300);
  EXPECT_EQ(slot.effect4[4], 100);
  EXPECT_EQ(slot.effect4[5], 100);
  EXPECT_EQ(slot.effect12, (std::array<int32_t, 6>{100, 100, 100, 100, 0, 0}));
  EXPECT_EQ(slot.shapeKind, -1);
  EXPECT_EQ(slot.shapeFilled, 1);
  EXPECT_EQ(slot.unloaded, 1);
  // A read from an older version leaves these defaults in place for items it does not hold.
  // OlderVersionsReadOnlyTheItemsTheyHold compares against them.
  EXPECT_EQ(slot.anchorReference, (std::array<double, 4>{-100.0, -100.0, -100.0, -100.0}));
  EXPECT_EQ(slot.filteredGraph, -1);
  EXPECT_EQ(slot.moviePosition, -1);
  EXPECT_EQ(slot.lastBlendParameter, -1);
}

TEST_F(PictureSlotTest, ResetRestoresDefaultsButKeepsWhatItLeavesAlone) {
  PictureSlot slot = DistinctSlot();
  slot.textObject.sourceText = "text";
  slot.delayStrings = {{"a"}};
  slot.delayInts = {{1, 2}};
  slot.startCornerX = {9, 9, 9, 9};
  slot.drawnCorners[3] = 4.5;
  slot.ownDivisionGraphs = {5, 6};
  // The reset clears the number, name, text, targets, shape, cut and queued delay ints. It leaves
  // the delay strings, start and drawn corners, movie volume and speed, filter list and own
  // division graphs unchanged.
  ResetPictureSlot(slot);
  EXPECT_EQ(slot.number, -1);
  EXPECT_TRUE(slot.fileName.empty());
  EXPECT_TRUE(slot.textObject.sourceText.empty());
  EXPECT_EQ(slot.targetX, 0.0);
  EXPECT_EQ(slot.effect4[6], 0);
  EXPECT_EQ(slot.shapeKind, -1);
  EXPECT_EQ(slot.cut, 0);
  EXPECT_TRUE(slot.delayInts.empty());
  EXPECT_EQ(slot.delayStrings, (std::vector<std::vector<std::string>>{{"a"}}));
  EXPECT_EQ(slot.startCornerX, (std::array<double, 4>{9, 9, 9, 9}));
  EXPECT_EQ(slot.drawnCorners[3], 4.5);
  EXPECT_EQ(slot.movieVolume, 804);
  EXPECT_EQ(slot.movieSpeed, 805);
  EXPECT_EQ(slot.filterList.size(), 2u);
  EXPECT_EQ(slot.ownDivisionGraphs, (std::vector<int32_t>{5, 6}));
}

TEST_F(PictureSlotTest, MovesEmptyTheSourceListsAndCopyTheText) {
  PictureSlot source = DistinctSlot();
  source.textObject.sourceText = "hello";
  source.divisionGraphs = {1, 2, 3};
  const PictureSlot copy = source;
  EXPECT_EQ(copy.divisionGraphs, source.divisionGraphs);
  EXPECT_EQ(copy.fileName, "pic.png");
  // The copy above duplicates the division graphs. The move takes them and empties the source's
  // lists, while the source's text remains as it was.
  PictureSlot moved = std::move(source);
  EXPECT_EQ(moved.divisionGraphs, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(moved.fileName, "pic.png");
  EXPECT_EQ(moved.textObject.sourceText, "hello");
  EXPECT_TRUE(source.divisionGraphs.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(source.filterList.empty());
  EXPECT_EQ(source.textObject.sourceText, "hello");
}

TEST_F(PictureSlotTest, TheWriterStoresTheItemsInTheirOwnOrderWithWholeNumbers) {
  // At version 142, the slot's writer and the fixture's record writer must produce the same bytes.
  EXPECT_EQ(Written(DistinctSlot()), WritePictureRecord(DistinctRecord(), 142));
}

TEST_F(PictureSlotTest, AnEmptyNameIsALengthOfOneAndAZero) {
  PictureSlot slot;
  slot.number = 1;
  const std::vector<uint8_t> bytes = Written(slot);
  ASSERT_GE(bytes.size(), 13u);
  // The name starts at byte 10 with a two-byte little-endian length that counts the terminating
  // zero. An empty name is therefore a length of 1 and a single zero.
  EXPECT_EQ(bytes[10], 1);
  EXPECT_EQ(bytes[11], 0);
  EXPECT_EQ(bytes[12], 0);
}

TEST_F(PictureSlotTest, AStringPictureStoresItsSourceText) {
  PictureSlot slot;
  slot.stringPicture = 1;
  slot.fileName = "ignored";
  slot.textObject.sourceText = "Hi";
  const std::vector<uint8_t> bytes = Written(slot);
  // For a string picture the source text is stored, not the file name. "Hi" takes a length of 3
  // with its terminator.
  EXPECT_EQ(std::string(bytes.begin() + 10, bytes.begin() + 15), std::string("\x03\x00Hi\x00", 5));
}

TEST_F(PictureSlotTest, ATextTooLongForTheLengthIsCutOutsideSequencesAndLogged) {
  ErrorLogFolder log;
  PictureSlot slot;
  slot.stringPicture = 1;
  // A sequence straddles byte 32,766: the cut goes before it.
  slot.textObject.sourceText = std::string(32764, 'a') + std::string("\x01\x03\x02\x07\x07") +
                               std::string(100, 'b');
  const std::vector<uint8_t> bytes = Written(slot);
  // The text is 32764 + 5 + 100 = 32869 bytes. It is cut before the five-byte sequence that starts
  // at byte 32764, so 32764 bytes remain, and the terminator makes the length 32765.
  EXPECT_EQ(bytes[10] | bytes[11] << 8, 32765);
  const ReadResult back = Read(bytes, 142);
  ASSERT_TRUE(back.read);
  EXPECT_EQ(back.slot.textObject.sourceText, std::string(32764, 'a'));
  EXPECT_EQ(log.Entries(), std::vector<std::string>{
                               "Save data: a picture text of 32869 bytes was cut to 32764 bytes"});
}

TEST_F(PictureSlotTest, ARecordReadsBackAsTheSlotThatWroteIt) {
  const ReadResult back = Read(WritePictureRecord(DistinctRecord(), 142), 142);
  ASSERT_TRUE(back.read);
  const PictureSlot& s = back.slot;
  const PictureSlot want = DistinctSlot();
  EXPECT_EQ(s.number, 7);
  EXPECT_EQ(s.fileName, "pic.png");
  // The whole numbers written come back as 10 and -10, not 10.75 and -10.75.
  EXPECT_EQ(s.targetX, 10.0);
  EXPECT_EQ(s.targetY, -10.0);
  EXPECT_EQ(s.targetZoomX, 150.0);
  EXPECT_EQ(s.tintEffect, want.tintEffect);
  EXPECT_EQ(s.effect2, want.effect2);
  EXPECT_EQ(s.effect4, want.effect4);
  EXPECT_EQ(s.targetCornerY, want.targetCornerY);
  EXPECT_EQ(s.effect5And6, want.effect5And6);
  EXPECT_EQ(s.effect7, want.effect7);
  EXPECT_EQ(s.patternAnimation, want.patternAnimation);
  EXPECT_EQ(s.showOrigin, want.showOrigin);
  EXPECT_EQ(s.secondOrigin, want.secondOrigin);
  EXPECT_EQ(s.effect13, want.effect13);
  EXPECT_EQ(s.textOption, 716);
  EXPECT_EQ(s.effect14, want.effect14);
  EXPECT_EQ(s.movieSpeed, 805);
  // A read sets the movie apply flag, and the start anchor copies the stored anchor, 2.
  EXPECT_EQ(s.movieApply, 1);
  EXPECT_EQ(s.filterList, want.filterList);
  EXPECT_EQ(s.cutHeight, 5);
  EXPECT_EQ(s.startAnchor, 2);
  // Without a graph the filters wait for the image.
  EXPECT_TRUE(LoggedCallsNamed("ApplyGraphFilter").empty());
  // Writing the slot that was read gives the original record again.
  EXPECT_EQ(Written(s), WritePictureRecord(DistinctRecord(), 142));
}

TEST_F(PictureSlotTest, OlderVersionsReadOnlyTheItemsTheyHold) {
  struct Case {
    int version;
    bool effects10, mapLink, flash, effect7, pattern, shape, later, movie;
  };
  const std::vector<Case> cases = {
      {104, false, false, false, false, false, false, false, false},
      {105, true, false, false, false, false, false, false, false},
      {115, true, true, true, false, false, false, false, false},
      {117, true, true, true, true, true, false, false, false},
      {129, true, true, true, true, true, true, true, false},
      {135, true, true, true, true, true, true, true, true},
  };
  const PictureSlot defaults;
  const PictureSlot want = DistinctSlot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const std::vector<uint8_t> bytes = WritePictureRecord(DistinctRecord(), c.version);
    const ReadResult back = Read(bytes, c.version);
    ASSERT_TRUE(back.read);
    // Ending exactly at the record's end shows the reader took exactly the items that version
    // holds.
    EXPECT_EQ(back.position, static_cast<int32_t>(bytes.size()));
    const PictureSlot& s = back.slot;
    EXPECT_EQ(s.targetTint, want.targetTint);
    EXPECT_EQ(s.startTint, want.startTint);
    EXPECT_EQ(s.effect4, c.effects10 ? want.effect4 : defaults.effect4);
    EXPECT_EQ(s.mapLinked, c.mapLink ? 1 : 0);
    EXPECT_EQ(s.effect5And6, c.flash ? want.effect5And6 : defaults.effect5And6);
    EXPECT_EQ(s.showOrigin, c.flash ? want.showOrigin : defaults.showOrigin);
    EXPECT_EQ(s.effect7, c.effect7 ? want.effect7 : defaults.effect7);
    EXPECT_EQ(s.patternAnimation, c.pattern ? want.patternAnimation : defaults.patternAnimation);
    EXPECT_EQ(s.shapeKind, c.shape ? 601 : -1);
    EXPECT_EQ(s.effect14, c.later ? want.effect14 : defaults.effect14);
    EXPECT_EQ(s.movieApply, c.movie ? 1 : 0);
    // None of these versions holds filters, so the filter list always reads empty.
    EXPECT_TRUE(s.filterList.empty());
  }
}

TEST_F(PictureSlotTest, OldStringPictureTextIsUpgradedBefore125Only) {
  SavedPicture p;
  p.stringPicture = 1;
  p.text = std::string("a\x01\x05" "b");
  const ReadResult old = Read(WritePictureRecord(p, 124), 124);
  ASSERT_TRUE(old.read);
  // Before version 125 the reader inserts a 0x02 byte after each 0x01 in string picture text. From
  // 125 on, the text is kept as stored.
  EXPECT_EQ(old.slot.textObject.sourceText, std::string("a\x01\x02\x05" "b"));
  const ReadResult current = Read(WritePictureRecord(p, 125), 125);
  ASSERT_TRUE(current.read);
  EXPECT_EQ(current.slot.textObject.sourceText, p.text);
  // A file name is never upgraded.
  p.stringPicture = 0;
  EXPECT_EQ(Read(WritePictureRecord(p, 124), 124).slot.fileName, p.text);
}

TEST_F(PictureSlotTest, CodePageTextIsConverted) {
  SavedPicture p;
  p.text = "\x83\x65.png";  // "テ.png" in code page 932
  // Format 0 reads the stored bytes as code page 932 and converts them.
  const ReadResult back = Read(WritePictureRecord(p, 142), 142, 0, 0);
  ASSERT_TRUE(back.read);
  EXPECT_EQ(back.slot.fileName, "テ.png");
}

TEST_F(PictureSlotTest, ShortOrDamagedRecordsFailWithTheOverflowFlag) {
  const std::vector<uint8_t> whole = WritePictureRecord(DistinctRecord(), 142);
  // Cutting the record anywhere, from nothing up to one byte short, must fail the read and set the
  // overflow flag.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{11}, size_t{40}, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    const ReadResult back = Read(std::vector<uint8_t>(whole.begin(), whole.begin() + cut), 142);
    EXPECT_FALSE(back.read);
    EXPECT_TRUE(back.overflow);
  }
  // An entry longer than the data left.
  SavedPicture huge = DistinctRecord();
  huge.filters = {{1}};
  std::vector<uint8_t> bytes = WritePictureRecord(huge, 142);
  // The tail is 7 four-byte values, and before it come the one filter value and then the entry's
  // length. Setting the length's top byte to 0x10 makes the entry longer than the data left.
  const size_t lengthAt = bytes.size() - 7 * 4 - 8;
  bytes[lengthAt + 3] = 0x10;
  ReadResult back = Read(bytes, 142);
  EXPECT_FALSE(back.read);
  EXPECT_TRUE(back.overflow);
  // A failed entry adds nothing to the filter list.
  EXPECT_TRUE(back.slot.filterList.empty());
}

// A negative filter count, or a negative entry length, holds no values: the
// items after it are read in place.
TEST_F(PictureSlotTest, NegativeFilterCountsHoldNoValuesAndTheReadGoesOn) {
  SavedPicture none = DistinctRecord();
  none.filters.clear();
  std::vector<uint8_t> bytes = WritePictureRecord(none, 142);
  // With no filters, the filter count sits just before the tail. Four 0xFF bytes make it -1.
  const size_t countAt = bytes.size() - 7 * 4 - 4;
  std::fill_n(bytes.begin() + static_cast<long>(countAt), 4, uint8_t{0xFF});
  ReadResult back = Read(bytes, 142);
  ASSERT_TRUE(back.read);
  EXPECT_FALSE(back.overflow);
  EXPECT_TRUE(back.slot.filterList.empty());
  // The last tail value, the cut height of 5, proves the tail was read from its usual place.
  EXPECT_EQ(back.slot.cutHeight, 5);

  SavedPicture empty = DistinctRecord();
  empty.filters = {{}};
  bytes = WritePictureRecord(empty, 142);
  // With one empty entry, its length takes the same place the count had above.
  const size_t lengthAt = bytes.size() - 7 * 4 - 4;
  std::fill_n(bytes.begin() + static_cast<long>(lengthAt), 4, uint8_t{0xFF});
  back = Read(bytes, 142);
  ASSERT_TRUE(back.read);
  EXPECT_FALSE(back.overflow);
  ASSERT_EQ(back.slot.filterList.size(), 1u);
  EXPECT_TRUE(back.slot.filterList[0].empty());
  EXPECT_EQ(back.slot.cutHeight, 5);
}

TEST_F(PictureSlotTest, PicturesWithNothingToRestoreAreErasedAtOnce) {
  struct Case {
    std::string text;
    int32_t screenshotKind;
    bool erased;
  };
  // Screenshot kinds 2 and 1 and an empty name leave nothing to restore, so those pictures are
  // erased at once. A plain file name read without the load flag is kept.
  const std::vector<Case> cases = {
      {"<SCREENSHOT>", 2, true},
      {"<MAP_SCREENSHOT>", 1, true},
      {"", 0, true},
      {"pic.png", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    gPictureImageCache = PictureImageCache();
    SavedPicture p;
    p.number = 5;
    p.text = c.text;
    p.tail[1] = c.screenshotKind;
    const ReadResult back = Read(WritePictureRecord(p, 142), 142);
    ASSERT_TRUE(back.read);
    EXPECT_EQ(back.slot.hidden, c.erased ? 1 : 0);
    if (c.erased) {
      // Erased: unloaded, and a named image is queued for release.
      EXPECT_EQ(back.slot.unloaded, 1);
      EXPECT_EQ(back.slot.graph, 0);
      // Only a named picture is queued for release, keyed by its name.
      EXPECT_EQ(gPictureImageCache.releaseNumbers.count(c.text), c.text.empty() ? 0u : 1u);
    }
  }
}

// ---- with the load flag ----

class PictureSlotLoadTest : public PictureSlotTest {
 protected:
  void SetUp() override {
    PictureSlotTest::SetUp();
    // Images are loaded from the scratch folder the tests write into.
    DataFolderPath = data_.Path();
  }
  ImageDataFolder data_;
};

TEST_F(PictureSlotLoadTest, AnImageLoadsWithItsDivisionsAndTheCutNarrowsThem) {
  data_.WritePng("a.png", 64, 32);
  SavedPicture p;
  p.text = "a.png";
  p.placement = {0, 0, 2, 1};
  p.filters = {{0, 1, 2, 3, 4}};
  // The tail gives a cut of x 0, width 8, y 0 and height 100 on the 64 x 32 image. The height is
  // clamped to the image's 32 rows, and the width of 8 becomes the division width.
  p.tail = {0, 0, 1, 0, 8, 0, 100};
  const ReadResult back = Read(WritePictureRecord(p, 137), 137, 1);
  ASSERT_TRUE(back.read);
  const PictureSlot& s = back.slot;
  EXPECT_EQ(s.unloaded, 0);
  EXPECT_EQ(s.divisionsX, 2);
  EXPECT_EQ(s.divisionGraphs.size(), 2u);
  EXPECT_EQ(s.divisionWidth, 8);
  EXPECT_EQ(s.previousDivisionWidth, 8);
  EXPECT_EQ(s.divisionHeight, 32);
  EXPECT_EQ(s.previousDivisionHeight, 32);
  EXPECT_EQ(s.movieApply, 1);
  // The filter ran on a copy of the image, which the slot now shows.
  EXPECT_EQ(s.ownDivisionGraphs.size(), 2u);
  // The filter runs on copies held in ownDivisionGraphs, and the slot then draws the filtered
  // graph.
  EXPECT_EQ(s.graph, s.filteredGraph);
  ASSERT_EQ(LoggedCallsNamed("ApplyGraphFilter").size(), 1u);
  EXPECT_EQ(LoggedCallsNamed("ApplyGraphFilter")[0].Text(),
            "ApplyGraphFilter(" + graphics_.NameOf(s.graph) + ",5,0,1,2,3)");
}

TEST_F(PictureSlotLoadTest, ShapesLoadTheirFrameAtThreeByThreeOrNothing) {
  data_.WritePng("frame.png", 30, 30);
  SavedPicture p;
  p.shape = 1;
  p.text = "frame.png";
  p.placement = {0, 0, 120, 80};
  ReadResult back = Read(WritePictureRecord(p, 142), 142, 1);
  ASSERT_TRUE(back.read);
  EXPECT_EQ(back.slot.unloaded, 0);
  EXPECT_EQ(back.slot.divisionGraphs.size(), 9u);
  EXPECT_EQ(back.slot.divisionsX, 120);
  EXPECT_EQ(back.slot.divisionsY, 80);
  ASSERT_EQ(gPictureImageCache.EntryCount(), 1);
  // The frame file enters the cache once, divided 3 across, while the slot keeps 120 x 80 as its
  // size.
  EXPECT_EQ(gPictureImageCache.divisionsX[0], 3);

  graphics_.ClearLines();
  p.text = "<RECT>";
  back = Read(WritePictureRecord(p, 142), 142, 1);
  ASSERT_TRUE(back.read);
  EXPECT_EQ(back.slot.unloaded, 0);
  EXPECT_TRUE(back.slot.divisionGraphs.empty());
  // A name in brackets is taken as a shape, so no image is loaded at all and the slot still counts
  // as loaded.
  for (const std::string& line : graphics_.lines) EXPECT_FALSE(line.starts_with("LoadGraph"));
}

TEST_F(PictureSlotLoadTest, DamagedDivisionsLoadUndivided) {
  data_.WritePng("b.png", 200, 200);
  // Division counts of 0 x -3, and 100 x 100 (10000 cells), both load undivided. The previous
  // division width then becomes the whole 200-pixel width.
  for (const std::array<int32_t, 2>& divisions :
       {std::array<int32_t, 2>{0, -3}, std::array<int32_t, 2>{100, 100}}) {
    SCOPED_TRACE(divisions[0]);
    gPictureImageCache = PictureImageCache();
    SavedPicture p;
    p.text = "b.png";
    p.placement = {0, 0, divisions[0], divisions[1]};
    const ReadResult back = Read(WritePictureRecord(p, 142), 142, 1);
    ASSERT_TRUE(back.read);
    EXPECT_EQ(back.slot.divisionsX, 1);
    EXPECT_EQ(back.slot.divisionsY, 1);
    EXPECT_EQ(back.slot.divisionGraphs.size(), 1u);
    EXPECT_EQ(back.slot.previousDivisionWidth, 200);
  }
}

TEST_F(PictureSlotLoadTest, AMissingFileLeavesThePictureUnloaded) {
  SavedPicture p;
  p.text = "gone.png";
  const ReadResult back = Read(WritePictureRecord(p, 142), 142, 1);
  ASSERT_TRUE(back.read);
  EXPECT_EQ(back.slot.unloaded, 1);
  EXPECT_EQ(back.slot.graph, 0);
  // A missing file opens exactly one error window and leaves the picture unloaded with graph 0.
  EXPECT_EQ(LoggedCallsNamed("ShowErrorWindow").size(), 1u);
}

}  // namespace
