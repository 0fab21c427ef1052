// The built-in 8 x 16 font: the font data image and 128 glyph graphs cut from
// the glyph sheet that the program carries.
#include <algorithm>
#include <cstring>

#include "Font/BuiltInFontData.h"
#include "Font/FontData.h"
#include "Graphics/Graphs.h"
#include "Main/ArchiveDecode.h"
#include "Main/Handle.h"
#include "Main/Memory.h"
#include "Windows/System.h"

namespace {

constexpr int kGlyphCount = 128;

struct BuiltInFontState {
  int sheetDecoded;       // the Base64 text holds its bytes now
  int64_t sheetPackedSize;
  uint8_t* sheet;         // the unpacked BMP, until the font manager ends
  int64_t sheetSize;
  int graphs[kGlyphCount];  // delete-watched: -1 once a graph is gone
};

BuiltInFontState& State() {
  static BuiltInFontState state = [] {
    BuiltInFontState fresh{};
    std::fill(std::begin(fresh.graphs), std::end(fresh.graphs), -1);
    return fresh;
  }();
  return state;
}

// Decodes the sheet text once and unpacks it into a buffer of its own.
int UnpackSheet() {
  BuiltInFontState& s = State();
  if (s.sheet != nullptr) return 0;
  if (s.sheetDecoded == 0) {
    const int64_t bytes = DecodeBase64Sized(kBuiltInFontSheet, kBuiltInFontSheet, std::strlen(kBuiltInFontSheet));
    if (bytes < 0) return -1;
    s.sheetPackedSize = bytes;
    s.sheetDecoded = 1;
  }
  const auto packedSize = static_cast<size_t>(s.sheetPackedSize);
  const int64_t size = LzDecode(kBuiltInFontSheet, packedSize, nullptr, 0);
  if (size <= 0) return -1;
  auto* sheet = static_cast<uint8_t*>(TrackedAlloc(static_cast<size_t>(size), __FILE__, __LINE__));
  if (sheet == nullptr) return -1;
  if (LzDecode(kBuiltInFontSheet, packedSize, sheet, static_cast<size_t>(size)) != size) {
    TrackedFree(sheet);
    return -1;
  }
  s.sheet = sheet;
  s.sheetSize = size;
  return 0;
}

void DeleteGlyphGraphs() {
  for (int& graph : State().graphs) {
    if (graph != -1) DeleteGraphHandle(graph);
    graph = -1;
  }
}

// Cuts the 128 glyph graphs from the sheet, kept from delete-all and with
// magenta transparent; the creation settings are put back afterwards. The
// survivors of an incomplete set go first: their watches point at the slots
// the new graphs take.
int MakeGlyphGraphs() {
  BuiltInFontState& s = State();
  DeleteGlyphGraphs();
  CreateGraphSettings current{};
  Graphics_Image_FillCreateGraphSettings(&current);
  if (current.wantedHandles != nullptr) TrackedFree(current.wantedHandles);
  SetCreatedGraphsDeletable(0);
  SetTransparentColorRGB(255, 0, 255);
  int handles[kGlyphCount];
  std::fill(std::begin(handles), std::end(handles), -1);
  const int result = CreateDivGraphFromMemImage(s.sheet, static_cast<int>(s.sheetSize), kGlyphCount, 16, 8, 8, 16,
                                                handles, 1, nullptr, 0, 0);
  SetCreatedGraphsDeletable(current.keepFlag == 0 ? 1 : 0);
  SetTransparentColorRGB((current.transparentColor >> 16) & 0xFF, (current.transparentColor >> 8) & 0xFF,
                         current.transparentColor & 0xFF);
  if (result < 0) return -1;
  for (int i = 0; i < kGlyphCount; ++i) {
    s.graphs[i] = handles[i];
    SetHandleDeleteWatch(handles[i], &s.graphs[i]);
  }
  return 0;
}

}  // namespace

int BuiltInFontGraphsExist() {
  for (int graph : State().graphs) {
    if (graph == -1) return 0;
  }
  return 1;
}

int CreateBuiltInFont(const FontCreationSettings& settings) {
  const int font = CreateFontFromFontData(settings, kBuiltInFontImage, kBuiltInFontImageSize, 0, -1, IsASyncLoadOn());
  if (font == -1) return -1;
  if (UnpackSheet() != 0 || (BuiltInFontGraphsExist() == 0 && MakeGlyphGraphs() != 0)) {
    FreeHandle(font, 0, nullptr);
    return -1;
  }
  BuiltInFontState& s = State();
  for (int i = 0; i < kGlyphCount; ++i) {
    const char character[2] = {static_cast<char>(i), 0};
    AddGlyphImageToFont(font, character, s.graphs[i], 0, 0, 8);
  }
  return font;
}

int ReleaseBuiltInFont() {
  BuiltInFontState& s = State();
  DeleteGlyphGraphs();
  if (s.sheet != nullptr) TrackedFree(s.sheet);
  s.sheet = nullptr;
  s.sheetSize = 0;
  return 0;
}
