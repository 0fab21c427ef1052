// Graphs: the records behind graph handles and the images they share, their
// creation, pixel transfer, restore after device loss, movies and saving,
// and the public graph calls; also the handle types graphics start-up
// registers for shaders, buffers and shadow maps.
#pragma once

#include <cstdint>

#include "Handle.h"
#include "Image/BaseImage.h"
#include "Image/ImageLoad.h"
#include "SoftRender/MemImg.h"
#include "Sound/MovieHandle.h"
#include "platform/GdiTypes.h"

// ---- Records ---------------------------------------------------------------

// How an image's textures (or software image) are made: 19 one-byte fields.
struct ImageFormatDesc {
  uint8_t hardware;
  uint8_t cubeMap;
  uint8_t alphaChannel;
  uint8_t drawable;
  uint8_t software;
  uint8_t systemMemory;
  uint8_t option0;
  uint8_t option1;
  uint8_t blockKind;
  uint8_t mipCount;
  uint8_t alphaTest;
  uint8_t floatChannel;
  uint8_t colorBits;
  uint8_t channelCount;
  uint8_t channelBits;
  uint8_t blendGraph;
  uint8_t palette;
  uint8_t multiSampleCount;
  uint8_t multiSampleQuality;
};
static_assert(sizeof(ImageFormatDesc) == 19, "image format descriptor layout");

// One texture of a hardware image.
struct TextureTile {
  void* texture;  // the backend's record
  int32_t x;
  int32_t y;
  int32_t usedWidth;  // the part of the texture that holds image pixels
  int32_t usedHeight;
  int32_t textureWidth;
  int32_t textureHeight;
};

// The backend's record of one texture: opaque storage it fills as it likes.
struct BackendTextureRecord {
  alignas(16) unsigned char storage[256];
};

// What one drawing of a graph sends per texture.
struct DrawTile {
  int32_t x;  // of the piece in the graph
  int32_t y;
  float fx;
  float fy;
  int32_t textureX;  // of the piece in its texture
  int32_t textureY;
  float ftextureX;
  float ftextureY;
  int32_t width;
  int32_t height;
  float fwidth;
  float fheight;
  float vertices[4][4];  // x, y, u, v: top-left, top-right, bottom-left, bottom-right
  uint8_t cornerFlags[4];
  TextureTile* texture;
};

// Where a graph's pixels came from, shared by the graphs derived from it.
struct GraphLoadSource {
  char16_t* fileName;
  BASEIMAGE* colorImage;
  BASEIMAGE* alphaImage;
  void* memoryImage;
  int32_t memorySize;
  void* alphaMemoryImage;
  int32_t alphaMemorySize;
  int32_t flip;
  int32_t premultiply;
  int32_t transparentOff;
  int32_t refCount;
};

// The pixels of one or more graphs; freed with the last graph on it.
// The tiles and the backends' 16-byte aligned texture records follow the
// record in its block.
struct alignas(16) SharedImageRecord {
  int32_t refCount;
  int32_t formatIndex;
  ImageFormatDesc desc;
  uint32_t transparentColor;  // 0x00RRGGBB
  int32_t width;
  int32_t height;
  int32_t depthBuffer;
  int32_t depthBufferKind;  // 1: 24 bits, 2: 32 bits
  int32_t restored;
  int32_t singleTexture;
  int32_t movie;  // the movie shown in it, -1 none
  // Hardware.
  int32_t mipCount;
  // A device texture the image brings (Direct3D 11): its tiles draw from it
  // and it is not released with them.
  void* suppliedTexture;
  int32_t textureCount;
  TextureTile* tiles;  // behind the record
  BackendTextureRecord* textures;  // behind the tiles
  // Software.
  MEMIMG softImage;
};

constexpr int kMaxTextureTiles = 256;
constexpr int kGraphInlineDrawTiles = 4;

