// The graphics port of the runtime's tests: every call becomes one line of
// text (also logged in CallLog, so it interleaves with the other doubles), and
// answers come from a small model of the library: handles with stable names in
// creation order ("graph1", "soft1", "mask1"), sizes from the PNG header of a
// loaded file, live counts per kind, colour codes R * 65536 + G * 256 + B, and
// window answers the test sets. Constructing one installs it; destroying it
// puts the previous port back.
//
// Line format: Name(arg,arg,...) with " -> result" for members whose answer
// carries information (creations, queries), and for status members only when
// they did not answer 0. Handles print by name, floats round-trip exactly,
// strings as they are, pointers by what they point at ("null" for none).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Window/Input.h"
#include "game/presentation/GraphicsPort.h"

class RecordingGraphics : public GraphicsPort {
 public:
  RecordingGraphics();
  ~RecordingGraphics() override;
  RecordingGraphics(const RecordingGraphics&) = delete;
  RecordingGraphics& operator=(const RecordingGraphics&) = delete;

  std::vector<std::string> lines;
  // The lines joined, each ending in a line break.
  std::string Text() const;
  // Forgets the lines (handles, counts and answers stay).
  void ClearLines() { lines.clear(); }

  // ---- answers the test sets ----
  platform::HWND window = reinterpret_cast<platform::HWND>(static_cast<uintptr_t>(0x1000));
  int windowActive = 1;
  // IsXInputPad's answer for every pad.
  int xinputPad = -1;
  double windowScaleX = 1.0;
  double windowScaleY = 1.0;
  // The client area's top-left corner on the screen.
  platform::POINT clientOrigin{0, 0};
  // Paths whose image loads fail (blend graphs, masks); a file that does not
  // exist fails as well.
  std::set<std::string> failingImages;
  // Fonts: CheckFontNameInstalled answers by face (0 for faces not listed);
  // a face listed in failingFonts fails that many creations first; texture
  // answers IsFontCacheTexture; failTextDraws makes every text draw fail.
  // Created fonts advance fixedly: half their size per one-byte character,
  // their size per longer one.
  std::map<std::string, int> installedFonts;
  std::map<std::string, int> failingFonts;
  int fontCacheTexture = 1;
  bool failTextDraws = false;
  // Text entries by key-input handle: the state QueryKeyInputState answers
  // and the text CopyKeyInputText copies. Other handles are bad ones.
  std::map<int, int> keyInputStates;
  std::map<int, std::string> keyInputTexts;
  // Movie files by path, with the frame size: LoadGraphFromFile makes a graph
  // that plays. Every other graph answers the movie members with -1.
  std::map<std::string, std::pair<int, int>> movieFiles;
  // What GetGraphMoviePosition and GetGraphMovieState answer for a movie
  // graph: scripted by the test, 0 and 1 (playing) when not.
  std::map<int, int> moviePositions;
  std::map<int, int> movieStates;
  // What GetGraphMovieFrameCount and GetGraphMovieFrameDuration answer for a
  // movie graph: scripted by the test, 0 when not.
  std::map<int, int> movieFrameCounts;
  std::map<int, int64_t> movieFrameDurations;
  // The draw target SetDrawTarget chose last, which GetDrawTarget answers.
  int drawTarget = -2;
  // The handle CreateKeyInput answers.
  int createdKeyInput = 7;
  // Graph handles CountGraphHandles counts beyond the live graphs made here.
  int extraGraphHandles = 0;
  // Touch points GetTouchPoint answers: x, y, id, device, fifth.
  std::vector<std::array<int, 5>> touchPoints;
  // Pads: the count, and the type and names of every pad.
  int padCount = 0;
  int padType = 0;
  std::string padInstanceName;
  std::string padProductName;
  // The window's top-left on the screen.
  platform::POINT windowPosition{0, 0};
  // The dialog: the handle CreateDialogParamA answers (null: it fails), the
  // window rectangle GetWindowRect answers for every window, and the scroll
  // positions GetScrollPos answers by bar. Dialog items answer handles of
  // their own; handles print as "window", "dialog", "item<id>" or "null".
  platform::HWND dialogWindow = reinterpret_cast<platform::HWND>(static_cast<uintptr_t>(0x2000));
  platform::RECT windowRect{0, 0, 640, 480};
  std::array<int, 2> scrollPositions{};
  // GetSystemMetrics answers by index (0 for others).
  std::map<int, int> systemMetrics;
  int hardwareAccelerated = 1;
  // The input devices: the key table (1 down), the first pad (absent ones
  // answer -1 with centred hats), the mouse in client pixels. The wheel
  // delta is cleared when read with the clear flag.
  std::array<char, 256> keyStates{};
  int padBits = 0;
  bool padConnected = false;
  PadDirectInputState padState = CentredPadState();
  bool xinputConnected = false;
  PadXInputState xinputState{};
  int mouseButtons = 0;
  platform::POINT mousePosition{0, 0};
  int wheelDelta = 0;
  int flips = 0;
  static PadDirectInputState CentredPadState();

