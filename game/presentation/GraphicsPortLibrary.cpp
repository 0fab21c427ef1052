// The program's port: every member forwards to the library call of its name,
// unchanged.
#include <cstdint>
#include <span>
#include <string>

#include "Graphics/DrawState.h"
#include "Graphics/Graphs.h"
#include "Graphics/MaskLayer.h"
#include "Image/ColorFormat.h"
#include "Main/Handle.h"
#include "Window/Window.h"
#include "Window/WindowCursor.h"
#include "Window/WindowMode.h"
#include "game/presentation/GraphicsPort.h"
#include "platform/user/Cursor.h"
#include "platform/user/Window.h"

// Library calls whose modules have no header of their own yet.
int CreateEmptyGraph(int width, int height, int not3D);
int CreateDrawableGraph(int width, int height, int alpha);
int CreateGraphFromSoftImageHandle(int softImage);
int LoadBlendGraphFromFile(const char* path);
int SetDrawTarget(int target);
int DrawGraphAt(int x, int y, int graph, int transparent);
int DrawRectangle(int x1, int y1, int x2, int y2, unsigned int colour, int fill);
int DrawGraphWithBlendGraph(int x, int y, int graph, int transparent, int blendGraph,
                            int borderParam, int borderRange);
int CaptureDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph, int useClientFlag);
int CreateSoftImageXRGB8(int width, int height);
int CaptureDrawTargetToSoftImage(int x1, int y1, int x2, int y2, int softImage);
int DeleteSoftImageHandle(int softImage);
int ApplyGraphFilter(int graph, int filterType, ...);
int CreateMaskLayer();
int DeleteMaskLayer();
int FillMaskLayer(int value);
int LoadMaskImageFromFile(const char* path);
int GetMaskImageSize(int* width, int* height, int mask);
int DrawMaskToLayer(int x, int y, int mask, int mode);
int DeleteAllMaskImages();
int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent);
int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int transparent);
int DeleteKeyInputHandle(int handle);
int QueryKeyInputState(int handle);
int CopyKeyInputText(int handle, char* buffer);

namespace {

class LibraryPort final : public GraphicsPort {
 public:
  platform::HWND GetMainWindowHwnd() override { return ::GetMainWindowHwnd(); }
  int GetWindowActiveState() override { return ::GetWindowActiveState(); }
  double GetWindowScaleRate(double* x, double* y) override { return ::GetWindowScaleRate(x, y); }
  int SetMouseCursorVisible(int flag) override { return ::SetMouseCursorVisible(flag); }
  int DeleteKeyInputHandle(int handle) override { return ::DeleteKeyInputHandle(handle); }
  int QueryKeyInputState(int handle) override { return ::QueryKeyInputState(handle); }
  int CopyKeyInputText(int handle, char* buffer) override {
    return ::CopyKeyInputText(handle, buffer);
  }
  platform::BOOL ClientToScreen(platform::HWND window, platform::POINT* point) override {
    return platform::ClientToScreen(window, point);
  }
  platform::BOOL ClipCursor(const platform::RECT* rect) override {
    return platform::ClipCursor(rect);
  }

  int CreateEmptyGraph(int width, int height, int not3D) override {
    return ::CreateEmptyGraph(width, height, not3D);
  }
  int CreateDrawableGraph(int width, int height, int alpha) override {
    return ::CreateDrawableGraph(width, height, alpha);
  }
  int CreateGraphFromSoftImageHandle(int softImage) override {
    return ::CreateGraphFromSoftImageHandle(softImage);
  }
  int LoadBlendGraphFromFile(const std::string& path) override {
    return ::LoadBlendGraphFromFile(path.c_str());
  }
  int DeleteGraphHandle(int handle) override { return ::DeleteGraphHandle(handle); }
  int GetGraphDimensions(int graph, int* width, int* height) override {
    return ::GetGraphDimensions(graph, width, height);
  }

  int SetDrawTarget(int target) override { return ::SetDrawTarget(target); }
  int SetBlendMode(int mode, int param) override { return ::SetBlendMode(mode, param); }
  int SetDrawColorScale(int red, int green, int blue) override {
    return ::SetDrawColorScale(red, green, blue);
  }

