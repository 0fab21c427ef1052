// Creating graphs: the create settings and their setters, loads and reloads
// (also queued), colour keys, palette graphs, divided, derived, empty and
// drawable graphs, fills and the two internal textures.
#include <algorithm>
#include <cstring>
#include <vector>

#include "AsyncLoad.h"
#include "CharCode.h"
#include "FilePath.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Image/BaseImageOps.h"
#include "Image/ColorFormat.h"
#include "Image/WindowsBitmap.h"
#include "Log.h"
#include "Memory.h"
#include "Window/CallLock.h"
#include "Windows/System.h"

namespace {

// Returns the starting create settings: every field zero except systemMemory and depthBuffer,
// which are 1. Unlike Graphics_Image_InitCreateGraphSettings, this leaves transparentColor and
// mipCount at zero.
CreateGraphSettings DefaultCreateSettings() {
  CreateGraphSettings settings{};
  settings.systemMemory = 1;
  settings.depthBuffer = 1;
  return settings;
}

// Process-wide settings that the setters below write and that the Fill functions copy into each
// request. The four int fields live outside CreateGraphSettings;
// Graphics_Image_FillLoadGraphSettings copies them into LoadGraphSettings.
struct CurrentGraphSettings {
  CreateGraphSettings create = DefaultCreateSettings();
  // Zero means transparency is applied. SetTransparentColorEnabled stores the inverse of its
  // argument.
  int transparentOff = 0;
  int colorKeyToAlpha = 0;
  int colorKeyFromTopLeft = 0;
  int dontKeepSource = 0;
};
// Graphics_Image_ResetCreateGraphSettings puts this back to its member defaults.
CurrentGraphSettings gCurrent;

// Cached handles of the two internal textures, -1 until first made. The getters treat any value of
// zero or below as not made. Each handle's address is passed to SetHandleDeleteWatch.
int gWhiteGraph = -1;
int gSsaoGraph = -1;

// Sixteen values, one per texel of the 4x4 float texture that Graphics_Image_GetSSAORandomGraph
// builds, in row-major order.
constexpr float kSsaoValues[16] = {-0.572441f, 0.197599f,  0.575093f,  -0.518323f,
                                   -0.267191f, 0.373371f,  0.570049f,  0.168796f,
                                   -0.400464f, -0.727753f, -0.899124f, -0.234358f,
                                   -0.282207f, 0.222607f,  0.469522f,  0.743825f};

// True only for 0..0x7FFFFFFF, so a byte count can go into the int size that PackASyncStruct
// takes. The -1 error value of Graphics_Image_BaseImageBytes fails as well.
bool FitsInt(int64_t value) { return value >= 0 && value <= 0x7FFFFFFF; }

// The images a request names: read (owned here) or the caller's.
struct RequestImages {
  // Filled only when the images were read from a file, memory or a DIB; owned is then true and the
  // destructor releases them.
  BASEIMAGE color{};
  BASEIMAGE alpha{};
  bool hasAlpha = false;
  bool owned = false;
  // Borrowed from the request when it supplies base images directly. These are never released
  // here.
  BASEIMAGE* callerColor = nullptr;
  BASEIMAGE* callerAlpha = nullptr;

