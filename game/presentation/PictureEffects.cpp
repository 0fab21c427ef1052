/*
 * Starts the effects a picture shows from the effect command's operands. ApplyPictureEffect walks
 * the picture list from the first slot numbered at or above first, stopping at the first numbered
 * above last. Copy and move go to CopyPictureToRange once for the whole range, the mask kinds set
 * the mask flag, and every other kind goes to StartPictureEffect. StartPictureEffect converts
 * frames to game frames and writes the chosen effect's state array in the slot. Timed arrays hold
 * target, start, duration and frames left, and EffectNow restarts them from the value on screen so
 * a new effect never jumps. Filter kinds go through PictureFilterCopy and are kept in the slot's
 * filter list.
 */
#include "game/presentation/PictureEffects.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "game/presentation/GraphicsPort.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/PictureSteps.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

// The kind numbers of the effect command. Kinds 15 and 16 act only in ApplyPictureEffect, 1001 and
// 1002 only set the mask flag, and the others reach StartPictureEffect.
enum EffectKind : int32_t {
  kFlash = 0,
  kColourChange = 1,
  kShift = 2,
  kShake = 3,
  kPointZoom = 4,
  kBlink = 5,
  kRepeatedFlash = 6,
  kZoomPulse = 7,
  kPatternOnce = 8,
  kPatternLoop = 9,
  kPatternBackAndForth = 10,
  kOrbit = 11,
  kZoomFactors = 12,
  kAngleOffset = 13,
  kOpacityOffset = 14,
  kCopyPicture = 15,
  kMovePicture = 16,
  kPulse = 17,
  kMovieSpeed = 18,
  kMoviePosition = 19,
  kMovieVolume = 20,
  kHueRelative = 21,
  kHueAbsolute = 22,
  kBlur = 23,
  kInvert = 24,
  kReset = 25,
  kLevels = 26,
  kDropFilters = 27,
  kMaskOn = 1001,
  kMaskOff = 1002,
};

// Frames counted at 60 frames a second, in frames of this game.
int32_t GameFrames(int32_t frames) {
  // Counts of 0 or 1, and negative counts, are kept so a short effect is not divided down to 0.
  // With FramesPerTick 2, 30 frames become 15 and 1 stays 1.
  if (frames < 2) return frames;
  return frames / std::max(1, RuntimeSettings.FramesPerTick);
}

// The value a timed effect shows now. Frames left below 0 (a negative frames
// operand) are used as they are, as the draw uses them, so a new effect
// starts from the value on the screen. The 64-bit product cannot overflow.
int32_t EffectNow(int32_t target, int32_t start, int32_t framesLeft, int32_t duration) {
  // Example: target 200, start 100, 15 of 30 frames left gives part 100 * 15 / 30 = 50, so 150 is
  // shown; with 0 frames left the target is shown. A duration of 0 divides by 1.
  const int64_t part = (int64_t{target} - start) * framesLeft / std::max(duration, 1);
  return ClampToInt32(int64_t{target} - part);
}

// Operand 0 gives the neutral 100, -200 or less gives 0 and 200 or more gives 200; 50 gives 125,
// and -1 / 2 truncates to 0, giving 100.
int32_t Channel(int32_t operand) { return std::clamp(operand / 2 + 100, 0, 200); }

std::array<int32_t, 3> Channels(int32_t colour) {
  // Channels are 0..200, below 256, so the packed value splits back exactly into 65536, 256 and 1
  // units.
  return {colour / 65536, colour % 65536 / 256, colour % 256};
}

int32_t Pack(const std::array<int32_t, 3>& channels) {
  return channels[0] * 65536 + channels[1] * 256 + channels[2];
}

// The colour the running colour change shows now, each channel within 0..200.
int32_t ShownTintColour(const std::array<int32_t, 4>& tint) {
  const std::array<int32_t, 3> target = Channels(tint[0]);
  const std::array<int32_t, 3> start = Channels(tint[1]);
  std::array<int32_t, 3> now{};
  for (size_t k = 0; k < 3; ++k) {
    const int32_t value =
        tint[3] >= 1 ? EffectNow(target[k], start[k], tint[3], tint[2]) : target[k];
    now[k] = std::clamp(value, 0, 200);
  }
  return Pack(now);
}

// A pair gliding from where it is now to (a, b): target a, start a, target b,
// start b, duration, frames left.
void GlidePair(std::array<int32_t, 6>& pair, int32_t a, int32_t b, int32_t frames) {
  // The shown value is taken from the old target, start and frame counts before any of them are
  // overwritten; both calls read pair[4] and pair[5] before they are reset below.
  pair[1] = EffectNow(pair[0], pair[1], pair[5], pair[4]);
  pair[3] = EffectNow(pair[2], pair[3], pair[5], pair[4]);
  pair[0] = a;
  pair[2] = b;
  pair[4] = frames;
  pair[5] = frames;
}

