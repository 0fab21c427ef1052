// The GDI font behind a font handle and the enumeration of installed fonts.
#include "Font/PlatformFont.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Font/GlyphCache.h"
#include "Main/CharCode.h"
#include "Main/Log.h"
#include "Main/Memory.h"
#include "Main/Windows/ApiCompat.h"
#include "Main/Windows/ApiTable.h"
#include "Window/WindowSettings.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/Fonts.h"

namespace {

using platform::HDC;
using platform::HFONT;
using platform::HGDIOBJ;

// Identity transform for GetGlyphOutline: each MAT2 entry is a FIXED of fraction then whole part,
// so {0, 1} is 1.0 on the diagonal and outlines come back unscaled and unrotated.
constexpr platform::MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
// The face used when the handle names none; the fallbacks in CreatePlatformFont drop italics, then
// the char set, and finally the face itself.
constexpr char16_t kDefaultFace[] = u"ＭＳ ゴシック";
// Width of one name slot in UTF-16 units; AppendName reads at most this many units of a full name,
// and the copy into a caller's slot keeps 63 units plus a terminating zero.
constexpr int kNameUnits = 64;  // 128 bytes per collected name

// The library-wide state of the open glyph batch.
struct GlyphBatch {
  // Null while no batch is open: RasterizeGlyphWithPlatform refuses to work then, and
  // EndPlatformGlyphBatch does nothing.
  HDC dc = nullptr;
  HGDIOBJ previousFont = nullptr;
  // Set only for text-output fonts; resetting gBatch to a default GlyphBatch in
  // EndPlatformGlyphBatch keeps it null for a later batch of an outline font.
  HGDIOBJ previousBitmap = nullptr;
  // Read when the batch opens; RasterizeGlyphWithPlatform takes tmAscent from here to place each
  // glyph's top.
  platform::TEXTMETRICW metrics{};
};
GlyphBatch gBatch;

using GetFontUnicodeRangesProc = platform::DWORD (*)(HDC, platform::GLYPHSET*);
using SetColourProc = platform::COLORREF (*)(HDC, platform::COLORREF);
using SetModeProc = int (*)(HDC, int);
using GetKerningPairsProc = platform::DWORD (*)(HDC, platform::DWORD, platform::KERNINGPAIR*);

// The entry is looked up at run time and may be absent; returning 0 then reads as no coverage
// data, so the font is made without a range table.
platform::DWORD CallGetFontUnicodeRanges(HDC dc, platform::GLYPHSET* set) {
  auto entry = reinterpret_cast<GetFontUnicodeRangesProc>(gApiTable.GetFontUnicodeRanges);
  return entry != nullptr ? entry(dc, set) : 0;
}

// Same pattern: a missing entry gives a pair count of 0, and the font gets no kerning table.
platform::DWORD CallGetKerningPairs(HDC dc, platform::DWORD count, platform::KERNINGPAIR* pairs) {
  auto entry = reinterpret_cast<GetKerningPairsProc>(gApiTable.GetKerningPairsW);
  return entry != nullptr ? entry(dc, count, pairs) : 0;
}

// Weight is thickness times 100 (thickness 4 gives 400) and italic is forced to 0 or 1. Quality is
// always non-anti-aliased with fixed pitch, so any grey levels come from the outline formats asked
// for later, not from the font.
HFONT MakeFont(int height, int thickness, int italic, int platformCharSet, const char16_t* face) {
  return CreateFontCompat(height, 0, 0, 0, thickness * 100, italic != 0 ? 1 : 0, 0, 0,
                          static_cast<platform::DWORD>(platformCharSet), platform::OUT_DEFAULT_PRECIS,
                          platform::CLIP_DEFAULT_PRECIS, platform::NONANTIALIASED_QUALITY,
                          platform::FIXED_PITCH, face);
}

// The type without grey levels that text output draws for a type.
uint32_t PlainFontType(uint32_t type) {
  // Bit 2 marks the anti-aliased types and bit 1 the edged ones: an anti-aliased type falls back
  // to edge or normal by its edge bit, and any type without bit 2 is returned unchanged.
  return (type & 2) != 0 ? (type & 1) != 0 ? RZ_FONTTYPE_EDGE : RZ_FONTTYPE_NORMAL : type;
}

int CreatePlatformFont(const FontCreationSettings& settings, FontHandleData* font, int faceCheck);

// Leaves the pointer null, so a second call, or ReleaseCreated after a partial build, frees
// nothing twice.
void FreeKerning(FontHandleData* font) {
  if (font->kerning != nullptr) TrackedFree(font->kerning);
  font->kerning = nullptr;
}

// Everything CFont may have made, on its failure paths.
void ReleaseCreated(FontHandleData* font) {
  FreeKerning(font);
  ReleasePlatformFontData(font);
}

struct EnumContext {
  // maxCount 0 means no limit; found is written only in existence mode, when names is null, and is
  // then returned as 1 or 0; japaneseOnly is read only by EnumFontProcFiltered.
  std::vector<std::u16string>* names;  // null: only whether one exists
  int maxCount;
  int japaneseOnly;
  int found;
};

// Families whose name starts with '@' are the vertical-writing variants; both callbacks skip them
// and return 1 so the enumeration goes on.
bool IsVertical(const char16_t* name) { return name[0] == u'@'; }

// 0 stops the enumeration once the maximum is reached (0: no maximum).
int AppendName(EnumContext* context, const char16_t* fullName) {
  std::u16string name(fullName, std::find(fullName, fullName + kNameUnits, u'\0'));
  if (std::find(context->names->begin(), context->names->end(), name) == context->names->end()) {
    context->names->push_back(std::move(name));
  }
  return context->maxCount == 0 || static_cast<int>(context->names->size()) < context->maxCount;
}

// Used when a char set is given: every non-vertical family is kept, without the script filter. The
// LOGFONTW pointer is read as the ENUMLOGFONTEXW that EnumFontFamiliesEx passes, to reach the full
// name.
int EnumFontProcCollect(const platform::LOGFONTW* font, const platform::TEXTMETRICW*, platform::DWORD,
                        platform::LPARAM parameter) {
  auto* context = reinterpret_cast<EnumContext*>(parameter);
  const auto* full = reinterpret_cast<const platform::ENUMLOGFONTEXW*>(font);
  if (IsVertical(full->elfFullName)) return 1;
  if (context->names == nullptr) {
    context->found = 1;
    return 1;
  }
  return AppendName(context, full->elfFullName);
}

// Used without a char set. With japaneseOnly set, a family counts only when it is TrueType and its
// script name is one of the two compared here; otherwise this behaves like EnumFontProcCollect.
int EnumFontProcFiltered(const platform::LOGFONTW* font, const platform::TEXTMETRICW*, platform::DWORD type,
                         platform::LPARAM parameter) {
  auto* context = reinterpret_cast<EnumContext*>(parameter);
  const auto* full = reinterpret_cast<const platform::ENUMLOGFONTEXW*>(font);
  if (IsVertical(full->elfFullName)) return 1;
  if (context->japaneseOnly != 0) {
    const std::u16string_view script(full->elfScript);
    if ((type & platform::TRUETYPE_FONTTYPE) == 0 || (script != u"日本語" && script != u"日文")) return 1;
  }
  if (context->names == nullptr) {
    context->found = 1;
    return 1;
  }
  return AppendName(context, full->elfFullName);
}

// Enumerates on the screen's DC and returns -1 only when that DC can't be had; the enumeration's
// own result is not checked. The face is copied into the zeroed LOGFONTW up to LF_FACESIZE - 1
// units, so it stays terminated, and a null face leaves the name empty.
int EnumPlatformFontNames(EnumContext* context, int useCharSet, int charSet, const char16_t* face) {
  HDC dc = CallApi(gApiTable.GetDC, nullptr, nullptr);
  if (dc == nullptr) return -1;
  platform::LOGFONTW query{};
  query.lfCharSet = static_cast<platform::BYTE>(useCharSet != 0 && charSet >= 0 ? PlatformCharSetOf(charSet)
                                                                                 : platform::DEFAULT_CHARSET);
  if (face != nullptr) {
    for (int i = 0; i < platform::LF_FACESIZE - 1 && face[i] != 0; ++i) query.lfFaceName[i] = face[i];
  }
  // The callback is chosen by useCharSet alone, so japaneseOnly has an effect only when useCharSet
  // is 0.
  EnumFontFamiliesExCompat(dc, &query, useCharSet != 0 ? &EnumFontProcCollect : &EnumFontProcFiltered,
                           reinterpret_cast<platform::LPARAM>(context), 0);
  CallApi(gApiTable.ReleaseDC, 0, nullptr, dc);
  return 0;
}

// The library's char code to UTF-16, or back, into a growable string.
std::u16string ToWide(const char* text) {
  if (text == nullptr) return {};
  const int bytes = CodeStrConvert(text, -1, GetCurrentCharCode(), nullptr, 0, CharCodeUtf16LE);
  if (bytes <= 0) return {};
  std::u16string wide(static_cast<size_t>(bytes) / 2 + 1, u'\0');
  CodeStrConvert(text, -1, GetCurrentCharCode(), wide.data(), wide.size() * 2, CharCodeUtf16LE);
  wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
  return wide;
}

}  // namespace

