// Graph handles and the images they share: lookup, the format descriptor,
// texture cutting, image set-up, draw tiles, load sources, region sharing,
// deletion and the dump line.
#include <atomic>
#include <cmath>
#include <cstring>

#include "AsyncLoad.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"
#include "Image/ColorFormat.h"
#include "Log.h"
#include "Memory.h"
#include "Sound/MovieHandle.h"
#include "Windows/ApiTable.h"
#include "platform/gdi/Dib.h"

namespace {

// A GraphRecord begins at its handle header, so the pointer is reinterpreted directly; null stays
// null.
GraphRecord* RecordOf(HandleHeader* header) { return reinterpret_cast<GraphRecord*>(header); }

bool IsGraphValue(int value) {
  // Negative values are rejected first, then only the type field is checked. The table lookup
  // decides whether the handle is live.
  return value >= 0 && (value & HandleTypeBits) >> HandleTypeShift == HandleTypeGraph;
}

// A colour depth of 0 falls back to 16 bits.
int ScreenDepth() { return GraphicsScreen.colorDepth != 0 ? GraphicsScreen.colorDepth : 16; }

// Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8, 0 stays 0.
int RoundUp4(int value) { return (value + 3) & ~3; }

// The pointer is cleared before the count drops, so the record never points at a freed source. A
// source can be shared by several graphs through refCount, and only the last holder frees it.
void ReleaseSource(GraphRecord* graph) {
  GraphLoadSource* source = graph->source;
  graph->source = nullptr;
  if (source == nullptr) return;
  if (--source->refCount > 0) return;
  TrackedFree(source);
}

// The shared image is held by its graph and by every region attached to it. The last release
// deletes the movie handle, frees either the hardware textures or the soft image depending on
// desc.hardware, then frees the block with its tile arrays.
void ReleaseSharedImage(SharedImageRecord* image) {
  if (image == nullptr || --image->refCount > 0) return;
  if (image->movie != -1) DeleteGraphHandle(image->movie);
  if (image->desc.hardware != 0) {
    Graphics_Hardware_FreeImageTextures(image);
  } else {
    ReleaseMemImg(&image->softImage);
  }
  TrackedFree(image);
}

// Lays the textures of a hardware image out row by row; a square-only device
// gets each oblong tile cut into squares appended at the end. The count, or
// -1 when more than kMaxTextureTiles would be needed.
int LayoutTiles(int width, int height, int singleTexture, int sizeLimit, int blockCompressed,
                int drawable, TextureTile* tiles) {
  // A single texture covers the whole image at its exact size, with no splitting and no count
  // limit.
  if (singleTexture != 0) {
    if (tiles != nullptr) tiles[0] = TextureTile{nullptr, 0, 0, 0, 0, width, height};
    return 1;
  }
  // These first two calls pass null arrays and only count the sizes per axis.
  const int columns =
      Graphics_Image_ListTextureSizes(width, nullptr, 1, 0, sizeLimit, blockCompressed);
  const int rows = Graphics_Image_ListTextureSizes(height, nullptr, 1, 0, sizeLimit, blockCompressed);
  // A zero count (size 0, or a limit below the minimum) and the overflow count of kMaxTextureTiles
  // + 1 both end here as -1.
  if (columns <= 0 || rows <= 0 || columns > kMaxTextureTiles || rows > kMaxTextureTiles) return -1;
  // A drawable image must fit one texture on each axis.
  if (drawable != 0 && (columns != 1 || rows != 1)) return -1;
  uint16_t widths[kMaxTextureTiles];
  uint16_t heights[kMaxTextureTiles];
  Graphics_Image_ListTextureSizes(width, widths, 1, 0, sizeLimit, blockCompressed);
  Graphics_Image_ListTextureSizes(height, heights, 1, 0, sizeLimit, blockCompressed);
  TextureTile local[kMaxTextureTiles];
  int count = 0;
  int y = 0;
  // Tiles are laid out row by row, sharing column widths and row heights. For example, widths
  // {512, 128} and height {256} give tiles at (0,0) 512x256 and (512,0) 128x256.
  for (int row = 0; row < rows; ++row) {
    int x = 0;
    for (int column = 0; column < columns; ++column) {
      if (count >= kMaxTextureTiles) return -1;
      local[count++] = TextureTile{nullptr, x, y, 0, 0, widths[column], heights[row]};
      x += widths[column];
    }
    y += heights[row];
  }
  // Each oblong tile keeps its place and shrinks to a square of its shorter side; the remaining
  // squares along the longer side are appended. A 512x256 tile becomes 256x256 at (0,0) plus
  // 256x256 at (256,0). Only tiles present before the loop are examined.
  if (GraphicsCaps.squareTexturesOnly != 0) {
    const int oblong = count;
    for (int index = 0; index < oblong; ++index) {
      TextureTile& tile = local[index];
      if (tile.textureWidth == tile.textureHeight) continue;
      const bool wide = tile.textureWidth > tile.textureHeight;
      const int shorter = wide ? tile.textureHeight : tile.textureWidth;
      const int longer = wide ? tile.textureWidth : tile.textureHeight;
      tile.textureWidth = tile.textureHeight = shorter;
      for (int part = 1; part < longer / shorter; ++part) {
        if (count >= kMaxTextureTiles) return -1;
        local[count++] = TextureTile{nullptr, tile.x + (wide ? part * shorter : 0),
                                     tile.y + (wide ? 0 : part * shorter), 0, 0, shorter, shorter};
      }
    }
  }
  // Callers pass null first to size their storage, then call again with the same arguments so the
  // count matches.
  if (tiles != nullptr) std::memcpy(tiles, local, sizeof(TextureTile) * count);
  return count;
}

// One axis of a draw tile's piece: where it starts in the graph and in the
// texture, and its size.
struct Span {
  // The start is measured from the graph region's start on this axis.
  float graphStart;
  // The start inside the tile's texture.
  float textureStart;
  float size;
};

// Intersects the graph span with a tile's used span. With graph start 100 and size 300, a tile at
// 256 using 256 gives graphStart 156, textureStart 0, size min(256, 144) = 144. A tile at 0 gives
// graphStart 0, textureStart 100, size min(300, 156) = 156. The pieces add up to 300.
Span PieceSpan(float graphStart, float graphSize, float tileStart, float tileUsed) {
  if (tileStart > graphStart) {
    return {tileStart - graphStart, 0.0f,
            std::fmin(tileUsed, graphStart + graphSize - tileStart)};
  }
  return {0.0f, graphStart - tileStart, std::fmin(graphSize, tileStart + tileUsed - graphStart)};
}

int IntegerPieceSize(const Span& span, int textureStart, int tileUsed) {
  // The piece's float end inside the texture, minus the integer start. For example, size 10.5 at
  // textureStart 3.3 with integer start 3 gives 10.8, which becomes 10 and then 11.
  const float value = span.size + span.textureStart - static_cast<float>(textureStart);
  int size = static_cast<int>(value);
  // Fractions up to 0.01 are dropped, so float noise does not add a pixel. The clamp keeps the
  // piece inside the tile's used extent.
  if (value - static_cast<float>(size) > 0.01f) size += 1;
  if (size > tileUsed - textureStart) size = tileUsed - textureStart;
  return size;
}

}  // namespace