// The data of a graph handle. The draw tiles follow the record; more than
// kGraphInlineDrawTiles enlarge the handle's data, which moves the record.
struct GraphRecord {
  HandleHeader header;
  int* lostNotify;
  GraphLoadSource* source;
  int32_t sourceX;
  int32_t sourceY;
  float fsourceX;
  float fsourceY;
  SharedImageRecord* image;
  int32_t x;  // in the shared image
  int32_t y;
  float fx;
  float fy;
  int32_t width;
  int32_t height;
  float fwidth;
  float fheight;
  int32_t systemFlag;
  int32_t keepFlag;
  int32_t deleteOnDeviceLost;
  MEMIMG softImage;  // software: the view of the graph's rectangle
  int32_t drawTileCount;  // hardware
  DrawTile* DrawTiles() { return reinterpret_cast<DrawTile*>(this + 1); }
  const DrawTile* DrawTiles() const { return reinterpret_cast<const DrawTile*>(this + 1); }
};
constexpr int kGraphRecordBytes =
    static_cast<int>(sizeof(GraphRecord) + kGraphInlineDrawTiles * sizeof(DrawTile));

// ---- Settings --------------------------------------------------------------

struct CreateGraphSettings {
  uint32_t transparentColor;  // 0x00RRGGBB
  int32_t colorBits;  // 0: the screen's
  int32_t floatChannel;
  int32_t channelCount;  // 0: four
  int32_t channelBits;
  int32_t alphaTest;
  int32_t alphaChannel;
  int32_t cubeMap;
  int32_t blendGraph;
  int32_t systemMemory;
  int32_t option0;
  int32_t option1;
  int32_t drawable;
  int32_t drawableAlpha;
  int32_t drawableFloat;
  int32_t depthBuffer;
  int32_t drawableMipCount;
  int32_t drawableChannelCount;
  int32_t depthBufferBits;
  int32_t multiSampleCount;
  int32_t multiSampleQuality;
  int32_t mipCount;  // -1 full chain, 0 one level
  int32_t maxTextureSize;  // 0: the device's
  int32_t noSeparateAlpha;
  int32_t noPaletteGraph;
  int32_t systemFlag;
  int32_t keepFlag;
  int32_t wantedHandle;  // 0 or less: any
  int32_t* wantedHandles;  // for divided graphs
  int32_t wantedHandleCount;
  int32_t singleTexture;
};

// What a load carries from the state of the moment it is asked for.
struct LoadGraphSettings {
  ImageLoadSettings image;
  MovieOpenParams movie;
  CreateGraphSettings create;
  int32_t transparentOff;
  int32_t colorKeyToAlpha;
  int32_t colorKeyFromTopLeft;
  int32_t dontKeepSource;
};

// A load, a reload or a division.
struct LoadGraphRequest {
  LoadGraphSettings settings;
  int32_t reload;
  int32_t graph;
  int32_t baseGraph;
  const char16_t* fileName;
  const void* memoryImage;
  int32_t memorySize;
  const void* alphaMemoryImage;
  int32_t alphaMemorySize;
  const platform::BITMAPINFO* bitmapInfo;
  const void* bitmapBits;
  const platform::BITMAPINFO* alphaBitmapInfo;
  const void* alphaBitmapBits;
  BASEIMAGE* colorImage;
  BASEIMAGE* alphaImage;
  // Divisions.
  int32_t count;
  int32_t columns;
  int32_t rows;
  int32_t floatPositions;
  int32_t cellWidth;
  float fcellWidth;
  int32_t cellHeight;
  float fcellHeight;
  int32_t columnStep;  // 0: the cell size
  float fcolumnStep;
  int32_t rowStep;
  float frowStep;
  int32_t* handles;
  int32_t flip;
  int32_t movieOption;
};

// ---- Handle types (graphics start-up) --------------------------------------

// What graphics start-up registers for one of its handle types (1 Graph,
// 12 Shader, 19 ShaderConstantBuffer, 15 VertexBuffer, 16 IndexBuffer,
// 18 ShadowMap): the size of its data and its callbacks.
struct GraphicsHandleTypeInfo {
  int dataSize;
  HandleRoutine initRoutine;
  HandleRoutine terminateRoutine;
  HandleRoutine dumpRoutine;
};
GraphicsHandleTypeInfo Graphics_Image_GetHandleTypeInfo(int type);

// ---- Graph handles ---------------------------------------------------------

