/*
 * Resets picture slots and carries them through save data. WritePictureToSave emits a fixed
 * sequence of fields, and ReadPictureFromSave reads the same sequence back, skipping any group
 * that a save of an older saveVersion lacks. Any field added to one side must therefore be added
 * to the other at the same place. Doubles are stored as truncated int32 values, and a picture's
 * text is cut to fit an int16 length. Reading stops with false at the first item the data lacks,
 * loads the image or text part-way through when asked, and erases pictures that cannot be
 * restored.
 */
#include "game/presentation/PictureSlot.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "game/data/SaveDataCursor.h"
#include "game/map/SaveCounts.h"
#include "game/presentation/PictureEffects.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureMoves.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

// A picture's text, with its terminator, must fit the int16 length.
constexpr size_t kMostTextBytes = 32766;

// Images divided this finely are shown undivided, as the show command does.
constexpr int64_t kMostDivisions = 10000;

// Doubles go to save data as whole numbers, truncated toward zero; values
// beyond int32 stop at its limits rather than wrapping.
int32_t SavedWhole(double value) {
  // Truncates, then stops at the int32 limits, with NaN saved as 0: 3.9 saves 3, -3.9 saves -3 and
  // 1e10 saves INT32_MAX.
  if (std::isnan(value)) return 0;
  const double whole = std::trunc(value);
  if (whole >= 2147483647.0) return INT32_MAX;
  if (whole <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(whole);
}

// The longest head of the text that the save can hold, cut between
// characters and outside control sequences; a cut is logged, since the
// picture no longer holds all of its text (once, in the writing pass).
std::string_view SaveableText(std::string_view text, bool log) {
  if (text.size() <= kMostTextBytes) return text;
  // Walks whole units. A 0x01 byte starts a control sequence covering the next byte's value plus
  // one bytes, so 0x01 0x05 spans 6. UTF-8 lead bytes from 0xC0, 0xE0 and 0xF0 upwards take 2, 3
  // and 4 bytes.
  size_t end = 0;
  while (end < text.size()) {
    const auto lead = static_cast<uint8_t>(text[end]);
    size_t step = 1;
    if (lead == 0x01) {
      // A 0x01 as the last byte counts as a single byte.
      step = end + 1 < text.size() ? static_cast<uint8_t>(text[end + 1]) + size_t{1} : 1;
    } else if (lead >= 0xF0) {
      step = 4;
    } else if (lead >= 0xE0) {
      step = 3;
    } else if (lead >= 0xC0) {
      step = 2;
    }
    // Stops before the first unit that would cross kMostTextBytes, so a 40000-byte ASCII text
    // keeps 32766 bytes and a sequence straddling the limit is dropped whole.
    if (end + step > kMostTextBytes) break;
    end += std::max<size_t>(step, 1);
  }
  // Only the writing pass logs; the counting pass calls with log false.
  if (log) {
    AppendErrorLog("Save data: a picture text of " + std::to_string(text.size()) +
                   " bytes was cut to " + std::to_string(end) + " bytes");
  }
  return text.substr(0, end);
}

void WriteInts(SaveDataCursor& cursor, std::initializer_list<int32_t> values) {
  for (int32_t value : values) cursor.WriteInt32(value);
}

// Reads of one picture: each stops the reader at the first item that is not
// there.
class PictureReader {
 public:
  explicit PictureReader(SaveDataCursor& cursor) : cursor_(cursor) {}

  bool Byte(uint8_t& value) { return cursor_.ReadByte(value); }
  bool Int16(int16_t& value) { return cursor_.ReadInt16(value); }
  bool Int32(int32_t& value) { return cursor_.ReadInt32(value); }
  // Save data holds each double as a whole int32, which is read back into the double.
  bool Whole(double& value) {
    int32_t whole = 0;
    if (!Int32(whole)) return false;
    value = whole;
    return true;
  }
  // Reads into each target in turn.
  bool Ints(std::initializer_list<int32_t*> targets) {
    for (int32_t* target : targets) {
      if (!Int32(*target)) return false;
    }
    return true;
  }
  template <size_t N>
  bool Wholes(std::array<double, N>& values) {
    for (double& value : values) {
      if (!Whole(value)) return false;
    }
    return true;
  }
  // A count of entries of at least minimumBytes each: a negative count holds
  // none, one the data left cannot hold is damage.
  bool Count(int32_t& count, int64_t minimumBytes) {
    return ReadSaveListCount(cursor_, count, minimumBytes);
  }

 private:
  SaveDataCursor& cursor_;
};

// Both 0 and -1 mean the slot has no graph.
bool HasGraph(const PictureSlot& slot) { return slot.graph != 0 && slot.graph != -1; }

void MeasureStringPicture(PictureSlot& slot) {
  slot.unloaded = 0;
  // The typing speed goes back to the screen's default, and the measured size becomes both the
  // current and the previous division size.
  slot.textObject.typingSpeed = gScreenState.defaultTextSpeed;
  const auto [width, height] = slot.textObject.MeasureTextObject();
  slot.divisionWidth = width;
  slot.previousDivisionWidth = width;
  slot.divisionHeight = height;
  slot.previousDivisionHeight = height;
}

// The image or text of a picture just read.
void LoadSavedPicture(PictureSlot& slot) {
  if (slot.stringPicture != 0) {
    MeasureStringPicture(slot);
    return;
  }
  // A shape named "<...>" is drawn and needs no file; a shape with a file name is a frame image,
  // loaded by LoadPictureSlotFile.
  if (slot.shape != 0) {
    if (slot.fileName.starts_with("<")) {
      slot.unloaded = 0;
      return;
    }
    if (LoadPictureSlotFile(slot)) slot.unloaded = 0;
    return;
  }
  // An image picture without a file name stays unloaded.
  if (slot.fileName.empty()) return;
  // Damaged divisions load undivided rather than dividing by zero or asking
  // for millions of graphs; the show command never stores such values.
  int32_t divisionsX = std::max(slot.divisionsX, 1);
  int32_t divisionsY = std::max(slot.divisionsY, 1);
  // Divisions of 0 and 5 load as 1 by 5, while 100 by 100 reaches kMostDivisions and loads as 1 by
  // 1.
  if (int64_t{divisionsX} * divisionsY >= kMostDivisions) {
    divisionsX = 1;
    divisionsY = 1;
  }
  if (!LoadPictureImage(slot, divisionsX, divisionsY, slot.fileName)) return;
  slot.unloaded = 0;
  // The previous division size uses the slot's stored divisions (at least 1), not the clamped ones
  // above.
  slot.previousDivisionWidth = slot.imageWidth / std::max(slot.divisionsX, 1);
  slot.previousDivisionHeight = slot.imageHeight / std::max(slot.divisionsY, 1);
}

bool ReadFilters(PictureReader& read, PictureSlot& slot) {
  int32_t count = 0;
  // A filter list is a count of entries, each of which is a length followed by that many int32
  // values.
  if (!read.Count(count, 4)) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t length = 0;
    if (!read.Count(length, 4)) return false;
    PictureFilterEntry entry(static_cast<size_t>(length));
    for (int32_t& value : entry) {
      if (!read.Int32(value)) return false;
    }
    slot.filterList.push_back(entry);
    // Filters are applied to a graph that is already loaded; with no graph they are only stored.
    if (HasGraph(slot)) ApplyPictureFilter(slot, slot.filterList.back());
  }
  return true;
}

}  // namespace

