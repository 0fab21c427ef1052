// Shader and texture-slot selection, render-target slots and buffer writes,
// on the software renderer and on a recording Direct3D 9 device.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "DrawingFixture.h"
#include "Graphics/ShaderHandles.h"
#include "Graphics/ShaderSelection.h"
#include "Memory.h"
#include "tests/doubles/CallLog.h"

namespace {

// A vertex or index buffer of count elements of size bytes, its copy counting
// up from 0.
int MakeBuffer(int type, int size, int count) {
  // Third argument -1 asks for no particular handle and the second starts no asynchronous load, as
  // the handle tests show.
  const int handle = AllocHandle(type, 0, -1);
  auto* record = reinterpret_cast<VertexBufferRecord*>(LookupHandleData(handle));
  record->elementSize = size;
  record->elementCount = count;
  // The size is widened to size_t before the multiply, so the byte count is computed in size_t;
  // for 28 by 100 that is 2800 bytes.
  record->data = TrackedAlloc(static_cast<size_t>(size) * count, __FILE__, __LINE__);
  // Each byte holds its own index cut to 8 bits (byte 300 holds 44), so any overwritten byte shows
  // up when compared with a copy.
  for (int index = 0; index < size * count; ++index) {
    static_cast<uint8_t*>(record->data)[index] = static_cast<uint8_t>(index);
  }
  return handle;
}

// Reads the handle's data as a vertex-buffer record; the tests use the same record for index
// buffers too.
VertexBufferRecord* Buffer(int handle) {
  return reinterpret_cast<VertexBufferRecord*>(LookupHandleData(handle));
}

void FreeBuffer(int handle) {
  // The data goes while the record is still reachable through the handle, and its pointer is
  // cleared before the handle itself is deleted.
  TrackedFree(Buffer(handle)->data);
  Buffer(handle)->data = nullptr;
  DeleteGraphHandle(handle);
}

}  // namespace

using ShaderSelectionTest = DrawingTest;

TEST_F(ShaderSelectionTest, ShadersAreSelectedByKind) {
  StartHardware(1);
  // Raised before the shaders are created so the device counts as supporting them.
  ShaderAvailable = 1;
  const unsigned char code[4] = {1, 2, 3, 4};
  const int pixel = CreatePixelShaderFromMemImage(code, 4);
  // Kind 0 here makes the handle the test treats as the vertex shader.
  const int vertex = Graphics_Shader_MakeHandle(0, code, 4, 0, 0, 0);
  ASSERT_GT(pixel, 0);
  ASSERT_GT(vertex, 0);
  // A handle of the other kind is refused with -1 and both user-shader slots stay at 0.
  EXPECT_EQ(SelectPixelShader(vertex), -1);
  EXPECT_EQ(SelectVertexShader(pixel), -1);
  EXPECT_EQ(GraphicsDrawState.userShaders[0], 0);
  EXPECT_EQ(GraphicsDrawState.userShaders[1], 0);
  // Cleared so the comparison below sees only the two successful selections, each marking the
  // shader state changed once.
  ClearRecordedCalls();
  EXPECT_EQ(SelectPixelShader(pixel), 0);
  EXPECT_EQ(SelectVertexShader(vertex), 0);
  EXPECT_EQ(GraphicsDrawState.userShaders[0], pixel);
  EXPECT_EQ(GraphicsDrawState.userShaders[1], vertex);
  EXPECT_EQ(RecordedCalls(), (Calls{"Graphics_D3D9_MarkShaderStateChanged()",
                                    "Graphics_D3D9_MarkShaderStateChanged()"}));
  // A negative handle clears the pixel-shader slot and counts as success.
  EXPECT_EQ(SelectPixelShader(-3), 0);
  EXPECT_EQ(GraphicsDrawState.userShaders[0], 0);
  // An unknown positive handle fails, and so does a deleted one below.
  EXPECT_EQ(SelectPixelShader(12345), -1);
  DeleteGraphHandle(pixel);
  EXPECT_EQ(SelectPixelShader(pixel), -1);
}

