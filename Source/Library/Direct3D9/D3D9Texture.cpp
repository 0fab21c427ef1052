// Textures of the Direct3D 9 backend: the objects of a tile and the transfer
// of image pixels into them.
#include "Direct3D9/D3D9Texture.h"

#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"

using namespace platform;

// Reads the backend record that a tile's texture points to and returns its storage as the Direct3D
// 9 texture set of the tile. It returns null when the tile or its texture record is absent.
D3D9ImageTextures* Graphics_D3D9_TileTextures(TextureTile* tile) {
  if (tile == nullptr || tile->texture == nullptr) return nullptr;
  return reinterpret_cast<D3D9ImageTextures*>(static_cast<BackendTextureRecord*>(tile->texture)->storage);
}

// Returns the base texture of the first tile of a graph's image. It returns null when the graph is
// unknown, has no image, or the image has no tiles.
IDirect3DBaseTexture9* Graphics_D3D9_GraphTexture(int graph) {
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  if (record == nullptr || record->image == nullptr || record->image->textureCount < 1 ||
      record->image->tiles == nullptr)
    return nullptr;
  // Only tile 0 is looked at, so an image split over several textures yields just its first one.
  const D3D9ImageTextures* textures = Graphics_D3D9_TileTextures(&record->image->tiles[0]);
  return textures != nullptr ? textures->texture : nullptr;
}

IDirect3DBaseTexture9* Graphics_D3D9_ShadowMapTexture(int shadowMap) {
  ShadowMapRecord* record = Graphics_ShadowMap_LookupRecord(shadowMap, 0);
  if (record == nullptr || record->backend == nullptr) return nullptr;
  // The backend part starts with the shadow map's texture.
  return *static_cast<IDirect3DBaseTexture9**>(record->backend);
}

#include <algorithm>
#include <array>
#include <cstring>

#include "Direct3D9/D3D9Caps.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9DrawTarget.h"
#include "Direct3D9/D3D9RenderState.h"
#include "Direct3D9/D3D9Setup.h"
#include "Direct3D9/D3D9StartUp.h"
#include "Direct3D9/D3D9SysMemPool.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/MaskBackends.h"
#include "Graphics/MaskLayer.h"
#include "Image/ColorConvert.h"
#include "Log.h"
#include "Main/Memory.h"
#include "Main/Windows/MessagePump.h"
#include "Main/Windows/Thread.h"
#include "Model/ModelHooks.h"

namespace {

// These are the log texts that go with each way a transfer can fail. Fail and FaceLock::Failed
// write them to the log.
constexpr const char16_t* kLockFailed = u"テクスチャのロックに失敗しました\n";
constexpr const char16_t* kMipLockFailed = u"ミップマップテクスチャのロックに失敗しました\n";
constexpr const char16_t* kCubeMipLockFailed =
    u"キューブマップミップマップテクスチャのロックに失敗しました\n";
constexpr const char16_t* kDxtRefused =
    u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n";
constexpr const char16_t* kBufferFailed =
    u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n";
constexpr const char16_t* kPoolSurfaceFailed =
    u"ミップマップテクスチャ用のメモリサーフェスの取得に失敗しました\n";
constexpr const char16_t* kStagingFailed =
    u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n";
constexpr const char16_t* kDrawableCopyFailed = u"描画可能テクスチャへの画像の転送に失敗しました\n";

// Logs the text and returns -1, so a failing path can log and return in a single statement.
int Fail(const char16_t* text) {
  LogAddUtf16(text);
  return -1;
}

bool IsDxtFormat(D3DFORMAT format) {
  return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 ||
         format == D3DFMT_DXT4 || format == D3DFMT_DXT5;
}
// The DXT code with the digit of a format kind 1..5; 0 for other kinds.
D3DFORMAT DxtCode(int kind) {
  // The table is indexed by the digit itself, which is why slot 0 stays 0. For example, kind 3
  // maps to D3DFMT_DXT3, and kind 6 or -1 maps to 0.
  static constexpr D3DFORMAT kCodes[6] = {0, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4,
                                          D3DFMT_DXT5};
  return kind >= 1 && kind <= 5 ? kCodes[kind] : D3DFORMAT{0};
}
// The nonzero check keeps a non-block image (code 0) from matching a texture whose format also
// compares equal to 0.
bool DxtMatch(const BASEIMAGE* color, D3DFORMAT format) {
  return DxtCode(color->format.kind) != 0 && DxtCode(color->format.kind) == format;
}
// Block textures are copied, never converted into: their kind is enough.
const ColorFormat* DxtColorFormat(D3DFORMAT format) {
  // Built once on the first call. Each entry has only its kind set to its digit, and every other
  // field is zeroed. The pointers returned point into this static table and stay valid for the
  // life of the program.
  static const auto kFormats = [] {
    std::array<ColorFormat, 6> formats{};
    for (int digit = 1; digit <= 5; ++digit) formats[static_cast<size_t>(digit)].kind = static_cast<uint8_t>(digit);
    return formats;
  }();
  // Maps the device format back to its digit. Any format that is not DXT1 to DXT5 gives null.
  for (int digit = 1; digit <= 5; ++digit) {
    if (DxtCode(digit) == format) return &kFormats[static_cast<size_t>(digit)];
  }
  return nullptr;
}
size_t DxtLevelBytes(int kind, int width, int height) {
  // Counts 4x4 blocks, rounding partial blocks up. For example, 5x3 gives (8/4)*(6/4) = 2*1 = 2
  // blocks: 16 bytes for kind 1 (8 per block) and 32 for the other kinds (16 per block).
  const size_t blocks = static_cast<size_t>((width + 3) / 4) * static_cast<size_t>((height + 3) / 4);
  return blocks * (kind == 1 ? 8u : 16u);
}

// Reads the pool from the description of level 0. The cube flag picks which interface the base
// pointer is cast to, so it must match the real type of the texture.
bool IsManaged(IDirect3DBaseTexture9* texture, bool cube) {
  D3DSURFACE_DESC desc{};
  if (cube) static_cast<IDirect3DCubeTexture9*>(texture)->GetLevelDesc(0, &desc);
  else static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &desc);
  return desc.Pool == D3DPOOL_MANAGED;
}

