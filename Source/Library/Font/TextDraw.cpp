// Text drawing and measuring: the public calls, the text bracket, and the
// string core that walks a UTF-16 string glyph by glyph.
#include "Font/TextDraw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Font/FontManager.h"
#include "Font/GlyphCache.h"
#include "Font/GlyphPlacement.h"
#include "Graphics/DrawBracket.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/GraphicsScreen.h"
#include "Main/CharCode.h"
#include "Main/Format.h"
#include "Main/Log.h"
#include "SoftRender/MemImgDrawState.h"

namespace {

// The number of code units whose codes and second codes fit on the stack in RunTextCore; a longer
// text puts both arrays into one heap vector instead.
constexpr int kFixedUnits = 64;

// Bit 0 of a font's type marks an edged font; the shown callers set the colour scale to the text
// colour only when this bit is clear.
bool HasEdge(uint32_t type) { return (type & 1) != 0; }

// Truncates toward zero, so 2.9 gives 2 and -0.5 gives 0; every position and size derived from
// doubles in this file passes through it.
int Trunc(double value) { return static_cast<int>(value); }

// The code units of `unit` bytes before a text's terminator, or -1 when there
// are more than `most`.
int CountUnitsUpTo(const void* text, int unit, int most) {
  // A unit counts as the terminator only when all `unit` of its bytes are zero. For UTF-16 "A"
  // (bytes 41 00 00 00), count 0 sees 41 and moves on, and count 1 sees 00 00 and returns 1. At
  // most most + 1 units are read.
  const auto* bytes = static_cast<const uint8_t*>(text);
  for (int count = 0; count <= most; ++count) {
    bool zero = true;
    for (int i = 0; i < unit && zero; ++i) zero = bytes[static_cast<size_t>(count) * unit + i] == 0;
    if (zero) return count;
  }
  return -1;
}

// The code units of a text in an encoding, up to its terminator.
int CountUnits(const void* text, int encoding) {
  const int unit = CodeUnitSize(encoding);
  // The limit is one below the int maximum so that the count <= most loop can still end without
  // overflowing. An encoding with a non-positive unit size gives -1.
  return unit > 0 ? CountUnitsUpTo(text, unit, std::numeric_limits<int>::max() - 1) : -1;
}

// A text converted from a font's encoding into the library's wide code, up to
// its terminator (or the first character that converts to 0). The game draws
// and measures text a glyph at a time: a short text converts in one pass into
// the object's own buffer, a longer one is measured first and goes on the heap.
class WideText {
 public:
  WideText() = default;
  // Copying is deleted because data_ may point into the object's own fixed_ buffer, and a copy
  // would then point into the source's buffer.
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;

  // There are three paths. The first is a byte-for-byte widening of short ASCII text. The second
  // converts a text short enough to be sure of fitting into fixed_. The third asks the converter
  // for the size and converts into heap_. Each path leaves data_ terminated and size_ as its
  // length in units.
  void Convert(const void* text, int encoding) {
    const int wideCode = GetCurrentWideCode();
    // This path is taken only when the wide code is UTF-16LE and the encoding keeps ASCII.
    // WidenAscii declines any text with a byte of 0x80 or above, or longer than 255 bytes, and the
    // code then falls through to the converter.
    if (wideCode == CharCodeUtf16LE && KeepsAscii(encoding) && WidenAscii(static_cast<const uint8_t*>(text))) return;
    // A character takes at least one byte and converts to at most two units:
    // a text of up to this many bytes always fits whole.
    constexpr int kMostBytesInPlace = (kFixed - 1) / 2;
    const int unit = CodeUnitSize(encoding);
    // The count stops at kMostBytesInPlace / unit units, so 127 for one-byte units and 63 for
    // two-byte units. A longer text, or an encoding with an unusable unit size, gives -1 and takes
    // the heap path.
    const int units =
        unit > 0 && unit <= kMostBytesInPlace ? CountUnitsUpTo(text, unit, kMostBytesInPlace / unit) : -1;
    if (units >= 0) {
      // Room is counted in char16_t: units * unit * 2 + 1. For 10 one-byte units that is 21 units,
      // which is passed to the converter as 42 bytes. It is zero-filled so that the result is
      // always terminated, and it never exceeds 255.
      const size_t room = static_cast<size_t>(units) * unit * 2 + 1;
      std::fill_n(fixed_, room, u'\0');
      CodeStrConvert(text, -1, encoding, fixed_, room * 2, wideCode);
      data_ = fixed_;
      // The length comes from the first zero unit, so a character that converts to 0 ends the
      // text.
      size_ = static_cast<int>(std::char_traits<char16_t>::length(fixed_));
      return;
    }
    // A null buffer of size 0 is passed first, and the return is taken as the byte size of the
    // whole converted text.
    const int bytes = CodeStrConvert(text, -1, encoding, nullptr, 0, wideCode);
    // There are at least two units plus one for the terminator. A text that converts to 6 bytes
    // gets 4 units.
    heap_.assign(static_cast<size_t>(std::max(bytes, 2)) / 2 + 1, u'\0');
    CodeStrConvert(text, -1, encoding, heap_.data(), heap_.size() * 2, wideCode);
    // The string is cut back to the first zero unit, so size() and data() agree with the in-place
    // paths.
    heap_.resize(std::char_traits<char16_t>::length(heap_.c_str()));
    data_ = heap_.c_str();
    size_ = static_cast<int>(heap_.size());
  }
  // The pointer is valid only while this object lives and until the next Convert.
  const char16_t* data() const { return data_; }
  int size() const { return size_; }

