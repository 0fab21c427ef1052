// Transferring base images into graphs: the software copy, the hardware
// per-texture walk with its clippers, the wrappers, the cells of divided
// graphs and the copy of a draw-target rectangle.
#include <algorithm>

#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Image/BlockDecode.h"
#include "Image/ColorFormat.h"
#include "Log.h"

namespace {

// Format kinds 1 to 7 are the ones this file treats as block-compressed: their sizes and
// rectangles are rounded up to 4 and they may be decoded before copying.
bool IsBlockKind(int kind) { return kind >= 1 && kind <= 7; }
// Rounds up to the next multiple of 4 by adding 3 and clearing the low two bits, e.g. 5 gives 8
// and 8 stays 8.
int RoundUp4(int value) { return (value + 3) & ~3; }

// A shallow copy that may own a decoded buffer.
struct TransferImage {
  // A by-value copy of the caller's record, so rounding its width and height here never changes
  // the caller's image.
  BASEIMAGE image{};
  // Set only after a successful Decode, so the destructor never calls ReleaseBaseImage on a record
  // that was only copied.
  bool decoded = false;
  ~TransferImage() {
    if (decoded) ReleaseBaseImage(&image);
  }
  // Returns -1 and leaves the flag false when decoding fails, so nothing is released later.
  int Decode() {
    if (DecodeDXTBaseImage(&image, 0) != 0) return -1;
    decoded = true;
    return 0;
  }
};

// Finds the transparent colour among a palette software image's entries:
// the first match, or index 0.
void LookUpPaletteTransparent(SharedImageRecord* image) {
  MemImgBase* base = image->softImage.base;
  if (base == nullptr || base->paletteFlag == 0 || base->palette == nullptr) return;
  // The key's three 8-bit fields (bits 16-23, 8-15 and 0-7) are packed into the image's pixel
  // format with a fourth component of 0, so they can be compared with raw palette entries.
  const uint32_t key = image->transparentColor;
  // Palette entries are 2 bytes for the 16-bit kind and 4 bytes for any other kind.
  const int bytes = base->pixelKind == MEMIMG_KIND_16BIT ? 2 : 4;
  const ColorFormat* format = GetMemImgColorFormat(base->pixelKind, 0, 0);
  const uint32_t value = MakeFormatColorCode(format, static_cast<int>(key >> 16 & 0xFF),
                                             static_cast<int>(key >> 8 & 0xFF),
                                             static_cast<int>(key & 0xFF), 0);
  // Stays 0 when no entry matches, so index 0 then becomes the transparent index.
  uint32_t found = 0;
  // Scans 256 entries in order and stops at the first match, so a duplicated colour resolves to
  // its lowest index.
  for (uint32_t index = 0; index < 256; ++index) {
    uint32_t entry = 0;
    const uint8_t* at = base->palette + index * bytes;
    if (bytes == 2) {
      // Entries are read little-endian; for 4-byte entries only the low three bytes are compared,
      // so the fourth byte never affects the match.
      entry = static_cast<uint32_t>(at[0] | at[1] << 8);
      if (entry == (value & 0xFFFF)) {
        found = index;
        break;
      }
    } else {
      entry = static_cast<uint32_t>(at[0] | at[1] << 8 | at[2] << 16);
      if (entry == (value & 0xFFFFFF)) {
        found = index;
        break;
      }
    }
  }
  // Stores the palette index, not the colour, as the software image's transparent value.
  base->transparentColor = found;
}

// Clips a copy of width by height placed at destX, destY against one tile and fills both
// rectangles: where the copy lands in the texture and which source pixels feed it. Returns -1 with
// the rectangles untouched when there is no overlap.
int ClipCopy(int tileX, int tileY, int tileWidth, int tileHeight, int textureX, int textureY,
             const platform::POINT* source, int width, int height, int destX, int destY,
             platform::RECT* textureRect, platform::RECT* sourceRect, int blockFlag) {
  // Right and bottom edges are exclusive, so a copy that only touches the tile's edge counts as no
  // overlap.
  if (destX >= tileX + tileWidth || destX + width <= tileX || destY >= tileY + tileHeight ||
      destY + height <= tileY) {
    return -1;
  }
  // Example on one axis: tile start 256, size 256, copy start 200, size 100. The copy starts
  // before the tile, so texStart 0 and srcStart 56; texEnd = min(256, 44) = 44 and srcEnd = 56 +
  // 44 = 100.
  auto axis = [](int copyStart, int copySize, int tileStart, int tileSize, auto* texStart,
                 auto* texEnd, auto* srcStart, auto* srcEnd) {
    if (copyStart < tileStart) {
      *texStart = 0;
      *srcStart = tileStart - copyStart;
    } else {
      *texStart = copyStart - tileStart;
      *srcStart = 0;
    }
    *texEnd = std::min(tileSize, copyStart + copySize - tileStart);
    *srcEnd = *srcStart + (*texEnd - *texStart);
  };
  axis(destX, width, tileX, tileWidth, &textureRect->left, &textureRect->right, &sourceRect->left,
       &sourceRect->right);
  axis(destY, height, tileY, tileHeight, &textureRect->top, &textureRect->bottom, &sourceRect->top,
       &sourceRect->bottom);
  // Moves the tile-local result to the tile's place inside its texture; texture tiles pass 0 here.
  textureRect->left += textureX;
  textureRect->right += textureX;
  textureRect->top += textureY;
  textureRect->bottom += textureY;
  sourceRect->left += source->x;
  sourceRect->right += source->x;
  sourceRect->top += source->y;
  sourceRect->bottom += source->y;
  // For still-compressed data every edge is rounded up to a multiple of 4, so copies cover whole
  // 4x4 blocks, e.g. left 6 becomes 8.
  if (blockFlag != 0) {
    for (auto* rect : {textureRect, sourceRect}) {
      rect->left = RoundUp4(rect->left);
      rect->top = RoundUp4(rect->top);
      rect->right = RoundUp4(rect->right);
      rect->bottom = RoundUp4(rect->bottom);
    }
  }
  return 0;
}

}  // namespace

