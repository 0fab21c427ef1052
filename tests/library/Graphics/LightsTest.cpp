// The light table and the shader and shadow-map handle types.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "GraphicsFixture.h"
#include "Graphics/ShaderHandles.h"

namespace {

class LightsTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    InstallRecordingBackend(1);
    ASSERT_EQ(StartGraphics(), 0);
    // The draw state's reset made the default light; these tests count lights from an empty table.
    Graphics_Light_DeleteDefaultLight();
    ClearRecordedCalls();
  }
  void TearDown() override {
    // DeleteAllLights keeps the default light, so that light is deleted separately afterwards.
    DeleteAllLights();
    Graphics_Light_DeleteDefaultLight();
    GraphicsTest::TearDown();
  }

  // Creates a light and writes its type straight into the parameters. The light stays enabled as
  // created.
  static int Light(int type) {
    const int light = Graphics_Light_Create();
    Graphics_Light_Lookup(light)->params.type = type;
    return light;
  }

  // The device indexes the pass gave each call, as "SetLightState(i)" and
  // "SetLightEnable(i,on)".
  static Calls LightCalls() {
    Calls calls;
    for (const std::string& call : RecordedCalls()) {
      if (call.rfind("Graphics_D3D9_SetLightState(", 0) == 0) {
        // SetLightState is cut down to its device index, while SetLightEnable keeps its full
        // arguments.
        calls.push_back(call.substr(0, call.find(',')) + ")");
      } else if (call.rfind("Graphics_D3D9_SetLightEnable(", 0) == 0) {
        calls.push_back(call);
      }
    }
    return calls;
  }
};

TEST_F(LightsTest, DirectionalLightsComeFirstThenSpotThenPoint) {
  const int point = Light(1);
  const int first = CreateDirectionalLight(0.0f, 0.0f, 2.0f);
  const int spot = Light(2);
  const int second = CreateDirectionalLight(3.0f, 4.0f, 0.0f);
  ASSERT_NE(second, -1);
  // The direction (3, 4, 0) is normalised by its length 5.
  EXPECT_FLOAT_EQ(Graphics_Light_Lookup(second)->params.direction[0], 0.6f);
  EXPECT_FLOAT_EQ(Graphics_Light_Lookup(second)->params.direction[1], 0.8f);
  // The device indexes follow type order, not creation order: both directionals in the order they
  // were made, then the type 2 light, then the type 1 light.
  EXPECT_EQ(Graphics_Light_ApplyEnabledLights(), 0);
  EXPECT_EQ(Graphics_Light_Lookup(first)->deviceIndex, 0);
  EXPECT_EQ(Graphics_Light_Lookup(second)->deviceIndex, 1);
  EXPECT_EQ(Graphics_Light_Lookup(spot)->deviceIndex, 2);
  EXPECT_EQ(Graphics_Light_Lookup(point)->deviceIndex, 3);
  EXPECT_EQ(LightCalls(), (Calls{"Graphics_D3D9_SetLightState(0)", "Graphics_D3D9_SetLightEnable(0,1)",
                                 "Graphics_D3D9_SetLightState(1)", "Graphics_D3D9_SetLightEnable(1,1)",
                                 "Graphics_D3D9_SetLightState(2)", "Graphics_D3D9_SetLightEnable(2,1)",
                                 "Graphics_D3D9_SetLightState(3)", "Graphics_D3D9_SetLightEnable(3,1)"}));

  // Nothing changed: no device calls but the lighting switch.
  ClearRecordedCalls();
  Graphics_Light_ApplyEnabledLights();
  // With nothing changed, applying again only switches lighting on.
  EXPECT_EQ(RecordedCalls(), Calls{"Graphics_D3D9_RenderState_SetLighting(1)"});

  // A disabled light moves the others up and its last index is switched off.
  Graphics_Light_Lookup(second)->enabled = 0;
  // The light was changed by a direct field write, so the change flag is set by hand to force a
  // new pass.
  Lights.changed = 1;
  ClearRecordedCalls();
  Graphics_Light_ApplyEnabledLights();
  // The remaining lights move down to indexes 1 and 2, and index 3, no longer used, is switched
  // off.
  EXPECT_EQ(LightCalls(), (Calls{"Graphics_D3D9_SetLightState(1)", "Graphics_D3D9_SetLightEnable(1,1)",
                                 "Graphics_D3D9_SetLightState(2)", "Graphics_D3D9_SetLightEnable(2,1)",
                                 "Graphics_D3D9_SetLightEnable(3,0)"}));
}

