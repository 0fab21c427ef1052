/*
 * Draws one picture slot for the current frame. DrawPicture reads the slot's start and target
 * states into a Seen record, adds the colour and placement effects, and picks the draw kind. It
 * then computes where the picture lands in biased game pixels: the box, the centre a rotated image
 * turns about, the turned corners, or the text origin. It follows the map scroll and looping,
 * applies the point zoom and shift, and writes the anchor reference, drawn corners, text origin
 * and wrap offsets back into the slot, even when drawFlag is false. It stops early for a missing
 * pattern, an opacity below 1 or an off-screen plain image. Otherwise it sets mask, filter, blend
 * and colour scale, draws by kind, and adds a second pass when a tint brightens. DrawStateScope
 * puts the draw state back.
 */
#include "game/presentation/PictureDraw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#include "game/data/BasicInfo.h"
#include "game/map/MapState.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/PictureDrawShapes.h"
#include "game/presentation/PictureSlot.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

// The logged angles depend on this value of pi, not the library's.
constexpr double kPi = 3.1415926535;
// Positions carry this bias while the picture is placed, so that truncating a
// fractional pixel rounds down for positions above -10000.
constexpr int64_t kBias = 10000;
// Shape kinds: a frame is built from the slot's division graphs and keeps its corners in order; a
// line is drawn even when its box has no width or height.
constexpr int32_t kFrameKind = -1;
constexpr int32_t kLineKind = 1;
// Data versions from which rotated pictures draw with two zooms, and negative
// pictures take the screen tone as their base.
constexpr int kTwoZoomVersion = 230;
constexpr int kToneBaseVersion = 306;
// The software renderer's coordinate range.
constexpr double kSoftLimitX = 20000;
// In soft mode, box edges are clamped to these distances from the bias.
constexpr double kSoftLimitY = 16000;

// Angles are in tenths of a degree: 1800 is pi, so 900 gives pi/2.
double Radians(int64_t angle) { return static_cast<double>(angle) * kPi / 1800; }

// NaN becomes 0, and anything outside int is clamped to its ends before the cast.
int ToInt(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLow = std::numeric_limits<int>::min();
  constexpr double kHigh = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(value, kLow, kHigh));
}

// Truncates toward zero. The clamp keeps the value well inside int64 and inside the range where a
// double holds whole numbers exactly; NaN gives 0.
int64_t Whole(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int64_t>(std::clamp(std::trunc(value), -9.0e15, 9.0e15));
}

// The value an effect has reached: its target less the part still to go.
int64_t EffectNow(int64_t target, int64_t start, int64_t left, int64_t frames) {
  // Target 100, start 0, 3 of 10 frames left: 100 - 100*3/10 = 70. The division truncates, and a
  // frame count below 1 counts as 1.
  return target - (target - start) * left / std::max<int64_t>(1, frames);
}

// Channels of a packed colour R * 65536 + G * 256 + B.
std::array<int64_t, 3> Channels(int32_t colour) {
  // Callers treat 100 as the neutral value of a channel: 100*65536 + 100*256 + 100 gives {100,
  // 100, 100}, which adds no offset.
  return {colour / 65536, colour % 65536 / 256, colour % 256};
}

// The library's blend mode for a stored blend kind; kinds without one draw
// as normal pictures.
int BlendModeOf(int32_t kind) {
  // Blend kinds 1 to 4 map to library modes 2, 3, 11 and 10; every other kind draws with mode 1.
  switch (kind) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 11;
    case 4: return 10;
    default: return 1;
  }
}

// The anchor point's distance from the left and from the top edge of an
// unzoomed w x h box.
double AnchorX(int32_t anchor, double w) {
  // Anchor points: 0 is top-left, 1 the centre, 2 bottom-left, 3 top-right, 4 bottom-right, 5 top
  // middle and 6 bottom middle; any other value counts as top-left.
  switch (anchor) {
    case 1:
    case 5:
    case 6: return w * 0.5;
    case 3:
    case 4: return w;
    default: return 0;
  }
}
double AnchorY(int32_t anchor, double h) {
  switch (anchor) {
    case 1: return h * 0.5;
    case 2:
    case 4:
    case 6: return h;
    default: return 0;
  }
}

// Both states of the picture as this frame sees them: the slot's values with
// the effects applied, positions truncated and biased.
struct Seen {
  int64_t left = 0;
  int64_t duration = 1;
  int64_t xT = 0, xS = 0, yT = 0, yS = 0;
  std::array<int64_t, 4> cornerXT{}, cornerXS{}, cornerYT{}, cornerYS{};
  double zoomXT = 100, zoomXS = 100, zoomYT = 100, zoomYS = 100;
  int64_t angleT = 0, angleS = 0, opacityT = 0, opacityS = 0;
  std::array<int64_t, 3> tintT{}, tintS{};
  // Colour offsets, shift and point zoom of the effects.
  std::array<int64_t, 3> colour{};
  int64_t dx = 0, dy = 0;
  int64_t px = 0, py = 0, pz = 100;