// ---- Lookup -------------------------------------------------------------------

GraphRecord* Graphics_Image_LookupGraphRecord(int graph, int async) {
  // Values that are not graphs are rejected before the handle table is touched.
  if (!IsGraphValue(graph)) return nullptr;
  HandleHeader* header = LookupHandleData(graph);
  // With async nonzero, the record is returned even while a load is pending. Set-up code that runs
  // during the load itself relies on this.
  if (header == nullptr || async != 0) return RecordOf(header);
  // The pending count is read atomically, since other threads change it.
  const int pending = std::atomic_ref<int>(header->asyncLoadCount).load();
  if (pending == 0) return RecordOf(header);
  // On the main thread, a single pending request is run immediately, then the handle is awaited. A
  // failed wait gives null. Other threads poll every millisecond until loading ends.
  if (IsMainThread() == 1) {
    const int request = header->asyncRequestIndex;
    if (pending == 1 && request >= 0) RunASyncLoadNow(request);
    if (GetHandleASyncState(graph) == 1 && AwaitHandleLoad(graph) != 0) return nullptr;
  } else {
    while (GetHandleASyncState(graph) == 1) ThreadSleepMs(1);
  }
  // A failed load deletes its handle as it ends.
  CsHold hold(&HandleTypeTable[HandleTypeGraph].lock, __FILE__, __LINE__);
  // The handle is looked up again under the graph-type lock, so a handle deleted while waiting
  // yields null rather than a stale pointer.
  return RecordOf(LookupHandleData(graph));
}

GraphRecord* Graphics_Image_LookupGraphRecord(int graph, int* skipWait) {
  // A null skipWait means waiting for any pending load.
  return Graphics_Image_LookupGraphRecord(graph, skipWait != nullptr && *skipWait != 0 ? 1 : 0);
}

int Graphics_Image_IsGraphHandle(int value) {
  // This can block until a pending load finishes.
  return Graphics_Image_LookupGraphRecord(value, 0) != nullptr ? 1 : 0;
}

int Graphics_Image_IsMultiSampleTarget(int graph) {
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  if (record == nullptr || record->image == nullptr) return 0;
  // Soft images never report multisampling.
  return record->image->desc.hardware != 0 && record->image->desc.multiSampleCount != 0 ? 1 : 0;
}

// Each level halves both sides with integer division, and the clamp to 1 comes only at the end.
// For 100x30: level 3 gives 12x3, and level 6 gives 1x0, which becomes 1x1. Always returns 0.
int Graphics_Image_MipLevelSize(int width, int height, int level, int* outWidth, int* outHeight) {
  for (int step = 0; step < level; ++step) {
    width /= 2;
    height /= 2;
  }
  if (outWidth != nullptr) *outWidth = width < 1 ? 1 : width;
  if (outHeight != nullptr) *outHeight = height < 1 ? 1 : height;
  return 0;
}

MEMIMG* Graphics_Image_GetSoftImage(GraphRecord* graph) {
  // Only soft images have one; hardware graphs and graphs without an image give null.
  if (graph == nullptr || graph->image == nullptr || graph->image->desc.hardware != 0) {
    return nullptr;
  }
  return IsMemImgValid(&graph->softImage) != 0 ? &graph->softImage : nullptr;
}

// ---- Descriptor and texture sizes ---------------------------------------------

