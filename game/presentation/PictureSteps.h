// The steps the picture shows and moves share: the frame step, the values of
// a running transition, freezing it where it is, anchors and tint words, the
// division and pattern checks with their reports, the map link, the content
// of a file show, the name bookkeeping and the delay queue's entries. Main
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class PictureSlot;

// Blend kind operand (flags bits 0 to 3) that keeps the current one.
constexpr int32_t kKeepPictureBlend = 15;

// Frames a transition counts down per frame.
int32_t PictureFrameStep();
// Values from extreme operands stop at the int32 limits.
int32_t ClampToInt32(int64_t value);

// The value a running transition has reached with framesLeft of duration
// frames to go. A slot read from save data may hold frames left with no
// duration: it divides by 1 then.
double TransitionValue(double target, double start, int32_t framesLeft, int32_t duration);
int32_t TransitionWholeValue(int32_t target, int32_t start, int32_t framesLeft, int32_t duration);

double MeanOfCorners(const std::array<double, 4>& values);
// The offset of an anchor point from the top-left corner of a w x h image.
std::pair<int32_t, int32_t> PictureAnchorOffset(int32_t anchor, int32_t w, int32_t h);
// The three tint offsets a tint word stores.
std::array<int32_t, 3> PictureTintChannels(int32_t word);
bool KeepsPictureTint(int32_t word);

// Counts frames left down by the frame step (not below -1) and makes the
// values the picture shows now its starts: every start takes its target
// once the transition has run out. While it runs, the pattern and blend keep
// their starts, and so does the opacity unless freezeOpacity is set (a plain
// picture's move); a free-transform picture freezes its corners instead of
// its position and always keeps its opacity. The start anchor becomes the
// anchor.
void FreezePictureTransition(PictureSlot& slot, bool freezeOpacity);
// The quadrilateral moves as a whole: by (x, y) when relative, else so that
// the centre of its start corners lands on (x, y).
void MovePictureQuadrilateral(PictureSlot& slot, double x, double y, bool relative);
// The start position moves from the start anchor to the new one, so a shown
// picture does not jump.
void ShiftPictureStartToAnchor(PictureSlot& slot, int32_t newAnchor);

// The new targets of a show: pattern, opacity, zooms and angle each unless
// kept, the blend kind (flags bits 0 to 3) unless 15, the anchor, and the
// tint unless its word keeps it.
void TakeShowTargets(PictureSlot& slot, int32_t pattern, int32_t opacity, int32_t flags,
                     int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor, int32_t tint);
// The starts of a picture that showed nothing before: it fades in from
// opacity 0 at (x, y) with the new pattern, blend, zooms, angle and tint.
void StartNewPicture(PictureSlot& slot, int32_t pattern, int32_t flags, double x, double y,
                     int32_t tint);

// An error window with the texts and the processing point.
void ReportPictureError(std::string first, std::string second);
// The division checks of an image show: values below 1 become 1 (reported in
// test play); false (reported, hidden) when there are too many divisions.
bool CheckPictureDivisions(PictureSlot& slot, int32_t& divisionsX, int32_t& divisionsY);
// The pattern check of a show or move: false (reported) when the target
// pattern lies beyond the division graphs of an image picture.
bool CheckPicturePattern(PictureSlot& slot);
// The shift the map link gives a shown position, in pixels; updates the
// slot's map-linked flag.
std::pair<int32_t, int32_t> PictureMapLinkShift(PictureSlot& slot, int32_t flags,
                                                bool relative);
// The content of a file show: a cut prefix, the screenshot, or the image;
// false (hidden) when it failed to load.
bool LoadShownPictureFile(PictureSlot& slot, int32_t divisionsX, int32_t divisionsY,
                          std::string& name);
// A new name queues the old image for release (and with endFreeTransform a
// free-transform picture becomes a plain one centred where its corners are);
// the name is taken up in every case.
void TakePictureName(PictureSlot& slot, const std::string& name, bool endFreeTransform);
// Appends a delay-queue entry; in test play with the debug window open the
// picture-watch text of the kind goes with it.
void QueuePictureOperation(PictureSlot& slot, std::vector<int32_t> ints, std::string first,
                           int32_t watchKind);