  // Whether the converter turns every byte from 1 to 0x7F of the encoding
  // into that one unit; asked of the converter once per encoding in a row.
  static bool KeepsAscii(int encoding) {
    thread_local int known = -1;
    thread_local bool keeps = false;
    if (encoding == known) return keeps;
    if (CodeUnitSize(encoding) != 1) return false;
    // Bytes 1 to 127 in order are followed by a terminator, so one conversion tests the whole
    // ASCII range.
    char bytes[128];
    for (int i = 0; i < 127; ++i) bytes[i] = static_cast<char>(i + 1);
    bytes[127] = 0;
    // There are 130 zeroed units, 260 bytes: room for the 127 expected units, the terminator and
    // spare.
    char16_t wide[130] = {};
    // The conversion must succeed, and unit 127 must be zero, so the output may be no longer than
    // its 127 input bytes.
    keeps = CodeStrConvert(bytes, -1, encoding, wide, sizeof(wide), CharCodeUtf16LE) > 0 && wide[127] == 0;
    // Each unit must equal the byte it came from: unit 0 must be 1, and unit 126 must be 127.
    for (int i = 0; i < 127 && keeps; ++i) keeps = wide[i] == static_cast<char16_t>(i + 1);
    known = encoding;
    return keeps;
  }

 private:
  // The in-place buffer size in char16_t units, shared by the ASCII path and the short converter
  // path.
  static constexpr int kFixed = 256;

  // A short text of bytes below 0x80 in an encoding that keeps them: each
  // byte is its own unit, without the converter. False (nothing set) for any
  // other text.
  bool WidenAscii(const uint8_t* bytes) {
    // The count stops at the terminator, at the first byte of 0x80 or above, or at 255 bytes. For
    // "Hi" followed by 0x82, it stops at 2 on a nonzero byte and returns false with data_ and
    // size_ untouched.
    int count = 0;
    while (count < kFixed - 1 && bytes[count] != 0 && bytes[count] < 0x80) ++count;
    if (bytes[count] != 0) return false;
    for (int i = 0; i < count; ++i) fixed_[i] = bytes[i];
    fixed_[count] = u'\0';
    data_ = fixed_;
    size_ = count;
    return true;
  }