int Graphics_Image_MakeFormatDesc(ImageFormatDesc* desc, const CreateGraphSettings* settings,
                                  int width, int height, int alphaFlag, int paletteFlag,
                                  int paletteBits, int blockKind, int mipCount) {
  *desc = ImageFormatDesc{};
  // Hardware needs both a ready device and a nonzero backend kind; otherwise the software branch
  // at the end applies.
  const bool hardware = GraphicsSystem.deviceReady != 0 && GraphicsBackendKind != 0;
  desc->hardware = hardware ? 1 : 0;
  desc->systemMemory = static_cast<uint8_t>(settings->systemMemory);
  desc->cubeMap = static_cast<uint8_t>(settings->cubeMap);
  desc->option0 = static_cast<uint8_t>(settings->option0);
  desc->option1 = static_cast<uint8_t>(settings->option1);
  desc->blockKind = static_cast<uint8_t>(blockKind);
  int mips = mipCount;
  // A caller value of -1 defers to the settings, and a settings value of -1 means the full chain:
  // 8x2 counts 8x2, 4x1, 2x1, 1x1, giving 4. Only the settings' 0 is raised to 1; any other caller
  // value is used as it is.
  if (mips == -1) {
    mips = settings->mipCount;
    if (mips == -1) {
      mips = 1;
      int w = width;
      int h = height;
      while (w > 1 || h > 1) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        ++mips;
      }
    } else if (mips == 0) {
      mips = 1;
    }
  }
  desc->mipCount = static_cast<uint8_t>(mips);
  // A drawable image takes its alpha from drawableAlpha rather than alphaFlag. It gets one mip
  // level, no alpha test, no blend and no system memory.
  if (settings->drawable != 0) {
    desc->drawable = 1;
    desc->alphaChannel = static_cast<uint8_t>(settings->drawableAlpha);
    desc->mipCount = 1;
    desc->alphaTest = 0;
    desc->blendGraph = 0;
    desc->systemMemory = 0;
  } else {
    desc->drawable = 0;
    desc->alphaChannel = static_cast<uint8_t>(alphaFlag);
    desc->alphaTest = static_cast<uint8_t>(settings->alphaTest);
    desc->blendGraph = static_cast<uint8_t>(settings->blendGraph);
  }
  if (hardware) {
    int bits = settings->colorBits;
    // Unset colour bits become 32 with alpha, else the screen depth.
    if (bits == 0) bits = alphaFlag != 0 ? 32 : ScreenDepth();
    desc->colorBits = static_cast<uint8_t>(bits);
    desc->channelCount = static_cast<uint8_t>(settings->channelCount);
    if (settings->channelCount > 0) desc->channelBits = static_cast<uint8_t>(settings->channelBits);
    desc->floatChannel = static_cast<uint8_t>(settings->floatChannel);
    desc->software = 0;
    // An alpha channel overrides alpha testing.
    if (desc->alphaChannel != 0) desc->alphaTest = 0;
    // A blend graph becomes a 32-bit image with alpha that is not drawable. It returns early, so
    // the palette and drawable settings below are not applied.
    if (desc->blendGraph != 0) {
      desc->colorBits = 32;
      desc->alphaTest = 0;
      desc->alphaChannel = 1;
      desc->drawable = 0;
      return 0;
    }
    if (desc->drawable != 0) {
      // The drawable mip count comes from drawableMipCount, at least 1, replacing the 1 set above.
      desc->mipCount = static_cast<uint8_t>(settings->drawableMipCount < 1 ? 1 : settings->drawableMipCount);
      desc->channelCount = static_cast<uint8_t>(settings->drawableChannelCount);
      desc->floatChannel = static_cast<uint8_t>(settings->drawableFloat);
      desc->multiSampleCount = static_cast<uint8_t>(settings->multiSampleCount);
      desc->multiSampleQuality = static_cast<uint8_t>(settings->multiSampleQuality);
      return 0;
    }
    if (paletteFlag != 0) {
      desc->palette = 1;
      // Palette bits of 4 stay 4; any other value becomes 8.
      desc->colorBits = paletteBits == 4 ? 4 : 8;
    }
    return 0;
  }
  // The software branch clears block compression, channels, float, cube map, system memory and
  // mips. Every image that is not a blend graph is marked drawable.
  desc->blockKind = 0;
  desc->colorBits = static_cast<uint8_t>(settings->colorBits != 0 ? settings->colorBits : ScreenDepth());
  desc->palette = static_cast<uint8_t>(paletteFlag);
  desc->channelCount = 0;
  desc->channelBits = 0;
  desc->alphaTest = 0;
  desc->floatChannel = 0;
  desc->software = 1;
  desc->systemMemory = 0;
  desc->cubeMap = 0;
  desc->drawable = desc->blendGraph != 0 ? 0 : 1;
  desc->mipCount = 0;
  desc->multiSampleCount = 0;
  return 0;
}

