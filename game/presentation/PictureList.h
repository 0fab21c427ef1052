// The game's numbered pictures: a list of slots sorted by number with a small
// table of bucket keys for lookups, the per-frame update that removes the
// finished ones, the drawing of one number band, the copy of a picture onto a
// range, and the list's part of save data. The live list is gPictures; every
// save snapshot holds one of its own. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/presentation/PictureSlot.h"

class SaveDataCursor;

// Keys 0 to 30 are used; entry 31 is only cleared and copied with them.
using PictureBucketKeys = std::array<int32_t, 32>;
using PictureLookupCursor = int32_t;

class PictureList {
 public:
  PictureList() = default;
  PictureList(const PictureList&) = default;
  PictureList& operator=(const PictureList&) = default;
  PictureList(PictureList&&) = default;
  // Takes the other list's slots, count, keys and cursor; a list assigned to
  // itself keeps its slots.
  PictureList& operator=(PictureList&& other) noexcept;

  // Sorted by number, ascending; no number twice.
  std::vector<PictureSlot> slots;
  // The number of slots when the keys were last rebuilt.
  int32_t slotCount = 0;
  // Key j: the number of the slot at index slotCount * (j + 1) / 32.
  PictureBucketKeys bucketKeys{};
  // The index the last range operation found.
  PictureLookupCursor lookupCursor = 0;
};

// Index of the first slot numbered at least number; the slot count when none.
// Exact after a rebuild and after any number of inserts since.
int32_t FindPictureIndex(const PictureList& list, int32_t number);
// Recomputes the count and keys 0 to 30; an empty list keeps its old keys.
void RebuildPictureIndex(PictureList& list);

// Copies the source picture onto |last - first| + 1 numbers counted upward
// from first, each copy owning its filtered image; with move the source goes.
// A source number no picture has does nothing.
void CopyPictureToRange(int32_t first, int32_t last, int32_t source, bool move);

// The picture step of the frame: every slot is updated once, and the slots
// left hidden with no delayed operation are removed, run by run.
void UpdatePictures();

// Draws the pictures of one band in list order: -2 for numbers up to
// -100000, -1 for -99999 to -1, 0 for 0 to 99999, 1 for 100000 and above;
// any other band draws nothing. Masking is switched off afterwards when the
// mask screen is in use.
void DrawPictureLayer(int band);

// The list from save data: the count (unsigned 16 bits), then each picture;
// pictures read back hidden are dropped. loadFlag 1 loads the images (the
// live list), 0 does not (a snapshot's). False when the data ends early.
bool ReadPicturesFromSave(PictureList& list, SaveDataCursor& cursor, int32_t loadFlag);

// Destroys every slot; count and keys become 0, the cursor stays. With
// release the picture image cache is emptied and its graphs deleted.
void ClearPictureList(PictureList& list, bool release);

// The text of a string picture, or the file name of any other picture with
// that number, up to its first zero byte; "<<NotFound>>" when there is no
// such picture.
std::string GetPictureFileName(int32_t number);

// The debug window's line for one operation on a watched picture: kind 0
// new, 1 move, 2 delete. Empty unless the window is open and the picture's
// number is watched.
std::string MakePictureWatchText(const PictureSlot& slot, int32_t kind);
