// The read-only queries of the front end, the texture format table and the
// readers of the draw target's pixels.
#include "Graphics/GraphicsQueries.h"

#include <cstring>
#include <mutex>

#include "Direct3D11/D3D11Device.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphRestore.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"
#include "Image/ColorConvert.h"
#include "Image/ColorFormat.h"
#include "Memory.h"
#include "Sound/MovieHandle.h"
#include "Window/Window.h"
#include "Windows/ApiTable.h"
#include "platform/gdi/Gdi.h"

namespace {

// Written to `out` by GetDisplayModeEntry when the display or the mode index is out of range, so
// callers see four -1 fields rather than stale data.
constexpr DisplayModeRecord kNoDisplayMode{-1, -1, -1, -1};

// A nonzero backend kind means a hardware backend draws; 0 sends pixel reads to the software
// screens and IsHardwareAccelerated to its start-up setting.
bool HardwareRuns() { return GraphicsBackendKind != 0; }

// Filled only once, through GetTextureFormatTable's call_once, so readers must get it from there
// and not touch it directly.
ColorFormat gTextureFormats[kTextureFormatCount];
std::once_flag gTextureFormatsBuilt;

void PerChannel(ColorFormat* format, int channels, int bits, int floating) {
  MakeColorFormat(format, channels * bits, 0, 0, 0, 0, channels, bits, floating);
}

// Zeroes the whole table first, so every slot that is not filled below (0-5 and 23) stays an
// all-zero record.
void BuildTextureFormats() {
  ColorFormat* table = gTextureFormats;
  std::memset(table, 0, sizeof(gTextureFormats));
  MakeColorFormatR5G6B5(&table[6]);
  MakeColorFormatXRGB8(&table[7]);
  MakeColorFormat(&table[8], 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
  MakeColorFormatARGB8(&table[9]);
  MakeColorFormat(&table[10], 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
  MakeColorFormatARGB8(&table[11]);
  // Fills slots 12 to 22: kind 1 goes to table[12] with 4 colour bits, and kinds 2 to 11 go to
  // table[13] to table[22] with 8.
  for (int kind = 1; kind <= 11; ++kind) {
    ColorFormat& block = table[11 + kind];
    MakeColorFormatARGB8(&block);
    block.kind = static_cast<uint8_t>(kind);
    block.colorBits = kind == 1 ? 4 : 8;
  }
  // The per-channel forms, plain (24..34) and drawable (38..48).
  for (int drawable = 0; drawable < 2; ++drawable) {
    // Each pass fills eleven consecutive slots: forms[0..10] is 24..34 for plain and 38..48 for
    // drawable, so both blocks share one layout.
    ColorFormat* forms = drawable != 0 ? &table[38] : &table[24];
    PerChannel(&forms[0], 4, 16, 0);
    PerChannel(&forms[1], 4, 16, 1);
    PerChannel(&forms[2], 4, 32, 1);
    PerChannel(&forms[3], 1, 8, 0);
    PerChannel(&forms[4], 1, 16, 0);
    PerChannel(&forms[5], 1, 16, 1);
    PerChannel(&forms[6], 1, 32, 1);
    PerChannel(&forms[7], 2, 8, 0);
    PerChannel(&forms[8], 2, 16, 0);
    PerChannel(&forms[9], 2, 16, 1);
    PerChannel(&forms[10], 2, 32, 1);
  }
  // Slots 35-37 lie between the two per-channel blocks.
  MakeColorFormatR5G6B5(&table[35]);
  MakeColorFormatXRGB8(&table[36]);
  MakeColorFormatARGB8(&table[37]);
}

bool IsScreenValue(int handle) {
  return handle == TARGET_FRONT_SCREEN || handle == TARGET_BACK_SCREEN;
}

// The size of a live shadow map, the one its textures are made with.
bool ShadowMapSize(int handle, int* width, int* height) {
  const ShadowMapRecord* shadowMap = Graphics_ShadowMap_LookupRecord(handle, 0);
  if (shadowMap == nullptr) return false;
  if (width != nullptr) *width = shadowMap->width;
  if (height != nullptr) *height = shadowMap->height;
  return true;
}

// Tries the screen values, then graphs, then shadow maps; with `texture` set the screen values
// skip the first step and go through the lookups instead.
int GraphDimensions(int handle, int* width, int* height, bool texture) {
  if (!texture && IsScreenValue(handle)) {
    if (width != nullptr) *width = GraphicsScreen.width;
    if (height != nullptr) *height = GraphicsScreen.height;
    return 0;
  }
  if (const GraphRecord* graph = Graphics_Image_LookupGraphRecord(handle, 0)) {
    int w = graph->width;
    int h = graph->height;
    const SharedImageRecord* image = graph->image;
    // The texture size comes from the first tile, and only when the image is on hardware and has
    // textures; otherwise the graph's own size is kept.
    if (texture && image != nullptr && image->desc.hardware != 0 && image->tiles != nullptr &&
        image->textureCount > 0) {
      w = image->tiles[0].textureWidth;
      h = image->tiles[0].textureHeight;
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return 0;
  }
  // When nothing matches, -1 comes back and the outputs are left untouched.
  return ShadowMapSize(handle, width, height) ? 0 : -1;
}

// The movie a graph shows: -2 for a bad handle, -1 for none.
int GraphMovie(int graph) {
  const GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  // -2 keeps a bad handle apart from a valid graph with no movie (-1), which the movie queries
  // report as -1 and 0.
  if (record == nullptr) return -2;
  return record->image != nullptr && record->image->movie >= 0 ? record->image->movie : -1;
}

}  // namespace

const ColorFormat* GetTextureFormatTable() {
  // call_once builds the table on the first call, even when several threads make that call at
  // once.
  std::call_once(gTextureFormatsBuilt, BuildTextureFormats);
  return gTextureFormats;
}

const ColorFormat* SelectTextureColorFormat(int alphaChannel, int alphaTest, int is32Bit,
                                            int drawable) {
  ImageFormatDesc desc{};
  desc.alphaChannel = alphaChannel != 0 ? 1 : 0;
  desc.drawable = drawable != 0 ? 1 : 0;
  desc.alphaTest = alphaTest != 0 ? 1 : 0;
  desc.colorBits = is32Bit != 0 ? 32 : 16;
  // The flags are reduced to 0/1, and the depth to 32 or 16, before the index is computed; the
  // returned pointer points into the static table.
  return &GetTextureFormatTable()[Graphics_Image_TextureFormatIndex(&desc)];
}

int IsFullScreenScaled() {
  // Requires both a non-windowed mode and a nonzero mode in force; a windowed program gets 0
  // whatever the mode.
  return GetWindowedModeFlag() == 0 && GraphicsScreen.fullScreenMode != 0 ? 1 : 0;
}

int GetFullScreenScalingMode() { return GraphicsScreen.fullScreenMode; }

int GetScreenColorDepth() { return GraphicsScreen.colorDepth != 0 ? GraphicsScreen.colorDepth : 16; }

int GetScreenSizeAndDepth(int* width, int* height, int* depth) {
  if (width != nullptr) *width = GraphicsScreen.width;
  if (height != nullptr) *height = GraphicsScreen.height;
  if (depth != nullptr) *depth = GraphicsScreen.colorDepth;
  return 0;
}

int GetScreenModeSize(int* width, int* height) {
  const GraphicsScreenState& screen = GraphicsScreen;
  // The emulated 320 x 240 screen is shown at 640 x 480.
  const bool set = screen.graphModeWidth != 0 && screen.graphModeHeight != 0 &&
                   screen.emulation320x240 == 0;
  if (width != nullptr) *width = set ? screen.graphModeWidth : 640;
  if (height != nullptr) *height = set ? screen.graphModeHeight : 480;
  return 0;
}

DisplayModeRecord* GetDisplayModeEntry(DisplayModeRecord* out, int mode, int display) {
  const DisplayInfoRecord* info = Graphics_Platform_GetDisplay(display);
  *out = info != nullptr && mode >= 0 && mode < info->modeCount ? info->modes[mode] : kNoDisplayMode;
  return out;
}

int CountDisplayModes(int display) {
  const DisplayInfoRecord* info = Graphics_Platform_GetDisplay(display);
  return info != nullptr ? info->modeCount : -1;
}

int CountDisplays() {
  // A nonzero result from the enumeration means the table could not be built.
  if (Graphics_Platform_EnumerateDisplays() != 0) return -1;
  return GraphicsScreen.displayCount;
}

int GetBackgroundColor(int* red, int* green, int* blue) {
  const GraphicsScreenState& screen = GraphicsScreen;
  // Returns 0 without writing any output when no background colour was set.
  if (screen.backgroundSet == 0) return 0;
  if (red != nullptr) *red = screen.backgroundRed;
  if (green != nullptr) *green = screen.backgroundGreen;
  if (blue != nullptr) *blue = screen.backgroundBlue;
  return 1;
}

int GetCreatedGraphsDeletable() {
  CreateGraphSettings settings{};
  Graphics_Image_FillCreateGraphSettings(&settings);
  // Only keepFlag is needed, so the settings' handle buffer is freed at once.
  TrackedFree(settings.wantedHandles);
  return settings.keepFlag == 0 ? 1 : 0;
}

int GetTransparentColorRGB(int* red, int* green, int* blue) {
  // In an 8-bit mode nothing is written.
  if (GraphicsScreen.colorDepth == 8) return -1;
  CreateGraphSettings settings{};
  Graphics_Image_FillCreateGraphSettings(&settings);
  TrackedFree(settings.wantedHandles);
  // The colour is split as 0xRRGGBB, e.g. 0xFF8000 gives red 255, green 128, blue 0.
  const uint32_t color = settings.transparentColor;
  if (red != nullptr) *red = static_cast<int>((color >> 16) & 0xFF);
  if (green != nullptr) *green = static_cast<int>((color >> 8) & 0xFF);
  if (blue != nullptr) *blue = static_cast<int>(color & 0xFF);
  return 0;
}

int GetFloatCoordConvention() { return GraphicsBackendKind == 2 ? 1 : 0; }

int IsHardwareAccelerated() {
  // Before start-up the answer follows the hardware-off setting; after start-up it follows the
  // backend actually running.
  if (GraphicsSystem.started == 0) return GraphicsSystem.hardwareOff != 0 ? 0 : 1;
  return HardwareRuns() ? 1 : 0;
}

int HasDeviceRestoreHandler() { return GetDeviceRestoreHandler() != nullptr ? 1 : 0; }

int GetVSyncWait() { return GraphicsScreen.vsyncWaitOff == 0 ? 1 : 0; }

int CountGraphHandles() { return HandleTypeTable[HandleTypeGraph].count; }

int GetGraphDimensions(int handle, int* width, int* height) {
  return GraphDimensions(handle, width, height, false);
}

int GetGraphTextureDimensions(int handle, int* width, int* height) {
  return GraphDimensions(handle, width, height, true);
}

int GetGraphMovieState(int graph) {
  const int movie = GraphMovie(graph);
  return movie == -2 ? -1 : movie < 0 ? 0 : GetMoviePlayState(movie);
}

int GetGraphMovieFrameCount(int graph) {
  const int movie = GraphMovie(graph);
  return movie == -2 ? -1 : movie < 0 ? 0 : GetMovieFrameCount(movie);
}

int64_t GetGraphMovieFrameDuration(int graph) {
  const int movie = GraphMovie(graph);
  return movie == -2 ? -1 : movie < 0 ? 0 : GetMovieFrameDuration(movie);
}

int ReadDrawTargetRectToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE* image) {
  return ReadDrawTargetRectToBaseImageAt(x1, y1, x2, y2, image, 0, 0);
}

int ReadDrawTargetRectToBaseImageAt(int x1, int y1, int x2, int y2, BASEIMAGE* image, int destX,
                                    int destY) {
  // x2 and y2 are exclusive, so an empty rectangle (x1 == x2) or an inverted one is rejected, as
  // is a negative origin.
  if (image == nullptr || x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2) return -1;
  // 64 bits: a far destination must not wrap into a size that passes.
  if (image->width < int64_t{x2} + destX - x1 || image->height < int64_t{y2} + destY - y1) {
    return -1;
  }
  if (destX < 0 || destY < 0) return -1;
  const int rect[4] = {x1, y1, x2, y2};
  BASEIMAGE locked{};
  // A read-only lock of the current target (-1) at surface and mip 0; the unlock runs only after a
  // successful lock.
  if (Graphics_Screen_LockTargetPixels(rect, &locked, -1, -1, -1, 1, 0) != 0) return -1;
  CopyBaseImageAt(destX, destY, &locked, image);
  Graphics_Screen_UnlockTargetPixels();
  return 0;
}

int CaptureDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph) {
  const GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  if (record == nullptr || record->width != x2 - x1 || record->height != y2 - y1) return -1;
  const RenderTargetSlot& target = GraphicsDrawState.targets[0];
  // Copies from the first render-target slot, into the graph at (0, 0).
  return Graphics_Image_CopyTargetRectToGraph(target.target, target.surface, target.mip, x1, y1,
                                              x2, y2, 0, 0, graph);
}

int ReadDrawTargetPixel(int x, int y) {
  const DrawState& state = GraphicsDrawState;
  // Checked against the draw state's target size before either path reads.
  if (x < 0 || y < 0 || x >= state.targetWidth || y >= state.targetHeight) return -1;
  if (HardwareRuns()) return Graphics_Hardware_ReadScreenPixel(x, y);
  // The software path reads the target graph's software image, falling back to the main screen
  // when that image is missing or not valid.
  GraphRecord* graph = Graphics_Image_LookupGraphRecord(state.targets[0].target, 0);
  MEMIMG* image = graph != nullptr ? Graphics_Image_GetSoftImage(graph) : nullptr;
  if (image == nullptr || IsMemImgValid(image) == 0) image = &GraphicsSystem.mainScreen;
  // Checked again against the chosen image's own size, which may be smaller than the target size.
  if (IsMemImgValid(image) == 0 || x >= image->width || y >= image->height) return -1;
  // The row offset is computed in ptrdiff_t, so y times pitch is not limited to int.
  const uint8_t* row = image->pixels + static_cast<ptrdiff_t>(y) * image->base->pitch;
  // The screen depth sets the pixel width; memcpy reads the pixel without assuming it is aligned.
  switch (GraphicsScreen.colorDepth) {
    case 16: {
      uint16_t value = 0;
      std::memcpy(&value, row + x * 2, 2);
      return value;
    }
    case 32: {
      uint32_t value = 0;
      std::memcpy(&value, row + x * 4, 4);
      return static_cast<int>(value);
    }
    default:
      return -1;
  }
}

int GetDisplayRefreshRate() {
  // The API table is loaded on demand; without GetDC or GetDeviceCaps the rate is unknown (-1).
  EnsureApiTableLoaded();
  if (gApiTable.GetDC == nullptr || gApiTable.GetDeviceCaps == nullptr) return -1;
  const platform::HWND window = GetMainWindowHwnd();
  const platform::HDC dc = gApiTable.GetDC(window);
  if (dc == nullptr) return -1;
  const int rate = gApiTable.GetDeviceCaps(dc, platform::VREFRESH);
  if (gApiTable.ReleaseDC != nullptr) gApiTable.ReleaseDC(window, dc);
  // Values below 20 are reported as unknown (-1).
  return rate < 20 ? -1 : rate;
}

int GetShaderModelLevel() {
  switch (GraphicsBackendKind) {
    case 2:
      // Direct3D 11 feature levels: 9_x give 200, 10_x give 400, 11_x give 500, and any other
      // level gives 0.
      switch (D3D11Interfaces.featureLevel) {
        case 0x9100:
        case 0x9200:
        case 0x9300:
          return 200;
        case 0xA000:
        case 0xA100:
          return 400;
        case 0xB000:
        case 0xB100:
          return 500;
        default:
          return 0;
      }
    case 1: {
      // A ready device without shader support reports 0, whatever the caps say.
      if (Graphics_Hardware_IsDeviceReady() != 0 && ShaderAvailable == 0) return 0;
      // Only the low 16 bits hold the major and minor version, e.g. 0x0300 is 3.0.
      const unsigned vertex = GraphicsCaps.vertexShaderVersion & 0xFFFFu;
      const unsigned pixel = GraphicsCaps.pixelShaderVersion & 0xFFFFu;
      // Mixed levels give 200, e.g. vertex 0x300 with pixel 0x200, or vertex 0x100 with pixel
      // 0x200.
      if (vertex < 0x200 && pixel < 0x200) return 0;
      if (vertex >= 0x300 && pixel >= 0x300) return 300;
      return 200;
    }
    default:
      return 0;
  }
}
