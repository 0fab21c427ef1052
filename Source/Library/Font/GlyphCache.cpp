// The glyph cache: cell records, the index, round-robin reuse, and glyph
// bitmaps turned into memory-image cells.
#include "Font/GlyphCache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Font/FontData.h"
#include "Font/PlatformFont.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Image/BaseImageOps.h"
#include "Main/Log.h"
#include "Main/Memory.h"

namespace {

// CacheTextChars keeps up to this many collected and queued codes in arrays on the stack. Longer
// texts get heap vectors sized to the text's length, which is enough because each character uses
// at least one unit.
constexpr int kScratchUnits = 1024;

// Levels of a normalised glyph: set/clear or 16 levels.
enum class LevelScale { Bit, Sixteen };

// A count of set bits for each byte value. CountBlock uses it to count the set samples in a whole
// byte, or in a nibble, with one lookup.
struct LevelTables {
  std::array<uint8_t, 256> bitCount{};
  LevelTables() {
    for (int i = 0; i < 256; ++i) bitCount[i] = static_cast<uint8_t>(__builtin_popcount(i));
  }
};
// The table is built once, on the first call, as a function-local static. After that every caller
// shares the same copy.
const LevelTables& Tables() {
  static const LevelTables tables;
  return tables;
}

// Font type bit 0 marks an edged type and bit 1 an anti-aliased type. Every cache and render
// decision in this file tests these two bits.
bool HasEdge(uint32_t type) { return (type & 1) != 0; }
bool IsAntiAliased(uint32_t type) { return (type & 2) != 0; }

// A non-edged type counts as edge 0 whatever its edgeSize holds. Cell sizes, offsets and grown
// widths therefore never include an edge for those types.
int EdgeOf(const FontHandleData& font) { return HasEdge(font.type) ? font.edgeSize : 0; }

// The fixed edge stamps of sizes 1-4: the cells of each row, centred.
constexpr int kEdgeRows1[] = {1, 3, 1};
// Each stamp table has 2e + 1 rows, and every row width is odd so the row centres on column e.
constexpr int kEdgeRows2[] = {3, 5, 5, 5, 3};
constexpr int kEdgeRows3[] = {1, 5, 5, 7, 5, 5, 1};
constexpr int kEdgeRows4[] = {5, 7, 9, 9, 9, 9, 9, 7, 5};

// Whether the stamp of edge size e covers (i, j) of its (2e + 1)-square.
bool StampCovers(const FontHandleData& font, int e, int i, int j) {
  // Sizes 1 to 4 use the fixed row tables. Larger sizes use the font's edge pattern when its
  // dimensions are exactly (2e + 1) square; otherwise the disc test is computed directly.
  const int* rows = nullptr;
  switch (e) {
    case 1: rows = kEdgeRows1; break;
    case 2: rows = kEdgeRows2; break;
    case 3: rows = kEdgeRows3; break;
    case 4: rows = kEdgeRows4; break;
    default: {
      const BASEIMAGE& pattern = font.edgePattern;
      if (pattern.pixels != nullptr && pattern.width == 2 * e + 1 && pattern.height == 2 * e + 1) {
        return static_cast<const uint8_t*>(pattern.pixels)[j * pattern.pitch + i] != 0;
      }
      // Disc test with e = 5: the corner (0, 0) gives 25 + 25 = 50 > 25, so it is not covered. The
      // point (0, 5) gives 25 + 0 = 25, so it is covered.
      return (i - e) * (i - e) + (j - e) * (j - e) <= e * e;
    }
  }
  // Row width w covers the columns from e - (w - 1)/2 to e + (w - 1)/2. For example, e = 2 with a
  // row width of 3 covers columns 1 to 3 of 0 to 4.
  const int half = (rows[j] - 1) / 2;
  return i >= e - half && i <= e + half;
}

// Unhooks the cell's previous character so lookups stop finding this cell. A cell that is not in
// use is left alone. An indexed cell clears its index entry; a list cell is removed by shifting
// the later list entries down, which keeps the list in insertion order.
void ReleaseCell(FontHandleData* font, GlyphCacheEntry* cell) {
  if (cell->inUse == 0) return;
  if (cell->indexEntry != nullptr) {
    cell->indexEntry->cached = 0;
    cell->indexEntry->entry = nullptr;
    cell->indexEntry = nullptr;
  } else {
    GlyphCacheEntry** end = font->wideList + font->wideCount;
    GlyphCacheEntry** at = std::find(font->wideList, end, cell);
    if (at != end) {
      std::copy(at + 1, end, at);
      --font->wideCount;
    }
  }
  cell->inUse = 0;
}

// Characters up to 0xFFFF with no second code go into the paged index. All others, and any
// character whose index page could not be allocated, go into the wide list.
void EnterCell(FontHandleData* font, GlyphCacheEntry* cell) {
  FontCharIndexEntry* entry =
      cell->code <= 0xFFFF && cell->secondCode == 0 ? font->index.Make(cell->code) : nullptr;
  if (entry != nullptr) {
    entry->cached = 1;
    entry->entry = cell;
    cell->indexEntry = entry;
  } else {
    // Characters beyond the index (and, out of memory, those of a page that
    // could not be made) are found in the list.
    if (font->wideCount >= kFontWideListMax) {
      // The list is full: the oldest entry other than this one leaves it.
      GlyphCacheEntry* oldest = font->wideList[0] != cell ? font->wideList[0] : font->wideList[1];
      // The evicted cell is only marked unused. Its pixels stay, and when round-robin reuses it
      // later, ReleaseCell skips it because inUse is 0.
      oldest->inUse = 0;
      GlyphCacheEntry** end = font->wideList + font->wideCount;
      // The evicted entry is removed by shifting everything after it down one place, so
      // wideList[0] stays the oldest entry.
      std::copy(std::find(font->wideList, end, oldest) + 1, end, std::find(font->wideList, end, oldest));
      --font->wideCount;
    }
    // New entries are appended at the end, which is what makes index 0 the oldest entry.
    font->wideList[font->wideCount++] = cell;
    cell->indexEntry = nullptr;
  }
  // The cell now holds a rendered glyph, so its imageGlyph mark is cleared.
  cell->inUse = 1;
  cell->imageGlyph = 0;
}

// Scans the font's kerning pairs for the first pair whose first code matches. The cell points at
// that pair and counts only the consecutive pairs after it with the same first code. With no
// kerning table, or no match, the pointer is null and the count is 0.
void LookUpKerning(const FontHandleData& font, GlyphCacheEntry* cell, uint32_t code) {
  cell->kerning = nullptr;
  cell->kerningCount = 0;
  if (font.kerning == nullptr) return;
  const uint32_t count = font.metrics.kerningPairCount;
  for (uint32_t i = 0; i < count; ++i) {
    if (font.kerning[i].first != code) continue;
    cell->kerning = &font.kerning[i];
    while (i + cell->kerningCount < count && font.kerning[i + cell->kerningCount].first == code) {
      ++cell->kerningCount;
    }
    return;
  }
}

// Rounds toward negative infinity for a positive divisor. For -5 / 8, C++ gives 0 with remainder
// -5, so the result becomes -1. For 7 / 8 the result is 0.
int FloorDiv(int value, int divisor) {
  const int quotient = value / divisor;
  return value % divisor < 0 ? quotient - 1 : quotient;
}

// A space or an empty glyph: only its advance, in final pixels plus the edges.
void MakeBlankCell(GlyphCacheEntry* cell, int advance, int factor, int e) {
  // A blank cell has no pixels, so only its position and size are zeroed and its advance is kept.
  cell->drawX = 0;
  cell->drawY = 0;
  cell->width = 0;
  cell->height = 0;
  // The advance is rounded to the nearest final pixel. For example, advance 37 with factor 8 gives
  // (37 + 2) / 8 = 4. With factor 1, factor / 4 is 0, so the value passes through unchanged.
  cell->advance = static_cast<int16_t>((advance + factor / 4) / factor + 2 * e);
}

// Bytes a source row needs for the kind's width.
int SourceRowBytes(int kind, int width) {
  // Kinds 0 to 3 hold one bit per sample, kind 4 holds a nibble, and every other kind a byte. For
  // width 13 that is 2 bytes, 7 bytes and 13 bytes respectively. Callers reject a pitch smaller
  // than this.
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3: return (width + 7) / 8;
    case 4: return (width + 1) / 2;
    default: return width;
  }
}

