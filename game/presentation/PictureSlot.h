// One numbered picture: an image (optionally cut into divisions that serve as
// patterns), a shape, a string picture, a screenshot or a movie, with its
// position, pattern, opacity, blend, angle, zoom and tint, the move running
// towards new values, its delayed operations, every picture effect's state,
// its filter list and its movie settings; and the picture's record in save
// data. The picture list holds the live slots. Main thread only.
//
// Units: positions in screen pixels, angles in tenths of a degree, zoom in
// percent, opacity 0 to 255, durations in frames, tints as offsets
// (c - 100) * 2.55 of channel percentages 0 to 200.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/presentation/TextObject.h"

class SaveDataCursor;

// A filter applied to the picture's private copy: the filter kind, then its
// parameters.
using PictureFilterEntry = std::vector<int32_t>;

class PictureSlot {
 public:
  // An empty slot with the reset's defaults and number -1.
  PictureSlot();
  // Every field in declaration order; the moves leave the source's strings
  // and lists empty and copy its text object.
  PictureSlot(const PictureSlot&) = default;
  PictureSlot& operator=(const PictureSlot&) = default;
  PictureSlot(PictureSlot&&) = default;
  PictureSlot& operator=(PictureSlot&&) = default;
  // FreePictureSlot: frees lists, strings and the text object, no graph.
  ~PictureSlot() = default;

  // Graph now shown: the image, a filtered copy or a screenshot; 0 none.
  int32_t graph = 0;
  // The graph held when the last show began; non-zero: a picture was there.
  int32_t previousGraph = 0;
  // A string picture's text; save data stores its source text.
  TextObject textObject;
  // One per division, row by row; pattern n shows entry n - 1.
  std::vector<int32_t> divisionGraphs;
  std::vector<int32_t> previousDivisionGraphs;
  // The image loaded; queued for release when a show replaces it.
  std::string loadedName;
  // What the last show gave: file, shape or special name.
  std::string fileName;
  double targetX = 0;
  double startX = 0;
  double targetY = 0;
  double startY = 0;
  int32_t targetPattern = 1;
  int32_t startPattern = 1;
  int32_t targetOpacity = 0;
  int32_t startOpacity = 0;
  int32_t targetBlend = 0;
  int32_t startBlend = 0;
  int32_t framesLeft = 0;
  int32_t duration = 0;
  int32_t targetAngle = 0;
  int32_t startAngle = 0;
  int32_t divisionWidth = 0;
  int32_t previousDivisionWidth = 0;
  int32_t divisionHeight = 0;
  int32_t previousDivisionHeight = 0;
  double targetZoomX = 100.0;
  double startZoomX = 100.0;
  double targetZoomY = 100.0;
  double startZoomY = 100.0;
  // R, G, B.
  std::array<int32_t, 3> targetTint{};
  std::array<int32_t, 3> startTint{};
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  // The four corners of a free-transform picture.
  std::array<double, 4> targetCornerX{};
  std::array<double, 4> startCornerX{};
  std::array<double, 4> targetCornerY{};
  std::array<double, 4> startCornerY{};
  uint8_t freeTransform = 0;
  // The delay queue: one entry per waiting operation, strings and ints side
  // by side.
  std::vector<std::vector<std::string>> delayStrings;
  std::vector<std::vector<int32_t>> delayInts;
  uint8_t stringPicture = 0;
  // A shape's divisions x and y hold its width and height in pixels.
  uint8_t shape = 0;
  uint8_t mapLinked = 0;
  uint8_t optionBit = 0;
  int16_t anchor = 0;
  int16_t startAnchor = 0;
  // -1: a free slot.
  int32_t number = -1;
  int32_t divisionsX = 1;
  int32_t divisionsY = 1;
  uint8_t eraseAtEnd = 0;
  // Not drawn, and no user of its image.
  uint8_t hidden = 0;
  uint8_t unloaded = 1;
  // The drawn rectangle: left, right, top, bottom.
  std::array<double, 4> anchorReference{-100.0, -100.0, -100.0, -100.0};
  // The corners as last drawn: four x, then four y.
  std::array<double, 8> drawnCorners{};
  // Colour, duration, frames left.
  std::array<int32_t, 3> effect0{};
  std::array<int32_t, 3> effect17{};
  // Target colour, start colour (R * 65536 + G * 256 + B, channels 0 to 200),
  // duration, frames left.
  std::array<int32_t, 4> tintEffect{kNeutralTint, kNeutralTint, 0, 0};
  // Target a, start a, target b, start b, duration, frames left.
  std::array<int32_t, 6> effect2{};
  // Value a, value b, current value, interval, counter.
  std::array<int32_t, 5> effect3{};
  // Target and start of a, b and c, duration, frames left.
  std::array<int32_t, 8> effect4{0, 0, 0, 0, 100, 100, 0, 0};
  // Colour, period, counter, mode (0 effect 5, 1 effect 6).
  std::array<int32_t, 4> effect5And6{};
  // Value a, value b, counter, period, value c.
  std::array<int32_t, 5> effect7{};
  // First, last, countdown, interval, mode (0 once, 1 loop, 2 back and forth,
  // -2 on the way back), current pattern.
  std::array<int32_t, 6> patternAnimation{};
  // Target x, start x, target y, start y, duration, frames left.
  std::array<int32_t, 6> effect11{};
  // Target a, start a, target b, start b, duration, frames left.
  std::array<int32_t, 6> effect12{100, 100, 100, 100, 0, 0};
  // Target, start, duration, frames left.
  std::array<int32_t, 4> effect13{};
  std::array<int32_t, 4> effect14{};
  // Map id, map event id, common event id, command line of the last show.
  std::array<int32_t, 4> showOrigin{-1, -1, -1, -1};
  std::array<int32_t, 4> secondOrigin{-1, -1, -1, -1};
  int32_t shapeKind = -1;
  int32_t shapeParameter = -1;
  int32_t shapeFilled = 1;
  int32_t textOption = 0;
  // Milliseconds.
  int32_t moviePosition = -1;
  int32_t moviePlaying = -1;
  int32_t movieLoop = 0;
  // Percent; a reset leaves both.
  int32_t movieVolume = 100;
  int32_t movieSpeed = 100;
  // Position, speed, volume and play state go to the movie at the next update.
  int32_t movieApply = 0;
  uint8_t effect12Active = 0;
  uint8_t effect13And14Active = 0;
  uint8_t effect11Active = 0;
  std::vector<PictureFilterEntry> filterList;
  // The private copy the filters drew into, and the image's own graphs while
  // it is shown.
  int32_t filteredGraph = -1;
  int32_t ownGraph = -1;
  std::vector<int32_t> ownDivisionGraphs;
  int32_t maskFlag = 0;
  // 0 none, 1 the map screenshot, 2 the screenshot, -1 any other name.
  int32_t screenshotKind = 0;
  int32_t cut = 0;
  int32_t cutX = 0;
  int32_t cutWidth = 0;
  int32_t cutY = 0;
  int32_t cutHeight = 0;
  int32_t imageWidth = 0;
  int32_t imageHeight = 0;
  // The loaded file is a movie.
  int32_t movie = 0;
  int32_t lastBlendParameter = -1;

