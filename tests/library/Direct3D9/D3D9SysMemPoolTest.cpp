// The system-memory surface and texture pools on the test clock: reuse by
// shape, the per-shape and whole-pool limits, eviction, the idle release,
// failed creations and the walks around a device loss.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Direct3D9/D3D9SysMemPool.h"
#include "tests/library/Direct3D9/D3D9BackendFixture.h"
#include "tests/support/AsyncPool.h"

namespace {

using namespace platform;
using d3d9_test::D3D9BackendTest;

class D3D9SysMemPoolTest : public D3D9BackendTest {
 protected:
  void SetUp() override {
    D3D9BackendTest::SetUp();
    StartBackend();
  }
  // Returns the pool index of a lent A8R8G8B8 surface, or -1 when none can be had. A different
  // width or height is a different shape.
  static int Surface(int width, int height = 8) {
    return Graphics_D3D9_AcquirePoolSurface(width, height, D3DFMT_A8R8G8B8, 0);
  }
  // 2048 lent surfaces of 128 shapes.
  static void FillPool() {
    for (int shape = 0; shape < 128; ++shape) {
      // Widths 1..128 at height 1 make each outer pass a new shape, filled to its per-shape limit.
      for (int i = 0; i < D3D9PoolMaxLentPerShape; ++i) ASSERT_GE(Surface(shape + 1, 1), 0);
    }
    ASSERT_EQ(D3D9SurfacePool.count, D3D9PoolEntries);
  }
};

TEST_F(D3D9SysMemPoolTest, AShapeIsReusedOnceGivenBack) {
  const int first = Surface(16);
  const int second = Surface(16);
  ASSERT_GE(first, 0);
  EXPECT_NE(second, first);
  EXPECT_NE(D3D9SurfacePool.entries[first].surface, nullptr);
  Graphics_D3D9_ReturnPoolSurface(first, 0);
  // A returned entry of the same shape is lent again under the same index, and its use count goes
  // up to 2 instead of a new entry being added.
  EXPECT_EQ(Surface(16), first);
  EXPECT_EQ(D3D9SurfacePool.entries[first].useCount, 2u);
  EXPECT_EQ(D3D9SurfacePool.count, 2);
  EXPECT_NE(Surface(16, 4), first);  // another shape is another entry
}

TEST_F(D3D9SysMemPoolTest, AtMostSixteenOfOneShapeAreLent) {
  for (int i = 0; i < D3D9PoolMaxLentPerShape; ++i) ASSERT_GE(Surface(32), 0);
  // The seventeenth request for shape 32 is refused, while width 33 is a new shape and still
  // succeeds.
  EXPECT_EQ(Surface(32), -1);
  EXPECT_GE(Surface(33), 0);
}

TEST_F(D3D9SysMemPoolTest, AFullPoolOfLentEntriesRefusesWithoutReleasing) {
  FillPool();
  const int live = D3DLiveCount(D3DObjectKind::Surface9);
  // A new shape finds no idle entry to evict, so the request fails, and no live surface is
  // released.
  EXPECT_EQ(Surface(500), -1);
  EXPECT_EQ(D3D9SurfacePool.count, D3D9PoolEntries);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Surface9), live);
}

TEST_F(D3D9SysMemPoolTest, AFullPoolEvictsTheLeastUsedIdleEntryTheLaterOnTies) {
  FillPool();
  for (int index : {5, 9, 700}) Graphics_D3D9_ReturnPoolSurface(index, 0);
  // Entries 5 and 9 both have a use count of 1 and 700 now has 3. The tie between 5 and 9 goes to
  // the later index, so 9 is reshaped to 500 with its use count reset to 1.
  D3D9SurfacePool.entries[700].useCount = 3;
  EXPECT_EQ(Surface(500), 9);
  EXPECT_EQ(D3D9SurfacePool.entries[9].width, 500);
  EXPECT_EQ(D3D9SurfacePool.entries[9].useCount, 1u);
  EXPECT_EQ(D3D9SurfacePool.count, D3D9PoolEntries);
}

TEST_F(D3D9SysMemPoolTest, IdleEntriesGoAfterTwoSecondsOnTheMainThreadOnly) {
  TestASyncLoadPool pool;
  int elsewhere = 0;
  // The join completes before the check, so elsewhere holds the result of the call made on another
  // thread.
  std::thread([&] { elsewhere = Graphics_D3D9_ReleaseIdleSysMemSurfaces(); }).join();
  EXPECT_EQ(elsewhere, -1);
  const int index = Surface(16);
  const int lent = Surface(64);
  Graphics_D3D9_ReturnPoolSurface(index, 0);
  // At 1999 ms the returned entry is still kept. One more millisecond reaches 2000, and it is
  // freed.
  TestClockAdvance(1999);
  EXPECT_EQ(Graphics_D3D9_ReleaseIdleSysMemSurfaces(), 0);
  EXPECT_EQ(D3D9SurfacePool.entries[index].inPool, 1);
  TestClockAdvance(1);
  EXPECT_EQ(Graphics_D3D9_ReleaseIdleSysMemSurfaces(), 0);
  EXPECT_EQ(D3D9SurfacePool.entries[index].inPool, 0);
  EXPECT_EQ(D3D9SurfacePool.entries[index].surface, nullptr);
  EXPECT_EQ(D3D9SurfacePool.entries[lent].inPool, 1);  // lent entries stay however old
  EXPECT_EQ(D3D9SurfacePool.count, 1);
}

