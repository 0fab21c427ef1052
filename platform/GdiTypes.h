// Drawing-side records of the platform as the library's wrappers use them:
// device contexts, fonts, text metrics, glyph outlines and device modes.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

// GdiObjectRecord is only declared, never defined here, so HGDIOBJ, HFONT, HBRUSH and HBITMAP are
// all one pointer type. The compiler accepts a brush handle where a font is asked for, and no
// overload can tell these handles apart.
struct GdiObjectRecord;
using HGDIOBJ = GdiObjectRecord*;
using HFONT = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HBITMAP = HGDIOBJ;
// HDC points to a different incomplete type, so passing a device context where a GDI object handle
// is expected does not compile.
struct DeviceContextRecord;
using HDC = DeviceContextRecord*;

// All 32 bits set, the same value as static_cast<DWORD>(-1), so a DWORD result can be compared
// against it directly.
constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;
// The length of lfFaceName counted in WCHARs, not bytes, so the array takes 64 bytes.
constexpr int LF_FACESIZE = 32;
// Both name arrays of DeviceMode are counted in Char, so each takes 32 bytes in the narrow form
// and 64 in the wide one.
constexpr int CCHDEVICENAME = 32;
constexpr int CCHFORMNAME = 32;

struct POINT {
  LONG x;
  LONG y;
};
using POINTL = POINT;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct SIZE {
  LONG cx;
  LONG cy;
};

// The four character fields are WCHAR in the wide record and BYTE in the narrow one.
template <typename Char>
struct TextMetrics {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  Char tmFirstChar;
  Char tmLastChar;
  Char tmDefaultChar;
  Char tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
using TEXTMETRICW = TextMetrics<WCHAR>;
using TEXTMETRICA = TextMetrics<BYTE>;

struct LOGFONTW {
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
  WCHAR lfFaceName[LF_FACESIZE];
};
using FONTENUMPROCW = int (*)(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType,
                              LPARAM parameter);

struct GLYPHMETRICS {
  UINT gmBlackBoxX;
  UINT gmBlackBoxY;
  POINT gmptGlyphOrigin;
  SHORT gmCellIncX;
  SHORT gmCellIncY;
};

// A 16.16 fixed-point number.
struct FIXED {
  // The whole part is value and the fraction is fract/65536, stored in that order. For example,
  // 1.5 is value 1, fract 32768, and -0.5 is value -1, fract 32768.
  WORD fract;
  SHORT value;
};
// A 2 by 2 matrix of FIXED entries. The identity is eM11 = eM22 = {0, 1} with eM12 = eM21 = {0,
// 0}, written in FIXED's {fract, value} order.
struct MAT2 {
  FIXED eM11;
  FIXED eM12;
  FIXED eM21;
  FIXED eM22;
};

struct GCP_RESULTSW {
  DWORD lStructSize;
  LPWSTR lpOutString;
  UINT* lpOrder;
  int* lpDx;
  int* lpCaretPos;
  LPSTR lpClass;
  LPWSTR lpGlyphs;
  UINT nGlyphs;
  int nMaxFit;
};

// Bits of dmFields that mark which of dmBitsPerPel, dmPelsWidth, dmPelsHeight and
// dmDisplayFrequency carry values. They combine by OR, so width and height together are
// 0x00180000.
constexpr DWORD DM_BITSPERPEL = 0x00040000;
constexpr DWORD DM_PELSWIDTH = 0x00080000;
constexpr DWORD DM_PELSHEIGHT = 0x00100000;
constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;

// A device mode (display form): 220 bytes wide, 156 bytes narrow.
template <typename Char>
struct DeviceMode {
  Char dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  POINTL dmPosition;
  DWORD dmDisplayOrientation;
  DWORD dmDisplayFixedOutput;
  SHORT dmColor;
  SHORT dmDuplex;
  SHORT dmYResolution;
  SHORT dmTTOption;
  SHORT dmCollate;
  Char dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};
using DEVMODEW = DeviceMode<WCHAR>;
using DEVMODEA = DeviceMode<CHAR>;
// Only the two 32-entry name arrays change with Char, so the wide form is 64 characters times one
// extra byte larger: 156 + 64 = 220. Every field already falls on its natural alignment in both
// forms, so no padding enters the sums, and any added, removed or resized field stops the build
// here.
static_assert(sizeof(DEVMODEA) == 156 && sizeof(DEVMODEW) == 220);

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight,
                  DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                  DWORD outPrecision, DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily,
                  LPCWSTR faceName);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight,
                  DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                  DWORD outPrecision, DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily,
                  LPCSTR faceName);
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW* mode);
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const DEVMODEA* mode);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int length);
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, SIZE* size);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
DWORD GetGlyphOutlineW(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics,
                       DWORD bufferSize, LPVOID buffer, const MAT2* matrix);
DWORD GetGlyphOutlineA(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics,
                       DWORD bufferSize, LPVOID buffer, const MAT2* matrix);
int EnumFontFamiliesExW(HDC dc, LOGFONTW* font, FONTENUMPROCW callback, LPARAM parameter,
                        DWORD flags);
DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int maxExtent,
                             GCP_RESULTSW* results, DWORD flags);

}  // namespace platform