PictureSlot::PictureSlot() = default;

void ResetPictureSlot(PictureSlot& slot) {
  // Starts from a default slot and carries over only the delay strings, the start and drawn
  // corners, the movie volume and speed, the filter list, the own division graphs and the text
  // object; everything else returns to its default.
  PictureSlot fresh;
  fresh.delayStrings = std::move(slot.delayStrings);
  fresh.startCornerX = slot.startCornerX;
  fresh.startCornerY = slot.startCornerY;
  fresh.drawnCorners = slot.drawnCorners;
  fresh.movieVolume = slot.movieVolume;
  fresh.movieSpeed = slot.movieSpeed;
  fresh.filterList = std::move(slot.filterList);
  fresh.ownDivisionGraphs = std::move(slot.ownDivisionGraphs);
  // The text object is kept but emptied: its source text is cleared and its layout reset.
  TextObject text = std::move(slot.textObject);
  text.sourceText.clear();
  text.ResetTextLayout();
  slot = std::move(fresh);
  slot.textObject = std::move(text);
}

bool WritePictureToSave(const PictureSlot& slot, SaveDataCursor& cursor) {
  // Fields go out in the order ReadPictureFromSave reads them, so changing one side alone shifts
  // every later field.
  cursor.WriteInt32(slot.number);
  cursor.WriteByte(slot.eraseAtEnd);
  cursor.WriteByte(slot.hidden);
  cursor.WriteInt16(slot.anchor);
  cursor.WriteByte(slot.stringPicture);
  cursor.WriteByte(slot.shape);
  // String pictures save their source text and other pictures their file name, cut by SaveableText
  // and written in form 2, which ReadString also uses. The cut is logged only when the cursor is
  // writing rather than counting.
  cursor.WriteString(
      SaveableText(slot.stringPicture != 0 ? slot.textObject.sourceText : slot.fileName,
                   cursor.countOnly == 0),
      2);
  WriteInts(cursor, {SavedWhole(slot.targetX), SavedWhole(slot.targetY), slot.divisionsX,
                     slot.divisionsY});
  WriteInts(cursor, {slot.targetPattern, slot.targetOpacity, slot.targetBlend, slot.framesLeft,
                     slot.duration});
  WriteInts(cursor, {SavedWhole(slot.targetZoomX), SavedWhole(slot.targetZoomY), slot.targetAngle});
  WriteInts(cursor, {slot.targetTint[0], slot.targetTint[1], slot.targetTint[2], slot.startTint[0],
                     slot.startTint[1], slot.startTint[2]});
  const auto& tint = slot.tintEffect;
  const auto& e2 = slot.effect2;
  const auto& e4 = slot.effect4;
  // Several effect arrays go out in a permuted order, such as tint 3 before tint 2 and effect2 as
  // 0, 2, 1, 3, 5, 4. The reader uses the same permutation, so each value returns to its own
  // element.
  WriteInts(cursor, {tint[0], tint[1], tint[3], tint[2], e2[0], e2[2], e2[1], e2[3], e2[5], e2[4],
                     e4[0], e4[1], e4[2], e4[3], e4[7], e4[6], e4[4], e4[5]});
  cursor.WriteByte(slot.mapLinked);
  cursor.WriteByte(slot.optionBit);
  cursor.WriteByte(slot.freeTransform);
  for (double x : slot.targetCornerX) cursor.WriteInt32(SavedWhole(x));
  for (double y : slot.targetCornerY) cursor.WriteInt32(SavedWhole(y));
  for (int32_t value : slot.effect5And6) cursor.WriteInt32(value);
  for (int32_t value : slot.effect7) cursor.WriteInt32(value);
  for (int32_t value : slot.patternAnimation) cursor.WriteInt32(value);
  // Only elements 1 to 3 of each origin are saved.
  WriteInts(cursor, {slot.showOrigin[1], slot.showOrigin[2], slot.showOrigin[3],
                     slot.secondOrigin[1], slot.secondOrigin[2], slot.secondOrigin[3]});
  WriteInts(cursor, {slot.shapeKind, slot.shapeParameter, slot.shapeFilled});
  for (int32_t value : slot.effect11) cursor.WriteInt32(value);
  for (int32_t value : slot.effect12) cursor.WriteInt32(value);
  for (int32_t value : slot.effect13) cursor.WriteInt32(value);
  cursor.WriteInt32(slot.textOption);
  for (int32_t value : slot.effect14) cursor.WriteInt32(value);
  WriteInts(cursor, {slot.moviePosition, slot.moviePlaying, slot.movieLoop, slot.movieVolume,
                     slot.movieSpeed});
  // Each filter entry is written as its length and then its values, matching ReadFilters.
  cursor.WriteInt32(static_cast<int32_t>(slot.filterList.size()));
  for (const PictureFilterEntry& entry : slot.filterList) {
    cursor.WriteInt32(static_cast<int32_t>(entry.size()));
    for (int32_t value : entry) cursor.WriteInt32(value);
  }
  WriteInts(cursor, {slot.maskFlag, slot.screenshotKind, slot.cut, slot.cutX, slot.cutWidth,
                     slot.cutY, slot.cutHeight});
  return true;
}

