// The program's port: every member forwards to the library call of its name,
// unchanged.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "Font/FontManager.h"
#include "Font/PlatformFont.h"
#include "Font/TextDraw.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphDraw.h"
#include "Graphics/Graphs.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/MaskLayer.h"
#include "Graphics/ShapeDraw.h"
#include "Graphics/SoftImage.h"
#include "Image/GraphFilter.h"
#include "Image/ColorFormat.h"
#include "Main/Handle.h"
#include "Window/Ime.h"
#include "Window/Input.h"
#include "Window/KeyInput.h"
#include "Window/Window.h"
#include "Window/WindowCursor.h"
#include "Window/WindowMode.h"
#include "game/presentation/GraphicsPort.h"
#include "platform/user/Cursor.h"
#include "platform/user/Desktop.h"
#include "platform/user/Dialog.h"
#include "platform/user/Window.h"

namespace {

// Stateless implementation of GraphicsPort. Each override calls the free function of the library
// or of the platform layer, qualified with :: or platform::. The qualification matters because an
// unqualified name inside the class would find the override itself and recurse. With no data
// members, one shared instance can serve every caller.
class LibraryPort final : public GraphicsPort {
 public:
  platform::HWND GetMainWindowHwnd() override { return ::GetMainWindowHwnd(); }
  int GetWindowActiveState() override { return ::GetWindowActiveState(); }
  // The pointer from c_str() stays valid only while title lives, which covers this call and no
  // longer.
  int SetMainWindowTitle(const std::string& title) override {
    return ::SetMainWindowTitle(title.c_str());
  }
  double GetWindowScaleRate(double* x, double* y) override { return ::GetWindowScaleRate(x, y); }
  int SetMouseCursorVisible(int flag) override { return ::SetMouseCursorVisible(flag); }
  int DeleteKeyInputHandle(int handle) override { return ::DeleteKeyInputHandle(handle); }
  int QueryKeyInputState(int handle) override { return ::QueryKeyInputState(handle); }
  // buffer is passed straight through; its size is neither known nor checked here, so the caller
  // must supply room for the text.
  int CopyKeyInputText(int handle, char* buffer) override {
    return ::CopyKeyInputText(handle, buffer);
  }
  int IsXInputPad(int pad) override { return ::IsXInputPad(pad); }
  int SetMouseCursorPos(int x, int y) override { return ::SetMouseCursorPos(x, y); }
  int GetTouchPointCount() override { return ::GetTouchPointCount(); }
  // All six out pointers go through in the same order. index is not checked against
  // GetTouchPointCount, and the pointers are not checked for null.
  int GetTouchPoint(int index, int* x, int* y, int* id, int* device, int* fifth) override {
    return ::GetTouchPoint(index, x, y, id, device, fifth);
  }
  int GetPadCount() override { return ::GetPadCount(); }
  int GetPadControllerType(int pad) override { return ::GetPadControllerType(pad); }
  // Turns the library's C-string out-parameters into std::string ones. The library writes into two
  // local buffers, and each name is then copied into whichever output the caller supplied.
  int GetPadNames(int pad, std::string* instanceName, std::string* productName) override {
    // Both buffers are zero-initialised, so a name the library leaves unwritten is copied out as
    // an empty string.
    char instance[260] = {};
    char product[260] = {};
    const int result = ::GetPadNames(pad, instance, product);
    // A null output skips only the copy. The library call has already run with both local buffers,
    // so a caller may ask for just one of the two names.
    if (instanceName != nullptr) *instanceName = instance;
    if (productName != nullptr) *productName = product;
    // The library's result is returned unchanged, whichever copies were made.
    return result;
  }
  int ChangeWindowMode(int windowed) override { return ::ChangeWindowMode(windowed); }
  int SetWindowFrameStyle(int preset) override { return ::SetWindowFrameStyle(preset); }
  int SetWindowScaleRate(double x, double y) override { return ::SetWindowScaleRate(x, y); }
  int GetWindowScreenPos(int* left, int* top) override { return ::GetWindowScreenPos(left, top); }
  int SetWindowScreenPos(int left, int top) override { return ::SetWindowScreenPos(left, top); }
  int IsHardwareAccelerated() override { return ::IsHardwareAccelerated(); }
  // This goes to the platform layer rather than the library. The platform:: qualification is also
  // what keeps the call from resolving to this member.
  int GetSystemMetrics(int index) override { return platform::GetSystemMetrics(index); }
  // The port has two message senders, this W form and the A form further down. Each forwards to
  // its own platform function, and neither converts its arguments.
  platform::LRESULT SendMessageW(platform::HWND window, platform::UINT message,
                                 platform::WPARAM wParam, platform::LPARAM lParam) override {
    return platform::SendMessageW(window, message, wParam, lParam);
  }
  // out is filled by the library; the port does not know or check its length.
  int GetAllKeyStates(char* out) override { return ::GetAllKeyStates(out); }
  int GetPadInputBits(int pad) override { return ::GetPadInputBits(pad); }
  int GetPadDirectInputState(int pad, PadDirectInputState* out) override {
    return ::GetPadDirectInputState(pad, out);
  }
  int GetPadXInputState(int pad, PadXInputState* out) override {
    return ::GetPadXInputState(pad, out);
  }
  int SetPadDeadZone(int pad, double zone) override { return ::SetPadDeadZone(pad, zone); }
  int GetMouseButtonState() override { return ::GetMouseButtonState(); }
  int GetMouseCursorPos(int* x, int* y) override { return ::GetMouseCursorPos(x, y); }
  int GetMouseWheelDelta(int clear) override { return ::GetMouseWheelDelta(clear); }
  int SetWindowIconResource(int id) override { return ::SetWindowIconResource(id); }
  // The six int arguments are forwarded in their declared order, so any nonzero flag value reaches
  // the library unchanged.
  int CreateKeyInput(int maxLength, int cancelValid, int singleByteOnly, int numberOnly,
                     int doubleByteOnly, int enableNewLine) override {
    return ::CreateKeyInput(maxLength, cancelValid, singleByteOnly, numberOnly, doubleByteOnly,
                            enableNewLine);
  }
  int ActivateKeyInput(int handle) override { return ::ActivateKeyInput(handle); }
  // The interface takes text first and the handle second, but the library takes the handle first.
  // The two are swapped here, so callers of the port must keep the interface order.
  int SetKeyInputText(const std::string& text, int handle) override {
    return ::SetKeyInputText(handle, text.c_str());
  }
  // The seventeen colours are unpacked by index, c[0] first, into the library's positional
  // parameters. Taking a std::array fixes the count at compile time, so a caller cannot pass
  // fewer.
  int SetKeyInputColors(const std::array<uint64_t, 17>& c) override {
    return ::SetKeyInputColors(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10],
                               c[11], c[12], c[13], c[14], c[15], c[16]);
  }
  int DrawKeyInputTextAt(int x, int y, int handle, int candidateFlag) override {
    return ::DrawKeyInputTextAt(x, y, handle, candidateFlag);
  }
  int SetImeUseFlag(int flag) override { return ::SetImeUseFlag(flag); }
  platform::BOOL ClientToScreen(platform::HWND window, platform::POINT* point) override {
    return platform::ClientToScreen(window, point);
  }
  platform::BOOL ClipCursor(const platform::RECT* rect) override {
    return platform::ClipCursor(rect);
  }

