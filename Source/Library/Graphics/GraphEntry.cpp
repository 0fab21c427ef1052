// The public graph calls that gather the current settings into a request for
// the graph layer: graphs from memory images, base images and soft images,
// derived regions, and bitmap or base-image transfers into a graph.
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/SoftImage.h"
#include "Memory.h"
#include "Windows/System.h"

namespace {

// A fresh request with the current settings; the caller frees the wanted
// handles with ReleaseRequest.
LoadGraphRequest CurrentRequest() {
  // Value-initialising the request zeroes every field, so only the settings and the graph handle
  // set below differ from a blank request.
  LoadGraphRequest request{};
  // The settings fill allocates the wantedHandles buffer, so whoever runs this request must free
  // it afterwards; RunRequest does this.
  Graphics_Image_FillLoadGraphSettings(&request.settings);
  // The graph starts at -1; only the reload path in CreateGraphFromBaseImagePair puts a real
  // handle here.
  request.graph = -1;
  return request;
}

// The images a transfer takes: the bitmaps described as base images when
// they are used, else the caller's. false when a bitmap cannot be described.
struct TransferPair {
  // The base images built from bitmaps live inside the pair itself. The Used pointers may point at
  // them, so they stay valid only while the TransferPair is alive, and the transfer must run in
  // the same scope.
  BASEIMAGE color{};
  BASEIMAGE alpha{};
  const BASEIMAGE* colorUsed = nullptr;
  const BASEIMAGE* alphaUsed = nullptr;

  // Without bitmaps, this succeeds only when a colour image was given; the alpha image may be
  // null. With bitmaps, the caller's base images are ignored.
  bool Take(bool useBitmaps, const ColorFormat* format, platform::HBITMAP bitmap,
            platform::HBITMAP alphaBitmap, const BASEIMAGE* image, const BASEIMAGE* alphaImage) {
    colorUsed = image;
    alphaUsed = alphaImage;
    if (!useBitmaps) return colorUsed != nullptr;
    if (Graphics_Image_DescribeBitmap(format, bitmap, &color) != 0) return false;
    colorUsed = &color;
    // The alpha pointer is cleared so that a caller's alpha base image is never paired with a
    // colour image taken from a bitmap.
    alphaUsed = nullptr;
    // A null alpha bitmap just leaves the transfer without alpha. An alpha bitmap that cannot be
    // described fails the whole call.
    if (alphaBitmap != nullptr) {
      if (Graphics_Image_DescribeBitmap(format, alphaBitmap, &alpha) != 0) return false;
      alphaUsed = &alpha;
    }
    return true;
  }
};

// Only three values are kept from the settings snapshot, so the handles buffer is freed at once. A
// null out-pointer skips that value.
int CurrentTransparentOff(int* premultiply, int* dontKeep) {
  LoadGraphSettings settings;
  Graphics_Image_FillLoadGraphSettings(&settings);
  TrackedFree(settings.create.wantedHandles);
  if (premultiply != nullptr) *premultiply = settings.image.premultiply;
  if (dontKeep != nullptr) *dontKeep = settings.dontKeepSource;
  return settings.transparentOff;
}

// The async flag is read at the moment of the call. The handles buffer is freed whatever the
// result.
int RunRequest(LoadGraphRequest* request) {
  const int result = Graphics_Image_LoadGraphRequest(request, IsASyncLoadOn(), 0);
  TrackedFree(request->settings.create.wantedHandles);
  return result;
}

}  // namespace

// The two trailing ints are unnamed and ignored. A null image returns before any settings are
// filled, so nothing needs freeing on that path.
int CreateGraphFromMemImage(const void* image, int size, const void* alphaImage, int alphaSize,
                            int, int) {
  if (image == nullptr) return -1;
  LoadGraphRequest request = CurrentRequest();
  request.memoryImage = image;
  request.memorySize = size;
  request.alphaMemoryImage = alphaImage;
  request.alphaMemorySize = alphaSize;
  return RunRequest(&request);
}

int CreateDivGraphFromMemImage(const void* image, int size, int count, int columns, int rows,
                               int cellWidth, int cellHeight, int* handles, int, const void* alphaImage,
                               int alphaSize, int) {
  if (image == nullptr) return -1;
  // The division call takes plain settings rather than a request, but the fill still allocates the
  // handles buffer, which is freed after the call.
  LoadGraphSettings settings;
  Graphics_Image_FillLoadGraphSettings(&settings);
  const int result = Graphics_Image_CreateDivGraphWithParam(
      &settings, nullptr, image, size, alphaImage, alphaSize, count, columns, rows, cellWidth,
      static_cast<float>(cellWidth), cellHeight, static_cast<float>(cellHeight), handles, 0, 0, 0,
      IsASyncLoadOn());
  TrackedFree(settings.create.wantedHandles);
  return result;
}

