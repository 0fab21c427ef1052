// GDI fonts over FreeType: creation, metrics, glyph bitmaps, coverage,
// kerning, placement, enumeration and shaping.
#include "platform/gdi/Fonts.h"

#include <atomic>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_WINFONTS_H
#include FT_SIZES_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <utility>

#include "platform/CodePages.h"
#include "platform/Paths.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/FontStore.h"
#include "platform/gdi/GdiRecords.h"

namespace platform {

// The face is closed before the library that made it. The `bytes` member is destroyed only after
// this body has run, so a face opened from memory still has its buffer while `FT_Done_Face` runs.
SharedFace::~SharedFace() {
  if (face != nullptr) FT_Done_Face(face);
  if (library != nullptr) FT_Done_FreeType(library);
}

// Frees only this font's size of the shared face, and does so under the face's lock, because other
// fonts may be using the face at that moment. `shared` is released after this body, so the face
// outlives its size. A store whose attach failed has no size and frees nothing.
FontStore::~FontStore() {
  if (size == nullptr || shared == nullptr) return;
  std::lock_guard<std::mutex> hold(shared->lock);
  FT_Done_Size(size);
}

// Every font of a face shares that face's active size, so the size is switched only while the lock
// is held. FreeType calls made while this object lives then measure and render at this font's
// size. Precondition: `font.shared` is set, meaning `AttachFace` succeeded.
FaceUse::FaceUse(FontStore& font) : hold_(font.shared->lock) {
  if (font.size != nullptr) FT_Activate_Size(font.size);
}

namespace {

// `lround` rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
long Round(double value) { return std::lround(value); }

// Units of the em square to pixels at the font's size.
long Scale(const FontStore& font, long units) { return Round(static_cast<double>(units) * font.unitScale); }

// The cell (ascent + descent) as GDI measures it: the OS/2 table's Windows
// values, or the face's own when those are missing.
void CellUnits(FT_Face face, long* ascent, long* descent) {
  // An OS/2 table with version 0xFFFF, or with a zero Windows cell, counts as no table here. In
  // that case the hhea-derived ascender and descender of the face are used.
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    *ascent = os2->usWinAscent;
    *descent = os2->usWinDescent;
  } else {
    *ascent = face->ascender;
    *descent = -face->descender;
  }
  // Without this fallback, a face reporting no cell at all would make `SizeFont` divide by zero.
  // With it, a face of 2048 units per em and no ascent or descent gets ascent 2048 and descent 0.
  if (*ascent + *descent <= 0) {
    *ascent = face->units_per_EM;
    *descent = 0;
  }
}

// Embolden strength in 26.6 pixels: about a 24th of the em, at least one pixel.
FT_Pos BoldStrength(const FontStore& font) { return std::max(64, font.pixelsPerEm * 64 / 24); }

// A raster face's metrics come from its own header, as GDI reports them.
void MeasureRasterFont(FontStore* font) {
  // Must run after `SizeFont` has selected the strike, inside a `FaceUse`. The fallback branch
  // reads `face->size`, which is this font's size only while that use holds.
  FT_Face face = font->face;
  TEXTMETRICW& tm = font->metrics;
  tm = TEXTMETRICW{};
  FT_WinFNT_HeaderRec header{};
  if (FT_Get_WinFNT_Header(face, &header) == 0) {
    tm.tmHeight = header.pixel_height;
    tm.tmAscent = header.ascent;
    tm.tmInternalLeading = header.internal_leading;
    tm.tmExternalLeading = header.external_leading;
    tm.tmAveCharWidth = header.avg_width;
    tm.tmMaxCharWidth = header.max_width;
    tm.tmWeight = header.weight;
    tm.tmDigitizedAspectX = header.horizontal_resolution;
    tm.tmDigitizedAspectY = header.vertical_resolution;
    tm.tmFirstChar = header.first_char;
    tm.tmLastChar = header.last_char;
    // The header stores the default and break characters as offsets from `first_char`. For
    // example, `first_char` 32 with `default_char` 96 reports character 128.
    tm.tmDefaultChar = static_cast<WCHAR>(header.first_char + header.default_char);
    tm.tmBreakChar = static_cast<WCHAR>(header.first_char + header.break_char);
    tm.tmItalic = header.italic;
    tm.tmUnderlined = header.underline;
    tm.tmStruckOut = header.strike_out;
    // Neither vector nor TrueType; the pitch bit as the face has it.
    tm.tmPitchAndFamily = static_cast<BYTE>(header.pitch_and_family & 0xF1);
    tm.tmCharSet = header.charset;
  } else {
    // This branch serves a bitmap face that has no Windows FNT header. Its size metrics are in
    // 26.6 fixed point, so `>> 6` truncates to whole pixels. The descender is negative and is
    // negated before the shift.
    const FT_Size_Metrics& size = face->size->metrics;
    tm.tmAscent = static_cast<LONG>(size.ascender >> 6);
    tm.tmHeight = tm.tmAscent + static_cast<LONG>(-size.descender >> 6);
    tm.tmAveCharWidth = static_cast<LONG>(size.max_advance >> 6) / 2;
    tm.tmMaxCharWidth = static_cast<LONG>(size.max_advance >> 6);
    tm.tmWeight = FW_NORMAL;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmCharSet = font->request.lfCharSet;
  }
  // Both branches leave the descent derived from height and ascent, so the two always add up to
  // the cell.
  tm.tmDescent = tm.tmHeight - tm.tmAscent;
  // At least 1, so that `BoldStrength` and the average-width fallback in other code never see a
  // zero em. For example, height 16 with internal leading 3 gives 13.
  font->pixelsPerEm = std::max<int>(1, tm.tmHeight - tm.tmInternalLeading);
}

// Relies on `SizeFont` having set `unitScale`, `pixelsPerEm` and `cellHeight` for this font. Must
// be called under the same `FaceUse`.
void MeasureFont(FontStore* font) {
  if (font->raster) {
    MeasureRasterFont(font);
    return;
  }
  FT_Face face = font->face;
  long ascentUnits = 0;
  long descentUnits = 0;
  CellUnits(face, &ascentUnits, &descentUnits);
  TEXTMETRICW& tm = font->metrics;
  tm = TEXTMETRICW{};
  tm.tmAscent = Scale(*font, ascentUnits);
  tm.tmDescent = Scale(*font, descentUnits);
  // A positive request asks for that exact cell. Rounding ascent and descent separately could
  // overshoot: 12.5 and 3.5 round to 13 and 4, which is a cell of 17 instead of 16. Taking the
  // descent as the remainder keeps the total exact.
  if (font->cellHeight > 0) tm.tmDescent = font->cellHeight - tm.tmAscent;
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  // The internal leading is whatever the cell holds beyond the em, and never goes negative.
  tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - font->pixelsPerEm);
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  if (hhea != nullptr) {
    // The line gap less what the Windows cell already adds over the
    // typographic one; never negative.
    const long extra = hhea->Line_Gap - ((ascentUnits + descentUnits) - (hhea->Ascender - hhea->Descender));
    tm.tmExternalLeading = std::max<LONG>(0, Scale(*font, extra));
  }
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // Without a usable xAvgCharWidth, the average width is taken as half the em.
  tm.tmAveCharWidth = os2 != nullptr && os2->version != 0xFFFF && os2->xAvgCharWidth > 0
                          ? Scale(*font, os2->xAvgCharWidth)
                          : font->pixelsPerEm / 2;
  tm.tmMaxCharWidth = Scale(*font, face->max_advance_width);
  // Emboldening widens every glyph by whole pixels of the stroke strength. `AdvanceOf` adds the
  // same amount, so the reported widths match the drawn text.
  if (font->embolden) {
    const LONG extra = static_cast<LONG>(BoldStrength(*font) / 64);
    tm.tmAveCharWidth += extra;
    tm.tmMaxCharWidth += extra;
  }
  tm.tmWeight = font->embolden || (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? FW_BOLD : FW_NORMAL;
  // A synthetic bold reports the weight that was asked for. A request of 600 therefore reads back
  // as 600, not `FW_BOLD`.
  if (font->request.lfWeight > 0 && font->embolden) tm.tmWeight = font->request.lfWeight;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFC;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = font->request.lfItalic != 0 ? 1 : 0;
  // `TMPF_FIXED_PITCH` is set only for faces that are not fixed-width, following GDI's convention
  // that this bit set means variable pitch.
  tm.tmPitchAndFamily = TMPF_TRUETYPE | TMPF_VECTOR | (FT_IS_FIXED_WIDTH(face) ? 0 : TMPF_FIXED_PITCH);
  tm.tmCharSet = font->request.lfCharSet;
}

// Sets the size GDI gives the request: a positive height is the cell, a
// negative one the em; 0 asks for the default of 16 pixels of cell.
bool SizeFont(FontStore* font) {
  FT_Face face = font->face;
  // A raster font's face holds one strike. `ChooseRasterFace` already picked the face, so strike 0
  // is always the one used.
  if (font->raster) return face->num_fixed_sizes > 0 && FT_Select_Size(face, 0) == 0;
  // A bitmap face that `PrepareRasterFace` did not mark as raster cannot be sized, and neither can
  // a scalable face with no units per em.
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return false;
  long ascent = 0;
  long descent = 0;
  CellUnits(face, &ascent, &descent);
  const LONG height = font->request.lfHeight == 0 ? 16 : font->request.lfHeight;
  // A negative height is the em itself. A positive height is scaled from cell to em. For example,
  // height 16 with 2048 units and a cell of 2288 units gives an em of 14.32 pixels; height -12
  // gives an em of exactly 12.
  double em = height < 0 ? -static_cast<double>(height)
                         : static_cast<double>(height) * face->units_per_EM / (ascent + descent);
  // The clamp keeps absurd requests usable: a height of -100000 sizes the font at 4096 pixels, and
  // a tiny height at 1.
  em = std::clamp(em, 1.0, 4096.0);
  font->cellHeight = height > 0 ? height : 0;
  font->pixelsPerEm = static_cast<int>(Round(em));
  font->unitScale = em / face->units_per_EM;
  // Setting the size in 26.6 points at 72 dpi makes one point one pixel. An em of 14.32 is passed
  // as 916.
  return FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(Round(em * 64)), 72, 72) == 0;
}

