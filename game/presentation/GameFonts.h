// The game's font faces, its cache of library fonts and its icon images.
// Texts use up to four faces named in the basic data, at any size, with or
// without an outline and with or without anti-aliasing; each combination is
// one library font, made on first use and kept until the cache is cleared.
// One live record (gFontFaces). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr int kFontFaceRows = 5;
constexpr int kFontEdgeWidths = 10;
constexpr int kFontSelectors = 2;
// Every handle list holds this many sizes after a clear.
constexpr int kFontListLength = 200;
// A creation beyond this many live handles clears the cache first.
constexpr int kMaxLiveFonts = 100;
constexpr int kIconListLength = 10000;
// UTF-8, the code of the game's text and of the faces' char sets.
constexpr int kGameTextCodeFormat = 65001;
constexpr int kGameFontCharSet = 7;

class FontHandleCache {
 public:
  FontHandleCache();

  // By face row, edge width and selector (0 plain, 1 anti-aliased): the font
  // handle of each pixel size, indexed by the size; 0 = not made yet.
  std::array<std::array<std::array<std::vector<int32_t>, kFontSelectors>, kFontEdgeWidths>,
             kFontFaceRows>
      handleLists;
  // The font types for callers that pass neither selector.
  int32_t plainType = 0;
  int32_t edgedType = 1;
  // Handles made since the last clear.
  int32_t liveCount = 0;
  std::array<int32_t, 4> charSets{kGameFontCharSet, kGameFontCharSet, kGameFontCharSet,
                                  kGameFontCharSet};
  // The selector a text starts with.
  int32_t defaultSelector = 0;
  // The face chosen by the game's language.
  std::string defaultFace;
  std::vector<std::string> faceNames = std::vector<std::string>(4);

  // 100, or 200 when fonts are made at half size and drawn doubled.
  int32_t renderScalePercent = 100;
  int32_t codeFormat = kGameTextCodeFormat;

  // The icon images by number (0 = none), and their sizes.
  std::vector<int32_t> iconHandles;
  std::vector<int32_t> iconWidths = std::vector<int32_t>(kIconListLength, 0);
  std::vector<int32_t> iconHeights = std::vector<int32_t>(kIconListLength, 0);
};

// Chooses the default face by language, fills empty faces with it, sets the
// library's default font and the font types of the smoothing mode, and clears
// the cache. At every start, restart and save load.
void SetupFontFaces();
// A face the game asks for (slot 0 to 3, or 4 for the library's default font
// that the text-input box uses). An empty or missing face falls back. True.
bool SetFontFace(int32_t slot, const std::string& name);
// The font of face 0..3 at the pixel size, made when the cache has none; the
// handle is also left in the cache's list. Selectors other than 0 and 1 take
// the cache's default types and selector.
int32_t GetCachedFontHandle(int32_t face, int32_t size, int32_t thickness, int32_t edge,
                            int32_t selector);
// Deletes every library font and empties every list to 200 zeros.
void ClearFontCache();
// The icon list file's text as (file name, number) pairs: CRs removed, one
// entry per line of four or more characters, numbered by up to four
// characters after the first four.
std::vector<std::pair<std::string, int32_t>> ParseIconList(std::string text);
// Loads the numbered icons from "BasicData\EncodedIconList.xxxxx", or from the
// icon files found in the data folder's "BasicData" when there is no list.
void LoadIconImages();

extern FontHandleCache gFontFaces;