  // Written only by WidenAscii and by the in-place branch of Convert, and each of them terminates
  // what it writes.
  char16_t fixed_[kFixed];
  std::u16string heap_;
  // Points either into fixed_ or into heap_, whichever the last Convert filled.
  const char16_t* data_ = fixed_;
  int size_ = 0;
};


// The software pixel format of the screen's depth.
const ColorFormat* SoftwareFormat() {
  // A 32-bit screen uses the 32-bit memory-image format, and any other depth uses the 16-bit one.
  return GetMemImgColorFormat(GetScreenColorDepth() == 32 ? MEMIMG_KIND_32BIT : MEMIMG_KIND_16BIT, 0, 0);
}

// Expands a channel stored at `width` bits to the range 0 to 255. A 5-bit 31 gives 255, and a
// 5-bit 16 gives 16 * 255 / 31 = 131. Width 0 returns 0 before the default case could divide by (1
// << 0) - 1 = 0.
int Channel(uint32_t value, uint32_t mask, int position, int width) {
  const uint32_t stored = (value & mask) >> position;
  // The usual widths divide by a constant: a divide by a variable is slow,
  // and the text calls split two colours on every draw.
  switch (width) {
    case 0: return 0;
    case 5: return static_cast<int>(stored * 255 / 31);
    case 6: return static_cast<int>(stored * 255 / 63);
    case 8: return static_cast<int>(stored * 255 / 255);
    default: return static_cast<int>(stored * 255 / ((1u << width) - 1));
  }
}

// `soft` holds the pixel values and raw channels for software glyph writes. The two modulations
// are 0xRRGGBB values with 8-bit channels, used as the colour scale and passed to graph-drawn
// glyphs.
struct CoreColors {
  SoftGlyphColors soft;
  uint32_t textModulation;
  uint32_t edgeModulation;
};

// Splits both colours into channels, applies the colour scale and rebuilds
// the pixel values of the software format without their alpha bits.
CoreColors SplitColorsOf(uint32_t color, uint32_t edgeColor, bool hardware) {
  // On the hardware path a colour is read as 0xRRGGBB bytes. Otherwise each channel is read
  // through the software format's masks and expanded to 0 to 255.
  CoreColors out{};
  const ColorFormat* format = hardware ? nullptr : SoftwareFormat();
  int text[3];
  int edge[3];
  if (format == nullptr) {
    for (int i = 0; i < 3; ++i) {
      text[i] = static_cast<int>((color >> (16 - 8 * i)) & 0xFF);
      edge[i] = static_cast<int>((edgeColor >> (16 - 8 * i)) & 0xFF);
    }
  } else {
    const uint32_t masks[3] = {format->redMask, format->greenMask, format->blueMask};
    const int positions[3] = {format->redPosition, format->greenPosition, format->bluePosition};
    const int widths[3] = {format->redWidth, format->greenWidth, format->blueWidth};
    for (int i = 0; i < 3; ++i) {
      text[i] = Channel(color, masks[i], positions[i], widths[i]);
      edge[i] = Channel(edgeColor, masks[i], positions[i], widths[i]);
    }
  }
  // Only the low 24 bits count, and 0xFFFFFF means no scaling, which skips the whole block.
  const uint32_t scale = GraphicsDrawState.colorScale & 0xFFFFFF;
  if (scale != 0xFFFFFF) {
    for (int i = 0; i < 3; ++i) {
      const int factor = static_cast<int>((scale >> (16 - 8 * i)) & 0xFF);
      // Each channel is scaled by the matching byte of the scale: text red 200 under a factor of
      // 128 becomes 200 * 128 / 255 = 100.
      text[i] = text[i] * factor / 255;
      edge[i] = edge[i] * factor / 255;
    }
    // On the software path, the scaled 8-bit channels are packed back into pixel values by
    // dropping low bits: red 100 in a 5-bit field is 100 >> 3 = 12, shifted to its position. On
    // the hardware path the colour codes stay as given, and only the modulations carry the scale.
    if (format != nullptr) {
      color = 0;
      edgeColor = 0;
      const int positions[3] = {format->redPosition, format->greenPosition, format->bluePosition};
      const int widths[3] = {format->redWidth, format->greenWidth, format->blueWidth};
      for (int i = 0; i < 3; ++i) {
        color |= static_cast<uint32_t>(text[i] >> (8 - widths[i])) << positions[i];
        edgeColor |= static_cast<uint32_t>(edge[i] >> (8 - widths[i])) << positions[i];
      }
    }
  }
  if (format != nullptr) {
    // A colour code made for the screen sets the format's unused bits too:
    // only the colour channels may reach the pixels, where the glyph's
    // levels go into the alpha.
    color &= ~(format->alphaMask | format->unusedMask);
    edgeColor &= ~(format->alphaMask | format->unusedMask);
    const int widths[3] = {format->redWidth, format->greenWidth, format->blueWidth};
    const int positions[3] = {format->redPosition, format->greenPosition, format->bluePosition};
    const uint32_t masks[3] = {format->redMask, format->greenMask, format->blueMask};
    for (int i = 0; i < 3; ++i) {
      (void)widths;
      // These channels are the stored values at the format's own width, not the 0 to 255 values in
      // text[] and edge[].
      out.soft.textChannels[i] = static_cast<int>((color & masks[i]) >> positions[i]);
      out.soft.edgeChannels[i] = static_cast<int>((edgeColor & masks[i]) >> positions[i]);
    }
  }
  out.soft.text = color;
  out.soft.edge = edgeColor;
  // Built from the 0 to 255 channels after scaling. A 5-bit red of 31 with no scale gives
  // 0xFF0000.
  out.textModulation = static_cast<uint32_t>(text[0] << 16 | text[1] << 8 | text[2]);
  out.edgeModulation = static_cast<uint32_t>(edge[0] << 16 | edge[1] << 8 | edge[2]);
  return out;
}

// SplitColorsOf, remembering the last split: the game draws a glyph at a
// time, mostly in the colours of the glyph before.
CoreColors SplitColors(uint32_t color, uint32_t edgeColor, bool hardware) {
  // The key of the remembered split. A change in either colour, the colour scale, the screen depth
  // or the path recomputes it.
  struct Split {
    uint32_t color, edgeColor, scale;
    int depth;
    bool hardware, made;
    CoreColors colors;
  };
  // Per thread, so threads that draw text do not overwrite each other's remembered split.
  thread_local Split last{};
  const uint32_t scale = GraphicsDrawState.colorScale & 0xFFFFFF;
  const int depth = GetScreenColorDepth();
  if (!last.made || last.color != color || last.edgeColor != edgeColor || last.scale != scale ||
      last.depth != depth || last.hardware != hardware) {
    last = Split{color, edgeColor, scale, depth, hardware, true, SplitColorsOf(color, edgeColor, hardware)};
  }
  return last.colors;
}

// The kerning amount of (code, next), or 0.
int KerningAmount(const FontHandleData& font, const GlyphCacheEntry* glyph, uint32_t code, uint32_t next) {
  // A cached glyph carries its own pairs. Without a glyph, the font's table is searched for the
  // first pair whose first code matches, and only the run of pairs stored right after it with the
  // same first code is used.
  const KerningPair* pairs = nullptr;
  int count = 0;
  if (glyph != nullptr) {
    pairs = glyph->kerning;
    count = glyph->kerningCount;
  } else if (font.kerning != nullptr) {
    const uint32_t total = font.metrics.kerningPairCount;
    for (uint32_t i = 0; i < total; ++i) {
      if (font.kerning[i].first != code) continue;
      pairs = &font.kerning[i];
      while (i + count < total && font.kerning[i + count].first == code) ++count;
      break;
    }
  }
  for (int i = 0; i < count; ++i) {
    // The first pair whose second code matches wins. With no match, or no table, the amount is 0.
    if (pairs[i].second == next) return pairs[i].amount;
  }
  return 0;
}

// Grows `into` to hold `box`; an empty box adds nothing.
void AddRect(platform::RECT* into, const platform::RECT& box) {
  // An empty box is one with left >= right or top >= bottom. From an empty `into`, adding
  // {5,2,9,8} makes it that box, and then adding {3,4,6,10} gives {3,2,9,10}.
  if (box.left >= box.right || box.top >= box.bottom) return;
  if (into->left >= into->right || into->top >= into->bottom) {
    *into = box;
    return;
  }
  into->left = std::min(into->left, box.left);
  into->top = std::min(into->top, box.top);
  into->right = std::max(into->right, box.right);
  into->bottom = std::max(into->bottom, box.bottom);
}

// The text-drawing flag is down on every way out of the core.
struct TextDrawingFlag {
  // Sets the flag on construction and clears it in the destructor, so the early returns after this
  // point also leave it at 0.
  TextDrawingFlag() { GraphicsDrawState.textDrawing = 1; }
  ~TextDrawingFlag() { GraphicsDrawState.textDrawing = 0; }
};

}  // namespace

// The colour scale: stored and applied only when it changes.
void ApplyColorScale(uint32_t scale) {
  // The value is masked first, so 0xFF123456 is stored and compared as 0x123456.
  scale &= 0xFFFFFF;
  if (GraphicsDrawState.colorScale == scale) return;
  GraphicsDrawState.colorScale = scale;
  // A nonzero backend kind passes the colour to the hardware draw state; kind 0 sets the
  // memory-image brightness.
  if (GraphicsBackendKind != 0) {
    Graphics_Hardware_ApplyDrawColor();
  } else {
    SetMemImgDrawBright(scale);
  }
}

