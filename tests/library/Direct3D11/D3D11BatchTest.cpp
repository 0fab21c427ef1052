// The Direct3D 11 common buffers, one-off indexed lists, the 2D vertex batch
// and the 2D draw-settings setters on the stand-in device.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/ShaderHandles.h"
#include "Main/Windows/System.h"
#include "platform/d3d/DeviceObservation.h"
#include "platform/d3d/StandInObject.h"
#include "platform/d3d11/D3D11StandIn.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Direct3D11/D3D11BackendFixture.h"

using namespace platform;
using d3d11_test::D3D11BackendTest;

namespace {

// Reads the width back from the buffer's own description, so the tests check what the device was
// asked to make rather than the size the backend recorded.
UINT ByteWidth(ID3D11Buffer* buffer) {
  D3D11_BUFFER_DESC desc{};
  buffer->GetDesc(&desc);
  return desc.ByteWidth;
}

// Each test starts with the device, the built-in constant buffers, shaders and vertex layouts
// made. The 2D batch is mapped and empty, the backend kind is 2 and the backend table's flush
// entry points at the real flush.
class D3D11BatchTest : public D3D11BackendTest {
 protected:
  void SetUp() override {
    D3D11BackendTest::SetUp();
    ASSERT_EQ(BringUpDrawing(), 0);
    GraphicsBackendKind = 2;
    // The table's flush entry is replaced here and put back from savedFlush_ in TearDown, so a
    // later test sees the entry it had before.
    savedFlush_ = D3D11Backend.Graphics_D3D11_FlushVertexBatch;
    D3D11Backend.Graphics_D3D11_FlushVertexBatch = &Graphics_D3D11_FlushVertexBatch;
    ASSERT_EQ(StartBatch(), 0);
    // StartBatch's own flush leaves a draw record and log lines. Taking them here makes each
    // test's first TakeD3D11Draws and LoggedText see only its own work.
    TakeD3D11Draws();
    ClearLoggedTexts();
  }

  void TearDown() override {
    // A test that requested quit and then failed an assertion before clearing it would leave the
    // request set. It is cleared before the base teardown releases the backend.
    ClearQuitRequested();
    GraphicsBackendKind = 0;
    D3D11Backend.Graphics_D3D11_FlushVertexBatch = savedFlush_;
    D3D11BackendTest::TearDown();
  }

  // Holds the flush entry the table had before SetUp, for TearDown to restore; it is null only
  // until SetUp runs.
  int (*savedFlush_)(int, int) = nullptr;

  // Six kind-1 vertices into the batch, each x its index.
  static bool AddSix() {
    // Reserving 6 vertices with topology 4 can first flush what is batched. The vertices are 28
    // bytes apart; only the first float of each, its x, is written here.
    auto* at = static_cast<uint8_t*>(Graphics_D3D11_Batch_Reserve(6, 4));
    // A null reserve gives no room for the six; the caller sees false and asserts.
    if (at == nullptr) return false;
    for (int i = 0; i < 6; ++i) {
      const float x = static_cast<float>(i);
      std::memcpy(at + i * 28, &x, sizeof x);
    }
    return true;
  }
};

TEST_F(D3D11BatchTest, TheCommonVertexBufferGrowsWithHeadroomAndUnbindsItself) {
  // The expected widths agree with the request plus 16,384, rounded up to a multiple of 16: 1
  // gives 16,400, 16,401 gives 32,800 and the failed 40,000 logs 56,384.
  ASSERT_EQ(Graphics_D3D11_CommonVertexBuffer_Reserve(1), 0);
  ID3D11Buffer* first = D3D11Batch.commonBuffer;
  EXPECT_EQ(ByteWidth(first), 16400u);
  EXPECT_EQ(D3D11Batch.commonBufferSize, 16400);
  // A request equal to the current size still fits, so the same buffer object is kept.
  ASSERT_EQ(Graphics_D3D11_CommonVertexBuffer_Reserve(16400), 0);
  EXPECT_EQ(D3D11Batch.commonBuffer, first);

  // The buffer is bound first so the test can see that replacing it on growth also clears the
  // cached vertex-buffer binding to the old buffer.
  Graphics_D3D11_RenderState_BindVertexBuffer(first, 28);
  ASSERT_EQ(Graphics_D3D11_CommonVertexBuffer_Reserve(16401), 0);
  EXPECT_EQ(ByteWidth(D3D11Batch.commonBuffer), 32800u);
  EXPECT_EQ(D3D11State.vertexBuffer, nullptr);
  // Seven built-in constant buffers, the batch buffer and one common buffer: the outgrown buffer
  // is no longer counted.
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountBuffer], 7 + 1 + 1);

  // The next CreateBuffer fails. The reserve then returns -1, logs the size it asked for, and
  // leaves no buffer and a size of 0 rather than the old ones.
  AddD3DFault("ID3D11Device::CreateBuffer", 1, E_OUTOFMEMORY);
  EXPECT_EQ(Graphics_D3D11_CommonVertexBuffer_Reserve(40000), -1);
  EXPECT_EQ(LoggedText(), "汎用描画用の頂点バッファの作成に失敗しました( サイズ 56384 byte )\n");
  EXPECT_EQ(D3D11Batch.commonBuffer, nullptr);
  EXPECT_EQ(D3D11Batch.commonBufferSize, 0);
}

