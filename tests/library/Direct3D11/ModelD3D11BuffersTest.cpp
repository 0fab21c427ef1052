// Model vertex buffers on Direct3D 11: the vertex layout, the placement of
// lists into shared records, the pack-drawn copies, the per-instance buffers
// of shape meshes and the work buffer.
#include <cstring>
#include <vector>

#include "Model/ModelBackend.h"
#include "Model/ModelD3D11Buffers.h"
#include "platform/d3d/DeviceObservation.h"
#include "tests/library/Direct3D11/ModelD3D11Fixture.h"

namespace {

using model_d3d11_test::ModelD3D11Test;
using Record = ModelVertexBufferRecordD3D11;

// Adds nothing to the shared Direct3D 11 model fixture; each test builds its own base and model
// through ModelBuilder.
class ModelD3D11Buffers : public ModelD3D11Test {};

TEST_F(ModelD3D11Buffers, VertexSizesAndTheWrittenLayout) {
  // Rows are the normal-map flag and columns the vertex kind. The normal map adds 24 bytes, which
  // are the tangent and binormal at offsets 64 and 76 (for example 104 becomes 128). Kinds 0 and 3
  // share a size, and each step from kind 0 to 2 adds 20 bytes.
  const int sizes[2][4] = {{64, 84, 104, 64}, {88, 108, 128, 88}};
  for (int normalMap = 0; normalMap < 2; ++normalMap) {
    for (int kind = 0; kind < 4; ++kind) {
      EXPECT_EQ(MDL_D3D11_GetVertexSize(normalMap, kind), sizes[normalMap][kind]);
    }
  }
  // An eight-bone vertex with a normal map: every field, in order.
  std::vector<uint8_t> bytes(128 + 8, 0xEE);
  uint8_t* cursor = bytes.data();
  const float position[3] = {1, 2, 3};
  const float normal[3] = {4, 5, 6};
  const float tangent[3] = {7, 8, 9};
  const float binormal[3] = {10, 11, 12};
  const uint32_t diffuse = 0x80C0D0E0u;
  const uint32_t specular = 0x01020304u;
  const float uv0[2] = {0.25f, 0.75f};
  const uint8_t indices0[4] = {0, 1, 2, 90};  // 90 x 3 wraps to 14
  const uint8_t indices1[4] = {3, 4, 5, 6};
  const float weights0[4] = {0.5f, 0.25f, 0.125f, 0.125f};
  const float weights1[4] = {0, 0, 0, 0};
  // Passing a tangent and the second index and weight groups selects the normal-map, eight-bone
  // layout, sizes[1][2] = 128. The call advances the cursor by the vertex size it wrote.
  MDL_D3D11_WriteVertex(&cursor, position, normal, &diffuse, &specular, uv0, nullptr, tangent,
                        binormal, indices0, weights0, indices1, weights1);
  EXPECT_EQ(cursor - bytes.data(), 128);
  const auto floatAt = [&](int offset) { return At<float>(bytes, offset); };
  EXPECT_EQ(floatAt(0), 1.0f);
  EXPECT_EQ(floatAt(20), 6.0f);
  // Colours are stored with their first and third bytes swapped. 0x80C0D0E0 in memory is E0 D0 C0
  // 80, but the vertex holds C0 D0 E0 80. The specular colour follows at 28.
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 24, bytes.begin() + 32)),
            (std::vector<uint8_t>{0xC0, 0xD0, 0xE0, 0x80, 0x02, 0x03, 0x04, 0x01}));
  // Coordinate 1 repeats coordinate 0; both end in 1, 1.
  const std::vector<float> coords = {floatAt(32), floatAt(36), floatAt(40), floatAt(44),
                                     floatAt(48), floatAt(52), floatAt(56), floatAt(60)};
  // Each coordinate set takes 16 bytes at 32 and 48: u, v, then the constants 1 and 1.
  EXPECT_EQ(coords, (std::vector<float>{0.25f, 0.75f, 1, 1, 0.25f, 0.75f, 1, 1}));
  // The tangent starts at 64 and the binormal at 76. Bone indices follow at 88, their weights at
  // 92, the second index group at 108 and its weights at 112 to 127.
  EXPECT_EQ(floatAt(64), 7.0f);
  EXPECT_EQ(floatAt(76), 10.0f);
  // Each bone index is stored times three in one byte, so 90 becomes 270 - 256 = 14.
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 88, bytes.begin() + 92)),
            (std::vector<uint8_t>{0, 3, 6, 14}));
  EXPECT_EQ(floatAt(92), 0.5f);
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 108, bytes.begin() + 112)),
            (std::vector<uint8_t>{9, 12, 15, 18}));
  EXPECT_EQ(bytes[128], 0xEE);

  // A rigid vertex without coordinates: (0, 0, 1, 1) twice, 64 bytes.
  cursor = bytes.data();
  // With every optional pointer null, the vertex is the rigid layout without a normal map,
  // sizes[0][0] = 64.
  MDL_D3D11_WriteVertex(&cursor, position, normal, &diffuse, &specular, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(cursor - bytes.data(), 64);
  EXPECT_EQ((std::vector<float>{floatAt(32), floatAt(36), floatAt(40), floatAt(52), floatAt(60)}),
            (std::vector<float>{0, 0, 1, 0, 1}));
}

