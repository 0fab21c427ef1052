/*
 * Loads picture images into a cache shared by all pictures, keyed by name and division counts. The
 * cache is a set of parallel vectors indexed together, so adding or removing an entry touches each
 * vector. LoadPictureImage finds or makes an entry and TakeImage hands its graphs to the slot.
 * Screenshot names take their graphs from ScreenState, and the cache never deletes those graphs.
 * ReleaseUnusedPictureImages drops queued names no slot still uses, DiscardPictureImage drops a
 * name regardless of case and reloads its slots, and ReloadPictureImages either reloads the graphs
 * in place or rebuilds them and then runs the slots' filters again.
 */
#include "game/presentation/PictureImages.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "FileHandle.h"
#include "Handle.h"
#include "game/data/OpenGameFile.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/PictureFilterCopy.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureSlot.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/PathUtils.h"
#include "game/shell/ProgramFolder.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

// The one cache LoadPictureImage, release, discard and reload all share.
PictureImageCache gPictureImageCache;

namespace {

// Play once, not resume only.
constexpr int kPlayOnce = 1;

// The two capture names, whose graphs belong to ScreenState.
bool IsScreenshotName(const std::string& name) {
  return name == kScreenshotName || name == kMapScreenshotName;
}

// The folder a picture's name lies in, and the path shown for it.
std::string PictureFolder(const std::string& name) {
  // Names starting with "<<" resolve in the executable's folder; all others resolve in the data
  // folder.
  return name.starts_with("<<") ? GetExeFolder() : DataFolderPath;
}

std::string PicturePath(const std::string& name) { return PictureFolder(name) + name; }

// The file to open for the name; "" when it leads out of the game folder,
// which is then a missing file.
std::string PictureFile(const std::string& name) {
  // An empty result is treated as a missing file by every caller here.
  return ResolveResourcePath(PictureFolder(name), name);
}

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    // Only ASCII letters change; other bytes, including multibyte text, stay as they are for
    // comparison.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Title and message only: unlike a missing file, no processing point.
void ReportUnreadable(const std::string& path) {
  ShowErrorWindow(
      true, LookupMessage(u"【ピクチャ表示】ファイル読み込みエラー"),
      FormatText(LookupMessage(u"%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。"),
                 path.c_str()),
      "");
}

// The file read whole into memory and made a graph; -1 when its size cannot
// be read or held.
int32_t GraphFromFileBytes(TypedHandle file) {
  const int64_t size = FileHandleSize(file);
  // Sizes beyond the 32-bit range are refused, because the graph call takes an int length.
  if (size < 0 || size > std::numeric_limits<int32_t>::max()) return -1;
  std::vector<uint8_t> buffer;
  // An allocation failure is caught and reported to the caller as an unreadable file.
  try {
    buffer.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const int64_t read = FileHandleRead(buffer.data(), buffer.size(), file);
  // A short read passes only the bytes actually read to the decoder.
  if (read < 0) return -1;
  return Graphics().CreateGraphFromMemImage(buffer.data(), static_cast<int>(read), nullptr, 0, 1,
                                            0);
}

// The graph of an image file, or -1 after the report of a missing (not for
// an empty name or "<<ERROR>>") or undecodable file. Test play reads images
// through memory; movies always load from their path.
int32_t LoadImageFile(const std::string& path, const std::string& name) {
  const std::string real = PictureFile(name);
  // An empty resolved path is never opened and counts as missing.
  const TypedHandle file = real.empty() ? 0 : OpenGameFile(real);
  if (file == 0) {
    // Missing files return -1 without a report when the name is empty or "<<ERROR>>".
    if (!name.empty() && name != "<<ERROR>>") {
      ShowErrorWindow(true, LookupMessage(u"【ピクチャ表示】ファイル読み込みエラー"),
                      FormatText(LookupMessage(u"%s が見つかりません"), path.c_str()),
                      MakeProcessingPointText());
    }
    return -1;
  }
  int32_t graph = -1;
  if (TestPlayFlag != 0 && !IsMovieFileName(path)) {
    graph = GraphFromFileBytes(file);
  } else {
    graph = Graphics().LoadGraphFromFile(real, 0);
  }
  // The file handle is closed on both the memory and the path branches.
  DeleteGraphHandle(file);
  // Only a file that opened but did not decode gets the unreadable report.
  if (graph == -1) ReportUnreadable(path);
  return graph;
}

// Starts a freshly loaded graph when it is a movie and sets the slot's movie
// state; a graph that does not start is a still image.
void StartMovie(PictureSlot& slot, int32_t graph, const std::string& path) {
  slot.movie = IsMovieFileName(path) ? 1 : 0;
  // A graph that will not play is a still image, marked with movieLoop -1.
  if (Graphics().PlayGraphMovie(graph, kPlayOnce, 0) == -1) {
    slot.movieLoop = -1;
    return;
  }
  // After the trial play succeeds, the movie is rewound to 0 and played again at the BGM volume.
  Graphics().SeekGraphMovie(graph, 0);
  Graphics().PlayGraphMovie(graph, kPlayOnce, 0);
  Graphics().SetGraphMovieVolume(MovieLibraryVolume(gScreenState.bgmVolume), graph);
  // Only the exact spellings "_loop." and "_LOOP." mark a looping movie.
  const bool loops = path.find("_loop.") != std::string::npos ||
                     path.find("_LOOP.") != std::string::npos;
  slot.movieLoop = loops ? 1 : 0;
  slot.moviePosition = 0;
  slot.moviePlaying = 1;
  slot.movieVolume = 100;
  slot.movieSpeed = 100;
}

// An image cut into divisions; divisions larger than the image fall back to
// the whole image, with a message when asked.
struct DividedImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t divisionsX = 1;
  int32_t divisionsY = 1;
  int32_t divisionWidth = 0;
  int32_t divisionHeight = 0;
  std::vector<int32_t> divisionGraphs;
};

DividedImage DivideImage(int32_t graph, int32_t divisionsX, int32_t divisionsY, bool report) {
  DividedImage image;
  int width = 0;
  int height = 0;
  Graphics().GetGraphDimensions(graph, &width, &height);
  image.width = width;
  image.height = height;
  // Example: 4 columns on a 3-pixel-wide image falls back to 1 by 1, with the message only when
  // report is true.
  if (divisionsX > width || divisionsY > height) {
    if (report) {
      ShowErrorWindow(
          true,
          FormatText(LookupMessage(u"分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d"),
                     divisionsX, divisionsY, width, height),
          MakeProcessingPointText(), "");
    }
    divisionsX = 1;
    divisionsY = 1;
  }
  image.divisionsX = divisionsX;
  image.divisionsY = divisionsY;
  // Remainder pixels are dropped: 100 pixels in 3 columns gives divisions 33 wide, leaving 1 pixel
  // unused.
  image.divisionWidth = width / std::max(divisionsX, 1);
  image.divisionHeight = height / std::max(divisionsY, 1);
  for (int32_t row = 0; row < divisionsY; ++row) {
    for (int32_t column = 0; column < divisionsX; ++column) {
      image.divisionGraphs.push_back(
          Graphics().DeriveGraphRegion(column * image.divisionWidth, row * image.divisionHeight,
                                       image.divisionWidth, image.divisionHeight, graph));
    }
  }
  return image;
}

int32_t FindEntry(const PictureImageCache& cache, const std::string& name, int32_t divisionsX,
                  int32_t divisionsY) {
  // The name must match exactly, case included, along with both division counts.
  for (int32_t i = 0; i < cache.EntryCount(); ++i) {
    if (cache.names[i] == name && cache.divisionsX[i] == divisionsX &&
        cache.divisionsY[i] == divisionsY) {
      return i;
    }
  }
  return -1;
}

void DeleteGraphs(std::vector<int32_t>& graphs) {
  for (int32_t graph : graphs) Graphics().DeleteGraphHandle(graph);
  graphs.clear();
}

// Deletes the entry's graphs (a screenshot's own graph stays with
// ScreenState) and the entry.
void RemoveEntry(PictureImageCache& cache, int32_t index) {
  DeleteGraphs(cache.divisionGraphs[index]);
  // Capture graphs are left alive; only the division graphs derived from them are deleted.
  if (!IsScreenshotName(cache.names[index])) Graphics().DeleteGraphHandle(cache.graphs[index]);
  // The same index is erased from every parallel vector, which keeps them aligned.
  auto erase = [index](auto& list) { list.erase(list.begin() + index); };
  erase(cache.names);
  erase(cache.divisionsX);
  erase(cache.divisionsY);
  erase(cache.graphs);
  erase(cache.divisionGraphs);
  erase(cache.kinds);
  erase(cache.widths);
  erase(cache.heights);
  erase(cache.divisionWidths);
  erase(cache.divisionHeights);
}

template <typename Matches>
void RemoveEntries(PictureImageCache& cache, Matches matches) {
  // The walk runs backwards so an erase never skips the entry after it.
  for (int32_t i = cache.EntryCount() - 1; i >= 0; --i) {
    if (matches(cache.names[i])) RemoveEntry(cache, i);
  }
}

// The slot's image replaced; it keeps its previous divisions as the
// previous ones.
void TakeImage(PictureSlot& slot, int32_t graph, const DividedImage& image) {
  slot.graph = graph;
  // The old divisions are moved out before the new ones are copied in.
  slot.previousDivisionGraphs = std::move(slot.divisionGraphs);
  slot.divisionGraphs = image.divisionGraphs;
  slot.previousDivisionWidth = slot.divisionWidth;
  slot.previousDivisionHeight = slot.divisionHeight;
  slot.imageWidth = image.width;
  slot.imageHeight = image.height;
  slot.divisionWidth = image.divisionWidth;
  slot.divisionHeight = image.divisionHeight;
  // Shape kind -1 marks the slot as showing an image.
  slot.shapeKind = -1;
  slot.shapeFilled = 1;
  slot.divisionsX = image.divisionsX;
  slot.divisionsY = image.divisionsY;
}

// The slot's filtered copy and its divisions, which the slot owns, go before
// its image is loaded again; the filters then run on a new copy.
void DeleteFilteredCopy(PictureSlot& slot) {
  if (slot.filteredGraph == -1) return;
  // These division graphs were derived from the copy, so they are deleted with it.
  DeleteGraphs(slot.divisionGraphs);
  Graphics().DeleteGraphHandle(slot.filteredGraph);
  slot.filteredGraph = -1;
}

void ReapplyFilters(PictureSlot& slot) {
  // With the copy gone, the first filter makes a fresh copy and each entry then runs in list
  // order.
  slot.filteredGraph = -1;
  for (const PictureFilterEntry& entry : slot.filterList) ApplyPictureFilter(slot, entry);
}

}  // namespace