// Hands the store to a new GDI object record. From here on, the object table owns the font, and
// `FontStore`'s destructor runs when that record goes.
HFONT AddFont(std::unique_ptr<FontStore> store) {
  auto record = std::make_unique<GdiObjectRecord>();
  record->kind = GdiObjectKind::Font;
  record->font = std::move(store);
  return AddGdiObject(std::move(record));
}

std::unique_ptr<FontStore> NewStore(const LOGFONTW& request) {
  auto store = std::make_unique<FontStore>();
  store->request = request;
  // Forces a terminator into the face name, so that `WideView` and the UTF-8 conversion never read
  // past the array.
  store->request.lfFaceName[LF_FACESIZE - 1] = 0;
  return store;
}

// A face of its own library, or null.
std::shared_ptr<SharedFace> OpenFace(const std::string& file, int index, const uint8_t* bytes, size_t size) {
  // Each face gets its own FreeType library, so no two faces share library state. The face's own
  // lock is then all its users need.
  auto shared = std::make_shared<SharedFace>();
  if (FT_Init_FreeType(&shared->library) != 0) {
    // The library and face pointers are cleared on failure, so the `SharedFace` destructor frees
    // nothing FreeType did not create.
    shared->library = nullptr;
    return nullptr;
  }
  FT_Error error = 0;
  if (bytes != nullptr) {
    // FreeType reads a memory face in place for as long as the face lives. The caller's bytes are
    // therefore copied into the shared record, which keeps them as long as the face.
    shared->bytes.assign(bytes, bytes + size);
    error = FT_New_Memory_Face(shared->library, shared->bytes.data(), static_cast<FT_Long>(size), 0, &shared->face);
  } else {
    error = FT_New_Face(shared->library, file.c_str(), index, &shared->face);
  }
  if (error != 0) {
    shared->face = nullptr;
    return nullptr;
  }
  return shared;
}

// The face of a file, opened on its first use and kept for the process:
// opening a large face costs more than a frame, and games make fonts of the
// same few faces again and again.
std::shared_ptr<SharedFace> SharedFaceOf(const std::string& file, int index) {
  // Allocated and never destroyed, so a font freed during process exit can still reach the lock
  // and the map.
  static std::mutex& lock = *new std::mutex;
  static auto& faces = *new std::map<std::pair<std::string, int>, std::shared_ptr<SharedFace>>;
  std::lock_guard<std::mutex> hold(lock);
  const auto key = std::make_pair(file, index);
  // Faces are cached by file and face index. A failed open is not cached, so it is tried again
  // next time.
  if (const auto found = faces.find(key); found != faces.end()) return found->second;
  std::shared_ptr<SharedFace> shared = OpenFace(file, index, nullptr, 0);
  if (shared != nullptr) faces.emplace(key, shared);
  return shared;
}

// Gives the store its own size of the face; false when FreeType refuses one.
bool AttachFace(FontStore* store, std::shared_ptr<SharedFace> shared) {
  if (shared == nullptr) return false;
  store->shared = std::move(shared);
  store->face = store->shared->face;
  // `FT_New_Size` changes the shared face's list of sizes, so it runs under the face's lock like
  // any other use.
  std::lock_guard<std::mutex> hold(store->shared->lock);
  if (FT_New_Size(store->face, &store->size) != 0) {
    store->size = nullptr;
    return false;
  }
  return true;
}