  // ---- the model ----
  int LiveGraphs() const { return CountLive(kGraph); }
  int LiveSoftImages() const { return CountLive(kSoftImage); }
  int LiveMasks() const { return CountLive(kMask); }
  int LiveFonts() const { return CountLive(kFont); }
  bool IsLive(int handle) const;
  // The stable name of a handle made here, else the number.
  std::string NameOf(int handle) const;
  // The size a handle was made with, or {-1, -1}.
  std::pair<int, int> SizeOf(int handle) const;

  // ---- the port ----
  platform::HWND GetMainWindowHwnd() override;
  int GetWindowActiveState() override;
  int SetMainWindowTitle(const std::string& title) override;
  double GetWindowScaleRate(double* x, double* y) override;
  int SetMouseCursorVisible(int flag) override;
  platform::BOOL ClientToScreen(platform::HWND window, platform::POINT* point) override;
  platform::BOOL ClipCursor(const platform::RECT* rect) override;
  int DeleteKeyInputHandle(int handle) override;
  int QueryKeyInputState(int handle) override;
  int CopyKeyInputText(int handle, char* buffer) override;
  int IsXInputPad(int pad) override;
  int SetMouseCursorPos(int x, int y) override;
  int GetTouchPointCount() override;
  int GetTouchPoint(int index, int* x, int* y, int* id, int* device, int* fifth) override;
  int GetPadCount() override;
  int GetPadControllerType(int pad) override;
  int GetPadNames(int pad, std::string* instanceName, std::string* productName) override;
  int ChangeWindowMode(int windowed) override;
  int SetWindowFrameStyle(int preset) override;
  int SetWindowScaleRate(double x, double y) override;
  int GetWindowScreenPos(int* left, int* top) override;
  int SetWindowScreenPos(int left, int top) override;
  int IsHardwareAccelerated() override;
  int GetSystemMetrics(int index) override;
  platform::LRESULT SendMessageW(platform::HWND window, platform::UINT message,
                                 platform::WPARAM wParam, platform::LPARAM lParam) override;
  int GetAllKeyStates(char* out) override;
  int GetPadInputBits(int pad) override;
  int GetPadDirectInputState(int pad, PadDirectInputState* out) override;
  int GetPadXInputState(int pad, PadXInputState* out) override;
  int SetPadDeadZone(int pad, double zone) override;
  int GetMouseButtonState() override;
  int GetMouseCursorPos(int* x, int* y) override;
  int GetMouseWheelDelta(int clear) override;
  int SetWindowIconResource(int id) override;
  int CreateKeyInput(int maxLength, int cancelValid, int singleByteOnly, int numberOnly,
                     int doubleByteOnly, int enableNewLine) override;
  int ActivateKeyInput(int handle) override;
  int SetKeyInputText(const std::string& text, int handle) override;
  int SetKeyInputColors(const std::array<uint64_t, 17>& colours) override;
  int DrawKeyInputTextAt(int x, int y, int handle, int candidateFlag) override;
  int SetImeUseFlag(int flag) override;