TEST_F(ModelD3D11Buffers, PackDrawnRigidCopiesAreFourBoneVerticesWithRaisedIndices) {
  ModelBuilder builder;
  builder.AddFrame();
  builder.AddMesh(0, builder.AddMaterial(), 2);
  const int handle = builder.BuildBase();
  ModelBase* base = ModelBuilder::Base(handle);
  base->packDraw = 1;
  GiveMeshVertices(&base->meshes[0], 10, 1);
  ModelBaseTriangleList* list = &base->triangleLists[0];
  uint8_t* skin = GiveList(list, 0, 10, 32, {0, 1, 2, 2, 1, 9}, {9, 1, 2});
  for (int k = 0; k < 10; ++k) {
    const float position[3] = {static_cast<float>(k), 2.0f * k, 3.0f * k};
    std::memcpy(skin + 32 * k, position, sizeof position);
  }
  list->packCopies = 3;
  // With its copies this one would pass the reach of 16-bit indices.
  ModelBaseTriangleList* tooLarge = &base->triangleLists[1];
  GiveList(tooLarge, 0, 30000, 32, {0, 1, 2});
  tooLarge->packCopies = 3;

  const int buffersBefore = D3D11ObjectCounts.count[D3D11CountBuffer];
  ASSERT_EQ(MDL_SetupModelBaseVertexBuffers(handle, 1, 0), 0);
  EXPECT_EQ(base->buffersSetUp, 1);
  EXPECT_EQ(tooLarge->bufferRecord, nullptr);
  ASSERT_EQ(base->bufferCounts[1][0][2], 1);
  const auto* record = static_cast<const Record*>(list->bufferRecord);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record, base->bufferFirst[1][0][2]);
  // A rigid list drawn as pack copies gets the four-bone stride of 84 (sizes[0][1]), so that each
  // copy can name its own bone.
  EXPECT_EQ(record->stride, 84);
  // 10 list vertices times 3 copies.
  EXPECT_EQ(record->vertexCount, 30);
  // 6 triangle indices plus 3 outline indices, times 3 copies.
  EXPECT_EQ(record->indexCount, 27);
  EXPECT_EQ(record->vertexData, nullptr);
  // All copies' triangle indices come first (3 × 6 = 18), and the outline indices follow.
  EXPECT_EQ(list->firstOutlineIndex, 18);
  // One vertex buffer and one index buffer for the single record.
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountBuffer], buffersBefore + 2);

  const std::vector<uint8_t> vertices = ReadBuffer(record->vertexBuffer);
  ASSERT_EQ(vertices.size(), 30u * 84);
  for (int c = 0; c < 3; ++c) {
    // Vertex 7 of copy c sits at copy c's start of 10c vertices, plus 7, times the 84-byte stride.
    const size_t vertex = (static_cast<size_t>(c) * 10 + 7) * 84;
    EXPECT_EQ(At<float>(vertices, vertex + 4), 14.0f);
    // Copy c takes bone c, stored times three as in the layout test. Its first weight is 1 and the
    // rest 0.
    EXPECT_EQ(vertices[vertex + 64], 3 * c) << c;
    EXPECT_EQ(At<float>(vertices, vertex + 68), 1.0f);
    EXPECT_EQ(At<float>(vertices, vertex + 72), 0.0f);
    // Mesh vertex 7's diffuse as R, G, B, A; one coordinate set repeated.
    EXPECT_EQ(vertices[vertex + 24], 0x10);
    EXPECT_EQ(vertices[vertex + 26], 0x37);
    EXPECT_EQ(vertices[vertex + 27], 0x80);
    EXPECT_EQ(At<float>(vertices, vertex + 48), 1.75f);
  }
  const std::vector<uint8_t> indexBytes = ReadBuffer(record->indexBuffer);
  std::vector<uint16_t> indices(indexBytes.size() / 2);
  std::memcpy(indices.data(), indexBytes.data(), indexBytes.size());
  // Copy c's indices are the list's own raised by 10c. For example, outline 9, 1, 2 in copy 2
  // becomes 29, 21, 22.
  EXPECT_EQ(indices, (std::vector<uint16_t>{0,  1,  2,  2,  1,  9,  10, 11, 12, 12, 11, 19, 20, 21,
                                            22, 22, 21, 29, 9,  1,  2,  19, 11, 12, 29, 21, 22}));

  // Set up already: nothing is made again.
  EXPECT_EQ(MDL_SetupModelBaseVertexBuffers(handle, 1, 0), 0);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountBuffer], buffersBefore + 2);
  EXPECT_EQ(MDL_ReleaseModelBaseVertexBuffers(handle), 0);
  // Release frees both buffers and clears the flag and every record pointer checked below.
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountBuffer], buffersBefore);
  EXPECT_EQ(base->buffersSetUp, 0);
  EXPECT_EQ(list->bufferRecord, nullptr);
  EXPECT_EQ(base->bufferFirst[1][0][2], nullptr);
}