  // Releases read images only. The alpha image is released only if hasAlpha shows it was actually
  // produced.
  ~RequestImages() {
    if (owned) {
      ReleaseBaseImage(&color);
      if (hasAlpha) ReleaseBaseImage(&alpha);
    }
  }
  // Gives callers the colour image without their needing to know whether it was read or borrowed.
  const BASEIMAGE* Color() const { return owned ? &color : callerColor; }
  // Returns null when no alpha image exists, for read and borrowed images alike.
  const BASEIMAGE* Alpha() const {
    if (owned) return hasAlpha ? &alpha : nullptr;
    return callerAlpha;
  }
};

// 0 when images were read (or given), -1 otherwise.
int ReadRequestImages(const LoadGraphRequest* request, RequestImages* images) {
  // Sources are tried in a fixed order: a file or memory image first, then a DIB, then the
  // caller's base images. The function returns -1 when none is set or when reading fails.
  const LoadGraphSettings& settings = request->settings;
  if (request->fileName != nullptr || request->memoryImage != nullptr) {
    // When both a file name and a memory image are set, the file name wins.
    const bool fromMemory = request->fileName == nullptr;
    // An alpha image is requested when separate alpha images are in use. It is also requested when
    // a memory alpha image was given explicitly, even with noSeparateAlpha set.
    const bool wantAlpha = settings.create.noSeparateAlpha == 0 ||
                           (fromMemory && request->alphaMemoryImage != nullptr);
    // A negative memory size is clamped to 0 before conversion to size_t, so it cannot turn into a
    // huge length.
    const int loaded = LoadBaseImageWithAlphaImage(
        &settings.image, request->fileName, request->memoryImage,
        static_cast<size_t>(std::max(request->memorySize, 0)), fromMemory ? 1 : 0,
        request->alphaMemoryImage, static_cast<size_t>(std::max(request->alphaMemorySize, 0)),
        fromMemory ? AlphaImageFromMemory : AlphaImageFromFile, &images->color,
        wantAlpha ? &images->alpha : nullptr, request->flip != 0 ? 1 : 0, settings.transparentOff);
    if (loaded < 0) return -1;
    images->owned = true;
    // A zero result means an alpha image was produced too. Any other non-negative result means the
    // colour image alone was produced.
    images->hasAlpha = loaded == 0;
    return 0;
  }
  if (request->bitmapInfo != nullptr) {
    if (MakeBaseImageFromDIB(request->bitmapInfo, request->bitmapBits, &images->color, 1) < 0) {
      return -1;
    }
    images->owned = true;
    // A DIB alpha image that fails to convert is ignored, and the load goes on with colour only.
    if (request->alphaBitmapInfo != nullptr &&
        MakeBaseImageFromDIB(request->alphaBitmapInfo, request->alphaBitmapBits, &images->alpha, 1) >= 0) {
      images->hasAlpha = true;
    }
    // Read images are owned here, so they are flipped in place.
    if (request->flip != 0) {
      FlipBaseImageHorizontal(&images->color);
      if (images->hasAlpha) FlipBaseImageHorizontal(&images->alpha);
    }
    return 0;
  }
  if (request->colorImage != nullptr) {
    images->callerColor = request->colorImage;
    images->callerAlpha = request->alphaImage;
    // The caller's own images are flipped in place. FlipCallerImagesBack flips them again after
    // the graph is made, so the caller gets them back as given.
    if (request->flip != 0) {
      FlipBaseImageHorizontal(request->colorImage);
      if (request->alphaImage != nullptr) FlipBaseImageHorizontal(request->alphaImage);
    }
    return 0;
  }
  return -1;
}

// Undoes the flip applied to caller base images by flipping them a second time. It does nothing
// unless the request asks for a flip and names a colour image.
void FlipCallerImagesBack(const LoadGraphRequest* request) {
  if (request->flip == 0 || request->colorImage == nullptr) return;
  FlipBaseImageHorizontal(request->colorImage);
  if (request->alphaImage != nullptr) FlipBaseImageHorizontal(request->alphaImage);
}

// Opens the file through the load settings' own file functions and closes it at once.
// RunLoadRequest uses this to tell a missing file from one that failed to decode.
bool FileOpens(const LoadGraphSettings& settings, const char16_t* fileName) {
  void* stream = settings.image.fileFunctions.Open(fileName, 0, 1, 0);
  if (stream == nullptr) return false;
  settings.image.fileFunctions.Close(stream);
  return true;
}

// Passes exactly one source kind to Graphics_Image_SetLoadSource: the file name, else the memory
// images, else the base images, with null for the rest. A DIB request matches none of these and
// records only the flags.
void RecordSource(const LoadGraphRequest* request, int graph, int loader) {
  const LoadGraphSettings& settings = request->settings;
  const bool file = request->fileName != nullptr;
  const bool memory = !file && request->memoryImage != nullptr;
  const bool base = !file && !memory && request->colorImage != nullptr;
  Graphics_Image_SetLoadSource(
      settings.dontKeepSource, graph, file ? request->fileName : nullptr, nullptr, nullptr, nullptr,
      memory ? request->memoryImage : nullptr, request->memorySize,
      memory ? request->alphaMemoryImage : nullptr, request->alphaMemorySize,
      base ? request->colorImage : nullptr, base ? request->alphaImage : nullptr, request->flip,
      settings.image.premultiply, settings.transparentOff, -1, loader);
}

// Reads and creates (or reloads) one graph. 0 or -1.
int RunLoadRequest(LoadGraphRequest* request, int graph, int loader) {
  // When the request holds images, the graph is created or reloaded from them. Otherwise a new
  // load from a file or memory is retried by opening the same source as a movie graph.
  RequestImages images;
  if (ReadRequestImages(request, &images) == 0) {
    int result = Graphics_Image_CreateFromBaseImages(&request->settings, request->reload, graph,
                                                     images.Color(), images.Alpha(), loader);
    // The recorded base images are the caller's as they were given.
    FlipCallerImagesBack(request);
    // The source is recorded only after a successful create, and after the caller's images are
    // back in their original orientation.
    if (result == 0) RecordSource(request, graph, loader);
    return result;
  }
  // A reload never falls back to a movie: the existing graph was made from images.
  if (request->reload != 0) return -1;
  if (request->fileName == nullptr && request->memoryImage == nullptr) return -1;
  // A file that cannot be opened is logged and fails here instead of being handed to the movie
  // opener.
  if (request->fileName != nullptr && !FileOpens(request->settings, request->fileName)) {
    LogFormatUtf16(u"画像ファイル %s がありません", request->fileName);
    return -1;
  }
  if (Graphics_Image_OpenMovieAsGraph(request, graph, request->fileName, request->memoryImage,
                                      request->memorySize, 1, request->movieOption, loader) != 0) {
    return -1;
  }
  // A movie graph starts filled with zero colour and zero alpha.
  Graphics_Image_FillGraph(graph, 0, 0, 0, 0);
  return 0;
}

// ---- Queued loads --------------------------------------------------------------

void PackImage(void* block, int* offset, const BASEIMAGE* image) {
  // The struct is packed first and then its pixel bytes. A null image packs a zero-size struct and
  // no pixels, and UnpackImage relies on that order.
  PackASyncStruct(block, offset, image, image != nullptr ? static_cast<int>(sizeof(BASEIMAGE)) : 0);
  if (image != nullptr) {
    // The byte count has already passed CanPackImage, so it fits in an int.
    PackASyncStruct(block, offset, image->pixels, static_cast<int>(Graphics_Image_BaseImageBytes(image)));
  }
}

BASEIMAGE* UnpackImage(const void* parameters, int* offset) {
  // The pixels pointer in the unpacked struct still refers to the caller's memory. It is repointed
  // at the packed copy that follows the struct.
  auto* image = static_cast<BASEIMAGE*>(const_cast<void*>(UnpackASyncStruct(parameters, offset)));
  if (image != nullptr) image->pixels = const_cast<void*>(UnpackASyncStruct(parameters, offset));
  return image;
}

bool CanPackImage(const BASEIMAGE* image) {
  // A null image always passes. Otherwise the image needs pixels and a byte count that is not
  // negative and fits in an int.
  return image == nullptr || (image->pixels != nullptr && FitsInt(Graphics_Image_BaseImageBytes(image)));
}

void PackRequest(void* block, int* offset, const LoadGraphRequest* request, const char16_t* path) {
  // Packs the struct followed by each buffer it points to. UnpackRequest must read them in exactly
  // this order.
  PackASyncStruct(block, offset, request, static_cast<int>(sizeof(LoadGraphRequest)));
  // The path packed here replaces the request's fileName on unpacking; QueueLoad passes the full
  // path.
  PackASyncString(block, offset, path);
  PackASyncStruct(block, offset, request->memoryImage, request->memoryImage != nullptr ? request->memorySize : 0);
  PackASyncStruct(block, offset, request->alphaMemoryImage,
                  request->alphaMemoryImage != nullptr ? request->alphaMemorySize : 0);
  PackImage(block, offset, request->colorImage);
  PackImage(block, offset, request->alphaImage);
  // The handles array takes count four-byte entries, so the queued body writes into its own copy
  // of the array.
  PackASyncStruct(block, offset, request->handles,
                  request->handles != nullptr ? request->count * static_cast<int>(sizeof(int32_t)) : 0);
}

LoadGraphRequest UnpackRequest(ASyncLoadRequest* queued) {
  const unsigned char* parameters = ASyncLoadParameters(queued);
  int offset = 0;
  // The struct is copied out first. Every pointer field is then reset to data inside the queued
  // parameter block instead of the caller's buffers.
  LoadGraphRequest request = *static_cast<const LoadGraphRequest*>(UnpackASyncStruct(parameters, &offset));
  request.fileName = UnpackASyncString(parameters, &offset);
  request.memoryImage = UnpackASyncStruct(parameters, &offset);
  request.alphaMemoryImage = UnpackASyncStruct(parameters, &offset);
  request.colorImage = UnpackImage(parameters, &offset);
  request.alphaImage = UnpackImage(parameters, &offset);
  request.handles = static_cast<int32_t*>(const_cast<void*>(UnpackASyncStruct(parameters, &offset)));
  return request;
}

// Under the graph handle-type lock, stores the result on the handle and, when requested, marks a
// failed handle for deletion after its load. The async load is ended outside the lock. If the
// handle no longer exists, only that end call runs.
void EndGraphLoad(int graph, int result, int deleteOnFailure) {
  {
    CsHold hold(&HandleTypeTable[HandleTypeGraph].lock, __FILE__, __LINE__);
    if (HandleHeader* header = LookupHandleData(graph)) {
      header->asyncResult = result;
      if (result != 0 && deleteOnFailure != 0) header->deleteAfterLoad = 1;
    }
  }
  EndHandleASyncLoad(graph);
}

void LoadGraphASyncBody(ASyncLoadRequest* queued) {
  LoadGraphRequest request = UnpackRequest(queued);
  const int result = RunLoadRequest(&request, request.graph, 1);
  // A failed new graph is marked for deletion, while a failed reload keeps its existing handle.
  EndGraphLoad(request.graph, result, request.reload == 0 ? 1 : 0);
}

// Queues the request for the handle; false when it cannot be queued.
bool QueueLoad(LoadGraphRequest* request, ASyncLoadRoutine body) {
  // The packed file name is the one BuildFullPath writes into this buffer, not the caller's
  // string.
  char16_t full[1024];
  const char16_t* path = request->fileName;
  if (path != nullptr) {
    BuildFullPath(path, full, sizeof(full), nullptr);
    path = full;
  }
  // Oversized or pixel-less images are rejected before anything is queued, so packing never sees
  // them.
  if (!CanPackImage(request->colorImage) || !CanPackImage(request->alphaImage)) return false;
  // The lambda fills the block that QueueHandleASyncRequest provides. It captures path, which
  // points into the local buffer full, still alive during this call.
  return QueueHandleASyncRequest(request->graph, body, [&](void* block, int* offset) {
    PackRequest(block, offset, request, path);
  });
}

int AllocGraph(int wanted) {
  // A wanted handle is requested only when it is positive; otherwise -1 lets AllocHandle choose.
  return AllocHandle(HandleTypeGraph, 0, wanted > 0 ? wanted : -1);
}

// ---- Colour key to alpha -------------------------------------------------------

// An A8R8G8B8 copy where the key colour is transparent and each visible
// pixel lends its colour to its transparent neighbours, so filtered edges do
// not bleed the key colour.
int MakeColorKeyedCopy(const BASEIMAGE* source, uint32_t key, BASEIMAGE* copy) {
  // Every output pixel is written in the first pass, so the copy needs no clearing.
  if (MakeBaseImageARGB8(source->width, source->height, copy) != 0) return -1;
  const int width = source->width;
  const int height = source->height;
  const bool sourceAlpha = source->format.alphaWidth != 0;
  // Transparency is kept apart from the pixels because the second pass overwrites the RGB of
  // transparent pixels, after which the key test could not be repeated on the copy.
  std::vector<uint8_t> transparent(static_cast<size_t>(width) * height);
  auto* pixels = static_cast<uint8_t*>(copy->pixels);
  auto at = [&](int x, int y) { return reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * copy->pitch) + x; };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int red = 0;
      int green = 0;
      int blue = 0;
      int alpha = 0;
      GetBaseImagePixel(const_cast<BASEIMAGE*>(source), x, y, &red, &green, &blue, &alpha);
      const uint32_t rgb = static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue);
      // Only the low 24 bits take part in the comparison; the key's top byte is ignored.
      const bool isKey = rgb == (key & 0xFFFFFF);
      transparent[static_cast<size_t>(y) * width + x] = isKey ? 1 : 0;
      // Key pixels get alpha 0. Other pixels keep the source alpha when the source has an alpha
      // channel, and 255 otherwise.
      const uint32_t a = isKey ? 0 : sourceAlpha ? static_cast<uint32_t>(alpha) : 255;
      *at(x, y) = a << 24 | rgb;
    }
  }
  // Visible pixels are visited in scan order and each writes its colour into every transparent
  // neighbour, so the last writer wins. For a transparent pixel the neighbours come up, left,
  // right, down, so a visible pixel below wins. Example: key 0xFF00FF with red above and blue
  // below ends as 0x000000FF.
  static constexpr int kNeighbours[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (transparent[static_cast<size_t>(y) * width + x] != 0) continue;
      const uint32_t rgb = *at(x, y) & 0xFFFFFF;
      for (const auto& step : kNeighbours) {
        const int nx = x + step[0];
        const int ny = y + step[1];
        if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
        // Only the RGB is written. The top byte stays 0, so the pixel remains fully transparent.
        if (transparent[static_cast<size_t>(ny) * width + nx] != 0) *at(nx, ny) = rgb;
      }
    }
  }
  return 0;
}

