// The Direct3D 9 batch fixture with what the image and shape draw suites
// share: every flushed batch captured with the textures it was drawn with,
// graphs of one or more tiles on stand-in textures, and the back buffer read
// back.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "Direct3D9/D3D9DrawSetup.h"
#include "Direct3D9/D3D9Texture.h"
#include "Graphics/Graphs.h"
#include "Graphics/VertexRecords.h"
#include "tests/library/Direct3D9/D3D9BatchFixture.h"

namespace d3d9_test {

// One flushed batch.
struct DrawnBatch {
  int textureMode;
  int primitiveType;
  platform::IDirect3DBaseTexture9* texture;
  platform::IDirect3DBaseTexture9* blendTexture;
  std::vector<VERTEX_NOTEX_2D> plain;
  std::vector<VERTEX2D> textured;
  std::vector<VERTEX_BLENDTEX_2D> blended;
};
inline std::vector<DrawnBatch> gDrawnBatches;

// Records the pending batch and then hands it to the backend's real flush, so drawing proceeds as
// usual. Only batches holding vertices with dimension 0 are recorded. The textures are read from
// the draw settings at flush time, not when the vertices were written.
inline int CapturingFlush(int onMainThread) {
  const D3D9VertexBatchRecord& batch = D3D9Batch;
  if (batch.vertexCount > 0 && batch.dimension == 0) {
    DrawnBatch drawn{batch.textureMode, batch.primitiveType, D3D9DrawSettings2D.texture,
                     D3D9DrawSettings2D.blendTexture, {}, {}, {}};
    // The arrays are indexed by texture mode, so this is the array the pending vertices were
    // written into. A mode other than 0, 1 or 2 still records a batch, but with all three vectors
    // empty.
    const uint8_t* at = batch.arrays[batch.textureMode];
    const size_t count = static_cast<size_t>(batch.vertexCount);
    if (batch.textureMode == 0) drawn.plain.resize(count);
    if (batch.textureMode == 1) drawn.textured.resize(count);
    if (batch.textureMode == 2) drawn.blended.resize(count);
    if (!drawn.plain.empty()) std::memcpy(drawn.plain.data(), at, count * sizeof(VERTEX_NOTEX_2D));
    if (!drawn.textured.empty()) std::memcpy(drawn.textured.data(), at, count * sizeof(VERTEX2D));
    if (!drawn.blended.empty())
      std::memcpy(drawn.blended.data(), at, count * sizeof(VERTEX_BLENDTEX_2D));
    gDrawnBatches.push_back(std::move(drawn));
  }
  return Graphics_D3D9_FlushVertexBatch(onMainThread);
}

class D3D9DrawTest : public D3D9BatchTest {
 protected:
  void StartDrawing(bool shaders = false) {
    StartBatch(shaders);
    // From here on, every flush through the backend table passes through CapturingFlush. The
    // record is cleared after the hook is installed, so each test starts with an empty list.
    D3D9Backend.Graphics_D3D9_FlushVertexBatch = &CapturingFlush;
    gDrawnBatches.clear();
    DrawState& draw = GraphicsDrawState;
    draw.colorScale = 0xFFFFFF;
    draw.blendParam = 255;
    draw.blendGraph = -1;
    draw.alphaTestMode = -1;
    draw.z2D = 0.2f;
    draw.textureFilterMode = 0;
    SetDrawArea(0, 0, 640, 480);
    // Marks the settings changed so the next draw takes up the values set just above.
    draw.settingsChanged = 1;
    D3D9Batch.drawColor = 0xFFFFFFFFu;
    D3D9Batch.textureMode = 0;
    // The write position goes back to the start of the mode-0 array, matching the texture mode set
    // on the line before, so the batch starts empty.
    D3D9Batch.writePosition = D3D9Batch.arrays[0];
  }
  void TearDown() override {
    gDrawnBatches.clear();
    graphs_.clear();
    D3D9BatchTest::TearDown();
  }

  static void SetDrawArea(int left, int top, int right, int bottom) {
    // Holds left, top, right and bottom in that order.
    int* area = GraphicsDrawState.drawArea;
    area[0] = left;
    area[1] = top;
    area[2] = right;
    area[3] = bottom;
  }

  // The batches drawn so far, the pending one flushed first.
  static const std::vector<DrawnBatch>& Drawn() {
    // Flushing first records any batch still pending before the list is returned, so callers see
    // every vertex drawn so far.
    Graphics_Hardware_FlushVertexBatch(0);
    return gDrawnBatches;
  }
  // Starts the record afresh, the pending batch drawn first.
  static void ForgetDrawn() {
    Graphics_Hardware_FlushVertexBatch(0);
    gDrawnBatches.clear();
  }
  // Every textured vertex drawn so far, in order.
  static std::vector<VERTEX2D> TexturedVertices() {
    std::vector<VERTEX2D> all;
    for (const DrawnBatch& batch : Drawn())
      all.insert(all.end(), batch.textured.begin(), batch.textured.end());
    return all;
  }
  // Every untextured vertex drawn so far, in batch order, with the pending batch flushed first.
  static std::vector<VERTEX_NOTEX_2D> PlainVertices() {
    std::vector<VERTEX_NOTEX_2D> all;
    for (const DrawnBatch& batch : Drawn())
      all.insert(all.end(), batch.plain.begin(), batch.plain.end());
    return all;
  }

  // Owns everything its GraphRecord points at: the image, the tiles and the texture storage.
  // Graphs sit behind unique_ptr in graphs_, so those addresses stay fixed while the list grows.
  struct Graph {
    SharedImageRecord image{};
    std::vector<TextureTile> tiles;
    std::vector<BackendTextureRecord> storage;
    alignas(GraphRecord) unsigned char record[kGraphRecordBytes]{};
    GraphRecord* get() { return reinterpret_cast<GraphRecord*>(record); }
  };