  // left is the number of frames still to go out of duration. When left equals duration the result
  // is the start; when left is 0 it is the target. Target 100, start 0, 5 of 10 left gives 50.
  // Callers keep duration at 1 or more.
  int64_t Now(int64_t target, int64_t start) const {
    return target + (start - target) * left / duration;
  }
  double Now(double target, double start) const {
    return target + (start - target) * static_cast<double>(left) / static_cast<double>(duration);
  }
  double ZoomX() const { return Now(zoomXT, zoomXS); }
  double ZoomY() const { return Now(zoomYT, zoomYS); }
  int64_t Angle() const { return Now(angleT, angleS); }
  int64_t Opacity() const { return Now(opacityT, opacityS); }
  int64_t Tint(size_t channel) const { return Now(tintT[channel], tintS[channel]); }
  void Move(int64_t byX, int64_t byY) {
    xT += byX;
    xS += byX;
    yT += byY;
    yS += byY;
    for (size_t i = 0; i < 4; ++i) {
      cornerXT[i] += byX;
      cornerXS[i] += byX;
      cornerYT[i] += byY;
      cornerYS[i] += byY;
    }
  }
};

// A negative framesLeft counts as 0, so only the target shows. The bias makes truncation round
// down: -0.5 becomes 9999.5, truncated to 9999, which is -1 once unbiased, where plain truncation
// would give 0.
Seen TakeStates(const PictureSlot& slot) {
  Seen seen;
  seen.left = std::max(slot.framesLeft, 0);
  seen.duration = slot.duration;
  auto biased = [](double value) { return Whole(value + static_cast<double>(kBias)); };
  seen.xT = biased(slot.targetX);
  seen.xS = biased(slot.startX);
  seen.yT = biased(slot.targetY);
  seen.yS = biased(slot.startY);
  for (size_t i = 0; i < 4; ++i) {
    seen.cornerXT[i] = biased(slot.targetCornerX[i]);
    seen.cornerXS[i] = biased(slot.startCornerX[i]);
    seen.cornerYT[i] = biased(slot.targetCornerY[i]);
    seen.cornerYS[i] = biased(slot.startCornerY[i]);
  }
  seen.zoomXT = slot.targetZoomX;
  seen.zoomXS = slot.startZoomX;
  seen.zoomYT = slot.targetZoomY;
  seen.zoomYS = slot.startZoomY;
  seen.angleT = slot.targetAngle;
  seen.angleS = slot.startAngle;
  seen.opacityT = slot.targetOpacity;
  seen.opacityS = slot.startOpacity;
  for (size_t c = 0; c < 3; ++c) {
    seen.tintT[c] = slot.targetTint[c];
    seen.tintS[c] = slot.startTint[c];
  }
  return seen;
}

// Flash, pulse, colour change and blinks as offsets to the three channels.
void AddColourEffects(const PictureSlot& slot, Seen& seen) {
  std::array<int64_t, 3>& delta = seen.colour;
  auto add = [&](size_t c, double amount) {
    delta[c] = Whole(static_cast<double>(delta[c]) + amount);
  };
  const auto& flash = slot.effect0;
  // The flash comes first, so it sets the offsets rather than adding to them. Channel 200 with 5
  // of 10 frames left gives 100*2.55*2*5/10 = 255.
  if (flash[2] >= 1) {
    const std::array<int64_t, 3> c = Channels(flash[0]);
    for (size_t k = 0; k < 3; ++k) {
      delta[k] = Whole(static_cast<double>(c[k] - 100) * 2.55 * 2 * flash[2] /
                       std::max(1, flash[1]));
    }
  }
  const auto& pulse = slot.effect17;
  const int64_t half = pulse[1] / 2;
  // A pulse too short to have a half adds nothing.
  if (pulse[2] >= 1 && half >= 1) {
    const std::array<int64_t, 3> c = Channels(pulse[0]);
    // Rises in a triangle that peaks at the half: with a length of 20, counters 5, 10 and 15 give
    // 5, 10 and 5.
    const int64_t rise = half - std::abs(pulse[2] - half);
    for (size_t k = 0; k < 3; ++k) {
      add(k, static_cast<double>(c[k] - 100) * 2.55 * static_cast<double>(rise) /
                 static_cast<double>(half));
    }
  }
  const auto& tint = slot.tintEffect;
  const std::array<int64_t, 3> target = Channels(tint[0]);
  const std::array<int64_t, 3> start = Channels(tint[1]);
  for (size_t k = 0; k < 3; ++k) {
    // The colour change always applies, and it shows its target once its frames run out. Each
    // channel point above 100 adds 5.1, and each point below takes it away.
    const int64_t now = tint[3] >= 1 ? EffectNow(target[k], start[k], tint[3], tint[2]) : target[k];
    add(k, static_cast<double>(now - 100) * 2.55 * 2);
  }
  const auto& blink = slot.effect5And6;
  const int64_t period = blink[1];
  const int64_t counter = blink[2];
  if (period >= 1 && (blink[3] == 0 || blink[3] == 1)) {
    const std::array<int64_t, 3> c = Channels(blink[0]);
    // Mode 0 runs in a triangle, abs(counter - period); mode 1 falls linearly as period - counter.
    // Any other mode adds nothing.
    const int64_t phase = blink[3] == 0 ? std::abs(counter - period) : period - counter;
    for (size_t k = 0; k < 3; ++k) {
      add(k, static_cast<double>(c[k] - 100) * 2.55 * 2 * static_cast<double>(phase) /
                 static_cast<double>(period));
    }
  }
}

