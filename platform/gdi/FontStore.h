// The record behind a font object: the FreeType face fontconfig chose for
// the LOGFONT, at the pixel size GDI would give it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/GdiTypes.h"
#include "platform/gdi/Fonts.h"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace platform {

struct FontMatch {
  std::string file;
  int index = 0;
  std::string family;
};

struct FontStore {
  ~FontStore();
  std::mutex lock;  // FreeType faces are not shared between threads
  LOGFONTW request{};
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::vector<uint8_t> bytes;  // the file, for faces opened from memory
  int pixelsPerEm = 0;      // the em rounded to pixels
  double unitScale = 0;     // pixels per font unit
  LONG cellHeight = 0;      // a positive height asks for this cell exactly
  bool embolden = false;  // weight 600 or more on a face without a bold style
  bool oblique = false;   // italic asked of a face without an italic style
  TEXTMETRICW metrics{};
  bool pairsRead = false;
  std::vector<KERNINGPAIR> pairs;
  // A raster face (Windows FNT): one strike of bitmaps and no outlines. Its
  // character codes are bytes of its char set's code page, found here by the
  // character each stands for.
  bool raster = false;
  std::map<char32_t, unsigned long> rasterCodes;
};

// The face's glyph for a character (0: none). Font lock held.
unsigned GlyphOfCharacter(const FontStore& font, char32_t character);

std::mutex& FontConfigLock();
// The fontconfig language of a char set, or null for none in particular.
const char* CharSetLanguage(DWORD charSet);
bool MatchFontFile(std::string_view face, DWORD charSet, LONG weight, bool italic, FontMatch* match);

// The font selected into a context, or null when it is a stock font or none.
FontStore* FontOfDc(HDC dc);

}  // namespace platform