// The order of lookup is the font's image glyphs (only when imageFlag is set), then its glyph
// cache, then adding the code to the cache, then each substitution font in turn. The outputs start
// as this font with zero offsets, and they are replaced only when a substitute supplies the glyph.
GlyphCacheEntry* LookupGlyph(FontHandleData* font, uint32_t code, uint32_t secondCode, FontHandleData** outFont,
                             int* outX, int* outY, int imageFlag) {
  if (outFont != nullptr) *outFont = font;
  if (outX != nullptr) *outX = 0;
  if (outY != nullptr) *outY = 0;
  if (imageFlag != 0) {
    for (int i = 0; i < font->imageGlyphCount; ++i) {
      GlyphCacheEntry& entry = font->imageGlyphs[i];
      // The entry's second code is compared as unsigned, the same as the argument.
      if (entry.code == code && static_cast<uint32_t>(entry.secondCode) == secondCode) return &entry;
    }
  }
  if (GlyphCacheEntry* cached = FindCachedGlyph(font, code, secondCode)) return cached;
  const uint32_t codes[1] = {code};
  const uint32_t seconds[1] = {secondCode};
  if (GlyphCacheEntry* made = AddCharsToFontCache(1, codes, seconds, font, 1)) return made;
  // The index is advanced only at the bottom of the loop body, so the removal branch can restart
  // the walk from 0.
  for (int i = 0; i < font->substitutionCount;) {
    const FontSubstitution entry = font->substitutions[i];
    FontHandleData* other = IsFontHandleValid(entry.font) != 0 ? GetFontHandleData(entry.font) : nullptr;
    if (other == nullptr) {
      // A font that is gone leaves the list, and the walk starts over.
      RemoveSubstitutionFont(font->header.handle, entry.font);
      i = 0;
      continue;
    }
    int x = 0;
    int y = 0;
    FontHandleData* supplier = nullptr;
    // A substitute may have substitutes of its own, and the offsets add up along the chain: an
    // entry x of 2 and a nested x of 3 give *outX 5.
    if (GlyphCacheEntry* found = LookupGlyph(other, code, secondCode, &supplier, &x, &y, imageFlag)) {
      if (outFont != nullptr) *outFont = supplier;
      if (outX != nullptr) *outX = x + entry.x;
      if (outY != nullptr) *outY = y + entry.y;
      return found;
    }
    ++i;
  }
  return nullptr;
}