// Shift, shake, point zoom, zoom factors, zoom pulse, angle and opacity
// offsets and the orbit, in this order.
void AddPlacementEffects(const PictureSlot& slot, Seen& seen) {
  const auto& shift = slot.effect2;
  // The shift is always taken, even with no frames left, and it starts dx and dy; the shake adds
  // to them.
  seen.dx = EffectNow(shift[0], shift[1], shift[5], shift[4]);
  seen.dy = EffectNow(shift[2], shift[3], shift[5], shift[4]);

  const auto& shake = slot.effect3;
  if (shake[2] > 0) {
    // The sign alternates with the parity of the shake counter. The swing rises to its full size
    // at interval, then falls: size 10, interval 4, step 6 gives 10 - 2*10/4 = 5.
    const int64_t sign = shake[2] % 2 == 1 ? 1 : -1;
    const int64_t a = shake[0];
    const int64_t b = shake[1];
    const int64_t interval = shake[3];
    const int64_t divisor = std::max<int64_t>(1, interval);
    const int64_t n = shake[4];
    const int64_t ex = n < interval ? n * a / divisor : a - (n - interval) * a / divisor;
    const int64_t ey = n < interval ? n * b / divisor : b - (n - interval) * b / divisor;
    seen.dx += sign * ex;
    seen.dy += sign * ey;
  }

  const auto& point = slot.effect4;
  // Used only when either zoom is not 100. Otherwise the point stays at 0,0 with zoom 100, and
  // ApplyPointZoomAndShift then changes nothing.
  if (point[4] != 100 || point[5] != 100) {
    const bool running = point[7] >= 1;
    seen.px = running ? EffectNow(point[0], point[1], point[7], point[6]) : point[0];
    seen.py = running ? EffectNow(point[2], point[3], point[7], point[6]) : point[2];
    seen.pz = running ? EffectNow(point[4], point[5], point[7], point[6]) : point[4];
  }

  if (slot.effect12Active != 0) {
    const auto& factors = slot.effect12;
    const double a = static_cast<double>(EffectNow(factors[0], factors[1], factors[5], factors[4]));
    const double b = static_cast<double>(EffectNow(factors[2], factors[3], factors[5], factors[4]));
    // The factors are percentages of both states' zooms: 50 halves the zoom.
    seen.zoomXT = seen.zoomXT * a / 100;
    seen.zoomXS = seen.zoomXS * a / 100;
    seen.zoomYT = seen.zoomYT * b / 100;
    seen.zoomYS = seen.zoomYS * b / 100;
  }

  const auto& zoomPulse = slot.effect7;
  const int64_t period = zoomPulse[3];
  if (period != 0 && zoomPulse[2] >= 0) {
    // Peaks when the counter equals the period: with period 5, counter 3 gives f = 3 and counter 5
    // gives f = 5. The growth adds to both states.
    const int64_t f = period - std::abs(zoomPulse[2] - period);
    const double growX = static_cast<double>(f * zoomPulse[0]) / static_cast<double>(period);
    const double growY = static_cast<double>(f * zoomPulse[1]) / static_cast<double>(period);
    seen.zoomXT += growX;
    seen.zoomXS += growX;
    seen.zoomYT += growY;
    seen.zoomYS += growY;
  }

  if (slot.effect13And14Active != 0) {
    const auto& turn = slot.effect13;
    const int64_t angle = EffectNow(turn[0], turn[1], turn[3], turn[2]);
    // Angle and opacity offsets are added to both states, so the interpolation between them stays
    // the same.
    seen.angleT += angle;
    seen.angleS += angle;
    const auto& fade = slot.effect14;
    const int64_t opacity = EffectNow(fade[0], fade[1], fade[3], fade[2]);
    seen.opacityT += opacity;
    seen.opacityS += opacity;
  }

  if (slot.effect11Active != 0) {
    const auto& orbit = slot.effect11;
    const double ox = static_cast<double>(EffectNow(orbit[0], orbit[1], orbit[5], orbit[4]));
    const double oy = static_cast<double>(EffectNow(orbit[2], orbit[3], orbit[5], orbit[4]));
    // The orbit offset is turned by the current angle and scaled by the current zoom. At angle 900
    // and zoom 100, an offset of (10, 0) moves the picture about (0, 10). Every position and
    // corner moves together.
    const double theta = Radians(seen.Angle());
    const double zx = seen.ZoomX();
    const double zy = seen.ZoomY();
    seen.Move(Whole((ox * zx * std::cos(theta) - oy * zy * std::sin(theta)) / 100),
              Whole((ox * zx * std::sin(theta) + oy * zy * std::cos(theta)) / 100));
  }
}

enum class Kind { kImage, kRotatedImage, kFreeTransform, kShape, kString };

// Where the picture lands, in biased game pixels: the unrotated box, the
// centre a rotated image turns about, the drawn points of a free-transform
// image (corners 1, 2, 4, 3) and a string picture's text origin (screen
// pixels, unbiased).
struct Placement {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double cx = 0, cy = 0;
  std::array<double, 4> pointX{}, pointY{};
  double originX = 0, originY = 0;