// The code points of UTF-16 text: a surrogate pair is one, a lone
// surrogate stands for itself.
std::vector<char32_t> CodePoints(LPCWSTR text, int count, std::vector<int>* firstUnit = nullptr) {
  std::vector<char32_t> points;
  for (int i = 0; i < count; ++i) {
    char32_t point = text[i];
    // `firstUnit` receives the index of the first UTF-16 unit of each code point. For "A", U+D83D
    // U+DE00, "B" it holds {0, 1, 3} for three points.
    if (firstUnit != nullptr) firstUnit->push_back(i);
    if (point >= 0xD800 && point < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // For example, U+D83D followed by U+DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A
      // high surrogate without a following low one is kept as its own value.
      point = 0x10000 + ((point - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    points.push_back(point);
  }
  return points;
}

bool IsVariationSelector(char32_t point) {
  // The two blocks of variation selectors: FE00 to FE0F, and E0100 to E01EF.
  return (point >= 0xFE00 && point <= 0xFE0F) || (point >= 0xE0100 && point <= 0xE01EF);
}

// The pixels of the glyph in a slot, top row first. A damaged face can leave
// a slot that holds no bitmap (an outline FreeType did not render), a bitmap
// without a buffer or one of a pixel mode the readers here do not know: all
// of these have no pixels (no rows), so the glyph draws nothing.
struct GlyphRows {
  const uint8_t* top = nullptr;
  ptrdiff_t step = 0;  // from a row to the one below it; negative for an upward bitmap
  int width = 0;
  int rows = 0;
  bool mono = false;  // one bit a pixel, else one byte of coverage
  // A negative step walks up the buffer, so row 0 is always the top row whatever the bitmap's
  // direction.
  const uint8_t* Row(int y) const { return top + step * y; }
  bool On(int y, int x) const {
    const uint8_t* row = Row(y);
    // Mono pixels are packed with the most significant bit leftmost. A grey pixel counts as set at
    // 128 or more, which is half coverage.
    return mono ? ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0 : row[x] >= 128;
  }
};

GlyphRows RowsOf(const FT_GlyphSlotRec& slot) {
  const FT_Bitmap& bitmap = slot.bitmap;
  const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
  // Any of these cases yields an empty `GlyphRows`, which callers treat as a glyph with no pixels.
  if (slot.format != FT_GLYPH_FORMAT_BITMAP || bitmap.buffer == nullptr || bitmap.width == 0 ||
      bitmap.rows == 0 || (!mono && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) ||
      bitmap.width > INT32_MAX || bitmap.rows > INT32_MAX) {
    return {};
  }
  const size_t stride = bitmap.pitch < 0 ? 0 - static_cast<size_t>(bitmap.pitch) : static_cast<size_t>(bitmap.pitch);
  // A stride too short for one row's pixels is refused. For example, a mono width of 10 needs at
  // least 2 bytes per row.
  if (stride < (mono ? (size_t{bitmap.width} + 7) / 8 : size_t{bitmap.width})) return {};
  GlyphRows rows;
  // With a negative pitch, the buffer starts at the bottom row, so the top row lies at `stride *
  // (rows - 1)`. For 3 rows of stride 4, that is `buffer + 8`.
  rows.top = bitmap.pitch < 0 ? bitmap.buffer + stride * (bitmap.rows - 1) : bitmap.buffer;
  rows.step = bitmap.pitch;
  rows.width = static_cast<int>(bitmap.width);
  rows.rows = static_cast<int>(bitmap.rows);
  rows.mono = mono;
  return rows;
}

void RememberRendered(FontStore& font, FT_UInt glyph, bool mono, bool empty) {
  // Stamps the glyph with the face's current load count. Any later load into the slot by any font
  // bumps `loads`, which makes this stamp stale.
  font.renderedAt = font.shared->loads;
  font.renderedGlyph = glyph;
  font.renderedMono = mono;
  font.renderedEmpty = empty;
}

// Loads and renders one glyph into the face's slot; false when the face has
// no such glyph or FreeType refuses it. The glyph this font rendered last is
// still there while nothing else was loaded since.
bool RenderGlyph(FontStore& font, FT_UInt glyph, bool mono, bool* empty) {
  *empty = false;
  FT_Face face = font.face;
  // A cache hit. For example, `GetGlyphOutlineW` called first with no buffer, for the size, and
  // then with one, for the bits, loads the glyph only once.
  if (font.renderedAt == font.shared->loads && font.renderedGlyph == glyph && font.renderedMono == mono) {
    *empty = font.renderedEmpty;
    return true;
  }
  if (glyph >= static_cast<FT_UInt>(face->num_glyphs)) return false;
  // Cleared before loading, so a load that fails afterwards leaves no claim on the slot.
  font.renderedAt = ~uint64_t{0};
  // The count lives on the shared face, so this load also invalidates other fonts' memories of the
  // same slot.
  ++font.shared->loads;
  // Embedded bitmaps are skipped, so every glyph comes as an outline that can be emboldened and
  // slanted.
  const FT_Int32 flags = FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
  if (FT_Load_Glyph(face, glyph, flags) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  // An outline with no contours has nothing to render. It is remembered as empty, but its advance
  // still counts.
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours == 0) {
    // A space: only its advance.
    if (font.embolden) slot->advance.x += BoldStrength(font);
    *empty = true;
    RememberRendered(font, glyph, mono, true);
    return true;
  }
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (font.embolden) {
      const FT_Pos strength = BoldStrength(font);
      // Emboldening widens the outline by `strength` in 26.6 pixels. The same amount is added to
      // the advance so the next glyph moves along.
      if (FT_Outline_Embolden(&slot->outline, strength) != 0) return false;
      slot->advance.x += strength;
    }
    if (font.oblique) FT_GlyphSlot_Oblique(slot);
  }
  // Only outlines still need rendering. A slot already holding a bitmap is read as it is.
  if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
      FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) {
    return false;
  }
  const GlyphRows rows = RowsOf(*slot);
  // Pixels of another depth than asked for cannot be handed out as such.
  if (rows.rows > 0 && rows.mono != mono) return false;
  *empty = rows.rows == 0;
  RememberRendered(font, glyph, mono, *empty);
  return true;
}

}  // namespace

unsigned GlyphOfCharacter(const FontStore& font, char32_t character) {
  // A scalable face is looked up by Unicode directly. A raster face goes through `rasterCodes`,
  // which maps a character to its byte code; a character missing there gives glyph 0.
  if (!font.raster) return FT_Get_Char_Index(font.face, character);
  const auto found = font.rasterCodes.find(character);
  return found != font.rasterCodes.end() ? FT_Get_Char_Index(font.face, found->second) : 0;
}

FontStore* FontOfDc(HDC dc) {
  // Returns null unless the context is live and its selected font is a live font object whose face
  // was opened.
  DeviceContextRecord* record = LiveDc(dc);
  if (record == nullptr) return nullptr;
  GdiObjectRecord* font = LiveGdiObject(record->font);
  if (font == nullptr || font->font == nullptr || font->font->face == nullptr) return nullptr;
  return font->font.get();
}

namespace {
// While set, `CreateFontIndirectW` fails every request and returns null.
std::atomic<bool> gFontCreationFails{false};
}  // namespace

void SetFontCreationFailsForTest(bool fail) { gFontCreationFails = fail; }

namespace {

// The code page a raster face's char set names.
UINT RasterCodePage(int charSet) {
  // Any char set not listed, including ANSI, reads its bytes as code page 1252.
  switch (charSet) {
    case SHIFTJIS_CHARSET: return 932;
    case HANGUL_CHARSET: return 949;
    case GB2312_CHARSET: return 936;
    case CHINESEBIG5_CHARSET: return 950;
    case 255: return 437;  // OEM
    default: return 1252;
  }
}

// A raster face's strike and character codes: its codes are single bytes of
// its char set, each entered under the character it converts to.
void PrepareRasterFace(FontStore* store) {
  FT_Face face = store->face;
  store->raster = true;
  // With no charmap active, `FT_Get_First_Char` would find nothing. The first charmap of the face
  // is taken instead.
  if (face->charmap == nullptr && face->num_charmaps > 0) FT_Set_Charmap(face, face->charmaps[0]);
  FT_WinFNT_HeaderRec header{};
  const bool windows = FT_Get_WinFNT_Header(face, &header) == 0;
  const UINT codePage = RasterCodePage(windows ? header.charset : ANSI_CHARSET);
  // Under a char set of 2, every byte stands for itself with no code page conversion.
  const bool symbol = windows && header.charset == 2;
  FT_UInt glyph = 0;
  for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0 && code <= 0xFF;
       code = FT_Get_Next_Char(face, code, &glyph)) {
    // Codes below 0x80 are taken as their own characters, without conversion.
    if (symbol || code < 0x80) {
      store->rasterCodes.emplace(static_cast<char32_t>(code), code);
      continue;
    }
    const char byte = static_cast<char>(code);
    WCHAR wide = 0;
    // A byte that does not convert to exactly one character is not entered, for example a lone
    // lead byte of a double-byte code page. Since `emplace` keeps the first entry, two bytes
    // mapping to the same character keep the lower code.
    if (MultiByteToWideChar(codePage, 0, &byte, 1, &wide, 1) == 1) store->rasterCodes.emplace(wide, code);
  }
}

// The pixel height and internal leading of a raster face's one strike.
bool RasterStrike(FT_Face face, int* height, int* leading) {
  // With no FNT header, the first fixed size gives the height, and internal leading counts as 0.
  FT_WinFNT_HeaderRec header{};
  if (FT_Get_WinFNT_Header(face, &header) == 0) {
    *height = header.pixel_height;
    *leading = header.internal_leading;
    return true;
  }
  if (face->num_fixed_sizes <= 0) return false;
  *height = face->available_sizes[0].height;
  *leading = 0;
  return true;
}