int MovieLibraryVolume(int64_t percent) {
  // Example: 50 percent gives quiet 50 and 10000 - 125000 / 100 = 8750; 100 gives 10000 and 0
  // gives 0.
  const auto quiet = static_cast<int32_t>(100 - std::clamp<int64_t>(percent, 0, 100));
  return 10000 - quiet * quiet * quiet / 100;
}

bool LoadPictureImage(PictureSlot& slot, int32_t divisionsX, int32_t divisionsY,
                      const std::string& name) {
  PictureImageCache& cache = gPictureImageCache;
  const std::string path = PicturePath(name);
  // On a hit no file is read and StartMovie is not called; movie flags come from the entry's kind.
  int32_t index = FindEntry(cache, name, divisionsX, divisionsY);
  DividedImage image;
  if (index >= 0) {
    image.width = cache.widths[index];
    image.height = cache.heights[index];
    image.divisionsX = divisionsX;
    image.divisionsY = divisionsY;
    image.divisionWidth = cache.divisionWidths[index];
    image.divisionHeight = cache.divisionHeights[index];
    image.divisionGraphs = cache.divisionGraphs[index];
  } else {
    int32_t graph = -1;
    if (name == kScreenshotName) {
      graph = gScreenState.screenshot;
    } else if (name == kMapScreenshotName) {
      graph = gScreenState.mapScreenshot;
    } else {
      graph = LoadImageFile(path, name);
    }
    // Graph 0 as well as -1 counts as no image; for a file name that means the load fails.
    if (graph == -1 || graph == 0) {
      if (!IsScreenshotName(name)) return false;
      // Not captured yet: the slot shows nothing until the capture's reload
      // fills it, and no entry is made for a size that is not known.
      DividedImage nothing;
      nothing.divisionsX = divisionsX;
      nothing.divisionsY = divisionsY;
      TakeImage(slot, 0, nothing);
      slot.movie = 0;
      slot.movieLoop = 0;
      return true;
    }
    // The movie is started before the entry is made so its kind can record movie and loop.
    StartMovie(slot, graph, path);
    image = DivideImage(graph, divisionsX, divisionsY, true);
    index = cache.EntryCount();
    cache.names.push_back(name);
    cache.divisionsX.push_back(divisionsX);
    cache.divisionsY.push_back(divisionsY);
    cache.graphs.push_back(graph);
    cache.divisionGraphs.push_back(image.divisionGraphs);
    // Bit 0 marks a movie and bit 1 a loop: a looping movie is stored as 3.
    cache.kinds.push_back((slot.movieLoop == 1 ? 2 : 0) + (slot.movie == 1 ? 1 : 0));
    cache.widths.push_back(image.width);
    cache.heights.push_back(image.height);
    cache.divisionWidths.push_back(image.divisionWidth);
    cache.divisionHeights.push_back(image.divisionHeight);
  }
  // The slot takes the cached graph itself, so every slot with the same name and divisions shares
  // it.
  TakeImage(slot, cache.graphs[index], image);
  slot.movie = cache.kinds[index] & 1;
  slot.movieLoop = (cache.kinds[index] >> 1) & 1;
  return true;
}