// The most significant bit of each byte is the leftmost sample.
bool Bit(const uint8_t* row, int x) { return ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0; }

// The set samples of output pixel (x, y) of a source sub-sampled by factor
// (4, 8 or 16), its rows grouped from `phase` rows above the first.
int CountBlock(const uint8_t* bits, int rows, int pitch, int factor, int phase, int x, int y) {
  // Factor 8 counts one source byte of each of 8 rows, so the maximum is 64. Factor 16 counts two
  // bytes of each of 16 rows, maximum 256. Factor 4 counts a nibble, high nibble first, of each of
  // 4 rows, maximum 16.
  const auto& bitCount = Tables().bitCount;
  int value = 0;
  for (int sy = y * factor - phase; sy < (y + 1) * factor - phase; ++sy) {
    // Rows outside the source count as empty. This covers the phase rows above the glyph and any
    // rows past its end.
    if (sy < 0 || sy >= rows) continue;
    const uint8_t* row = bits + static_cast<size_t>(sy) * pitch;
    if (factor == 8) {
      if (x < pitch) value += bitCount[row[x]];
    } else if (factor == 16) {
      for (int b = 0; b < 2; ++b) {
        if (2 * x + b < pitch) value += bitCount[row[2 * x + b]];
      }
    } else if (x / 2 < pitch) {
      value += bitCount[(x & 1) == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F];
    }
  }
  return value;
}

}  // namespace

// The cell is square. Width is rounded up to a multiple of 8 and height up to an even number, both
// including edges on each side, and the larger one wins. For example, maxWidth 20, height 23 and
// edge 2 give a width of 24 and a height of 28, so the cell is 28.
int FontCacheCellSize(const FontHandleData& font) {
  const int e = EdgeOf(font);
  const int width = (font.metrics.maxWidth + 2 * e + 7) / 8 * 8;
  const int height = (font.metrics.height + 2 * e + 1) / 2 * 2;
  return std::max(width, height);
}

// Starts at 8 × 8 and doubles the height while it is below the width, otherwise doubles the width,
// until the goal is met or both limits are reached. Edged types get half the width limit because
// the edge copy sits beside the cache in the same image.
FontCacheTextureSize SizeFontCacheTexture(int cell, bool edgeType, int maxTextureSize, int cellCount,
                                          int screenWidth, int screenHeight) {
  const int widthLimit = std::min(edgeType ? maxTextureSize / 2 : maxTextureSize, 8192);
  const int heightLimit = std::min(maxTextureSize, 8192);
  const int64_t screenShare = static_cast<int64_t>(screenWidth) * screenHeight * 85 / 100;
  int width = 8;
  int height = 8;
  auto count = [&] { return (width / cell) * (height / cell); };
  // With an explicit cell count, the goal is that many cells. Otherwise the goal is an area of at
  // least 85% of the screen holding at least 10 cells.
  auto goalMet = [&] {
    if (cellCount > 0) return count() >= cellCount;
    return static_cast<int64_t>(width) * height >= screenShare && count() >= 10;
  };
  int cells = count();
  // Worked example with cell 32 and count 40: the size grows 8×8 → 16×8 → 16×16 → … → 128×128 (16
  // cells) → 256×128 (32 cells) → 256×256. That gives 64 cells, 8 per column.
  while (cells < kFontCacheMaxCells && !goalMet()) {
    if (width < widthLimit) {
      if (height < heightLimit && height < width) {
        height *= 2;
      } else {
        width *= 2;
      }
    } else if (height < heightLimit) {
      height *= 2;
    } else {
      break;
    }
    cells = count();
  }
  // The returned count never exceeds kFontCacheMaxCells, even when the final size holds more.
  cells = std::min(cells, kFontCacheMaxCells);
  // The cells per column is the height divided by the cell size. ResetFontCache uses it to place
  // cells column by column.
  return FontCacheTextureSize{width, height, cells, height / cell};
}

// A memory cache is a single column of cells stacked vertically, one cell wide. The metrics are
// padded as in the texture path: the height becomes even and includes edges, and maxWidth becomes
// the cell size.
int SetupFontMemoryCache(const FontCreationSettings& settings, FontHandleData* font) {
  const int e = EdgeOf(*font);
  const int cell = FontCacheCellSize(*font);
  font->metrics.height = static_cast<uint16_t>((font->metrics.height + 2 * e + 1) / 2 * 2);
  font->metrics.maxWidth = static_cast<uint16_t>(cell);
  // Without a set count, the default is at least 20 cells. For example, a cell of 32 gives 0x50000
  // / 1024 = 320, which is then capped.
  int cells = settings.cacheCellCount > 0 ? settings.cacheCellCount : std::max(20, 0x50000 / (cell * cell));
  cells = std::min(cells, kFontCacheMaxCells);
  font->textureCache = 0;
  font->maxCells = cells;
  font->cacheWidth = cell;
  font->cacheHeight = cells * cell;
  font->cellsPerColumn = cells;
  // RZ_FONTTYPE_NORMAL uses one bit per pixel. Every other type uses one byte, so levels and edge
  // nibbles fit.
  font->memImageBits = font->type == RZ_FONTTYPE_NORMAL ? 1 : 8;
  font->memImagePitch = (font->memImageBits * cell + 7) / 8;
  // Not zeroed here: a cell is cleared when a glyph is written into it, and
  // only cells holding glyphs are read. Zeroing every cell at once touched
  // megabytes of fresh pages with each new font.
  font->memImage = static_cast<uint8_t*>(
      TrackedAlloc(static_cast<size_t>(font->cacheHeight) * font->memImagePitch, __FILE__, __LINE__));
  // A failure frees whatever was allocated. A missing image returns -1 and a missing work buffer
  // returns -2; SetupFontCacheToHandle logs a different message for each.
  if (font->memImage == nullptr) {
    ReleaseFontMemoryCache(font);
    return -1;
  }
  // The glyph's levels go here one byte per pixel. At most (cell size)² bytes are used, which is
  // less than this.
  font->workBufferSize = (cell + 4) * (cell + 4);
  font->workBuffer = static_cast<uint8_t*>(TrackedAlloc(static_cast<size_t>(font->workBufferSize), __FILE__, __LINE__));
  if (font->workBuffer == nullptr) {
    ReleaseFontMemoryCache(font);
    return -2;
  }
  // Lays out the new cells and empties the index and the wide list.
  ResetFontCache(font);
  return 0;
}