// The per-axis factor at which sub-sampled types are measured and rasterized: 4, 8 or 16, and 1
// for every other type, including the plain anti-aliased ones.
int FontTypeSubSampling(uint32_t type) {
  switch (type) {
    case RZ_FONTTYPE_ANTIALIASING_4X4:
    case RZ_FONTTYPE_ANTIALIASING_EDGE_4X4: return 4;
    case RZ_FONTTYPE_ANTIALIASING_8X8:
    case RZ_FONTTYPE_ANTIALIASING_EDGE_8X8: return 8;
    case RZ_FONTTYPE_ANTIALIASING_16X16:
    case RZ_FONTTYPE_ANTIALIASING_EDGE_16X16: return 16;
    default: return 1;
  }
}

// Indices 0 to 7 map through the table; any other value, negative included, gets the same result
// as index 0.
int PlatformCharSetOf(int charSet) {
  static constexpr int kPlatform[] = {1, 128, 129, 136, 134, 0, 0, 1};
  return charSet >= 0 && charSet <= 7 ? kPlatform[charSet] : 1;
}

int CharSetEncodingOf(int charSet) {
  static constexpr int kEncoding[] = {0xFFFF, 932, 949, 950, 936, 1252, 32764, 65001};
  return charSet >= 0 && charSet <= 7 ? kEncoding[charSet] : 0xFFFF;
}

