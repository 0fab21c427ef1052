/*
 * Answers the live values of one picture slot for the interpreter. Each mid-transition value comes
 * from the slot's target, start, framesLeft and duration through TransitionValue or
 * TransitionWholeValue. Positions and corners are taken without the map scroll of a map-linked
 * picture, and a free-transform picture's position is the mean of its four corners. The mouse-over
 * test first redraws the slot with DrawPicture(slot, false) so that its drawn corners and anchor
 * rectangle match this frame. It then checks the mouse either against an outline, using summed
 * angles, or against a plain box. Movie values are read from the graphics port for the slot's
 * graph.
 */
#include "game/presentation/PictureProperty.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "game/data/BasicInfo.h"
#include "game/map/MapState.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/PictureDraw.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/PictureSlot.h"
#include "game/presentation/PictureSteps.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InputState.h"

namespace {

// The angles games were tuned to use this value of pi.
constexpr double kPi = 3.1415926535;
// From this data version turned and free-transform pictures are tested by
// their outline rather than their box.
constexpr int kOutlineTestVersion = 230;
// A point inside a polygon sees its edges under angles summing to 2 pi.
constexpr double kInsideAngleSum = 6.233185307;
// A stopped movie this close to its end counts as at the end.
constexpr int64_t kMovieEndSlack = 24;

// Truncates toward zero and clamps to the int32 range, with NaN giving 0: -2.7 gives -2 and 3e10
// gives 2147483647.
int32_t Whole(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

// The value a running transition shows now, and its integer form.
double Cur(const PictureSlot& slot, double target, double start) {
  // A negative framesLeft is passed on as 0.
  return TransitionValue(target, start, std::max(slot.framesLeft, 0), slot.duration);
}
int32_t ICur(const PictureSlot& slot, int32_t target, int32_t start) {
  return TransitionWholeValue(target, start, std::max(slot.framesLeft, 0), slot.duration);
}

// The map scroll a map-linked picture's position is taken without, in pixels.
int32_t ScrollX(const PictureSlot& slot) { return slot.mapLinked != 0 ? gMapState.scrollX / 4 : 0; }
// Both scrolls are divided by 4 to get pixels; a picture without the map link takes no scroll off
// at all.
int32_t ScrollY(const PictureSlot& slot) { return slot.mapLinked != 0 ? gMapState.scrollY / 4 : 0; }

// One axis of the position: the free-transform picture's is the mean of its
// corners, each partial sum truncated.
int32_t Position(const PictureSlot& slot, double target, double start,
                 const std::array<double, 4>& targetCorners,
                 const std::array<double, 4>& startCorners, int32_t offset, int32_t scroll) {
  // For a plain picture: the current value, less the scroll, plus the offset, truncated.
  if (slot.freeTransform == 0) return Whole(Cur(slot, target, start) - scroll + offset);
  double sum = 0;
  for (size_t i = 0; i < 4; ++i) {
    // The running sum is truncated after each corner. Corners at 1.9, 1.9, 1.9 and 2.9 sum to 1,
    // 2, 3 and then 5, which gives 1, where the exact sum 8.6 would give 2.
    sum = std::trunc(Cur(slot, targetCorners[i], startCorners[i]) + sum);
  }
  // The offset and scroll are added in 64 bits and then clamped, so a mean near the int32 limit
  // does not wrap.
  return ClampToInt32(int64_t{Whole(sum / 4)} + offset - scroll);
}

// Kinds 13 to 20: corner 1 x, corner 1 y, ... corner 4 y.
int32_t Corner(const PictureSlot& slot, int32_t kind) {
  // Answers -1 for a picture placed without free transform.
  if (slot.freeTransform == 0) return -1;
  // When (kind - 13) is even the kind picks an x, otherwise a y: kind 13 is corner 0 x, 14 is
  // corner 0 y, 17 is corner 2 x and 20 is corner 3 y. Unlike Position, no offset is added.
  const auto corner = static_cast<size_t>((kind - 13) / 2);
  if ((kind - 13) % 2 == 0) {
    return Whole(Cur(slot, slot.targetCornerX[corner], slot.startCornerX[corner]) - ScrollX(slot));
  }
  return Whole(Cur(slot, slot.targetCornerY[corner], slot.startCornerY[corner]) - ScrollY(slot));
}

int32_t Zoom(const PictureSlot& slot) {
  const double zoomX = Cur(slot, slot.targetZoomX, slot.startZoomX);
  // Gives the current x zoom unless it is exactly 100, and then the current y zoom instead: x 100
  // with y 150 gives 150, while x 80 gives 80 whatever y is.
  if (zoomX == 100) return Whole(Cur(slot, slot.targetZoomY, slot.startZoomY));
  return Whole(zoomX);
}

// 0 while hidden; 1 when not erasing; during an erase, 1 only while frames remain.
int32_t Shown(const PictureSlot& slot) {
  if (slot.hidden != 0) return 0;
  if (slot.eraseAtEnd == 0) return 1;
  return slot.framesLeft > 0 ? 1 : 0;
}

// Answers -1 for a slot that is not a string picture.
int32_t TypingFinished(const PictureSlot& slot) {
  if (slot.stringPicture == 0) return -1;
  const TextObject& text = slot.textObject;
  // Adds the truncated progress and the skipped units, subtracts one frame step of typing at the
  // text speed over 30, and adds 1. For example, progress 10.7, 2 skipped, a step of 1 and speed
  // 30 give 10 + 2 - 1 + 1 = 12, so typing counts as done once the working text has at most 12
  // units.
  const double reached = std::trunc(text.typingProgress) + text.skippedUnits -
                         PictureFrameStep() * text.typingSpeed / 30 + 1;
  return reached >= static_cast<double>(text.workingText.size()) ? 1 : 0;
}

int64_t MovieLength(const PictureSlot& slot) {
  GraphicsPort& port = Graphics();
  const int64_t frames = port.GetGraphMovieFrameCount(slot.graph);
  // A frame duration below 1 counts as 1. The length is the frame count times the duration over
  // 1000, in integer division: 300 frames of 33 give 9.
  const int64_t frameTime = std::max<int64_t>(1, port.GetGraphMovieFrameDuration(slot.graph));
  return frames * frameTime / 1000;
}

int32_t MoviePosition(const PictureSlot& slot) {
  const int64_t total = MovieLength(slot);
  const int32_t position = Graphics().GetGraphMoviePosition(slot.graph);
  // A stopped movie within kMovieEndSlack of its length answers the length: with length 9000 and
  // position 8980 it gives 9000, while a playing movie at 8980 answers 8980.
  if (slot.moviePlaying == 0 && total > 0 && total - position <= kMovieEndSlack) {
    return ClampToInt32(total);
  }
  return position;
}

struct Point {
  double x;
  double y;
};

// The summed angles under which the mouse sees the polygon's edges, with the
// distances truncated as games were tuned to. A mouse on a corner, whose
// distance truncates to 0, is over the picture.
bool InsidePolygon(std::span<const Point> points, double mouseX, double mouseY) {
  double sum = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const Point& p = points[i];
    const Point& q = points[(i + 1) % points.size()];
    const double ux = p.x - mouseX;
    const double uy = p.y - mouseY;
    const double vx = q.x - mouseX;
    const double vy = q.y - mouseY;
    const double lengths = std::trunc(std::sqrt(ux * ux + uy * uy)) *
                           std::trunc(std::sqrt(vx * vx + vy * vy));
    if (lengths == 0) return true;
    sum += std::acos(std::clamp((ux * vx + uy * vy) / lengths, -1.0, 1.0));
  }
  return sum > kInsideAngleSum;
}

// Tries four triangles, the two halves along each diagonal of the corner quadrilateral, so that
// the quadrilateral is covered whichever diagonal lies inside it.
bool InsideFreeTransform(const PictureSlot& slot, double mouseX, double mouseY) {
  // The drawn points P1 to P4, in the order the draw records them.
  std::array<Point, 4> p{};
  // drawnCorners holds the four x values first, then the four y values.
  for (size_t i = 0; i < 4; ++i) p[i] = {slot.drawnCorners[i], slot.drawnCorners[4 + i]};
  const std::array<std::array<size_t, 3>, 4> triangles{
      {{0, 3, 2}, {0, 1, 3}, {1, 3, 2}, {2, 0, 1}}};
  for (const auto& triangle : triangles) {
    const std::array<Point, 3> points{p[triangle[0]], p[triangle[1]], p[triangle[2]]};
    if (InsidePolygon(points, mouseX, mouseY)) return true;
  }
  return false;
}

bool InsideTurnedRectangle(const PictureSlot& slot, double angle, double mouseX, double mouseY) {
  const auto& [left, right, top, bottom] = slot.anchorReference;
  // Turns the anchor rectangle's corners by the angle around its centre, with the centre truncated
  // to whole units, then runs the angle test on the result.
  const double cx = std::trunc((left + right) * 0.5);
  const double cy = std::trunc((top + bottom) * 0.5);
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  std::array<Point, 4> corners{{{left, top}, {right, top}, {right, bottom}, {left, bottom}}};
  for (Point& point : corners) {
    const double dx = point.x - cx;
    const double dy = point.y - cy;
    point = {cx + c * dx - s * dy, cy + s * dx + c * dy};
  }
  return InsidePolygon(corners, mouseX, mouseY);
}

bool InsideBox(const PictureSlot& slot, double mouseX, double mouseY) {
  double left = 0, right = 0, top = 0, bottom = 0;
  // A free-transform picture uses the truncated bounds of its drawn corners. Other pictures take
  // the anchor rectangle with each pair sorted, so a flipped rectangle still matches; points on
  // the edges count as inside.
  if (slot.freeTransform != 0) {
    const auto& d = slot.drawnCorners;
    left = std::trunc(std::min({d[0], d[1], d[2], d[3]}));
    right = std::trunc(std::max({d[0], d[1], d[2], d[3]}));
    top = std::trunc(std::min({d[4], d[5], d[6], d[7]}));
    bottom = std::trunc(std::max({d[4], d[5], d[6], d[7]}));
  } else {
    const auto& r = slot.anchorReference;
    left = std::min(r[0], r[1]);
    right = std::max(r[0], r[1]);
    top = std::min(r[2], r[3]);
    bottom = std::max(r[2], r[3]);
  }
  return left <= mouseX && mouseX <= right && top <= mouseY && mouseY <= bottom;
}

}  // namespace