// Pages are allocated on first use and value-initialised, so their entries start with cached 0 and
// entry null. If the allocation fails, the function returns null and the page slot stays null.
FontCharIndexEntry* FontCharIndex::Make(uint32_t code) {
  FontCharIndexEntry*& page = pages_[code >> kPageBits];
  if (page == nullptr) page = new (std::nothrow) FontCharIndexEntry[kPageSize]();
  return page != nullptr ? page + (code & (kPageSize - 1)) : nullptr;
}

// Frees every page. Any cell still pointing into a page would be left with a dangling pointer;
// ResetFontCache clears the cells with memset right after calling this.
void FontCharIndex::Clear() {
  for (FontCharIndexEntry*& page : pages_) {
    delete[] page;
    page = nullptr;
  }
}

// Frees whichever of the two buffers exists and nulls both pointers. It can therefore follow a
// partial setup and be called again later.
void ReleaseFontMemoryCache(FontHandleData* font) {
  if (font->memImage != nullptr) TrackedFree(font->memImage);
  if (font->workBuffer != nullptr) TrackedFree(font->workBuffer);
  font->memImage = nullptr;
  font->workBuffer = nullptr;
  font->workBufferSize = 0;
}

// Bumps the change counter, empties the index and the wide list, and zeroes every cell. The cell
// array must have maxCells + 1 entries, because the one after the last gets cellIndex -1.
void ResetFontCache(FontHandleData* font) {
  ++font->cacheChanges;
  font->index.Clear();
  std::memset(font->cells, 0, sizeof(font->cells));
  std::memset(font->wideList, 0, sizeof(font->wideList));
  font->wideCount = 0;
  // Cells are numbered column by column. With 8 cells per column, cell 19 is in column 2, row 3.
  // The max(…, 1) guard keeps the division defined when no column size was set.
  const int perColumn = std::max(font->cellsPerColumn, 1);
  for (int i = 0; i < font->maxCells; ++i) {
    font->cells[i].cellIndex = i;
    font->cells[i].cellColumn = i / perColumn;
    font->cells[i].cellRow = i % perColumn;
  }
  font->cells[font->maxCells].cellIndex = -1;
  // Round-robin reuse starts again from cell 0.
  font->nextCell = 0;
}