// The number of faces the image's textures have: 6 for a cube map, 1 otherwise.
int FaceCount(const SharedImageRecord* image) { return image->desc.cubeMap != 0 ? 6 : 1; }
// The number of face images stored one after another in a BASEIMAGE. A cubeFlag of 0 or 1 both
// count as one.
int ImageCount(const BASEIMAGE* color) { return color->cubeFlag > 1 ? color->cubeFlag : 1; }

// The format reported by level 0 is taken as the format of the whole texture.
D3DFORMAT TextureFormat(IDirect3DBaseTexture9* texture, bool cube) {
  D3DSURFACE_DESC desc{};
  if (cube) static_cast<IDirect3DCubeTexture9*>(texture)->GetLevelDesc(0, &desc);
  else static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &desc);
  return desc.Format;
}

// Borrows from a pool, pumping and sleeping 1 ms while it is empty; -1 once
// the program is to end.
// A pool that cannot make the object at all would be asked for ever: after
// kBorrowTries tries (two seconds and more) the transfer gives up.
constexpr int kBorrowTries = 2000;

// Calls acquire until it gives an index of 0 or more. If PumpMessagesUnlocked reports nonzero, it
// returns -1 at once. Otherwise it sleeps 1 ms between tries and gives up after kBorrowTries
// tries.
template <typename Acquire>
int Borrow(Acquire acquire) {
  for (int tries = 0; tries < kBorrowTries; ++tries) {
    const int index = acquire();
    if (index >= 0) return index;
    if (PumpMessagesUnlocked() != 0) return -1;
    ThreadSleepMs(1);
  }
  return -1;
}

// Borrows a system-memory surface with the given shape and format from D3D9SurfacePool.
int BorrowSurface(int width, int height, D3DFORMAT format, int async) {
  return Borrow([&] { return Graphics_D3D9_AcquirePoolSurface(width, height, format, async); });
}

// Pixels of face f of an image, or null past its faces.
const uint8_t* FacePixels(const BASEIMAGE* image, int face) {
  // Faces are laid out back to back, each taking pitch*height bytes. For example, with pitch 1024
  // and height 256, face 2 starts at byte 524288. A face index at or past ImageCount gives null.
  if (image == nullptr || image->pixels == nullptr || face >= ImageCount(image)) return nullptr;
  return static_cast<const uint8_t*>(image->pixels) +
         static_cast<size_t>(face) * static_cast<size_t>(image->pitch) * static_cast<size_t>(image->height);
}

int ConvertFace(void* dest, int destPitch, const ColorFormat* format, const BASEIMAGE* color,
                const BASEIMAGE* alpha, int face, const RECT& source, int option, int alphaFlag,
                uint32_t transparentColor) {
  const uint8_t* pixels = FacePixels(color, face);
  if (pixels == nullptr) return -1;
  const uint8_t* alphaPixels = FacePixels(alpha, face);
  // Color-key transparency is used only when alpha is asked for, the target format has alpha bits,
  // and there is no separate alpha image for this face. A separate alpha image takes precedence
  // over the key.
  const int keyed = alphaFlag != 0 && format->alphaWidth != 0 && alphaPixels == nullptr ? 1 : 0;
  const int rect[4] = {source.left, source.top, source.right, source.bottom};
  // Converts the source rectangle of this face into the locked memory at offset 0,0. The alpha
  // image's pitch and format are passed only when it has pixels for this face.
  return ConvertColorFormatBlt(dest, destPitch, format, pixels, color->pitch, &color->format,
                               alphaPixels, alphaPixels != nullptr ? alpha->pitch : 0,
                               alphaPixels != nullptr ? &alpha->format : nullptr, 0, 0, rect, 0,
                               keyed, transparentColor, 0, 0, option, 0, 0);
}

// Where one face (and level) is written: locked memory of the texture or
// of a borrowed pool surface, with the pool surface sent on at the end.
struct FaceLock {
  IDirect3DBaseTexture9* texture = nullptr;
  bool cube = false;
  int face = 0;
  int level = 0;
  // The index of the pool surface borrowed by Lock, or -1. GiveBack returns it and resets it to
  // -1, so calling GiveBack twice is harmless.
  int poolIndex = -1;
  IDirect3DSurface9* poolSurface = nullptr;
  // The area to lock, in level coordinates. It is ignored when the whole level is locked.
  RECT rect{};
  D3DLOCKED_RECT locked{};
  int async = 0;
  bool noPoolSurface = false;  // the pool gave nothing: the program ends