TEST_F(ShaderSelectionTest, TextureSlotsTakeGraphsAndShadowMaps) {
  StartHardware(1);
  const int graph = drawing_test::MakePatternGraph(4, 4);
  const int map = AllocHandle(HandleTypeShadowMap, 0, -1);
  ASSERT_GT(graph, 0);
  // Slots run from 0 to 15; 16 and -1 are outside and refused.
  EXPECT_EQ(SetShaderTextureSlot(16, graph), -1);
  EXPECT_EQ(SetShaderTextureSlot(-1, graph), -1);
  EXPECT_EQ(SetShaderTextureSlot(15, graph), 0);
  EXPECT_EQ(SetShaderTextureSlot(3, map), 0);
  EXPECT_EQ(GraphicsDrawState.shaderTextures[15], graph);
  EXPECT_EQ(GraphicsDrawState.shaderTextures[3], map);
  // A failed assignment leaves the slot's earlier shadow map in place.
  EXPECT_EQ(SetShaderTextureSlot(3, 12345), -1);
  EXPECT_EQ(GraphicsDrawState.shaderTextures[3], map);
  // A handle of -1 empties the slot back to 0.
  EXPECT_EQ(SetShaderTextureSlot(15, -1), 0);
  EXPECT_EQ(GraphicsDrawState.shaderTextures[15], 0);
}

TEST_F(ShaderSelectionTest, OnTheSoftwareRendererOnlySlotZeroExistsAndItIsTheDrawTarget) {
  StartSoftware(32);
  const int graph = drawing_test::MakePatternGraph(32, 16);
  // On the software renderer any slot but 0 is refused, and so is a mip level other than 0 in the
  // last argument.
  EXPECT_EQ(SetRenderTargetSlot(1, graph, 0, 0), -1);
  EXPECT_EQ(SetRenderTargetSlot(0, graph, 0, 1), -1);
  EXPECT_EQ(SetRenderTargetSlot(0, graph, 0, 0), 0);
  EXPECT_EQ(GraphicsDrawState.targets[0].target, graph);
  // Setting slot 0 makes the draw area the whole graph, 32 by 16.
  EXPECT_EQ(GraphicsDrawState.drawArea[2], 32);
  EXPECT_EQ(GraphicsDrawState.drawArea[3], 16);
}

TEST_F(ShaderSelectionTest, OnADeviceSlotsGoToTheBackendAndSlotZeroTakesTheMipLevelsSize) {
  StartHardware(1);
  // Four device targets make slots 0 to 3 valid, so slot 4 is refused.
  GraphicsCaps.renderTargetCount = 4;
  const int graph = CreateDrawableGraph(64, 32, 0);
  ASSERT_GT(graph, 0);
  ClearRecordedCalls();
  EXPECT_EQ(SetRenderTargetSlot(4, graph, 0, 0), -1);
  EXPECT_EQ(SetRenderTargetSlot(2, graph, 0, 0), 0);
  EXPECT_EQ(GraphicsDrawState.targets[2].target, graph);
  // The count is the highest filled slot plus one: slot 2 gives 3, and emptying it drops the count
  // back to 1.
  EXPECT_EQ(GetRenderTargetCount(), 3);
  EXPECT_EQ(RecordedCalls(),
            Calls{RecordedCallText("Graphics_D3D9_ResolveRenderTarget", 2, graph, 0, 0)});
  EXPECT_EQ(SetRenderTargetSlot(2, -1, 0, 0), 0);
  EXPECT_EQ(GetRenderTargetCount(), 1);

  // Mip level 1 of a 64 by 32 graph is 32 by 16, and both the target size and the draw area take
  // that size.
  EXPECT_EQ(SetRenderTargetSlot(0, graph, 0, 1), 0);
  EXPECT_EQ(GraphicsDrawState.targetWidth, 32);
  EXPECT_EQ(GraphicsDrawState.targetHeight, 16);
  EXPECT_EQ(GraphicsDrawState.drawArea[2], 32);
  EXPECT_EQ(GraphicsDrawState.drawArea[3], 16);

  // When the backend's resolve call fails, the slot assignment fails too.
  RecordingBackendControl().results["Graphics_D3D9_ResolveRenderTarget"] = -1;
  EXPECT_EQ(SetRenderTargetSlot(1, graph, 0, 0), -1);
}

