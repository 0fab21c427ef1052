// Model vertex buffers on Direct3D 9: lists placed by layout into shared
// records, the layouts' bytes, pack copies, the record split, what exists
// without programmable shaders, the roll-back of a failed set-up, and the
// per-instance buffers of shape meshes with their updates.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Model/ModelBackend.h"
#include "tests/library/Direct3D9/ModelD3D9Fixture.h"

namespace model_d3d9_test {
namespace {

using namespace platform;

// Fixture over ModelD3D9Test that adds BuildBase; each test calls Start(true) before building
// bases or setting up buffers.
class ModelD3D9Buffers : public ModelD3D9Test {
 protected:
  // One frame, one mesh per list type given, each mesh one list of three
  // vertices and indices (0, 1, 2), with `texSets` coordinate sets.
  int BuildBase(const std::vector<int>& types, int texSets, bool normalMap = false) {
    ModelBuilder builder;
    builder.AddFrame();
    const int material = builder.AddMaterial();
    // Every mesh hangs on frame 0 with the one material, and the loop below indexes meshes and
    // triangleLists by the same i, so list i belongs to mesh i and has layout types[i].
    for (size_t i = 0; i < types.size(); ++i) builder.AddMesh(0, material);
    const int handle = builder.BuildBase();
    ModelBase* base = ModelBuilder::Base(handle);
    // The base has a single material, so the flag puts either every list of the base or none in a
    // normal-map layout.
    base->materials[0].normalMapLayers = normalMap ? 1 : 0;
    for (size_t i = 0; i < types.size(); ++i) {
      GiveMeshVertices(&base->meshes[i], 3, texSets);
      // Source record size by list type: 48 bytes for type 1, 64 for type 2, 32 for any other
      // value, so {0, 1, 2, 3} give 32, 48, 64, 32.
      const int size = types[i] == 1 ? 48 : types[i] == 2 ? 64 : 32;
      // The trailing {2, 1} becomes the outline indices, stored after the three main ones; the
      // first test reads them back at index 3 and 4.
      uint8_t* sources = GiveList(&base->triangleLists[i], types[i], 3, size, {0, 1, 2}, {2, 1});
      for (int k = 0; k < 3; ++k) {
        const float position[3] = {10.0f + k, 20.0f + k, 30.0f + k};
        // Vertex k gets position (10 + k, 20 + k, 30 + k) at the type's own position offset, and
        // the tests read it back at offset 0 of the built vertex.
        std::memcpy(sources + k * size + MDL_D3D9_SkinPositionOffset(types[i]), position, 12);
      }
    }
    return handle;
  }
};

// A one-set mesh set up with a second argument of 1: it lands in the two-set slot, and both
// 16-byte sets hold the same values.
TEST_F(ModelD3D9Buffers, OneSetMeshesFillTwoSetSlotsWithTheSetRepeated) {
  Start(true);
  const int handle = BuildBase({0}, 1);
  ModelBase* base = ModelBuilder::Base(handle);
  MDL_SetupModelBaseVertexBuffers(handle, 1, 0);
  EXPECT_EQ(base->buffersSetUp, 1);
  EXPECT_EQ(base->lastSetupKeep, 1);
  EXPECT_EQ(base->bufferRecordCount, 1);
  // bufferCounts and bufferFirst are indexed [skin kind][normal map][coordinate sets], as the
  // layout table in the next test shows.
  EXPECT_EQ(base->bufferCounts[0][0][2], 1);
  const ModelBaseTriangleList& list = base->triangleLists[0];
  ModelVertexBufferRecordD3D9* record = RecordOf(list);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(base->bufferFirst[0][0][2], record);
  // 96 = 32 bytes of position, normal, diffuse and specular, plus two four-float sets of 16 bytes
  // each at 32 and 48.
  EXPECT_EQ(record->stride, 96);
  EXPECT_EQ(record->fvf, 0xA02D2u);
  EXPECT_EQ(record->vertexCount, 3);
  // Five indices: the three main ones (0, 1, 2), then the two outline ones (2, 1), so the outline
  // part starts at index 3.
  EXPECT_EQ(record->indexCount, 5);
  EXPECT_EQ(list.firstOutlineIndex, 3);
  const std::vector<uint8_t> vertices = ReadBuffer(record->vertexBuffer, 3 * 96);
  for (int k = 0; k < 3; ++k) {
    const size_t at = static_cast<size_t>(k) * 96;
    EXPECT_EQ(At<float>(vertices, at + 0), 10.0f + k);
    EXPECT_EQ(At<float>(vertices, at + 8), 30.0f + k);
    EXPECT_EQ(At<float>(vertices, at + 12), static_cast<float>(k));  // normal x
    // Offset 20 is the normal's z, which is 1 for every vertex; offset 16 is not checked.
    EXPECT_EQ(At<float>(vertices, at + 20), 1.0f);
    EXPECT_EQ(At<uint32_t>(vertices, at + 24), MeshDiffuse(k));
    EXPECT_EQ(At<uint32_t>(vertices, at + 28), kMeshSpecular);
    for (int set = 0; set < 2; ++set) {
      // Each set holds u = 0.25 k, v = 0.5, and 1.0 in its fourth float, and set 1 repeats set 0
      // because the mesh has only one.
      EXPECT_EQ(At<float>(vertices, at + 32 + 16 * set), 0.25f * k) << set;
      EXPECT_EQ(At<float>(vertices, at + 36 + 16 * set), 0.5f) << set;
      EXPECT_EQ(At<float>(vertices, at + 44 + 16 * set), 1.0f) << set;
    }
  }
  // Ten bytes hold the five 16-bit indices.
  const std::vector<uint8_t> indices = ReadBuffer(record->indexBuffer, 10);
  const uint16_t expected[5] = {0, 1, 2, 2, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(At<uint16_t>(indices, 2 * i), expected[i]);
}

// For each list type, with and without a normal map, the record must sit in the expected slot with
// the expected stride and format.
TEST_F(ModelD3D9Buffers, EachLayoutHasItsSlotStrideAndFormat) {
  Start(true);
  struct Case {
    int type;
    bool normalMap;
    int texSets;
    int skinKind;
    int stride;
    uint32_t fvf;
  };
  // A normal map adds 24 bytes to every stride (64 to 88, 84 to 108, 104 to 128), and skin kind 2
  // is 20 bytes wider than kind 1 (84 to 104). The format is zero for every case except the rigid
  // one without a normal map.
  const Case cases[] = {
      {0, false, 0, 0, 64, 0xD2},  {0, true, 2, 0, 88, 0},   {1, false, 2, 1, 84, 0},
      {1, true, 2, 1, 108, 0},     {2, false, 2, 2, 104, 0}, {2, true, 2, 2, 128, 0},
  };
  // Each case builds a fresh base, so the single record per base is the first of its slot.
  for (const Case& c : cases) {
    const int handle = BuildBase({c.type}, c.texSets, c.normalMap);
    MDL_SetupModelBaseVertexBuffers(handle, 0, 0);
    ModelBase* base = ModelBuilder::Base(handle);
    const int normalMap = c.normalMap ? 1 : 0;
    ModelVertexBufferRecordD3D9* record = RecordOf(base->triangleLists[0]);
    ASSERT_NE(record, nullptr) << c.type << " " << c.normalMap;
    EXPECT_EQ(base->bufferFirst[c.skinKind][normalMap][c.texSets], record);
    EXPECT_EQ(record->stride, c.stride) << c.type << " " << c.normalMap;
    EXPECT_EQ(record->fvf, c.fvf) << c.type << " " << c.normalMap;
  }
  // Four-float sets for every count a mesh may have.
  const uint32_t fvfs[9] = {0, 0x20100, 0xA0200, 0x2A0300, 0xAA0400, 0x2AA0500, 0xAAA0600,
                            0x2AAA0700, 0xAAAA0800};
  for (int sets = 0; sets < 9; ++sets) {
    // Each expected format is the table value ORed with 0xD2, the format of the plain rigid case
    // above.
    EXPECT_EQ(MDL_D3D9_FourFloatSetsFVF(sets), fvfs[sets] | 0xD2u) << sets;
  }
}

TEST_F(ModelD3D9Buffers, SkinnedVerticesCarryTheirBlendDataAndNormalMapFrames) {
  Start(true);
  // A type-2 list with two sets and a normal map gives the 128-byte layout from the table.
  const int handle = BuildBase({2}, 2, true);
  ModelBase* base = ModelBuilder::Base(handle);
  ModelBaseTriangleList& list = base->triangleLists[0];
  // The skin records begin with eight float weights; bytes 44 to 47 and 60 to 63 hold the eight
  // blend indices, here 0 to 7.
  uint8_t* skin = MDL_D3D9_SkinRecords(&list, list.sources);
  for (int j = 0; j < 4; ++j) {
    skin[44 + j] = static_cast<uint8_t>(j);
    skin[60 + j] = static_cast<uint8_t>(4 + j);
  }
  const float weights[8] = {0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0, 0, 0.03125f};
  std::memcpy(skin, weights, sizeof weights);
  MDL_SetupModelBaseVertexBuffers(handle, 0, 0);
  ModelVertexBufferRecordD3D9* record = RecordOf(list);
  ASSERT_NE(record, nullptr);
  const std::vector<uint8_t> bytes = ReadBuffer(record->vertexBuffer, 128);
  EXPECT_EQ(At<float>(bytes, 0), 10.0f);
  for (int j = 0; j < 8; ++j) {
    // Each blend index comes out tripled in bytes 12 to 19, so index 5 in skin[61] becomes 15 at
    // byte 17. The eight weights are copied unchanged to bytes 20 to 51, zeros included.
    EXPECT_EQ(bytes[12 + j], 3 * j) << j;
    EXPECT_EQ(At<float>(bytes, 20 + 4 * j), weights[j]) << j;
  }
  // Tangent (1, 0, v), binormal (0, 1, v), normal (v, 0, 1) of vertex 0.
  EXPECT_EQ(At<float>(bytes, 52), 1.0f);
  // Offsets 52, 64 and 76 hold the tangent, binormal and normal of 12 bytes each, so 52, 68 and 84
  // are their x, y and z ones.
  EXPECT_EQ(At<float>(bytes, 68), 1.0f);
  EXPECT_EQ(At<float>(bytes, 84), 1.0f);
  // Diffuse follows the three vectors at 88, and the two sets take 96 to 127, so the second set's
  // u is at 112.
  EXPECT_EQ(At<uint32_t>(bytes, 88), MeshDiffuse(0));
  EXPECT_EQ(At<float>(bytes, 112), 0.75f);  // the second set's u
}

TEST_F(ModelD3D9Buffers, PackCopiesRaiseBlendIndicesAndIndices) {
  Start(true);
  // A four-bone skinned list followed by a rigid list, both drawn as pack copies.
  const int handle = BuildBase({1, 0}, 2);
  ModelBase* base = ModelBuilder::Base(handle);
  base->packDraw = 1;
  ModelBaseTriangleList& skinned = base->triangleLists[0];
  ModelBaseTriangleList& rigid = base->triangleLists[1];
  skinned.packCopies = 3;
  // The skinned list's three copies are spaced by boneCount: copy c adds 2 × c before the
  // tripling, so its first index byte reads 3 + 6 c.
  skinned.boneCount = 2;
  rigid.packCopies = 2;
  uint8_t* skin = MDL_D3D9_SkinRecords(&skinned, skinned.sources);
  skin[44] = 1;
  MDL_SetupModelBaseVertexBuffers(handle, 0, 0);
  // Both go to the four-bone records; the rigid list follows the skinned one.
  ASSERT_EQ(RecordOf(skinned), RecordOf(rigid));
  ModelVertexBufferRecordD3D9* record = RecordOf(skinned);
  // 3 copies × 3 vertices of the skinned list plus 2 × 3 of the rigid one; the indices are 3 × 5 +
  // 2 × 5.
  EXPECT_EQ(record->vertexCount, 9 + 6);
  EXPECT_EQ(record->indexCount, 15 + 10);
  // The main indices of all three copies come first (9), then all their outline indices, so the
  // outline part starts at 9.
  EXPECT_EQ(skinned.firstOutlineIndex, 9);
  // The rigid list follows the skinned one in the same record, starting after its 9 vertices and
  // 15 indices.
  EXPECT_EQ(rigid.firstVertex, 9);
  EXPECT_EQ(rigid.firstIndex, 15);
  const int stride = record->stride;
  const std::vector<uint8_t> bytes =
      ReadBuffer(record->vertexBuffer, static_cast<size_t>(record->vertexCount) * stride);
  for (int c = 0; c < 3; ++c) {
    // Copy 0 gives 3 from skin[44] = 1, then each copy adds 6: 3, 9, 15.
    EXPECT_EQ(bytes[static_cast<size_t>(3 * c) * stride + 12], 3 + 6 * c) << c;
  }
  for (int c = 0; c < 2; ++c) {
    const size_t at = static_cast<size_t>(9 + 3 * c) * stride;
    // The rigid list in the skinned layout gets blend index byte 3 c for copy c, a full first
    // weight and zero for the second.
    EXPECT_EQ(bytes[at + 12], 3 * c) << c;
    EXPECT_EQ(At<float>(bytes, at + 16), 1.0f);
    EXPECT_EQ(At<float>(bytes, at + 20), 0.0f);
  }
  const std::vector<uint8_t> indices = ReadBuffer(record->indexBuffer, 50);
  // Each copy's main indices are offset by the 3 vertices of the copies before it, so the three
  // copies give 0 to 8.
  const uint16_t main[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(At<uint16_t>(indices, 2 * i), main[i]);
  // Outline (2, 1) offset by 3 per copy: (2, 1), (5, 4), (8, 7).
  const uint16_t outline[6] = {2, 1, 5, 4, 8, 7};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(At<uint16_t>(indices, 2 * (9 + i)), outline[i]);
}

TEST_F(ModelD3D9Buffers, ARecordThatWouldReachItsVertexLimitStartsANewOne) {
  Start(true);
  ModelBuilder builder;
  builder.AddFrame();
  const int material = builder.AddMaterial();
  for (int i = 0; i < 6; ++i) builder.AddMesh(0, material);
  const int handle = builder.BuildBase();
  ModelBase* base = ModelBuilder::Base(handle);
  // Pack copies make 65,536 vertices of each list cheaply.
  base->packDraw = 1;
  // 64 vertices × 1024 copies = 65,536 vertices per list; GiveList gets no outline indices here.
  for (int i = 0; i < 6; ++i) {
    GiveMeshVertices(&base->meshes[i], 4, 0);
    GiveList(&base->triangleLists[i], 0, 64, 32, {0, 1, 2});
    base->triangleLists[i].packCopies = 1024;
  }
  MDL_SetupModelBaseVertexBuffers(handle, 0, 0);
  // With packDraw set, these rigid lists are counted in skin kind 1, as in the pack copy test, and
  // they need two records.
  EXPECT_EQ(base->bufferCounts[1][0][0], 2);
  auto* first = static_cast<ModelVertexBufferRecordD3D9*>(base->bufferFirst[1][0][0]);
  ASSERT_NE(first, nullptr);
  // Five lists share the first record (327,680 vertices); adding the sixth would make 393,216, so
  // it opens a second record at vertex 0.
  EXPECT_EQ(first->vertexCount, 5 * 65536);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(RecordOf(base->triangleLists[i]), first) << i;
  EXPECT_EQ(RecordOf(base->triangleLists[5]), first->next);
  EXPECT_EQ(base->triangleLists[5].firstVertex, 0);
  EXPECT_EQ(first->next->vertexCount, 65536);
}

TEST_F(ModelD3D9Buffers, ListsTooLargeForSixteenBitIndicesGetNoPlacement) {
  Start(true);
  const int handle = BuildBase({0}, 0);
  ModelBase* base = ModelBuilder::Base(handle);
  base->packDraw = 1;
  // 21,846 copies × 3 vertices = 65,538, more than the 65,536 vertices that 16-bit indices can
  // address. The test expects no record at all, not an empty one.
  base->triangleLists[0].packCopies = 21846;  // 65,538 vertices
  MDL_SetupModelBaseVertexBuffers(handle, 0, 0);
  EXPECT_EQ(RecordOf(base->triangleLists[0]), nullptr);
  EXPECT_EQ(base->bufferRecordCount, 0);
}

TEST_F(ModelD3D9Buffers, WithoutShadersOnlyRigidListsWithoutNormalMapGetBuffers) {
  // A shader-model-2 card (mixed vertex processing) whose shaders are off.
  Start(true);
  // Cleared after Start so that the set-ups below run with no shaders available.
  ShaderAvailable = 0;
  // One list of each type 0 to 3, all without normal maps; only the type-0 list is expected to get
  // a record.
  const int plain = BuildBase({0, 1, 2, 3}, 2);
  const int mapped = BuildBase({0}, 2, true);
  MDL_SetupModelBaseVertexBuffers(plain, 0, 0);
  MDL_SetupModelBaseVertexBuffers(mapped, 0, 0);
  ModelBase* base = ModelBuilder::Base(plain);
  EXPECT_NE(RecordOf(base->triangleLists[0]), nullptr);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(RecordOf(base->triangleLists[i]), nullptr) << i;
  EXPECT_EQ(base->bufferRecordCount, 1);
  EXPECT_EQ(ModelBuilder::Base(mapped)->bufferRecordCount, 0);
  EXPECT_EQ(RecordOf(ModelBuilder::Base(mapped)->triangleLists[0]), nullptr);
}

TEST_F(ModelD3D9Buffers, ASecondSetUpDoesNothingAndReleaseGivesEverythingBack) {
  Start(true);
  // Live counts are taken before the base is built, so the checks below compare against the state
  // before this test's buffers.
  const int vertexBuffersBefore = D3DLiveCount(D3DObjectKind::VertexBuffer9);
  const int handle = BuildBase({0, 1}, 1);
  MDL_SetupModelBaseVertexBuffers(handle, 0, 0);
  ModelBase* base = ModelBuilder::Base(handle);
  EXPECT_EQ(base->bufferRecordCount, 2);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::VertexBuffer9), vertexBuffersBefore + 2);
  // Clears the call log, so the check after the second set-up sees only that call's device calls.
  TakeD3DCallLog();
  MDL_SetupModelBaseVertexBuffers(handle, 1, 0);
  EXPECT_TRUE(TakeD3DCallLog().empty());
  // The value of 0 from the first set-up remains: the second call, whose argument is 1, did not
  // store its own.
  EXPECT_EQ(base->lastSetupKeep, 0);

  EXPECT_EQ(MDL_ReleaseModelBaseVertexBuffers(handle), 0);
  EXPECT_EQ(base->buffersSetUp, 0);
  EXPECT_EQ(base->bufferRecordCount, 0);
  EXPECT_EQ(RecordOf(base->triangleLists[0]), nullptr);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::VertexBuffer9), vertexBuffersBefore);
  // A release without buffers changes nothing.
  EXPECT_EQ(MDL_ReleaseModelBaseVertexBuffers(handle), 0);
  // -1 is not a valid handle, and release reports it with -1.
  EXPECT_EQ(MDL_ReleaseModelBaseVertexBuffers(-1), -1);
}

