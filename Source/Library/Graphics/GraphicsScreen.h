// The graphics front end's life, screen and displays: start-up and
// shut-down, the renderer settings, screen modes and full-screen scaling, the
// display table, frame presentation and device loss.
#pragma once

#include "Graphics/GraphicsBackend.h"
#include "SoftRender/MemImg.h"
#include "platform/UserTypes.h"
#include "platform/WinTypes.h"

struct DisplayModeRecord {
  int width;
  int height;
  int colorBits;
  int refreshRate;
};

// One monitor of the display table.
struct DisplayInfoRecord {
  int primary;
  platform::HMONITOR monitor;
  int dpiX;
  int dpiY;
  int left;  // desktop rectangle of the monitor
  int top;
  int right;
  int bottom;
  int width;
  int height;
  int desktopWidth;
  int desktopHeight;
  int colorBits;
  int refreshRate;
  char16_t deviceName[128];
  int modeCount;
  DisplayModeRecord* modes;
};

// The screen and display settings; the backends read and write them here and
// keep no copy.
struct GraphicsScreenState {
  int width;  // 0: not set yet
  int height;
  int graphModeWidth;  // the size the graph-mode call set
  int graphModeHeight;
  int colorDepth;  // 16 or 32; 0: not set yet
  int refreshRate;  // 0: any
  int previousWidth;  // the size before the last mode switch
  int previousHeight;
  int vsyncWaitOff;  // 0: flips wait for the vertical blank
  int emulation320x240;  // the 320 x 240 screen is shown at 640 x 480
  int backgroundRed;
  int backgroundGreen;
  int backgroundBlue;
  int backgroundAlpha;
  int backgroundSet;
  int requestedFullScreenMode;  // 0 to 3
  int fullScreenMode;  // the one in force
  int fullScreenScaleFilter;  // 1: nearest neighbour
  int fullScreenScaleFlag;
  DisplayModeRecord chosenMode;  // the full-screen display mode; -1s when none
  int displayChosen;
  int chosenDisplay;
  platform::RECT monitorRect;  // the display in use, when a backend runs a scaled full screen
  int displayChanged;  // the software path changed the display mode
  int displayCount;
  DisplayInfoRecord* displays;  // from the process heap; null until built
  int primaryDisplay;
  platform::RECT destRect;  // where the scaled screen lies on the display
  int multiSampleCount;
  int multiSampleQuality;
  int switchingMode;  // a screen-mode switch runs
  int borderClearCount;  // full-screen flips that still clear the borders
  int flipping;  // a flip runs
  int logOverlay;  // the on-screen log is drawn from inside a flip
  int locked;  // the draw target's pixels are locked
  BASEIMAGE pieced;  // a locked rectangle read from several textures, freed by the unlock
};
extern GraphicsScreenState GraphicsScreen;

// The graphics system's life, renderer choice and software screens.
struct GraphicsSystemState {
  int started;
  int shuttingDown;
  int deviceReady;  // a backend's device exists; 0 on the software path
  int hardwareOff;  // draw with the software renderer
  int d3d11Forbidden;
  int gdiDrawingAllowed;
  MEMIMG mainScreen;  // what software draws go to and the flip shows
  MEMIMG auxScreen;
  MEMIMG textImage;  // work images of software text
  MEMIMG textAlphaImage;
  MEMIMG* softwareTarget;  // the image software draws go to
  MEMIMG* blendImage;  // the blend graph's image, or null
  void* workBuffers[3];  // shared scratch, grown on demand
  unsigned workCapacity[3];
  void* vertexListCopy;  // the colour-prescale buffer of user vertex lists
  int vertexListCopyBytes;
  int* dividedGraphHandles;  // the caller's handles for divided graphs
  int dividedGraphHandleCount;
};
extern GraphicsSystemState GraphicsSystem;

// Renderer settings, before the library starts (-1 once it has).
// 1: Direct3D 9 without 9Ex; 2: Direct3D 9 with 9Ex; 3: Direct3D 11 allowed.
int SelectGraphicsApi(int choice);
int SetDirect3D11Allowed(int allowed);
int SetUseHardwareForApiChoice(int use);
int SetUseHardwareRendering(int use);

// Screen settings.
// 0, -1 for a bad size or depth; after start-up -2 when the switch fell back
// to the default mode.
int SetScreenMode(int width, int height, int depth, int refreshRate);
int SetScreen320x240Emulation(int on);
int SelectFullScreenResolutionMode(int mode);
int SetFullScreenScaleFilter(int filter, int flag);
// A negative index takes the monitor under the mouse cursor. 0 or -1.
int SelectDisplay(int index);
int SetVSyncWait(int on);

// Life.
int Graphics_StartUp();
int Graphics_ShutDown();
// Deletes every graph that delete-all may delete and every shadow map.
int DeleteAllGraphs();
// Grows work buffer 0 to 2 to at least bytes; -1 for another index or when
// it cannot grow (the buffer is then kept).
int Graphics_EnsureWorkBuffer(unsigned index, unsigned bytes);
int Graphics_Platform_StartUp();
int Graphics_Platform_FinishStartUp();
int Graphics_Platform_ShutDown();
// 0, or -1 when an image cannot be made (logged).
int Graphics_Screen_CreateSoftwareScreens();
void Graphics_Screen_ReleaseSoftwareScreens();

