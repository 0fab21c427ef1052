// Textures and views of hardware images on the Direct3D 11 backend.
#include "Direct3D11/D3D11Texture.h"

#include <cstring>

#include "Direct3D11/D3D11Adapter.h"
#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11EntryPoints.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Image/ColorConvert.h"
#include "Image/ColorFormat.h"
#include "Main/Log.h"
#include "Main/Memory.h"
#include "Model/ModelHooks.h"

using namespace platform;

namespace {

// D3D11ImageTextures is built in place inside a BackendTextureRecord's storage (see
// Graphics_D3D11_TileTextures), so it has to fit there.
static_assert(sizeof(D3D11ImageTextures) <= sizeof(BackendTextureRecord));

// The transfer buffer that synchronous uploads share: the block and its capacity in bytes. It only
// ever grows, and it stays until Graphics_D3D11_Texture_FreeCommonBuffer.
struct TransferBuffer {
  void* block;
  int size;
};
// One buffer for the whole backend. Every synchronous upload reuses it, so its contents last only
// until the next upload.
TransferBuffer CommonTransfer{};

constexpr DXGI_FORMAT kDepth16 = 55;  // D16_UNORM: no shader view

// Six faces only for a cube map. The render-target array and the views are laid out by this count.
int FaceCount(const SharedImageRecord& image) { return image.desc.cubeMap != 0 ? 6 : 1; }
// A mipCount below 1 still counts as one level, so the loops over levels run at least once.
int LevelCount(const SharedImageRecord& image) { return image.mipCount < 1 ? 1 : image.mipCount; }

// The levels argument must be the count the depth views were made with, since the array holds one
// depth-stencil view per level. Each pointer is set to null once released, so a second call frees
// no array twice.
void ReleaseDepth(D3D11ImageTextures& textures, int levels) {
  if (textures.depthViews != nullptr) {
    for (int level = 0; level < levels; ++level) D3D11DSV_ReleaseCounted(textures.depthViews[level]);
    TrackedFree(textures.depthViews);
    textures.depthViews = nullptr;
  }
  D3D11SRV_ReleaseCounted(textures.depthView);
  textures.depthView = nullptr;
  D3D11Texture2D_ReleaseCounted(textures.depthTexture);
  textures.depthTexture = nullptr;
}

// The block is zero-filled so that views not made yet read as null. CreateTile's skip test and the
// release loops rely on that.
template <typename View>
View** ZeroedArray(int count) {
  void* block = TrackedCalloc(sizeof(View*) * static_cast<size_t>(count), __FILE__, __LINE__);
  return static_cast<View**>(block);
}

// Logs the text as it is and gives the -1 that the creation paths return.
int Fail(const char16_t* text) {
  LogFormatUtf16(u"%s", text);
  return -1;
}

// One tile's textures and views, as the image asks. 0 or -1.
int CreateTile(const SharedImageRecord& image, TextureTile& tile, DXGI_FORMAT format,
               UINT sampleCount, UINT sampleQuality, int async) {
  // The views and textures live in the tile's backend record. The image pointer is kept so that
  // uploads can read its flags, such as blendGraph and transparentColor.
  D3D11ImageTextures& textures = *Graphics_D3D11_TileTextures(&tile);
  textures.image = &image;
  const int faces = FaceCount(image);
  const int levels = LevelCount(image);
  const bool drawable = image.desc.drawable != 0;
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(tile.textureWidth);
  desc.Height = static_cast<UINT>(tile.textureHeight);
  desc.MipLevels = static_cast<UINT>(levels);
  desc.ArraySize = static_cast<UINT>(faces);
  desc.Format = format;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | (drawable ? D3D11_BIND_RENDER_TARGET : 0u);
  desc.MiscFlags = faces == 6 ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0u;
  // A texture the image brings is adopted only when the tile has none yet. Because the creation
  // block below is then skipped, no multisample texture is made for it.
  if (textures.texture == nullptr && image.suppliedTexture != nullptr) {
    textures.texture = static_cast<ID3D11Texture2D*>(image.suppliedTexture);
  }
  if (textures.texture == nullptr) {
    // The multisample texture is an extra texture next to the single-sample one. It is made only
    // once, from a copy of desc that carries the sample count.
    if (sampleCount > 1 && textures.multiSampleTexture == nullptr) {
      D3D11_TEXTURE2D_DESC multi = desc;
      multi.SampleDesc = {sampleCount, sampleQuality};
      if (D3D11Dev_CreateTexture2DAsync(&multi, nullptr, &textures.multiSampleTexture, async) !=
          S_OK) {
        textures.multiSampleTexture = nullptr;
        return Fail(u"マルチサンプルテクスチャの作成に失敗しました");
      }
    }
    // The texture views sample from is always single-sample, whatever sampleCount is.
    desc.SampleDesc = {1, 0};
    if (D3D11Dev_CreateTexture2DAsync(&desc, nullptr, &textures.texture, async) != S_OK) {
      textures.texture = nullptr;
      return Fail(u"テクスチャの作成に失敗しました");
    }
  }

  if (drawable) {
    if (textures.targets == nullptr) {
      // There is one render-target view per face and level, at index face * levels + level. For a
      // cube with 3 levels, face 2 at level 1 is slot 7.
      textures.targets = ZeroedArray<ID3D11RenderTargetView>(faces * levels);
      if (textures.targets == nullptr)
        return Fail(
            u"テクスチャ用レンダーターゲットビューのアドレスを保存するためのメモリの確保に失敗しました");
    }
    // Drawing goes into the multisample texture when there is one. Graphics_D3D11_ResolveTexture
    // later brings it into the single-sample texture.
    ID3D11Texture2D* target =
        textures.multiSampleTexture != nullptr ? textures.multiSampleTexture : textures.texture;
    for (int face = 0; face < faces; ++face) {
      for (int level = 0; level < levels; ++level) {
        ID3D11RenderTargetView*& view = textures.targets[face * levels + level];
        // Views that already exist are kept, so calling this again only fills the slots that are
        // still null.
        if (view != nullptr) continue;
        D3D11_RENDER_TARGET_VIEW_DESC viewDesc{};
        viewDesc.Format = format;
        // A cube face is drawn as one slice of the texture array: array slice `face` at mip
        // `level`.
        if (faces == 6) {
          viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
          viewDesc.Texture2DArray = {static_cast<UINT>(level), static_cast<UINT>(face), 1};
        } else if (sampleCount > 1) {
          viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
        } else {
          viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
          viewDesc.Texture2D.MipSlice = static_cast<UINT>(level);
        }
        if (D3D11Dev_CreateRenderTargetViewAsync(target, &viewDesc, &view, async) != S_OK) {
          view = nullptr;
          LogFormatUtf16(
              u"テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  "
              u"SizeY:%d ",
              static_cast<int>(format), tile.textureWidth, tile.textureHeight);
          return -1;
        }
      }
    }

    const int screenSamples = GraphicsScreen.multiSampleCount;
    // The tile gets a depth texture of its own when the image asks for one, or when its
    // multisampling differs from the screen's. With the screen at 1 sample and the tile at 4 it
    // gets one. With the screen at 4 and the tile at 1 it also gets one. With both at 4 and no
    // depthBuffer request it gets none.
    const bool ownDepth = image.depthBuffer != 0 || (screenSamples <= 1 && sampleCount > 1) ||
                          (screenSamples > 1 && sampleCount == 1);
    // The previous depth texture and its views are always dropped first. A tile that no longer
    // needs depth loses them, and one that is rebuilt starts from nothing.
    ReleaseDepth(textures, levels);
    if (ownDepth) {
      // A depthBufferKind outside 0..2 falls back to entry 0 of the depth format table.
      const int depthIndex = image.depthBufferKind >= 0 && image.depthBufferKind < 3
                                 ? image.depthBufferKind
                                 : 0;
      const D3D11DepthFormatTriple depth = D3D11Formats.depth[depthIndex];
      // The depth texture copies the colour texture's size and levels, but it has a single slice,
      // no cube flag, and the tile's own sample count.
      D3D11_TEXTURE2D_DESC depthDesc = desc;
      depthDesc.ArraySize = 1;
      depthDesc.MiscFlags = 0;
      depthDesc.Format = depth.texture;
      depthDesc.SampleDesc = {sampleCount, sampleQuality};
      // The 16-bit depth format is asked only for the depth binding. Every other format also asks
      // to be a shader resource.
      depthDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL |
                            (depth.texture == kDepth16 ? 0u : D3D11_BIND_SHADER_RESOURCE);
      HRESULT made = D3D11Dev_CreateTexture2DAsync(&depthDesc, nullptr, &textures.depthTexture,
                                                   async);
      // The retry without the shader binding happens only when the first attempt included it. A
      // plain depth-only failure goes straight to the error.
      if (made != S_OK && depthDesc.BindFlags != D3D11_BIND_DEPTH_STENCIL) {
        // Some formats only take the depth binding.
        depthDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        made = D3D11Dev_CreateTexture2DAsync(&depthDesc, nullptr, &textures.depthTexture, async);
      }
      if (made != S_OK) {
        textures.depthTexture = nullptr;
        return Fail(u"書き込み専用マルチサンプル深度テクスチャの作成に失敗しました");
      }
      // One depth-stencil view per level, matching the colour target levels.
      textures.depthViews = ZeroedArray<ID3D11DepthStencilView>(levels);
      if (textures.depthViews == nullptr)
        return Fail(
            u"深度バッファ用深度ステンシルビューのアドレスを保存するためのメモリの確保に失敗しました");
      for (int level = 0; level < levels; ++level) {
        D3D11_DEPTH_STENCIL_VIEW_DESC viewDesc{};
        viewDesc.Format = depth.depthView;
        if (sampleCount > 1) {
          viewDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
        } else {
          viewDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
          viewDesc.Texture2D.MipSlice = static_cast<UINT>(level);
        }
        if (D3D11Dev_CreateDepthStencilViewAsync(textures.depthTexture, &viewDesc,
                                                 &textures.depthViews[level], async) != S_OK) {
          textures.depthViews[level] = nullptr;
          return Fail(u"深度バッファ用深度ステンシルビューの作成に失敗しました");
        }
      }
      // The shader view exists only when the texture was made with the shader binding. After the
      // fallback above it was not, and depthView stays null.
      if (depth.texture != kDepth16 && (depthDesc.BindFlags & D3D11_BIND_SHADER_RESOURCE) != 0) {
        D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
        viewDesc.Format = depth.view;
        if (sampleCount > 1) {
          viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
        } else {
          viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
          viewDesc.Texture2D = {0, static_cast<UINT>(levels)};
        }
        // A depth texture that cannot be sampled still serves as depth.
        if (D3D11Dev_CreateShaderResourceViewAsync(textures.depthTexture, &viewDesc,
                                                   &textures.depthView, async) != S_OK)
          textures.depthView = nullptr;
      }
    }
  }

  // The shader view reads the single-sample texture over all of its levels. Six faces are seen as
  // a cube, anything else as a plain 2D texture.
  if (textures.view == nullptr) {
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
    viewDesc.Format = format;
    if (faces == 6) {
      viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
      viewDesc.TextureCube = {0, static_cast<UINT>(levels)};
    } else {
      viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
      viewDesc.Texture2D = {0, static_cast<UINT>(levels)};
    }
    if (D3D11Dev_CreateShaderResourceViewAsync(textures.texture, &viewDesc, &textures.view,
                                               async) != S_OK) {
      textures.view = nullptr;
      LogFormatUtf16(
          u"テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
          static_cast<int>(format), tile.textureWidth, tile.textureHeight);
      return -1;
    }
  }

  if (drawable) {
    // Every render target is cleared to zero in all four channels and each depth view to 1.0. This
    // also happens on a repeat call, over views that were kept.
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int index = 0; index < faces * levels; ++index)
      D3D11Ctx_ClearRenderTargetViewAsync(textures.targets[index], clear, async);
    if (textures.depthViews != nullptr) {
      for (int level = 0; level < levels; ++level)
        D3D11Ctx_ClearDepthStencilViewAsync(textures.depthViews[level], D3D11_CLEAR_DEPTH, 1.0f,
                                            0, async);
    }
  }
  return 0;
}