  // The text origin is in screen pixels, so it moves by s times the amount. With s = 0, as in the
  // map scroll, it stays where it is.
  void Move(double byX, double byY, int s, Kind kind) {
    x1 += byX;
    x2 += byX;
    y1 += byY;
    y2 += byY;
    cx += byX;
    cy += byY;
    for (size_t i = 0; i < 4; ++i) {
      pointX[i] += byX;
      pointY[i] += byY;
    }
    if (kind == Kind::kString) {
      originX += byX * s;
      originY += byY * s;
    }
  }
};

Kind KindOf(const PictureSlot& slot, const Seen& seen) {
  if (slot.stringPicture != 0) return Kind::kString;
  if (slot.shape != 0) return Kind::kShape;
  if (slot.freeTransform != 0) return Kind::kFreeTransform;
  // A still angle that is a multiple of 3600, such as 0 or 3600, draws as a plain image.
  const bool turned = seen.angleT != seen.angleS || seen.angleT % 3600 != 0;
  return turned ? Kind::kRotatedImage : Kind::kImage;
}

// The box the anchor places, edges interpolated between the states; shapes
// keep whole edges, the ones the anchor lies on exactly where it is.
void PlaceBox(const PictureSlot& slot, const Seen& seen, Kind kind, Placement& place) {
  const bool shape = kind == Kind::kShape;
  // Shapes take their size from divisionsX and divisionsY and have no start size of their own.
  const double w = shape ? slot.divisionsX : slot.divisionWidth;
  const double h = shape ? slot.divisionsY : slot.divisionHeight;
  const double startW = shape ? slot.divisionsX : slot.previousDivisionWidth;
  const double startH = shape ? slot.divisionsY : slot.previousDivisionHeight;
  // Target left edge example: biased x 10100, anchor 4, width 64 and zoom 50 give 10100 - 32 =
  // 10068.
  const int64_t leftT = seen.xT - Whole(AnchorX(slot.anchor, w) * seen.zoomXT / 100);
  const int64_t leftS = seen.xS - Whole(AnchorX(slot.startAnchor, startW) * seen.zoomXS / 100);
  const int64_t topT = seen.yT - Whole(AnchorY(slot.anchor, h) * seen.zoomYT / 100);
  const int64_t topS = seen.yS - Whole(AnchorY(slot.startAnchor, startH) * seen.zoomYS / 100);
  // The edges are interpolated, not the anchor positions, so a change of anchor or size moves the
  // picture smoothly.
  const int64_t x1 = seen.Now(leftT, leftS);
  const int64_t y1 = seen.Now(topT, topS);
  place.x1 = static_cast<double>(x1);
  place.y1 = static_cast<double>(y1);
  place.x2 = place.x1 + seen.ZoomX() * w / 100;
  place.y2 = place.y1 + seen.ZoomY() * h / 100;
  if (!shape) return;
  const int32_t anchor = slot.anchor;
  // For shapes, the edge the anchor lies on is the interpolated anchor position itself. The other
  // edge is rounded half up, which holds for the positive biased values.
  place.x2 = anchor == 3 || anchor == 4 ? static_cast<double>(seen.Now(seen.xT, seen.xS))
                                        : std::trunc(place.x2 + 0.5);
  place.y2 = anchor == 2 || anchor == 4 || anchor == 6
                 ? static_cast<double>(seen.Now(seen.yT, seen.yS))
                 : std::trunc(place.y2 + 0.5);
  // A frame of negative size is drawn with its corners in order.
  if (slot.shapeKind == kFrameKind) {
    if (place.x2 < place.x1) std::swap(place.x1, place.x2);
    if (place.y2 < place.y1) std::swap(place.y1, place.y2);
  }
}

// The centre of a rotated image: the anchor places the unrotated picture,
// which turns about its own centre.
void PlaceCentre(const PictureSlot& slot, const Seen& seen, Placement& place) {
  // Anchor 0, width 64, zoom 100: the centre is 32 to the right of x.
  auto centre = [](double x, double y, int32_t anchor, double w, double h, double zx, double zy) {
    return std::pair<double, double>{x + (w * 0.5 - AnchorX(anchor, w)) * zx / 100,
                                     y + (h * 0.5 - AnchorY(anchor, h)) * zy / 100};
  };
  const auto [txc, tyc] =
      centre(static_cast<double>(seen.xT), static_cast<double>(seen.yT), slot.anchor,
             slot.divisionWidth, slot.divisionHeight, seen.zoomXT, seen.zoomYT);
  const auto [sxc, syc] =
      centre(static_cast<double>(seen.xS), static_cast<double>(seen.yS), slot.startAnchor,
             slot.previousDivisionWidth, slot.previousDivisionHeight, seen.zoomXS, seen.zoomYS);
  place.cx = seen.Now(txc, sxc);
  place.cy = seen.Now(tyc, syc);
}

