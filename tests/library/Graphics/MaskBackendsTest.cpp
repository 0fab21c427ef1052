// The mask layer's Direct3D 9 steps on a small fake device whose textures
// hold real bytes and whose calls are logged in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DrawingFixture.h"
#include "Graphics/MaskBackends.h"
#include "Graphics/MaskLayer.h"
#include "Graphics/ShapeDraw.h"
#include "Graphics/VertexRecords.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/LogDouble.h"

namespace {

// A texture the fake device hands out as an opaque pointer; it holds real bytes, so the tests can
// read back what the mask code wrote through Lock.
struct FakeTexture {
  int width;
  int height;
  int bytes;  // per texel
  // width * height * bytes, row after row with no padding; filled with 0xCD at creation, so texels
  // nobody wrote stay distinguishable from the 0 the layer writes.
  std::vector<uint8_t> bits;
  int surface;  // its level-0 surface: the address of this field
};

// Owns every texture made since SetUp. An index here is the creation order that Name prints, so
// texture0 is the first texture made in a test.
std::vector<std::unique_ptr<FakeTexture>> gTextures;
// What SetTarget stored per slot, read back by GetTarget without logging; SetUp clears every slot.
void* gRenderTargets[8];
int gBackBuffer;  // the real target's surface
// Format codes that MaskFormats reports; a test sets one to 0 so the backend finds no usable
// format.
int gColorFormat = 21;
int gAlphaFormat = 21;
int gTexturesLeft = -1;  // textures the device still makes; -1: any number
// The four vertices of the last DrawMaskedQuad, copied so the test can check them after the call
// returns.
std::vector<VERTEX_BLENDTEX_2D> gStrip;

// Turns a device pointer into a stable label for the call log: back for the back buffer,
// texture<i> or surface<i> by creation index, null, or ? for anything else.
std::string Name(const void* object) {
  if (object == &gBackBuffer) return "back";
  for (size_t index = 0; index < gTextures.size(); ++index) {
    if (gTextures[index].get() == object) return "texture" + std::to_string(index);
    if (&gTextures[index]->surface == object) return "surface" + std::to_string(index);
  }
  return object == nullptr ? "null" : "?";
}

// Prints a rectangle as left,top,right,bottom, or as all when the call passes none, as a
// whole-texture lock does.
std::string Rect(const platform::RECT* rect) {
  return rect == nullptr ? "all"
                         : std::to_string(rect->left) + "," + std::to_string(rect->top) + "," +
                               std::to_string(rect->right) + "," + std::to_string(rect->bottom);
}

// Always succeeds with 4 bytes per texel and whichever two format codes the test has set.
int MaskFormats(int* color, int* alpha, int* bytes) {
  *color = gColorFormat;
  *alpha = gAlphaFormat;
  *bytes = 4;
  return 0;
}

// A refused request is neither logged nor counted, so in the log it shows only as the backend's
// own text; gTexturesLeft counts down only when it is positive.
void* CreateTexture(int width, int height, int levels, int usage, int format, int pool) {
  if (gTexturesLeft == 0) return nullptr;
  if (gTexturesLeft > 0) --gTexturesLeft;
  gTextures.push_back(std::make_unique<FakeTexture>(
      FakeTexture{width, height, 4, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0xCD), 0}));
  LogCall("CreateTexture", {std::to_string(width), std::to_string(height), std::to_string(levels),
                            std::to_string(usage), std::to_string(format), std::to_string(pool)});
  return gTextures.back().get();
}

void* Surface(void* texture) { return &static_cast<FakeTexture*>(texture)->surface; }