// The third int is ignored. A reloadGraph pointer turns the request into a reload of that handle
// in place of the default -1.
int CreateGraphFromBaseImagePair(BASEIMAGE* colorImage, BASEIMAGE* alphaImage, int,
                                 int* reloadGraph) {
  if (colorImage == nullptr) return -1;
  LoadGraphRequest request = CurrentRequest();
  request.colorImage = colorImage;
  request.alphaImage = alphaImage;
  if (reloadGraph != nullptr) {
    request.reload = 1;
    request.graph = *reloadGraph;
  }
  return RunRequest(&request);
}

int CreateGraphFromBaseImage(BASEIMAGE* image) {
  return CreateGraphFromBaseImagePair(image, nullptr, 1, nullptr);
}

// The graph is built from the base image held inside the soft image's record. An unknown
// soft-image handle gives -1.
int CreateGraphFromSoftImageHandle(int softImage) {
  SoftImageRecord* record = LookupSoftImage(softImage);
  if (record == nullptr) return -1;
  return CreateGraphFromBaseImage(&record->image);
}

int DeriveGraphRegion(int x, int y, int width, int height, int source) {
  return Graphics_Image_DeriveGraphRegionWithParam(
      0, x, static_cast<float>(x), y, static_cast<float>(y), width, static_cast<float>(width),
      height, static_cast<float>(height), source, 0);
}

// This rectangle transfer does not check that the graphics system has started, and it records no
// load source. The second-to-last argument is 1 exactly when the current transparentOff setting is
// 0.
int TransferBitmapOrBaseImageRectToGraph(const ColorFormat* bitmapFormat, platform::HBITMAP bitmap,
                                         platform::HBITMAP alphaBitmap, int useBitmaps,
                                         BASEIMAGE* image, BASEIMAGE* alphaImage,
                                         const int sourceRect[4], int x, int y, int graph) {
  TransferPair pair;
  if (sourceRect == nullptr ||
      !pair.Take(useBitmaps != 0, bitmapFormat, bitmap, alphaBitmap, image, alphaImage)) {
    return -1;
  }
  // RECT is laid out as left, top, right, bottom, so sourceRect must follow that order.
  const platform::RECT rect{sourceRect[0], sourceRect[1], sourceRect[2], sourceRect[3]};
  return Graphics_Image_TransferBaseImageRectToGraph(pair.colorUsed, pair.alphaUsed, &rect, x, y,
                                                     graph, CurrentTransparentOff(nullptr, nullptr) == 0 ? 1 : 0, 0);
}

int TransferBitmapOrBaseImageToGraph(const ColorFormat* bitmapFormat, platform::HBITMAP bitmap,
                                     platform::HBITMAP alphaBitmap, BASEIMAGE* image,
                                     BASEIMAGE* alphaImage, int x, int y, int graph) {
  if (GraphicsSystem.started == 0) return -1;
  // Whether a bitmap handle was given, not a flag, decides between bitmaps and base images here.
  const bool useBitmaps = bitmap != nullptr;
  TransferPair pair;
  if (!pair.Take(useBitmaps, bitmapFormat, bitmap, alphaBitmap, image, alphaImage)) return -1;
  int premultiply = 0;
  int dontKeep = 0;
  // premultiply, dontKeep and transparentOff all come from one settings snapshot, so they agree
  // with each other.
  const int transparentOff = CurrentTransparentOff(&premultiply, &dontKeep);
  const int result = Graphics_Image_TransferImageAt(pair.colorUsed, pair.alphaUsed, x, y, graph,
                                                    transparentOff == 0 ? 1 : 0, 0);
  // A failed transfer returns its own result and leaves the graph's load source untouched.
  if (result != 0) return result;
  // The load source records either the bitmaps or the caller's base images, never both. When
  // dontKeep is nonzero, SetLoadSource only drops the old source. A shareWith of -1 asks for a
  // fresh copy.
  Graphics_Image_SetLoadSource(dontKeep, graph, nullptr, bitmapFormat,
                               useBitmaps ? bitmap : nullptr, useBitmaps ? alphaBitmap : nullptr,
                               nullptr, 0, nullptr, 0, useBitmaps ? nullptr : image,
                               useBitmaps ? nullptr : alphaImage, 0, premultiply, transparentOff, -1,
                               0);
  return 0;
}