  // false when the lock (or the pool) failed.
  bool Lock(bool usePool, int width, int height, D3DFORMAT format, bool whole) {
    // Null asks the lock call for the whole surface, so rect is used only when whole is false.
    const RECT* area = whole ? nullptr : &rect;
    if (usePool) {
      // The pool surface has the full size of the level (width by height) rather than the
      // rectangle's size. This way the same rect addresses it and the destination in Unlock.
      poolIndex = BorrowSurface(width, height, format, async);
      noPoolSurface = poolIndex < 0;
      if (noPoolSurface) return false;
      // The surface pointer is read from the global pool array while this index is held. It must
      // not be used after GiveBack.
      poolSurface = D3D9SurfacePool.entries[poolIndex].surface;
      return D3D9Surface_LockRectAsync(poolSurface, &locked, area, D3DLOCK_NOSYSLOCK, async) == D3D_OK;
    }
    // Textures that are not pool-borrowed are locked in place. Cube textures need the face as well
    // as the level.
    if (cube)
      return D3D9CubeTex_LockRectAsync(static_cast<IDirect3DCubeTexture9*>(texture),
                                       static_cast<D3DCUBEMAP_FACES>(face), static_cast<UINT>(level),
                                       &locked, area, 0, async) == D3D_OK;
    return D3D9Tex_LockRectAsync(static_cast<IDirect3DTexture9*>(texture), static_cast<UINT>(level),
                                 &locked, area, 0, async) == D3D_OK;
  }
  // A lock failure is logged; a pool that gave nothing is not a lock failure.
  int Failed(const char16_t* text) const { return noPoolSurface ? -1 : Fail(text); }
  // In the pool case, it unlocks the staging surface and fetches the destination level surface. It
  // then copies the same rect onto the same point with UpdateSurface and releases the level
  // surface. Direct locks are just unlocked. Every path ends by returning the pool surface.
  void Unlock(bool whole) {
    if (poolSurface != nullptr) {
      D3D9Surface_UnlockRectAsync(poolSurface, async);
      IDirect3DSurface9* target = nullptr;
      // The pointer cast must agree with cube, as in Lock.
      if (cube)
        D3D9CubeTex_GetCubeMapSurfaceAsync(static_cast<IDirect3DCubeTexture9*>(texture),
                                           static_cast<D3DCUBEMAP_FACES>(face),
                                           static_cast<UINT>(level), &target, async);
      else
        D3D9Tex_GetSurfaceLevelAsync(static_cast<IDirect3DTexture9*>(texture),
                                     static_cast<UINT>(level), &target, async);
      if (target != nullptr) {
        // A partial copy lands at the rectangle's own corner, because the pool surface mirrors the
        // destination level's coordinates.
        const POINT point{whole ? 0 : rect.left, whole ? 0 : rect.top};
        D3D9Dev_UpdateSurfaceAsync(poolSurface, whole ? nullptr : &rect, target, &point, async);
        D3D9_ReleaseAsync(target, async);
      }
    } else if (cube) {
      D3D9CubeTex_UnlockRectAsync(static_cast<IDirect3DCubeTexture9*>(texture),
                                  static_cast<D3DCUBEMAP_FACES>(face), static_cast<UINT>(level), async);
    } else {
      D3D9Tex_UnlockRectAsync(static_cast<IDirect3DTexture9*>(texture), static_cast<UINT>(level), async);
    }
    GiveBack();
  }
  // Safe to call when nothing was borrowed. Failure paths call it because a failed Lock can still
  // hold a pool index.
  void GiveBack() {
    if (poolIndex >= 0) Graphics_D3D9_ReturnPoolSurface(poolIndex, async);
    poolIndex = -1;
    poolSurface = nullptr;
  }
};

// A single pixel of 2 or 4 bytes. memmove is used so that overlapping addresses are still copied
// correctly.
void CopyPixel(uint8_t* to, const uint8_t* from, int bytes) { std::memmove(to, from, static_cast<size_t>(bytes)); }

// Doubles up from 1 until the value is reached, stopping at 1<<30. For example, 100 gives 128, 128
// gives 128, and 0 or 1 gives 1.
int PowerOfTwoAtLeast(int value) {
  int power = 1;
  while (power < value && power < (1 << 30)) power <<= 1;
  return power;
}

}  // namespace

// Writes one source rectangle into the single-level texture of one tile, for every face. A DXT
// image that matches the texture is copied block for block. Any other image is converted pixel by
// pixel. When poolSurface is nonzero, each face is written through a borrowed system-memory
// surface. Returns 0, or -1 when input is missing or a lock fails.
int Graphics_D3D9_BltBmpOrBaseImageToGraph3_NoMipMapBlt(
    const SharedImageRecord* image, const RECT* source, const RECT* dest, int poolSurface,
    IDirect3DBaseTexture9* texture, int textureWidth, int textureHeight, int usedWidth,
    int usedHeight, const BASEIMAGE* color, const BASEIMAGE* alpha, const ColorFormat* textureFormat,
    int conversionOption, int alphaFlag, int async) {
  if (image == nullptr || source == nullptr || dest == nullptr || texture == nullptr ||
      color == nullptr || textureFormat == nullptr)
    return -1;
  const bool cube = image->desc.cubeMap != 0;
  const D3DFORMAT format = TextureFormat(texture, cube);
  // True when the texture is wider than the used area and this write reaches the used area's right
  // edge. In that case one extra column past the edge is also filled.
  const bool edgeColumn = usedWidth < textureWidth && dest->right == usedWidth;
  const bool edgeRow = usedHeight < textureHeight && dest->bottom == usedHeight;
  // The lock takes in that extra column and row. For example, with usedWidth 100, textureWidth 128
  // and dest right 100, the lock ends at 101.
  RECT lockRect = *dest;
  if (edgeColumn) lockRect.right += 1;
  if (edgeRow) lockRect.bottom += 1;
  // Used only to permit the raw DXT copy, which needs the whole level. The lock itself is always
  // partial.
  const bool wholeTexture = dest->left == 0 && dest->top == 0 && dest->right == textureWidth &&
                            dest->bottom == textureHeight;
  // Pixel size of the texture format. Edge columns are duplicated only for 2- or 4-byte pixels.
  const int bytes = textureFormat->bytesPerPixel;
  const int sourceWidth = source->right - source->left;
  const int sourceHeight = source->bottom - source->top;
  // Each face is locked, filled and unlocked in turn. A lock failure stops the loop, which leaves
  // earlier faces written.
  for (int face = 0; face < FaceCount(image); ++face) {
    FaceLock lock;
    lock.texture = texture;
    lock.cube = cube;
    lock.face = face;
    lock.rect = lockRect;
    lock.async = async;
    if (!lock.Lock(poolSurface != 0, textureWidth, textureHeight, format, false)) {
      // A failed Lock may still hold a pool surface, so it is returned before giving up.
      lock.GiveBack();
      return lock.Failed(kLockFailed);
    }
    auto* memory = static_cast<uint8_t*>(lock.locked.pBits);
    const int pitch = lock.locked.Pitch;
    // A raw block copy needs the write to cover the whole texture, the image to have the texture's
    // exact size, and the image's DXT kind to equal the texture's format.
    if (wholeTexture && color->width == textureWidth && color->height == textureHeight &&
        DxtMatch(color, format)) {
      const uint8_t* pixels = static_cast<const uint8_t*>(color->pixels);
      const size_t size = DxtLevelBytes(color->format.kind, textureWidth, textureHeight);
      // An image with fewer faces than the texture leaves the rest as they were.
      if (pixels != nullptr && face < ImageCount(color)) std::memcpy(memory, pixels + size * static_cast<size_t>(face), size);
    } else if (IsDxtFormat(format)) {
      // Other images cannot be converted into a block format. The face is left as it was, the lock
      // is still released, and the call still ends with 0.
      LogAddUtf16(kDxtRefused);
    } else {
      // Conversion writes from the top-left of the locked area. The lock starts at dest, so the
      // source rectangle lands at dest.
      ConvertFace(memory, pitch, textureFormat, color, alpha, face, *source, conversionOption,
                  alphaFlag, image->transparentColor);
      // The position of the first unused column and row, counted inside the locked area. For
      // example, lock left 0 and usedWidth 100 give edgeX 100, so column 99 is copied into column
      // 100.
      const int edgeX = usedWidth - lockRect.left;
      const int edgeY = usedHeight - lockRect.top;
      // Copies the last used row into the extra row below it, over sourceWidth pixels.
      if (edgeRow && edgeY >= 1)
        std::memcpy(memory + static_cast<ptrdiff_t>(edgeY) * pitch,
                    memory + static_cast<ptrdiff_t>(edgeY - 1) * pitch,
                    static_cast<size_t>(sourceWidth * bytes));
      // On every source row, the last used pixel is copied into the extra column.
      if (edgeColumn && edgeX >= 1 && (bytes == 2 || bytes == 4)) {
        for (int row = 0; row < sourceHeight; ++row) {
          uint8_t* line = memory + static_cast<ptrdiff_t>(row) * pitch;
          CopyPixel(line + edgeX * bytes, line + (edgeX - 1) * bytes, bytes);
        }
      }
      // The corner pixel past both edges takes the diagonal neighbor, which the row and column
      // copies do not reach.
      if (edgeRow && edgeColumn && edgeX >= 1 && edgeY >= 1 && (bytes == 2 || bytes == 4))
        CopyPixel(memory + static_cast<ptrdiff_t>(edgeY) * pitch + edgeX * bytes,
                  memory + static_cast<ptrdiff_t>(edgeY - 1) * pitch + (edgeX - 1) * bytes, bytes);
    }
    // In the pool case this also sends the rectangle to the texture and returns the pool surface.
    lock.Unlock(false);
  }
  return 0;
}

