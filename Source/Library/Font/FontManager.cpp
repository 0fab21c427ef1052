// The font manager: the Font handle type, the default font, creation at once
// or on a loader thread, per-font settings, and the rebuild after a device
// restore.
#include "Font/FontManager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "AsyncLoad.h"
#include "Font/FontData.h"
#include "Font/GlyphCache.h"
#include "Font/PlatformFont.h"
#include "Graphics/GraphicsQueries.h"
#include "Image/BaseImageOps.h"
#include "Main/CharCode.h"
#include "Main/Log.h"
#include "Main/Memory.h"
#include "Window/CallLock.h"
#include "Windows/System.h"

// The single manager state shared by every function here: the default-font parameters, their
// *SetEarly flags, the started flag, the built-in flag and the handle of the current default font.
FontManagerState FontManager{};

namespace {

// The slot count registered for the Font handle type, so at most this many font handles exist at
// once.
constexpr int kFontHandleMax = 256;

// Bit 0 of a font type is the edge bit, so types 1, 3, 19, 35 and 51 have edges.
bool HasEdge(uint32_t type) { return (type & 1) != 0; }

// Only the ten listed types pass; a value such as 16 (4x4 sub-sampling bits without the anti-alias
// bit) is refused.
bool IsFontType(int type) {
  switch (type) {
    case RZ_FONTTYPE_NORMAL:
    case RZ_FONTTYPE_EDGE:
    case RZ_FONTTYPE_ANTIALIASING:
    case RZ_FONTTYPE_ANTIALIASING_EDGE:
    case RZ_FONTTYPE_ANTIALIASING_4X4:
    case RZ_FONTTYPE_ANTIALIASING_EDGE_4X4:
    case RZ_FONTTYPE_ANTIALIASING_8X8:
    case RZ_FONTTYPE_ANTIALIASING_EDGE_8X8:
    case RZ_FONTTYPE_ANTIALIASING_16X16:
    case RZ_FONTTYPE_ANTIALIASING_EDGE_16X16: return true;
    default: return false;
  }
}

// The handle header is the first member of FontHandleData, so the record starts at the header's
// address.
FontHandleData* DataOf(HandleHeader* header) { return reinterpret_cast<FontHandleData*>(header); }

// The library's char code to its wide code; empty for null.
std::u16string ToWideCode(const char* text) {
  if (text == nullptr) return {};
  // The first call only measures: it returns the byte count the wide text needs.
  const int bytes = CodeStrConvert(text, -1, GetCurrentCharCode(), nullptr, 0, GetCurrentWideCode());
  if (bytes <= 0) return {};
  // Two bytes per UTF-16 unit plus one unit for the terminator, e.g. 10 bytes give 6 units.
  std::u16string wide(static_cast<size_t>(bytes) / 2 + 1, u'\0');
  CodeStrConvert(text, -1, GetCurrentCharCode(), wide.data(), wide.size() * 2, GetCurrentWideCode());
  // Trims the string to its first zero so trailing terminator units are not part of its length.
  wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
  return wide;
}

// Clears all 256 units and copies at most 255, so the result is always terminated; a null face
// gives an empty face.
void CopyFace(char16_t* out, const char16_t* face) {
  std::fill(out, out + 256, u'\0');
  if (face == nullptr) return;
  for (int i = 0; i < 255 && face[i] != 0; ++i) out[i] = face[i];
}

// Finishes a pending asynchronous creation of the handle. false when that
// fails or the handle vanished.
bool CompleteLoad(int handle) {
  return LookupHandleDataAfterLoad(handle) != nullptr;
}

// The default-font settings that no call made before the start take their defaults.
void ApplyDefaultSettings() {
  // Runs once at start: a value set before the start (its *SetEarly flag is 1) is kept, every
  // other one gets its default. All flags are then cleared, so a later restart without new calls
  // uses the defaults again. Taking the current char set also marks it changed, so
  // EnsureDefaultFont will not keep an older default font.
  FontManagerState& m = FontManager;
  if (m.faceSetEarly == 0) CopyFace(m.defaultFace, nullptr);
  if (m.sizeSetEarly == 0) m.defaultSize = 16;
  if (m.thicknessSetEarly == 0) m.defaultThickness = 6;
  if (m.typeSetEarly == 0) m.defaultType = RZ_FONTTYPE_NORMAL;
  if (m.charSetSetEarly == 0) {
    m.defaultCharSet = GetCurrentCharSet();
    m.charSetChanged = 1;
  }
  if (m.edgeSizeSetEarly == 0) m.defaultEdgeSize = 1;
  if (m.italicSetEarly == 0) m.defaultItalic = 0;
  if (m.spacingSetEarly == 0) m.defaultSpacing = 0;
  m.faceSetEarly = m.sizeSetEarly = m.thicknessSetEarly = m.typeSetEarly = 0;
  m.charSetSetEarly = m.edgeSizeSetEarly = m.italicSetEarly = m.spacingSetEarly = 0;
}

// Stores the handle as the default font and registers FontManager.defaultFont as that handle's
// delete watch.
void WatchDefaultFont(int handle) {
  FontManager.defaultFont = handle;
  SetHandleDeleteWatch(handle, &FontManager.defaultFont);
}

// Runs on the loader thread: reads the parameters in exactly the order
// CreateFontToHandleWithSettings packed them (settings, handle, face, then six ints), sets the
// font up with asyncData 1 so it does not wait on its own pending load, and records the result on
// the handle.
void RunCreateFontRequest(ASyncLoadRequest* request) {
  const unsigned char* parameters = ASyncLoadParameters(request);
  int offset = 0;
  const auto* settings = static_cast<const FontCreationSettings*>(UnpackASyncStruct(parameters, &offset));
  const int handle = UnpackASyncInt(parameters, &offset);
  const char16_t* face = UnpackASyncString(parameters, &offset);
  // In packing order: size, thickness, type, charSet, edgeSize, italic.
  int values[6] = {};
  for (int& value : values) value = UnpackASyncInt(parameters, &offset);
  FontCreationSettings copy{};
  if (settings != nullptr) copy = *settings;
  const int result = SetupFontHandle(copy, handle, face, values[0], values[1], values[2], values[3], values[4],
                                     values[5], 1);
  {
    // The font type's lock keeps the lookup and the writes to the header together against other
    // threads using the handle table.
    CsHold hold(&HandleTypeTable[HandleTypeFont].lock, __FILE__, __LINE__);
    if (HandleHeader* header = LookupHandleData(handle)) {
      header->asyncResult = result;
      // A failed creation is marked so the handle is deleted once its load is ended.
      if (result < 0) header->deleteAfterLoad = 1;
    }
  }
  EndHandleASyncLoad(handle);
}

// The per-font values that RebuildAllFontHandles carries across the free and re-creation of a
// handle, since SetupFontHandle resets them.
struct RememberedFont {
  int spacing;
  int lineSpacingSet;
  int lineSpacing;
  int encodingOverride;
  int edgeSize;
  // The glyph images added to the font: its graphs outlive the restore, and
  // the built-in font draws nothing but these.
  std::vector<GlyphCacheEntry> imageGlyphs;
};

}  // namespace

