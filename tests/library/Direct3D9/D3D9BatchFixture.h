// The Direct3D 9 backend on the stand-in with its 2D batch ready: the front
// end's flush reaches the real batch (and counts), and the batch and draw
// settings are cleared afterwards.
#pragma once

#include "Direct3D9/D3D9Batch.h"
#include "Direct3D9/D3D9Blend.h"
#include "tests/library/Direct3D9/D3D9BackendFixture.h"

namespace d3d9_test {

// An inline variable, so every file that includes this header counts into one shared total.
inline int gBatchFlushes = 0;
// Forwards to the real flush and passes its result back, so counting does not change what is
// drawn.
inline int CountedFlush(int onMainThread) {
  ++gBatchFlushes;
  return Graphics_D3D9_FlushVertexBatch(onMainThread);
}

class D3D9BatchTest : public D3D9BackendTest {
 protected:
  void StartBatch(bool shaders = false) {
    // The backend is started first; the batch fields below are set after Prefill, so prefilling
    // does not overwrite them.
    StartBackend(shaders);
    GraphicsBackendKind = 1;
    D3D9Backend.Graphics_D3D9_FlushVertexBatch = &CountedFlush;
    Graphics_D3D9_VertexBatch_Prefill();
    D3D9Batch.textureMode = 1;
    D3D9Batch.primitiveType = platform::D3DPT_TRIANGLELIST;
    // The write position starts at array 1, matching textureMode 1; a rewound batch is expected
    // back at arrays[textureMode].
    D3D9Batch.writePosition = D3D9Batch.arrays[1];
    D3D9DrawSettings2D.alphaTestMode = -1;
    gBatchFlushes = 0;
    // Draining the call log here means a test's checks see only the device calls the test itself
    // caused.
    DeviceCalls("");
  }
  void TearDown() override {
    // Textures are released before the base teardown shuts the device down, while the device that
    // made them still exists.
    for (platform::IDirect3DTexture9* texture : textures_) texture->Release();
    textures_.clear();
    D3D9Batch = D3D9VertexBatchRecord{};
    D3D9DrawSettings2D = D3D9DrawSettings2DRecord{};
    // The table entry is cleared so the counting flush does not stay in place for tests that use
    // other fixtures.
    D3D9Backend.Graphics_D3D9_FlushVertexBatch = nullptr;
    GraphicsBackendKind = 0;
    D3D9BackendTest::TearDown();
  }

  // A managed ARGB texture of the size, every texel the colour.
  platform::IDirect3DTexture9* MakeTexture(int width, int height, uint32_t color = 0xFFFFFFFFu) {
    using namespace platform;
    IDirect3DTexture9* texture = nullptr;
    // One level in the managed pool, so the texture can be locked and filled from the CPU.
    EXPECT_EQ(D3D9Dev_CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, 0,
                                    D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    // A failed creation has already been reported by the EXPECT above; nullptr is returned instead
    // of locking nothing.
    if (texture == nullptr) return nullptr;
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < height; ++y) {
      // Rows are stepped by the lock's Pitch, not by width times four, since the pitch can be
      // wider than a row of texels.
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < width; ++x) row[x] = color;
    }
    texture->UnlockRect(0);
    // Each texture is kept so TearDown can release it.
    textures_.push_back(texture);
    return texture;
  }

  static platform::DWORD DeviceState(platform::D3DRENDERSTATETYPE state) {
    // Starts at 0, so a getter that writes nothing reads as 0.
    platform::DWORD value = 0;
    D3D9Interfaces.device->GetRenderState(state, &value);
    return value;
  }
  static platform::DWORD StageState(int stage, platform::D3DTEXTURESTAGESTATETYPE type) {
    platform::DWORD value = 0;
    D3D9Interfaces.device->GetTextureStageState(static_cast<platform::DWORD>(stage), type, &value);
    return value;
  }
  static std::vector<std::string> Draws() { return DeviceCalls("DrawPrimitiveUP"); }

  std::vector<platform::IDirect3DTexture9*> textures_;
};

}  // namespace d3d9_test