// Target, start, duration, frames left.
void GlideOne(std::array<int32_t, 4>& offset, int32_t a, int32_t frames) {
  offset[1] = EffectNow(offset[0], offset[1], offset[3], offset[2]);
  offset[0] = a;
  offset[2] = frames;
  offset[3] = frames;
}

void StartPointZoom(std::array<int32_t, 8>& zoom, int32_t a, int32_t b, int32_t c,
                    int32_t frames) {
  // The scale shown now decides how the centre moves, read before the scale's own target and start
  // change.
  const int32_t scale = EffectNow(zoom[4], zoom[5], zoom[7], zoom[6]);
  // At scale 100 the new centre becomes both start and target, so only the scale glides; when
  // zoomed, the centre glides from where it is shown now.
  if (scale == 100) {
    // Not zoomed: the centre is placed at once.
    zoom[1] = a;
    zoom[3] = b;
  } else {
    zoom[1] = EffectNow(zoom[0], zoom[1], zoom[7], zoom[6]);
    zoom[3] = EffectNow(zoom[2], zoom[3], zoom[7], zoom[6]);
  }
  zoom[5] = scale;
  zoom[0] = a;
  zoom[2] = b;
  zoom[4] = c;
  zoom[6] = frames;
  zoom[7] = frames;
}

void ControlMovie(PictureSlot& slot, int32_t kind, int32_t a) {
  GraphicsPort& port = Graphics();
  if (kind == kMovieSpeed) {
    if (a > 0) {
      // The operand is a percent: 150 plays at 1.5 times. Zero or less pauses and records speed 0.
      port.SetGraphMoviePlaySpeed(slot.graph, a * 0.01);
      port.PlayGraphMovie(slot.graph, 1, 0);
      slot.movieSpeed = a;
      slot.moviePlaying = 1;
    } else {
      port.PauseGraphMovie(slot.graph, 0);
      slot.movieSpeed = 0;
      slot.moviePlaying = 0;
    }
  } else if (kind == kMoviePosition) {
    port.SeekGraphMovie(slot.graph, a);
    slot.moviePosition = a;
  } else {
    // The movie's percent is scaled by the BGM volume: operand 50 with BGM 80 gives 40 percent
    // before conversion to the library's units.
    port.SetGraphMovieVolume(MovieLibraryVolume(int64_t{a} * gScreenState.bgmVolume / 100),
                             slot.graph);
    slot.movieVolume = a;
  }
}

// Every timed effect stopped; filters, movie settings and the mask flag stay.
void ResetEffects(PictureSlot& slot) {
  // A default-built slot gives the idle value of each timed effect. Fields not copied here, such
  // as filters, movie state and the mask flag, keep their values.
  const PictureSlot fresh;
  slot.effect0 = fresh.effect0;
  slot.effect17 = fresh.effect17;
  slot.tintEffect = fresh.tintEffect;
  slot.effect2 = fresh.effect2;
  slot.effect3 = fresh.effect3;
  slot.effect4 = fresh.effect4;
  slot.effect5And6 = fresh.effect5And6;
  slot.effect7 = fresh.effect7;
  slot.patternAnimation = fresh.patternAnimation;
  slot.effect11 = fresh.effect11;
  slot.effect12 = fresh.effect12;
  slot.effect13 = fresh.effect13;
  slot.effect14 = fresh.effect14;
  // The active flags of the orbit, zoom-factor and angle/opacity glides are cleared along with
  // their arrays.
  slot.effect11Active = 0;
  slot.effect12Active = 0;
  slot.effect13And14Active = 0;
}

void AddFilter(PictureSlot& slot, int32_t kind, int32_t a, int32_t b, int32_t c,
               int32_t frames) {
  // String pictures, shapes and movies take no filter, and the entry is not recorded for them
  // either.
  if (slot.stringPicture != 0 || slot.shapeKind >= 0 || slot.movie != 0) return;
  // Kinds 21..24 become filter numbers 0..3 and kind 26 becomes 5, the numbers ApplyPictureFilter
  // switches on.
  const PictureFilterEntry entry{kind - kHueRelative, a, b, c, frames};
  // The list is kept so the filters can be run again when the image is reloaded.
  slot.filterList.push_back(entry);
  ApplyPictureFilter(slot, entry);
}

