// Device objects of the front end's handles on the Direct3D 9 backend.
#include "Direct3D9/D3D9DeviceObjects.h"

#include <algorithm>
#include <cstring>

#include "Direct3D9/D3D9Caps.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9Present.h"
#include "Direct3D9/D3D9Texture.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"
#include "Log.h"
#include "Main/Memory.h"
#include "Model/ModelHooks.h"

using namespace platform;

namespace {

// Format-table indices for shadow maps, picked from the record's depth bits and float flag.
constexpr int kShadowMapKind16 = 42;
constexpr int kShadowMapKind16Float = 43;
constexpr int kShadowMapKind32Float = 44;
// Bytes per constant description; it bounds how many descriptions fit in the shader comment.
constexpr size_t kConstantInfoBytes = 20;

// The pointer is cleared even when it was already null, so a later create sees null and makes the
// object again.
template <typename Interface>
void ReleaseAndClear(Interface*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

int Fail(const char16_t* line) {
  LogAddUtf16(line);
  return -1;
}

// A kind outside the table yields format 0, which callers treat as "no usable format".
D3DFORMAT TableFormat(int kind) {
  return kind >= 0 && kind < D3D9ImageFormatKinds ? D3D9TextureFormatTable[kind] : 0;
}

// The index is clamped to 0..2, so 5 reads entry 2 and -1 reads entry 0.
D3DFORMAT DepthFormat(int index) { return D3D9DepthFormatTable[std::clamp(index, 0, 2)]; }

// Only objects that are still null are made, so a call after a release, or after a partial
// failure, fills just the gaps. Returns 0, or -1 (logged) at the first object that cannot be made.
int CreateTileObjects(SharedImageRecord& image, TextureTile& tile, D3D9ImageTextures& objects,
                      D3DFORMAT format, int async) {
  const ImageFormatDesc& desc = image.desc;
  const bool drawable = desc.drawable != 0;
  const bool cube = desc.cubeMap != 0;
  const UINT width = static_cast<UINT>(tile.textureWidth);
  const UINT height = static_cast<UINT>(tile.textureHeight);
  if (drawable && !cube) {
    D3DMULTISAMPLE_TYPE count = D3DMULTISAMPLE_NONE;
    DWORD quality = 0;
    if (desc.multiSampleCount > 0) {
      count = static_cast<D3DMULTISAMPLE_TYPE>(desc.multiSampleCount);
      quality = desc.multiSampleQuality;
      // The fitted count is checked again below, so a count fitted to 0 makes no multisampled
      // surface.
      D3D9Obj_FitMultiSampleSettingAsync(format, &count, &quality, 0, async);
    }
    if (count > 0 && objects.multisampled == nullptr &&
        (D3D9Dev_CreateRenderTargetAsync(width, height, format, count, quality, FALSE,
                                         &objects.multisampled, nullptr, async) < 0 ||
         objects.multisampled == nullptr)) {
      objects.multisampled = nullptr;
      return Fail(u"書き込み専用サーフェスの作成に失敗しました\n");
    }
    const bool screenAntialiased = GraphicsScreen.multiSampleCount != 0;
    // A separate depth surface is made when the tile's multisampling differs from the screen's,
    // since Direct3D 9 needs a depth surface to match its target's multisampling, or when the
    // image asks for its own depth buffer.
    if (screenAntialiased != (count > 0) || image.depthBuffer != 0) {
      // Unlike the other objects, the depth surface is released and made anew on every call, so it
      // always follows the current size and sample settings.
      ReleaseAndClear(objects.depth);
      if (D3D9Dev_CreateDepthStencilSurfaceAsync(width, height, DepthFormat(image.depthBufferKind),
                                                 count, quality, FALSE, &objects.depth, nullptr,
                                                 async) < 0 ||
          objects.depth == nullptr) {
        objects.depth = nullptr;
        return Fail(u"書き込み専用マルチサンプル深度サーフェスの作成に失敗しました\n");
      }
    } else {
      ReleaseAndClear(objects.depth);
    }
  }
  if (objects.texture == nullptr) {
    const DWORD usage = drawable ? D3DUSAGE_RENDERTARGET : 0;
    // The managed pool is used only for non-drawable system-memory images; render targets must
    // live in the default pool.
    const D3DPOOL pool = desc.systemMemory != 0 && !drawable ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
    // A mip count of 0 or below still makes one level.
    const UINT levels = static_cast<UINT>(std::max(image.mipCount, 1));
    if (cube) {
      IDirect3DCubeTexture9* texture = nullptr;
      if (D3D9Dev_CreateCubeTextureAsync(width, levels, usage, format, pool, &texture, nullptr,
                                         async) < 0 ||
          texture == nullptr) {
        return Fail(u"キューブマップテクスチャの作成に失敗しました\n");
      }
      objects.texture = texture;
    } else {
      IDirect3DTexture9* texture = nullptr;
      if (D3D9Dev_CreateTextureAsync(width, height, levels, usage, format, pool, &texture, nullptr,
                                     async) < 0 ||
          texture == nullptr) {
        return Fail(u"テクスチャの作成に失敗しました\n");
      }
      objects.texture = texture;
    }
  }
  // A cube texture has six faces, numbered 0..5 in the Direct3D cube-face order; a plain texture
  // has one surface.
  const int faces = cube ? 6 : 1;
  for (int face = 0; face < faces; ++face) {
    if (objects.surfaces[face] != nullptr) continue;
    if (cube) {
      if (D3D9CubeTex_GetCubeMapSurfaceAsync(static_cast<IDirect3DCubeTexture9*>(objects.texture),
                                             static_cast<D3DCUBEMAP_FACES>(face), 0,
                                             &objects.surfaces[face], async) < 0) {
        objects.surfaces[face] = nullptr;
        return Fail(u"キューブテクスチャのサーフェスアドレスの取得に失敗しました\n");
      }
    } else if (D3D9Tex_GetSurfaceLevelAsync(static_cast<IDirect3DTexture9*>(objects.texture), 0,
                                            &objects.surfaces[0], async) < 0) {
      objects.surfaces[0] = nullptr;
      return Fail(u"テクスチャのサーフェスアドレスの取得に失敗しました\n");
    }
  }
  // A new drawable graph starts transparent black.
  if (drawable) {
    for (int face = 0; face < faces; ++face) {
      if (objects.surfaces[face] != nullptr) {
        // A null rectangle clears the whole face.
        D3D9Dev_ColorFillAsync(objects.surfaces[face], nullptr, 0, async);
      }
    }
  }
  return 0;
}

D3D9ShaderPart* ShaderPart(ShaderRecord* shader) {
  return shader != nullptr && shader->backend != nullptr
             ? static_cast<D3D9ShaderPart*>(shader->backend)
             : nullptr;
}

D3D9BufferPart* BufferPart(VertexBufferRecord* buffer) {
  return buffer != nullptr && buffer->backend != nullptr
             ? static_cast<D3D9BufferPart*>(buffer->backend)
             : nullptr;
}

uint32_t ReadWord(const uint8_t* bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes + at, 4);
  return value;
}

// Points the part at the code's constant table when the comment token, the
// comment, the count and every description lie inside the code.
void ReadConstantTable(D3D9ShaderPart& part, const uint8_t* code, size_t size) {
  part.constants = nullptr;
  part.constantCount = 0;
  if (size < 8 || code[4] != 0xFE || code[5] != 0xFF) return;
  // The comment length in words sits in the upper 16 bits of the word at byte 4. For example, a
  // length of 23 ends the comment at 8 + 92 = 100 bytes.
  const size_t commentEnd = 8 + size_t{ReadWord(code, 4) >> 16} * 4;
  // The header read below spans bytes 24..39, so a comment ending before byte 40 cannot hold a
  // table.
  if (commentEnd > size || commentEnd < 40) return;
  const uint32_t count = ReadWord(code, 24);
  // With the comment ending at 100, at most (100 - 40) / 20 = 3 descriptions fit; a larger count
  // keeps no table.
  if (count > (commentEnd - 40) / kConstantInfoBytes) return;
  part.constants = code + 40;
  part.constantCount = static_cast<int>(count);
}

int LockAndCopy(VertexBufferRecord* buffer, int first, const void* data, int count,
                const char16_t* failure) {
  D3D9BufferPart* part = BufferPart(buffer);
  if (part == nullptr || part->buffer == nullptr) return 0;
  // Offset and size are converted from elements to bytes. For example, first 10, count 5 and
  // stride 12 lock 60 bytes at offset 120.
  const UINT stride = static_cast<UINT>(buffer->elementSize);
  void* locked = nullptr;
  if (D3D9Buffer_Lock(part->buffer, static_cast<UINT>(first) * stride,
                      static_cast<UINT>(count) * stride, &locked, 0) < 0 ||
      locked == nullptr) {
    return Fail(failure);
  }
  std::memcpy(locked, data, static_cast<size_t>(count) * stride);
  D3D9Buffer_Unlock(part->buffer);
  return 0;
}

}  // namespace