namespace {

// The core of DrawTextCore. A measure with `ink` also gathers there the union
// of the boxes the memory-image glyphs would be written to by a draw at the
// same place, so that a work image is filled and drawn only where the text
// can have pixels.
int RunTextCore(int mode, int x, int y, float xf, float yf, int integerFlag, int scaleFlag, double scaleX,
                double scaleY, int rotationFlag, float centreX, float centreY, double angle, const char16_t* text,
                uint32_t color, MEMIMG* target, const platform::RECT* clip, FontHandleData* font,
                uint32_t edgeColor, int length, int vertical, int* outSize, platform::RECT* ink,
                SoftTextPlan* plan) {
  // A texture-cache font needs a ready device. This returns -1 before the text-drawing flag is
  // raised.
  if (font->textureCache != 0 && Graphics_Hardware_IsDeviceReady() == 0) return -1;
  TextDrawingFlag drawing;
  if (outSize != nullptr) outSize[0] = outSize[1] = 0;
  // A memory-image target, or a font without a texture cache, cannot scale or rotate (the call
  // returns -1). Such a draw always uses integer positions at scale 1.
  if (target != nullptr || font->textureCache == 0) {
    if (scaleFlag != 0 || rotationFlag != 0) return -1;
    integerFlag = 1;
    scaleX = scaleY = 1.0;
  } else if (scaleFlag == 0) {
    scaleX = scaleY = 1.0;
  }
  float sine = 0.0f;
  float cosine = 1.0f;
  if (rotationFlag != 0) {
    // Vertical text turns a further quarter turn: an angle of 0 with vertical set gives a sine of
    // 1 and a cosine of 0.
    const float turned = static_cast<float>(angle + (vertical != 0 ? M_PI / 2 : 0.0));
    sine = std::sin(turned);
    cosine = std::cos(turned);
  } else {
    // The rotation centre matters only when rotating, so it is zeroed otherwise.
    centreX = centreY = 0.0f;
  }
  // The advance follows the writing direction, so vertical text advances by scaleY and steps
  // between lines by scaleX.
  const double advanceScale = vertical != 0 ? scaleY : scaleX;
  const double crossScale = vertical != 0 ? scaleX : scaleY;

  // The base moves by half the trimmed leading: up, or left for vertical text.
  auto shiftOf = [&](const FontHandleData& f) {
    // This is half the trimmed top times scaleY, whichever way the text runs. For topTrim 5 and
    // scaleY 2 it is (5 >> 1) * 2 = 4, truncated to an integer in integer mode.
    const double shift = (f.metrics.topTrim >> 1) * scaleY;
    return integerFlag != 0 ? static_cast<double>(Trunc(shift)) : shift;
  };
  double baseX = integerFlag != 0 ? x : static_cast<double>(xf);
  double baseY = integerFlag != 0 ? y : static_cast<double>(yf);
  const double ownShift = shiftOf(*font);
  if (vertical != 0) {
    baseX -= ownShift;
  } else {
    baseY -= ownShift;
  }

  const bool hardware = font->textureCache != 0;
  // Only a draw uses the colours.
  const CoreColors colors = mode == 1 ? SplitColors(color, edgeColor, hardware) : CoreColors{};
  // Empty or zero-length text returns 0 after outSize has been zeroed and without touching the
  // colour scale.
  if (text == nullptr || text[0] == 0 || length == 0) return 0;
  // A negative length means the text runs up to its terminator.
  if (length < 0) length = static_cast<int>(std::char_traits<char16_t>::length(text));

  std::vector<uint32_t> longCodes;
  uint32_t fixedCodes[kFixedUnits];
  uint32_t fixedSeconds[kFixedUnits];
  uint32_t* codes = fixedCodes;
  uint32_t* seconds = fixedSeconds;
  if (length > kFixedUnits) {
    // One vector holds both arrays: codes in the first `length` entries and second codes in the
    // next `length`.
    longCodes.resize(static_cast<size_t>(length) * 2);
    codes = longCodes.data();
    seconds = longCodes.data() + length;
  }
  // The line step is the font's set spacing, or else its height minus the trimmed top, times the
  // cross scale. Height 20 with topTrim 4 steps 16 at scale 1.
  const double lineAdvance =
      (font->lineSpacingSet != 0 ? font->lineSpacing : font->metrics.height - font->metrics.topTrim) * crossScale;
  // Taken before the walk. The plan is marked usable only if the cache has not changed by the end,
  // because the plan keeps glyph pointers.
  const uint32_t cacheChanges = font->cacheChanges;
  bool planned = plan != nullptr;
  int count = 0;
  // This fills codes, second codes and their count from the text. Any nonzero result fails the
  // whole call with -1.
  if (CacheTextChars(font, text, length, codes, seconds, &count) != 0) return -1;

  const uint32_t savedScale = GraphicsDrawState.colorScale;
  float halfPixel = 0.0f;
  if (mode == 1) {
    // A texture draw offsets by -0.5 when the float coordinate convention is 0.
    if (hardware) halfPixel = GetFloatCoordConvention() == 0 ? -0.5f : 0.0f;
    // Only a font without an edge has the colour scale set to the text colour for the whole run.
    // It is put back after the loop.
    if (!HasEdge(font->type)) ApplyColorScale(colors.textModulation);
  }
  double pen = 0.0;
  double lineOffset = 0.0;
  double width = 0.0;
  for (int i = 0; i < count; ++i) {
    const uint32_t code = codes[i];
    FontHandleData* supplier = font;
    int offsetX = 0;
    int offsetY = 0;
    GlyphCacheEntry* glyph = nullptr;
    // A line feed (10) is looked up only when drawing; a measure skips it.
    if (code != 10 || mode == 1) glyph = LookupGlyph(font, code, seconds[i], &supplier, &offsetX, &offsetY, 1);
    // A glyph is placed only if it exists, is not a line feed, a space (0x20) or the font
    // manager's second space code, and has a nonzero size. A draw places it on screen; a measure
    // with `ink` places it in the ink box and the plan.
    if ((mode == 1 || ink != nullptr) && glyph != nullptr && code != 10 && code != 0x20 &&
        code != FontManager.secondSpace && (glyph->width != 0 || glyph->height != 0)) {
      double glyphX = baseX;
      double glyphY = baseY;
      // A glyph from a substitute is placed from the caller's x and y plus the substitution
      // offset, less the substitute's own shift. For vertical text the offsets swap axes: offsetX
      // 3 and offsetY 1 at scale 1 give glyphX = x + 1 and glyphY = y + 3.
      if (supplier != font) {
        glyphX = (integerFlag != 0 ? x : static_cast<double>(xf)) +
                 (vertical != 0 ? offsetY * scaleX : offsetX * scaleX);
        glyphY = (integerFlag != 0 ? y : static_cast<double>(yf)) +
                 (vertical != 0 ? offsetX * scaleY : offsetY * scaleY);
        if (vertical != 0) {
          glyphX -= shiftOf(*supplier);
        } else {
          glyphY -= shiftOf(*supplier);
        }
      }
      if (mode != 1) {
        // The ink box gathers only glyphs that a memory-image draw would write: those that are not
        // image glyphs and that come from a font without a texture cache.
        if (glyph->imageGlyph == 0 && supplier->textureCache == 0) {
          AddRect(ink, SoftGlyphBox(*supplier, *glyph, Trunc(glyphX), Trunc(glyphY), pen, lineOffset, vertical));
        }
        // A draw looks a line feed up as well, and may cache it: no plan then.
        planned = planned && glyph->imageGlyph == 0 && supplier == font &&
                  plan->count < SoftTextPlan::kMostGlyphs;
        if (planned) plan->glyphs[plan->count++] = {glyph, glyphX, glyphY, pen, lineOffset};
      } else if (glyph->imageGlyph != 0 || supplier->textureCache != 0) {
        const GlyphPlacement placement{supplier, glyph, integerFlag, glyphX, glyphY, pen, lineOffset,
                                       scaleX, scaleY, scaleFlag, vertical, rotationFlag, sine, cosine,
                                       centreX, centreY, halfPixel, colors.textModulation,
                                       colors.edgeModulation};
        DrawGlyphWithGraphs(placement);
      } else if (target != nullptr) {
        // Without a clip rectangle, the whole target image is the bound.
        const platform::RECT bounds = clip != nullptr ? *clip : platform::RECT{0, 0, target->width, target->height};
        WriteSoftGlyph(target, bounds, *supplier, *glyph, Trunc(glyphX), Trunc(glyphY), pen, lineOffset, vertical,
                       colors.soft);
      }
    }
    // A line feed returns the pen to the line start, steps down one line and ends the plan for
    // this run.
    if (code == 10) {
      planned = false;
      pen = 0.0;
      lineOffset += lineAdvance;
    } else {
      // A missing glyph advances only by the supplier's spacing. An advance of 10 and a spacing of
      // 1 at scale 2 move the pen by 22.
      pen += ((glyph != nullptr ? glyph->advance : 0) + supplier->spacing) * advanceScale;
      // Kerning is applied only when this font has pairs, and never after the last code.
      if (font->metrics.kerningPairCount != 0 && i + 1 < count) {
        pen += KerningAmount(*font, glyph, code, codes[i + 1]) * advanceScale;
      }
    }
    // The width is the longest pen position reached on any line. For "ab" then a line feed then
    // "c", it is the width of "ab".
    width = std::max(width, pen);
  }
  // The scale is put back only if the run changed it.
  if (mode == 1 && GraphicsDrawState.colorScale != savedScale) ApplyColorScale(savedScale);
  if (plan != nullptr) plan->usable = planned && font->cacheChanges == cacheChanges;
  // The block is one line of height minus trimmed top, plus every line step taken. Two lines at
  // height 20 and topTrim 4 give 16 + 16 = 32.
  const double block = (font->metrics.height - font->metrics.topTrim) * crossScale + lineOffset;
  if (outSize != nullptr) {
    // For vertical text the advance length goes to outSize[1] and the block to outSize[0].
    outSize[vertical != 0 ? 1 : 0] = Trunc(width);
    outSize[vertical != 0 ? 0 : 1] = Trunc(block);
  }
  // The return is the advance length only, never the block.
  return Trunc(width);
}

}  // namespace

