// Constant buffers: the record and its live list, uploads only of changed
// copies, cache slots cleared on delete, the built-in seven and the fields of
// their layouts.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "AsyncLoad.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Direct3D11/D3D11BackendFixture.h"
#include "tests/support/AsyncPool.h"

namespace {

using namespace platform;
using d3d11_test::D3D11BackendTest;
namespace L = D3D11Layout;

class D3D11ConstantBufferTest : public D3D11BackendTest {
 protected:
  // A device and context from the test support go straight into the interfaces table, so buffers
  // can be made without loading modules or running the device set-up.
  void SetUp() override {
    D3D11BackendTest::SetUp();
    D3D11Interfaces.device = MakeDevice(&D3D11Interfaces.context);
    ASSERT_NE(D3D11Interfaces.device, nullptr);
  }

  // Counts the UpdateSubresource calls logged since the last take and empties the log, so each
  // call counts only the uploads since the one before.
  static int Updates() {
    int count = 0;
    for (const D3DCall& call : TakeD3DCallLog()) {
      if (call.method == "ID3D11DeviceContext::UpdateSubresource") ++count;
    }
    return count;
  }
};

// The record's CPU copy read as floats, the unit every layout check below uses.
float* Floats(D3D11ConstantBuffer* record) { return static_cast<float*>(record->data); }

// Reads the bits of one float slot as an int, for fields the writers store as integers.
int IntAt(const float* at) { return std::bit_cast<int>(*at); }

TEST_F(D3D11ConstantBufferTest, ARecordHoldsItsBufferAndAZeroedCopy) {
  const int before = Graphics_D3D11_ConstantBuffer_Count();
  // 48 bytes, which is twelve floats.
  D3D11ConstantBuffer* record = Graphics_D3D11_ConstantBuffer_Create(48, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->size, 48);
  // The CPU copy sits directly after the record in the same allocation.
  EXPECT_EQ(record->data, static_cast<void*>(record + 1));
  EXPECT_EQ(record->changed, 0);
  for (int index = 0; index < 12; ++index) EXPECT_EQ(Floats(record)[index], 0.0f);
  D3D11_BUFFER_DESC desc{};
  record->buffer->GetDesc(&desc);
  EXPECT_EQ(desc.ByteWidth, 48u);
  EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
  EXPECT_EQ(desc.BindFlags, D3D11_BIND_CONSTANT_BUFFER);
  EXPECT_EQ(desc.CPUAccessFlags, 0u);
  // Only this record's buffer exists, since the fixture makes no other.
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountBuffer], 1);
  D3D11ConstantBuffer* second = Graphics_D3D11_ConstantBuffer_Create(16, 0);
  ASSERT_NE(second, nullptr);
  // Records are linked newest first: a new record's prev is null and its next is the previous
  // head.
  EXPECT_EQ(second->prev, nullptr);  // newest first
  EXPECT_EQ(second->next, record);
  EXPECT_EQ(record->prev, second);
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Count(), before + 2);

  // Deleting the head relinks the list, so the older record becomes the head.
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Delete(second), 0);
  EXPECT_EQ(record->prev, nullptr);
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Delete(record), 0);
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Count(), before);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountBuffer], 0);
  // Both the backend's count and the device's live objects are back to zero.
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Buffer), 0);
}

TEST_F(D3D11ConstantBufferTest, SizesAndFailuresAreRefusedWithTheirLines) {
  const int before = Graphics_D3D11_ConstantBuffer_Count();
  // 8 and 20 are not multiples of 16, and 0 and -16 are not positive. Each is refused with the
  // same line and makes nothing.
  for (int size : {8, 0, -16, 20}) {
    ClearLoggedTexts();
    EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Create(size, 0), nullptr) << size;
    EXPECT_EQ(Logged(), "定数バッファのサイズは１６の倍数である必要があります\n") << size;
  }
  // A failed CreateBuffer logs its own line and leaves the list count unchanged, so no record is
  // linked without a buffer.
  AddD3DFault("ID3D11Device::CreateBuffer", 1, E_OUTOFMEMORY);
  ClearLoggedTexts();
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Create(32, 0), nullptr);
  EXPECT_EQ(Logged(), "定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Count(), before);
}

