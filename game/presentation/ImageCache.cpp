#include "game/presentation/ImageCache.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "FileHandle.h"
#include "Handle.h"
#include "game/data/OpenGameFile.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

// A name like "C:\x" is a full path; every other name lies in the data folder.
bool IsFullPath(const std::string& name) {
  return name.size() >= 3 && name[1] == ':' && name[2] == '\\';
}

std::string PathOf(const std::string& name) { return IsFullPath(name) ? name : DataFolder + name; }

// The file to open for the name: a full path names one in the game folder
// like any other name, and a name that leads out of it is a missing file ("").
std::string FileOf(const std::string& name) {
  return IsFullPath(name) ? ResolveGamePath(name) : ResolveResourcePath(DataFolder, name);
}

TypedHandle OpenNamed(const std::string& name) {
  const std::string file = FileOf(name);
  return file.empty() ? 0 : OpenGameFile(file);
}

// The whole file behind an open handle; the handle is closed. Empty when the
// size cannot be read or does not fit the decoder's 32-bit size.
std::vector<uint8_t> ReadAndClose(TypedHandle file) {
  std::vector<uint8_t> buffer;
  const int64_t size = FileHandleSize(file);
  if (size > 0 && size <= std::numeric_limits<int32_t>::max()) {
    buffer.resize(static_cast<size_t>(size));
    const int64_t read = FileHandleRead(buffer.data(), buffer.size(), file);
    buffer.resize(read > 0 ? static_cast<size_t>(read) : 0);
  }
  DeleteGraphHandle(file);
  return buffer;
}

int CreateGraphFrom(const std::vector<uint8_t>& buffer) {
  return Graphics().CreateGraphFromMemImage(buffer.data(), static_cast<int>(buffer.size()),
                                            nullptr, 0, 1, 0);
}

bool EndsWithUpper(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  name.remove_prefix(name.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    const char c = name[i];
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper != suffix[i]) return false;
  }
  return true;
}