// A raster file holds one face per strike. GDI gives the tallest strike
// that fits the height asked (its cell for a positive height, its em for a
// negative one), else the smallest; 0 asks for the default 16-pixel cell.
int ChooseRasterFace(const std::string& file, int matched, LONG asked) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return matched;
  // Freeing the library on every return also frees any face of it that is still open.
  struct Done {
    FT_Library library;
    ~Done() { FT_Done_FreeType(library); }
  } done{library};
  FT_Face probe = nullptr;
  // Face index -1 opens only the header, to read how many faces the file holds.
  if (FT_New_Face(library, file.c_str(), -1, &probe) != 0) return matched;
  const FT_Long faces = probe->num_faces;
  FT_Done_Face(probe);
  // `wanted` is the size in pixels. A height of 0 becomes 16, and -12 becomes 12.
  const LONG wanted = asked == 0 ? 16 : asked < 0 ? -asked : asked;
  int best = -1;
  int bestSize = 0;
  int smallest = matched;
  int smallestSize = INT32_MAX;
  // At most `kMostFacesOfFontFile` faces are probed, however many the header declares.
  for (FT_Long index = 0; index < faces && index < kMostFacesOfFontFile; ++index) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.c_str(), index, &face) != 0) continue;
    int height = 0;
    int leading = 0;
    const bool known = !FT_IS_SCALABLE(face) && RasterStrike(face, &height, &leading);
    FT_Done_Face(face);
    if (!known) continue;
    // A negative request is compared with the strike's em (cell less internal leading); a positive
    // one or 0 with the whole cell.
    const int size = asked < 0 ? height - leading : height;
    // For example, strikes with cells 10, 13, 16 and 20 and a request of 14 give the 13. A request
    // of 8 fits none and gives the smallest, 10. If no strike can be read, the matched index
    // stands.
    if (size <= wanted && size > bestSize) {
      best = static_cast<int>(index);
      bestSize = size;
    }
    if (size < smallestSize) {
      smallest = static_cast<int>(index);
      smallestSize = size;
    }
  }
  return best >= 0 ? best : smallest;
}

}  // namespace

// The face is matched by name, char set, weight and italic, then attached, sized and measured
// under one `FaceUse`. Returns null if any step fails.
HFONT CreateFontIndirectW(const LOGFONTW* request) {
  if (request == nullptr || gFontCreationFails) return nullptr;
  std::unique_ptr<FontStore> store = NewStore(*request);
  const std::string face = Utf16ToUtf8(WideView(store->request.lfFaceName));
  // A vertical face ("@name") is the same face turned; glyphs here stay upright.
  const std::string_view asked = !face.empty() && face[0] == '@' ? std::string_view(face).substr(1) : face;
  // Returns null if fontconfig finds no file, or if FreeType cannot open the face or give it a
  // size.
  FontMatch match;
  if (!MatchFontFile(asked, request->lfCharSet, request->lfWeight, request->lfItalic != 0, &match) ||
      !AttachFace(store.get(), SharedFaceOf(match.file, match.index))) {
    return nullptr;
  }
  // Non-scalable faces take the raster path: the strike face that best fits the asked height
  // replaces the matched face.
  if (!FT_IS_SCALABLE(store->face)) {
    const int index = ChooseRasterFace(match.file, match.index, request->lfHeight);
    if (index != match.index) {
      // A fresh store is needed because the first one holds a size of the old face. Dropping it
      // frees that size under the old face's lock.
      store = NewStore(*request);
      if (!AttachFace(store.get(), SharedFaceOf(match.file, index))) return nullptr;
    }
    // The lock is held across preparing, sizing and measuring, because each of these uses the face
    // at this font's size.
    FaceUse use(*store);
    PrepareRasterFace(store.get());
    if (!SizeFont(store.get())) return nullptr;
    MeasureFont(store.get());
  } else {
    FaceUse use(*store);
    // The face's own style decides, not fontconfig's answer, which already
    // counts its synthetic styles.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(store->face, FT_SFNT_OS2));
    // The face counts as bold if FreeType says so, or if the OS/2 weight class is at least
    // semibold.
    const bool boldFace = (store->face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ||
                          (os2 != nullptr && os2->version != 0xFFFF && os2->usWeightClass >= FW_SEMIBOLD);
    // A request of 700 on a Regular face is emboldened. The same request on a face marked bold is
    // not.
    store->embolden = request->lfWeight >= FW_SEMIBOLD && !boldFace;
    store->oblique = request->lfItalic != 0 && (store->face->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
    if (!SizeFont(store.get())) return nullptr;
    MeasureFont(store.get());
  }
  // Only now does the finished store become a GDI object. Every earlier return frees it with its
  // size.
  return AddFont(std::move(store));
}

// Packs the arguments into a `LOGFONTW`. The style flags become 0 or 1, and the narrowing casts
// keep only the low byte of each DWORD.
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName) {
  LOGFONTW request{};
  request.lfHeight = height;
  request.lfWidth = width;
  request.lfEscapement = escapement;
  request.lfOrientation = orientation;
  request.lfWeight = weight;
  request.lfItalic = static_cast<BYTE>(italic != 0);
  request.lfUnderline = static_cast<BYTE>(underline != 0);
  request.lfStrikeOut = static_cast<BYTE>(strikeOut != 0);
  request.lfCharSet = static_cast<BYTE>(charSet);
  request.lfOutPrecision = static_cast<BYTE>(outPrecision);
  request.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  request.lfQuality = static_cast<BYTE>(quality);
  request.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  const std::u16string_view face = WideView(faceName);
  // At most `LF_FACESIZE - 1` units are copied, so the zeroed request keeps its terminator.
  std::copy_n(face.begin(), std::min<size_t>(face.size(), LF_FACESIZE - 1), request.lfFaceName);
  return CreateFontIndirectW(&request);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName) {
  // The name is converted in the ANSI code page. If the conversion fails, for example because it
  // does not fit `LF_FACESIZE` units, the name is left empty.
  WCHAR wide[LF_FACESIZE] = {};
  if (faceName != nullptr && *faceName != 0 &&
      MultiByteToWideChar(GetACP(), 0, faceName, -1, wide, LF_FACESIZE) == 0) {
    wide[0] = 0;
  }
  // Terminated whatever the conversion left in the last unit.
  wide[LF_FACESIZE - 1] = 0;
  return CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                     charSet, outPrecision, clipPrecision, quality, pitchAndFamily, wide);
}

// The face is made from bytes in memory, at only the given height. It is not shared through
// `SharedFaceOf`, so each call opens its own face.
HFONT OpenFontFromMemory(const uint8_t* bytes, size_t size, int height) {
  LOGFONTW request{};
  request.lfHeight = height;
  std::unique_ptr<FontStore> store = NewStore(request);
  // With null bytes, or bytes FreeType cannot open, the call returns null.
  if (bytes == nullptr || !AttachFace(store.get(), OpenFace({}, 0, bytes, size))) return nullptr;
  {
    FaceUse use(*store);
    if (!FT_IS_SCALABLE(store->face)) PrepareRasterFace(store.get());
    if (!SizeFont(store.get())) return nullptr;
    MeasureFont(store.get());
  }
  return AddFont(std::move(store));
}

// Returns the structure's size when `buffer` is null, 0 when `bufferBytes` is too small, and -1
// when the object is not a font.
int GetFontObject(HGDIOBJ object, int bufferBytes, LPVOID buffer, bool wide) {
  GdiObjectRecord* record = LiveGdiObject(object);
  if (record == nullptr || record->kind != GdiObjectKind::Font || record->font == nullptr) return -1;
  const LOGFONTW& request = record->font->request;
  const int size = wide ? static_cast<int>(sizeof(LOGFONTW)) : static_cast<int>(sizeof(LOGFONTA));
  if (buffer == nullptr) return size;
  if (bufferBytes < size) return 0;
  if (wide) {
    std::memcpy(buffer, &request, sizeof(LOGFONTW));
    return size;
  }
  LOGFONTA narrow{};
  // Copies the fields that come before the face name, which the code treats as laid out alike in
  // the wide and narrow structures.
  std::memcpy(&narrow, &request, offsetof(LOGFONTA, lfFaceName));
  // The narrow face keeps what the ANSI code page can hold here: all of it
  // under UTF-8, else its ASCII characters.
  const std::string utf8 = Utf16ToUtf8(WideView(request.lfFaceName));
  std::string kept;
  for (const char c : utf8) {
    // Outside a UTF-8 code page, every byte of a non-ASCII character is dropped. For example,
    // "Café" becomes "Caf".
    if (GetACP() == CP_UTF8 || static_cast<unsigned char>(c) < 0x80) kept += c;
  }
  std::copy_n(kept.begin(), std::min<size_t>(kept.size(), LF_FACESIZE - 1), narrow.lfFaceName);
  std::memcpy(buffer, &narrow, sizeof(narrow));
  return size;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
  FontStore* font = FontOfDc(dc);
  if (font == nullptr || metrics == nullptr) return FALSE;
  *metrics = font->metrics;
  return TRUE;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
  TEXTMETRICW wide{};
  if (metrics == nullptr || !GetTextMetricsW(dc, &wide)) return FALSE;
  // Copies the fields up to `tmFirstChar`. The narrow structure's character fields are single
  // bytes, so they are given fixed values instead of the wide ones.
  std::memcpy(metrics, &wide, offsetof(TEXTMETRICW, tmFirstChar));
  metrics->tmFirstChar = 0x20;
  metrics->tmLastChar = 0xFF;
  metrics->tmDefaultChar = 0x1F;
  metrics->tmBreakChar = 0x20;
  metrics->tmItalic = wide.tmItalic;
  metrics->tmUnderlined = wide.tmUnderlined;
  metrics->tmStruckOut = wide.tmStruckOut;
  metrics->tmPitchAndFamily = wide.tmPitchAndFamily;
  metrics->tmCharSet = wide.tmCharSet;
  return TRUE;
}