int Graphics_Image_TextureFormatIndex(const ImageFormatDesc* desc) {
  const int kind = desc->blockKind;
  // Block kinds 1 to 11 map straight to indices 12 to 22, before any other field is read.
  if (kind >= 1 && kind <= 11) return 11 + kind;
  const bool drawable = desc->drawable != 0;
  const bool floating = desc->floatChannel != 0;
  const int bits = desc->channelBits;
  const int colorBits = desc->colorBits;
  if (desc->channelCount == 1) {
    // The width test uses the per-channel bits when they are set, else the total colour bits, with
    // thresholds that depend on floating. One float channel of 32 bits, not drawable, gives 27 + 2
    // + 1 = 30.
    const bool wide = floating ? (bits != 0 ? bits >= 32 : colorBits >= 32)
                               : (bits != 0 ? bits >= 16 : colorBits >= 16);
    const int first = drawable ? 41 : 27;
    return first + (floating ? 2 : 0) + (wide ? 1 : 0);
  }
  if (desc->channelCount == 2) {
    const bool wide = floating ? (bits != 0 ? bits >= 32 : colorBits >= 64)
                               : (bits != 0 ? bits >= 16 : colorBits >= 32);
    const int first = drawable ? 45 : 31;
    return first + (floating ? 2 : 0) + (wide ? 1 : 0);
  }
  // 4-bit and 8-bit colour choose by alpha channel first, then by alpha test.
  if (colorBits == 4) return desc->alphaChannel != 0 ? 2 : desc->alphaTest != 0 ? 4 : 0;
  if (colorBits == 8) return desc->alphaChannel != 0 ? 3 : desc->alphaTest != 0 ? 5 : 1;
  if (floating) {
    // Float without channel bits takes the higher index only at 128 colour bits. Drawable float
    // adds 14.
    const int index = bits != 0 ? (bits < 32 ? 25 : 26) : (colorBits == 128 ? 26 : 25);
    return drawable ? index + 14 : index;
  }
  if (bits > 8) return drawable ? 38 : 24;
  if (!drawable) {
    // Non-drawable integer images use a base of 6, 8 or 10 by alpha kind, plus 1 at 32 bits. Alpha
    // channel at 32 bits gives 9.
    const int index = desc->alphaChannel != 0 ? 8 : desc->alphaTest != 0 ? 10 : 6;
    return colorBits == 32 ? index + 1 : index;
  }
  // A drawable integer image with any alpha gives 37; otherwise 16-bit gives 35 and anything else
  // gives 36.
  if (desc->alphaChannel != 0 || desc->alphaTest != 0) return 37;
  return colorBits == 16 ? 35 : 36;
}

int Graphics_Image_ListTextureSizes(int size, uint16_t* sizes, int allowRounded, int forceSplit,
                                    int sizeLimit, int blockCompressed) {
  // Splits one axis into texture sizes and writes them when sizes is non-null. Returns the count;
  // 0 for a size of 0 or less, or for a limit below the minimum.
  const int limit = sizeLimit != 0 ? sizeLimit : GraphicsCaps.maxTextureSize;
  const int minimum = blockCompressed != 0 ? 4 : 1;
  if (limit < minimum || size <= 0) return 0;
  auto put = [&](int index, int value) {
    if (sizes != nullptr) sizes[index] = static_cast<uint16_t>(value);
  };
  // If the device is not restricted to power-of-two sizes (or only conditionally), a size within
  // the limit fits one texture. Block compression rounds up to 4, so 5 becomes 8.
  const bool anySize =
      GraphicsCaps.powerOfTwoTextures == 0 || GraphicsCaps.nonPowerOfTwoConditional != 0;
  if (forceSplit == 0 && anySize && size <= limit) {
    put(0, blockCompressed != 0 ? RoundUp4(size) : size);
    return 1;
  }
  if (size <= minimum) {
    put(0, minimum);
    return 1;
  }
  // t halves from the limit until it is no larger than the size. With a limit of 2048 and a size
  // of 600, t is 512.
  int t = limit;
  while (t > minimum && t > size) t /= 2;
  // When rounding is allowed, the whole axis takes one texture of 2t if t is short. A size of 600
  // then gets 1024.
  const bool rounded =
      allowRounded != 0 || (sizeLimit == 0 && size <= GraphicsScreen.width);
  if (rounded && 2 * t <= limit) {
    put(0, t < size ? 2 * t : t);
    return 1;
  }
  // Otherwise the split is greedy. It takes t; if the rest exceeds 3/4 of t and t is below the
  // limit, it widens the last size to 2t and stops; else it halves t to fit the rest. With limit
  // 512 and size 600: 512, rest 88, t drops to 64, rest 24, then 64 widens to 128. The result is
  // 512 and 128.
  int last[2] = {0, 0};
  int count = 0;
  int rest = size;
  for (;;) {
    // kMaxTextureTiles + 1 signals that too many pieces would be needed.
    if (count >= kMaxTextureTiles) return kMaxTextureTiles + 1;
    put(count, t);
    last[0] = last[1];
    last[1] = t;
    ++count;
    rest -= t;
    if (rest <= 0) break;
    if (rest * 4 > t * 3 && t < limit) {
      put(count - 1, 2 * t);
      last[1] = 2 * t;
      break;
    }
    while (t > rest && t > minimum) t /= 2;
  }
  // Two equal trailing sizes merge into one of double size when that fits the limit, so 256, 256
  // becomes 512.
  if (count >= 2 && last[0] == last[1] && 2 * last[1] <= limit) {
    put(count - 2, 2 * last[1]);
    --count;
  }
  return count;
}

// ---- Image set-up ---------------------------------------------------------------