TEST_F(ShaderSelectionTest, BufferWritesStayInsideTheBuffer) {
  StartHardware(1);
  const int vertices = MakeBuffer(HandleTypeVertexBuffer, 28, 100);
  const int indices = MakeBuffer(HandleTypeIndexBuffer, 2, 8);
  // Snapshot of all 2800 bytes, 28 bytes times 100 elements, to prove the rejected writes changed
  // nothing.
  const std::vector<uint8_t> before(static_cast<uint8_t*>(Buffer(vertices)->data),
                                    static_cast<uint8_t*>(Buffer(vertices)->data) + 2800);
  // Ten elements' worth of 0xEE bytes, more than any accepted write here uses.
  const std::vector<uint8_t> data(28 * 10, 0xEE);
  ClearRecordedCalls();
  struct Case {
    int first;
    int count;
  };
  // Each case falls outside 100 elements: 95 + 10 = 105 overruns, negative first or count, and the
  // two INT_MAX cases whose sum would overflow int.
  for (const Case bad : {Case{95, 10}, Case{-1, 1}, Case{0, -1}, Case{INT_MAX, INT_MAX},
                         Case{1, INT_MAX}}) {
    EXPECT_EQ(WriteVertexBufferData(bad.first, data.data(), bad.count, vertices), -1)
        << bad.first << "," << bad.count;
  }
  EXPECT_EQ(std::memcmp(Buffer(vertices)->data, before.data(), before.size()), 0);
  // No rejected write reached the backend.
  EXPECT_TRUE(RecordedCalls().empty());

  // 95 + 5 = 100 ends exactly at the last element, so bytes 2660 to 2799 change and byte 2659
  // keeps its pattern.
  EXPECT_EQ(WriteVertexBufferData(95, data.data(), 5, vertices), 0);
  const auto* bytes = static_cast<const uint8_t*>(Buffer(vertices)->data);
  EXPECT_EQ(bytes[95 * 28 - 1], before[95 * 28 - 1]);
  EXPECT_EQ(bytes[95 * 28], 0xEE);
  EXPECT_EQ(bytes[2799], 0xEE);
  // The backend gets the record, the first element, the caller's data pointer and the count as
  // passed.
  EXPECT_EQ(RecordedCalls(), Calls{RecordedCallText("Graphics_D3D9_VertexBuffer_Fill",
                                                    Buffer(vertices), 95,
                                                    static_cast<const void*>(data.data()), 5)});
  // A vertex write aimed at an index-buffer handle is refused.
  EXPECT_EQ(WriteVertexBufferData(0, data.data(), 1, indices), -1);

  ClearRecordedCalls();
  const uint16_t index[2] = {0x1234, 0x5678};
  // Index elements are 2 bytes, so writing 2 from element 6 puts the second value in element 7 of
  // the 8.
  EXPECT_EQ(WriteIndexBufferData(6, index, 2, indices), 0);
  EXPECT_EQ(static_cast<uint16_t*>(Buffer(indices)->data)[7], 0x5678);
  EXPECT_EQ(RecordedCalls().size(), 1u);
  // A backend failure on the fill makes the whole write fail.
  RecordingBackendControl().results["Graphics_D3D9_IndexBuffer_Fill"] = -1;
  EXPECT_EQ(WriteIndexBufferData(0, index, 2, indices), -1);
  // Both buffers are freed here, data first, so the tracked allocations they made are released.
  FreeBuffer(vertices);
  FreeBuffer(indices);
}