DWORD GetGlyphOutlineW(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize,
                       LPVOID buffer, const MAT2* matrix) {
  FontStore* font = FontOfDc(dc);
  if (font == nullptr || metrics == nullptr || matrix == nullptr) return GDI_ERROR;
  // A raster face has no outlines to give, in any format.
  if (font->raster) return GDI_ERROR;
  const UINT kind = format & ~GGO_GLYPH_INDEX;
  int levels = 0;
  // `levels` is the top output value. `GGO_GRAY4_BITMAP`, for example, gives pixels from 0 to 16.
  // `GGO_BITMAP` renders one bit per pixel, and any other format fails.
  switch (kind) {
    case GGO_METRICS:
    case GGO_BITMAP: break;
    case GGO_GRAY2_BITMAP: levels = 4; break;
    case GGO_GRAY4_BITMAP: levels = 16; break;
    case GGO_GRAY8_BITMAP: levels = 64; break;
    default: return GDI_ERROR;
  }
  FaceUse use(*font);
  // With `GGO_GLYPH_INDEX` set, `character` is already a glyph index and is used as is.
  const FT_UInt glyph = (format & GGO_GLYPH_INDEX) != 0 ? character : GlyphOfCharacter(*font, character);
  const bool mono = kind == GGO_BITMAP;
  bool empty = false;
  if (!RenderGlyph(*font, glyph, mono, &empty)) return GDI_ERROR;
  const FT_GlyphSlot slot = font->face->glyph;
  // The slot is read straight after the render, while the lock held by `use` keeps other fonts
  // out.
  const GlyphRows bits = empty ? GlyphRows{} : RowsOf(*slot);
  const int width = bits.width;
  const int rows = bits.rows;
  *metrics = GLYPHMETRICS{};
  // Rounds the 26.6 advance to whole pixels. 7.5 pixels (480) becomes 8.
  metrics->gmCellIncX = static_cast<SHORT>((slot->advance.x + 32) >> 6);
  // An empty glyph returns 0 bytes even when bits were asked for.
  if (width == 0 || rows == 0) {
    // GDI gives an empty glyph a one-pixel box and no bits.
    metrics->gmBlackBoxX = 1;
    metrics->gmBlackBoxY = 1;
    return 0;
  }
  metrics->gmBlackBoxX = static_cast<UINT>(width);
  metrics->gmBlackBoxY = static_cast<UINT>(rows);
  // The origin is the bitmap's left edge and its top above the baseline, both as FreeType gives
  // them.
  metrics->gmptGlyphOrigin = POINT{slot->bitmap_left, slot->bitmap_top};
  if (kind == GGO_METRICS) return 0;
  const int rowBytes = mono ? (width + 7) / 8 : width;
  // Rows are padded to 4 bytes. A 10-pixel mono row needs 2 bytes and a pitch of 4; a 10-pixel
  // grey row gets a pitch of 12. The size is pitch times rows.
  const int pitch = (rowBytes + 3) & ~3;
  const DWORD size = static_cast<DWORD>(pitch) * static_cast<DWORD>(rows);
  // With no buffer, or a zero-size one, only the required size is returned.
  if (buffer == nullptr || bufferSize == 0) return size;
  if (bufferSize < size) return GDI_ERROR;
  auto* out = static_cast<uint8_t*>(buffer);
  std::memset(out, 0, size);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* source = bits.Row(y);
    uint8_t* row = out + static_cast<size_t>(y) * pitch;
    if (mono) {
      std::memcpy(row, source, static_cast<size_t>(rowBytes));
      continue;
    }
    // Scales 0–255 coverage to 0–levels, rounding to nearest. With levels 16, coverage 255 gives
    // 16 and 128 gives 8.
    for (int x = 0; x < width; ++x) row[x] = static_cast<uint8_t>((source[x] * levels + 127) / 255);
  }
  return size;
}

DWORD GetGlyphOutlineA(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize,
                       LPVOID buffer, const MAT2* matrix) {
  // Characters above 0x7F are converted in the ANSI code page first. A value above 0xFF is split
  // lead byte first, so 0x82A0 becomes the bytes 0x82 and 0xA0.
  if ((format & GGO_GLYPH_INDEX) == 0 && character > 0x7F) {
    // A double-byte character comes lead byte first.
    const char bytes[3] = {static_cast<char>(character > 0xFF ? character >> 8 : character),
                           static_cast<char>(character), 0};
    WCHAR wide[2] = {};
    // The conversion must give exactly one UTF-16 unit. Otherwise the call fails.
    if (MultiByteToWideChar(GetACP(), 0, bytes, character > 0xFF ? 2 : 1, wide, 2) != 1) return GDI_ERROR;
    character = wide[0];
  }
  return GetGlyphOutlineW(dc, character, format, metrics, bufferSize, buffer, matrix);
}

// Returns the `GLYPHSET` size. The structure is filled only when `glyphs` is given, and the caller
// must supply that size.
DWORD GetFontUnicodeRanges(HDC dc, GLYPHSET* glyphs) {
  FontStore* font = FontOfDc(dc);
  if (font == nullptr) return 0;
  std::vector<WCRANGE> ranges;
  DWORD total = 0;
  {
    FaceUse use(*font);
    SharedFace& shared = *font->shared;
    // The ranges were read for an earlier size of the same face. They are copied under the lock,
    // then used without it.
    if (shared.rangesRead) {
      ranges = shared.ranges;
      total = shared.rangeGlyphs;
    }
    // Extends the last range while codes stay consecutive, up to 0xFFFF per range. For example,
    // 0x41, 0x42, 0x43 and 0x45 give {0x41, 3} and {0x45, 1}.
    auto add = [&](FT_ULong code) {
      if (!ranges.empty() && ranges.back().wcLow + ranges.back().cGlyphs == code &&
          ranges.back().cGlyphs < 0xFFFF) {
        ++ranges.back().cGlyphs;
      } else {
        ranges.push_back(WCRANGE{static_cast<WCHAR>(code), 1});
      }
      ++total;
    };
    if (shared.rangesRead) {
      // Read once for every size of the face.
    } else if (font->raster) {
      // `rasterCodes` is an ordered map, so its characters arrive in ascending order, as `add`
      // needs.
      for (const auto& entry : font->rasterCodes) {
        if (entry.first <= 0xFFFF) add(entry.first);
      }
    } else {
      FT_UInt glyph = 0;
      // Only the Basic Multilingual Plane is counted, because `WCRANGE` holds 16-bit characters.
      for (FT_ULong code = FT_Get_First_Char(font->face, &glyph); glyph != 0 && code <= 0xFFFF;
           code = FT_Get_Next_Char(font->face, code, &glyph)) {
        add(code);
      }
    }
    if (!shared.rangesRead) {
      shared.ranges = ranges;
      shared.rangeGlyphs = total;
      shared.rangesRead = true;
    }
  }
  // The size always has room for at least one range, even for a face without characters.
  const size_t count = std::max<size_t>(ranges.size(), 1);
  const DWORD size = static_cast<DWORD>(offsetof(GLYPHSET, ranges) + count * sizeof(WCRANGE));
  if (glyphs == nullptr) return size;
  glyphs->cbThis = size;
  glyphs->flAccel = 0;
  glyphs->cGlyphsSupported = total;
  glyphs->cRanges = static_cast<DWORD>(ranges.size());
  // A face without characters has no ranges.
  if (!ranges.empty()) std::memcpy(glyphs->ranges, ranges.data(), ranges.size() * sizeof(WCRANGE));
  return size;
}