void DropFilters(PictureSlot& slot) {
  // Read before removal, since RemovePictureFilterCopy sets filteredGraph back to -1.
  const bool copied = slot.filteredGraph != -1;
  RemovePictureFilterCopy(slot);
  // After removal the slot holds its own division graphs again; if it has none, they are derived
  // from its restored graph.
  if (copied && slot.divisionGraphs.empty()) {
    DerivePictureDivisions(slot, slot.divisionsX, slot.divisionsY);
  }
}

}  // namespace

// The public form used for colour operands; see Channel for the per-channel mapping.
int32_t PackEffectColour(int32_t red, int32_t green, int32_t blue) {
  return Pack({Channel(red), Channel(green), Channel(blue)});
}

void StartPictureEffect(PictureSlot& slot, int32_t kind, int32_t a, int32_t b, int32_t c,
                        int32_t frames) {
  // Every timed kind below uses the converted count; the movie, reset and drop kinds ignore it.
  const int32_t f = GameFrames(frames);
  switch (kind) {
    case kFlash: slot.effect0 = {PackEffectColour(a, b, c), f, f}; break;
    case kColourChange:
      slot.tintEffect = {PackEffectColour(a, b, c), ShownTintColour(slot.tintEffect), f, f};
      break;
    case kShift: GlidePair(slot.effect2, a, b, f); break;
    case kShake: {
      // The interval is at least one frame, and the last value is twice the interval, clamped to
      // 32 bits.
      const int32_t interval = std::max(f, 1);
      slot.effect3 = {a, b, c, interval, ClampToInt32(int64_t{interval} * 2)};
      break;
    }
    case kPointZoom: StartPointZoom(slot.effect4, a, b, c, f); break;
    case kBlink:
    case kRepeatedFlash:
      // Blink and repeated flash share one array; the last value, 0 for blink and 1 otherwise,
      // tells them apart.
      slot.effect5And6 = {PackEffectColour(a, b, c), f, 0, kind == kBlink ? 0 : 1};
      break;
    // The middle value is twice the frame count, clamped so a large count cannot overflow.
    case kZoomPulse: slot.effect7 = {a, b, ClampToInt32(int64_t{f} * 2), f, c}; break;
    case kPatternOnce:
    case kPatternLoop:
    // kind - kPatternOnce gives the mode 0 (once), 1 (loop) or 2 (back and forth), and the last
    // value starts the current pattern at a.
    case kPatternBackAndForth: slot.patternAnimation = {a, b, f, f, kind - kPatternOnce, a}; break;
    case kOrbit: GlidePair(slot.effect11, a, b, f); break;
    case kZoomFactors: GlidePair(slot.effect12, a, b, f); break;
    case kAngleOffset: GlideOne(slot.effect13, a, f); break;
    case kOpacityOffset: GlideOne(slot.effect14, a, f); break;
    case kPulse: slot.effect17 = {PackEffectColour(a, b, c), f, f}; break;
    case kMovieSpeed:
    case kMoviePosition:
    case kMovieVolume: ControlMovie(slot, kind, a); break;
    case kHueRelative:
    case kHueAbsolute:
    case kBlur:
    case kInvert:
    case kLevels: AddFilter(slot, kind, a, b, c, f); break;
    case kReset: ResetEffects(slot); break;
    case kDropFilters: DropFilters(slot); break;
    // Unknown kinds, and 15, 16, 1001 and 1002 if they reach this switch, leave the slot
    // unchanged.
    default: break;
  }
}

void ApplyPictureEffect(int32_t first, int32_t last, int32_t kind, int32_t value1, int32_t value2,
                        int32_t value3, int32_t time) {
  // Copy and move act on the whole range in a single call rather than per slot.
  if (kind == kCopyPicture || kind == kMovePicture) {
    CopyPictureToRange(first, last, value1, kind == kMovePicture);
    return;
  }
  PictureList& list = gPictures;
  // The found index is stored in the list's lookupCursor and the walk starts from it.
  list.lookupCursor = FindPictureIndex(list, first);
  for (size_t i = static_cast<size_t>(list.lookupCursor); i < list.slots.size(); ++i) {
    PictureSlot& slot = list.slots[i];
    // The walk ends at the first slot numbered above last; slots numbered below first are skipped.
    if (slot.number > last) break;
    if (slot.number < first) continue;
    if (kind == kMaskOn || kind == kMaskOff) {
      slot.maskFlag = kind == kMaskOn ? 1 : 0;
    } else {
      StartPictureEffect(slot, kind, value1, value2, value3, time);
    }
  }
}