  // A graph of width x height split into tiles of tileWidth columns side by
  // side, each on its own square texture of textureSize texels whose texel
  // (x, y) of the graph is texel(x, y).
  GraphRecord* MakeGraph(int width, int height, int tileWidth, int textureSize,
                         uint32_t (*texel)(int x, int y) = nullptr) {
    auto graph = std::make_unique<Graph>();
    // Rounds up. For example, width 100 with tileWidth 64 gives 2 tiles.
    const int count = (width + tileWidth - 1) / tileWidth;
    // Both vectors are sized before the loop, so the pointers taken into them below stay valid.
    graph->tiles.resize(static_cast<size_t>(count));
    graph->storage.resize(static_cast<size_t>(count));
    GraphRecord* record = new (graph->record) GraphRecord{};
    record->image = &graph->image;
    record->width = width;
    record->height = height;
    record->fwidth = static_cast<float>(width);
    record->fheight = static_cast<float>(height);
    record->drawTileCount = count;
    graph->image.desc.hardware = 1;
    graph->image.textureCount = count;
    graph->image.width = width;
    graph->image.height = height;
    graph->image.tiles = graph->tiles.data();
    const float size = static_cast<float>(textureSize);
    for (int index = 0; index < count; ++index) {
      const int left = index * tileWidth;
      // The last tile may be narrower. In the example above, tile 1 starts at 64 and uses min(64,
      // 100 - 64) = 36 columns.
      const int used = std::min(tileWidth, width - left);
      // Texels outside the used columns and rows stay opaque black.
      platform::IDirect3DTexture9* texture = MakeTexture(textureSize, textureSize, 0xFF000000u);
      if (texel != nullptr) Fill(texture, left, used, height, texel);
      D3D9ImageTextures objects{};
      objects.texture = texture;
      // The tile's storage holds a byte copy of the texture objects. The tile then points at that
      // storage element.
      std::memcpy(graph->storage[static_cast<size_t>(index)].storage, &objects, sizeof objects);
      TextureTile& tile = graph->tiles[static_cast<size_t>(index)];
      tile = TextureTile{&graph->storage[static_cast<size_t>(index)], left, 0, used, height,
                         textureSize, textureSize};
      DrawTile& draw = record->DrawTiles()[index];
      draw = DrawTile{};
      draw.x = left;
      draw.width = used;
      draw.height = height;
      const float x0 = static_cast<float>(left);
      const float x1 = static_cast<float>(left + used);
      const float y1 = static_cast<float>(height);
      // Texture coordinates cover only the used part of the texture. For example, 36 columns on a
      // 64-texel texture give u1 = 0.5625.
      const float u1 = static_cast<float>(used) / size;
      const float v1 = static_cast<float>(height) / size;
      // Each corner is x, y, u, v, in the order top-left, top-right, bottom-left, bottom-right.
      const float corners[4][4] = {{x0, 0, 0, 0}, {x1, 0, u1, 0}, {x0, y1, 0, v1}, {x1, y1, u1, v1}};
      std::memcpy(draw.vertices, corners, sizeof corners);
      // The top-left triangle holds corners 0, 1 and 2.
      draw.cornerFlags[0] = draw.cornerFlags[1] = draw.cornerFlags[2] = 1;
      draw.texture = &tile;
    }
    // The returned record points into this Graph, which stays alive until TearDown clears graphs_.
    graphs_.push_back(std::move(graph));
    return record;
  }

  static platform::IDirect3DBaseTexture9* TextureOf(const GraphRecord* graph, int tile) {
    // Reaches the texture through the draw tile's TextureTile and its storage.
    return Graphics_D3D9_TileTextures(graph->DrawTiles()[tile].texture)->texture;
  }

  // The back buffer as 0xAARRGGBB, row by row.
  static std::vector<uint32_t> BackBuffer(int* width = nullptr) {
    platform::Rgba8Image image;
    EXPECT_TRUE(platform::ReadD3D9SurfaceRGBA8(D3D9Globals.backBuffer, &image));
    if (width != nullptr) *width = image.width;
    std::vector<uint32_t> pixels;
    // Converts the read-back RGBA bytes to 0xAARRGGBB. Any trailing bytes short of a whole pixel
    // are skipped.
    for (size_t at = 0; at + 3 < image.pixels.size(); at += 4) {
      const uint8_t* p = &image.pixels[at];
      pixels.push_back(uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
    return pixels;
  }
  static void ClearBackBuffer(uint32_t color) {
    // Clears only a fixed 64 x 48 rectangle, not the whole 640 x 480 draw area.
    platform::D3DRECT all{0, 0, 64, 48};
    D3D9Dev_Clear(1, &all, platform::D3DCLEAR_TARGET, color, 1.0f, 0);
  }

 private:
  static void Fill(platform::IDirect3DTexture9* texture, int left, int used, int height,
                   uint32_t (*texel)(int x, int y)) {
    platform::D3DLOCKED_RECT locked{};
    // If the lock fails, the texture keeps its black fill and nothing is reported.
    if (texture->LockRect(0, &locked, nullptr, 0) != platform::D3D_OK) return;
    for (int y = 0; y < height; ++y) {
      // Pitch counts bytes per row and can exceed used * 4, so each row is addressed from pBits
      // separately.
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < used; ++x) row[x] = texel(left + x, y);
    }
    texture->UnlockRect(0);
  }

  // Keeps every graph made by MakeGraph alive for the test; it is cleared in TearDown.
  std::vector<std::unique_ptr<Graph>> graphs_;
};

}  // namespace d3d9_test