// The delete-all filter of graphs: 1 keeps the graph.
int Graphics_Image_KeepOnDeleteAll(HandleHeader* graph);
// The graph's record, its pending load finished first unless async is set
// (the caller is the loading thread); null for anything but a live graph.
GraphRecord* Graphics_Image_LookupGraphRecord(int graph, int async);
// The same; skipWait null or pointing at 0 waits.
GraphRecord* Graphics_Image_LookupGraphRecord(int graph, int* skipWait);
int Graphics_Image_IsGraphHandle(int value);
int Graphics_Image_IsMultiSampleTarget(int graph);
// The size of a mip level: halved per level, at least 1. 0.
int Graphics_Image_MipLevelSize(int width, int height, int level, int* outWidth, int* outHeight);
// The software image of a graph, or null when it has none.
MEMIMG* Graphics_Image_GetSoftImage(GraphRecord* graph);
int Graphics_Image_MakeFormatDesc(ImageFormatDesc* desc, const CreateGraphSettings* settings,
                                  int width, int height, int alphaFlag, int paletteFlag,
                                  int paletteBits, int blockKind, int mipCount);
// The texture format index of a hardware descriptor.
int Graphics_Image_TextureFormatIndex(const ImageFormatDesc* desc);
int Graphics_Image_SetupGraphImage(const CreateGraphSettings* settings, int graph, int width,
                                   int height, int alphaFlag, int paletteFlag, int paletteBits,
                                   int blockKind, int mipCount, int async);
// Textures along one axis; their sizes go to sizes when not null.
int Graphics_Image_ListTextureSizes(int size, uint16_t* sizes, int allowRounded, int forceSplit,
                                    int sizeLimit, int blockCompressed);
int Graphics_Image_BuildDrawTiles(int graph, int floatPositions, int async);
int Graphics_Image_SetLoadSource(int dontKeep, int graph, const char16_t* fileName,
                                 const ColorFormat* bitmapFormat, platform::HBITMAP bitmap,
                                 platform::HBITMAP alphaBitmap, const void* memoryImage,
                                 int memorySize, const void* alphaMemoryImage, int alphaMemorySize,
                                 const BASEIMAGE* colorImage, const BASEIMAGE* alphaImage,
                                 int flip, int premultiply, int transparentOff, int shareWith,
                                 int async);
int Graphics_Image_ShareLoadSource(int graph, const char16_t* fileName, int flip, int premultiply,
                                   int transparentOff, int shareWith, int async);
int Graphics_Image_AttachSharedRegion(int graph, int floatFlag, int x, float fx, int y, float fy,
                                      int width, float fwidth, int height, float fheight,
                                      int parent, int async);
int Graphics_Image_TerminateGraph(HandleHeader* graph);
int Graphics_Image_DumpGraph(HandleHeader* graph);
int WideCharCount(const char16_t* text);

// ---- Creating graphs -------------------------------------------------------

int Graphics_Image_InitCreateGraphSettings(CreateGraphSettings* settings, int colorBits,
                                           int alphaFlag, int alphaTest);
int Graphics_Image_InitDrawableGraphSettings(CreateGraphSettings* settings, int colorBits,
                                             int alphaFlag);
// Copies the current settings (the wanted-handle array into a new block that
// the caller frees with TrackedFree).
int Graphics_Image_FillCreateGraphSettings(CreateGraphSettings* settings);
int Graphics_Image_FillLoadGraphSettings(LoadGraphSettings* settings);

int SetTransparentColorRGB(int red, int green, int blue);
int SetTransparentColorEnabled(int on);
int SetUseSeparateAlphaImage(int on);
int SetCreateGraphSettingFlag(int on);
int SetCreatedGraphsDeletable(int on);
// The settings without a public setter, as other parts of the library set them.
int SetCreateGraphColorBits(int bits);
int SetCreateGraphAlphaChannel(int on);
int SetCreateGraphAlphaTest(int on);
int SetCreateGraphMipCount(int count);
int SetCreateGraphMaxTextureSize(int size);
int SetCreateGraphWantedHandle(int handle);
// The caller's handles for the next divided graphs (copied), or null.
int SetCreateGraphWantedHandles(const int* handles, int count);
int SetColorKeyToAlpha(int on);
int SetColorKeyFromTopLeftPixel(int on);
int SetDontKeepGraphSource(int on);
int SetCreateGraphSingleTexture(int on);
// Back to the values graphics start with.
void Graphics_Image_ResetCreateGraphSettings();

int LoadGraphFromFile(const char* fileName, int not3D);
int LoadGraphFromFileWide(const char16_t* fileName, int not3D);
int LoadBlendGraphFromFile(const char* fileName);
int ReloadGraphFromFile(const char* fileName, int graph, int flip);
int ReloadGraphFromMemImage(const void* image, int size, int graph, const void* alphaImage,
                            int alphaSize, int not3D, int flip);
