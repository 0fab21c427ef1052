// The steps around the passes of a graph filter call on Direct3D 11: the
// pass plan, the choice of what each pass reads and writes (work graphs
// where a pass would read what it writes, or where the destination cannot
// be drawn into) and the copy of the last output back into the destination.
#include <algorithm>

#include "Direct3D11/D3D11GraphFilter.h"
#include "Direct3D11/D3D11GraphFilterPass.h"
#include "Direct3D11/D3D11StretchCopy.h"
#include "Direct3D11/D3D11Texture.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"
#include "Image/GraphFilter.h"
#include "Image/GraphFilterHardware.h"

using namespace platform;

namespace {

// What prepare needs to know of a pass's source or destination.
struct PassEnd {
  GraphRecord* graph = nullptr;
  ShadowMapRecord* shadowMap = nullptr;
  int channelCount = 0;
};

// A graph or a shadow map (its pending load finished first); false for
// anything else.
bool LookUpPassEnd(int handle, PassEnd* end) {
  if (GraphRecord* graph = Graphics_Image_LookupGraphRecord(handle, 0)) {
    if (graph->image == nullptr) return false;
    end->graph = graph;
    end->channelCount = graph->image->desc.channelCount;
    return true;
  }
  if (ShadowMapRecord* shadowMap = Graphics_ShadowMap_LookupRecord(handle, 0)) {
    end->shadowMap = shadowMap;
    end->channelCount = 1;
    return true;
  }
  return false;
}

// Draws every piece of the graph into the work graph at the piece's place.
void CopyPieces(const GraphRecord* graph, int work) {
  GraphRecord* target = Graphics_Image_LookupGraphRecord(work, 0);
  if (target == nullptr || target->image == nullptr || target->image->tiles == nullptr) return;
  D3D11ImageTextures* into = Graphics_D3D11_TileTextures(&target->image->tiles[0]);
  if (into == nullptr || into->targets == nullptr) return;
  const DrawTile* tiles = graph->DrawTiles();
  for (int i = 0; i < graph->drawTileCount; ++i) {
    const DrawTile& tile = tiles[i];
    D3D11ImageTextures* from = Graphics_D3D11_TileTextures(tile.texture);
    if (from == nullptr) continue;
    const RECT source{tile.textureX, tile.textureY, tile.textureX + tile.width,
                      tile.textureY + tile.height};
    const RECT place{tile.x, tile.y, tile.x + tile.width, tile.y + tile.height};
    Graphics_D3D11_ShaderStretchBlt(from->texture, from->view, &source, into->texture,
                                    into->targets[0], &place, 0, 0, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, 0, nullptr, 0);
  }
}

}  // namespace

int Graphics_D3D11_BeginGraphFilter(GraphFilterJob* job, const GraphFilterParams*) {
  job->passCount = 1;
  job->workFlag = 0;
  if (job->blendFlag == 0 && job->type == GRAPH_FILTER_GAUSS) {
    job->passCount = 2;
    job->workFlag = 1;
  } else if (job->blendFlag == 0 && job->type == GRAPH_FILTER_SSAO) {
    job->passCount = 3;
    job->workFlag = 1;
  }
  if (job->x1 != job->destX || job->y1 != job->destY) job->workFlag = 1;
  return 0;
}

int Graphics_D3D11_PrepareFilterPass(GraphFilterJob* job, int* source, int* output) {
  PassEnd from;
  if (!LookUpPassEnd(job->source, &from)) return -1;
  PassEnd to;
  if (job->destination != -2 && !LookUpPassEnd(job->destination, &to)) return -1;

  const bool sourceIsGraph = from.graph != nullptr;
  const bool undrawable = to.graph != nullptr && to.graph->image->desc.drawable == 0;
  const bool needsWorkOutput = sourceIsGraph && job->destination != -2 &&
                               (job->source == job->destination || undrawable);
  // The last pass never renders into slot 0: it writes the destination.
  const bool ping = job->workFlag == 1 && (job->passIndex & 1) == (job->passCount & 1);
  const bool copySource =
      sourceIsGraph && job->passIndex == 0 &&
      (from.graph->image->textureCount > 1 || from.graph->x != 0 || from.graph->y != 0);
  int copySlot = 0;
  int outputSlot = -1;
  if (ping) {
    outputSlot = 0;
    copySlot = 1;
  } else if (needsWorkOutput) {
    outputSlot = 1;
  }

  if (outputSlot < 0) {
    *output = job->destination;
  } else {
    int width = 0;
    int height = 0;
    if (copySource) {
      width = from.graph->width;
      height = from.graph->height;
    } else if (sourceIsGraph) {
      const TextureTile* tile = from.graph->image->tiles;
      width = tile != nullptr ? tile->textureWidth : from.graph->width;
      height = tile != nullptr ? tile->textureHeight : from.graph->height;
    } else {
      width = from.shadowMap->width;
      height = from.shadowMap->height;
    }
    // The pass writes at the destination point: the work graph reaches it.
    int right = 0;
    int bottom = 0;
    Graphics_Hardware_FilterOutputCorner(job, &right, &bottom);
    width = std::max(width, right);
    height = std::max(height, bottom);
    const int work = Graphics_D3D11_GetFilterWorkTexture(to.channelCount, width, height, outputSlot);
    if (work < 0) return -1;
    if (!ping && Graphics_Hardware_KeepDestinationInWork(job, work) != 0) return -1;
    *output = work;
  }

  if (copySource) {
    const int copy = Graphics_D3D11_GetFilterWorkTexture(from.channelCount, from.graph->width,
                                                         from.graph->height, copySlot);
    if (copy < 0) return -1;
    CopyPieces(from.graph, copy);
    *source = copy;
  }
  return 0;
}

int Graphics_D3D11_FinishGraphFilter(GraphFilterJob* job, int lastOutput, int lastResult) {
  if (lastResult < 0) return 0;
  if ((job->workFlag == 1 && job->source == job->destination) || lastOutput != job->destination) {
    int right = 0;
    int bottom = 0;
    Graphics_Hardware_FilterOutputCorner(job, &right, &bottom);
    Graphics_Image_CopyTargetRectToGraph(lastOutput, 0, 0, job->destX, job->destY, right, bottom,
                                         job->destX, job->destY, job->destination);
  }
  return 0;
}