namespace {

// Reads a big-endian 16-bit value.
uint16_t Be16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

// The horizontal pairs of the 'kern' table's format-0 subtables, by
// character, with their amounts in font units; every length is checked
// against the table's size.
std::vector<std::pair<KERNINGPAIR, int>> ReadKerningPairs(FontStore& font) {
  std::vector<std::pair<KERNINGPAIR, int>> pairs;
  if (font.raster) return pairs;
  FT_Face face = font.face;
  FT_ULong length = 0;
  // The first call passes no buffer and only learns the table's length. A table shorter than its
  // 4-byte header gives no pairs.
  if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) != 0 || length < 4) return pairs;
  std::vector<uint8_t> table(length);
  if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, table.data(), &length) != 0) return pairs;
  if (Be16(table.data()) != 0) return pairs;  // only the Windows form
  // Each glyph stands for its lowest character, as GDI reports them.
  std::map<FT_UInt, WCHAR> characters;
  FT_UInt glyph = 0;
  // FreeType walks characters in ascending order and `emplace` keeps the first entry, so each
  // glyph keeps its lowest character.
  for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0 && code <= 0xFFFF;
       code = FT_Get_Next_Char(face, code, &glyph)) {
    characters.emplace(glyph, static_cast<WCHAR>(code));
  }
  const size_t tables = Be16(table.data() + 2);
  size_t offset = 4;
  // Every subtable starts with a 6-byte header: version, length and coverage.
  for (size_t t = 0; t < tables && offset + 6 <= table.size(); ++t) {
    const size_t subLength = Be16(table.data() + offset + 2);
    const uint16_t coverage = Be16(table.data() + offset + 4);
    // A declared length below 6 still advances by 6, so the loop always moves forward. The end
    // never passes the table.
    const size_t end = std::min(table.size(), offset + std::max<size_t>(subLength, 6));
    // Horizontal, not minimum values, not cross-stream, format 0.
    if ((coverage & 0x07) == 0x01 && (coverage >> 8) == 0 && offset + 14 <= end) {
      const size_t count = Be16(table.data() + offset + 6);
      // Fonts with more than 0xFFFF bytes of pairs overflow the length field;
      // trust the count as far as the table reaches.
      const size_t reach = subLength < 14 + count * 6 ? table.size() : end;
      for (size_t i = 0; i < count; ++i) {
        const size_t at = offset + 14 + i * 6;
        if (at + 6 > reach) break;
        const auto first = characters.find(Be16(table.data() + at));
        const auto second = characters.find(Be16(table.data() + at + 2));
        if (first == characters.end() || second == characters.end()) continue;
        // The amount is signed: 0xFF6A reads as -150.
        const auto amount = static_cast<int16_t>(Be16(table.data() + at + 4));
        pairs.push_back({KERNINGPAIR{first->second, second->second, 0}, amount});
      }
      // After a subtable whose length could not state its size, the next offset is unknown, so the
      // reading stops.
      if (reach == table.size() && subLength < 14 + count * 6) break;
    }
    offset += std::max<size_t>(subLength, 6);
  }
  return pairs;
}

}  // namespace

// Returns the number of pairs when `pairs` is null; otherwise copies up to `count` pairs and
// returns how many it copied.
DWORD GetKerningPairsW(HDC dc, DWORD count, KERNINGPAIR* pairs) {
  FontStore* font = FontOfDc(dc);
  if (font == nullptr) return 0;
  FaceUse use(*font);
  if (!font->pairsRead) {
    // The face's pairs are read once, in font units; each size scales them.
    SharedFace& shared = *font->shared;
    if (!shared.pairsRead) {
      shared.unitPairs = ReadKerningPairs(*font);
      shared.pairsRead = true;
    }
    font->pairs.clear();
    for (const auto& [pair, units] : shared.unitPairs) {
      // For example, -150 units at 0.00699 pixels per unit scale to -1.05, which rounds to -1.
      font->pairs.push_back(KERNINGPAIR{pair.wFirst, pair.wSecond, static_cast<int>(Scale(*font, units))});
    }
    font->pairsRead = true;
  }
  if (pairs == nullptr) return static_cast<DWORD>(font->pairs.size());
  const size_t copied = std::min<size_t>(count, font->pairs.size());
  std::copy_n(font->pairs.begin(), copied, pairs);
  return static_cast<DWORD>(copied);
}

namespace {

// Loads a character's glyph for text output: a raster face's bitmap, or an
// outline rendered without grey levels. Its pixels; none for a glyph without
// any. Font lock held.
GlyphRows LoadTextGlyph(FontStore& font, char32_t point) {
  // The caller holds the lock. For a raster face, the glyph's bitmap is loaded directly.
  const FT_UInt glyph = GlyphOfCharacter(font, point);
  if (font.raster) {
    // A raster load also replaces the slot, so the count is bumped to make any `RenderGlyph`
    // memory of it stale.
    ++font.shared->loads;
    if (FT_Load_Glyph(font.face, glyph, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) return {};
    return RowsOf(*font.face->glyph);
  }
  bool empty = false;
  // A space or a failed render gives no rows, and the caller draws nothing for it.
  if (!RenderGlyph(font, glyph, true, &empty) || empty) return {};
  return RowsOf(*font.face->glyph);
}

// The pen movement of a character in whole pixels; 0 when it has no glyph.
// Font lock held.
LONG AdvanceOf(FontStore& font, char32_t point) {
  const FT_UInt glyph = GlyphOfCharacter(font, point);
  const FT_Int32 flags = font.raster ? FT_LOAD_DEFAULT : FT_LOAD_NO_BITMAP;
  // The load replaces the slot's content, so memories of rendered glyphs are made stale first.
  ++font.shared->loads;
  if (FT_Load_Glyph(font.face, glyph, flags) != 0) return 0;
  LONG advance = static_cast<LONG>((font.face->glyph->advance.x + 32) >> 6);
  // This load is not emboldened, so the emboldening's width is added here in whole pixels,
  // matching `MeasureFont`.
  if (font.embolden) advance += static_cast<LONG>(BoldStrength(font) / 64);
  return advance;
}

// Writes one row of 0x00RRGGBB pixels into the target at (x, y).
void WriteRow(const DibTarget& target, int x, int y, const std::vector<uint32_t>& row, int from, int count) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = count;
  // A negative height makes this a one-row, top-down, 32-bit source.
  info.bmiHeader.biHeight = -1;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // Writes `count` pixels starting at source index `from`, to `x + from` in the target.
  ConvertDibBits(target, DibRect{x + from, y, count, 1}, &info, row.data() + from, DibRect{0, 0, count, 1},
                 DIB_RGB_COLORS);
}

uint32_t PixelOf(COLORREF color) { return GetRValue(color) << 16 | GetGValue(color) << 8 | GetBValue(color); }

}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF color) {
  DeviceContextRecord* record = LiveDc(dc);
  if (record == nullptr) return CLR_INVALID;
  // Only the low 24 bits are kept. Returns the previous colour.
  return std::exchange(record->textColor, color & 0xFFFFFF);
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  DeviceContextRecord* record = LiveDc(dc);
  if (record == nullptr) return CLR_INVALID;
  return std::exchange(record->backgroundColor, color & 0xFFFFFF);
}