TEST_F(D3D11BatchTest, AnIndexedListIsDrawnOnceFromTheCommonBuffersOfItsFormat) {
  // Three vertices of five floats each, matching the kind-0 stride of 20 bytes checked below.
  const float vertices[3 * 5] = {0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 4, 0, 0, 0};
  const uint16_t shortIndices[3] = {0, 1, 2};
  const uint32_t longIndices[6] = {0, 1, 2, 2, 1, 0};
  // The test pairs format 57 with 16-bit indices and 42 with 32-bit ones, and each format has its
  // own common index buffer. The sizes follow the vertex buffer's rule: 3 × 2 bytes gives 16,400
  // and 6 × 4 bytes gives 16,416.
  ASSERT_EQ(Graphics_D3D11_DrawIndexedList(0, 4, vertices, 3, shortIndices, 3, 57, 1), 0);
  ASSERT_EQ(Graphics_D3D11_DrawIndexedList(0, 4, vertices, 3, longIndices, 6, 42, 1), 0);
  // Taking the records also clears them, so later takes see only newer draws.
  const std::vector<D3D11DrawRecord> draws = TakeD3D11Draws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_TRUE(draws[0].indexed);
  EXPECT_EQ(draws[0].count, 3u);
  EXPECT_EQ(draws[0].indexFormat, 57);
  EXPECT_EQ(draws[0].indexBuffer, StandInId(D3D11Batch.commonIndexBuffer16));
  EXPECT_EQ(draws[0].vertexStride, 20u);
  EXPECT_EQ(draws[0].vertexShader, StandInId(D3D11Shaders.vertex2D[0]));
  EXPECT_EQ(draws[0].inputLayout, StandInId(D3D11Shaders.vertexKind[0]));
  EXPECT_EQ(draws[1].count, 6u);
  EXPECT_EQ(draws[1].indexFormat, 42);
  EXPECT_EQ(draws[1].indexBuffer, StandInId(D3D11Batch.commonIndexBuffer32));
  EXPECT_EQ(D3D11Batch.commonIndexBuffer16Size, 16400);
  EXPECT_EQ(D3D11Batch.commonIndexBuffer32Size, 16416);

  // Releasing the bound 32-bit buffer leaves the cache with none, format 57.
  ASSERT_EQ(Graphics_D3D11_CommonIndexBuffer_Release(42), 0);
  EXPECT_EQ(D3D11State.indexBuffer, nullptr);
  EXPECT_EQ(D3D11State.indexFormat, 57);
  EXPECT_EQ(D3D11Batch.commonIndexBuffer32, nullptr);
  EXPECT_EQ(D3D11Batch.commonIndexBuffer32Size, 0);

  // Without an index buffer nothing is drawn.
  AddD3DFault("ID3D11Device::CreateBuffer", 1, E_OUTOFMEMORY);
  // With the 32-bit buffer gone the list must make a new one. The injected failure makes the call
  // return -1 after logging the 16,416 bytes it asked for.
  EXPECT_EQ(Graphics_D3D11_DrawIndexedList(0, 4, vertices, 3, longIndices, 6, 42, 1), -1);
  EXPECT_EQ(LoggedText(),
            "汎用描画用のインデックスバッファの作成に失敗しました( サイズ 16416 byte )\n");
  EXPECT_TRUE(TakeD3D11Draws().empty());
}