int Graphics_Image_ClipCopyToDrawTile(const DrawTile* tile, const platform::POINT* source,
                                      int width, int height, int destX, int destY,
                                      platform::RECT* textureRect, platform::RECT* sourceRect,
                                      int blockFlag) {
  // Draw tiles supply their own texture offset.
  return ClipCopy(tile->x, tile->y, tile->width, tile->height, tile->textureX, tile->textureY,
                  source, width, height, destX, destY, textureRect, sourceRect, blockFlag);
}

int Graphics_Image_ClipCopyToTextureTile(const TextureTile* tile, const platform::POINT* source,
                                         int width, int height, int destX, int destY,
                                         platform::RECT* textureRect, platform::RECT* sourceRect,
                                         int blockFlag) {
  // Texture tiles clip against their used area only and start at the texture's origin.
  return ClipCopy(tile->x, tile->y, tile->usedWidth, tile->usedHeight, 0, 0, source, width, height,
                  destX, destY, textureRect, sourceRect, blockFlag);
}

// Returns -1 on failure and 0 both on success and when there is nothing to copy. imageCoordinates
// nonzero means destX and destY are already in the shared image's space; otherwise the graph
// record's x and y are added.
int Graphics_Image_TransferBaseImageToGraph(const platform::RECT* sourceRect, int destX,
                                            int destY, int graph, const BASEIMAGE* colorImage,
                                            const BASEIMAGE* alphaImage, int blendGraph,
                                            int transparent, int imageCoordinates, int loader) {
  if (GraphicsSystem.started == 0 || colorImage == nullptr || sourceRect == nullptr) return -1;
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, loader);
  if (record == nullptr || record->image == nullptr) return -1;
  SharedImageRecord* image = record->image;
  TransferImage color;
  TransferImage alpha;
  color.image = *colorImage;
  if (alphaImage != nullptr) alpha.image = *alphaImage;
  platform::RECT rect = *sourceRect;
  // Rounding the image size and the source rectangle together keeps them on whole 4x4 blocks.
  if (IsBlockKind(color.image.format.kind)) {
    color.image.width = RoundUp4(color.image.width);
    color.image.height = RoundUp4(color.image.height);
    rect.left = RoundUp4(rect.left);
    rect.top = RoundUp4(rect.top);
    rect.right = RoundUp4(rect.right);
    rect.bottom = RoundUp4(rect.bottom);
  }
  if (alphaImage != nullptr && IsBlockKind(alpha.image.format.kind)) {
    alpha.image.width = RoundUp4(alpha.image.width);
    alpha.image.height = RoundUp4(alpha.image.height);
  }
  // A cube-map graph needs a six-face image (cubeFlag 6), and a plain graph needs any other; a
  // mismatch fails.
  if ((image->desc.cubeMap != 0) != (color.image.cubeFlag == 6)) return -1;
  if (rect.right <= rect.left || rect.bottom <= rect.top) return 0;
  const bool hardware = image->desc.hardware != 0;
  // Both decode choices test the caller's original kinds. The software path always decodes
  // compressed data; the hardware path decodes only when the backend asks for conversion.
  bool decodeColor = IsBlockKind(colorImage->format.kind);
  bool decodeAlpha = alphaImage != nullptr && IsBlockKind(alphaImage->format.kind);
  // When the dispatcher does no work, convert stays 0 and compressed data goes to the textures
  // undecoded.
  if (hardware) {
    int convert = 0;
    int alphaConvert = 0;
    Graphics_Hardware_CheckCompressedFormat(image, colorImage->format.kind, &convert,
                                            alphaImage != nullptr ? alphaImage->format.kind : 0,
                                            &alphaConvert);
    decodeColor = decodeColor && convert != 0;
    decodeAlpha = decodeAlpha && alphaConvert != 0;
  }
  // On any return after this point, the TransferImage destructors release whatever was decoded.
  if ((decodeColor && color.Decode() != 0) || (decodeAlpha && alpha.Decode() != 0)) {
    LogAddUtf16(u"標準イメージ用のメモリ確保に失敗しました\n");
    return -1;
  }
  // Points at the local copy, so the backend sees the rounded or decoded alpha image rather than
  // the caller's.
  const BASEIMAGE* alphaUsed = alphaImage != nullptr ? &alpha.image : nullptr;
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  // Software path: the size is clamped to the graph before the record offset is added. Example:
  // limit 64, destX 40 and a 50-wide rectangle give width 24.
  if (!hardware) {
    const int limitWidth = imageCoordinates != 0 ? image->width : record->width;
    const int limitHeight = imageCoordinates != 0 ? image->height : record->height;
    width = std::min(width, limitWidth - destX);
    height = std::min(height, limitHeight - destY);
    if (imageCoordinates == 0) {
      destX += record->x;
      destY += record->y;
    }
    if (width <= 0 || height <= 0) return 0;
    if (CopyBaseImageToMemImg(&color.image, alphaUsed, &image->softImage, rect.left, rect.top,
                              width, height, destX, destY, transparent) < 0) {
      return -1;
    }
    // Palette graphs recompute the transparent index after every copy, since the copy can change
    // the palette.
    if (image->desc.palette != 0) LookUpPaletteTransparent(image);
    return 0;
  }
  // Hardware path: the size is not clamped here; each tile's clip limits the copy instead.
  if (imageCoordinates == 0) {
    destX += record->x;
    destY += record->y;
  }
  const platform::POINT source{rect.left, rect.top};
  // Block alignment is asked for only while the colour data is still compressed.
  const int block = IsBlockKind(color.image.format.kind) && !decodeColor ? 1 : 0;
  // Bit 0 carries the blend-graph flag and bit 1 the transparency flag to the backend.
  const int flags = (blendGraph != 0 ? 1 : 0) | (transparent != 0 ? 2 : 0);
  // Each tile is clipped on its own and tiles outside the copy are skipped. The first failed
  // transfer returns -1, and tiles already written stay written.
  for (int index = 0; index < image->textureCount; ++index) {
    TextureTile* tile = &image->tiles[index];
    platform::RECT textureRect{};
    platform::RECT copyRect{};
    if (Graphics_Image_ClipCopyToTextureTile(tile, &source, width, height, destX, destY,
                                             &textureRect, &copyRect, block) != 0) {
      continue;
    }
    if (Graphics_Hardware_TransferImageToTexture(&copyRect, textureRect.left, textureRect.top,
                                                 &color.image, alphaUsed, tile, flags, loader) < 0) {
      return -1;
    }
  }
  return 0;
}

