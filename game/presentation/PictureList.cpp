/*
 * Keeps the numbered pictures in a vector sorted by number and finds positions through 31 bucket
 * keys followed by a short linear scan. The show and copy commands insert or replace slots in
 * place, and every command that changes the list ends by rebuilding the keys. UpdatePictures runs
 * each slot's update, drops the finished slots in one pass and then releases unused cached images.
 * Drawing walks one number band at a time. The save reader rebuilds a sorted, keyed list, and
 * clearing the list can also empty the image cache.
 */
#include "game/presentation/PictureList.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "game/data/SaveDataCursor.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/RunLoop.h"
#include "game/interpreter/WatchLines.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/PictureDraw.h"
#include "game/presentation/PictureEffects.h"
#include "game/presentation/PictureFilterCopy.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/PictureShow.h"
#include "game/presentation/PictureUpdate.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/Text.h"

namespace {

// Keys 0 to 30, cutting the list into 32 parts.
constexpr int32_t kKeyCount = 31;
// A range spanning this many numbers or more is reported, but its slots are still made.
constexpr int64_t kWideRange = 10000;

// The index key j sends a lookup to.
int32_t KeyIndex(int32_t count, int32_t j) { return count * (j + 1) / 32; }

// The four bands cover every int32 with no overlap, so each picture falls in exactly one band.
bool InBand(int32_t number, int band) {
  switch (band) {
    case -2: return number <= -100000;
    case -1: return number >= -99999 && number <= -1;
    case 0: return number >= 0 && number <= 99999;
    case 1: return number >= 100000;
    default: return false;
  }
}

// Records which map, event, common event and line showed the picture.
void RecordShowOrigin(PictureSlot& slot) {
  slot.showOrigin = {gMapState.mapId, RunningInterpreter.eventId, RunningInterpreter.commonId,
                     RunningInterpreter.line};
}

// Finds or inserts the slot of every number from first to last, in order,
// and hands each to the loader. Consecutive numbers land at consecutive
// positions of the sorted list, so each missing one is inserted in place.
template <typename Loader>
void ShowOnRange(int32_t first, int32_t last, Loader load) {
  // If first exceeds last, count is zero or less: no slot is touched, but the keys are still
  // rebuilt.
  PictureList& list = gPictures;
  // The check uses the absolute span, so a reversed wide range is reported too; the error window
  // does not stop the show.
  if (std::abs(static_cast<int64_t>(first) - last) >= kWideRange) {
    ShowErrorWindow(
        true,
        LookupMessage(u"[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！"
                      u"　クラッシュの危険性があります！"),
        std::to_string(first) + " - " + std::to_string(last), MakeProcessingPointText());
  }
  const int64_t first64 = first;
  const int64_t count = static_cast<int64_t>(last) - first + 1;
  // The one key lookup of the range: every later position is derived from it, which is exact only
  // because the list is sorted with no duplicates.
  const size_t start = static_cast<size_t>(FindPictureIndex(list, first));
  for (int64_t k = 0; k < count; ++k) {
    const auto number = static_cast<int32_t>(first64 + k);
    const size_t position = start + static_cast<size_t>(k);
    // Keeps the count equal to the slots held before each load, since inserts grow the vector.
    list.slotCount = static_cast<int32_t>(list.slots.size());
    // Running off the end appends; a different number at the position is a larger one, so the new
    // slot goes in front of it. Example: slots 3 and 7, range 4 to 6 from position 1 inserts 4, 5
    // and 6 before 7.
    if (position >= list.slots.size() || list.slots[position].number != number) {
      list.slots.insert(list.slots.begin() + static_cast<std::ptrdiff_t>(position), PictureSlot());
      list.slots[position].number = number;
    }
    PictureSlot& slot = list.slots[position];
    load(slot);
    RecordShowOrigin(slot);
  }
  // The inserts shifted positions that the keys point at.
  RebuildPictureIndex(list);
}

// A copy onto a new number owns its filtered image: it takes its own image
// back and runs its filters again.
void PlaceCopy(PictureList& list, size_t at, const PictureSlot& copy, int32_t number) {
  // The slot is a value copy of the source. Without the reset below it would keep the source's
  // filtered graph.
  list.slots.insert(list.slots.begin() + static_cast<std::ptrdiff_t>(at), copy);
  PictureSlot& slot = list.slots[at];
  slot.number = number;
  if (slot.filteredGraph != -1) {
    slot.graph = slot.ownGraph;
    slot.divisionGraphs = slot.ownDivisionGraphs;
    slot.filteredGraph = -1;
    for (const PictureFilterEntry& entry : slot.filterList) ApplyPictureFilter(slot, entry);
  }
  RecordShowOrigin(slot);
}

// Division graphs are deleted for every entry, the screenshots' included; only the main graph is
// kept for the two screenshot names.
void EmptyImageCache() {
  PictureImageCache& cache = gPictureImageCache;
  for (int32_t i = 0; i < cache.EntryCount(); ++i) {
    for (int32_t graph : cache.divisionGraphs[i]) Graphics().DeleteGraphHandle(graph);
    // The screenshots' own graphs belong to ScreenState, which shows them again.
    const std::string& name = cache.names[i];
    if (name != kScreenshotName && name != kMapScreenshotName) {
      Graphics().DeleteGraphHandle(cache.graphs[i]);
    }
  }
  // Also empties the release queue and its picture numbers.
  cache = PictureImageCache();
}

}  // namespace