int32_t IsMouseOverPicture(PictureSlot& slot) {
  if (slot.hidden != 0) return 0;
  DrawPicture(slot, false);
  const auto& turn = slot.effect13;
  // The turn effect's offset moves from turn[0] to turn[1] as turn[3] runs over turn[2] steps (at
  // least 1), computed in 64 bits: values 0, 900, 10 and 5 give 450. Angles are in tenths of a
  // degree, so 900 becomes pi/2.
  const int64_t offset = int64_t{turn[0]} - (int64_t{turn[0]} - turn[1]) * turn[3] /
                                                std::max(1, turn[2]);
  const double angle = ICur(slot, slot.targetAngle, slot.startAngle) * kPi / 1800 +
                       static_cast<double>(offset) * kPi / 1800;
  const double mouseX = gInputState.mouseX;
  const double mouseY = gInputState.mouseY;
  // The outline test runs only from data version kOutlineTestVersion, never for shapes, and only
  // for a free-transform or turned picture; every other case uses the box.
  if (gBasicInfo.DataVersion() >= kOutlineTestVersion && slot.shape == 0 &&
      (slot.freeTransform != 0 || angle != 0)) {
    const bool inside = slot.freeTransform != 0
                            ? InsideFreeTransform(slot, mouseX, mouseY)
                            : InsideTurnedRectangle(slot, angle, mouseX, mouseY);
    return inside ? 1 : 0;
  }
  return InsideBox(slot, mouseX, mouseY) ? 1 : 0;
}