// Makes the edge stamp of edge sizes above 4: a filled disc of radius e.
int MakeEdgePattern(FontHandleData* font) {
  // The stamp is (2e + 1) pixels square with the disc centred: an edge size of 5 gives an 11 x 11
  // image with centre (5, 5). -1 when the image cannot be made.
  const int e = font->edgeSize;
  const int side = 2 * e + 1;
  if (MakeBaseImagePAL8(side, side, &font->edgePattern, 0) != 0) return -1;
  FillBaseImage(&font->edgePattern, 0, 0, 0, 0);
  DrawCircleOnBaseImage(&font->edgePattern, e, e, e, 255, 255, 255, 255, 1);
  // The disc holds 255 whatever index the palette format gave its colour.
  auto* pixels = static_cast<uint8_t*>(font->edgePattern.pixels);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      uint8_t& pixel = pixels[y * font->edgePattern.pitch + x];
      if (pixel != 0) pixel = 255;
    }
  }
  return 0;
}

// Every setting starts at zero; only the cache cell count comes from the manager.
void FillFontCreationSettings(FontCreationSettings* settings) {
  *settings = FontCreationSettings{};
  settings->cacheCellCount = FontManager.cacheCellCount;
}

int SetFontCacheCellCount(int count) {
  FontManager.cacheCellCount = count;
  return 0;
}

// Graph handles start at -1 so ReleaseFontHandleData deletes only graphs that were made; an
// encoding override of -1 means none, as FontCharCodeFormat reads it.
int InitFontHandleRecord(HandleHeader* data) {
  FontHandleData* font = DataOf(data);
  font->platformData = &font->platform;
  std::fill(std::begin(font->reservedGraphs), std::end(font->reservedGraphs), -1);
  font->cacheGraph = -1;
  font->edgeGraph = -1;
  font->encodingOverride = -1;
  return 0;
}