// Returns the rect's top-left texel with the full row pitch, so writes land where a real lock
// would expose them; with no rect it starts at (0,0). Example: 7,5,9,6 on a 1024-wide texture
// gives pitch 4096 and a pointer 5*4096 + 7*4 = 20508 bytes in.
int Lock(void* texture, const platform::RECT* rect, void** bits, int* pitch) {
  auto* fake = static_cast<FakeTexture*>(texture);
  LogCall("Lock", {Name(texture), Rect(rect)});
  *pitch = fake->width * fake->bytes;
  const int left = rect != nullptr ? rect->left : 0;
  const int top = rect != nullptr ? rect->top : 0;
  *bits = fake->bits.data() + static_cast<size_t>(top) * *pitch + static_cast<size_t>(left) * fake->bytes;
  return 0;
}

int Unlock(void* texture) {
  LogCall("Unlock", {Name(texture)});
  return 0;
}

int Stretch(void* source, const platform::RECT* sourceRect, void* dest, const platform::RECT* destRect,
            int filter) {
  LogCall("StretchRect", {Name(source), Rect(sourceRect), Name(dest), Rect(destRect), std::to_string(filter)});
  return 0;
}

int Release(void* object) {
  LogCall("Release", {Name(object)});
  return 0;
}

void* GetTarget(int slot) { return gRenderTargets[slot]; }

int SetTarget(int slot, void* surface) {
  gRenderTargets[slot] = surface;
  LogCall("SetRenderTarget", {std::to_string(slot), Name(surface)});
  return 0;
}

void* RealTarget() { return &gBackBuffer; }

int DrawMaskedQuad(void* screen, void* image, const VERTEX_BLENDTEX_2D* vertices) {
  gStrip.assign(vertices, vertices + 4);
  LogCall("DrawMaskedQuad", {Name(screen), Name(image)});
  return 0;
}

// The alpha byte of a texel of a fake texture.
uint8_t Alpha(int texture, int x, int y) {
  // Texels are row-major with width*4 bytes a row, the same pitch Lock reports, so this reads
  // exactly what the backend wrote.
  const FakeTexture& fake = *gTextures[static_cast<size_t>(texture)];
  return fake.bits[(static_cast<size_t>(y) * fake.width + x) * 4 + 3];
}

}  // namespace

class MaskBackendsTest : public DrawingTest {
 protected:
  // The namespace globals outlive each test, so every one is reset first. Then a device is
  // started, the D3D9 table is pointed at the fakes and the mask layer takes its steps from it.
  // The log is cleared last, so setup calls never appear in an expectation.
  void SetUp() override {
    DrawingTest::SetUp();
    gTextures.clear();
    for (void*& target : gRenderTargets) target = nullptr;
    gColorFormat = gAlphaFormat = 21;
    gTexturesLeft = -1;
    // The backend state is cleared so nothing from an earlier test's textures carries into this
    // one.
    MaskD3D9 = MaskD3D9State{};
    StartHardware(1);
    D3D9BackendTable& table = D3D9Backend;
    table.Graphics_D3D9_GetMaskFormats = &MaskFormats;
    table.D3D9Dev_CreateTexture = &CreateTexture;
    table.D3D9Texture_GetSurfaceLevel0 = &Surface;
    table.D3D9Texture_LockRect = &Lock;
    table.D3D9Texture_UnlockRect = &Unlock;
    table.D3D9Dev_StretchRect = &Stretch;
    table.D3D9Object_Release = &Release;
    table.D3D9Dev_GetRenderTarget = &GetTarget;
    table.D3D9Dev_SetRenderTarget = &SetTarget;
    table.Graphics_D3D9_GetDrawTargetSurface = &RealTarget;
    table.Graphics_D3D9_DrawMaskedQuad = &DrawMaskedQuad;
    Mask_InstallD3D9Steps(&table);
    ClearRecordedCalls();
  }

  void TearDown() override {
    // The graphics reset runs before gTextures is cleared, so any Release it makes still finds its
    // object for Name.
    graphics_test::ResetGraphics();
    MaskD3D9 = MaskD3D9State{};
    gTextures.clear();
    DrawingTest::TearDown();
  }