// Fills every mip level of one tile texture and every face. It takes one of three paths. First,
// levels stored in the image are copied or converted as they are. Second, for a whole power-of-two
// texture written in place, each level is halved straight from the locked level above. Third,
// level images are built in a two-slot heap buffer and copied into the matching rectangle of each
// level. Returns 0 or -1.
int Graphics_D3D9_BltBmpOrBaseImageToGraph3_MipMapBlt(
    const SharedImageRecord* image, const RECT* source, const RECT* dest, int poolSurface,
    IDirect3DBaseTexture9* texture, int textureWidth, int textureHeight, const BASEIMAGE* color,
    const BASEIMAGE* alpha, const ColorFormat* textureFormat, int conversionOption, int alphaFlag,
    int async) {
  if (image == nullptr || source == nullptr || dest == nullptr || texture == nullptr ||
      color == nullptr || textureFormat == nullptr)
    return -1;
  const bool cube = image->desc.cubeMap != 0;
  const D3DFORMAT format = TextureFormat(texture, cube);
  // Level count from the image record, at least 1.
  const int levels = std::max(1, image->mipCount);
  // The cube-specific text is used where the texture may be a cube. The stored non-DXT path always
  // uses the plain mip text.
  const char16_t* lockFailed = cube ? kCubeMipLockFailed : kMipLockFailed;
  const bool wholeTexture = dest->left == 0 && dest->top == 0 && dest->right == textureWidth &&
                            dest->bottom == textureHeight;
  // Stored levels only when the image has the texture's size.
  const bool stored = wholeTexture && color->mipCount >= levels && color->width == textureWidth &&
                      color->height == textureHeight && color->pixels != nullptr;
  // Locks one level of one face in the given FaceLock. The pool size passed in is the level's own
  // size, halved per level and never below 1. For example, 256 at level 3 gives 32, and 4 at level
  // 5 gives 1.
  auto lockLevel = [&](FaceLock& lock, int face, int level, bool whole) {
    lock.texture = texture;
    lock.cube = cube;
    lock.face = face;
    lock.level = level;
    lock.async = async;
    return lock.Lock(poolSurface != 0, std::max(textureWidth >> level, 1),
                     std::max(textureHeight >> level, 1), format, whole);
  };
  // Stored levels are used when they are raw blocks of the texture's own DXT format, or when the
  // texture is not DXT and can be converted into. A DXT texture with non-matching stored levels
  // falls through to the refusal below.
  if (stored && (DxtMatch(color, format) || !IsDxtFormat(format))) {
    const bool compressed = DxtMatch(color, format);
    const uint8_t* from = static_cast<const uint8_t*>(color->pixels);
    // Faces beyond those the image stores are skipped. The from pointer keeps moving forward, so
    // the source lays out all levels of face 0, then all levels of face 1, and so on.
    for (int face = 0; face < FaceCount(image) && face < ImageCount(color); ++face) {
      for (int level = 0; level < levels; ++level) {
        const int width = std::max(textureWidth >> level, 1);
        const int height = std::max(textureHeight >> level, 1);
        FaceLock lock;
        if (!lockLevel(lock, face, level, true)) {
          lock.GiveBack();
          // Failed logs nothing when the pool ended the borrow.
          return lock.Failed(compressed ? lockFailed : kMipLockFailed);
        }
        if (compressed) {
          const size_t size = DxtLevelBytes(color->format.kind, width, height);
          std::memcpy(lock.locked.pBits, from, size);
          from += size;
        } else {
          // Stored uncompressed levels are tightly packed rows. For example, a 256x256 level 0
          // with 4-byte pixels is 262144 bytes, and level 1 follows it at 65536 bytes.
          const int rowBytes = width * color->format.bytesPerPixel;
          const int rect[4] = {0, 0, width, height};
          ConvertColorFormatBlt(lock.locked.pBits, lock.locked.Pitch, textureFormat, from, rowBytes,
                                &color->format, nullptr, 0, nullptr, 0, 0, rect, 0, 0, 0, 0,
                                0, conversionOption, 0, 0);
          // Moves to the next stored level, which is width*bytesPerPixel*height bytes further on.
          from += static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
        }
        lock.Unlock(true);
      }
    }
    return 0;
  }
  // Without stored levels nothing can be converted into a block format. The refusal is logged, but
  // 0 is returned.
  if (IsDxtFormat(format)) {
    LogAddUtf16(kDxtRefused);
    return 0;
  }
  // A power of two has only one bit set, so x&(x-1) is 0. This makes each level exactly half the
  // one above in both directions.
  const bool powerOfTwo =
      (textureWidth & (textureWidth - 1)) == 0 && (textureHeight & (textureHeight - 1)) == 0;
  // Managed textures written over their whole area can have all their levels locked directly.
  // Partial writes or pool-backed textures take the buffered path.
  if (wholeTexture && poolSurface == 0 && powerOfTwo) {
    // Whole levels of the texture itself: each level is made straight from
    // the one above while both are locked, without a buffer between.
    for (int face = 0; face < FaceCount(image); ++face) {
      FaceLock above;
      // No pool is involved here, so a lock failure is always logged.
      if (!lockLevel(above, face, 0, true)) return Fail(lockFailed);
      ConvertFace(above.locked.pBits, above.locked.Pitch, textureFormat, color, alpha, face, *source,
                  conversionOption, alphaFlag, image->transparentColor);
      for (int level = 1; level < levels; ++level) {
        FaceLock lock;
        if (!lockLevel(lock, face, level, true)) {
          above.Unlock(true);
          return Fail(lockFailed);
        }
        // Halves the level above into this level while both are locked. The size passed is that of
        // the source level.
        DownsampleHalfBlt(textureFormat, lock.locked.pBits, lock.locked.Pitch, above.locked.pBits,
                          above.locked.Pitch, 0, 0, 0, 0, std::max(textureWidth >> (level - 1), 1),
                          std::max(textureHeight >> (level - 1), 1));
        // The parent is no longer needed once the child has been filled.
        above.Unlock(true);
        // Hands the still-locked child over to become the parent of the next level. The parent
        // must be unlocked after each step, or its lock would be lost when the child is
        // overwritten.
        above = lock;
      }
      above.Unlock(true);
    }
    return 0;
  }
  // Buffered path: level images are built in memory at the texture format's pixel size. Each level
  // is then copied into the part of that level covered by dest.
  const int bytes = textureFormat->bytesPerPixel;
  // The buffer is rounded up to powers of two so halving stays exact. For example, dest 100x60
  // with 4-byte pixels gives 128x64, pitch 512, and 32768 bytes per half.
  const int bufferWidth = PowerOfTwoAtLeast(std::max(dest->right - dest->left, 1));
  const int bufferHeight = PowerOfTwoAtLeast(std::max(dest->bottom - dest->top, 1));
  const int bufferPitch = bufferWidth * bytes;
  const size_t half = static_cast<size_t>(bufferPitch) * static_cast<size_t>(bufferHeight);
  // Twice the size of one level 0 image. One half holds the level being built and the other the
  // level it comes from.
  auto* buffer = static_cast<uint8_t*>(TrackedAlloc(half * 2, __FILE__, __LINE__));
  if (buffer == nullptr) return Fail(kBufferFailed);
  uint8_t* halves[2] = {buffer, buffer + half};
  for (int face = 0; face < FaceCount(image); ++face) {
    for (int level = 0; level < levels; ++level) {
      const int levelWidth = std::max(bufferWidth >> level, 1);
      const int levelHeight = std::max(bufferHeight >> level, 1);
      // Levels alternate between the two halves: even levels go to halves[0] and odd ones to
      // halves[1]. Each level is read from the half the previous level was written to.
      uint8_t* levelImage = halves[level & 1];
      if (level == 0) {
        ConvertFace(levelImage, bufferPitch, textureFormat, color, alpha, face, *source,
                    conversionOption, alphaFlag, image->transparentColor);
      } else {
        // Every level is halved from the previous level's buffer image. The buffer keeps the full
        // pitch, so smaller levels use only the top-left part.
        DownsampleHalfBlt(textureFormat, levelImage, bufferPitch, halves[(level - 1) & 1],
                          bufferPitch, 0, 0, 0, 0, std::max(bufferWidth >> (level - 1), 1),
                          std::max(bufferHeight >> (level - 1), 1));
      }
      FaceLock lock;
      // Dest scaled to this level. For example, dest 4..6 at level 2 becomes 1..1, which the next
      // lines widen to 1..2 so the lock is never empty.
      lock.rect = {dest->left >> level, dest->top >> level, dest->right >> level,
                   dest->bottom >> level};
      if (lock.rect.right == lock.rect.left) lock.rect.right = lock.rect.left + 1;
      if (lock.rect.bottom == lock.rect.top) lock.rect.bottom = lock.rect.top + 1;
      if (!lockLevel(lock, face, level, false)) {
        const bool poolEnded = lock.noPoolSurface;
        lock.GiveBack();
        TrackedFree(buffer);
        // Unlike Failed, this path logs even when the pool gave nothing, with a text of its own.
        return Fail(poolEnded ? kPoolSurfaceFailed : cube ? kCubeMipLockFailed : kMipLockFailed);
      }
      // Copies the top-left of the level image, clamped to both the lock area and the level's size
      // in the buffer.
      const int rect[4] = {0, 0, std::min<int>(lock.rect.right - lock.rect.left, levelWidth),
                           std::min<int>(lock.rect.bottom - lock.rect.top, levelHeight)};
      // Source and target formats are the same, so this is a plain copy between pitches.
      ConvertColorFormatBlt(lock.locked.pBits, lock.locked.Pitch, textureFormat, levelImage,
                            bufferPitch, textureFormat, nullptr, 0, nullptr, 0, 0, rect, 0, 0, 0, 0,
                            0, 0, 0, 0);
      lock.Unlock(false);
    }
  }
  TrackedFree(buffer);
  return 0;
}