TEST_F(D3D11BatchTest, AHandleBufferRangeIsWrittenAtElementOffsets) {
  // A 64-byte default-usage buffer that the CPU cannot read. It becomes the backend part of a
  // vertex-buffer record with 8-byte elements.
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = 64;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  D3D11BufferPart part{};
  ASSERT_EQ(D3D11Dev_CreateBuffer(&desc, nullptr, &part.buffer), S_OK);
  VertexBufferRecord record{};
  record.elementSize = 8;
  record.backend = &part;
  const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Two elements from element 3: the 16 bytes land at byte 3 × 8 = 24, ending before byte 40, and
  // the rest of the buffer stays zero.
  ASSERT_EQ(Graphics_D3D11_Buffer_UpdateRange(&record, 3, bytes, 2), 0);
  // Read back through a staging copy.
  D3D11_BUFFER_DESC stagingDesc{};
  stagingDesc.ByteWidth = 64;
  stagingDesc.Usage = D3D11_USAGE_STAGING;
  stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ID3D11Buffer* staging = nullptr;
  ASSERT_EQ(D3D11Dev_CreateBuffer(&stagingDesc, nullptr, &staging), S_OK);
  // A default-usage buffer cannot be mapped for reading, so its contents are first copied into a
  // staging buffer with CPU read access.
  D3D11Ctx_CopyResource(staging, part.buffer);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(D3D11Ctx_Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  std::vector<uint8_t> expected(64, 0);
  std::memcpy(expected.data() + 24, bytes, 16);
  EXPECT_EQ(std::memcmp(mapped.pData, expected.data(), 64), 0);
  // The staging buffer is unmapped and released so the teardown's object counts can end at zero.
  D3D11Ctx_UnmapAsync(staging, 0, 0);
  D3D11Buffer_ReleaseCounted(staging);
  // Releasing through the record frees its buffer and nulls the part's pointer, leaving nothing
  // for teardown to find.
  ASSERT_EQ(Graphics_D3D11_IndexBuffer_Release(&record), 0);
  EXPECT_EQ(part.buffer, nullptr);
}

TEST_F(D3D11BatchTest, AFullBatchFlushesBeforeItReachesItsMaximum) {
  // StartBatch's flush leaves the batch buffer mapped, with the write position at its start.
  ASSERT_NE(D3D11Batch.mapped, nullptr);
  EXPECT_EQ(D3D11Batch.writePosition, D3D11Batch.mapped);
  // 389 reserves of six make 2,334 vertices of 28 bytes, 65,352 bytes of the 65,536-byte buffer,
  // and nothing is drawn yet.
  for (int draw = 0; draw < 389; ++draw) ASSERT_TRUE(AddSix());
  EXPECT_EQ(D3D11Batch.vertexCount, 2334);
  EXPECT_TRUE(TakeD3D11Draws().empty());
  // The 390th reserve does not fit under the limit. The 2,334 batched vertices are drawn first,
  // from the start of the batch buffer, and the new six begin the next batch.
  ASSERT_TRUE(AddSix());
  std::vector<D3D11DrawRecord> draws = TakeD3D11Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].count, 2334u);
  EXPECT_EQ(draws[0].start, 0u);
  EXPECT_EQ(draws[0].vertexStride, 28u);
  EXPECT_EQ(draws[0].topology, 4);
  EXPECT_EQ(draws[0].vertexBuffer, StandInId(D3D11Batch.batchBuffer));
  EXPECT_EQ(D3D11Batch.vertexCount, 6);

  // A change of topology flushes what was batched.
  ASSERT_NE(Graphics_D3D11_Batch_Reserve(2, 2), nullptr);
  draws = TakeD3D11Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].count, 6u);
  EXPECT_EQ(D3D11Batch.topology, 2);

  // An empty flush draws nothing and stays mapped at the start.
  ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(-1, 0), 0);
  ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(-1, 0), 0);
  EXPECT_EQ(TakeD3D11Draws().size(), 1u);
  EXPECT_NE(D3D11Batch.mapped, nullptr);
  EXPECT_EQ(D3D11Batch.writePosition, D3D11Batch.mapped);
}