TEST_F(ModelD3D9Buffers, AFailedCreationOrLockRollsTheWholeBaseBack) {
  Start(true);
  const int vertexBuffersBefore = D3DLiveCount(D3DObjectKind::VertexBuffer9);
  const int indexBuffersBefore = D3DLiveCount(D3DObjectKind::IndexBuffer9);
  // Once a creation fails and once a lock fails, each on a fresh base.
  for (const char* method :
       {"IDirect3DDevice9::CreateIndexBuffer", "IDirect3DIndexBuffer9::Lock"}) {
    const int handle = BuildBase({0, 1}, 1);
    // The second record's index buffer (or its lock) fails.
    AddD3DFault(method, 2, D3DERR_OUTOFVIDEOMEMORY);
    MDL_SetupModelBaseVertexBuffers(handle, 0, 0);
    // Cleared before the checks, so the retry below runs without the fault.
    ClearD3DFaults();
    ModelBase* base = ModelBuilder::Base(handle);
    EXPECT_EQ(base->buffersSetUp, 0) << method;
    EXPECT_EQ(base->bufferRecordCount, 0) << method;
    // Slot [0][0][2] is where the one-set type-0 list lands, as in the first test; it must be
    // empty again after the roll-back.
    EXPECT_EQ(base->bufferFirst[0][0][2], nullptr) << method;
    EXPECT_EQ(RecordOf(base->triangleLists[0]), nullptr) << method;
    EXPECT_EQ(D3DLiveCount(D3DObjectKind::VertexBuffer9), vertexBuffersBefore) << method;
    EXPECT_EQ(D3DLiveCount(D3DObjectKind::IndexBuffer9), indexBuffersBefore) << method;
    // The next set-up tries again.
    MDL_SetupModelBaseVertexBuffers(handle, 0, 0);
    EXPECT_EQ(base->bufferRecordCount, 2) << method;
    // Released so the next iteration starts from the same live counts.
    MDL_ReleaseModelBaseVertexBuffers(handle);
  }
}

