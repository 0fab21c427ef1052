#include "game/presentation/GameFonts.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>

#include "FileHandle.h"
#include "Handle.h"
#include "game/data/BasicInfo.h"
#include "game/data/DataFile.h"
#include "game/data/OpenGameFile.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace {

// Smoothed and plain font types of the library.
constexpr int kPlainFontType = 0;
constexpr int kPlainEdgedFontType = 1;
constexpr int kSmoothFontType = 34;
constexpr int kSmoothEdgedFontType = 35;
constexpr int kFontCacheCells = 170;
// The platform's font creation makes no face with an em above 4096 pixels,
// so a larger size draws no larger; the lists need not grow past it.
constexpr int kMaxFontPixels = 4096;

struct FaceCandidates {
  std::vector<std::string_view> names;
  // The last name is taken untested; otherwise the first when none is found.
  bool lastUntested;
};

// The default faces by language (the charset byte modulo 100).
const FaceCandidates* CandidatesFor(int language) {
  static const FaceCandidates kJapanese{{"Yu Gothic UI", "Meiryo", "MS Gothic"}, true};
  static const FaceCandidates kKorean{{"Malgun Gothic", "Batang", "Gulim"}, false};
  static const FaceCandidates kTraditional{
      {"Microsoft JhengHei", "微軟正黑體", "PMingLiu", "新細明體"}, false};
  static const FaceCandidates kSimplified{{"Microsoft YaHei", "黑体", "SimHei", "KaiTi", "楷体",
                                           "SimSun", "宋体", "SimSun-ExtB", "中易宋体"},
                                          false};
  static const FaceCandidates kEnglish{
      {"Tahoma", "Segoe UI", "Times New Roman", "MS Serif", "System", "Arial"}, true};
  static const FaceCandidates kEuropean{{"Segoe UI", "Times New Roman", "MS Serif", "Arial"},
                                        true};
  if (language <= 1) return &kJapanese;
  switch (language) {
    case 2: return &kKorean;
    case 3: return &kTraditional;
    case 4: return &kSimplified;
    case 5: return &kEnglish;
    case 6:
    case 7: return &kEuropean;
    default: return nullptr;
  }
}

// A platform check that cannot answer (-1) counts as installed.
bool Installed(std::string_view face, int charSet) {
  return Graphics().CheckFontNameInstalled(std::string(face), charSet) != 0;
}

std::string ChooseDefaultFace(const FaceCandidates& candidates) {
  const size_t tested = candidates.names.size() - (candidates.lastUntested ? 1 : 0);
  for (size_t i = 0; i < tested; ++i) {
    if (Installed(candidates.names[i], -1)) return std::string(candidates.names[i]);
  }
  return std::string(candidates.lastUntested ? candidates.names.back() : candidates.names.front());
}

std::string BasicFaceOf(int slot) {
  const size_t index = static_cast<size_t>(kFirstFontFaceSlot + slot);
  return index < gBasicInfo.texts.size() ? gBasicInfo.texts[index] : std::string();
}

int CreateFont(int face, int size, int thickness, int type, int edge) {
  FontHandleCache& cache = gFontFaces;
  return Graphics().CreateFontToHandle(cache.faceNames[face], size, thickness, type,
                                       cache.charSets[face], edge, 0, -1);
}

// atoi over at most `count` characters from `at`.
int NumberAt(const std::string& text, size_t at, size_t count) {
  if (at >= text.size()) return 0;
  return std::atoi(text.substr(at, count).c_str());
}

using IconEntry = std::pair<std::string, int32_t>;

// The whole list file through the file layer (archives too); false when it
// cannot be opened or leads out of the game folder.
bool ReadIconList(std::string& text) {
  const std::string path = ResolveDataFile(DataFolder, "BasicData/EncodedIconList.xxxxx");
  const TypedHandle file = path.empty() ? 0 : OpenGameFile(path);
  if (file == 0) return false;
  const int64_t size = FileHandleSize(file);
  if (size > 0 && size <= std::numeric_limits<int32_t>::max()) {
    text.resize(static_cast<size_t>(size));
    const int64_t read = FileHandleRead(text.data(), text.size(), file);
    text.resize(read > 0 ? static_cast<size_t>(read) : 0);
  }
  DeleteGraphHandle(file);
  return true;
}

