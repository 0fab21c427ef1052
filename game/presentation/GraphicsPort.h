// The runtime's one way to the library's window, input, graphics, font, image
// and filter calls. Each member has the name and argument order of the library
// call it stands for, so the runtime reads as if it called the library; the
// program installs the port that forwards to the library, tests install one
// that records. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/GdiTypes.h"
#include "platform/WinTypes.h"
#include "platform/user/Dialog.h"

struct PadDirectInputState;
struct PadXInputState;

class GraphicsPort {
 public:
  virtual ~GraphicsPort() = default;

  // ---- window and input ----
  virtual platform::HWND GetMainWindowHwnd() = 0;
  // Non-zero while the application is the active one.
  virtual int GetWindowActiveState() = 0;
  virtual int SetMainWindowTitle(const std::string& title) = 0;
  // The horizontal display scale of the window (1.0 when not windowed); the
  // pointers, when given, take the horizontal and vertical scales.
  virtual double GetWindowScaleRate(double* x, double* y) = 0;
  virtual int SetMouseCursorVisible(int flag) = 0;
  // The platform's cursor calls.
  virtual platform::BOOL ClientToScreen(platform::HWND window, platform::POINT* point) = 0;
  // Null releases the pointer.
  virtual platform::BOOL ClipCursor(const platform::RECT* rect) = 0;
  // Deletes a text-entry (key input) handle.
  virtual int DeleteKeyInputHandle(int handle) = 0;
  // -1 a bad handle, 0 open, 1 ended, 2 ended by cancelling.
  virtual int QueryKeyInputState(int handle) = 0;
  // The entered text in the program's character code; the buffer must hold
  // it. 0, or -1 for a bad handle.
  virtual int CopyKeyInputText(int handle, char* buffer) = 0;
  // A text entry of at most maxLength characters: its handle, -1 on failure.
  virtual int CreateKeyInput(int maxLength, int cancelValid, int singleByteOnly, int numberOnly,
                             int doubleByteOnly, int enableNewLine) = 0;
  // Gives the entry the keyboard.
  virtual int ActivateKeyInput(int handle) = 0;
  // The text the entry starts with, in the program's character code.
  virtual int SetKeyInputText(const std::string& text, int handle) = 0;
  // The entry's seventeen colours; all ones keeps a colour as it is.
  virtual int SetKeyInputColors(const std::array<uint64_t, 17>& colours) = 0;
  // Draws the entry's text and cursor at the window position.
  virtual int DrawKeyInputTextAt(int x, int y, int handle, int candidateFlag) = 0;
  virtual int SetImeUseFlag(int flag) = 0;
  // 1 when the pad (0 the first) is an XInput pad, 0 not, -1 no such pad.
  virtual int IsXInputPad(int pad) = 0;
  // Moves the pointer to a point of the screen image.
  virtual int SetMouseCursorPos(int x, int y) = 0;
  virtual int GetTouchPointCount() = 0;
  // -1 (outputs untouched) when there is no such point; null outputs skipped.
  virtual int GetTouchPoint(int index, int* x, int* y, int* id, int* device, int* fifth) = 0;
  virtual int GetPadCount() = 0;
  // 0 to 9; -1 for no such pad.
  virtual int GetPadControllerType(int pad) = 0;
  // -1 for no such pad; either output may be null.
  virtual int GetPadNames(int pad, std::string* instanceName, std::string* productName) = 0;
  // 1 windowed, 0 full screen.
  virtual int ChangeWindowMode(int windowed) = 0;
  // Preset 0 to 11.
  virtual int SetWindowFrameStyle(int preset) = 0;
  // A y scale of 0 or less takes the x scale.
  virtual int SetWindowScaleRate(double x, double y) = 0;
  virtual int GetWindowScreenPos(int* left, int* top) = 0;
  virtual int SetWindowScreenPos(int left, int top) = 0;
  // 1 when drawing runs on a hardware device.
  virtual int IsHardwareAccelerated() = 0;
  virtual int GetSystemMetrics(int index) = 0;
  virtual platform::LRESULT SendMessageW(platform::HWND window, platform::UINT message,
                                         platform::WPARAM wParam, platform::LPARAM lParam) = 0;
  // The devices the input poll reads. Pads count from 1; 0x1000 adds the keyboard.
  // One byte per key code, 1 down.
  virtual int GetAllKeyStates(char* out) = 0;
  virtual int GetPadInputBits(int pad) = 0;
  // -1, with the state zeroed and the hats centred, for no such pad.
  virtual int GetPadDirectInputState(int pad, PadDirectInputState* out) = 0;
  // -1, with the state zeroed, when the pad is no XInput pad.
  virtual int GetPadXInputState(int pad, PadXInputState* out) = 0;
  virtual int SetPadDeadZone(int pad, double zone) = 0;
  // 1 left, 2 right, 4 middle.
  virtual int GetMouseButtonState() = 0;
  virtual int GetMouseCursorPos(int* x, int* y) = 0;
  virtual int GetMouseWheelDelta(int clear) = 0;
  // The window's icon from the program's resources.
  virtual int SetWindowIconResource(int id) = 0;