TEST_F(ModelD3D9Buffers, AfterReleaseAndRebuildTheSamePlacementsReturn) {
  Start(true);
  // Two rigid lists, one four-bone and one type-2 list, so the rigid record holds two lists.
  const int handle = BuildBase({0, 1, 0, 2}, 2);
  MDL_SetupModelBaseVertexBuffers(handle, 1, 0);
  ModelBase* base = ModelBuilder::Base(handle);
  struct Placement {
    int skinKind;
    int firstVertex;
    int firstIndex;
    int firstOutline;
    bool operator==(const Placement&) const = default;
  };
  auto placements = [&] {
    std::vector<Placement> out;
    for (int i = 0; i < base->triangleListCount; ++i) {
      const ModelBaseTriangleList& list = base->triangleLists[i];
      int kind = -1;
      for (int s = 0; s < 3; ++s) {
        // A list's kind is found only by matching the first record of each slot; here each slot
        // holds one record, so every list is found.
        if (base->bufferFirst[s][0][2] == list.bufferRecord) kind = s;
      }
      out.push_back({kind, list.firstVertex, list.firstIndex, list.firstOutlineIndex});
    }
    return out;
  };
  const std::vector<Placement> before = placements();
  // The second rigid list follows the first one's three vertices in the same record.
  EXPECT_EQ(before[2].firstVertex, 3);
  // A base without lists, and a model waiting to be drawn.
  ModelBuilder builder;
  builder.AddFrame();
  const int empty = builder.BuildBase();
  builder.AddMesh(0, builder.AddMaterial());
  const int pending = builder.BuildBase();
  GiveList(&ModelBuilder::Base(pending)->triangleLists[0], 0, 3, 32, {0, 1, 2});
  // The model is made the one waiting to be drawn; releasing all buffers must clear this.
  ModelLayer.pendingDraw = ModelBuilder::ModelOf(builder.BuildModel(pending));
  EXPECT_EQ(MDL_ReleaseAllVertexBuffers(), 0);
  EXPECT_EQ(ModelLayer.pendingDraw, nullptr);
  EXPECT_EQ(base->buffersSetUp, 0);
  EXPECT_EQ(MDL_RebuildAllVertexBuffers(0), 0);
  EXPECT_EQ(base->buffersSetUp, 1);
  // The rebuild restores 1, the value of the base's first set-up, although it was passed 0.
  EXPECT_EQ(base->lastSetupKeep, 1);
  // The base without lists counts as set up after the rebuild too.
  EXPECT_EQ(ModelBuilder::Base(empty)->buffersSetUp, 1);
  // Each list gets back the same slot, first vertex, first index and outline start.
  EXPECT_EQ(placements(), before);
}