TEST_F(D3D11BatchTest, QuitAndSuppressDropTheBatch) {
  // Pass 0 drops the batch through suppressDrawing and pass 1 through a quit request. Both are
  // undone at the end of each pass, so each pass sees only its own cause.
  for (int quit = 0; quit < 2; ++quit) {
    ASSERT_TRUE(AddSix());
    if (quit != 0) {
      SetQuitRequested();
    } else {
      D3D11Batch.suppressDrawing = 1;
    }
    // The flush reports success while drawing nothing. It still empties the batch and rewinds the
    // write position.
    ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(0, 0), 0);
    EXPECT_TRUE(TakeD3D11Draws().empty());
    EXPECT_EQ(D3D11Batch.vertexCount, 0);
    EXPECT_EQ(D3D11Batch.writePosition, D3D11Batch.mapped);
    D3D11Batch.suppressDrawing = 0;
    ClearQuitRequested();
  }
}

TEST_F(D3D11BatchTest, EveryDeviceDrawCountsOneDrawCallOfTheFrame) {
  // Zeroed so the count read at the end covers only these calls.
  GraphicsDrawState.drawCallCount = 0;
  // A batch, an empty flush, a dropped batch, the shared buffer and an
  // indexed list: three device draws.
  ASSERT_TRUE(AddSix());
  ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(0, 0), 0);
  // The batch is already empty here, so this flush adds no draw.
  ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(0, 0), 0);
  ASSERT_TRUE(AddSix());
  SetQuitRequested();
  ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(0, 0), 0);
  ClearQuitRequested();
  float vertices[4 * 7] = {};
  ASSERT_EQ(Graphics_D3D11_SharedVertexBuffer_Draw(1, 5, vertices, 4, 1), 0);
  const uint16_t indices[3] = {0, 1, 2};
  ASSERT_EQ(Graphics_D3D11_DrawIndexedList(1, 4, vertices, 3, indices, 3, 57, 1), 0);
  // Only real device draws add to the frame's count: the empty flush and the dropped batch add
  // nothing, so 3 draws give a count of 3.
  EXPECT_EQ(TakeD3D11Draws().size(), 3u);
  EXPECT_EQ(GraphicsDrawState.drawCallCount, 3);
}

TEST_F(D3D11BatchTest, TheSharedBufferDrawsAtOnceWithTheKindsShader) {
  float vertices[4 * 7] = {};
  // Kind 1 with topology 5 and four vertices is drawn at once, not batched. It uses the common
  // vertex buffer at a 28-byte stride and the kind's 2D vertex shader, and vertexShaderStandard
  // becomes 1.
  ASSERT_EQ(Graphics_D3D11_SharedVertexBuffer_Draw(1, 5, vertices, 4, 1), 0);
  const std::vector<D3D11DrawRecord> draws = TakeD3D11Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_FALSE(draws[0].indexed);
  EXPECT_EQ(draws[0].count, 4u);
  EXPECT_EQ(draws[0].topology, 5);
  EXPECT_EQ(draws[0].vertexStride, 28u);
  EXPECT_EQ(draws[0].vertexBuffer, StandInId(D3D11Batch.commonBuffer));
  EXPECT_EQ(draws[0].vertexShader, StandInId(D3D11Shaders.vertex2D[1]));
  EXPECT_EQ(D3D11State.vertexShaderStandard, 1);
}

