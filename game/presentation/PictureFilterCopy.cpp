#include "game/presentation/PictureFilterCopy.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "game/presentation/GraphicsPort.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureSteps.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

// The library's filter types the picture filters use.
constexpr int kGaussFilter = 1;
constexpr int kHsbFilter = 5;
constexpr int kInvertFilter = 6;
constexpr int kLevelFilter = 7;

bool IsFrame(const PictureSlot& slot) { return slot.shape != 0; }

// The copy drawn from the slot's graph into a drawable graph of the image's
// size; -1 when the graph cannot be made.
int32_t DrawnCopy(const PictureSlot& slot, int alpha) {
  GraphicsPort& port = Graphics();
  const int32_t copy = port.CreateDrawableGraph(slot.imageWidth, slot.imageHeight, alpha);
  if (copy == -1) return -1;
  const int remembered = port.GetDrawTarget();
  port.SetDrawTarget(copy);
  port.SetBlendMode(0, 255);
  port.SetDrawColorScale(255, 255, 255);
  port.DrawGraphAt(0, 0, slot.graph, 1);
  port.SetDrawTarget(remembered);
  return copy;
}

// The entry's value at the index; an entry read short from save data holds 0
// for what it lacks.
int32_t EntryValue(const PictureFilterEntry& entry, size_t index) {
  return index < entry.size() ? entry[index] : 0;
}

int32_t BlurWidth(int32_t strength) {
  if (strength <= 7) return 8;
  if (strength <= 11) return 16;
  return 32;
}

}  // namespace

bool CreatePictureFilterCopy(PictureSlot& slot) {
  if (slot.filteredGraph != -1) return true;
  const int32_t dx = IsFrame(slot) ? 3 : slot.divisionsX;
  const int32_t dy = IsFrame(slot) ? 3 : slot.divisionsY;
  if (SoftModeFlag != 0 && slot.screenshotKind < 1) {
    // The software renderer filters a freshly loaded copy of the file. Only
    // its graphs are taken: the slot keeps its sizes, divisions and cut.
    PictureSlot loaded;
    if (!LoadPictureImageUncached(loaded, dx, dy, slot.fileName)) return false;
    slot.ownGraph = slot.graph;
    slot.ownDivisionGraphs = slot.divisionGraphs;
    slot.graph = loaded.graph;
    slot.divisionGraphs = loaded.divisionGraphs;
    slot.filteredGraph = slot.graph;
    return true;
  }
  // A screenshot on the software renderer has no alpha to keep.
  const int32_t copy = DrawnCopy(slot, SoftModeFlag == 0 ? 1 : 0);
  if (copy == -1) return false;
  slot.ownGraph = slot.graph;
  slot.ownDivisionGraphs = slot.divisionGraphs;
  slot.graph = copy;
  slot.filteredGraph = copy;
  // The old division graphs stay with their owner: the copy gets its own.
  if (slot.cut != 0) {
    slot.divisionGraphs = {
        Graphics().DeriveGraphRegion(0, 0, slot.imageWidth, slot.imageHeight, slot.graph)};
  } else {
    DerivePictureDivisions(slot, dx, dy);
  }
  return true;
}

void DerivePictureDivisions(PictureSlot& slot, int32_t dx, int32_t dy) {
  GraphicsPort& port = Graphics();
  slot.divisionGraphs.clear();
  for (int32_t row = 0; row < dy; ++row) {
    for (int32_t column = 0; column < dx; ++column) {
      slot.divisionGraphs.push_back(port.DeriveGraphRegion(
          column * slot.divisionWidth, row * slot.divisionHeight, slot.divisionWidth,
          slot.divisionHeight, slot.graph));
    }
  }
}

void ApplyPictureFilter(PictureSlot& slot, const PictureFilterEntry& entry) {
  if (slot.shapeKind >= 0 || slot.stringPicture != 0 || entry.empty()) return;
  // Without a copy the filter would change the image every picture shares.
  if (!CreatePictureFilterCopy(slot)) return;
  const int32_t a = EntryValue(entry, 1);
  const int32_t b = EntryValue(entry, 2);
  const int32_t c = EntryValue(entry, 3);
  const int32_t e = EntryValue(entry, 4);
  GraphicsPort& port = Graphics();
  switch (entry[0]) {
    case 0: {
      // The C remainder keeps the sign of the dividend.
      const int32_t hue = ((a % 360) + 180) % 360 - 180;
      const std::array<int, 4> values{0, hue, b, c};
      port.ApplyGraphFilter(slot.graph, kHsbFilter, values);
      break;
    }
    case 1: {
      const std::array<int, 4> values{1, a, b, c};
      port.ApplyGraphFilter(slot.graph, kHsbFilter, values);
      break;
    }
    case 2: {
      const int32_t strength =
          ClampToInt32(int64_t{std::clamp(a, 0, 16)} * (int64_t{a} * 10 + 10));
      const std::array<int, 2> values{BlurWidth(a), strength};
      port.ApplyGraphFilter(slot.graph, kGaussFilter, values);
      break;
    }
    case 3: port.ApplyGraphFilter(slot.graph, kInvertFilter, {}); break;
    case 5: {
      const std::array<int, 5> values{std::clamp(a, 0, 255), std::clamp(b, 0, 255), 100,
                                      std::clamp(c, 0, 255), std::clamp(e, 0, 255)};
      port.ApplyGraphFilter(slot.graph, kLevelFilter, values);
      break;
    }
    default: break;
  }
}

void RemovePictureFilterCopy(PictureSlot& slot) {
  // Entries without a copy (their image failed to load) go as well, so that
  // they never reach the next image shown here.
  slot.filterList.clear();
  if (slot.filteredGraph == -1) return;
  GraphicsPort& port = Graphics();
  for (int32_t graph : slot.divisionGraphs) port.DeleteGraphHandle(graph);
  port.DeleteGraphHandle(slot.filteredGraph);
  slot.graph = slot.ownGraph;
  slot.divisionGraphs = slot.ownDivisionGraphs;
  slot.filteredGraph = -1;
  slot.ownGraph = -1;
}