int Graphics_Image_SetupGraphImage(const CreateGraphSettings* settings, int graph, int width,
                                   int height, int alphaFlag, int paletteFlag, int paletteBits,
                                   int blockKind, int mipCount, int async) {
  // The lookup passes 1 so it does not wait on the graph's own pending load.
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 1);
  if (record == nullptr || width <= 0 || height <= 0) return -1;
  ImageFormatDesc desc;
  Graphics_Image_MakeFormatDesc(&desc, settings, width, height, alphaFlag, paletteFlag, paletteBits,
                                blockKind, mipCount);
  // Only block kinds 1 to 7 count as block-compressed for tile sizing.
  const int blockCompressed = blockKind >= 1 && blockKind <= 7 ? 1 : 0;
  int tileCount = 0;
  if (desc.hardware != 0) {
    // This first layout pass only counts tiles, to size the allocation.
    tileCount = LayoutTiles(width, height, settings->singleTexture, settings->maxTextureSize,
                            blockCompressed, desc.drawable, nullptr);
    if (tileCount <= 0) return -1;
  }
  // One zeroed block holds the shared image, then tileCount texture tiles, then tileCount backend
  // records. Soft images have none of either.
  const size_t bytes = sizeof(SharedImageRecord) +
                       static_cast<size_t>(tileCount) * (sizeof(TextureTile) + sizeof(BackendTextureRecord));
  auto* image = static_cast<SharedImageRecord*>(TrackedCalloc(bytes, __FILE__, __LINE__));
  if (image == nullptr) {
    LogAddUtf16(u"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
    return -1;
  }
  image->tiles = reinterpret_cast<TextureTile*>(image + 1);
  image->textures = reinterpret_cast<BackendTextureRecord*>(image->tiles + tileCount);
  // -1 marks that no movie is attached; ReleaseSharedImage checks for it.
  image->movie = -1;
  image->desc = desc;
  image->transparentColor = settings->transparentColor;
  image->singleTexture = settings->singleTexture;
  image->width = width;
  image->height = height;
  // The count starts at 1 for this graph; attached regions add to it.
  image->refCount = 1;
  record->systemFlag = settings->systemFlag;
  record->keepFlag = settings->keepFlag;
  // The graph covers the whole image from its origin, in both integer and float fields.
  record->x = record->y = 0;
  record->fx = record->fy = 0.0f;
  record->width = width;
  record->height = height;
  record->fwidth = static_cast<float>(width);
  record->fheight = static_cast<float>(height);
  if (desc.hardware != 0) {
    image->formatIndex = Graphics_Image_TextureFormatIndex(&desc);
    image->mipCount = desc.mipCount;
    image->textureCount = tileCount;
    // This second pass uses the same arguments as the counting pass, so it writes exactly
    // tileCount tiles.
    LayoutTiles(width, height, settings->singleTexture, settings->maxTextureSize, blockCompressed,
                desc.drawable, image->tiles);
    for (int index = 0; index < tileCount; ++index) {
      TextureTile& tile = image->tiles[index];
      tile.texture = &image->textures[index];
      // The used part is clipped to the image: for a width of 600, a 128-wide tile at x 512 uses
      // 88.
      tile.usedWidth = std::min(tile.textureWidth, width - tile.x);
      tile.usedHeight = std::min(tile.textureHeight, height - tile.y);
    }
    if (desc.drawable != 0 && settings->depthBuffer != 0) {
      image->depthBuffer = 1;
      // 24 bits give kind 1, 32 bits give kind 2, and any other value gives 0.
      image->depthBufferKind =
          settings->depthBufferBits == 24 ? 1 : settings->depthBufferBits == 32 ? 2 : 0;
    }
    // On failure only the block is freed; record->image has not been set yet.
    if (Graphics_Hardware_MakeImageTextures(image, async) < 0) {
      TrackedFree(image);
      return -1;
    }
  } else {
    const bool alpha = desc.alphaChannel != 0;
    const int depth = desc.colorBits;
    int result = 0;
    if (desc.blendGraph != 0) {
      image->formatIndex = 53;
      // A blend graph gets an 8-bit grey memory image.
      result = SetupMemImg(&image->softImage, width, height, -1, 0, MEMIMG_KIND_GRAY8, 0, 0, 1,
                           nullptr);
      if (result != 0) LogAddUtf16(u"ブレンド画像用メモリイメージの作成に失敗しました\n");
    } else {
      const int kind = depth == 16 ? MEMIMG_KIND_16BIT : MEMIMG_KIND_32BIT;
      // The index is 51 or 53 by depth, plus 1 with alpha.
      image->formatIndex = (depth == 16 ? 51 : 53) + (alpha ? 1 : 0);
      const ColorFormat* format = GetMemImgColorFormat(kind, alpha ? 1 : 0, desc.palette);
      // Paletted images take a fixed key. Others read transparentColor as red in bits 16 to 23,
      // green in 8 to 15 and blue in 0 to 7, and convert it to the format's colour code.
      const uint32_t key = desc.palette != 0
                               ? 0xFFFFu
                               : MakeFormatColorCode(format,
                                                     static_cast<int>(settings->transparentColor >> 16 & 0xFF),
                                                     static_cast<int>(settings->transparentColor >> 8 & 0xFF),
                                                     static_cast<int>(settings->transparentColor & 0xFF), 0);
      // Without the auxiliary planes: a graph's pixels may change after it is
      // loaded, which run-length data would not follow; the per-pixel draws
      // read the pixels as they are.
      result = SetupMemImg(&image->softImage, width, height, -1, key, kind, desc.palette,
                           alpha ? 1 : 0, 0, nullptr);
      if (result != 0) LogAddUtf16(u"メモリイメージの作成に失敗しました\n");
    }
    if (result != 0) {
      TrackedFree(image);
      return -1;
    }
  }
  // The image must be attached before the draw tiles are built, because BuildDrawTiles reads
  // record->image.
  record->image = image;
  if (Graphics_Image_BuildDrawTiles(graph, 0, 1) != 0) {
    // The record is looked up again because BuildDrawTiles may have resized the handle data and
    // moved it.
    record = Graphics_Image_LookupGraphRecord(graph, 1);
    ReleaseMemImg(&record->softImage);
    record->image = nullptr;
    ReleaseSharedImage(image);
    return -1;
  }
  return 0;
}

// ---- Draw tiles -------------------------------------------------------------------