// Fixture for shape meshes; its members hold arrays that the base and model point into.
class ModelD3D9Shapes : public ModelD3D9Buffers {
 protected:
  // A base whose one frame has a shape moving vertex 1 of its mesh by
  // (1, 2, 3) with normal delta (0, 0, 1); the model and its deformed array.
  // With `laterFrame` the shape belongs to a second frame, after the mesh's
  // own, whose one shape moves nothing.
  int BuildShapeModel(int type, int* baseHandle, bool laterFrame = false) {
    ModelBuilder builder;
    builder.AddFrame();
    builder.AddMesh(0, builder.AddMaterial());
    // Frame 0 gets one shape; with laterFrame, frame 1 gets one too.
    builder.SetFrameShapes(0, 1);
    if (laterFrame) {
      builder.AddFrame();
      builder.SetFrameShapes(1, 1);
    }
    *baseHandle = builder.BuildBase();
    ModelBase* base = ModelBuilder::Base(*baseHandle);
    ModelBaseMesh& mesh = base->meshes[0];
    GiveMeshVertices(&mesh, 3, 1);
    mesh.hasShapes = 1;
    const int size = type == 1 ? 48 : type == 2 ? 64 : 32;
    GiveList(&base->triangleLists[0], type, 3, size, {0, 1, 2});
    ModelBaseFrame& frame = base->frames[0];
    // Three vertices at 16-byte stride: vertex k sits at (100 k, 1, 0), and the fourth float stays
    // 0.
    positions_.resize(12);
    for (int k = 0; k < 3; ++k) {
      positions_[4 * k] = 100.0f * k;
      positions_[4 * k + 1] = 1.0f;
    }
    frame.positions = positions_.data();
    frame.positionStride = 16;
    // The shape moves vertex 1 only: position by (1, 2, 3), normal by (0, 0, 1).
    deltas_ = {ModelShapeDelta{1, {1, 2, 3}, {0, 0, 1}}};
    target_ = ModelShapeTarget{&mesh, 1, deltas_.data()};
    // The moving shape is stored at the index of frame 0, or of frame 1 when laterFrame is set.
    const int moving = laterFrame ? 1 : 0;
    base->shapes[moving].targetCount = 1;
    base->shapes[moving].targets = &target_;
    const int handle = builder.BuildModel(*baseHandle);
    Model* model = ModelBuilder::ModelOf(handle);
    // Room for six floats for each of the three vertices, all zero.
    deformed_.assign(18, 0.0f);
    model->meshes[0].deformedVertices = deformed_.data();
    // A rate of 0.5 is given to the shape of every frame up to the moving one, so its deltas enter
    // halved.
    for (int f = 0; f <= moving; ++f) {
      model->frames[f].shapes[0].rateKind = 1;
      model->frames[f].shapes[0].rate = 0.5f;
    }
    return handle;
  }