int CFont(const FontCreationSettings& settings, FontHandleData* font, int faceCheck) {
  EnsureApiTableLoaded();
  // A handle whose fontData is already set is left alone and counts as success.
  if (font->fontData != 0) return 0;
  // Nothing is made for a program whose window is gone.
  if (WindowSettings.windowDestroyed != 0) return -1;
  // Kept because CreatePlatformFont may replace font->type with its plain counterpart when the
  // face has no outlines.
  const uint32_t askedType = font->type;
  const int made = CreatePlatformFont(settings, font, faceCheck);
  // A rebuild is needed only when creation worked, the type was changed and the asked type was
  // sub-sampled; a plain anti-aliased type that fell back was already measured at factor 1.
  if (made != 0 || font->type == askedType || FontTypeSubSampling(askedType) == 1) return made;
  // A face without outlines draws its strikes as they are: a font that was
  // measured at a sub-sampled height is made again at its own.
  ReleaseCreated(font);
  // Cleared so that the second build probes the space glyph afresh. It runs with the plain type,
  // so at factor 1, and with the face name and char set the first build wrote back: a 4X4 type of
  // size 16 is measured at 64 the first time and at 16 the second.
  font->platform.textOutput = 0;
  return CreatePlatformFont(settings, font, faceCheck);
}

