// The picture operations that the picture and effect commands drive on the
// live picture list (gPictures). Slots are addressed by their index in the
// list, which keeps them in ascending number order. Main thread only.
#pragma once

#include <cstdint>
#include <string>

// The value of a plain show or move operand that keeps the current one.
constexpr int32_t kKeepPictureValue = -1000000;

// Slots in the live list.
int32_t PictureCount();
// The picture number of the slot at the index.
int32_t PictureNumberAt(int32_t index);
// Index of the first slot numbered at least number; the count when none.
int32_t FindPictureIndex(int32_t number);
// One live value of the picture in the slot (kinds 0 to 22).
int32_t GetPictureProperty(int32_t index, int32_t kind);

// Shows (creates or replaces) the pictures first to last. sized 0: an image
// file with a and b its divisions; 1: a window image or shape of a x b.
void ShowPicture(int32_t first, int32_t last, const std::string& name, int32_t a, int32_t b,
                 int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t blend,
                 int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor,
                 int32_t tint, int32_t delay, int32_t relative, int32_t sized);
// An image file drawn through the four corners (x1, y1) to (x4, y4).
void ShowPictureFreeTransform(int32_t first, int32_t last, const std::string& name,
                              int32_t divisionsX, int32_t divisionsY, int32_t x1, int32_t y1,
                              int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4,
                              int32_t y4, int32_t pattern, int32_t opacity, int32_t blend,
                              int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                              int32_t anchor, int32_t tint, int32_t delay, int32_t relative);
// The laid-out text, already expanded, as the pictures first to last.
void ShowStringPicture(int32_t first, int32_t last, const std::string& text, int32_t x,
                       int32_t y, int32_t pattern, int32_t opacity, int32_t blend,
                       int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                       int32_t anchor, int32_t tint, int32_t delay, int32_t relative);
void MovePicture(int32_t index, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                 int32_t blend, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                 int32_t tint, int32_t delay, int32_t relative);
void MovePicturePartial(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        int32_t x3, int32_t y3, int32_t x4, int32_t y4, int32_t pattern,
                        int32_t opacity, int32_t blend, int32_t frames, int32_t zoomX,
                        int32_t zoomY, int32_t angle, int32_t tint, int32_t delay,
                        int32_t relative);
void ErasePicture(int32_t index, int32_t frames, int32_t delay, int32_t tint);
// Destroys the slot's queued delayed shows, moves and erases.
void ClearPictureDelayQueues(int32_t index);
// Who moved the slot's picture last.
void RecordPictureMover(int32_t index, int32_t mapId, int32_t eventId, int32_t commonId,
                        int32_t line);
// Kind 1001 and 1002 set and clear the mask flag of the pictures first to
// last; other kinds start a picture effect on each of them.
void ApplyPictureEffect(int32_t first, int32_t last, int32_t kind, int32_t value1,
                        int32_t value2, int32_t value3, int32_t time);