bool IsPaletteCandidate(const BASEIMAGE* image, const BASEIMAGE* alpha,
                        const CreateGraphSettings& settings) {
  // A palette graph is chosen only for kind 0 with one byte per pixel and exactly the masks
  // 0xFF0000, 0xFF00 and 0xFF.
  const ColorFormat& format = image->format;
  if (format.kind != 0 || format.bytesPerPixel != 1 || format.redMask != 0xFF0000 ||
      format.greenMask != 0xFF00 || format.blueMask != 0xFF) {
    return false;
  }
  // A separate alpha image or a set noPaletteGraph rules out a palette.
  if (alpha != nullptr || settings.noPaletteGraph != 0) return false;
  const bool hardware = GraphicsSystem.deviceReady != 0 && GraphicsBackendKind != 0;
  // A format with alpha bits qualifies only when the device is ready and the backend kind is
  // non-zero.
  return hardware || format.alphaWidth == 0;
}

}  // namespace

int64_t Graphics_Image_BaseImageBytes(const BASEIMAGE* image) {
  // A cubeFlag of 6 multiplies the size by six faces. Example: pitch 1024 and height 256 give
  // 1024*256*6 = 1,572,864 bytes.
  const int faces = image->cubeFlag == 6 ? 6 : 1;
  // Non-zero kinds and mipmapped images take their size from GetBaseImageDataSize, and a negative
  // result there becomes -1.
  if (image->format.kind != 0 || image->mipCount >= 2) {
    const int64_t size = GetBaseImageDataSize(image);
    return size < 0 ? -1 : size * faces;
  }
  // The product is computed in 64 bits, so large cube maps do not overflow int.
  return int64_t{image->pitch} * image->height * faces;
}

// ---- Settings ------------------------------------------------------------------------

int Graphics_Image_InitCreateGraphSettings(CreateGraphSettings* settings, int colorBits,
                                           int alphaFlag, int alphaTest) {
  *settings = CreateGraphSettings{};
  // Unlike DefaultCreateSettings, this sets a transparent colour, one mip level and no separate
  // alpha image. It always returns 0.
  settings->transparentColor = 0xFF00FF;
  settings->colorBits = colorBits;
  settings->alphaChannel = alphaFlag;
  settings->alphaTest = alphaTest;
  settings->systemMemory = 1;
  settings->mipCount = 1;
  settings->noSeparateAlpha = 1;
  return 0;
}

int Graphics_Image_InitDrawableGraphSettings(CreateGraphSettings* settings, int colorBits,
                                             int alphaFlag) {
  Graphics_Image_InitCreateGraphSettings(settings, colorBits, alphaFlag, 0);
  // Drawable graphs are not placed in system memory, and drawableAlpha follows alphaFlag.
  settings->systemMemory = 0;
  settings->drawable = 1;
  settings->drawableAlpha = alphaFlag;
  return 0;
}

int Graphics_Image_FillCreateGraphSettings(CreateGraphSettings* settings) {
  *settings = gCurrent.create;
  settings->floatChannel = 0;
  settings->channelCount = 0;
  settings->option0 = 0;
  settings->option1 = 0;
  settings->systemFlag = 0;
  settings->wantedHandles = nullptr;
  settings->wantedHandleCount = 0;
  // The caller gets its own TrackedAlloc copy of the wanted-handle array and must TrackedFree
  // wantedHandles, as every caller here does.
  const int count = GraphicsSystem.dividedGraphHandleCount;
  if (GraphicsSystem.dividedGraphHandles != nullptr && count > 0) {
    const size_t bytes = sizeof(int32_t) * static_cast<size_t>(count);
    auto* copy = static_cast<int32_t*>(TrackedAlloc(bytes, __FILE__, __LINE__));
    // Allocation failure is logged and the function still returns 0, leaving wantedHandles null
    // with a count of 0.
    if (copy == nullptr) {
      LogFormatUtf16(u"分割画像グラフィックハンドル値指定用配列のメモリ %dbyte の確保に失敗しました",
                     static_cast<int>(bytes));
      return 0;
    }
    std::memcpy(copy, GraphicsSystem.dividedGraphHandles, bytes);
    settings->wantedHandles = copy;
    settings->wantedHandleCount = count;
  }
  return 0;
}

