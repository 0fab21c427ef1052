// Fonts made from font data files ("FNTF"): the loader, the glyph reader the
// glyph cache calls, and the glyph images a font may carry.
#include "Font/FontData.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "AsyncLoad.h"
#include "Font/FontManager.h"
#include "Font/GlyphCache.h"
#include "Font/PlatformFont.h"
#include "Graphics/DrawState.h"
#include "Main/ArchiveDecode.h"
#include "Main/CharCode.h"
#include "Main/Memory.h"
#include "Window/CallLock.h"
#include "Windows/System.h"

namespace {

// The file starts with a fixed 24-byte head: the "FNTF" magic, a version byte at 4, then 32-bit
// fields at 8 (glyph data offset), 12 (scratch size), 16 (record count) and 20 (count of codes
// above 0xFFFF). The bytes from 24 up to the glyph data offset are LZ-packed.
constexpr int kFileHeaderBytes = 24;
// This offset and those below are positions in the unpacked header, which begins with a copy of
// the 24-byte head. The 32-byte glyph records start here, followed by 16-byte kerning pairs.
constexpr int kGlyphRecordsOffset = 412;
constexpr int kMetricOffset = 280;
constexpr size_t kFaceFieldBytes = kMetricOffset - kFileHeaderBytes;  // 128 UTF-16 units
// Glyph cells larger than this are not a font but damage: the cache would
// take gigabytes and every glyph would clear a cell of that size.
constexpr int kMaxGlyphCellPixels = 2048;
// Version 0 headers lack these 44 bytes at offset 300. The loader inserts zeros there, so the
// glyph kind at 344 and the records at 412 line up with version 1.
constexpr int kVersion0Gap = 44;  // the metric block's tail that version 0 lacks
constexpr int kVersion0GapAt = 300;
// The glyph pixel kind is 0, 1 or 2. It maps to 0, 4 and 8, read as 1 bit, half a byte or one byte
// per pixel.
constexpr int kGlyphKindOffset = 344;

// memcpy avoids an unaligned read; the value comes out in host byte order.
uint32_t ReadU32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

// Rounds up to a multiple of 8, for example 13 to 16 and 16 to 16, so each pointer table in the
// block is 8-byte aligned.
size_t AlignUp(size_t value) { return (value + 7) & ~static_cast<size_t>(7); }

// This is only valid once the header is unpacked and, for version 0, widened.
FontDataGlyph* GlyphRecords(const FontHandleData* font) {
  return reinterpret_cast<FontDataGlyph*>(static_cast<uint8_t*>(font->fileHeader) + kGlyphRecordsOffset);
}

// Offsets below 24 read the copied file head, so the fields at 12, 16 and 20 can still be read
// after loading.
uint32_t HeaderField(const FontHandleData* font, int offset) {
  return ReadU32(static_cast<const uint8_t*>(font->fileHeader) + offset);
}

// The file's bytes checked and sized; false for anything a loader must refuse.
struct FontDataLayout {
  int version;
  uint64_t glyphDataOffset;
  uint64_t scratchSize;
  uint64_t recordCount;
  uint64_t wideCount;
  uint64_t packedHeaderSize;  // the unpacked size of the block at offset 24
  uint64_t headerSize;        // 24 + that, + 44 for version 0
};

// LzDecode with a null destination only reports the unpacked size, so nothing is allocated here.
// For 10 records, headerSize must reach 412 + 320 = 732.
bool ReadLayout(const uint8_t* image, int size, FontDataLayout* layout) {
  if (image == nullptr || size < kFileHeaderBytes) return false;
  if (std::memcmp(image, "FNTF", 4) != 0 || image[4] >= 2) return false;
  layout->version = image[4];
  layout->glyphDataOffset = ReadU32(image + 8);
  layout->scratchSize = ReadU32(image + 12);
  layout->recordCount = ReadU32(image + 16);
  layout->wideCount = ReadU32(image + 20);
  if (layout->glyphDataOffset < kFileHeaderBytes || layout->glyphDataOffset > static_cast<uint64_t>(size)) {
    return false;
  }
  const int64_t unpacked = LzDecode(image + kFileHeaderBytes, layout->glyphDataOffset - kFileHeaderBytes, nullptr, 0);
  if (unpacked < 0) return false;
  layout->packedHeaderSize = static_cast<uint64_t>(unpacked);
  layout->headerSize = kFileHeaderBytes + layout->packedHeaderSize + (layout->version == 0 ? kVersion0Gap : 0);
  if (layout->wideCount > layout->recordCount) return false;
  // The records and the kerning pairs must lie inside the unpacked header;
  // the kerning count is only known once it is unpacked.
  return layout->headerSize >= kGlyphRecordsOffset + 32 * layout->recordCount;
}

// Every glyph image must lie inside the file, and a packed one must unpack
// within the scratch buffer.
bool GlyphImagesFit(const FontHandleData* font, const FontDataLayout& layout, uint64_t fileSize) {
  // ReadLayout kept glyphDataOffset at or below the file size, so this subtraction cannot wrap.
  const uint64_t dataSize = fileSize - layout.glyphDataOffset;
  const FontDataGlyph* records = GlyphRecords(font);
  for (uint64_t i = 0; i < layout.recordCount; ++i) {
    const FontDataGlyph& glyph = records[i];
    if (glyph.imageOffset > dataSize) return false;
    const uint8_t* at = font->fileGlyphImages + glyph.imageOffset;
    const uint64_t left = dataSize - glyph.imageOffset;
    // The product is computed in 64 bits, so a large pitch times height cannot overflow.
    const uint64_t rawSize = static_cast<uint64_t>(glyph.pitch) * glyph.height;
    // A packed image must unpack into the scratch buffer and yield at least pitch times height
    // bytes, because the renderer reads that many from the scratch.
    if (glyph.packed != 0) {
      const int64_t unpacked = LzDecode(at, left, nullptr, 0);
      if (unpacked < 0 || static_cast<uint64_t>(unpacked) > layout.scratchSize || unpacked < static_cast<int64_t>(rawSize)) {
        return false;
      }
    } else if (rawSize > left) {
      return false;
    }
  }
  return true;
}

// The parameters are unpacked in the order CreateFontFromFontData packs them. The result is stored
// in the handle header under the font type lock, and a failure marks the handle for deletion after
// the load ends.
void RunLoadFontDataRequest(ASyncLoadRequest* request) {
  const unsigned char* parameters = ASyncLoadParameters(request);
  int offset = 0;
  const auto* settings = static_cast<const FontCreationSettings*>(UnpackASyncStruct(parameters, &offset));
  const int handle = UnpackASyncInt(parameters, &offset);
  const void* image = UnpackASyncPointer(parameters, &offset);
  const int size = UnpackASyncInt(parameters, &offset);
  const int edgeSize = UnpackASyncInt(parameters, &offset);
  FontCreationSettings copy{};
  if (settings != nullptr) copy = *settings;
  const int result = SetupFontHandleFromFontData(copy, handle, image, size, edgeSize, 1);
  {
    CsHold hold(&HandleTypeTable[HandleTypeFont].lock, __FILE__, __LINE__);
    if (HandleHeader* header = LookupHandleData(handle)) {
      header->asyncResult = result;
      if (result < 0) header->deleteAfterLoad = 1;
    }
  }
  EndHandleASyncLoad(handle);
}

// Returns 0 for null or empty text. A surrogate pair decodes to one code above 0xFFFF.
uint32_t FirstCodePoint(const char16_t* text) {
  if (text == nullptr || text[0] == 0) return 0;
  int bytes = 0;
  return DecodeUtf16CodePoint(text, CharCodeUtf16LE, &bytes);
}

}  // namespace

