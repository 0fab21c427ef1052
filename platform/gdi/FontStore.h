// The record behind a font object: the FreeType face fontconfig chose for
// the LOGFONT, at the pixel size GDI would give it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/GdiTypes.h"
#include "platform/gdi/Fonts.h"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;
typedef struct FT_SizeRec_* FT_Size;

namespace platform {

struct FontMatch {
  std::string file;
  int index = 0;
  std::string family;
};

// One face of a font file, opened once and shared by every font made of it.
// FreeType faces are not thread-safe: its users hold its lock.
struct SharedFace {
  ~SharedFace();
  std::mutex lock;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::vector<uint8_t> bytes;  // the file, for faces opened from memory
  uint64_t loads = 0;          // glyph loads into the face's slot so far
  // What every size of the face reports alike, read on first use.
  bool rangesRead = false;
  std::vector<WCRANGE> ranges;
  DWORD rangeGlyphs = 0;
  bool pairsRead = false;
  std::vector<std::pair<KERNINGPAIR, int>> unitPairs;  // amounts in font units
};

struct FontStore {
  ~FontStore();
  LOGFONTW request{};
  std::shared_ptr<SharedFace> shared;
  FT_Face face = nullptr;  // the shared face
  FT_Size size = nullptr;  // this font's size of it
  int pixelsPerEm = 0;      // the em rounded to pixels
  double unitScale = 0;     // pixels per font unit
  LONG cellHeight = 0;      // a positive height asks for this cell exactly
  bool embolden = false;  // weight 600 or more on a face without a bold style
  bool oblique = false;   // italic asked of a face without an italic style
  TEXTMETRICW metrics{};
  bool pairsRead = false;
  std::vector<KERNINGPAIR> pairs;
  // The glyph last rendered into the face's slot for this font, while no
  // other load has replaced it: GDI callers ask for a glyph's size and then
  // for its bits.
  uint64_t renderedAt = ~uint64_t{0};
  unsigned renderedGlyph = 0;
  bool renderedMono = false;
  bool renderedEmpty = false;
  // A raster face (Windows FNT): one strike of bitmaps and no outlines. Its
  // character codes are bytes of its char set's code page, found here by the
  // character each stands for.
  bool raster = false;
  std::map<char32_t, unsigned long> rasterCodes;
};

// Holds the font's face with the font's size active; every use of the face
// goes through one.
class FaceUse {
 public:
  explicit FaceUse(FontStore& font);
  FaceUse(const FaceUse&) = delete;
  FaceUse& operator=(const FaceUse&) = delete;

 private:
  std::unique_lock<std::mutex> hold_;
};

// The face's glyph for a character (0: none). Under a FaceUse.
unsigned GlyphOfCharacter(const FontStore& font, char32_t character);

// Forgets remembered matches and lists: the fonts of the configuration
// changed. The generation counts the changes.
void FontConfigurationChanged();
uint64_t FontConfigurationGeneration();

std::mutex& FontConfigLock();
// The fontconfig language of a char set, or null for none in particular.
const char* CharSetLanguage(DWORD charSet);
bool MatchFontFile(std::string_view face, DWORD charSet, LONG weight, bool italic, FontMatch* match);

// The font selected into a context, or null when it is a stock font or none.
FontStore* FontOfDc(HDC dc);

}  // namespace platform