int Graphics_Image_FillLoadGraphSettings(LoadGraphSettings* settings) {
  *settings = LoadGraphSettings{};
  // Image parameters and movie parameters are filled before the create settings. The four extra
  // flags then come from the shared settings.
  FillImageLoadParams(&settings->image, 0);
  InitOpenMovieParams(&settings->movie);
  Graphics_Image_FillCreateGraphSettings(&settings->create);
  settings->create.transparentColor = gCurrent.create.transparentColor;
  settings->transparentOff = gCurrent.transparentOff;
  settings->colorKeyToAlpha = gCurrent.colorKeyToAlpha;
  settings->colorKeyFromTopLeft = gCurrent.colorKeyFromTopLeft;
  settings->dontKeepSource = gCurrent.dontKeepSource;
  return 0;
}

void Graphics_Image_ResetCreateGraphSettings() {
  // Also frees the array that SetCreateGraphWantedHandles installed, so no wanted handles carry
  // over.
  gCurrent = CurrentGraphSettings{};
  TrackedFree(GraphicsSystem.dividedGraphHandles);
  GraphicsSystem.dividedGraphHandles = nullptr;
  GraphicsSystem.dividedGraphHandleCount = 0;
}

int SetTransparentColorRGB(int red, int green, int blue) {
  // Ignored when the screen colour depth is 8.
  if (GraphicsScreen.colorDepth == 8) return 0;
  // Each component is masked to its low byte. Example: red 300 becomes 300 & 0xFF = 44, giving
  // 0x2C0000.
  const uint32_t color = static_cast<uint32_t>(red & 0xFF) << 16 |
                         static_cast<uint32_t>(green & 0xFF) << 8 | static_cast<uint32_t>(blue & 0xFF);
  gCurrent.create.transparentColor = color;
  // The image loader's transparent colour is kept in step with the shared setting.
  SetImageLoadTransparentColor(color);
  return 0;
}

int SetTransparentColorEnabled(int on) {
  // Stored inverted: on = 0 sets transparentOff to 1.
  gCurrent.transparentOff = on == 0 ? 1 : 0;
  return 0;
}

int SetUseSeparateAlphaImage(int on) {
  // Stored inverted as noSeparateAlpha.
  gCurrent.create.noSeparateAlpha = on == 0 ? 1 : 0;
  return 0;
}

int SetCreateGraphSettingFlag(int on) {
  // Stored inverted as noPaletteGraph, which IsPaletteCandidate reads.
  gCurrent.create.noPaletteGraph = on == 0 ? 1 : 0;
  return 0;
}

int SetCreatedGraphsDeletable(int on) {
  // Stored inverted as keepFlag.
  gCurrent.create.keepFlag = on == 0 ? 1 : 0;
  return 0;
}

int SetCreateGraphColorBits(int bits) {
  gCurrent.create.colorBits = bits;
  return 0;
}

int SetCreateGraphAlphaChannel(int on) {
  gCurrent.create.alphaChannel = on;
  return 0;
}

int SetCreateGraphAlphaTest(int on) {
  gCurrent.create.alphaTest = on;
  return 0;
}

int SetCreateGraphMipCount(int count) {
  gCurrent.create.mipCount = count;
  return 0;
}

int SetCreateGraphMaxTextureSize(int size) {
  gCurrent.create.maxTextureSize = size;
  return 0;
}

int SetCreateGraphWantedHandle(int handle) {
  gCurrent.create.wantedHandle = handle;
  return 0;
}

int SetCreateGraphWantedHandles(const int* handles, int count) {
  // The previous array is always freed first. A null pointer or a count of zero or less just
  // leaves no array.
  TrackedFree(GraphicsSystem.dividedGraphHandles);
  GraphicsSystem.dividedGraphHandles = nullptr;
  GraphicsSystem.dividedGraphHandleCount = 0;
  if (handles == nullptr || count <= 0) return 0;
  const size_t bytes = sizeof(int) * static_cast<size_t>(count);
  auto* copy = static_cast<int*>(TrackedAlloc(bytes, __FILE__, __LINE__));
  // On allocation failure the function returns -1 with the array already cleared.
  if (copy == nullptr) return -1;
  std::memcpy(copy, handles, bytes);
  GraphicsSystem.dividedGraphHandles = copy;
  GraphicsSystem.dividedGraphHandleCount = count;
  return 0;
}

int SetColorKeyToAlpha(int on) {
  gCurrent.colorKeyToAlpha = on;
  return 0;
}

int SetColorKeyFromTopLeftPixel(int on) {
  gCurrent.colorKeyFromTopLeft = on;
  return 0;
}

int SetDontKeepGraphSource(int on) {
  gCurrent.dontKeepSource = on;
  return 0;
}

int SetCreateGraphSingleTexture(int on) {
  gCurrent.create.singleTexture = on;
  return 0;
}

char16_t* Graphics_Image_WidenFileName(const char* fileName) {
  // Returns a new TrackedAlloc buffer that the caller must free, or null on a null name or any
  // failure.
  if (fileName == nullptr) return nullptr;
  const CharEncoding code = GetCurrentCharCode();
  // When the current character code is UTF-16LE, the char pointer already holds char16_t text. It
  // is copied together with its terminator.
  if (code == CharCodeUtf16LE) {
    const auto* wide = reinterpret_cast<const char16_t*>(fileName);
    const size_t bytes = (static_cast<size_t>(WideCharCount(wide)) + 1) * sizeof(char16_t);
    auto* copy = static_cast<char16_t*>(TrackedAlloc(bytes, __FILE__, __LINE__));
    if (copy != nullptr) std::memcpy(copy, wide, bytes);
    return copy;
  }
  // The first call, with no buffer, returns the required size. That value goes straight to
  // TrackedAlloc, so it is used as a byte count.
  const int needed = CodeStrConvert(fileName, -1, code, nullptr, 0, CharCodeUtf16LE);
  if (needed <= 0) return nullptr;
  auto* wide = static_cast<char16_t*>(TrackedAlloc(static_cast<size_t>(needed), __FILE__, __LINE__));
  if (wide == nullptr) return nullptr;
  CodeStrConvert(fileName, -1, code, wide, static_cast<size_t>(needed), CharCodeUtf16LE);
  return wide;
}

// ---- Loads -----------------------------------------------------------------------------

int Graphics_Image_LoadGraphRequest(LoadGraphRequest* request, int async, int loader) {
  // For a new load, a positive request->graph is used as the handle as is; otherwise a handle is
  // allocated. A reload needs an existing graph with no async load pending.
  if (loader == 0) WaitWhileInactive();
  bool made = false;
  int graph = request->graph;
  if (request->reload != 0) {
    GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 1);
    if (record == nullptr || record->header.asyncLoadCount != 0) return -1;
  } else if (graph <= 0) {
    graph = AllocGraph(request->settings.create.wantedHandle);
    if (graph == -1) return -1;
    made = true;
  }
  // The handle is written back so that QueueLoad packs it and the async body reads request.graph.
  request->graph = graph;
  // Requests are queued only when loader is 0. Otherwise, or with async off, the load runs here.
  if (async != 0 && loader == 0) {
    if (!QueueLoad(request, &LoadGraphASyncBody)) {
      if (made) DeleteGraphHandle(graph);
      return -1;
    }
    // A queued new load returns its handle at once, while its image arrives later. A reload
    // returns 0 in both paths.
    return request->reload != 0 ? 0 : graph;
  }
  if (RunLoadRequest(request, graph, loader) != 0) {
    // Only a handle allocated by this call is freed on failure; a caller-given handle stays.
    if (made) FreeHandle(graph, 0, nullptr);
    return -1;
  }
  return request->reload != 0 ? 0 : graph;
}

