// The draws of caller-built geometry: vertex lists and textured quad lists.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "Base.h"
#include "Graphics/DrawBracket.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/VertexRecords.h"
#include "Windows/System.h"
#include "Memory.h"
#include "SoftRender/MemImgDrawState.h"
#include "Sound/MovieHandle.h"

namespace {

// The colour scale and blend parameter applied to copies of the vertices in
// the reused prescale buffer; null when the buffer cannot grow.
const VERTEX2D* Prescale(const VERTEX2D* vertices, int count) {
  // e.g. count 100 needs 2800 bytes; the size is worked out in 64 bits, and anything above INT_MAX
  // returns null.
  const DrawState& state = GraphicsDrawState;
  const int64_t bytes = static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(VERTEX2D));
  if (bytes > INT_MAX) return nullptr;
  GraphicsSystemState& system = GraphicsSystem;
  // The buffer only grows. The old block is freed before the new one is taken, so a failed
  // allocation leaves the buffer empty, with size 0.
  if (system.vertexListCopyBytes < bytes) {
    TrackedFree(system.vertexListCopy);
    system.vertexListCopy = nullptr;
    system.vertexListCopyBytes = 0;
    system.vertexListCopy = TrackedAlloc(static_cast<size_t>(bytes), __FILE__, __LINE__);
    if (system.vertexListCopy == nullptr) return nullptr;
    system.vertexListCopyBytes = static_cast<int>(bytes);
  }
  // colorScale holds red, green and blue as 0xRRGGBB.
  const int red = static_cast<int>(state.colorScale >> 16 & 0xFF);
  const int green = static_cast<int>(state.colorScale >> 8 & 0xFF);
  const int blue = static_cast<int>(state.colorScale & 0xFF);
  const int param = std::clamp(state.blendParam, 0, 255);
  auto* copy = static_cast<VERTEX2D*>(system.vertexListCopy);
  for (int index = 0; index < count; ++index) {
    VERTEX2D vertex = vertices[index];
    uint8_t bgra[4];
    // In memory the colour bytes are blue, green, red, alpha, so each byte is scaled by its own
    // channel.
    std::memcpy(bgra, &vertex.color, 4);
    bgra[0] = static_cast<uint8_t>(MemImgMulTable[bgra[0]][blue]);
    bgra[1] = static_cast<uint8_t>(MemImgMulTable[bgra[1]][green]);
    bgra[2] = static_cast<uint8_t>(MemImgMulTable[bgra[2]][red]);
    // Alpha is scaled only while a blend mode is set, and then by the clamped blend parameter.
    if (state.blendMode != 0) bgra[3] = static_cast<uint8_t>(MemImgMulTable[bgra[3]][param]);
    std::memcpy(&vertex.color, bgra, 4);
    copy[index] = vertex;
  }
  // The copy lives in a shared buffer and is overwritten by the next Prescale.
  return copy;
}

bool NeedsPrescale() {
  const DrawState& state = GraphicsDrawState;
  // e.g. colorScale 0xFFFFFF with blendMode 0 needs no copy; a scale of 0x80FFFF, or blend mode 1
  // with param 128, needs one.
  return (state.colorScale & 0xFFFFFF) != 0xFFFFFF ||
         (state.blendMode != 0 && state.blendParam != 255);
}

}  // namespace

int DrawVertexList2D(const VERTEX2D* vertices, int count, int primitiveType, int graph, int trans) {
  // A count of 0 with null vertices is accepted.
  if (count < 0 || (count > 0 && vertices == nullptr)) return -1;
  Graphics_Draw_WaitIfInactive();
  GraphRecord* record = nullptr;
  bool hardwareDraw = Graphics_Draw_IsHardwarePath();
  // When a graph is given, the prepared graph decides the path and the graph's movie is advanced
  // before the draw.
  if (graph != VERTEX_LIST_NO_GRAPH) {
    BracketGraph prepared{};
    if (Graphics_Draw_PrepareGraph(graph, BlendGraphStep::kNone, &prepared) != 0) return -1;
    record = prepared.graph;
    hardwareDraw = prepared.hardware;
    if (record->image->movie != -1) RefreshMovieFrame(record->image->movie, 0);
  }
  // A failed copy fails the whole draw, with -1.
  if (NeedsPrescale()) {
    vertices = Prescale(vertices, count);
    if (vertices == nullptr) return -1;
  }
  Graphics_Draw_Ensure2D();
  const int* area = GraphicsDrawState.drawArea;
  // The whole draw area is the bracket rectangle; on the software path the lambda returns 0
  // without drawing.
  return Graphics_Draw_RunBracket(hardwareDraw, BracketRect{area[0], area[1], area[2], area[3]},
                                  false, [&] {
                                    return hardwareDraw
                                               ? Graphics_Hardware_DrawUserVertexList2D(
                                                     vertices, count, primitiveType, record, 0, trans)
                                               : 0;
                                  });
}

int Graphics_Draw_DrawTexturedQuadsF(const TexturedQuadList* list) {
  // Refused outside a started frame.
  if (LibraryFrame.started == 0) return -1;
  if (list == nullptr || list->count < 0 || (list->count > 0 && list->vertices == nullptr)) {
    return -1;
  }
  // An empty draw area returns 0 with nothing drawn.
  if (Graphics_Draw_IsAreaEmpty()) return 0;
  Graphics_Draw_WaitIfInactive();
  BracketGraph g{};
  if (Graphics_Draw_PrepareGraph(list->graph, BlendGraphStep::kCheck, &g) != 0) return -1;
  Graphics_Draw_Ensure2D();
  // The minima start high and the maxima at 0, so no quads give
  // (0x0FFFFFFE, 0x0FFFFFFE, 1, 1).
  int minX = 0x0FFFFFFF;
  int minY = 0x0FFFFFFF;
  int maxX = 0;
  int maxY = 0;
  // Counted in 64 bits so that count * 4 cannot overflow int.
  const int64_t corners = static_cast<int64_t>(list->count) * 4;
  for (int64_t index = 0; index < corners; ++index) {
    const int x = TruncateDoubleToInt(list->vertices[index].x);
    const int y = TruncateDoubleToInt(list->vertices[index].y);
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  }
  // The bounding box of all corners, widened by one pixel on every side.
  const BracketRect rect{minX - 1, minY - 1, maxX + 1, maxY + 1};
  return Graphics_Draw_RunBracket(g.hardware, rect, false, [&] {
    return g.hardware ? Graphics_Hardware_DrawImageQuadsF(list, g.graph, g.blend) : 0;
  });
}