// Gives the ColorFormat for each texture format listed in the cases. Any other format sets *known
// to false and returns a zeroed format. The cases must match the kFormats list in
// Graphics_D3D11_ColorFormatOfTextureFormat.
ColorFormat MakeTable(DXGI_FORMAT format, bool* known) {
  ColorFormat result{};
  *known = true;
  switch (format) {
    case 85: MakeColorFormat(&result, 16, 0xF800, 0x07E0, 0x001F, 0); break;
    case 86: MakeColorFormat(&result, 16, 0x7C00, 0x03E0, 0x001F, 0x8000); break;
    case 115: MakeColorFormat(&result, 16, 0x0F00, 0x00F0, 0x000F, 0xF000); break;
    case 28: MakeColorFormat(&result, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000); break;
    case 88: MakeColorFormat(&result, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0); break;
    case 87: MakeColorFormat(&result, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000); break;
    case 11: MakeColorFormat(&result, 64, 0, 0, 0, 0, 4, 16, 0); break;
    case 10: MakeColorFormat(&result, 64, 0, 0, 0, 0, 4, 16, 1); break;
    case 2: MakeColorFormat(&result, 128, 0, 0, 0, 0, 4, 32, 1); break;
    case 61: MakeColorFormat(&result, 8, 0, 0, 0, 0, 1, 8, 0); break;
    case 56: MakeColorFormat(&result, 16, 0, 0, 0, 0, 1, 16, 0); break;
    case 54: MakeColorFormat(&result, 16, 0, 0, 0, 0, 1, 16, 1); break;
    case 41: MakeColorFormat(&result, 32, 0, 0, 0, 0, 1, 32, 1); break;
    case 49: MakeColorFormat(&result, 16, 0, 0, 0, 0, 2, 8, 0); break;
    case 35: MakeColorFormat(&result, 32, 0, 0, 0, 0, 2, 16, 0); break;
    case 34: MakeColorFormat(&result, 32, 0, 0, 0, 0, 2, 16, 1); break;
    case 16: MakeColorFormat(&result, 64, 0, 0, 0, 0, 2, 32, 1); break;
    default: *known = false; break;
  }
  return result;
}

}  // namespace