  int CreateEmptyGraph(int width, int height, int not3D) override;
  int CreateDrawableGraph(int width, int height, int alpha) override;
  int CreateGraphFromSoftImageHandle(int softImage) override;
  int LoadBlendGraphFromFile(const std::string& path) override;
  int DeleteGraphHandle(int handle) override;
  int GetGraphDimensions(int graph, int* width, int* height) override;
  int CountGraphHandles() override;
  int DeleteAllGraphs() override;

  int SetDrawTarget(int target) override;
  int SetBlendMode(int mode, int param) override;
  int SetDrawColorScale(int red, int green, int blue) override;
  int ClearDrawTarget() override;
  int FlipScreen() override;
  int ClearDrawTargetRect(const int* rect) override;
  int GetDrawTarget() override;

  int DrawGraphAt(int x, int y, int graph, int transparent) override;
  int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t colour, int fill) override;
  int DrawGraphWithBlendGraph(int x, int y, int graph, int transparent, int blendGraph,
                              int borderParam, int borderRange) override;
  int DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t colour, int thickness) override;
  int DrawEllipse(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill,
                  int thickness) override;
  int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour,
                        int fill) override;

  int CaptureDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph,
                               int useClientFlag) override;
  int CreateSoftImageXRGB8(int width, int height) override;
  int CaptureDrawTargetToSoftImage(int x1, int y1, int x2, int y2, int softImage) override;
  int DeleteSoftImageHandle(int softImage) override;
  int SaveGraphToPngFile(int graph, int x1, int y1, int x2, int y2, const std::string& fileName,
                         int level) override;
  int SaveDrawTargetToJpegFile(int x1, int y1, int x2, int y2, const std::string& fileName,
                               int quality, int flag) override;

  int ApplyGraphFilter(int graph, int filterType, std::span<const int> params) override;
  uint32_t MakeColorCode(int red, int green, int blue) override;

  int CreateMaskLayer() override;
  int DeleteMaskLayer() override;
  int FillMaskLayer(int value) override;
  int LoadMaskImageFromFile(const std::string& path) override;
  int GetMaskImageSize(int* width, int* height, int mask) override;
  int DrawMaskToLayer(int x, int y, int mask, int mode) override;
  int DeleteAllMaskImages() override;

  // Memory images are PNG files: one whose header does not read fails, as do
  // the sources of derived graphs that are not live.
  int CreateGraphFromMemImage(const void* image, int size, const void* alphaImage, int alphaSize,
                              int flag1, int flag2) override;
  int ReloadGraphFromMemImage(const void* image, int size, int graph, const void* alphaImage,
                              int alphaSize, int not3D, int flip) override;
  int LoadGraphFromFile(const std::string& path, int not3D) override;
  int ReloadGraphFromFile(const std::string& path, int graph, int flip) override;
  int DeriveGraphRegion(int x, int y, int width, int height, int source) override;
  int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent) override;
  int DrawGraphPart(int x, int y, int srcX, int srcY, int width, int height, int graph,
                    int transparent, int flipX, int flipY) override;
  int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph,
                          int transparent) override;
  int SetMaskLayerEnabled(int on) override;
  int DrawGraphRotatedScaledXY(int x, int y, int pivotX, int pivotY, double scaleX, double scaleY,
                               double angle, int graph, int transparent, int flipX,
                               int flipY) override;
  int SetTextureFilterMode(int mode) override;
  int DrawGraphRotatedF(float x, float y, double scale, double angle, int graph, int transparent,
                        int flipX, int flipY) override;
  int DrawGraphRotatedScaledXYFast(int x, int y, int pivotX, int pivotY, float scaleX, float scaleY,
                                   float angle, int graph, int transparent, int flipX,
                                   int flipY) override;
  int DrawGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                     float y4, int graph, int transparent) override;
  int DrawGraphTiled(int x1, int y1, int x2, int y2, int originX, int originY, double scale,
                     double angle, int graph, int transparent) override;

  int PlayGraphMovie(int graph, int playType, int resumeOnly) override;
  int SeekGraphMovie(int graph, int milliseconds) override;
  int SetGraphMovieVolume(int volume, int graph) override;
  int SetGraphMoviePlaySpeed(int graph, double rate) override;
  int PauseGraphMovie(int graph, int keepResume) override;
  int GetGraphMoviePosition(int graph) override;
  int GetGraphMovieState(int graph) override;
  int GetGraphMovieFrameCount(int graph) override;
  int64_t GetGraphMovieFrameDuration(int graph) override;

  int SetDefaultFontSize(int size) override;
  int SetDefaultFontThickness(int thickness) override;
  int SetDefaultFontType(int type) override;
  int SetDefaultFontName(const std::string& face, int charSet) override;
  int CheckFontNameInstalled(const std::string& face, int charSet) override;
  int SetFontCacheCellCount(int count) override;
  int CreateFontToHandle(const std::string& face, int size, int thickness, int type, int charSet,
                         int edgeSize, int italic, int reuseHandle) override;
  int ResetAllFontHandles() override;
  int IsFontCacheTexture(int font) override;
  int IsFontHandleValid(int font) override;
  int GetTextWidthToHandle(const std::string& text, int length, int font, int vertical) override;
  int DrawTextToHandle(int x, int y, const std::string& text, uint32_t colour, int font,
                       uint32_t edgeColour, int vertical) override;
  int DrawScaledTextToHandleF(float x, float y, double scaleX, double scaleY,
                              const std::string& text, uint32_t colour, int font,
                              uint32_t edgeColour, int vertical) override;
  int DrawRotatedTextToHandle(int x, int y, double scaleX, double scaleY, double centreX,
                              double centreY, double angle, uint32_t colour, int font,
                              uint32_t edgeColour, int vertical, const std::string& text) override;

  int DrawTextWithDefaultFont(int x, int y, const std::string& text, uint32_t colour) override;

  platform::HWND CreateDialogParamA(platform::HINSTANCE instance, int resource,
                                    platform::HWND owner, platform::DLGPROC procedure,
                                    platform::LPARAM parameter) override;
  int SetDialogWindowForPump(platform::HWND dialog) override;
  platform::BOOL GetWindowRect(platform::HWND window, platform::RECT* rect) override;
  platform::BOOL SetWindowPos(platform::HWND window, platform::HWND after, int x, int y,
                              int width, int height, platform::UINT flags) override;
  platform::BOOL ShowWindow(platform::HWND window, int command) override;
  platform::HWND SetFocus(platform::HWND window) override;
  platform::HWND GetDlgItem(platform::HWND dialog, int id) override;
  int GetScrollPos(platform::HWND window, int bar) override;
  // WM_SETTEXT prints its text.
  platform::LRESULT SendMessageA(platform::HWND window, platform::UINT message,
                                 platform::WPARAM wParam, platform::LPARAM lParam) override;
  platform::BOOL DestroyWindow(platform::HWND window) override;
  int SetRunWhileInactiveFlag(int flag) override;

 protected:
  // Tee mode: every member is also called on the target, whose answers are
  // the ones recorded and returned.
  explicit RecordingGraphics(GraphicsPort* target);

 private:
  enum Kind { kGraph, kSoftImage, kMask, kFont };
  struct Made {
    Kind kind;
    std::string name;
    int width;
    int height;
    bool live;
  };

  void Record(const char* name, std::vector<std::string> arguments, const std::string& result);
  void RecordStatus(const char* name, std::vector<std::string> arguments, int status);
  // Names a handle made by the fake or by the target; -1 stays unnamed.
  int Note(Kind kind, int handle, int width, int height);
  int Make(Kind kind, int width, int height);
  bool Delete(int handle);
  int CountLive(Kind kind) const;
  std::string H(int handle) const { return NameOf(handle); }
  std::string W(platform::HWND window) const;

  GraphicsPort* target_ = nullptr;
  GraphicsPort* previous_ = nullptr;
  std::map<int, Made> made_;
  std::set<int> movies_;
  platform::HWND dialog_ = nullptr;
  std::map<platform::HWND, int> items_;
  int next_[4] = {1, 1, 1, 1};
};

// The width and height stored in a PNG file's header, or {-1, -1} when the
// file is missing or no PNG.
std::pair<int, int> PngFileSize(const std::string& path);
// The same from a file's bytes in memory.
std::pair<int, int> PngMemorySize(const void* bytes, int size);
// Shortest text that reads back as the same double.
std::string ExactFloatText(double value);