// A geometry shader of the program's own is no stage of the built-in 2D
// shaders: every draw that binds one of them takes it away.
TEST_F(D3D11BatchTest, TheBuiltInTwoDimensionalShadersDrawWithoutAGeometryShader) {
  // The check accepts any code for this one creation, so four bytes make a geometry shader. It is
  // reset right after so later creations meet the normal check.
  SetD3D11ShaderCodeCheck([](ShaderStage, const void*, SIZE_T) { return true; });
  const uint8_t code[4] = {1, 2, 3, 4};
  ID3D11GeometryShader* geometry = nullptr;
  ASSERT_EQ(D3D11Dev_CreateGeometryShader(code, sizeof code, nullptr, &geometry), S_OK);
  SetD3D11ShaderCodeCheck(nullptr);
  float vertices[4 * 7] = {};
  const uint16_t indices[3] = {0, 1, 2};
  struct Case {
    const char* name;
    bool (*draw)(float* vertices, const uint16_t* indices);
  };
  // The three 2D paths, each a lambda without captures so it converts to the plain function
  // pointer in Case.
  const Case cases[] = {
      {"shared buffer",
       [](float* v, const uint16_t*) {
         return Graphics_D3D11_SharedVertexBuffer_Draw(1, 5, v, 4, 1) == 0;
       }},
      {"indexed list",
       [](float* v, const uint16_t* i) {
         return Graphics_D3D11_DrawIndexedList(1, 4, v, 3, i, 3, 57, 1) == 0;
       }},
      {"batch", [](float*, const uint16_t*) {
         return AddSix() && Graphics_D3D11_FlushVertexBatch(0, 0) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The shader is bound again before each case because the previous case's draw took it away.
    ASSERT_EQ(Graphics_D3D11_RenderState_BindGeometryShader(geometry), 0);
    ASSERT_TRUE(c.draw(vertices, indices));
    const std::vector<D3D11DrawRecord> draws = TakeD3D11Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].geometryShader, 0u);
    EXPECT_EQ(D3D11State.geometryShader, nullptr);
  }
  D3D11GeometryShader_Release(geometry);
}

// Kind 5 takes the fixed-function 3D shaders in both one-off paths; when one
// of them cannot be made nothing is drawn.
TEST_F(D3D11BatchTest, ThreeDListsDrawWithTheFixedFunctionShadersOrNotAtAll) {
  float vertices[3 * 12] = {};
  const uint16_t indices[3] = {0, 1, 2};
  // Each fault fails only the next CreateVertexShader. It is given again for the second call,
  // since the first failure left the shader unmade and the call returns -1 without drawing.
  AddD3DFault("ID3D11Device::CreateVertexShader", 1, E_OUTOFMEMORY);
  EXPECT_EQ(Graphics_D3D11_SharedVertexBuffer_Draw(5, 4, vertices, 3, 1), -1);
  AddD3DFault("ID3D11Device::CreateVertexShader", 1, E_OUTOFMEMORY);
  EXPECT_EQ(Graphics_D3D11_DrawIndexedList(5, 4, vertices, 3, indices, 3, 57, 1), -1);
  EXPECT_TRUE(TakeD3D11Draws().empty());
  // The failure lines are dropped so the final check sees that the successful calls log nothing.
  ClearLoggedTexts();

  ASSERT_EQ(Graphics_D3D11_SharedVertexBuffer_Draw(5, 4, vertices, 3, 1), 0);
  ASSERT_EQ(Graphics_D3D11_DrawIndexedList(5, 4, vertices, 3, indices, 3, 57, 1), 0);
  const std::vector<D3D11DrawRecord> draws = TakeD3D11Draws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_FALSE(draws[0].indexed);
  EXPECT_TRUE(draws[1].indexed);
  for (const D3D11DrawRecord& draw : draws) {
    // Kind 5 vertices are 12 floats, 48 bytes, in both paths.
    EXPECT_EQ(draw.vertexStride, 48u);
    EXPECT_EQ(draw.inputLayout, StandInId(D3D11Shaders.vertexKind[5]));
    EXPECT_EQ(draw.vertexShader, StandInId(D3D11Shaders.noLightingVertex[0]));
  }
  // The fixed-function path leaves 0, where the 2D shared-buffer draw leaves 1.
  EXPECT_EQ(D3D11State.vertexShaderStandard, 0);
  EXPECT_EQ(LoggedText(), "");
}