int32_t GetPictureProperty(PictureSlot& slot, int32_t kind) {
  switch (kind) {
    case 0:
      return Position(slot, slot.targetX, slot.startX, slot.targetCornerX, slot.startCornerX,
                      slot.offsetX, ScrollX(slot));
    case 1:
      return Position(slot, slot.targetY, slot.startY, slot.targetCornerY, slot.startCornerY,
                      slot.offsetY, ScrollY(slot));
    case 2:
      // A shape's width is its pixel size at the target zoom, not the current zoom: 200 at zoom
      // 150 gives 300. Other pictures answer the width of one division.
      if (slot.shape != 0) return Whole(slot.divisionsX * slot.targetZoomX / 100);
      return slot.divisionWidth;
    case 3:
      if (slot.shape != 0) return Whole(slot.divisionsY * slot.targetZoomY / 100);
      return slot.divisionHeight;
    // Answers the target pattern, with no transition applied.
    case 4: return slot.targetPattern;
    case 5: return ICur(slot, slot.targetOpacity, slot.startOpacity);
    case 6: return ICur(slot, slot.targetAngle, slot.startAngle);
    case 7: return Zoom(slot);
    case 8: return IsMouseOverPicture(slot);
    case 9: return Shown(slot);
    case 10: return TypingFinished(slot);
    case 11: return Whole(Cur(slot, slot.targetZoomX, slot.startZoomX));
    case 12: return Whole(Cur(slot, slot.targetZoomY, slot.startZoomY));
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20: return Corner(slot, kind);
    case 21: return MoviePosition(slot);
    case 22: return ClampToInt32(MovieLength(slot));
    default: return -1;
  }
}

int32_t GetPictureProperty(int32_t index, int32_t kind) {
  return GetPictureProperty(gPictures.slots.at(static_cast<size_t>(index)), kind);
}