int LoadGraphFromFileWide(const char16_t* fileName, int) {
  if (fileName == nullptr) return -1;
  LoadGraphRequest request{};
  Graphics_Image_FillLoadGraphSettings(&request.settings);
  request.graph = -1;
  request.fileName = fileName;
  const int result = Graphics_Image_LoadGraphRequest(&request, IsASyncLoadOn(), 0);
  // Frees the wanted-handle copy made by Graphics_Image_FillLoadGraphSettings.
  TrackedFree(request.settings.create.wantedHandles);
  return result;
}

int LoadGraphFromFile(const char* fileName, int not3D) {
  char16_t* wide = Graphics_Image_WidenFileName(fileName);
  if (wide == nullptr) return -1;
  const int result = LoadGraphFromFileWide(wide, not3D);
  TrackedFree(wide);
  return result;
}

int LoadBlendGraphFromFile(const char* fileName) {
  const int saved = gCurrent.create.blendGraph;
  // blendGraph is set only around this one load and is restored even when it fails.
  gCurrent.create.blendGraph = 1;
  const int result = LoadGraphFromFile(fileName, 0);
  gCurrent.create.blendGraph = saved;
  return result;
}

int ReloadGraphFromFile(const char* fileName, int graph, int flip) {
  char16_t* wide = Graphics_Image_WidenFileName(fileName);
  if (wide == nullptr) return -1;
  LoadGraphRequest request{};
  Graphics_Image_FillLoadGraphSettings(&request.settings);
  request.reload = 1;
  request.graph = graph;
  request.fileName = wide;
  request.flip = flip;
  // The same path as a new load, but reload makes Graphics_Image_LoadGraphRequest require the
  // existing graph and return 0 on success.
  const int result = Graphics_Image_LoadGraphRequest(&request, IsASyncLoadOn(), 0);
  TrackedFree(request.settings.create.wantedHandles);
  TrackedFree(wide);
  return result;
}

int ReloadGraphFromMemImage(const void* image, int size, int graph, const void* alphaImage,
                            int alphaSize, int, int flip) {
  if (image == nullptr) return -1;
  LoadGraphRequest request{};
  Graphics_Image_FillLoadGraphSettings(&request.settings);
  request.reload = 1;
  request.graph = graph;
  request.memoryImage = image;
  request.memorySize = size;
  request.alphaMemoryImage = alphaImage;
  request.alphaMemorySize = alphaSize;
  request.flip = flip;
  const int result = Graphics_Image_LoadGraphRequest(&request, IsASyncLoadOn(), 0);
  TrackedFree(request.settings.create.wantedHandles);
  return result;
}

int Graphics_Image_CreateGraphFromMemImageWithParam(const LoadGraphSettings* settings,
                                                    const void* image, int size,
                                                    const void* alphaImage, int alphaSize,
                                                    int async) {
  // The settings are copied whole. Any wantedHandles array in them stays the caller's to free.
  LoadGraphRequest request{};
  request.settings = *settings;
  request.graph = -1;
  request.memoryImage = image;
  request.memorySize = size;
  request.alphaMemoryImage = alphaImage;
  request.alphaMemorySize = alphaSize;
  return Graphics_Image_LoadGraphRequest(&request, async, 0);
}

int Graphics_Image_CreateGraphFromBaseImagesWithParam(const LoadGraphSettings* settings,
                                                      BASEIMAGE* colorImage, BASEIMAGE* alphaImage,
                                                      int async) {
  LoadGraphRequest request{};
  request.settings = *settings;
  request.graph = -1;
  request.colorImage = colorImage;
  request.alphaImage = alphaImage;
  return Graphics_Image_LoadGraphRequest(&request, async, 0);
}

int CreateGraphFromBaseImages(BASEIMAGE* colorImage, BASEIMAGE* alphaImage, int, int loader) {
  if (colorImage == nullptr) return -1;
  LoadGraphRequest request{};
  Graphics_Image_FillLoadGraphSettings(&request.settings);
  request.graph = -1;
  request.colorImage = colorImage;
  request.alphaImage = alphaImage;
  const int result =
      Graphics_Image_LoadGraphRequest(&request, loader != 0 ? 0 : IsASyncLoadOn(), loader);
  TrackedFree(request.settings.create.wantedHandles);
  return result;
}

// ---- From base images ----------------------------------------------------------------

int Graphics_Image_CreateFromBaseImages(const LoadGraphSettings* settings, int reload, int graph,
                                        const BASEIMAGE* colorImage, const BASEIMAGE* alphaImage,
                                        int async) {
  // The colour key becomes alpha only for new graphs, and only with colorKeyToAlpha on,
  // transparency on, kind 0 and no cube map.
  if (colorImage == nullptr) return -1;
  BASEIMAGE keyed{};
  // These struct copies let the format masks be updated without touching the caller's structs.
  // Pixels are shared, not copied.
  BASEIMAGE color = *colorImage;
  BASEIMAGE alpha = alphaImage != nullptr ? *alphaImage : BASEIMAGE{};
  if (reload == 0 && settings->colorKeyToAlpha != 0 && settings->transparentOff == 0 &&
      color.format.kind == 0 && color.cubeFlag != 6) {
    if (MakeColorKeyedCopy(&color, settings->create.transparentColor, &keyed) != 0) return -1;
    // The keyed copy replaces the colour image for the rest of the call and is released at the
    // end.
    color = keyed;
  }
  UpdateColorFormatUnusedMask(&color.format);
  if (alphaImage != nullptr) UpdateColorFormatUnusedMask(&alpha.format);
  const BASEIMAGE* alphaUsed = alphaImage != nullptr ? &alpha : nullptr;
  int result = 0;
  LoadGraphSettings local = *settings;
  if (reload != 0) {
    GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, async);
    // A reload must match the existing graph's size, and any alpha image must match the colour
    // image.
    if (record == nullptr || record->width != color.width || record->height != color.height ||
        (alphaUsed != nullptr && (alpha.width != color.width || alpha.height != color.height))) {
      result = -1;
    }
  } else {
    // The top-left pixel's RGB replaces the transparent colour for this load only, through the
    // local copy of the settings.
    if (local.colorKeyFromTopLeft != 0 && color.format.kind == 0) {
      int red = 0;
      int green = 0;
      int blue = 0;
      int alphaValue = 0;
      GetBaseImagePixel(&color, 0, 0, &red, &green, &blue, &alphaValue);
      local.create.transparentColor = static_cast<uint32_t>(red) << 16 |
                                      static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue);
    }
    result = Graphics_Image_CreateFromBaseImage(&local, graph, &color, alphaUsed, async);
  }
  if (result == 0) {
    // Pixels are transferred only after setup or the size check succeeds; the transparency flag is
    // 1 unless transparentOff is set.
    result = Graphics_Image_TransferImageAt(&color, alphaUsed, 0, 0, graph,
                                            local.transparentOff == 0 ? 1 : 0, async);
  }
  // keyed.pixels is non-null only when a keyed copy was made.
  if (keyed.pixels != nullptr) ReleaseBaseImage(&keyed);
  return result;
}

