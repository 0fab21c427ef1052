// Staging objects in system memory for uploads and read-back, kept by shape
// and lent out: creating one per transfer is slow. Objects nobody borrowed
// for two seconds are dropped by the per-frame upkeep; across a device loss
// the entries stay with their objects released and are made again after.
#pragma once

#include <cstdint>

#include "platform/d3d9/D3D9.h"

struct SharedImageRecord;
struct TextureTile;

constexpr int D3D9PoolEntries = 2048;
constexpr int D3D9PoolMaxLentPerShape = 16;
constexpr int D3D9PoolIdleMs = 2000;

struct SysMemSurfaceEntry {
  uint8_t inPool;
  uint8_t lent;
  int16_t width;
  int16_t height;
  uint32_t format;  // D3DFORMAT
  uint32_t useCount;
  uint32_t lastUseTime;  // GetTimeMs when given back
  platform::IDirect3DSurface9* surface;
};

struct SysMemSurfacePool {
  SysMemSurfaceEntry entries[D3D9PoolEntries];
  int count;
};

struct SysMemTextureEntry {
  uint8_t inPool;
  uint8_t lent;
  uint8_t cube;
  uint8_t mipLevels;
  int16_t width;
  int16_t height;
  uint32_t format;
  uint32_t useCount;
  uint32_t lastUseTime;
  platform::IDirect3DBaseTexture9* texture;  // a texture or a cube texture
};

struct SysMemTexturePool {
  SysMemTextureEntry entries[D3D9PoolEntries];
  int count;
};

extern SysMemSurfacePool D3D9SurfacePool;
extern SysMemTexturePool D3D9TexturePool;

// An entry index, or -1. With the async flag the call runs on the main thread.
int Graphics_D3D9_AcquirePoolSurface(int width, int height, platform::D3DFORMAT format,
                                     int asyncThread);
int Graphics_D3D9_AcquirePoolTexture(int cube, int width, int height, int mipLevels,
                                     platform::D3DFORMAT format, int asyncThread);
// The texture of one tile of an image, in the image's device format.
int Graphics_D3D9_AcquirePoolTextureForTile(const SharedImageRecord* image,
                                            const TextureTile* tile, int asyncThread);
// 0.
int Graphics_D3D9_ReturnPoolSurface(int index, int asyncThread);
int Graphics_D3D9_ReturnPoolTexture(int index, int asyncThread);
// With the idle-only flag lent entries stay. 0.
int Graphics_D3D9_ReleasePoolSurfaces(int idleOnly);
int Graphics_D3D9_ReleasePoolTextures(int idleOnly);
// Entries idle for 2000 ms or more. Main thread only: 0, elsewhere -1.
int Graphics_D3D9_ReleaseIdleSysMemSurfaces();
int Graphics_D3D9_ReleaseIdleSysMemTextures();
// Everything, lent entries too. 0.
int Graphics_D3D9_ReleaseSysMemPools();
// The entry's object. 0 or -1 (logged).
int Graphics_D3D9_CreatePoolSurfaceObject(SysMemSurfaceEntry* entry);
int Graphics_D3D9_CreatePoolTextureObject(SysMemTextureEntry* entry);
// Around a device loss: objects released with the entries kept, then made
// again, textures first.
int Graphics_D3D9_ReleasePoolObjects();
int Graphics_D3D9_RecreatePoolObjects();