  // The device calls logged since the last look, without the backend's own.
  static Calls DeviceCalls() {
    Calls calls = CallsStartingWith({"CreateTexture", "Lock", "Unlock", "StretchRect", "Release",
                                     "SetRenderTarget", "DrawMaskedQuad"});
    ClearRecordedCalls();
    return calls;
  }
};

TEST_F(MaskBackendsTest, ALayerOfTheScreenGetsPowerOfTwoTexturesAndTheFinishSamplesItsPart) {
  // Creation makes the image texture, locks and clears all of it, then makes the screen texture
  // and binds its surface; 640x480 rounds up to 1024x512, the next powers of two.
  ASSERT_EQ(CreateMaskLayer(), 0);
  EXPECT_EQ(DeviceCalls(), (Calls{"CreateTexture(1024,512,1,512,21,0)", "Lock(texture0,all)",
                                  "Unlock(texture0)", "CreateTexture(1024,512,1,1,21,0)",
                                  "SetRenderTarget(0,surface1)"}));
  // The far corner lies outside the 640x480 layer yet reads 0, not 0xCD: the creation lock cleared
  // the padding too.
  EXPECT_EQ(Alpha(0, 1023, 511), 0);

  ASSERT_EQ(FillMaskLayer(1), 0);
  // Filling sets the alpha of the layer's last texel; the column just past the layer stays
  // cleared.
  EXPECT_EQ(Alpha(0, 639, 479), 0xFF);
  EXPECT_EQ(Alpha(0, 640, 479), 0);
  ClearRecordedCalls();

  ASSERT_EQ(DrawFilledBox(0, 0, 640, 480, 0xFFFFFF), 0);
  // The box's draw copies its 640x480 area of the back buffer into the screen surface, then binds
  // the back buffer, draws the masked quad from the screen and image textures, and rebinds the
  // screen surface.
  EXPECT_EQ(DeviceCalls(),
            (Calls{"StretchRect(back,0,0,640,480,surface1,0,0,640,480,1)", "SetRenderTarget(0,back)",
                   "DrawMaskedQuad(texture1,texture0)", "SetRenderTarget(0,surface1)"}));
  ASSERT_EQ(gStrip.size(), 4u);
  // Positions sit half a pixel up and left: x runs from -0.5 to 639.5 for 640 pixels.
  EXPECT_EQ(gStrip[0].x, -0.5f);
  EXPECT_EQ(gStrip[0].u1, 0.0f);
  EXPECT_EQ(gStrip[3].x, 639.5f);
  EXPECT_EQ(gStrip[3].y, 479.5f);
  // Texture coordinates cover only the layer's part, 640/1024 = 0.625 and 480/512 = 0.9375, the
  // same for both textures.
  EXPECT_EQ(gStrip[3].u1, 0.625f);
  EXPECT_EQ(gStrip[3].v1, 0.9375f);
  EXPECT_EQ(gStrip[3].u2, 0.625f);
  EXPECT_EQ(gStrip[3].v2, 0.9375f);
  EXPECT_EQ(gStrip[3].color, 0xFFFFFFFFu);

  // Switching off binds the real target for the next draw.
  ASSERT_EQ(SetMaskLayerEnabled(0), 0);
  EXPECT_EQ(DeviceCalls(), Calls{"SetRenderTarget(0,back)"});
  ASSERT_EQ(DrawFilledBox(0, 0, 4, 4, 0xFFFFFF), 0);
  // While masking is switched off, a draw takes no mask steps at all.
  EXPECT_TRUE(DeviceCalls().empty());
  ASSERT_EQ(DeleteMaskLayer(), 0);
  // The image texture goes first, then the screen surface before its own texture.
  EXPECT_EQ(DeviceCalls(), (Calls{"Release(texture0)", "Release(surface1)", "Release(texture1)"}));
}