int Graphics_Image_CreateFromBaseImage(const LoadGraphSettings* settings, int graph,
                                       const BASEIMAGE* colorImage, const BASEIMAGE* alphaImage,
                                       int async) {
  if (async == 0) WaitWhileInactive();
  // An alpha image must match the colour image's size.
  if (alphaImage != nullptr &&
      (alphaImage->width != colorImage->width || alphaImage->height != colorImage->height)) {
    return -1;
  }
  CreateGraphSettings create = settings->create;
  create.cubeMap = colorImage->cubeFlag == 6 ? 1 : 0;
  const bool palette = IsPaletteCandidate(colorImage, alphaImage, create);
  const ColorFormat& format = colorImage->format;
  // Channel data from the format goes to the drawable fields for drawable graphs and to the plain
  // fields otherwise.
  if (format.channelCount != 0 && format.channelBits != 0) {
    create.channelBits = format.channelBits;
    if (create.drawable != 0) {
      create.drawableFloat = format.floatFlag;
      create.drawableChannelCount = format.channelCount;
    } else {
      create.floatChannel = format.floatFlag;
      create.channelCount = format.channelCount;
    }
  }
  // The graph gets an alpha channel when the format has alpha bits or a separate alpha image is
  // given.
  const int alpha = format.alphaWidth != 0 || alphaImage != nullptr ? 1 : 0;
  // -1 is passed for a single-level image, and the image's own count is passed for two or more
  // levels.
  const int mips = colorImage->mipCount >= 2 ? colorImage->mipCount : -1;
  return Graphics_Image_SetupGraphImage(&create, graph, colorImage->width, colorImage->height, alpha,
                                        palette ? 1 : 0, palette ? 8 : 0, format.kind, mips, async);
}

// ---- Empty and drawable graphs -----------------------------------------------------------

namespace {

void MakeEmptyGraphASyncBody(ASyncLoadRequest* queued) {
  // The values are read in the order that Graphics_Image_MakeEmptyGraphWithParam packs them:
  // settings, handle, width, height, palette flag, palette bits.
  const unsigned char* parameters = ASyncLoadParameters(queued);
  int offset = 0;
  const auto* settings = static_cast<const CreateGraphSettings*>(UnpackASyncStruct(parameters, &offset));
  const int graph = UnpackASyncInt(parameters, &offset);
  const int width = UnpackASyncInt(parameters, &offset);
  const int height = UnpackASyncInt(parameters, &offset);
  const int palette = UnpackASyncInt(parameters, &offset);
  const int paletteBits = UnpackASyncInt(parameters, &offset);
  const int result = Graphics_Image_SetupGraphImage(settings, graph, width, height,
                                                    settings->alphaChannel, palette, paletteBits, 0,
                                                    -1, 1) == 0 ? 0 : -1;
  // A failed empty graph is always marked for deletion.
  EndGraphLoad(graph, result, 1);
}

}  // namespace

int Graphics_Image_MakeEmptyGraphWithParam(const CreateGraphSettings* settings, int width,
                                           int height, int, int paletteFlag, int paletteBits,
                                           int async, int loader) {
  // The fourth parameter is unused. A handle allocated here is freed on any failure.
  if (loader == 0) WaitWhileInactive();
  const int graph = AllocGraph(settings->wantedHandle);
  if (graph == -1) return -1;
  if (async != 0 && loader == 0) {
    const bool queued = QueueHandleASyncRequest(graph, &MakeEmptyGraphASyncBody, [&](void* block, int* offset) {
      PackASyncStruct(block, offset, settings, static_cast<int>(sizeof(CreateGraphSettings)));
      // The integers are packed in the order MakeEmptyGraphASyncBody reads them.
      for (int value : {graph, width, height, paletteFlag, paletteBits}) PackASyncInt(block, offset, value);
    });
    if (!queued) {
      FreeHandle(graph, 0, nullptr);
      return -1;
    }
    return graph;
  }
  if (Graphics_Image_SetupGraphImage(settings, graph, width, height, settings->alphaChannel,
                                     paletteFlag, paletteBits, 0, -1, loader) != 0) {
    FreeHandle(graph, 0, nullptr);
    return -1;
  }
  return graph;
}

int CreateEmptyGraph(int width, int height, int not3D) {
  CreateGraphSettings settings;
  Graphics_Image_FillCreateGraphSettings(&settings);
  const int result = Graphics_Image_MakeEmptyGraphWithParam(&settings, width, height, not3D, 0, 0,
                                                            IsASyncLoadOn(), 0);
  TrackedFree(settings.wantedHandles);
  return result;
}

int CreateDrawableGraph(int width, int height, int alphaFlag) {
  const bool hardware = GraphicsSystem.deviceReady != 0 && GraphicsBackendKind != 0;
  // A drawable graph with alpha is refused unless the device is ready and the backend kind is
  // non-zero.
  if (alphaFlag != 0 && !hardware) return -1;
  CreateGraphSettings settings;
  Graphics_Image_FillCreateGraphSettings(&settings);
  settings.drawable = 1;
  settings.alphaChannel = alphaFlag;
  settings.drawableAlpha = alphaFlag;
  const int result = Graphics_Image_MakeEmptyGraphWithParam(&settings, width, height, 0, 0, 0,
                                                            IsASyncLoadOn(), 0);
  TrackedFree(settings.wantedHandles);
  return result;
}

// ---- Derived graphs ----------------------------------------------------------------------

int Graphics_Image_DeriveGraphRegionToHandle(int graph, int floatFlag, int x, float fx, int y,
                                             float fy, int width, float fwidth, int height,
                                             float fheight, int parent, int async) {
  GraphRecord* source = Graphics_Image_LookupGraphRecord(parent, async);
  if (source == nullptr) return -1;
  // The start must lie inside the parent in both integer and float coordinates, and the size must
  // be positive.
  if (x < 0 || y < 0 || x >= source->width || y >= source->height) return -1;
  if (fx < 0.0f || fy < 0.0f || fx >= source->fwidth || fy >= source->fheight) return -1;
  if (width <= 0 || height <= 0) return -1;
  // The size is clipped to the parent's edge. Example: parent width 100, x 90 and width 32 give
  // width 10.
  width = std::min(width, source->width - x);
  height = std::min(height, source->height - y);
  fwidth = std::min(fwidth, source->fwidth - fx);
  fheight = std::min(fheight, source->fheight - fy);
  return Graphics_Image_AttachSharedRegion(graph, floatFlag, x, fx, y, fy, width, fwidth, height,
                                           fheight, parent, async);
}

int Graphics_Image_DeriveGraphRegionWithParam(int floatFlag, int x, float fx, int y, float fy,
                                              int width, float fwidth, int height, float fheight,
                                              int parent, int async) {
  // Uses the shared wanted handle directly rather than a filled settings copy.
  const int graph = AllocGraph(gCurrent.create.wantedHandle);
  if (graph == -1) return -1;
  if (Graphics_Image_DeriveGraphRegionToHandle(graph, floatFlag, x, fx, y, fy, width, fwidth,
                                               height, fheight, parent, async) != 0) {
    FreeHandle(graph, 0, nullptr);
    return -1;
  }
  return graph;
}

// ---- Divided graphs ----------------------------------------------------------------------