TEST_F(D3D11ConstantBufferTest, OnlyAChangedCopyIsUploaded) {
  D3D11ConstantBuffer* record = Graphics_D3D11_ConstantBuffer_Create(16, 0);
  ASSERT_NE(record, nullptr);
  // The log is enabled and taken once to discard the calls made by the creation.
  SetD3DCallLogEnabled(true);
  TakeD3DCallLog();
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Upload(record), 0);
  EXPECT_EQ(Updates(), 0);
  Floats(record)[2] = 3.5f;
  record->changed = 1;
  // The changed flag alone decides. When it is set, the copy is sent once and the flag cleared, so
  // the next upload sends nothing.
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Upload(record), 0);
  EXPECT_EQ(record->changed, 0);
  EXPECT_EQ(Updates(), 1);
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Upload(record), 0);
  EXPECT_EQ(Updates(), 0);
  SetD3DCallLogEnabled(false);
  Graphics_D3D11_ConstantBuffer_Delete(record);
}

TEST_F(D3D11ConstantBufferTest, DeletingClearsTheCacheSlotsThatHeldTheBuffer) {
  D3D11ConstantBuffer* record = Graphics_D3D11_ConstantBuffer_Create(16, 0);
  D3D11ConstantBuffer* other = Graphics_D3D11_ConstantBuffer_Create(16, 0);
  // Vertex slot 2 and pixel slot 13 hold the buffer to delete, and pixel slot 1 holds another;
  // only the first two must be cleared.
  D3D11State.vsConstantBuffers[2] = record->buffer;
  D3D11State.psConstantBuffers[13] = record->buffer;
  D3D11State.psConstantBuffers[1] = other->buffer;
  Graphics_D3D11_ConstantBuffer_Delete(record);
  EXPECT_EQ(D3D11State.vsConstantBuffers[2], nullptr);
  EXPECT_EQ(D3D11State.psConstantBuffers[13], nullptr);
  EXPECT_EQ(D3D11State.psConstantBuffers[1], other->buffer);
  Graphics_D3D11_ConstantBuffer_Delete(other);
}

TEST_F(D3D11ConstantBufferTest, PixelBindingGoesThroughTheCacheUpToSlot13) {
  D3D11ConstantBuffer* records[3] = {};
  for (D3D11ConstantBuffer*& record : records) record = Graphics_D3D11_ConstantBuffer_Create(16, 0);
  SetD3DCallLogEnabled(true);
  TakeD3DCallLog();
  // Starting at 12 with three buffers would reach slot 14, and a start of -1 is below 0. Both
  // return -1 and send nothing, while 13 with one buffer is accepted.
  EXPECT_EQ(Graphics_D3D11_RenderState_BindPSConstantBuffers(12, 3, records), -1);
  EXPECT_EQ(Graphics_D3D11_RenderState_BindPSConstantBuffers(-1, 1, records), -1);
  EXPECT_EQ(Graphics_D3D11_RenderState_BindPSConstantBuffers(13, 1, records + 2), 0);
  EXPECT_EQ(Graphics_D3D11_RenderState_BindPSConstantBuffers(4, 3, records), 0);
  // Bound again: equal, nothing sent.
  EXPECT_EQ(Graphics_D3D11_RenderState_BindPSConstantBuffers(4, 3, records), 0);
  // Only the two bindings that changed the cache reach the context. The text of their arguments
  // begins with the start slot and the count.
  std::vector<std::string> sent;
  for (const D3DCall& call : TakeD3DCallLog()) {
    if (call.method == "ID3D11DeviceContext::PSSetConstantBuffers") sent.push_back(call.arguments);
  }
  SetD3DCallLogEnabled(false);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].substr(0, 5), "13 1 ");
  EXPECT_EQ(sent[1].substr(0, 4), "4 3 ");
  EXPECT_EQ(D3D11State.psConstantBuffers[13], records[2]->buffer);
  for (int index = 0; index < 3; ++index) {
    EXPECT_EQ(D3D11State.psConstantBuffers[4 + index], records[index]->buffer);
  }
  for (D3D11ConstantBuffer* record : records) Graphics_D3D11_ConstantBuffer_Delete(record);
}

