// The font record behind a Font handle: identity, metrics, the platform font
// or font data file that makes its glyphs, and the glyph cache.
#pragma once

#include <cstdint>

#include "Image/BaseImage.h"
#include "Main/Handle.h"
#include "platform/GdiTypes.h"

// Font types: bit 0 edge, bit 1 anti-aliased, bits 4-5 the sub-sampling.
enum FontType : uint32_t {
  RZ_FONTTYPE_NORMAL = 0,
  RZ_FONTTYPE_EDGE = 1,
  RZ_FONTTYPE_ANTIALIASING = 2,
  RZ_FONTTYPE_ANTIALIASING_EDGE = 3,
  RZ_FONTTYPE_ANTIALIASING_4X4 = 18,
  RZ_FONTTYPE_ANTIALIASING_EDGE_4X4 = 19,
  RZ_FONTTYPE_ANTIALIASING_8X8 = 34,
  RZ_FONTTYPE_ANTIALIASING_EDGE_8X8 = 35,
  RZ_FONTTYPE_ANTIALIASING_16X16 = 50,
  RZ_FONTTYPE_ANTIALIASING_EDGE_16X16 = 51,
};

// The settings every creation copies from the library at the moment of the call.
struct FontCreationSettings {
  int32_t memoryImageOnly;
  int32_t cacheTexture16Bit;
  int32_t cacheCellCount;  // 0: automatic
  int32_t premultipliedAlpha;
  int32_t keepLeading;
};

// Stored in font data files as well: 16 bytes, sorted by (first << 16 | second).
struct KerningPair {
  uint32_t first;
  uint32_t second;
  int32_t amount;
  int32_t reserved;
};
static_assert(sizeof(KerningPair) == 16);

// Stored whole in font data files: 64 bytes.
#pragma pack(push, 1)
struct FontMetricBlock {
  uint16_t thickness;
  uint16_t size;
  uint16_t height;
  uint16_t topTrim;
  uint8_t italic;
  uint8_t reserved0;
  uint16_t maxWidth;
  uint16_t charSet;
  uint16_t encoding;  // 0xFFFF: the library's char code
  int16_t baseLine;
  uint8_t reserved1[2];
  uint32_t kerningPairCount;
  uint8_t reserved2[40];
};
#pragma pack(pop)
static_assert(sizeof(FontMetricBlock) == 64);

struct FontCharIndexEntry;

struct GlyphCacheEntry {
  uint32_t code;
  int32_t secondCode;  // a variation selector that follows the character, or 0
  uint8_t inUse;
  uint8_t imageGlyph;
  int16_t drawX;
  int16_t drawY;
  int16_t advance;
  uint16_t width;
  uint16_t height;
  int32_t cellIndex;  // an image glyph: its graph handle
  int32_t cellColumn;
  int32_t cellRow;
  const KerningPair* kerning;
  int32_t kerningCount;
  FontCharIndexEntry* indexEntry;
};

struct FontCharIndexEntry {
  int32_t cached;
  GlyphCacheEntry* entry;
};

// The cached state of each character of the Basic Multilingual Plane, in
// pages of 256 characters made when a character of the page is first cached:
// a font meets a few scripts at most, and a whole index would add a megabyte
// to every font handle to be cleared at each creation. Zero bytes are an
// empty index.
class FontCharIndex {
 public:
  static constexpr int kPageBits = 8;
  static constexpr int kPageSize = 1 << kPageBits;
  static constexpr int kPageCount = 0x10000 >> kPageBits;

  FontCharIndex() = default;
  FontCharIndex(const FontCharIndex&) = delete;
  FontCharIndex& operator=(const FontCharIndex&) = delete;
  ~FontCharIndex() { Clear(); }

  // The entry of a character (0 to 0xFFFF), or null while its page is unmade.
  FontCharIndexEntry* Find(uint32_t code) const {
    FontCharIndexEntry* page = pages_[code >> kPageBits];
    return page != nullptr ? page + (code & (kPageSize - 1)) : nullptr;
  }
  // The entry of a character, making its page; null when out of memory.
  FontCharIndexEntry* Make(uint32_t code);
  // Frees every page: the index is empty.
  void Clear();

 private:
  FontCharIndexEntry* pages_[kPageCount] = {};
};

struct FontSubstitution {
  int32_t font;
  int32_t x;
  int32_t y;
};

// The platform side of a font.
struct FontPlatformData {
  int32_t textOutput;  // the platform font gives no outlines: glyphs go through TextOutW
  platform::HBITMAP cacheBitmap;
  void* cacheBitmapPixels;
  int32_t cacheBitmapPitch;
  platform::HFONT font;
  void* unicodeRanges;  // GLYPHSET, or null
  uint8_t* glyphBuffer;
  int32_t glyphBufferSize;
};

constexpr int kFontCacheEntryCount = 2025;
constexpr int kFontCacheMaxCells = 2024;
constexpr int kFontWideListMax = 1024;
constexpr int kFontImageGlyphMax = 256;

struct FontHandleData {
  HandleHeader header;
  FontPlatformData* platformData;
  int32_t* lostFlag;
  int32_t fontData;
  // Font data file (font data fonts only).
  uint8_t* fileImage;
  int32_t fileSize;
  void* fileHeader;
  void* fileGlyphs;
  uint8_t* fileGlyphImages;
  int32_t fileGlyphKind;
  void** fileGlyphTable;
  void* fileWideGlyphs;
  uint8_t* fileScratch;
  GlyphCacheEntry cells[kFontCacheEntryCount];
  FontCharIndex index;
  int32_t wideCount;
  GlyphCacheEntry* wideList[kFontWideListMax];
  int32_t nextCell;
  int32_t maxCells;
  // Counts every attempt to put glyphs into the cache and every emptying: a
  // walk over a text that leaves it unchanged found every glyph where it was.
  uint32_t cacheChanges;
  uint8_t* memImage;
  int32_t memImagePitch;
  int32_t memImageBits;
  KerningPair* kerning;
  int32_t imageGlyphCount;
  GlyphCacheEntry imageGlyphs[kFontImageGlyphMax];
  int32_t substitutionCount;
  FontSubstitution substitutions[16];
  char faceName[256];
  char16_t faceNameW[256];
  FontMetricBlock metrics;
  int32_t encodingOverride;
  int32_t spacing;
  int32_t lineSpacingSet;
  int32_t lineSpacing;
  uint32_t type;
  int32_t edgeSize;
  BASEIMAGE edgePattern;
  int32_t cacheWidth;
  int32_t cacheHeight;
  int32_t cellsPerColumn;
  uint8_t* workBuffer;
  int32_t workBufferSize;
  int32_t reservedGraphs[4];
  int32_t cacheGraph;
  int32_t edgeGraph;
  int32_t cacheLost;
  BASEIMAGE cacheImage;
  int32_t textureBits;
  int32_t premultipliedAlpha;
  int32_t textureWidth;
  int32_t textureHeight;
  float textureWidthReciprocal;
  float textureHeightReciprocal;
  int32_t updatePending;
  int32_t dirtyLeft;
  int32_t dirtyTop;
  int32_t dirtyRight;
  int32_t dirtyBottom;
  int32_t textureCache;
  FontPlatformData platform;
};

// The sub-sampling factor of a font type: 1, 4, 8 or 16.
int FontTypeSubSampling(uint32_t type);
// The platform char set of a library char set (0-7); 1 for others.
int PlatformCharSetOf(int charSet);
// The text encoding of a library char set: 0xFFFF for 0 (follow the library).
int CharSetEncodingOf(int charSet);