namespace {

void DeleteNewCells(LoadGraphRequest* request, int made) {
  // Frees the first made cells and sets every slot to -1, skipping those that are already -1.
  for (int index = 0; index < made; ++index) {
    if (request->handles[index] != -1) FreeHandle(request->handles[index], 0, nullptr);
    request->handles[index] = -1;
  }
}

int CellX(const LoadGraphRequest* request, int column) {
  // With flip on, columns are mirrored. Example: 4 columns with step 32 put column 0 at k = 3,
  // which is x 96.
  const int k = request->flip != 0 ? request->columns - 1 - column : column;
  return k * request->columnStep;
}

float CellFX(const LoadGraphRequest* request, int column) {
  const int k = request->flip != 0 ? request->columns - 1 - column : column;
  return static_cast<float>(k) * request->fcolumnStep;
}

// Makes or reloads the cells from the read images. 0 or -1.
int RunDivRequest(LoadGraphRequest* request, int loader) {
  // The image is read once for all cells. A new division makes one base graph from the whole image
  // and derives each cell as a region of it. A reload transfers pixels into the existing cells.
  RequestImages images;
  if (ReadRequestImages(request, &images) != 0) {
    LogFormatUtf16(u"画像ファイル %s のロードに失敗しました",
                   request->fileName != nullptr ? request->fileName : u"");
    return -1;
  }
  const BASEIMAGE* color = images.Color();
  const BASEIMAGE* alpha = images.Alpha();
  int result = 0;
  if (request->count > request->columns * request->rows) {
    result = -1;
  } else if (request->reload != 0) {
    // For a reload, the image must cover every column and row step, and any alpha image must match
    // it in size.
    if (color->width < request->columns * request->columnStep ||
        color->height < request->rows * request->rowStep ||
        (alpha != nullptr && (alpha->width != color->width || alpha->height != color->height))) {
      result = -1;
    } else {
      result = Graphics_Image_TransferDivImages(
          color, alpha, request->count, request->columns, request->rows, request->columnStep,
          request->fcolumnStep, request->rowStep, request->frowStep, request->handles,
          request->flip, request->settings.transparentOff == 0 ? 1 : 0, loader);
    }
  } else {
    result = Graphics_Image_CreateFromBaseImages(&request->settings, 0, request->baseGraph, color,
                                                 alpha, loader);
    for (int index = 0; result == 0 && index < request->count; ++index) {
      const int row = index / request->columns;
      const int column = index % request->columns;
      const int x = CellX(request, column);
      const int k = request->flip != 0 ? request->columns - 1 - column : column;
      // The check uses the column step, not the cell width. Example: width 100, step 32 and k = 3
      // need 128 and fail.
      if (color->width < k * request->columnStep + request->columnStep ||
          color->height < (row + 1) * request->rowStep) {
        LogAddUtf16(u"グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定になってしまっています。 in CreateDivGraphFromGraphImage\n");
        result = -1;
        break;
      }
      // Each cell gets the region at its (possibly flipped) column and its row in both integer and
      // float coordinates, shared from baseGraph.
      if (Graphics_Image_DeriveGraphRegionToHandle(
              request->handles[index], request->floatPositions, x, CellFX(request, column),
              row * request->rowStep, static_cast<float>(row) * request->frowStep,
              request->cellWidth, request->fcellWidth, request->cellHeight, request->fcellHeight,
              request->baseGraph, loader) != 0) {
        LogAddUtf16(u"グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
        result = -1;
      }
    }
  }
  // The caller's images are restored before the source is recorded, as in RunLoadRequest.
  FlipCallerImagesBack(request);
  if (result == 0) {
    // Only the first cell records the source. The other cells share it through the first cell's
    // handle.
    RecordSource(request, request->handles[0], loader);
    for (int index = 1; index < request->count; ++index) {
      Graphics_Image_ShareLoadSource(request->handles[index], nullptr, 0, 0, 0, request->handles[0],
                                     loader);
    }
  } else {
    LogFormatUtf16(u"画像ファイル %s の分割読み込みに失敗しました",
                   request->fileName != nullptr ? request->fileName : u"");
  }
  return result;
}

void LoadDivGraphASyncBody(ASyncLoadRequest* queued) {
  LoadGraphRequest request = UnpackRequest(queued);
  const int result = RunDivRequest(&request, 1);
  // A new division ends the base handle's wait and frees it. Each cell's load then ends with the
  // common result, and failed new cells are marked for deletion.
  if (request.reload == 0) {
    EndHandleASyncLoad(request.baseGraph);
    FreeHandle(request.baseGraph, 0, nullptr);
  }
  for (int index = 0; index < request.count; ++index) {
    EndGraphLoad(request.handles[index], result, request.reload == 0 ? 1 : 0);
  }
}

}  // namespace

int Graphics_Image_LoadDivGraphRequest(LoadGraphRequest* request, int async, int loader) {
  // Returns 0 on success for new loads and reloads alike. Handles go back through
  // request->handles.
  if (request->count <= 0 || request->handles == nullptr || request->columns <= 0 ||
      request->rows <= 0) {
    return -1;
  }
  // A step of zero defaults to the cell size, so cells sit edge to edge.
  if (request->columnStep == 0) request->columnStep = request->cellWidth;
  if (request->fcolumnStep == 0.0f) request->fcolumnStep = request->fcellWidth;
  if (request->rowStep == 0) request->rowStep = request->cellHeight;
  if (request->frowStep == 0.0f) request->frowStep = request->fcellHeight;
  if (request->count > request->columns * request->rows) return -1;
  CreateGraphSettings& create = request->settings.create;
  int made = 0;
  request->baseGraph = -1;
  if (request->reload != 0) {
    for (int index = 0; index < request->count; ++index) {
      GraphRecord* record = Graphics_Image_LookupGraphRecord(request->handles[index], 1);
      if (record == nullptr || record->header.asyncLoadCount != 0) return -1;
    }
  } else {
    // Wanted handles are used only when there is one for every cell; otherwise every cell gets any
    // free handle.
    const bool wanted = create.wantedHandles != nullptr && create.wantedHandleCount >= request->count;
    for (; made < request->count; ++made) {
      request->handles[made] = AllocGraph(wanted ? create.wantedHandles[made] : -1);
      if (request->handles[made] == -1) break;
    }
    // The caller's wanted values serve one division; the settings' copy
    // stays its owner's to free.
    if (wanted) SetCreateGraphWantedHandles(nullptr, 0);
    if (made < request->count) {
      DeleteNewCells(request, made);
      return -1;
    }
    // The base graph only carries the whole image for the cells to share, so any handle will do.
    request->baseGraph = AllocGraph(-1);
    if (request->baseGraph == -1) {
      DeleteNewCells(request, made);
      return -1;
    }
  }
  if (async != 0 && loader == 0) {
    // One request makes every cell: the other cells (and the base handle)
    // wait on it before it is queued, so its end always finds them waiting.
    request->graph = request->handles[0];
    for (int cell = 1; cell < request->count; ++cell) BeginHandleASyncLoad(request->handles[cell], -1);
    if (request->reload == 0) BeginHandleASyncLoad(request->baseGraph, -1);
    if (!QueueLoad(request, &LoadDivGraphASyncBody)) {
      // Unwinds the waits begun above. For a new division, the base handle and every made cell are
      // freed as well.
      for (int cell = 1; cell < request->count; ++cell) EndHandleASyncLoad(request->handles[cell]);
      if (request->reload == 0) {
        EndHandleASyncLoad(request->baseGraph);
        FreeHandle(request->baseGraph, 0, nullptr);
        DeleteNewCells(request, made);
      }
      return -1;
    }
    return 0;
  }
  const int result = RunDivRequest(request, loader);
  if (request->reload == 0) {
    // The base handle is freed after the run, success or not; new cells are deleted only on
    // failure.
    FreeHandle(request->baseGraph, 0, nullptr);
    if (result != 0) DeleteNewCells(request, made);
  }
  return result;
}

int Graphics_Image_CreateDivGraphWithParam(const LoadGraphSettings* settings,
                                           const char16_t* fileName, const void* memoryImage,
                                           int memorySize, const void* alphaMemoryImage,
                                           int alphaMemorySize, int count, int columns, int rows,
                                           int cellWidth, float fcellWidth, int cellHeight,
                                           float fcellHeight, int* handles, int floatPositions,
                                           int reload, int flip, int async) {
  LoadGraphRequest request{};
  request.settings = *settings;
  request.fileName = fileName;
  request.memoryImage = memoryImage;
  request.memorySize = memorySize;
  request.alphaMemoryImage = alphaMemoryImage;
  request.alphaMemorySize = alphaMemorySize;
  request.count = count;
  request.columns = columns;
  request.rows = rows;
  request.cellWidth = cellWidth;
  request.fcellWidth = fcellWidth;
  request.cellHeight = cellHeight;
  request.fcellHeight = fcellHeight;
  request.handles = handles;
  request.floatPositions = floatPositions;
  request.reload = reload;
  request.flip = flip;
  // Queues when async is non-zero; the caller's settings are copied, not freed.
  return Graphics_Image_LoadDivGraphRequest(&request, async, 0);
}

int CreateDivGraphFromGraphImage(LoadGraphRequest* request) {
  // The caller's request is used as is. Zero steps are filled into it in place.
  return Graphics_Image_LoadDivGraphRequest(request, IsASyncLoadOn(), 0);
}

int LoadDivGraphFromFile(const char* fileName, int count, int columns, int rows, int cellWidth,
                         int cellHeight, int* handles, int) {
  char16_t* wide = Graphics_Image_WidenFileName(fileName);
  if (wide == nullptr) return -1;
  LoadGraphSettings settings;
  Graphics_Image_FillLoadGraphSettings(&settings);
  const int result = Graphics_Image_CreateDivGraphWithParam(
      &settings, wide, nullptr, 0, nullptr, 0, count, columns, rows, cellWidth,
      static_cast<float>(cellWidth), cellHeight, static_cast<float>(cellHeight), handles, 0, 0, 0,
      IsASyncLoadOn());
  TrackedFree(settings.create.wantedHandles);
  TrackedFree(wide);
  return result;
}

// ---- Fill and internal textures -----------------------------------------------------------

int Graphics_Image_FillGraph(int graph, int red, int green, int blue, int alpha) {
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  if (record == nullptr || record->image == nullptr) return -1;
  // Each component is clamped to 0..255 before use.
  red = std::clamp(red, 0, 255);
  green = std::clamp(green, 0, 255);
  blue = std::clamp(blue, 0, 255);
  alpha = std::clamp(alpha, 0, 255);
  SharedImageRecord* image = record->image;
  // The graph is whole when it covers its entire shared image. A derived cell is not whole, so its
  // fill never touches the rest of the shared image.
  const bool whole = record->x == 0 && record->y == 0 && record->width == image->width &&
                     record->height == image->height;
  if (image->desc.hardware == 0) {
    MEMIMG* soft = &record->softImage;
    if (IsMemImgValid(soft) == 0) return -1;
    // The software image takes the colour alone: an alpha channel becomes
    // opaque whatever alpha was asked for.
    const ColorFormat* format = soft->base->format;
    FillMemImg(soft, nullptr, MakeFormatColorCode(format, red, green, blue, 255));
    return 0;
  }
  // The hardware fill is tried only for whole graphs. A failure falls through to the transfer path
  // below.
  if (whole && Graphics_Hardware_FillImage(record, red, green, blue, alpha, 0) == 0) return 0;
  // The backend cannot fill (or the graph shows only part of its image):
  // transfer a filled image of the graph's size.
  BASEIMAGE filled{};
  if (MakeBaseImageARGB8(record->width, record->height, &filled) != 0) return -1;
  FillBaseImage(&filled, red, green, blue, alpha);
  const platform::RECT rect{0, 0, record->width, record->height};
  const int result = Graphics_Image_TransferBaseImageToGraph(&rect, 0, 0, graph, &filled, nullptr,
                                                             0, 0, 0, 0);
  ReleaseBaseImage(&filled);
  return result;
}

int Graphics_Image_GetWhiteGraph() {
  // The first successful call builds and caches the graph. Any later call returns the cache while
  // it is positive.
  if (gWhiteGraph > 0) return gWhiteGraph;
  CreateGraphSettings settings;
  // An 8x8 opaque white image with 16 colour bits and an alpha channel.
  Graphics_Image_InitCreateGraphSettings(&settings, 16, 1, 0);
  BASEIMAGE white{};
  if (MakeBaseImageARGB8(8, 8, &white) != 0) return -1;
  FillBaseImage(&white, 255, 255, 255, 255);
  int graph = AllocGraph(-1);
  if (graph != -1 &&
      (Graphics_Image_SetupGraphImage(&settings, graph, 8, 8, 1, 0, 0, 0, -1, 0) != 0 ||
       Graphics_Image_TransferImageAt(&white, nullptr, 0, 0, graph, 0, 0) != 0)) {
    // A handle that fails setup or transfer is freed, and -1 is returned without caching.
    FreeHandle(graph, 0, nullptr);
    graph = -1;
  }
  ReleaseBaseImage(&white);
  if (graph == -1) return -1;
  gWhiteGraph = graph;
  SetHandleDeleteWatch(graph, &gWhiteGraph);
  SetGraphDeleteOnDeviceLost(graph, 1);
  return graph;
}

int Graphics_Image_GetSSAORandomGraph() {
  // Built once and cached like the white graph.
  if (gSsaoGraph > 0) return gSsaoGraph;
  CreateGraphSettings settings;
  // A 4x4 image with four 32-bit float channels.
  Graphics_Image_InitCreateGraphSettings(&settings, 32, 1, 0);
  settings.floatChannel = 1;
  settings.channelCount = 4;
  settings.channelBits = 32;
  BASEIMAGE values{};
  if (MakeBaseImageARGBF32(4, 4, &values) != 0) return -1;
  for (int index = 0; index < 16; ++index) {
    // Texel index i is at row i/4 and column i%4, four floats per texel. Example: index 6 is at
    // one pitch plus 8 floats.
    auto* pixel = reinterpret_cast<float*>(static_cast<uint8_t*>(values.pixels) +
                                           static_cast<ptrdiff_t>(index / 4) * values.pitch) +
                  (index % 4) * 4;
    // The red, green and blue channels each take the table value, and alpha is 1.
    pixel[0] = pixel[1] = pixel[2] = kSsaoValues[index];
    pixel[3] = 1.0f;
  }
  int graph = AllocGraph(-1);
  if (graph != -1 &&
      (Graphics_Image_SetupGraphImage(&settings, graph, 4, 4, 1, 0, 0, 0, -1, 0) != 0 ||
       Graphics_Image_TransferImageAt(&values, nullptr, 0, 0, graph, 0, 0) != 0)) {
    FreeHandle(graph, 0, nullptr);
    graph = -1;
  }
  ReleaseBaseImage(&values);
  if (graph == -1) return -1;
  gSsaoGraph = graph;
  SetHandleDeleteWatch(graph, &gSsaoGraph);
  SetGraphDeleteOnDeviceLost(graph, 1);
  return graph;
}