TEST_F(LightsTest, HandlesCarryTypeElevenAndCyclingCheckNumbers) {
  // Check numbers start at 254. The second light gets 0, so the count wraps after 254.
  Lights.nextCheck = 254;
  const int a = Graphics_Light_Create();
  const int b = Graphics_Light_Create();
  EXPECT_EQ((a & HandleTypeBits) >> HandleTypeShift, 11);
  EXPECT_EQ((a & HandleCheckBits) >> HandleCheckShift, 254);
  EXPECT_EQ((b & HandleCheckBits) >> HandleCheckShift, 0);
  EXPECT_EQ(DeleteLight(a), 0);
  EXPECT_EQ(DeleteLight(a), -1);
  // A handle whose check number differs from the live light's is refused like a deleted one.
  EXPECT_EQ(DeleteLight(b ^ (1 << HandleCheckShift)), -1);
}

TEST_F(LightsTest, DeletingLowersTheHighestSlotOnlyForTheHighestLight) {
  const int a = Graphics_Light_Create();
  const int b = Graphics_Light_Create();
  const int c = Graphics_Light_Create();
  // The highest value is one past the top slot in use.
  EXPECT_EQ(Lights.highest, 3);
  DeleteLight(b);
  // Freeing the middle slot leaves the highest value unchanged.
  EXPECT_EQ(Lights.highest, 3);
  // A new light goes past the highest, never into a live slot.
  const int d = Graphics_Light_Create();
  EXPECT_EQ(d & HandleSlotBits, 3);
  DeleteLight(d);
  // Deleting d from slot 3 returns the highest value to 3.
  EXPECT_EQ(Lights.highest, 3);
  DeleteLight(c);
  // Deleting c also skips past slot 1, which b left empty, so the highest value falls to 1.
  EXPECT_EQ(Lights.highest, 1);
  EXPECT_NE(Graphics_Light_Lookup(a), nullptr);

  // Delete-all keeps the default light and ends just past it.
  Lights.defaultLight = CreateDirectionalLight(1.0f, -1.0f, 1.0f);
  Graphics_Light_Create();
  DeleteAllLights();
  EXPECT_EQ(Lights.count, 1);
  EXPECT_EQ(Lights.highest, (Lights.defaultLight & HandleSlotBits) + 1);
  EXPECT_EQ(Graphics_Light_DeleteDefaultLight(), 0);
  EXPECT_EQ(Lights.count, 0);
  EXPECT_EQ(Lights.highest, 0);
  EXPECT_EQ(Lights.defaultLight, -1);
}

TEST_F(LightsTest, AFullTableGivesMinusOneAndAZeroDirectionIsNotANumber) {
  for (int index = 0; index < kLightSlots; ++index) ASSERT_NE(Graphics_Light_Create(), -1);
  EXPECT_EQ(Graphics_Light_Create(), -1);
  // Deleting the light in slot 100 of a full table means the next light must land in that freed
  // slot.
  DeleteLight(Lights.slots[100]->handle);
  EXPECT_EQ(Graphics_Light_Create() & HandleSlotBits, 100);
  DeleteAllLights();
  const int light = CreateDirectionalLight(0.0f, 0.0f, 0.0f);
  // A zero direction normalised as 0 / 0 gives NaN.
  EXPECT_TRUE(std::isnan(Graphics_Light_Lookup(light)->params.direction[0]));
}