bool LoadPictureImageUncached(PictureSlot& slot, int32_t divisionsX, int32_t divisionsY,
                              const std::string& name) {
  const std::string path = PicturePath(name);
  const int32_t graph = LoadImageFile(path, name);
  if (graph == -1) return false;
  TakeImage(slot, graph, DivideImage(graph, divisionsX, divisionsY, true));
  // An uncached load is never entered into the cache, and movieLoop is left as it was.
  slot.movie = IsMovieFileName(path) ? 1 : 0;
  return true;
}

bool LoadPictureSlotFile(PictureSlot& slot) {
  if (slot.shape == 0) {
    return LoadPictureImage(slot, slot.divisionsX, slot.divisionsY, slot.fileName);
  }
  // A shape's divisions are its size: its frame loads at 3 x 3 and keeps them.
  const int32_t width = slot.divisionsX;
  const int32_t height = slot.divisionsY;
  const bool loaded = LoadPictureImage(slot, 3, 3, slot.fileName);
  // TakeImage wrote 3 by 3 over the divisions, so the saved shape size is written back.
  slot.divisionsX = width;
  slot.divisionsY = height;
  return loaded;
}

void ReleaseUnusedPictureImages() {
  PictureImageCache& cache = gPictureImageCache;
  for (const auto& queuedName : cache.releaseSet) {
    const std::string& name = queuedName.first;
    auto queued = cache.releaseNumbers.find(name);
    // -1 when no number was queued, so no hidden slot is exempt.
    const int32_t number = queued == cache.releaseNumbers.end() ? -1 : queued->second;
    const bool inUse = std::any_of(
        gPictures.slots.begin(), gPictures.slots.end(), [&](const PictureSlot& slot) {
          // A slot counts as a user unless it is the queued number and hidden.
          return slot.fileName == name && !(slot.number == number && slot.hidden != 0);
        });
    // Entries of that name go for every division count.
    if (!inUse) RemoveEntries(cache, [&](const std::string& entry) { return entry == name; });
  }
  // Both queues are emptied after every pass, including for names that stayed.
  cache.releaseSet.clear();
  cache.releaseNumbers.clear();
}