// The corners turned about their centre and scaled about it.
void PlaceCorners(const Seen& seen, Placement& place) {
  std::array<int64_t, 4> x{};
  std::array<int64_t, 4> y{};
  for (size_t i = 0; i < 4; ++i) {
    x[i] = seen.Now(seen.cornerXT[i], seen.cornerXS[i]);
    y[i] = seen.Now(seen.cornerYT[i], seen.cornerYS[i]);
  }
  // The centre is the corners' integer mean, truncated.
  const double cx = static_cast<double>((x[0] + x[1] + x[2] + x[3]) / 4);
  const double cy = static_cast<double>((y[0] + y[1] + y[2] + y[3]) / 4);
  const double theta = Radians(seen.Angle());
  const double zx = seen.ZoomX();
  const double zy = seen.ZoomY();
  // Corners 1, 2, 4, 3 go around the quad in order.
  static constexpr size_t kDrawOrder[4] = {0, 1, 3, 2};
  for (size_t p = 0; p < 4; ++p) {
    const double ux = static_cast<double>(x[kDrawOrder[p]]) - cx;
    const double uy = static_cast<double>(y[kDrawOrder[p]]) - cy;
    // Each corner is turned and truncated, then zoomed about the centre and truncated again.
    const double turnedX = std::trunc(ux * std::cos(theta) - uy * std::sin(theta) + cx);
    const double turnedY = std::trunc(uy * std::cos(theta) + ux * std::sin(theta) + cy);
    place.pointX[p] = std::trunc((turnedX - cx) * zx / 100 + cx);
    place.pointY[p] = std::trunc((turnedY - cy) * zy / 100 + cy);
  }
  place.cx = cx;
  place.cy = cy;
}

// The text origin: the anchor places the unrotated text box, which turns
// about its centre.
void PlaceTextOrigin(const PictureSlot& slot, const Seen& seen, int s, Placement& place) {
  const double theta = Radians(seen.Angle());
  auto origin = [&](int64_t x, int64_t y, int32_t anchor, double w, double h, double zx,
                    double zy) {
    const double zw = w * zx / 100;
    const double zh = h * zy / 100;
    // The text origin works without the bias, because it ends up in screen pixels.
    const double cx = static_cast<double>(x - kBias) + zw * 0.5 - AnchorX(anchor, w) * zx / 100;
    const double cy = static_cast<double>(y - kBias) + zh * 0.5 - AnchorY(anchor, h) * zy / 100;
    const double u = zw * 0.5;
    const double v = zh * 0.5;
    // The origin is the centre less the turned half-size vector, which is the turned box's
    // top-left corner.
    return std::pair<double, double>{cx - (u * std::cos(theta) - v * std::sin(theta)),
                                     cy - (u * std::sin(theta) + v * std::cos(theta))};
  };
  const auto [tx, ty] = origin(seen.xT, seen.yT, slot.anchor, slot.divisionWidth,
                               slot.divisionHeight, seen.zoomXT, seen.zoomYT);
  const auto [sx, sy] = origin(seen.xS, seen.yS, slot.startAnchor, slot.previousDivisionWidth,
                               slot.previousDivisionHeight, seen.zoomXS, seen.zoomYS);
  place.originX = seen.Now(tx, sx) * s;
  place.originY = seen.Now(ty, sy) * s;
}

// The edge a looping map compares with the screen: the box's left (top)
// edge, the corners' mean or the text origin.
double WrapEdge(const Placement& place, Kind kind, bool horizontal) {
  if (kind == Kind::kFreeTransform) {
    const std::array<double, 4>& points = horizontal ? place.pointX : place.pointY;
    // The mean of the four drawn points, unbiased.
    return (points[0] + points[1] + points[2] + points[3]) / 4 - static_cast<double>(kBias);
  }
  if (kind == Kind::kString) return horizontal ? place.originX : place.originY;
  return (horizontal ? place.x1 : place.y1) - static_cast<double>(kBias);
}

// Twice over, a picture left of (above) a looping map's first copy moves one
// map further on, one past the screen's right (bottom) edge one map back.
void WrapOnLoopingMap(PictureSlot& slot, Placement& place, Kind kind, int s) {
  const int64_t tile = RuntimeSettings.TileSize;
  // Each round moves the picture at most one map per axis, so two rounds bring back a picture up
  // to two maps out.
  for (int round = 0; round < 2; ++round) {
    for (const bool horizontal : {true, false}) {
      if ((horizontal ? gMapState.loopX : gMapState.loopY) == 0) continue;
      const int64_t map = (horizontal ? gMapState.GetMapWidth() : gMapState.GetMapHeight()) * tile;
      const int64_t window = horizontal ? RuntimeSettings.WindowWidth : RuntimeSettings.WindowHeight;
      // Where the map's first copy starts when the map is narrower than the window: a 640-wide
      // window and a 320-wide map give -160. A map at least as wide as the window starts at 0.
      const int64_t first = window - map >= 0 ? -(window - map) / 2 : 0;
      const double edge = WrapEdge(place, kind, horizontal);
      int64_t move = 0;
      if (edge < static_cast<double>(first)) move = map;
      if (edge > static_cast<double>(window)) move = -map;
      if (move == 0) continue;
      const auto by = static_cast<double>(move);
      place.Move(horizontal ? by : 0, horizontal ? 0 : by, s, kind);
      // The offset records the wrap; DrawPicture resets it each frame for map-linked slots.
      int32_t& offset = horizontal ? slot.offsetX : slot.offsetY;
      offset = static_cast<int32_t>(offset + move);
    }
  }
}