// Reports through each non-null out-pointer whether an image of the given kind must be converted
// before it can go into the image's textures. For hardware images, only DXT kinds 1..5 are
// checked: 1 when the format table entry for the image's formatIndex is not that DXT code. A
// negative kind or a null image gives 0. Always returns 0.
int Graphics_D3D9_CheckTextureFormatSupport(SharedImageRecord* image, int colorKind,
                                            int* convertColor, int alphaKind, int* convertAlpha) {
  auto needs = [&](int kind) -> int {
    if (kind < 0 || image == nullptr) return 0;
    // A formatIndex outside the table gives format 0, which never equals a DXT code, so conversion
    // is reported.
    if (image->desc.hardware != 0) {
      if (kind < 1 || kind > 5) return 0;
      const int index = image->formatIndex;
      const D3DFORMAT format =
          index >= 0 && index < D3D9ImageFormatKinds ? D3D9TextureFormatTable[index] : D3DFORMAT{};
      return format != DxtCode(kind) ? 1 : 0;
    }
    // Images that are not hardware images need conversion for kinds 1 to 7.
    return kind >= 1 && kind <= 7 ? 1 : 0;
  };
  if (convertColor != nullptr) *convertColor = needs(colorKind);
  if (convertAlpha != nullptr) *convertAlpha = needs(alphaKind);
  return 0;
}