namespace {

// Builds the GDI font in up to two rounds, measures it in a memory DC, and fills the metric block,
// the text-output flag, coverage and kerning. Each failure after a font exists releases everything
// through ReleaseCreated and returns -1.
int CreatePlatformFont(const FontCreationSettings& settings, FontHandleData* font, int faceCheck) {
  FontPlatformData& data = font->platform;
  const int factor = FontTypeSubSampling(font->type);
  // Sub-sampled types are created factor times taller and their metrics divided back: size 16 with
  // 8X8 asks for height 128.
  const int request = factor * font->metrics.size;
  const int thickness = font->metrics.thickness;
  const int italic = font->metrics.italic;
  int height = request;
  int firstHeight = 0;
  int topTrim = 0;
  platform::TEXTMETRICW metrics{};
  HDC dc = nullptr;
  HGDIOBJ previous = nullptr;
  for (int round = 0; round < 2; ++round) {
    if (data.font != nullptr) {
      CallApi(gApiTable.DeleteObject, 0, data.font);
      data.font = nullptr;
    }
    if (font->faceNameW[0] != 0) {
      // When an enumeration under the handle's char set lists no name equal to this face (a
      // vertical face's '@' removed), the char set falls back to 0; a failed or empty enumeration
      // counts as no match.
      if (faceCheck != 0) {
        const char16_t* face = font->faceNameW[0] == u'@' ? font->faceNameW + 1 : font->faceNameW;
        std::vector<char16_t> names;
        // The first call only counts; the second gathers at most count names, matching the slots
        // just allocated.
        const int count = EnumFontNamesForFace(nullptr, 0, face, font->metrics.charSet);
        if (count > 0) {
          names.assign(static_cast<size_t>(count) * kNameUnits, u'\0');
          EnumFontNamesForFace(names.data(), count, face, font->metrics.charSet);
        }
        bool same = false;
        for (int i = 0; i < count && !same; ++i) same = std::u16string_view(&names[i * kNameUnits]) == face;
        if (!same) font->metrics.charSet = 0;
      }
      // Tries the handle's char set and then two fixed ones; the log line and -1 come only after
      // all three fail.
      const int platformCharSet = PlatformCharSetOf(font->metrics.charSet);
      data.font = MakeFont(height, thickness, italic, platformCharSet, font->faceNameW);
      if (data.font == nullptr) data.font = MakeFont(height, thickness, italic, 1, font->faceNameW);
      if (data.font == nullptr) data.font = MakeFont(height, thickness, italic, 128, font->faceNameW);
      if (data.font == nullptr) {
        LogAddUtf16(u"指定のフォントの作成に失敗しました\n");
        ReleaseCreated(font);
        return -1;
      }
    } else {
      // The second and third tries drop italics, and the last passes no face, so the platform
      // chooses one.
      data.font = MakeFont(height, thickness, italic, PlatformCharSetOf(font->metrics.charSet), kDefaultFace);
      if (data.font == nullptr) data.font = MakeFont(height, thickness, 0, 1, kDefaultFace);
      if (data.font == nullptr) data.font = MakeFont(height, thickness, 0, 1, nullptr);
      if (data.font == nullptr) {
        LogAddUtf16(u"フォントの作成に失敗しました\n");
        ReleaseCreated(font);
        return -1;
      }
    }
    // The face name stored in the created font overwrites faceNameW, so round 1, a rebuild in
    // CFont and later callers use it. faceNameW must hold at least LF_FACESIZE units.
    platform::LOGFONTW created{};
    if (CallApi(gApiTable.GetObjectW, 0, data.font, static_cast<int>(sizeof(created)), &created) > 0) {
      created.lfFaceName[platform::LF_FACESIZE - 1] = 0;
      std::fill(std::begin(font->faceNameW), std::end(font->faceNameW), u'\0');
      std::copy_n(created.lfFaceName, platform::LF_FACESIZE, font->faceNameW);
    }
    dc = CallApi(gApiTable.CreateCompatibleDC, nullptr, nullptr);
    if (dc == nullptr) {
      LogAddUtf16(u"デバイスコンテキストの取得に失敗しました\n");
      ReleaseCreated(font);
      return -1;
    }
    // previous is kept so the font is deselected before the DC is deleted, both here and in the
    // fail path.
    previous = CallApi(gApiTable.SelectObject, nullptr, dc, data.font);
    GetTextMetricsCompat(dc, &metrics);
    // Runs once, in round 0, and only when there is leading; with keepLeading set the font keeps
    // the height asked.
    if (round == 0 && settings.keepLeading == 0) {
      const int leading = metrics.tmInternalLeading + metrics.tmExternalLeading;
      if (leading > 0 && metrics.tmHeight > 0) {
        // Ask again so that the cell without its leading is the size asked for.
        firstHeight = metrics.tmHeight;
        // Scales the request so that the cell minus its leading matches it: request 16, tmHeight
        // 16 and leading 4 give a ratio of 0.25 and height 16 / 0.75, truncated to 21.
        const float ratio = static_cast<float>(leading) / static_cast<float>(metrics.tmHeight);
        height = static_cast<int>(static_cast<float>(request) / (1.0f - ratio));
        CallApi(gApiTable.SelectObject, nullptr, dc, previous);
        CallApi(gApiTable.DeleteDC, 0, dc);
        dc = nullptr;
        continue;
      }
    }
    // The extra height the second font gained, in output pixels: with tmHeight 16 in round 0 and,
    // say, 21 in round 1 at factor 1, topTrim is 5. With a single round it stays 0.
    if (round == 1) topTrim = (metrics.tmHeight - firstHeight) / factor;
    break;
  }
  // Reselects the previous object and deletes the DC before ReleaseCreated deletes data.font, so
  // the font is not selected into a live DC when it goes.
  auto fail = [&] {
    CallApi(gApiTable.SelectObject, nullptr, dc, previous);
    CallApi(gApiTable.DeleteDC, 0, dc);
    ReleaseCreated(font);
    return -1;
  };

  FontMetricBlock& block = font->metrics;
  block.topTrim = static_cast<uint16_t>(topTrim);
  // maxWidth is also the side of the text-output cache bitmap. Italics widen by 35 percent plus
  // 5.4: tmMaxCharWidth 64 at factor 4 gives (2160 + 540) / 100 = 27, while upright it gives 64 /
  // 4 + 4 = 20.
  block.maxWidth = static_cast<uint16_t>(italic != 0 ? (metrics.tmMaxCharWidth * 135 / factor + 540) / 100
                                                     : metrics.tmMaxCharWidth / factor + 4);
  block.height = static_cast<uint16_t>(metrics.tmHeight / factor + 1);
  // Rounds the ascent to the nearest output pixel: ascent 58 at factor 4 is 14 with remainder 2,
  // which reaches 4 / 2, so 15. At factor 1 the remainder 0 always passes, giving ascent + 1.
  block.baseLine = static_cast<int16_t>(metrics.tmAscent / factor + (metrics.tmAscent % factor >= factor / 2 ? 1 : 0));

  // Probes a space's outline: GDI_ERROR means the face has no outlines, so glyphs are painted by
  // text output into a cache bitmap, and textureBits becomes 16.
  platform::GLYPHMETRICS space{};
  if (GetGlyphOutlineCompat(dc, u' ', platform::GGO_BITMAP, &space, 0, nullptr, &kIdentity) ==
      platform::GDI_ERROR) {
    data.textOutput = 1;
    font->textureBits = 16;
    // Text output paints set and clear pixels only: anti-aliased types take
    // their plain counterparts now, before the cache is sized for them.
    font->type = PlainFontType(font->type);
  }

  // The first call, with no buffer, gives the byte size of the GLYPHSET; the table belongs to
  // data.unicodeRanges until ReleasePlatformFontData, and a size of 0 leaves it null.
  const platform::DWORD rangesSize = CallGetFontUnicodeRanges(dc, nullptr);
  if (rangesSize > 0) {
    data.unicodeRanges = TrackedAlloc(rangesSize, __FILE__, __LINE__);
    if (data.unicodeRanges == nullptr) {
      LogAddUtf16(u"フォントが持つ文字の情報を格納するメモリの確保に失敗しました");
      return fail();
    }
    CallGetFontUnicodeRanges(dc, static_cast<platform::GLYPHSET*>(data.unicodeRanges));
  }

  const platform::DWORD pairCount = CallGetKerningPairs(dc, 0, nullptr);
  block.kerningPairCount = pairCount;
  if (pairCount > 0) {
    auto* read = static_cast<platform::KERNINGPAIR*>(
        TrackedAlloc(sizeof(platform::KERNINGPAIR) * pairCount, __FILE__, __LINE__));
    if (read == nullptr) {
      LogAddUtf16(u"カーニングペア情報を一時的に格納するメモリの確保に失敗しました in CFont\n");
      return fail();
    }
    // The second call may return fewer pairs than were counted; only min(got, pairCount) are used,
    // and 0 yields an empty table with a count of 0.
    const platform::DWORD got = CallGetKerningPairs(dc, pairCount, read);
    font->kerning = static_cast<KerningPair*>(TrackedCalloc(sizeof(KerningPair) * pairCount, __FILE__, __LINE__));
    if (font->kerning == nullptr) {
      TrackedFree(read);
      LogAddUtf16(u"カーニングペア情報を格納するメモリの確保に失敗しました in CFont\n");
      return fail();
    }
    // Sorted by (first << 16 | second); equal keys keep the platform's order.
    int filled = 0;
    for (platform::DWORD i = 0; i < std::min(got, pairCount); ++i) {
      // Amounts are divided by the factor after adding factor / 4, truncating toward zero: at
      // factor 4, 7 gives 2 and -6 gives -1; at factor 1 they are kept.
      const KerningPair pair{read[i].wFirst, read[i].wSecond, (read[i].iKernAmount + factor / 4) / factor, 0};
      const uint32_t key = pair.first << 16 | pair.second;
      int at = filled;
      // Insertion sort: only strictly greater keys shift right, so a new pair lands after any
      // equal key. It is quadratic in the pair count.
      while (at > 0 && (font->kerning[at - 1].first << 16 | font->kerning[at - 1].second) > key) {
        font->kerning[at] = font->kerning[at - 1];
        --at;
      }
      font->kerning[at] = pair;
      ++filled;
    }
    block.kerningPairCount = static_cast<uint32_t>(filled);
    TrackedFree(read);
  }

  CallApi(gApiTable.SelectObject, nullptr, dc, previous);
  CallApi(gApiTable.DeleteDC, 0, dc);
  return 0;
}

}  // namespace