// The icon files of the folder that match the pattern; from the four-digit
// pattern only numbers above 999, so icon0005.png stays out.
void SearchIcons(const char* pattern, size_t digits, std::vector<IconEntry>& entries) {
  // A folder that leads out of the game folder is not listed.
  const std::string folder = ResolveDataFile(DataFolder, "BasicData");
  if (folder.empty()) return;
  const std::u16string path = platform::Utf8ToUtf16(folder + "/" + pattern);
  platform::WIN32_FIND_DATAW data{};
  platform::HANDLE find = platform::FindFirstFileW(path.c_str(), &data);
  if (find == platform::INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = platform::Utf16ToUtf8(data.cFileName);
    const int number = NumberAt(name, 4, digits);
    if (digits == 4 && number <= 999) continue;
    entries.emplace_back("BasicData\\" + name, number);
  } while (platform::FindNextFileW(find, &data));
  platform::FindClose(find);
}

}  // namespace

std::vector<std::pair<std::string, int32_t>> ParseIconList(std::string text) {
  std::vector<IconEntry> entries;
  std::erase(text, '\r');
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // A line too short to hold a number names no icon.
    if (line.size() < 4) continue;
    entries.emplace_back("BasicData\\" + line, NumberAt(line, 4, 4));
  }
  return entries;
}

FontHandleCache::FontHandleCache() {
  for (auto& row : handleLists) {
    for (auto& edge : row) {
      for (std::vector<int32_t>& list : edge) list.assign(kFontListLength, 0);
    }
  }
}

void SetupFontFaces() {
  FontHandleCache& cache = gFontFaces;
  GraphicsPort& port = Graphics();
  for (int slot = 0; slot < 4; ++slot) cache.faceNames[slot] = BasicFaceOf(slot);
  port.SetDefaultFontSize(10);
  port.SetDefaultFontThickness(5);
  // Signed remainder: a negative byte takes the Japanese list.
  const int language = gBasicInfo.SettingByte(kCharsetSlot) % 100;
  if (const FaceCandidates* candidates = CandidatesFor(language)) {
    cache.defaultFace = ChooseDefaultFace(*candidates);
  }
  cache.codeFormat = kGameTextCodeFormat;
  gScreenState.fontFace = cache.defaultFace;
  port.SetDefaultFontName(cache.defaultFace, kGameFontCharSet);
  for (std::string& face : cache.faceNames) {
    if (face.empty()) face = cache.defaultFace;
  }
  cache.charSets.fill(kGameFontCharSet);
  ClearFontCache();
  cache.renderScalePercent = 100;
  switch (gBasicInfo.SettingByte(kFontDrawingModeSlot)) {
    case 0:
      cache.plainType = kSmoothFontType;
      cache.edgedType = kSmoothEdgedFontType;
      cache.defaultSelector = 1;
      break;
    case 2:
      cache.renderScalePercent = 200;
      [[fallthrough]];
    case 1:
      cache.defaultSelector = 0;
      cache.plainType = kPlainFontType;
      cache.edgedType = kPlainEdgedFontType;
      break;
    default:
      break;
  }
}

bool SetFontFace(int32_t slot, const std::string& name) {
  // Saves carry the list; slots beyond the five faces name nothing.
  if (slot < 0 || slot > 4) return true;
  FontHandleCache& cache = gFontFaces;
  ScreenState& state = gScreenState;
  if (state.fontFaces.size() < 5) state.fontFaces.resize(5);
  if (state.fontValues.size() < 5) state.fontValues.resize(5, 0);
  state.fontFaces[slot] = name;
  if (!name.empty() && Graphics().CheckFontNameInstalled(name, kGameFontCharSet) != 0) {
    state.fontValues[slot] = 1;
    if (slot < 4) {
      cache.faceNames[slot] = name;
    } else {
      state.fontFace = name;
    }
  } else {
    state.fontValues[slot] = -1;
    if (slot < 4) {
      const std::string basic = BasicFaceOf(slot);
      cache.faceNames[slot] = basic.empty() ? cache.defaultFace : basic;
    } else {
      state.fontFace = cache.defaultFace;
    }
  }
  if (name.empty()) state.fontValues[slot] = 0;
  ClearFontCache();
  return true;
}