  int DrawGraphAt(int x, int y, int graph, int transparent) override {
    return ::DrawGraphAt(x, y, graph, transparent);
  }
  int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t colour, int fill) override {
    return ::DrawRectangle(x1, y1, x2, y2, colour, fill);
  }
  int DrawGraphWithBlendGraph(int x, int y, int graph, int transparent, int blendGraph,
                              int borderParam, int borderRange) override {
    return ::DrawGraphWithBlendGraph(x, y, graph, transparent, blendGraph, borderParam,
                                     borderRange);
  }

  int CaptureDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph,
                               int useClientFlag) override {
    return ::CaptureDrawTargetToGraph(x1, y1, x2, y2, graph, useClientFlag);
  }
  int CreateSoftImageXRGB8(int width, int height) override {
    return ::CreateSoftImageXRGB8(width, height);
  }
  int CaptureDrawTargetToSoftImage(int x1, int y1, int x2, int y2, int softImage) override {
    return ::CaptureDrawTargetToSoftImage(x1, y1, x2, y2, softImage);
  }
  int DeleteSoftImageHandle(int softImage) override { return ::DeleteSoftImageHandle(softImage); }

  int ApplyGraphFilter(int graph, int filterType, std::span<const int> p) override {
    // The library takes the parameters as C varargs; the runtime's filters
    // pass at most five.
    switch (p.size()) {
      case 0:
        return ::ApplyGraphFilter(graph, filterType);
      case 1:
        return ::ApplyGraphFilter(graph, filterType, p[0]);
      case 2:
        return ::ApplyGraphFilter(graph, filterType, p[0], p[1]);
      case 3:
        return ::ApplyGraphFilter(graph, filterType, p[0], p[1], p[2]);
      case 4:
        return ::ApplyGraphFilter(graph, filterType, p[0], p[1], p[2], p[3]);
      case 5:
        return ::ApplyGraphFilter(graph, filterType, p[0], p[1], p[2], p[3], p[4]);
      default:
        return -1;
    }
  }
  uint32_t MakeColorCode(int red, int green, int blue) override {
    return ::MakeColorCode(red, green, blue);
  }

  int CreateMaskLayer() override { return ::CreateMaskLayer(); }
  int DeleteMaskLayer() override { return ::DeleteMaskLayer(); }
  int FillMaskLayer(int value) override { return ::FillMaskLayer(value); }
  int LoadMaskImageFromFile(const std::string& path) override {
    return ::LoadMaskImageFromFile(path.c_str());
  }
  int GetMaskImageSize(int* width, int* height, int mask) override {
    return ::GetMaskImageSize(width, height, mask);
  }
  int DrawMaskToLayer(int x, int y, int mask, int mode) override {
    return ::DrawMaskToLayer(x, y, mask, mode);
  }
  int DeleteAllMaskImages() override { return ::DeleteAllMaskImages(); }

  int CreateGraphFromMemImage(const void* image, int size, const void* alphaImage, int alphaSize,
                              int flag1, int flag2) override {
    return ::CreateGraphFromMemImage(image, size, alphaImage, alphaSize, flag1, flag2);
  }
  int ReloadGraphFromMemImage(const void* image, int size, int graph, const void* alphaImage,
                              int alphaSize, int not3D, int flip) override {
    return ::ReloadGraphFromMemImage(image, size, graph, alphaImage, alphaSize, not3D, flip);
  }
  int LoadGraphFromFile(const std::string& path, int not3D) override {
    return ::LoadGraphFromFile(path.c_str(), not3D);
  }
  int DeriveGraphRegion(int x, int y, int width, int height, int source) override {
    return ::DeriveGraphRegion(x, y, width, height, source);
  }
  int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent) override {
    return ::DrawGraphStretched(x1, y1, x2, y2, graph, transparent);
  }
  int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph,
                          int transparent) override {
    return ::DrawGraphStretchedF(x1, y1, x2, y2, graph, transparent);
  }
  int SetMaskLayerEnabled(int on) override { return ::SetMaskLayerEnabled(on); }
};

}  // namespace

GraphicsPort& LibraryGraphicsPort() {
  static LibraryPort port;
  return port;
}