// Needed only in text-output mode; for outline fonts the cache fields are cleared and 0 is
// returned. The bitmap is an 8-bit, top-down (negative height) square of maxWidth pixels that
// BeginPlatformGlyphBatch selects for TextOut.
int CreateFontCacheDIB(const FontCreationSettings&, FontHandleData* font, int) {
  FontPlatformData& data = font->platform;
  if (data.textOutput == 0) {
    data.cacheBitmap = nullptr;
    data.cacheBitmapPixels = nullptr;
    data.cacheBitmapPitch = 0;
    return 0;
  }
  font->type = PlainFontType(font->type);
  HDC dc = CallApi(gApiTable.CreateCompatibleDC, nullptr, nullptr);
  if (dc == nullptr) {
    LogAddUtf16(u"デバイスコンテキストの取得に失敗しました\n");
    return -1;
  }
  HGDIOBJ previous = CallApi(gApiTable.SelectObject, nullptr, dc, data.font);
  // The header and a 256-entry colour table in one zeroed block, freed right after
  // CreateDIBSection.
  auto* info = static_cast<platform::BITMAPINFO*>(TrackedCalloc(
      sizeof(platform::BITMAPINFOHEADER) + 256 * sizeof(platform::RGBQUAD), __FILE__, __LINE__));
  if (info == nullptr) {
    LogAddUtf16(u"メモリの確保に失敗しました in CFont");
    CallApi(gApiTable.SelectObject, nullptr, dc, previous);
    CallApi(gApiTable.DeleteDC, 0, dc);
    return -1;
  }
  const int cell = font->metrics.maxWidth;
  info->bmiHeader.biSize = sizeof(platform::BITMAPINFOHEADER);
  info->bmiHeader.biWidth = cell;
  info->bmiHeader.biHeight = -cell;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 8;
  info->bmiHeader.biCompression = platform::BI_RGB;
  info->bmiHeader.biSizeImage = static_cast<platform::DWORD>(cell * cell);
  // A grey ramp: black stays byte 0 and white text is 255.
  auto* colours = reinterpret_cast<platform::RGBQUAD*>(&info->bmiHeader + 1);
  for (int i = 0; i < 256; ++i) {
    colours[i] = platform::RGBQUAD{static_cast<platform::BYTE>(i), static_cast<platform::BYTE>(i),
                                   static_cast<platform::BYTE>(i), 0};
  }
  void* pixels = nullptr;
  data.cacheBitmap = CallApi(gApiTable.CreateDIBSection, nullptr, dc, info, platform::DIB_RGB_COLORS,
                             &pixels, nullptr, 0);
  TrackedFree(info);
  CallApi(gApiTable.SelectObject, nullptr, dc, previous);
  CallApi(gApiTable.DeleteDC, 0, dc);
  // On failure the kerning table and all platform data are released, so the handle is left with no
  // font.
  if (data.cacheBitmap == nullptr) {
    LogAddUtf16(u"フォントキャッシュ用の DIB の作成に失敗しました in CFont");
    FreeKerning(font);
    ReleasePlatformFontData(font);
    return -1;
  }
  data.cacheBitmapPixels = pixels;
  platform::BITMAP bitmap{};
  // The row pitch is read back from the bitmap rather than computed from the width;
  // RasterizeGlyphWithPlatform clamps widths to it.
  CallApi(gApiTable.GetObjectA, 0, data.cacheBitmap, static_cast<int>(sizeof(bitmap)), &bitmap);
  data.cacheBitmapPitch = bitmap.bmWidthBytes;
  return 0;
}

// Deletes only the GDI font; the cache bitmap, glyph buffer and coverage table stay until
// ReleasePlatformFontData.
int DeletePlatformFont(FontHandleData* font) {
  if (font->platform.font != nullptr) CallApi(gApiTable.DeleteObject, 0, font->platform.font);
  font->platform.font = nullptr;
  return 0;
}

// Frees each platform resource and nulls its pointer, so a second call frees nothing. The kerning
// table is freed separately by FreeKerning, and cacheBitmapPitch is left as it is.
int ReleasePlatformFontData(FontHandleData* font) {
  FontPlatformData& data = font->platform;
  if (data.glyphBuffer != nullptr) TrackedFree(data.glyphBuffer);
  data.glyphBuffer = nullptr;
  data.glyphBufferSize = 0;
  DeletePlatformFont(font);
  if (data.cacheBitmap != nullptr) CallApi(gApiTable.DeleteObject, 0, data.cacheBitmap);
  data.cacheBitmap = nullptr;
  data.cacheBitmapPixels = nullptr;
  if (data.unicodeRanges != nullptr) TrackedFree(data.unicodeRanges);
  data.unicodeRanges = nullptr;
  return 0;
}