int Graphics_D3D9_CreateImageTextures(SharedImageRecord* image, int async) {
  if (D3D9_HasDevice() == 0) return -1;
  // An image without the hardware flag needs no device objects and succeeds with nothing made.
  if (image == nullptr || image->desc.hardware == 0) return 0;
  const D3DFORMAT format = TableFormat(image->formatIndex);
  if (format == 0) {
    return Fail(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
  }
  // A 9Ex device has no managed pool.
  if (D3D9_HasDirect3D9Ex() != 0) image->desc.systemMemory = 0;
  for (int index = 0; index < image->textureCount; ++index) {
    TextureTile& tile = image->tiles[index];
    D3D9ImageTextures* objects = Graphics_D3D9_TileTextures(&tile);
    if (objects == nullptr) continue;
    objects->owner = image;
    // Stops at the first failing tile. Earlier tiles keep the objects already made.
    if (CreateTileObjects(*image, tile, *objects, format, async) != 0) return -1;
  }
  return 0;
}

int Graphics_D3D9_ReleaseImageTextures(SharedImageRecord* image) {
  if (image == nullptr || image->tiles == nullptr) return 0;
  for (int index = 0; index < image->textureCount; ++index) {
    D3D9ImageTextures* objects = Graphics_D3D9_TileTextures(&image->tiles[index]);
    if (objects == nullptr) continue;
    // Surfaces are released before the multisampled target, the depth surface and the texture.
    for (IDirect3DSurface9*& surface : objects->surfaces) ReleaseAndClear(surface);
    ReleaseAndClear(objects->multisampled);
    ReleaseAndClear(objects->depth);
    ReleaseAndClear(objects->texture);
  }
  return 0;
}

int Graphics_D3D9_FillImage(GraphRecord* graph, int red, int green, int blue, int alpha, int) {
  if (D3D9_HasDevice() == 0) return -1;
  if (graph == nullptr || graph->image == nullptr || graph->image->desc.drawable == 0) return 2;
  // Queued batch vertices and pending model draws are flushed first, so they land before the fill.
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
  Graphics_D3D9_EndSceneIfBegun();
  // Each channel is masked to 8 bits and packed as alpha, red, green, blue. For example, 255, 128,
  // 0 with alpha 255 gives 0xFFFF8000, and 256 wraps to 0.
  const D3DCOLOR color = static_cast<D3DCOLOR>((alpha & 0xFF) << 24 | (red & 0xFF) << 16 |
                                               (green & 0xFF) << 8 | (blue & 0xFF));
  const DrawTile* tiles = graph->DrawTiles();
  for (int index = 0; index < graph->drawTileCount; ++index) {
    const DrawTile& tile = tiles[index];
    D3D9ImageTextures* objects = Graphics_D3D9_TileTextures(tile.texture);
    if (objects == nullptr || objects->surfaces[0] == nullptr) continue;
    // Each draw tile fills only its own area inside its texture.
    const RECT area{tile.textureX, tile.textureY, tile.textureX + tile.width,
                    tile.textureY + tile.height};
    D3D9Dev_ColorFill(objects->surfaces[0], &area, color);
  }
  return 0;
}

int Graphics_D3D9_CheckDrawableImage(int, GraphRecord* graph) {
  if (graph == nullptr) return 0;
  if (graph->image == nullptr || graph->image->desc.drawable == 0 ||
      graph->image->textureCount < 1) {
    return -1;
  }
  const D3D9ImageTextures* objects = Graphics_D3D9_TileTextures(&graph->image->tiles[0]);
  return objects != nullptr && objects->depth != nullptr ? 0 : -1;
}

int Graphics_D3D9_CopyMovieFrameToImage(void*, GraphRecord*) {
  // The movie decoders here make no frame surface to copy from.
  return -1;
}

int Graphics_D3D9_CreateShader(int shader, int kind, const void* code, int size, int freeCode,
                               int async) {
  ShaderRecord* record = Graphics_Shader_LookupShaderRecord(shader, async);
  D3D9ShaderPart* part = ShaderPart(record);
  // On any failure the lambda releases the shader just made and frees the caller's code when
  // freeCode asks for it.
  auto fail = [&](IUnknown* made) {
    if (made != nullptr) made->Release();
    if (freeCode != 0) TrackedFree(const_cast<void*>(code));
    return -1;
  };
  if (part == nullptr) return fail(nullptr);
  if (code == nullptr || size <= 0) return fail(nullptr);
  const auto* words = static_cast<const DWORD*>(code);
  IUnknown* made = nullptr;
  if (kind == 0) {
    IDirect3DVertexShader9* vertex = nullptr;
    if (D3D9Dev_CreateVertexShaderAsync(words, &vertex, async) < 0 || vertex == nullptr) {
      LogAddUtf16(u"頂点シェーダーの作成に失敗しました\n");
      return fail(nullptr);
    }
    made = vertex;
  } else if (kind == 1) {
    IDirect3DPixelShader9* pixel = nullptr;
    if (D3D9Dev_CreatePixelShaderAsync(words, &pixel, async) < 0 || pixel == nullptr) {
      LogAddUtf16(u"ピクセルシェーダーの作成に失敗しました\n");
      return fail(nullptr);
    }
    made = pixel;
  } else {
    LogAddUtf16(u"対応していないタイプのシェーダーを作成しようとしました\n");
    return fail(nullptr);
  }
  // The code is copied before anything in the record changes, so a failed allocation leaves the
  // old code and old shader in place.
  auto* copy = static_cast<uint8_t*>(TrackedCalloc(static_cast<size_t>(size), __FILE__, __LINE__));
  if (copy == nullptr) {
    LogAddUtf16(u"メモリの確保に失敗しました");
    return fail(made);
  }
  std::memcpy(copy, code, static_cast<size_t>(size));
  TrackedFree(record->code);
  record->code = copy;
  record->kind = kind;
  // The constant table points into the handle's copy, so it stays valid after the caller's code is
  // freed.
  ReadConstantTable(*part, copy, static_cast<size_t>(size));
  // The previous device shader is released only once the new one exists.
  if (part->shader != nullptr) part->shader->Release();
  part->shader = made;
  if (freeCode != 0) TrackedFree(const_cast<void*>(code));
  return 0;
}

int Graphics_D3D9_ReleaseShader(ShaderRecord* shader) {
  if (D3D9ShaderPart* part = ShaderPart(shader)) ReleaseAndClear(part->shader);
  return 0;
}

// Rebuilt synchronously. A failed create leaves the part's shader null with nothing logged, and a
// kind other than 0 or 1 also leaves it null.
int Graphics_D3D9_RecreateShader(ShaderRecord* shader) {
  D3D9ShaderPart* part = ShaderPart(shader);
  if (part == nullptr || shader->code == nullptr) return 0;
  const auto* words = static_cast<const DWORD*>(shader->code);
  ReleaseAndClear(part->shader);
  if (shader->kind == 1) {
    IDirect3DPixelShader9* pixel = nullptr;
    if (D3D9Dev_CreatePixelShader(words, &pixel) >= 0) part->shader = pixel;
  } else if (shader->kind == 0) {
    IDirect3DVertexShader9* vertex = nullptr;
    if (D3D9Dev_CreateVertexShader(words, &vertex) >= 0) part->shader = vertex;
  }
  return 0;
}

int Graphics_D3D9_CreateShadowMapObjects(ShadowMapRecord* shadowMap, int async) {
  if (shadowMap == nullptr || shadowMap->backend == nullptr) return -1;
  auto& part = *static_cast<D3D9ShadowMapPart*>(shadowMap->backend);
  // Any depth other than 16 bits, such as 24, takes the 32-bit float kind and depth index 2.
  int kind = kShadowMapKind32Float;
  int depthIndex = 2;
  if (shadowMap->depthBits == 16) {
    kind = shadowMap->floatFlag != 0 ? kShadowMapKind16Float : kShadowMapKind16;
    depthIndex = 0;
  }
  const D3DFORMAT format = TableFormat(kind);
  if (format == 0) {
    return Fail(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
  }
  const UINT width = static_cast<UINT>(shadowMap->width);
  const UINT height = static_cast<UINT>(shadowMap->height);
  // The depth surface is made only when missing, so a restore after a release makes it again.
  if (part.depth == nullptr &&
      (D3D9Dev_CreateDepthStencilSurfaceAsync(width, height, D3D9DepthFormatTable[depthIndex],
                                              D3DMULTISAMPLE_NONE, 0, FALSE, &part.depth, nullptr,
                                              async) < 0 ||
       part.depth == nullptr)) {
    part.depth = nullptr;
    return Fail(u"シャドウマップ用深度サーフェスの作成に失敗しました\n");
  }
  if (part.texture == nullptr) {
    if (D3D9Dev_CreateTextureAsync(width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                   D3DPOOL_DEFAULT, &part.texture, nullptr, async) < 0 ||
        part.texture == nullptr) {
      part.texture = nullptr;
      return Fail(u"シャドウマップ用テクスチャの作成に失敗しました\n");
    }
    // The surface is fetched only together with a newly made texture.
    if (D3D9Tex_GetSurfaceLevelAsync(part.texture, 0, &part.surface, async) < 0 ||
        part.surface == nullptr) {
      part.surface = nullptr;
      return Fail(u"シャドウマップ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
    }
  }
  return 0;
}

int Graphics_D3D9_ReleaseShadowMap(ShadowMapRecord* shadowMap) {
  if (shadowMap == nullptr || shadowMap->backend == nullptr) return 0;
  auto& part = *static_cast<D3D9ShadowMapPart*>(shadowMap->backend);
  ReleaseAndClear(part.depth);
  ReleaseAndClear(part.surface);
  ReleaseAndClear(part.texture);
  return 0;
}

int Graphics_D3D9_VertexBuffer_Fill(VertexBufferRecord* buffer, int first, const void* data,
                                    int count) {
  return LockAndCopy(buffer, first, data, count, u"頂点バッファのロックに失敗しました\n");
}

int Graphics_D3D9_IndexBuffer_Fill(VertexBufferRecord* buffer, int first, const void* data,
                                   int count) {
  return LockAndCopy(buffer, first, data, count, u"インデックスバッファのロックに失敗しました\n");
}

int Graphics_D3D9_IndexBuffer_Release(VertexBufferRecord* buffer) {
  if (D3D9BufferPart* part = BufferPart(buffer)) ReleaseAndClear(part->buffer);
  return 0;
}