  // ---- graphs ----
  virtual int CreateEmptyGraph(int width, int height, int not3D) = 0;
  virtual int CreateDrawableGraph(int width, int height, int alpha) = 0;
  virtual int CreateGraphFromSoftImageHandle(int softImage) = 0;
  virtual int LoadBlendGraphFromFile(const std::string& path) = 0;
  // Any handle: graph, mask, soft image, file ... 0, or -1 for a bad handle.
  virtual int DeleteGraphHandle(int handle) = 0;
  virtual int GetGraphDimensions(int graph, int* width, int* height) = 0;
  // The graph handles live now.
  virtual int CountGraphHandles() = 0;
  // Every graph that delete-all may delete.
  virtual int DeleteAllGraphs() = 0;

  // ---- draw target and settings ----
  // -2 is the back screen.
  virtual int SetDrawTarget(int target) = 0;
  virtual int SetBlendMode(int mode, int param) = 0;
  virtual int SetDrawColorScale(int red, int green, int blue) = 0;
  // The whole draw target in the background colour.
  virtual int ClearDrawTarget() = 0;
  // Presents the back screen.
  virtual int FlipScreen() = 0;
  // Null clears the whole target.
  virtual int ClearDrawTargetRect(const int* rect) = 0;
  // The graph drawn into now, or -2 for the back screen.
  virtual int GetDrawTarget() = 0;