// Screen modes.
// Re-creates the screen; -1 arguments keep their values. 0 or -1.
int Graphics_Screen_SwitchMode(int width, int height, int depth, int force, int refresh,
                               int force2);
// 1 while Graphics_Screen_SwitchMode runs, else 0.
int Graphics_Screen_IsSwitchingMode();
// The screen size before the running (or last) mode switch.
void Graphics_Screen_GetPreviousSize(int* width, int* height);
// Stores the screen size and the graph-mode size (640 x 480 for zeros).
int Graphics_Screen_RecordSize(int width, int height);
// Chooses the effective full-screen mode and the display mode it uses. 0.
int Graphics_Screen_SelectFullScreenMode();
// The display mode the full screen uses (its four fields -1 when none).
DisplayModeRecord Graphics_Screen_GetChosenDisplayMode();
// Where the scaled screen lies on the display in full-screen modes 0, 1, 3. 0.
int Graphics_Screen_ComputeFullScreenDestRect();
// Desktop coordinates to screen-image coordinates in full screen and back;
// either output may be null. 0.
int Graphics_Screen_WindowPosToScreenPos(int x, int y, int* outX, int* outY);
// Screen-image coordinates to window (desktop) coordinates in full screen; the
// same form.
int Graphics_Screen_ScreenPosToWindowPos(int x, int y, int* outX, int* outY);
// One of five fixed screen formats (0-2 16-bit, 3-4 32-bit), null for another index.
const ColorFormat* Graphics_Screen_GetStandardColorData(int index);
int Graphics_Screen_ApplyZBufferSetting();

// The display table.
// Builds the display table when it is not built yet: 0, or -1.
int Graphics_Platform_EnumerateDisplays();
platform::BOOL Graphics_Platform_MonitorEnumProc(platform::HMONITOR monitor, platform::HDC dc,
                                                 platform::RECT* rect, platform::LPARAM value);
// A display of the table (built on first use), or null for an index outside
// it or when the table cannot be built.
const DisplayInfoRecord* Graphics_Platform_GetDisplay(int index);
// The display the program uses: the chosen one when one was chosen, else the
// primary; null when the table cannot be built.
const DisplayInfoRecord* Graphics_Platform_GetCurrentDisplay();
void Graphics_Platform_FreeDisplayTable();
// The software renderer's full-screen display change. 0 or -1.
int Graphics_Platform_ChangeDisplayMode();

// Presentation.
// The on-screen log as the flip sees it: whether it is on, and its drawing
// (none: the library's log is never drawn on the screen). Tests replace it.
struct ScreenLogOverlay {
  int (*isOn)();
  int (*draw)();
};
extern ScreenLogOverlay GraphicsScreenLogOverlay;
// Presents the frame. 0, or -1 before start-up, when quitting or when the
// backend's present fails.
int FlipScreen();
int Graphics_Screen_Present();
// Presents the back screen again. Its result.
int RefreshScreenFromBack();
int Graphics_Platform_Flip();
// The window timer of the front screen's repaint on the software path.
void Graphics_Platform_FrontScreenRepaintTimer(platform::HWND window, platform::UINT message,
                                               platform::UINT_PTR id, platform::DWORD time);
// The same timer as the hardware backends arm it: it presents whatever the
// window's activity, but not over a layered window.
void PresentTimerProc(platform::HWND window, platform::UINT message, platform::UINT_PTR id,
                      platform::DWORD time);
constexpr platform::UINT_PTR kFrontScreenRepaintTimerId = 0x7FFF;
constexpr platform::UINT kFrontScreenRepaintPeriodMs = 32;
// 1 while a flip presents the screen, else 0.
int Graphics_Screen_IsFlipping();
// Switches the vertical-blank wait of presentation off (1) or back (0);
// returns the previous state.
int Graphics_Screen_SetVBlankWaitOff(int off);
// Describes a rectangle of the draw target's pixels (target -1: the current
// one; surface and mip -1: 0) as a base image. 0 or -1.
int Graphics_Screen_LockTargetPixels(const int rect[4], BASEIMAGE* image, int target, int surface,
                                     int mip, int readOnly, int face);
// The same with the rectangle in a graph's own coordinates: on a device a
// graph cut from a larger image lies elsewhere in its texture, so the
// rectangle is moved into the texture of the draw tile that holds it. A
// rectangle across several textures is read piece by piece into an image
// held until the unlock (read-only locks only; -1 otherwise). Other targets
// lock as above.
int Graphics_Screen_LockGraphRectPixels(const int rect[4], BASEIMAGE* image, int target, int surface,
                                        int mip, int readOnly);
int Graphics_Screen_UnlockTargetPixels();

// Device loss.
// Tests the hardware device and restores it when it was lost.
void Graphics_Hardware_CheckDeviceLost();
// Releases the hardware device (its objects). 0.
int Graphics_Hardware_ReleaseDevice();
// Restores the whole device and its resources. 0.
int Graphics_Screen_RestoreDevice();
int Graphics_Platform_RecreateDevice();
// The running backend's restore (change 0, -1s) or mode change; on the
// software renderer the DirectDraw object and the display mode again.
int Graphics_Hardware_RestoreOrChangeMode(int change, int width, int height, int depth,
                                          int refresh);
// The graph and font part of a restore. 0.
int Graphics_Image_RunRestoreHandler();