TEST_F(ModelD3D11Buffers, FourHundredThousandVerticesTakeTwoRecords) {
  ModelBuilder builder;
  builder.AddFrame();
  builder.AddMesh(0, builder.AddMaterial(), 8);
  const int handle = builder.BuildBase();
  ModelBase* base = ModelBuilder::Base(handle);
  GiveMeshVertices(&base->meshes[0], 1, 0);
  // 8 lists of 50000 vertices is 400000 vertices, more than one record takes here. The first seven
  // lists (350000) share the first record, and the eighth starts a second one.
  for (int i = 0; i < 8; ++i) GiveList(&base->triangleLists[i], 0, 50000, 32, {0, 1, 2});
  ASSERT_EQ(MDL_SetupModelBaseVertexBuffers(handle, 0, 0), 0);
  EXPECT_EQ(base->bufferCounts[0][0][2], 2);
  EXPECT_EQ(base->bufferRecordCount, 2);
  const auto* first = static_cast<const Record*>(base->bufferFirst[0][0][2]);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->vertexCount, 350000);
  EXPECT_EQ(first->next->vertexCount, 50000);
  EXPECT_EQ(base->triangleLists[6].bufferRecord, first);
  // firstVertex is the list's offset inside its record: 6 × 50000 = 300000. List 7 opens the next
  // record at 0.
  EXPECT_EQ(base->triangleLists[6].firstVertex, 300000);
  EXPECT_EQ(base->triangleLists[7].bufferRecord, first->next);
  EXPECT_EQ(base->triangleLists[7].firstVertex, 0);
  EXPECT_EQ(base->bufferLast[0][0][2], first->next);
}