  // Channels 100, 100, 100.
  static constexpr int32_t kNeutralTint = 100 * 65536 + 100 * 256 + 100;
};

// The defaults of every field except the delay strings, the start corners,
// the drawn corners, the movie volume and speed, the filter list and the own
// division graphs; the delay ints are emptied.
void ResetPictureSlot(PictureSlot& slot);

// The picture at the cursor in both passes of the writer. True.
bool WritePictureToSave(const PictureSlot& slot, SaveDataCursor& cursor);
// One picture from the cursor into a freshly constructed slot, by the save's
// version. With loadFlag set the image is loaded or the text measured. False,
// with the cursor's overflow flag set, when the data ends early or is damaged.
bool ReadPictureFromSave(PictureSlot& slot, SaveDataCursor& cursor, int32_t loadFlag);

// The first save version that holds each optional item.
constexpr uint16_t kPictureEffectsVersion = 105;
constexpr uint16_t kPictureMapLinkVersion = 107;
constexpr uint16_t kPictureCornersVersion = 114;
constexpr uint16_t kPictureFlashVersion = 115;
constexpr uint16_t kPictureEffect7Version = 116;
constexpr uint16_t kPicturePatternVersion = 117;
constexpr uint16_t kPictureShapeVersion = 118;
constexpr uint16_t kPictureTextUpgradeVersion = 125;
constexpr uint16_t kPictureLaterEffectsVersion = 129;
constexpr uint16_t kPictureMovieVersion = 135;
constexpr uint16_t kPictureFilterVersion = 137;
