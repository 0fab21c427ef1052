// Saving a rectangle of the draw target or of a graph to a BMP, JPEG, PNG or
// DDS file; a hardware graph saved whole as DDS keeps every face and level.
#include <vector>

#include "Graphics/DrawState.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Image/ColorConvert.h"
#include "Image/ImageSavers.h"
#include "Log.h"
#include "Memory.h"

namespace {

int SaveLocked(const char16_t* path, BASEIMAGE* image, int format, int jpegQuality, int jpegFlag,
               int pngLevel) {
  // An unknown format writes nothing and still counts as success. DDS here is saved as one
  // non-cube face with a single level.
  switch (format) {
    case kSaveFormatBmp: return SaveBaseImageAsBMP(path, image);
    case kSaveFormatJpeg: return SaveBaseImageAsJPEG(path, image, jpegQuality, jpegFlag);
    case kSaveFormatPng: return SaveBaseImageAsPNG(path, image, pngLevel);
    case kSaveFormatDds: return SaveBaseImageAsDDS(path, image, 0, 1);
    default: return 0;
  }
}

// Locks the rectangle of the target (graph, or -1 for the current draw
// target), writes it and unlocks. The saver's result, -1 when the lock fails.
int SaveRect(int target, int x1, int y1, int x2, int y2, const char* fileName, int format,
             int jpegQuality, int jpegFlag, int pngLevel) {
  char16_t* path = Graphics_Image_WidenFileName(fileName);
  if (path == nullptr) return -1;
  const int rect[4] = {x1, y1, x2, y2};
  BASEIMAGE locked{};
  // The rectangle is passed as x1, y1, x2, y2; -1 selects the draw target rather than a graph.
  int result = target == -1 ? Graphics_Screen_LockTargetPixels(rect, &locked, -1, -1, -1, 1, 0)
                            : Graphics_Screen_LockGraphRectPixels(rect, &locked, target, 0, 0, 1);
  // Unlocking happens only after a successful lock, and any negative saver result becomes -1.
  if (result == 0) {
    result = SaveLocked(path, &locked, format, jpegQuality, jpegFlag, pngLevel) < 0 ? -1 : 0;
    Graphics_Screen_UnlockTargetPixels();
  }
  TrackedFree(path);
  return result;
}

// Every face and level of a hardware graph in one DDS file.
int SaveWholeHardwareGraph(int graph, GraphRecord* record, const char* fileName) {
  const int faces = record->image->desc.cubeMap != 0 ? 6 : 1;
  const int levels = record->image->mipCount > 0 ? record->image->mipCount : 1;
  // A cube map with 10 mip levels needs 6 * 10 = 60 images.
  const size_t count = static_cast<size_t>(faces) * levels;
  // Zeroed memory leaves pixels null in slots never filled, which the cleanup loop below relies
  // on.
  auto* images = static_cast<BASEIMAGE*>(TrackedCalloc(sizeof(BASEIMAGE) * count, __FILE__, __LINE__));
  if (images == nullptr) {
    LogAddUtf16(u"描画対象にできるグラフィックハンドル保存処理で使用する BASEIMAGE 構造体配列を保存するためのメモリの確保に失敗しました\n");
    return -1;
  }
  const int width = record->width;
  const int height = record->height;
  int result = 0;
  for (int face = 0; face < faces && result == 0; ++face) {
    for (int level = 0; level < levels && result == 0; ++level) {
      int levelWidth = 0;
      int levelHeight = 0;
      Graphics_Image_MipLevelSize(width, height, level, &levelWidth, &levelHeight);
      const int rect[4] = {0, 0, levelWidth, levelHeight};
      BASEIMAGE locked{};
      // A failed lock leaves the inner loop without unlocking, and result -1 also stops the outer
      // loop.
      if (Graphics_Screen_LockGraphRectPixels(rect, &locked, graph, face, level, 1) != 0) {
        result = -1;
        break;
      }
      // Faces are stored one after another with their levels inside, so face 2, level 3 of 10
      // levels lands at index 23.
      BASEIMAGE& copy = images[static_cast<size_t>(face) * levels + level];
      if (MakeBaseImageOfFormat(levelWidth, levelHeight, &locked.format, &copy) != 0 ||
          CopyBaseImageAt(0, 0, &locked, &copy) != 0) {
        LogAddUtf16(u"描画対象にできるグラフィックハンドル保存処理で使用するメモリの確保に失敗しました\n");
        result = -1;
      }
      // Each level is copied into its own image before the unlock, so only one lock is held at a
      // time.
      Graphics_Screen_UnlockTargetPixels();
    }
  }
  if (result == 0) {
    char16_t* path = Graphics_Image_WidenFileName(fileName);
    result = path != nullptr ? SaveBaseImageAsDDS(path, images, faces == 6 ? 1 : 0, levels) : -1;
    TrackedFree(path);
  }
  for (size_t index = 0; index < count; ++index) {
    if (images[index].pixels != nullptr) ReleaseBaseImage(&images[index]);
  }
  TrackedFree(images);
  return result;
}

}  // namespace

int Graphics_Image_SaveTargetRect(int x1, int y1, int x2, int y2, const char* fileName, int format,
                                  int jpegQuality, int jpegFlag, int pngLevel) {
  int target = -1;
  // The bounds come from the graph in render target slot 0.
  GetRenderTargetSlot(0, &target, nullptr, nullptr);
  int width = 0;
  int height = 0;
  if (GetGraphDimensions(target, &width, &height) != 0) return -1;
  // The rectangle must be non-empty and inside the target, with x2 and y2 at most the size: for
  // width 640, x1 0 and x2 640 pass, while x2 641 or x1 equal to x2 fail.
  if (x1 < 0 || x1 >= x2 || x2 > width || y1 < 0 || y1 >= y2 || y2 > height) return -1;
  return SaveRect(-1, x1, y1, x2, y2, fileName, format, jpegQuality, jpegFlag, pngLevel);
}

int SaveDrawTargetToJpegFile(int x1, int y1, int x2, int y2, const char* fileName, int quality,
                             int flag) {
  // The PNG level is unused for JPEG.
  return Graphics_Image_SaveTargetRect(x1, y1, x2, y2, fileName, kSaveFormatJpeg, quality, flag, -1);
}

int Graphics_Image_SaveGraphRect(int graph, int x1, int y1, int x2, int y2, const char* fileName,
                                 int format, int jpegQuality, int jpegFlag, int pngLevel) {
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  if (record == nullptr || record->image == nullptr) return -1;
  // An exact whole-graph DDS save of a hardware graph keeps every face and level; any other
  // request saves a single locked rectangle.
  if (format == kSaveFormatDds && x1 == 0 && y1 == 0 && x2 == record->width &&
      y2 == record->height && record->image->desc.hardware != 0) {
    return SaveWholeHardwareGraph(graph, record, fileName);
  }
  if (x1 < 0 || x1 >= x2 || x2 > record->width || y1 < 0 || y1 >= y2 || y2 > record->height) {
    return -1;
  }
  return SaveRect(graph, x1, y1, x2, y2, fileName, format, jpegQuality, jpegFlag, pngLevel);
}

int SaveGraphToPngFile(int graph, int x1, int y1, int x2, int y2, const char* fileName, int level) {
  // SaveLocked passes only the level to the PNG saver, so the JPEG quality and flag given here
  // have no effect.
  return Graphics_Image_SaveGraphRect(graph, x1, y1, x2, y2, fileName, kSaveFormatPng, 80, 1, level);
}