PictureList& PictureList::operator=(PictureList&& other) noexcept {
  if (this == &other) return *this;
  slots = std::move(other.slots);
  slotCount = other.slotCount;
  // The keys array and the cursor are plain values and are copied.
  bucketKeys = other.bucketKeys;
  lookupCursor = other.lookupCursor;
  return *this;
}

// Each key whose number is still below the target moves the start past that key's slot. Example:
// 64 slots numbered 0 to 63, looking up 10: key 3 holds 8 at index 8, key 4 holds 10 and stops,
// and the scan from 8 returns 10.
int32_t FindPictureIndex(const PictureList& list, int32_t number) {
  int32_t index = 0;
  for (int32_t j = 0; j < kKeyCount; ++j) {
    if (list.bucketKeys[static_cast<size_t>(j)] >= number) break;
    index = KeyIndex(list.slotCount, j);
  }
  // Keys of a count above the slots now held (never after a rebuild) stop at
  // the end.
  const auto size = static_cast<int32_t>(list.slots.size());
  // Keeps the scan inside the vector when slots were erased since the rebuild.
  index = std::min(index, size);
  while (index < size && list.slots[static_cast<size_t>(index)].number < number) ++index;
  return index;
}

void RebuildPictureIndex(PictureList& list) {
  list.slotCount = static_cast<int32_t>(list.slots.size());
  // An empty list leaves the keys as they were; FindPictureIndex then clamps to size 0.
  if (list.slotCount <= 0) return;
  // The largest index is count * 31 / 32, below count, so every key reads a real slot. With one
  // slot, all 31 keys hold its number.
  for (int32_t j = 0; j < kKeyCount; ++j) {
    list.bucketKeys[static_cast<size_t>(j)] =
        list.slots[static_cast<size_t>(KeyIndex(list.slotCount, j))].number;
  }
}

int32_t PictureCount() { return static_cast<int32_t>(gPictures.slots.size()); }

// Takes a position, not a picture number; at() throws when the position is out of range.
int32_t PictureNumberAt(int32_t index) {
  return gPictures.slots.at(static_cast<size_t>(index)).number;
}

int32_t FindPictureIndex(int32_t number) { return FindPictureIndex(gPictures, number); }

void ShowPicture(int32_t first, int32_t last, const std::string& name, int32_t a, int32_t b,
                 int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t blend,
                 int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor,
                 int32_t tint, int32_t delay, int32_t relative, int32_t sized) {
  // The sized flag is passed on multiplied by 4.
  ShowOnRange(first, last, [&](PictureSlot& slot) {
    LoadPictureImageOrShape(slot, a, b, x, y, pattern, opacity, blend, frames, zoomX, zoomY, angle,
                            anchor, tint, delay, relative, 4 * sized, name);
  });
}

