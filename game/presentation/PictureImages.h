// The images of pictures, loaded through a cache of their own: one graph per
// file and division layout, with its division graphs derived once, shared by
// every picture that shows it. Also starts movies, releases images no picture
// uses any more, drops and reloads one image after a new screen capture, and
// reloads every picture image after the graphics were lost or re-created.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class PictureSlot;

// Parallel lists, one entry per loaded image; the name and the divisions
// asked for are the key. The cache owns every graph it lists, except the
// graphs of the two screenshot entries, which belong to ScreenState.
class PictureImageCache {
 public:
  int32_t EntryCount() const { return static_cast<int32_t>(names.size()); }

  // As the caller gave it, "<<" prefix and special names included.
  std::vector<std::string> names;
  std::vector<int32_t> divisionsX;
  std::vector<int32_t> divisionsY;
  std::vector<int32_t> graphs;
  // Row by row, left to right.
  std::vector<std::vector<int32_t>> divisionGraphs;
  // Bit 0: a movie; bit 1: the movie loops.
  std::vector<int32_t> kinds;
  std::vector<int32_t> widths;
  std::vector<int32_t> heights;
  std::vector<int32_t> divisionWidths;
  std::vector<int32_t> divisionHeights;

  // Names queued for release in this frame (value 1), and the number of the
  // picture that queued each.
  std::map<std::string, int32_t> releaseSet;
  std::map<std::string, int32_t> releaseNumbers;
};

extern PictureImageCache gPictureImageCache;

constexpr const char* kScreenshotName = "<SCREENSHOT>";
constexpr const char* kMapScreenshotName = "<MAP_SCREENSHOT>";

// Gives the slot the named image cut into divisionsX x divisionsY, loading it
// on the first request. Names in "<<" lie in the program folder (the prefix
// stays in the path), other names in the data folder; "<SCREENSHOT>" and
// "<MAP_SCREENSHOT>" are ScreenState's captures; before the first capture
// the slot shows nothing until the capture's reload. A missing or
// undecodable file is reported; the result is then false and the slot
// unchanged.
bool LoadPictureImage(PictureSlot& slot, int32_t divisionsX, int32_t divisionsY,
                      const std::string& name);
// The same without the cache, special names or movie start; the slot owns
// the new graphs.
bool LoadPictureImageUncached(PictureSlot& slot, int32_t divisionsX, int32_t divisionsY,
                              const std::string& name);
// The slot's own file name again at its divisions; a shape loads its frame
// at 3 x 3 and keeps its size in its divisions.
bool LoadPictureSlotFile(PictureSlot& slot);
// The library's movie volume (0 to 10000) for a volume percentage, which is
// first kept within 0 to 100: the cube of (100 - percent) falls off towards
// silence.
int MovieLibraryVolume(int64_t percent);
// Once a frame: releases each queued name that no live picture shows (the
// picture that queued it does not count while hidden), then empties the
// queue.
void ReleaseUnusedPictureImages();
// Drops every entry of the name (ASCII case ignored) and reloads the pictures
// that show it, filters included. True.
bool DiscardPictureImage(const std::string& name);
// Mode 0: the files are read again into the existing graphs. Mode 1: every
// graph is made anew and the pictures reload. Both restore movie state at
// the next update, re-create the screenshot graphs and replay the mask
// screen.
void ReloadPictureImages(int32_t mode);