// Every drawn coordinate scaled by the point zoom about (px, py) and moved
// by the shift.
void ApplyPointZoomAndShift(const Seen& seen, Kind kind, int s, Placement& place) {
  // With point zoom 150 the factor is 50: a coordinate 40 pixels from the point moves 20 further
  // out.
  const double factor = static_cast<double>(seen.pz - 100);
  const auto px = static_cast<double>(seen.px);
  const auto py = static_cast<double>(seen.py);
  const auto dx = static_cast<double>(seen.dx);
  const auto dy = static_cast<double>(seen.dy);
  const auto bias = static_cast<double>(kBias);
  auto x = [&](double& v) { v = (v - bias - px) * factor / 100 + v + dx; };
  auto y = [&](double& v) { v = (v - bias - py) * factor / 100 + v + dy; };
  x(place.x1);
  x(place.x2);
  y(place.y1);
  y(place.y2);
  x(place.cx);
  y(place.cy);
  for (size_t i = 0; i < 4; ++i) {
    // Corners stay whole.
    const int64_t cx = Whole(place.pointX[i]);
    const int64_t cy = Whole(place.pointY[i]);
    place.pointX[i] =
        static_cast<double>((cx - kBias - seen.px) * (seen.pz - 100) / 100 + cx + seen.dx);
    place.pointY[i] =
        static_cast<double>((cy - kBias - seen.py) * (seen.pz - 100) / 100 + cy + seen.dy);
  }
  if (kind == Kind::kString) {
    // The text origin is in screen pixels, so the point and the shift are scaled by s.
    place.originX = (place.originX - px * s) * factor / 100 + place.originX + dx * s;
    place.originY = (place.originY - py * s) * factor / 100 + place.originY + dy * s;
  }
}

// A biased game coordinate as a screen pixel.
int Screen(double biased, int s) {
  // Biased 10012.5 at s = 2: trunc(20025) - 20000 = 25.
  return ToInt(std::trunc(biased * s) - static_cast<double>(kBias * s));
}

double Unbiased(double biased) { return biased - static_cast<double>(kBias); }

// Step 8's draw state, put back on every way out once it was set.
class DrawStateScope {
 public:
  explicit DrawStateScope(bool nearest) : nearest_(nearest) {}
  // Runs on every return once the scope exists: normal blend, full colour, and the filter setting
  // back when nearest filtering was chosen.
  ~DrawStateScope() {
    GraphicsPort& port = Graphics();
    port.SetBlendMode(0, 255);
    port.SetDrawColorScale(255, 255, 255);
    if (nearest_) port.SetTextureFilterMode(DrawFilterSetting);
  }
  DrawStateScope(const DrawStateScope&) = delete;
  DrawStateScope& operator=(const DrawStateScope&) = delete;

 private:
  bool nearest_;
};

// One pass of the picture's draw by kind.
void DrawByKind(PictureSlot& slot, const Seen& seen, const Placement& place, Kind kind,
                int32_t graph, int s) {
  GraphicsPort& port = Graphics();
  const double theta = Radians(seen.Angle());
  const double pz = static_cast<double>(seen.pz);
  if (kind == Kind::kString) {
    // An erasing string picture uses the target angle.
    const double angle = slot.eraseAtEnd != 0 ? Radians(seen.angleT) : theta;
    // The zooms are passed as fractions: zoom 100 with point zoom 100 gives 1.0.
    slot.textObject.DrawTextObject(true, angle, seen.ZoomX() * pz / 10000,
                                   seen.ZoomY() * pz / 10000);
    return;
  }
  const int x1 = Screen(place.x1, s);
  const int y1 = Screen(place.y1, s);
  const int x2 = Screen(place.x2, s);
  const int y2 = Screen(place.y2, s);
  if (kind == Kind::kShape) {
    const bool line = slot.shapeKind == kLineKind;
    // A shape other than a line is skipped when either side is under a pixel.
    if (!line && (std::abs(place.x2 - place.x1) < 1 || std::abs(place.y2 - place.y1) < 1)) return;
    if (slot.shapeKind == kFrameKind) {
      // The frame gets its edges in unbiased game pixels, with the scale passed along.
      DrawPictureFrame(slot.divisionGraphs, ToInt(Unbiased(std::trunc(place.x1))),
                       ToInt(Unbiased(std::trunc(place.y1))), ToInt(Unbiased(std::trunc(place.x2))),
                       ToInt(Unbiased(std::trunc(place.y2))), slot.divisionWidth,
                       slot.divisionHeight, slot.optionBit != 0, theta, s);
      return;
    }
    DrawPictureShape(slot.shapeKind, slot.shapeParameter, slot.shapeFilled, x1, y1, x2, y2, s);
    return;
  }
  const bool degenerate = std::abs(place.x2 - place.x1) < 1 || std::abs(place.y2 - place.y1) < 1;
  // A free-transform image draws even when its box has no size, because it draws its points, not
  // the box.
  if (kind != Kind::kFreeTransform && degenerate) return;
  int32_t cut = -1;
  if (slot.cut != 0) {
    // The cut is a temporary region graph, deleted after drawing; if it cannot be made, nothing is
    // drawn.
    cut = port.DeriveGraphRegion(slot.cutX, slot.cutY, slot.cutWidth, slot.cutHeight, graph);
    if (cut == -1) return;
    graph = cut;
  }
  const auto fs = static_cast<float>(s);
  switch (kind) {
    case Kind::kFreeTransform: {
      std::array<float, 8> p{};
      for (size_t i = 0; i < 4; ++i) {
        p[2 * i] = fs * static_cast<float>(Unbiased(place.pointX[i]));
        p[2 * i + 1] = fs * static_cast<float>(Unbiased(place.pointY[i]));
      }
      port.DrawGraphQuadF(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], graph, 1);
      break;
    }
    case Kind::kImage: port.DrawGraphStretched(x1, y1, x2, y2, graph, 1); break;
    default:
      if (gBasicInfo.DataVersion() >= kTwoZoomVersion) {
        // Scale example: zoom 200 at s = 2 with point zoom 100 gives 200*0.01*2 = 4.0. The image
        // turns about the middle of one division.
        port.DrawGraphRotatedScaledXYFast(
            Screen(place.cx, s), Screen(place.cy, s), slot.divisionWidth / 2,
            slot.divisionHeight / 2, static_cast<float>(seen.ZoomX() * 0.01 * s * pz / 100),
            static_cast<float>(seen.ZoomY() * 0.01 * s * pz / 100), static_cast<float>(theta),
            graph, 1, 0, 0);
      } else {
        // One zoom: zoom x, or zoom y where zoom x is exactly 100.
        auto one = [&](double zx, double zy) { return (zx == 100 ? zy : zx) * pz / 100; };
        const double zoom = seen.Now(one(seen.zoomXT, seen.zoomYT), one(seen.zoomXS, seen.zoomYS));
        port.DrawGraphRotatedF(static_cast<float>(s * Unbiased(place.cx)),
                               static_cast<float>(s * Unbiased(place.cy)), zoom * 0.01 * s, theta,
                               graph, 1, 0, 0);
      }
      break;
  }
  if (cut != -1) port.DeleteGraphHandle(cut);
}

}  // namespace