// The unnamed int parameter is not used. The core runs without an ink box or a plan.
int DrawTextCore(int mode, int x, int y, float xf, float yf, int integerFlag, int scaleFlag, double scaleX,
                 double scaleY, int rotationFlag, float centreX, float centreY, double angle, const char16_t* text,
                 uint32_t color, MEMIMG* target, const platform::RECT* clip, int, FontHandleData* font,
                 uint32_t edgeColor, int length, int vertical, int* outSize) {
  return RunTextCore(mode, x, y, xf, yf, integerFlag, scaleFlag, scaleX, scaleY, rotationFlag, centreX, centreY,
                     angle, text, color, target, clip, font, edgeColor, length, vertical, outSize, nullptr,
                     nullptr);
}

// `ink` must not be null, since it is written first. The text is measured as a draw at (0,0) on
// integer positions, unscaled, so the plan's glyph positions are relative to that origin.
int MeasureSoftTextInk(FontHandleData* font, const char16_t* text, int length, int vertical, int* outSize,
                       platform::RECT* ink, SoftTextPlan* plan) {
  *ink = platform::RECT{0, 0, 0, 0};
  if (plan != nullptr) {
    plan->count = 0;
    plan->usable = false;
  }
  return RunTextCore(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, 0, nullptr, nullptr, font, 0, length, vertical,
                     outSize, ink, plan);
}

// Goes through the same remembered split as the draws, always on the software path.
SoftGlyphColors SoftTextPixelValues(uint32_t color, uint32_t edgeColor) {
  return SplitColors(color, edgeColor, false).soft;
}

// Replays a plan's glyph writes with only a horizontal shift of x. The y values are used as stored
// in the plan. Whether the plan is usable is not checked here, and `emptyValue` is passed through
// to every glyph write.
void DrawSoftTextPlan(const SoftTextPlan& plan, FontHandleData* font, int x, uint32_t color, uint32_t edgeColor,
                      MEMIMG* target, const platform::RECT& clip, int vertical, const uint32_t* emptyValue) {
  // What the core's draw does once it has the glyphs: the same colours, the
  // same colour scale set and put back, the same writes.
  TextDrawingFlag drawing;
  const CoreColors colors = SplitColors(color, edgeColor, false);
  const uint32_t savedScale = GraphicsDrawState.colorScale;
  if (!HasEdge(font->type)) ApplyColorScale(colors.textModulation);
  for (int i = 0; i < plan.count; ++i) {
    const SoftTextPlan::Glyph& g = plan.glyphs[i];
    WriteSoftGlyph(target, clip, *font, *g.glyph, Trunc(g.x + x), Trunc(g.y), g.pen, g.lineOffset, vertical,
                   colors.soft, emptyValue);
  }
  if (GraphicsDrawState.colorScale != savedScale) ApplyColorScale(savedScale);
}

// ---- The public calls ------------------------------------------------------

namespace {

// Tells RunPath which routine to call and tells DrawTextBracket how to bound the draw.
enum class TextCall { Plain, ScaledInt, ScaledFloat, Rotated };

// Carries the arguments of any of the four calls. Fields that a call does not use are filled with
// 0, and the scales with 1 for the plain call.
struct TextRequest {
  TextCall call;
  int x;
  int y;
  float xf;
  float yf;
  double scaleX;
  double scaleY;
  double centreX;
  double centreY;
  double angle;
  const char16_t* text;
  int length;
  uint32_t color;
  uint32_t edgeColor;
  int vertical;
};

// A font with a texture cache goes to the hardware routines and any other font to the software
// ones. The software float-scaled call truncates its float position to integers.
int RunPath(const TextRequest& r, FontHandleData* font) {
  if (font->textureCache != 0) {
    switch (r.call) {
      case TextCall::Plain:
        return DrawTextHardware(r.x, r.y, r.text, r.length, r.color, font, r.edgeColor, r.vertical);
      case TextCall::ScaledInt:
      case TextCall::ScaledFloat:
        return DrawScaledTextHardware(r.call == TextCall::ScaledInt ? 1 : 0, r.x, r.y, r.xf, r.yf, r.scaleX,
                                      r.scaleY, r.text, r.length, r.color, font, r.edgeColor, r.vertical);
      case TextCall::Rotated:
        return DrawRotatedTextHardware(r.x, r.y, r.scaleX, r.scaleY, r.centreX, r.centreY, r.angle, r.text,
                                       r.length, r.color, font, r.edgeColor, r.vertical);
    }
  }
  switch (r.call) {
    case TextCall::Plain:
      return DrawTextSoftware(r.x, r.y, r.text, r.length, r.color, font, r.edgeColor, r.vertical);
    case TextCall::ScaledInt:
      return DrawScaledTextSoftware(r.x, r.y, r.scaleX, r.scaleY, r.text, r.length, r.color, font, r.edgeColor,
                                    r.vertical);
    case TextCall::ScaledFloat:
      return DrawScaledTextSoftware(Trunc(r.xf), Trunc(r.yf), r.scaleX, r.scaleY, r.text, r.length, r.color, font,
                                    r.edgeColor, r.vertical);
    case TextCall::Rotated:
      return DrawRotatedTextSoftware(r.x, r.y, r.scaleX, r.scaleY, r.centreX, r.centreY, r.angle, r.text,
                                     r.length, r.color, font, r.edgeColor, r.vertical);
  }
  // Reached only for a value outside the four calls.
  return -1;
}

// The bracket every UTF-16 text draw runs in.
int DrawTextBracket(const TextRequest& r, int fontHandle) {
  // Empty text or an empty draw area returns 0 before the font is looked up, so a bad handle with
  // empty text is not reported.
  if (r.text == nullptr || r.text[0] == 0 || r.length == 0 || Graphics_Draw_IsAreaEmpty()) return 0;
  Graphics_Draw_WaitIfInactive();
  FontHandleData* font = GetFontHandleData(fontHandle);
  if (font == nullptr) {
    // An unknown handle is logged and returns -1.
    LogAddUtf16(u"フォントハンドル値が異常です\n");
    return -1;
  }
  if (Graphics_Draw_IsHardwarePath()) Graphics_Draw_Ensure2D();
  const bool hardwareDraw = font->textureCache != 0;
  // With neither emulation nor an active mask, the draw runs directly with no bracket.
  const bool bracketed = Graphics_Draw_ChooseEmulation(hardwareDraw) || Graphics_Draw_IsMaskActive();
  if (!bracketed) return RunPath(r, font);
  const int* area = GraphicsDrawState.drawArea;
  const int h = font->metrics.height;
  // Starts as the whole draw area, which rotated text keeps.
  BracketRect rect{area[0], area[1], area[2], area[3]};
  bool clamp = false;
  if (r.call == TextCall::Plain) {
    // Horizontal plain text at x 10 and y 50, with height 20 and topTrim 4, has t = 2 and gives
    // {10, 48, area right, 73}.
    const int t = font->metrics.topTrim >> 1;
    rect = r.vertical != 0 ? BracketRect{r.x + t, r.y, r.x + 2 * t + h + 3, area[3]}
                           : BracketRect{r.x, r.y - t, area[2], r.y + h + 3};
    // Text that starts at or past the right of the draw area draws nothing and returns 0.
    if (rect.left >= area[2]) return 0;
    clamp = true;
  } else if (r.call != TextCall::Rotated) {
    const int x = r.call == TextCall::ScaledInt ? r.x : Trunc(r.xf);
    const int y = r.call == TextCall::ScaledInt ? r.y : Trunc(r.yf);
    // Scaled text uses floor(height * scaleY) without the trim shift: height 20 at scaleY 1.5 is
    // 30, so the rectangle spans 33 pixels.
    const int extent = static_cast<int>(std::floor(h * r.scaleY));
    rect = r.vertical != 0 ? BracketRect{x, y, x + extent + 3, area[3]} : BracketRect{x, y, area[2], y + extent + 3};
    if (x >= area[2]) return 0;
  }
  // Clamping is asked for only by the plain call.
  return Graphics_Draw_RunBracket(hardwareDraw, rect, clamp, [&] { return RunPath(r, font); });
}

// The char-code forms: the text converted from the font's encoding.
template <typename Call>
int WithWideText(const char* text, int font, Call call) {
  // A bad handle gives -1 before any conversion. Null text is passed on as null with length 0,
  // which the bracket answers with 0.
  FontHandleData* data = GetFontHandleData(font);
  if (data == nullptr) return -1;
  if (text == nullptr) return call(static_cast<const char16_t*>(nullptr), 0);
  WideText wide;
  wide.Convert(text, FontCharCodeFormat(*data));
  // The converted length is passed explicitly, so the callee does not count the text again.
  return call(wide.data(), wide.size());
}

}  // namespace

