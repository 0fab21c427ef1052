// Restoring graphs after device loss: each graph that remembers its source
// loads it again (one load for a run of graphs from the same file) and gets
// its pixels back; graphs flagged for it are deleted instead.
#include <atomic>
#include <cstring>

#include "Graphics/GraphRestore.h"
#include "Graphics/Graphs.h"
#include "HandleEach.h"
#include "Log.h"
#include "Memory.h"

namespace {

// Atomic so the handler can be set and read from different threads without a torn pointer.
std::atomic<DeviceRestoreHandler> gRestoreHandler{nullptr};

// Format indices 12 through 18 inclusive take the whole-image transfer path during restore.
bool IsBlockFormatIndex(int index) { return index >= 12 && index <= 18; }

// The images the previous graph of the pass loaded, kept for the next one.
struct LoadedImages {
  BASEIMAGE color{};
  BASEIMAGE alpha{};
  bool loaded = false;
  bool hasAlpha = false;
  const char16_t* fileName = nullptr;
  const void* memoryImage = nullptr;
  const void* alphaMemoryImage = nullptr;
  int flip = 0;
  int premultiply = 0;

  void Release() {
    if (loaded) {
      ReleaseBaseImage(&color);
      if (hasAlpha) ReleaseBaseImage(&alpha);
    }
    *this = LoadedImages{};
  }

  bool Matches(const GraphLoadSource* source) const {
    if (!loaded || source->flip != flip || source->premultiply != premultiply) return false;
    // File sources match by name content (length, then characters), memory sources only by the
    // identity of both pointers.
    if (source->fileName != nullptr) {
      if (fileName == nullptr) return false;
      const int length = WideCharCount(source->fileName);
      return WideCharCount(fileName) == length &&
             std::memcmp(fileName, source->fileName, sizeof(char16_t) * length) == 0;
    }
    return memoryImage == source->memoryImage && alphaMemoryImage == source->alphaMemoryImage;
  }

  // 0, or -1 when the source cannot be loaded.
  int Load(const GraphLoadSource* source, const LoadGraphSettings& base) {
    Release();
    ImageLoadSettings settings = base.image;
    settings.premultiply = source->premultiply;
    const bool fromMemory = source->fileName == nullptr;
    // Alpha is requested unless the settings say to skip a separate alpha image, but a source with
    // its own alpha memory image always gets it.
    const bool wantAlpha = base.create.noSeparateAlpha == 0 || source->alphaMemoryImage != nullptr;
    const int result = LoadBaseImageWithAlphaImage(
        &settings, source->fileName, source->memoryImage, static_cast<size_t>(source->memorySize),
        fromMemory ? 1 : 0, source->alphaMemoryImage, static_cast<size_t>(source->alphaMemorySize),
        fromMemory ? AlphaImageFromMemory : AlphaImageFromFile, &color,
        wantAlpha ? &alpha : nullptr, source->flip, source->transparentOff);
    if (result < 0) return -1;
    loaded = true;
    // Any non-negative result other than 0 leaves hasAlpha false, so the alpha image is neither
    // passed on nor released.
    hasAlpha = result == 0;
    fileName = source->fileName;
    memoryImage = source->memoryImage;
    alphaMemoryImage = source->alphaMemoryImage;
    flip = source->flip;
    premultiply = source->premultiply;
    return 0;
  }
};

}  // namespace

DeviceRestoreHandler GetDeviceRestoreHandler() { return gRestoreHandler; }

int SetDeviceRestoreHandler(DeviceRestoreHandler handler) {
  gRestoreHandler = handler;
  return 0;
}

int SetGraphDeleteOnDeviceLost(int graph, int flag) {
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 1);
  if (record == nullptr) return -1;
  record->deleteOnDeviceLost = flag != 0 ? 1 : 0;
  return 0;
}

int SetGraphLostNotifyFlag(int graph, int* flag) {
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  if (record == nullptr) return -1;
  record->lostNotify = flag;
  // The caller's flag is cleared now and remembered by pointer, so it must stay valid while it is
  // registered.
  if (flag != nullptr) *flag = 0;
  return 0;
}

int Graphics_Image_DeleteLostDeviceGraphs() {
  ForEachHandleSlot<GraphRecord>(HandleTypeGraph, [](GraphRecord* record) {
    if (record->image != nullptr && record->deleteOnDeviceLost != 0) {
      // Only graphs that have an image and were flagged through SetGraphDeleteOnDeviceLost are
      // deleted.
      DeleteGraphHandle(record->header.handle);
    }
  });
  return 0;
}

int Graphics_Image_RestoreAllGraphs() {
  LogAddUtf16(u"グラフィックを復帰します\n");
  const HandleTypeRecord& type = HandleTypeTable[HandleTypeGraph];
  // With no graph type registered or no graphs, the pass logs completion and returns 0 at once.
  if (type.registered == 0 || type.count == 0) {
    LogAddUtf16(u"グラフィックの復帰が完了しました\n");
    return 0;
  }
  ForEachHandleSlot<GraphRecord>(HandleTypeGraph, [](GraphRecord* record) {
    // Every flag is reset first so that the restored check below restores each graph at most once
    // in the pass.
    if (record->image != nullptr) record->image->restored = 0;
  });
  LoadGraphSettings settings;
  Graphics_Image_FillLoadGraphSettings(&settings);
  LoadedImages images;
  ForEachHandleSlot<GraphRecord>(HandleTypeGraph, [&](GraphRecord* record) {
    if (record->source == nullptr || record->image == nullptr || record->image->restored != 0) {
      return;
    }
    const GraphLoadSource* source = record->source;
    const BASEIMAGE* color = nullptr;
    const BASEIMAGE* alpha = nullptr;
    if (source->fileName != nullptr || source->memoryImage != nullptr) {
      // On a failed load the graph is skipped and left unrestored; the cache is already empty, so
      // the next graph tries its own load.
      if (!images.Matches(source) && images.Load(source, settings) != 0) {
        if (source->fileName != nullptr) {
          LogFormatUtf16(u"Image File Load Error : %s", source->fileName);
        } else {
          LogAddUtf16(u"メモリからの画像データのローができませんでした");
        }
        return;
      }
      color = &images.color;
      alpha = images.hasAlpha ? &images.alpha : nullptr;
    } else if (source->colorImage != nullptr) {
      color = source->colorImage;
      alpha = source->alphaImage;
    } else {
      return;
    }
    const int graph = record->header.handle;
    // Block-format graphs get the whole image at 0,0 and are marked restored here.
    if (IsBlockFormatIndex(record->image->formatIndex)) {
      const platform::RECT rect{0, 0, color->width, color->height};
      Graphics_Image_TransferBaseImageToGraph(&rect, 0, 0, graph, color, alpha, 0, 0, 1, 0);
      record->image->restored = 1;
    } else {
      Graphics_Image_TransferImageAt(color, alpha, record->sourceX, record->sourceY, graph,
                                     settings.transparentOff == 0 ? 1 : 0, 0);
    }
  });
  images.Release();
  // Frees the settings' wantedHandles buffer once the pass ends.
  TrackedFree(settings.create.wantedHandles);
  LogAddUtf16(u"グラフィックの復帰が完了しました\n");
  return 0;
}