TEST_F(D3D11ConstantBufferTest, AWorkerMakesItsBufferOnTheMainThreadWithoutHoldingTheList) {
  TestASyncLoadPool pool(1);
  std::atomic<D3D11ConstantBuffer*> made{nullptr};
  std::atomic<bool> done{false};
  std::function<void()> load = [&] {
    // Runs on the pool's single worker, with 1 as the second argument.
    made = Graphics_D3D11_ConstantBuffer_Create(64, 1);
    done = true;
  };
  QueueBody(&load);
  // While the worker waits for the main thread, the main thread makes and
  // deletes buffers of its own: the list must be free.
  ASSERT_TRUE(WaitUntil([] { return ReadPool([](auto& p) { return p.callCount; }) > 0; }));
  D3D11ConstantBuffer* own = Graphics_D3D11_ConstantBuffer_Create(16, 0);
  ASSERT_NE(own, nullptr);
  Graphics_D3D11_ConstantBuffer_Delete(own);
  // Serves the worker's pending calls on this thread until its load has finished.
  ASSERT_TRUE(ServeUntil([&] { return done.load(); }));
  ASSERT_NE(made.load(), nullptr);
  EXPECT_EQ(made.load()->size, 64);
  // Only the worker's buffer remains, the main thread's own having been deleted.
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountBuffer], 1);
  Graphics_D3D11_ConstantBuffer_Delete(made.load());
}

TEST_F(D3D11ConstantBufferTest, TheSevenBuiltInBuffersAreMadeInOrderOrNotAtAll) {
  ASSERT_EQ(Graphics_D3D11_CreateBuiltinConstantBuffers(), 0);
  const D3D11BuiltinConstantBuffers& b = D3D11Constants;
  const D3D11ConstantBuffer* inOrder[] = {b.common,    b.transform,   b.extraVertex, b.localWorld,
                                          b.pixelBase, b.pixelShadow, b.pixelFilter};
  // Byte sizes, each a multiple of 16, listed in the order of inOrder.
  const int sizes[] = {768, 256, 288, 2592, 80, 96, 1280};
  for (int index = 0; index < 7; ++index) {
    ASSERT_NE(inOrder[index], nullptr);
    EXPECT_EQ(inOrder[index]->size, sizes[index]);
    if (index > 0) {
      // Each record's next is the one made just before it, which shows the creation order in a
      // newest-first list.
      EXPECT_EQ(inOrder[index]->next, inOrder[index - 1]);  // made one after another
    }
  }
  EXPECT_EQ(Logged(), "各種シェーダー用定数バッファの作成.... 成功\n");
  EXPECT_EQ(Graphics_D3D11_DeleteBuiltinConstantBuffers(), 0);
  EXPECT_EQ(b.common, nullptr);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountBuffer], 0);

  // A CreateBuffer fault partway through makes the call return -1. The inner failure line is
  // logged between the start line and the result, and no buffer or field is left behind.
  AddD3DFault("ID3D11Device::CreateBuffer", 3, E_OUTOFMEMORY);
  ClearLoggedTexts();
  EXPECT_EQ(Graphics_D3D11_CreateBuiltinConstantBuffers(), -1);
  EXPECT_EQ(Logged(),
            "各種シェーダー用定数バッファの作成.... "
            "定数バッファ用の ID3D11Buffer の作成に失敗しました\n失敗\n");
  EXPECT_EQ(b.common, nullptr);
  EXPECT_EQ(b.transform, nullptr);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountBuffer], 0);
}