TEST_F(D3D9SysMemPoolTest, AFailedCreationFreesIdleEntriesAndTriesOnce) {
  const int idle = Surface(16);
  Graphics_D3D9_ReturnPoolSurface(idle, 0);
  AddD3DFault("IDirect3DDevice9::CreateOffscreenPlainSurface", 1, E_OUTOFMEMORY);
  // The first creation fails. The idle 16-wide entry is then freed, the error and a dump of the
  // pool are logged, and the second try succeeds.
  const int index = Surface(20);
  ASSERT_GE(index, 0);
  EXPECT_EQ(D3D9SurfacePool.count, 1);  // the idle one went
  const std::string log = LoggedText();
  EXPECT_NE(log.find("メモリサーフェスの作成に失敗しました PosNo.1  エラーコード:0x8007000e SizeX:20 SizeY:8 Format:21"),
            std::string::npos);
  EXPECT_NE(log.find("非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：1\n"
                     "No0. UseFlag:0 UseCount:1 SizeX:16 SizeY:8 Format:21"),
            std::string::npos);

  // Twice failing answers -1; the dump is not written again.
  ClearLoggedTexts();
  AddD3DFault("IDirect3DDevice9::CreateOffscreenPlainSurface", 1, E_OUTOFMEMORY);
  // Both tries fail, so the request answers -1.
  AddD3DFault("IDirect3DDevice9::CreateOffscreenPlainSurface", 2, E_OUTOFMEMORY);
  EXPECT_EQ(Surface(24), -1);
  EXPECT_EQ(D3D9SurfacePool.count, 1);
  EXPECT_EQ(LoggedText().find("PosNo.2"), std::string::npos);
}

TEST_F(D3D9SysMemPoolTest, TexturesAreKeyedByCubeAndMipLevelsToo) {
  const int plain = Graphics_D3D9_AcquirePoolTexture(0, 16, 16, 1, D3DFMT_A8R8G8B8, 0);
  const int mipped = Graphics_D3D9_AcquirePoolTexture(0, 16, 16, 2, D3DFMT_A8R8G8B8, 0);
  const int cube = Graphics_D3D9_AcquirePoolTexture(1, 16, 16, 1, D3DFMT_A8R8G8B8, 0);
  ASSERT_GE(plain, 0);
  ASSERT_GE(mipped, 0);
  ASSERT_GE(cube, 0);
  // Mip count and cube flag are part of the key, so the three requests make three objects: two
  // plain textures and one cube.
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Texture9), 2);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::CubeTexture9), 1);
  Graphics_D3D9_ReturnPoolTexture(mipped, 0);
  // Only the returned mipped texture is idle, so it is the only one freed. ReleaseSysMemPools then
  // frees the lent ones too.
  EXPECT_EQ(Graphics_D3D9_ReleasePoolTextures(1), 0);  // idle only
  EXPECT_EQ(D3D9TexturePool.count, 2);
  EXPECT_EQ(Graphics_D3D9_ReleaseSysMemPools(), 0);
  EXPECT_EQ(D3D9TexturePool.count, 0);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Texture9) + D3DLiveCount(D3DObjectKind::CubeTexture9), 0);
}

TEST_F(D3D9SysMemPoolTest, TheRestoreWalksKeepIndicesAndMakeNewObjects) {
  const int surface = Surface(16);
  const int texture = Graphics_D3D9_AcquirePoolTexture(0, 32, 32, 1, D3DFMT_A8R8G8B8, 0);
  Graphics_D3D9_ReturnPoolSurface(surface, 0);
  // Objects are released but entries stay at their indices with their state. The returned surface
  // keeps inPool 1.
  EXPECT_EQ(Graphics_D3D9_ReleasePoolObjects(), 0);
  EXPECT_EQ(D3D9SurfacePool.entries[surface].surface, nullptr);
  EXPECT_EQ(D3D9TexturePool.entries[texture].texture, nullptr);
  EXPECT_EQ(D3D9SurfacePool.entries[surface].inPool, 1);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Texture9), 0);
  EXPECT_EQ(Graphics_D3D9_RecreatePoolObjects(), 0);
  EXPECT_NE(D3D9SurfacePool.entries[surface].surface, nullptr);
  EXPECT_NE(D3D9TexturePool.entries[texture].texture, nullptr);
  // After recreation, the same shape is lent again under its old index, as a fresh 16-wide
  // system-memory surface.
  EXPECT_EQ(Surface(16), surface);
  D3DSURFACE_DESC desc{};
  D3D9SurfacePool.entries[surface].surface->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 16u);
  EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
}

}  // namespace
