/*
 * Keeps two fixed-size pools of system-memory Direct3D 9 objects, plain surfaces and textures,
 * which are lent out by index and matched by a key of size and format, plus the cube flag and mip
 * count for textures. Acquire reuses an idle entry with the same key, or else fills a free slot or
 * evicts the least-used idle entry. If creation fails, it drops every idle entry and tries once
 * more. Return marks an entry idle and stamps the time, and ReleaseIdle frees entries idle for at
 * least D3D9PoolIdleMs. pool.count must stay equal to the number of entries whose inPool is set,
 * because Acquire's scan stops after that many. The public acquire and return calls go through
 * RunOrForward with their asyncThread flag.
 */
#include "Direct3D9/D3D9SysMemPool.h"

#include "AsyncLoad.h"
#include "Direct3D9/D3D9Caps.h"
#include "Direct3D9/D3D9Device.h"
#include "Graphics/Graphs.h"
#include "Log.h"
#include "MainThreadForward.h"
#include "Memory.h"
#include "Windows/System.h"

using namespace platform;

SysMemSurfacePool D3D9SurfacePool{};
SysMemTexturePool D3D9TexturePool{};

namespace {

// The pool dump is written once per run per pool.
bool gSurfaceDumpDone = false;
// Set on the first texture creation failure, which both logs the failure line twice and dumps the
// pool.
bool gTextureDumpDone = false;

// Only the key fields are compared; the flags, counts and object are ignored.
bool SameKey(const SysMemSurfaceEntry& a, const SysMemSurfaceEntry& b) {
  return a.width == b.width && a.height == b.height && a.format == b.format;
}
bool SameKey(const SysMemTextureEntry& a, const SysMemTextureEntry& b) {
  return a.cube == b.cube && a.mipLevels == b.mipLevels && a.width == b.width &&
         a.height == b.height && a.format == b.format;
}

void ReleaseObject(SysMemSurfaceEntry& entry) {
  if (entry.surface != nullptr) entry.surface->Release();
  entry.surface = nullptr;
}
void ReleaseObject(SysMemTextureEntry& entry) {
  if (entry.texture != nullptr) entry.texture->Release();
  entry.texture = nullptr;
}

int CreateObject(SysMemSurfaceEntry& entry) { return Graphics_D3D9_CreatePoolSurfaceObject(&entry); }
int CreateObject(SysMemTextureEntry& entry) { return Graphics_D3D9_CreatePoolTextureObject(&entry); }

template <typename Entry>
void FreeEntry(Entry& entry) {
  ReleaseObject(entry);
  // Key fields stay. The caller adjusts pool.count.
  entry.inPool = 0;
  entry.lent = 0;
  entry.useCount = 0;
}

template <typename Pool>
int ReleaseEntries(Pool& pool, bool idleOnly) {
  int removed = 0;
  for (auto& entry : pool.entries) {
    if (entry.inPool == 0 || (idleOnly && entry.lent != 0)) continue;
    FreeEntry(entry);
    ++removed;
  }
  // count drops by exactly the number of in-pool entries freed. With idleOnly, lent entries are
  // kept.
  pool.count -= removed;
  return 0;
}

template <typename Pool, typename Entry>
int Acquire(Pool& pool, const Entry& key) {
  int firstFree = -1;
  int walked = 0;
  int seen = 0;
  int sameShape = 0;
  // The scan stops once it has seen count in-pool entries, so walked ends just past the last of
  // them.
  for (; walked < D3D9PoolEntries && seen < pool.count; ++walked) {
    Entry& entry = pool.entries[walked];
    if (entry.inPool == 0) {
      if (firstFree < 0) firstFree = walked;
      continue;
    }
    ++seen;
    if (!SameKey(entry, key)) continue;
    if (entry.lent == 0) {
      entry.lent = 1;
      ++entry.useCount;
      return walked;
    }
    // Once D3D9PoolMaxLentPerShape lent entries with this key have been passed, the call fails
    // rather than making another.
    if (++sameShape >= D3D9PoolMaxLentPerShape) return -1;
  }
  int index = -1;
  if (pool.count >= D3D9PoolEntries) {
    // Full: the least-used idle entry goes, the later one on ties.
    for (int i = 0; i < D3D9PoolEntries; ++i) {
      const Entry& entry = pool.entries[i];
      if (entry.lent != 0) continue;
      if (index < 0 || entry.useCount <= pool.entries[index].useCount) index = i;
    }
    // Lent entries are never evicted, so a full pool with every entry lent returns -1.
    if (index < 0) return -1;
    FreeEntry(pool.entries[index]);
    --pool.count;
  } else {
    // With no earlier gap, walked lies past every in-pool entry, so it is free.
    index = firstFree >= 0 ? firstFree : walked;
  }
  Entry& entry = pool.entries[index];
  // The key was value-initialised, so this also nulls the object and clears the flags.
  entry = key;
  entry.useCount = 1;
  if (CreateObject(entry) != 0) {
    // Idle objects may hold the memory this one needs.
    ReleaseEntries(pool, true);
    if (CreateObject(entry) != 0) {
      FreeEntry(entry);
      return -1;
    }
  }
  // The flags and count are set only once the object exists.
  entry.inPool = 1;
  entry.lent = 1;
  ++pool.count;
  return index;
}

template <typename Pool>
int Return(Pool& pool, int index) {
  // Out-of-range indexes are ignored. Returning an idle entry changes nothing, not even its time.
  if (index < 0 || index >= D3D9PoolEntries) return 0;
  auto& entry = pool.entries[index];
  if (entry.inPool != 0 && entry.lent != 0) {
    entry.lent = 0;
    entry.lastUseTime = static_cast<uint32_t>(GetTimeMs());
  }
  return 0;
}

template <typename Pool>
int ReleaseIdle(Pool& pool) {
  // Only on the main thread; any other thread gets -1.
  if (IsMainThread() == 0) return -1;
  const uint32_t now = static_cast<uint32_t>(GetTimeMs());
  int removed = 0;
  for (auto& entry : pool.entries) {
    if (entry.inPool == 0 || entry.lent != 0) continue;
    // Unsigned subtraction copes with the millisecond counter wrapping: last 0xFFFFFFFB and now 5
    // gives 10.
    if (now - entry.lastUseTime < static_cast<uint32_t>(D3D9PoolIdleMs)) continue;
    FreeEntry(entry);
    ++removed;
  }
  pool.count -= removed;
  return 0;
}

int AcquireSurfaceNow(int width, int height, D3DFORMAT format) {
  SysMemSurfaceEntry key{};
  // The key is stored in 16-bit and 8-bit fields, so sizes are compared at those widths.
  key.width = static_cast<int16_t>(width);
  key.height = static_cast<int16_t>(height);
  key.format = format;
  return Acquire(D3D9SurfacePool, key);
}

int AcquireTextureNow(int cube, int width, int height, int mipLevels, D3DFORMAT format) {
  SysMemTextureEntry key{};
  key.cube = static_cast<uint8_t>(cube);
  key.mipLevels = static_cast<uint8_t>(mipLevels);
  key.width = static_cast<int16_t>(width);
  key.height = static_cast<int16_t>(height);
  key.format = format;
  return Acquire(D3D9TexturePool, key);
}

int ReturnSurfaceNow(int index) { return Return(D3D9SurfacePool, index); }
int ReturnTextureNow(int index) { return Return(D3D9TexturePool, index); }

int TrackedKBytes() { return static_cast<int>(GetTrackedAllocBytes() / 1024); }

}  // namespace