  // ---- drawing ----
  virtual int DrawGraphAt(int x, int y, int graph, int transparent) = 0;
  virtual int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t colour, int fill) = 0;
  virtual int DrawGraphWithBlendGraph(int x, int y, int graph, int transparent, int blendGraph,
                                      int borderParam, int borderRange) = 0;
  // A thickness above 1 draws a thick line.
  virtual int DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t colour, int thickness) = 0;
  virtual int DrawEllipse(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill,
                          int thickness) = 0;
  virtual int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour,
                                int fill) = 0;

  // ---- captures and soft images ----
  virtual int CaptureDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph,
                                       int useClientFlag) = 0;
  virtual int CreateSoftImageXRGB8(int width, int height) = 0;
  virtual int CaptureDrawTargetToSoftImage(int x1, int y1, int x2, int y2, int softImage) = 0;
  virtual int DeleteSoftImageHandle(int softImage) = 0;
  // The rectangle of the graph as a PNG file at compression level 0 to 9.
  virtual int SaveGraphToPngFile(int graph, int x1, int y1, int x2, int y2,
                                 const std::string& fileName, int level) = 0;
  // The rectangle of the draw target as a JPEG file at quality 0 to 100.
  virtual int SaveDrawTargetToJpegFile(int x1, int y1, int x2, int y2, const std::string& fileName,
                                       int quality, int flag) = 0;

  // ---- filters and colours ----
  // The filter's parameters in the library's order for that filter type.
  virtual int ApplyGraphFilter(int graph, int filterType, std::span<const int> params) = 0;
  virtual uint32_t MakeColorCode(int red, int green, int blue) = 0;

  // ---- mask layer ----
  virtual int CreateMaskLayer() = 0;
  virtual int DeleteMaskLayer() = 0;
  virtual int FillMaskLayer(int value) = 0;
  virtual int LoadMaskImageFromFile(const std::string& path) = 0;
  virtual int GetMaskImageSize(int* width, int* height, int mask) = 0;
  virtual int DrawMaskToLayer(int x, int y, int mask, int mode) = 0;
  virtual int DeleteAllMaskImages() = 0;

  // ---- image files, cells and stretched draws ----
  // An image file held in memory; the runtime passes no alpha image and the
  // flags 1, 0.
  virtual int CreateGraphFromMemImage(const void* image, int size, const void* alphaImage,
                                      int alphaSize, int flag1, int flag2) = 0;
  virtual int ReloadGraphFromMemImage(const void* image, int size, int graph,
                                      const void* alphaImage, int alphaSize, int not3D,
                                      int flip) = 0;
  virtual int LoadGraphFromFile(const std::string& path, int not3D) = 0;
  // Reads the file again into an existing graph, keeping its handle.
  virtual int ReloadGraphFromFile(const std::string& path, int graph, int flip) = 0;
  // A graph sharing the source's pixels, restricted to the rectangle.
  virtual int DeriveGraphRegion(int x, int y, int width, int height, int source) = 0;
  virtual int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent) = 0;
  // The source rectangle unscaled with its top-left at (x, y).
  virtual int DrawGraphPart(int x, int y, int srcX, int srcY, int width, int height, int graph,
                            int transparent, int flipX, int flipY) = 0;
  virtual int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph,
                                  int transparent) = 0;
  virtual int SetMaskLayerEnabled(int on) = 0;
  // The image point (pivotX, pivotY) lands on (x, y).
  virtual int DrawGraphRotatedScaledXY(int x, int y, int pivotX, int pivotY, double scaleX,
                                       double scaleY, double angle, int graph, int transparent,
                                       int flipX, int flipY) = 0;
  // 0 nearest neighbour, else the library's smoothing modes.
  virtual int SetTextureFilterMode(int mode) = 0;
  // About the graph's centre, which lands on (x, y); angles in radians.
  virtual int DrawGraphRotatedF(float x, float y, double scale, double angle, int graph,
                                int transparent, int flipX, int flipY) = 0;
  virtual int DrawGraphRotatedScaledXYFast(int x, int y, int pivotX, int pivotY, float scaleX,
                                           float scaleY, float angle, int graph, int transparent,
                                           int flipX, int flipY) = 0;
  // Corners: top-left, top-right, bottom-right, bottom-left of the graph.
  virtual int DrawGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                             float y4, int graph, int transparent) = 0;
  // Covers the rectangle with the graph scaled and turned, a lattice corner
  // at the tile origin.
  virtual int DrawGraphTiled(int x1, int y1, int x2, int y2, int originX, int originY,
                             double scale, double angle, int graph, int transparent) = 0;

  // ---- movies shown in graphs ----
  // 0, or -1 when the graph shows no movie; play type 1 plays once.
  virtual int PlayGraphMovie(int graph, int playType, int resumeOnly) = 0;
  virtual int SeekGraphMovie(int graph, int milliseconds) = 0;
  // 0 to 10000.
  virtual int SetGraphMovieVolume(int volume, int graph) = 0;
  // rate 1.0 is the normal speed.
  virtual int SetGraphMoviePlaySpeed(int graph, double rate) = 0;
  virtual int PauseGraphMovie(int graph, int keepResume) = 0;
  // Milliseconds.
  virtual int GetGraphMoviePosition(int graph) = 0;
  // 1 playing, 0 stopped (or no movie), -1 for a bad handle.
  virtual int GetGraphMovieState(int graph) = 0;
  // 0 for a graph without a movie, -1 for a bad handle.
  virtual int GetGraphMovieFrameCount(int graph) = 0;
  // Microseconds per frame; 0 without a movie, -1 for a bad handle.
  virtual int64_t GetGraphMovieFrameDuration(int graph) = 0;

  // ---- fonts and text ----
  virtual int SetDefaultFontSize(int size) = 0;
  virtual int SetDefaultFontThickness(int thickness) = 0;
  virtual int SetDefaultFontType(int type) = 0;
  virtual int SetDefaultFontName(const std::string& face, int charSet) = 0;
  // 1 installed, 0 not, -1 when the platform cannot answer.
  virtual int CheckFontNameInstalled(const std::string& face, int charSet) = 0;
  virtual int SetFontCacheCellCount(int count) = 0;
  // A new font handle, or -1.
  virtual int CreateFontToHandle(const std::string& face, int size, int thickness, int type,
                                 int charSet, int edgeSize, int italic, int reuseHandle) = 0;
  // Deletes every font handle and rebuilds the default font.
  virtual int ResetAllFontHandles() = 0;
  // 1 for a texture glyph cache, 0 for a memory one, -1 for a bad handle.
  virtual int IsFontCacheTexture(int font) = 0;
  virtual int IsFontHandleValid(int font) = 0;
  // The width of the first `length` bytes (negative: all) of the text.
  virtual int GetTextWidthToHandle(const std::string& text, int length, int font,
                                   int vertical) = 0;
  virtual int DrawTextToHandle(int x, int y, const std::string& text, uint32_t colour, int font,
                               uint32_t edgeColour, int vertical) = 0;
  virtual int DrawScaledTextToHandleF(float x, float y, double scaleX, double scaleY,
                                      const std::string& text, uint32_t colour, int font,
                                      uint32_t edgeColour, int vertical) = 0;
  virtual int DrawRotatedTextToHandle(int x, int y, double scaleX, double scaleY, double centreX,
                                      double centreY, double angle, uint32_t colour, int font,
                                      uint32_t edgeColour, int vertical,
                                      const std::string& text) = 0;

  // ---- test-play lists ----
  // Text in the default font, no edge.
  virtual int DrawTextWithDefaultFont(int x, int y, const std::string& text, uint32_t colour) = 0;

  // ---- the debug log dialog ----
  // A modeless dialog of the program's dialog resource; null on failure.
  virtual platform::HWND CreateDialogParamA(platform::HINSTANCE instance, int resource,
                                            platform::HWND owner, platform::DLGPROC procedure,
                                            platform::LPARAM parameter) = 0;
  // The dialog whose keyboard messages the library's pump serves; null none.
  virtual int SetDialogWindowForPump(platform::HWND dialog) = 0;
  virtual platform::BOOL GetWindowRect(platform::HWND window, platform::RECT* rect) = 0;
  virtual platform::BOOL SetWindowPos(platform::HWND window, platform::HWND after, int x, int y,
                                      int width, int height, platform::UINT flags) = 0;
  virtual platform::BOOL ShowWindow(platform::HWND window, int command) = 0;
  virtual platform::HWND SetFocus(platform::HWND window) = 0;
  virtual platform::HWND GetDlgItem(platform::HWND dialog, int id) = 0;
  virtual int GetScrollPos(platform::HWND window, int bar) = 0;
  // Narrow text messages carry the program's character code.
  virtual platform::LRESULT SendMessageA(platform::HWND window, platform::UINT message,
                                         platform::WPARAM wParam, platform::LPARAM lParam) = 0;
  virtual platform::BOOL DestroyWindow(platform::HWND window) = 0;
  virtual int SetRunWhileInactiveFlag(int flag) = 0;
};

// The installed port. The program installs LibraryGraphicsPort() at start-up;
// tests install their own.
GraphicsPort& Graphics();
bool GraphicsPortInstalled();
// Installs the port and returns the one it replaces (null before the first).
GraphicsPort* InstallGraphicsPort(GraphicsPort* port);
// The port that forwards every member to the library unchanged.
GraphicsPort& LibraryGraphicsPort();