// With async 0 the font is set up before returning, and the handle is freed on failure. Otherwise
// the request is queued and the handle is returned at once; its outcome arrives later in the
// header's asyncResult.
int CreateFontFromFontData(const FontCreationSettings& settings, const void* image, int size, int edgeSize,
                           int handle, int async) {
  if (FontManager.started == 0) return -1;
  if (CheckActiveWaitNeeded() != 0) WaitWhileInactive();
  const int made = AllocHandle(HandleTypeFont, 0, handle);
  if (made == -1) return -1;
  if (async == 0) {
    if (SetupFontHandleFromFontData(settings, made, image, size, edgeSize, 0) != 0) {
      FreeHandle(made, 0, nullptr);
      return -1;
    }
    return made;
  }
  const bool queued = QueueHandleASyncRequest(made, &RunLoadFontDataRequest, [&](void* block, int* offset) {
    PackASyncStruct(block, offset, &settings, static_cast<int>(sizeof(settings)));
    PackASyncInt(block, offset, made);
    PackASyncPointer(block, offset, image);
    PackASyncInt(block, offset, size);
    PackASyncInt(block, offset, edgeSize);
  });
  if (!queued) {
    FreeHandle(made, 0, nullptr);
    return -1;
  }
  return made;
}

// The layout is checked before any allocation, so a refused file leaves nothing to free.
int SetupFontHandleFromFontData(const FontCreationSettings& settings, int handle, const void* image, int size,
                                int edgeSize, int asyncData) {
  if (asyncData == 0 && LookupHandleDataAfterLoad(handle) == nullptr) return -1;
  HandleHeader* header = LookupHandleData(handle);
  if (header == nullptr) return -1;
  auto* font = reinterpret_cast<FontHandleData*>(header);
  const auto* bytes = static_cast<const uint8_t*>(image);
  FontDataLayout layout{};
  if (!ReadLayout(bytes, size, &layout)) return -1;
  font->fontData = 1;

  // One block: the file, the unpacked header, the 65,536-entry table, the
  // list above 0xFFFF and the scratch for one glyph.
  const size_t fileAt = 0;
  // For size 1000, headerSize 800, wideCount 3 and scratch 256 with 8-byte pointers: headerAt
  // 1000, tableAt 1800, wideAt 526088, scratchAt 526112, total 526376.
  const size_t headerAt = AlignUp(fileAt + static_cast<size_t>(size));
  const size_t tableAt = AlignUp(headerAt + layout.headerSize);
  const size_t wideAt = tableAt + 65536 * sizeof(void*);
  const size_t scratchAt = AlignUp(wideAt + layout.wideCount * sizeof(void*));
  const size_t total = scratchAt + layout.scratchSize + 8;
  auto* block = static_cast<uint8_t*>(TrackedAlloc(total, __FILE__, __LINE__));
  if (block == nullptr) return -1;
  std::memcpy(block + fileAt, bytes, static_cast<size_t>(size));
  uint8_t* unpacked = block + headerAt;
  // The head is copied in front of the unpacked bytes, so header offsets equal file offsets.
  std::memcpy(unpacked, bytes, kFileHeaderBytes);
  if (LzDecode(bytes + kFileHeaderBytes, layout.glyphDataOffset - kFileHeaderBytes, unpacked + kFileHeaderBytes,
               layout.packedHeaderSize) < 0) {
    TrackedFree(block);
    return -1;
  }
  // The tail from offset 300 moves up 44 bytes and the gap is zeroed. headerSize already counts
  // the 44. For example, a packed size of 500 gives headerSize 568, and bytes 300 to 523 move to
  // 344 to 567.
  if (layout.version == 0 && layout.headerSize > kVersion0GapAt + kVersion0Gap) {
    uint8_t* gap = unpacked + kVersion0GapAt;
    std::memmove(gap + kVersion0Gap, gap, layout.headerSize - kVersion0GapAt - kVersion0Gap);
    std::memset(gap, 0, kVersion0Gap);
  } else if (layout.version == 0) {
    std::memset(unpacked + kFileHeaderBytes + layout.packedHeaderSize, 0, kVersion0Gap);
  }
  font->fileImage = block;
  font->fileSize = size;
  font->fileHeader = unpacked;
  font->fileGlyphs = unpacked + kGlyphRecordsOffset;
  font->fileGlyphImages = block + fileAt + layout.glyphDataOffset;
  font->fileGlyphTable = reinterpret_cast<void**>(block + tableAt);
  font->fileWideGlyphs = block + wideAt;
  font->fileScratch = block + scratchAt;

  // Frees the block and clears each pointer that aimed into it, including the kerning pointer.
  auto fail = [&] {
    TrackedFree(block);
    font->fileImage = nullptr;
    font->fileHeader = nullptr;
    font->fileGlyphs = nullptr;
    font->fileGlyphImages = nullptr;
    font->fileGlyphTable = nullptr;
    font->fileWideGlyphs = nullptr;
    font->fileScratch = nullptr;
    font->kerning = nullptr;
    return -1;
  };
  FontMetricBlock metrics;
  // The metrics are read after the version 0 widening, so offset 280 means the same for both
  // versions.
  std::memcpy(&metrics, unpacked + kMetricOffset, sizeof(metrics));
  const uint64_t pairs = metrics.kerningPairCount;
  // Only now is the kerning count known. For example, 10 records and 5 pairs need headerSize of at
  // least 412 + 320 + 80 = 812.
  if (layout.headerSize < kGlyphRecordsOffset + 32 * layout.recordCount + 16 * pairs) return fail();
  if (!GlyphImagesFit(font, layout, static_cast<uint64_t>(size))) return fail();
  if (metrics.height > kMaxGlyphCellPixels || metrics.maxWidth > kMaxGlyphCellPixels) return fail();
  const int kind = unpacked[kGlyphKindOffset];
  // A kind above 2 is refused because it indexes the three-row tables below.
  if (kind > 2) return fail();

  font->kerning = pairs != 0 ? reinterpret_cast<KerningPair*>(unpacked + kGlyphRecordsOffset + 32 * layout.recordCount)
                             : nullptr;
  const bool edge = edgeSize > 0;
  static constexpr int kGlyphKinds[3] = {0, 4, 8};
  static constexpr uint32_t kTypes[3][2] = {{RZ_FONTTYPE_NORMAL, RZ_FONTTYPE_EDGE},
                                            {RZ_FONTTYPE_ANTIALIASING_4X4, RZ_FONTTYPE_ANTIALIASING_EDGE_4X4},
                                            {RZ_FONTTYPE_ANTIALIASING_8X8, RZ_FONTTYPE_ANTIALIASING_EDGE_8X8}};
  font->fileGlyphKind = kGlyphKinds[kind];
  // Any positive edgeSize picks the edge column of the type table.
  font->type = kTypes[kind][edge ? 1 : 0];

  // Codes below 0x10000 index the table directly; a later record with the same code replaces an
  // earlier one.
  std::fill(font->fileGlyphTable, font->fileGlyphTable + 65536, nullptr);
  auto** wide = static_cast<FontDataGlyph**>(font->fileWideGlyphs);
  // The header may promise more codes above 0xFFFF than its records hold:
  // the list ends at the first empty entry.
  std::fill(wide, wide + layout.wideCount, nullptr);
  uint64_t wideFound = 0;
  FontDataGlyph* records = GlyphRecords(font);
  // Wide codes are kept in file order up to wideCount; any extra ones are dropped.
  for (uint64_t i = 0; i < layout.recordCount; ++i) {
    if (records[i].code < 0x10000) {
      font->fileGlyphTable[records[i].code] = &records[i];
    } else if (wideFound < layout.wideCount) {
      wide[wideFound++] = &records[i];
    }
  }

  font->metrics = metrics;
  // A negative edgeSize is stored as 0.
  font->edgeSize = std::max(edgeSize, 0);
  font->spacing = 0;
  font->lineSpacing = 0;
  font->lineSpacingSet = 0;
  font->encodingOverride = -1;
  std::fill(std::begin(font->faceNameW), std::end(font->faceNameW), u'\0');
  // The face field holds 128 units; a face that fills it has no terminator.
  std::memcpy(font->faceNameW, unpacked + kFileHeaderBytes, kFaceFieldBytes);
  const int written = CodeStrConvert(font->faceNameW, -1, GetCurrentWideCode(), font->faceName,
                                     sizeof(font->faceName), GetCurrentCharCode());
  // If the face name cannot be converted to the current character code, it is left empty.
  if (written <= 0) font->faceName[0] = 0;
  font->lostFlag = nullptr;
  // Only edge sizes above 4 need an edge pattern.
  if (font->edgeSize > 4 && MakeEdgePattern(font) != 0) return fail();
  if (CFont(settings, font, 0) != 0 || SetupFontCacheToHandle(settings, font, asyncData) != 0) {
    DeletePlatformFont(font);
    return fail();
  }
  return 0;
}