int Graphics_Image_BuildDrawTiles(int graph, int floatPositions, int async) {
  // A soft graph becomes a sub-view of the shared image at the graph's region. A hardware graph
  // gets one draw tile per texture tile that overlaps its region.
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, async);
  if (record == nullptr || record->image == nullptr) return -1;
  SharedImageRecord* image = record->image;
  if (image->desc.hardware == 0) {
    // The old sub-view is released before the new one is made.
    ReleaseMemImg(&record->softImage);
    MakeMemImgSubView(&record->softImage, &image->softImage, record->x, record->y, record->width,
                      record->height);
    return IsMemImgValid(&record->softImage) != 0 ? 0 : -1;
  }
  const bool useFloat = floatPositions != 0;
  const float gx = useFloat ? record->fx : static_cast<float>(record->x);
  const float gy = useFloat ? record->fy : static_cast<float>(record->y);
  const float gw = useFloat ? record->fwidth : static_cast<float>(record->width);
  const float gh = useFloat ? record->fheight : static_cast<float>(record->height);
  // The test is strict, so tiles that only touch the region's edge are skipped.
  auto overlaps = [&](const TextureTile& tile) {
    if (useFloat) {
      return gx < static_cast<float>(tile.x + tile.usedWidth) && static_cast<float>(tile.x) < gx + gw &&
             gy < static_cast<float>(tile.y + tile.usedHeight) && static_cast<float>(tile.y) < gy + gh;
    }
    return record->x < tile.x + tile.usedWidth && tile.x < record->x + record->width &&
           record->y < tile.y + tile.usedHeight && tile.y < record->y + record->height;
  };
  int count = 0;
  for (int index = 0; index < image->textureCount; ++index) {
    if (overlaps(image->tiles[index])) ++count;
  }
  // A region that overlaps no tile fails.
  if (count == 0) {
    LogAddUtf16(u"テクスチャ描画情報の作成に失敗しました\n");
    return -1;
  }
  // Beyond kGraphInlineDrawTiles, the handle data grows to the record plus count tiles. The resize
  // may move it, so the record is fetched again.
  if (count > kGraphInlineDrawTiles) {
    const int bytes = static_cast<int>(sizeof(GraphRecord) + sizeof(DrawTile) * count);
    if (ResizeHandleData(graph, bytes) != 0) {
      LogAddUtf16(u"画像描画情報格納用メモリの確保に失敗しました\n");
      return -1;
    }
    record = reinterpret_cast<GraphRecord*>(LookupHandleData(graph));
  }
  DrawTile* tiles = record->DrawTiles();
  // The graph's full size feeds the corner flags below.
  const float fullWidth = record->fwidth;
  const float fullHeight = record->fheight;
  int built = 0;
  for (int index = 0; index < image->textureCount; ++index) {
    TextureTile& texture = image->tiles[index];
    if (!overlaps(texture)) continue;
    DrawTile& tile = tiles[built++];
    tile = DrawTile{};
    tile.texture = &texture;
    const Span sx = PieceSpan(gx, gw, static_cast<float>(texture.x), static_cast<float>(texture.usedWidth));
    const Span sy = PieceSpan(gy, gh, static_cast<float>(texture.y), static_cast<float>(texture.usedHeight));
    tile.fx = sx.graphStart;
    tile.fy = sy.graphStart;
    tile.ftextureX = sx.textureStart;
    tile.ftextureY = sy.textureStart;
    tile.fwidth = sx.size;
    tile.fheight = sy.size;
    // The integer fields truncate the float ones.
    tile.x = static_cast<int>(sx.graphStart);
    tile.y = static_cast<int>(sy.graphStart);
    tile.textureX = static_cast<int>(sx.textureStart);
    tile.textureY = static_cast<int>(sy.textureStart);
    // The float path rounds widths up through IntegerPieceSize; in the integer path the float
    // sizes are already whole.
    if (useFloat) {
      tile.width = IntegerPieceSize(sx, tile.textureX, texture.usedWidth);
      tile.height = IntegerPieceSize(sy, tile.textureY, texture.usedHeight);
    } else {
      tile.width = static_cast<int>(sx.size);
      tile.height = static_cast<int>(sy.size);
    }
    const float textureWidth = static_cast<float>(texture.textureWidth);
    const float textureHeight = static_cast<float>(texture.textureHeight);
    const float xs[2] = {tile.fx, tile.fx + tile.fwidth};
    const float ys[2] = {tile.fy, tile.fy + tile.fheight};
    // Texture coordinates are divided by the full texture size, not the used size, so a partly
    // used tile samples only its used part.
    const float us[2] = {tile.ftextureX / textureWidth, (tile.ftextureX + tile.fwidth) / textureWidth};
    const float vs[2] = {tile.ftextureY / textureHeight,
                         (tile.ftextureY + tile.fheight) / textureHeight};
    for (int corner = 0; corner < 4; ++corner) {
      // Bit 0 of the corner picks the column and bit 1 the row: 0 is top-left, 1 top-right, 2
      // bottom-left, 3 bottom-right.
      const int column = corner & 1;
      const int row = corner >> 1;
      tile.vertices[corner][0] = xs[column];
      tile.vertices[corner][1] = ys[row];
      tile.vertices[corner][2] = us[column];
      tile.vertices[corner][3] = vs[row];
      // The flag is 1 when the corner lies on or above the line from (0, fullHeight) to
      // (fullWidth, 0). In a 100x100 graph, (0,0) gives 1 and (100,100) gives 0.
      tile.cornerFlags[corner] =
          ys[row] <= fullHeight - xs[column] * fullHeight / fullWidth ? 1 : 0;
    }
  }
  // The count is stored only once every tile is built.
  record->drawTileCount = built;
  return 0;
}

// ---- Load sources -----------------------------------------------------------------

int WideCharCount(const char16_t* text) {
  // Counts the characters before the terminator, not including it.
  int count = 0;
  while (text[count] != 0) ++count;
  return count;
}