int Graphics_Image_TransferImageAt(const BASEIMAGE* colorImage, const BASEIMAGE* alphaImage,
                                   int sourceX, int sourceY, int graph, int transparent,
                                   int loader) {
  if (GraphicsSystem.started == 0 || colorImage == nullptr) return -1;
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, loader);
  if (record == nullptr) return -1;
  // The source offset is stored before the transfer, so it stays set even when the transfer fails;
  // the integer and float forms are kept equal.
  record->sourceX = sourceX;
  record->sourceY = sourceY;
  record->fsourceX = static_cast<float>(sourceX);
  record->fsourceY = static_cast<float>(sourceY);
  // Spans the colour image's full size starting at sourceX, sourceY and lands at 0,0 in the
  // graph's own coordinates, with no blend graph.
  const platform::RECT rect{sourceX, sourceY, sourceX + colorImage->width,
                            sourceY + colorImage->height};
  return Graphics_Image_TransferBaseImageToGraph(&rect, 0, 0, graph, colorImage, alphaImage, 0,
                                                 transparent, 0, loader);
}

int Graphics_Image_TransferBaseImageRectToGraph(const BASEIMAGE* colorImage,
                                                const BASEIMAGE* alphaImage,
                                                const platform::RECT* sourceRect, int destX,
                                                int destY, int graph, int transparent, int loader) {
  if (GraphicsSystem.started == 0 || sourceRect == nullptr) return -1;
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, loader);
  if (record == nullptr) return -1;
  // The offset is the source corner minus the destination, e.g. left 100 and destX 30 give 70.
  record->sourceX = sourceRect->left - destX;
  record->sourceY = sourceRect->top - destY;
  record->fsourceX = static_cast<float>(record->sourceX);
  record->fsourceY = static_cast<float>(record->sourceY);
  return Graphics_Image_TransferBaseImageToGraph(sourceRect, destX, destY, graph, colorImage,
                                                 alphaImage, 0, transparent, 0, loader);
}