int Graphics_D3D9_AcquirePoolSurface(int width, int height, D3DFORMAT format, int asyncThread) {
  return RunOrForward<&AcquireSurfaceNow>(asyncThread, width, height, format);
}

int Graphics_D3D9_AcquirePoolTexture(int cube, int width, int height, int mipLevels,
                                     D3DFORMAT format, int asyncThread) {
  return RunOrForward<&AcquireTextureNow>(asyncThread, cube, width, height, mipLevels, format);
}

int Graphics_D3D9_AcquirePoolTextureForTile(const SharedImageRecord* image,
                                            const TextureTile* tile, int asyncThread) {
  const int kind = image->formatIndex;
  // A format index outside the table gives D3DFMT_UNKNOWN.
  const D3DFORMAT format =
      kind >= 0 && kind < D3D9ImageFormatKinds ? D3D9TextureFormatTable[kind] : D3DFMT_UNKNOWN;
  return Graphics_D3D9_AcquirePoolTexture(image->desc.cubeMap != 0 ? 1 : 0, tile->textureWidth,
                                          tile->textureHeight, image->mipCount, format,
                                          asyncThread);
}

int Graphics_D3D9_ReturnPoolSurface(int index, int asyncThread) {
  // Always 0, whatever the forwarded call returns.
  RunOrForward<&ReturnSurfaceNow>(asyncThread, index);
  return 0;
}