int DrawTextToHandleW(int x, int y, const char16_t* text, int length, uint32_t color, int font, uint32_t edgeColor,
                      int vertical) {
  // The plain call uses unit scales and no rotation.
  return DrawTextBracket({TextCall::Plain, x, y, 0, 0, 1, 1, 0, 0, 0, text, length, color, edgeColor, vertical},
                         font);
}

int DrawTextToHandle(int x, int y, const char* text, uint32_t color, int font, uint32_t edgeColor, int vertical) {
  return WithWideText(text, font, [&](const char16_t* wide, int length) {
    return DrawTextToHandleW(x, y, wide, length, color, font, edgeColor, vertical);
  });
}

int DrawTextWithDefaultFont(int x, int y, const char* text, uint32_t color, uint32_t edgeColor) {
  return DrawTextToHandle(x, y, text, color, kDefaultFontHandle, edgeColor, 0);
}

int DrawFormattedText(int x, int y, uint32_t color, const char* format, ...) {
  // The default font's encoding both reads the format string and fills the buffer. A negative
  // encoding fails with -1.
  const int encoding = GetFontHandleCharCodeFormat(kDefaultFontHandle);
  if (encoding < 0) return -1;
  char buffer[2048] = {};
  // The 2048-byte buffer's capacity is given in code units of the encoding: 1024 for two-byte
  // units. The max keeps an unknown unit size from dividing by zero.
  const int unit = std::max(CodeUnitSize(encoding), 1);
  va_list args;
  va_start(args, format);
  const int written = CodeVFormat(encoding, 0, encoding, GetCurrentWideCode(), buffer, sizeof(buffer) / unit,
                                  format, args);
  va_end(args);
  if (written < 0) return -1;
  // Formatted text is drawn horizontally with edge colour 0.
  return DrawTextToHandle(x, y, buffer, color, kDefaultFontHandle, 0, 0);
}

int DrawScaledTextToHandleFW(float x, float y, double scaleX, double scaleY, const char16_t* text, int length,
                             uint32_t color, int font, uint32_t edgeColor, int vertical) {
  // Positions are floats, and the integer x and y stay 0.
  return DrawTextBracket(
      {TextCall::ScaledFloat, 0, 0, x, y, scaleX, scaleY, 0, 0, 0, text, length, color, edgeColor, vertical}, font);
}

int DrawScaledTextToHandleF(float x, float y, double scaleX, double scaleY, const char* text, uint32_t color,
                            int font, uint32_t edgeColor, int vertical) {
  return WithWideText(text, font, [&](const char16_t* wide, int length) {
    return DrawScaledTextToHandleFW(x, y, scaleX, scaleY, wide, length, color, font, edgeColor, vertical);
  });
}

int DrawScaledTextToHandleW(int x, int y, double scaleX, double scaleY, const char16_t* text, int length,
                            uint32_t color, int font, uint32_t edgeColor, int vertical) {
  // Positions are integers, and the float x and y stay 0.
  return DrawTextBracket(
      {TextCall::ScaledInt, x, y, 0, 0, scaleX, scaleY, 0, 0, 0, text, length, color, edgeColor, vertical}, font);
}

int DrawRotatedTextToHandleW(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                             double angle, uint32_t color, int font, uint32_t edgeColor, int vertical,
                             const char16_t* text, int length) {
  return DrawTextBracket({TextCall::Rotated, x, y, 0, 0, scaleX, scaleY, centreX, centreY, angle, text, length,
                          color, edgeColor, vertical},
                         font);
}