bool DiscardPictureImage(const std::string& name) {
  // Comparison is case-insensitive for both cache entries and slot names.
  const std::string key = UpperAscii(name);
  RemoveEntries(gPictureImageCache,
                [&](const std::string& entry) { return UpperAscii(entry) == key; });
  for (PictureSlot& slot : gPictures.slots) {
    if (UpperAscii(slot.fileName) != key) continue;
    // Read before the copy is deleted, which resets the marker.
    const bool filtered = slot.filteredGraph != -1;
    DeleteFilteredCopy(slot);
    // A failed reload is not reported here; the function always returns true.
    LoadPictureSlotFile(slot);
    if (filtered) ReapplyFilters(slot);
  }
  return true;
}

void ReloadPictureImages(int32_t mode) {
  PictureImageCache& cache = gPictureImageCache;
  if (mode == 1) {
    // The captures are re-created below; the next show takes the new ones.
    RemoveEntries(cache, IsScreenshotName);
  }
  for (int32_t i = 0; i < cache.EntryCount(); ++i) {
    if (IsScreenshotName(cache.names[i])) continue;
    const std::string path = PictureFile(cache.names[i]);
    if (mode == 0) {
      // Mode 0 reloads into the existing graph handles, so derived divisions and slots stay valid.
      if (!path.empty()) Graphics().ReloadGraphFromFile(path, cache.graphs[i], 0);
    } else if (mode == 1) {
      DeleteGraphs(cache.divisionGraphs[i]);
      Graphics().DeleteGraphHandle(cache.graphs[i]);
      // Mode 1 makes new handles; an empty path leaves -1 and no divisions.
      cache.graphs[i] = path.empty() ? -1 : Graphics().LoadGraphFromFile(path, 0);
      if (cache.graphs[i] != -1) {
        cache.divisionGraphs[i] =
            DivideImage(cache.graphs[i], cache.divisionsX[i], cache.divisionsY[i], false)
                .divisionGraphs;
      }
    }
  }
  for (PictureSlot& slot : gPictures.slots) {
    // Slots with a movie position of 0 or more are flagged to apply their movie state again.
    if (slot.moviePosition >= 0) slot.movieApply = 1;
  }
  // Captures are rebuilt from their soft images; -1 means no capture exists.
  if (gScreenState.mapCaptureImage != -1) {
    gScreenState.mapScreenshot =
        Graphics().CreateGraphFromSoftImageHandle(gScreenState.mapCaptureImage);
  }
  if (gScreenState.screenCaptureImage != -1) {
    gScreenState.screenshot =
        Graphics().CreateGraphFromSoftImageHandle(gScreenState.screenCaptureImage);
  }
  if (mode == 1) {
    for (PictureSlot& slot : gPictures.slots) {
      DeleteFilteredCopy(slot);
      // Names starting with "<" are not reloaded from file.
      if (!slot.fileName.empty() && !slot.fileName.starts_with("<")) LoadPictureSlotFile(slot);
      // Screenshot kind 1 takes the map capture and kind 2 the screen capture, re-divided from the
      // new graph.
      if (slot.screenshotKind == 1 || slot.screenshotKind == 2) {
        slot.graph = slot.screenshotKind == 1 ? gScreenState.mapScreenshot
                                              : gScreenState.screenshot;
        DerivePictureDivisions(slot, slot.divisionsX, slot.divisionsY);
      }
      if (!slot.filterList.empty()) ReapplyFilters(slot);
    }
  }
  // The mask screen is replayed after every reload.
  ReplayMaskScreen(gMaskScreen);
}