int Graphics_D3D9_ReturnPoolTexture(int index, int asyncThread) {
  RunOrForward<&ReturnTextureNow>(asyncThread, index);
  return 0;
}

int Graphics_D3D9_ReleasePoolSurfaces(int idleOnly) {
  return ReleaseEntries(D3D9SurfacePool, idleOnly != 0);
}

int Graphics_D3D9_ReleasePoolTextures(int idleOnly) {
  return ReleaseEntries(D3D9TexturePool, idleOnly != 0);
}

int Graphics_D3D9_ReleaseIdleSysMemSurfaces() { return ReleaseIdle(D3D9SurfacePool); }
int Graphics_D3D9_ReleaseIdleSysMemTextures() { return ReleaseIdle(D3D9TexturePool); }

int Graphics_D3D9_ReleaseSysMemPools() {
  // Textures, then surfaces, lent entries included.
  Graphics_D3D9_ReleasePoolTextures(0);
  Graphics_D3D9_ReleasePoolSurfaces(0);
  return 0;
}

int Graphics_D3D9_CreatePoolSurfaceObject(SysMemSurfaceEntry* entry) {
  const HRESULT result = D3D9Dev_CreateOffscreenPlainSurface(
      static_cast<UINT>(entry->width), static_cast<UINT>(entry->height),
      static_cast<D3DFORMAT>(entry->format), D3DPOOL_SYSTEMMEM, &entry->surface, nullptr);
  if (result == D3D_OK) return 0;
  // The entry's surface is left null, so RecreatePoolObjects will try it again.
  entry->surface = nullptr;
  const int count = GetTrackedAllocCount();
  const int bytes = static_cast<int>(GetTrackedAllocBytes());
  LogFormatUtf16(u"メモリサーフェスの作成に失敗しました PosNo.1  エラーコード:0x%08x SizeX:%d SizeY:%d "
                 u"Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                 static_cast<unsigned>(result), entry->width, entry->height,
                 static_cast<int>(entry->format), count, bytes, TrackedKBytes());
  // Only the first surface failure of the run dumps every pooled entry.
  if (!gSurfaceDumpDone) {
    gSurfaceDumpDone = true;
    LogFormatUtf16(u"メモリサーフェスの作成に失敗しました PosNo.2  エラーコード:0x%08x SizeX:%d SizeY:%d "
                   u"Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                   static_cast<unsigned>(result), entry->width, entry->height,
                   static_cast<int>(entry->format), count, bytes, TrackedKBytes());
    LogFormatUtf16(u"非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：%d",
                   D3D9SurfacePool.count);
    for (int i = 0; i < D3D9PoolEntries; ++i) {
      const SysMemSurfaceEntry& pooled = D3D9SurfacePool.entries[i];
      if (pooled.inPool == 0) continue;
      LogFormatUtf16(u"No%d. UseFlag:%d UseCount:%d SizeX:%d SizeY:%d Format:%d", i, pooled.lent,
                     static_cast<int>(pooled.useCount), pooled.width, pooled.height,
                     static_cast<int>(pooled.format));
    }
  }
  return -1;
}