  // Graph handles come back as the library returns them. The port keeps no record of them;
  // counting reads the library's own table in CountGraphHandles.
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
  // This member makes no library call. It reads the count held in the library's handle table for
  // the graph type, so the result is that table's value at the moment of the call.
  int CountGraphHandles() override { return HandleTypeTable[HandleTypeGraph].count; }
  int DeleteAllGraphs() override { return ::DeleteAllGraphs(); }

  int SetDrawTarget(int target) override { return ::SetDrawTarget(target); }
  int SetBlendMode(int mode, int param) override { return ::SetBlendMode(mode, param); }
  int SetDrawColorScale(int red, int green, int blue) override {
    return ::SetDrawColorScale(red, green, blue);
  }
  int ClearDrawTarget() override { return ::ClearDrawTarget(); }
  int FlipScreen() override { return ::FlipScreen(); }
  int ClearDrawTargetRect(const int* rect) override { return ::ClearDrawTargetRect(rect); }
  int GetDrawTarget() override { return ::GetDrawTarget(); }

  int DrawGraphAt(int x, int y, int graph, int transparent) override {
    return ::DrawGraphAt(x, y, graph, transparent);
  }
  // colour is a uint32_t code of the kind MakeColorCode returns, and it is passed on unchanged.
  // The same holds for every shape and text member taking a colour.
  int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t colour, int fill) override {
    return ::DrawRectangle(x1, y1, x2, y2, colour, fill);
  }
  int DrawGraphWithBlendGraph(int x, int y, int graph, int transparent, int blendGraph,
                              int borderParam, int borderRange) override {
    return ::DrawGraphWithBlendGraph(x, y, graph, transparent, blendGraph, borderParam,
                                     borderRange);
  }
  int DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t colour, int thickness) override {
    return ::DrawLineSegment(x1, y1, x2, y2, colour, thickness);
  }
  int DrawEllipse(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill,
                  int thickness) override {
    return ::DrawEllipse(x, y, radiusX, radiusY, colour, fill, thickness);
  }
  int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour,
                        int fill) override {
    return ::DrawTriangleShape(x1, y1, x2, y2, x3, y3, colour, fill);
  }

  // The runtime always captures the client area; the library's copy has no flag for it.
  int CaptureDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph,
                               int /*useClientFlag*/) override {
    return ::CaptureDrawTargetToGraph(x1, y1, x2, y2, graph);
  }
  int CreateSoftImageXRGB8(int width, int height) override {
    return ::CreateSoftImageXRGB8(width, height);
  }
  // Same region arguments as the graph capture above, but here nothing is dropped: all five values
  // reach the library.
  int CaptureDrawTargetToSoftImage(int x1, int y1, int x2, int y2, int softImage) override {
    return ::CaptureDrawTargetToSoftImage(x1, y1, x2, y2, softImage);
  }
  int DeleteSoftImageHandle(int softImage) override { return ::DeleteSoftImageHandle(softImage); }
  // Only the file name is converted, to a C string valid for the call. The region and level go
  // through exactly as given.
  int SaveGraphToPngFile(int graph, int x1, int y1, int x2, int y2, const std::string& fileName,
                         int level) override {
    return ::SaveGraphToPngFile(graph, x1, y1, x2, y2, fileName.c_str(), level);
  }
  int SaveDrawTargetToJpegFile(int x1, int y1, int x2, int y2, const std::string& fileName,
                               int quality, int flag) override {
    return ::SaveDrawTargetToJpegFile(x1, y1, x2, y2, fileName.c_str(), quality, flag);
  }

  // The filter parameters arrive as a span of any length, and each case hands the library exactly
  // p.size() trailing ints. For example, a span holding 3 and 128 has size 2, so the call becomes
  // ApplyGraphFilter(graph, filterType, 3, 128).
  int ApplyGraphFilter(int graph, int filterType, std::span<const int> p) override {
    // The library takes the parameters as C varargs; the runtime's filters
    // pass at most five.
    switch (p.size()) {
      // An empty span still runs the filter, with only the graph and the filter type.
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
      // Six or more parameters return -1 without calling the library, so this call leaves the
      // graph untouched.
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

  // Both image buffers and their sizes go through as raw pointers and ints. The port neither
  // copies nor checks them, so the caller's memory must stay valid for the call.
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
  int ReloadGraphFromFile(const std::string& path, int graph, int flip) override {
    return ::ReloadGraphFromFile(path.c_str(), graph, flip);
  }
  // The source handle and the region go through unchanged; the port does not check the region
  // against the source's dimensions.
  int DeriveGraphRegion(int x, int y, int width, int height, int source) override {
    return ::DeriveGraphRegion(x, y, width, height, source);
  }
  int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent) override {
    return ::DrawGraphStretched(x1, y1, x2, y2, graph, transparent);
  }
  int DrawGraphPart(int x, int y, int srcX, int srcY, int width, int height, int graph,
                    int transparent, int flipX, int flipY) override {
    return ::DrawGraphPart(x, y, srcX, srcY, width, height, graph, transparent, flipX, flipY);
  }
  int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph,
                          int transparent) override {
    return ::DrawGraphStretchedF(x1, y1, x2, y2, graph, transparent);
  }
  int SetMaskLayerEnabled(int on) override { return ::SetMaskLayerEnabled(on); }
  // Thirteen-argument draw with separate x and y scales. Its argument order matches the library's
  // exactly, and the Fast variant below keeps the same order.
  int DrawGraphRotatedScaledXY(int x, int y, int pivotX, int pivotY, double scaleX, double scaleY,
                               double angle, int graph, int transparent, int flipX,
                               int flipY) override {
    return ::DrawGraphRotatedScaledXY(x, y, pivotX, pivotY, scaleX, scaleY, angle, graph,
                                      transparent, flipX, flipY);
  }
  int SetTextureFilterMode(int mode) override { return ::SetTextureFilterMode(mode); }
  int DrawGraphRotatedF(float x, float y, double scale, double angle, int graph, int transparent,
                        int flipX, int flipY) override {
    return ::DrawGraphRotatedF(x, y, scale, angle, graph, transparent, flipX, flipY);
  }
  // Same argument order as DrawGraphRotatedScaledXY, but the scales and the angle are float. A
  // caller holding double values narrows them when calling this member.
  int DrawGraphRotatedScaledXYFast(int x, int y, int pivotX, int pivotY, float scaleX, float scaleY,
                                   float angle, int graph, int transparent, int flipX,
                                   int flipY) override {
    return ::DrawGraphRotatedScaledXYFast(x, y, pivotX, pivotY, scaleX, scaleY, angle, graph,
                                          transparent, flipX, flipY);
  }
  int DrawGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                     float y4, int graph, int transparent) override {
    return ::DrawGraphQuadF(x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent);
  }
  int DrawGraphTiled(int x1, int y1, int x2, int y2, int originX, int originY, double scale,
                     double angle, int graph, int transparent) override {
    return ::DrawGraphTiled(x1, y1, x2, y2, originX, originY, scale, angle, graph, transparent);
  }

  int PlayGraphMovie(int graph, int playType, int resumeOnly) override {
    return ::PlayGraphMovie(graph, playType, resumeOnly);
  }
  int SeekGraphMovie(int graph, int milliseconds) override {
    return ::SeekGraphMovie(graph, milliseconds);
  }
  // Volume comes before the graph here, matching the library's order. The other movie members that
  // take a graph lead with it instead.
  int SetGraphMovieVolume(int volume, int graph) override {
    return ::SetGraphMovieVolume(volume, graph);
  }
  int SetGraphMoviePlaySpeed(int graph, double rate) override {
    return ::SetGraphMoviePlaySpeed(graph, rate);
  }
  int PauseGraphMovie(int graph, int keepResume) override {
    return ::PauseGraphMovie(graph, keepResume);
  }
  int GetGraphMoviePosition(int graph) override { return ::GetGraphMoviePosition(graph); }
  int GetGraphMovieState(int graph) override { return ::GetGraphMovieState(graph); }
  int GetGraphMovieFrameCount(int graph) override { return ::GetGraphMovieFrameCount(graph); }
  // This is the only movie member with a 64-bit result, and the value is returned without
  // narrowing.
  int64_t GetGraphMovieFrameDuration(int graph) override {
    return ::GetGraphMovieFrameDuration(graph);
  }

  int SetDefaultFontSize(int size) override { return ::SetDefaultFontSize(size); }
  int SetDefaultFontThickness(int thickness) override {
    return ::SetDefaultFontThickness(thickness);
  }
  int SetDefaultFontType(int type) override { return ::SetDefaultFontType(type); }
  int SetDefaultFontName(const std::string& face, int charSet) override {
    return ::SetDefaultFontName(face.c_str(), charSet);
  }
  int CheckFontNameInstalled(const std::string& face, int charSet) override {
    return ::CheckFontNameInstalled(face.c_str(), charSet);
  }
  int SetFontCacheCellCount(int count) override { return ::SetFontCacheCellCount(count); }
  // The face name is the only argument converted. The size, style, edge and reuseHandle values
  // reach the library unchanged.
  int CreateFontToHandle(const std::string& face, int size, int thickness, int type, int charSet,
                         int edgeSize, int italic, int reuseHandle) override {
    return ::CreateFontToHandle(face.c_str(), size, thickness, type, charSet, edgeSize, italic,
                                reuseHandle);
  }
  int ResetAllFontHandles() override { return ::ResetAllFontHandles(); }
  int IsFontCacheTexture(int font) override { return ::IsFontCacheTexture(font); }
  int IsFontHandleValid(int font) override { return ::IsFontHandleValid(font); }
  // length goes through exactly as the caller gives it; text.size() is never consulted, so the two
  // are not tied together here.
  int GetTextWidthToHandle(const std::string& text, int length, int font, int vertical) override {
    return ::GetTextWidthToHandle(text.c_str(), length, font, vertical);
  }
  int DrawTextToHandle(int x, int y, const std::string& text, uint32_t colour, int font,
                       uint32_t edgeColour, int vertical) override {
    return ::DrawTextToHandle(x, y, text.c_str(), colour, font, edgeColour, vertical);
  }
  int DrawScaledTextToHandleF(float x, float y, double scaleX, double scaleY,
                              const std::string& text, uint32_t colour, int font,
                              uint32_t edgeColour, int vertical) override {
    return ::DrawScaledTextToHandleF(x, y, scaleX, scaleY, text.c_str(), colour, font, edgeColour,
                                     vertical);
  }
  // Here text is the last argument in both the interface and the library call. DrawTextToHandle,
  // by contrast, takes it right after the position.
  int DrawRotatedTextToHandle(int x, int y, double scaleX, double scaleY, double centreX,
                              double centreY, double angle, uint32_t colour, int font,
                              uint32_t edgeColour, int vertical,
                              const std::string& text) override {
    return ::DrawRotatedTextToHandle(x, y, scaleX, scaleY, centreX, centreY, angle, colour, font,
                                     edgeColour, vertical, text.c_str());
  }

  // The interface has four parameters, but the library call gets a fifth fixed at 0, so callers of
  // the port cannot set it.
  int DrawTextWithDefaultFont(int x, int y, const std::string& text, uint32_t colour) override {
    return ::DrawTextWithDefaultFont(x, y, text.c_str(), colour, 0);
  }

  // The integer resource id is wrapped with MAKEINTRESOURCEA into the pointer form the
  // dialog-creation call takes. Callers therefore pass the plain number.
  platform::HWND CreateDialogParamA(platform::HINSTANCE instance, int resource,
                                    platform::HWND owner, platform::DLGPROC procedure,
                                    platform::LPARAM parameter) override {
    return platform::CreateDialogParamA(instance, platform::MAKEINTRESOURCEA(resource), owner,
                                        procedure, parameter);
  }
  // The dialog handle goes to the library unchanged; the port keeps no copy of it.
  int SetDialogWindowForPump(platform::HWND dialog) override {
    return ::SetDialogWindowForPump(dialog);
  }
  platform::BOOL GetWindowRect(platform::HWND window, platform::RECT* rect) override {
    return platform::GetWindowRect(window, rect);
  }
  platform::BOOL SetWindowPos(platform::HWND window, platform::HWND after, int x, int y,
                              int width, int height, platform::UINT flags) override {
    return platform::SetWindowPos(window, after, x, y, width, height, flags);
  }
  platform::BOOL ShowWindow(platform::HWND window, int command) override {
    return platform::ShowWindow(window, command);
  }
  platform::HWND SetFocus(platform::HWND window) override { return platform::SetFocus(window); }
  platform::HWND GetDlgItem(platform::HWND dialog, int id) override {
    return platform::GetDlgItem(dialog, id);
  }
  int GetScrollPos(platform::HWND window, int bar) override {
    return platform::GetScrollPos(window, bar);
  }
  platform::LRESULT SendMessageA(platform::HWND window, platform::UINT message,
                                 platform::WPARAM wParam, platform::LPARAM lParam) override {
    return platform::SendMessageA(window, message, wParam, lParam);
  }
  platform::BOOL DestroyWindow(platform::HWND window) override {
    return platform::DestroyWindow(window);
  }
  int SetRunWhileInactiveFlag(int flag) override { return ::SetRunWhileInactiveFlag(flag); }
};

}  // namespace

// Returns the single shared port instance. Every call returns the same object, so callers may keep
// the reference.
GraphicsPort& LibraryGraphicsPort() {
  // Never destroyed: game records freed at the program's end still call it.
  static LibraryPort* const port = new LibraryPort();
  return *port;
}
