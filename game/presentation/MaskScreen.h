// The mask screen of the mask command: the library's mask layer, the mask
// images loaded by name, and a replay list of what the commands drew since the
// last clear, so the layer can be rebuilt when the graphics are re-created.
// One live record (gMaskScreen). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class MaskScreen {
 public:
  // Deletes the mask layer and every mask image; recording on.
  MaskScreen();

  int32_t active = 0;  // the mask layer exists
  std::map<std::string, int32_t> loadedMasks;  // -1 for a name that failed
  // [-9999, -1, fill value] for a clear, [x, y, mode] in screen pixels for a
  // draw, with the image's name beside it (empty for a clear).
  std::vector<std::array<int32_t, 3>> operations;
  std::vector<std::string> operationNames;
  int32_t recording = 1;  // operations are recorded only while above 0
};

// The first value of a clear in the replay list; draws never start lower.
constexpr int32_t kMaskClearMark = -9999;

// Operation -1 restarts the list with a clear of the value; 1 appends a draw.
void RecordMaskOperation(MaskScreen& mask, int operation, int x, int y, int value,
                         const std::string& name);
// Deletes the loaded masks; an active layer is filled with 0 and the list
// restarts with that clear.
void ClearMaskScreen(MaskScreen& mask);
// Draws the named image (game pixels; centred on the point when centred is 1)
// into the layer in mode 0 or 1, making the layer first.
void DrawMaskImage(MaskScreen& mask, int x, int y, int mode, int centred, const std::string& name);
// Rebuilds the layer from the replay list, recording nothing.
void ReplayMaskScreen(MaskScreen& mask);