void ReportMissingFile(const std::string& name) {
  ShowErrorWindow(true, LookupMessage(u"■LoadGraphic error:以下のファイルが見つかりません"),
                  FormatText(LookupMessage(u"■エラー:「%s」が見つかりません\n"), name.c_str()),
                  LookupMessage(u"ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
}

// Movies cannot be cached images; anything else that does not decode is
// reported as a file the program could not read.
void ReportUndecodable(const std::string& name) {
  for (std::string_view movie : {".MP4", ".OGV", ".MPG", ".AVI"}) {
    if (EndsWithUpper(name, movie)) {
      ShowErrorWindow(true, LookupMessage(u"■LoadGraphic error:動画ファイルは読み込めません"), name,
                      "");
      return;
    }
  }
  ShowErrorWindow(true, LookupMessage(u"【アクセスエラー】ファイルにアクセスできませんでした。 "),
                  LookupMessage(u"WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。"),
                  name);
}

// The most cells an image is cut into: counts a game got wrong would
// otherwise make a list (and a graph for each place) of billions.
constexpr int64_t kMostCells = int64_t{1} << 20;

// Appends the whole image and its cells row by row. The cells divide the
// image evenly; pixels left over at the right and bottom belong to none. A
// count of 0 or less, or more than kMostCells cells in all, gives no cells
// (the whole image alone), decided before dividing. Without an image, or
// where a cell would have no pixels, the places hold -1.
void AppendCells(std::vector<int32_t>& list, int32_t whole, int32_t xCount, int32_t yCount) {
  list.push_back(whole);
  if (xCount <= 0 || yCount <= 0 || int64_t{xCount} * yCount > kMostCells) return;
  int width = 0;
  int height = 0;
  if (whole != -1) Graphics().GetGraphDimensions(whole, &width, &height);
  const int cellWidth = width / xCount;
  const int cellHeight = height / yCount;
  const bool cellsHavePixels = whole != -1 && cellWidth > 0 && cellHeight > 0;
  list.reserve(list.size() + static_cast<size_t>(xCount) * static_cast<size_t>(yCount));
  for (int32_t row = 0; row < yCount; ++row) {
    for (int32_t column = 0; column < xCount; ++column) {
      list.push_back(cellsHavePixels
                         ? Graphics().DeriveGraphRegion(column * cellWidth, row * cellHeight,
                                                        cellWidth, cellHeight, whole)
                         : -1);
    }
  }
}

void DeleteHandles(std::vector<int32_t>& list) {
  for (int32_t handle : list) {
    if (handle != -1) Graphics().DeleteGraphHandle(handle);
  }
  list.clear();
}

}  // namespace

int32_t ImageCache::IndexOf(const std::string& name) const {
  auto found = nameMap.find(name);
  return found == nameMap.end() ? -1 : found->second;
}

const std::vector<int32_t>& ImageCache::HandlesOf(int32_t index) const {
  static const std::vector<int32_t> kNone;
  if (index < 0 || index >= EntryCount()) return kNone;
  return handleLists[static_cast<size_t>(index)];
}

int32_t ImageCache::XCountOf(int32_t index) const {
  return index < 0 || static_cast<size_t>(index) >= xCounts.size()
             ? 0
             : xCounts[static_cast<size_t>(index)];
}

int32_t ImageCache::YCountOf(int32_t index) const {
  return index < 0 || static_cast<size_t>(index) >= yCounts.size()
             ? 0
             : yCounts[static_cast<size_t>(index)];
}

bool LoadGraphic(int32_t a, int32_t b, int32_t cellSizeMode, const std::string& name) {
  ImageCache& cache = gImageCache;
  if (cache.nameMap.count(name) != 0) return true;
  if (name.empty()) return false;
  const TypedHandle file = OpenNamed(name);
  if (file == 0) {
    ReportMissingFile(name);
    return false;
  }
  const std::vector<uint8_t> buffer = ReadAndClose(file);
  const int32_t whole = CreateGraphFrom(buffer);
  if (whole == -1) {
    ReportUndecodable(name);
    return false;
  }
  int32_t xCount = a;
  int32_t yCount = b;
  if (cellSizeMode != 0) {
    int width = 0;
    int height = 0;
    Graphics().GetGraphDimensions(whole, &width, &height);
    // A cell size below 1, or an image smaller than one cell, gives no cells.
    xCount = a >= 1 ? width / a : 0;
    yCount = b >= 1 ? height / b : 0;
  }
  cache.nameMap.emplace(name, cache.EntryCount());
  cache.xCounts.push_back(xCount);
  cache.yCounts.push_back(yCount);
  cache.handleLists.emplace_back();
  AppendCells(cache.handleLists.back(), whole, xCount, yCount);
  return true;
}

bool ReLoadGraphic(int32_t mode) {
  ImageCache& cache = gImageCache;
  for (const auto& [name, index] : cache.nameMap) {
    if (name.empty() || index < 0 || index >= cache.EntryCount()) continue;
    std::vector<int32_t>& list = cache.handleLists[static_cast<size_t>(index)];
    const std::string path = PathOf(name);
    const TypedHandle file = OpenNamed(name);
    if (file == 0) {
      ShowErrorWindow(true,
                      FormatText(LookupMessage(u"■ReLoadGraphic error:ファイル %s が見つかりません\n%s"),
                                 path.c_str(), name.c_str()),
                      LookupMessage(u"ファイル読み込みエラー"), "");
      return false;
    }
    if (mode == 1) DeleteHandles(list);
    const std::vector<uint8_t> buffer = ReadAndClose(file);
    if (mode == 0) {
      if (!list.empty()) {
        Graphics().ReloadGraphFromMemImage(buffer.data(), static_cast<int>(buffer.size()),
                                           list[0], nullptr, 0, 1, 0);
      }
    } else if (mode == 1) {
      // Not reported: an image that no longer decodes only draws nothing. Its
      // entry keeps its shape (-1 in every place), so the cells callers index
      // stay in it.
      AppendCells(list, CreateGraphFrom(buffer), cache.XCountOf(index), cache.YCountOf(index));
    }
  }
  return true;
}

bool ClearGraphicCache() {
  ImageCache& cache = gImageCache;
  for (std::vector<int32_t>& list : cache.handleLists) DeleteHandles(list);
  cache.handleLists.clear();
  cache.nameMap.clear();
  cache.xCounts.clear();
  cache.yCounts.clear();
  return true;
}

int32_t LoadDividedGraphic(int32_t xCount, int32_t yCount, std::vector<int32_t>* cells,
                           bool quiet, const std::string& name) {
  if (name.empty()) return -1;
  const std::string path = DataFolder + name;
  const std::string real = ResolveResourcePath(DataFolder, name);
  const TypedHandle file = real.empty() ? 0 : OpenGameFile(real);
  if (file == 0) {
    if (!quiet) {
      ShowErrorWindow(true,
                      FormatText(LookupMessage(u"■ファイル %s (分割 %d,%d)が見つかりません\n"),
                                 path.c_str(), xCount, yCount),
                      LookupMessage(u"ファイル読み込みエラー"), "");
    }
    return -1;
  }
  int32_t whole = -1;
  if (TestPlayFlag != 0) {
    whole = CreateGraphFrom(ReadAndClose(file));
  } else {
    whole = Graphics().LoadGraphFromFile(real, 0);
    DeleteGraphHandle(file);
  }
  if (whole == -1) {
    ShowErrorWindow(true,
                    FormatText(LookupMessage(u"【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。"),
                               name.c_str()),
                    "", MakeProcessingPointText());
  }
  if (cells != nullptr && (xCount > 1 || yCount > 1)) {
    cells->clear();
    AppendCells(*cells, whole, xCount, yCount);
  }
  return whole;
}