TEST_F(D3D11BatchTest, SettersCompareFlushAndFlag) {
  ID3D11Texture2D* texture = reinterpret_cast<ID3D11Texture2D*>(&D3D11State);
  ASSERT_EQ(Graphics_D3D11_DrawState_BindTexture(texture, nullptr), 0);
  // The first bind sets the texture. The flags it raised are cleared so the checks below see only
  // what the repeated bind and the null bind do.
  D3D11DrawSettings2D.setupPending = 0;
  D3D11DrawSettings2D.textureChanged = 0;
  D3D11State.settingsChanged = 0;

  // The same texture again: no flush, no flag.
  ASSERT_TRUE(AddSix());
  ASSERT_EQ(Graphics_D3D11_DrawState_BindTexture(texture, nullptr), 0);
  EXPECT_TRUE(TakeD3D11Draws().empty());
  EXPECT_EQ(D3D11DrawSettings2D.textureChanged, 0);
  EXPECT_EQ(D3D11State.settingsChanged, 0);

  // Null after a texture flushes and marks the 2D set-up.
  ASSERT_EQ(Graphics_D3D11_DrawState_BindTexture(nullptr, nullptr), 0);
  EXPECT_EQ(TakeD3D11Draws().size(), 1u);
  EXPECT_EQ(D3D11DrawSettings2D.setupPending, 1);
  EXPECT_EQ(D3D11DrawSettings2D.textureChanged, 1);
  EXPECT_EQ(D3D11State.settingsChanged, 1);

  // Kind 2 over kind 2 is equal; kind 0 with a new parameter is not.
  const int parameters[2] = {128, 7};
  // Storing the kind directly makes it 2 without a flush, so the kind-2 call that follows compares
  // equal.
  D3D11DrawSettings2D.blendGraphKind = 2;
  D3D11DrawSettings2D.setupPending = 0;
  ASSERT_TRUE(AddSix());
  ASSERT_EQ(Graphics_D3D11_DrawState_SetBlendGraphParams(2, parameters), 0);
  EXPECT_TRUE(TakeD3D11Draws().empty());
  EXPECT_EQ(D3D11DrawSettings2D.setupPending, 0);
  ASSERT_EQ(Graphics_D3D11_DrawState_SetBlendGraphParams(0, parameters), 0);
  EXPECT_EQ(TakeD3D11Draws().size(), 1u);
  EXPECT_EQ(D3D11DrawSettings2D.kind0Parameter, 128);
  EXPECT_EQ(D3D11DrawSettings2D.setupPending, 1);

  // Forced: stored without comparing and without a flush.
  ASSERT_TRUE(AddSix());
  // With force set, each setter stores its value and marks the pixel buffer changed even when the
  // value is unchanged, and no batched vertex is flushed.
  D3D11State.force = 1;
  D3D11Constants.pixelBase->changed = 0;
  // Re-sending the current alpha switch would do nothing without force.
  ASSERT_EQ(Graphics_D3D11_DrawState_SetAlphaSwitch(D3D11DrawSettings2D.alphaSwitch), 0);
  ASSERT_EQ(Graphics_D3D11_DrawState_SetColorSwitch(1), 0);
  ASSERT_EQ(Graphics_D3D11_DrawState_SetIntegerSwitch(1), 0);
  D3D11State.force = 0;
  EXPECT_TRUE(TakeD3D11Draws().empty());
  EXPECT_EQ(D3D11Constants.pixelBase->changed, 1);
  // In the pixel buffer's CPU copy, floats 12 and 14 hold 1.0 and float 9 holds the bits of
  // integer 1. Float 15 holds 0.0 until the alpha switch becomes 1.
  const float* floats = static_cast<const float*>(D3D11Constants.pixelBase->data);
  EXPECT_EQ(floats[12], 1.0f);
  EXPECT_EQ(floats[14], 1.0f);
  EXPECT_EQ(floats[15], 0.0f);
  int integer = 0;
  std::memcpy(&integer, floats + 9, sizeof integer);
  EXPECT_EQ(integer, 1);
  // Unforced, with a new value: the six batched vertices are flushed and float 15 becomes 1.0.
  ASSERT_EQ(Graphics_D3D11_DrawState_SetAlphaSwitch(1), 0);
  EXPECT_EQ(TakeD3D11Draws().size(), 1u);
  EXPECT_EQ(floats[15], 1.0f);
}

}  // namespace
