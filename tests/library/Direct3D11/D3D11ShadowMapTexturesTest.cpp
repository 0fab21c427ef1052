// Shadow-map textures on the Direct3D 11 backend: the format kind by depth
// bits and float request, what a missing format logs, and the textures made
// again after the device's objects were released.
#include <string>

#include "Direct3D11/D3D11Adapter.h"
#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11Buffer.h"
#include "Direct3D11/D3D11ConstantBuffer.h"
#include "Direct3D11/D3D11StartUp.h"
#include "Graphics/DrawState.h"
#include "Graphics/ShaderHandles.h"
#include "Handle.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Direct3D11/D3D11StartedFixture.h"

namespace {

class D3D11ShadowMapTextures : public D3D11StartedTest {
 protected:
  // Allocates a shadow-map handle and fills the size, depth bits and float flag of the record it
  // looks up; returns null when the lookup finds no record, which is why each caller asserts on
  // it.
  static ShadowMapRecord* NewShadowMap(int width, int height, int depthBits, int floatFlag) {
    const int handle = AllocHandle(HandleTypeShadowMap, 0, -1);
    auto* record = reinterpret_cast<ShadowMapRecord*>(LookupHandleData(handle));
    if (record == nullptr) return nullptr;
    record->width = width;
    record->height = height;
    record->depthBits = depthBits;
    record->floatFlag = floatFlag;
    return record;
  }

  // Casts the record's backend pointer without a null check, so call it only after the textures
  // have been created or recreated.
  static D3D11ShadowMapPart* Part(ShadowMapRecord* record) {
    return static_cast<D3D11ShadowMapPart*>(record->backend);
  }

  // A null texture yields a zeroed description, so a missing texture makes the format and flag
  // checks fail rather than crash.
  static platform::D3D11_TEXTURE2D_DESC Desc(platform::ID3D11Texture2D* texture) {
    platform::D3D11_TEXTURE2D_DESC desc{};
    if (texture != nullptr) texture->GetDesc(&desc);
    return desc;
  }

};

TEST_F(D3D11ShadowMapTextures, TheKindFollowsDepthBitsAndTheFloatRequest) {
  struct Case {
    int depthBits;
    int floatFlag;
    int kind;
    int depthTriple;
  } const cases[] = {{16, 0, 42, 0}, {16, 1, 43, 0}, {32, 0, 44, 2}, {32, 1, 44, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ShadowMapRecord* record = NewShadowMap(32, 16, c.depthBits, c.floatFlag);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(Graphics_D3D11_CreateShadowMapTextures(record, 0), 0);
    EXPECT_EQ(record->formatKind, c.kind);
    D3D11ShadowMapPart* part = Part(record);
    ASSERT_NE(part->view, nullptr);
    ASSERT_NE(part->target, nullptr);
    ASSERT_NE(part->depthView, nullptr);
    const platform::D3D11_TEXTURE2D_DESC color = Desc(part->texture);
    EXPECT_EQ(color.Width, 32u);
    EXPECT_EQ(color.Height, 16u);
    // The colour texture's format must be the table entry for the chosen kind; the next check
    // keeps an empty entry from passing by matching itself.
    EXPECT_EQ(color.Format, D3D11Formats.kinds[c.kind]);
    EXPECT_NE(color.Format, 0u);
    EXPECT_EQ(color.BindFlags,
              platform::D3D11_BIND_RENDER_TARGET | platform::D3D11_BIND_SHADER_RESOURCE);
    const platform::D3D11_TEXTURE2D_DESC depth = Desc(part->depthTexture);
    EXPECT_EQ(depth.Format, D3D11Formats.depth[c.depthTriple].texture);
    EXPECT_EQ(depth.BindFlags, platform::D3D11_BIND_DEPTH_STENCIL);
    // Made already: nothing new.
    const int textures = D3D11ObjectCounts.count[D3D11CountTexture2D];
    ASSERT_EQ(Graphics_D3D11_CreateShadowMapTextures(record, 0), 0);
    EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountTexture2D], textures);
  }
}