int Graphics_Image_DescribeBitmap(const ColorFormat* format, platform::HBITMAP bitmap,
                                  BASEIMAGE* image) {
  // The description points at the bitmap's own bits rather than copying them, so it is valid only
  // while the bitmap exists. It fails for a null format, or when GetObjectA returns 0.
  platform::BITMAP info{};
  if (format == nullptr ||
      CallApi(gApiTable.GetObjectA, 0, bitmap, static_cast<int>(sizeof(info)), &info) == 0) {
    return -1;
  }
  *image = BASEIMAGE{};
  image->format = *format;
  image->width = info.bmWidth;
  image->height = info.bmHeight;
  // The pitch rounds up to 4 bytes, so 30 becomes 32.
  image->pitch = RoundUp4(info.bmWidthBytes);
  image->pixels = info.bmBits;
  return 0;
}

int Graphics_Image_SetLoadSource(int dontKeep, int graph, const char16_t* fileName,
                                 const ColorFormat* bitmapFormat, platform::HBITMAP bitmap,
                                 platform::HBITMAP alphaBitmap, const void* memoryImage,
                                 int memorySize, const void* alphaMemoryImage, int alphaMemorySize,
                                 const BASEIMAGE* colorImage, const BASEIMAGE* alphaImage,
                                 int flip, int premultiply, int transparentOff, int shareWith,
                                 int async) {
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, async);
  if (record == nullptr) return -1;
  // The old source is dropped first, so every later return leaves the graph without a load source
  // unless one is set below.
  ReleaseSource(record);
  BASEIMAGE bitmapColor{};
  BASEIMAGE bitmapAlpha{};
  // A bitmap replaces the caller's base images. An alpha bitmap that cannot be described is simply
  // left out, unlike the colour bitmap.
  if (bitmap != nullptr) {
    if (Graphics_Image_DescribeBitmap(bitmapFormat, bitmap, &bitmapColor) != 0) return -1;
    colorImage = &bitmapColor;
    alphaImage = nullptr;
    if (alphaBitmap != nullptr &&
        Graphics_Image_DescribeBitmap(bitmapFormat, alphaBitmap, &bitmapAlpha) == 0) {
      alphaImage = &bitmapAlpha;
    }
  }
  if (dontKeep != 0) return 0;
  // Sharing takes the other graph's source by reference and ignores every other argument. If the
  // other graph has no source, this graph stays without one.
  if (shareWith != -1) {
    GraphRecord* other = Graphics_Image_LookupGraphRecord(shareWith, async);
    if (other != nullptr && other->source != nullptr) {
      record->source = other->source;
      ++record->source->refCount;
    }
    return 0;
  }
  // The block size is the header plus exactly one of: the name with its terminator, the memory
  // image or images, or the base image headers with their pixels. File name wins over memory, and
  // memory over base images; with none of them, no source is kept.
  size_t bytes = sizeof(GraphLoadSource);
  if (fileName != nullptr) {
    bytes += (static_cast<size_t>(WideCharCount(fileName)) + 1) * sizeof(char16_t);
  } else if (memoryImage != nullptr) {
    bytes += static_cast<size_t>(memorySize) + static_cast<size_t>(alphaMemoryImage != nullptr ? alphaMemorySize : 0);
  } else if (colorImage != nullptr) {
    for (const BASEIMAGE* part : {colorImage, alphaImage}) {
      if (part == nullptr) continue;
      const int64_t pixels = Graphics_Image_BaseImageBytes(part);
      // A negative byte count from the pixel-size query fails the call.
      if (pixels < 0) return -1;
      bytes += sizeof(BASEIMAGE) + static_cast<size_t>(pixels);
    }
  } else {
    return 0;
  }
  // Only the header is cleared: the copies below fill the whole tail.
  auto* source = static_cast<GraphLoadSource*>(TrackedAlloc(bytes, __FILE__, __LINE__));
  if (source == nullptr) {
    LogAddUtf16(fileName != nullptr     ? u"転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n"
                : memoryImage != nullptr ? u"転送する画像データを保存するメモリ領域の確保に失敗しました\n"
                                         : u"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n");
    return -1;
  }
  *source = GraphLoadSource{};
  // The copied data follows the header in the same block, so a single TrackedFree releases
  // everything.
  auto* tail = reinterpret_cast<unsigned char*>(source + 1);
  if (fileName != nullptr) {
    source->fileName = reinterpret_cast<char16_t*>(tail);
    std::memcpy(tail, fileName, (static_cast<size_t>(WideCharCount(fileName)) + 1) * sizeof(char16_t));
  } else if (memoryImage != nullptr) {
    source->memoryImage = tail;
    source->memorySize = memorySize;
    std::memcpy(tail, memoryImage, static_cast<size_t>(memorySize));
    if (alphaMemoryImage != nullptr) {
      // The alpha bytes follow the colour bytes directly.
      source->alphaMemoryImage = tail + memorySize;
      source->alphaMemorySize = alphaMemorySize;
      std::memcpy(tail + memorySize, alphaMemoryImage, static_cast<size_t>(alphaMemorySize));
    }
  } else {
    // Each base image copy is a header followed by its pixels, with the pixels pointer redirected
    // to the copy.
    BASEIMAGE** slots[2] = {&source->colorImage, &source->alphaImage};
    const BASEIMAGE* parts[2] = {colorImage, alphaImage};
    for (int index = 0; index < 2; ++index) {
      if (parts[index] == nullptr) continue;
      auto* copy = reinterpret_cast<BASEIMAGE*>(tail);
      *copy = *parts[index];
      const auto pixels = static_cast<size_t>(Graphics_Image_BaseImageBytes(parts[index]));
      copy->pixels = tail + sizeof(BASEIMAGE);
      std::memcpy(copy->pixels, parts[index]->pixels, pixels);
      *slots[index] = copy;
      tail += sizeof(BASEIMAGE) + pixels;
    }
  }
  source->flip = flip;
  source->premultiply = premultiply;
  source->transparentOff = transparentOff;
  // Graphs that share this source increment the count.
  source->refCount = 1;
  record->source = source;
  return 0;
}