// A null table means the font has no font data loaded. Wide codes are searched linearly, using the
// same bound as the loader and stopping at the first empty entry.
const FontDataGlyph* FindFontDataGlyph(const FontHandleData* font, uint32_t code) {
  if (font->fileGlyphTable == nullptr) return nullptr;
  if (code < 0x10000) return static_cast<const FontDataGlyph*>(font->fileGlyphTable[code]);
  const auto* const* wide = static_cast<const FontDataGlyph* const*>(font->fileWideGlyphs);
  const uint32_t count = std::min(HeaderField(font, 20), HeaderField(font, 16));
  for (uint32_t i = 0; i < count && wide[i] != nullptr; ++i) {
    if (wide[i]->code == code) return wide[i];
  }
  return nullptr;
}

// A second code means a pair, which font data cannot render, so it returns -1. The shared scratch
// is overwritten by each packed glyph.
int RenderFontDataGlyph(FontHandleData* font, GlyphCacheEntry* cell, uint32_t code, uint32_t secondCode,
                        int textureUpdate) {
  if (secondCode != 0) return -1;
  const FontDataGlyph* glyph = FindFontDataGlyph(font, code);
  if (glyph == nullptr) return -1;
  const uint8_t* bits = font->fileGlyphImages + glyph->imageOffset;
  if (glyph->packed != 0) {
    const uint32_t scratch = HeaderField(font, 12);
    // The first call sizes the image, limited to the bytes left from the glyph to the file end;
    // the second call unpacks it into the scratch.
    const int64_t unpacked = LzDecode(bits, static_cast<size_t>(font->fileSize) - (bits - font->fileImage), nullptr, 0);
    if (unpacked < 0 || unpacked > scratch ||
        LzDecode(bits, static_cast<size_t>(font->fileSize) - (bits - font->fileImage), font->fileScratch,
                 static_cast<size_t>(unpacked)) < 0) {
      return -1;
    }
    bits = font->fileScratch;
  }
  // A row must hold the glyph's width in its kind.
  const int kind = font->fileGlyphKind;
  // For width 10, a row needs 2 bytes for kind 0, 5 bytes for kind 4 and 10 bytes for kind 8.
  const uint64_t rowNeed = kind == 0 ? (glyph->width + 7u) / 8 : kind == 4 ? (glyph->width + 1u) / 2 : glyph->width;
  if (glyph->height != 0 && glyph->pitch < rowNeed) return -1;
  // A glyph with zero width or height is passed with the empty flag set.
  return RenderGlyphToCache(font, cell, code, 0, glyph->width == 0 || glyph->height == 0 ? 1 : 0, kind, bits,
                            glyph->width, glyph->height, static_cast<int>(glyph->pitch), glyph->drawX, glyph->drawY,
                            glyph->advance, textureUpdate);
}

