// Double of the picture moves and the two other show loaders until they are
// built: each call is logged in CallLog with the picture's number first and
// its arguments; FinishPictureErase also hides the slot as the real one does.
// The operations by list index act on the live list's slot at that index.
#include <string>

#include "CallLog.h"
#include "LogValues.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureMoves.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/PictureShow.h"
#include "game/presentation/PictureSlot.h"
#include "game/presentation/PictureUpdate.h"
#include "game/shell/GameRecords.h"

namespace {

// Maps a list index to the picture number of the live slot there: for slots holding pictures 3 and
// 7, index 1 gives 7. at() throws std::out_of_range for an index past the last slot, and a
// negative index becomes a huge size_t and throws too.
int32_t NumberAt(int32_t index) { return gPictures.slots.at(static_cast<size_t>(index)).number; }

}  // namespace

// Logs first, then sets both flags and zeroes the current and previous graph, leaving the slot's
// number in place.
void FinishPictureErase(PictureSlot& slot) {
  LogCall("FinishPictureErase", {std::to_string(slot.number)});
  slot.hidden = 1;
  slot.unloaded = 1;
  slot.graph = 0;
  slot.previousGraph = 0;
}

// Records the slot's number only; the slot is not changed.
void UpdatePictureSlot(PictureSlot& slot) { LogValues("UpdatePictureSlot", slot.number); }

// Only logs: the slot number leads, then every argument in declaration order with the name last;
// the slot is not touched.
void LoadPictureFreeTransform(PictureSlot& slot, int32_t divisionsX, int32_t divisionsY, int32_t x1,
                              int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                              int32_t x4, int32_t y4, int32_t pattern, int32_t opacity,
                              int32_t flags, int32_t frames, int32_t zoomX, int32_t zoomY,
                              int32_t angle, int32_t anchor, int32_t tint, int32_t delay,
                              int32_t relative, int32_t kind, std::string name) {
  LogValues("LoadPictureFreeTransform", slot.number, divisionsX, divisionsY, x1, y1, x2, y2, x3, y3,
            x4, y4, pattern, opacity, flags, frames, zoomX, zoomY, angle, anchor, tint, delay,
            relative, kind, name);
}

void LoadStringPicture(PictureSlot& slot, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                       int32_t flags, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                       int32_t anchor, int32_t tint, int32_t delay, int32_t relative,
                       std::string text) {
  LogValues("LoadStringPicture", slot.number, x, y, pattern, opacity, flags, frames, zoomX, zoomY,
            angle, anchor, tint, delay, relative, text);
}

// Logs the picture number of the slot at index, not the index itself, so a test's expected entry
// names the picture; the other arguments follow unchanged.
void MovePicture(int32_t index, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                 int32_t blend, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                 int32_t tint, int32_t delay, int32_t relative) {
  LogValues("MovePicture", NumberAt(index), x, y, pattern, opacity, blend, frames, zoomX, zoomY,
            angle, tint, delay, relative);
}

void MovePicturePartial(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                        int32_t y3, int32_t x4, int32_t y4, int32_t pattern, int32_t opacity,
                        int32_t blend, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                        int32_t tint, int32_t delay, int32_t relative) {
  LogValues("MovePicturePartial", NumberAt(index), x1, y1, x2, y2, x3, y3, x4, y4, pattern, opacity,
            blend, frames, zoomX, zoomY, angle, tint, delay, relative);
}

// Only logs; unlike FinishPictureErase it leaves the slot visible and loaded.
void ErasePicture(int32_t index, int32_t frames, int32_t delay, int32_t tint) {
  LogValues("ErasePicture", NumberAt(index), frames, delay, tint);
}

// Like every index-based entry here, an index outside the live list throws from NumberAt before
// anything is logged.
void ClearPictureDelayQueues(int32_t index) {
  LogValues("ClearPictureDelayQueues", NumberAt(index));
}

// Logs the picture number, then the mover's map, event, common and line values in that order.
void RecordPictureMover(int32_t index, int32_t mapId, int32_t eventId, int32_t commonId,
                        int32_t line) {
  LogValues("RecordPictureMover", NumberAt(index), mapId, eventId, commonId, line);
}
