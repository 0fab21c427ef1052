// The show operations on one picture slot: an image file, a screenshot, a cut
// of an image, a nine-slice frame or a drawn shape; an image placed by its
// four corners; a laid-out text. Each either queues the whole request on the
// slot's delay queue or gives the slot its new content and starts the
// transition from what it showed before. The slot is already in the live list
// with its number set. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class PictureSlot;

// The operation codes of the delay queue's entries for the shows.
enum PictureDelayOp : int32_t {
  kDelayedFileShow = 0,
  kDelayedStringShow = 1,
  kDelayedShapeShow = 4,
  kDelayedFreeTransformShow = 5,
};

// Flags bits 0 to 3 hold the blend kind (15 keeps it); these are the others.
constexpr int32_t kPictureMapLinkedFlag = 0x100;
constexpr int32_t kPictureOptionFlag = 0x200;
// A tint word with this bit keeps the current tint.
constexpr int32_t kPictureKeepTintFlag = 0x1000000;

// kind 4 shows a shape (a name in "<...>") or a nine-slice frame image, whose
// size divisionsX x divisionsY is in pixels; kind 0 shows a file, a
// "<CUT/Xa-b/Yc-d>" cut of one or "<SCREENSHOT>". delay 1 or more queues it.
void LoadPictureImageOrShape(PictureSlot& slot, int32_t divisionsX, int32_t divisionsY, int32_t x,
                             int32_t y, int32_t pattern, int32_t opacity, int32_t flags,
                             int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                             int32_t anchor, int32_t tint, int32_t delay, int32_t relative,
                             int32_t kind, std::string name);

// An image whose corners 1 to 4 (top left, top right, bottom left, bottom
// right) are placed freely; kind is always 5.
void LoadPictureFreeTransform(PictureSlot& slot, int32_t divisionsX, int32_t divisionsY, int32_t x1,
                              int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                              int32_t x4, int32_t y4, int32_t pattern, int32_t opacity,
                              int32_t flags, int32_t frames, int32_t zoomX, int32_t zoomY,
                              int32_t angle, int32_t anchor, int32_t tint, int32_t delay,
                              int32_t relative, int32_t kind, std::string name);

// The already expanded text, laid out and typed by the slot's text object.
void LoadStringPicture(PictureSlot& slot, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                       int32_t flags, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                       int32_t anchor, int32_t tint, int32_t delay, int32_t relative,
                       std::string text);