TEST_F(LightsTest, ShadersNeedProgrammableShaders) {
  const unsigned char code[4] = {1, 2, 3, 4};
  // Creation is refused until ShaderAvailable is set.
  EXPECT_EQ(CreatePixelShaderFromMemImage(code, 4), -1);
  ShaderAvailable = 1;
  const int shader = CreatePixelShaderFromMemImage(code, 4);
  ASSERT_NE(shader, -1);
  EXPECT_EQ(RecordedCalls(), Calls{RecordedCallText("Graphics_D3D9_CreateShader", shader, 1,
                                                    static_cast<const void*>(code), 4, 0, 0)});
  // The shader is put in user slot 1, so the deletion has to clear that slot.
  GraphicsDrawState.userShaders[1] = shader;
  ClearRecordedCalls();
  EXPECT_EQ(DeleteGraphHandle(shader), 0);
  EXPECT_EQ(GraphicsDrawState.userShaders[1], 0);
  EXPECT_EQ(RecordedCalls().size(), 1u);
  EXPECT_EQ(RecordedCalls()[0].rfind("Graphics_D3D9_ReleaseShader(", 0), 0u);

  // A failed creation leaves no handle.
  RecordingBackendControl().results["Graphics_D3D9_CreateShader"] = -1;
  const int count = HandleTypeTable[HandleTypeShader].count;
  EXPECT_EQ(CreatePixelShaderFromMemImage(code, 4), -1);
  EXPECT_EQ(HandleTypeTable[HandleTypeShader].count, count);
}

TEST_F(LightsTest, ShadowMapCallbacksSetDefaultsAndLetGo) {
  const int map = AllocHandle(HandleTypeShadowMap, 0, -1);
  ASSERT_NE(map, -1);
  ShadowMapRecord* record = Graphics_ShadowMap_LookupRecord(map, 0);
  // A new shadow map has no texture, fixed biases, and points its backend at its own storage.
  EXPECT_EQ(record->textures[0], -1);
  EXPECT_FLOAT_EQ(record->depthBias, 0.002f);
  EXPECT_FLOAT_EQ(record->gradientBias, 0.0007f);
  EXPECT_EQ(record->backend, record->backendStorage);
  // The light looks down (0, -1, 0); its side axis comes from the X axis: (0, 0, -1).
  EXPECT_FLOAT_EQ(record->rotation.m[1][2], -1.0f);
  EXPECT_FLOAT_EQ(record->rotation.m[2][0], -1.0f);
  EXPECT_FLOAT_EQ(record->rotation.m[0][1], 1.0f);
  // The direction is kept as given; the axes come from it normalised.
  EXPECT_EQ(Graphics_ShadowMap_SetLightDirection(map, 0.0f, -3.0f, 0.0f), 0);
  EXPECT_EQ(record->lightDirection.x, 0.0f);
  EXPECT_EQ(record->lightDirection.y, -3.0f);
  EXPECT_EQ(record->lightDirection.z, 0.0f);
  EXPECT_FLOAT_EQ(record->rotation.m[1][2], -1.0f);
  EXPECT_EQ(record->blurParam, 0);

  // The projection fits the default area's corners, turned by the light.
  const float corners[8][3] = {{-1, -2, 0}, {3, -2, 0}, {-1, 2, 0}, {3, 2, 0},
                               {-1, -2, 4}, {3, -2, 4}, {-1, 2, 4}, {3, 2, 4}};
  // The corners span x -1 to 3, y -2 to 2 and z 0 to 4. With an identity rotation the view moves x
  // by -1, half of the 4-wide box's centre offset, and y by 0. The orthographic scales are 2 / 4 =
  // 0.5 for x and y and 1 / 4 = 0.25 for z.
  std::memcpy(record->defaultArea, corners, sizeof(corners));
  MatrixIdentity(&record->rotation);
  EXPECT_EQ(Graphics_ShadowMap_RefreshMatrix(record), 0);
  EXPECT_FLOAT_EQ(record->view.m[3][0], -1.0f);
  EXPECT_FLOAT_EQ(record->view.m[3][1], 0.0f);
  EXPECT_FLOAT_EQ(record->view.m[3][2], 0.0f);
  EXPECT_FLOAT_EQ(record->projection.m[0][0], 0.5f);
  EXPECT_FLOAT_EQ(record->projection.m[1][1], 0.5f);
  EXPECT_FLOAT_EQ(record->projection.m[2][2], 0.25f);
  // Refreshing also writes the projection into the draw state.
  EXPECT_EQ(GraphicsDrawState.projectionKind, 2);
  EXPECT_DOUBLE_EQ(GraphicsDrawState.projectionSource.m[2][2], 0.25);

  int deleted = 0;
  // The map is set up as the one being drawn into, with a saved back-screen target, so the
  // deletion has to end that drawing.
  record->deleteNotify = &deleted;
  record->drawing = 1;
  GraphicsDrawState.shadowMap = map;
  GraphicsDrawState.shadowMapDrawing = 1;
  GraphicsDrawState.shadowMapSaved.targets[0] = {TARGET_BACK_SCREEN, 0, 0};
  GraphicsDrawState.shadowMapSlots[2] = map;
  ClearRecordedCalls();
  EXPECT_EQ(DeleteGraphHandle(map), 0);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(GraphicsDrawState.shadowMapSlots[2], 0);
  const Calls calls = RecordedCalls();
  ASSERT_FALSE(calls.empty());
  // The first call marks the shader state as changed, and the last call releases the map.
  EXPECT_EQ(calls.front(), "Graphics_D3D9_MarkShaderStateChanged()");
  // Drawing into it ended: the saved draw target is back.
  EXPECT_EQ(GraphicsDrawState.shadowMapDrawing, 0);
  EXPECT_EQ(GraphicsDrawState.targets[0].target, TARGET_BACK_SCREEN);
  EXPECT_EQ(calls.back().rfind("Graphics_D3D9_ReleaseShadowMap(", 0), 0u);
}