// The text is converted from the font's encoding to UTF-16LE. The first call, with a null
// destination, sizes the buffer: 4 bytes give 3 units.
int AddGlyphImageToFont(int font, const char* character, int graph, int drawX, int drawY, int advance) {
  const int encoding = GetFontHandleCharCodeFormat(font);
  if (encoding < 0) return -1;
  const int bytes = CodeStrConvert(character != nullptr ? character : "", -1, encoding, nullptr, 0, CharCodeUtf16LE);
  std::u16string wide(static_cast<size_t>(std::max(bytes, 2)) / 2 + 1, u'\0');
  CodeStrConvert(character != nullptr ? character : "", -1, encoding, wide.data(), wide.size() * 2,
                 CharCodeUtf16LE);
  return AddGlyphImageToFontW(font, wide.c_str(), graph, drawX, drawY, advance);
}

// An existing entry for the same code is reused and reset; a new code takes the next slot, up to
// kFontImageGlyphMax. The graph handle is kept in cellIndex, and its width and height are
// truncated to 16 bits.
int AddGlyphImageToFontW(int font, const char16_t* character, int graph, int drawX, int drawY, int advance) {
  FontHandleData* data = GetFontHandleData(font);
  if (data == nullptr) return -1;
  const uint32_t code = FirstCodePoint(character);
  GlyphCacheEntry* entry = nullptr;
  for (int i = 0; i < data->imageGlyphCount && entry == nullptr; ++i) {
    if (data->imageGlyphs[i].code == code) entry = &data->imageGlyphs[i];
  }
  if (entry == nullptr) {
    if (data->imageGlyphCount >= kFontImageGlyphMax) return -1;
    entry = &data->imageGlyphs[data->imageGlyphCount++];
  }
  int width = 0;
  int height = 0;
  GetGraphDimensions(graph, &width, &height);
  *entry = GlyphCacheEntry{};
  entry->code = code;
  entry->inUse = 1;
  entry->imageGlyph = 1;
  entry->drawX = static_cast<int16_t>(drawX);
  entry->drawY = static_cast<int16_t>(drawY);
  entry->advance = static_cast<int16_t>(advance);
  entry->width = static_cast<uint16_t>(width);
  entry->height = static_cast<uint16_t>(height);
  entry->cellIndex = graph;
  return 0;
}