// Copies the multisampled surface onto the face's surface with StretchRect. It does nothing and
// returns 0 when the face is outside 0..5 or either surface is missing.
int Graphics_D3D9_Texture_ResolveMSAA(TextureTile* tile, int face) {
  D3D9ImageTextures* textures = Graphics_D3D9_TileTextures(tile);
  if (textures == nullptr || face < 0 || face > 5 || textures->multisampled == nullptr ||
      textures->surfaces[face] == nullptr)
    return 0;
  D3D9Dev_StretchRect(textures->multisampled, nullptr, textures->surfaces[face], nullptr, D3DTEXF_NONE);
  return 0;
}

namespace {

// The objects one transfer owns; released on every way out.
struct TransferObjects {
  // One system-memory surface per face, created by PrepareStaging and filled with the source
  // rectangle.
  IDirect3DSurface9* staging[6] = {};
  IDirect3DTexture9* stagingTexture = nullptr;
  int poolTexture = -1;
  int async = 0;
  // Every return from TransferImageToGraph runs this. It releases the staging surfaces and the
  // staging texture and returns a still-borrowed pool texture, so none of them outlives the
  // transfer.
  ~TransferObjects() {
    for (IDirect3DSurface9*& surface : staging) {
      if (surface != nullptr) D3D9_ReleaseAsync(surface, async);
      surface = nullptr;
    }
    if (stagingTexture != nullptr) D3D9_ReleaseAsync(stagingTexture, async);
    if (poolTexture >= 0) Graphics_D3D9_ReturnPoolTexture(poolTexture, async);
  }
};

// The texture tile the transfer's first tile walk step concerns.
TextureTile* FirstTile(GraphRecord* graph, int wholeImage) {
  // With wholeImage 1, the image's own tiles are walked; otherwise the graph's draw tiles are.
  // This returns the first tile of whichever list is used, or null if that list is empty.
  SharedImageRecord* image = graph->image;
  if (wholeImage == 1) return image->textureCount > 0 ? &image->tiles[0] : nullptr;
  return graph->drawTileCount > 0 ? graph->DrawTiles()[0].texture : nullptr;
}

// Staging surfaces of a drawable image: 1 when ready for the walk, 0 when the
// transfer is done already, -1 on failure.
int PrepareStaging(TransferObjects& objects, GraphRecord* graph, const RECT& source, int faces,
                   D3DFORMAT format, const ColorFormat* colorFormat, const BASEIMAGE* color,
                   const BASEIMAGE* alpha, int option, int alphaFlag, int wholeImage, int async) {
  // Fills one staging surface per face. If any surface cannot be created, it falls back to
  // replacing a single-texture image through a whole-texture staging texture.
  SharedImageRecord* image = graph->image;
  const int width = source.right - source.left;
  const int height = source.bottom - source.top;
  bool all = true;
  // Each surface has the source rectangle's size and is filled from its top-left. A surface whose
  // lock fails stays in the list unfilled.
  for (int face = 0; face < faces; ++face) {
    IDirect3DSurface9* surface = nullptr;
    if (D3D9Dev_CreateOffscreenPlainSurfaceAsync(static_cast<UINT>(width), static_cast<UINT>(height),
                                                 format, D3DPOOL_SYSTEMMEM, &surface, nullptr,
                                                 async) != D3D_OK ||
        surface == nullptr) {
      all = false;
      break;
    }
    objects.staging[face] = surface;
    D3DLOCKED_RECT locked{};
    if (D3D9Surface_LockRectAsync(surface, &locked, nullptr, D3DLOCK_NOSYSLOCK, async) == D3D_OK) {
      ConvertFace(locked.pBits, locked.Pitch, colorFormat, color, alpha, face, source, option,
                  alphaFlag, image->transparentColor);
      D3D9Surface_UnlockRectAsync(surface, async);
    }
  }
  // All faces are staged, so the per-tile walk copies them out.
  if (all) return 1;
  // One face, one tile, and a rectangle that covers the tile's used area
  // from its origin: the whole texture may be replaced.
  TextureTile* tile = FirstTile(graph, wholeImage);
  // The fallback writes straight into the first tile's texture.
  D3D9ImageTextures* textures = Graphics_D3D9_TileTextures(tile);
  const bool covers = tile != nullptr && source.left == 0 && source.top == 0 &&
                      width >= tile->usedWidth && height >= tile->usedHeight;
  // The fallback is refused for cube images, images made of several textures, a missing texture,
  // or a source that does not cover the used area from 0,0.
  if (faces > 1 || image->textureCount > 1 || textures == nullptr || !covers)
    return Fail(kStagingFailed);
  // A single-level system-memory texture the size of the whole tile texture. UpdateTexture needs
  // source and destination to match in shape.
  if (D3D9Dev_CreateTextureAsync(static_cast<UINT>(tile->textureWidth),
                                 static_cast<UINT>(tile->textureHeight), 1, 0, format,
                                 D3DPOOL_SYSTEMMEM, &objects.stagingTexture, nullptr, async) != D3D_OK ||
      objects.stagingTexture == nullptr)
    return Fail(kStagingFailed);
  D3DLOCKED_RECT locked{};
  if (D3D9Tex_LockRectAsync(objects.stagingTexture, 0, &locked, nullptr, 0, async) == D3D_OK) {
    // Only the overlap of the source and the texture is converted. For example, a 300x200 source
    // into a 256x256 texture converts 256x200.
    const RECT used{0, 0, std::min(width, tile->textureWidth), std::min(height, tile->textureHeight)};
    ConvertFace(locked.pBits, locked.Pitch, colorFormat, color, alpha, 0, used, option, alphaFlag,
                image->transparentColor);
    D3D9Tex_UnlockRectAsync(objects.stagingTexture, 0, async);
  }
  // Sends the whole staging texture at once. Returning 0 then tells the caller that the transfer
  // is finished and the tile walk is skipped.
  D3D9Dev_UpdateTextureAsync(objects.stagingTexture, textures->texture, async);
  return 0;
}

}  // namespace