TEST_F(D3D11ConstantBufferTest, FogFactorsComeFromStartEndAndDensity) {
  ASSERT_EQ(Graphics_D3D11_CreateBuiltinConstantBuffers(), 0);
  D3D11State.fogStart = 10.0f;
  D3D11State.fogEnd = 20.0f;
  D3D11State.fogDensity = 0.5f;
  // Worked: 20 / (20 − 10) = 2 at float 184, −1 / (20 − 10) = −0.1 at 185, density 0.5 at 186 and
  // e at 187.
  EXPECT_EQ(Graphics_D3D11_UpdateFogConstants(), 0);
  const float* common = Floats(D3D11Constants.common);
  EXPECT_EQ(common[184], 2.0f);
  EXPECT_EQ(common[185], -0.1f);
  EXPECT_EQ(common[186], 0.5f);
  EXPECT_EQ(common[187], 2.7182817f);
  EXPECT_EQ(D3D11Constants.common->changed, 1);
  // Start equal to end: whatever the division gives.
  D3D11State.fogStart = D3D11State.fogEnd = 5.0f;
  Graphics_D3D11_UpdateFogConstants();
  // With start equal to end, 5 / 0 gives +infinity and −1 / 0 gives −infinity.
  EXPECT_EQ(common[184], std::numeric_limits<float>::infinity());
  EXPECT_EQ(common[185], -std::numeric_limits<float>::infinity());

  // The bytes FF, 80 and 33 give 1.0, 128/255 and 51/255 at floats 188–190. The fourth float is
  // 1.0 though the top byte is 0.
  Graphics_D3D11_WriteFogColor(Floats(D3D11Constants.common), 0x00FF8033);
  EXPECT_EQ(common[188], 1.0f);
  EXPECT_EQ(common[189], 128.0f / 255.0f);
  EXPECT_EQ(common[190], 51.0f / 255.0f);
  EXPECT_EQ(common[191], 1.0f);
}

TEST_F(D3D11ConstantBufferTest, LightAmbientTermsCoverTheEnabledLightsUpToTheHighest) {
  ASSERT_EQ(Graphics_D3D11_CreateBuiltinConstantBuffers(), 0);
  float* common = Floats(D3D11Constants.common);
  D3D11DeviceState& state = D3D11State;
  // Each slot's ambient is 0.5 + slot in every channel. Its destination starts at -1 so that a
  // slot left alone shows.
  for (int slot = 0; slot < 4; ++slot) {
    for (int channel = 0; channel < 4; ++channel) {
      state.lights[slot].ambient[channel] = 0.5f + slot;
      common[L::LightBlock(slot) + L::kLightAmbient + channel] = -1.0f;
    }
  }
  state.lightEnabled[0] = 1;
  state.lightEnabled[2] = 1;
  state.lightEnabled[3] = 1;  // above the highest: left alone
  // Slots 0 and 2 are enabled and not above the highest. Slot 1 is disabled and slot 3 is above
  // it, so both keep -1.
  state.highestEnabledLight = 2;
  state.material.ambient[0] = 2.0f;
  state.material.ambient[1] = 0.5f;
  state.material.emissive[2] = 0.25f;
  state.globalAmbient[0] = 0.25f;
  state.globalAmbient[1] = 1.0f;
  EXPECT_EQ(Graphics_D3D11_UpdateLightConstants(), 0);
  // Slot 0 gives 0.5 × material 2.0 = 1.0 and 0.5 × 0.5 = 0.25. Slot 2 gives 2.5 × 2.0 = 5.0, and
  // channel 2, whose material ambient is 0, gives 0.
  EXPECT_EQ(common[L::LightBlock(0) + 20], 1.0f);
  EXPECT_EQ(common[L::LightBlock(0) + 21], 0.25f);
  EXPECT_EQ(common[L::LightBlock(1) + 20], -1.0f);
  EXPECT_EQ(common[L::LightBlock(2) + 20], 5.0f);
  EXPECT_EQ(common[L::LightBlock(2) + 22], 0.0f);
  EXPECT_EQ(common[L::LightBlock(3) + 20], -1.0f);
  // Floats 176–179 fit global × material ambient plus emissive: 0.25 × 2 = 0.5, 1.0 × 0.5 = 0.5, 0
  // + 0.25 = 0.25, and 0.
  EXPECT_EQ(common[176], 0.5f);
  EXPECT_EQ(common[177], 0.5f);
  EXPECT_EQ(common[178], 0.25f);
  EXPECT_EQ(common[179], 0.0f);
  EXPECT_EQ(D3D11Constants.common->changed, 1);
}