  // frame.positions, target_ and deformedVertices point into these members, so they must not be
  // resized after BuildShapeModel.
  std::vector<float> positions_;
  std::vector<ModelShapeDelta> deltas_;
  ModelShapeTarget target_{};
  std::vector<float> deformed_;
};

TEST_F(ModelD3D9Shapes, AShapeMeshGetsItsOwnDynamicBufferRewrittenWithTheDeformedVertices) {
  Start(true);
  int baseHandle = -1;
  const int handle = BuildShapeModel(0, &baseHandle);
  Model* model = ModelBuilder::ModelOf(handle);
  TakeD3DCallLog();
  // Setting up the base also gives the model's shape list its own vertex buffer and marks the
  // model and frame 0 as changed.
  MDL_SetupModelBaseVertexBuffers(baseHandle, 0, 0);
  const ModelTriangleList& slot = model->triangleLists[0];
  ASSERT_NE(slot.vertexBuffer, nullptr);
  EXPECT_EQ(model->shapesChanged, 1);
  EXPECT_EQ(model->frames[0].shapeChanged, 1);
  // The last vertex buffer made is the instance's: "length usage format pool".
  const std::vector<std::string> made = DeviceCalls("CreateVertexBuffer");
  ASSERT_FALSE(made.empty());
  // The usage field is matched between spaces so that it cannot match part of the length or
  // format.
  EXPECT_NE(made.back().find(" " + std::to_string(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC) + " "),
            std::string::npos)
      << made.back();

  // The update writes the deformed vertices into the instance buffer and clears both change flags.
  MDL_UpdateShapeVertices(handle);
  EXPECT_EQ(model->shapesChanged, 0);
  EXPECT_EQ(model->frames[0].shapeChanged, 0);
  const int stride = RecordOf(ModelBuilder::Base(baseHandle)->triangleLists[0])->stride;
  const std::vector<uint8_t> bytes =
      ReadBuffer(static_cast<IDirect3DVertexBuffer9*>(slot.vertexBuffer), 3 * stride);
  // Vertex 1: base position (100, 1, 0) + 0.5 x (1, 2, 3); normal (1, 0, 1) + (0, 0, 0.5).
  EXPECT_EQ(At<float>(bytes, stride + 0), 100.5f);
  EXPECT_EQ(At<float>(bytes, stride + 4), 2.0f);
  EXPECT_EQ(At<float>(bytes, stride + 8), 1.5f);
  // Offsets 12 and 20 are the normal's x and z: (1, 0, 1) + 0.5 × (0, 0, 1) gives x 1 and z 1.5.
  EXPECT_EQ(At<float>(bytes, stride + 12), 1.0f);
  EXPECT_EQ(At<float>(bytes, stride + 20), 1.5f);
  // Vertex 0 has no delta and keeps its frame position x of 0.
  EXPECT_EQ(At<float>(bytes, 0), 0.0f);
  EXPECT_EQ(At<uint32_t>(bytes, stride + 24), MeshDiffuse(1));

  // Unchanged shapes: nothing is written again.
  TakeD3DCallLog();
  MDL_UpdateShapeVertices(handle);
  // With both flags cleared, the second update locks nothing.
  EXPECT_TRUE(DeviceCalls("Lock").empty());
  EXPECT_EQ(MDL_ReleaseModelVertexBuffers(handle), 0);
  EXPECT_EQ(model->triangleLists[0].vertexBuffer, nullptr);
}