void DrawPicture(PictureSlot& slot, bool drawFlag) {
  if (slot.hidden != 0 || slot.unloaded != 0) return;
  // A duration of at least 1 keeps Seen's interpolation and the erase parameter from dividing by
  // zero.
  if (slot.duration < 1) slot.duration = 1;
  if (slot.eraseAtEnd != 0) {
    // The picture stays where it is while it fades out.
    slot.startX = slot.targetX;
    slot.startY = slot.targetY;
    slot.startZoomX = slot.targetZoomX;
    slot.startZoomY = slot.targetZoomY;
    slot.startAngle = slot.targetAngle;
    slot.startCornerX = slot.targetCornerX;
    slot.startCornerY = slot.targetCornerY;
  }
  const int s = std::max(1, RuntimeSettings.ScreenScale);

  Seen seen = TakeStates(slot);
  AddColourEffects(slot, seen);
  AddPlacementEffects(slot, seen);

  const Kind kind = KindOf(slot, seen);
  Placement place;
  PlaceBox(slot, seen, kind, place);
  if (kind == Kind::kRotatedImage) PlaceCentre(slot, seen, place);
  if (kind == Kind::kFreeTransform) PlaceCorners(seen, place);
  if (kind == Kind::kString) PlaceTextOrigin(slot, seen, s, place);
  // The box edges are stored unbiased, with the shift added, before the map scroll and the point
  // zoom.
  slot.anchorReference = {Unbiased(place.x1) + static_cast<double>(seen.dx),
                          Unbiased(place.x2) + static_cast<double>(seen.dx),
                          Unbiased(place.y1) + static_cast<double>(seen.dy),
                          Unbiased(place.y2) + static_cast<double>(seen.dy)};

  if (slot.mapLinked != 0) {
    slot.offsetX = 0;
    slot.offsetY = 0;
    // A quarter of the map scroll. The move passes s = 0, so the text origin is moved separately
    // by the scroll times s over 4.
    const int32_t scrollX = gMapState.scrollX / 4;
    const int32_t scrollY = gMapState.scrollY / 4;
    place.Move(-scrollX, -scrollY, 0, kind);
    if (kind == Kind::kString) {
      place.originX -= static_cast<double>(static_cast<int64_t>(gMapState.scrollX) * s / 4);
      place.originY -= static_cast<double>(static_cast<int64_t>(gMapState.scrollY) * s / 4);
    }
    // Free-transform pictures are wrapped after the point zoom, on their final points; all others
    // are wrapped before it.
    if (kind != Kind::kFreeTransform) WrapOnLoopingMap(slot, place, kind, s);
  }
  ApplyPointZoomAndShift(seen, kind, s, place);
  if (slot.mapLinked != 0 && kind == Kind::kFreeTransform) WrapOnLoopingMap(slot, place, kind, s);
  if (kind == Kind::kFreeTransform) {
    for (size_t i = 0; i < 4; ++i) {
      // The drawn corners are stored x first, then y, in drawing order.
      slot.drawnCorners[i] = Unbiased(place.pointX[i]);
      slot.drawnCorners[4 + i] = Unbiased(place.pointY[i]);
    }
  }
  if (kind == Kind::kString) {
    slot.textObject.originX = static_cast<float>(place.originX);
    slot.textObject.originY = static_cast<float>(place.originY);
  }

  // Limits and early ends.
  int32_t graph = 0;
  if (kind != Kind::kShape && kind != Kind::kString) {
    int32_t pattern = slot.targetPattern;
    // A running pattern animation overrides the pattern. The unsigned compare also catches
    // negatives: -1 becomes 0xFFFFFFFF and is clamped to the graph count. A count of 0, or pattern
    // 0, draws nothing.
    if (slot.patternAnimation[3] > 0) pattern = slot.patternAnimation[5];
    const auto count = static_cast<uint32_t>(slot.divisionGraphs.size());
    if (static_cast<uint32_t>(pattern) > count) pattern = static_cast<int32_t>(count);
    if (pattern == 0) return;
    graph = slot.divisionGraphs[static_cast<size_t>(pattern - 1)];
  }
  const int64_t opacity = seen.Opacity();
  // This returns before drawFlag is checked, but the slot values above are already written.
  if (opacity < 1) return;
  if (SoftModeFlag != 0) {
    const auto bias = static_cast<double>(kBias);
    place.x1 = std::clamp(place.x1, bias - kSoftLimitX, bias + kSoftLimitX);
    place.x2 = std::clamp(place.x2, bias - kSoftLimitX, bias + kSoftLimitX);
    place.y1 = std::clamp(place.y1, bias - kSoftLimitY, bias + kSoftLimitY);
    place.y2 = std::clamp(place.y2, bias - kSoftLimitY, bias + kSoftLimitY);
  }
  // Only plain images are culled: off to the right or below the window (in game pixels), off to
  // the left, or more than 10 pixels above.
  if (kind == Kind::kImage) {
    const double left = Unbiased(std::min(place.x1, place.x2));
    const double top = Unbiased(std::min(place.y1, place.y2));
    const double right = Unbiased(std::max(place.x1, place.x2));
    const double bottom = Unbiased(std::max(place.y1, place.y2));
    if (left > RuntimeSettings.WindowWidth / s || top > RuntimeSettings.WindowHeight / s ||
        right < 0 || bottom < -10) {
      return;
    }
  }
  // Without drawFlag, only the slot's stored placement is updated.
  if (!drawFlag) return;

  // Draw state.
  GraphicsPort& port = Graphics();
  if (gMaskScreen.active != 0) {
    // The mask layer is switched only while it exists: maskFlag -1 or 0 turns it off, 1 turns it
    // on, and any other value leaves it as it is.
    if (slot.maskFlag == -1 || slot.maskFlag == 0) port.SetMaskLayerEnabled(0);
    if (slot.maskFlag == 1) port.SetMaskLayerEnabled(1);
  }
  const bool nearest = slot.textOption == 1;
  DrawStateScope scope(nearest);
  if (nearest) port.SetTextureFilterMode(0);
  // An erasing picture fades from its opacity to nothing.
  const int64_t parameter =
      slot.eraseAtEnd != 0 ? seen.left * seen.opacityT / seen.duration : opacity;
  const int blendParameter = ToInt(static_cast<double>(parameter));
  port.SetBlendMode(BlendModeOf(slot.targetBlend), blendParameter);
  slot.lastBlendParameter = blendParameter;
  std::array<int64_t, 3> base{255, 255, 255};
  // Negative-numbered slots from data version 306 take a dark screen tone as their base: a tone of
  // -55 gives a base of 200.
  if (slot.number < 0 && gBasicInfo.DataVersion() >= kToneBaseVersion) {
    for (size_t c = 0; c < 3; ++c) {
      if (gScreenState.tone[c] <= 0) base[c] = 255 + gScreenState.tone[c];
    }
  }
  std::array<int, 3> scale{};
  for (size_t c = 0; c < 3; ++c) {
    // The colour scale is tint + 255 + offset, capped at 255, then scaled by the base: tint -100
    // with base 255 gives 155.
    const int64_t m = std::min<int64_t>(255, seen.Tint(c) + 255 + seen.colour[c]);
    scale[c] = ToInt(static_cast<double>(base[c] * m / 255));
  }
  port.SetDrawColorScale(scale[0], scale[1], scale[2]);
  DrawByKind(slot, seen, place, kind, graph, s);

  // A tint above 100 brightens: the picture again, added with the excess.
  bool brightens = false;
  for (size_t c = 0; c < 3; ++c) {
    // Either state's tint plus the colour offset above 0 triggers the second pass.
    brightens = brightens || seen.tintT[c] + seen.colour[c] > 0 ||
                seen.tintS[c] + seen.colour[c] > 0;
  }
  if (!brightens) return;
  for (size_t c = 0; c < 3; ++c) {
    // The second pass uses only the excess above 0 as its colour scale, with blend mode 2 (the
    // mode kind 1 maps to) at the same parameter.
    scale[c] = ToInt(static_cast<double>(std::max<int64_t>(0, seen.Tint(c) + seen.colour[c])));
  }
  port.SetDrawColorScale(scale[0], scale[1], scale[2]);
  port.SetBlendMode(2, blendParameter);
  slot.lastBlendParameter = blendParameter;
  DrawByKind(slot, seen, place, kind, graph, s);
}