// Frees the platform font, the memory cache, the character index pages, the graphs and the cache
// image. A platform font owns its kerning block; a font data font frees only its file image. A
// registered lost flag is set to 1 so its owner sees the font is gone.
int ReleaseFontHandleData(HandleHeader* data) {
  FontHandleData* font = DataOf(data);
  ReleasePlatformFontData(font);
  ReleaseFontMemoryCache(font);
  font->index.Clear();
  for (int& graph : font->reservedGraphs) {
    if (graph >= 0) DeleteGraphHandle(graph);
    graph = -1;
  }
  if (font->cacheGraph >= 0) DeleteGraphHandle(font->cacheGraph);
  if (font->edgeGraph >= 0) DeleteGraphHandle(font->edgeGraph);
  font->cacheGraph = -1;
  font->edgeGraph = -1;
  if (font->cacheImage.pixels != nullptr) ReleaseBaseImage(&font->cacheImage);
  if (font->fontData == 0) {
    if (font->kerning != nullptr) TrackedFree(font->kerning);
  } else if (font->fileImage != nullptr) {
    TrackedFree(font->fileImage);
  }
  font->kerning = nullptr;
  font->fileImage = nullptr;
  if (font->edgePattern.pixels != nullptr) ReleaseBaseImage(&font->edgePattern);
  if (font->lostFlag != nullptr) *font->lostFlag = 1;
  return 0;
}

// The log name of a font type; any other value gives "Null".
const char16_t* FontTypeName(uint32_t type) {
  switch (type) {
    case RZ_FONTTYPE_NORMAL: return u"RZ_FONTTYPE_NORMAL";
    case RZ_FONTTYPE_EDGE: return u"RZ_FONTTYPE_EDGE";
    case RZ_FONTTYPE_ANTIALIASING: return u"RZ_FONTTYPE_ANTIALIASING";
    case RZ_FONTTYPE_ANTIALIASING_EDGE: return u"RZ_FONTTYPE_ANTIALIASING_EDGE";
    case RZ_FONTTYPE_ANTIALIASING_4X4: return u"RZ_FONTTYPE_ANTIALIASING_4X4";
    case RZ_FONTTYPE_ANTIALIASING_EDGE_4X4: return u"RZ_FONTTYPE_ANTIALIASING_EDGE_4X4";
    case RZ_FONTTYPE_ANTIALIASING_8X8: return u"RZ_FONTTYPE_ANTIALIASING_8X8";
    case RZ_FONTTYPE_ANTIALIASING_EDGE_8X8: return u"RZ_FONTTYPE_ANTIALIASING_EDGE_8X8";
    case RZ_FONTTYPE_ANTIALIASING_16X16: return u"RZ_FONTTYPE_ANTIALIASING_16X16";
    case RZ_FONTTYPE_ANTIALIASING_EDGE_16X16: return u"RZ_FONTTYPE_ANTIALIASING_EDGE_16X16";
    default: return u"Null";
  }
}

int DumpFontHandle(HandleHeader* data) {
  const FontHandleData* font = DataOf(data);
  // A font data font is logged from its file header: the face at byte 24 and the metric block at
  // byte 280, falling back to the handle's metrics without a header.
  if (font->fontData != 0) {
    // The face and metrics as the file's header stores them.
    const auto* header = static_cast<const uint8_t*>(font->fileHeader);
    char16_t face[256] = {};
    FontMetricBlock block = font->metrics;
    if (header != nullptr) {
      // Copies one unit less than the buffer, so the face stays terminated.
      std::memcpy(face, header + 24, sizeof(face) - 2);
      std::memcpy(&block, header + 280, sizeof(block));
    }
    return LogFormatUtf16(u"Handle:0x%08x IsFontFile:true  FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
                          data->handle, face, FontTypeName(font->type), block.size, block.thickness,
                          block.height);
  }
  return LogFormatUtf16(u"Handle:0x%08x IsFontFile:false FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
                        data->handle, font->faceNameW, FontTypeName(font->type), font->metrics.size,
                        font->metrics.thickness, font->metrics.height);
}

// -1 when already started or when the handle type cannot be registered.
int StartFontManager() {
  FontManagerState& m = FontManager;
  if (m.started != 0) return -1;
  if (RegisterHandleType(HandleTypeFont, static_cast<int>(sizeof(FontHandleData)), kFontHandleMax,
                         &InitFontHandleRecord, &ReleaseFontHandleData, &DumpFontHandle, u"Font") != 0) {
    return -1;
  }
  // The ideographic space U+3000 in the library's wide code, kept as 0x3000 when the conversion
  // gives 0.
  m.secondSpace = CodeCharConvert(0x3000, CharCodeUtf16LE, GetCurrentWideCode());
  if (m.secondSpace == 0) m.secondSpace = 0x3000;
  ApplyDefaultSettings();
  // The flag must be set before the reset below, as creation returns -1 while the manager is not
  // started.
  m.started = 1;
  m.defaultFont = -1;
  m.builtIn = 0;
  // Creates the first default font from the settings just applied.
  ResetFontHandlesBase(0);
  return 0;
}