TEST_F(ModelD3D9Shapes, AFailedInstanceBufferStillMarksTheShapesAndListsWithoutOneGetPositions) {
  Start(true);
  int baseHandle = -1;
  // A type-1 list, whose 48-byte records start with four weights before the position.
  const int handle = BuildShapeModel(1, &baseHandle);
  Model* model = ModelBuilder::ModelOf(handle);
  // The instance's own source records, written where no buffer exists.
  std::vector<uint8_t> sources(3 * 48 + 16, 0);
  model->triangleLists[0].sources = sources.data();
  MDL_SetupModelBaseVertexBuffers(baseHandle, 0, 0);
  // Releases the instance buffer made by the base set-up and clears the flags, so the set-up below
  // starts with neither.
  MDL_ReleaseModelVertexBuffers(handle);
  model->shapesChanged = 0;
  model->frames[0].shapeChanged = 0;
  AddD3DFault("IDirect3DDevice9::CreateVertexBuffer", 1, D3DERR_OUTOFVIDEOMEMORY);
  // The failed creation still returns 0, leaves the list without a buffer and marks the shapes as
  // changed.
  EXPECT_EQ(MDL_SetupModelVertexBuffers(handle, 0), 0);
  EXPECT_EQ(model->triangleLists[0].vertexBuffer, nullptr);
  EXPECT_EQ(model->shapesChanged, 1);
  EXPECT_EQ(model->frames[0].shapeChanged, 1);
  MDL_UpdateShapeVertices(handle);
  const uint8_t* records = MDL_D3D9_SkinRecords(&ModelBuilder::Base(baseHandle)->triangleLists[0],
                                                sources.data());
  float position[3];
  // Vertex 1's record starts at 48, and its position follows the 16 bytes of weights.
  std::memcpy(position, records + 48 + 16, sizeof position);  // after the four weights
  EXPECT_EQ(position[0], 100.5f);
  EXPECT_EQ(position[1], 2.0f);
  EXPECT_EQ(position[2], 1.5f);
  // Cleared so the model keeps no pointer into the local vector after the test.
  model->triangleLists[0].sources = nullptr;
}