TEST_F(D3D11ConstantBufferTest, TheTextureTransformsFirstTwoColumnsGoToFloats48To55) {
  ASSERT_EQ(Graphics_D3D11_CreateBuiltinConstantBuffers(), 0);
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      // The element at row r, column c holds 4r + c, so any misplaced element shows.
      D3D11State.textureTransform.m[row][column] = static_cast<float>(row * 4 + column);
    }
  }
  EXPECT_EQ(Graphics_D3D11_UpdateTextureTransformConstants(), 0);
  const float* extra = Floats(D3D11Constants.extraVertex);
  // Column 0 (0, 4, 8, 12) comes first, then column 1 (1, 5, 9, 13); float 56 is not written.
  const float expected[8] = {0, 4, 8, 12, 1, 5, 9, 13};
  for (int index = 0; index < 8; ++index) EXPECT_EQ(extra[48 + index], expected[index]) << index;
  EXPECT_EQ(extra[56], 0.0f);
  EXPECT_EQ(D3D11Constants.extraVertex->changed, 1);
  EXPECT_EQ(D3D11State.textureTransformWritten, 1);
}

TEST_F(D3D11ConstantBufferTest, ALightBlockIsMadeInViewSpace) {
  D3D11LightRecord light{};
  light.type = 2;
  light.diffuse[0] = 0.1f;
  light.diffuse[2] = 0.3f;
  light.specular[1] = 0.7f;
  light.ambient[3] = 0.9f;
  light.position[0] = 1.0f;
  light.position[1] = 2.0f;
  light.position[2] = 3.0f;
  light.direction[0] = 1.0f;
  light.range = 3.0f;
  light.falloff = 1.5f;
  light.attenuation0 = 0.25f;
  light.attenuation1 = 0.5f;
  light.attenuation2 = 0.75f;
  light.theta = 1.0f;
  light.phi = 2.0f;
  // The view: x and y swapped, then moved by (10, 20, 30).
  Matrix4 view{};
  view.m[0][1] = 1.0f;
  view.m[1][0] = 1.0f;
  view.m[2][2] = 1.0f;
  view.m[3][0] = 10.0f;
  view.m[3][1] = 20.0f;
  view.m[3][2] = 30.0f;
  view.m[3][3] = 1.0f;
  float block[28];
  // Every slot starts at -7 so the slots the writer skips show.
  for (float& value : block) value = -7.0f;
  Graphics_D3D11_WriteLightConstants(block, light, view);
  EXPECT_EQ(IntAt(block + 0), 2);
  EXPECT_EQ(block[1], -7.0f);  // not written
  // Position (1, 2, 3) with x and y swapped is (2, 1, 3), and moved by (10, 20, 30) it is (12, 21,
  // 33). Float 7 is 9, range 3 squared.
  EXPECT_EQ(block[4], 12.0f);
  EXPECT_EQ(block[5], 21.0f);
  EXPECT_EQ(block[6], 33.0f);
  EXPECT_EQ(block[7], 9.0f);
  // Direction (1, 0, 0) becomes (0, 1, 0) and takes no move; float 11 holds the falloff.
  EXPECT_EQ(block[8], 0.0f);
  EXPECT_EQ(block[9], 1.0f);  // directions do not move
  EXPECT_EQ(block[10], 0.0f);
  EXPECT_EQ(block[11], 1.5f);
  EXPECT_EQ(block[12], 0.1f);
  EXPECT_EQ(block[14], 0.3f);
  // With theta 1 and phi 2, float 15 is cos(phi / 2) = cos 1.0. Float 19 is 1 / (cos(theta / 2) −
  // cos(phi / 2)).
  EXPECT_EQ(block[15], std::cos(1.0f));
  EXPECT_EQ(block[17], 0.7f);
  EXPECT_EQ(block[19], 1.0f / (std::cos(0.5f) - std::cos(1.0f)));
  EXPECT_EQ(block[23], 0.9f);
  // Attenuation goes to floats 24–26, and float 27 stays unwritten.
  EXPECT_EQ(block[24], 0.25f);
  EXPECT_EQ(block[26], 0.75f);
  EXPECT_EQ(block[27], -7.0f);
  // Equal cones: the spot scale is capped rather than divided by zero.
  light.theta = light.phi;
  Graphics_D3D11_WriteLightConstants(block, light, view);
  EXPECT_EQ(block[19], 100000.0f);
}