int EndFontManager() {
  FontManagerState& m = FontManager;
  if (m.started == 0) return -1;
  // With the end flag every font is deleted and none is made again.
  ResetFontHandlesBase(1);
  UnregisterHandleType(HandleTypeFont);
  ReleaseBuiltInFont();
  m.builtIn = 0;
  m.defaultFont = -1;
  m.started = 0;
  return 0;
}

int ResetAllFontHandles() { return ResetFontHandlesBase(0); }

// Deletes every font handle and, unless endFlag is set, makes a new default font at once (not on a
// loader thread). The new font takes the old default font's face, size, thickness, type, char set,
// edge size and italic when that font still exists, else the manager's defaults; its spacing is
// not carried over. Always 0, even when the new font cannot be made.
int ResetFontHandlesBase(int endFlag) {
  FontManagerState& m = FontManager;
  LogAddUtf16(u"フォントの初期化を行います\n");
  LogIndentIn();
  char16_t face[256] = {};
  int size = m.defaultSize;
  int thickness = m.defaultThickness;
  int type = m.defaultType;
  int charSet = m.defaultCharSet;
  int edgeSize = m.defaultEdgeSize;
  int italic = m.defaultItalic;
  CopyFace(face, m.defaultFace);
  if (FontHandleData* current = m.defaultFont >= 0 ? DataOf(LookupHandleData(m.defaultFont)) : nullptr) {
    CopyFace(face, current->faceNameW);
    size = current->metrics.size;
    thickness = current->metrics.thickness;
    type = static_cast<int>(current->type);
    charSet = current->metrics.charSet;
    edgeSize = current->edgeSize;
    italic = current->metrics.italic;
  }
  DeleteHandlesOfType(HandleTypeFont, nullptr);
  m.defaultFont = -1;
  m.builtIn = 0;
  if (endFlag == 0) {
    FontCreationSettings settings{};
    FillFontCreationSettings(&settings);
    const int handle =
        CreateFontToHandleWithSettings(settings, face, size, thickness, type, charSet, edgeSize, italic, -1, 0);
    if (handle != -1) WatchDefaultFont(handle);
  }
  LogIndentOut();
  LogAddUtf16(u"フォントの初期化は正常に終了しました\n");
  return 0;
}

FontHandleData* GetFontHandleData(int font) {
  // The default-font handle value is replaced by the real default font, making it first when
  // needed.
  if (font == kDefaultFontHandle) {
    if (EnsureDefaultFont() != 0) return nullptr;
    font = FontManager.defaultFont;
  }
  // The handle must carry the Font type in its type bits.
  if (FontManager.started == 0 || font < 0 || (font & HandleTypeBits) >> HandleTypeShift != HandleTypeFont) {
    return nullptr;
  }
  // A handle still being created on a loader thread is finished first.
  HandleHeader* header = LookupHandleDataAfterLoad(font);
  return header != nullptr ? DataOf(header) : nullptr;
}

// The face is converted from the library's char code to its wide code; a null face stays null
// rather than becoming empty, and the async flag follows the library's current setting.
int CreateFontToHandle(const char* face, int size, int thickness, int type, int charSet, int edgeSize,
                       int italic, int handle) {
  const std::u16string wide = ToWideCode(face);
  FontCreationSettings settings{};
  FillFontCreationSettings(&settings);
  return CreateFontToHandleWithSettings(settings, face != nullptr ? wide.c_str() : nullptr, size, thickness, type,
                                        charSet, edgeSize, italic, handle, IsASyncLoadOn());
}