TEST_F(ModelD3D11Buffers, AFailedBufferUndoesTheWholeSetUp) {
  ModelBuilder builder;
  builder.AddFrame();
  builder.AddMesh(0, builder.AddMaterial(), 2);
  const int handle = builder.BuildBase();
  ModelBase* base = ModelBuilder::Base(handle);
  GiveMeshVertices(&base->meshes[0], 3, 0);
  GiveList(&base->triangleLists[0], 0, 3, 32, {0, 1, 2});
  // Lists of kinds 0 and 1 with strides 32 and 48 go into two separate records. Each record makes
  // a vertex and an index buffer.
  GiveList(&base->triangleLists[1], 1, 3, 48, {0, 1, 2});
  const int buffersBefore = D3D11ObjectCounts.count[D3D11CountBuffer];
  // The second record's vertex buffer fails.
  platform::AddD3DFault("ID3D11Device::CreateBuffer", 3, platform::E_OUTOFMEMORY);
  EXPECT_EQ(MDL_SetupModelBaseVertexBuffers(handle, 0, 0), -1);
  platform::ClearD3DFaults();
  // The two buffers already made are released again, and every record link is cleared.
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountBuffer], buffersBefore);
  EXPECT_EQ(base->buffersSetUp, 0);
  EXPECT_EQ(base->bufferRecordCount, 0);
  EXPECT_EQ(base->bufferFirst[0][0][2], nullptr);
  EXPECT_EQ(base->bufferCounts[1][0][2], 0);
  EXPECT_EQ(base->triangleLists[0].bufferRecord, nullptr);
  EXPECT_EQ(base->triangleLists[1].bufferRecord, nullptr);
  // The next set-up starts from scratch.
  ASSERT_EQ(MDL_SetupModelBaseVertexBuffers(handle, 0, 0), 0);
  // Two records times a vertex and an index buffer each.
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountBuffer], buffersBefore + 4);
  EXPECT_EQ(base->bufferRecordCount, 2);
}

TEST_F(ModelD3D11Buffers, ShapeMeshesGetInstanceBuffersAndPositions) {
  ModelBuilder builder;
  builder.AddFrame();
  builder.SetFrameShapes(0, 1);
  builder.AddMesh(0, builder.AddMaterial(), 2);
  const int baseHandle = builder.BuildBase();
  ModelBase* base = ModelBuilder::Base(baseHandle);
  base->meshes[0].hasShapes = 1;
  GiveMeshVertices(&base->meshes[0], 4, 2);
  GiveList(&base->triangleLists[0], 1, 4, 48, {0, 1, 2});
  GiveList(&base->triangleLists[1], 3, 4, 48, {1, 2, 3});
  const int handle = builder.BuildModel(baseHandle);
  Model* model = ModelBuilder::ModelOf(handle);
  // The base's set-up sets up its models.
  ASSERT_EQ(MDL_SetupModelBaseVertexBuffers(baseHandle, 0, 0), 0);
  ModelTriangleList* slots = model->triangleLists;
  ASSERT_NE(slots[0].vertexBuffer, nullptr);
  EXPECT_EQ(slots[0].shapePositions, nullptr);
  EXPECT_NE(slots[1].shapePositions, nullptr);
  EXPECT_EQ(slots[1].vertexBuffer, nullptr);
  // Set-up marks the shapes and the frame as changed, so they are recomputed before the next draw.
  EXPECT_EQ(model->shapesChanged, 1);
  EXPECT_EQ(model->frames[0].shapeChanged, 1);
  platform::D3D11_BUFFER_DESC desc{};
  static_cast<platform::ID3D11Buffer*>(slots[0].vertexBuffer)->GetDesc(&desc);
  // Four vertices at the four-bone stride of 84, with no normal map.
  EXPECT_EQ(desc.ByteWidth, 4u * 84);
  // A second call makes nothing new.
  void* buffer = slots[0].vertexBuffer;
  EXPECT_EQ(MDL_SetupModelVertexBuffers(handle, 0), 0);
  EXPECT_EQ(slots[0].vertexBuffer, buffer);
  // The base's release takes its models' buffers with it.
  EXPECT_EQ(MDL_ReleaseModelBaseVertexBuffers(baseHandle), 0);
  EXPECT_EQ(slots[0].vertexBuffer, nullptr);
  EXPECT_EQ(slots[1].shapePositions, nullptr);
  // An unknown handle returns -1.
  EXPECT_EQ(MDL_ReleaseModelVertexBuffers(-5), -1);
}