TEST_F(D3D11ConstantBufferTest, MatrixAndMaterialFieldsFollowTheirLayouts) {
  Matrix4 matrix{};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) matrix.m[row][column] = float(row * 4 + column);
  }
  float transform[64] = {};
  // The projection is written transposed at floats 16–31, so float 17 is row 1, column 0, which
  // holds 4. Three columns of the world matrix go as rows to floats 44–55, and float 56 stays
  // zero.
  Graphics_D3D11_WriteTransposed(transform + L::kProjection, matrix);
  Graphics_D3D11_WriteColumns3(transform + L::kWorld, matrix);
  EXPECT_EQ(transform[16], 0.0f);
  EXPECT_EQ(transform[17], 4.0f);  // row 0 of the block is column 0
  EXPECT_EQ(transform[20], 1.0f);
  EXPECT_EQ(transform[31], 15.0f);
  EXPECT_EQ(transform[44], 0.0f);
  EXPECT_EQ(transform[47], 12.0f);
  EXPECT_EQ(transform[55], 14.0f);
  EXPECT_EQ(transform[56], 0.0f);

  float extra[72] = {};
  // Slot 0 receives the matrix transposed at floats 0–15. A null matrix for slot 2 writes 0 in the
  // first and −1 in the fourth float of each row of 32–47, and slot 1 at 16 stays zero.
  Graphics_D3D11_WriteShadowMapMatrix(extra, 0, &matrix);
  Graphics_D3D11_WriteShadowMapMatrix(extra, 2, nullptr);
  EXPECT_EQ(extra[1], 4.0f);
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(extra[32 + row * 4], 0.0f);
    EXPECT_EQ(extra[32 + row * 4 + 3], -1.0f);
  }
  EXPECT_EQ(extra[16], 0.0f);

  float common[192] = {};
  // The first colour goes to floats 168–171 and the third to 172–174. A power of 1e-20 comes out
  // as 1e-11, while 20 is kept.
  D3D11MaterialRecord material{{0.8f, 0.7f, 0.6f, 1.0f}, {}, {0.1f, 0.2f, 0.3f, 0.0f}, {}, 1e-20f};
  const int words[4] = {1, 2, 3, 4};
  Graphics_D3D11_WriteMaterialConstants(common, material, words);
  EXPECT_EQ(common[168], 0.8f);
  EXPECT_EQ(common[171], 1.0f);
  EXPECT_EQ(common[173], 0.2f);
  EXPECT_EQ(common[180], 1e-11f);
  // Three of the four words are stored as integers at floats 181–183, and float 184 is not
  // written.
  EXPECT_EQ(IntAt(common + 181), 1);
  EXPECT_EQ(IntAt(common + 183), 3);
  EXPECT_EQ(common[184], 0.0f);
  material.power = 20.0f;
  Graphics_D3D11_WriteMaterialConstants(common, material, words);
  EXPECT_EQ(common[180], 20.0f);

  // The positions the other writers use.
  EXPECT_EQ(L::kAddColor, 16);
  EXPECT_EQ(L::kAlphaFunction, 8);
  EXPECT_EQ(L::ShadowLightFactors(2), 18);
  // Matrices of 12 floats, 48 bytes each, fill the 2,592-byte local-world buffer; 2,592 / 48 = 54.
  EXPECT_EQ(L::kLocalWorldMatrices * 12 * 4, 2592);
  // Values of 16 bytes each fill the 1,280-byte filter buffer.
  EXPECT_EQ(L::kFilterValues * 16, 1280);
}

}  // namespace