// Allocates the handle (a new one for -1, else the given value). Without async, the font is set up
// now and the handle freed when that fails. With async, the parameters are packed for
// RunCreateFontRequest and the handle is returned at once, before set-up; a later failure only
// marks it for deletion.
int CreateFontToHandleWithSettings(const FontCreationSettings& settings, const char16_t* face, int size,
                                   int thickness, int type, int charSet, int edgeSize, int italic, int handle,
                                   int async) {
  if (FontManager.started == 0) return -1;
  if (CheckActiveWaitNeeded() != 0) WaitWhileInactive();
  const int made = AllocHandle(HandleTypeFont, 0, handle);
  if (made == -1) return -1;
  if (async == 0) {
    if (SetupFontHandle(settings, made, face, size, thickness, type, charSet, edgeSize, italic, 0) != 0) {
      FreeHandle(made, 0, nullptr);
      return -1;
    }
    return made;
  }
  // The packing order here must match the unpacking order in RunCreateFontRequest.
  const bool queued = QueueHandleASyncRequest(made, &RunCreateFontRequest, [&](void* block, int* offset) {
    PackASyncStruct(block, offset, &settings, static_cast<int>(sizeof(settings)));
    PackASyncInt(block, offset, made);
    PackASyncString(block, offset, face);
    for (int value : {size, thickness, type, charSet, edgeSize, italic}) PackASyncInt(block, offset, value);
  });
  if (!queued) {
    FreeHandle(made, 0, nullptr);
    return -1;
  }
  return made;
}

int SetupFontHandle(const FontCreationSettings& settings, int handle, const char16_t* face, int size,
                    int thickness, int type, int charSet, int edgeSize, int italic, int asyncData) {
  // asyncData is 0 for a creation on the calling thread, which first finishes any pending load of
  // the handle.
  if (asyncData == 0 && !CompleteLoad(handle)) return -1;
  HandleHeader* header = LookupHandleData(handle);
  if (header == nullptr) return -1;
  FontHandleData* font = DataOf(header);
  if (type < 0) type = RZ_FONTTYPE_NORMAL;
  // An unknown type would have no cache format: such a font is refused.
  if (!IsFontType(type)) return -1;
  int faceCheck = 0;
  int encoding = 0xFFFF;
  // The unsigned cast sends negatives as well as values above 7 here: the current char set is used
  // and CFont is asked to check the face.
  if (static_cast<unsigned>(charSet) > 7) {
    charSet = GetCurrentCharSet();
    faceCheck = 1;
  }
  encoding = CharSetEncodingOf(charSet);
  // An 8-bit screen has no alpha to draw grey levels with.
  if (GetScreenColorDepth() == 8) type &= RZ_FONTTYPE_EDGE;

  FontMetricBlock& block = font->metrics;
  block.size = static_cast<uint16_t>(size < 0 ? 16 : size);
  block.thickness = static_cast<uint16_t>(thickness < 0 ? 6 : thickness);
  block.italic = static_cast<uint8_t>(italic != 0 ? 1 : 0);
  block.charSet = static_cast<uint16_t>(charSet);
  block.encoding = static_cast<uint16_t>(encoding);
  font->type = static_cast<uint32_t>(type);
  // Non-edge types get edge size 0; a negative edge size becomes 1.
  font->edgeSize = HasEdge(font->type) ? (edgeSize < 0 ? 1 : edgeSize) : 0;
  // Per-font settings restart at their neutral values; callers that keep them (EnsureDefaultFont,
  // RebuildAllFontHandles) set them again afterwards.
  font->spacing = 0;
  font->lineSpacingSet = 0;
  font->lineSpacing = 0;
  font->encodingOverride = -1;
  font->lostFlag = nullptr;
  font->fontData = 0;
  CopyFace(font->faceNameW, face);

  // Only edges wider than 4 need the disc stamp.
  if (font->edgeSize > 4 && MakeEdgePattern(font) != 0) return -1;
  if (CFont(settings, font, faceCheck) != 0) return -1;
  const int written = CodeStrConvert(font->faceNameW, -1, GetCurrentWideCode(), font->faceName,
                                     sizeof(font->faceName), GetCurrentCharCode());
  // A face that cannot be converted leaves the narrow name empty.
  if (written <= 0) font->faceName[0] = 0;
  // Without a cache the platform font is deleted again so the failed handle holds no platform
  // font.
  if (SetupFontCacheToHandle(settings, font, asyncData) != 0) {
    DeletePlatformFont(font);
    return -1;
  }
  return 0;
}

int GetDefaultFontHandle() {
  if (EnsureDefaultFont() != 0) return -1;
  return FontManager.defaultFont;
}