TEST_F(ModelD3D9Shapes, AShapeOfALaterFrameMovesAnEarlierFramesMeshInTheSameUpdate) {
  Start(true);
  int baseHandle = -1;
  // The shape that moves the frame 0 mesh belongs to frame 1.
  const int handle = BuildShapeModel(0, &baseHandle, true);
  Model* model = ModelBuilder::ModelOf(handle);
  const ModelBaseTriangleList& list = ModelBuilder::Base(baseHandle)->triangleLists[0];
  MDL_SetupModelBaseVertexBuffers(baseHandle, 0, 0);
  ASSERT_NE(model->triangleLists[0].vertexBuffer, nullptr);
  const int stride = RecordOf(list)->stride;
  // Type-0 records are 32 bytes, so vertex 1's position starts at 32.
  std::vector<uint8_t> sources(3 * 32 + 16, 0);
  // The instance's own buffer, then (without it) its source records.
  for (const bool buffer : {true, false}) {
    SCOPED_TRACE(buffer);
    if (!buffer) {
      MDL_ReleaseModelVertexBuffers(handle);
      model->triangleLists[0].sources = sources.data();
    }
    // Both frames are marked, and a single update must clear both and apply the frame 1 shape to
    // the frame 0 mesh.
    model->frames[0].shapeChanged = model->frames[1].shapeChanged = 1;
    model->shapesChanged = 1;
    MDL_UpdateShapeVertices(handle);
    EXPECT_EQ(model->frames[0].shapeChanged, 0);
    EXPECT_EQ(model->frames[1].shapeChanged, 0);
    float position[3];
    if (buffer) {
      const std::vector<uint8_t> bytes = ReadBuffer(
          static_cast<IDirect3DVertexBuffer9*>(model->triangleLists[0].vertexBuffer), 3 * stride);
      ASSERT_EQ(bytes.size(), 3u * stride);
      std::memcpy(position, bytes.data() + stride, sizeof position);
    } else {
      std::memcpy(position, MDL_D3D9_SkinRecords(&list, sources.data()) + 32, sizeof position);
    }
    // Vertex 1: base position (100, 1, 0) + 0.5 x (1, 2, 3).
    EXPECT_EQ(position[0], 100.5f);
    EXPECT_EQ(position[1], 2.0f);
    EXPECT_EQ(position[2], 1.5f);
  }
  // Cleared so the model keeps no pointer into the local vector.
  model->triangleLists[0].sources = nullptr;
}

}  // namespace
}  // namespace model_d3d9_test