int SetBkMode(HDC dc, int mode) {
  DeviceContextRecord* record = LiveDc(dc);
  // Any mode other than these two is refused with 0. Otherwise the previous mode is returned.
  if (record == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(record->backgroundMode, mode);
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int length) {
  DeviceContextRecord* record = LiveDc(dc);
  FontStore* font = FontOfDc(dc);
  DibTarget target;
  if (record == nullptr || font == nullptr || length < 0 || (text == nullptr && length > 0) ||
      !MemoryDcTarget(dc, &target)) {
    return FALSE;
  }
  FaceUse use(*font);
  const std::vector<char32_t> points = CodePoints(text, length);
  int64_t width = 0;
  // The text's width is the sum of all advances, as `GetTextExtentPoint32W` measures it.
  for (const char32_t point : points) width += AdvanceOf(*font, point);
  const int64_t height = font->metrics.tmHeight;
  // Only the part of the text's box inside the bitmap is made: a face's
  // header may claim any size.
  const int64_t left = std::max<int64_t>(x, 0);
  // Clips the text box to the bitmap. For example, text at x = -5 starts drawing at column 0.
  const int64_t top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(int64_t{x} + width, target.width);
  // The bitmap's height may be negative, so its absolute value is the row count.
  const int64_t bottom = std::min<int64_t>(int64_t{y} + height, std::abs(target.height));
  // Text entirely outside the bitmap draws nothing, yet still succeeds.
  if (right <= left || bottom <= top) return TRUE;
  const int boxWidth = static_cast<int>(right - left);
  const int boxHeight = static_cast<int>(bottom - top);
  // The visible box: the background, then each glyph's set pixels, placed
  // on the line by the face's ascent.
  const uint32_t ink = PixelOf(record->textColor);
  std::vector<uint32_t> box(static_cast<size_t>(boxWidth) * boxHeight, PixelOf(record->backgroundColor));
  // `set` marks the pixels the text inked, so transparent mode writes only those.
  std::vector<uint8_t> set(box.size(), 0);
  int64_t pen = x;
  for (const char32_t point : points) {
    const LONG advance = AdvanceOf(*font, point);
    // A glyph's bitmap may reach past its advance, so glyphs within the widest character width of
    // the box are still loaded. Glyphs further away are skipped.
    const int64_t reach = font->metrics.tmMaxCharWidth;
    const GlyphRows bits =
        pen - reach < right && pen + advance + reach >= left ? LoadTextGlyph(*font, point) : GlyphRows{};
    if (bits.rows > 0) {
      const FT_GlyphSlot slot = font->face->glyph;
      const int64_t glyphLeft = pen + slot->bitmap_left;
      // The glyph is placed on the baseline, `tmAscent` below `y`. For example, y 10, ascent 13
      // and `bitmap_top` 9 give a top row of 14.
      const int64_t glyphTop = int64_t{y} + font->metrics.tmAscent - slot->bitmap_top;
      for (int row = 0; row < bits.rows; ++row) {
        const int64_t by = glyphTop + row;
        if (by < top || by >= bottom) continue;
        for (int column = 0; column < bits.width; ++column) {
          const int64_t bx = glyphLeft + column;
          if (bx < left || bx >= right || !bits.On(row, column)) continue;
          const size_t at = static_cast<size_t>(by - top) * boxWidth + static_cast<size_t>(bx - left);
          box[at] = ink;
          set[at] = 1;
        }
      }
    }
    pen += advance;
  }
  std::vector<uint32_t> row(static_cast<size_t>(boxWidth));
  for (int by = 0; by < boxHeight; ++by) {
    std::copy_n(box.begin() + static_cast<ptrdiff_t>(by) * boxWidth, boxWidth, row.begin());
    const int rowY = static_cast<int>(top) + by;
    // In opaque mode, the whole visible row is written, background included.
    if (record->backgroundMode == OPAQUE) {
      WriteRow(target, static_cast<int>(left), rowY, row, 0, boxWidth);
      continue;
    }
    // Transparent: only the runs of set pixels.
    for (int bx = 0; bx < boxWidth;) {
      if (set[static_cast<size_t>(by) * boxWidth + bx] == 0) {
        ++bx;
        continue;
      }
      int end = bx;
      while (end < boxWidth && set[static_cast<size_t>(by) * boxWidth + end] != 0) ++end;
      WriteRow(target, static_cast<int>(left), rowY, row, bx, end - bx);
      bx = end;
    }
  }
  return TRUE;
}

// The height is always the font's cell height, whatever the text. Zero-length text gives a width
// of 0.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, SIZE* size) {
  FontStore* font = FontOfDc(dc);
  if (font == nullptr || size == nullptr || length < 0 || (text == nullptr && length > 0)) return FALSE;
  FaceUse use(*font);
  LONG width = 0;
  for (const char32_t point : CodePoints(text, length)) width += AdvanceOf(*font, point);
  *size = SIZE{width, font->metrics.tmHeight};
  return TRUE;
}

DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int, GCP_RESULTSW* results, DWORD flags) {
  FontStore* font = FontOfDc(dc);
  if (font == nullptr || text == nullptr || count <= 0) return 0;
  const std::vector<char32_t> points = CodePoints(text, count);
  SIZE extent{};
  // On success, the width goes in the low 16 bits of the result and the height in the high 16.
  if (!GetTextExtentPoint32W(dc, text, count, &extent)) return 0;
  if (results != nullptr && (flags & GCP_GLYPHSHAPE) != 0 && results->lpGlyphs != nullptr) {
    FaceUse use(*font);
    // At most `nGlyphs` glyph indices are written, and `nGlyphs` is set to the count written.
    const size_t written = std::min<size_t>(points.size(), results->nGlyphs);
    for (size_t i = 0; i < written; ++i) {
      results->lpGlyphs[i] = static_cast<WCHAR>(GlyphOfCharacter(*font, points[i]));
    }
    results->nGlyphs = static_cast<UINT>(written);
  }
  // `nMaxFit` is set to every code point of the text, whatever the extent.
  if (results != nullptr) results->nMaxFit = static_cast<int>(points.size());
  // For example, 300 by 16 pixels returns 0x0010012C.
  return static_cast<DWORD>(extent.cx & 0xFFFF) | static_cast<DWORD>(extent.cy & 0xFFFF) << 16;
}

namespace {

struct EnumEntry {
  std::string family;
  DWORD charSet;
};

// The script name shown for each enumerated char set. Char sets not listed, ANSI among them, get
// "Western".
const char16_t* ScriptName(DWORD charSet) {
  switch (charSet) {
    case SHIFTJIS_CHARSET: return u"日本語";
    case HANGUL_CHARSET: return u"Hangul";
    case GB2312_CHARSET: return u"CHINESE_GB2312";
    case CHINESEBIG5_CHARSET: return u"CHINESE_BIG5";
    default: return u"Western";
  }
}

// These are the only char sets enumerated, and each family's entries follow this order.
constexpr DWORD kEnumCharSets[] = {ANSI_CHARSET, SHIFTJIS_CHARSET, HANGUL_CHARSET, GB2312_CHARSET,
                                   CHINESEBIG5_CHARSET};

bool LanguageOfCharSet(const FcLangSet* languages, DWORD charSet) {
  // ANSI counts as English. A char set without a language, or a font without languages, never
  // matches.
  const char* language = charSet == ANSI_CHARSET ? "en" : CharSetLanguage(charSet);
  return language != nullptr && languages != nullptr &&
         FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language)) != FcLangDifferentLang;
}

bool SameFace(std::string_view left, std::string_view right) {
  const std::string a(left);
  // Copied because a `string_view` need not be terminated. The comparison ignores case.
  const std::string b(right);
  return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(a.c_str()),
                            reinterpret_cast<const FcChar8*>(b.c_str())) == 0;
}