// Keeps the current default font while it still matches the defaults, else frees it and makes a
// new one at once. An empty default face matches any face, the edge size counts only for edge
// types, and a changed char set always forces a new font. When no platform font can be made, the
// built-in font becomes the default. 0 when a default font exists afterwards, else -1.
int EnsureDefaultFont() {
  FontManagerState& m = FontManager;
  if (m.started == 0) return -1;
  if (m.defaultFont != -1) {
    if (m.builtIn != 0) {
      // A built-in default stays only while its glyph graphs and handle both exist.
      if (BuiltInFontGraphsExist() != 0 && LookupHandleData(m.defaultFont) != nullptr) return 0;
    } else if (HandleHeader* header = LookupHandleData(m.defaultFont)) {
      const FontHandleData* font = DataOf(header);
      const int size = m.defaultSize < 0 ? 16 : m.defaultSize;
      const int thickness = m.defaultThickness < 0 ? 6 : m.defaultThickness;
      const int edgeSize = m.defaultEdgeSize < 0 ? 1 : m.defaultEdgeSize;
      const bool same =
          (m.defaultFace[0] == 0 || std::u16string_view(m.defaultFace) == std::u16string_view(font->faceNameW)) &&
          static_cast<uint32_t>(m.defaultType) == font->type && size == font->metrics.size &&
          thickness == font->metrics.thickness && m.charSetChanged == 0 &&
          (!HasEdge(font->type) || edgeSize == font->edgeSize) && m.defaultItalic == font->metrics.italic;
      if (same) return 0;
    }
    if (m.defaultFont != -1) FreeHandle(m.defaultFont, 0, nullptr);
    m.defaultFont = -1;
  }
  m.builtIn = 0;
  if (CheckActiveWaitNeeded() != 0) WaitWhileInactive();
  FontCreationSettings settings{};
  FillFontCreationSettings(&settings);
  const int handle = AllocHandle(HandleTypeFont, 0, -1);
  int made = -1;
  if (handle != -1) {
    // Non-edge types pass -1, which SetupFontHandle turns into edge size 0.
    const int edge = HasEdge(static_cast<uint32_t>(m.defaultType)) ? m.defaultEdgeSize : -1;
    if (SetupFontHandle(settings, handle, m.defaultFace, m.defaultSize, m.defaultThickness, m.defaultType,
                        m.defaultCharSet, edge, m.defaultItalic, 0) == 0) {
      made = handle;
    } else {
      FreeHandle(handle, 0, nullptr);
    }
  }
  // Cleared whether or not the new font was made, so the change forces at most one new creation.
  m.charSetChanged = 0;
  if (made != -1) {
    // SetupFontHandle zeroes the spacing, so the default spacing is applied after it.
    SetFontHandleSpacing(m.defaultSpacing, made);
    WatchDefaultFont(made);
    return 0;
  }
  // No platform font at all: the built-in bitmap font stands in.
  const int builtIn = CreateBuiltInFont(settings);
  if (builtIn == -1) return -1;
  WatchDefaultFont(builtIn);
  m.builtIn = 1;
  return 0;
}

int SetDefaultFontName(const char* face, int charSet) {
  const std::u16string wide = ToWideCode(face);
  return SetDefaultFontNameW(face != nullptr ? wide.c_str() : nullptr, charSet);
}

// A different char set marks the change so EnsureDefaultFont replaces the font even with the same
// face. Before the start the values are only stored and flagged, so ApplyDefaultSettings keeps
// them.
int SetDefaultFontNameW(const char16_t* face, int charSet) {
  FontManagerState& m = FontManager;
  CopyFace(m.defaultFace, face);
  if (charSet != m.defaultCharSet) {
    m.defaultCharSet = charSet;
    m.charSetChanged = 1;
  }
  if (m.started != 0) {
    EnsureDefaultFont();
  } else {
    m.faceSetEarly = 1;
    m.charSetSetEarly = 1;
  }
  return 0;
}

namespace {

// Stores the value, then refreshes the default font when started or flags the value as set before
// the start.
int SetDefaultValue(int* value, int given, int* setEarly) {
  *value = given;
  if (FontManager.started != 0) {
    EnsureDefaultFont();
  } else {
    *setEarly = 1;
  }
  return 0;
}

}  // namespace

int SetDefaultFontType(int type) {
  return SetDefaultValue(&FontManager.defaultType, type < 0 ? static_cast<int>(RZ_FONTTYPE_NORMAL) : type,
                         &FontManager.typeSetEarly);
}

int SetDefaultFontSize(int size) {
  // Only -1 becomes 16; other negatives are stored and turned into 16 by SetupFontHandle.
  return SetDefaultValue(&FontManager.defaultSize, size == -1 ? 16 : size, &FontManager.sizeSetEarly);
}

int SetDefaultFontThickness(int thickness) {
  return SetDefaultValue(&FontManager.defaultThickness, thickness == -1 ? 6 : thickness,
                         &FontManager.thicknessSetEarly);
}