int DrawRotatedTextToHandle(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                            double angle, uint32_t color, int font, uint32_t edgeColor, int vertical,
                            const char* text) {
  return WithWideText(text, font, [&](const char16_t* wide, int length) {
    return DrawRotatedTextToHandleW(x, y, scaleX, scaleY, centreX, centreY, angle, color, font, edgeColor,
                                    vertical, wide, length);
  });
}

namespace {

// A length of 0 means the whole text, cut to `limit` when 0 <= limit <= length: a text of 10 units
// with limit 4 measures 4. A nonzero length is used as given and `limit` is ignored. This is a
// mode-0 measure with scaleY fixed at 1.
int MeasureData(int scaleFlag, double scaleX, const char16_t* text, int length, int limit, FontHandleData* data,
                int vertical) {
  if (text == nullptr) return 0;
  if (length == 0) {
    length = static_cast<int>(std::char_traits<char16_t>::length(text));
    if (limit >= 0 && limit <= length) length = limit;
  }
  return DrawTextCore(0, 0, 0, 0, 0, 1, scaleFlag, scaleX, 1.0, 0, 0, 0, 0, text, 0, nullptr, nullptr, 1, data, 0,
                      length, vertical, nullptr);
}

// An unknown handle gives -1.
int MeasureW(int scaleFlag, double scaleX, const char16_t* text, int length, int limit, int font, int vertical) {
  FontHandleData* data = GetFontHandleData(font);
  if (data == nullptr) return -1;
  return MeasureData(scaleFlag, scaleX, text, length, limit, data, vertical);
}

}  // namespace

int GetTextWidthToHandleW(const char16_t* text, int length, int limit, int font, int vertical) {
  return MeasureW(0, 1.0, text, length, limit, font, vertical);
}

int GetScaledTextWidthToHandleW(double scaleX, const char16_t* text, int length, int limit, int font,
                                int vertical) {
  // The scale flag is set, so scaleX applies on a texture-cache font; a non-texture font returns
  // -1 from the core when scaled.
  return MeasureW(1, scaleX, text, length, limit, font, vertical);
}

int GetTextWidthToHandle(const char* text, int limit, int font, int vertical) {
  // The handle is checked before the text, so a bad handle with null text gives -1 and not 0.
  FontHandleData* data = GetFontHandleData(font);
  if (data == nullptr) return -1;
  const int encoding = FontCharCodeFormat(*data);
  if (text == nullptr) return 0;
  // Only the first `limit` code units are measured, from a terminated copy.
  const int unit = CodeUnitSize(encoding);
  // Counts the source's code units up to its terminator. An encoding with no usable unit size
  // gives -1.
  int units = CountUnits(text, encoding);
  if (unit <= 0 || units < 0) return -1;
  // A prefix of up to 64 bytes is built on the stack, and a longer one in the vector.
  std::array<char, 64> shortPrefix;
  std::vector<char> longPrefix;
  const void* source = text;
  if (limit >= 0) {
    units = std::min(units, limit);
    // The copy is followed by 8 zero code units, enough to terminate it at any unit size. A limit
    // of 3 in UTF-16 gives 22 bytes: 6 copied and 16 zeros.
    const size_t size = static_cast<size_t>(units + 8) * unit;
    char* prefix = shortPrefix.data();
    if (size > shortPrefix.size()) {
      longPrefix.resize(size);
      prefix = longPrefix.data();
    }
    std::memset(prefix, 0, size);
    std::memcpy(prefix, text, static_cast<size_t>(units) * unit);
    source = prefix;
  }
  WideText wide;
  wide.Convert(source, encoding);
  // The source-unit count is applied again as the limit on the converted text. A negative limit
  // measures the whole text.
  return MeasureData(0, 1.0, wide.data(), 0, limit >= 0 ? units : limit, data, vertical);
}

int GetTextWidthWithDefaultFont(const char* text, int limit, int vertical) {
  return GetTextWidthToHandle(text, limit, kDefaultFontHandle, vertical);
}

// ---- The texture-cache path ------------------------------------------------

namespace {

// The current draw area as a rectangle, used as the clip for texture draws.
platform::RECT DrawAreaRect() {
  const int* area = GraphicsDrawState.drawArea;
  return platform::RECT{area[0], area[1], area[2], area[3]};
}

}  // namespace

int DrawTextHardware(int x, int y, const char16_t* text, int length, uint32_t color, FontHandleData* font,
                     uint32_t edgeColor, int vertical) {
  // The font's cache graph must be created first, or the draw fails with -1.
  if (CreateFontCacheGraph(font, 0) != 0) return -1;
  const platform::RECT clip = DrawAreaRect();
  // Any negative result from the core becomes -1, and any other becomes 0.
  return DrawTextCore(1, x, y, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, color, nullptr, &clip, 1, font, edgeColor,
                      length, vertical, nullptr) < 0
             ? -1
             : 0;
}

int DrawScaledTextHardware(int integerMode, int x, int y, float xf, float yf, double scaleX, double scaleY,
                           const char16_t* text, int length, uint32_t color, FontHandleData* font,
                           uint32_t edgeColor, int vertical) {
  if (CreateFontCacheGraph(font, 0) != 0) return -1;
  const platform::RECT clip = DrawAreaRect();
  // `integerMode` chooses between the integer and float positions. Scaling is always on.
  return DrawTextCore(1, x, y, xf, yf, integerMode, 1, scaleX, scaleY, 0, 0, 0, 0, text, color, nullptr, &clip, 1,
                      font, edgeColor, length, vertical, nullptr) < 0
             ? -1
             : 0;
}

int DrawRotatedTextHardware(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                            double angle, const char16_t* text, int length, uint32_t color, FontHandleData* font,
                            uint32_t edgeColor, int vertical) {
  if (CreateFontCacheGraph(font, 0) != 0) return -1;
  const platform::RECT clip = DrawAreaRect();
  // Rotation and scaling are both on, and the centre is narrowed to float for the core.
  return DrawTextCore(1, x, y, 0, 0, 1, 1, scaleX, scaleY, 1, static_cast<float>(centreX),
                      static_cast<float>(centreY), angle, text, color, nullptr, &clip, 1, font, edgeColor, length,
                      vertical, nullptr) < 0
             ? -1
             : 0;
}
