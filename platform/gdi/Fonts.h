// Fonts of GDI over FreeType, with fontconfig choosing the face: creating a
// font from a LOGFONT, its metrics, glyph bitmaps, coverage and kerning,
// enumeration, and the two Uniscribe calls that turn a character with a
// variation selector into a glyph index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/GdiTypes.h"
#include "platform/WinTypes.h"
#include "platform/gdi/Gdi.h"

typedef struct _FcConfig FcConfig;

namespace platform {

constexpr DWORD ANSI_CHARSET = 0;
constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD SHIFTJIS_CHARSET = 128;
constexpr DWORD HANGUL_CHARSET = 129;
constexpr DWORD GB2312_CHARSET = 134;
constexpr DWORD CHINESEBIG5_CHARSET = 136;

constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_SEMIBOLD = 600;
constexpr LONG FW_BOLD = 700;

constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
constexpr DWORD NONANTIALIASED_QUALITY = 3;
constexpr DWORD FIXED_PITCH = 1;

constexpr UINT GGO_METRICS = 0;
constexpr UINT GGO_BITMAP = 1;
constexpr UINT GGO_NATIVE = 2;
constexpr UINT GGO_GRAY2_BITMAP = 4;
constexpr UINT GGO_GRAY4_BITMAP = 5;
constexpr UINT GGO_GRAY8_BITMAP = 6;
constexpr UINT GGO_GLYPH_INDEX = 0x80;

constexpr DWORD GCP_GLYPHSHAPE = 0x10;

constexpr DWORD TRUETYPE_FONTTYPE = 4;
constexpr BYTE TMPF_FIXED_PITCH = 0x01;  // set for proportional faces, as GDI does
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;

constexpr DWORD RASTER_FONTTYPE = 1;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

constexpr int LF_FULLFACESIZE = 64;

// What EnumFontFamiliesExW hands its callback as the LOGFONTW and TEXTMETRICW.
struct ENUMLOGFONTEXW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[LF_FULLFACESIZE];
  WCHAR elfStyle[LF_FACESIZE];
  WCHAR elfScript[LF_FACESIZE];
};
struct NEWTEXTMETRICW {
  TEXTMETRICW metrics;
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
};
struct FONTSIGNATURE {
  DWORD fsUsb[4];
  DWORD fsCsb[2];
};
struct NEWTEXTMETRICEXW {
  NEWTEXTMETRICW ntmTm;
  FONTSIGNATURE ntmFontSig;
};

struct LOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTW) == 92 && sizeof(LOGFONTA) == 60);

struct WCRANGE {
  WCHAR wcLow;
  USHORT cGlyphs;
};
// Variable length: cRanges entries follow from ranges[0].
struct GLYPHSET {
  DWORD cbThis;
  DWORD flAccel;
  DWORD cGlyphsSupported;
  DWORD cRanges;
  WCRANGE ranges[1];
};

struct KERNINGPAIR {
  WORD wFirst;
  WORD wSecond;
  int iKernAmount;
};

// A face name the platform knows under another family here.
struct FontFaceAlias {
  const char* face;    // UTF-8
  const char* family;  // the installed family that answers for it
};
// The aliases of the one configuration, in the order they are set up.
const FontFaceAlias* FontFaceAliases(size_t* count);
// The one fontconfig configuration every font lookup uses: the system's
// fonts and the aliases above. Game fonts are added to it.
FcConfig* FontConfiguration();

// The installed family fontconfig picks for a face name (UTF-8) and char
// set, after the aliases; empty when nothing matches.
std::string MatchFontFamily(std::string_view face, DWORD charSet);

// The most faces of one font file that are looked at: the raster face
// choice goes no further, and a file that declares more is not registered
// (a collection may declare 65,535, and fontconfig would read every one).
constexpr long kMostFacesOfFontFile = 64;

HFONT CreateFontIndirectW(const LOGFONTW* font);
// Every font creation fails while on, as on a system without usable fonts.
void SetFontCreationFailsForTest(bool fail);
DWORD GetFontUnicodeRanges(HDC dc, GLYPHSET* glyphs);
// Text output paints into the bitmap selected into a memory context: the
// characters in the text colour, over the background colour when the
// background mode is OPAQUE. Other contexts draw nothing and fail.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
DWORD GetKerningPairsW(HDC dc, DWORD count, KERNINGPAIR* pairs);
// A font from a font file's bytes, as fontconfig would open it; for tests
// and fuzzing of damaged files.
HFONT OpenFontFromMemory(const uint8_t* bytes, size_t size, int height);
// The font's LOGFONTW or LOGFONTA as it was asked for; for other objects the
// bitmap answers of the DIB sections.
int GetFontObject(HGDIOBJ object, int bufferBytes, LPVOID buffer, bool wide);

// Uniscribe, as far as shaping a character and its variation selector.
struct SCRIPT_STATE {
  WORD bits;
};
struct SCRIPT_ANALYSIS {
  WORD bits;
  SCRIPT_STATE s;
};
struct SCRIPT_ITEM {
  int iCharPos;
  SCRIPT_ANALYSIS a;
};
struct SCRIPT_VISATTR {
  WORD bits;
};
struct SCRIPT_CONTROL {
  DWORD bits;
};
using SCRIPT_CACHE = void*;

HRESULT ScriptItemize(LPCWSTR chars, int count, int maxItems, const SCRIPT_CONTROL* control,
                      const SCRIPT_STATE* state, SCRIPT_ITEM* items, int* itemCount);
HRESULT ScriptShape(HDC dc, SCRIPT_CACHE* cache, LPCWSTR chars, int count, int maxGlyphs,
                    SCRIPT_ANALYSIS* analysis, WORD* glyphs, WORD* clusters,
                    SCRIPT_VISATTR* attributes, int* glyphCount);

}  // namespace platform
