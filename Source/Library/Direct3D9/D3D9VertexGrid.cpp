// The grid draw of the Direct3D 9 backend.
#include "Direct3D9/D3D9VertexGrid.h"

#include <cstdint>

#include "Direct3D9/D3D9Batch.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9EntryPoints.h"
#include "Direct3D9/D3D9RenderState.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/VertexRecords.h"
#include "Model/ModelHooks.h"

using namespace platform;

namespace {

constexpr int kMaxIndices = 1000;
// A row pair with its two joining indices must fit one draw, and every
// vertex must have a 16-bit index.
constexpr int kMaxColumns = 499;
constexpr int kMaxVertices = 65536;
constexpr int kVertexKind2D = 2;

}  // namespace

int Graphics_D3D9_DrawVertexGrid(const VERTEX2D* vertices, int columns, int rows) {
  if (D3D9_HasDevice() == 0) return 0;
  if (vertices == nullptr || columns < 2 || rows < 2 || columns > kMaxColumns ||
      static_cast<long long>(columns) * rows > kMaxVertices) {
    return -1;
  }
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
  Graphics_D3D9_SetVertexFormatForKind(kVertexKind2D);
  uint16_t indices[kMaxIndices];
  int count = 0;
  const auto draw = [&] {
    if (count > 2) {
      D3D9Dev_DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, static_cast<UINT>(columns * rows),
                                     static_cast<UINT>(count - 2), indices, D3DFMT_INDEX16,
                                     vertices, sizeof(VERTEX2D));
      GraphicsDrawState.drawCallCount += 1;
    }
    count = 0;
  };
  for (int row = 0; row + 1 < rows; ++row) {
    const int upper = row * columns;
    const int lower = upper + columns;
    // Room for the joining index, the row pair and the repeated last index.
    if (count + 2 * columns + 2 > kMaxIndices) {
      draw();
    } else if (count > 0) {
      indices[count++] = static_cast<uint16_t>(lower);
    }
    for (int column = 0; column < columns; ++column) {
      indices[count++] = static_cast<uint16_t>(lower + column);
      indices[count++] = static_cast<uint16_t>(upper + column);
    }
    // The repeated index and the next pair's first one join the strips with
    // two degenerate triangles.
    if (row + 2 < rows) {
      indices[count] = indices[count - 1];
      ++count;
    }
  }
  draw();
  return 0;
}