void ShowPictureFreeTransform(int32_t first, int32_t last, const std::string& name,
                              int32_t divisionsX, int32_t divisionsY, int32_t x1, int32_t y1,
                              int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4,
                              int32_t y4, int32_t pattern, int32_t opacity, int32_t blend,
                              int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                              int32_t anchor, int32_t tint, int32_t delay, int32_t relative) {
  ShowOnRange(first, last, [&](PictureSlot& slot) {
    LoadPictureFreeTransform(slot, divisionsX, divisionsY, x1, y1, x2, y2, x3, y3, x4, y4, pattern,
                             opacity, blend, frames, zoomX, zoomY, angle, anchor, tint, delay,
                             relative, kDelayedFreeTransformShow, name);
  });
}

void ShowStringPicture(int32_t first, int32_t last, const std::string& text, int32_t x, int32_t y,
                       int32_t pattern, int32_t opacity, int32_t blend, int32_t frames,
                       int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor, int32_t tint,
                       int32_t delay, int32_t relative) {
  ShowOnRange(first, last, [&](PictureSlot& slot) {
    LoadStringPicture(slot, x, y, pattern, opacity, blend, frames, zoomX, zoomY, angle, anchor,
                      tint, delay, relative, text);
  });
}

// The source is found by number; first and last are picture numbers.
void CopyPictureToRange(int32_t first, int32_t last, int32_t source, bool move) {
  PictureList& list = gPictures;
  if (list.slots.empty()) return;
  // The keys are rebuilt before each lookup: the list may have lost slots since.
  RebuildPictureIndex(list);
  // The clamp keeps the index valid when no slot reaches the source number; the number check below
  // then returns.
  list.lookupCursor =
      std::min(FindPictureIndex(list, source), static_cast<int32_t>(list.slots.size()) - 1);
  const auto sourceIndex = static_cast<size_t>(list.lookupCursor);
  if (list.slots[sourceIndex].number != source) return;
  if (first == source && last == source) return;
  // Taken before any erase, so the move still has the source's state.
  const PictureSlot copy = list.slots[sourceIndex];
  if (move) {
    RemovePictureFilterCopy(list.slots[sourceIndex]);
    list.slots.erase(list.slots.begin() + static_cast<std::ptrdiff_t>(sourceIndex));
  }
  // The copies are numbered upward from first, as many as the range is long,
  // whichever way round first and last are given.
  int64_t left = std::abs(static_cast<int64_t>(last) - first) + 1;
  RebuildPictureIndex(list);
  // Starts one slot before the first target so a smaller-numbered neighbour is skipped rather than
  // written over.
  list.lookupCursor = std::max(FindPictureIndex(list, first) - 1, 0);
  int64_t k = 0;
  // Running up to size inclusive lets copies be appended past the last slot. Each placement leaves
  // the copy at i, so the next target is looked for just after it.
  for (size_t i = static_cast<size_t>(list.lookupCursor); i <= list.slots.size() && left > 0; ++i) {
    const auto number = static_cast<int32_t>(first + k);
    const bool inside = i < list.slots.size();
    // A picture already holding the target number loses its filter copy and is replaced at the
    // same position.
    if (inside && list.slots[i].number == number) {
      RemovePictureFilterCopy(list.slots[i]);
      list.slots.erase(list.slots.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (inside && list.slots[i].number < first) {
      continue;
    }
    PlaceCopy(list, i, copy, number);
    ++k;
    --left;
  }
}

// Slot order is kept, so the list stays sorted without a re-sort.
void UpdatePictures() {
  PictureList& list = gPictures;
  auto removable = [](const PictureSlot& slot) {
    // Tested after the slot's own update, so a slot finishing this frame goes this frame, unless
    // delayed operations still wait.
    return slot.hidden != 0 && slot.delayInts.empty();
  };
  // Slots that stay are swapped down past the finished ones as the pass goes,
  // which all end up behind them and go in one removal: linear however the
  // runs lie. The finished slots stay whole until then, as a slot's update
  // may look through the list.
  size_t kept = 0;
  for (size_t i = 0; i < list.slots.size(); ++i) {
    UpdatePictureSlot(list.slots[i]);
    if (removable(list.slots[i])) continue;
    if (kept != i) std::swap(list.slots[kept], list.slots[i]);
    ++kept;
  }
  list.slots.erase(list.slots.begin() + static_cast<std::ptrdiff_t>(kept), list.slots.end());
  RebuildPictureIndex(list);
  // Runs after removal, so removed pictures no longer count as showing an image.
  ReleaseUnusedPictureImages();
}

void DrawPictureLayer(int band) {
  for (PictureSlot& slot : gPictures.slots) {
    // List order is ascending number, so higher numbers draw over lower ones within a band.
    if (InBand(slot.number, band)) DrawPicture(slot, true);
  }
  if (gMaskScreen.active) Graphics().SetMaskLayerEnabled(0);
}

bool ReadPicturesFromSave(PictureList& list, SaveDataCursor& cursor, int32_t loadFlag) {
  // Too little data for the count: the list is left untouched.
  if (cursor.Remaining() < 2) {
    cursor.overflow = true;
    return false;
  }
  int16_t stored = 0;
  cursor.ReadInt16(stored);
  // Read as unsigned, so a stored -1 means 65535 pictures.
  const auto count = static_cast<uint16_t>(stored);
  list.slots.clear();
  bool complete = true;
  for (uint16_t i = 0; i < count; ++i) {
    PictureSlot slot;
    ReadPictureFromSave(slot, cursor, loadFlag);
    // A slot whose read ran out is discarded, together with every slot after it.
    if (cursor.overflow) {
      complete = false;
      break;
    }
    // Hidden pictures are dropped here, as UpdatePictures would remove them anyway.
    if (slot.hidden == 0) list.slots.push_back(std::move(slot));
  }
  // Damaged data may hold its numbers out of order; lookups need them sorted.
  std::stable_sort(list.slots.begin(), list.slots.end(),
                   [](const PictureSlot& a, const PictureSlot& b) { return a.number < b.number; });
  RebuildPictureIndex(list);
  return complete;
}

void ClearPictureList(PictureList& list, bool release) {
  list.slots.clear();
  list.slotCount = 0;
  // The lookup cursor is not reset.
  list.bucketKeys.fill(0);
  if (release) EmptyImageCache();
}

std::string GetPictureFileName(int32_t number) {
  const auto index = static_cast<size_t>(FindPictureIndex(gPictures, number));
  // Without this check a number between two slots would return its neighbour's name.
  if (index >= gPictures.slots.size() || gPictures.slots[index].number != number) {
    return "<<NotFound>>";
  }
  const PictureSlot& slot = gPictures.slots[index];
  const std::string& text = slot.stringPicture != 0 ? slot.textObject.sourceText : slot.fileName;
  // With no zero byte, find gives npos and the whole text is returned.
  return text.substr(0, text.find('\0'));
}

std::string MakePictureWatchText(const PictureSlot& slot, int32_t kind) {
  // Nothing is formatted unless both conditions hold.
  if (DebugLogWindowOpen == 0 || !PictureWatchSet.contains(slot.number)) return "";
  std::string operation;
  if (kind == 0) operation = LookupMessage(u"New");
  if (kind == 1) operation = LookupMessage(u"Move");
  if (kind == 2) operation = LookupMessage(u"Delete");
  // The "/" and the D message are always appended, even when kind is outside 0 to 2 and the
  // operation is empty.
  operation += "/" + std::string(LookupMessage(u"D"));
  return FormatText(LookupMessage(u"# PictureWatch=> %d <%s>"), slot.number, operation.c_str()) +
         "\r\n    " + WatchLocationSuffix();
}