TEST_F(MaskBackendsTest, GrowingCarriesTheMaskBytesAndTheScreenOver) {
  ASSERT_EQ(CreateMaskLayer(), 0);
  ASSERT_EQ(FillMaskLayer(1), 0);
  ClearRecordedCalls();
  // 1100x600 needs 2048x1024 textures; texture2 and texture3 are the new image and screen
  // textures.
  ASSERT_EQ(Mask_CreateLayer(1, 1100, 600), 0);
  // The new image is cleared and the old 640x480 mask bytes are copied in through a lock of that
  // part. The old image is released, the old screen surface is stretched into the new one, which
  // then becomes the target. Only after that are the old surface and texture released.
  EXPECT_EQ(DeviceCalls(),
            (Calls{"CreateTexture(2048,1024,1,512,21,0)", "Lock(texture2,all)", "Unlock(texture2)",
                   "CreateTexture(2048,1024,1,1,21,0)", "Lock(texture2,0,0,640,480)", "Unlock(texture2)",
                   "Release(texture0)", "StretchRect(surface1,0,0,640,480,surface3,0,0,640,480,1)",
                   "SetRenderTarget(0,surface3)", "Release(surface1)", "Release(texture1)"}));
  // The byte set by the fill survives in the new texture; the column beyond the old width is
  // cleared.
  EXPECT_EQ(Alpha(2, 639, 479), 0xFF);
  EXPECT_EQ(Alpha(2, 640, 479), 0);
  EXPECT_EQ(MaskD3D9.textureWidth, 2048);
}

TEST_F(MaskBackendsTest, CombinedImagesReachTheTextureAndMissingFormatsAreLogged) {
  ASSERT_EQ(CreateMaskLayer(), 0);
  // Marks one protecting byte at (7,5) in the software copy of the mask.
  MaskLayer.buffer[5 * MaskLayer.pitch + 7] = 0x42;
  ClearRecordedCalls();
  // The update locks only the bracket 7,5 to 9,6, which covers texels 7 and 8 of row 5.
  ASSERT_EQ(Mask_Hardware_UpdateImage(BracketRect{7, 5, 9, 6}), 0);
  EXPECT_EQ(DeviceCalls(), (Calls{"Lock(texture0,7,5,9,6)", "Unlock(texture0)"}));
  // Any byte that protects is full alpha in the texture; open stays 0.
  EXPECT_EQ(Alpha(0, 7, 5), 0xFF);
  EXPECT_EQ(Alpha(0, 8, 5), 0);

  ASSERT_EQ(DeleteMaskLayer(), 0);
  ClearLoggedTexts();
  gAlphaFormat = 0;
  // With no alpha format the creation still reports 0; only the logged text tells of it.
  ASSERT_EQ(CreateMaskLayer(), 0);
  const std::vector<std::string> logged = LoggedTexts();
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      "マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした\n"),
            logged.end());
  gColorFormat = 0;
  ClearLoggedTexts();
  // A missing colour format makes the first step fail with -1 and log its own text.
  EXPECT_EQ(Mask_Hardware_CreateLayerStep1(8, 8), -1);
  EXPECT_EQ(LoggedText(), "マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした\n");
}

TEST_F(MaskBackendsTest, TexturesTheDeviceRefusesAreLoggedWithTheirOwnTexts) {
  ClearLoggedTexts();
  // No texture allowed: the image texture, made first, is the one refused.
  gTexturesLeft = 0;
  EXPECT_EQ(Mask_Hardware_CreateLayerStep1(8, 8), -1);
  EXPECT_EQ(LoggedText(), "マスク用イメージテクスチャの作成に失敗しました\n");
  ClearLoggedTexts();
  // One texture allowed: the image texture is made and the screen texture is refused.
  gTexturesLeft = 1;
  EXPECT_EQ(Mask_Hardware_CreateLayerStep1(8, 8), -1);
  EXPECT_EQ(LoggedText(), "マスク用スクリーンテクスチャの作成に失敗しました\n");
}
