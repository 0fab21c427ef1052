// The images the map scene and the texts load by file name: each file is read
// and decoded once, cut into equal cells when asked, and its graph handles are
// kept under the name exactly as the caller gave it. One cache for the whole
// process (gImageCache); the restart point, a save load and the map transfer
// empty it, a lost device or a window-mode switch reloads it. Also the
// uncached loader of the window, cursor and icon images. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ImageCache {
 public:
  // The entry of a name, or -1 when it was never loaded; adds nothing.
  int32_t IndexOf(const std::string& name) const;
  // Entry 0 the whole image, then the cells row by row; empty for an index
  // that is no entry.
  const std::vector<int32_t>& HandlesOf(int32_t index) const;
  // Cells across and down; 0 for an index that is no entry.
  int32_t XCountOf(int32_t index) const;
  int32_t YCountOf(int32_t index) const;
  int32_t EntryCount() const { return static_cast<int32_t>(handleLists.size()); }

  // Keys compare byte by byte: case matters and paths are not normalised.
  std::map<std::string, int32_t> nameMap;
  std::vector<std::vector<int32_t>> handleLists;
  std::vector<int32_t> xCounts;
  std::vector<int32_t> yCounts;
};

// Puts the named image into gImageCache unless it is there already (the
// arguments of the first load stay). cellSizeMode 0: a and b count the cells
// across and down; 1: they are the cell width and height in pixels. Names of
// the form "X:\..." are paths as they stand, others lie in the data folder.
// A missing or undecodable file is reported and caches nothing. True when the
// image is in the cache afterwards.
bool LoadGraphic(int32_t a, int32_t b, int32_t cellSizeMode, const std::string& name);
// Refills every entry from its file, in name order: mode 0 decodes into the
// existing whole-image graphs (the cells follow), mode 1 makes all handles
// anew. A missing file is reported and stops the walk (false); in mode 1 a
// file that does not decode leaves its entry holding -1 everywhere, without a
// report, and the walk goes on. True when the walk reached the end.
bool ReLoadGraphic(int32_t mode);
// Deletes every handle of the cache and forgets every entry. True.
bool ClearGraphicCache();

// The whole-image graph of a file in the data folder, or -1. With a cell list
// and a count above 1, the list is refilled like a cache entry's (the whole
// image, then the cells; -1 everywhere when the image did not load). quiet
// leaves a missing file unreported. The caller owns every handle.
int32_t LoadDividedGraphic(int32_t xCount, int32_t yCount, std::vector<int32_t>* cells,
                           bool quiet, const std::string& name);
