// The library's window record: every window setting and state of the main
// window, zero at program load. Other modules read it through the getters of
// Window.h; the window layer's own modules and the message pump use it directly.
#pragma once

#include <cstdint>

#include "platform/GdiTypes.h"
#include "platform/UserTypes.h"
#include "platform/WinTypes.h"

struct BASEIMAGE;

constexpr int ActivationQueueSize = 512;
constexpr int WindowTextUnits = 256;

struct WindowSettingsState {
  // System text and memory.
  char16_t osName[WindowTextUnits];  // filled by LogSystemInformation
  // The graphics driver and its description, in the current character code;
  // filled by the Direct3D 9 device set-up.
  char graphicsDriver[512];
  char graphicsDescription[512];
  uint64_t totalPhysicalMemory;
  uint64_t availablePhysicalMemory;

  // Handles.
  platform::HINSTANCE instance;
  platform::HWND mainWindow;  // null before creation
  int logicalProcessors;
  int compositionOff;      // SetDesktopCompositionEnable(0) switched composition off
  int topFrameThickness;   // caption plus border height
  int stylePreset;         // 0..11
  int mainThreadId;        // the thread that ran SetupMainWindow

  // Geometry.
  platform::RECT windowRect;  // screen coordinates
  platform::RECT clientRect;  // screen coordinates
  int windowed;               // 1 windowed, 0 full screen
  int modeChangeInProgress;   // set by ChangeWindowMode around its re-set-up
  int hostWindowMode;         // the host program owns the window and pumps its messages
  int windowModeToggleRequest;  // the pump switches the window mode on the main thread
  int windowModeToggleAllowed;
  void (*windowModeChangeCallback)(void* data);  // run by the pump after a toggle
  void* windowModeChangeData;

  // Run state.
  int lastSysChar;
  int closing;          // the library posted WM_CLOSE itself
  int windowDestroyed;
  int displayChanged;
  int repaintPending;
  int repaintStartTime;  // ms
  int active;            // the application is active and not minimised
  int minimized;
  int maximizedState;
  int waitingWhileInactive;
  int waitStartTime;  // ms
  int soundsPausedByDeactivation;
  int endState;  // 0 running, 1 the library closes the window, 4 the user asked to close
  int painting;  // inside WM_PAINT
  int paintSeen;
  int inMenuLoop;  // a menu loop, move or size began: a deactivation waits for its activation

  // Cursor and wheel.
  int cursorVisible;  // the setting: 1 show, 0 hide
  int cursorShown;    // what was last applied
  int cursorNearTop;  // scaled full screen: the cursor is near the top edge
  int cursorClip;     // the setting: keep the cursor inside the client area
  int cursorClipped;  // the pump clipped it
  int menuAutoShowOff;  // the pump leaves the full-screen menu alone
  int wheel;          // WHEEL_DELTA units
  int horizontalWheel;

  // Activation changes that arrived while the pump dispatched.
  int activationCount;
  int activationRead;
  int activationWrite;
  int activationWParam[ActivationQueueSize];
  int activationLParam[ActivationQueueSize];
  int activationFromApp[ActivationQueueSize];
  int activationNoRedraw[ActivationQueueSize];

  // Activation and timing.
  int inActivationChange;
  int lastCharTime;  // ms, of the character the repeat filter accepted last
  int lastCharCode;
  int highResolutionCounter;
  uint64_t counterFrequency;
  int comStarted;
  int creating;           // the window is being created

  // Texts.
  int titleSet;
  char16_t title[WindowTextUnits];
  char16_t className[WindowTextUnits];

  // Behaviour settings.
  int runWhileInactive;
  int iconResource;  // 0: the standard application icon
  int fpuPreserve;   // the devices keep the program's floating-point settings

  // Layered window: each frame goes to the window whole, with its per-pixel
  // alpha or with the transparent colour cut out.
  int layeredAlpha;
  int layeredColorKey;
  platform::DWORD layeredKey;  // the colour cut out, 0x00BBGGRR
  // Shown while the application is inactive; frames are then not presented.
  // Set when its pixels are non-null.
  const BASEIMAGE* inactivePicture;
  int drawingInactivePicture;  // the window code is drawing that picture now

  // Scaling and size.
  int resizable;
  int scaleSetByProgram;
  double scaleX;  // 0 or less reads as 1.0
  double scaleY;
  int freeAspect;  // the user may resize width and height independently
  int insideScaleSet;  // SetWindowScaleRate is applying the style
  int positionSet;
  int positionClearDeferred;  // the position is to be forgotten once start-up ends
  int positionLeft;
  int positionTop;
  int insetLeft;  // frame insets from AdjustWindowRectEx
  int insetTop;
  int insetRight;
  int insetBottom;
  int styleAppliedOnce;
  platform::RECT maximizedClientRect;
  platform::RECT maximizedWindowRect;
  platform::RECT maximizedAppliedRect;  // what the resize processing last applied while maximised
  platform::RECT normalWindowRect;
  platform::RECT normalClientRect;

  // Hooks.
  platform::WNDPROC messageHook;
  int hookHandled;
  platform::HWND dialogWindow;  // messages pass IsDialogMessage first
  platform::HACCEL accelerators;  // the pump translates the main window's keys with them

  int osVersionCode;
};

// Process-wide, zero at load.
extern WindowSettingsState WindowSettings;