int Graphics_Image_ShareLoadSource(int graph, const char16_t* fileName, int flip, int premultiply,
                                   int transparentOff, int shareWith, int async) {
  LoadGraphSettings settings;
  // Only dontKeepSource is used from the snapshot; the handles buffer is freed at once.
  Graphics_Image_FillLoadGraphSettings(&settings);
  TrackedFree(settings.create.wantedHandles);
  return Graphics_Image_SetLoadSource(settings.dontKeepSource, graph, fileName, nullptr, nullptr,
                                      nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, flip,
                                      premultiply, transparentOff, shareWith, async);
}

int Graphics_Image_AttachSharedRegion(int graph, int floatFlag, int x, float fx, int y, float fy,
                                      int width, float fwidth, int height, float fheight,
                                      int parent, int async) {
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, async);
  GraphRecord* source = Graphics_Image_LookupGraphRecord(parent, async);
  // Both graphs must exist, and the parent must have an image.
  if (record == nullptr || source == nullptr || source->image == nullptr) return -1;
  // The parent's lookup may have completed a load that moved nothing, but a
  // second lookup keeps the record current.
  record = Graphics_Image_LookupGraphRecord(graph, 1);
  // The graph takes a counted reference to the parent's image.
  record->image = source->image;
  ++record->image->refCount;
  // The call reaches the sharing path, which takes the parent's load source.
  if (Graphics_Image_ShareLoadSource(graph, nullptr, 0, 0, 0, parent, 1) != 0) return -1;
  // Offsets are relative to the parent. A parent at x 64 with a child at x 16 puts the child at 80
  // in the shared image, for both the source and the used positions.
  record->sourceX = source->sourceX + x;
  record->sourceY = source->sourceY + y;
  record->fsourceX = source->fsourceX + fx;
  record->fsourceY = source->fsourceY + fy;
  record->x = source->x + x;
  record->y = source->y + y;
  record->fx = source->fx + fx;
  record->fy = source->fy + fy;
  record->width = width;
  record->height = height;
  record->fwidth = fwidth;
  record->fheight = fheight;
  record->systemFlag = source->systemFlag;
  record->keepFlag = source->keepFlag;
  // floatFlag chooses whether the draw tiles follow the float or the integer region fields.
  return Graphics_Image_BuildDrawTiles(graph, floatFlag, 1);
}

// ---- Deletion and dump ------------------------------------------------------------

int Graphics_Image_TerminateGraph(HandleHeader* header) {
  // Registered as the graph type's terminate call in Graphics_Image_GetHandleTypeInfo.
  GraphRecord* record = RecordOf(header);
  const int handle = header->handle;
  if (GraphicsSystem.started != 0) {
    int target = -1;
    GetRenderTargetSlot(0, &target, nullptr, nullptr);
    // A graph that is the current draw target is swapped out for target -4 before its image goes.
    if (target == handle) SetDrawTarget(-4);
    Graphics_DrawState_ForgetDepthBufferGraph(handle);
    if (GraphicsSystem.deviceReady != 0) {
      // Slots 1 to 7 are cleared only when the device is ready; slot 0 is handled above.
      for (int slot = 1; slot < 8; ++slot) {
        if (GetRenderTargetSlot(slot, &target, nullptr, nullptr) == 0 && target == handle) {
          SetRenderTargetSlot(slot, -1, 0, 0);
        }
      }
    }
  }
  // The graph's own soft-image view is released before its reference to the shared image is
  // dropped.
  ReleaseMemImg(&record->softImage);
  SharedImageRecord* image = record->image;
  record->image = nullptr;
  ReleaseSharedImage(image);
  ReleaseSource(record);
  // The flag lets whoever holds lostNotify learn that the graph is gone.
  if (record->lostNotify != nullptr) *record->lostNotify = 1;
  return 0;
}

int Graphics_Image_DumpGraph(HandleHeader* header) {
  GraphRecord* record = RecordOf(header);
  // A file name is shown only when the source came from a file; otherwise the line reads None.
  const char16_t* name = record->source != nullptr && record->source->fileName != nullptr
                             ? record->source->fileName
                             : u"None";
  LogFormatUtf16(u"Handle:0x%08x Size:%dx%d UsePos:%d,%d File:%s", header->handle, record->width,
                 record->height, record->x, record->y, name);
  return 0;
}

int Graphics_Image_KeepOnDeleteAll(HandleHeader* header) {
  const GraphRecord* record = RecordOf(header);
  // System graphs are always kept. Graphs with keepFlag are kept unless the graphics system is
  // shutting down.
  if (record->systemFlag != 0) return 1;
  return record->keepFlag != 0 && GraphicsSystem.shuttingDown == 0 ? 1 : 0;
}

GraphicsHandleTypeInfo Graphics_Image_GetHandleTypeInfo(int type) {
  // The graph type gives its record size, a null second entry, and the terminate and dump calls.
  // Every other type is passed to the shader table.
  if (type == HandleTypeGraph) {
    return {kGraphRecordBytes, nullptr, &Graphics_Image_TerminateGraph, &Graphics_Image_DumpGraph};
  }
  return Graphics_Shader_GetHandleTypeInfo(type);
}