int CreateGraphFromBaseImages(BASEIMAGE* colorImage, BASEIMAGE* alphaImage, int not3D,
                              int loader);
int CreateEmptyGraph(int width, int height, int not3D);
int CreateDrawableGraph(int width, int height, int alphaFlag);
// Divides a file (or memory) image into count graphs of cells.
int LoadDivGraphFromFile(const char* fileName, int count, int columns, int rows, int cellWidth,
                         int cellHeight, int* handles, int not3D);
int CreateDivGraphFromGraphImage(LoadGraphRequest* request);

int Graphics_Image_LoadGraphRequest(LoadGraphRequest* request, int async, int loader);
int Graphics_Image_LoadDivGraphRequest(LoadGraphRequest* request, int async, int loader);
int Graphics_Image_CreateDivGraphWithParam(const LoadGraphSettings* settings,
                                           const char16_t* fileName, const void* memoryImage,
                                           int memorySize, const void* alphaMemoryImage,
                                           int alphaMemorySize, int count, int columns, int rows,
                                           int cellWidth, float fcellWidth, int cellHeight,
                                           float fcellHeight, int* handles, int floatPositions,
                                           int reload, int flip, int async);
int Graphics_Image_CreateFromBaseImages(const LoadGraphSettings* settings, int reload, int graph,
                                        const BASEIMAGE* colorImage, const BASEIMAGE* alphaImage,
                                        int async);
int Graphics_Image_CreateFromBaseImage(const LoadGraphSettings* settings, int graph,
                                       const BASEIMAGE* colorImage, const BASEIMAGE* alphaImage,
                                       int async);
int Graphics_Image_CreateGraphFromBaseImagesWithParam(const LoadGraphSettings* settings,
                                                      BASEIMAGE* colorImage, BASEIMAGE* alphaImage,
                                                      int async);
int Graphics_Image_CreateGraphFromMemImageWithParam(const LoadGraphSettings* settings,
                                                    const void* image, int size,
                                                    const void* alphaImage, int alphaSize,
                                                    int async);
int Graphics_Image_MakeEmptyGraphWithParam(const CreateGraphSettings* settings, int width,
                                           int height, int not3D, int paletteFlag,
                                           int paletteBits, int async, int loader);
int Graphics_Image_DeriveGraphRegionToHandle(int graph, int floatFlag, int x, float fx, int y,
                                             float fy, int width, float fwidth, int height,
                                             float fheight, int parent, int async);
int Graphics_Image_DeriveGraphRegionWithParam(int floatFlag, int x, float fx, int y, float fy,
                                              int width, float fwidth, int height, float fheight,
                                              int parent, int async);
// Fills the whole graph; alpha reaches hardware graphs only.
int Graphics_Image_FillGraph(int graph, int red, int green, int blue, int alpha);
int Graphics_Image_GetWhiteGraph();
int Graphics_Image_GetSSAORandomGraph();

// Bytes of a base image's pixel data (every face and level); -1 when unknown.
int64_t Graphics_Image_BaseImageBytes(const BASEIMAGE* image);
// A file name in the current narrow code as wide text (TrackedFree it);
// null when memory runs out.
char16_t* Graphics_Image_WidenFileName(const char* fileName);

// ---- Transfers -------------------------------------------------------------

int Graphics_Image_TransferBaseImageToGraph(const platform::RECT* sourceRect, int destX,
                                            int destY, int graph, const BASEIMAGE* colorImage,
                                            const BASEIMAGE* alphaImage, int blendGraph,
                                            int transparent, int imageCoordinates, int loader);
int Graphics_Image_TransferImageAt(const BASEIMAGE* colorImage, const BASEIMAGE* alphaImage,
                                   int sourceX, int sourceY, int graph, int transparent,
                                   int loader);
int Graphics_Image_TransferBaseImageRectToGraph(const BASEIMAGE* colorImage,
                                                const BASEIMAGE* alphaImage,
                                                const platform::RECT* sourceRect, int destX,
                                                int destY, int graph, int transparent, int loader);
int Graphics_Image_TransferDivImages(const BASEIMAGE* colorImage, const BASEIMAGE* alphaImage,
                                     int count, int columns, int rows, int columnStep,
                                     float fcolumnStep, int rowStep, float frowStep,
                                     const int* handles, int flip, int transparent, int loader);