// Every (family, char set) the installed scalable fonts and the aliases give,
// narrowed to one face and one char set when those are asked for.
std::vector<EnumEntry> CollectFamilies(std::string_view face, DWORD charSet) {
  std::vector<EnumEntry> entries;
  // Filters by the asked char set and face, and skips a pair that is already there.
  auto add = [&](const std::string& family, DWORD set) {
    if (charSet != DEFAULT_CHARSET && set != charSet) return;
    if (!face.empty() && !SameFace(family, face)) return;
    for (const EnumEntry& entry : entries) {
      if (entry.charSet == set && entry.family == family) return;
    }
    entries.push_back(EnumEntry{family, set});
  };
  FcConfig* config = FontConfiguration();
  if (config == nullptr) return entries;
  // The list of installed families is read once per configuration: a font
  // creation asks for it up to four times, and listing every face takes
  // fontconfig milliseconds.
  static std::mutex& listLock = *new std::mutex;
  static auto& listed = *new std::map<std::string, std::vector<DWORD>>;
  // Zero before the first listing. The configuration generation is taken to differ from it, so the
  // list is built on first use.
  static uint64_t listedGeneration = 0;
  std::unique_lock<std::mutex> holdList(listLock);
  // The list is rebuilt whenever a font registration has changed the configuration since it was
  // last read.
  const uint64_t generation = FontConfigurationGeneration();
  if (listedGeneration != generation) {
    listed.clear();
    listedGeneration = generation;
    // `FontConfigLock` is taken inside `listLock`, and registrations change the configuration
    // under `FontConfigLock`, so the list is never read mid-change.
    std::lock_guard<std::mutex> hold(FontConfigLock());
    std::map<std::string, std::vector<DWORD>>& installed = listed;
    FcPattern* pattern = FcPatternCreate();
    // Only scalable fonts are listed.
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_LANG, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
      FcLangSet* languages = nullptr;
      FcPatternGetLangSet(fonts->fonts[i], FC_LANG, 0, &languages);
      FcChar8* family = nullptr;
      // A font may list several family names, and each of them gets entries.
      for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n) {
        std::vector<DWORD>& sets = installed[reinterpret_cast<const char*>(family)];
        for (const DWORD set : kEnumCharSets) {
          if (LanguageOfCharSet(languages, set) && std::find(sets.begin(), sets.end(), set) == sets.end()) {
            sets.push_back(set);
          }
        }
      }
    }
    if (fonts != nullptr) FcFontSetDestroy(fonts);
  }
  // Copied so `listLock` can be released before the entries and aliases are built.
  const std::map<std::string, std::vector<DWORD>> installed = listed;
  holdList.unlock();
  for (const auto& [family, sets] : installed) {
    for (const DWORD set : kEnumCharSets) {
      if (std::find(sets.begin(), sets.end(), set) != sets.end()) add(family, set);
    }
  }
  size_t aliasCount = 0;
  const FontFaceAlias* aliases = FontFaceAliases(&aliasCount);
  for (size_t i = 0; i < aliasCount; ++i) {
    // An alias exists only while the family that answers for it is installed.
    if (!installed.contains(aliases[i].family)) continue;
    // An alias is offered for the ANSI and Shift-JIS char sets only, and still passes `add`'s
    // filters.
    add(aliases[i].face, ANSI_CHARSET);
    add(aliases[i].face, SHIFTJIS_CHARSET);
  }
  return entries;
}

}  // namespace

int EnumFontFamiliesExW(HDC dc, LOGFONTW* font, FONTENUMPROCW callback, LPARAM parameter, DWORD) {
  // Returns 0 for a dead context or missing arguments. Otherwise returns the last callback's
  // result, or 1 when nothing was enumerated.
  if (LiveDc(dc) == nullptr || font == nullptr || callback == nullptr) return 0;
  WCHAR face[LF_FACESIZE] = {};
  // At most `LF_FACESIZE - 1` units are copied into a zeroed array, so the name is always
  // terminated.
  std::copy_n(font->lfFaceName, LF_FACESIZE - 1, face);
  const std::vector<EnumEntry> entries = CollectFamilies(Utf16ToUtf8(WideView(face)), font->lfCharSet);
  int result = 1;
  for (const EnumEntry& entry : entries) {
    ENUMLOGFONTEXW logFont{};
    NEWTEXTMETRICEXW metrics{};
    const std::u16string name = Utf8ToUtf16(entry.family);
    std::copy_n(name.begin(), std::min<size_t>(name.size(), LF_FACESIZE - 1), logFont.elfLogFont.lfFaceName);
    std::copy_n(name.begin(), std::min<size_t>(name.size(), LF_FULLFACESIZE - 1), logFont.elfFullName);
    const std::u16string_view script = ScriptName(entry.charSet);
    std::copy(script.begin(), script.end(), logFont.elfScript);
    std::copy_n(u"Regular", 7, logFont.elfStyle);
    logFont.elfLogFont.lfCharSet = static_cast<BYTE>(entry.charSet);
    logFont.elfLogFont.lfWeight = FW_NORMAL;
    logFont.elfLogFont.lfOutPrecision = 3;
    logFont.elfLogFont.lfClipPrecision = 2;
    logFont.elfLogFont.lfQuality = 1;
    metrics.ntmTm.metrics.tmCharSet = static_cast<BYTE>(entry.charSet);
    metrics.ntmTm.metrics.tmWeight = FW_NORMAL;
    metrics.ntmTm.metrics.tmPitchAndFamily = TMPF_TRUETYPE | TMPF_VECTOR;
    // The callback receives the `LOGFONT` at the start of the `ENUMLOGFONTEXW`, so it can reach
    // the full name, style and script too. A result of 0 stops the enumeration.
    result = callback(&logFont.elfLogFont, &metrics.ntmTm.metrics, TRUETYPE_FONTTYPE, parameter);
    if (result == 0) break;
  }
  return result;
}

HRESULT ScriptItemize(LPCWSTR chars, int count, int maxItems, const SCRIPT_CONTROL*, const SCRIPT_STATE*,
                      SCRIPT_ITEM* items, int* itemCount) {
  // `maxItems` must leave room for the item and its end marker.
  if (chars == nullptr || count <= 0 || maxItems < 2 || items == nullptr) return E_INVALIDARG;
  // One run: the text this stand-in shapes is one script; the item after
  // the last marks the end.
  items[0] = SCRIPT_ITEM{0, {}};
  // The end marker's `iCharPos` is the text's length, so the one item covers every unit.
  items[1] = SCRIPT_ITEM{count, {}};
  if (itemCount != nullptr) *itemCount = 1;
  return S_OK;
}

HRESULT ScriptShape(HDC dc, SCRIPT_CACHE*, LPCWSTR chars, int count, int maxGlyphs, SCRIPT_ANALYSIS*,
                    WORD* glyphs, WORD* clusters, SCRIPT_VISATTR* attributes, int* glyphCount) {
  if (chars == nullptr || count <= 0 || glyphs == nullptr || clusters == nullptr || glyphCount == nullptr) {
    return E_INVALIDARG;
  }
  // Returns `E_FAIL` when the context has no usable font.
  FontStore* font = FontOfDc(dc);
  if (font == nullptr) return E_FAIL;
  std::vector<int> firstUnit;
  const std::vector<char32_t> points = CodePoints(chars, count, &firstUnit);
  FaceUse use(*font);
  int made = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    // A code point followed by a variation selector takes the variant glyph when the face has one.
    const bool selected = i + 1 < points.size() && IsVariationSelector(points[i + 1]);
    FT_UInt glyph = 0;
    // 0 means the face has no such variant, and the plain glyph is used instead.
    if (selected) glyph = FT_Face_GetCharVariantIndex(font->face, points[i], points[i + 1]);
    if (glyph == 0) glyph = GlyphOfCharacter(*font, points[i]);
    // When `glyphs` is full, the call fails with `E_OUTOFMEMORY`. Glyphs already written stay, and
    // `glyphCount` is left unset.
    if (made >= maxGlyphs) return E_OUTOFMEMORY;
    glyphs[made] = static_cast<WORD>(glyph);
    if (attributes != nullptr) attributes[made] = SCRIPT_VISATTR{};
    // The character's units and its selector's form one cluster.
    const size_t last = selected ? i + 1 : i;
    // For example, U+2764 U+FE0F 'B' gives `firstUnit` {0, 1, 2}. The first glyph covers units
    // 0–1, so `clusters` {0, 0, 1}, and two glyphs are made.
    const int end = last + 1 < firstUnit.size() ? firstUnit[last + 1] : count;
    for (int unit = firstUnit[i]; unit < end; ++unit) clusters[unit] = static_cast<WORD>(made);
    ++made;
    // Skips the selector so it makes no glyph of its own.
    i = last;
  }
  *glyphCount = made;
  return S_OK;
}

}  // namespace platform