// Encoding 1201 swaps the bytes of each unit before decoding. A unit from 0xD800 to 0xDBFF is
// combined with the next unit, whose low 10 bits are used.
uint32_t DecodeUtf16CodePoint(const char16_t* text, int encoding, int* bytes) {
  auto unit = [&](int i) -> uint32_t {
    const uint16_t value = text[i];
    return encoding == 1201 ? static_cast<uint16_t>(value << 8 | value >> 8) : value;
  };
  const uint32_t first = unit(0);
  if (first < 0xD800 || first > 0xDBFF) {
    if (bytes != nullptr) *bytes = 2;
    return first;
  }
  const uint32_t second = unit(1);
  if (bytes != nullptr) *bytes = 4;
  // For example, 0xD83D followed by 0xDE00 gives (0x3D << 10 | 0x200) + 0x10000 = 0x1F600, with a
  // size of 4 bytes.
  return (((first & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
}

// For characters the index can hold, an index entry decides the result alone. If Find yields no
// entry, the search falls back to the wide list, where EnterCell puts characters whose page could
// not be made.
GlyphCacheEntry* FindCachedGlyph(FontHandleData* font, uint32_t code, uint32_t secondCode) {
  if (code <= 0xFFFF && secondCode == 0) {
    const FontCharIndexEntry* entry = font->index.Find(code);
    if (entry != nullptr) return entry->cached != 0 ? entry->entry : nullptr;
  }
  for (int i = 0; i < font->wideCount; ++i) {
    GlyphCacheEntry* entry = font->wideList[i];
    if (entry->code == code && static_cast<uint32_t>(entry->secondCode) == secondCode) return entry;
  }
  return nullptr;
}

namespace {

// Levels of a normalised glyph on a texture cache.
enum class TextureLevels { Bit, L16, L64, L256 };

// The top level of each scale. L256 tops out at 255, not 256.
int FullLevel(TextureLevels levels) {
  switch (levels) {
    case TextureLevels::Bit: return 1;
    case TextureLevels::L16: return 16;
    case TextureLevels::L64: return 64;
    default: return 255;
  }
}

// The alpha a level takes in the cache's format (in its alpha bits), or -1
// when the format cannot hold that kind of level.
int TextureAlpha(const ColorFormat& format, TextureLevels levels, int level, bool edgePath) {
  // With alpha of 8 or more bits, the levels map as follows. L16 maps 16 to 255. L64 maps 64 to
  // 255 on the edge path and to 252 otherwise. L256 passes through. Bit is refused.
  const int width = format.alphaWidth;
  if (width >= 8) {
    switch (levels) {
      case TextureLevels::Bit: return -1;
      case TextureLevels::L16: return level == 0 ? 0 : 16 * level - 1;
      case TextureLevels::L64:
        if (level == 0) return 0;
        return edgePath ? 4 * level - 1 : 4 * (level - 1);
      case TextureLevels::L256: return level;
    }
  }
  // A 4-bit alpha holds only L16 (16 becomes 15), and a 1-bit alpha holds only Bit.
  // RenderGlyphToTexture refuses a format that returns -1 for its top level.
  if (width >= 4) return levels == TextureLevels::L16 ? (level == 0 ? 0 : level - 1) : -1;
  if (width == 1) return levels == TextureLevels::Bit ? (level != 0 ? 1 : 0) : -1;
  return -1;
}

// White (or, premultiplied, the alpha in every channel) with the alpha.
uint32_t TexturePixel(const ColorFormat& format, int alpha, bool premultiplied) {
  // Non-premultiplied pixels are white with the given alpha. Premultiplied pixels scale the alpha
  // to each channel's width. For example, alpha 128 of 255 in a 5-bit red channel gives 128 × 31 /
  // 255 = 15.
  uint32_t value = static_cast<uint32_t>(alpha) << format.alphaPosition & format.alphaMask;
  const int alphaMax = (1 << format.alphaWidth) - 1;
  const uint32_t masks[3] = {format.redMask, format.greenMask, format.blueMask};
  const int positions[3] = {format.redPosition, format.greenPosition, format.bluePosition};
  const int widths[3] = {format.redWidth, format.greenWidth, format.blueWidth};
  for (int i = 0; i < 3; ++i) {
    if (!premultiplied) {
      value |= masks[i];
    } else if (alphaMax > 0) {
      value |= static_cast<uint32_t>(alpha * ((1 << widths[i]) - 1) / alphaMax) << positions[i] & masks[i];
    }
  }
  return value;
}

// The palette index a level takes in a palette cache of 16 or 256 levels.
int PaletteIndex(bool levels256, TextureLevels levels, int level, bool edgePath) {
  // A 16-entry palette maps the levels as follows. L16 gives level - 1. L256 gives level / 16. L64
  // on the edge path gives level / 4 capped at 15. Other L64 gives 0 below 5 and level / 4 - 1
  // above.
  if (level == 0) return 0;
  if (!levels256) {
    switch (levels) {
      case TextureLevels::Bit: return 15;
      case TextureLevels::L16: return level - 1;
      case TextureLevels::L64:
        if (edgePath) return level >= 64 ? 15 : level / 4;
        return level < 5 ? 0 : level / 4 - 1;
      case TextureLevels::L256: return level / 16;
    }
  }
  // A 256-entry palette spreads each scale to 255: L16 maps 16 to 255 and L64 maps 64 to 255.
  switch (levels) {
    case TextureLevels::Bit: return 255;
    case TextureLevels::L16: return 16 * level - 1;
    case TextureLevels::L64: return 4 * level - 1;
    case TextureLevels::L256: return level;
  }
  return 0;
}

void StoreTexturePixel(BASEIMAGE& image, int x, int y, uint32_t value) {
  // Pixels outside the image are dropped, so callers may write without clipping.
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  uint8_t* at = static_cast<uint8_t*>(image.pixels) + static_cast<size_t>(y) * image.pitch +
                static_cast<size_t>(x) * image.format.bytesPerPixel;
  // The value's low one or two bytes are written for 1- and 2-byte pixels; every other size takes
  // four bytes.
  if (image.format.bytesPerPixel == 1) {
    *at = static_cast<uint8_t>(value);
  } else if (image.format.bytesPerPixel == 2) {
    const uint16_t half = static_cast<uint16_t>(value);
    std::memcpy(at, &half, 2);
  } else {
    std::memcpy(at, &value, 4);
  }
}

// Every pixel of the image the value: the first row pixel by pixel, the
// others copied from it.
void FillCacheImage(BASEIMAGE& image, uint32_t value) {
  // Only the first width × bytesPerPixel bytes of each row are written; any pitch padding beyond
  // them is left as it is.
  if (image.pixels == nullptr || image.height <= 0) return;
  auto* pixels = static_cast<uint8_t*>(image.pixels);
  const size_t rowBytes = static_cast<size_t>(image.width) * image.format.bytesPerPixel;
  if (value == 0) {
    for (int y = 0; y < image.height; ++y) std::memset(pixels + static_cast<size_t>(y) * image.pitch, 0, rowBytes);
    return;
  }
  for (int x = 0; x < image.width; ++x) StoreTexturePixel(image, x, 0, value);
  for (int y = 1; y < image.height; ++y) std::memcpy(pixels + static_cast<size_t>(y) * image.pitch, pixels, rowBytes);
}

// The source as texture levels, one int per pixel, into levels.
TextureLevels NormaliseForTexture(const FontHandleData& font, int kind, const uint8_t* bits, int rows, int pitch,
                                  int factor, int phase, int outWidth, int outHeight, std::vector<int>& levels) {
  // The scale depends on the kind and on whether the texture is 32-bit. Sub-sampled counts are
  // rescaled to that scale. Factor 4 (up to 16) becomes ×4 for L64 or stays for L16. Factor 8 (up
  // to 64) stays or becomes /4. Factor 16 (up to 256) is capped at 255 or becomes /16.
  const bool wide = font.textureBits == 32;
  TextureLevels scale = TextureLevels::L16;
  switch (kind) {
    case 0:
    case 5: scale = TextureLevels::Bit; break;
    case 1: scale = wide ? TextureLevels::L64 : TextureLevels::L16; break;
    case 2: scale = wide ? TextureLevels::L64 : TextureLevels::L16; break;
    case 3: scale = wide ? TextureLevels::L256 : TextureLevels::L16; break;
    case 4: scale = TextureLevels::L64; break;
    case 6: scale = TextureLevels::L16; break;
    case 7: scale = TextureLevels::L64; break;
    default: scale = TextureLevels::L256; break;
  }
  levels.assign(static_cast<size_t>(outWidth) * outHeight, 0);
  for (int y = 0; y < outHeight; ++y) {
    for (int x = 0; x < outWidth; ++x) {
      int value = 0;
      if (factor > 1) {
        value = CountBlock(bits, rows, pitch, factor, phase, x, y);
        if (factor == 4) {
          value = wide ? value * 4 : value;
        } else if (factor == 8) {
          value = wide ? value : value / 4;
        } else {
          value = wide ? std::min(value, 255) : value / 16;
        }
      } else {
        const uint8_t* row = bits + static_cast<size_t>(y) * pitch;
        switch (kind) {
          case 0: value = Bit(row, x) ? 1 : 0; break;
          case 5: value = row[x] != 0 ? 1 : 0; break;
          // A nibble from 0 to 15 is stretched to 0 to 64. For example, 15 gives 64 and 7 gives
          // 448 / 15 = 29.
          case 4: value = 64 * ((x & 1) == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F) / 15; break;
          case 6: value = std::min<int>(row[x], 16); break;
          case 7: value = std::min<int>(row[x], 64); break;
          default: value = row[x]; break;
        }
      }
      levels[static_cast<size_t>(y) * outWidth + x] = value;
    }
  }
  return scale;
}

int RenderGlyphToTexture(FontHandleData* font, GlyphCacheEntry* cell, uint32_t code, uint32_t secondCode,
                         int spaceFlag, int kind, const uint8_t* bits, int width, int rows, int pitch, int drawX,
                         int drawY, int advance, int textureUpdate) {
  BASEIMAGE& image = font->cacheImage;
  // Every check before ReleaseCell returns without touching the cell, so the cell's previous glyph
  // survives the failure.
  if (image.pixels == nullptr || kind < 0 || kind > 8) return -1;
  const bool blank = spaceFlag != 0 || bits == nullptr;
  if (!blank && (width < 0 || rows < 0 || pitch < SourceRowBytes(kind, width))) return -1;
  const int e = EdgeOf(*font);
  const bool edgeType = HasEdge(font->type);
  const bool palette = IsPaletteFormat(image.format);
  const bool levels256 = palette && image.format.maxPaletteIndex == 255;
  // Kinds 1, 2 and 3 are sub-sampled by 4, 8 and 16. Every other kind is one sample per pixel.
  const int factor = kind >= 1 && kind <= 3 ? 4 << (kind - 1) : 1;
  // SetupFontCacheToHandle set maxWidth to the cell size, so c is the cell's side in pixels.
  const int c = font->metrics.maxWidth;
  const int originX = cell->cellColumn * c;
  const int originY = cell->cellRow * c;

  // These vectors are kept across calls so their capacity is reused. They are shared by every
  // font.
  static std::vector<int> levels;
  static std::vector<int> edges;
  TextureLevels scale = TextureLevels::Bit;
  int outX = 0, outY = 0, outWidth = 0, outHeight = 0;
  if (!blank) {
    // Horizontal placement is rounded. Vertical placement is floored, and the remainder becomes
    // the phase. For example, drawY -5 with factor 8 gives outY -1 and phase 3, so output row 0
    // starts 3 source rows above the glyph.
    outX = (drawX + factor / 4) / factor;
    outY = FloorDiv(drawY, factor);
    const int phase = drawY - outY * factor;
    // A glyph larger than its cell is cut to the cell, less edges and border.
    const int limit = std::max(c - 2 * e - 2, 0);
    outWidth = std::min((width + factor - 1) / factor, limit);
    outHeight = std::min((rows + phase + factor - 1) / factor, limit);
    scale = NormaliseForTexture(*font, kind, bits, rows, pitch, factor, phase, outWidth, outHeight, levels);
    if (!palette && TextureAlpha(image.format, scale, FullLevel(scale), edgeType) < 0) return -1;
  }

  // The cell's old character is unhooked before the cell's fields are overwritten with the new
  // one.
  ReleaseCell(font, cell);
  LookUpKerning(*font, cell, code);
  cell->code = code;
  cell->secondCode = static_cast<int32_t>(secondCode);

  // The cell starts empty, its edge picture too.
  const bool premultiplied = font->premultipliedAlpha != 0;
  // On an edged type the image is twice the cache's width. The right half repeats the cell grid
  // and holds each cell's edge picture at offset half.
  const int half = edgeType ? image.width / 2 : 0;
  // The empty value is 0 for palette, premultiplied and edged caches, and transparent white for
  // any other cache.
  const uint32_t empty = palette || premultiplied || edgeType ? 0 : TexturePixel(image.format, 0, false);
  for (int y = 0; y < c; ++y) {
    for (int x = 0; x < c; ++x) {
      StoreTexturePixel(image, originX + x, originY + y, empty);
      if (edgeType) StoreTexturePixel(image, half + originX + x, originY + y, empty);
    }
  }

  if (blank) {
    MakeBlankCell(cell, advance, factor, e);
  } else {
    const int full = FullLevel(scale);
    // On a palette image, each level becomes its palette index. On any other image, level 0 stays
    // empty and other levels become white pixels with the mapped alpha. The max(…, 0) guard turns
    // a refused level into alpha 0.
    auto write = [&](int x, int y, int level, int offset) {
      uint32_t value = empty;
      if (palette) {
        value = static_cast<uint32_t>(PaletteIndex(levels256, scale, level, edgeType));
      } else if (level != 0) {
        value = TexturePixel(image.format, std::max(TextureAlpha(image.format, scale, level, edgeType), 0),
                             premultiplied);
      }
      StoreTexturePixel(image, offset + originX + 1 + x, originY + 1 + y, value);
    };
    if (!edgeType) {
      for (int y = 0; y < outHeight; ++y) {
        for (int x = 0; x < outWidth; ++x) write(x, y, levels[static_cast<size_t>(y) * outWidth + x], 0);
      }
    } else {
      // The edge picture is e pixels larger on each side. Each body pixel stamps its level over
      // every covered neighbour. Bit levels just set the edge. Other scales move the edge toward
      // full by v / full of the remaining gap, so overlapping stamps never pass full. For example,
      // in L16, v = 8 twice gives 8, then 12.
      const int grownWidth = outWidth + 2 * e;
      const int grownHeight = outHeight + 2 * e;
      edges.assign(static_cast<size_t>(grownWidth) * grownHeight, 0);
      for (int y = 0; y < outHeight; ++y) {
        for (int x = 0; x < outWidth; ++x) {
          const int v = levels[static_cast<size_t>(y) * outWidth + x];
          if (v <= 0) continue;
          for (int j = 0; j <= 2 * e; ++j) {
            for (int i = 0; i <= 2 * e; ++i) {
              if (!StampCovers(*font, e, i, j)) continue;
              int& edge = edges[static_cast<size_t>(y + j) * grownWidth + x + i];
              switch (scale) {
                case TextureLevels::Bit: edge = 1; break;
                case TextureLevels::L16: edge += (16 - edge) * v / 16; break;
                case TextureLevels::L64: edge += (64 - edge) * v / 64; break;
                case TextureLevels::L256: edge += (255 - edge) * v / 256; break;
              }
            }
          }
        }
      }
      for (int y = 0; y < grownHeight; ++y) {
        for (int x = 0; x < grownWidth; ++x) {
          const bool inside = x >= e && y >= e && x < e + outWidth && y < e + outHeight;
          const int body = inside ? levels[static_cast<size_t>(y - e) * outWidth + x - e] : 0;
          const int edge = edges[static_cast<size_t>(y) * grownWidth + x];
          // Where the body is solid, the edge underneath is cleared so the two halves never both
          // draw that pixel.
          if (body >= full) {
            write(x, y, full, 0);
            write(x, y, 0, half);
          } else {
            write(x, y, body, 0);
            write(x, y, edge, half);
          }
        }
      }
    }
    // Positions and sizes are in final pixels. Width, height and advance all include both edges.
    cell->drawX = static_cast<int16_t>(outX);
    cell->drawY = static_cast<int16_t>(outY);
    cell->width = static_cast<uint16_t>(outWidth + 2 * e);
    cell->height = static_cast<uint16_t>(outHeight + 2 * e);
    cell->advance = static_cast<int16_t>((advance + factor / 4) / factor + 2 * e);
  }

  // The dirty rectangle grows to cover every updated cell until ApplyFontCacheTextureUpdate
  // uploads it. For example, with a cell of 28, cell (0, 0) followed by column 1, row 2 gives a
  // rectangle from (0, 0) to (56, 84).
  if (textureUpdate != 0) {
    if (font->updatePending == 0) {
      font->updatePending = 1;
      font->dirtyLeft = originX;
      font->dirtyTop = originY;
      font->dirtyRight = originX + c;
      font->dirtyBottom = originY + c;
    } else {
      font->dirtyLeft = std::min(font->dirtyLeft, originX);
      font->dirtyTop = std::min(font->dirtyTop, originY);
      font->dirtyRight = std::max(font->dirtyRight, originX + c);
      font->dirtyBottom = std::max(font->dirtyBottom, originY + c);
    }
  }
  // The cell is registered only after it has been fully rendered.
  EnterCell(font, cell);
  return 0;
}

// The palette of a palette cache image: 16 levels (L = 17 x index) for
// types without grey levels and font-data fonts whose glyphs are not 8-bit,
// else 256; white with the level as alpha, or the level in every channel
// premultiplied. The highest index records the levels.
void MakeFontCachePalette(const FontHandleData& font, ColorFormat* format) {
  // RenderGlyphToTexture reads maxPaletteIndex to choose between its 16-entry and 256-entry
  // mappings.
  MakeColorFormatPAL8(format, 1);
  const bool levels256 =
      IsAntiAliased(font.type) && (font.fontData == 0 || font.fileGlyphKind == 8);
  const bool premultiplied = font.premultipliedAlpha != 0;
  for (int i = 0; i < 256; ++i) {
    PaletteEntry& entry = format->palette[i];
    // In the 16-entry palette, index 15 gives 255. Entries from 16 upward are all level 0.
    const int level = levels256 ? i : i < 16 ? 17 * i : 0;
    const auto channel = static_cast<uint8_t>(premultiplied ? level : 255);
    entry = PaletteEntry{channel, channel, channel, static_cast<uint8_t>(level)};
  }
  format->maxPaletteIndex = levels256 ? 255 : 15;
}

}  // namespace

int RenderGlyphToCache(FontHandleData* font, GlyphCacheEntry* cell, uint32_t code, uint32_t secondCode,
                       int spaceFlag, int kind, const uint8_t* bits, int width, int rows, int pitch,
                       int drawX, int drawY, int advance, int textureUpdate) {
  // Texture caches go to RenderGlyphToTexture; from here on the cache is a memory image.
  if (font->textureCache != 0) {
    return RenderGlyphToTexture(font, cell, code, secondCode, spaceFlag, kind, bits, width, rows, pitch, drawX,
                                drawY, advance, textureUpdate);
  }
  // Memory-image caches take what their pixel format holds.
  const bool blank = spaceFlag != 0 || bits == nullptr;
  const bool antiAliased = IsAntiAliased(font->type);
  // A blank glyph still needs a valid kind. An anti-aliased type refuses 1-bit sources (kinds 0
  // and 5), and any other type accepts only those.
  if (font->memImage == nullptr || kind < 0 || kind > 8) return -1;
  if (!blank && (antiAliased ? (kind == 0 || kind == 5) : (kind != 0 && kind != 5))) return -1;
  if (!blank && (width < 0 || rows < 0 || pitch < SourceRowBytes(kind, width))) return -1;

  const int e = EdgeOf(*font);
  const int factor = kind >= 1 && kind <= 3 ? 4 << (kind - 1) : 1;
  ReleaseCell(font, cell);
  LookUpKerning(*font, cell, code);
  cell->code = code;
  cell->secondCode = static_cast<int32_t>(secondCode);

  if (blank) {
    MakeBlankCell(cell, advance, factor, e);
    EnterCell(font, cell);
    return 0;
  }

  // A memory cache is one column, so c is both the cell size and the image width.
  const int c = font->cacheWidth;
  const int outX = (drawX + factor / 4) / factor;
  const int outY = FloorDiv(drawY, factor);
  const int phase = drawY - outY * factor;
  // A glyph larger than its cell is cut to the cell, less the edges.
  const int limit = std::max(c - 2 * e, 0);
  const int outWidth = std::min((width + factor - 1) / factor, limit);
  const int outHeight = std::min((rows + phase + factor - 1) / factor, limit);
  const int outAdvance = (advance + factor / 4) / factor;

  // The cell's rows of the memory image start empty.
  uint8_t* cellTop = font->memImage + static_cast<size_t>(cell->cellRow) * c * font->memImagePitch;
  // A cell's rows start at cellRow × c. Since one column holds every cell, cellRow is the cell's
  // number.
  std::memset(cellTop, 0, static_cast<size_t>(c) * font->memImagePitch);

  // Levels into the work buffer, one byte per pixel.
  const LevelScale scale = kind == 0 || kind == 5 ? LevelScale::Bit : LevelScale::Sixteen;
  // The levels are 0 or 1 for Bit, and 0 to 16 for every other kind. For kind 4, a nibble n
  // becomes n + 1, so 15 gives 16. For kind 8, a byte b becomes 16b / 255.
  uint8_t* levels = font->workBuffer;
  std::memset(levels, 0, static_cast<size_t>(font->workBufferSize));
  for (int y = 0; y < outHeight; ++y) {
    uint8_t* out = levels + static_cast<size_t>(y) * outWidth;
    for (int x = 0; x < outWidth; ++x) {
      int value = 0;
      if (factor > 1) {
        value = CountBlock(bits, rows, pitch, factor, phase, x, y);
        value = factor == 4 ? value : factor == 8 ? value / 4 : value / 16;
      } else {
        const uint8_t* row = bits + static_cast<size_t>(y) * pitch;
        switch (kind) {
          case 0: value = Bit(row, x) ? 1 : 0; break;
          case 5: value = row[x] != 0 ? 1 : 0; break;
          case 4: {
            const int nibble = (x & 1) == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
            value = nibble == 0 ? 0 : nibble + 1;
            break;
          }
          case 6: value = std::min<int>(row[x], 16); break;
          case 7: value = std::min<int>(row[x], 64) / 4; break;
          case 8: value = 16 * row[x] / 255; break;
          default: break;
        }
      }
      out[x] = static_cast<uint8_t>(value);
    }
  }

  // Body and edge into the cell.
  auto pixel = [&](int x, int y) -> uint8_t* {
    // Byte addressing only fits 8-bit images; 1-bit images are written by bit instead.
    return cellTop + static_cast<size_t>(y) * font->memImagePitch + x;
  };
  for (int y = 0; y < outHeight; ++y) {
    for (int x = 0; x < outWidth; ++x) {
      const int v = levels[static_cast<size_t>(y) * outWidth + x];
      if (v == 0) continue;
      const int px = x + e;
      const int py = y + e;
      // A 1-bit image keeps only the body. No edge is drawn into it.
      if (font->memImageBits == 1) {
        cellTop[static_cast<size_t>(py) * font->memImagePitch + (px >> 3)] |= static_cast<uint8_t>(0x80 >> (px & 7));
        continue;
      }
      // Without an edge, the byte holds 1 for Bit, or the level minus 1 (0 to 15). Zero levels
      // were skipped, so this never goes negative.
      if (e == 0) {
        *pixel(px, py) = static_cast<uint8_t>(scale == LevelScale::Bit ? 1 : v - 1);
        continue;
      }
      // With an edge, Bit images mark the body 1 and stamped neighbours 2, and a neighbour never
      // replaces a body pixel. Level images keep the body in the low nibble and the highest
      // covering level in the high nibble. For example, v = 9 stores 8 in both nibbles where
      // nothing higher covers.
      if (scale == LevelScale::Bit) {
        *pixel(px, py) = 1;
      } else {
        *pixel(px, py) = static_cast<uint8_t>((*pixel(px, py) & 0xF0) | (v - 1));
      }
      for (int j = 0; j <= 2 * e; ++j) {
        for (int i = 0; i <= 2 * e; ++i) {
          if (!StampCovers(*font, e, i, j)) continue;
          uint8_t* target = pixel(x + i, y + j);
          if (scale == LevelScale::Bit) {
            // The body pixel sits at (x + e, y + e). The (2e + 1) stamp from (x, y) is centred on
            // it.
            if (*target != 1) *target = 2;
          } else if ((*target >> 4) < v - 1) {
            *target = static_cast<uint8_t>(((v - 1) << 4) | (*target & 0x0F));
          }
        }
      }
    }
  }

  cell->drawX = static_cast<int16_t>(outX);
  cell->drawY = static_cast<int16_t>(outY);
  cell->width = static_cast<uint16_t>(outWidth + 2 * e);
  cell->height = static_cast<uint16_t>(outHeight + 2 * e);
  cell->advance = static_cast<int16_t>(outAdvance + 2 * e);
  EnterCell(font, cell);
  return 0;
}

// Renders each character into the next cell in round-robin order, overwriting whatever that cell
// held. A failed character leaves nextCell where it was, so the following character tries the same
// cell. The result is the last character's cell, or null if the last character failed.
GlyphCacheEntry* AddCharsToFontCache(int count, const uint32_t* codes, const uint32_t* secondCodes,
                                     FontHandleData* font, int textureUpdate) {
  ++font->cacheChanges;
  if (font->maxCells <= 0) return nullptr;
  // A texture cache needs a ready device. Without one, nothing is rendered.
  if (font->textureCache != 0 && Graphics_Hardware_IsDeviceReady() == 0) return nullptr;
  const bool platformFont = font->fontData == 0;
  if (platformFont && BeginPlatformGlyphBatch(font) != 0) return nullptr;
  GlyphCacheEntry* result = nullptr;
  for (int i = 0; i < count; ++i) {
    GlyphCacheEntry* cell = &font->cells[font->nextCell];
    const uint32_t second = secondCodes != nullptr ? secondCodes[i] : 0;
    const int made = platformFont ? RasterizeGlyphWithPlatform(font, cell, codes[i], second, textureUpdate)
                                  : RenderFontDataGlyph(font, cell, codes[i], second, textureUpdate);
    if (made != 0) {
      result = nullptr;
      continue;
    }
    // For example, with maxCells 4, nextCell 3 wraps to 0.
    font->nextCell = font->nextCell + 1 >= font->maxCells ? 0 : font->nextCell + 1;
    result = cell;
  }
  // The whole batch's dirty rectangle is uploaded once, after the loop.
  ApplyFontCacheTextureUpdate(font);
  if (platformFont) EndPlatformGlyphBatch(font);
  return result;
}

// Decodes the text, writes every character's code and second code to the optional out arrays (one
// entry per character), and renders the characters not yet cached in one batch. A negative length
// means the text ends at its first zero unit.
int CacheTextChars(FontHandleData* font, const char16_t* text, int length, uint32_t* codes,
                   uint32_t* secondCodes, int* count) {
  if (length < 0) length = static_cast<int>(std::char_traits<char16_t>::length(text));
  // Short texts use fixed scratch; longer ones one allocation.
  std::array<uint32_t, kScratchUnits> fixedCodes;
  // Needs C++17 or later because it uses if with an initialiser.
  std::array<uint32_t, kScratchUnits> fixedSeconds;
  std::vector<uint32_t> longCodes;
  std::vector<uint32_t> longSeconds;
  uint32_t* batchCodes = fixedCodes.data();
  uint32_t* batchSeconds = fixedSeconds.data();
  if (length > kScratchUnits) {
    // A failed allocation returns -1 before anything is decoded or cached.
    try {
      longCodes.resize(static_cast<size_t>(length));
      longSeconds.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
      return -1;
    }
    batchCodes = longCodes.data();
    batchSeconds = longSeconds.data();
  }
  int batch = 0;
  int found = 0;
  int position = 0;
  while (position < length) {
    int bytes = 0;
    const uint32_t code = DecodeUtf16CodePoint(text + position, 1200, &bytes);
    // A surrogate pair cut off by the length ends the decoding.
    if (position + bytes / 2 > length) break;
    position += bytes / 2;
    uint32_t second = 0;
    if (position < length) {
      int nextBytes = 0;
      const uint32_t next = DecodeUtf16CodePoint(text + position, 1200, &nextBytes);
      // A following code point from 0xE0100 to 0xE01EF is folded into this character as its second
      // code.
      if (next >= 0xE0100 && next <= 0xE01EF && position + nextBytes / 2 <= length) {
        second = next;
        position += nextBytes / 2;
      }
    }
    if (codes != nullptr) codes[found] = code;
    if (secondCodes != nullptr) secondCodes[found] = second;
    ++found;

    // A batch never holds more than maxCells characters, so one batch never reuses its own cells.
    // Characters past that limit are still counted and reported, but not cached.
    bool skip = batch >= font->maxCells;
    // Characters that match an entry of the font's imageGlyphs are never rendered.
    for (int i = 0; i < font->imageGlyphCount && !skip; ++i) {
      skip = font->imageGlyphs[i].code == code && static_cast<uint32_t>(font->imageGlyphs[i].secondCode) == second;
    }
    // An index entry doubles as a "queued" mark, so a repeat of the same character in the text is
    // skipped at once. Characters outside the index are checked against the cache and the batch by
    // a linear search.
    FontCharIndexEntry* entry = !skip && code <= 0xFFFF && second == 0 ? font->index.Make(code) : nullptr;
    if (entry != nullptr) {
      skip = entry->cached != 0;
      if (!skip) entry->cached = 1;  // queued: until the batch is cached
    } else if (!skip) {
      skip = FindCachedGlyph(font, code, second) != nullptr;
      for (int i = 0; i < batch && !skip; ++i) skip = batchCodes[i] == code && batchSeconds[i] == second;
    }
    if (skip) continue;
    batchCodes[batch] = code;
    batchSeconds[batch] = second;
    ++batch;
  }
  // The queued marks are cleared before rendering, so no queued character is treated as cached.
  // EnterCell sets the mark again for each character that renders.
  for (int i = 0; i < batch; ++i) {
    if (batchCodes[i] > 0xFFFF || batchSeconds[i] != 0) continue;
    // A queued mark is only ever set on a page that was made.
    if (FontCharIndexEntry* queued = font->index.Find(batchCodes[i]); queued != nullptr) queued->cached = 0;
  }
  if (count != nullptr) *count = found;
  // Rendering failures do not change the result: once the scratch is allocated, the result is 0.
  if (batch > 0) AddCharsToFontCache(batch, batchCodes, batchSeconds, font, 1);
  return 0;
}

// Runs only while cacheLost is 1. Setup sets it to 1, and it is also handed to the graph's
// lost-notify registration. The function deletes any old graphs, makes a new texture the size of
// the cache image, and empties the cache, because a new texture holds no glyph.
int CreateFontCacheGraph(FontHandleData* font, int asyncData) {
  if (font->cacheLost != 1) return 0;
  font->cacheLost = 0;
  const bool antiAliased = IsAntiAliased(font->type);
  CreateGraphSettings settings{};
  if (IsPaletteFormat(font->cacheImage.format)) {
    // The palette image's levels go into a 16-bit texture with alpha.
    Graphics_Image_InitCreateGraphSettings(&settings, 16, 1, 0);
  } else {
    // Non-palette caches take their bit depth from textureBits, with alpha for anti-aliased types
    // only.
    Graphics_Image_InitCreateGraphSettings(&settings, font->textureBits, antiAliased ? 1 : 0, antiAliased ? 0 : 1);
  }
  settings.systemMemory = 0;
  // The cache's graphs go only with their font, never with a delete-all.
  settings.keepFlag = 1;
  if (font->cacheGraph >= 0) DeleteGraphHandle(font->cacheGraph);
  if (font->edgeGraph >= 0) DeleteGraphHandle(font->edgeGraph);
  font->cacheGraph = -1;
  font->edgeGraph = -1;
  const int graph = Graphics_Image_MakeEmptyGraphWithParam(&settings, font->cacheImage.width,
                                                           font->cacheImage.height, 1, 0, 0, 0, asyncData);
  // A failure after cacheLost was cleared leaves it at 0, so the next call does nothing.
  if (graph < 0) return -1;
  font->cacheGraph = graph;
  if (HasEdge(font->type)) {
    // The edge graph is the right half of the texture, starting at x = cacheWidth, where the edge
    // pictures are written.
    font->edgeGraph = DeriveGraphRegion(font->cacheWidth, 0, font->cacheWidth, font->cacheHeight, graph);
    if (font->edgeGraph < 0) {
      DeleteGraphHandle(graph);
      font->cacheGraph = -1;
      return -1;
    }
  }
  SetGraphLostNotifyFlag(graph, &font->cacheLost);
  int width = 0;
  int height = 0;
  // The texture's size can differ from the image's. The reciprocals of the real texture size let
  // later code scale cell positions into texture coordinates.
  GetGraphTextureDimensions(graph, &width, &height);
  font->textureWidth = width;
  font->textureHeight = height;
  font->textureWidthReciprocal = width > 0 ? 1.0f / static_cast<float>(width) : 0.0f;
  font->textureHeightReciprocal = height > 0 ? 1.0f / static_cast<float>(height) : 0.0f;
  // A new texture holds no glyph.
  ResetFontCache(font);
  return 0;
}

// Uploads the dirty rectangle of the cache image to the same place in the texture, and for edged
// types also the same rectangle in the right half. The pending mark is cleared even when there is
// no graph to upload to.
int ApplyFontCacheTextureUpdate(FontHandleData* font) {
  if (font->updatePending == 0) return 0;
  font->updatePending = 0;
  if (font->cacheGraph < 0) return 0;
  const platform::RECT rect{font->dirtyLeft, font->dirtyTop, font->dirtyRight, font->dirtyBottom};
  Graphics_Image_TransferBaseImageRectToGraph(&font->cacheImage, nullptr, &rect, rect.left, rect.top,
                                              font->cacheGraph, 0, 0);
  if (HasEdge(font->type)) {
    const int half = font->cacheImage.width / 2;
    const platform::RECT edge{rect.left + half, rect.top, rect.right + half, rect.bottom};
    Graphics_Image_TransferBaseImageRectToGraph(&font->cacheImage, nullptr, &edge, edge.left, edge.top,
                                                font->cacheGraph, 0, 0);
  }
  return 0;
}

// Tries a texture cache when a graphics backend is active and a memory image is not required. If
// the texture cannot be made, it falls back to a memory-image cache.
int SetupFontCacheToHandle(const FontCreationSettings& settings, FontHandleData* font, int asyncData) {
  const bool textureWanted = GraphicsBackendKind != 0 && settings.memoryImageOnly == 0;
  if (textureWanted) {
    const int e = EdgeOf(*font);
    const int cell = FontCacheCellSize(*font);
    // The metrics are saved so the fallback can pad from the original values. Otherwise a height
    // of 23 with edge 2 would be padded to 28 here, then again to 32.
    const FontMetricBlock before = font->metrics;
    font->metrics.height = static_cast<uint16_t>((font->metrics.height + 2 * e + 1) / 2 * 2);
    font->metrics.maxWidth = static_cast<uint16_t>(cell);
    const bool edgeType = HasEdge(font->type);
    const bool antiAliased = IsAntiAliased(font->type);
    // The cache size comes from the cell size, the device's largest texture, the requested cell
    // count and the screen size.
    const FontCacheTextureSize size =
        SizeFontCacheTexture(cell, edgeType, GraphicsCaps.maxTextureSize, settings.cacheCellCount,
                             GraphicsScreen.width, GraphicsScreen.height);
    font->textureCache = 1;
    font->cacheWidth = size.width;
    font->cacheHeight = size.height;
    font->maxCells = size.cells;
    font->cellsPerColumn = size.cellsPerColumn;
    // A 32-bit texture is used only for anti-aliased types, when 16-bit was not requested and the
    // platform's text output is off.
    font->textureBits =
        antiAliased && settings.cacheTexture16Bit == 0 && font->platform.textOutput == 0 ? 32 : 16;
    font->premultipliedAlpha = settings.premultipliedAlpha;
    ColorFormat paletteFormat{};
    const ColorFormat* format = nullptr;
    // Devices with palette textures get a palette image. Otherwise a texture colour format is
    // chosen to match alpha and depth.
    if (GraphicsCaps.paletteTextures != 0) {
      MakeFontCachePalette(*font, &paletteFormat);
      format = &paletteFormat;
    } else {
      format = SelectTextureColorFormat(antiAliased ? 1 : 0, antiAliased ? 0 : 1, font->textureBits == 32 ? 1 : 0, 0);
    }
    // Edged types need an image twice the cache's width, for the edge half.
    if (format == nullptr ||
        MakeBaseImageOfFormat(edgeType ? 2 * size.width : size.width, size.height, format, &font->cacheImage) != 0) {
      LogAddUtf16(u"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
      font->textureCache = 0;
      return -1;
    }
    // Uses the same empty value as RenderGlyphToTexture, so cleared cells and untouched areas
    // match.
    const uint32_t empty =
        IsPaletteFormat(*format) || font->premultipliedAlpha != 0 || edgeType ? 0 : TexturePixel(*format, 0, false);
    FillCacheImage(font->cacheImage, empty);
    // Forces CreateFontCacheGraph to build the texture.
    font->cacheLost = 1;
    font->workBufferSize = (cell + 4) * (cell + 4);
    font->workBuffer =
        static_cast<uint8_t*>(TrackedAlloc(static_cast<size_t>(font->workBufferSize), __FILE__, __LINE__));
    if (font->workBuffer == nullptr) {
      LogAddUtf16(u"フォントの作業用バッファの作成に失敗しました\n");
      return -1;
    }
    if (CreateFontCacheGraph(font, asyncData) == 0) {
      if (CreateFontCacheDIB(settings, font, asyncData) != 0) return -1;
      ResetFontCache(font);
      return 0;
    }
    // No texture: the glyphs go into a memory image instead.
    LogAddUtf16(u"テクスチャ文字キャッシュの作成に失敗しました\n");
    // The image and work buffer are freed, and the metrics restored, before the memory path pads
    // them afresh.
    ReleaseBaseImage(&font->cacheImage);
    ReleaseFontMemoryCache(font);
    font->textureCache = 0;
    font->metrics = before;
  }
  const int made = SetupFontMemoryCache(settings, font);
  if (made != 0) {
    // -2 means only the work buffer failed. Any other failure is logged as a failed cache image.
    LogAddUtf16(made == -2 ? u"フォントの作業用バッファの作成に失敗しました\n"
                           : u"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
    return -1;
  }
  // For a memory cache this does nothing unless cacheLost is 1.
  if (CreateFontCacheGraph(font, asyncData) != 0) {
    LogAddUtf16(u"フォント用描画スクリーンの作成に失敗しました\n");
    return -1;
  }
  if (CreateFontCacheDIB(settings, font, asyncData) != 0) return -1;
  return 0;
}