// A null tile, or a tile without a backend record, gives null. The create, release and upload
// paths all treat that as a tile to skip or refuse.
D3D11ImageTextures* Graphics_D3D11_TileTextures(TextureTile* tile) {
  if (tile == nullptr || tile->texture == nullptr) return nullptr;
  return reinterpret_cast<D3D11ImageTextures*>(
      static_cast<BackendTextureRecord*>(tile->texture)->storage);
}

int Graphics_D3D11_CreateImageTextures(SharedImageRecord* image, int async) {
  // Images that are not hardware images have no textures here, so this succeeds without doing
  // anything.
  if (image == nullptr || image->desc.hardware == 0) return 0;
  const int formatIndex = image->formatIndex;
  // The format comes from the backend's table by the image's format index. An index out of range,
  // or a table entry of 0, means no format.
  DXGI_FORMAT format = formatIndex >= 0 && formatIndex < D3D11ImageFormatKinds
                           ? D3D11Formats.kinds[formatIndex]
                           : 0;
  auto* supplied = static_cast<ID3D11Texture2D*>(image->suppliedTexture);
  // With no table format, a supplied texture's own description gives one. Without either, creation
  // fails.
  if (format == 0 && supplied != nullptr) {
    // The image's own texture has a format whether the table knows it or not.
    D3D11_TEXTURE2D_DESC desc{};
    D3D11Texture2D_GetDesc(supplied, &desc);
    format = desc.Format;
  }
  if (format == 0)
    return Fail(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした");
  // The default is one sample at quality 0. It stays that way for supplied textures, cube maps and
  // lower feature levels.
  UINT count = 1;
  UINT quality = 0;
  // Multisampling is asked for only when the image wants it, brings no texture of its own, is not
  // a cube map, and the feature level is at least 0xa000.
  if (image->desc.multiSampleCount > 1 && supplied == nullptr && image->desc.cubeMap == 0 &&
      D3D11Interfaces.featureLevel >= 0xa000) {
    count = image->desc.multiSampleCount;
    quality = image->desc.multiSampleQuality;
    // The count and quality go in by pointer, so the check can lower them before the tiles use
    // them.
    D3D11Dev_CheckMultiSampleParamAsync(format, &count, &quality, 0, async);
  }
  // The first tile that fails stops the loop with -1. Tiles before it keep what they made, and
  // Graphics_D3D11_ReleaseImageTextures frees those.
  for (int index = 0; index < image->textureCount; ++index) {
    TextureTile& tile = image->tiles[index];
    if (Graphics_D3D11_TileTextures(&tile) == nullptr) continue;
    if (CreateTile(*image, tile, format, count, quality, async) != 0) return -1;
  }
  return 0;
}

int Graphics_D3D11_ReleaseImageTextures(SharedImageRecord* image) {
  if (image == nullptr || image->tiles == nullptr) return 0;
  // The levels and faces must give the same counts CreateTile used, because the target array has
  // faces * levels entries.
  const int levels = LevelCount(*image);
  const int faces = FaceCount(*image);
  for (int index = 0; index < image->textureCount; ++index) {
    D3D11ImageTextures* textures = Graphics_D3D11_TileTextures(&image->tiles[index]);
    if (textures == nullptr) continue;
    if (textures->targets != nullptr) {
      for (int view = 0; view < faces * levels; ++view)
        D3D11RTV_ReleaseCounted(textures->targets[view]);
      TrackedFree(textures->targets);
      textures->targets = nullptr;
    }
    // The shader view goes through Graphics_D3D11_ReleaseBoundShaderView rather than the counted
    // release that the other views use.
    Graphics_D3D11_ReleaseBoundShaderView(textures->view);
    textures->view = nullptr;
    D3D11Texture2D_ReleaseCounted(textures->multiSampleTexture);
    textures->multiSampleTexture = nullptr;
    // A texture the image brought stays with its owner.
    if (textures->texture != image->suppliedTexture) {
      D3D11Texture2D_ReleaseCounted(textures->texture);
    }
    // The pointer is cleared even when the texture was the image's own, so a later CreateTile
    // adopts the supplied texture again.
    textures->texture = nullptr;
    ReleaseDepth(*textures, levels);
  }
  return 0;
}

int Graphics_D3D11_Texture_SetupCommonBuffer(int size) {
  // An existing block of at least the asked size is reused, so the buffer never shrinks.
  if (CommonTransfer.block != nullptr && CommonTransfer.size >= size) return 0;
  void* block = TrackedAlloc(static_cast<size_t>(size), __FILE__, __LINE__);
  if (block == nullptr) return -1;
  // The old block is freed only after the new one is obtained. A failed allocation returns -1 with
  // the old buffer still in place.
  if (CommonTransfer.block != nullptr) TrackedFree(CommonTransfer.block);
  CommonTransfer.block = block;
  CommonTransfer.size = size;
  return 0;
}

int Graphics_D3D11_Texture_FreeCommonBuffer() {
  if (CommonTransfer.block != nullptr) TrackedFree(CommonTransfer.block);
  // Resetting to an empty record makes the next setup allocate from scratch.
  CommonTransfer = TransferBuffer{};
  return 0;
}

// This is null before the first setup and after freeing the buffer.
void* Graphics_D3D11_Texture_CommonBuffer() { return CommonTransfer.block; }

namespace {

// The texture format that holds blocks of a colour-format kind as they are
// (BC1, BC2, BC3, BC7, BC7 sRGB); 0 for kinds no texture holds.
DXGI_FORMAT BlockTextureFormat(int kind) {
  // Kinds 2 and 4, and any kind outside 1..7, map to 0, which matches no texture format in the
  // check below.
  static constexpr DXGI_FORMAT kFormats[8] = {0, 71, 0, 74, 0, 77, 98, 99};
  return kind >= 1 && kind <= 7 ? kFormats[kind] : 0;
}

}  // namespace

int Graphics_D3D11_CheckImageConversion(SharedImageRecord* image, int colorKind, int* convert,
                                        int alphaKind, int* alphaConvert) {
  // needs gives 1 when the image's pixels of that kind must be converted before upload. For
  // example, a block kind whose value from BlockTextureFormat equals the image's table format
  // needs 0; a non-hardware image needs 1 for any kind from 1 to 7.
  auto needs = [image](int kind) {
    // Kinds outside 1..7 never call for conversion.
    if (kind < 1 || kind > 7) return 0;
    if (image == nullptr || image->desc.hardware == 0) return 1;
    // Kinds 2 and 4 are always converted, because no texture format holds them.
    if (kind == 2 || kind == 4) return 1;
    const int index = image->formatIndex;
    const DXGI_FORMAT format =
        index >= 0 && index < D3D11ImageFormatKinds ? D3D11Formats.kinds[index] : 0;
    return format == BlockTextureFormat(kind) ? 0 : 1;
  };
  // Both outputs are optional, and the function always returns 0.
  if (convert != nullptr) *convert = needs(colorKind);
  if (alphaConvert != nullptr) *alphaConvert = needs(alphaKind);
  return 0;
}

int Graphics_D3D11_ResolveTexture(TextureTile* tile, int subresource, DXGI_FORMAT format) {
  D3D11ImageTextures* textures = Graphics_D3D11_TileTextures(tile);
  // A tile without a multisample texture has nothing to resolve, which still counts as success.
  if (textures == nullptr || textures->multiSampleTexture == nullptr) return 0;
  // The same subresource index is used on both sides, since the two textures share levels and
  // slices.
  D3D11Ctx_ResolveSubresource(textures->texture, static_cast<UINT>(subresource),
                              textures->multiSampleTexture, static_cast<UINT>(subresource),
                              format);
  return 0;
}

const ColorFormat* Graphics_D3D11_ColorFormatOfTextureFormat(DXGI_FORMAT format) {
  // This lists exactly the formats MakeTable knows, and table entry i belongs to kFormats[i]. A
  // format added to one list must be added to the other.
  static constexpr DXGI_FORMAT kFormats[] = {85, 86, 115, 28, 88, 87, 11, 10, 2,
                                             61, 56, 54,  41, 49, 35, 34, 16};
  // As a function-local static, the table is built once on the first call. The returned pointers
  // stay valid for the rest of the program.
  static const struct Table {
    ColorFormat formats[sizeof kFormats / sizeof kFormats[0]];
    Table() {
      // The known flag is not read, because every listed format is one of MakeTable's cases.
      bool known = false;
      for (size_t i = 0; i < sizeof kFormats / sizeof kFormats[0]; ++i)
        formats[i] = MakeTable(kFormats[i], &known);
    }
  } table;
  for (size_t i = 0; i < sizeof kFormats / sizeof kFormats[0]; ++i)
    if (kFormats[i] == format) return &table.formats[i];
  return nullptr;
}

namespace {

// The kinds that are uploaded as compressed blocks. Kinds 2 and 4 are not among them, matching
// BlockTextureFormat, which gives 0 for them.
bool IsBlockKind(int kind) { return kind == 1 || kind == 3 || kind == 5 || kind == 6 || kind == 7; }

// Repeats the pixel at `from` into `to` (16- and 32-bit pixels).
void CopyPixel(uint8_t* to, const uint8_t* from, int bytes) {
  // Pixels of any other size are not copied, and the destination bytes keep what the conversion
  // left there.
  if (bytes == 2 || bytes == 4) std::memcpy(to, from, static_cast<size_t>(bytes));
}

// The buffer of one upload: the common transfer buffer, or for an
// asynchronous load a block of its own (freed by the caller). Null when
// neither can be had: the block's failure is logged with the text given,
// the common buffer's only with logCommonFailure set.
uint8_t* TransferBuffer(size_t bytes, int async, void** block, const char16_t* asyncFailure,
                        bool logCommonFailure) {
  *block = nullptr;
  // Each asynchronous upload gets its own block, which the caller frees. The common buffer may be
  // reused before the asynchronous work reads it.
  if (async != 0) {
    *block = TrackedAlloc(bytes, __FILE__, __LINE__);
    if (*block == nullptr) LogFormatUtf16(u"%s", asyncFailure);
    return static_cast<uint8_t*>(*block);
  }
  // The common buffer's size is an int, so anything over 0x7FFFFFFF bytes is refused before the
  // cast rather than truncated.
  if (bytes > 0x7FFFFFFF || Graphics_D3D11_Texture_SetupCommonBuffer(static_cast<int>(bytes)) != 0) {
    if (logCommonFailure) {
      LogFormatUtf16(u"%s",
                     u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_"
                     u"Texture_SetupCommonBuffer]");
    }
    return nullptr;
  }
  // The shared block is returned with *block left null, so the caller's free skips it.
  return static_cast<uint8_t*>(CommonTransfer.block);
}

// Converts the source rectangle of one face of the images into the buffer
// in the texture's format; with redToAlpha the alpha is the red channel.
// 0 or -1.
int ConvertFace(uint8_t* buffer, int pitch, const ColorFormat* format, const BASEIMAGE* color,
                const BASEIMAGE* alpha, int face, const int rect[4], int transparentToAlpha,
                uint32_t transparentColor, int redToAlpha) {
  // Faces are stored one after another: face f starts f * height * pitch bytes into the pixels.
  // The alpha image is laid out the same way.
  const uint8_t* source = static_cast<const uint8_t*>(color->pixels) +
                          static_cast<size_t>(face) * color->height * color->pitch;
  const void* alphaPixels = nullptr;
  // The alpha image is optional. One without pixels is passed on as no alpha at all.
  if (alpha != nullptr && alpha->pixels != nullptr)
    alphaPixels = static_cast<const uint8_t*>(alpha->pixels) +
                  static_cast<size_t>(face) * alpha->height * alpha->pitch;
  // Any negative result from the conversion becomes -1. Everything else is 0.
  return ConvertColorFormatBlt(buffer, pitch, format, source, color->pitch, &color->format,
                               alphaPixels, alpha != nullptr ? alpha->pitch : 0,
                               alpha != nullptr ? &alpha->format : nullptr, 0, 0, rect, 0,
                               transparentToAlpha, transparentColor, 0, 0, redToAlpha, 0, 0) < 0
             ? -1
             : 0;
}

// What an upload reads of its tile's texture and destination.
struct UploadTarget {
  D3D11ImageTextures* textures;
  // Read from the texture itself rather than from the image, so the format and levels are what the
  // texture really has.
  D3D11_TEXTURE2D_DESC desc;
  int faces;
  int levels;
  // The destination rectangle's size, which is also the amount read from the source.
  int width;
  int height;
  bool whole;  // the whole texture from an image of its size
  // A blend graph's texture holds its grey in alpha, as the software
  // renderer's blend image holds it.
  int redToAlpha;
};

// False when the tile has no texture or no image is given.
bool ReadUploadTarget(TextureTile* tile, const RECT* destRect, const BASEIMAGE* color,
                      UploadTarget* target) {
  // destRect is read without a check and must not be null.
  target->textures = Graphics_D3D11_TileTextures(tile);
  if (target->textures == nullptr || target->textures->texture == nullptr || color == nullptr)
    return false;
  D3D11_TEXTURE2D_DESC& desc = target->desc;
  D3D11Texture2D_GetDesc(target->textures->texture, &desc);
  // Faces and levels come from the texture's own description, with at least one level.
  target->faces = (desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0 ? 6 : 1;
  target->levels = desc.MipLevels < 1 ? 1 : static_cast<int>(desc.MipLevels);
  target->width = destRect->right - destRect->left;
  target->height = destRect->bottom - destRect->top;
  // whole holds only when the destination is the full texture and the image has the same size. A
  // 256 x 256 texture filled at 0,0,256,256 from a 256 x 256 image is whole; the same fill from a
  // 512 x 512 image is not.
  target->whole = destRect->left == 0 && destRect->top == 0 &&
                  destRect->right == static_cast<LONG>(desc.Width) &&
                  destRect->bottom == static_cast<LONG>(desc.Height) &&
                  color->width == static_cast<int>(desc.Width) &&
                  color->height == static_cast<int>(desc.Height);
  const SharedImageRecord* image = target->textures->image;
  // A tile whose image is a blend graph has its red channel converted into alpha.
  target->redToAlpha = image != nullptr && image->desc.blendGraph != 0 ? 1 : 0;
  return true;
}

// The source must hold the rectangle: nothing is read past its data.
bool InsideImage(const BASEIMAGE* color, const int rect[4]) {
  // The rect holds left, top, right and bottom. Both near edges must be non-negative and both far
  // edges within the image.
  return rect[0] >= 0 && rect[1] >= 0 && rect[2] <= color->width && rect[3] <= color->height;
}

}  // namespace

int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const RECT* sourceRect,
                                                          const RECT* destRect, TextureTile* tile,
                                                          const BASEIMAGE* color,
                                                          const BASEIMAGE* alpha,
                                                          int transparentToAlpha,
                                                          uint32_t transparentColor, int async) {
  UploadTarget target{};
  // An upload into a tile without a texture, or with no image given, fails.
  if (!ReadUploadTarget(tile, destRect, color, &target)) return -1;
  D3D11ImageTextures* textures = target.textures;
  const D3D11_TEXTURE2D_DESC& desc = target.desc;
  const int faces = target.faces;
  const int levels = target.levels;
  const int width = target.width;
  const int height = target.height;
  const bool whole = target.whole;
  // An empty destination succeeds with nothing sent.
  if (width <= 0 || height <= 0) return 0;

  // Block images are sent unconverted, one face at a time, into level 0 of each face. This only
  // works for a whole upload.
  if (IsBlockKind(color->format.kind)) {
    const int bits = color->format.colorBits;
    for (int face = 0; face < faces; ++face) {
      if (!whole) {
        LogFormatUtf16(u"%s", u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません");
        // A partial block upload is logged and skipped for each face, yet the call still returns
        // 0.
        continue;
      }
      // A face's blocks take Height * Width * bits / 8 bytes. With a 256 x 256 face at 4 bits that
      // is 32768 bytes, and face 1 starts there.
      const size_t faceBytes = static_cast<size_t>(desc.Height) * desc.Width * bits / 8;
      const uint8_t* data = static_cast<const uint8_t*>(color->pixels) + face * faceBytes;
      const D3D11_BOX box{0, 0, 0, desc.Width, desc.Height, 1};
      // One row of 4 x 4 blocks is Width / 4 blocks of 2 * bits bytes each, which is Width * bits
      // / 2. The subresource face * levels is level 0 of that face.
      D3D11Ctx_UpdateSubresourceAsync(textures->texture, static_cast<UINT>(face * levels), &box,
                                      data, desc.Width * static_cast<UINT>(bits) / 2, 0, async);
    }
    return 0;
  }

  const ColorFormat* format = Graphics_D3D11_ColorFormatOfTextureFormat(desc.Format);
  if (format == nullptr) return -1;
  const int pixelBytes = format->bytesPerPixel;
  // When the used area is narrower than the texture and the destination reaches its right edge,
  // one more column is written. With usedWidth 100, textureWidth 128 and right 100, column 100
  // repeats column 99. Rows work the same way with heights.
  const int extraColumn =
      tile->usedWidth < tile->textureWidth && destRect->right == tile->usedWidth ? 1 : 0;
  const int extraRow =
      tile->usedHeight < tile->textureHeight && destRect->bottom == tile->usedHeight ? 1 : 0;
  // The pitch includes the extra column, so the converted rows leave room for it.
  const int pitch = (width + extraColumn) * pixelBytes;
  // In 64 bits: a size past the buffer's limit must not wrap to a small one.
  const size_t bytes = static_cast<size_t>(pitch) * static_cast<size_t>(height + extraRow);
  void* block = nullptr;
  uint8_t* buffer = TransferBuffer(
      bytes, async, &block,
      u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_"
      u"BltBmpOrBaseImageToGraph3_NoMipMapBlt]",
      false);
  if (buffer == nullptr) return -1;
  const int rect[4] = {sourceRect->left, sourceRect->top, sourceRect->left + width,
                       sourceRect->top + height};
  // A source rectangle outside the image fails with -1 before anything is converted. The buffer is
  // still freed below.
  int result = InsideImage(color, rect) ? 0 : -1;
  for (int face = 0; face < faces && result == 0; ++face) {
    if (ConvertFace(buffer, pitch, format, color, alpha, face, rect, transparentToAlpha,
                    transparentColor, target.redToAlpha) != 0) {
      result = -1;
      break;
    }
    if (extraColumn != 0) {
      // Each row's extra pixel is copied from the pixel just left of it.
      for (int row = 0; row < height; ++row) {
        uint8_t* at = buffer + row * pitch + width * pixelBytes;
        CopyPixel(at, at - pixelBytes, pixelBytes);
      }
    }
    if (extraRow != 0) {
      // The extra row is a copy of the last converted row. Its corner pixel comes from the last
      // pixel of the row above.
      uint8_t* last = buffer + height * pitch;
      std::memcpy(last, last - pitch, static_cast<size_t>(width * pixelBytes));
      if (extraColumn != 0)
        CopyPixel(last + width * pixelBytes, last - pitch + (width - 1) * pixelBytes, pixelBytes);
    }
    // The box grows by the extra column and row, so they land just past the used area.
    const D3D11_BOX box{static_cast<UINT>(destRect->left),
                        static_cast<UINT>(destRect->top),
                        0,
                        static_cast<UINT>(destRect->right + extraColumn),
                        static_cast<UINT>(destRect->bottom + extraRow),
                        1};
    D3D11Ctx_UpdateSubresourceAsync(textures->texture, static_cast<UINT>(face * levels), &box,
                                    buffer, static_cast<UINT>(pitch), 0, async);
  }
  // Only an asynchronous upload's own block is freed. The common buffer stays for the next upload.
  if (block != nullptr) TrackedFree(block);
  return result;
}

int Graphics_D3D11_MapTextureForRead(ID3D11Texture2D* texture, int slice, int level,
                                     const RECT* rect, BASEIMAGE* image,
                                     ID3D11Texture2D** staging) {
  // Batched drawing is flushed first, so anything drawn to the texture is there before it is
  // copied out.
  Graphics_Hardware_FlushVertexBatch(0);
  if (texture == nullptr || image == nullptr || staging == nullptr) return -1;
  *staging = nullptr;
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Texture2D_GetDesc(texture, &desc);
  const ColorFormat* format = Graphics_D3D11_ColorFormatOfTextureFormat(desc.Format);
  // The texture format must have a ColorFormat, and the level and slice must exist in the texture.
  if (format == nullptr || level < 0 || slice < 0 || level >= static_cast<int>(desc.MipLevels) ||
      slice >= static_cast<int>(desc.ArraySize))
    return -1;
  int width = 0;
  int height = 0;
  // Width and height are the chosen level's size. The staging texture and the optional rectangle
  // are measured against it.
  Graphics_Image_MipLevelSize(static_cast<int>(desc.Width), static_cast<int>(desc.Height), level,
                              &width, &height);
  RECT area{0, 0, width, height};
  if (rect != nullptr) {
    // A rectangle outside the level is refused.
    if (rect->left < 0 || rect->top < 0 || rect->right > width || rect->bottom > height ||
        rect->left >= rect->right || rect->top >= rect->bottom)
      return -1;
    area = *rect;
  }

  ID3D11Texture2D* plain = nullptr;
  ID3D11Texture2D* source = texture;
  UINT sourceSubresource = 0;
  // This is Direct3D's subresource index. With 4 levels, level 1 of slice 2 is 9.
  const UINT subresource = static_cast<UINT>(level + slice * static_cast<int>(desc.MipLevels));
  // A multisample, mipmapped or array texture cannot be copied whole into a one-level staging
  // texture. Its subresource first goes through a plain texture of the level's size: resolved when
  // multisampled, copied otherwise.
  if (desc.SampleDesc.Count > 1 || desc.MipLevels > 1 || desc.ArraySize > 1) {
    D3D11_TEXTURE2D_DESC plainDesc{};
    plainDesc.Width = static_cast<UINT>(width);
    plainDesc.Height = static_cast<UINT>(height);
    plainDesc.MipLevels = 1;
    plainDesc.ArraySize = 1;
    plainDesc.Format = desc.Format;
    plainDesc.SampleDesc = {1, 0};
    plainDesc.Usage = D3D11_USAGE_DEFAULT;
    if (D3D11Dev_CreateTexture2D(&plainDesc, nullptr, &plain) != S_OK) {
      LogFormatUtf16(u"%s", u"ダウンサンプリング用テクスチャの作成に失敗しました");
      return -1;
    }
    if (desc.SampleDesc.Count > 1) {
      D3D11Ctx_ResolveSubresource(plain, 0, texture, subresource, desc.Format);
    } else {
      D3D11Ctx_CopySubresourceRegion(plain, 0, 0, 0, 0, texture, subresource, nullptr);
    }
    source = plain;
  } else {
    // A texture with one sample, one level and one slice is copied directly. After the checks
    // above, the only subresource it can have is 0.
    sourceSubresource = subresource;
  }

  D3D11_TEXTURE2D_DESC stagingDesc{};
  stagingDesc.Width = static_cast<UINT>(width);
  stagingDesc.Height = static_cast<UINT>(height);
  stagingDesc.MipLevels = 1;
  stagingDesc.ArraySize = 1;
  stagingDesc.Format = desc.Format;
  stagingDesc.SampleDesc = {1, 0};
  stagingDesc.Usage = D3D11_USAGE_STAGING;
  stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D* readable = nullptr;
  if (D3D11Dev_CreateTexture2D(&stagingDesc, nullptr, &readable) != S_OK) {
    LogFormatUtf16(u"%s", u"描画対象バッファ読み取り用のテクスチャの作成に失敗しました");
    // When the staging texture cannot be made, the intermediate is released before failing.
    D3D11Texture2D_ReleaseCounted(plain);
    return -1;
  }
  D3D11Ctx_CopySubresourceRegion(readable, 0, 0, 0, 0, source, sourceSubresource, nullptr);
  // Once copied into the staging texture, the intermediate is no longer needed.
  D3D11Texture2D_ReleaseCounted(plain);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (D3D11Ctx_Map(readable, 0, D3D11_MAP_READ, 0, &mapped) != S_OK || mapped.pData == nullptr) {
    LogFormatUtf16(u"%s", u"描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました");
    D3D11Texture2D_ReleaseCounted(readable);
    return -1;
  }
  // The image now describes the mapped memory. Its pitch is the driver's RowPitch, and its pixels
  // start at the rectangle's top-left. The staging texture stays mapped and goes to the caller
  // through *staging, and the pixels are valid only while that mapping lasts.
  image->format = *format;
  image->width = area.right - area.left;
  image->height = area.bottom - area.top;
  image->pitch = static_cast<int32_t>(mapped.RowPitch);
  image->mipCount = 0;
  image->cubeFlag = 0;
  image->pixels = static_cast<uint8_t*>(mapped.pData) + static_cast<size_t>(area.top) *
                                                          mapped.RowPitch +
                  static_cast<size_t>(area.left) * format->bytesPerPixel;
  *staging = readable;
  return 0;
}

namespace {

int PowerOfTwoAtLeast(int value) {
  // For example, 100 gives 128 and 64 gives 64. Any value of 1 or less gives 1.
  int power = 1;
  while (power < value) power <<= 1;
  return power;
}

// The bytes of one stored level: whole 4 x 4 blocks for a block kind.
void StoredLevelLayout(const BASEIMAGE& image, int width, int height, size_t* pitch,
                       size_t* bytes) {
  // Blocks cover 4 x 4 pixels, so a block holds 16 * bits / 8 = 2 * bits bytes. With width 10,
  // height 6 and 8 bits, that is 3 blocks across, a pitch of 48, 2 block rows and 96 bytes.
  const int bits = image.format.colorBits;
  if (IsBlockKind(image.format.kind)) {
    const size_t blocksWide = static_cast<size_t>((width + 3) / 4);
    const size_t blocksHigh = static_cast<size_t>((height + 3) / 4);
    *pitch = blocksWide * static_cast<size_t>(bits) * 2;
    *bytes = *pitch * blocksHigh;
    return;
  }
  *pitch = static_cast<size_t>(width) * static_cast<size_t>(image.format.bytesPerPixel);
  *bytes = *pitch * static_cast<size_t>(height);
}

// Sends every stored level of every face. Blocks go as they are (the texture
// holds the image's blocks); other pixels are converted level by level into
// the texture's format, which need not be the image's. 0 or -1.
int SendStoredLevels(ID3D11Texture2D* texture, const D3D11_TEXTURE2D_DESC& desc, int faces,
                     const BASEIMAGE& image, int redToAlpha, int async) {
  // Block images go straight from the image's data. Other kinds are converted level by level
  // through one buffer.
  const bool blocks = IsBlockKind(image.format.kind);
  const ColorFormat* format = nullptr;
  void* block = nullptr;
  uint8_t* buffer = nullptr;
  if (!blocks) {
    format = Graphics_D3D11_ColorFormatOfTextureFormat(desc.Format);
    if (format == nullptr) return -1;
    // The first level is the largest.
    buffer = TransferBuffer(
        static_cast<size_t>(desc.Width) * desc.Height * static_cast<size_t>(format->bytesPerPixel),
        async, &block, u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました",
        true);
    if (buffer == nullptr) return -1;
  }
  const int levels = static_cast<int>(desc.MipLevels);
  const uint8_t* data = static_cast<const uint8_t*>(image.pixels);
  for (int face = 0; face < faces; ++face) {
    int width = static_cast<int>(desc.Width);
    int height = static_cast<int>(desc.Height);
    // All of the image's stored levels are walked, and data advances by each level's bytes even
    // past the texture's level count. The next face therefore starts after all of this face's
    // levels, while only the texture's levels are sent.
    for (int level = 0; level < image.mipCount; ++level) {
      size_t pitch = 0;
      size_t bytes = 0;
      StoredLevelLayout(image, width, height, &pitch, &bytes);
      if (level < levels) {
        const D3D11_BOX box{0, 0, 0, static_cast<UINT>(width), static_cast<UINT>(height), 1};
        const uint8_t* sent = data;
        UINT sentPitch = static_cast<UINT>(pitch);
        if (!blocks) {
          const int rect[4] = {0, 0, width, height};
          // Converted rows are tightly packed, so the pitch is the level's width times the
          // texture's bytes per pixel.
          sentPitch = static_cast<UINT>(width * format->bytesPerPixel);
          ConvertColorFormatBlt(buffer, static_cast<int>(sentPitch), format, data,
                                static_cast<int>(pitch), &image.format, nullptr, 0, nullptr, 0, 0,
                                rect, 0, 0, 0, 0, 0, redToAlpha, 0, 0);
          sent = buffer;
        }
        D3D11Ctx_UpdateSubresourceAsync(texture, static_cast<UINT>(face * levels + level), &box,
                                        sent, sentPitch, 0, async);
      }
      data += bytes;
      // Each level halves the previous one and never goes below 1. From 16 x 4 the sizes run 8 x
      // 2, 4 x 1, 2 x 1, 1 x 1.
      width = width > 1 ? width / 2 : 1;
      height = height > 1 ? height / 2 : 1;
    }
  }
  if (block != nullptr) TrackedFree(block);
  return 0;
}

}  // namespace

int Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(const RECT* sourceRect,
                                                        const RECT* destRect, TextureTile* tile,
                                                        const BASEIMAGE* color,
                                                        const BASEIMAGE* alpha,
                                                        int transparentToAlpha,
                                                        uint32_t transparentColor, int async) {
  UploadTarget target{};
  if (!ReadUploadTarget(tile, destRect, color, &target)) return -1;
  D3D11ImageTextures* textures = target.textures;
  const D3D11_TEXTURE2D_DESC& desc = target.desc;
  const int faces = target.faces;
  const int levels = target.levels;
  const int width = target.width;
  const int height = target.height;
  const bool whole = target.whole;
  if (width <= 0 || height <= 0) return 0;

  // Stored levels only when the image is the texture's size: no level is
  // read past the image's data. Blocks only into a texture of those blocks.
  if (whole && color->mipCount >= levels &&
      (!IsBlockKind(color->format.kind) || desc.Format == BlockTextureFormat(color->format.kind))) {
    return SendStoredLevels(textures->texture, desc, faces, *color, target.redToAlpha, async);
  }
  // A block image that cannot go as stored levels is logged and refused, but the call still
  // returns 0.
  if (IsBlockKind(color->format.kind)) {
    LogFormatUtf16(u"%s", u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません");
    return 0;
  }

  const ColorFormat* format = Graphics_D3D11_ColorFormatOfTextureFormat(desc.Format);
  if (format == nullptr) return -1;
  const int pixelBytes = format->bytesPerPixel;
  // The levels are built on the CPU from a power-of-two base. A 100 x 60 destination gives a 128 x
  // 64 level 0, then 64 x 32, and so on.
  const int fullWidth = PowerOfTwoAtLeast(width);
  const int fullHeight = PowerOfTwoAtLeast(height);
  const size_t half = static_cast<size_t>(fullWidth) * fullHeight * pixelBytes;
  void* block = nullptr;
  // The buffer holds two halves, each big enough for level 0.
  uint8_t* buffer = TransferBuffer(
      half * 2, async, &block,
      u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました",
      true);
  if (buffer == nullptr) return -1;
  const int rect[4] = {sourceRect->left, sourceRect->top, sourceRect->left + width,
                       sourceRect->top + height};
  int result = InsideImage(color, rect) ? 0 : -1;
  // Level 0 is converted at the power-of-two pitch. Later levels use their own narrower pitch.
  const int pitch = fullWidth * pixelBytes;
  for (int face = 0; face < faces && result == 0; ++face) {
    // What the image leaves of the power-of-two level stays black.
    if (width != fullWidth || height != fullHeight) std::memset(buffer, 0, half);
    if (ConvertFace(buffer, pitch, format, color, alpha, face, rect, transparentToAlpha,
                    transparentColor, target.redToAlpha) != 0) {
      result = -1;
      break;
    }
    int levelWidth = fullWidth;
    int levelHeight = fullHeight;
    for (int level = 0; level < levels; ++level) {
      // Levels alternate between the two halves. Level n is written into half n % 2 from level n -
      // 1 in the other half, so each source survives until it has been read.
      uint8_t* current = buffer + (level % 2) * half;
      if (level > 0) {
        const int previousWidth = levelWidth;
        const int previousHeight = levelHeight;
        levelWidth = levelWidth > 1 ? levelWidth / 2 : 1;
        levelHeight = levelHeight > 1 ? levelHeight / 2 : 1;
        // Each level is halved from the whole previous level, padding included.
        DownsampleHalfBlt(format, current, levelWidth * pixelBytes,
                          buffer + ((level - 1) % 2) * half, previousWidth * pixelBytes, 0, 0, 0, 0,
                          previousWidth, previousHeight);
      }
      // The destination box shrinks with the level by shifting. Level 2 of a box from 8 to 108
      // becomes 2 to 27.
      D3D11_BOX box{static_cast<UINT>(destRect->left >> level),
                    static_cast<UINT>(destRect->top >> level),
                    0,
                    static_cast<UINT>(destRect->right >> level),
                    static_cast<UINT>(destRect->bottom >> level),
                    1};
      // A box that shifts to zero width or height is widened to one texel.
      if (box.right <= box.left) box.right = box.left + 1;
      if (box.bottom <= box.top) box.bottom = box.top + 1;
      D3D11Ctx_UpdateSubresourceAsync(textures->texture, static_cast<UINT>(face * levels + level),
                                      &box, current, static_cast<UINT>(levelWidth * pixelBytes), 0,
                                      async);
    }
  }
  if (block != nullptr) TrackedFree(block);
  return result;
}

int Graphics_D3D11_TransferImageToTexture(const RECT* rect, int x, int y, const BASEIMAGE* image,
                                          const BASEIMAGE* alpha, TextureTile* tile, int flags,
                                          int async) {
  // Pending batched and model drawing is flushed before any texture is changed. This happens even
  // when the arguments are refused below.
  Graphics_D3D11_FlushVertexBatch(0, async != 0 ? 1 : 0);
  MDL_FlushPendingDraw();
  if (rect == nullptr || image == nullptr || tile == nullptr) return -1;
  const int width = rect->right - rect->left;
  const int height = rect->bottom - rect->top;
  // An empty source rectangle succeeds with nothing sent.
  if (width <= 0 || height <= 0) return 0;
  D3D11ImageTextures* textures = Graphics_D3D11_TileTextures(tile);
  if (textures == nullptr || textures->texture == nullptr) return -1;
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Texture2D_GetDesc(textures->texture, &desc);
  // The destination has the source rectangle's size and is placed at x, y.
  const RECT dest{x, y, x + width, y + height};
  // The image's transparent colour becomes alpha when asked and no alpha
  // image comes with it.
  const int transparentToAlpha = (flags & 2) != 0 && alpha == nullptr ? 1 : 0;
  // The transparent colour comes from the tile's image record, or 0 when there is none.
  const uint32_t transparentColor = textures->image != nullptr ? textures->image->transparentColor : 0;
  // Textures with fewer than two levels take the single-level path, and all others get every level
  // written.
  if (desc.MipLevels < 2) {
    return Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(
        rect, &dest, tile, image, alpha, transparentToAlpha, transparentColor, async);
  }
  return Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(rect, &dest, tile, image, alpha,
                                                            transparentToAlpha, transparentColor,
                                                            async);
}