bool ReadPictureFromSave(PictureSlot& slot, SaveDataCursor& cursor, int32_t loadFlag) {
  PictureReader read(cursor);
  // Each later group is read only when the save's version reaches the version that added it;
  // otherwise those fields keep their current values.
  const uint16_t version = cursor.saveVersion;
  if (!read.Int32(slot.number) || !read.Byte(slot.eraseAtEnd) || !read.Byte(slot.hidden) ||
      !read.Int16(slot.anchor) || !read.Byte(slot.stringPicture) || !read.Byte(slot.shape)) {
    return false;
  }
  std::string text;
  if (!cursor.ReadString(text, 2)) return false;
  // The old form of a control sequence holds its code byte where the
  // conversion looks for a sequence's length: upgrade first.
  if (slot.stringPicture != 0 && version < kPictureTextUpgradeVersion) {
    text = UpgradeControlSequences(text);
  }
  // Strings in the code page form (stringFormat 0) are converted to UTF-8 using the current
  // locale, after the upgrade above.
  if (cursor.stringFormat == 0) text = CodePageTextToUtf8(text, CurrentLocale());
  if (slot.stringPicture != 0) {
    slot.textObject.sourceText = std::move(text);
  } else {
    slot.fileName = std::move(text);
  }
  if (!read.Whole(slot.targetX) || !read.Whole(slot.targetY) ||
      !read.Ints({&slot.divisionsX, &slot.divisionsY})) {
    return false;
  }
  // Loading here, before the later groups, lets ReadFilters apply filters to the loaded graph and
  // lets the cut read at the end narrow the division size that the load set.
  if (loadFlag != 0) LoadSavedPicture(slot);

  if (!read.Ints({&slot.targetPattern, &slot.targetOpacity, &slot.targetBlend, &slot.framesLeft,
                  &slot.duration}) ||
      !read.Whole(slot.targetZoomX) || !read.Whole(slot.targetZoomY) ||
      !read.Int32(slot.targetAngle) ||
      !read.Ints({&slot.targetTint[0], &slot.targetTint[1], &slot.targetTint[2],
                  &slot.startTint[0], &slot.startTint[1], &slot.startTint[2]})) {
    return false;
  }
  auto& tint = slot.tintEffect;
  auto& e2 = slot.effect2;
  auto& e4 = slot.effect4;
  if (version >= kPictureEffectsVersion &&
      !read.Ints({&tint[0], &tint[1], &tint[3], &tint[2], &e2[0], &e2[2], &e2[1], &e2[3], &e2[5],
                  &e2[4], &e4[0], &e4[1], &e4[2], &e4[3], &e4[7], &e4[6], &e4[4], &e4[5]})) {
    return false;
  }
  if (version >= kPictureMapLinkVersion && !read.Byte(slot.mapLinked)) return false;
  if (version >= kPictureCornersVersion &&
      (!read.Byte(slot.optionBit) || !read.Byte(slot.freeTransform) ||
       !read.Wholes(slot.targetCornerX) || !read.Wholes(slot.targetCornerY))) {
    return false;
  }
  auto& flash = slot.effect5And6;
  if (version >= kPictureFlashVersion &&
      !read.Ints({&flash[0], &flash[1], &flash[2], &flash[3]})) {
    return false;
  }
  auto& e7 = slot.effect7;
  if (version >= kPictureEffect7Version &&
      !read.Ints({&e7[0], &e7[1], &e7[2], &e7[3], &e7[4]})) {
    return false;
  }
  auto& pattern = slot.patternAnimation;
  if (version >= kPicturePatternVersion &&
      !read.Ints({&pattern[0], &pattern[1], &pattern[2], &pattern[3], &pattern[4], &pattern[5]})) {
    return false;
  }
  if (version >= kPictureFlashVersion &&
      !read.Ints({&slot.showOrigin[1], &slot.showOrigin[2], &slot.showOrigin[3],
                  &slot.secondOrigin[1], &slot.secondOrigin[2], &slot.secondOrigin[3]})) {
    return false;
  }
  if (version >= kPictureShapeVersion &&
      !read.Ints({&slot.shapeKind, &slot.shapeParameter, &slot.shapeFilled})) {
    return false;
  }
  auto& e11 = slot.effect11;
  auto& e12 = slot.effect12;
  auto& e13 = slot.effect13;
  auto& e14 = slot.effect14;
  if (version >= kPictureLaterEffectsVersion &&
      !read.Ints({&e11[0], &e11[1], &e11[2], &e11[3], &e11[4], &e11[5], &e12[0], &e12[1], &e12[2],
                  &e12[3], &e12[4], &e12[5], &e13[0], &e13[1], &e13[2], &e13[3], &slot.textOption,
                  &e14[0], &e14[1], &e14[2], &e14[3]})) {
    return false;
  }
  if (version >= kPictureMovieVersion) {
    if (!read.Ints({&slot.moviePosition, &slot.moviePlaying, &slot.movieLoop, &slot.movieVolume,
                    &slot.movieSpeed})) {
      return false;
    }
    // movieApply is set only when the movie values were read from this save.
    slot.movieApply = 1;
  }
  if (version >= kPictureFilterVersion) {
    if (!ReadFilters(read, slot) ||
        !read.Ints({&slot.maskFlag, &slot.screenshotKind, &slot.cut, &slot.cutX, &slot.cutWidth,
                    &slot.cutY, &slot.cutHeight})) {
      return false;
    }
    if (slot.cut != 0) {
      // A cut narrows the division size to the cut size, with the previous size set to match: a
      // 640-wide division with a 200-wide cut gives 200.
      slot.divisionWidth = std::min(slot.cutWidth, slot.divisionWidth);
      slot.previousDivisionWidth = slot.divisionWidth;
      slot.divisionHeight = std::min(slot.cutHeight, slot.divisionHeight);
      slot.previousDivisionHeight = slot.divisionHeight;
    }
  }
  // The anchor is taken as already reached, with the start equal to the target.
  slot.startAnchor = slot.anchor;
  // Screenshots are not kept in save data: such pictures go at once.
  if ((slot.stringPicture == 0 && slot.fileName.empty()) || slot.screenshotKind >= 1) {
    FinishPictureErase(slot);
  }
  return true;
}