TEST_F(D3D11ShadowMapTextures, AKindWithoutAFormatIsLogged) {
  ShadowMapRecord* record = NewShadowMap(8, 8, 32, 0);
  ASSERT_NE(record, nullptr);
  // Kind 44 is the one a 32-bit, non-float request picks, so zeroing its format forces the failure
  // path; only non-fatal checks follow, so the restore at the end always runs.
  const platform::DXGI_FORMAT kept = D3D11Formats.kinds[44];
  D3D11Formats.kinds[44] = 0;
  // Clearing first means the search below finds only text logged by this call.
  ClearLoggedTexts();
  EXPECT_EQ(Graphics_D3D11_CreateShadowMapTextures(record, 0), -1);
  EXPECT_NE(LoggedText().find("シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n"),
            std::string::npos);
  // The failed call leaves the record without a colour texture.
  EXPECT_EQ(Part(record)->texture, nullptr);
  D3D11Formats.kinds[44] = kept;
}

TEST_F(D3D11ShadowMapTextures, ALightTheSlotsMapDoesNotShadowGetsAZeroFactor) {
  const int map = AllocHandle(HandleTypeShadowMap, 0, -1);
  ShadowMapRecord* record = Graphics_ShadowMap_LookupRecord(map, 0);
  ASSERT_NE(record, nullptr);
  record->factors[0] = 0.5f;
  // Places the map in slot 1 and leaves slot 0 empty; the slot is cleared at the end so later
  // tests start with no map bound.
  GraphicsDrawState.shadowMapSlots[1] = map;
  // The default light takes device index 0, this one index 1.
  const int second = CreateDirectionalLight(0.0f, -1.0f, 0.0f);
  // Applying the enabled lights gives the two lights their device indices, which the count check
  // confirms.
  ASSERT_EQ(Graphics_Light_ApplyEnabledLights(), 0);
  ASSERT_EQ(Lights.deviceCount, 2);
  // The second light stops using slot 1, so its entry in slot 1's row becomes 0 while the absent
  // third light's entry still reads 1.
  Graphics_Light_Lookup(second)->shadowMapUse[1] = 0;
  Graphics_D3D11_ApplyShadowMapParams();
  // The pixel-stage shadow constants are read as floats: eight per slot, of which the first five
  // are compared.
  const auto* pixel = static_cast<const float*>(D3D11Constants.pixelShadow->data);
  // Slot 0 has no map: neutral. Slot 1: its parameters, the default light
  // shadowed, the second not, no third light.
  const float expected[2][5] = {{1.0f, 0.0f, 1.0f, 1.0f, 1.0f}, {0.5f, 1.0f, 1.0f, 0.0f, 1.0f}};
  for (int slot = 0; slot < 2; ++slot)
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pixel[slot * 8 + i], expected[slot][i]) << slot << " " << i;
  GraphicsDrawState.shadowMapSlots[1] = 0;
}

TEST_F(D3D11ShadowMapTextures, ReleasedObjectsAreMadeAgain) {
  ShadowMapRecord* record = NewShadowMap(16, 16, 16, 0);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(Graphics_D3D11_CreateShadowMapTextures(record, 0), 0);
  // Releasing every device object must drop the record's texture and depth view as well.
  ASSERT_EQ(Graphics_D3D11_ReleaseAllObjects(), 0);
  EXPECT_EQ(Part(record)->texture, nullptr);
  EXPECT_EQ(Part(record)->depthView, nullptr);
  ASSERT_EQ(Graphics_D3D11_RecreateAllObjects(), 0);
  EXPECT_NE(Part(record)->view, nullptr);
  EXPECT_NE(Part(record)->target, nullptr);
  EXPECT_NE(Part(record)->depthView, nullptr);
  // Recreation uses the depth bits and float flag kept in the record, so the 16-bit non-float map
  // comes back with kind 42's format.
  EXPECT_EQ(Desc(Part(record)->texture).Format, D3D11Formats.kinds[42]);
}

}  // namespace