int SetDefaultFontSpacing(int spacing) {
  FontManagerState& m = FontManager;
  // EnsureDefaultFont runs first, as it may make a new font with the old spacing; the new spacing
  // is then set on whichever font is default.
  if (m.started != 0) {
    EnsureDefaultFont();
    m.defaultSpacing = spacing;
    if (m.defaultFont != -1) SetFontHandleSpacing(spacing, m.defaultFont);
  } else {
    m.defaultSpacing = spacing;
    m.spacingSetEarly = 1;
  }
  return 0;
}

int SetDefaultFontParamsW(const char16_t* face, int size, int thickness, int type, int charSet, int edgeSize,
                          int italic) {
  FontManagerState& m = FontManager;
  CopyFace(m.defaultFace, face);
  m.defaultSize = size < 0 ? 16 : size;
  m.defaultThickness = thickness < 0 ? 6 : thickness;
  m.defaultEdgeSize = edgeSize < 0 ? 1 : edgeSize;
  type = type < 0 ? static_cast<int>(RZ_FONTTYPE_NORMAL) : type;
  // An edge size above 1 forces the edge bit, e.g. type 2 with edge size 3 becomes 3; edge size 1
  // leaves the type as given.
  m.defaultType = m.defaultEdgeSize > 1 ? (type | 1) : type;
  if (charSet != m.defaultCharSet) {
    m.defaultCharSet = charSet;
    m.charSetChanged = 1;
  }
  m.defaultItalic = italic;
  if (m.started != 0) {
    EnsureDefaultFont();
  } else {
    // The spacing is not among these parameters and keeps its flag.
    m.faceSetEarly = m.typeSetEarly = m.sizeSetEarly = m.thicknessSetEarly = 1;
    m.charSetSetEarly = m.edgeSizeSetEarly = m.italicSetEarly = 1;
  }
  return 0;
}

// 1 for a valid Font handle (or the default-font value when a default font can be had), else 0.
int IsFontHandleValid(int font) { return GetFontHandleData(font) != nullptr ? 1 : 0; }

int IsFontCacheTexture(int font) {
  const FontHandleData* data = GetFontHandleData(font);
  // -1 for an invalid handle, 1 when the cache is a texture, else 0.
  return data == nullptr ? -1 : data->textureCache != 0 ? 1 : 0;
}

int GetFontHandleSize(int font) {
  const FontHandleData* data = GetFontHandleData(font);
  return data == nullptr ? -1 : data->metrics.size;
}

int GetFontHandleSpacing(int font) {
  const FontHandleData* data = GetFontHandleData(font);
  return data == nullptr ? -1 : data->spacing;
}

int GetFontHandleStateW(char16_t* face, int* size, int* thickness, int font, int* type, int* charSet,
                        int* edgeSize, int* italic) {
  const FontHandleData* data = GetFontHandleData(font);
  if (data == nullptr) return -1;
  // Copies all 256 units, so a face buffer must hold 256 char16_t.
  if (face != nullptr) std::copy(std::begin(data->faceNameW), std::end(data->faceNameW), face);
  if (size != nullptr) *size = data->metrics.size;
  if (thickness != nullptr) *thickness = data->metrics.thickness;
  if (type != nullptr) *type = static_cast<int>(data->type);
  if (charSet != nullptr) *charSet = data->metrics.charSet;
  if (edgeSize != nullptr) *edgeSize = data->edgeSize;
  if (italic != nullptr) *italic = data->metrics.italic;
  return 0;
}

// An override set by SetFontHandleCharCode wins, then the font's own encoding unless it is 0xFFFF,
// then the library's current char code.
int FontCharCodeFormat(const FontHandleData& data) {
  if (data.encodingOverride != -1) return data.encodingOverride;
  if (data.metrics.encoding != 0xFFFF) return data.metrics.encoding;
  return GetCurrentCharCode();
}

int GetFontHandleCharCodeFormat(int font) {
  const FontHandleData* data = GetFontHandleData(font);
  return data != nullptr ? FontCharCodeFormat(*data) : -1;
}

int SetFontHandleSpacing(int spacing, int font) {
  FontHandleData* data = GetFontHandleData(font);
  if (data == nullptr) return -1;
  data->spacing = spacing;
  return 0;
}

int SetFontHandleLineSpacing(int lineSpacing, int font) {
  FontHandleData* data = GetFontHandleData(font);
  if (data == nullptr) return -1;
  data->lineSpacing = lineSpacing;
  // Marks the line spacing as set explicitly, which RebuildAllFontHandles relies on to carry it
  // over.
  data->lineSpacingSet = 1;
  return 0;
}

int SetFontHandleCharCode(int encoding, int font) {
  FontHandleData* data = GetFontHandleData(font);
  if (data == nullptr) return -1;
  data->encodingOverride = encoding;
  return 0;
}