int Graphics_Image_ClipCopyToDrawTile(const DrawTile* tile, const platform::POINT* source,
                                      int width, int height, int destX, int destY,
                                      platform::RECT* textureRect, platform::RECT* sourceRect,
                                      int blockFlag);
int Graphics_Image_ClipCopyToTextureTile(const TextureTile* tile, const platform::POINT* source,
                                         int width, int height, int destX, int destY,
                                         platform::RECT* textureRect, platform::RECT* sourceRect,
                                         int blockFlag);
int Graphics_Image_CopyTargetRectToGraph(int source, int surface, int mip, int left, int top,
                                         int right, int bottom, int destX, int destY,
                                         int destGraph);

// ---- Restore ---------------------------------------------------------------

int SetGraphDeleteOnDeviceLost(int graph, int flag);
int SetGraphLostNotifyFlag(int graph, int* flag);
int Graphics_Image_DeleteLostDeviceGraphs();
// Reloads every graph from where its pixels came from. 0.
int Graphics_Image_RestoreAllGraphs();

// ---- Entry points ----------------------------------------------------------

int CreateGraphFromMemImage(const void* image, int size, const void* alphaImage, int alphaSize,
                            int flag1, int flag2);
int CreateDivGraphFromMemImage(const void* image, int size, int count, int columns, int rows,
                               int cellWidth, int cellHeight, int* handles, int transparent,
                               const void* alphaImage, int alphaSize, int flag);
int CreateGraphFromBaseImagePair(BASEIMAGE* colorImage, BASEIMAGE* alphaImage, int flag,
                                 int* reloadGraph);
int CreateGraphFromBaseImage(BASEIMAGE* image);
int CreateGraphFromSoftImageHandle(int softImage);
int DeriveGraphRegion(int x, int y, int width, int height, int source);
int TransferBitmapOrBaseImageRectToGraph(const ColorFormat* bitmapFormat, platform::HBITMAP bitmap,
                                         platform::HBITMAP alphaBitmap, int useBitmaps,
                                         BASEIMAGE* image, BASEIMAGE* alphaImage,
                                         const int sourceRect[4], int x, int y, int graph);
int TransferBitmapOrBaseImageToGraph(const ColorFormat* bitmapFormat, platform::HBITMAP bitmap,
                                     platform::HBITMAP alphaBitmap, BASEIMAGE* image,
                                     BASEIMAGE* alphaImage, int x, int y, int graph);
// Describes a bitmap's pixels as a base image of the given format, without
// copying (the pitch rounded up to 4). 0 or -1.
int Graphics_Image_DescribeBitmap(const ColorFormat* format, platform::HBITMAP bitmap,
                                  BASEIMAGE* image);

// ---- Movies ----------------------------------------------------------------

int PlayGraphMovie(int graph, int playType, int resumeOnly);
int PauseGraphMovie(int graph, int keepResume);
int SeekGraphMovie(int graph, int milliseconds);
int SetGraphMovieVolume(int volume, int graph);
int SetGraphMoviePlaySpeed(int graph, double rate);
int GetGraphMoviePosition(int graph);
int Graphics_Image_OpenMovieAsGraph(LoadGraphRequest* request, int graph, const char16_t* fileName,
                                    const void* memoryImage, int memorySize, int not3D,
                                    int movieOption, int loader);
struct MovieHandle;
int Graphics_Image_MovieFrameToGraph(MovieHandle* movie, int graph);

// ---- Saving ----------------------------------------------------------------

constexpr int kSaveFormatBmp = 0;
constexpr int kSaveFormatJpeg = 1;
constexpr int kSaveFormatPng = 2;
constexpr int kSaveFormatDds = 3;

int Graphics_Image_SaveTargetRect(int x1, int y1, int x2, int y2, const char* fileName, int format,
                                  int jpegQuality, int jpegFlag, int pngLevel);
int SaveDrawTargetToJpegFile(int x1, int y1, int x2, int y2, const char* fileName, int quality,
                             int flag);
int Graphics_Image_SaveGraphRect(int graph, int x1, int y1, int x2, int y2, const char* fileName,
                                 int format, int jpegQuality, int jpegFlag, int pngLevel);
int SaveGraphToPngFile(int graph, int x1, int y1, int x2, int y2, const char* fileName,
                       int level);

// ---- Lights (declared with the other graphics handles) ---------------------

int DeleteAllLights();
// Deletes the library's default light and forgets its handle. 0.
int Graphics_Light_DeleteDefaultLight();