TEST_F(ModelD3D11Buffers, TheBaseSetsUpAndReleasesItsModelsInHandleOrder) {
  ModelBuilder builder;
  builder.AddFrame();
  builder.SetFrameShapes(0, 1);
  builder.AddMesh(0, builder.AddMaterial());
  const int baseHandle = builder.BuildBase();
  ModelBase* base = ModelBuilder::Base(baseHandle);
  base->meshes[0].hasShapes = 1;
  GiveMeshVertices(&base->meshes[0], 3, 0);
  GiveList(&base->triangleLists[0], 0, 3, 32, {0, 1, 2});
  Model* low = ModelBuilder::ModelOf(builder.BuildModel(baseHandle));
  Model* high = ModelBuilder::ModelOf(builder.BuildModel(baseHandle));
  // The higher slot first in the base's instance list, as after a reused slot.
  base->firstInstance = high;
  base->lastInstance = low;
  high->previousInstance = nullptr;
  high->nextInstance = low;
  low->previousInstance = high;
  low->nextInstance = nullptr;
  // The base's vertex and index buffer, then the first model's buffer fails.
  platform::AddD3DFault("ID3D11Device::CreateBuffer", 3, platform::E_OUTOFMEMORY);
  // A model's failure does not fail the base: the call still returns 0, and high still gets its
  // buffer.
  ASSERT_EQ(MDL_SetupModelBaseVertexBuffers(baseHandle, 0, 0), 0);
  platform::ClearD3DFaults();
  EXPECT_EQ(low->triangleLists[0].vertexBuffer, nullptr);
  EXPECT_NE(high->triangleLists[0].vertexBuffer, nullptr);
  EXPECT_EQ(MDL_ReleaseModelBaseVertexBuffers(baseHandle), 0);
  EXPECT_EQ(high->triangleLists[0].vertexBuffer, nullptr);
}

TEST_F(ModelD3D11Buffers, TheWorkBufferGrowsInSixteenByteStepsAndIsReused) {
  // The size is the request plus 16384, rounded up to a multiple of 16. For example, 100 + 16384 =
  // 16484 becomes 16496.
  ASSERT_EQ(MDL_D3D11_ReserveWorkBuffer(100), 0);
  EXPECT_EQ(ModelD3D11WorkBuffer.size, 16496);
  void* block = ModelD3D11WorkBuffer.block;
  ASSERT_NE(block, nullptr);
  // A request that fits the current size keeps the same block.
  EXPECT_EQ(MDL_D3D11_ReserveWorkBuffer(16000), 0);
  EXPECT_EQ(ModelD3D11WorkBuffer.block, block);
  // 16497 + 16384 = 32881 becomes 32896.
  EXPECT_EQ(MDL_D3D11_ReserveWorkBuffer(16497), 0);
  EXPECT_EQ(ModelD3D11WorkBuffer.size, 32896);
  // Ending the backend frees the work buffer and sets its size back to 0.
  EXPECT_EQ(MDL_TerminateBackend(), 0);
  EXPECT_EQ(ModelD3D11WorkBuffer.block, nullptr);
  EXPECT_EQ(ModelD3D11WorkBuffer.size, 0);
}

}  // namespace