int RegisterFontLostFlag(int font, int* flag) {
  FontHandleData* data = GetFontHandleData(font);
  if (data == nullptr) return -1;
  data->lostFlag = flag;
  // The flag reads 0 now and is set to 1 when the font is released.
  if (flag != nullptr) *flag = 0;
  return 0;
}

// Removes the first entry for that font, shifting the later ones down so their order is kept; -1
// when the font has no such substitution.
int RemoveSubstitutionFont(int font, int substitution) {
  FontHandleData* data = GetFontHandleData(font);
  if (data == nullptr) return -1;
  for (int i = 0; i < data->substitutionCount; ++i) {
    if (data->substitutions[i].font != substitution) continue;
    std::copy(data->substitutions + i + 1, data->substitutions + data->substitutionCount, data->substitutions + i);
    --data->substitutionCount;
    return 0;
  }
  return -1;
}

// Re-creates every font at its own handle value: the handle is freed and allocated again with the
// same value, then set up from a copy of its file image or from its platform-font parameters.
// Spacing, an explicit line spacing, the encoding override and the added image glyphs are then
// restored. -1 only when the Font type is not registered; a font that cannot be re-created is
// skipped and its handle stays freed.
int RebuildAllFontHandles() {
  HandleTypeRecord& record = HandleTypeTable[HandleTypeFont];
  if (record.registered == 0) return -1;
  for (int slot = 0; slot < record.maxCount; ++slot) {
    auto* header = static_cast<HandleHeader*>(record.slots[slot]);
    if (header == nullptr) continue;
    const int handle = header->handle;
    FontHandleData* font = DataOf(header);
    const RememberedFont kept{font->spacing, font->lineSpacingSet, font->lineSpacing, font->encodingOverride,
                              font->edgeSize,
                              std::vector<GlyphCacheEntry>(font->imageGlyphs,
                                                           font->imageGlyphs + font->imageGlyphCount)};
    const bool wasDefault = handle == FontManager.defaultFont;
    FontCreationSettings settings{};
    FillFontCreationSettings(&settings);
    int made = -1;
    if (font->fontData != 0) {
      const int size = font->fileSize;
      // The image is copied before FreeHandle, whose release frees fileImage; at least 1 byte is
      // requested so an empty image still gets a block.
      void* copy = TrackedAlloc(static_cast<size_t>(std::max(size, 1)), __FILE__, __LINE__);
      if (copy == nullptr) {
        LogAddUtf16(u"フォントファイルイメージを一時的に保存するメモリ領域の確保に失敗しました\n");
        // Without the copy the font is left as it was.
        continue;
      }
      std::memcpy(copy, font->fileImage, static_cast<size_t>(size));
      FreeHandle(handle, 0, nullptr);
      made = AllocHandle(HandleTypeFont, 0, handle);
      if (made != -1 && SetupFontHandleFromFontData(settings, made, copy, size, kept.edgeSize, 0) != 0) {
        FreeHandle(made, 0, nullptr);
        made = -1;
      }
      TrackedFree(copy);
    } else {
      char16_t face[256] = {};
      CopyFace(face, font->faceNameW);
      const int size = font->metrics.size;
      const int thickness = font->metrics.thickness;
      const int type = static_cast<int>(font->type);
      const int charSet = font->metrics.charSet;
      const int italic = font->metrics.italic;
      FreeHandle(handle, 0, nullptr);
      made = AllocHandle(HandleTypeFont, 0, handle);
      if (made != -1 &&
          SetupFontHandle(settings, made, face, size, thickness, type, charSet, kept.edgeSize, italic, 0) != 0) {
        FreeHandle(made, 0, nullptr);
        made = -1;
      }
    }
    if (made == -1) continue;
    // The default font keeps its handle through the rebuild.
    if (wasDefault) WatchDefaultFont(made);
    FontHandleData* rebuilt = DataOf(LookupHandleData(made));
    rebuilt->spacing = kept.spacing;
    if (kept.lineSpacingSet != 0) {
      rebuilt->lineSpacingSet = 1;
      rebuilt->lineSpacing = kept.lineSpacing;
    }
    rebuilt->encodingOverride = kept.encodingOverride;
    // The glyph count was at most kFontImageGlyphMax, so the copy fits the array.
    rebuilt->imageGlyphCount = static_cast<int32_t>(kept.imageGlyphs.size());
    std::copy(kept.imageGlyphs.begin(), kept.imageGlyphs.end(), rebuilt->imageGlyphs);
  }
  return 0;
}