// Requires a device. Batched vertices and pending model draws are flushed first, so work queued
// before the transfer is submitted before any texture changes. An empty source rectangle returns 0
// after that flush.
int Graphics_D3D9_TransferImageToTexture(const RECT* source, int destX, int destY, int graph,
                                         const BASEIMAGE* color, const BASEIMAGE* alpha,
                                         int conversionOption, int alphaFlag, int wholeImage,
                                         int async) {
  if (D3D9_HasDevice() == 0) return -1;
  Graphics_Hardware_FlushVertexBatch(async);
  MDL_FlushPendingDraw();
  if (source == nullptr || color == nullptr) return -1;
  if (source->right - source->left <= 0 || source->bottom - source->top <= 0) return 0;
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, async);
  if (record == nullptr) return -1;
  return Graphics_D3D9_TransferImageToGraph(source, destX, destY, record, color, alpha,
                                            conversionOption, alphaFlag, wholeImage, async);
}

// Writes a source rectangle of an image into every tile it overlaps, at destX,destY. Drawable
// images go through the staging surfaces with UpdateSurface. Other images are locked tile by tile,
// either directly or through pool objects when the texture is not managed. Returns 0, or -1 on
// failure.
int Graphics_D3D9_TransferImageToGraph(const RECT* source, int destX, int destY,
                                       GraphRecord* record, const BASEIMAGE* color,
                                       const BASEIMAGE* alpha, int conversionOption,
                                       int alphaFlag, int wholeImage, int async) {
  if (D3D9_HasDevice() == 0 || source == nullptr || color == nullptr || record == nullptr ||
      record->image == nullptr)
    return -1;
  // Block images are clipped in 4x4 steps by the clip functions.
  const int block = color->format.kind >= 1 && color->format.kind <= 5 ? 1 : 0;
  const int width = source->right - source->left;
  const int height = source->bottom - source->top;
  if (width <= 0 || height <= 0) return 0;
  SharedImageRecord* image = record->image;
  // The number of faces to transfer comes from the source image, not from the textures.
  const int faces = ImageCount(color);
  TransferObjects objects;
  objects.async = async;

  // The format the textures actually have.
  TextureTile* first = FirstTile(record, wholeImage);
  // The format of the first tile's texture is used as the format of every tile.
  D3D9ImageTextures* firstTextures = Graphics_D3D9_TileTextures(first);
  if (firstTextures == nullptr || firstTextures->texture == nullptr) return -1;
  const bool cube = image->desc.cubeMap != 0;
  const D3DFORMAT format = TextureFormat(firstTextures->texture, cube);
  // Formats that have no color format fall back to the DXT table. That entry has only its kind
  // set, which is enough for the raw block copies.
  const ColorFormat* textureFormat = Graphics_D3D9_ColorFormatOfD3DFormat(format);
  if (textureFormat == nullptr) textureFormat = DxtColorFormat(format);
  if (textureFormat == nullptr) return -1;

  const bool drawable = image->desc.drawable != 0;
  if (drawable) {
    const int prepared = PrepareStaging(objects, record, *source, faces, format, textureFormat,
                                        color, alpha, conversionOption, alphaFlag, wholeImage, async);
    // 0 means the fallback already finished the transfer and -1 means failure. Both end the call
    // here.
    if (prepared <= 0) return prepared;
  }
  // Passed to the clip functions as the source corner of the copy.
  const POINT origin{source->left, source->top};
  // The walk covers the image's tiles when wholeImage is 1, and the graph's draw tiles otherwise.
  const int tiles = wholeImage == 1 ? image->textureCount : record->drawTileCount;
  for (int index = 0; index < tiles; ++index) {
    TextureTile* tile = nullptr;
    RECT textureRect{};
    RECT copyRect{};
    int clipped = 0;
    if (wholeImage == 1) {
      tile = &image->tiles[index];
      clipped = Graphics_Image_ClipCopyToTextureTile(tile, &origin, width, height, destX, destY,
                                                     &textureRect, &copyRect, block);
    } else {
      const DrawTile* drawTile = &record->DrawTiles()[index];
      tile = drawTile->texture;
      clipped = Graphics_Image_ClipCopyToDrawTile(drawTile, &origin, width, height, destX, destY,
                                                  &textureRect, &copyRect, block);
    }
    D3D9ImageTextures* textures = Graphics_D3D9_TileTextures(tile);
    // Tiles the rectangle does not touch, or that have no texture, are skipped.
    if (clipped != 0 || textures == nullptr || textures->texture == nullptr) continue;
    if (drawable) {
      // The staging surfaces hold the source rectangle from its origin.
      const RECT staged{copyRect.left - source->left, copyRect.top - source->top,
                        copyRect.right - source->left, copyRect.bottom - source->top};
      // Staged pixels land at the clipped rectangle's corner in the tile. For example, source left
      // 32 and copyRect left 64 send staged column 32 to textureRect.left.
      const POINT point{textureRect.left, textureRect.top};
      // Each staged face goes to the matching face surface. There are never more than six, the
      // size of the staging array.
      for (int face = 0; face < faces && face < 6; ++face) {
        const HRESULT copied = D3D9Dev_UpdateSurfaceAsync(objects.staging[face], &staged,
                                                          textures->surfaces[face], &point, async);
        // Failed copies abort only when walking draw tiles. When walking whole-image tiles, they
        // are ignored.
        if (wholeImage != 1 && copied != D3D_OK) return Fail(kDrawableCopyFailed);
      }
      // When walking whole-image tiles, the multisampled surface also gets face 0, so it holds the
      // same pixels.
      if (wholeImage == 1 && textures->multisampled != nullptr)
        D3D9Dev_UpdateSurfaceAsync(objects.staging[0], &staged, textures->multisampled, &point, async);
      continue;
    }
    // The copy covers the whole tile texture, so a whole pool texture can stand in for it.
    const bool wholeTile = textureRect.left == 0 && textureRect.top == 0 &&
                           textureRect.right - textureRect.left == tile->textureWidth &&
                           textureRect.bottom - textureRect.top == tile->textureHeight;
    IDirect3DBaseTexture9* target = textures->texture;
    int poolSurface = 0;
    // Managed textures are locked directly. Other textures are written through system-memory pool
    // objects and then sent across.
    if (!IsManaged(target, cube)) {
      if (wholeTile) {
        // Borrowed in the texture's own format, which an explicit image format may set.
        objects.poolTexture = Borrow([&] {
          // The pool texture matches the tile in cube flag, size, level count and format, so
          // UpdateTexture can copy it over all levels.
          return Graphics_D3D9_AcquirePoolTexture(cube ? 1 : 0, tile->textureWidth,
                                                  tile->textureHeight, std::max(image->mipCount, 1),
                                                  format, async);
        });
        // Returning here is safe because nothing is held yet for this tile.
        if (objects.poolTexture < 0) return -1;
        target = D3D9TexturePool.entries[objects.poolTexture].texture;
      } else {
        // Partial writes borrow a pool surface for each locked face and level instead.
        poolSurface = 1;
      }
    }
    // Images with fewer than two mip levels take the single-level writer.
    const int result =
        image->mipCount < 2
            ? Graphics_D3D9_BltBmpOrBaseImageToGraph3_NoMipMapBlt(
                  image, &copyRect, &textureRect, poolSurface, target, tile->textureWidth,
                  tile->textureHeight, tile->usedWidth, tile->usedHeight, color, alpha,
                  textureFormat, conversionOption, alphaFlag, async)
            : Graphics_D3D9_BltBmpOrBaseImageToGraph3_MipMapBlt(
                  image, &copyRect, &textureRect, poolSurface, target, tile->textureWidth,
                  tile->textureHeight, color, alpha, textureFormat, conversionOption, alphaFlag,
                  async);
    if (result < 0) return -1;
    // The filled pool texture is sent to the real texture, then returned at once so the next tile
    // can borrow again.
    if (objects.poolTexture >= 0) {
      D3D9Dev_UpdateTextureAsync(target, textures->texture, async);
      Graphics_D3D9_ReturnPoolTexture(objects.poolTexture, async);
      objects.poolTexture = -1;
    }
  }
  return 0;
}