// Opens the one global batch: a memory DC with the handle's font selected and its metrics saved.
// It pairs with EndPlatformGlyphBatch, and RasterizeGlyphWithPlatform works only in between, on
// the same font. A null previous object counts as failure, and no DC is kept.
int BeginPlatformGlyphBatch(FontHandleData* font) {
  EnsureApiTableLoaded();
  gBatch.dc = CallApi(gApiTable.CreateCompatibleDC, nullptr, nullptr);
  gBatch.previousFont =
      gBatch.dc != nullptr ? CallApi(gApiTable.SelectObject, nullptr, gBatch.dc, font->platform.font) : nullptr;
  if (gBatch.previousFont == nullptr) {
    if (gBatch.dc != nullptr) CallApi(gApiTable.DeleteDC, 0, gBatch.dc);
    gBatch.dc = nullptr;
    LogAddUtf16(u"テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
    return -1;
  }
  GetTextMetricsCompat(gBatch.dc, &gBatch.metrics);
  // For text output, the cache bitmap is selected and text is drawn white on an opaque black
  // background, so with the grey-ramp palette the set pixels become byte 255 and the rest 0.
  if (font->platform.textOutput != 0) {
    gBatch.previousBitmap = CallApi(gApiTable.SelectObject, nullptr, gBatch.dc, font->platform.cacheBitmap);
    CallApi(reinterpret_cast<SetColourProc>(gApiTable.SetTextColor), platform::CLR_INVALID, gBatch.dc,
            platform::COLORREF{0xFFFFFF});
    CallApi(reinterpret_cast<SetColourProc>(gApiTable.SetBkColor), platform::CLR_INVALID, gBatch.dc,
            platform::COLORREF{0});
    CallApi(reinterpret_cast<SetModeProc>(gApiTable.SetBkMode), 0, gBatch.dc, platform::OPAQUE);
  }
  return 0;
}

// Restores the bitmap first, then the font, then deletes the DC; resetting gBatch also zeroes the
// saved metrics.
int EndPlatformGlyphBatch(FontHandleData*) {
  if (gBatch.dc == nullptr) return 0;
  if (gBatch.previousBitmap != nullptr) CallApi(gApiTable.SelectObject, nullptr, gBatch.dc, gBatch.previousBitmap);
  CallApi(gApiTable.SelectObject, nullptr, gBatch.dc, gBatch.previousFont);
  CallApi(gApiTable.DeleteDC, 0, gBatch.dc);
  gBatch = GlyphBatch{};
  return 0;
}

const platform::TEXTMETRICW& PlatformGlyphBatchMetrics() { return gBatch.metrics; }
HDC PlatformGlyphBatchDc() { return gBatch.dc; }

// In existence mode the callbacks get no list and only set found. Otherwise names are gathered,
// and with maxCount above 0 the list stops at maxCount, so names needs that many slots of
// kNameUnits units; with maxCount 0 it needs a slot for every name found. A null names returns the
// count alone.
int EnumFontNamesCore(char16_t* names, int maxCount, int japaneseOnly, int useCharSet, int charSet,
                      const char16_t* face, int existence) {
  EnsureApiTableLoaded();
  // Names collect in a growable list; the caller's buffer gets the first
  // maxCount of them.
  std::vector<std::u16string> collected;
  EnumContext context{existence != 0 ? nullptr : &collected, maxCount, japaneseOnly, 0};
  if (EnumPlatformFontNames(&context, useCharSet, charSet, face) != 0) return -1;
  if (existence != 0) return context.found;
  if (names != nullptr) {
    for (size_t i = 0; i < collected.size(); ++i) {
      char16_t* slot = names + i * kNameUnits;
      std::fill(slot, slot + kNameUnits, u'\0');
      std::copy_n(collected[i].begin(), std::min<size_t>(collected[i].size(), kNameUnits - 1), slot);
    }
  }
  return static_cast<int>(collected.size());
}

// A char set is always used, so EnumFontProcCollect runs, and a negative charSet queries
// DEFAULT_CHARSET.
int EnumFontNamesForFace(char16_t* names, int maxCount, const char16_t* face, int charSet) {
  return EnumFontNamesCore(names, maxCount, 0, 1, charSet, face, 0);
}

// A null face stays null rather than becoming an empty string. With a buffer, outside existence
// mode, the enumeration runs twice: once to count, then into a wide buffer of that many slots,
// each converted into a 64-byte slot of the library's char code. Slots the second pass leaves
// unfilled hold zeros and convert to empty names.
int EnumFontNamesToBuffer(char* names, int maxCount, int japaneseOnly, int useCharSet, int charSet,
                          const char* face, int existence) {
  const std::u16string wideFace = ToWide(face);
  const char16_t* faceArgument = face != nullptr ? wideFace.c_str() : nullptr;
  if (names == nullptr || existence != 0) {
    return EnumFontNamesCore(nullptr, maxCount, japaneseOnly, useCharSet, charSet, faceArgument, existence);
  }
  const int count = EnumFontNamesCore(nullptr, maxCount, japaneseOnly, useCharSet, charSet, faceArgument, 0);
  if (count <= 0) return count;
  std::vector<char16_t> wide(static_cast<size_t>(count) * kNameUnits);
  EnumFontNamesCore(wide.data(), count, japaneseOnly, useCharSet, charSet, faceArgument, 0);
  for (int i = 0; i < count; ++i) {
    char* slot = names + static_cast<size_t>(i) * 64;
    std::memset(slot, 0, 64);
    CodeStrConvert(&wide[static_cast<size_t>(i) * kNameUnits], -1, CharCodeUtf16LE, slot, 64, GetCurrentCharCode());
  }
  return count;
}

// A negative charSet turns the char set off, so the filtered callback runs with japaneseOnly 0 and
// any non-vertical family of the face counts.
int CheckFontNameInstalled(const char* face, int charSet) {
  return EnumFontNamesToBuffer(nullptr, 0, 0, charSet >= 0 ? 1 : 0, charSet, face, 1);
}

namespace {

using ScriptItemizeProc = platform::HRESULT (*)(platform::LPCWSTR, int, int, const platform::SCRIPT_CONTROL*,
                                                const platform::SCRIPT_STATE*, platform::SCRIPT_ITEM*, int*);
using ScriptShapeProc = platform::HRESULT (*)(HDC, platform::SCRIPT_CACHE*, platform::LPCWSTR, int, int,
                                              platform::SCRIPT_ANALYSIS*, platform::WORD*, platform::WORD*,
                                              platform::SCRIPT_VISATTR*, int*);

// Codes below 0x10000 are written as one unit and higher ones as a surrogate pair: 0x20B9F minus
// 0x10000 is 0x10B9F, giving 0xD800 + 0x42 = 0xD842 and 0xDC00 + 0x39F = 0xDF9F.
int WriteUtf16(uint32_t code, char16_t* out) {
  if (code < 0x10000) {
    out[0] = static_cast<char16_t>(code);
    return 1;
  }
  out[0] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
  return 2;
}

// The glyph index of a character above 0xFFFF or with a variation selector;
// -1 after logging why not.
int GlyphIndexOf(HDC dc, uint32_t code, uint32_t secondCode) {
  char16_t text[8] = {};
  int units = WriteUtf16(code, text);
  // With a variation selector, the pair is shaped as one run: Uniscribe itemizes it, the first
  // item is shaped with this DC's font, and the first glyph out is taken for the combination.
  if (secondCode != 0) {
    units += WriteUtf16(secondCode, text + units);
    auto itemize = reinterpret_cast<ScriptItemizeProc>(gApiTable.ScriptItemize);
    auto shape = reinterpret_cast<ScriptShapeProc>(gApiTable.ScriptShape);
    if (itemize == nullptr || shape == nullptr) {
      LogAddUtf16(u"Win32API ScriptShape 又は Win32 ScriptItemize が使用できませんでした\n");
      return -1;
    }
    platform::SCRIPT_ITEM items[3] = {};
    int itemCount = 0;
    platform::WORD glyphs[22] = {};
    platform::WORD clusters[8] = {};
    platform::SCRIPT_VISATTR attributes[22] = {};
    platform::SCRIPT_CACHE cache = nullptr;
    int glyphCount = 0;
    if (itemize(text, units, 2, nullptr, nullptr, items, &itemCount) != platform::S_OK ||
        shape(dc, &cache, text, units, 22, &items[0].a, glyphs, clusters, attributes, &glyphCount) !=
            platform::S_OK ||
        glyphCount < 1) {
      LogAddUtf16(u"Win32API ScriptShape による異体字のグリフインデックスの取得に失敗しました\n");
      return -1;
    }
    return glyphs[0];
  }
  // Reached only for codes above 0xFFFF without a selector: GetCharacterPlacement with
  // GCP_GLYPHSHAPE maps the units to glyph indices, and two slots cover the surrogate pair.
  char16_t glyphs[2] = {};
  platform::GCP_RESULTSW results{};
  results.lStructSize = sizeof(results);
  results.lpGlyphs = glyphs;
  results.nGlyphs = 2;
  if (GetCharacterPlacementCompat(dc, text, units, 0, &results, platform::GCP_GLYPHSHAPE) == 0) {
    LogAddUtf16(u"Win32API GetCharacterPlacement が失敗しました\n");
    return -1;
  }
  return glyphs[0];
}

}  // namespace

// Draws one glyph of the open batch into the handle's cache through RenderGlyphToCache.
// Text-output fonts are painted by TextOut into the cache bitmap; outline fonts are read with
// GetGlyphOutline in the format the type asks for.
int RasterizeGlyphWithPlatform(FontHandleData* font, GlyphCacheEntry* cell, uint32_t code, uint32_t secondCode,
                               int textureUpdate) {
  HDC dc = gBatch.dc;
  if (dc == nullptr) return -1;
  FontPlatformData& data = font->platform;
  if (data.textOutput != 0) {
    // The face draws its own strike into the cache bitmap, white on black.
    char16_t text[16] = {};
    int units = WriteUtf16(code, text);
    if (secondCode != 0) units += WriteUtf16(secondCode, text + units);
    platform::SIZE extent{};
    if (data.cacheBitmapPixels == nullptr || GetTextExtentPoint32Compat(dc, text, units, &extent) == 0 ||
        TextOutCompat(dc, 0, 0, text, units) == 0) {
      return -1;
    }
    // The bitmap is one cell square: a wider or taller extent is cut to it.
    const int cellSize = font->metrics.maxWidth;
    // An extent of 25 × 18 in a 20-pixel cell with pitch 20 gives width 20 and 18 rows; the
    // advance passed on is still the unclipped 25.
    const int width = std::clamp<int>(extent.cx, 0, std::min(cellSize, data.cacheBitmapPitch));
    const int rows = std::clamp<int>(extent.cy, 0, cellSize);
    return RenderGlyphToCache(font, cell, code, secondCode, 0, 5,
                              static_cast<const uint8_t*>(data.cacheBitmapPixels), width, rows,
                              data.cacheBitmapPitch, 0, 0, extent.cx, textureUpdate);
  }
  // 1 for an ASCII space and 2 for the ideographic space 0x3000; both go to the cache as blank
  // glyphs with only their advance.
  const int spaceKind = code == u' ' ? 1 : code == 0x3000 ? 2 : 0;
  platform::UINT format = platform::GGO_BITMAP;
  int kind = 0;
  // Sub-sampled types read one-bit bitmaps at the enlarged size as kinds 1 to 3. Plain
  // anti-aliased types read grey levels: 65 levels with GGO_GRAY8_BITMAP for a 32-bit texture
  // cache, 17 with GGO_GRAY4_BITMAP otherwise. Any other type reads a one-bit bitmap as kind 0.
  switch (font->type) {
    case RZ_FONTTYPE_ANTIALIASING_4X4:
    case RZ_FONTTYPE_ANTIALIASING_EDGE_4X4: kind = 1; break;
    case RZ_FONTTYPE_ANTIALIASING_8X8:
    case RZ_FONTTYPE_ANTIALIASING_EDGE_8X8: kind = 2; break;
    case RZ_FONTTYPE_ANTIALIASING_16X16:
    case RZ_FONTTYPE_ANTIALIASING_EDGE_16X16: kind = 3; break;
    case RZ_FONTTYPE_ANTIALIASING:
    case RZ_FONTTYPE_ANTIALIASING_EDGE:
      if (font->textureCache != 0 && font->textureBits == 32) {
        format = platform::GGO_GRAY8_BITMAP;
        kind = 7;
      } else {
        format = platform::GGO_GRAY4_BITMAP;
        kind = 6;
      }
      break;
    default: break;
  }
  platform::UINT character = code;
  // Characters that a 16-bit code can't name, and any with a variation selector, are looked up by
  // glyph index instead.
  if (code > 0xFFFF || secondCode != 0) {
    const int glyph = GlyphIndexOf(dc, code, secondCode);
    if (glyph < 0) return -1;
    character = static_cast<platform::UINT>(glyph);
    format |= platform::GGO_GLYPH_INDEX;
  }
  platform::GLYPHMETRICS metrics{};
  // Called first with no buffer to learn the bitmap's size in bytes; 0 means the glyph has no
  // black box.
  const platform::DWORD size = GetGlyphOutlineCompat(dc, character, format, &metrics, 0, nullptr, &kIdentity);
  if (size == platform::GDI_ERROR) {
    LogAddUtf16(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  if (spaceKind != 0 || size == 0) {
    return RenderGlyphToCache(font, cell, code, secondCode, spaceKind != 0 ? 1 : 0, kind, nullptr, 0, 0, 0, 0, 0,
                              metrics.gmCellIncX, textureUpdate);
  }
  const bool grey = (format & ~platform::GGO_GLYPH_INDEX) != platform::GGO_BITMAP;
  // One byte per pixel for grey formats and one bit for GGO_BITMAP, with each row padded to 4
  // bytes: a 13-pixel-wide one-bit glyph has rowBytes 2 and pitch 4, so a size of 60 gives 15 rows
  // and need 60 + 17 × 4 = 128.
  const int rowBytes = grey ? static_cast<int>(metrics.gmBlackBoxX) : (static_cast<int>(metrics.gmBlackBoxX) + 7) / 8;
  const int pitch = (rowBytes + 3) & ~3;
  const int rows = static_cast<int>(size) / pitch;
  const int need = static_cast<int>(size) + (rows + 2) * pitch;
  // The buffer only grows and is kept for later glyphs; if growing fails, the old one stays.
  if (data.glyphBufferSize < need) {
    auto* grown = static_cast<uint8_t*>(TrackedAlloc(static_cast<size_t>(need), __FILE__, __LINE__));
    if (grown == nullptr) {
      LogAddUtf16(u"アンチエイリアス文字取得用バッファの確保に失敗しました");
      return -1;
    }
    if (data.glyphBuffer != nullptr) TrackedFree(data.glyphBuffer);
    data.glyphBuffer = grown;
    data.glyphBufferSize = need;
  }
  std::memset(data.glyphBuffer, 0, static_cast<size_t>(need));
  // The bits start after rows + 1 zeroed rows and leave one zeroed row after them: in the example
  // above they fill bytes 64 to 124 of 128.
  uint8_t* bits = data.glyphBuffer + static_cast<size_t>(rows + 1) * pitch;
  if (GetGlyphOutlineCompat(dc, character, format, &metrics, size, bits, &kIdentity) == platform::GDI_ERROR) {
    LogAddUtf16(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  // The top offset is the batch font's ascent minus the glyph origin's height, so ascent 14 and
  // origin y 12 put the glyph 2 rows below the cell top. At sub-sampled sizes both values are in
  // enlarged pixels.
  return RenderGlyphToCache(font, cell, code, secondCode, 0, kind, bits, static_cast<int>(metrics.gmBlackBoxX), rows,
                            pitch, metrics.gmptGlyphOrigin.x, gBatch.metrics.tmAscent - metrics.gmptGlyphOrigin.y,
                            metrics.gmCellIncX, textureUpdate);
}