// A prepared shadow map taken as the draw target becomes the one drawn into:
// its record and the draw state name it, and ending its drawing puts back the
// target and camera it replaced.
TEST_F(LightsTest, APreparedShadowMapBecomesTheDrawnOneUntilItsDrawingEnds) {
  const int map = AllocHandle(HandleTypeShadowMap, 0, -1);
  ASSERT_NE(map, -1);
  ShadowMapRecord* record = Graphics_ShadowMap_LookupRecord(map, 0);
  record->width = 32;
  record->height = 16;
  // The back screen is made the target before the snapshot, so that ending the shadow map drawing
  // has a known target to return to.
  ASSERT_EQ(SetDrawTarget(TARGET_BACK_SCREEN), 0);
  const DrawState before = GraphicsDrawState;
  GraphicsDrawState.shadowMapPreparing = 1;
  // While one is prepared only a shadow map is taken.
  EXPECT_EQ(SetDrawTarget(TARGET_BACK_SCREEN), -1);
  ASSERT_EQ(SetDrawTarget(map), 0);
  EXPECT_EQ(GraphicsDrawState.shadowMapPreparing, 0);
  EXPECT_EQ(GraphicsDrawState.shadowMapDrawing, 1);
  EXPECT_EQ(GraphicsDrawState.shadowMap, map);
  EXPECT_EQ(record->drawing, 1);
  EXPECT_EQ(GraphicsDrawState.targets[0].target, map);
  // Taking the map as target moves the camera to the light.
  EXPECT_NE(GraphicsDrawState.cameraPosition.x, before.cameraPosition.x);

  // Ending the drawing restores the target, camera, view, projection and screen centre from the
  // snapshot.
  EXPECT_EQ(Graphics_ShadowMap_EndDraw(), 0);
  EXPECT_EQ(record->drawing, 0);
  EXPECT_EQ(GraphicsDrawState.shadowMapDrawing, 0);
  EXPECT_EQ(GraphicsDrawState.shadowMap, -1);
  EXPECT_EQ(GraphicsDrawState.targets[0].target, TARGET_BACK_SCREEN);
  EXPECT_EQ(GraphicsDrawState.cameraPosition.x, before.cameraPosition.x);
  EXPECT_EQ(GraphicsDrawState.cameraPosition.z, before.cameraPosition.z);
  EXPECT_EQ(std::memcmp(&GraphicsDrawState.view, &before.view, sizeof before.view), 0);
  EXPECT_EQ(std::memcmp(&GraphicsDrawState.projection, &before.projection, sizeof before.projection), 0);
  EXPECT_EQ(GraphicsDrawState.screenCenterX, before.screenCenterX);
  EXPECT_EQ(DeleteGraphHandle(map), 0);
}

}  // namespace