namespace {

void SetViewport(int left, int top, int right, int bottom) {
  // Width and height are clamped at 0. For example, left 10 and right 5 give width 0. Depth runs
  // from 0 to 1.
  D3DVIEWPORT9 viewport{static_cast<DWORD>(left), static_cast<DWORD>(top),
                        static_cast<DWORD>(std::max(right - left, 0)),
                        static_cast<DWORD>(std::max(bottom - top, 0)), 0.0f, 1.0f};
  Graphics_D3D9_RenderState_SetViewport(&viewport);
}

}  // namespace

// Clears the color target, and the depth buffer when there is one, over rect or the whole target.
// Any open scene is ended first. While a mask layer is active, the real draw target is bound for
// the clear and the mask surface is bound again afterwards. The viewport is widened for the clear
// and then set back to the draw area.
int Graphics_D3D9_ClearDrawScreen(const RECT* rect) {
  if (D3D9_HasDevice() == 0) return 0;
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
  // Ends the scene and records that it is closed.
  if (D3D9_HasDirect3D() != 0 && D3D9Globals.sceneOpen != 0) {
    D3D9Dev_EndScene();
    D3D9Globals.sceneOpen = 0;
  }
  IDirect3DSurface9* target = Graphics_D3D9_DrawTargetSurface();
  // While the mask is active, drawing goes to this surface instead of the draw target.
  auto* maskSurface = static_cast<IDirect3DSurface9*>(MaskD3D9.screenSurface);
  const bool masked = MaskLayer.active != 0 && maskSurface != nullptr;
  // Binds the real target, so the clear reaches the screen rather than the mask surface.
  if (masked && target != nullptr) Graphics_D3D9_RenderState_BindRenderTarget(target, 0);
  // Clear is bounded by the viewport, so the full target is opened for it first.
  SetViewport(0, 0, GraphicsDrawState.targetWidth, GraphicsDrawState.targetHeight);
  const GraphicsScreenState& screen = GraphicsScreen;
  // Packs the background color as ARGB, keeping 8 bits of each channel. For example, alpha 255,
  // red 16, green 32 and blue 48 give 0xFF102030.
  const D3DCOLOR color = static_cast<D3DCOLOR>((screen.backgroundAlpha & 0xFF) << 24 |
                                               (screen.backgroundRed & 0xFF) << 16 |
                                               (screen.backgroundGreen & 0xFF) << 8 |
                                               (screen.backgroundBlue & 0xFF));
  D3DRECT area{};
  if (rect != nullptr) area = {rect->left, rect->top, rect->right, rect->bottom};
  D3D9Dev_Clear(rect != nullptr ? 1 : 0, rect != nullptr ? &area : nullptr, D3DCLEAR_TARGET, color,
                1.0f, 0);
  // Depth is cleared to 1.0 only when a depth buffer exists, using the same area as the color
  // clear.
  if (D3D9Globals.depthBuffer != nullptr)
    D3D9Dev_Clear(rect != nullptr ? 1 : 0, rect != nullptr ? &area : nullptr, D3DCLEAR_ZBUFFER, 0,
                  1.0f, 0);
  // Puts the mask surface back as the draw target.
  if (masked) Graphics_D3D9_RenderState_BindRenderTarget(maskSurface, 0);
  const int* drawArea = GraphicsDrawState.drawArea;
  SetViewport(drawArea[0], drawArea[1], drawArea[2], drawArea[3]);
  return 0;
}