int32_t GetCachedFontHandle(int32_t face, int32_t size, int32_t thickness, int32_t edge,
                            int32_t selector) {
  FontHandleCache& cache = gFontFaces;
  GraphicsPort& port = Graphics();
  port.SetFontCacheCellCount(kFontCacheCells);
  int plainType = kPlainFontType;
  int edgedType = kPlainEdgedFontType;
  if (selector == 1) {
    plainType = kSmoothFontType;
    edgedType = kSmoothEdgedFontType;
  } else if (selector != 0) {
    plainType = cache.plainType;
    edgedType = cache.edgedType;
    selector = cache.defaultSelector;
  }
  // Saved and crafted texts reach here unchecked: keep every index inside
  // the lists.
  face = std::clamp(face, 0, 3);
  edge = std::clamp(edge, 0, kFontEdgeWidths - 1);
  // A negative size has no slot: the smallest face stands in.
  size = size < 0 ? 1 : std::min(size, kMaxFontPixels);
  selector = std::clamp(selector, 0, kFontSelectors - 1);
  if (cache.liveCount > kMaxLiveFonts) ClearFontCache();
  const int type = edge == 0 ? plainType : edgedType;
  std::vector<int32_t>& list = cache.handleLists[face][edge][selector];
  const size_t index = static_cast<size_t>(size);
  if (list.size() < index + 1) list.resize(index + 1, 0);
  if (list[index] == 0) {
    int handle = CreateFont(face, size, thickness, type, edge);
    if (handle <= 0) {
      ClearFontCache();
      if (list.size() < index + 1) list.resize(index + 1, 0);
      handle = CreateFont(face, size, thickness, type, edge);
      if (handle <= 0) {
        ShowErrorWindow(true, cache.faceNames[face], "This font was not generable.", "");
        cache.faceNames[face] = cache.defaultFace;
        handle = CreateFont(face, size, thickness, type, edge);
      }
    }
    list[index] = handle;
    ++cache.liveCount;
  }
  return list[index];
}

void ClearFontCache() {
  FontHandleCache& cache = gFontFaces;
  Graphics().ResetAllFontHandles();
  cache.liveCount = 0;
  for (auto& row : cache.handleLists) {
    for (auto& edge : row) {
      for (std::vector<int32_t>& list : edge) list.assign(kFontListLength, 0);
    }
  }
}

void LoadIconImages() {
  FontHandleCache& cache = gFontFaces;
  GraphicsPort& port = Graphics();
  ClearFontCache();
  for (int32_t handle : cache.iconHandles) {
    if (handle > 0) port.DeleteGraphHandle(handle);
  }
  cache.iconHandles.clear();
  cache.iconWidths.assign(kIconListLength, 0);
  cache.iconHeights.assign(kIconListLength, 0);

  std::vector<IconEntry> entries;
  std::string list;
  if (ReadIconList(list)) {
    entries = ParseIconList(std::move(list));
  } else {
    // The search names its folder in full rather than changing the process's
    // current folder.
    SearchIcons("icon???.png", 3, entries);
    SearchIcons("icon????.png", 4, entries);
  }
  for (const auto& [file, listed] : entries) {
    if (listed < 0) continue;
    const int32_t handle = LoadDividedGraphic(1, 1, nullptr, true, file);
    if (handle == -1) continue;
    const size_t number = static_cast<size_t>(listed);
    if (cache.iconHandles.size() < number + 1) cache.iconHandles.resize(number + 1, 0);
    // A later entry of the same number takes the slot; the earlier graph
    // stays alive as the list never deletes it one by one.
    cache.iconHandles[number] = handle;
    if (number < cache.iconWidths.size()) {
      port.GetGraphDimensions(handle, &cache.iconWidths[number], &cache.iconHeights[number]);
    }
  }
}