int Graphics_Image_TransferDivImages(const BASEIMAGE* colorImage, const BASEIMAGE* alphaImage,
                                     int count, int columns, int rows, int columnStep,
                                     float fcolumnStep, int rowStep, float frowStep,
                                     const int* handles, int flip, int transparent, int loader) {
  // count must lie between 1 and columns * rows.
  if (count > columns * rows || handles == nullptr || count <= 0) return -1;
  SharedImageRecord* shared = nullptr;
  bool oneImage = true;
  for (int index = 0; index < count; ++index) {
    GraphRecord* record = Graphics_Image_LookupGraphRecord(handles[index], loader);
    if (record == nullptr) return -1;
    // Cells run row by row; flip mirrors the column. With 4 columns, index 5 is row 1, column 1,
    // or column 2 when flipped.
    const int row = index / columns;
    const int column = flip != 0 ? columns - 1 - index % columns : index % columns;
    record->sourceX = columnStep * column;
    record->sourceY = rowStep * row;
    record->fsourceX = fcolumnStep * static_cast<float>(column);
    record->fsourceY = frowStep * static_cast<float>(row);
    if (index == 0) shared = record->image;
    // oneImage stays true only when every handle shares the first handle's shared image.
    if (record->image != shared) oneImage = false;
  }
  // When all cells share one image, a single transfer of the whole image in image coordinates
  // fills every cell at once.
  if (oneImage && shared != nullptr) {
    const platform::RECT rect{0, 0, shared->width, shared->height};
    return Graphics_Image_TransferBaseImageToGraph(&rect, 0, 0, handles[0], colorImage, alphaImage,
                                                   0, transparent, 1, loader);
  }
  // Otherwise each cell is transferred from its own recorded offset and size. The first loop
  // already returned -1 for any handle without a record. The first failure stops the loop, and
  // earlier cells keep their pixels.
  for (int index = 0; index < count; ++index) {
    GraphRecord* record = Graphics_Image_LookupGraphRecord(handles[index], loader);
    const platform::RECT rect{record->sourceX, record->sourceY, record->sourceX + record->width,
                              record->sourceY + record->height};
    if (Graphics_Image_TransferBaseImageToGraph(&rect, 0, 0, handles[index], colorImage, alphaImage,
                                                0, transparent, 0, loader) != 0) {
      return -1;
    }
  }
  return 0;
}

int Graphics_Image_CopyTargetRectToGraph(int source, int surface, int mip, int left, int top,
                                         int right, int bottom, int destX, int destY,
                                         int destGraph) {
  GraphRecord* dest = Graphics_Image_LookupGraphRecord(destGraph, 0);
  if (dest == nullptr) return -1;
  // When source is not a graph, its size is taken from the graph in render-target slot 0.
  GraphRecord* from = Graphics_Image_LookupGraphRecord(source, 0);
  int sourceWidth = 0;
  int sourceHeight = 0;
  if (from != nullptr) {
    sourceWidth = from->width;
    sourceHeight = from->height;
  } else {
    int target = -1;
    GetRenderTargetSlot(0, &target, nullptr, nullptr);
    GetGraphDimensions(target, &sourceWidth, &sourceHeight);
  }
  // The source rectangle must lie inside the source, and its copy must fit the destination, e.g.
  // left 10, right 30 and destX 50 need a destination at least 70 wide.
  if (left < 0 || left >= right || top < 0 || top >= bottom || right > sourceWidth ||
      bottom > sourceHeight || destX < 0 || destY < 0 || destX + (right - left) > dest->width ||
      destY + (bottom - top) > dest->height) {
    return -1;
  }
  if (dest->image == nullptr) return -1;
  if (dest->image->desc.hardware == 0) {
    // A software destination copies from the source graph's software image, or from the main
    // screen when source is not a graph.
    MEMIMG* image = from != nullptr ? Graphics_Image_GetSoftImage(from) : &GraphicsSystem.mainScreen;
    if (image == nullptr) return -1;
    const platform::RECT rect{left, top, right, bottom};
    return CopyMemImgRect(&dest->softImage, image, &rect, destX, destY) < 0 ? -1 : 0;
  }
  // Hardware destinations leave the capture to the backend, passing the raw source handle
  // alongside its record.
  return Graphics_Hardware_CaptureScreenToImage(dest, from, source, surface, mip, sourceWidth,
                                                sourceHeight, left, top, right, bottom, destX,
                                                destY);
}