int Graphics_D3D9_CreatePoolTextureObject(SysMemTextureEntry* entry) {
  const UINT width = static_cast<UINT>(entry->width);
  const UINT height = static_cast<UINT>(entry->height);
  const D3DFORMAT format = static_cast<D3DFORMAT>(entry->format);
  // The allocation totals are read before the creation attempt, so the log shows them as they were
  // before it.
  const int count = GetTrackedAllocCount();
  const int bytes = static_cast<int>(GetTrackedAllocBytes());
  if (entry->cube != 0) {
    IDirect3DCubeTexture9* cube = nullptr;
    // A cube texture takes only the width, as its edge length.
    const HRESULT result = D3D9Dev_CreateCubeTexture(width, entry->mipLevels, D3DUSAGE_DYNAMIC,
                                                     format, D3DPOOL_SYSTEMMEM, &cube, nullptr);
    entry->texture = result == D3D_OK ? cube : nullptr;
    if (result == D3D_OK) return 0;
    LogFormatUtf16(u"メモリキューブマップテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d "
                   u"SizeY:%d Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                   static_cast<unsigned>(result), entry->width, entry->height,
                   static_cast<int>(format), count, bytes, TrackedKBytes());
    return -1;
  }
  IDirect3DTexture9* texture = nullptr;
  const HRESULT result = D3D9Dev_CreateTexture(width, height, entry->mipLevels, D3DUSAGE_DYNAMIC,
                                               format, D3DPOOL_SYSTEMMEM, &texture, nullptr);
  entry->texture = result == D3D_OK ? texture : nullptr;
  if (result == D3D_OK) return 0;
  const int lines = gTextureDumpDone ? 1 : 2;
  for (int line = 0; line < lines; ++line) {
    LogFormatUtf16(u"メモリテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d "
                   u"Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                   static_cast<unsigned>(result), entry->width, entry->height,
                   static_cast<int>(format), count, bytes, TrackedKBytes());
  }
  if (!gTextureDumpDone) {
    gTextureDumpDone = true;
    LogFormatUtf16(u"非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：%d",
                   D3D9TexturePool.count);
    for (int i = 0; i < D3D9PoolEntries; ++i) {
      const SysMemTextureEntry& pooled = D3D9TexturePool.entries[i];
      if (pooled.inPool == 0) continue;
      LogFormatUtf16(u"No%d. UseFlag:%d UseCount:%d CubeMap:%d SizeX:%d SizeY:%d MipMapCount:%d "
                     u"Format:%d",
                     i, pooled.lent, static_cast<int>(pooled.useCount), pooled.cube, pooled.width,
                     pooled.height, pooled.mipLevels, static_cast<int>(pooled.format));
    }
  }
  return -1;
}

int Graphics_D3D9_ReleasePoolObjects() {
  for (auto& entry : D3D9TexturePool.entries) {
    // The keys and flags stay, so RecreatePoolObjects can rebuild the same entries.
    if (entry.inPool != 0) ReleaseObject(entry);
  }
  for (auto& entry : D3D9SurfacePool.entries) {
    if (entry.inPool != 0) ReleaseObject(entry);
  }
  return 0;
}

int Graphics_D3D9_RecreatePoolObjects() {
  for (auto& entry : D3D9TexturePool.entries) {
    // A failure here only logs and leaves the object null; the entry stays in the pool.
    if (entry.inPool != 0 && entry.texture == nullptr) Graphics_D3D9_CreatePoolTextureObject(&entry);
  }
  for (auto& entry : D3D9SurfacePool.entries) {
    if (entry.inPool != 0 && entry.surface == nullptr) Graphics_D3D9_CreatePoolSurfaceObject(&entry);
  }
  return 0;
}
